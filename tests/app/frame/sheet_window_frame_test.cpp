// The sheet window in the program: a workbook-logging run with "Excel Visible" shows its rows in
// the window as they arrive, the tray's "Excel Visible" hides and shows it, the rows stay in view
// after Stop and a copy saved from the window holds them; the tray's "Load" opens the project's
// workbook in the window, or says why not.
#include <QAction>
#include <QTableView>

#include "linkage/read_item_parser.h"
#include "linkages/excel/xl_rpc.h"
#include "platform/clock.h"
#include "tests/app/frame/frame_fixture.h"
#include "tests/linkages/excel/xl_test_support.h"
#include "ui/controls/sheet_table_model.h"
#include "ui/controls/sheet_window.h"
#include "ui/controls/tab_ctrl_xp.h"
#include "ui/controls/sheet_window_host.h"

namespace frametest {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFlow = "Press:W[UNSIGNED%5.0|$100]";
constexpr const char* kTemp = "Press:W[SIGNED%3.1|$101]";
constexpr uint32_t kWaitMs = 10000;
constexpr int kLastRow = 20;
// Longer than any test: the window's refresh fires only when a test fires it.
constexpr int kHeldRefreshMs = 3600 * 1000;

class SheetWindowFrame : public FrameFixture {
protected:
    void SetUp() override
    {
        FrameFixture::SetUp();
        // The workbook kind as the program registers it (project files and runs).
        registered = RegisterExcelLinkageKind() == 1;
    }
    void TearDown() override
    {
        FrameFixture::TearDown();
        if (registered) {
            UnregisterLinkageKind(CXLRpc::kSectionName);
            UnregisterLinkageRun(kLinkageExcel);
        }
    }

    // "Logger" logs the flow and temperature of "Press" every second by rows into B3:C20 of a
    // one-sheet template "Data".
    std::unique_ptr<CXLRpc> LoggerLinkage(int visible, int version = 15)
    {
        if (!sim)
            sim = &StartSim();
        CXLAutomation maker;
        maker.SetHandle(9);
        EXPECT_EQ(maker.Attach(nullptr, "Data", 0), 1);
        maker.RangeSetItem(1, 1, "Line 4");
        const fs::path templ = dir / "template.xlsx";
        EXPECT_EQ(maker.Save(templ.string()), 1);
        maker.Abort();

        auto linkage = std::make_unique<CXLRpc>();
        linkage->SetLinkageName("Logger");
        linkage->SetActiveFlag(1);
        linkage->SetExcelVersion(version);
        linkage->SetWorkbookPath(templ.string());
        fs::create_directories(dir / "out");
        linkage->SetOutputFilePath((dir / "out").string());
        linkage->SetOutputFileName("Log_%H%M");
        linkage->SetXLRunTimeVisible(visible);
        auto sheet = std::make_unique<CSheetRange>();
        sheet->LogMethod = 2;
        sheet->LogAreaLeft = 2;
        sheet->LogAreaTop = 3;
        sheet->LogAreaRight = 3;
        sheet->LogAreaBottom = kLastRow;
        sheet->SheetScanTime = 1000;
        sheet->SheetTrgMethod = kSheetPeriodic;
        linkage->AddSheet(std::move(sheet));
        auto hmi = std::make_unique<CHmi>();
        hmi->SetName("Press");
        hmi->SetIPAddress("127.0.0.1");
        hmi->SetPort(sim->Port());
        hmi->SetPassword(kPassword);
        linkage->AddHmi(std::move(hmi));
        int column = 2;
        for (const char* descriptor : {kFlow, kTemp}) {
            auto cell = std::make_unique<MEMCELL>();
            cell->HmiName = "Press";
            cell->Descriptor = descriptor;
            cell->Number1 = column++;
            cell->Number2 = 3;
            cell->TargetIndex = 1;
            linkage->AddLogMem(std::move(cell));
        }
        return linkage;
    }

    void SetWord(const char* descriptor, uint16_t value)
    {
        CHmi* hmi = nullptr;
        std::unique_ptr<tagXCell> cell = ParseReadItem(*xl, descriptor, hmi);
        ASSERT_TRUE(cell && cell->packet.size() >= kAddressRecordSize) << descriptor;
        const uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
        sim->Memory().Write(MakeAddressRecord(std::span(cell->packet.data(), kAddressRecordSize)), bytes);
    }

    // The HMI holds the values from now on; ticks a second apart, each with the tick its read's
    // end asks for, until a row holds the flow: that row (0 when none does). A period's row may be
    // written by either tick, so rows are found, not counted.
    int LogRow(uint16_t flow, int16_t temp)
    {
        SetWord(kFlow, flow);
        SetWord(kTemp, static_cast<uint16_t>(temp));
        const int timer = CRunControl::TimerIdOf(kLinkageExcel);
        std::string text;
        for (int i = 0; i < 10; ++i) {
            clock.Advance(1000);
            if (!frame->Timers().Fire(timer))
                break;
            xl->GetHmi(0)->WaitCacheReady(kWaitMs);
            QCoreApplication::processEvents();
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
    platform::FakeClock clock;
    platform::ScopedClock scopedClock{clock};
    hmisim::HmiSimulator* sim = nullptr;
    CXLRpc* xl = nullptr;
    bool registered = false;
};

TEST_F(SheetWindowFrame, ARunShowsItsRowsInTheWindowWhichTheTrayHidesAndShowsAndWhichStaysAfterStop)
{
    auto linkage = LoggerLinkage(1);
    xl = linkage.get();
    app.AddLinkage(std::move(linkage));
    app.SetProjectNameFromPath((dir / "Plant.tdx").string());
    ShowProject();
    app.Project().SetModifiedFlag(0);
    SetWord(kFlow, 0);
    app.SetLocalHostPortNum(testsupport::FreeTcpPort());
    frame->Run().SetServerAddress("127.0.0.1");
    app.SetAutorun(1);
    frame->Action(CMainFrame::kFileRun)->trigger();
    ASSERT_TRUE(frame->Run().IsRunning()) << LastText();

    CSheetWindow* window = Window();
    ASSERT_NE(window, nullptr);
    // The window refreshes only when the test lets it, however long a row takes to come.
    window->RefreshTimer().setInterval(kHeldRefreshMs);
    EXPECT_TRUE(window->isVisible());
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
        {
            CTelviumApp maker;
            maker.AddLinkage(LoggerLinkage(c.visible, c.version));
            ASSERT_EQ(maker.Project().SaveProject(path.string(), true), 1);
        }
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
