// The Excel version the bridge stands in for, and A1-style cell names within its row and
// column limits.
#pragma once
#include <string>
#include <string_view>

// Version read from a class-version text such as "Excel.Application.12": 6, 8, 9, 10, 11, 12,
// 14 or 15; 0 for anything else.
int ExcelVersionFromCurVer(std::string_view curVer);
// The installed Excel major version. The sheet bridge is the only Excel here and it behaves as
// the newer generation (.xlsx files, 16384 columns, 100000 rows), so this is 15.
int GetInstalledExcelVersion();

// Column letters (bijective base 26) followed by the row: 27, 3 gives "AA3".
void XLMakeCellName(int column, int row, std::string& out);

// 1 with column and row written when the name is valid within the version's limits, else 0.
int XLParseCellNameByVersion(std::string_view text, int& column, int& row, int version);
int XLParseCellName(std::string_view text, int& column, int& row);
// The generation parsers; `letters` is the count of leading letters.
int XLParseCellNameXls(std::string_view text, int& column, int& row, int letters);
int XLParseCellNameXlsx(std::string_view text, int& column, int& row, int letters);
