// The window never waits on a data source on its own thread: the Setting page's buttons and the
// checks of Run read it on a worker behind the busy window, the window goes on answering
// meanwhile, and Cancel ends the wait. (A call on the window's thread would abort these tests.)
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "app/progress_dialog.h"
#include "app/telvium_shell.h"
#include "linkage/project.h"
#include "platform/event.h"
#include "linkages/database/tableset.h"
#include "tests/app/frame/database_frame_fixture.h"
#include "ui/pages/odbc_setting_tab_page.h"

namespace {

constexpr int kSettingTab = 1;

class DatabaseWait : public dbframe::TwoDatabaseLinkages {
protected:
    CODBCSettingTabPage& SettingPage()
    {
        EXPECT_TRUE(ClickTab(kSettingTab));
        return *dynamic_cast<CODBCSettingTabPage*>(Hub().GetPage(kSettingTab));
    }
    static std::vector<std::string> ListTexts(const QListWidget& list)
    {
        std::vector<std::string> out;
        for (int i = 0; i < list.count(); ++i)
            out.push_back(list.item(i)->text().toStdString());
        return out;
    }
};

TEST_F(DatabaseWait, TheSettingPagesButtonsReadTheDataSourceBehindTheBusyWindow)
{
    OpenProject();
    auto* line = dynamic_cast<CDBRpc*>(app.FindLinkageByName("Line"));
    ASSERT_NE(line, nullptr);
    CODBCSettingTabPage& page = SettingPage();
    ui.Clear();

    // Each button's read goes through the busy window's wait, which pumps while it looks.
    int pumps = ui.PumpCount();
    auto waited = [&] {
        const bool more = ui.PumpCount() > pumps;
        pumps = ui.PumpCount();
        return more;
    };
    page.OnLoadTables();
    EXPECT_TRUE(waited());
    EXPECT_EQ(ComboTexts(*page.TableBox()), (std::vector<std::string>{"Events", "Shifts"}));

    page.TableBox()->setCurrentText(QStringLiteral("Shifts"));
    page.OnAddTable();
    EXPECT_TRUE(waited());
    EXPECT_EQ(ListTexts(*page.TableList()), (std::vector<std::string>{"Events", "Shifts"})) << LastText();

    Sql("ALTER TABLE \"Events\" ADD COLUMN \"Counter2\" INTEGER");
    page.OnRefresh();
    EXPECT_TRUE(waited());
    EXPECT_EQ(line->FindTableset("Events")->GetColumnCount(), 3);
    EXPECT_EQ(line->FindTableset("Shifts")->GetColumnCount(), 2);
    EXPECT_TRUE(ui.Messages().empty()) << LastText();
    EXPECT_FALSE(frame->BusyWindow()->isVisible());
}

// A wait that comes while a modal dialog is up (the logging wizard reads its data source): the
// busy window takes the clicks, so its Cancel can be reached and ends the wait.
TEST_F(DatabaseWait, UnderAModalDialogTheBusyWindowsCancelCanBeClicked)
{
    OpenProject();
    QDialog wizard(frame.get());
    wizard.setWindowModality(Qt::ApplicationModal);
    wizard.show();
    ASSERT_EQ(QApplication::activeModalWidget(), &wizard);
    platform::Event cancelled;
    QWidget* takesClicks = nullptr;
    ui.pumpEvents = true;
    ui.AtNextPump([&] {
        takesClicks = QApplication::activeModalWidget();
        QTest::mouseClick(frame->BusyWindow()->CancelButton(), Qt::LeftButton);
    });
    const bool finished =
        frame->Run().WaitForWorker("Reading the data source ...", [&] { cancelled.Wait(30000); },
                                   [&] { cancelled.Set(); });
    EXPECT_EQ(takesClicks, frame->BusyWindow());
    EXPECT_FALSE(finished) << "the click on Cancel reached the busy window";
    EXPECT_FALSE(frame->BusyWindow()->isVisible());
    EXPECT_EQ(QApplication::activeModalWidget(), &wizard);
}

// A data source that stops answering: each of Run's waits on it shows the busy window with
// Cancel, the window handles its events meanwhile, and Cancel ends the wait with the Run not
// started and nothing said.
class SilentDatabaseWait : public dbframe::HeldDatabaseLinkages {};

TEST_F(SilentDatabaseWait, RunsChecksWaitBehindTheBusyWindowAndCancelEndsThem)
{
    OpenProject();
    auto* line = dynamic_cast<CDBRpc*>(app.FindLinkageByName("Line"));
    auto* shift = dynamic_cast<CDBRpc*>(app.FindLinkageByName("Shift"));
    ASSERT_TRUE(line && shift);
    line->SetActiveFlag(1);
    shift->SetActiveFlag(0);
    Hold();
    frame->GetProjectTree()->SelectLinkage("Line"); // read again, into the silence
    ASSERT_TRUE(Hub().IsReadingSchema());
    ui.pumpEvents = true;
    PrepareRun();

    // First the wait for the schema read still out, then the settings page's own read.
    for (const char* wait : {"the schema read", "the page's check"}) {
        SCOPED_TRACE(wait);
        ui.Clear();
        bool answered = false;
        QTimer::singleShot(0, frame.get(), [&] { answered = frame->BusyWindow()->isVisible(); });
        bool cancelShown = false;
        ui.AtNextPump([&] {
            cancelShown = frame->BusyWindow()->isVisible() && frame->BusyWindow()->CancelButton()->isVisible();
            EXPECT_FALSE(frame->Action(CMainFrame::kFileSave)->isEnabled()) << "nothing else starts meanwhile";
            frame->BusyWindow()->CancelButton()->click();
        });
        frame->Action(CMainFrame::kFileRun)->trigger();
        EXPECT_TRUE(cancelShown);
        EXPECT_TRUE(answered) << "the window handled its events while Run's check waited";
        EXPECT_FALSE(frame->Run().IsRunning());
        EXPECT_FALSE(Hub().IsReadingSchema());
        EXPECT_FALSE(frame->BusyWindow()->isVisible());
        EXPECT_TRUE(ui.Messages().empty()) << LastText();
        EXPECT_TRUE(frame->Action(CMainFrame::kFileRun)->isEnabled());
    }
    EXPECT_FALSE(proxy->GaveUp());
}

// The program started with /Autorun on a project whose data source is silent from the start:
// the open returns, Run's check waits behind the busy window, and its Cancel ends the wait.
TEST_F(SilentDatabaseWait, AnAutorunOnASilentDataSourceWaitsBehindTheBusyWindowWithCancel)
{
    {
        CProject project;
        ASSERT_EQ(project.OpenProject(path), 1);
        for (int i = 0; i < project.GetLinkageCount(); ++i)
            project.GetLinkage(i)->SetActiveFlag(project.GetLinkage(i)->GetLinkageName() == "Line" ? 1 : 0);
        project.Options().LocalHostPortNum = testsupport::FreeTcpPort();
        ASSERT_EQ(project.SaveProject(path, true), 1);
    }
    Hold();
    ui.pumpEvents = true;
    CTelviumShell shell;
    shell.SetSingleInstanceCheck(false);
    shell.SetAutorunDelay(0);
    bool cancelShown = false;
    std::function<void()> cancelWhenShown = [&] {
        CMainFrame* shown = shell.Frame();
        if (shown && shown->BusyWindow()->isVisible() && shown->BusyWindow()->CancelButton()->isVisible()) {
            cancelShown = true;
            shown->BusyWindow()->CancelButton()->click();
        } else {
            ui.AtNextPump(cancelWhenShown);
        }
    };
    ui.AtNextPump(cancelWhenShown);
    ASSERT_TRUE(shell.InitInstance({path, "/autorun"}));
    CMainFrame& program = *shell.Frame();
    program.Run().SetServerAddress("127.0.0.1");
    ASSERT_TRUE(QTest::qWaitFor([&] { return cancelShown && !program.BusyWindow()->isVisible(); }, 60000))
        << (ui.Messages().empty() ? std::string() : ui.Messages().front().text);
    EXPECT_FALSE(program.Run().IsRunning());
    EXPECT_FALSE(program.View().Hub()->IsReadingSchema());
    EXPECT_TRUE(ui.Messages().empty()) << LastText();
    EXPECT_FALSE(proxy->GaveUp());
    ui.AtNextPump({});
    shell.ExitInstance(0);
}

} // namespace
