#include "core/time_name.h"

#include <string>

namespace {

bool IsPlaceholder(char c)
{
    return c == 'y' || c == 'm' || c == 'd' || c == 'H' || c == 'M' || c == 'S';
}

// The last `width` decimal digits of `value`, zeros in front. A database row's time stamp is
// expanded for every row: this was a formatted print per placeholder.
void AppendPadded(std::string& out, unsigned value, int width)
{
    char digits[4];
    for (int k = width - 1; k >= 0; --k) {
        digits[k] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    out.append(digits, static_cast<size_t>(width));
}

} // namespace

bool IsValidTimePattern(std::string_view pattern)
{
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%')
            continue;
        if (i + 1 >= pattern.size() || !IsPlaceholder(pattern[i + 1]))
            return false;
        ++i; // the search goes on behind the letter
    }
    return true;
}

void ExpandTimeNameAt(std::string_view pattern, std::string& out, const platform::SystemTime& time)
{
    out.clear();
    size_t i = 0;
    while (i < pattern.size()) {
        size_t percent = pattern.find('%', i);
        if (percent == std::string_view::npos || percent + 1 >= pattern.size()) {
            out.append(pattern.substr(i));
            break;
        }
        out.append(pattern.substr(i, percent - i));
        switch (pattern[percent + 1]) {
        case 'y': AppendPadded(out, time.wYear, 4); break;
        case 'm': AppendPadded(out, time.wMonth, 2); break;
        case 'd': AppendPadded(out, time.wDay, 2); break;
        case 'H': AppendPadded(out, time.wHour, 2); break;
        case 'M': AppendPadded(out, time.wMinute, 2); break;
        case 'S': AppendPadded(out, time.wSecond, 2); break;
        default:
            // Not a placeholder: keep the two characters as they stand.
            out.append(pattern.substr(percent, 2));
            break;
        }
        i = percent + 2;
    }
}

void ExpandTimeName(std::string_view pattern, std::string& out)
{
    ExpandTimeNameAt(pattern, out, platform::LocalTime());
}
