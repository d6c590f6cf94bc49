/*
 * Converts between the text of a spin edit and its number, and keeps the spin button's position in
 * proportion to that number. Typed text goes through Parse and Place; a spin click goes through
 * Parse, adds the steps, then clamps, places and formats. SetRange sets the limits and scale that
 * both paths use. The rest decides which characters an edit takes and splits a spin cell's option
 * text into its four numbers.
 */
#include "ui/controls/edit_rules.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "core/text_helpers.h"

void CEditSpinValue::SetRange(double minimum, double maximum, double step, int16_t decimals)
{
    minimum_ = minimum;
    maximum_ = maximum;
    step_ = step;
    decimals_ = decimals;
    // A step of 0 gives no step count to divide by, so the scale and position stay as they were.
    if (step != 0.0) {
        // A range of 0 to 10 in steps of 0.5 gives 20 positions. The cap comes before the cast to
        // int, so a tiny step cannot overflow it; a NaN passes std::min and is caught by isfinite.
        const double steps = std::min(std::fabs((maximum - minimum) / step), 32767.0);
        spinLower_ = 0;
        spinUpper_ = std::isfinite(steps) ? static_cast<int>(steps) : 32767;
        spinPosition_ = std::clamp(spinPosition_, spinLower_, spinUpper_);
    }
}

double CEditSpinValue::Parse(std::string_view text) const
{
    text = SkipSpaces(text);
    if (!IsDecimal()) {
        // std::from_chars does not skip a 0x prefix in base 16: it would stop at the x and read 0.
        if (text.size() > 1 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
            text.remove_prefix(2);
        unsigned long long value = 0;
        const auto result = std::from_chars(text.data(), text.data() + text.size(), value, 16);
        // Only the low 32 bits are kept, so 1FFFFFFFF reads as FFFFFFFF.
        return result.ec == std::errc() ? static_cast<double>(static_cast<uint32_t>(value)) : 0.0;
    }
    // std::from_chars takes a leading minus but not a plus.
    if (!text.empty() && text[0] == '+')
        text.remove_prefix(1);
    double value = 0.0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // The words inf and nan also parse as doubles; they count as 0 here.
    return result.ec == std::errc() && std::isfinite(value) ? value : 0.0;
}

std::string CEditSpinValue::Format(double value, bool withDecimals) const
{
    if (!IsDecimal()) {
        char text[32];
        const double whole = std::trunc(value);
        const long long integer = whole > 9.2e18 ? 0 : whole < -9.2e18 ? 0 : static_cast<long long>(whole);
        // Negative numbers show as 32-bit two's complement: -1 gives FFFFFFFF, while 255 gives FF.
        std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(integer) & 0xFFFFFFFFull);
        return text;
    }
    // Room for the longest fixed text: a sign, 309 digits, the point and 30 decimals.
    char text[400];
    const auto result = withDecimals
        ? std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, std::clamp(decimals_, 0, 30))
        : std::to_chars(text, text + sizeof text, value);
    if (result.ec != std::errc())
        return "0";
    return std::string(text, result.ptr);
}

std::string CEditSpinValue::Place(double value)
{
    if (value > maximum_)
        value = maximum_;
    else if (value < minimum_)
        value = minimum_;
    // A range of one value has no scale to place on; the spin stays where it is.
    const double span = std::fabs(maximum_ - minimum_);
    if (span > 0.0) {
        // Adding 0.5 rounds to the nearest position: on 0 to 10 with 20 positions, 2.8 gives 5.6 +
        // 0.5, so 6. The number itself is not snapped and still shows as 2.8.
        const double position = std::fabs(static_cast<double>(spinUpper_) - spinLower_) * std::fabs(value - minimum_) / span + 0.5;
        spinPosition_ = static_cast<int>(std::min(position, 2147483647.0));
    }
    return Format(value, false);
}

std::string CEditSpinValue::Click(std::string_view text, int delta)
{
    double value = Parse(text) + delta * step_;
    if (value > maximum_)
        value = maximum_;
    if (value < minimum_)
        value = minimum_;
    // Called for the spin position only. Its shortest text is dropped because a click shows fixed
    // decimals: 1.2 plus a step of 0.5 with two decimals shows 1.70.
    Place(value);
    return Format(value, true);
}

bool CEditSpinValue::Accepts(char32_t character) const
{
    if (character == 8 || (character >= '0' && character <= '9'))
        return true;
    return character == '.' && decimals_ != 0;
}

// The two codes left out of the upper range, 0xD7 and 0xF7, are the multiplication and division
// signs that sit among the Latin-1 letters.
bool EditAlphaAccepts(char32_t c)
{
    if (c == 8 || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
        return true;
    // The letters of Latin-1.
    return c == 0xAA || c == 0xB5 || c == 0xBA || (c >= 0xC0 && c <= 0xFF && c != 0xD7 && c != 0xF7);
}

namespace {

// A number at the start of `text` (after blanks), then `text` moves past it; false when none.
template <typename T> bool TakeNumber(std::string_view& text, T& value)
{
    text = SkipSpaces(text);
    if (!text.empty() && text[0] == '+')
        text.remove_prefix(1);
    // Reading stops at the first character that does not fit the type: an integer read from 3.7
    // takes 3 and leaves .7 in the text.
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc())
        return false;
    text.remove_prefix(static_cast<size_t>(result.ptr - text.data()));
    return true;
}

bool TakeBar(std::string_view& text)
{
    // Blanks before a bar are not skipped, so "0 |10" fails where "0| 10" reads.
    if (text.empty() || text[0] != '|')
        return false;
    text.remove_prefix(1);
    return true;
}

} // namespace

bool ParseSpinOption(std::string_view text, SpinOption& option)
{
    // Read into a local first, so a failure part way leaves the caller's option untouched. Text
    // after the fourth number is not looked at.
    SpinOption read;
    if (!TakeNumber(text, read.minimum) || !TakeBar(text) || !TakeNumber(text, read.maximum) || !TakeBar(text)
        || !TakeNumber(text, read.step) || !TakeBar(text) || !TakeNumber(text, read.decimals))
        return false;
    option = read;
    return true;
}
