// The common ground of the program's window tests: recorded message boxes, a temp folder,
// simulated HMIs on loopback, the application and its window with a file chooser that answers
// from a queue, and the steps a road takes in it: a tab of the hub clicked, a run started from
// the menu, the run's timer fired on the test clock.
#pragma once
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QRadioButton>
#include <QStatusBar>
#include <QString>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/main_frame.h"
#include "app/option_dialog.h"
#include "app/telvium_view.h"
#include "platform/clock.h"
#include "platform/ui_hooks.h"
#include "run/run_control.h"
#include "run/telvium_app.h"
#include "tests/support/frame_linkage_parts.h"
#include "tests/support/test_support.h"
#include "tools/hmisim/hmi_simulator.h"
#include "ui/controls/grid_ctrl.h"
#include "ui/controls/tab_ctrl_sp.h"
#include "ui/pages/input_edit_dialog.h"
#include "ui/pages/main_tab_page.h"

namespace frametest {

inline constexpr const char* kPassword = "1234";
inline constexpr uint32_t kWaitMs = 10000;

// Lets the event loop deliver what is queued (posted events, zero timers), without waiting on time.
inline void Pump(int rounds = 5)
{
    for (int i = 0; i < rounds; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// A combo cell of a grid set as the user picks an entry.
inline void Choose(CGridCtrl& grid, int row, int column, const std::string& text)
{
    grid.SetCurrentCell(row, column);
    grid.ComboSelectionChanged(true, text);
}

// The button of a grid's cell pressed, as the user opens the cell's dialog.
inline void PressCellButton(CGridCtrl& grid, int row, int column)
{
    grid.SetCurrentCell(row, column);
    grid.EditorButtonClicked();
}

// A text typed into a grid's cell as the user does: a click on the cell, the keys, then Enter.
inline void TypeIntoCell(CGridCtrl& grid, int row, int column, const QString& text)
{
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::NoModifier, grid.GetCellRect(row, column).center());
    auto* editor = qobject_cast<QLineEdit*>(grid.OpenEditor());
    ASSERT_NE(editor, nullptr);
    EXPECT_FALSE(editor->isReadOnly());
    editor->selectAll();
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
}

// A tab of the hub clicked as the user does.
inline void ClickTab(CMainTabPage& hub, int tab)
{
    CTabCtrlSP& strip = *hub.TabStrip();
    QTest::mouseClick(&strip, Qt::LeftButton, Qt::NoModifier, strip.TabRect(tab).center());
}

// Waits for the reads the linkage's HMIs have under way.
inline void WaitReads(const CCRpc& linkage)
{
    for (int h = 0; h < linkage.GetHmiCount(); ++h)
        if (linkage.GetHmi(h)->IsCacheReading())
            linkage.GetHmi(h)->WaitCacheReady(kWaitMs);
}

// A project file holding the linkages, written as the program writes it.
template <typename... Linkages>
int SaveProjectFile(const std::string& path, std::unique_ptr<Linkages>... linkages)
{
    CTelviumApp writer;
    (writer.AddLinkage(std::move(linkages)), ...);
    return writer.Project().SaveProject(path, true);
}

// The address-entry dialog as the user fills it: the device and the address typed, Enter. With
// `expectedKind`, the kind the dialog must have chosen from the address it was given.
inline bool EnterAddress(QWidget* parent, AddressEntryRequest& request, const QString& device, const QString& address,
                         int expectedKind = -1)
{
    CInputEditDialog dialog(parent);
    dialog.SetHmi(request.hmi);
    dialog.SetInitialAddress(request.mode, request.address, request.wordFirst);
    dialog.SetController(request.controller);
    dialog.Prepare();
    dialog.show();
    if (expectedKind >= 0) {
        EXPECT_TRUE(dialog.KindButton(expectedKind)->isChecked());
    }
    dialog.DeviceCombo()->setCurrentText(device);
    QTest::keyClicks(dialog.AddressEdit(), address);
    dialog.OnEnter();
    if (dialog.result() != QDialog::Accepted)
        return false;
    request.Take(dialog.Model());
    return true;
}

// The linkage's logged items, then (with `condition`) its conditions, each as the function writes it.
using CellText = std::function<std::string(const MEMCELL&)>;
inline std::vector<std::string> CellTexts(const CCRpc& linkage, const CellText& item, const CellText& condition = {})
{
    std::vector<std::string> texts;
    for (int i = 0; i < linkage.GetLogMemCount(); ++i)
        texts.push_back(item(*linkage.GetLogMem(i)));
    for (int i = 0; condition && i < linkage.GetLogCondCount(); ++i)
        texts.push_back(condition(*linkage.GetLogCond(i)));
    return texts;
}
inline std::string DescriptorOf(const MEMCELL& cell)
{
    return cell.Descriptor;
}

// The files of a folder with that extension (".xlsx").
inline std::vector<std::filesystem::path> FilesWith(const std::filesystem::path& folder, const std::string& extension)
{
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == extension)
            files.push_back(entry.path());
    return files;
}

// Whether a line of a reader's output ends with `tail`.
inline bool AnyLineEndsWith(const std::vector<std::string>& lines, const std::string& tail)
{
    return std::any_of(lines.begin(), lines.end(), [&tail](const std::string& line) {
        return line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
    });
}

// The recorder of message boxes of the road tests. Its pump runs the step given to AtNextPump,
// once, as a click or an answer arriving while the window waits; and where a test asks for it,
// it lets the window handle its events as the program's own hooks do.
class RoadUiHooks : public platform::RecordingUiHooks {
public:
    void PumpMessages() override
    {
        RecordingUiHooks::PumpMessages();
        if (auto step = std::exchange(atNextPump_, nullptr))
            step();
        if (pumpEvents)
            QCoreApplication::processEvents();
    }
    void AtNextPump(std::function<void()> step) { atNextPump_ = std::move(step); }
    bool pumpEvents = false;

private:
    std::function<void()> atNextPump_;
};

class RoadFixture : public ::testing::Test {
protected:
    void TearDown() override
    {
        frame.reset();
        // A read of a data source the window gave up ends before the test's servers go.
        CMainTabPage::EndReadsLeftGoing(WaitDeadline(kWaitMs));
        app.CloseProjectLinkages();
        for (auto& sim : sims)
            sim->Stop();
    }
    // The window, shown; its file chooser answers from `paths`.
    void ShowFrame()
    {
        frame = std::make_unique<CMainFrame>(app);
        frame->SetFileChooser([this](bool save) {
            lastChooserSave = save;
            if (paths.empty())
                return std::string();
            std::string path = paths.front();
            paths.pop_front();
            return path;
        });
        frame->show();
    }
    hmisim::HmiSimulator& StartSim(const std::string& address = "127.0.0.1")
    {
        sims.push_back(std::make_unique<hmisim::HmiSimulator>());
        sims.back()->SetPassword(kPassword);
        EXPECT_TRUE(sims.back()->Start(0, address)) << address;
        return *sims.back();
    }
    std::string LastText() const { return ui.Messages().empty() ? std::string() : ui.Messages().back().text; }

    CMainTabPage& Hub() { return *frame->View().Hub(); }
    // A tab of the shown hub clicked as the user does; whether the hub went there.
    ::testing::AssertionResult ClickTab(int tab)
    {
        frametest::ClickTab(Hub(), tab);
        Pump();
        if (Hub().CurrentTab() == tab)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "still on tab " << Hub().CurrentTab() << ": " << LastText();
    }
    // The next run on a free local port, the stored passwords answering the password question.
    void PrepareRun()
    {
        app.SetLocalHostPortNum(testsupport::FreeTcpPort());
        frame->Run().SetServerAddress("127.0.0.1");
        app.SetAutorun(1);
    }
    // File > Run, prepared so.
    ::testing::AssertionResult StartRun()
    {
        PrepareRun();
        frame->Action(CMainFrame::kFileRun)->trigger();
        if (frame->Run().IsRunning())
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "not running: " << LastText();
    }
    // The test clock moved on, the kind's run timer fired, the linkage's reads waited for;
    // false where the timer was not running.
    bool Tick(platform::FakeClock& clock, int kind, const CCRpc& linkage, int ms)
    {
        // A read an event started meanwhile ends before the clock moves: one under way across
        // the step would be a panel slower than the period, and the run says so.
        WaitReads(linkage);
        clock.Advance(ms);
        if (!frame->Timers().Fire(CRunControl::TimerIdOf(kind)))
            return false;
        WaitReads(linkage);
        return true;
    }

    // 100 ms of the test clock for linkages of several kinds: each kind's timer that runs fires,
    // then their reads are waited for. False when none ran.
    bool TickKinds(platform::FakeClock& clock, const std::vector<const CCRpc*>& linkages)
    {
        for (const CCRpc* linkage : linkages)
            WaitReads(*linkage);
        clock.Advance(100);
        bool any = false;
        for (const CCRpc* linkage : linkages)
            any = frame->Timers().Fire(CRunControl::TimerIdOf(linkage->GetKind())) || any;
        for (const CCRpc* linkage : linkages)
            WaitReads(*linkage);
        return any;
    }
    // Tool > Options from the menu, the dialog filled by `fill` and confirmed; whether it came up.
    bool ConfirmOptions(const std::function<void(COptionDialog&)>& fill)
    {
        bool shown = false;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<COptionDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            shown = true;
            fill(*dialog);
            dialog->accept();
        });
        frame->Action(CMainFrame::kToolOptions)->trigger();
        return shown;
    }
    // The text the status bar shows.
    std::string StatusText() const { return frame->statusBar()->currentMessage().toStdString(); }

    RoadUiHooks ui;
    platform::ScopedUiHooks scopedUi{ui};
    testsupport::TempDir dir;
    std::vector<std::unique_ptr<hmisim::HmiSimulator>> sims;
    CTelviumApp app;
    std::deque<std::string> paths;
    bool lastChooserSave = false;
    std::unique_ptr<CMainFrame> frame;
};

} // namespace frametest
