/*
 * Searches, cuts, tests and converts 8-bit texts. Positions and counts come in as int and are
 * checked before they are used as size_t, so a negative or too large start gives -1, false or an
 * empty result. The digit tests share RangeInside, and the two number parsers stop at the first
 * character that does not fit and clamp large values. A returned string_view points into the
 * caller's text, which must outlive it.
 */
#include "core/text_helpers.h"

#include <climits>

#include "platform/text_encoding.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// 99 is above every base up to 36, so one comparison with the base refuses both foreign characters
// and digits too large for it.
int DigitValue(char c)
{
    if (IsDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    return 99;
}

// The range [start, start + count) of a non-empty text, or false when it is not inside it.
bool RangeInside(std::string_view text, int start, int count)
{
    if (text.empty() || start < 0 || count < 0)
        return false;
    // The sum is made in size_t because two large int values could overflow int.
    return static_cast<size_t>(start) + static_cast<size_t>(count) <= text.size();
}

bool AllOf(std::string_view range, bool (*test)(char))
{
    for (char c : range)
        if (!test(c))
            return false;
    return true;
}

} // namespace

int FindSubstring(std::string_view text, std::string_view part, int start)
{
    // A start equal to the size is let through, since an empty part is found there; FindCharFrom
    // refuses it, having no character to look at.
    if (start < 0 || static_cast<size_t>(start) > text.size())
        return -1;
    size_t at = text.find(part, static_cast<size_t>(start));
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

int FindCharFrom(std::string_view text, char character, int start)
{
    if (start < 0 || static_cast<size_t>(start) >= text.size())
        return -1;
    size_t at = text.find(character, static_cast<size_t>(start));
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

void CopySubstring(std::string_view text, int start, int count, std::string& out)
{
    out.clear();
    if (count <= 0 || start < 0 || static_cast<size_t>(start) >= text.size())
        return;
    out.assign(text.substr(static_cast<size_t>(start), static_cast<size_t>(count)));
}

void RemoveChar(std::string& text, char character)
{
    std::erase(text, character);
}

std::string_view NextTextLine(std::string_view text)
{
    size_t at = text.find_first_of("\r\n");
    if (at == std::string_view::npos)
        return {};
    size_t next = at + 1;
    // CR LF and LF CR are one line end; two equal characters are two.
    if (next < text.size() && (text[next] == '\r' || text[next] == '\n') && text[next] != text[at])
        ++next;
    return text.substr(next);
}

std::string_view SkipSpaces(std::string_view text)
{
    size_t at = text.find_first_not_of(' ');
    return at == std::string_view::npos ? std::string_view{} : text.substr(at);
}

void StripQuotes(std::string& text)
{
    if (text.empty() || text.front() != '"')
        return;
    text.erase(0, 1);
    // After a lone quote nothing is left, and back() on an empty string is undefined.
    if (!text.empty() && text.back() == '"')
        text.pop_back();
}

void BytesToHex(const void* bytes, size_t count, std::string& out)
{
    static const char digits[] = "0123456789abcdef";
    out.clear();
    // Unsigned bytes keep both digit indexes within 0 to 15: 0xAF gives 10 and 15.
    const auto* p = static_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < count; ++i) {
        out.push_back(digits[p[i] >> 4]);
        out.push_back(digits[p[i] & 0x0F]);
    }
}

std::string WideToAnsi(std::u16string_view wide)
{
    return platform::Utf8ToAnsi(platform::Utf16ToUtf8(wide));
}

uint32_t ParseVersionNumber(std::string_view text, int base)
{
    if (base < 2 || base > 36)
        return 0;
    std::string digits(text);
    RemoveChar(digits, '.');
    std::string_view rest = digits;
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
        rest.remove_prefix(1);
    bool negative = false;
    if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
        negative = rest.front() == '-';
        rest.remove_prefix(1);
    }
    if (base == 16 && rest.size() >= 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X'))
        rest.remove_prefix(2);
    uint64_t value = 0;
    for (char c : rest) {
        int d = DigitValue(c);
        if (d >= base)
            break;
        value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
        // The 64-bit value cannot wrap before this test, as it is at most 0xFFFFFFFF when
        // multiplied by at most 36. The sign plays no part in the clamped result.
        if (value > 0xFFFFFFFFull)
            return 0xFFFFFFFFu;
    }
    uint32_t result = static_cast<uint32_t>(value);
    // A minus sign wraps in 32 bits: "-1" gives 0xFFFFFFFF.
    return negative ? static_cast<uint32_t>(0u - result) : result;
}

int TextToInt(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
        value = value * 10 + (text[i] - '0');
        // The cap is one above INT_MAX so that a minus sign can still reach INT_MIN: "-2147483649"
        // is held at 2147483648 and then negated. Capping at each digit keeps a long run of digits
        // from overflowing long long.
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative)
        value = -value;
    if (value > INT_MAX)
        return INT_MAX;
    return static_cast<int>(value);
}

bool IsHexDigits(std::string_view text, int start, int count)
{
    return RangeInside(text, start, count) && AllOf(text.substr(start, count), IsHex);
}

bool IsDecimalDigits(std::string_view text, int start, int count)
{
    return RangeInside(text, start, count) && AllOf(text.substr(start, count), IsDigit);
}

bool IsDecimalNumber(std::string_view text, int start, int count)
{
    if (!RangeInside(text, start, count))
        return false;
    // The look ahead ends with the range, not the text: "1.5" passes with a count of 3 but fails
    // with 2. Several points may occur, so "1.2.3" passes while "1..2" does not.
    const int end = start + count;
    for (int i = start; i < end; ++i) {
        if (IsDigit(text[i]))
            continue;
        // A point counts only where a digit of the range follows it.
        if (text[i] == '.' && i + 1 < end && IsDigit(text[i + 1]))
            continue;
        return false;
    }
    return true;
}

std::string AsciiUpper(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = AsciiUpper(c);
    return out;
}

std::string AsciiLower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = AsciiLower(c);
    return out;
}

bool EqualsAsciiNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i]))
            return false;
    return true;
}

std::string CutCharacters(std::string_view text, size_t max)
{
    // Bytes of the form 10xxxxxx continue a character and are not counted. The cut falls just
    // before the first byte of the character after the last one kept: with a two-byte letter, then
    // "a", and a `max` of 1, it stops at index 2 and keeps the letter whole.
    size_t characters = 0;
    for (size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && characters++ == max)
            return std::string(text.substr(0, i));
    return std::string(text);
}
