// Shared pieces of the HMI node tests: controller templates, the build's controller list and its
// driver modules, and capturing what a writer puts into a file.
#pragma once
#include <cstdio>
#include <filesystem>
#include <string>

#include "hmi/controller_entry.h"
#include "core/controller_list.h"
#include "tests/support/test_support.h"

namespace hmitest {

using testsupport::FileCapture;

// Sections and models of the shipped controller list.
inline constexpr const char* kQSection = "Mitsubishi Ethernet";
inline constexpr const char* kQModel = "Q Series MC 3E";
inline constexpr const char* kModbusSection = "Modbus Serial";
inline constexpr const char* kModbusModel = "Modbus ASCII";
inline constexpr const char* kMicroLogixSection = "Allen-Bradley Serial";
inline constexpr const char* kMicroLogixModel = "MicroLogix";
inline constexpr const char* kKvSection = "Keyence Serial";
inline constexpr const char* kKvModel = "KV Series";
inline constexpr const char* kServoSection = "Mitsubishi Servo";
inline constexpr const char* kServoModel = "MR-J3 Servo";

inline CONTROLLERENTRY Entry(const std::string& section, const std::string& name, const std::string& comm,
                             uint32_t port, int32_t interfaceKind, uint32_t station = 0)
{
    CONTROLLERENTRY entry;
    entry.ControllerSection = section;
    entry.ControllerName = name;
    entry.CommName = comm;
    entry.PortNr = port;
    entry.Interface = interfaceKind;
    entry.DefPLCStationNr = station;
    return entry;
}

// A 32-bit value as its four little-endian bytes.
inline std::string LE32(uint32_t v)
{
    return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                       static_cast<char>((v >> 16) & 0xFF), static_cast<char>((v >> 24) & 0xFF)};
}

inline std::filesystem::path ControllerFolder() { return testsupport::BinDir() / "Controller"; }

inline bool HasModule(const char* file) { return std::filesystem::exists(ControllerFolder() / file); }

// Loads the build's controller list for the lifetime of a test (the program folder is the build's).
class ShippedList {
public:
    ShippedList() { loaded_ = LoadControllerList(ControllerFolder() / std::string(kControllerListFile)) == 1; }
    ~ShippedList() { FreeControllerList(); }
    bool loaded() const { return loaded_; }

private:
    bool loaded_ = false;
};

} // namespace hmitest

// Fails the rest of a test whose driver module is missing: every module is part of the build, so
// a missing one is a fault of the build, not a reason to skip.
#define REQUIRE_MODULE(file)                                                                          \
    do {                                                                                              \
        ASSERT_TRUE(hmitest::HasModule(file)) << "driver module " << (file) << " is missing";          \
    } while (0)
