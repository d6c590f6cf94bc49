// Device range tables of the drivers, and the address parse and range check over them.
#pragma once
#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "drivers/include/plc_driver.h"

namespace plcdrv {

// One device of a word or bit list with its ranges. The primary number is the word or element
// number, the secondary number the bit (0 when the device has no bit part).
struct DEVICERANGE {
    const char* name;
    uint16_t code;
    uint32_t primaryMin;
    uint32_t primaryMax;
    uint16_t secondaryMin;
    uint16_t secondaryMax;
    uint16_t fileMin; // file-number range where a family has files, else 0
    uint16_t fileMax;
    uint16_t radix; // 10 or 16
    // Set for a device whose radix the driver changes while loaded; read instead of `radix`.
    const std::atomic<uint16_t>* radixSetting = nullptr;
};

int Radix(const DEVICERANGE& entry);

// A word or bit device list: the names in list order with their ranges.
struct DeviceList {
    std::span<const DEVICERANGE> entries;
    bool bits;
};

// Bytes that GetWordDevice / GetBitDevice write for `list`, NUL included.
constexpr size_t DeviceListTextSize(std::span<const DEVICERANGE> list)
{
    size_t size = 1;
    for (const DEVICERANGE& e : list)
        size += std::char_traits<char>::length(e.name) + 1;
    return size;
}

constexpr size_t LongestDeviceName(std::span<const DEVICERANGE> list)
{
    size_t longest = 0;
    for (const DEVICERANGE& e : list)
        longest = std::max(longest, std::char_traits<char>::length(e.name));
    return longest;
}

// The device table of a list for the host: each entry's code with the unit and element factors
// that `factorsOf(index)` gives as a pair.
template <size_t N, typename FactorsOf>
constexpr std::array<PLCDEVICEENTRY, N> DeviceTable(const DEVICERANGE (&list)[N], FactorsOf factorsOf)
{
    std::array<PLCDEVICEENTRY, N> table{};
    for (size_t i = 0; i < N; ++i) {
        const auto [unit, element] = factorsOf(i);
        table[i] = {list[i].code, static_cast<uint32_t>(unit), static_cast<uint32_t>(element)};
    }
    return table;
}

// Writes every name followed by "|" and gives the number of names (0 and nothing written when
// the text would not fit the documented size).
int WriteDeviceList(char* out, DeviceList list);

// A bit device that lies inside words: numbered word.bit.
bool IsBitInWord(const DEVICERANGE& entry, bool bitList);

// The word.bit form: at least three characters, digits of `radix` before a point that is
// neither first nor last, decimal digits after it.
bool SplitWordBit(std::string_view number, int radix, std::string_view* word, std::string_view* bit);

// The form check of ParseAddress: digits of the device's radix, word.bit for bits in words.
bool WellFormedNumber(const DEVICERANGE& entry, bool bitList, std::string_view number);

struct AddressNumbers {
    uint64_t primary = 0;
    uint64_t secondary = 0;
};

// The numbers of an address as the range check reads them: the word number of a word device,
// the bit number (secondary) of a plain bit device, both for a bit in a word.
std::optional<AddressNumbers> ReadAddressNumbers(const DEVICERANGE& entry, bool bitList, std::string_view number);

bool InRange(const DEVICERANGE& entry, const AddressNumbers& numbers);

// The entry whose name equals `device`, or null.
const DEVICERANGE* FindRange(DeviceList list, std::string_view device, size_t* index = nullptr);

// Reads the station prefix and the device of an address text, as ParseAddress does.
struct ParsedAddress {
    std::string station; // as written, or the default station in decimal
    unsigned stationValue = 0;
    const DEVICERANGE* entry = nullptr;
    size_t index = 0;        // position of the device in its list
    std::string_view number; // everything behind the device name
};

// Accepts or refuses the number behind a matched name; the walk goes on after a refusal.
using NumberCheck = bool (*)(const DEVICERANGE& entry, bool bitList, std::string_view number);

// Starts behind the first "#" (not at position 0); a station of decimal digits before a later
// "@" is read at full width and must not pass `maxStation`, else the default station is used
// and checked the same way. Then the first device of the list that stands at the start and
// whose number `check` accepts (any number when `check` is null).
std::optional<ParsedAddress> ParseAddressText(std::string_view text, DeviceList list, int defaultStation,
                                              unsigned maxStation, NumberCheck check);

// Writes the outputs of ParseAddress; each may be null. Gives 0 and writes nothing when a text
// would pass its documented size.
int WriteParsedAddress(const ParsedAddress& parsed, char* station, char* device, char* number);

// Steps 1 to 5 of the range check: the numbers of `number` on the device named `device`.
std::optional<AddressNumbers> CheckAddressNumbers(DeviceList list, std::string_view device,
                                                  std::string_view number, size_t* index = nullptr);

} // namespace plcdrv
