// Whether the project counts as changed: only the user's edit of a setting makes Exit ask about
// saving, also one still on the shown page or stored by a data source's answer; a Run the program
// refuses, going through the pages, or an option changed with no project open changes nothing.
// Where the question is asked, Yes saves and the command goes on.
#include <QApplication>
#include <QCheckBox>
#include <QListWidget>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <functional>

#include "app/new_project_dialog.h"
#include "app/option_dialog.h"
#include "hmi/hmi.h"
#include "tests/app/frame/database_frame_fixture.h"
#include "ui/pages/address_tab_page.h"
#include "ui/pages/node_tab_page.h"
#include "ui/pages/odbc_setting_tab_page.h"

namespace frametest {
namespace {

namespace fs = std::filesystem;

// A database linkage "Line" and a workbook linkage "Logger" whose output folder goes before Run.
class ProjectModified : public DatabaseRoad {
protected:
    void SetUp() override
    {
        RegisterLinkageKinds();
        AddDsn("modified");
        Sql("CREATE TABLE \"Events\" (\"Stamp\" VARCHAR(40), \"Counter1\" INTEGER)");
        hmisim::HmiSimulator& sim = StartSim();
        const fs::path templ = dir / "template.xlsx";
        ASSERT_TRUE(testsupport::SaveTemplate(templ));
        path = (dir / "plant.tdx").string();
        ASSERT_EQ(SaveProjectFile(path, std::make_unique<CDBRpc>(dbtest::OneTableLinkage("Line", dsn, "Events")),
                                  testsupport::PressLogger(templ, out, sim.Port(), kPassword, 3, 6)),
                  1);
        ShowFrame();
    }
    void TearDown() override
    {
        DatabaseRoad::TearDown();
        CHmi::SetLocalHostPortNum(CHmi::kDefaultPort);
    }
    // The project opened with the linkage's pages shown (none for an empty name).
    void Open(const std::string& shown)
    {
        fs::create_directories(out);
        ASSERT_TRUE(frame->OpenProjectFile(path));
        if (!shown.empty())
            frame->GetProjectTree()->SelectLinkage(shown);
        Pump();
        if (frame->View().Hub()) {
            ASSERT_TRUE(testsupport::SchemaAnswered(frame->View().Hub()));
        }
        ASSERT_FALSE(app.Project().IsModified());
    }

    // A second project, "Other", opened and left, so the recent list's second entry names it.
    std::string OtherProject()
    {
        const std::string other = (dir / "other.tdx").string();
        EXPECT_EQ(SaveProjectFile(other, std::make_unique<CDBRpc>(dbtest::OneTableLinkage("Other", dsn, "Events"))), 1);
        return other;
    }
    // The user name typed on the shown database linkage's Setting tab, in place of what it shows.
    CODBCSettingTabPage* TypeUser(const QString& name)
    {
        if (!ClickTab(kSettingTab))
            return nullptr;
        auto* page = dynamic_cast<CODBCSettingTabPage*>(Hub().GetPage(kSettingTab));
        if (page) {
            page->UserEdit()->selectAll();
            QTest::keyClicks(page->UserEdit(), name);
        }
        return page;
    }
    // Tool > Options, the local port changed and OK.
    void ChangePort()
    {
        const uint16_t port = static_cast<uint16_t>(app.GetLocalHostPortNum() == 12400 ? 12401 : 12400);
        ASSERT_TRUE(ConfirmOptions([port](COptionDialog& dialog) { dialog.PortEdit()->setText(QString::number(port)); }));
        ASSERT_EQ(app.GetLocalHostPortNum(), port);
    }
    // File > New asking for a new project of one recipe linkage (no wizard pages) in `folder`.
    void AnswerNewWithRecipe(const fs::path& folder)
    {
        frame->SetWizardRunner([folder](QDialog& shown) {
            auto* dialog = dynamic_cast<CNewProjectDialog*>(&shown);
            if (!dialog)
                return false;
            if (dialog->AddBox()->isChecked())
                dialog->AddBox()->click();
            dialog->KindList()->setCurrentRow(2);
            dialog->NameEdit()->setText(QStringLiteral("Fresh"));
            dialog->LocationEdit()->setText(QString::fromStdString(folder.string()));
            return dialog->TryOk();
        });
    }
    // The question about unsaved changes was the one box shown.
    ::testing::AssertionResult AskedOnce()
    {
        if (ui.Messages().size() == 1 && ui.Messages()[0].caption == "Question" &&
            ui.Messages()[0].text == app.LoadText(141))
            return ::testing::AssertionSuccess();
        auto failure = ::testing::AssertionFailure() << ui.Messages().size() << " boxes:";
        for (const auto& m : ui.Messages())
            failure << " [" << m.caption << ": " << m.text << "]";
        return failure;
    }

    static constexpr int kSettingTab = 1;
    const fs::path out = dir / "out";
    std::string path;
};

// The user name of "Line" in a project file.
std::string SavedUser(const std::string& file)
{
    CTelviumApp reader;
    if (reader.Project().OpenProject(file) != 1)
        return "<not readable>";
    const auto* line = dynamic_cast<const CDBRpc*>(reader.FindLinkageByName("Line"));
    return line ? line->GetUid() : "<no Line>";
}

TEST_F(ProjectModified, ARefusedRunChangesNothing)
{
    for (const std::string shown : {"", "Logger", "Line"}) {
        SCOPED_TRACE("shown: " + shown);
        ASSERT_NO_FATAL_FAILURE(Open(shown));
        // The folder goes after the pages were filled; the output page's offer to make it again
        // is declined.
        fs::remove_all(out);
        ui.Clear();
        ui.QueueAnswer(platform::kIdNo);
        EXPECT_FALSE(StartRun());
        EXPECT_FALSE(ui.Messages().empty());
        EXPECT_FALSE(app.Project().IsModified()) << LastText();
        frame->OnFileClose();
        EXPECT_EQ(app.GetLinkageCount(), 0) << "closed without a question";
    }
}

// Going through the database linkage's pages changes nothing; a user name typed does.
TEST_F(ProjectModified, OnlyAnEditOfASettingMarksTheProject)
{
    ASSERT_NO_FATAL_FAILURE(Open("Line"));
    for (int tab : {1, 2, 3, 1})
        ASSERT_TRUE(ClickTab(tab));
    EXPECT_FALSE(app.Project().IsModified());

    auto* page = dynamic_cast<CODBCSettingTabPage*>(Hub().GetPage(1));
    ASSERT_NE(page, nullptr);
    QTest::keyClicks(page->UserEdit(), "operator");
    ASSERT_TRUE(ClickTab(2));
    EXPECT_TRUE(app.Project().IsModified());
    EXPECT_EQ(app.GetLinkage(0)->GetLinkageName(), "Line");
    EXPECT_EQ(static_cast<CDBRpc*>(app.GetLinkage(0))->GetUid(), "operator");
}

// A user name typed on the Setting tab and nothing else: each command that lets the project go
// asks first; Cancel keeps the project and the name on the page, Yes saves the name and goes on.
TEST_F(ProjectModified, ANameTypedOnTheShownPageIsAskedAboutByEveryCommandThatLetsTheProjectGo)
{
    const std::string other = OtherProject();
    struct Command {
        const char* name;
        std::function<void()> give;
        std::function<bool()> carriedOut;
    };
    const fs::path fresh = dir / "fresh";
    const std::vector<Command> commands = {
        {"Close", [&] { frame->Action(CMainFrame::kFileClose)->trigger(); },
         [&] { return app.GetLinkageCount() == 0 && !frame->IsDocumentOpen(); }},
        {"Open", [&] { paths.push_back(other); frame->Action(CMainFrame::kFileOpen)->trigger(); },
         [&] { return app.GetProjectPath() == other; }},
        {"recent list", [&] { frame->Action(CMainFrame::kFileMru1 + 1)->trigger(); },
         [&] { return app.GetProjectPath() == other; }},
        {"New", [&] { AnswerNewWithRecipe(fresh); frame->Action(CMainFrame::kFileNew)->trigger(); },
         [&] { return app.GetProjectPath() == (fresh / "Fresh.tdx").string() && app.GetLinkageCount() == 1; }},
        {"Exit", [&] { frame->Action(CMainFrame::kAppExit)->trigger(); }, [&] { return !frame->isVisible(); }},
    };
    for (const Command& command : commands) {
        SCOPED_TRACE(command.name);
        if (!frame->isVisible())
            ShowFrame();
        ASSERT_TRUE(frame->OpenProjectFile(other));
        ASSERT_NO_FATAL_FAILURE(Open("Line"));
        ASSERT_EQ(frame->RecentFiles().at(1), other);
        const QString name = QStringLiteral("op_") + QString::fromLatin1(command.name).left(4);
        CODBCSettingTabPage* page = TypeUser(name);
        ASSERT_NE(page, nullptr);

        ui.Clear();
        ui.QueueAnswer(platform::kIdCancel);
        command.give();
        EXPECT_TRUE(AskedOnce());
        EXPECT_FALSE(command.carriedOut());
        EXPECT_EQ(app.GetProjectPath(), path);
        EXPECT_EQ(frame->View().Hub(), &Hub());
        EXPECT_EQ(page->UserEdit()->text(), name) << "nothing lost";

        ui.Clear();
        ui.QueueAnswer(platform::kIdYes);
        command.give();
        EXPECT_TRUE(AskedOnce());
        EXPECT_TRUE(command.carriedOut());
        EXPECT_EQ(SavedUser(path), name.toStdString());
    }
}

// A text typed into a grid cell whose editor is still open (no Enter, no click elsewhere) is an
// edit too, on the node page as on the address page: Close asks, Cancel keeps the text in its
// cell, and Yes saves it.
TEST_F(ProjectModified, ATextStillInAGridCellsEditorIsAskedAboutAndSaved)
{
    struct Cell {
        const char* page;
        int tab;
        std::function<CGridCtrl*()> grid;
        int row;
        int column;
        QString text;
    };
    const std::vector<Cell> cells = {
        {"node", 0, [&] { return Hub().NodePage()->Grid(); }, 0, NodePageModel::kColPort, QStringLiteral("12399")},
        {"address", 2, [&] { return dynamic_cast<CAddressTabPage&>(*Hub().GetPage(2)).Grid(); }, 0,
         CAddressTabPage::kDbAddress, QStringLiteral("$321")},
    };
    for (const Cell& cell : cells) {
        SCOPED_TRACE(cell.page);
        ASSERT_NO_FATAL_FAILURE(Open("Line"));
        ASSERT_TRUE(ClickTab(cell.tab));
        CGridCtrl& grid = *cell.grid();
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::NoModifier, grid.GetCellRect(cell.row, cell.column).center());
        auto* editor = qobject_cast<QLineEdit*>(grid.OpenEditor());
        ASSERT_NE(editor, nullptr);
        editor->selectAll();
        QTest::keyClicks(editor, cell.text);

        ui.Clear();
        ui.QueueAnswer(platform::kIdCancel);
        frame->Action(CMainFrame::kFileClose)->trigger();
        EXPECT_TRUE(AskedOnce());
        ASSERT_EQ(app.GetLinkageCount(), 2);
        EXPECT_EQ(grid.GetCell(cell.row, cell.column)->text, cell.text.toStdString()) << "nothing lost";

        ui.Clear();
        ui.QueueAnswer(platform::kIdYes);
        frame->Action(CMainFrame::kFileClose)->trigger();
        EXPECT_TRUE(AskedOnce());
        EXPECT_EQ(app.GetLinkageCount(), 0);
        ASSERT_NO_FATAL_FAILURE(Open("Line"));
        ASSERT_TRUE(ClickTab(cell.tab));
        EXPECT_EQ(cell.grid()->GetCell(cell.row, cell.column)->text, cell.text.toStdString()) << "saved";
        frame->Action(CMainFrame::kFileClose)->trigger();
    }
}

// An address the page refuses, still in its cell's editor when Close comes: the page refuses it
// with its own message as the editor closes, before the question, and the cell shows the stored
// address again; Cancel keeps the project, and Yes never writes the refused text.
TEST_F(ProjectModified, AnAddressThePageRefusesIsRefusedBeforeTheQuestionAndNeverSaved)
{
    ASSERT_NO_FATAL_FAILURE(Open("Line"));
    ASSERT_TRUE(ClickTab(2));
    CGridCtrl& grid = *dynamic_cast<CAddressTabPage&>(*Hub().GetPage(2)).Grid();
    const std::string stored = grid.GetCell(0, CAddressTabPage::kDbAddress)->text;
    for (const int answer : {platform::kIdCancel, platform::kIdYes}) {
        SCOPED_TRACE(answer == platform::kIdYes ? "Yes" : "Cancel");
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::NoModifier,
                          grid.GetCellRect(0, CAddressTabPage::kDbAddress).center());
        auto* editor = qobject_cast<QLineEdit*>(grid.OpenEditor());
        ASSERT_NE(editor, nullptr);
        editor->selectAll();
        QTest::keyClicks(editor, QStringLiteral("CTRL100"));

        ui.Clear();
        ui.QueueAnswer(platform::kIdOk);
        ui.QueueAnswer(answer);
        frame->Action(CMainFrame::kFileClose)->trigger();
        ASSERT_EQ(ui.Messages().size(), 2u) << LastText();
        EXPECT_EQ(ui.Messages()[0].text, CHmi::kIllegalAddressText);
        EXPECT_EQ(ui.Messages()[1].text, app.LoadText(141));
        if (answer == platform::kIdCancel) {
            EXPECT_EQ(app.GetProjectPath(), path);
            EXPECT_EQ(grid.GetCell(0, CAddressTabPage::kDbAddress)->text, stored);
        }
    }
    EXPECT_EQ(app.GetLinkageCount(), 0);
    ASSERT_NO_FATAL_FAILURE(Open("Line"));
    ASSERT_TRUE(ClickTab(2));
    EXPECT_EQ(dynamic_cast<CAddressTabPage&>(*Hub().GetPage(2)).Grid()->GetCell(0, CAddressTabPage::kDbAddress)->text,
              stored);
    frame->Action(CMainFrame::kFileClose)->trigger();
}

// Going through the tabs, or typing the name back to what is stored, changes nothing: the
// project goes without a question.
TEST_F(ProjectModified, APageVisitedOrANameTypedBackToItsValueIsNoChange)
{
    for (const bool typedBack : {false, true}) {
        SCOPED_TRACE(typedBack ? "typed back" : "visited");
        ASSERT_NO_FATAL_FAILURE(Open("Line"));
        const QString stored = QString::fromStdString(static_cast<CDBRpc*>(app.GetLinkage(0))->GetUid());
        CODBCSettingTabPage* page = TypeUser(typedBack ? QStringLiteral("someone") : QString());
        ASSERT_NE(page, nullptr);
        if (typedBack) {
            page->UserEdit()->selectAll();
            QTest::keyClick(page->UserEdit(), Qt::Key_Backspace);
            QTest::keyClicks(page->UserEdit(), stored);
        }
        ui.Clear();
        frame->Action(CMainFrame::kFileClose)->trigger();
        EXPECT_TRUE(ui.Messages().empty()) << LastText();
        EXPECT_EQ(app.GetLinkageCount(), 0);
    }
}

// With no project open an option changed belongs to no file: nothing asks, and Exit exits. With
// a project open the same change is one of the project, asked about, and Yes saves it and exits.
TEST_F(ProjectModified, AnOptionChangedWithNoProjectIsNoChangeOfADocument)
{
    ASSERT_NO_FATAL_FAILURE(ChangePort());
    ui.Clear();
    frame->SetWizardRunner([](QDialog&) { return false; });
    frame->Action(CMainFrame::kFileNew)->trigger(); // the dialog's Cancel
    frame->Action(CMainFrame::kFileOpen)->trigger(); // the chooser's Cancel
    EXPECT_TRUE(ui.Messages().empty()) << LastText();
    EXPECT_TRUE(frame->close());
    EXPECT_TRUE(ui.Messages().empty()) << LastText();
    EXPECT_FALSE(frame->isVisible());

    ShowFrame();
    ASSERT_NO_FATAL_FAILURE(Open(""));
    ASSERT_NO_FATAL_FAILURE(ChangePort());
    const int port = app.GetLocalHostPortNum();
    ui.Clear();
    ui.QueueAnswer(platform::kIdYes);
    EXPECT_TRUE(frame->close());
    EXPECT_TRUE(AskedOnce());
    EXPECT_FALSE(frame->isVisible());
    CTelviumApp reader;
    ASSERT_EQ(reader.Project().OpenProject(path), 1);
    EXPECT_EQ(reader.GetLocalHostPortNum(), port);
}

// Yes at the question saves, asking for a path where the project has none, and then the command
// goes on; a path not given stops the command, says so, and leaves the project as it was.
TEST_F(ProjectModified, YesSavesFirstAndACancelledPathStopsTheCommandSayingWhy)
{
    const fs::path fresh = dir / "fresh";
    const std::string chosen = (dir / "chosen.tdx").string();
    struct Case {
        const char* name;
        bool hasPath;
        bool pathGiven;
        std::string user;
    };
    for (const Case& c : {Case{"with its path", true, false, "user_a"}, Case{"path chosen", false, true, "user_b"},
                          Case{"path not chosen", false, false, "user_c"}}) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Open("Line"));
        ASSERT_NE(TypeUser(QString::fromStdString(c.user)), nullptr);
        if (!c.hasPath)
            app.SetProjectPath("");
        if (c.pathGiven)
            paths.push_back(chosen);
        fs::remove_all(fresh);
        ui.Clear();
        ui.QueueAnswer(platform::kIdYes);
        AnswerNewWithRecipe(fresh);
        lastChooserSave = false;
        frame->Action(CMainFrame::kFileNew)->trigger();
        EXPECT_EQ(lastChooserSave, !c.hasPath) << "a path is asked for only where there is none";
        if (c.hasPath || c.pathGiven) {
            EXPECT_TRUE(AskedOnce());
            EXPECT_EQ(SavedUser(c.hasPath ? path : chosen), c.user);
            EXPECT_EQ(app.GetProjectPath(), (fresh / "Fresh.tdx").string()) << "New went on";
            ASSERT_EQ(app.GetLinkageCount(), 1);
            EXPECT_EQ(app.GetLinkage(0)->GetKind(), kLinkageRecipe);
            continue;
        }
        ASSERT_EQ(ui.Messages().size(), 2u);
        EXPECT_EQ(ui.Messages()[1].text, "The project was not saved, so New was cancelled. The project stays open.");
        EXPECT_FALSE(fs::exists(fresh));
        EXPECT_EQ(app.GetLinkageCount(), 2);
        EXPECT_TRUE(app.Project().IsModified());
        EXPECT_EQ(static_cast<CDBRpc*>(app.FindLinkageByName("Line"))->GetUid(), c.user);
        // Cancel at the question stops it the same way, without a word more.
        ui.Clear();
        ui.QueueAnswer(platform::kIdCancel);
        frame->Action(CMainFrame::kFileNew)->trigger();
        EXPECT_TRUE(AskedOnce());
        EXPECT_EQ(app.GetLinkageCount(), 2);
        EXPECT_FALSE(fs::exists(fresh));
    }

    // A path chosen where no file can be written: the save says why and New stops, nothing lost.
    ui.QueueAnswer(platform::kIdNo);
    frame->Action(CMainFrame::kFileClose)->trigger();
    ASSERT_EQ(app.GetLinkageCount(), 0);
    ASSERT_NO_FATAL_FAILURE(Open("Line"));
    ASSERT_NE(TypeUser(QStringLiteral("user_d")), nullptr);
    app.SetProjectPath("");
    std::ofstream(dir / "a file") << "not a folder";
    paths.push_back((dir / "a file" / "chosen.tdx").string());
    fs::remove_all(fresh);
    ui.Clear();
    ui.QueueAnswer(platform::kIdYes);
    AnswerNewWithRecipe(fresh);
    frame->Action(CMainFrame::kFileNew)->trigger();
    ASSERT_GE(ui.Messages().size(), 2u) << LastText();
    EXPECT_EQ(ui.Messages()[0].text, app.LoadText(141));
    EXPECT_EQ(LastText(), "Fail to create the project. Please check the file name and file path.") << "the failed save says why";
    EXPECT_FALSE(fs::exists(fresh));
    EXPECT_EQ(app.GetLinkageCount(), 2);
    EXPECT_TRUE(app.Project().IsModified());
    EXPECT_EQ(static_cast<CDBRpc*>(app.FindLinkageByName("Line"))->GetUid(), "user_d");
}

// The order of the typing and the data source's answer: the answer in before the typing, held
// through it and let go before the command, or let go only while the save the command's Yes asks
// for waits for it.
enum class Reply { kBeforeTheTyping, kAfterTheTyping, kDuringTheSave };

class ModifiedWhileRead : public dbframe::HeldDatabaseLinkages {};

// Whatever the order, the name typed is asked about at Close, and Yes saves it.
TEST_F(ModifiedWhileRead, ANameTypedBeforeOrAfterTheAnswerIsAskedAboutAndSaved)
{
    struct Order {
        const char* name;
        Reply reply;
        bool tabFirst;
    };
    const Order orders[] = {
        {"answer first, tab change, Close", Reply::kBeforeTheTyping, true},
        {"answer first, Close at once", Reply::kBeforeTheTyping, false},
        {"answer after the typing, tab change, Close", Reply::kAfterTheTyping, true},
        {"answer after the typing, Close at once", Reply::kAfterTheTyping, false},
        {"answer during the save", Reply::kDuringTheSave, false},
    };
    ShowFrame();
    for (const Order& order : orders) {
        SCOPED_TRACE(order.name);
        // The file as it was made, without a user name.
        ASSERT_EQ(frametest::SaveProjectFile(
                      path, std::make_unique<CDBRpc>(dbtest::OneTableLinkage("Line", linkageDsn, "Events")),
                      std::make_unique<CDBRpc>(dbtest::OneTableLinkage("Shift", linkageDsn, "Shifts"))),
                  1);
        if (order.reply != Reply::kBeforeTheTyping)
            Hold();
        ASSERT_TRUE(frame->OpenProjectFile(path));
        ASSERT_EQ(frame->View().CurrentLinkage(), app.FindLinkageByName("Line"));
        if (order.reply == Reply::kBeforeTheTyping) {
            ASSERT_TRUE(SchemaAnswered());
        } else {
            ASSERT_TRUE(Hub().IsReadingSchema());
        }
        ASSERT_TRUE(ClickTab(1));
        auto* page = dynamic_cast<CODBCSettingTabPage*>(Hub().GetPage(1));
        ASSERT_NE(page, nullptr);
        QTest::keyClicks(page->UserEdit(), User());
        if (order.reply == Reply::kAfterTheTyping) {
            Release();
            ASSERT_TRUE(SchemaAnswered());
            EXPECT_EQ(page->UserEdit()->text(), User());
            EXPECT_TRUE(app.Project().IsModified()) << "the answer stored the name and marked it";
        }
        if (order.tabFirst) {
            ASSERT_TRUE(ClickTab(2));
        }
        ui.Clear();
        ui.QueueAnswer(platform::kIdYes);
        if (order.reply == Reply::kDuringTheSave)
            ui.AtNextPump([this] { Release(); });
        frame->Action(CMainFrame::kFileClose)->trigger();
        ASSERT_FALSE(ui.Messages().empty()) << "closed without a question";
        EXPECT_EQ(ui.Messages()[0].text, app.LoadText(141));
        EXPECT_EQ(ui.Messages().size(), 1u) << LastText();
        EXPECT_EQ(app.GetLinkageCount(), 0);
        EXPECT_EQ(SavedUser(path), User().toStdString());
    }
}

} // namespace
} // namespace frametest
