// The main frame: open, save and close with their questions, the project tree's commands, Run,
// Pause and Stop from the menus and the tray menu with their command states.
#include <QAction>
#include <QListWidget>
#include <QMenuBar>
#include <QMenu>
#include <QTreeWidget>

#include "app/message_dialog.h"
#include "app/output_wnd.h"
#include "app/telvium_view.h"
#include "tests/app/frame/frame_fixture.h"

namespace frametest {
namespace {

using Frame = FrameFixture;

TEST_F(Frame, OpenShowsTheProjectAndSaveWritesItBack)
{
    const std::string path = SavedProject();
    ASSERT_TRUE(frame->OpenProjectFile(path));
    EXPECT_TRUE(frame->IsDocumentOpen());
    EXPECT_EQ(app.GetProjectPath(), path);
    EXPECT_EQ(frame->windowTitle().toStdString(), "Telvium - " + path);
    EXPECT_EQ(frame->View().PageText(), QStringLiteral("Line"));
    ASSERT_EQ(Tree().Root()->childCount(), 1);
    EXPECT_EQ(Tree().Root()->child(0)->text(0), QStringLiteral("Line"));
    EXPECT_EQ(Tree().Root()->child(0)->child(0)->text(0), QStringLiteral("Press"));

    // Opening the project that is open already reads nothing again.
    app.GetLinkage(0)->SetLinkageName("Renamed in memory");
    EXPECT_TRUE(frame->OpenProjectFile(path));
    EXPECT_EQ(app.GetLinkage(0)->GetLinkageName(), "Renamed in memory");

    // Save As writes another file and leaves the changes marked; Save clears them.
    app.GetLinkage(0)->SetModified(1);
    const std::string copy = (dir / "copy.tdx").string();
    paths.push_back(copy);
    EXPECT_TRUE(frame->OnFileSaveAs());
    EXPECT_TRUE(lastChooserSave);
    EXPECT_TRUE(std::filesystem::exists(copy));
    EXPECT_TRUE(app.Project().IsModified());
    EXPECT_TRUE(frame->OnFileSave());
    EXPECT_FALSE(app.Project().IsModified());
    EXPECT_TRUE(ui.Messages().empty());
}

TEST_F(Frame, FailedOpenLeavesTheOpenProjectAsItWas)
{
    const std::string path = SavedProject();
    ASSERT_TRUE(frame->OpenProjectFile(path));
    const QString title = frame->windowTitle();
    const std::string junk = (dir / "junk.tdx").string();
    testsupport::WriteFile(junk, "not a project at all");

    paths.push_back(junk);
    frame->OnFileOpen();
    EXPECT_FALSE(ui.Messages().empty());
    EXPECT_EQ(app.GetProjectPath(), path);
    EXPECT_EQ(frame->windowTitle(), title);
    ASSERT_EQ(app.GetLinkageCount(), 1);
    EXPECT_EQ(frame->View().CurrentLinkage(), app.GetLinkage(0));
    EXPECT_EQ(Tree().Root()->child(0)->text(0), QStringLiteral("Line"));
}

TEST_F(Frame, CloseAsksAboutChangesAndCancelOrAFailedSaveKeepsTheProject)
{
    const std::string path = SavedProject();
    ASSERT_TRUE(frame->OpenProjectFile(path));
    app.GetLinkage(0)->SetModified(1);

    ui.QueueAnswer(platform::kIdCancel);
    EXPECT_FALSE(frame->CloseProject());
    EXPECT_EQ(Captions(), std::vector<std::string>{"Question"});
    EXPECT_EQ(app.GetLinkageCount(), 1);

    // Yes with a path that cannot be written: the failure is shown and nothing is closed.
    ui.Clear();
    app.SetProjectPath((dir / "missing" / "deeper" / "plant.tdx").string());
    ui.QueueAnswer(platform::kIdYes);
    EXPECT_FALSE(frame->CloseProject());
    ASSERT_EQ(ui.MessageCount(), 2u);
    EXPECT_EQ(app.GetLinkageCount(), 1);
    EXPECT_TRUE(frame->IsDocumentOpen());

    // Closing the window the same way keeps the program running.
    ui.Clear();
    ui.QueueAnswer(platform::kIdCancel);
    EXPECT_FALSE(frame->close());
    EXPECT_TRUE(frame->isVisible());

    // No: closed without saving.
    ui.Clear();
    app.SetProjectPath(path);
    ui.QueueAnswer(platform::kIdNo);
    EXPECT_TRUE(frame->CloseProject());
    EXPECT_EQ(app.GetLinkageCount(), 0);
    EXPECT_TRUE(app.GetProjectPath().empty());
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("Telvium"));
    EXPECT_EQ(Tree().Root()->childCount(), 0);
    EXPECT_EQ(frame->View().CurrentLinkage(), nullptr);
}

TEST_F(Frame, SaveOfANewProjectAsksForAPathAndCancelKeepsTheChanges)
{
    // A linkage its node page takes: one HMI.
    AddHmi(*AddLinkage("Line"), "Press", StartSim());
    ShowProject();
    app.GetLinkage(0)->SetModified(1);
    EXPECT_FALSE(frame->OnFileSave());
    EXPECT_TRUE(lastChooserSave);
    EXPECT_TRUE(app.Project().IsModified());

    const std::string path = (dir / "new.tdx").string();
    paths.push_back(path);
    EXPECT_TRUE(frame->OnFileSave());
    EXPECT_FALSE(app.Project().IsModified());
    EXPECT_EQ(app.GetProjectPath(), path);
    // New with nothing changed closes without a question.
    frame->OnFileNew();
    EXPECT_TRUE(ui.Messages().empty());
    EXPECT_EQ(app.GetLinkageCount(), 0);
    EXPECT_TRUE(frame->IsDocumentOpen());
}

TEST_F(Frame, TreeShowsLinkagesAndHmisAndItsButtonsFollowTheSelection)
{
    hmisim::HmiSimulator& sim = StartSim();
    CFrameLinkage* line = AddLinkage("Line");
    AddHmi(*line, "Press", sim);
    AddHmi(*line, "Oven", StartSim());
    CFrameLinkage* spare = AddLinkage("Spare", 0, kLinkageDatabaseEx);
    AddHmi(*spare, "Packer", sim);
    ShowProject();

    QTreeWidgetItem* root = Tree().Root();
    ASSERT_EQ(root->childCount(), 2);
    EXPECT_EQ(root->text(0), QStringLiteral("Telvium"));
    EXPECT_EQ(root->child(0)->childCount(), 2);
    EXPECT_EQ(root->child(1)->childCount(), 1);
    EXPECT_EQ(Tree().Tree()->currentItem(), root->child(0));

    // The root selected: every linkage command is off.
    Tree().Tree()->setCurrentItem(root);
    for (QAction* action : {Tree().ActiveAction(), Tree().RenameAction(), Tree().RemoveAction(), Tree().UpdateAction()})
        EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();

    // A double click on an HMI shows its linkage; Active turns the other one on.
    Tree().OnDoubleClick(root->child(1));
    EXPECT_EQ(frame->View().CurrentLinkage(), spare);
    Tree().Tree()->setCurrentItem(root->child(1));
    EXPECT_TRUE(Tree().ActiveAction()->isEnabled());
    EXPECT_FALSE(Tree().ActiveAction()->isChecked());
    // Update is for database logging only, not for database exchange.
    EXPECT_FALSE(Tree().UpdateAction()->isEnabled());
    EXPECT_EQ(CProjectTreeWnd::ImageOf(*spare), 12);
    Tree().ActiveAction()->trigger();
    EXPECT_EQ(spare->GetActiveFlag(), 1);
    EXPECT_TRUE(app.Project().IsModified());
    EXPECT_EQ(CProjectTreeWnd::ImageOf(*spare), 13);
    Tree().OnDoubleClick(root->child(0)->child(1));
    EXPECT_EQ(frame->View().CurrentLinkage(), line);
    Tree().Tree()->setCurrentItem(root->child(0));
    EXPECT_TRUE(Tree().UpdateAction()->isEnabled());
}

TEST_F(Frame, ActiveIsRefusedForTheLinkageThatHoldsTheClockSource)
{
    hmisim::HmiSimulator& sim = StartSim();
    CFrameLinkage* line = AddLinkage("Line");
    AddHmi(*line, "Press", sim);
    ShowProject();
    app.Options().NeedSynchro = 1;
    app.SetSyncFromRpc("Line");
    app.SetSyncFromHMI("Press");
    Tree().OnActive();
    EXPECT_EQ(line->GetActiveFlag(), 1);
    ASSERT_EQ(ui.MessageCount(), 1u);
    EXPECT_NE(LastText().find("This Line contains HMI"), std::string::npos);
    // Turning it on again is allowed.
    line->SetActiveFlag(0);
    Tree().OnActive();
    EXPECT_EQ(line->GetActiveFlag(), 1);
}

TEST_F(Frame, RenameKeepsNamesUnique)
{
    AddLinkage("Line");
    AddLinkage("Spare");
    ShowProject();
    QTreeWidgetItem* node = Tree().Root()->child(1);
    Tree().Tree()->setCurrentItem(node);
    struct Case {
        const char* typed;
        const char* expected;
        bool refused;
    } cases[] = {{"Line", "Spare", true}, {"", "Spare", true}, {"Spare", "Spare", false}, {"Packing", "Packing", false}};
    for (const Case& c : cases) {
        ui.Clear();
        Tree().OnRename();
        node->setText(0, QString::fromUtf8(c.typed));
        EXPECT_EQ(app.GetLinkage(1)->GetLinkageName(), c.expected) << c.typed;
        EXPECT_EQ(node->text(0).toStdString(), c.expected) << c.typed;
        EXPECT_EQ(ui.MessageCount(), c.refused ? 1u : 0u) << c.typed;
        if (c.refused) {
            EXPECT_EQ(LastText(), app.LoadText(172));
        }
        // A changed text ends the edit.
        if (std::string(c.typed) != "Spare") {
            EXPECT_FALSE(node->flags() & Qt::ItemIsEditable) << c.typed;
        }
    }
}

TEST_F(Frame, RemoveAsksAndTheLastOneClosesTheProject)
{
    hmisim::HmiSimulator& sim = StartSim();
    AddHmi(*AddLinkage("Line"), "Press", sim);
    AddHmi(*AddLinkage("Spare"), "Press", sim);
    ShowProject();
    app.SetProjectPath((dir / "plant.tdx").string());
    Tree().OnDoubleClick(Tree().Root()->child(1));
    CCRpc* spare = app.GetLinkage(1);
    ASSERT_EQ(frame->View().CurrentLinkage(), spare);

    Tree().Tree()->setCurrentItem(Tree().Root()->child(1));
    ui.QueueAnswer(platform::kIdNo);
    Tree().OnRemove();
    EXPECT_EQ(app.GetLinkageCount(), 2);

    ui.QueueAnswer(platform::kIdYes);
    Tree().OnRemove();
    ASSERT_EQ(app.GetLinkageCount(), 1);
    // Nothing shows the removed linkage any more; the first one is shown.
    EXPECT_EQ(frame->View().CurrentLinkage(), app.GetLinkage(0));
    EXPECT_EQ(Tree().LastShown(), app.GetLinkage(0));
    EXPECT_EQ(Tree().Root()->childCount(), 1);

    // The last one: a second question, then the project closes (its changes were answered No).
    ui.Clear();
    Tree().Tree()->setCurrentItem(Tree().Root()->child(0));
    ui.QueueAnswer(platform::kIdYes);
    ui.QueueAnswer(platform::kIdNo);
    Tree().OnRemove();
    EXPECT_EQ(app.GetLinkageCount(), 1) << "the second question said No";
    ui.Clear();
    ui.QueueAnswer(platform::kIdYes);
    ui.QueueAnswer(platform::kIdYes);
    ui.QueueAnswer(platform::kIdNo); // do not save the changes
    Tree().OnRemove();
    EXPECT_EQ(app.GetLinkageCount(), 0);
    EXPECT_TRUE(app.GetProjectPath().empty());
    EXPECT_FALSE(frame->IsDocumentOpen());
    EXPECT_EQ(frame->View().CurrentLinkage(), nullptr);
}

TEST_F(Frame, RunPauseStopFromTheMenusAndTheTrayWithTheirStates)
{
    const std::string path = SavedProject();
    ASSERT_TRUE(frame->OpenProjectFile(path));
    app.SetLocalHostPortNum(testsupport::FreeTcpPort());
    frame->Run().SetServerAddress("127.0.0.1");
    // Stored passwords answer the password question.
    app.SetAutorun(1);
    QMenu* tray = frame->TrayMenu();
    auto action = [this](int id) { return frame->Action(id); };

    emit tray->aboutToShow();
    EXPECT_TRUE(action(CMainFrame::kTrayRun)->isEnabled());
    EXPECT_FALSE(action(CMainFrame::kTrayStop)->isEnabled());
    EXPECT_FALSE(action(CMainFrame::kTrayPause)->isEnabled());
    EXPECT_TRUE(action(CMainFrame::kTrayExit)->isEnabled());
    EXPECT_FALSE(action(CMainFrame::kTrayExcelVisible)->isVisible());
    // The frame is on the screen: Setting is not offered.
    EXPECT_FALSE(action(CMainFrame::kTraySetting)->isEnabled());

    action(CMainFrame::kFileRun)->trigger();
    ASSERT_TRUE(frame->Run().IsRunning());
    EXPECT_TRUE(ui.Messages().empty()) << LastText();
    // No notification area offscreen: the frame waits on the task bar, and its File menu
    // carries Pause and Stop.
    EXPECT_FALSE(frame->IsFrameVisible());
    EXPECT_TRUE(frame->isMinimized());
    QMenu* file = frame->menuBar()->actions().value(0)->menu();
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->actions().contains(action(CMainFrame::kTrayStop)));
    EXPECT_TRUE(frame->TrayAnimating());
    EXPECT_TRUE(frame->Timers().IsSet(CRunControl::TimerIdOf(kFrameKind)));
    EXPECT_TRUE(Connected(app.GetLinkage(0)->GetHmi(0)));

    emit tray->aboutToShow();
    EXPECT_FALSE(action(CMainFrame::kTrayRun)->isEnabled());
    EXPECT_TRUE(action(CMainFrame::kTrayStop)->isEnabled());
    EXPECT_TRUE(action(CMainFrame::kTrayPause)->isEnabled());
    EXPECT_EQ(action(CMainFrame::kTrayPause)->text(), QStringLiteral("Pause"));
    EXPECT_FALSE(action(CMainFrame::kTrayLoad)->isEnabled());
    EXPECT_FALSE(action(CMainFrame::kTrayExit)->isEnabled());
    EXPECT_FALSE(action(CMainFrame::kTraySetting)->isEnabled());
    EXPECT_FALSE(action(CMainFrame::kFileOpen)->isEnabled());
    EXPECT_FALSE(Tree().RemoveAction()->isEnabled());

    // The animation walks while running.
    frame->AnimateTray();
    const int first = frame->TrayFrameIndex();
    frame->AnimateTray();
    EXPECT_EQ(frame->TrayFrameIndex(), (first + 1) % 6);

    action(CMainFrame::kTrayPause)->trigger();
    EXPECT_TRUE(frame->Run().IsPaused());
    emit tray->aboutToShow();
    EXPECT_EQ(action(CMainFrame::kTrayPause)->text(), QStringLiteral("Resume"));
    action(CMainFrame::kTrayPause)->trigger();
    EXPECT_FALSE(frame->Run().IsPaused());

    action(CMainFrame::kTrayStop)->trigger();
    EXPECT_FALSE(frame->Run().IsRunning());
    EXPECT_EQ(frame->Timers().Count(), 0u);
    emit tray->aboutToShow();
    EXPECT_TRUE(action(CMainFrame::kTrayRun)->isEnabled());
    EXPECT_TRUE(action(CMainFrame::kTraySetting)->isEnabled());
    // The resting frame while nothing runs.
    frame->AnimateTray();
    EXPECT_EQ(frame->TrayFrameIndex(), 1);

    // The tray's Run and its Setting.
    action(CMainFrame::kTrayRun)->trigger();
    EXPECT_TRUE(frame->Run().IsRunning());
    frame->OnTrayNotify(CMainFrame::TrayClick::kDoubleClick);
    EXPECT_FALSE(frame->IsFrameVisible()) << "no settings while running";
    action(CMainFrame::kTrayStop)->trigger();
    frame->OnTrayNotify(CMainFrame::TrayClick::kDoubleClick);
    EXPECT_TRUE(frame->IsFrameVisible());
    EXPECT_EQ(frame->Run().GetShownFromTray(), 1);
    // Shown from the tray: a right click warns instead of offering the menu.
    frame->OnTrayNotify(CMainFrame::TrayClick::kRightButton);
    EXPECT_EQ(LastText(), app.LoadText(107));
}

TEST_F(Frame, ClosingTheWindowDuringARunStopsItFirst)
{
    const std::string path = SavedProject();
    ASSERT_TRUE(frame->OpenProjectFile(path));
    app.SetLocalHostPortNum(testsupport::FreeTcpPort());
    frame->Run().SetServerAddress("127.0.0.1");
    app.SetAutorun(1);
    frame->OnFileRun();
    ASSERT_TRUE(frame->Run().IsRunning());
    // The close deletes the linkages; a run still going would leave threads on freed HMIs.
    EXPECT_TRUE(frame->close());
    EXPECT_FALSE(frame->Run().IsRunning());
    EXPECT_FALSE(frame->Run().IsServerListening());
    EXPECT_EQ(frame->Timers().Count(), 0u);
    EXPECT_EQ(app.GetLinkageCount(), 0);
}

TEST_F(Frame, RunCancelledAtThePasswordQuestionStartsNothing)
{
    const std::string path = SavedProject();
    ASSERT_TRUE(frame->OpenProjectFile(path));
    app.SetLocalHostPortNum(testsupport::FreeTcpPort());
    // The dialog comes up (no autorun); cancel it as a user would.
    QTimer::singleShot(0, [] {
        if (QWidget* dialog = QApplication::activeModalWidget())
            static_cast<QDialog*>(dialog)->reject();
    });
    frame->OnFileRun();
    EXPECT_FALSE(frame->Run().IsRunning());
    EXPECT_FALSE(frame->Run().IsServerListening());
    EXPECT_TRUE(frame->IsFrameVisible());
}

TEST_F(Frame, RuntimeMessagesFromAWorkerThreadReachTheWindow)
{
    CMessageDialog& window = *frame->MessageWindow();
    std::thread worker([&window] {
        window.UpdateHmiList(1, 0, "Press", "127.0.0.1");
        window.UpdateHmiList(0, 0, "Oven", "127.0.0.2");
    });
    worker.join();
    // The rows are there at once; the window follows on the user-interface thread.
    EXPECT_EQ(window.Rows(1).size(), 1u);
    Pump();
    EXPECT_TRUE(window.isVisible());
    std::thread remover([&window] {
        window.UpdateHmiList(1, 1, "Press", "127.0.0.1");
        window.UpdateHmiList(0, 1, "Oven", "127.0.0.2");
    });
    remover.join();
    Pump();
    EXPECT_FALSE(window.isVisible());
}

TEST_F(Frame, OutputPaneHasItsOneLineAndCopyAndClearOnlySaySo)
{
    COutputWnd& output = *frame->OutputPane();
    ASSERT_EQ(output.List()->count(), 1);
    EXPECT_EQ(output.List()->item(0)->text(), QStringLiteral("Telvium Initialize ..."));
    output.CopyAction()->trigger();
    output.ClearAction()->trigger();
    ASSERT_EQ(ui.MessageCount(), 2u);
    EXPECT_EQ(ui.Messages()[0].text, "Copy output");
    EXPECT_EQ(ui.Messages()[1].text, "Clear output");
    EXPECT_EQ(output.List()->count(), 1);
    output.HideAction()->trigger();
    EXPECT_FALSE(output.isVisible());
}

TEST_F(Frame, MenusOfferOnlyWhatWorksAndTheLookIsKept)
{
    frame->UpdateCommandStates();
    for (int id : {CMainFrame::kWizardExcel, CMainFrame::kWizardOdbc, CMainFrame::kWizardRecipe,
                   CMainFrame::kToolOptions, CMainFrame::kToolShortcut})
        EXPECT_FALSE(frame->Action(id)->isEnabled()) << id;
    EXPECT_FALSE(frame->Action(CMainFrame::kFileSave)->isEnabled()) << "no document";
    EXPECT_FALSE(frame->Action(CMainFrame::kFileRun)->isEnabled());
    // The side tools are not part of this system: a message, never a crash.
    frame->OnUpdateFirmware();
    ASSERT_EQ(ui.MessageCount(), 1u);
    EXPECT_NE(LastText().find("Reflasher"), std::string::npos);

    frame->OnApplicationLook(CMainFrame::kLookAqua);
    frame->close();
    frame.reset();
    CMainFrame again(app);
    EXPECT_EQ(again.CurrentLook(), CMainFrame::kLookAqua);
    EXPECT_TRUE(again.Action(CMainFrame::kLookAqua)->isChecked());
}

} // namespace
} // namespace frametest
