#include "core/time_name.h"

#include <cstdio>

namespace {

bool IsPlaceholder(char c)
{
    return c == 'y' || c == 'm' || c == 'd' || c == 'H' || c == 'M' || c == 'S';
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
        char buffer[8] = "";
        switch (pattern[percent + 1]) {
        case 'y': std::snprintf(buffer, sizeof buffer, "%04d", time.wYear % 10000); break;
        case 'm': std::snprintf(buffer, sizeof buffer, "%02d", time.wMonth % 100); break;
        case 'd': std::snprintf(buffer, sizeof buffer, "%02d", time.wDay % 100); break;
        case 'H': std::snprintf(buffer, sizeof buffer, "%02d", time.wHour % 100); break;
        case 'M': std::snprintf(buffer, sizeof buffer, "%02d", time.wMinute % 100); break;
        case 'S': std::snprintf(buffer, sizeof buffer, "%02d", time.wSecond % 100); break;
        default:
            // Not a placeholder: keep the two characters as they stand.
            out.append(pattern.substr(percent, 2));
            break;
        }
        out.append(buffer);
        i = percent + 2;
    }
}

void ExpandTimeName(std::string_view pattern, std::string& out)
{
    ExpandTimeNameAt(pattern, out, platform::LocalTime());
}
