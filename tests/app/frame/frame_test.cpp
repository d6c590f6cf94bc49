// The main frame: open, save and close with their questions, the project tree's commands, Run,
// Pause and Stop from the menus and the tray menu with their command states.
#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <filesystem>
#include <functional>
#include <QListWidget>
#include <QMenuBar>
#include <QMenu>
#include <QSettings>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>

#include "app/message_dialog.h"
#include "app/new_project_dialog.h"
#include "app/output_wnd.h"
#include "app/register_kinds.h"
#include "app/telvium_view.h"
#include "tests/app/frame/frame_fixture.h"

namespace frametest {
namespace {

using Frame = FrameFixture;

// The panes and the page area as the frame lays them out, shown maximised as the program starts.
void ExpectDefaultLayout(CMainFrame& frame)
{
    QWidget& project = *frame.ProjectPane();
    QWidget& output = *frame.OutputPane();
    QWidget& pages = *frame.centralWidget();
    EXPECT_EQ(frame.dockWidgetArea(frame.ProjectPane()), Qt::LeftDockWidgetArea);
    EXPECT_EQ(frame.dockWidgetArea(frame.OutputPane()), Qt::BottomDockWidgetArea);
    EXPECT_NEAR(project.width(), CMainFrame::kProjectPaneWidth, 8);
    EXPECT_NEAR(output.height(), CMainFrame::kOutputPaneHeight, 8);
    // The project pane runs down the whole left side, the output pane lies under the pages.
    EXPECT_EQ(project.x(), 0);
    EXPECT_GE(project.geometry().bottom(), output.geometry().bottom());
    EXPECT_GT(output.x(), project.geometry().right());
    EXPECT_TRUE(pages.isVisible());
    EXPECT_GT(pages.x(), project.geometry().right());
    EXPECT_LT(pages.geometry().bottom(), output.y());
    EXPECT_GE(pages.width(), frame.width() - CMainFrame::kProjectPaneWidth - 20);
    EXPECT_GE(pages.height(), frame.height() / 2);
}

TEST_F(Frame, AFreshSettingsStoreGivesTheDefaultLayoutAndAChangedOneIsKept)
{
    frame->showMaximized();
    Pump();
    {
        SCOPED_TRACE("no project");
        ExpectDefaultLayout(*frame);
    }
    const std::string path = SavedProject();
    ASSERT_TRUE(frame->OpenProjectFile(path));
    Pump();
    {
        SCOPED_TRACE("project open");
        ExpectDefaultLayout(*frame);
    }

    // A layout the user changed is there at the next start.
    frame->resizeDocks({frame->ProjectPane()}, {320}, Qt::Horizontal);
    Pump();
    const int width = frame->ProjectPane()->width();
    ASSERT_GT(width, 300);
    EXPECT_TRUE(frame->close());
    frame = std::make_unique<CMainFrame>(app);
    frame->showMaximized();
    Pump();
    EXPECT_EQ(frame->ProjectPane()->width(), width);

    // One saved by a build without a layout version is not taken over.
    QSettings(CMainFrame::kSettingsOrganisation, CMainFrame::kSettingsApplication)
        .setValue(QStringLiteral("Workspace/State"), frame->saveState());
    frame.reset();
    frame = std::make_unique<CMainFrame>(app);
    frame->showMaximized();
    Pump();
    SCOPED_TRACE("unversioned layout");
    ExpectDefaultLayout(*frame);
}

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

// The recent-file entries of the File menu as the user sees them, and the settings' keys.
std::vector<std::string> RecentMenu(CMainFrame& frame)
{
    std::vector<std::string> out;
    for (int i = 0; i < CMainFrame::kRecentFileCount; ++i)
        if (QAction* entry = frame.Action(CMainFrame::kFileMru1 + i); entry->isVisible())
            out.push_back(entry->text().toStdString());
    return out;
}

std::vector<std::string> RecentKeys()
{
    QSettings settings(CMainFrame::kSettingsOrganisation, CMainFrame::kSettingsApplication);
    settings.beginGroup(QStringLiteral("Recent File List"));
    std::vector<std::string> out;
    for (const QString& key : settings.childKeys())
        out.push_back(key.toStdString() + "=" + settings.value(key).toString().toStdString());
    return out;
}

TEST_F(Frame, RecentFilesKeepTheLastFourProjectsAndAMissingOneLeavesWithAMessage)
{
    EXPECT_TRUE(RecentMenu(*frame).empty());
    const std::string first = SavedProject("p1.tdx");
    std::vector<std::string> projects{first};
    for (const char* name : {"p2.tdx", "p3.tdx", "p4.tdx", "p5.tdx"}) {
        projects.push_back((dir / name).string());
        std::filesystem::copy_file(first, projects.back());
    }
    for (const std::string& path : projects)
        ASSERT_TRUE(frame->OpenProjectFile(path));
    // Newest first; the oldest of five fell off.
    const std::vector<std::string> four{projects[4], projects[3], projects[2], projects[1]};
    EXPECT_EQ(frame->RecentFiles(), four);
    EXPECT_EQ(RecentMenu(*frame), (std::vector<std::string>{"&1 " + four[0], "&2 " + four[1], "&3 " + four[2],
                                                             "&4 " + four[3]}));
    EXPECT_EQ(RecentKeys(), (std::vector<std::string>{"File1=" + four[0], "File2=" + four[1], "File3=" + four[2],
                                                       "File4=" + four[3]}));

    // An entry opens its project and comes to the top, once; Save As adds the new file.
    frame->Action(CMainFrame::kFileMru1 + 2)->trigger();
    EXPECT_EQ(app.GetProjectPath(), projects[2]);
    EXPECT_EQ(frame->RecentFiles(), (std::vector<std::string>{projects[2], projects[4], projects[3], projects[1]}));
    const std::string copy = (dir / "copy.tdx").string();
    paths.push_back(copy);
    ASSERT_TRUE(frame->OnFileSaveAs());
    EXPECT_EQ(frame->RecentFiles(), (std::vector<std::string>{copy, projects[2], projects[4], projects[3]}));

    // The next start reads the list back.
    frame.reset();
    frame = std::make_unique<CMainFrame>(app);
    EXPECT_EQ(frame->RecentFiles(), (std::vector<std::string>{copy, projects[2], projects[4], projects[3]}));

    // A file gone since: a message naming it, and it leaves the list and the settings; the open
    // project stays.
    ASSERT_TRUE(frame->OpenProjectFile(projects[3]));
    std::filesystem::remove(projects[4]);
    ui.Clear();
    frame->Action(CMainFrame::kFileMru1 + 3)->trigger();
    ASSERT_EQ(ui.MessageCount(), 1u);
    EXPECT_EQ(ui.Messages()[0].caption, "Error");
    EXPECT_NE(LastText().find(projects[4]), std::string::npos) << LastText();
    EXPECT_EQ(app.GetProjectPath(), projects[3]);
    EXPECT_EQ(frame->RecentFiles(), (std::vector<std::string>{projects[3], copy, projects[2]}));
    EXPECT_EQ(RecentKeys(), (std::vector<std::string>{"File1=" + projects[3], "File2=" + copy, "File3=" + projects[2]}));
    EXPECT_EQ(RecentMenu(*frame).size(), 3u);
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
    // New with nothing changed closes without a question; a cancelled New dialog changes nothing.
    frame->SetWizardRunner([](QDialog&) { return false; });
    frame->OnFileNew();
    EXPECT_EQ(app.GetLinkageCount(), 1);
    EXPECT_EQ(app.GetProjectPath(), path);
    const std::string fresh = (dir / "fresh" / "Fresh.tdx").string();
    frame->SetWizardRunner([&](QDialog& shown) {
        auto& dialog = dynamic_cast<CNewProjectDialog&>(shown);
        EXPECT_TRUE(dialog.AddBox()->isChecked());
        dialog.AddBox()->click();
        dialog.KindList()->setCurrentRow(2); // a recipe linkage: no wizard pages
        dialog.NameEdit()->setText(QStringLiteral("Fresh"));
        dialog.LocationEdit()->setText(QString::fromStdString((dir / "fresh").string()));
        return dialog.TryOk();
    });
    frame->OnFileNew();
    EXPECT_TRUE(ui.Messages().empty());
    ASSERT_EQ(app.GetLinkageCount(), 1);
    EXPECT_EQ(app.GetLinkage(0)->GetKind(), kLinkageRecipe);
    EXPECT_TRUE(frame->IsDocumentOpen());
    // Saved where the dialog said, its folder made.
    EXPECT_EQ(app.GetProjectPath(), fresh);
    EXPECT_TRUE(std::filesystem::is_regular_file(fresh));
    EXPECT_FALSE(app.Project().IsModified());

    // A new project whose wizard is cancelled: the old one closed, nothing made, no path kept.
    frame->SetWizardRunner([&](QDialog& shown) {
        if (auto* dialog = dynamic_cast<CNewProjectDialog*>(&shown)) {
            dialog->AddBox()->click();
            dialog->KindList()->setCurrentRow(1);
            dialog->NameEdit()->setText(QStringLiteral("Never"));
            dialog->LocationEdit()->setText(QString::fromStdString((dir / "never").string()));
            return dialog->TryOk();
        }
        return false;
    });
    frame->OnFileNew();
    EXPECT_EQ(app.GetLinkageCount(), 0);
    EXPECT_TRUE(app.GetProjectPath().empty());
    EXPECT_FALSE(std::filesystem::exists(dir / "never"));
}

TEST_F(Frame, NewProjectOverAnExistingProjectFileAsksBeforeReplacingIt)
{
    // The new project's recipe linkage is read back.
    RegisterLinkageKinds();
    std::filesystem::create_directories(dir / "plant");
    const std::string path = SavedProject("plant/Plant.tdx");
    ASSERT_TRUE(frame->OpenProjectFile(path));
    const std::string before = testsupport::ReadFile(path);
    ASSERT_FALSE(before.empty());

    // A new project with a recipe linkage (no wizard pages); the dialog's answer is kept.
    bool accepted = false;
    QString nameAfter;
    auto newProject = [&](const QString& name, const std::string& folder) {
        frame->SetWizardRunner([&, name, folder](QDialog& shown) {
            auto& dialog = dynamic_cast<CNewProjectDialog&>(shown);
            dialog.AddBox()->click();
            dialog.KindList()->setCurrentRow(2);
            dialog.NameEdit()->setText(name);
            dialog.LocationEdit()->setText(QString::fromStdString((dir / folder).string()));
            accepted = dialog.TryOk();
            nameAfter = dialog.NameEdit()->text();
            return accepted;
        });
        frame->OnFileNew();
    };

    // No: back in the dialog with the name, the file and the open project untouched.
    ui.Clear();
    ui.QueueAnswer(platform::kIdNo);
    newProject(QStringLiteral("Plant"), "plant");
    EXPECT_FALSE(accepted);
    EXPECT_EQ(nameAfter, QStringLiteral("Plant"));
    ASSERT_EQ(ui.MessageCount(), 1u);
    EXPECT_EQ(ui.Messages()[0].text, "The " + path + " file is exist !! Could you want to overwrite it (y/n) ?");
    EXPECT_EQ(testsupport::ReadFile(path), before);
    ASSERT_EQ(app.GetLinkageCount(), 1);
    EXPECT_EQ(app.GetLinkage(0)->GetLinkageName(), "Line");
    EXPECT_EQ(app.GetProjectPath(), path);

    // Yes: the new project takes the file.
    ui.Clear();
    ui.QueueAnswer(platform::kIdYes);
    newProject(QStringLiteral("Plant"), "plant");
    EXPECT_TRUE(accepted);
    EXPECT_EQ(ui.MessageCount(), 1u);
    EXPECT_NE(testsupport::ReadFile(path), before);
    frame->OnFileClose();
    ASSERT_TRUE(frame->OpenProjectFile(path));
    ASSERT_EQ(app.GetLinkageCount(), 1);
    EXPECT_EQ(app.GetLinkage(0)->GetKind(), kLinkageRecipe);

    // A name that is not taken asks nothing.
    ui.Clear();
    newProject(QStringLiteral("Other"), "other");
    EXPECT_TRUE(accepted);
    EXPECT_TRUE(ui.Messages().empty()) << LastText();
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "other" / "Other.tdx"));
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

// What a user sees of the active flag: the node's kind picture in colour or grey, and the
// Active button pressed or not, also after a click on that button.
TEST_F(Frame, ActiveShowsInTheNodesPictureAndTheButton)
{
    const auto coloured = [](const QTreeWidgetItem* node) {
        const QImage image = node->icon(0).pixmap(16, 16).toImage();
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                if (pixel.alpha() > 128 && pixel.hsvSaturation() > 60)
                    return true;
            }
        return false;
    };
    AddLinkage("Book", 1);
    CFrameLinkage* spare = AddLinkage("Spare", 0);
    ShowProject();
    QTreeWidgetItem* book = Tree().Root()->child(0);
    QTreeWidgetItem* spareNode = Tree().Root()->child(1);
    EXPECT_TRUE(coloured(book));
    EXPECT_FALSE(coloured(spareNode));
    EXPECT_TRUE(Tree().ActiveAction()->isChecked()) << "the shown linkage is active";

    auto* bar = Tree().findChild<QToolBar*>();
    ASSERT_NE(bar, nullptr);
    QWidget* button = bar->widgetForAction(Tree().ActiveAction());
    ASSERT_NE(button, nullptr);
    Tree().Tree()->setCurrentItem(spareNode);
    EXPECT_FALSE(Tree().ActiveAction()->isChecked());
    for (int active : {1, 0}) {
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(spare->GetActiveFlag(), active);
        EXPECT_EQ(coloured(spareNode), active == 1);
        EXPECT_EQ(Tree().ActiveAction()->isChecked(), active == 1);
        EXPECT_EQ(coloured(book), true) << "the other node keeps its picture";
    }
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
    PrepareRun();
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
    EXPECT_FALSE(frame->TrayAnimating()) << "no icon to animate";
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

// Offscreen there is no notification area: a run, its pause and its end leave no timer of the
// window's own, only the kind's tick while it runs.
TEST_F(Frame, NoTrayTimerWakesTheWindowWhereNoIconIsShown)
{
    ASSERT_TRUE(frame->OpenProjectFile(SavedProject()));
    PrepareRun();
    ASSERT_FALSE(CMainFrame::TrayAvailable());
    const int tick = CRunControl::TimerIdOf(kFrameKind);
    struct Step {
        int command;
        bool running, paused;
        size_t timers;
    };
    for (const Step& step : {Step{CMainFrame::kFileRun, true, false, 1}, Step{CMainFrame::kTrayPause, false, true, 0},
                             Step{CMainFrame::kTrayPause, true, false, 1}, Step{CMainFrame::kTrayStop, false, false, 0},
                             Step{CMainFrame::kTrayRun, true, false, 1}}) {
        SCOPED_TRACE(step.command);
        frame->Action(step.command)->trigger();
        ASSERT_EQ(frame->Run().IsRunning(), step.running) << LastText();
        ASSERT_EQ(frame->Run().IsPaused(), step.paused);
        EXPECT_FALSE(frame->TrayAnimating());
        EXPECT_EQ(frame->Timers().Count(), step.timers);
        EXPECT_EQ(frame->Timers().IsSet(tick), step.timers == 1);
    }
    frame->Action(CMainFrame::kTrayStop)->trigger();
    EXPECT_FALSE(frame->TrayAnimating());
    EXPECT_EQ(frame->Timers().Count(), 0u);
}

TEST_F(Frame, ClosingTheWindowDuringARunStopsItFirst)
{
    ASSERT_NO_FATAL_FAILURE(RunSavedProject());
    // The close deletes the linkages; a run still going would leave threads on freed HMIs.
    EXPECT_TRUE(frame->close());
    EXPECT_FALSE(frame->Run().IsRunning());
    EXPECT_FALSE(frame->Run().IsServerListening());
    EXPECT_EQ(frame->Timers().Count(), 0u);
    EXPECT_EQ(app.GetLinkageCount(), 0);
}

// A box the stop posts (rows a data source did not take by its deadline) is shown before the
// program ends: no event loop runs after the close.
TEST_F(Frame, WhatTheStopOfAClosedWindowTellsIsShown)
{
    // The scope's kind goes with the fixture, this entry with it.
    LinkageRunEntry entry = *FindLinkageRun(kFrameKind);
    entry.stop = [](CCRpc&, LinkageRunContext& context) { context.ShowAfterTick("rows not written", "Error", 0); };
    UnregisterLinkageRun(kFrameKind);
    RegisterLinkageRun(kFrameKind, std::move(entry));
    ASSERT_NO_FATAL_FAILURE(RunSavedProject());
    EXPECT_TRUE(frame->close());
    EXPECT_EQ(LastText(), "rows not written");
}

TEST_F(Frame, ClosingDuringARunAsksAboutChangesBeforeItStopsTheRun)
{
    const std::string path = SavedProject();
    ASSERT_TRUE(frame->OpenProjectFile(path));
    PrepareRun();
    app.GetLinkage(0)->SetLinkageName("Renamed");
    app.GetLinkage(0)->SetModified(1);
    frame->OnFileRun();
    ASSERT_TRUE(frame->Run().IsRunning());

    // Cancel at the question: the program stays, and so does its run.
    ui.QueueAnswer(platform::kIdCancel);
    EXPECT_FALSE(frame->close());
    EXPECT_EQ(Captions(), std::vector<std::string>{"Question"});
    EXPECT_TRUE(frame->Run().IsRunning());
    EXPECT_TRUE(frame->Run().IsServerListening());
    EXPECT_EQ(app.GetLinkageCount(), 1);

    // Yes: the project is saved, then the run stops and the window closes.
    ui.Clear();
    ui.QueueAnswer(platform::kIdYes);
    EXPECT_TRUE(frame->close());
    EXPECT_EQ(Captions(), std::vector<std::string>{"Question"});
    EXPECT_FALSE(frame->Run().IsRunning());
    EXPECT_FALSE(frame->Run().IsServerListening());
    EXPECT_EQ(frame->Timers().Count(), 0u);
    EXPECT_EQ(app.GetLinkageCount(), 0);
    ASSERT_TRUE(frame->OpenProjectFile(path));
    EXPECT_EQ(app.GetLinkage(0)->GetLinkageName(), "Renamed");
}

// What the message loop of a tick's pump delivers (the tray's commands, the window's close, the
// end of the session) waits until the tick has returned: the project, its linkages and their
// buffers stay while the tick works on them. Meanwhile the menus keep showing the run as it is,
// and nothing that replaces the project is offered; once the tick has returned they show what the
// commands did.
TEST_F(Frame, WhatATicksPumpDeliversWaitsForTheTick)
{
    const std::string path = SavedProject();
    QMenu* tray = frame->TrayMenu();
    auto enabled = [this](int id) { return frame->Action(id)->isEnabled(); };
    const struct {
        const char* name;
        std::function<void(CMainFrame&)> deliver;
        bool windowStays;
        int linkagesAfter; // the end of the session leaves the project to the program's exit
    } cases[] = {
        {"the tray's Stop", [](CMainFrame& f) { f.Action(CMainFrame::kTrayStop)->trigger(); }, true, 1},
        {"the window's close", [](CMainFrame& f) { EXPECT_FALSE(f.close()); }, false, 0},
        {"the end of the session", [](CMainFrame& f) { f.OnQueryEndSession(); }, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (app.GetLinkageCount() == 0) {
            ASSERT_TRUE(frame->OpenProjectFile(path));
        }
        frame->show();
        PrepareRun();
        frame->OnFileRun();
        ASSERT_TRUE(frame->Run().IsRunning()) << LastText();
        auto* linkage = static_cast<CFrameLinkage*>(app.GetLinkage(0));
        bool delivered = false;
        linkage->onJob = [&](runtest::CRunTestLinkage& self, LinkageRunContext&) {
            const uint16_t* words = self.GetWordBuffer();
            const size_t count = self.GetWordBufferSize();
            c.deliver(*frame);
            delivered = true;
            EXPECT_EQ(app.GetLinkageCount(), 1);
            EXPECT_EQ(std::vector<uint16_t>(words, words + count), self.lastValues);
            EXPECT_TRUE(frame->Run().IsRunning());
            emit tray->aboutToShow();
            EXPECT_TRUE(enabled(CMainFrame::kTrayStop));
            EXPECT_FALSE(enabled(CMainFrame::kTrayRun));
            for (int id : {CMainFrame::kTrayLoad, CMainFrame::kTrayExit, CMainFrame::kTraySetting, CMainFrame::kFileOpen,
                           CMainFrame::kFileNew, CMainFrame::kAppExit})
                EXPECT_FALSE(enabled(id)) << id;
            return TickOutcome::kGoOn;
        };
        const int timer = CRunControl::TimerIdOf(kFrameKind);
        for (int i = 0; i < 3 && !delivered; ++i) {
            ASSERT_TRUE(frame->Timers().Fire(timer));
            if (!delivered) // a close took the linkage with it
                linkage->GetHmi(0)->WaitCacheReady(10000);
        }
        ASSERT_TRUE(delivered);
        EXPECT_FALSE(frame->Run().IsRunning());
        EXPECT_FALSE(frame->Run().IsServerListening());
        EXPECT_EQ(frame->Timers().Count(), 0u);
        EXPECT_EQ(frame->isVisible(), c.windowStays);
        EXPECT_EQ(app.GetLinkageCount(), c.linkagesAfter);
        if (c.linkagesAfter == 1) {
            EXPECT_EQ(linkage->endSessions, c.windowStays ? 0 : 1);
        }
        if (c.windowStays) {
            linkage->onJob = nullptr;
            // The tool bar's Run was not offered while the run went on; now it is.
            EXPECT_TRUE(enabled(CMainFrame::kFileRun));
            emit tray->aboutToShow();
            EXPECT_TRUE(enabled(CMainFrame::kTrayRun));
            EXPECT_TRUE(enabled(CMainFrame::kTrayExit));
        }
    }
    EXPECT_TRUE(ui.Messages().empty()) << LastText();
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
        window.UpdateHmiList(1, 0, "Press", "127.0.0.1", 12348);
        window.UpdateHmiList(0, 0, "Oven", "127.0.0.2", 12348);
    });
    worker.join();
    // The rows are there at once; the window follows on the user-interface thread.
    EXPECT_EQ(window.Rows(1).size(), 1u);
    Pump();
    EXPECT_TRUE(window.isVisible());
    std::thread remover([&window] {
        window.UpdateHmiList(1, 1, "Press", "127.0.0.1", 12348);
        window.UpdateHmiList(0, 1, "Oven", "127.0.0.2", 12348);
    });
    remover.join();
    Pump();
    EXPECT_FALSE(window.isVisible());
}

// A panel dies while another one on the same address runs on: once its retry interval has passed
// the runtime message window shows it, and the running panel's keep-alive pass does not take its
// row away.
TEST_F(Frame, ADeadPanelIsShownWhileAnotherOnItsAddressRuns)
{
    platform::FakeClock clock;
    platform::ScopedClock scopedClock{clock};
    hmisim::HmiSimulator& dying = StartSim();
    hmisim::HmiSimulator& running = StartSim();
    CFrameLinkage* line = AddLinkage("Line");
    CHmi* press = AddHmi(*line, "Press", dying);
    CHmi* mixer = AddHmi(*line, "Mixer", running);
    ShowProject();
    PrepareRun();
    frame->OnTrayRun();
    ASSERT_TRUE(frame->Run().IsRunning()) << LastText();
    CMessageDialog& window = *frame->MessageWindow();
    const auto tick = [&] {
        frame->Run().LinkageTimerProc(CRunControl::TimerIdOf(kFrameKind));
        for (CHmi* hmi : {press, mixer})
            hmi->WaitCacheReady(10000);
        Pump();
    };

    dying.Stop();
    for (int second = 0; second < 25 && !window.isVisible(); ++second) {
        clock.Advance(1000);
        tick();
    }
    EXPECT_TRUE(press->IsDisconnected());
    EXPECT_FALSE(mixer->IsDisconnected());
    ASSERT_EQ(window.Rows(1).size(), 1u);
    EXPECT_EQ(window.Rows(1)[0].name, "Press");
    EXPECT_EQ(window.Rows(1)[0].port, dying.Port());
    // Further passes keep it there.
    tick();
    EXPECT_TRUE(window.isVisible());
    frame->OnStop();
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
    // The wizards work whenever nothing runs.
    for (int id : {CMainFrame::kWizardExcel, CMainFrame::kWizardOdbc, CMainFrame::kWizardRecipe})
        EXPECT_TRUE(frame->Action(id)->isEnabled()) << id;
    // Options always; the runtime shortcut once the project has a linkage.
    EXPECT_TRUE(frame->Action(CMainFrame::kToolOptions)->isEnabled());
    EXPECT_FALSE(frame->Action(CMainFrame::kToolShortcut)->isEnabled());
    AddLinkage("Line");
    frame->UpdateCommandStates();
    EXPECT_TRUE(frame->Action(CMainFrame::kToolShortcut)->isEnabled());
    app.CloseProjectLinkages();
    frame->UpdateCommandStates();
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
