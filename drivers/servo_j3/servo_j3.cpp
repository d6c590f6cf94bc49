// The MR-J3 servo amplifier driver: monitor, status and parameter items read as words, commands
// written as bits.
#include <array>
#include <string>

#include "drivers/core/address_stepping.h"
#include "drivers/core/device_range.h"
#include "drivers/core/driver_description.h"
#include "drivers/core/driver_text.h"
#include "drivers/core/serial_address.h"
#include "drivers/include/plc_driver.h"

namespace {

using plcdrv::DEVICERANGE;

constexpr DEVICERANGE Word(const char* name, uint16_t code, uint16_t min, uint16_t max, uint16_t radix)
{
    return {name, code, min, max, 0, 0, 0, 0, radix};
}
// A command's number is the secondary one and decimal, with primary fixed at 0; MoveAddress
// chooses its limits accordingly.
constexpr DEVICERANGE Bit(const char* name, uint16_t code, uint16_t min, uint16_t max)
{
    return {name, code, 0, 0, min, max, 0, 0, 10};
}

// The code of an item is its position in its list.
constexpr DEVICERANGE kWordRanges[] = {
    Word("AN", 0, 0, 5, 16),       Word("AO", 1, 0, 5, 16),       Word("AC", 2, 0, 0, 10),
    Word("AS", 3, 0, 5, 16),       Word("EI", 4, 0, 0, 10),       Word("EO", 5, 0, 0, 10),
    Word("OP", 6, 0, 0, 10),       Word("TSPD", 7, 0, 0, 10),     Word("TACC", 8, 0, 0, 10),
    Word("TDIS", 9, 0, 0, 10),     Word("IS", 10, 0, 0, 10),      Word("SIO", 11, 0, 0, 10),
    Word("OS", 12, 0, 0, 10),      Word("TMOD", 13, 0, 0, 10),    Word("TPSP", 14, 0, 0, 10),
    Word("S", 15, 0, 14, 16),      Word("PA", 16, 1, 255, 10),    Word("PB", 17, 1, 255, 10),
    Word("PC", 18, 1, 255, 10),    Word("PD", 19, 1, 255, 10),    Word("PLLA", 20, 1, 255, 10),
    Word("PLLB", 21, 1, 255, 10),  Word("PLLC", 22, 1, 255, 10),  Word("PLLD", 23, 1, 255, 10),
    Word("PULA", 24, 1, 255, 10),  Word("PULB", 25, 1, 255, 10),  Word("PULC", 26, 1, 255, 10),
    Word("PULD", 27, 1, 255, 10),
};
// Words of one item, in the list's order.
constexpr uint8_t kElementFactor[] = {1, 2, 1, 2, 2, 2, 1, 1, 2, 2, 2, 2, 2, 1, 1, 2,
                                      2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};
// Catches a missing or extra factor, not a misplaced one: an item added in the middle of the word
// list needs its factor at the same position, and shifts the index test in CountOf.
static_assert(std::size(kElementFactor) == std::size(kWordRanges));

// Codes run from 0x80 in list order. The first eleven commands take only the number 0; the four
// ending in "WE" take 1 to 255, like "PA" to "PD".
constexpr DEVICERANGE kBitRanges[] = {
    Bit("SRST", 0x80, 0, 0),  Bit("ACLR", 0x81, 0, 0),  Bit("ARST", 0x82, 0, 0),   Bit("OFDI", 0x83, 0, 0),
    Bit("OFDO", 0x84, 0, 0),  Bit("ENDI", 0x85, 0, 0),  Bit("ENDO", 0x86, 0, 0),   Bit("TCLR", 0x87, 0, 0),
    Bit("TSTP", 0x88, 0, 0),  Bit("TRSTP", 0x89, 0, 0), Bit("TSTRT", 0x8A, 0, 0),  Bit("PAWE", 0x8B, 1, 255),
    Bit("PBWE", 0x8C, 1, 255), Bit("PCWE", 0x8D, 1, 255), Bit("PDWE", 0x8E, 1, 255),
};

static_assert(plcdrv::DeviceListTextSize(kWordRanges) <= PLCDRV_DEVICE_LIST_SIZE);

constexpr auto kWordTable =
    plcdrv::DeviceTable(kWordRanges, [](size_t i) { return std::pair{1, kElementFactor[i]}; });
constexpr auto kBitTable = plcdrv::DeviceTable(kBitRanges, [](size_t) { return std::pair{16, 0}; });

constexpr auto kRelated = plcdrv::SelfRelatedTable(kWordRanges, kBitRanges, [](bool bitList, size_t index) {
    return bitList ? plcdrv::RelatedBytes{16, 16} : plcdrv::RelatedBytes{1, kElementFactor[index]};
});

constexpr int kOptimize[] = {14, 14, 10, 10, 4};

constexpr size_t kNumberMax = 3;
constexpr size_t kStepTextMax = 16;
constexpr unsigned kMaxStation = 31;

// How the count of a word transfer counts items.
enum class ItemCount {
    Words, // "AN": one word an item
    Pairs, // two words an item
    One,   // the item alone
};
// The index must be one of the word list; callers settle the bit types first, as a bit index would
// name the wrong item. Places from 16 on are "PA" to "PULD". What remains as One are the items
// whose only number is 0, even those such as "EI" whose element factor is 2.
ItemCount CountOf(size_t index)
{
    const std::string_view name = kWordRanges[index].name;
    if (index == 0)
        return ItemCount::Words;
    if (name == "AO" || name == "AS" || name == "S" || index >= 16)
        return ItemCount::Pairs;
    return ItemCount::One;
}

plcdrv::DeviceList ListOf(int type) { return plcdrv::kDriverDescription.List(type); }

bool ParseCheck(const DEVICERANGE& entry, bool bitList, std::string_view number)
{
    return number.size() <= kNumberMax && plcdrv::WellFormedNumber(entry, bitList, number);
}

// 1 to 3 digits of the item's radix inside its range: the word item's number or the bit item's.
std::optional<plcdrv::AddressNumbers> ReadNumbers(const DEVICERANGE& entry, bool bitList, std::string_view number)
{
    if (number.size() > kNumberMax)
        return std::nullopt;
    const auto n = plcdrv::ReadAddressNumbers(entry, bitList, number);
    if (!n || !plcdrv::InRange(entry, *n))
        return std::nullopt;
    return n;
}

// Both stepping exports: `stepOf(index)` is the step of the item at `index` of the type's list.
// GetNextAddr marks the ends (`markEnds`), GetOffsetAddr fails there.
template <typename StepOf>
int MoveAddress(const char* text, unsigned char type, int direction, bool markEnds, char* out, StepOf stepOf)
{
    // Each failure on the way leaves `moved` empty, and StepAnswer alone turns that or the new
    // number into the result. The start is range-checked before it is moved, so "PA0" is refused
    // rather than stepped to 1.
    const std::string_view input = plcdrv::InputText(text);
    const plcdrv::DeviceList list = ListOf(type);
    const auto target = plcdrv::ParseStepText(input, kStepTextMax, list, 0, kMaxStation, ParseCheck);
    std::optional<std::string> moved;
    if (target) {
        const DEVICERANGE& e = *target->parsed.entry;
        if (const auto n = ReadNumbers(e, list.bits, target->parsed.number)) {
            // A word item's number is the primary one, a bit item's the secondary one.
            const auto to = plcdrv::StepNumber(
                list.bits ? n->secondary : n->primary, list.bits ? e.secondaryMin : e.primaryMin,
                list.bits ? e.secondaryMax : e.primaryMax, stepOf(target->parsed.index), plcdrv::IsForward(direction),
                markEnds ? plcdrv::PastEnd::MaxPlusOne : plcdrv::PastEnd::Fail,
                markEnds ? plcdrv::PastEnd::Mark0xFFFF : plcdrv::PastEnd::Fail);
            // Written back in the item's own radix: "S9" forward by 1 becomes "SA".
            if (to)
                moved = plcdrv::FormatNumber(*to, plcdrv::Radix(e));
        }
    }
    return plcdrv::StepAnswer(out, input, target ? target->numberAt : 0, moved);
}

} // namespace

// ParseCheck judges a number's form and the closing lambda its range as well; both hold to
// kNumberMax.
constinit const plcdrv::DriverDescription plcdrv::kDriverDescription{
    {kWordRanges, false}, {kBitRanges, true}, kWordTable, kBitTable, kOptimize, 0, "None", "None", 0,
    {2, 1, 9600, 8, 1, 2, 0}, kRelated, kMaxStation, ParseCheck,
    [](bool bitList, size_t index, std::string_view number) {
        const DEVICERANGE& entry = bitList ? kBitRanges[index] : kWordRanges[index];
        return ReadNumbers(entry, bitList, number).has_value();
    },
};

extern "C" {

int GetAddrData(char* text, int defPort, int defStation, unsigned char type, int count, unsigned char* record,
                unsigned char* recordLength)
{
    return plcdrv::SerialAddrData(
        plcdrv::kDriverDescription, text, defPort, defStation, type, count, record, recordLength,
        [](const plcdrv::SerialAddress& address, plcdrv::ShortRecord& fields) {
            // SerialAddrData hands over the parsed address; returning false refuses it, and the
            // record fields are set only after the checks.
            const DEVICERANGE& e = *address.parsed.entry;
            const auto n = ReadNumbers(e, address.bits, address.parsed.number);
            if (!n)
                return false;
            if (!address.bits) {
                // The last item of the transfer must stay inside the item's range.
                const int64_t units = address.units;
                // Two words an item, rounded up: 3 words touch (3 - 1) / 2 + 1 = 2 items. From
                // "PA254" 4 words end at 255 and fit, 5 would need 256 and fail. "AN3" has room
                // for 3 words, 3 to 5. For a single item only its own number is tested, whatever
                // the count.
                const ItemCount counting = CountOf(address.parsed.index);
                const int64_t items = counting == ItemCount::Words   ? units
                                      : counting == ItemCount::Pairs ? (units - 1) / 2 + 1
                                                                     : 1;
                // A count of zero or below gets no end check; the rounding above would turn 0 into
                // one item.
                if (units > 0 && !plcdrv::ElementsFit(n->primary, items, e.primaryMax))
                    return false;
            }
            plcdrv::SetRecordNumbers(fields, *n);
            return true;
        });
}

int GetNextAddr(const char* text, unsigned char type, unsigned char count, int direction, char* out)
{
    return MoveAddress(text, type, direction, true, out, [&](size_t index) -> uint64_t {
        if (type == PLCDRV_TYPE_BIT)
            return 1;
        // The step is in items, not words. "AN" has one word an item, so a double word moves it by
        // 2; the others move by one item. With count 5, "AN" moves by 5 and "PA" by (5 + 1) / 2 =
        // 3.
        const bool an = CountOf(index) == ItemCount::Words;
        if (type == PLCDRV_TYPE_DWORD)
            return an ? 2 : 1;
        return an ? count : (uint64_t{count} + 1) / 2;
    });
}

int GetOffsetAddr(const char* text, unsigned char type, unsigned short offset, int direction, char* out)
{
    // Refused before any parsing: `out` gets the input, or is cleared, and the result is 0.
    if (offset == 0) {
        plcdrv::CopyInputOrClear(out, plcdrv::InputText(text));
        return 0;
    }
    return MoveAddress(text, type, direction, false, out, [&](size_t index) -> uint64_t {
        // A bit type must return before CountOf, which knows the word list alone.
        if (type == PLCDRV_TYPE_BIT)
            return offset;
        // Offsets count units of the type: 3 double words are 6 items for "AN" and 3 for "PA",
        // while 3 words are 3 and 2.
        const bool an = CountOf(index) == ItemCount::Words;
        if (type == PLCDRV_TYPE_DWORD)
            return an ? uint64_t{offset} * 2 : offset;
        return an ? offset : (uint64_t{offset} + 1) / 2;
    });
}

} // extern "C"
