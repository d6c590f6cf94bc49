// The KV driver: word devices, relay bits numbered channel and bit, contact bits and bits of
// data memory words; it gives the host no device tables, so its reads are not grouped.
#include <string>

#include "drivers/core/address_stepping.h"
#include "drivers/core/device_range.h"
#include "drivers/core/driver_description.h"
#include "drivers/core/driver_text.h"
#include "drivers/core/serial_address.h"
#include "drivers/include/plc_driver.h"

namespace {

using plcdrv::AddressNumbers;
using plcdrv::DEVICERANGE;

constexpr DEVICERANGE Word(const char* name, uint16_t code, uint16_t min, uint16_t max)
{
    return {name, code, min, max, 0, 0, 0, 0, 10};
}
// Relays and bits of words: the channel or word is the primary number, the bit the secondary.
constexpr DEVICERANGE Bits16(const char* name, uint16_t code, uint16_t wordMax)
{
    return {name, code, 0, wordMax, 0, 15, 0, 0, 10};
}
// Contacts: the contact number is the secondary number.
constexpr DEVICERANGE Contact(const char* name, uint16_t code, uint16_t max)
{
    return {name, code, 0, 0, 0, max, 0, 0, 10};
}

constexpr DEVICERANGE kWordRanges[] = {
    Word("T-", 0, 0, 3999),  Word("C-", 1, 0, 3999),   Word("CTH-", 2, 0, 3),    Word("CTC-", 3, 0, 7),
    Word("DM-", 4, 0, 65534), Word("TM-", 5, 0, 511),  Word("PT-", 6, 0, 3999),  Word("PC-", 7, 0, 3999),
    Word("PCTC-", 8, 0, 3),  Word("CM-", 9, 0, 11998), Word("Z-", 13, 1, 12),
};
// Word devices whose elements are two words long; the others ("DM-", "TM-", "CM-") one word.
constexpr bool kTwoWordElements[] = {true, true, true, true, false, false, true, true, true, false, true};
static_assert(std::size(kTwoWordElements) == std::size(kWordRanges));

constexpr DEVICERANGE kBitRanges[] = {
    Bits16("R-", 0x80, 999),  Contact("T-", 0x81, 3999), Contact("C-", 0x82, 3999), Contact("CTC-", 0x83, 7),
    Bits16("CR-", 0x84, 89),  Bits16("MR-", 0x85, 999),  Bits16("LR-", 0x86, 999),  Bits16("DM-", 0x87, 65534),
};

// How a bit device writes its number.
enum class BitForm {
    Relay,   // channel and bit: the last two digits are the bit
    Contact, // a plain contact number
    WordBit, // word, point, bit
};
constexpr BitForm kBitForms[] = {BitForm::Relay, BitForm::Contact, BitForm::Contact, BitForm::Contact,
                                 BitForm::Relay, BitForm::Relay,   BitForm::Relay,   BitForm::WordBit};
static_assert(std::size(kBitForms) == std::size(kBitRanges));

constexpr auto kRelated = plcdrv::SelfRelatedTable(kWordRanges, kBitRanges, [](bool bitList, size_t index) {
    if (!bitList)
        return plcdrv::RelatedBytes{1, 1};
    return kBitForms[index] == BitForm::Contact ? plcdrv::RelatedBytes{16, 0} : plcdrv::RelatedBytes{16, 16};
});

constexpr int kOptimize[] = {65535, 65535, 65535, 65535, 65535};

constexpr size_t kNumberMax = 8;
constexpr size_t kContactDigitsMax = 4;
constexpr size_t kRelayDigitsMin = 3;
constexpr size_t kRelayDigitsMax = 6;
constexpr size_t kStepTextLimit = 16; // the stepping exports take shorter texts
constexpr uint64_t kBitsPerChannel = 16;

plcdrv::DeviceList ListOf(int type) { return plcdrv::kDriverDescription.List(type); }

// The range check takes 3 to 5 relay digits for "R-" and "CR-" and 3 to 6 for "MR-" and "LR-";
// the address record 3 to 6 for all four.
size_t RelayDigitsMax(const DEVICERANGE& entry, bool forRecord)
{
    const std::string_view name = entry.name;
    return forRecord || name == "MR-" || name == "LR-" ? kRelayDigitsMax : kRelayDigitsMax - 1;
}

// The numbers of an address of the device at `index` of its list, inside the device's ranges.
std::optional<AddressNumbers> ReadNumbers(bool bitList, size_t index, std::string_view number, bool forRecord)
{
    if (number.empty() || number.size() > kNumberMax)
        return std::nullopt;
    const DEVICERANGE& entry = bitList ? kBitRanges[index] : kWordRanges[index];
    AddressNumbers n;
    if (!bitList) {
        if (!plcdrv::IsDecDigits(number))
            return std::nullopt;
        n.primary = plcdrv::ReadNumber(number, 10);
    } else if (kBitForms[index] == BitForm::Relay) {
        if (number.size() < kRelayDigitsMin || number.size() > RelayDigitsMax(entry, forRecord) ||
            !plcdrv::IsDecDigits(number))
            return std::nullopt;
        n.primary = plcdrv::ReadNumber(number.substr(0, number.size() - 2), 10);
        n.secondary = plcdrv::ReadNumber(number.substr(number.size() - 2), 10);
    } else if (kBitForms[index] == BitForm::Contact) {
        if (number.size() > kContactDigitsMax || !plcdrv::IsDecDigits(number))
            return std::nullopt;
        n.secondary = plcdrv::ReadNumber(number, 10);
    } else {
        // Word.bit: 3 to 8 characters, the point at position 1 to 5, one or two bit digits.
        std::string_view word, bit;
        const size_t point = number.find('.');
        if (point == std::string_view::npos || point > 5 || !plcdrv::SplitWordBit(number, 10, &word, &bit) ||
            bit.size() > 2)
            return std::nullopt;
        n.primary = plcdrv::ReadNumber(word, 10);
        n.secondary = plcdrv::ReadNumber(bit, 10);
    }
    if (!plcdrv::InRange(entry, n))
        return std::nullopt;
    return n;
}

// A stepping export's address: the device standing behind the station and its numbers.
struct StepAddress {
    size_t numberAt = 0;
    bool bitList = false;
    size_t index = 0;
    AddressNumbers numbers;
};

std::optional<StepAddress> ReadStepAddress(std::string_view input, unsigned char type)
{
    if (input.size() >= kStepTextLimit)
        return std::nullopt;
    const auto start = plcdrv::StepStationEnd(input, plcdrv::StationDigits::Decimal, 255);
    if (!start)
        return std::nullopt;
    const plcdrv::DeviceList list = ListOf(type);
    for (size_t i = 0; i < list.entries.size(); ++i) {
        const std::string_view name = list.entries[i].name;
        if (!plcdrv::MatchesAt(input, *start, name))
            continue;
        const size_t numberAt = *start + name.size();
        const auto n = ReadNumbers(list.bits, i, input.substr(numberAt), false);
        if (!n)
            return std::nullopt;
        return StepAddress{numberAt, list.bits, i, *n};
    }
    return std::nullopt;
}

// The number of a stepped address in the form of its device.
std::string FormatNumbers(const StepAddress& at, const AddressNumbers& n)
{
    if (!at.bitList)
        return plcdrv::FormatNumber(n.primary, 10);
    switch (kBitForms[at.index]) {
    case BitForm::Relay:
        return plcdrv::FormatNumber(n.primary, 10) + (n.secondary < 10 ? "0" : "") +
               plcdrv::FormatNumber(n.secondary, 10);
    case BitForm::WordBit:
        return plcdrv::FormatNumber(n.primary, 10) + "." + plcdrv::FormatNumber(n.secondary, 10);
    case BitForm::Contact:
        break;
    }
    return plcdrv::FormatNumber(n.secondary, 10);
}

// Both stepping exports: `move` gives the new numbers of the address read, or fails.
template <typename Move> int MoveAddress(const char* text, unsigned char type, char* out, Move move)
{
    const std::string_view input = plcdrv::InputText(text);
    const auto at = ReadStepAddress(input, type);
    std::optional<std::string> moved;
    if (at) {
        if (const std::optional<AddressNumbers> to = move(*at))
            moved = FormatNumbers(*at, *to);
    }
    return plcdrv::StepAnswer(out, input, at ? at->numberAt : 0, moved);
}

// The numbers of a step's result: a word number, a contact number, or a channel (word) and bit.
std::optional<AddressNumbers> Primary(std::optional<uint64_t> word)
{
    return word ? std::optional<AddressNumbers>(AddressNumbers{*word, 0}) : std::nullopt;
}
std::optional<AddressNumbers> Secondary(std::optional<uint64_t> contact)
{
    return contact ? std::optional<AddressNumbers>(AddressNumbers{0, *contact}) : std::nullopt;
}
std::optional<AddressNumbers> Both(std::optional<plcdrv::WordBit> at)
{
    return at ? std::optional<AddressNumbers>(AddressNumbers{at->word, at->bit}) : std::nullopt;
}

} // namespace

constinit const plcdrv::DriverDescription plcdrv::kDriverDescription{
    {kWordRanges, false}, {kBitRanges, true}, {}, {}, kOptimize, 65535, "DM-0", "DM-10", 0,
    {2, 0, 9600, 8, 1, 2, 0}, kRelated, 255, nullptr,
    [](bool bitList, size_t index, std::string_view number) {
        return ReadNumbers(bitList, index, number, false).has_value();
    },
};

extern "C" {

int GetAddrData(char* text, int defPort, int defStation, unsigned char type, int count, unsigned char* record,
                unsigned char* recordLength)
{
    return plcdrv::SerialAddrData(
        plcdrv::kDriverDescription, text, defPort, defStation, type, count, record, recordLength,
        [](const plcdrv::SerialAddress& address, plcdrv::ShortRecord& fields) {
            const size_t index = address.parsed.index;
            const auto n = ReadNumbers(address.bits, index, address.parsed.number, true);
            if (!n)
                return false;
            if (!address.bits) {
                // Counted in words; a device of two-word elements holds half as many elements.
                const int64_t elements = kTwoWordElements[index] ? (address.units + 1) / 2 : address.units;
                if (!plcdrv::ElementsFit(n->primary, elements, kWordRanges[index].primaryMax))
                    return false;
            }
            plcdrv::SetRecordNumbers(fields, *n);
            return true;
        });
}

int GetNextAddr(const char* text, unsigned char type, unsigned char count, int direction, char* out)
{
    const bool forward = plcdrv::IsForward(direction);
    return MoveAddress(text, type, out, [&](const StepAddress& at) -> std::optional<AddressNumbers> {
        const DEVICERANGE& e = at.bitList ? kBitRanges[at.index] : kWordRanges[at.index];
        const AddressNumbers& n = at.numbers;
        if (!at.bitList) {
            const uint64_t step = type == PLCDRV_TYPE_DWORD ? 2 : count;
            return Primary(plcdrv::StepNumber(n.primary, e.primaryMin, e.primaryMax, step, forward,
                                              plcdrv::PastEnd::MaxPlusOne, plcdrv::PastEnd::Mark0xFFFF));
        }
        if (kBitForms[at.index] == BitForm::Contact)
            return Secondary(plcdrv::StepNumber(n.secondary, e.secondaryMin, e.secondaryMax, 1, forward,
                                                plcdrv::PastEnd::MaxPlusOne, plcdrv::PastEnd::Mark0xFFFF));
        return Both(plcdrv::StepWordBit({n.primary, n.secondary}, e.secondaryMin, e.secondaryMax, e.primaryMin,
                                           e.primaryMax, forward));
    });
}

int GetOffsetAddr(const char* text, unsigned char type, unsigned short offset, int direction, char* out)
{
    const bool forward = plcdrv::IsForward(direction);
    return MoveAddress(text, type, out, [&](const StepAddress& at) -> std::optional<AddressNumbers> {
        if (offset == 0)
            return std::nullopt;
        const DEVICERANGE& e = at.bitList ? kBitRanges[at.index] : kWordRanges[at.index];
        const AddressNumbers& n = at.numbers;
        if (!at.bitList) {
            // The offset counts words; devices of two-word elements move by elements.
            const bool pairs = kTwoWordElements[at.index];
            const uint64_t step = type == PLCDRV_TYPE_DWORD ? (pairs ? offset : uint64_t{offset} * 2)
                                                            : (pairs ? (uint64_t{offset} + 1) / 2 : offset);
            return Primary(plcdrv::StepNumber(n.primary, e.primaryMin, e.primaryMax, step, forward,
                                              plcdrv::PastEnd::Fail, plcdrv::PastEnd::Fail));
        }
        if (kBitForms[at.index] == BitForm::Contact)
            return Secondary(plcdrv::StepNumber(n.secondary, e.secondaryMin, e.secondaryMax, offset, forward,
                                                plcdrv::PastEnd::Fail, plcdrv::PastEnd::Fail));
        return Both(plcdrv::MoveWordBit({n.primary, n.secondary}, kBitsPerChannel, offset, forward, e.primaryMin,
                                           e.primaryMax));
    });
}

} // extern "C"
