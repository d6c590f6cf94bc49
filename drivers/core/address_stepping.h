// Address stepping shared by the drivers: station prefixes, number steps, related devices and
// the next-alarm walk.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "drivers/core/device_range.h"
#include "drivers/include/plc_driver.h"

namespace plcdrv {

inline bool IsForward(int direction) { return direction == 1; }

// The stepping exports' station prefix "S@". HexReadAsDecimal: hexadecimal digits whose values
// are combined in base 10 (as the families' stepping routines have always read them).
enum class StationDigits { HexReadAsDecimal, Decimal };

// Position behind the station prefix (0 without one); nullopt when the text starts with "@"
// or the station is refused. The value is read at full width.
std::optional<size_t> StepStationEnd(std::string_view text, StationDigits digits, unsigned maxStation);

// What a step past the end of a range gives.
enum class PastEnd {
    Fail,
    Mark0xFFFF, // the number 65535, which marks "no neighbour"
    MaxPlusOne, // the number just past the range
};

// Moves `number` (inside [min, max]) by `step`.
std::optional<uint64_t> StepNumber(uint64_t number, uint64_t min, uint64_t max, uint64_t step, bool forward,
                                   PastEnd pastMax, PastEnd beforeMin);

// A bit inside a word moved by `offset` bits, carrying into the word; fails when the word
// leaves [wordMin, wordMax].
struct WordBit {
    uint64_t word = 0;
    uint64_t bit = 0;
};
std::optional<WordBit> MoveWordBit(WordBit at, uint64_t bitsPerWord, uint64_t offset, bool forward, uint64_t wordMin,
                                   uint64_t wordMax);

// A bit (inside [bitMin, bitMax] of a word inside [wordMin, wordMax]) moved by one: past the
// last bit it carries into the next word with bitMin, before the first it borrows from the
// previous word with bitMax. Past the last word the word becomes wordMax + 1, before the first
// 65535, each with bit 0.
std::optional<WordBit> StepWordBit(WordBit at, uint64_t bitMin, uint64_t bitMax, uint64_t wordMin, uint64_t wordMax,
                                   bool forward);

// One entry of a driver's related-device table: word entries first, then bit entries.
struct RELATEDDEVICE {
    const char* name;
    uint16_t code;
    uint16_t relatedCode;
    int relatedIndex; // entry in the same table, -1 for none
    uint8_t unitFactor;
    uint8_t elementFactor;
    const char* suffix; // appended to the number when a word address is asked for as a bit; may be null
};

// A related-device table in which every device relates to itself, so that none is renamed:
// the word list, then the bit list. `bytesOf(bitList, index)` gives an entry's two bytes.
struct RelatedBytes {
    uint8_t unitFactor;
    uint8_t elementFactor;
};
template <size_t Words, size_t Bits, typename BytesOf>
constexpr std::array<RELATEDDEVICE, Words + Bits> SelfRelatedTable(const DEVICERANGE (&words)[Words],
                                                                   const DEVICERANGE (&bits)[Bits], BytesOf bytesOf)
{
    std::array<RELATEDDEVICE, Words + Bits> table{};
    for (size_t i = 0; i < Words + Bits; ++i) {
        const bool bitList = i >= Words;
        const size_t index = bitList ? i - Words : i;
        const DEVICERANGE& e = bitList ? bits[index] : words[index];
        const RelatedBytes b = bytesOf(bitList, index);
        table[i] = {e.name, e.code, e.code, static_cast<int>(i), b.unitFactor, b.elementFactor, nullptr};
    }
    return table;
}

// GetRelateDevice over `table`; the device is the longest name that stands behind the station.
int RelateDevice(std::span<const RELATEDDEVICE> table, const char* text, unsigned char type,
                 unsigned char* unitFactor, unsigned char* elementFactor, char* out);

// GetNextAlarm over the driver's own stepping, parse and range check.
int NextAlarm(const char* text, unsigned char type, unsigned char count, const int* maxLength, char* out,
              PFN_GetNextAddr nextAddr, PFN_ParseAddress parseAddress, PFN_CheckPLCValueRange checkRange);

} // namespace plcdrv
