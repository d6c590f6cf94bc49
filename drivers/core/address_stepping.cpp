/*
 * Computes neighbouring addresses, as plain numbers, as word and bit pairs, or as whole address
 * texts. The numeric helpers check their input against the given range and report a step they
 * cannot make either as no value or as a marker outside the range. RelateDevice and NextAlarm work
 * on texts and write their answer to the caller's buffer; RelateDevice looks names up in a
 * driver's table, while NextAlarm leaves stepping, parsing and range checking to the driver
 * functions passed in.
 */
#include "drivers/core/address_stepping.h"

#include <algorithm>
#include <string>

#include "drivers/core/driver_text.h"

namespace plcdrv {

// Returns where the device part begins: 3 for "12@D5", and 0 when there is no station. No value
// means a bad station, including an '@' with nothing before it.
std::optional<size_t> StepStationEnd(std::string_view text, StationDigits digits, unsigned maxStation)
{
    const size_t at = text.find('@');
    if (at == 0)
        return std::nullopt;
    if (at == std::string_view::npos)
        return 0;
    uint64_t value = 0;
    for (char c : text.substr(0, at)) {
        const int v = DigitValue(c);
        if (v < 0 || (digits == StationDigits::Decimal && v > 9))
            return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(v);
        // Tested after each digit, so a long run of digits is refused early and cannot overflow
        // the value.
        if (value > maxStation)
            return std::nullopt;
    }
    return at + 1;
}

static std::optional<uint64_t> PastEndValue(PastEnd rule, uint64_t max)
{
    switch (rule) {
    case PastEnd::Mark0xFFFF:
        return 0xFFFF;
    case PastEnd::MaxPlusOne:
        return max + 1;
    case PastEnd::Fail:
        break;
    }
    return std::nullopt;
}

std::optional<uint64_t> StepNumber(uint64_t number, uint64_t min, uint64_t max, uint64_t step, bool forward,
                                   PastEnd pastMax, PastEnd beforeMin)
{
    if (number < min || number > max)
        return std::nullopt;
    // Compares the room left with the step instead of adding first, which could wrap around. In
    // the range 0 to 100, 98 forward by 5 has only 2 left and takes the past-end rule, while 95
    // reaches 100.
    if (forward)
        return max - number < step ? PastEndValue(pastMax, max) : number + step;
    // The rule is given max here too, so MaxPlusOne means one above the range even when stepping
    // down.
    return number - min < step ? PastEndValue(beforeMin, max) : number - step;
}

std::optional<WordBit> MoveWordBit(WordBit at, uint64_t bitsPerWord, uint64_t offset, bool forward, uint64_t wordMin,
                                   uint64_t wordMax)
{
    if (bitsPerWord == 0 || at.bit >= bitsPerWord || at.word < wordMin || at.word > wordMax)
        return std::nullopt;
    // Word and bit become one running bit position, so an offset can cross several words. With 16
    // bits per word, word 2 bit 14 is position 46; 5 further is 51, which is word 3 bit 3.
    const uint64_t position = at.word * bitsPerWord + at.bit;
    const uint64_t first = wordMin * bitsPerWord;
    const uint64_t last = wordMax * bitsPerWord + bitsPerWord - 1;
    if (forward ? last - position < offset : position - first < offset)
        return std::nullopt;
    const uint64_t moved = forward ? position + offset : position - offset;
    return WordBit{moved / bitsPerWord, moved % bitsPerWord};
}

std::optional<WordBit> StepWordBit(WordBit at, uint64_t bitMin, uint64_t bitMax, uint64_t wordMin, uint64_t wordMax,
                                   bool forward)
{
    if (at.bit < bitMin || at.bit > bitMax || at.word < wordMin || at.word > wordMax)
        return std::nullopt;
    if (forward) {
        if (at.bit < bitMax)
            return WordBit{at.word, at.bit + 1};
        // Past the last word the answer is a marker and not a missing value, so callers must
        // compare the word with their range. With words up to 99, the last bit of word 99 steps to
        // word 100 bit 0.
        return at.word < wordMax ? WordBit{at.word + 1, bitMin} : WordBit{wordMax + 1, 0};
    }
    if (at.bit > bitMin)
        return WordBit{at.word, at.bit - 1};
    // Before the first word the marker is word 0xFFFF, bit 0.
    return at.word > wordMin ? WordBit{at.word - 1, bitMax} : WordBit{0xFFFF, 0};
}

int RelateDevice(std::span<const RELATEDDEVICE> table, const char* text, unsigned char type,
                 unsigned char* unitFactor, unsigned char* elementFactor, char* out)
{
    const std::string_view input = InputText(text);
    CopyInputOrClear(out, input);
    if (!text || input.size() >= PLCDRV_ADDRESS_TEXT_SIZE || input.starts_with('@'))
        return 0;
    const size_t at = input.find('@');
    // Device names are matched behind the station prefix, which is kept for the answer.
    const size_t start = at == std::string_view::npos ? 0 : at + 1;

    // The longest name that stands there: a word item's name may begin a bit item's ("PA" and
    // "PAWE"), and the shorter must not answer for the longer. Equal names keep the first entry.
    const RELATEDDEVICE* found = nullptr;
    for (const RELATEDDEVICE& e : table) {
        if (MatchesAt(input, start, e.name) &&
            (!found || std::char_traits<char>::length(e.name) > std::char_traits<char>::length(found->name)))
            found = &e;
    }
    if (!found)
        return 0;
    const RELATEDDEVICE& entry = *found;
    const std::string_view number = input.substr(start + std::char_traits<char>::length(entry.name));

    const RELATEDDEVICE* answer = &entry;
    std::string suffix;
    // A bit is wanted but the matched entry is a word device, so the entry it points to must
    // answer instead.
    if (type == PLCDRV_TYPE_BIT && entry.code < PLCDRV_BIT_CODE) {
        // Without a usable related entry the call fails, yet the factors of the matched entry are
        // still handed out. The index is checked against both ends of the table before it is used.
        if (entry.relatedCode == entry.code || entry.relatedIndex < 0 ||
            static_cast<size_t>(entry.relatedIndex) >= table.size()) {
            if (unitFactor)
                *unitFactor = entry.unitFactor;
            if (elementFactor)
                *elementFactor = entry.elementFactor;
            return 0;
        }
        answer = &table[static_cast<size_t>(entry.relatedIndex)];
        if (entry.suffix)
            suffix = entry.suffix;
    }
    std::string related(input.substr(0, start));
    related += answer->name;
    related += number;
    related += suffix;
    if (!WriteText(out, PLCDRV_ADDRESS_TEXT_SIZE, related))
        return 0;
    if (unitFactor)
        *unitFactor = answer->unitFactor;
    if (elementFactor)
        *elementFactor = answer->elementFactor;
    return 1;
}

// Gives 1 when the next address is in range, 0 when it was formed but does not parse or lies
// outside the range, and -1 when there is none. In the 0 case `out` still receives the new
// address.
int NextAlarm(const char* text, unsigned char type, unsigned char count, const int* maxLength, char* out,
              PFN_GetNextAddr nextAddr, PFN_ParseAddress parseAddress, PFN_CheckPLCValueRange checkRange)
{
    const std::string_view input = InputText(text);
    if (input.empty() || !maxLength || *maxLength < 0 || input.starts_with('@'))
        return -1;
    // The caller's bound holds for the answer too, and never beyond the documented size.
    const size_t limit = std::min<size_t>(static_cast<size_t>(*maxLength), PLCDRV_ADDRESS_TEXT_SIZE - 1);
    if (input.size() > static_cast<size_t>(*maxLength) || input.size() > limit)
        return -1;

    char next[PLCDRV_ADDRESS_TEXT_SIZE] = {};
    if (!nextAddr(text, type, count, 1, next) || std::string_view(next).size() > limit) {
        // A failed step, or an answer too long for the caller, hands the input text back.
        WriteText(out, limit + 1, input);
        return -1;
    }
    char station[PLCDRV_STATION_TEXT_SIZE] = {};
    char device[PLCDRV_DEVICE_TEXT_SIZE] = {};
    char number[PLCDRV_NUMBER_TEXT_SIZE] = {};
    // The range check runs only after a successful parse, because it reads the device and number
    // that the parse fills in.
    const bool inRange = parseAddress(next, type, 0, station, device, number) && checkRange(device, number, type);
    WriteText(out, limit + 1, next);
    return inRange ? 1 : 0;
}

} // namespace plcdrv
