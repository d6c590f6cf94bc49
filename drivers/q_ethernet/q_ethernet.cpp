// The Q-series Ethernet driver: its device tables, address forms and advanced properties.
#include <array>
#include <atomic>
#include <cstring>
#include <string>

#include "drivers/core/address_record.h"
#include "drivers/core/address_stepping.h"
#include "drivers/core/device_range.h"
#include "drivers/core/driver_description.h"
#include "drivers/core/driver_text.h"
#include "drivers/include/plc_driver.h"

namespace {

using plcdrv::DEVICERANGE;
using plcdrv::RELATEDDEVICE;

// The "ZR-" radix, which PresetAdvProp changes for the whole loaded module.
std::atomic<uint16_t> g_zrRadix{16};

// The number of a word device is its primary number, 0 to max; its secondary range is the single
// value 0. A non-null `setting` ties the radix to a variable. Only the "ZR-" entries pass one, so
// the other radixes are fixed.
constexpr DEVICERANGE Word(const char* name, uint16_t code, uint32_t max, uint16_t radix,
                           const std::atomic<uint16_t>* setting = nullptr)
{
    return {name, code, 0, max, 0, 0, 0, 0, radix, setting};
}
// A plain bit device keeps its number in the secondary range and has primary 0. The stepping
// exports therefore take secondaryMin and secondaryMax for bit types; filling the primary range
// here instead would leave them stepping inside 0 to 0.
constexpr DEVICERANGE Bit(const char* name, uint16_t code, uint16_t max, uint16_t radix)
{
    return {name, code, 0, 0, 0, max, 0, 0, radix, nullptr};
}
// One bit of a word device: the word number is primary, the bit within it is secondary and runs
// from 0 to 15. GetOffsetAddr derives its 16 bits a word from that 15.
constexpr DEVICERANGE WordBit(const char* name, uint16_t code, uint32_t wordMax, uint16_t radix,
                              const std::atomic<uint16_t>* setting = nullptr)
{
    return {name, code, 0, wordMax, 0, 15, 0, 0, radix, setting};
}

// Order matters, since other code goes by position: the first kBitsAsWords entries must line up
// with the bit list, and NextAddrRadix counts on places 0 to 3, 8, 9 and the last three being
// hexadecimal. The hyphen ending each name keeps one name from being the start of another, so at
// most one entry of a list matches a text.
constexpr DEVICERANGE kWordRanges[] = {
    Word("X-", 0x00, 8191, 16),     Word("Y-", 0x01, 8191, 16),     Word("DX-", 0x02, 8191, 16),
    Word("DY-", 0x03, 8191, 16),    Word("L-", 0x04, 32767, 10),    Word("F-", 0x05, 32767, 10),
    Word("V-", 0x06, 32767, 10),    Word("S-", 0x07, 8191, 10),     Word("B-", 0x08, 32767, 16),
    Word("SB-", 0x09, 2047, 16),    Word("M-", 0x0A, 32767, 10),    Word("SM-", 0x0B, 2047, 10),
    Word("TN-", 0x0C, 23087, 10),   Word("SN-", 0x0D, 23087, 10),   Word("CN-", 0x0E, 23087, 10),
    Word("D-", 0x0F, 4212735, 10),  Word("SD-", 0x10, 2047, 10),    Word("Z-", 0x11, 19, 10),
    Word("R-", 0x12, 32767, 10),    Word("ZR-", 0x13, 9999999, 16, &g_zrRadix),
    Word("W-", 0x14, 4212735, 16),  Word("SW-", 0x15, 2047, 16),
};

// The first twelve entries must name the same devices in the same order as the word list, because
// MakeRelated pairs them by index. The four WordBit entries stand last so that the first
// kRelatedBits entries are exactly the plain bits.
constexpr DEVICERANGE kBitRanges[] = {
    Bit("X-", 0x80, 8191, 16),      Bit("Y-", 0x81, 8191, 16),      Bit("DX-", 0x82, 8191, 16),
    Bit("DY-", 0x83, 8191, 16),     Bit("L-", 0x84, 32767, 10),     Bit("F-", 0x85, 32767, 10),
    Bit("V-", 0x86, 32767, 10),     Bit("S-", 0x87, 8191, 10),      Bit("B-", 0x88, 32767, 16),
    Bit("SB-", 0x89, 2047, 16),     Bit("M-", 0x8A, 32767, 10),     Bit("SM-", 0x8B, 2047, 10),
    Bit("TS-", 0x8C, 23087, 10),    Bit("TC-", 0x8D, 23087, 10),    Bit("SS-", 0x8E, 23087, 10),
    Bit("SC-", 0x8F, 23087, 10),    Bit("CS-", 0x90, 23087, 10),    Bit("CC-", 0x91, 23087, 10),
    WordBit("D-", 0x92, 4212735, 10),  WordBit("R-", 0x93, 32767, 10),
    WordBit("ZR-", 0x94, 9999999, 16, &g_zrRadix), WordBit("W-", 0x95, 4212735, 16),
};

constexpr size_t kWordCount = std::size(kWordRanges);

// The first twelve word devices are bit devices read as words: numbered by their first bit,
// which must be a multiple of 16, and counted in 16-bit words.
constexpr size_t kBitsAsWords = 12;
// Of the bit list, the plain bit devices that also stand in the word list, in the same order.
constexpr size_t kRelatedBits = 18;

static_assert(plcdrv::DeviceListTextSize(kWordRanges) <= PLCDRV_DEVICE_LIST_SIZE);
static_assert(plcdrv::DeviceListTextSize(kBitRanges) <= PLCDRV_DEVICE_LIST_SIZE);
static_assert(plcdrv::LongestDeviceName(kWordRanges) < PLCDRV_DEVICE_TEXT_SIZE);
static_assert(plcdrv::LongestDeviceName(kBitRanges) < PLCDRV_DEVICE_TEXT_SIZE);

constexpr auto kWordTable =
    plcdrv::DeviceTable(kWordRanges, [](size_t i) { return std::pair{i < kBitsAsWords ? 16 : 1, 1}; });
constexpr auto kBitTable = plcdrv::DeviceTable(kBitRanges, [](size_t) { return std::pair{16, 0}; });

// Word entries first; the bit devices read as words and their plain bit devices point at each
// other, every other entry at itself. No entry renames a device.
constexpr std::array<RELATEDDEVICE, kWordCount + kRelatedBits> MakeRelated()
{
    std::array<RELATEDDEVICE, kWordCount + kRelatedBits> table{};
    // A related index is a position in this combined table, so bit entry i stands at kWordCount +
    // i. Word "X-" at 0 points at code 0x80, index 22; "TN-" at 12 has no partner and gives its
    // own code 0x0C and index 12.
    for (size_t i = 0; i < kWordCount; ++i) {
        const bool paired = i < kBitsAsWords;
        const size_t related = paired ? kWordCount + i : i;
        table[i] = {kWordRanges[i].name,
                    kWordRanges[i].code,
                    paired ? kBitRanges[i].code : kWordRanges[i].code,
                    static_cast<int>(related),
                    static_cast<uint8_t>(kWordTable[i].unitFactor),
                    static_cast<uint8_t>(kWordTable[i].elementFactor),
                    nullptr};
    }
    for (size_t i = 0; i < kRelatedBits; ++i) {
        const bool paired = i < kBitsAsWords;
        table[kWordCount + i] = {kBitRanges[i].name,
                                 kBitRanges[i].code,
                                 paired ? kWordRanges[i].code : kBitRanges[i].code,
                                 static_cast<int>(paired ? i : kWordCount + i),
                                 static_cast<uint8_t>(kBitTable[i].unitFactor),
                                 static_cast<uint8_t>(kBitTable[i].elementFactor),
                                 nullptr};
    }
    return table;
}
constexpr auto kRelated = MakeRelated();

constexpr int kOptimize[] = {64, 32, 11, 11, 2, 0};

const ADVPROP kAdvProps[] = {
    {"1binary|binary|ascii", 21},
    {"1hexadecimal|decimal|hexadecimal", 32},
};

// The stepping exports take texts of at most this length.
constexpr size_t kStepTextMax = 20;

plcdrv::DeviceList ListOf(int type) { return plcdrv::kDriverDescription.List(type); }

// GetNextAddr goes by list position, not by the range table, so the settable "ZR-" radix does
// not reach it.
int NextAddrRadix(size_t index, int type)
{
    // Places 0 to 3, 8 and 9 are "X-", "Y-", "DX-", "DY-", "B-" and "SB-" in both lists. The last
    // three word places are "ZR-", "W-" and "SW-"; the type test is needed because a bit type's
    // index counts in the other list.
    const bool hexInBoth = index <= 3 || index == 8 || index == 9;
    const bool hexWord = type != PLCDRV_TYPE_BIT && index >= kWordCount - 3;
    return hexInBoth || hexWord ? 16 : 10;
}

size_t OffsetNumberMax(std::string_view name, bool bits)
{
    // Seven digits hold the largest numbers, 4212735 and 9999999. As a bit the text also has a
    // point and up to two bit digits: 7 + 1 + 2 = 10, and for "R-" 5 + 1 + 2 = 8.
    if (name == "D-" || name == "ZR-" || name == "W-")
        return bits ? 10 : 7;
    if (bits && name == "R-")
        return 8;
    return 5;
}

// Units of one step for the word and double-word types.
uint64_t WordStep(size_t index, int type, uint64_t count)
{
    // Numbers of the first twelve devices count bits, so one word is 16 numbers: "M-" with count 3
    // moves by 48 as words and by 96 as double words, "D-" by 3 and 6.
    const uint64_t perUnit = index < kBitsAsWords ? 16 : 1;
    return perUnit * count * (type == PLCDRV_TYPE_DWORD ? 2 : 1);
}

// The range check; a bit device read as words is numbered by its first bit, a multiple of 16.
bool CheckNumberRange(bool bitList, size_t index, std::string_view number)
{
    const DEVICERANGE& entry = bitList ? kBitRanges[index] : kWordRanges[index];
    std::optional<plcdrv::AddressNumbers> n = plcdrv::ReadAddressNumbers(entry, bitList, number);
    if (!n || !plcdrv::InRange(entry, *n))
        return false;
    return bitList || index >= kBitsAsWords || n->primary % 16 == 0;
}

} // namespace

// Being constinit, the object is set up before any code of the module runs, so its tables must
// stay constant expressions. Each driver defines this same object and the same exports, so two
// drivers cannot be linked into one module.
constinit const plcdrv::DriverDescription plcdrv::kDriverDescription{
    {kWordRanges, false},
    {kBitRanges, true},
    kWordTable,
    kBitTable,
    kOptimize,
    0,
    "D-0",
    "D-10",
    0,
    {1025, 128 /* a network controller */, 9600, 8, 1, 0, 1},
    kRelated,
    255,
    plcdrv::WellFormedNumber,
    CheckNumberRange,
};

extern "C" {

int GetAddrData(char* text, int defPort, int defStation, unsigned char type, int count, unsigned char* record,
                unsigned char* recordLength)
{
    (void)defPort; // the network prefix is required here
    if (!text || !record)
        return 0;
    // The prefix comes off first, so ParseAddress sees only what follows it. An address without
    // one is refused, not completed from defPort.
    const auto prefix = plcdrv::SplitNetworkPrefix(plcdrv::PrepareAddrText(text));
    if (!prefix)
        return 0;

    // The rest is the tail of the caller's text, so it is NUL-terminated.
    char station[PLCDRV_STATION_TEXT_SIZE], device[PLCDRV_DEVICE_TEXT_SIZE], number[PLCDRV_NUMBER_TEXT_SIZE];
    if (!ParseAddress(prefix->rest.data(), type, defStation, station, device, number) ||
        !CheckPLCValueRange(device, number, type))
        return 0;
    const plcdrv::DeviceList list = ListOf(type);
    size_t index = 0;
    const auto n = plcdrv::CheckAddressNumbers(list, device, number, &index);
    if (!n)
        return 0;
    const DEVICERANGE& entry = list.entries[index];

    const int64_t units = type == PLCDRV_TYPE_DWORD ? int64_t{count} * 2 : int64_t{count};
    if (!list.bits && units > 0) {
        // `following` is how many numbers the transfer needs after its first. "D-4212730" has 5
        // left, so 6 words fit and 7 fail; "X-1FF0" has 15 left, enough for one 16-bit word. A
        // count of zero or below skips the test, since it would wrap in the unsigned arithmetic.
        const uint64_t following = (index < kBitsAsWords ? 16 : 1) * static_cast<uint64_t>(units) - 1;
        if (entry.primaryMax - n->primary < following)
            return 0;
    }

    // The record is written only after the last check, so a refused address leaves the caller's
    // buffer as it was.
    plcdrv::NetworkRecord fields;
    fields.network = prefix->network;
    fields.link = prefix->link;
    fields.station = static_cast<uint16_t>(plcdrv::ReadNumber(station, 10));
    fields.code = static_cast<uint8_t>(entry.code);
    fields.primary = static_cast<uint32_t>(n->primary);
    fields.secondary = static_cast<uint16_t>(n->secondary);
    plcdrv::WriteNetworkRecord(record, fields);
    if (recordLength)
        *recordLength = PLCDRV_RECORD_SIZE;
    return 1;
}

int GetNextAddr(const char* text, unsigned char type, unsigned char count, int direction, char* out)
{
    const std::string_view input = plcdrv::InputText(text);
    const auto fail = [&] {
        plcdrv::CopyInputOrClear(out, input);
        return 0;
    };
    if (input.size() > kStepTextMax)
        return fail();
    const auto start = plcdrv::StepStationEnd(input, plcdrv::StationDigits::HexReadAsDecimal, 255);
    if (!start)
        return fail();

    const plcdrv::DeviceList list = ListOf(type);
    for (size_t i = 0; i < list.entries.size(); ++i) {
        const DEVICERANGE& e = list.entries[i];
        if (!plcdrv::MatchesAt(input, *start, e.name))
            continue;
        const size_t numberAt = *start + std::strlen(e.name);
        const std::string_view number = input.substr(numberAt);
        const int radix = NextAddrRadix(i, type);
        // Five digits are the limit for every device here, so "D-100000" is refused although its
        // number is in range.
        if (number.empty() || number.size() > 5 || !plcdrv::IsRadixDigits(number, radix))
            continue;

        // A double word steps by one double word whatever the count.
        const bool bits = list.bits;
        const uint64_t step = bits ? 1 : WordStep(i, type, type == PLCDRV_TYPE_DWORD ? 1 : count);
        const auto next = plcdrv::StepNumber(plcdrv::ReadNumber(number, radix), bits ? e.secondaryMin : e.primaryMin,
                                             bits ? e.secondaryMax : e.primaryMax, step, plcdrv::IsForward(direction),
                                             plcdrv::PastEnd::Mark0xFFFF, plcdrv::PastEnd::Mark0xFFFF);
        if (!next)
            return fail();
        const std::string result = std::string(input.substr(0, numberAt)) + plcdrv::FormatNumber(*next, radix);
        return plcdrv::WriteText(out, PLCDRV_ADDRESS_TEXT_SIZE, result) ? 1 : fail();
    }
    return fail();
}

int GetOffsetAddr(const char* text, unsigned char type, unsigned short offset, int direction, char* out)
{
    const std::string_view input = plcdrv::InputText(text);
    const auto fail = [&] {
        plcdrv::CopyInputOrClear(out, input);
        return 0;
    };
    if (input.size() > kStepTextMax || offset == 0)
        return fail();
    const auto start = plcdrv::StepStationEnd(input, plcdrv::StationDigits::HexReadAsDecimal, 255);
    if (!start)
        return fail();

    const bool forward = plcdrv::IsForward(direction);
    const plcdrv::DeviceList list = ListOf(type);
    for (size_t i = 0; i < list.entries.size(); ++i) {
        const DEVICERANGE& e = list.entries[i];
        if (!plcdrv::MatchesAt(input, *start, e.name))
            continue;
        const size_t numberAt = *start + std::strlen(e.name);
        const std::string_view number = input.substr(numberAt);
        if (number.empty() || number.size() > OffsetNumberMax(e.name, list.bits))
            continue;
        // The entry's own radix is used here, so "ZR-" follows the value last set by
        // PresetAdvProp.
        const int radix = plcdrv::Radix(e);
        std::string moved;
        // The bit number is decimal even where the word is hexadecimal. The move carries across
        // words: "D-10.14" forward by 3 is 10 * 16 + 14 + 3 = 177, that is 11 * 16 + 1, so
        // "D-11.1".
        if (plcdrv::IsBitInWord(e, list.bits)) {
            std::string_view word, bit;
            if (!plcdrv::SplitWordBit(number, radix, &word, &bit))
                continue;
            const plcdrv::WordBit at{plcdrv::ReadNumber(word, radix), plcdrv::ReadNumber(bit, 10)};
            const auto to = plcdrv::MoveWordBit(at, uint64_t{e.secondaryMax} + 1, offset, forward, e.primaryMin,
                                                e.primaryMax);
            if (!to)
                return fail();
            moved = plcdrv::FormatNumber(to->word, radix) + "." + plcdrv::FormatNumber(to->bit, 10);
        } else {
            if (!plcdrv::IsRadixDigits(number, radix))
                continue;
            const bool bits = list.bits;
            // Offsets of words are in whole words: "X-0" forward by 2 moves 32 bits and becomes
            // "X-20", written in hexadecimal.
            const uint64_t step = bits ? offset : WordStep(i, type, offset);
            const auto to = plcdrv::StepNumber(plcdrv::ReadNumber(number, radix), bits ? e.secondaryMin : e.primaryMin,
                                               bits ? e.secondaryMax : e.primaryMax, step, forward,
                                               plcdrv::PastEnd::Fail, plcdrv::PastEnd::Fail);
            if (!to)
                return fail();
            moved = plcdrv::FormatNumber(*to, radix);
        }
        const std::string result = std::string(input.substr(0, numberAt)) + moved;
        return plcdrv::WriteText(out, PLCDRV_ADDRESS_TEXT_SIZE, result) ? 1 : fail();
    }
    return fail();
}

int GetPLCAdvPropLength(void) { return static_cast<int>(std::size(kAdvProps)); }
const ADVPROP* GetPLCAdvProp(void) { return kAdvProps; }

int PresetAdvProp(const char* base, int offset)
{
    if (!base || offset < 0)
        return 1;
    // `value` runs to the terminating NUL, so the setting must be the last thing in the text and
    // offset must lie inside it. Other values, "binary" and "ascii" among them, change nothing and
    // still return 1.
    const std::string_view value = base + offset;
    // The change reaches "ZR-" in both lists, as both entries point at this variable. Relaxed
    // order is enough because no other data is published with the radix.
    if (value == "hexadecimal")
        g_zrRadix.store(16, std::memory_order_relaxed);
    else if (value == "decimal")
        g_zrRadix.store(10, std::memory_order_relaxed);
    return 1;
}

} // extern "C"
