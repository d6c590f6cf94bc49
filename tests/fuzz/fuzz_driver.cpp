// One PLC address driver module's text exports, compiled into this target from the module's
// own sources (one target per driver): every export that takes an address text gets the input,
// with outputs of exactly the sizes the interface promises, so a write past them is caught.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "drivers/include/plc_driver.h"

// Only some drivers have advanced properties.
#pragma weak GetPLCAdvPropLength
#pragma weak GetPLCAdvProp
#pragma weak PresetAdvProp

namespace {

// An output buffer of exactly `size` bytes on the heap.
struct Out {
    explicit Out(size_t size) : bytes(std::make_unique<char[]>(size)), size(size) {}
    char* get() { return bytes.get(); }
    // The export left a terminated text inside the buffer.
    void CheckText() const
    {
        if (std::memchr(bytes.get(), '\0', size) == nullptr)
            __builtin_trap();
    }
    std::unique_ptr<char[]> bytes;
    size_t size;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    const unsigned char type = data[0] % 3;
    const unsigned char count = data[1];
    const int direction = data[2] & 1;
    const int defStation = data[3];
    // The text on the heap with nothing after its terminating zero.
    const std::string input(reinterpret_cast<const char*>(data + 4), size - 4);
    auto text = std::make_unique<char[]>(input.size() + 1);
    std::memcpy(text.get(), input.c_str(), input.size() + 1);

    Out station(PLCDRV_STATION_TEXT_SIZE), device(PLCDRV_DEVICE_TEXT_SIZE), number(PLCDRV_NUMBER_TEXT_SIZE);
    std::memset(station.get(), 0, station.size);
    std::memset(device.get(), 0, device.size);
    std::memset(number.get(), 0, number.size);
    if (ParseAddress(text.get(), type, defStation, station.get(), device.get(), number.get()) == 1) {
        station.CheckText();
        device.CheckText();
        number.CheckText();
        CheckPLCValueRange(device.get(), number.get(), type);
    }
    ParseAddress(text.get(), type, defStation, nullptr, device.get(), nullptr);
    CheckPLCValueRange(text.get(), text.get(), type);

    {
        // Upper-cased in place: its own copy.
        auto copy = std::make_unique<char[]>(input.size() + 1);
        std::memcpy(copy.get(), input.c_str(), input.size() + 1);
        auto record = std::make_unique<unsigned char[]>(PLCDRV_RECORD_SIZE);
        unsigned char recordLength = 0;
        if (GetAddrData(copy.get(), data[2] >> 1, defStation, type, count, record.get(), &recordLength) == 1 &&
            recordLength != PLCDRV_RECORD_SIZE && recordLength != PLCDRV_SHORT_RECORD_SIZE)
            __builtin_trap();
    }
    Out out(PLCDRV_ADDRESS_TEXT_SIZE);
    GetNextAddr(text.get(), type, count, direction, out.get());
    out.CheckText();
    GetOffsetAddr(text.get(), type, static_cast<unsigned short>(count * 257u), direction, out.get());
    out.CheckText();
    unsigned char unitFactor = 0, elementFactor = 0;
    if (GetRelateDevice(text.get(), type, &unitFactor, &elementFactor, out.get()) == 1)
        out.CheckText();
    for (const int maxLength : {PLCDRV_ADDRESS_TEXT_SIZE, data[3] % PLCDRV_ADDRESS_TEXT_SIZE}) {
        // The limit counts characters before the terminating zero.
        Out alarm(static_cast<size_t>(std::min(maxLength, PLCDRV_ADDRESS_TEXT_SIZE - 1)) + 1);
        if (GetNextAlarm(text.get(), type, count, &maxLength, alarm.get()) >= 0)
            alarm.CheckText();
    }
    if (&PresetAdvProp == nullptr || &GetPLCAdvPropLength == nullptr || &GetPLCAdvProp == nullptr)
        return 0;
    // A property value text changes the module's state: put the first choice back after it.
    PresetAdvProp(text.get(), static_cast<int>(count % (input.size() + 1)));
    for (int i = 0; i < GetPLCAdvPropLength(); ++i) {
        const ADVPROP& prop = GetPLCAdvProp()[i];
        // "<n><default>|<choice>|...": the default stands before the first '|'.
        std::string first = prop.text && prop.text[0] ? std::string(prop.text + 1) : std::string();
        first = first.substr(0, first.find('|'));
        PresetAdvProp(first.c_str(), 0);
    }
    return 0;
}
