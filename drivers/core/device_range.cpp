/*
 * Turns address text such as "3@D100" into a device entry and checked numbers, using the range
 * tables each driver supplies. ParseAddressText peels off the prefixes and picks a device by list
 * order, leaving the number as text. ReadAddressNumbers later splits that text into primary and
 * secondary values, and InRange compares them with the entry's limits. CheckAddressNumbers chains
 * lookup, reading and comparison for callers that already hold a separate device name. Nothing is
 * stored between calls, but an entry's radix may come from a setting that changes at run time.
 */
#include "drivers/core/device_range.h"

#include "drivers/core/driver_text.h"
#include "drivers/include/plc_driver.h"

namespace plcdrv {

int Radix(const DEVICERANGE& entry)
{
    // The setting may be changed while addresses are being read, hence the atomic load. Relaxed
    // order is enough because no other data is published with the value.
    return entry.radixSetting ? entry.radixSetting->load(std::memory_order_relaxed) : entry.radix;
}

int WriteDeviceList(char* out, DeviceList list)
{
    std::string text;
    for (const DEVICERANGE& e : list.entries) {
        text += e.name;
        text += '|';
    }
    // The text is built in full first, so a list that is too long leaves the caller's buffer
    // untouched. An empty list also gives 0, although its empty text is written.
    return WriteText(out, PLCDRV_DEVICE_LIST_SIZE, text) ? static_cast<int>(list.entries.size()) : 0;
}

bool IsBitInWord(const DEVICERANGE& entry, bool bitList) { return bitList && entry.primaryMax > 0; }

bool SplitWordBit(std::string_view number, int radix, std::string_view* word, std::string_view* bit)
{
    const size_t point = number.find('.');
    // Three characters is the shortest form, as in "5.3". Only the first point splits, so "1.2.3"
    // fails later because "2.3" is not all decimal digits.
    if (number.size() < 3 || point == std::string_view::npos || point == 0 || point + 1 == number.size())
        return false;
    const std::string_view w = number.substr(0, point);
    const std::string_view b = number.substr(point + 1);
    if (!IsRadixDigits(w, radix) || !IsDecDigits(b))
        return false;
    if (word)
        *word = w;
    if (bit)
        *bit = b;
    return true;
}

bool WellFormedNumber(const DEVICERANGE& entry, bool bitList, std::string_view number)
{
    const int radix = Radix(entry);
    if (IsBitInWord(entry, bitList))
        return SplitWordBit(number, radix, nullptr, nullptr);
    // An empty number passes here, since an empty text counts as digits. ReadAddressNumbers is
    // where it is refused.
    return IsRadixDigits(number, radix);
}

std::optional<AddressNumbers> ReadAddressNumbers(const DEVICERANGE& entry, bool bitList, std::string_view number)
{
    if (number.empty())
        return std::nullopt;
    // Read once, so the digit test and the conversion below use the same radix even if the setting
    // changes in between.
    const int radix = Radix(entry);
    AddressNumbers n;
    if (IsBitInWord(entry, bitList)) {
        std::string_view word, bit;
        if (!SplitWordBit(number, radix, &word, &bit))
            return std::nullopt;
        n.primary = ReadNumber(word, radix);
        // The bit is decimal whatever the radix of the word: with radix 16, "1F.10" gives word 31
        // and bit 10.
        n.secondary = ReadNumber(bit, 10);
        return n;
    }
    if (!IsRadixDigits(number, radix))
        return std::nullopt;
    (bitList ? n.secondary : n.primary) = ReadNumber(number, radix);
    return n;
}

bool InRange(const DEVICERANGE& entry, const AddressNumbers& n)
{
    // Both ends are inclusive. A plain bit device keeps primary at 0, so its entry passes only
    // with a primaryMin of 0. The file-number limits take no part.
    return n.primary >= entry.primaryMin && n.primary <= entry.primaryMax && n.secondary >= entry.secondaryMin &&
           n.secondary <= entry.secondaryMax;
}

const DEVICERANGE* FindRange(DeviceList list, std::string_view device, size_t* index)
{
    for (size_t i = 0; i < list.entries.size(); ++i) {
        if (device == list.entries[i].name) {
            if (index)
                *index = i;
            return &list.entries[i];
        }
    }
    return nullptr;
}

std::optional<ParsedAddress> ParseAddressText(std::string_view text, DeviceList list, int defaultStation,
                                              unsigned maxStation, NumberCheck check)
{
    ParsedAddress parsed;
    const size_t hash = text.find('#');
    // In "2#3@D100" the search starts at index 2, the station is "3" and the device starts at
    // index 4. The text before "#" is skipped without being examined.
    size_t start = hash != std::string_view::npos && hash > 0 ? hash + 1 : 0;

    const size_t at = text.find('@', start);
    if (at != std::string_view::npos && at > start) {
        const std::string_view station = text.substr(start, at - start);
        const uint64_t value = ReadNumber(station, 10);
        // An over-long station saturates above every unsigned value, so it is refused here and the
        // cast below cannot lose bits.
        if (!IsDecDigits(station) || value > maxStation)
            return std::nullopt;
        parsed.station = station;
        parsed.stationValue = static_cast<unsigned>(value);
        start = at + 1;
    } else {
        // The sign is tested before the cast, because -1 would otherwise become 4294967295.
        if (defaultStation < 0 || static_cast<unsigned>(defaultStation) > maxStation)
            return std::nullopt;
        parsed.station = std::to_string(defaultStation);
        parsed.stationValue = static_cast<unsigned>(defaultStation);
    }

    for (size_t i = 0; i < list.entries.size(); ++i) {
        const DEVICERANGE& e = list.entries[i];
        // This is only a prefix match, so "D" also matches "DX10". A digit check refuses the
        // remaining "X10" and the walk reaches a later "DX"; with no check, list order alone
        // decides.
        if (!MatchesAt(text, start, e.name))
            continue;
        const std::string_view number = text.substr(start + std::char_traits<char>::length(e.name));
        if (check && !check(e, list.bits, number))
            continue;
        parsed.entry = &e;
        parsed.index = i;
        parsed.number = number;
        return parsed;
    }
    return std::nullopt;
}

int WriteParsedAddress(const ParsedAddress& parsed, char* station, char* device, char* number)
{
    const std::string_view name = parsed.entry->name;
    // All lengths are tested before the first write, so the outputs are never partly filled.
    // Station and name count even when their pointers are null, the number only when it is asked
    // for.
    if (parsed.station.size() >= PLCDRV_STATION_TEXT_SIZE || name.size() >= PLCDRV_DEVICE_TEXT_SIZE ||
        (number && parsed.number.size() >= PLCDRV_NUMBER_TEXT_SIZE))
        return 0;
    if (station)
        WriteText(station, PLCDRV_STATION_TEXT_SIZE, parsed.station);
    if (device)
        WriteText(device, PLCDRV_DEVICE_TEXT_SIZE, name);
    if (number)
        WriteText(number, PLCDRV_NUMBER_TEXT_SIZE, parsed.number);
    return 1;
}

std::optional<AddressNumbers> CheckAddressNumbers(DeviceList list, std::string_view device, std::string_view number,
                                                  size_t* index)
{
    if (number.empty())
        return std::nullopt;
    // `index` is set as soon as the name is found, so it can hold a position even when the number
    // is then refused.
    const DEVICERANGE* entry = FindRange(list, device, index);
    if (!entry)
        return std::nullopt;
    std::optional<AddressNumbers> n = ReadAddressNumbers(*entry, list.bits, number);
    if (!n || !InRange(*entry, *n))
        return std::nullopt;
    return n;
}

} // namespace plcdrv
