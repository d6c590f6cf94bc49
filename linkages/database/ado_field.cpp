/*
 * Turns numbers and the recordset's typed values into text, and typed values into an int. The two
 * conversions switch on the value's type, which also decides which member of the value is read,
 * and leave the output alone when they return false. NULL and empty values count as success,
 * giving 0 or an empty text.
 */
#include "linkages/database/ado_field.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <ctime>

std::string IntToStr(int value)
{
    return std::to_string(value);
}

std::string LongToStr(int32_t value)
{
    return std::to_string(value);
}

std::string ULongToStr(uint32_t value)
{
    return std::to_string(value);
}

// %g drops trailing zeros and turns to an exponent for very large or small values. With 20 digits
// a double shows its binary remainder: 0.1 gives "0.10000000000000000555".
std::string DblToStr(double value, int digits)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    return text;
}

std::string FloatToStr(float value)
{
    return DblToStr(value, 10);
}

std::string TrimDecimalText(std::string_view text)
{
    std::string out(text);
    const size_t point = out.find('.');
    // With an exponent, as in "1.5e10", the last zeros are not decimals, so the text stays as it
    // is.
    if (point == std::string::npos || out.find_first_of("eE") != std::string::npos)
        return out;
    size_t end = out.size();
    // Stops at the point, so zeros of the whole part stay: "100.00" shrinks to "100." here and
    // loses its point next.
    while (end > point + 1 && out[end - 1] == '0')
        --end;
    if (end == point + 1)
        --end;
    out.resize(end);
    // "-0.00" has become "-0" by now.
    if (out == "-0")
        out = "0";
    return out;
}

bool ValueToInt(const CADOValue& value, int& out)
{
    switch (value.type) {
    case kVtEmpty:
    case kVtNull:
        out = 0;
        return true;
    case kVtI2:
    case kVtUi1:
    case kVtBool:
    case kVtI4:
    case kVtInt:
    case kVtUi2:
    case kVtUi4:
    case kVtI8:
        // 64-bit values read whole or not at all: a value that an int cannot hold is refused
        // rather than cut to its low bits.
        if (value.integer < INT_MIN || value.integer > INT_MAX)
            return false;
        out = static_cast<int>(value.integer);
        return true;
    case kVtR4:
    case kVtR8:
    case kVtCy:
    case kVtDecimal: {
        const double number = value.type == kVtDecimal ? std::strtod(value.text.c_str(), nullptr) : value.real;
        // Written as a negated range test so that NaN, which fails both comparisons, is refused
        // too.
        if (!(number >= INT_MIN && number <= INT_MAX))
            return false;
        // The fraction is cut toward zero: 2.9 gives 2 and -2.9 gives -2.
        out = static_cast<int>(number);
        return true;
    }
    default:
        return false;
    }
}

bool ValueToText(const CADOValue& value, std::string& out, const std::string& dateFormat)
{
    switch (value.type) {
    case kVtEmpty:
    case kVtNull:
        out.clear();
        return true;
    case kVtI2:
    case kVtInt:
    case kVtUi1:
    case kVtI4:
    case kVtUi2:
    case kVtUi4:
    case kVtI8:
        out = std::to_string(value.integer);
        return true;
    case kVtR4:
        out = FloatToStr(static_cast<float>(value.real));
        return true;
    case kVtR8:
        out = DblToStr(value.real, 20);
        return true;
    case kVtCy: {
        char text[64];
        std::snprintf(text, sizeof text, "%f", value.real);
        out = text;
        return true;
    }
    case kVtDecimal:
        out = TrimDecimalText(value.text);
        return true;
    case kVtDate: {
        if (!value.date.valid) {
            out = "Invalid DateTime";
            return true;
        }
        std::tm tm{};
        tm.tm_year = value.date.year - 1900;
        tm.tm_mon = value.date.month - 1;
        tm.tm_mday = value.date.day;
        tm.tm_hour = value.date.hour;
        tm.tm_min = value.date.minute;
        tm.tm_sec = value.date.second;
        const std::string& pattern = dateFormat.empty() ? std::string("%Y-%m-%d %H:%M:%S") : dateFormat;
        char text[256];
        // A result that does not fit gives length 0 and leaves the buffer undefined; assigning by
        // length then yields an empty text.
        const size_t length = std::strftime(text, sizeof text, pattern.c_str(), &tm);
        out.assign(text, length);
        return true;
    }
    case kVtBstr:
        out = value.text;
        return true;
    case kVtBool:
        out.assign(1, value.integer == -1 ? 'T' : 'F');
        return true;
    default:
        return false;
    }
}
