// CONTROLLERENTRY: one PLC controller behind an HMI, and the calls into its driver module.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "drivers/include/plc_driver.h"
#include "platform/dynamic_library.h"

// Texts of an entry came from 260-byte fields; longer ones are cut to this many bytes.
inline constexpr size_t kControllerTextMax = 259;
// Interfaces of this value and above are network (Ethernet) controllers.
inline constexpr int32_t kNetworkInterface = 128;

struct CONTROLLERENTRY {
    int32_t index = 0;             // 0-based number within the node, given when appended
    std::string CommName;          // the HMI communication port the controller is on
    std::string ControllerSection; // controller-list section of its family
    std::string ControllerName;    // its model: the key within that section
    uint32_t DefPLCStationNr = 0;  // station used when an address names none
    uint32_t PortNr = 0;           // 1, 2 and 3 are serial ports, anything else a network port
    int32_t Interface = 0;         // kNetworkInterface and above: network
    uint32_t PLCIP = 0;            // IPv4 address as a 32-bit number (network controllers)
    uint32_t PLCPort = 0;          // TCP or UDP port (network controllers)
    // The driver module this entry loaded for itself; null when none could be loaded.
    std::unique_ptr<platform::DynamicLibrary> driver;

    CONTROLLERENTRY() = default;
    // A copy takes the fields only: a binding belongs to the entry that loaded it (readers copy
    // templates, and a node's copy loads its own).
    CONTROLLERENTRY(const CONTROLLERENTRY& other) { *this = other; }
    CONTROLLERENTRY& operator=(const CONTROLLERENTRY& other)
    {
        if (this != &other) {
            index = other.index;
            CommName = other.CommName;
            ControllerSection = other.ControllerSection;
            ControllerName = other.ControllerName;
            DefPLCStationNr = other.DefPLCStationNr;
            PortNr = other.PortNr;
            Interface = other.Interface;
            PLCIP = other.PLCIP;
            PLCPort = other.PLCPort;
            driver.reset();
        }
        return *this;
    }
    CONTROLLERENTRY(CONTROLLERENTRY&&) = default;
    CONTROLLERENTRY& operator=(CONTROLLERENTRY&&) = default;

    bool HasDriver() const { return driver && driver->IsLoaded(); }
    bool IsNetwork() const { return Interface >= kNetworkInterface; }
};

// Loads the driver module that the controller list names for the entry (field 0 of its
// ControllerName in its ControllerSection) from the program's "Controller" folder. Without a
// list, a list entry or a loadable module the entry has no driver; nothing is reported.
void LoadControllerDriver(CONTROLLERENTRY& entry);

// Driver calls. Every export is looked up by name at each call, never kept.

// The driver's ParseAddress on `text` as given; -1 when the entry has no driver or the driver
// lacks the export, else its answer (1 accepted). The outputs are written only on acceptance.
int DriverParseAddress(const CONTROLLERENTRY& entry, const std::string& text, int type, int defStation,
                       std::string* station, std::string* device, std::string* number);
// CheckPLCValueRange; 0 without driver or export.
int DriverCheckValueRange(const CONTROLLERENTRY& entry, const std::string& device, const std::string& number, int type);
// GetAddrData with default port and station 0; the record (at most PLCDRV_RECORD_SIZE bytes).
// 0 without driver or export, on refusal, or for a record length the driver cannot have meant.
int DriverGetAddrData(const CONTROLLERENTRY& entry, const std::string& text, int type, int count,
                      std::vector<uint8_t>& record);
