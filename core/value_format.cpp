/*
 * Converts raw bytes and integers into display text and evaluates simple comparisons. The
 * functions work independently on the caller's buffers. The one thing they share is the decimal
 * separator, which FloatToText and InsertDecimalPoint read at each call, so a change affects only
 * texts made afterwards.
 */
#include "core/value_format.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/text_encoding.h"

namespace {

// Atomic, so one thread may set the separator while others are formatting.
std::atomic<char> g_decimalPoint{'.'};

bool IsForbiddenNameChar(unsigned char c)
{
    // The zero test is needed because strchr also finds the terminator of its list, which would
    // make a zero byte count as forbidden.
    return c != 0 && std::strchr("/\\:*?<>|", c) != nullptr;
}

bool IsPrintable7Bit(unsigned char c) { return c >= 0x20 && c < 0x7F; }

} // namespace

char DecimalPointSeparator() { return g_decimalPoint.load(); }

void SetDecimalPointSeparator(char separator) { g_decimalPoint.store(separator); }

// Zero bytes are left out wherever they stand and do not end the text: 41 00 42 gives "AB". The
// result is the number of bytes consumed, here 3, not the length of the text.
int BytesToText(const void* bytes, size_t count, std::string& out)
{
    std::string ansi;
    const auto* p = static_cast<const char*>(bytes);
    for (size_t i = 0; i < count; ++i)
        if (p[i] != 0)
            ansi.push_back(p[i]);
    // HMI memory holds text in the project's code page.
    out = platform::AnsiToUtf8(ansi);
    return static_cast<int>(count);
}

// A forbidden character fails the name at any position, and `out` may then hold the part read so
// far. 41 01 42 gives "AB", while 01 41 fails on its first byte. A count of zero succeeds with an
// empty name.
int IsValidName(const void* bytes, size_t count, std::string& out)
{
    out.clear();
    const auto* p = static_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < count; ++i) {
        unsigned char c = p[i];
        if (IsForbiddenNameChar(c))
            return 0;
        if (i == 0 && !IsPrintable7Bit(c))
            return 0;
        if (IsPrintable7Bit(c))
            out.push_back(static_cast<char>(c));
    }
    return 1;
}

int BcdToText(const void* bytes, size_t length, std::string& out)
{
    const auto* p = static_cast<const unsigned char*>(bytes);
    uint32_t value;
    if (length == 2)
        value = static_cast<uint32_t>(p[0] | (p[1] << 8));
    else if (length == 4)
        value = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
    else
        return 0;
    // Four bytes print as at most eight hex digits, so 12 characters suffice. Leading zeros are
    // not printed: 0x0012 gives "12".
    char text[12];
    std::snprintf(text, sizeof text, "%x", value);
    // A nibble above 9 shows up as a letter and is refused, as in 0x12A4.
    for (const char* c = text; *c; ++c)
        if (*c < '0' || *c > '9')
            return 0;
    out = text;
    return 1;
}

int FloatToText(const void* bytes, size_t length, std::string& out, [[maybe_unused]] int digits, int decimals)
{
    out.clear();
    if (length != 4)
        return 0;
    float f;
    std::memcpy(&f, bytes, sizeof f);
    // The upper limit also keeps the text inside the buffer below: a sign, 39 digits for the
    // largest float, the point and 64 places make 105 characters.
    decimals = std::clamp(decimals, 0, 64);
    // Nudges values that sit just below a rounding boundary in their float form.
    const double p = std::pow(static_cast<double>(10.0f), decimals + 1);
    // Adds a tenth of a unit of the place after the last one shown. With 2 decimals p is 1000 and
    // 0.0001 is added, so 1.005, held as 1.00499999, becomes "1.01" and not "1.00".
    const double value = (static_cast<double>(f) * p + 0.1) / p;
    // The width only pads with blanks, which are dropped: the text is the value at `decimals`
    // places. to_chars, unlike printf, writes '.' whatever the process locale says.
    char buffer[128];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (error != std::errc())
        return 0;
    std::string text(buffer, end);
    const char separator = DecimalPointSeparator();
    if (separator != '.') {
        size_t point = text.find('.');
        if (point != std::string::npos)
            text[point] = separator;
    }
    out = std::move(text);
    return 1;
}

int InsertDecimalPoint(std::string& text, int digits, int decimals, std::string& out)
{
    // The sign is set aside so that zeros and separator go behind it: "-5" with 2 decimals gives
    // "-0.05".
    const bool negative = !text.empty() && text.front() == '-';
    std::string number = text.substr(negative ? 1 : 0);
    // A text wider than digits + decimals loses only the blanks that pad it (a hex text is
    // printed padded); a digit is never dropped, so a number wider than the setting is written
    // whole rather than as another number.
    const long long keep = std::max(static_cast<long long>(digits) + decimals, 0LL);
    const long long n = static_cast<long long>(number.size());
    if (keep < n) {
        const size_t blanks = number.find_first_not_of(' ');
        number.erase(0, std::min(static_cast<size_t>(n - keep), blanks == std::string::npos ? number.size() : blanks));
    }
    if (decimals > 0) {
        const size_t places = static_cast<size_t>(decimals);
        const char separator = DecimalPointSeparator();
        // "1234" with 2 decimals becomes "12.34". A number with exactly as many digits as places
        // takes the other branch, which supplies the leading zero: "12" gives "0.12".
        if (number.size() > places)
            number.insert(number.size() - places, 1, separator);
        else
            number = std::string("0") + separator + std::string(places - number.size(), '0') + number;
    }
    text = negative ? "-" + number : number;
    out = text;
    return static_cast<int>(out.size());
}

bool CompareByOperator(std::string_view op, uint32_t item, uint32_t reference, int type)
{
    auto compare = [op](auto a, auto b) {
        if (op == ">=")
            return a >= b;
        if (op == "<=")
            return a <= b;
        if (op == "!=")
            return a != b;
        if (op == ">")
            return a > b;
        if (op == "=")
            return a == b;
        if (op == "<")
            return a < b;
        return false;
    };
    // The type decides how the same bits are read: 0xFFFFFFFF is -1 here and less than 0, but the
    // largest value in the unsigned case.
    if (type == 1)
        return compare(static_cast<int32_t>(item), static_cast<int32_t>(reference));
    if (type == 0 || type == 2 || type == 3)
        return compare(item, reference);
    return false;
}
