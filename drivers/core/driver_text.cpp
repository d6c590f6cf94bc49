/*
 * Supplies the character-level rules that the parsers and writers build on. Digit tests and
 * ReadNumber share DigitValue, so they agree on what a digit is, and output goes through
 * WriteText, which writes a whole text or nothing. Reading stops quietly at a foreign character,
 * so callers that need a clean number test the digits as well.
 */
#include "drivers/core/driver_text.h"

#include <cstring>

#include "drivers/include/plc_driver.h"

namespace plcdrv {

int DigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool IsRadixDigits(std::string_view text, int radix)
{
    if (radix != 8 && radix != 10 && radix != 16)
        return false;
    for (char c : text) {
        const int v = DigitValue(c);
        // DigitValue accepts hexadecimal letters, so this comparison is what keeps "A" out of a
        // decimal number and "8" out of an octal one.
        if (v < 0 || v >= radix)
            return false;
    }
    return true;
}

bool IsDecDigits(std::string_view text) { return IsRadixDigits(text, 10); }
bool IsOctDigits(std::string_view text) { return IsRadixDigits(text, 8); }
bool IsHexDigits(std::string_view text) { return IsRadixDigits(text, 16); }

uint64_t ReadNumber(std::string_view text, int radix)
{
    uint64_t value = 0;
    for (char c : text) {
        const int v = DigitValue(c);
        if (v < 0 || v >= radix)
            break;
        value = value * static_cast<uint64_t>(radix) + static_cast<uint64_t>(v);
        // Stopping here keeps `value` below 2^32 before each multiplication, so the 64-bit
        // arithmetic cannot overflow however long the text is.
        if (value >= kNumberLimit)
            return kNumberLimit;
    }
    return value;
}

std::string FormatNumber(uint64_t value, int radix)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    const uint64_t base = radix == 16 ? 16 : radix == 8 ? 8 : 10;
    std::string text;
    // The loop body runs at least once so that 0 gives "0". Digits come out lowest first and are
    // put in front: 31 in radix 16 yields "F", then "1F".
    do {
        text.insert(text.begin(), kDigits[value % base]);
        value /= base;
    } while (value != 0);
    return text;
}

bool MatchesAt(std::string_view text, size_t pos, std::string_view name)
{
    // The position test must come before substr, which throws when `pos` lies past the end.
    return !name.empty() && pos <= text.size() && text.substr(pos).starts_with(name);
}

std::string_view InputText(const char* text) { return text ? std::string_view(text) : std::string_view(); }

bool WriteText(char* out, size_t size, std::string_view text)
{
    // A text as long as the buffer is refused too, because the NUL needs the last byte.
    if (!out || text.size() >= size)
        return false;
    if (!text.empty())
        std::memcpy(out, text.data(), text.size());
    out[text.size()] = '\0';
    return true;
}

void CopyInputOrClear(char* out, std::string_view input)
{
    if (!WriteText(out, PLCDRV_ADDRESS_TEXT_SIZE, input) && out)
        out[0] = '\0';
}

void UpperInPlace(char* text)
{
    for (; text && *text; ++text) {
        if (*text >= 'a' && *text <= 'z')
            *text = static_cast<char>(*text - 'a' + 'A');
    }
}

} // namespace plcdrv
