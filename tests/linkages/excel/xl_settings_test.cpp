// The Excel linkage's "[Excel]" section with its template block, the reader's row rules, the
// output and CSV names with their duplicate numbers, and a project of the older layout opened
// as a real Excel linkage.
#include <gtest/gtest.h>

#include <cstdio>

#include "core/controller_list.h"
#include "core/settings_text.h"
#include "linkage/project.h"
#include "linkages/excel/xl_rpc.h"
#include "platform/clock.h"
#include "platform/daily_log.h"
#include "platform/folders.h"
#include "platform/ui_hooks.h"
#include "tests/linkages/excel/xl_test_support.h"
#include "tests/support/test_support.h"
#include "tests/support/linkage_items.h"

namespace fs = std::filesystem;

namespace {

// Fixture for tests that send a CXLRpc through its settings text. SectionText writes a linkage out
// to a string and ReadSection builds a new linkage from such a string, so a test can write, read
// and write again. Message boxes are recorded instead of shown, and each test gets its own folder.
class XlSettings : public ::testing::Test {
protected:
    // ReadSection looks the kind up by the name "Excel" and calls its create and read functions,
    // so the kind has to be registered before any test body runs.
    void SetUp() override { RegisterExcelLinkageKind(); }

    // The section as WriteSettings writes it.
    static std::string SectionText(CXLRpc& xl, int* result = nullptr)
    {
        testsupport::TempDir temp;
        const fs::path path = temp.path() / "section.txt";
        // Binary mode keeps the CRLF line ends and the raw template bytes as they are written;
        // tests compare both byte for byte.
        std::FILE* file = std::fopen(path.c_str(), "wb");
        const int r = xl.WriteSettings(file);
        // The file has to be closed before it is read back, because stdio may still hold the last
        // bytes in its buffer.
        std::fclose(file);
        if (result)
            *result = r;
        return testsupport::ReadFile(path);
    }

    // A linkage made by the registered kind, its section's key lines applied up to the next
    // section; kDamaged when the reader reported one.
    static std::unique_ptr<CXLRpc> ReadSection(const std::string& text, LinkageRead* read = nullptr)
    {
        const LinkageKindEntry* kind = FindLinkageKind("Excel");
        EXPECT_NE(kind, nullptr);
        std::unique_ptr<CCRpc> made = kind->create(0);
        // The kind hands out a base class pointer. Ownership moves to the derived type by release
        // and an unchecked cast, which holds because the entry found above is the Excel one.
        std::unique_ptr<CXLRpc> xl(static_cast<CXLRpc*>(made.release()));
        // As the project reader does: descriptors of a current file stay as they are.
        xl->SetFileVersion(kLastOldDescriptorVersion + 1);
        // The walker and the kind's reader share this one cursor. That lets the reader take the
        // template block, whose length is given in bytes, and leave the cursor behind it for the
        // next key line.
        TextCursor cursor(text);
        LinkageRead result = LinkageRead::kOk;
        WalkSettingsLines(
            cursor, [](std::string_view name) { return name == "Excel"; },
            [&](std::string_view key, std::string_view value) {
                // Any result but kOk returns false, which stops the walk, so the damaged state is
                // not overwritten by a later good line.
                result = kind->read(*xl, cursor, key, value);
                return result == LinkageRead::kOk;
            });
        if (read)
            *read = result;
        return xl;
    }

    // Declared before scopedUi, which keeps a reference to it. Members are destroyed in reverse
    // order, so the hooks are taken down while the recorder still exists.
    platform::RecordingUiHooks ui;
    platform::ScopedUiHooks scopedUi{ui};
    testsupport::TempDir dir;
};

} // namespace

TEST_F(XlSettings, SectionRoundTripKeepsEverySettingAndTheTemplateBytes)
{
    // The explicit length is needed because the text holds a NUL byte, where a plain C string
    // would end. The 22 bytes run through "XLSize=3" and 300 bytes of 0xA7 follow, 322 in all. The
    // "[END]" and "XLSize=3" inside look like section lines, so a reader that searched the text
    // instead of counting bytes would stop early or take the wrong size.
    const std::string workbook = std::string("PK\x03\x04\0\r\n[END]\r\nXLSize=3\r\n", 22) + std::string(300, '\xA7');
    testsupport::WriteFile(dir.path() / "t.xls", workbook);
    CXLRpc xl;
    xl.SetLinkageName("Line 2");
    xl.SetActiveFlag(1);
    xl.SetLogLimited(1);
    xl.SetLogTimes(40);
    xl.SetWorkbookPath((dir.path() / "t.xls").string());
    xl.SetLogSheetCond(2);
    xl.SetSheetNameFormat(1);
    xl.SetAppendSheetCond(2);
    xl.SetXLMaxSheets(9);
    xl.SetXLRunTimeVisible(1);
    xl.SetXLClearNextCycle(0);
    xl.SetXLEnableCSVOutput(1);
    xl.SetOutputFilePath("/data/logs");
    xl.SetOutputFileName("Shift_%d%m");
    xl.SetFollowLastPos(1);
    xl.SetEndsessionSave(1);
    xl.SetDuringSave(1);
    xl.SetAutoSave(1);
    xl.SetSaveCycleDay(1);
    xl.SetSaveCycleHour(2);
    xl.SetSaveCycleMinute(3);
    xl.SetSaveCycleSecond(4);
    xl.SetFixedAutoSave(1);
    xl.SetSaveFixedCycleHour(5);
    xl.SetSaveFixedCycleMinute(6);
    xl.SetSaveFixedCycleSecond(7);
    xl.SetOverWriteSaveFile(0);
    // The two sheets differ in every field, so a value stored in the wrong row or carried over
    // from the row before shows up. The first gets LogMethod 3 and area 2,3 to 20,30, the second
    // LogMethod 4 and area 3,4 to 21,31.
    for (int n = 0; n < 2; ++n) {
        auto sheet = std::make_unique<CSheetRange>();
        sheet->LogEnable = n;
        sheet->LogMethod = 3 + n;
        sheet->LogAreaLeft = 2 + n;
        sheet->LogAreaTop = 3 + n;
        sheet->LogAreaRight = 20 + n;
        sheet->LogAreaBottom = 30 + n;
        sheet->SheetScanTime = 2500 + n;
        // The bitwise or binds tighter than the conditional, so sheet 0 gets both trigger bits and
        // sheet 1 only kSheetTriggered.
        sheet->SheetTrgMethod = n ? kSheetTriggered : kSheetPeriodic | kSheetTriggered;
        sheet->HasTimeStamp = 1 - n;
        sheet->TimeStampFormat = n ? "%y-%m-%d" : "%H:%M";
        xl.AddSheet(std::move(sheet));
    }
    for (int n = 0; n < 2; ++n) {
        linktest::AddCellItem(xl, "Press", 1 + n, 2 + n, 3, "Press:W[UNSIGNED%4.0|$10" + std::to_string(n) + "]");
    }
    linktest::AddConditionItem(xl, "Press", "Sheet2", "Press:B[RISING EDGE|$200.0]");

    int result = 0;
    const std::string text = SectionText(xl, &result);
    ASSERT_EQ(result, 1);
    EXPECT_NE(text.find("\r\nExcelVersion=15\r\n"), std::string::npos) << "0 is saved as the installed version";
    // The size line must give the exact byte count, here 322, with the unchanged bytes right after
    // its line end and one more CRLF closing the block.
    EXPECT_NE(text.find("XLSize=" + std::to_string(workbook.size()) + "\r\n" + workbook + "\r\n"), std::string::npos);

    std::unique_ptr<CXLRpc> back = ReadSection(text);
    EXPECT_EQ(back->GetExcelVersion(), 15);
    ASSERT_EQ(back->GetSheetRangeCount(), 2);
    EXPECT_EQ(back->GetLogMemCount(), 2);
    ASSERT_EQ(back->GetLogCondCount(), 1);
    EXPECT_EQ(back->GetLogCond(0)->TableName, "Sheet2");
    // Reading unpacks the template into a new file in the private temp folder. The copy ends in
    // ".xlsx" although the source was "t.xls", and its content is unchanged.
    const fs::path copy = back->GetWorkbookPath();
    EXPECT_EQ(copy.parent_path(), platform::PrivateTempFolder());
    EXPECT_TRUE(copy.filename().string().starts_with("Template"));
    EXPECT_EQ(copy.extension(), ".xlsx");
    EXPECT_EQ(testsupport::ReadFile(copy), workbook);
    // Written again, the section is the same text.
    EXPECT_EQ(SectionText(*back), text);
}

TEST_F(XlSettings, ReaderTakesRowsInFileOrderWithTheirPendingValues)
{
    // Numbered keys fill a pending row, and the last key of a group adds it: TimeStampFormat for a
    // sheet, LogMem for a cell, LogCond for a condition. Pending sheet values carry over to the
    // next row, while a cell's column goes back to 0 after each LogMem line, and a cell with
    // column 0 is dropped.
    const std::string text =
        "[Excel]\r\nTrgMethod=1\r\n"  // before any sheet row: nothing to set
        "LogMethod00000=0\r\nLogAreaRight00000=4\r\nTimeStampFormat00000=%H\r\n"
        "LogAreaRight00001=6\r\nTimeStampFormat00001=%M\r\n"  // no LogMethod: the first row's
        "LogMemCol00000=0\r\nLogMemRow00000=2\r\nLogMem00000=Press:W[UNSIGNED%4.0|$1]\r\n"  // column 0: none
        "LogMemRow00001=2\r\nLogMem00001=Press:W[UNSIGNED%4.0|$2]\r\n"  // column reset to 0: none
        "LogMemSheetIndex00002=2\r\nLogMemCol00002=3\r\nLogMemRow00002=5\r\nLogMemHMI00002=Press\r\n"
        "LogMem00002=Press:W[UNSIGNED%4.0|$3]\r\n"
        "LogCondCol00000=7\r\nLogCondRow00000=8\r\nLogCondSheet00000=Sheet2\r\nLogCondHMI00000=Press\r\n"
        "LogCond00000=Press:B[RISING EDGE|$4.0]\r\n"
        "TrgMethod=1\r\nUnknownKey=5\r\n";
    std::unique_ptr<CXLRpc> xl = ReadSection(text);
    ASSERT_EQ(xl->GetSheetRangeCount(), 2);
    EXPECT_EQ(xl->GetSheet(1)->LogMethod, 0);
    EXPECT_EQ(xl->GetSheet(1)->LogAreaRight, 6);
    EXPECT_EQ(xl->GetSheet(0)->SheetScanTime, 500) << "the reader's starting row";
    // The closing TrgMethod line has no row number and sets all sheets read so far. The same line
    // at the top of the section found none to set.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(xl->GetSheet(i)->SheetTrgMethod, kSheetTriggered);
    ASSERT_EQ(xl->GetLogMemCount(), 1);
    const MEMCELL* mem = xl->GetLogMem(0);
    // Only the third cell survives, with sheet index 2, column 3 and row 5 in that order.
    EXPECT_EQ(std::vector<int>({mem->TargetIndex, mem->Number1, mem->Number2}), std::vector<int>({2, 3, 5}));
    ASSERT_EQ(xl->GetLogCondCount(), 1);
    // The condition's column 7 and row 8 are read but not kept, so both numbers stay 0, while its
    // HMI name is taken over.
    EXPECT_EQ(std::vector<int>({xl->GetLogCond(0)->Number1, xl->GetLogCond(0)->Number2}), std::vector<int>({0, 0}));
    EXPECT_EQ(xl->GetLogCond(0)->HmiName, "Press");
}

TEST_F(XlSettings, WorkbookBlockIsCheckedAgainstTheText)
{
    LinkageRead read = LinkageRead::kOk;
    // An empty template is valid: zero bytes, then the CRLF that closes the block. LinkageName is
    // only found if the cursor stands exactly behind that line end.
    std::unique_ptr<CXLRpc> xl = ReadSection("[Excel]\r\nXLSize=0\r\n\r\nLinkageName=After\r\n", &read);
    EXPECT_EQ(read, LinkageRead::kOk);
    EXPECT_EQ(xl->GetLinkageName(), "After");
    EXPECT_EQ(testsupport::ReadFile(xl->GetWorkbookPath()), "");
    // Three ways to be damaged: 10 bytes announced with only 5 left, 3 bytes present but no line
    // end after them, and a negative size.
    for (const char* damaged : {"[Excel]\r\nXLSize=10\r\nabc\r\n", "[Excel]\r\nXLSize=3\r\nabc", "[Excel]\r\nXLSize=-1\r\n"}) {
        ReadSection(damaged, &read);
        EXPECT_EQ(read, LinkageRead::kDamaged) << damaged;
    }
}

TEST_F(XlSettings, ProjectIsNotSavedWithoutItsTemplate)
{
    CXLRpc xl;
    xl.SetWorkbookPath((dir.path() / "gone.xls").string());
    // Starts at 1 so that the 0 checked below can only come from WriteSettings.
    int result = 1;
    EXPECT_EQ(SectionText(xl, &result), "");
    EXPECT_EQ(result, 0);
    ASSERT_EQ(ui.MessageCount(), 1u);
    EXPECT_NE(ui.Messages()[0].text.find("gone.xls"), std::string::npos);
}

TEST_F(XlSettings, OutputAndCsvNamesTakeTheNextFreeDuplicateNumber)
{
    // The fixed local time of 14:05 makes the name predictable: with no file name set, the
    // linkage's default expands to "Data_1405".
    platform::FakeClock clock(1000, platform::MakeTime(2026, 12, 9, 14, 5, 0));
    platform::ScopedClock scoped(clock);
    CXLRpc xl;
    xl.SetHandle(3);
    ASSERT_EQ(xl.Attach(nullptr, "Sheet1", 0), 1);
    // The workbook ends up with "||Sheet2" first and "Sheet1" second, and the sheet rows pair with
    // them by position. The leading bars do not appear in the CSV name.
    xl.SheetCopy(1);
    xl.SheetSetName(1, "||Sheet2");
    xl.SheetSetName(2, "Sheet1");
    for (int i = 0; i < 2; ++i)
        xl.AddSheet(std::make_unique<CSheetRange>());
    xl.SetOutputFilePath(dir.path().string());
    xl.SetExcelVersion(14);
    xl.SetXLEnableCSVOutput(1);
    const std::string base = (dir.path() / "Data_1405").string();
    // Only the CSV name of Sheet1 is taken, so only that one gets "(01)"; the workbook and the
    // other CSV file keep their plain names. Each file is numbered on its own.
    testsupport::WriteFile(base + "_Sheet1.csv", "");
    xl.MakeOutputFileName();
    EXPECT_EQ(xl.GetOutputFilePath(), dir.path().string() + "/");
    EXPECT_EQ(xl.GetOutputPath(), base + ".xlsx");
    EXPECT_EQ(xl.GetSheet(0)->CsvPath, base + "_Sheet2.csv");
    EXPECT_EQ(xl.GetSheet(1)->CsvPath, base + "_Sheet1(01).csv");

    testsupport::WriteFile(base + ".xlsx", "");
    // Leaves a gap at 01. The search takes the first free number, so it gives "(01)" now, and
    // "(03)" once 01 is taken too.
    testsupport::WriteFile(base + "(02).xlsx", "");
    xl.MakeOutputFileName();
    EXPECT_EQ(xl.GetOutputPath(), base + "(01).xlsx");
    testsupport::WriteFile(base + "(01).xlsx", "");
    xl.MakeOutputFileName();
    EXPECT_EQ(xl.GetOutputPath(), base + "(03).xlsx") << "a taken name is never given again";
    // Each call starts again from the plain name: after "(03)" was given, freeing the plain name
    // brings it back and the counter reads 1.
    fs::remove(base + ".xlsx");
    xl.MakeOutputFileName();
    EXPECT_EQ(xl.GetOutputPath(), base + ".xlsx");
    EXPECT_EQ(xl.GetDuplicateCounter(), 1);
    xl.Abort();
}

// What is written is a workbook package whatever the project asks for: an older version or a
// name ending in the old extension still gives ".xlsx", and the log says so once.
TEST_F(XlSettings, OutputNamesEndInTheExtensionOfTheFormatWritten)
{
    platform::FakeClock clock(1000, platform::MakeTime(2026, 12, 9, 14, 5, 0));
    platform::ScopedClock scoped(clock);
    // The path is built after the fake clock is in place, so it names the log of the faked day,
    // the one the linkage will write to.
    const fs::path log = platform::DailyLogPath("Rpc", platform::LocalTime());
    // The daily log is appended to and may already hold text, so its present length marks where
    // this test's lines begin.
    const std::string before = testsupport::ReadFile(log);
    CXLRpc xl;
    xl.SetLinkageName("Old");
    xl.SetOutputFilePath(dir.path().string());
    const std::string base = (dir.path() / "Data_1405").string();
    const struct {
        int version;
        const char* name;
    } cases[] = {{0, "Data_%H%M"}, {11, "Data_%H%M"}, {9, "Data_%H%M.xls"}, {14, "Data_%H%M.XLS"}, {14, "Data_%H%M.xlsx"}};
    for (const auto& c : cases) {
        xl.SetExcelVersion(c.version);
        xl.SetOutputFileName(c.name);
        xl.MakeOutputFileName();
        EXPECT_EQ(xl.GetOutputPath(), base + ".xlsx") << c.version << " " << c.name;
    }
    const std::string added = testsupport::ReadFile(log).substr(before.size());
    const std::string told = "[Old] The project asks for the old .xls format";
    const size_t at = added.find(told);
    EXPECT_NE(at, std::string::npos) << added;
    // If the message was not found at all, at + 1 wraps round to 0 and this check passes; the
    // check before it reports that case.
    EXPECT_EQ(added.find(told, at + 1), std::string::npos) << "once: " << added;
}

TEST_F(XlSettings, VersionNames)
{
    // The spelling "Unknow Version" is the text the function returns, so both must change
    // together. 13 and 15 have no name of their own, even though 15 is the number a section is
    // saved with.
    const std::pair<int, const char*> cases[] = {{6, "Office 95"},   {8, "Office 97"},      {9, "Office 2000"},
                                                 {10, "Office XP"},  {11, "Office 2003"},   {12, "Office 2007"},
                                                 {14, "Office 2010"}, {13, "Unknow Version"}, {15, "Unknow Version"}};
    for (const auto& [version, name] : cases)
        EXPECT_EQ(CXLRpc::GetOfficeVersionName(version), name);
    CXLRpc xl;
    // A new linkage has version 0, meaning the installed one, and that counts as supported.
    EXPECT_EQ(xl.IsExcelVersionSupported(), 1);
    xl.SetExcelVersion(16);
    EXPECT_EQ(xl.IsExcelVersionSupported(), 0);
}

TEST_F(XlSettings, ProjectOfTheOlderLayoutOpensAsAnExcelLinkage)
{
    const fs::path list = dir.path() / "ControllerList.ini";
    testsupport::WriteFile(list, "[Modbus Serial]\r\nModbus ASCII=drv_modbus_ascii.so\r\n[END]\r\n"
                                 "[Mitsubishi Ethernet]\r\nQ Series MC 3E=drv_q_ethernet.so\r\n[END]\r\n");
    // The controller list is loaded before the project is opened and is released separately at the
    // end of the test.
    ASSERT_EQ(LoadControllerList(list), 1);
    CProject project;
    // On failure the first recorded message is printed, since it tells why the project did not
    // open.
    ASSERT_EQ(project.OpenProject(fs::path(TELVIUM_PROJECT_FIXTURE_DIR) / "old_layout.tdx"), 1)
        << (ui.MessageCount() ? ui.Messages()[0].text : "");
    ASSERT_EQ(project.GetLinkageCount(), 1);
    auto* xl = dynamic_cast<CXLRpc*>(project.GetLinkage(0));
    ASSERT_NE(xl, nullptr);
    EXPECT_EQ(xl->GetLinkageName(), "Old logger");
    EXPECT_EQ(xl->GetLogTimes(), 5);
    EXPECT_EQ(xl->GetLogSheetCond(), 2);
    EXPECT_EQ(xl->GetSheetNameFormat(), 1);
    EXPECT_EQ(xl->GetXLMaxSheets(), 12);
    EXPECT_EQ(xl->GetSaveCycleMinute(), 30);
    EXPECT_EQ(xl->GetOutputFileName(), "line%d");
    EXPECT_EQ(xl->GetXLClearNextCycle(), 1) << "settings the file does not name keep their defaults";
    ASSERT_EQ(xl->GetSheetRangeCount(), 1);
    const CSheetRange& sheet = *xl->GetSheet(0);
    EXPECT_EQ(std::vector<int>({sheet.LogMethod, sheet.LogAreaLeft, sheet.LogAreaTop, sheet.LogAreaRight,
                                sheet.LogAreaBottom, sheet.HasTimeStamp}),
              std::vector<int>({1, 2, 3, 8, 40, 1}));
    EXPECT_EQ(xl->GetLogMemCount(), 2);
    EXPECT_EQ(xl->GetLogCondCount(), 1);
    ASSERT_EQ(xl->GetHmiCount(), 1);
    EXPECT_EQ(xl->GetHmi(0)->GetName(), "Panel");
    // The template inside the project file must have been unpacked to a real file that is not
    // empty.
    EXPECT_TRUE(fs::exists(xl->GetWorkbookPath()));
    EXPECT_GT(fs::file_size(xl->GetWorkbookPath()), 0u);
    FreeControllerList();
}

TEST_F(XlSettings, CsvFileReadsBackIntoTheSameCells)
{
    CSheetRange sheet;
    sheet.LogAreaRight = 3;
    sheet.LogAreaBottom = 3;
    // Template cells are keyed by two numbers packed into 16 bits each and counted from 1, so this
    // key is the top left cell. SetCsvCell instead takes column, then row, counted from 0: (0, 2)
    // is the first cell of the third line.
    sheet.TemplateCells[(1u << 16) | 1u] = "Title";
    sheet.CreateCsvCells();
    sheet.SetCsvCell(0, 2, "0.5");
    sheet.SetCsvCell(1, 2, "0042");
    sheet.SetCsvCell(2, 2, "a,b");
    sheet.SetCsvCell(1, 1, "say \"hi\"");
    sheet.SetCsvCell(2, 1, "two\r\nlines");
    sheet.SetCsvCell(5, 5, "outside"); // ignored
    const fs::path path = dir.path() / "s.csv";
    ASSERT_EQ(sheet.WriteCsvFile(path.string()), 1);
    // Leading zeros stay, and a comma, quotes or a line break inside a value must not split it
    // into more cells or rows.
    const std::vector<std::string> expected = {
        R"(["Title", "", ""])",
        R"(["", "say \"hi\"", "two\r\nlines"])",
        R"(["0.5", "0042", "a,b"])",
    };
    EXPECT_EQ(xltest::ReadCsv(path), expected);
    // Clearing drops the logged values but not the template's title. A row with no content is
    // written as a bare line end, without commas.
    sheet.ClearCsvCells();
    ASSERT_EQ(sheet.WriteCsvFile(path.string()), 1);
    EXPECT_EQ(testsupport::ReadFile(path), "Title,,\r\n\r\n\r\n");
}
