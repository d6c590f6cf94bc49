// The MicroLogix driver: file:element addresses with optional file numbers, slots, sub-elements,
// bit numbers and bit mnemonics.
#include <array>
#include <span>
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

// Elements run from 0 to 255 in each file type, so only the bit and file limits are passed in.
// Word rows give a bit limit of 0, which the untouched bit 0 of a word address satisfies.
constexpr DEVICERANGE File(const char* name, uint16_t code, uint16_t bitMax, uint16_t fileMin, uint16_t fileMax)
{
    return {name, code, 0, 255, 0, bitMax, fileMin, fileMax, 10};
}

// The row order is load-bearing: kForms, the kFile positions, the element sizes in kRelated and
// the default file numbers all index by it. "S2" carries its file number in the name, so "S2:5"
// leaves ":5" to be read and takes file 2 from its position.
constexpr DEVICERANGE kWordRanges[] = {
    File("O", 0x40, 0, 0, 8),    File("I", 0x41, 0, 0, 8),    File("S2", 0x42, 0, 2, 2),
    File("B", 0x43, 0, 9, 255),  File("T", 0x44, 0, 9, 255),  File("C", 0x47, 0, 9, 255),
    File("R", 0x4A, 0, 9, 255),  File("N", 0x4D, 0, 9, 255),  File("F", 0x4E, 0, 9, 255),
    File("ST", 0x4F, 0, 9, 255), File("L", 0x50, 0, 9, 255),
};
// The rows keep word-list order up to "N". "F" and "ST" have no bit form, so "L" moves up from
// position 10 to 8, and WordIndex has to map it back before kForms or kWordRanges is used.
constexpr DEVICERANGE kBitRanges[] = {
    File("O", 0xC0, 15, 0, 8),   File("I", 0xC1, 15, 0, 8),   File("S2", 0xC2, 15, 2, 2),
    File("B", 0xC3, 15, 9, 255), File("T", 0xC4, 15, 9, 255), File("C", 0xC7, 15, 9, 255),
    File("R", 0xCA, 15, 9, 255), File("N", 0xCD, 15, 9, 255), File("L", 0xCE, 31, 9, 255),
};

// Word-list positions. A file's default number is its position in the word list.
constexpr size_t kFileB = 3;
constexpr size_t kFileN = 7;
constexpr size_t kFileF = 8;
constexpr size_t kFileST = 9;
constexpr size_t kFileL = 10;
constexpr size_t kBitFileL = 8; // "L" in the bit list

// The word-list position of the bit list's file at `index`.
constexpr size_t WordIndex(bool bitList, size_t index) { return bitList && index == kBitFileL ? kFileL : index; }

// The names are upper case and MnemonicBit compares them exactly.
struct Mnemonic {
    const char* name;
    uint8_t bit;
};
constexpr Mnemonic kTimerBits[] = {{"EN", 15}, {"TT", 14}, {"DN", 13}};
constexpr Mnemonic kCounterBits[] = {{"CU", 15}, {"CD", 14}, {"DN", 13}, {"OV", 12}, {"UN", 11}, {"UA", 10}};
constexpr Mnemonic kControlBits[] = {{"EN", 15}, {"EU", 14}, {"DN", 13}, {"EM", 12},
                                     {"ER", 11}, {"UL", 10}, {"IN", 9},  {"FD", 8}};

// What a file type's addresses may hold beyond file and element, by word-list position.
struct FileForm {
    bool slotted = false;                          // O and I: "slot." before the element
    std::array<const char*, 2> subElements = {};   // the sub-elements that add 1 and 2 to the code
    std::span<const Mnemonic> mnemonics;           // bit names of timers, counters and controls
};
// One row per word-list entry in the same order. The assert below catches a missing row but not a
// swapped one.
constexpr FileForm kForms[] = {
    {true, {}, {}},
    {true, {}, {}},
    {},
    {},
    {false, {"PRE", "ACC"}, kTimerBits},
    {false, {"PRE", "ACC"}, kCounterBits},
    {false, {"LEN", "POS"}, kControlBits},
    {},
    {},
    {},
    {},
};
static_assert(std::size(kForms) == std::size(kWordRanges));

// Only seven of the eleven word files are listed: "T", "C", "R" and "ST" have no row. 0x4E ("F")
// and 0x50 ("L") take two words an element.
constexpr auto kWordTable = [] {
    std::array<PLCDEVICEENTRY, 7> table{};
    const uint16_t grouped[] = {0x40, 0x41, 0x42, 0x43, 0x4D, 0x4E, 0x50};
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = {grouped[i], 1, grouped[i] == 0x4E || grouped[i] == 0x50 ? 2u : 1u};
    return table;
}();
// The factors are 16 bits for each file but "L", whose elements hold 32 bits.
constexpr PLCDEVICEENTRY kBitTable[] = {{0xC0, 16, 16}, {0xC1, 16, 16}, {0xC2, 16, 16},
                                        {0xC3, 16, 16}, {0xCD, 16, 16}, {0xCE, 32, 32}};

// Word entries relate to the bit entry of the same name and back, "F" and "ST" to themselves; a
// word asked for as a bit gets bit 0 ("/0").
constexpr auto kRelated = [] {
    // Word rows come first and bit rows follow, so a bit entry's row is 11 plus its bit-list
    // position. "N" in row 7 points to row 18 and row 18 points back to 7; "L" in row 10 points to
    // row 19.
    constexpr size_t words = std::size(kWordRanges);
    constexpr size_t bits = std::size(kBitRanges);
    std::array<RELATEDDEVICE, words + bits> table{};
    const uint8_t wordElements[] = {1, 1, 1, 1, 1, 1, 1, 1, 2, 41, 2};
    for (size_t i = 0; i < words; ++i) {
        const bool alone = i == kFileF || i == kFileST;
        const size_t bit = i == kFileL ? kBitFileL : i;
        table[i] = {kWordRanges[i].name,
                    kWordRanges[i].code,
                    alone ? kWordRanges[i].code : kBitRanges[bit].code,
                    static_cast<int>(alone ? i : words + bit),
                    1,
                    wordElements[i],
                    alone ? nullptr : "/0"};
    }
    for (size_t i = 0; i < bits; ++i) {
        const size_t word = WordIndex(true, i);
        const uint8_t factor = i == kBitFileL ? 32 : 16;
        table[words + i] = {kBitRanges[i].name, kBitRanges[i].code, kWordRanges[word].code, static_cast<int>(word),
                            factor, factor, "/0"};
    }
    return table;
}();

constexpr int kOptimize[] = {30, 30, 14, 14, 2};

constexpr size_t kDigitsMax = 3;     // file number, slot and element
constexpr size_t kBitDigitsMax = 2;
constexpr size_t kStepTextMax = 20;
constexpr int64_t kStringWords = 41; // one "ST" element

plcdrv::DeviceList ListOf(int type) { return plcdrv::kDriverDescription.List(type); }

// 1 to `max` decimal digits.
std::optional<uint64_t> ReadDigits(std::string_view text, size_t max)
{
    // The length limit also bounds the value: three digits give at most 999, so the number cannot
    // overflow before the range checks.
    if (text.empty() || text.size() > max || !plcdrv::IsDecDigits(text))
        return std::nullopt;
    return plcdrv::ReadNumber(text, 10);
}

size_t LeadingDigits(std::string_view text)
{
    // Counts the whole run without a limit, so that a four-digit element reaches ReadDigits
    // complete and is refused there, instead of being cut to three digits with a stray one behind
    // it.
    size_t n = 0;
    while (n < text.size() && text[n] >= '0' && text[n] <= '9')
        ++n;
    return n;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
    // Only `a` is folded to upper case; `b` must already be upper case, as the sub-element names
    // in kForms are.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 'a' + 'A') : a[i];
        if (x != b[i])
            return false;
    }
    return true;
}

// The sub-element named by three letters in either case: 1 or 2, else 0.
uint8_t SubElement(const FileForm& form, std::string_view letters)
{
    // File types without sub-elements hold null pointers here, so they give 0 for any letters. The
    // result is also the amount added to the device code, which ties the order of each pair in
    // kForms to the codes.
    for (uint8_t i = 0; i < 2; ++i) {
        if (form.subElements[i] && EqualsIgnoringCase(letters, form.subElements[i]))
            return static_cast<uint8_t>(i + 1);
    }
    return 0;
}

std::optional<uint8_t> MnemonicBit(const FileForm& form, std::string_view name)
{
    for (const Mnemonic& m : form.mnemonics) {
        if (name == m.name)
            return m.bit;
    }
    return std::nullopt;
}

// An address behind the file name, as the range check and the record read it.
struct LogixAddress {
    uint64_t file = 0; // the file number, or the slot of O and I
    uint64_t element = 0;
    uint8_t subElement = 0; // added to the device code
    uint64_t bit = 0;
};

// Reads the text behind the device name from left to right: file, colon, slot, element,
// sub-element, bit; the ranges are checked last. For "T4:10.ACC" it gets "4:10.ACC" and gives file
// 4, element 10 and sub-element 2; for "T4:10/DN" it gives bit 13. Both the range check and
// GetAddrData use it, so they accept the same address forms.
std::optional<LogixAddress> ReadAddress(bool bitList, size_t index, std::string_view number)
{
    const size_t word = WordIndex(bitList, index);
    const FileForm& form = kForms[word];
    const DEVICERANGE& entry = bitList ? kBitRanges[index] : kWordRanges[index];
    LogixAddress a;

    const size_t colon = number.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    const std::string_view fileText = number.substr(0, colon);
    if (fileText.empty()) {
        // The default file: for the word list up to "F", for the bit list up to "N".
        if (word > (bitList ? kFileN : kFileF))
            return std::nullopt;
        a.file = word;
    } else {
        // "O", "I" and "S2" refuse digits before the colon: the first two take a slot behind it,
        // and the last has its number in the name.
        const auto file = ReadDigits(fileText, kDigitsMax);
        if (word < kFileB || !file)
            return std::nullopt;
        a.file = *file;
    }
    // This comes before a slot replaces the file number, so slot 8 of "O" and "I" stays usable in
    // a bit address.
    if (bitList && a.file == kFileF)
        return std::nullopt;

    std::string_view rest = number.substr(colon + 1);
    if (form.slotted) {
        const size_t point = rest.find('.');
        // A point counts as the slot separator only when it stands before any "/"; with no "/" the
        // search gives npos, the largest value, so the test still holds. "O:2.5/3" gives slot 2,
        // element 5, bit 3. Without a slot the file keeps the list position, 0 for "O" and 1 for
        // "I".
        if (point != std::string_view::npos && point < rest.find('/')) {
            const auto slot = ReadDigits(rest.substr(0, point), kDigitsMax);
            if (!slot)
                return std::nullopt;
            a.file = *slot;
            rest.remove_prefix(point + 1);
        }
    }
    const size_t digits = LeadingDigits(rest);
    const auto element = ReadDigits(rest.substr(0, digits), kDigitsMax);
    if (!element)
        return std::nullopt;
    a.element = *element;
    rest.remove_prefix(digits);

    if (rest.starts_with('.')) {
        // ".SUB" ends a word address; a bit address goes on with "/" and a bit number.
        a.subElement = SubElement(form, rest.substr(1, 3));
        if (!a.subElement || rest.size() < 4)
            return std::nullopt;
        rest.remove_prefix(4);
        // Behind a sub-element only digits may follow the "/", so "T4:0.ACC/3" passes and
        // "T4:0.ACC/DN" does not. The size test must come first, because substr(1) throws on an
        // empty text.
        if (bitList && (rest.size() < 2 || !plcdrv::IsDecDigits(rest.substr(1))))
            return std::nullopt;
    }
    if (!bitList) {
        if (!rest.empty())
            return std::nullopt;
    } else {
        if (!rest.starts_with('/'))
            return std::nullopt;
        const std::string_view bit = rest.substr(1);
        // Digits are tried before names. A number of three digits fails both and refuses the
        // address.
        if (const auto n = ReadDigits(bit, kBitDigitsMax))
            a.bit = *n;
        else if (const auto m = MnemonicBit(form, bit))
            a.bit = *m;
        else
            return std::nullopt;
    }

    // The second condition admits the default files that lie below the minimum of 9: "B3" is
    // accepted because "B" stands at position 3, while "B4" is refused.
    const bool fileInRange = (a.file >= entry.fileMin && a.file <= entry.fileMax) || a.file == word;
    if (!fileInRange || a.element < entry.primaryMin || a.element > entry.primaryMax || a.bit < entry.secondaryMin ||
        a.bit > entry.secondaryMax)
        return std::nullopt;
    return a;
}

// A stepping export's address: the pieces it keeps and the numbers it moves.
struct StepAddress {
    // The position is in the list chosen by the address type, so for bits it must go through
    // WordIndex before it selects a form.
    size_t index = 0;
    size_t elementAt = 0; // the text before the element is kept
    uint64_t element = 0;
    // This and the mnemonic are views into the caller's text and hold only as long as that text
    // does.
    std::string_view subPart; // ".SUB", kept
    std::string_view mnemonic;
    bool hasBit = false;
    uint64_t bit = 0;
};

// Unlike ReadAddress this takes the full text, station included, and records where the element
// starts, because a step rewrites the text only from there on. For "N7:10" without a station the
// element starts at offset 3 with value 10, and one word forward gives "N7:11".
std::optional<StepAddress> ReadStepAddress(std::string_view input, unsigned char type)
{
    if (input.size() > kStepTextMax)
        return std::nullopt;
    const auto start = plcdrv::StepStationEnd(input, plcdrv::StationDigits::HexReadAsDecimal, 255);
    if (!start)
        return std::nullopt;
    const plcdrv::DeviceList list = ListOf(type);
    StepAddress at;
    const DEVICERANGE* entry = nullptr;
    // The first match ends the search. This is sound because no name in either list is the
    // beginning of another; a new name such as "S" would break that.
    for (size_t i = 0; i < list.entries.size() && !entry; ++i) {
        if (plcdrv::MatchesAt(input, *start, list.entries[i].name)) {
            entry = &list.entries[i];
            at.index = i;
        }
    }
    if (!entry)
        return std::nullopt;
    const size_t nameEnd = *start + std::char_traits<char>::length(entry->name);
    const size_t colon = input.find(':', nameEnd);
    // The file number is checked only for its form, since it is carried over as text and never
    // moved.
    if (colon == std::string_view::npos || colon - nameEnd > kDigitsMax ||
        !plcdrv::IsDecDigits(input.substr(nameEnd, colon - nameEnd)))
        return std::nullopt;

    size_t pos = colon + 1;
    const bool slotted = kForms[WordIndex(list.bits, at.index)].slotted;
    if (slotted) {
        const std::string_view rest = input.substr(pos);
        const size_t point = rest.find('.');
        if (point != std::string_view::npos && point < rest.find('/')) {
            if (!ReadDigits(rest.substr(0, point), kDigitsMax))
                return std::nullopt;
            // The slot stays in the kept part of the text, and only the element behind it is
            // stepped.
            pos += point + 1;
        }
    }
    const size_t digits = LeadingDigits(input.substr(pos));
    const auto element = ReadDigits(input.substr(pos, digits), kDigitsMax);
    if (!element || *element < entry->primaryMin || *element > entry->primaryMax)
        return std::nullopt;
    at.elementAt = pos;
    at.element = *element;

    std::string_view rest = input.substr(pos + digits);
    const auto isLetters = [](std::string_view s) {
        for (char c : s) {
            if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
                return false;
        }
        return true;
    };
    if (!slotted && rest.starts_with('.')) {
        // Three sub-element letters: at the end of a word address, before "/" in a bit address.
        const bool fits = list.bits ? rest.size() > 4 && rest[4] == '/' : rest.size() == 4;
        if (!fits || !isLetters(rest.substr(1, 3)))
            return std::nullopt;
        at.subPart = rest.substr(0, 4);
        rest.remove_prefix(4);
    }
    if (!list.bits)
        return rest.empty() ? std::optional<StepAddress>(at) : std::nullopt;

    if (!rest.starts_with('/'))
        return std::nullopt;
    const std::string_view bit = rest.substr(1);
    // A leading digit commits the text to being a bit number, so "/1A" is refused and not taken
    // for a mnemonic. Any other two characters are kept as a mnemonic without a lookup.
    if (!bit.empty() && bit[0] >= '0' && bit[0] <= '9') {
        const auto n = ReadDigits(bit, kBitDigitsMax);
        if (!n || *n < entry->secondaryMin || *n > entry->secondaryMax)
            return std::nullopt;
        at.hasBit = true;
        at.bit = *n;
    } else if (bit.size() == 2) {
        at.mnemonic = bit;
    } else {
        return std::nullopt;
    }
    return at;
}

// The element step of a word or double-word type for a file at word-list position `index`:
// up to "N" one element a word, "F" and "L" two words an element, "ST" 41 words.
uint64_t WordStep(size_t index, unsigned char type, uint64_t amount, bool offset)
{
    // `offset` tells the two exports apart: an offset is doubled for double words, while the next
    // address of a double word is always two words on, whatever the count. Partial elements round
    // up: 3 words of "F" move 2 elements, and 42 words of "ST" move (42 + 40) / 41 = 2.
    const bool dword = type == PLCDRV_TYPE_DWORD;
    if (index <= kFileN)
        return dword ? (offset ? 2 * amount : 2) : amount;
    if (index == kFileST) {
        const uint64_t words = dword ? (offset ? 2 * amount : 2) : amount;
        return (words + kStringWords - 1) / kStringWords;
    }
    return dword ? (offset ? amount : 1) : (amount + 1) / 2;
}

// Both stepping exports: `move` gives the new element and bit of the address read, or fails.
template <typename Move> int MoveAddress(const char* text, unsigned char type, char* out, Move move)
{
    const std::string_view input = plcdrv::InputText(text);
    const auto at = ReadStepAddress(input, type);
    // Stays empty when the address is refused or the move fails, and StepAnswer then gets no new
    // text to write. Otherwise it holds the text from the element on: element, sub-element, then
    // for the bit type "/" with the new bit or the old mnemonic.
    std::optional<std::string> moved;
    if (at) {
        if (const std::optional<plcdrv::WordBit> to = move(*at)) {
            std::string number = plcdrv::FormatNumber(to->word, 10) + std::string(at->subPart);
            if (type == PLCDRV_TYPE_BIT)
                number.append(1, '/').append(at->hasBit ? plcdrv::FormatNumber(to->bit, 10) : std::string(at->mnemonic));
            moved = std::move(number);
        }
    }
    return plcdrv::StepAnswer(out, input, at ? at->elementAt : 0, moved);
}

// Passes a failed step through. The bit matters only for addresses with a bit number; word and
// mnemonic callers pass 0, which MoveAddress does not print.
std::optional<plcdrv::WordBit> Element(std::optional<uint64_t> element, uint64_t bit)
{
    return element ? std::optional<plcdrv::WordBit>(plcdrv::WordBit{*element, bit}) : std::nullopt;
}

} // namespace

// The initialiser is positional, so its order must follow the fields of DriverDescription.
// constinit makes it a compile-time constant, ready before any code of the module runs.
constinit const plcdrv::DriverDescription plcdrv::kDriverDescription{
    {kWordRanges, false}, {kBitRanges, true}, kWordTable, kBitTable, kOptimize, 0, "B3:0", "B3:10", 1,
    {2, 0, 19200, 8, 1, 0, 1}, kRelated, 255, nullptr,
    [](bool bitList, size_t index, std::string_view number) {
        return ReadAddress(bitList, index, number).has_value();
    },
};

extern "C" {

unsigned char GetDefHMIStationNr(void) { return 0; }

int GetAddrData(char* text, int defPort, int defStation, unsigned char type, int count, unsigned char* record,
                unsigned char* recordLength)
{
    return plcdrv::SerialAddrData(
        plcdrv::kDriverDescription, text, defPort, defStation, type, count, record, recordLength,
        [](const plcdrv::SerialAddress& address, plcdrv::ShortRecord& fields) {
            const size_t index = address.parsed.index;
            const auto a = ReadAddress(address.bits, index, address.parsed.number);
            if (!a)
                return false;
            // Bit transfers and empty ones skip the length check; their address has already passed
            // ReadAddress.
            if (!address.bits && address.units > 0) {
                // The last element of the transfer must stay inside the file.
                int64_t elements = address.units;
                // A string transfer covers a single element, so up to 41 words count as one and
                // anything longer is refused.
                if (index == kFileST) {
                    if (elements > kStringWords)
                        return false;
                    elements = 1;
                } else if (index == kFileF || index == kFileL) {
                    elements = (elements + 1) / 2;
                }
                // Six words from "N7:250" end exactly on element 255, the last one; a seventh
                // would lie outside.
                if (!plcdrv::ElementsFit(a->element, elements, kWordRanges[index].primaryMax))
                    return false;
            }
            // The sub-elements use the two codes after the file's own: "T" is 0x44, so "PRE" gives
            // 0x45 and "ACC" 0x46, and "C" starts at 0x47. A new file type with sub-elements needs
            // the same two codes left free.
            fields.code = static_cast<uint8_t>(fields.code + a->subElement);
            // The narrowing casts lose nothing, because ReadAddress has limited the element and
            // file to 255 and the bit to 31.
            fields.primary = static_cast<uint16_t>(a->element);
            fields.tail[0] = static_cast<uint8_t>(a->bit);
            fields.tail[1] = static_cast<uint8_t>(a->file);
            return true;
        });
}

int GetNextAddr(const char* text, unsigned char type, unsigned char count, int direction, char* out)
{
    const bool forward = plcdrv::IsForward(direction);
    return MoveAddress(text, type, out, [&](const StepAddress& at) -> std::optional<plcdrv::WordBit> {
        // The list must come from the same type that ReadStepAddress used, since the position
        // means different files in the two lists from 8 on.
        const DEVICERANGE& e = ListOf(type).entries[at.index];
        if (type != PLCDRV_TYPE_BIT)
            return Element(plcdrv::StepNumber(at.element, e.primaryMin, e.primaryMax,
                                              WordStep(at.index, type, count, false), forward,
                                              plcdrv::PastEnd::MaxPlusOne, plcdrv::PastEnd::Mark0xFFFF),
                           0);
        if (!at.hasBit) // a mnemonic stays, the element moves
            return Element(plcdrv::StepNumber(at.element, e.primaryMin, e.primaryMax, 1, forward,
                                              plcdrv::PastEnd::MaxPlusOne, plcdrv::PastEnd::Mark0xFFFF),
                           0);
        // The count plays no part for bits: the step is one bit, using the limits of the file, 15
        // or 31 for "L", and the element range.
        return plcdrv::StepWordBit({at.element, at.bit}, e.secondaryMin, e.secondaryMax, e.primaryMin, e.primaryMax,
                                   forward);
    });
}

int GetOffsetAddr(const char* text, unsigned char type, unsigned short offset, int direction, char* out)
{
    const bool forward = plcdrv::IsForward(direction);
    return MoveAddress(text, type, out, [&](const StepAddress& at) -> std::optional<plcdrv::WordBit> {
        // A zero offset counts as a failed move, not as a move to the same address.
        if (offset == 0)
            return std::nullopt;
        const DEVICERANGE& e = ListOf(type).entries[at.index];
        if (type != PLCDRV_TYPE_BIT || !at.hasBit) {
            // With a mnemonic the offset counts whole elements, so "T4:5/DN" moved by 2 gives
            // "T4:7/DN"; word types convert their offset through WordStep.
            const uint64_t step = type == PLCDRV_TYPE_BIT ? offset : WordStep(at.index, type, offset, true);
            return Element(plcdrv::StepNumber(at.element, e.primaryMin, e.primaryMax, step, forward,
                                              plcdrv::PastEnd::Fail, plcdrv::PastEnd::Fail),
                           0);
        }
        // The bits of an element come from the file's highest bit: 16, or 32 for "L". From
        // "N7:2/10" ten bits forward is bit 2 * 16 + 10 + 10 = 52, which is "N7:3/4".
        return plcdrv::MoveWordBit({at.element, at.bit}, uint64_t{e.secondaryMax} + 1, offset, forward, e.primaryMin,
                                   e.primaryMax);
    });
}

} // extern "C"
