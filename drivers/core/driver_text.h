// Text routines shared by the driver modules: digit tests, number reading and bounded output.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace plcdrv {

// Numbers are read at full width and saturate here, above every device range and station, so
// that an over-long number is refused instead of wrapping.
inline constexpr uint64_t kNumberLimit = 0xFFFFFFFFFull + 1;

int DigitValue(char c); // 0-15 for a hexadecimal digit of either case, else -1

// An empty range passes every test.
bool IsDecDigits(std::string_view text);
bool IsOctDigits(std::string_view text);
bool IsHexDigits(std::string_view text);
bool IsRadixDigits(std::string_view text, int radix); // radix 8, 10 or 16; any other fails

// The value of `text` in `radix`, taken up to the first character that is not a digit of the
// radix; saturates at kNumberLimit.
uint64_t ReadNumber(std::string_view text, int radix);

// "%X" for radix 16, "%o" for 8, "%d" otherwise.
std::string FormatNumber(uint64_t value, int radix);

// A device name matches when it stands at `pos`.
bool MatchesAt(std::string_view text, size_t pos, std::string_view name);

// Length of a NUL-terminated caller text; 0 for null.
std::string_view InputText(const char* text);

// Copies `text` and its NUL into `out` of `size` bytes. Writes nothing and gives false when it
// would not fit or `out` is null.
bool WriteText(char* out, size_t size, std::string_view text);

// The stepping exports' failure answer: the input copied, or an empty text when it is too long.
void CopyInputOrClear(char* out, std::string_view input);

// Upper-cases ASCII letters in place (never the locale's).
void UpperInPlace(char* text);

} // namespace plcdrv
