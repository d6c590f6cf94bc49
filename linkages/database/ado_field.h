// The values a recordset holds and how they read as integers and texts, by variant type; the
// field-information record; the number-to-text functions of the field readers.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// Variant types of field values (the COM values the callers knew).
enum AdoVarType : uint16_t {
    kVtEmpty = 0,
    kVtNull = 1,
    kVtI2 = 2,
    kVtI4 = 3,
    kVtR4 = 4,
    kVtR8 = 5,
    kVtCy = 6,
    kVtDate = 7,
    kVtBstr = 8,
    kVtBool = 11,
    kVtDecimal = 14,
    kVtUi1 = 17,
    kVtUi2 = 18,
    kVtUi4 = 19,
    kVtI8 = 20,
    kVtInt = 22,
    kVtBinary = 0x2011, // an array of bytes
};

struct AdoDateTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    bool valid = false;
};

// One value of one record.
struct CADOValue {
    uint16_t type = kVtEmpty;
    long long integer = 0; // the integer types, VT_BOOL (-1 / 0)
    double real = 0;       // VT_R4, VT_R8, VT_CY
    std::string text;      // VT_BSTR (UTF-8), VT_DECIMAL (its exact decimal digits), VT_BINARY
    AdoDateTime date;      // VT_DATE
    bool cut = false;      // the text holds only the value's first bytes (a bounded read)
};

// The field-information record: name (at most kNameMax characters), the data source's type
// code, the value's size in the current record, the defined size and attribute flags.
struct CADOFieldInfo {
    static constexpr size_t kNameMax = 29;
    std::string m_strName;
    short m_nType = 0;
    long m_lSize = 0;
    long m_lDefinedSize = 0;
    long m_lAttributes = 0;
};

std::string IntToStr(int value);
std::string LongToStr(int32_t value);
std::string ULongToStr(uint32_t value);
// The general format of the value with that many significant digits.
std::string DblToStr(double value, int digits);
std::string FloatToStr(float value);
// A decimal text without trailing zeros after its point (and without the point when nothing
// follows it): "12.50" gives "12.5", "100.00" gives "100".
std::string TrimDecimalText(std::string_view text);

// The value as an integer: TRUE and `out`, or FALSE with `out` untouched for a value that is
// not a number or does not fit an int.
bool ValueToInt(const CADOValue& value, int& out);
// The value as text by its type (dates with the strftime pattern, "%Y-%m-%d %H:%M:%S" when
// empty): TRUE and `out`, or FALSE with `out` untouched for a type that has no text.
bool ValueToText(const CADOValue& value, std::string& out, const std::string& dateFormat);
