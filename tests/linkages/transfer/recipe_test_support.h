// Builders of raw recipe tables for the recipe tests, written from the table layouts.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace recipetest {

// Appends the low byte first and drops everything above 16 bits: 0x12345 becomes 45 23.
inline void U16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

// The low half goes first, so 0x01020304 becomes 04 03 02 01.
inline void U32(std::vector<uint8_t>& out, uint32_t v)
{
    U16(out, v & 0xFFFF);
    U16(out, v >> 16);
}

// Copies the bit pattern without converting the value, so 1.0f gives 0x3F800000, ready to pass to
// Table32.
inline uint32_t FloatBits(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// Table16(1, 2, {9, 8}) gives 01 00 02 00 09 00 08 00. The number of values is not checked against
// the header, so a test can also build a table that disagrees with it.
inline std::vector<uint8_t> Table16(uint16_t length, uint16_t groups, const std::vector<uint16_t>& values)
{
    std::vector<uint8_t> out;
    U16(out, length);
    U16(out, groups);
    for (uint16_t v : values)
        U16(out, v);
    return out;
}

// The header takes 7 bytes and each value 4, so values do not start on a 4-byte boundary.
inline std::vector<uint8_t> Table32(uint16_t length, uint16_t groups, uint8_t width, uint8_t decimals, uint8_t kind,
                                    const std::vector<uint32_t>& values)
{
    std::vector<uint8_t> out;
    U16(out, length);
    U16(out, groups);
    out.push_back(width);
    out.push_back(decimals);
    out.push_back(kind);
    for (uint32_t v : values)
        U32(out, v);
    return out;
}

// `size` counts 16-bit words, not bytes.
struct Column {
    uint16_t code, size;
    uint8_t attribute, decimals;
};

// An enhanced table; `rows` holds the row bytes back to back.
inline std::vector<uint8_t> TableEnhanced(const std::vector<Column>& columns, uint16_t rowCount,
                                          const std::vector<uint8_t>& rows)
{
    std::vector<uint8_t> out;
    U16(out, 16);
    U16(out, static_cast<uint32_t>(columns.size()));
    U16(out, rowCount);
    // Length of one row in bytes: columns of size 2 and 3 give 4 + 6 = 10.
    uint32_t record = 0;
    for (const Column& c : columns)
        record += c.size * 2u;
    U32(out, record);
    for (const Column& c : columns) {
        U16(out, c.code);
        U16(out, c.size);
        out.push_back(c.attribute);
        out.push_back(c.decimals);
    }
    out.insert(out.end(), rows.begin(), rows.end());
    return out;
}

// Built from the byte range, so zero bytes inside a table are kept.
inline std::string Text(const std::vector<uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

inline std::vector<uint8_t> Bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

inline std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace recipetest
