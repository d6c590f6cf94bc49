/*
 * Turns the last part of a class-version text into an Excel version number, and converts between
 * A1-style cell names and 1-based column and row numbers. A name parsed by version is first split
 * where its digits begin; the count of letters then goes to the older or the newer parser. Both
 * parsers share one routine and differ only in the limits and the letter rule they hand to it.
 * XLParseCellName takes its version from a fixed text, and nothing is kept between calls.
 */
#include "linkages/excel/excel_version.h"

#include <algorithm>

namespace {

// Read by ExcelVersionFromCurVer as 15, which sends XLParseCellName to the newer parser.
constexpr std::string_view kBridgeCurVer = "Excel.Application.15";

struct Limits {
    int columns;
    int rows;
};
constexpr Limits kOlderLimits{256, 65536};
constexpr Limits kNewerLimits{16384, 100000};

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
int Place(char upper) { return upper - 'A' + 1; }

std::string Upper(std::string_view text)
{
    std::string s(text);
    std::transform(s.begin(), s.end(), s.begin(), [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; });
    return s;
}

// The digits from `pos` to the end as a row; 0 when it is out of 1..limit.
int ParseRow(const std::string& s, size_t pos, int limit)
{
    if (pos >= s.size() || !IsDigit(s[pos]))
        return 0;
    long value = 0;
    for (size_t i = pos; i < s.size(); ++i) {
        if (!IsDigit(s[i]))
            return 0;
        value = value * 10 + (s[i] - '0');
        // Tested after every digit, so a long run of digits stops the loop before the value can
        // overflow. Leading zeros pass: "007" is row 7.
        if (value > limit)
            return 0;
    }
    return value >= 1 ? static_cast<int>(value) : 0;
}

int Finish(int parsedColumn, int parsedRow, const Limits& limits, int& column, int& row)
{
    // Both outputs are written before the range test, so a caller must go by the result: "A0" sets
    // column 1 and row 0 and returns 0.
    column = parsedColumn;
    row = parsedRow;
    return (parsedColumn >= 1 && parsedColumn <= limits.columns && parsedRow >= 1 && parsedRow <= limits.rows) ? 1 : 0;
}

bool InRange(char c, char first, char last) { return c >= first && c <= last; }

} // namespace

int ExcelVersionFromCurVer(std::string_view curVer)
{
    // The last dot counts, so "Excel.Application.12" leaves "12".
    size_t dot = curVer.rfind('.');
    if (dot == std::string_view::npos)
        return 0;
    std::string_view rest = curVer.substr(dot + 1);
    if (rest.empty())
        return 0;
    // One character is compared on its own; a "1" takes the two characters after the dot.
    std::string_view one = rest.substr(0, 1);
    if (one == "6")
        return 6;
    if (one == "8")
        return 8;
    if (one == "9")
        return 9;
    if (one == "1") {
        std::string_view two = rest.substr(0, 2);
        // 13 is not in the list and gives 0. Text after the second character is ignored, so "120"
        // reads as 12.
        for (int v : {10, 11, 12, 14, 15})
            if (two == std::to_string(v))
                return v;
    }
    return 0;
}

int GetInstalledExcelVersion() { return ExcelVersionFromCurVer(kBridgeCurVer); }

void XLMakeCellName(int column, int row, std::string& out)
{
    std::string letters;
    int n = column;
    // Letters come out from the right. There is no zero digit: a remainder of 0 is written as Z
    // and takes one off the quotient. 52 gives Z, then 52 / 26 - 1 = 1 gives A, so "AZ". A column
    // below 1 yields no letters, only the row.
    while (n > 0) {
        int r = n % 26;
        char letter = r != 0 ? static_cast<char>('A' + r - 1) : 'Z';
        letters.insert(letters.begin(), letter);
        n = letter == 'Z' ? n / 26 - 1 : n / 26;
    }
    out = letters + std::to_string(row);
}

namespace {

// The column letters' value when they are valid for the generation, else 0; the one-letter case
// is the same for both.
using LetterRule = int (*)(const std::string& s, int letters);

int ParseWithRule(std::string_view text, int& column, int& row, int letters, const Limits& limits, LetterRule rule)
{
    std::string s = Upper(text);
    // At least one character must remain after the letters for the row.
    if (letters < 1 || static_cast<size_t>(letters) >= s.size())
        return 0;
    int parsedColumn = letters == 1 ? (InRange(s[0], 'A', 'Z') ? Place(s[0]) : 0) : rule(s, letters);
    if (parsedColumn == 0)
        return 0;
    return Finish(parsedColumn, ParseRow(s, static_cast<size_t>(letters), limits.rows), limits, column, row);
}

int OlderLetters(const std::string& s, int letters)
{
    if (letters == 2) {
        char a = s[0], b = s[1];
        // The last pair allowed is IV: 9 * 26 + 22 = 256, the older column limit.
        bool ok = (a == 'I' && InRange(b, 'A', 'V')) || (InRange(a, 'A', 'H') && InRange(b, 'A', 'Z'));
        return ok ? Place(a) * 26 + Place(b) : 0;
    }
    return 0;
}

int NewerLetters(const std::string& s, int letters)
{
    if (letters == 2)
        return InRange(s[0], 'A', 'Z') && InRange(s[1], 'A', 'Z') ? Place(s[0]) * 26 + Place(s[1]) : 0;
    if (letters == 3) {
        char a = s[0], b = s[1], c = s[2];
        if (!InRange(b, 'A', 'Z') || !InRange(c, 'A', 'Z'))
            return 0;
        // The last triple allowed is XFD: 24 * 676 + 6 * 26 + 4 = 16384, the newer column limit.
        bool ok = InRange(a, 'A', 'W') || (a == 'X' && (InRange(b, 'A', 'E') || (b == 'F' && InRange(c, 'A', 'D'))));
        return ok ? Place(a) * 676 + Place(b) * 26 + Place(c) : 0;
    }
    return 0;
}

} // namespace

int XLParseCellNameXls(std::string_view text, int& column, int& row, int letters)
{
    return ParseWithRule(text, column, row, letters, kOlderLimits, OlderLetters);
}

int XLParseCellNameXlsx(std::string_view text, int& column, int& row, int letters)
{
    return ParseWithRule(text, column, row, letters, kNewerLimits, NewerLetters);
}

int XLParseCellNameByVersion(std::string_view text, int& column, int& row, int version)
{
    // Doubles as the count of letters, since only letters may stand before it. "A1B" and "$A$1"
    // are both refused in the loop.
    size_t firstDigit = std::string_view::npos;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (IsAsciiLetter(c)) {
            if (firstDigit != std::string_view::npos)
                return 0;
        } else if (IsDigit(c)) {
            if (firstDigit == std::string_view::npos)
                firstDigit = i;
        } else {
            return 0;
        }
    }
    if (text.empty() || firstDigit == std::string_view::npos || firstDigit == 0)
        return 0;
    int letters = static_cast<int>(firstDigit);
    // Versions below 12, including the 0 of an unknown version, get the older limits.
    return version < 12 ? XLParseCellNameXls(text, column, row, letters)
                        : XLParseCellNameXlsx(text, column, row, letters);
}

int XLParseCellName(std::string_view text, int& column, int& row)
{
    return XLParseCellNameByVersion(text, column, row, GetInstalledExcelVersion());
}
