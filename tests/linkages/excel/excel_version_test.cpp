// Excel version texts, cell names within each generation's limits, and the DDE cell notation.
#include <gtest/gtest.h>

#include <cstdlib>

#include "linkages/excel/excel_version.h"
#include "platform/dde_cell_notation.h"
#include "platform/system_language.h"

// The tests feed tables of inputs to the version, cell-name and notation functions and compare
// each result with the one stored beside it, so a new case is a new row. Building a name from
// column and row is checked without a version, while parsing takes one, because the same name can
// be valid in one generation and not in another. The last test steers its function through the
// process's locale variables, which it saves first and puts back at the end.
TEST(ExcelVersion, FromClassVersionText)
{
    // A fixed set of numbers is known: 13 and 16 give 0 just as a text without a number does.
    const std::pair<const char*, int> cases[] = {
        {"Excel.Application.6", 6},   {"Excel.Application.8", 8},   {"Excel.Application.9", 9},
        {"Excel.Application.10", 10}, {"Excel.Application.11", 11}, {"Excel.Application.12", 12},
        {"Excel.Application.14", 14}, {"Excel.Application.15", 15}, {"Excel.Application.16", 0},
        {"Excel.Application.13", 0},  {"Excel.Application.7", 0},   {"Excel.Application.5", 0},
        {"Excel.Application.", 0},    {"Excel", 0},                 {"", 0},
    };
    for (const auto& [text, version] : cases)
        EXPECT_EQ(ExcelVersionFromCurVer(text), version) << text;
    EXPECT_EQ(GetInstalledExcelVersion(), 15);
}

TEST(ExcelVersion, MakeCellNames)
{
    // Letters count from 1 with no zero digit: 702 is 26 * 26 + 26, "ZZ", and 703 starts "AAA".
    // Column 0 gives no letters, leaving the bare row.
    const std::tuple<int, int, const char*> cases[] = {
        {1, 1, "A1"}, {26, 5, "Z5"}, {27, 3, "AA3"}, {52, 1, "AZ1"}, {256, 65536, "IV65536"},
        {702, 2, "ZZ2"}, {703, 1, "AAA1"}, {16384, 100000, "XFD100000"}, {0, 7, "7"},
    };
    for (const auto& [column, row, name] : cases) {
        std::string out;
        XLMakeCellName(column, row, out);
        EXPECT_EQ(out, name);
    }
}

TEST(ExcelVersion, ParseCellNamesByGeneration)
{
    struct Case {
        const char* text;
        int version;
        int valid;
        int column, row;
    };
    // Version 11 ends at IV (256) and row 65536, the newer ones at XFD and row 100000. XFD is 24 *
    // 676 + 6 * 26 + 4 = 16384, so XFE is one too far. The twenty-digit row must be refused, not
    // wrapped into range.
    const Case cases[] = {
        {"A1", 11, 1, 1, 1},          {"iv65536", 11, 1, 256, 65536}, {"IW1", 11, 0, 0, 0},
        {"A65537", 11, 0, 0, 0},      {"AAA1", 11, 0, 0, 0},          {"HZ10", 11, 1, 234, 10},
        {"XFD100000", 12, 1, 16384, 100000}, {"xfd1", 15, 1, 16384, 1}, {"XFE1", 12, 0, 0, 0},
        {"XGA1", 12, 0, 0, 0},        {"A100001", 12, 0, 0, 0},       {"WZZ1", 12, 1, 16250, 1},
        {"IW1", 12, 1, 257, 1},       {"A0", 12, 0, 0, 0},            {"1A", 12, 0, 0, 0},
        {"A1B", 12, 0, 0, 0},         {"A-1", 12, 0, 0, 0},           {"$A$1", 12, 0, 0, 0},
        {"AAAA1", 12, 0, 0, 0},       {"", 12, 0, 0, 0},              {"A", 12, 0, 0, 0},
        {"A0", 0, 0, 0, 0},           {"A99999999999999999999", 12, 0, 0, 0}, {"B 2", 12, 0, 0, 0},
    };
    for (const Case& c : cases) {
        int column = -1, row = -1;
        EXPECT_EQ(XLParseCellNameByVersion(c.text, column, row, c.version), c.valid) << c.text << " v" << c.version;
        if (c.valid) {
            EXPECT_EQ(column, c.column) << c.text;
            EXPECT_EQ(row, c.row) << c.text;
        }
    }
    int column = 0, row = 0;
    EXPECT_EQ(XLParseCellName("XFD100000", column, row), 1);  // the bridge is the newer generation
}

TEST(ExcelVersion, CellNotationFollowsTheLocalesLanguage)
{
    struct Case {
        const char* locale;
        const char* firstCell;
        const char* format;
    };
    const Case cases[] = {
        {"de_CH.UTF-8", "Z1S1", "Z%dS%d"}, {"pt_BR.UTF-8", "L1C1", "L%dC%d"}, {"it_IT.UTF-8", "R1C1", "R%dC%d"},
        {"es_ES", "F1C1", "F%dC%d"},       {"fr_FR@euro", "L1C1", "L%dC%d"},   {"hu_HU", "S1O1", "S%dO%d"},
        {"nl_NL", "R1K1", "R%dK%d"},       {"pl_PL.UTF-8", "W1K1", "W%dK%d"}, {"C", "R1C1", "R%dC%d"},
        {"", "R1C1", "R%dC%d"},
    };
    const char* saved = std::getenv("LC_ALL");
    // Copied because setenv may invalidate the pointer getenv gave; the pointer itself is used
    // later just to tell unset from empty.
    std::string keep = saved ? saved : "";
    const char* savedLang = std::getenv("LANG");
    std::string keepLang = savedLang ? savedLang : "";
    // An empty LC_ALL counts as unset, so a fixed LANG keeps the last row from depending on the
    // machine's language.
    setenv("LANG", "C", 1);
    for (const Case& c : cases) {
        setenv("LC_ALL", c.locale, 1);
        DdeCellNotation n = DdeCellNotationFor(platform::SystemPrimaryLanguage());
        EXPECT_STREQ(n.firstCell, c.firstCell) << c.locale;
        EXPECT_STREQ(n.format, c.format) << c.locale;
        // Index 3 is the letter after the first "%d": in "Z%dS%d" it is S.
        EXPECT_EQ(n.format[3], n.columnMarker) << c.locale;
    }
    // The loop uses EXPECT, not ASSERT, so a failed row still gets here and the variables are
    // restored for later tests.
    saved ? setenv("LC_ALL", keep.c_str(), 1) : unsetenv("LC_ALL");
    savedLang ? setenv("LANG", keepLang.c_str(), 1) : unsetenv("LANG");
}
