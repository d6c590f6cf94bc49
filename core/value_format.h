// Turning values read from HMI memory into text (numbers, BCD, floats, characters, names) and
// comparing condition values. The linkage base class offers these as its own members and
// delegates to the functions here, which use no linkage state.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The project's decimal separator (the [Application] option), '.' until the project sets one.
char DecimalPointSeparator();
void SetDecimalPointSeparator(char separator);

// Every non-zero byte as one character of the code page, converted to UTF-8; returns `count`.
int BytesToText(const void* bytes, size_t count, std::string& out);

// 1 and the printable 7-bit bytes in `out` when the bytes may form a file or sheet name: the
// first byte printable 7-bit, no byte one of / \ : * ? < > |; later control and 8-bit bytes
// are skipped. 0 otherwise.
int IsValidName(const void* bytes, size_t count, std::string& out);

// The little-endian value of 2 or 4 bytes printed in hexadecimal must read as decimal digits:
// 1 and the digits ("1234" for 0x1234), else 0 with `out` untouched.
int BcdToText(const void* bytes, size_t length, std::string& out);

// A 4-byte IEEE single as fixed-point text of `digits` width and `decimals` places, leading
// blanks removed, the point replaced by the decimal separator: 1, else 0 and an empty text.
// Widths and places are taken in 0..64.
int FloatToText(const void* bytes, size_t length, std::string& out, int digits, int decimals);

// Puts the separator before the last `decimals` digits after an optional '-', filling with
// zeros ("5" with 2 decimals gives "0.05"). Leading blanks past digits + decimals characters are
// dropped; digits never are ("65436" with 4 digits stays "65436"). `text` is changed in place
// and copied to `out`; returns the length written.
int InsertDecimalPoint(std::string& text, int digits, int decimals, std::string& out);

// 'item OP reference' for the operators ">=", "<=", "!=", ">", "=", "<": type 1 compares signed
// 32-bit values, types 0, 2 and 3 unsigned; any other type or operator gives false.
bool CompareByOperator(std::string_view op, uint32_t item, uint32_t reference, int type);
