// The sheet window in the program: a workbook-logging run with "Excel Visible" shows its rows in
// the window as they arrive, the tray's "Excel Visible" hides and shows it, the rows stay in view
// after Stop and a copy saved from the window holds them; the tray's "Load" opens the project's
// workbook in the window, or says why not.
#include <QAction>
#include <QApplication>
#include <QScreen>
#include <QStyle>
#include <QTableView>

#include "linkage/read_item_parser.h"
#include "linkages/excel/xl_rpc.h"
#include "platform/clock.h"
#include "tests/app/frame/xl_frame_fixture.h"
#include "tests/linkages/excel/xl_test_support.h"
#include "ui/pages/sheet_table_model.h"
#include "ui/pages/sheet_window.h"
#include "ui/controls/tab_ctrl_xp.h"
#include "ui/pages/sheet_window_host.h"

namespace frametest {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFlow = "Press:W[UNSIGNED%5.0|$100]";
constexpr const char* kTemp = "Press:W[SIGNED%3.1|$101]";
constexpr int kLastRow = 20;
// Longer than any test: the window's refresh fires only when a test fires it.
constexpr int kHeldRefreshMs = 3600 * 1000;

class SheetWindowFrame : public WorkbookFrame {
protected:
    // "Logger" logs the flow and temperature of "Press" every second by rows into B3:C20 of a
    // one-sheet template "Data".
    std::unique_ptr<CXLRpc> LoggerLinkage(int visible, int version = 15)
    {
        std::unique_ptr<CXLRpc> linkage = TitledLogger(3, kLastRow, {kFlow, kTemp});
        linkage->SetExcelVersion(version);
        linkage->SetXLRunTimeVisible(visible);
        return linkage;
    }

    // The HMI holds the values from now on; ticks a second apart, each with the tick its read's
    // end asks for, until a row holds the flow: that row (0 when none does). A period's row may be
    // written by either tick, so rows are found, not counted.
    int LogRow(uint16_t flow, int16_t temp)
    {
        SetWord(kFlow, flow);
        SetWord(kTemp, static_cast<uint16_t>(temp));
        std::string text;
        for (int i = 0; i < 10 && Tick(clock, kLinkageExcel, *xl, 1000); ++i) {
            // A tick the end of a read asked for may start the next read: it is in before the
            // next second's tick, as the timer's ticks between would have it.
            QCoreApplication::processEvents();
            WaitReads(*xl);
            for (int row = 3; row <= kLastRow; ++row)
                if (xl->RangeGetItem(2, row, text); text == std::to_string(flow))
                    return row;
        }
        ADD_FAILURE() << "no row logged with " << flow;
        return 0;
    }

    CSheetWindow* Window() { return CSheetWindowHost::WindowOf(xl->GetSafeWnd()); }
    QString Shown(CSheetWindow& window, int column, int row)
    {
        return window.Model()->index(row - 1, column - 1).data().toString();
    }
    void LetTheRefreshTimerFire(CSheetWindow& window)
    {
        window.RefreshTimer().setInterval(0);
        for (int i = 0; i < 5 && window.RefreshTimer().isActive(); ++i)
            QCoreApplication::processEvents();
        window.RefreshTimer().setInterval(kHeldRefreshMs);
    }

    CSheetWindowHost host;
};

TEST_F(SheetWindowFrame, ARunShowsItsRowsInTheWindowWhichTheTrayHidesAndShowsAndWhichStaysAfterStop)
{
    ShowLogger(LoggerLinkage(1));
    SetWord(kFlow, 0);
    ASSERT_TRUE(StartRun());

    CSheetWindow* window = Window();
    ASSERT_NE(window, nullptr);
    // The window refreshes only when the test lets it, however long a row takes to come.
    window->RefreshTimer().setInterval(kHeldRefreshMs);
    EXPECT_TRUE(window->isVisible());
    // On the screen with room for its title bar above it, and the window that takes the keys.
    const QRect room = window->screen()->availableGeometry();
    EXPECT_TRUE(room.contains(window->frameGeometry()));
    EXPECT_GE(window->geometry().top() - room.top(), window->style()->pixelMetric(QStyle::PM_TitleBarHeight))
        << window->geometry().top();
    Pump();
    EXPECT_EQ(QApplication::activeWindow(), window);
    EXPECT_FALSE(window->Features() & platform::kSheetWindowCloseButton) << "the run keeps its window open";
    EXPECT_TRUE(frame->Action(CMainFrame::kTrayExcelVisible)->isChecked());
    EXPECT_EQ(Shown(*window, 1, 1), "Line 4");
    // The running sheet's marker is the program's own: the tab shows the name.
    std::string running;
    xl->SheetGetName(1, running);
    EXPECT_EQ(running, "||Data1");
    EXPECT_EQ(window->Tabs()->tabText(0), QStringLiteral("Data1"));

    // A logged row marks the window; it shows at the next refresh.
    const int first = LogRow(1200, -35);
    ASSERT_GT(first, 0);
    EXPECT_TRUE(window->RefreshTimer().isActive());
    LetTheRefreshTimerFire(*window);
    EXPECT_EQ(Shown(*window, 2, first), "1200");
    EXPECT_EQ(Shown(*window, 3, first), "-3.5");

    // "Excel Visible" from the tray hides the window; the run logs on unseen.
    frame->Action(CMainFrame::kTrayExcelVisible)->trigger();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(xl->GetXLRunTimeVisible(), 0);
    EXPECT_FALSE(frame->Action(CMainFrame::kTrayExcelVisible)->isChecked());
    const int second = LogRow(7, 125);
    ASSERT_GT(second, first);
    EXPECT_FALSE(window->RefreshTimer().isActive());
    EXPECT_TRUE(frame->Run().IsRunning());
    // ... and shows it again, with what was logged meanwhile.
    frame->Action(CMainFrame::kTrayExcelVisible)->trigger();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(xl->GetXLRunTimeVisible(), 1);
    EXPECT_TRUE(frame->Action(CMainFrame::kTrayExcelVisible)->isChecked());
    EXPECT_EQ(Shown(*window, 2, second), "7");
    EXPECT_EQ(Shown(*window, 3, second), "12.5");

    // After Stop the rows stay in view, and a copy saved from the window holds them.
    frame->Action(CMainFrame::kTrayStop)->trigger();
    ASSERT_FALSE(frame->Run().IsRunning());
    ASSERT_EQ(Window(), window);
    EXPECT_TRUE(window->isVisible());
    const fs::path copy = dir / "seen.xlsx";
    window->SetFileChooser([&copy] { return QString::fromStdString(copy.string()); });
    window->ActionOf(CSheetWindow::kSaveCopy)->trigger();
    EXPECT_TRUE(ui.Messages().empty()) << LastText();
    const std::vector<std::string> lines = xltest::ReadWithOpenpyxl(copy);
    const std::string at = "cell|||Data1|";
    for (const std::string& line : {at + "B" + std::to_string(first) + "|int|1200", at + "C" + std::to_string(first) + "|float|-3.5",
                                    at + "B" + std::to_string(second) + "|int|7"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;

    // Exit ends the workbook and its window.
    QPointer<CSheetWindow> gone(window);
    frame->Action(CMainFrame::kTrayExit)->trigger();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gone.isNull());
}

TEST_F(SheetWindowFrame, TrayLoadOpensTheWorkbookInTheWindowOrSaysWhyNot)
{
    struct Case {
        const char* name;
        int visible;
        int version;
    };
    for (const Case& c : {Case{"shown", 1, 15}, Case{"hidden", 0, 15}, Case{"version too new", 1, 99}}) {
        SCOPED_TRACE(c.name);
        ui.Clear();
        const fs::path path = dir / (std::string(c.name) + ".tdx");
        ASSERT_EQ(SaveProjectFile(path.string(), LoggerLinkage(c.visible, c.version)), 1);
        // The frame is in the tray: Load reads the project for the next Run.
        frame->hide();
        if (app.GetLinkageCount() > 0)
            ui.QueueAnswer(platform::kIdYes);
        paths.push_back(path.string());
        frame->Action(CMainFrame::kTrayLoad)->trigger();
        ASSERT_EQ(app.GetProjectPath(), path.string());
        xl = dynamic_cast<CXLRpc*>(app.GetFirstActiveLinkage());
        ASSERT_NE(xl, nullptr);
        if (c.version == 99) {
            ASSERT_FALSE(ui.Messages().empty());
            EXPECT_EQ(ui.Messages().back().caption, "Error");
            EXPECT_NE(ui.Messages().back().text.find("Please install newer excel version"), std::string::npos);
            EXPECT_EQ(xl->AppIsVisible(), 0);
            EXPECT_EQ(Window(), nullptr);
            continue;
        }
        for (const auto& message : ui.Messages())
            EXPECT_EQ(message.caption, "Question") << message.text;  // only whether to reload
        CSheetWindow* window = Window();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->isVisible(), c.visible == 1);
        EXPECT_EQ(frame->Action(CMainFrame::kTrayExcelVisible)->isChecked(), c.visible == 1);
        EXPECT_EQ(window->ShownSheet(), 1);
        EXPECT_EQ(Shown(*window, 1, 1), "Line 4");
        EXPECT_EQ(Shown(*window, 2, 3), kFlow);
        EXPECT_EQ(Shown(*window, 3, 3), kTemp);
        EXPECT_FALSE(frame->isVisible()) << "the frame stays in the tray";
    }
}

} // namespace
} // namespace frametest
