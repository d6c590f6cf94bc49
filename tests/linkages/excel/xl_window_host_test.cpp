// CXLAutomation's window operations over the real bridge with a window host installed: the host
// here records what the bridge asks of it and plays the user (closing the window, typing into a
// cell) through the source the bridge lends it.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "linkages/excel/xl_automation.h"
#include "platform/dde.h"
#include "platform/sheet_window.h"
#include "platform/ui_hooks.h"
#include "tests/linkages/excel/xl_test_support.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

// Registers itself as the installed sheet window host while it lives and keeps one Window record
// for each OpenWindow call. The bridge gets the record's address as its opaque handle, so a test
// can compare GetSafeWnd() with a record and act as the user through the source pointer stored in
// it.
class RecordingHost : public platform::SheetWindowHost {
public:
    // A record stays in the list after CloseWindow and only loses its open flag, so a reference a
    // test holds remains valid until the host is destroyed.
    struct Window {
        platform::SheetWindowSource* source = nullptr;
        std::string title;
        bool visible = false;
        unsigned features = platform::kSheetWindowAllFeatures;
        int changes = 0;
        bool open = true;
    };

    // The destructor clears the global host whichever one is installed at that moment, so a test
    // that runs a second host has to install the remaining one again.
    RecordingHost() { platform::SetSheetWindowHost(this); }
    ~RecordingHost() override { platform::SetSheetWindowHost(nullptr); }

    void* OpenWindow(platform::SheetWindowSource& source, const std::string& title) override
    {
        // Each record is allocated on its own because its address is the handle: growth of the
        // vector moves the pointers, not the records.
        windows.push_back(std::make_unique<Window>());
        windows.back()->source = &source;
        windows.back()->title = title;
        return windows.back().get();
    }
    void CloseWindow(void* window) override
    {
        // An unknown or already closed handle changes no record, but the call is still counted,
        // which is how a test notices a close too many.
        if (Window* w = Find(window))
            w->open = false;
        ++closes;
    }
    // Answers with the visibility before the call, 1 or 0, as the Win32 function does. Command 0
    // hides and any other value shows.
    int ShowWindow(void* window, int showCommand) override
    {
        Window* w = Find(window);
        if (!w)
            return 0;
        const int before = w->visible ? 1 : 0;
        w->visible = showCommand != 0;
        return before;
    }
    bool IsWindowVisible(void* window) override { return Find(window) && Find(window)->visible; }
    void SetFeatures(void* window, unsigned features) override
    {
        if (Window* w = Find(window))
            w->features = features;
    }
    // The flag belongs to the host as a whole; the lookup limits it to windows that CloseWindow
    // has not ended.
    bool IsEditing(void* window) override { return editing && Find(window); }
    void WorkbookChanged(void* window) override
    {
        if (Window* w = Find(window))
            ++w->changes;
    }

    // Compares addresses without dereferencing the handle, so a stale or foreign pointer just
    // gives nullptr, as does a closed record.
    Window* Find(void* handle)
    {
        for (auto& w : windows)
            if (w.get() == handle && w->open)
                return w.get();
        return nullptr;
    }
    // Needs at least one OpenWindow before it, since back() of an empty vector is undefined.
    Window& Last() { return *windows.back(); }

    std::vector<std::unique_ptr<Window>> windows;
    int closes = 0;
    bool editing = false;
};

class XLWindowHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::InstallUiHooks(&hooks);
        xl.SetHandle(11);
    }
    // Runs after a failed assertion too, so no conversation or workbook is left over from a test
    // that stopped early. The hooks are uninstalled here because the global pointer refers to a
    // member that goes with the fixture.
    void TearDown() override
    {
        xl.DdeDisconnectExcel();
        xl.Abort();
        platform::InstallUiHooks(nullptr);
    }
    platform::RecordingUiHooks hooks;
    testsupport::TempDir dir;
    // Declared before xl and so destroyed after it: whatever xl does on its way out still finds
    // the host installed.
    RecordingHost host;
    CXLAutomation xl;
};

// A plain TEST on purpose: the fixture would install its host on construction. Showing then
// reports 0 and there is no window handle, yet the application still counts as visible.
TEST(XLWindowHostAbsent, WithoutAHostAWorkbookHasNoWindowAndRunsAsBefore)
{
    CXLAutomation xl;
    xl.SetHandle(12);
    ASSERT_EQ(xl.Attach(nullptr, "Sheet1", 0), 1);
    EXPECT_EQ(xl.GetSafeWnd(), nullptr);
    EXPECT_EQ(xl.ShowExcelWindow(5), 0);
    EXPECT_EQ(xl.AppIsVisible(), 1);
    xl.Abort();
}

TEST_F(XLWindowHostTest, TheWindowIsShownHiddenAndSwitchedThroughTheBridge)
{
    const fs::path path = dir / "Plant log.xlsx";
    {
        // Makes the file to be opened below. It is aborted before xl attaches, so the close
        // counted here can only be its own.
        CXLAutomation maker;
        maker.SetHandle(13);
        ASSERT_EQ(maker.Attach(nullptr, "Data", 0), 1);
        ASSERT_EQ(maker.Save(path.string()), 1);
        EXPECT_EQ(host.Last().title, "New workbook");
        maker.Abort();
        EXPECT_EQ(host.closes, 1);
    }
    ASSERT_EQ(xl.Attach(path.string().c_str(), nullptr, 0), 1);
    RecordingHost::Window& window = host.Last();
    EXPECT_EQ(window.title, "Plant log.xlsx");
    EXPECT_EQ(xl.GetSafeWnd(), &window);
    EXPECT_FALSE(window.visible) << "a workbook opens in a hidden window";
    // AppIsVisible is 1 although the window is hidden: it does not follow the window's own
    // visibility.
    EXPECT_EQ(xl.AppIsVisible(), 1);

    // The previous visibility comes back, as ShowWindow's does.
    EXPECT_EQ(xl.ShowExcelWindow(5), 0);
    EXPECT_TRUE(window.visible);
    EXPECT_EQ(xl.ShowExcelWindow(5), 1);
    EXPECT_EQ(xl.ShowExcelWindow(0), 1);
    EXPECT_FALSE(window.visible);

    // Pairs each bridge switch with the feature bit it governs, so one loop can check them all
    // through member pointers.
    struct Switch {
        void (CXLAutomation::*call)(int);
        unsigned feature;
    };
    for (const Switch& s : {Switch{&CXLAutomation::EnableMenu, platform::kSheetWindowMenu},
                            Switch{&CXLAutomation::ShowCommandBars, platform::kSheetWindowCommandBars},
                            Switch{&CXLAutomation::EnableCloseButton, platform::kSheetWindowCloseButton},
                            Switch{&CXLAutomation::EnableWarning, platform::kSheetWindowWarnings}}) {
        (xl.*s.call)(0);
        // Compares the whole mask, so a switch that also touched another feature's bit would fail
        // here. Switching back on must restore the full set before the next pair is tried.
        EXPECT_EQ(window.features, platform::kSheetWindowAllFeatures & ~s.feature) << s.feature;
        (xl.*s.call)(1);
        EXPECT_EQ(window.features, platform::kSheetWindowAllFeatures) << s.feature;
    }

    // The user closes the window: the application reads as closed, but the workbook and what
    // was logged into it stay for the program to save.
    xl.RangeSetItem(2, 3, "17");
    xl.ShowExcelWindow(5);
    // This is the user's side of closing. From here the window handle is null and showing does
    // nothing, while the cells and Save go on working.
    window.source->WindowClosed();
    EXPECT_EQ(xl.AppIsVisible(), 0);
    EXPECT_EQ(xl.GetSafeWnd(), nullptr);
    EXPECT_EQ(xl.ShowExcelWindow(5), 0);
    std::string text;
    xl.RangeGetItem(2, 3, text);
    EXPECT_EQ(text, "17");
    EXPECT_EQ(xl.Save((dir / "kept.xlsx").string()), 1);

    // A new attach is a new application with its own window; the old one is closed.
    const int closesBefore = host.closes;
    // Attach brings one CloseWindow and the later Abort another, so the count goes to closesBefore
    // + 1 and then + 2.
    ASSERT_EQ(xl.Attach(nullptr, "Sheet1", 0), 1);
    EXPECT_EQ(host.closes, closesBefore + 1);
    EXPECT_EQ(xl.GetSafeWnd(), &host.Last());
    EXPECT_EQ(xl.AppIsVisible(), 1);
    xl.Abort();
    EXPECT_EQ(host.closes, closesBefore + 2);
    EXPECT_EQ(xl.GetSafeWnd(), nullptr);
}

TEST_F(XLWindowHostTest, WhatChangesTheWorkbookTellsTheWindowAndReadsDoNot)
{
    ASSERT_EQ(xl.Attach(nullptr, "Sheet1", 0), 1);
    RecordingHost::Window& window = host.Last();
    std::string text;
    int a = 0, b = 0, c = 0, d = 0;
    struct Step {
        const char* name;
        std::function<void()> call;
        bool tells;
    };
    // The order matters, as the steps share one workbook: SheetCopy makes the sheet 2 that the
    // following steps rename, select, protect, unprotect and finally delete.
    const std::vector<Step> steps = {
        {"RangeSetItem", [&] { xl.RangeSetItem(1, 1, "x"); }, true},
        {"RangeClear", [&] { xl.RangeClear(1, 1, 1, 1); }, true},
        {"SheetClear", [&] { xl.SheetClear(1, 1, 1, 2, 2); }, true},
        {"RangeAddComment", [&] { xl.RangeAddComment(1, 2, 2, "note"); }, true},
        {"RangeClearComment", [&] { xl.RangeClearComment(1, 2, 2); }, true},
        {"SetSelection", [&] { xl.SetSelection(1, 1, 3, 3); }, true},
        {"InteriorSetColor", [&] { xl.InteriorSetColor(1, 1, 1, 1, 0x80); }, true},
        {"FontSetColor", [&] { xl.FontSetColor(1, 1, 1, 1, 0xFFFFFF); }, true},
        {"SheetCopy", [&] { xl.SheetCopy(1); }, true},
        {"SheetSetName", [&] { xl.SheetSetName(2, "Copy"); }, true},
        {"SheetSelect", [&] { xl.SheetSelect(2); }, true},
        {"SheetProtect", [&] { xl.SheetProtect(2); }, true},
        {"SheetUnprotect", [&] { xl.SheetUnprotect(2); }, true},
        {"SheetDelete", [&] { xl.SheetDelete(2); }, true},
        {"RangeGetItem", [&] { xl.RangeGetItem(1, 1, text); }, false},
        {"GetSelection", [&] { xl.GetSelection(a, b, c, d); }, false},
        {"SheetGetName", [&] { xl.SheetGetName(1, text); }, false},
        {"RangeGetComment", [&] { xl.RangeGetComment(1, 1, 1, text); }, false},
        {"GetUsedRange", [&] { xl.GetUsedRange(a, b, c, d); }, false},
    };
    for (const Step& step : steps) {
        const int before = window.changes;
        step.call();
        // Asks for more changes than before, not exactly one, so a call may notify the window
        // several times.
        EXPECT_EQ(window.changes > before, step.tells) << step.name;
    }

    // The logging run's pokes tell it too.
    ASSERT_EQ(xl.DdeConnectExcel("Sheet1"), 1);
    char item[16];
    // The bridge supplies the printf format for a cell's item name, which must therefore take
    // exactly two ints.
    std::snprintf(item, sizeof item, xl.CellItemFormat().c_str(), 4, 2);
    const int before = window.changes;
    ASSERT_EQ(xl.DdePoke(xl.DdeInstance(), xl.DdeConversation(), item, "12.5"), 1);
    EXPECT_GT(window.changes, before);
}

TEST_F(XLWindowHostTest, WhileTheUserTypesIntoACellTheApplicationAnswersNoConversation)
{
    ASSERT_EQ(xl.Attach(nullptr, "Sheet1", 0), 1);
    // Has no workbook of its own and talks to the System topic, which shows that typing in xl's
    // window makes the whole application busy, not just the one sheet.
    CXLAutomation system;
    system.SetHandle(14);
    ASSERT_EQ(system.DdeConnectExcel("System"), 1);
    ASSERT_EQ(xl.DdeConnectExcel("Sheet1"), 1);
    char item[16];
    std::snprintf(item, sizeof item, xl.CellItemFormat().c_str(), 1, 1);

    host.editing = true;
    uint32_t code = 0;
    EXPECT_EQ(xl.DdeRequestFailed(&code), 1);
    EXPECT_EQ(code, platform::kDmlErrBusy);
    EXPECT_EQ(system.DdeTopicsRequestFailed(), 1);
    EXPECT_EQ(xl.DdePoke(xl.DdeInstance(), xl.DdeConversation(), item, "1"), 0);

    host.editing = false;
    EXPECT_EQ(xl.DdeRequestFailed(), 0);
    EXPECT_EQ(system.DdeTopicsRequestFailed(), 0);
    EXPECT_EQ(xl.DdePoke(xl.DdeInstance(), xl.DdeConversation(), item, "1"), 1);

    // A window the user closed types nothing.
    host.editing = true;
    // The host's editing flag is still true here, so requests succeed again only because the
    // window has been closed.
    host.Last().source->WindowClosed();
    EXPECT_EQ(xl.DdeRequestFailed(), 0);
    // TearDown disconnects only xl, so this second conversation is ended by hand.
    system.DdeDisconnectExcel();
}

TEST_F(XLWindowHostTest, TheSourceReadsAndEditsTheWorkbookAsTheBridgeHoldsIt)
{
    ASSERT_EQ(xl.Attach(nullptr, "Data", 0), 1);
    platform::SheetWindowSource& source = *host.Last().source;
    xl.RangeSetItem(2, 1, "Flow");
    xl.RangeSetItem(2, 2, "12.50");
    // Arguments run column, then row. This cell reaches row 40 and the comment below reaches
    // column 7, so the extent expected later is 7 by 40, although no single cell lies at that
    // corner.
    xl.RangeSetItem(5, 40, "x");
    xl.RangeAddComment(1, 7, 3, "far note");
    xl.SheetCopy(1);
    xl.SheetSetName(2, "Second");

    EXPECT_EQ(source.SheetCount(), 2);
    EXPECT_EQ(source.SheetName(2), "Second");
    EXPECT_EQ(source.SheetName(3), "");
    EXPECT_EQ(source.ActiveSheet(), 1);
    std::string text;
    EXPECT_EQ(source.Cell(1, 2, 1, text), platform::SheetCellKind::kText);
    EXPECT_EQ(text, "Flow");
    EXPECT_EQ(source.Cell(1, 2, 2, text), platform::SheetCellKind::kNumber);
    // The text "12.50" was stored as a number, so it reads back without the trailing zero.
    EXPECT_EQ(text, "12.5");
    EXPECT_EQ(source.Cell(1, 3, 3, text), platform::SheetCellKind::kEmpty);
    EXPECT_EQ(text, "");
    // Column 0 and sheet 9 do not exist; both read as empty cells.
    EXPECT_EQ(source.Cell(1, 0, 1, text), platform::SheetCellKind::kEmpty);
    EXPECT_EQ(source.Cell(9, 1, 1, text), platform::SheetCellKind::kEmpty);
    EXPECT_TRUE(source.Comment(1, 7, 3, text));
    EXPECT_EQ(text, "far note");
    EXPECT_FALSE(source.Comment(1, 2, 2, text));
    int lastColumn = 0, lastRow = 0;
    source.Extent(1, lastColumn, lastRow);
    EXPECT_EQ(lastColumn, 7);
    EXPECT_EQ(lastRow, 40);

    // Typing and comments from the window land where the exports read them.
    ASSERT_TRUE(source.SetCell(1, 3, 4, "250"));
    ASSERT_TRUE(source.SetComment(1, 3, 4, "typed"));
    xl.RangeGetItem(3, 4, text);
    EXPECT_EQ(text, "250");
    ASSERT_EQ(xl.RangeGetComment(1, 3, 4, text), 1);
    EXPECT_EQ(text, "typed");
    // An empty text removes the comment, so the bridge then finds none.
    ASSERT_TRUE(source.SetComment(1, 3, 4, ""));
    EXPECT_EQ(xl.RangeGetComment(1, 3, 4, text), 0);

    // A protected sheet refuses them.
    xl.SheetProtect(1);
    EXPECT_TRUE(source.IsProtected(1));
    EXPECT_FALSE(source.SetCell(1, 3, 4, "1"));
    EXPECT_FALSE(source.SetComment(1, 3, 4, "no"));
    xl.RangeGetItem(3, 4, text);
    EXPECT_EQ(text, "250");
    xl.SheetUnprotect(1);
    // Checked after unprotecting, so the refusal is due to column 0 and, below, to sheet 3 of a
    // two-sheet workbook, not to protection.
    EXPECT_FALSE(source.SetCell(1, 0, 4, "1"));
    EXPECT_FALSE(source.SetCell(3, 1, 1, "1"));

    // The selection of the sheet the program works in is the one GetSelection reads.
    source.SetSelection(1, {4, 9, 2, 3});
    int a = 0, b = 0, c = 0, d = 0;
    ASSERT_EQ(xl.GetSelection(a, b, c, d), 1);
    EXPECT_EQ(std::vector<int>({a, b, c, d}), (std::vector<int>{2, 3, 4, 9}));
    xl.SetSelection(1, 1, 2, 2);
    EXPECT_EQ(source.Selection(1), (platform::SheetRange{1, 1, 2, 2}));
    source.SetSelection(1, {0, 1, 2, 2});  // outside the sheet: left as it was
    EXPECT_EQ(source.Selection(1), (platform::SheetRange{1, 1, 2, 2}));

    // Colours set through the bridge come back for the window to paint.
    xl.InteriorSetColor(1, 1, 2, 1, 0x000080);
    xl.FontSetColor(2, 1, 2, 1, 0xFFFFFF);
    uint32_t fill = 0, font = 0;
    bool hasFill = false, hasFont = false;
    ASSERT_TRUE(source.CellColours(1, 2, 1, fill, font, hasFill, hasFont));
    EXPECT_TRUE(hasFill && hasFont);
    EXPECT_EQ(fill, 0x000080u);
    EXPECT_EQ(font, 0xFFFFFFu);
    ASSERT_TRUE(source.CellColours(1, 1, 1, fill, font, hasFill, hasFont));
    EXPECT_TRUE(hasFill);
    EXPECT_FALSE(hasFont);
    EXPECT_FALSE(source.CellColours(1, 3, 4, fill, font, hasFill, hasFont));

    // A copy is written where the user says and opens again.
    const fs::path copy = dir / "copy.xlsx";
    std::string error;
    ASSERT_TRUE(source.SaveCopy(copy.string(), error)) << error;
    // The folder "missing" was never created, so the save must fail and give a reason.
    EXPECT_FALSE(source.SaveCopy((dir / "missing" / "x.xlsx").string(), error));
    EXPECT_FALSE(error.empty());
    CXLAutomation reader;
    reader.SetHandle(15);
    ASSERT_EQ(reader.Attach(copy.string().c_str(), nullptr, 0), 1);
    reader.RangeGetItem(3, 4, text);
    EXPECT_EQ(text, "250");
    reader.Abort();
}

TEST_F(XLWindowHostTest, AHostThatGoesFirstLeavesTheWorkbookWithoutAWindow)
{
    // Constructing this host displaces the fixture's, so the attach below opens its window here.
    auto own = std::make_unique<RecordingHost>();
    ASSERT_EQ(xl.Attach(nullptr, "Sheet1", 0), 1);
    RecordingHost::Window& window = own->Last();
    ASSERT_EQ(xl.GetSafeWnd(), &window);
    // As the program's host does when it goes: each window tells its source.
    window.source->WindowDestroyed();
    // Only after the source was told, since the bridge's handle points into this host's records.
    // The destructor also leaves no host installed, hence the reinstall that follows.
    own.reset();
    platform::SetSheetWindowHost(&host);
    EXPECT_EQ(xl.GetSafeWnd(), nullptr);
    EXPECT_EQ(xl.AppIsVisible(), 1);
    // The fixture's host counts even closes of handles it does not know, so a close of the
    // forgotten window would show up here.
    const int closes = host.closes;
    xl.Abort();
    EXPECT_EQ(host.closes, closes) << "a forgotten window is not closed again";
}

} // namespace
