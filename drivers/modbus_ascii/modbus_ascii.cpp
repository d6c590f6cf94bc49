// The Modbus ASCII driver: one word device and three bit devices, all numbered in decimal.
#include <string>

#include "drivers/core/address_stepping.h"
#include "drivers/core/device_range.h"
#include "drivers/core/driver_description.h"
#include "drivers/core/driver_text.h"
#include "drivers/core/serial_address.h"
#include "drivers/include/plc_driver.h"

namespace {

using plcdrv::DEVICERANGE;
using plcdrv::RELATEDDEVICE;

// A bit device's number is its primary number; the secondary number is always 0.
constexpr DEVICERANGE kWordRanges[] = {
    {"D", 0x00, 0, 9999, 0, 0, 0, 0, 10},
};
constexpr DEVICERANGE kBitRanges[] = {
    {"O", 0x80, 0, 127, 0, 0, 0, 0, 10},
    {"I", 0x81, 0, 127, 0, 0, 0, 0, 10},
    {"F", 0x82, 512, 4096, 0, 0, 0, 0, 10},
};
constexpr uint16_t kFlagCode = 0x82; // "F": its record ends in 0xFFFF

constexpr PLCDEVICEENTRY kWordTable[] = {{0x00, 1, 1}, {0x01, 1, 1}};
constexpr PLCDEVICEENTRY kBitTable[] = {{0x80, 16, 16}, {0x81, 16, 16}, {0x82, 16, 0}, {0x83, 16, 0}};

// Only a word address asked for as a bit is renamed: D100 becomes I100.0.
constexpr RELATEDDEVICE kRelated[] = {
    {"D", 0x00, 0x80, 2, 1, 1, ".0"},
    {"O", 0x81, 0x01, 1, 16, 16, ".0"},
    {"I", 0x82, 0x82, -1, 16, 0, nullptr},
};

constexpr int kOptimize[] = {60, 60, 5, 5, 2};

constexpr size_t kNumberMax = 5;
constexpr size_t kStepTextMax = 20;
constexpr int kStepStation = 1;
constexpr unsigned kMaxStation = 255;

plcdrv::DeviceList ListOf(int type) { return plcdrv::kDriverDescription.List(type); }

// ParseAddress refuses long numbers of "D" and "F" and leaves the digits to the range check.
bool ParseCheck(const DEVICERANGE& entry, bool, std::string_view number)
{
    const std::string_view name = entry.name;
    return (name != "D" && name != "F") || number.size() <= kNumberMax;
}

// Every number is 1 to 5 decimal digits, the primary number of its device.
std::optional<plcdrv::AddressNumbers> ReadNumbers(const DEVICERANGE& entry, std::string_view number)
{
    if (number.empty() || number.size() > kNumberMax || !plcdrv::IsDecDigits(number))
        return std::nullopt;
    const plcdrv::AddressNumbers n{plcdrv::ReadNumber(number, 10), 0};
    if (!plcdrv::InRange(entry, n))
        return std::nullopt;
    return n;
}

// Both stepping exports: the number moved by `step` inside its range; leaving it fails.
int MoveAddress(const char* text, unsigned char type, uint64_t step, int direction, char* out)
{
    const std::string_view input = plcdrv::InputText(text);
    const auto target = plcdrv::ParseStepText(input, kStepTextMax, ListOf(type), kStepStation, kMaxStation, ParseCheck);
    std::optional<std::string> moved;
    if (target) {
        const DEVICERANGE& e = *target->parsed.entry;
        if (const auto n = ReadNumbers(e, target->parsed.number)) {
            const auto to = plcdrv::StepNumber(n->primary, e.primaryMin, e.primaryMax, step,
                                               plcdrv::IsForward(direction), plcdrv::PastEnd::Fail,
                                               plcdrv::PastEnd::Fail);
            if (to)
                moved = plcdrv::FormatNumber(*to, 10);
        }
    }
    return plcdrv::StepAnswer(out, input, target ? target->numberAt : 0, moved);
}

} // namespace

constinit const plcdrv::DriverDescription plcdrv::kDriverDescription{
    {kWordRanges, false}, {kBitRanges, true}, kWordTable, kBitTable, kOptimize, 0, "D0", "D100", 1,
    {2, 0, 9600, 8, 1, 0, 2}, kRelated, kMaxStation, ParseCheck,
    [](bool bitList, size_t index, std::string_view number) {
        return ReadNumbers(bitList ? kBitRanges[index] : kWordRanges[index], number).has_value();
    },
};

extern "C" {

int GetAddrData(char* text, int defPort, int defStation, unsigned char type, int count, unsigned char* record,
                unsigned char* recordLength)
{
    return plcdrv::SerialAddrData(
        plcdrv::kDriverDescription, text, defPort, defStation, type, count, record, recordLength,
        [](const plcdrv::SerialAddress& address, plcdrv::ShortRecord& fields) {
            const DEVICERANGE& e = *address.parsed.entry;
            const auto n = ReadNumbers(e, address.parsed.number);
            // The word device must hold every word of the transfer.
            if (!n || (!address.bits && !plcdrv::ElementsFit(n->primary, address.units, e.primaryMax)))
                return false;
            fields.primary = static_cast<uint16_t>(n->primary);
            if (e.code == kFlagCode)
                fields.tail[0] = fields.tail[1] = 0xFF;
            return true;
        });
}

int GetNextAddr(const char* text, unsigned char type, unsigned char count, int direction, char* out)
{
    const uint64_t step = type == PLCDRV_TYPE_BIT ? 1 : type == PLCDRV_TYPE_DWORD ? 2 : count;
    return MoveAddress(text, type, step, direction, out);
}

int GetOffsetAddr(const char* text, unsigned char type, unsigned short offset, int direction, char* out)
{
    if (offset == 0) {
        plcdrv::CopyInputOrClear(out, plcdrv::InputText(text));
        return 0;
    }
    const uint64_t step = type == PLCDRV_TYPE_DWORD ? uint64_t{offset} * 2 : offset;
    return MoveAddress(text, type, step, direction, out);
}

} // extern "C"
