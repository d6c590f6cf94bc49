// What a driver module describes of its family: the data behind the exports every module shares.
#pragma once
#include <cstdint>
#include <span>
#include <string_view>

#include "drivers/core/address_stepping.h"
#include "drivers/core/device_range.h"
#include "drivers/core/driver_values.h"
#include "drivers/include/plc_driver.h"

namespace plcdrv {

// CheckPLCValueRange's test of a number on the device at `index` of the word or bit list.
using RangeCheck = bool (*)(bool bitList, size_t index, std::string_view number);

struct DriverDescription {
    DeviceList wordList;
    DeviceList bitList;
    std::span<const PLCDEVICEENTRY> wordTable; // empty: the driver gives the host no table
    std::span<const PLCDEVICEENTRY> bitTable;
    std::span<const int> optimize;
    int optimizeOther; // GetOptimizeTable's answer for an index outside `optimize`
    const char* firstDefault;
    const char* secondDefault;
    uint8_t plcStation;
    ComProperties com;
    std::span<const RELATEDDEVICE> related;
    unsigned maxStation;
    NumberCheck parseCheck; // ParseAddress's test of the number behind a device name
    RangeCheck rangeCheck;

    // The bit list for the bit type, the word list for any other.
    DeviceList List(int type) const { return type == PLCDRV_TYPE_BIT ? bitList : wordList; }
};

// Defined by each driver module.
extern const DriverDescription kDriverDescription;

} // namespace plcdrv
