// CXLAutomation over the real spreadsheet bridge: the library missing and present, exclusive
// attach, a saved workbook read back by the bridge and by openpyxl, and the DDE conversation.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "linkages/excel/excel_version.h"
#include "linkages/excel/xl_automation.h"
#include "platform/dde.h"
#include "platform/folders.h"
#include "platform/ui_hooks.h"
#include "tests/linkages/excel/xl_test_support.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

using xltest::ReadWithOpenpyxl;

// The tests drive CXLAutomation objects, each working on the workbook in the bridge slot its
// handle selects. Attach fills the slot, from a file or with a new workbook when no file is given;
// sheet, range and DDE calls then act on it, and Abort or the object's end closes it. A handle is
// set before Attach, and a DDE conversation needs an attached workbook. The fixture records
// message boxes instead of showing them, gives each test a temporary folder, and puts back the
// process-wide settings afterwards.
class XLAutomationTest : public ::testing::Test {
protected:
    void SetUp() override { platform::InstallUiHooks(&hooks); }
    void TearDown() override
    {
        // The hooks object is a member of the fixture and dies after this, so the platform must
        // let go of its pointer first.
        platform::InstallUiHooks(nullptr);
        // One test moves the program folder to an empty one; left there, later tests would find no
        // bridge library.
        platform::SetProgramFolder(testsupport::BinDir());
    }
    platform::RecordingUiHooks hooks;
    testsupport::TempDir dir;
};

} // namespace

TEST_F(XLAutomationTest, LibraryFileByVersion)
{
    EXPECT_STREQ(CXLAutomation::LibraryNameFor(11), "SheetBridge2003.DLL");
    EXPECT_STREQ(CXLAutomation::LibraryNameFor(12), "SheetBridge2007.DLL");
    EXPECT_STREQ(CXLAutomation::LibraryNameFor(14), "SheetBridge2010.DLL");
    EXPECT_STREQ(CXLAutomation::LibraryNameFor(15), "SheetBridge2013.DLL");
    // Versions without a library of their own, 0 for an unknown one included, fall back to the
    // 2000 name.
    for (int v : {0, 13, 16, 6})
        EXPECT_STREQ(CXLAutomation::LibraryNameFor(v), "SheetBridge2000.DLL") << v;
}

TEST_F(XLAutomationTest, WithoutTheLibraryEveryWrapperGivesItsMissingValue)
{
    // Set before the objects are made: the library is looked for on construction, as the two boxes
    // counted right after it show.
    platform::SetProgramFolder(dir.path());
    {
        CXLAutomation first;
        CXLAutomation second;
        EXPECT_FALSE(first.IsLibraryLoaded());
        ASSERT_EQ(hooks.MessageCount(), 2u);  // one box per bridge object
        EXPECT_EQ(hooks.Messages()[0].caption, "DLL");
        // The name follows from the installed version, 15, through LibraryNameFor.
        EXPECT_NE(hooks.Messages()[0].text.find("SheetBridge2013"), std::string::npos);
        EXPECT_EQ(hooks.Messages()[0].flags, static_cast<unsigned>(platform::kMbIconError));

        int a = 0, b = 0, c = 0, d = 0;
        // Marks the output argument: it must come through the failed reads below unchanged.
        std::string text = "kept";
        // For the count, protection and visibility of a sheet the missing value is -1, since 0
        // would read as a real answer, such as "not protected". Most others give 0, but
        // AreAllSheetsVisible gives 1.
        EXPECT_EQ(first.SheetGetCount(), -1);
        EXPECT_EQ(first.SheetIsProtect(1), -1);
        EXPECT_EQ(first.SheetGetVisible(1), -1);
        EXPECT_EQ(first.AppIsVisible(), 0);
        EXPECT_EQ(first.Save((dir / "x.xlsx").string()), 0);
        EXPECT_EQ(first.Attach(nullptr, "Sheet1", 0), 0);
        EXPECT_EQ(first.SheetGetActiveIndex(), 0);
        EXPECT_EQ(first.SheetGetNext(), 0);
        EXPECT_EQ(first.GetSelection(a, b, c, d), 0);
        EXPECT_EQ(first.GetUsedRange(a, b, c, d), 0);
        EXPECT_EQ(first.RangeGetComment(1, 256, 1, text), 0);
        EXPECT_EQ(first.GetSafeWnd(), nullptr);
        EXPECT_EQ(first.AreAllSheetsVisible(), 1);
        EXPECT_EQ(first.ShowExcelWindow(5), 0);
        first.SheetGetName(1, text);
        first.RangeGetItem(1, 1, text);
        EXPECT_EQ(text, "kept");
        // These return nothing to check; the point is that they come back without a library, and
        // the box count after the block shows they stay quiet.
        first.RangeSetItem(1, 1, "x");
        first.SheetCopy(1);
        first.Abort();
        first.AbortAll();
        // No bridge, no service "EXCEL".
        EXPECT_EQ(first.DdeConnectExcel("System"), 0);
        // A connect that was tried and failed counts as a failed request, unlike an object that
        // never tried, which gives 0 in the next test.
        EXPECT_EQ(first.DdeRequestFailed(), 1);
    }
    EXPECT_EQ(hooks.MessageCount(), 2u);
}

TEST_F(XLAutomationTest, SetHandleAndBusyChecksWithoutAConversation)
{
    CXLAutomation xl;
    // A negative handle is not kept; the object reads 0 after it.
    xl.SetHandle(-3);
    EXPECT_EQ(xl.GetHandle(), 0);
    xl.SetHandle(4);
    EXPECT_EQ(xl.GetHandle(), 4);
    EXPECT_EQ(xl.DdeRequestFailed(), 0);  // never connected
    EXPECT_EQ(xl.DdeTopicsRequestFailed(), 0);
    // Connect and advise-start are accepted with 1 and advise data is acknowledged; a request gets
    // 0, which in DDE means no data.
    EXPECT_EQ(CXLAutomation::DdeCallback(platform::kXtypConnect, 0), 1u);
    EXPECT_EQ(CXLAutomation::DdeCallback(platform::kXtypAdvStart, 0), 1u);
    EXPECT_EQ(CXLAutomation::DdeCallback(platform::kXtypAdvData, 0), platform::kDdeFAck);
    EXPECT_EQ(CXLAutomation::DdeCallback(platform::kXtypRequest, 0), 0u);
    EXPECT_EQ(hooks.MessageCount(), 0u);
}

TEST_F(XLAutomationTest, AttachNeedsTheFileForItselfAndLeavesTheSlotOnFailure)
{
    CXLAutomation xl;
    xl.SetHandle(1);
    // This new workbook is the witness: its sheet name must still be readable after every refused
    // Attach below.
    ASSERT_EQ(xl.Attach(nullptr, "First", 0), 1);
    fs::copy_file(fs::path(TELVIUM_FIXTURE_DIR) / "workbook_template_chart.xlsx", dir / "t.xlsx");

    // A flock belongs to the open file description, so this lock stands against the bridge's own
    // open although both are in one process.
    int fd = open((dir / "t.xlsx").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);  // another program has it open, not shared
    EXPECT_EQ(xl.Attach((dir / "t.xlsx").c_str(), nullptr, 0), 0);
    // Closing drops the lock, so the refusals that follow have their own causes.
    close(fd);
    // The owner files other spreadsheet programs keep beside a workbook they have open.
    for (const char* owner : {".~lock.t.xlsx#", "~$t.xlsx"}) {
        testsupport::WriteFile(dir / owner, "someone");
        EXPECT_EQ(xl.Attach((dir / "t.xlsx").c_str(), nullptr, 0), 0) << owner;
        // Removed in each round so that the next owner name is tested alone and the file can be
        // attached at the end.
        fs::remove(dir / owner);
    }
    EXPECT_EQ(xl.Attach((dir / "missing.xlsx").c_str(), nullptr, 0), 0);
    fs::permissions(dir / "t.xlsx", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    EXPECT_EQ(xl.Attach((dir / "t.xlsx").c_str(), nullptr, 0), 0);  // read-only
    fs::permissions(dir / "t.xlsx", fs::perms::owner_write, fs::perm_options::add);
    std::string name;
    xl.SheetGetName(1, name);
    EXPECT_EQ(name, "First");  // the slot kept its workbook

    // The bridge goes by content: an .xlsx package under an .xls name opens, a binary one does not.
    fs::copy_file(fs::path(TELVIUM_FIXTURE_DIR) / "workbook_template_chart.xlsx", dir / "RecipeTemplate.xls");
    EXPECT_EQ(xl.Attach((dir / "RecipeTemplate.xls").c_str(), nullptr, 0), 1);
    fs::copy_file(fs::path(TELVIUM_FIXTURE_DIR) / "workbook_legacy.xls", dir / "old.xls");
    EXPECT_EQ(xl.Attach((dir / "old.xls").c_str(), nullptr, 0), 0);
    // The same file that was refused above now opens, so the refusals came from the lock, the
    // owner files and the permissions, not from its content.
    EXPECT_EQ(xl.Attach((dir / "t.xlsx").c_str(), nullptr, 0), 1);
    xl.SheetGetName(1, name);
    EXPECT_EQ(name, "Data");
    EXPECT_EQ(xl.AreAllSheetsVisible(), 0);  // "Notes" is hidden
    EXPECT_EQ(xl.SheetIsProtect(2), 1);
}

TEST_F(XLAutomationTest, SavedWorkbookReadsBackInTheBridgeAndInOpenpyxl)
{
    const fs::path out = dir / "Log.xlsx";
    {
        // The writer has a block of its own: its end closes the workbook, and the reader below
        // takes the file from disk.
        CXLAutomation xl;
        xl.SetHandle(2);
        xl.Abort();
        ASSERT_EQ(xl.Attach(nullptr, "Sheet1", 0), 1);
        EXPECT_EQ(xl.AppIsVisible(), 1);
        xl.ShowCommandBars(0);
        xl.EnableCloseButton(0);
        // The column comes before the row: (2, 1) is B1.
        xl.RangeSetItem(1, 1, "Time");
        xl.RangeSetItem(2, 1, "Pressure & flow");
        xl.RangeSetItem(1, 2, "12.25");
        xl.RangeSetItem(2, 2, "-3");
        // Texts that look like numbers are stored as numbers, so "007" loses its zeros and reads
        // back as "7", and "1e3" further down becomes 1000.
        xl.RangeSetItem(3, 2, "007");
        // Sheet 1, column 256, row 1: the cell IV1, the last column of the older generation.
        xl.RangeAddComment(1, 256, 1, "#1");
        xl.InteriorSetColor(1, 1, 2, 1, 0x00FFFF);
        xl.FontSetColor(1, 2, 1, 2, 0x0000FF);
        xl.SheetCopy(1);
        ASSERT_EQ(xl.SheetGetNext(), 2);
        xl.SheetSetName(2, "Sheet2");
        xl.RangeAddComment(2, 256, 1, "#2");
        // Clearing and adding again must leave one comment in the cell, as the openpyxl list shows
        // for Sheet2.
        xl.RangeClearComment(2, 256, 1);
        xl.RangeAddComment(2, 256, 1, "#2");
        // Sheet 2, columns 1 to 3 of row 2: the copied values in A2 to C2 go and the headings in
        // row 1 stay. C2 is not written again, so it is absent from Sheet2 in the expected list.
        xl.SheetClear(2, 1, 2, 3, 2);
        // Range calls without a sheet number now land on the copy: Sheet2 gets 1000 in A2 while
        // Sheet1 keeps 12.25.
        xl.RangeSetItem(1, 2, "1e3");
        xl.RangeSetItem(2, 2, "OK");
        xl.SheetProtect(2);
        xl.SetSelection(1, 2, 2, 3);
        int a, b, c, d;
        ASSERT_EQ(xl.GetSelection(a, b, c, d), 1);
        EXPECT_EQ(std::vector<int>({a, b, c, d}), std::vector<int>({1, 2, 2, 3}));
        ASSERT_EQ(xl.GetUsedRange(a, b, c, d), 1);
        // The used range is A1 to B2: neither the comment out in IV1 nor the cleared C2 widens it.
        EXPECT_EQ(std::vector<int>({a, b, c, d}), std::vector<int>({1, 1, 2, 2}));
        // Selected before saving because the active sheet is stored in the file; the reader
        // expects index 1.
        xl.SheetSelect(1);
        ASSERT_EQ(xl.Save(out.string()), 1);
        xl.ShowCommandBars(1);
        xl.EnableCloseButton(1);
    }
    {
        CXLAutomation xl;
        ASSERT_EQ(xl.Attach(out.c_str(), nullptr, 0), 1);
        EXPECT_EQ(xl.SheetGetCount(), 2);
        EXPECT_EQ(xl.SheetGetActiveIndex(), 1);
        std::string text;
        xl.RangeGetItem(1, 2, text);
        EXPECT_EQ(text, "12.25");
        xl.RangeGetItem(3, 2, text);
        EXPECT_EQ(text, "7");
        EXPECT_EQ(xl.RangeGetComment(2, 256, 1, text), 1);
        EXPECT_EQ(text, "#2");
        EXPECT_EQ(xl.SheetIsProtect(2), 1);
        EXPECT_EQ(xl.SheetIsProtect(1), 0);
    }
    // Row by row as openpyxl walks them; the comment's cell IV1 holds no value.
    const std::vector<std::string> expected = {
        "sheet|Sheet1|visible",
        "sheet|Sheet2|visible",
        "cell|Sheet1|A1|str|Time",
        "cell|Sheet1|B1|str|Pressure & flow",
        "comment|Sheet1|IV1|#1",
        "cell|Sheet1|A2|float|12.25",
        "cell|Sheet1|B2|int|-3",
        "cell|Sheet1|C2|int|7",
        "cell|Sheet2|A1|str|Time",
        "cell|Sheet2|B1|str|Pressure & flow",
        "comment|Sheet2|IV1|#2",
        "cell|Sheet2|A2|int|1000",
        "cell|Sheet2|B2|str|OK",
        "protected|Sheet2",
    };
    EXPECT_EQ(ReadWithOpenpyxl(out), expected);
}

TEST_F(XLAutomationTest, DdeConversationWithTheBridge)
{
    CXLAutomation xl;
    xl.SetHandle(5);
    EXPECT_EQ(xl.DdeConnectExcel("System"), 0) << "no workbook is no spreadsheet program";
    EXPECT_NE(xl.DdeInstance(), 0u);
    EXPECT_EQ(xl.DdeRequestFailed(), 1);  // the instance is left, the conversation is not
    // After a connect that failed, the disconnect leaves the instance in place; at the end of the
    // test, after a successful one, it drops instance and conversation both.
    xl.DdeDisconnectExcel();
    EXPECT_NE(xl.DdeInstance(), 0u);

    ASSERT_EQ(xl.Attach(nullptr, "Sheet1", 0), 1);
    xl.SheetCopy(1);
    xl.SheetSetName(2, "Values");
    ASSERT_EQ(xl.DdeConnectExcel("System"), 1);
    EXPECT_EQ(xl.DdeTopicsRequestFailed(), 0);
    char reply[CXLAutomation::kDdeReplySize];
    uint32_t error = 0;
    ASSERT_EQ(xl.DdeRequest(xl.DdeInstance(), xl.DdeConversation(), "Topics", reply, sizeof reply, error), 1);
    // The reply lists "System" first and then the sheets in order, separated by tabs.
    EXPECT_STREQ(reply, "System\tSheet1\tValues");

    EXPECT_EQ(xl.DdeConnectExcel("Nope"), 0);
    ASSERT_EQ(xl.DdeConnectExcel("values"), 1);  // topics match sheet names in any case
    EXPECT_EQ(xl.DdeRequestFailed(), 0);
    char item[16];
    // The item takes the row first, so 5, 3 gives "R5C3"; RangeGetItem below reads the same cell
    // as column 3, row 5.
    std::snprintf(item, sizeof item, xl.CellItemFormat().c_str(), 5, 3);
    EXPECT_EQ(xl.DdePoke(xl.DdeInstance(), xl.DdeConversation(), item, "42.5"), 1);
    EXPECT_EQ(xl.DdePoke(xl.DdeInstance(), xl.DdeConversation(), xl.FirstCellItem(), "text"), 1);
    char second[16];
    std::snprintf(second, sizeof second, xl.CellItemFormat().c_str(), 1, 2);
    EXPECT_EQ(xl.DdePoke(xl.DdeInstance(), xl.DdeConversation(), second, ""), 1);  // the empty text is its zero byte
    // Refused are a swapped order, a missing row letter, the A1 style, row 0, a range, and cells
    // one past the 16384 columns and 1048576 rows of an .xlsx sheet.
    for (const char* bad : {"C3R5", "5C3", "A1", "R0C1", "R1C16385", "R1048577C1", "R1C1:R2C2"})
        EXPECT_EQ(xl.DdePoke(xl.DdeInstance(), xl.DdeConversation(), bad, "x"), 0) << bad;
    ASSERT_EQ(xl.DdeRequest(xl.DdeInstance(), xl.DdeConversation(), item, reply, sizeof reply, error), 1);
    EXPECT_STREQ(reply, "42.5");
    // Pokes went to "Values" by the conversation's topic, but range calls go by the selected
    // sheet, so it is selected before reading back.
    xl.SheetSelect(2);
    std::string text;
    xl.RangeGetItem(3, 5, text);
    EXPECT_EQ(text, "42.5");
    xl.RangeGetItem(1, 1, text);
    EXPECT_EQ(text, "text");

    // A spreadsheet in the middle of an input answers busy; the checks say so.
    ASSERT_TRUE(platform::DdeSetServiceBusy("EXCEL", true));
    uint32_t code = 0;
    EXPECT_EQ(xl.DdeRequestFailed(&code), 1);
    EXPECT_EQ(code, platform::kDmlErrBusy);
    EXPECT_EQ(xl.DdePoke(xl.DdeInstance(), xl.DdeConversation(), item, "1"), 0);
    // Being busy does not end the conversation: the same one answers again without a new connect.
    ASSERT_TRUE(platform::DdeSetServiceBusy("EXCEL", false));
    EXPECT_EQ(xl.DdeRequestFailed(), 0);

    // The sheet goes: the conversation no longer answers.
    xl.SheetDelete(2);
    EXPECT_EQ(xl.DdeRequestFailed(&code), 1);
    EXPECT_EQ(code, platform::kDmlErrNotProcessed);
    xl.DdeDisconnectExcel();
    EXPECT_EQ(xl.DdeInstance(), 0u);
    EXPECT_EQ(xl.DdeConversation(), 0u);
    xl.Abort();
    EXPECT_EQ(xl.AppIsVisible(), 0);
}

TEST_F(XLAutomationTest, WrappersReachTheirExportsAndSlotsStayApart)
{
    // Held by pointer so that it can be destroyed while the second object lives on.
    auto first = std::make_unique<CXLAutomation>();
    CXLAutomation second;
    first->SetHandle(7);
    second.SetHandle(8);
    ASSERT_EQ(first->Attach(nullptr, "A", 0), 1);
    ASSERT_EQ(second.Attach(nullptr, "B", 0), 1);
    first->EnableMenu(0);
    first->EnableWarning(0);
    first->SheetCopy(1);
    first->SheetCopy(1);
    EXPECT_EQ(first->SheetGetCount(), 3);
    // Positions close up but names stay: of "A", "A (2)" and "A (3)" the middle one goes, and "A
    // (3)" moves to position 2.
    first->SheetDelete(2);
    EXPECT_EQ(first->SheetGetCount(), 2);
    std::string name;
    first->SheetGetName(2, name);
    EXPECT_EQ(name, "A (3)");
    EXPECT_EQ(first->SheetGetVisible(2), 1);
    EXPECT_EQ(first->SheetGetVisible(3), -1);
    EXPECT_EQ(first->AreAllSheetsVisible(), 1);
    first->SheetProtect(2);
    EXPECT_EQ(first->SheetIsProtect(2), 1);
    first->SheetUnprotect(2);
    EXPECT_EQ(first->SheetIsProtect(2), 0);
    first->RangeSetItem(1, 1, "1");
    first->RangeSetItem(2, 3, "2");
    first->ClearRange(1, 1, 1, 1);
    // A filled text shows that reading an empty cell does write the output, where a call without
    // the library leaves it alone.
    std::string text = "x";
    first->RangeGetItem(1, 1, text);
    EXPECT_EQ(text, "");
    first->RangeGetItem(2, 3, text);
    EXPECT_EQ(text, "2");
    second.SheetGetName(1, name);
    EXPECT_EQ(name, "B");

    first.reset();  // closes its own slot only
    EXPECT_EQ(second.AppIsVisible(), 1);
    {
        CXLAutomation closer;  // the application's last bridge object closes every workbook
        closer.AbortAll();
    }
    // The second object still exists but its workbook is gone, so it answers with the missing
    // values, 0 and -1.
    EXPECT_EQ(second.AppIsVisible(), 0);
    EXPECT_EQ(second.SheetGetCount(), -1);
}
