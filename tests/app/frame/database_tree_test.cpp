// Two database-logging linkages of a project file that lists no columns, shown one after the other
// in the same hub, and the project tree's Update on them: what was typed on the shown linkage's
// pages is kept or stored as the answer says, and the tree knows which linkage is shown after.
// Their data source is reached through the silent proxy, so a test decides when the read of its
// tables answers: before the command, or while the command waits for it.
#include <QLineEdit>
#include <QTreeWidget>
#include <string>

#include "app/project_tree.h"
#include "core/text_table.h"
#include "linkage/project.h"
#include "linkages/database/tableset.h"
#include "tests/app/frame/database_frame_fixture.h"
#include "ui/pages/odbc_setting_tab_page.h"

namespace {

constexpr int kSettingTab = 1;

// When the held answer of the schema read is let go.
enum class Answer { kBeforeTheCommand, kWhileTheCommandWaits };

class DatabaseTree : public dbframe::HeldDatabaseLinkages {
protected:
    void SetUp() override
    {
        HeldDatabaseLinkages::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        OpenProject();
        line = dynamic_cast<CDBRpc*>(app.FindLinkageByName("Line"));
        shift = dynamic_cast<CDBRpc*>(app.FindLinkageByName("Shift"));
        ASSERT_TRUE(line && shift);
        ASSERT_EQ(shift->FindTableset("Shifts")->GetColumnCount(), 0);
    }

    CProjectTreeWnd& Tree() { return *frame->GetProjectTree(); }
    QTreeWidgetItem* Node(const char* name)
    {
        QTreeWidgetItem* root = Tree().Root();
        for (int i = 0; i < root->childCount(); ++i)
            if (root->child(i)->text(0) == QLatin1String(name))
                return root->child(i);
        return nullptr;
    }
    // The shown linkage's Setting tab, clicked as the user does.
    CODBCSettingTabPage& SettingPage()
    {
        EXPECT_TRUE(ClickTab(kSettingTab));
        return *dynamic_cast<CODBCSettingTabPage*>(Hub().GetPage(kSettingTab));
    }
    void Update(const char* name)
    {
        Tree().Tree()->setCurrentItem(Node(name));
        ASSERT_TRUE(Tree().UpdateAction()->isEnabled());
        Tree().OnUpdate();
    }
    // "Line" shown again, so its tables are read again, with that read held; the user name typed
    // on its Setting tab meanwhile.
    void TypeWhileTheReadIsHeld()
    {
        line->SetUid("");
        ASSERT_TRUE(ClickTab(0)); // the Setting tab is left while the data source answers
        Hold();
        Tree().SelectLinkage("Line");
        ASSERT_EQ(frame->View().CurrentLinkage(), line);
        ASSERT_TRUE(Hub().IsReadingSchema());
        SettingPage().UserEdit()->setText(User());
    }
    // The held answer let go: now, the test waiting for it, or at the first look of the command's
    // wait for it.
    void LetTheAnswerGo(Answer when)
    {
        ui.Clear();
        if (when == Answer::kWhileTheCommandWaits) {
            ui.AtNextPump([this] { Release(); });
            return;
        }
        Release();
        ASSERT_TRUE(SchemaAnswered());
        EXPECT_EQ(SettingPage().UserEdit()->text(), User()) << "the answer's reload kept what was typed";
        EXPECT_EQ(line->FindTableset("Events")->GetColumnCount(), 2) << "and brought the columns";
    }

    CDBRpc* line = nullptr;
    CDBRpc* shift = nullptr;
};

TEST_F(DatabaseTree, TheSecondLinkageShownInTheHubReadsItsOwnColumns)
{
    Tree().SelectLinkage("Line");
    ASSERT_EQ(frame->View().CurrentLinkage(), line);
    CMainTabPage* hub = &Hub();
    Tree().SelectLinkage("Shift");
    ASSERT_EQ(frame->View().CurrentLinkage(), shift) << LastText();
    ASSERT_EQ(&Hub(), hub) << "one kind keeps its hub";
    ASSERT_TRUE(SchemaAnswered());
    const CTableset* shifts = shift->FindTableset("Shifts");
    ASSERT_EQ(shifts->GetColumnCount(), 2);
    EXPECT_EQ(*shifts->GetColumnNameAt(1), "Count");
    // Its pages check out, so it can be left and saved.
    EXPECT_TRUE(Hub().Validate()) << LastText();
    EXPECT_TRUE(ui.Messages().empty()) << LastText();
    Tree().SelectLinkage("Line");
    EXPECT_EQ(frame->View().CurrentLinkage(), line) << LastText();
}

TEST_F(DatabaseTree, UpdateOfTheShownLinkageAsksAndStoresWhatWasTypedFirst)
{
    Tree().SelectLinkage("Line");
    SettingPage().UserEdit()->setText(User());

    // Cancel: nothing read, nothing stored, the typed name still on the page.
    ui.Clear();
    ui.QueueAnswer(platform::kIdCancel);
    Update("Line");
    ASSERT_EQ(ui.MessageCount(), 1u);
    EXPECT_EQ(ui.Messages()[0].text, BuiltInText(232));
    EXPECT_EQ(ui.Messages()[0].text, "All the settings in the ODBC setting would been Update! Do you want to continue?");
    EXPECT_EQ(ui.Messages()[0].caption, "Warning");
    EXPECT_EQ(ui.Messages()[0].flags & 0xF, static_cast<unsigned>(platform::kMbOkCancel));
    EXPECT_EQ(line->GetUid(), "");
    EXPECT_EQ(SettingPage().UserEdit()->text(), User());

    // OK: the pages are stored, the columns read again and the pages loaded from the linkage.
    Sql("ALTER TABLE \"Events\" ADD COLUMN \"Counter2\" INTEGER");
    ui.Clear();
    ui.QueueAnswer(platform::kIdOk);
    Update("Line");
    ASSERT_GE(ui.MessageCount(), 1u);
    EXPECT_EQ(ui.Messages()[0].text, BuiltInText(232));
    EXPECT_EQ(line->GetUid(), User().toStdString()) << LastText();
    EXPECT_EQ(line->FindTableset("Events")->GetColumnCount(), 3);
    EXPECT_EQ(frame->View().CurrentLinkage(), line);
    EXPECT_EQ(SettingPage().UserEdit()->text(), User());
}

TEST_F(DatabaseTree, UpdateOfAnotherLinkageLeavesTheShownOneAsADoubleClickDoes)
{
    ASSERT_NO_FATAL_FAILURE(TypeWhileTheReadIsHeld());
    LetTheAnswerGo(Answer::kWhileTheCommandWaits);
    Update("Shift");
    EXPECT_TRUE(ui.Messages().empty()) << LastText();
    EXPECT_EQ(line->GetUid(), User().toStdString()) << "the linkage left stored its pages";
    EXPECT_EQ(frame->View().CurrentLinkage(), shift);
    EXPECT_EQ(Tree().LastShown(), shift);
    EXPECT_EQ(shift->FindTableset("Shifts")->GetColumnCount(), 2);

    // A double click on the linkage left shows it again, with what was typed.
    Tree().OnDoubleClick(Node("Line"));
    EXPECT_EQ(frame->View().CurrentLinkage(), line) << LastText();
    EXPECT_EQ(Tree().LastShown(), line);
    EXPECT_EQ(SettingPage().UserEdit()->text(), User());
}

// Save and Run, with the schema read's answer let go before the command or while it waits.
class DatabaseTreeCommand : public DatabaseTree, public ::testing::WithParamInterface<Answer> {};

// The user name typed while the read is out reaches the saved file.
TEST_P(DatabaseTreeCommand, SaveKeepsWhatWasTypedBeforeTheReadAnswered)
{
    ASSERT_NO_FATAL_FAILURE(TypeWhileTheReadIsHeld());
    ASSERT_NO_FATAL_FAILURE(LetTheAnswerGo(GetParam()));
    ASSERT_TRUE(frame->OnFileSave()) << LastText();
    EXPECT_TRUE(ui.Messages().empty()) << LastText();
    EXPECT_EQ(SettingPage().UserEdit()->text(), User());

    CProject saved;
    ASSERT_EQ(saved.OpenProject(path), 1);
    ASSERT_EQ(saved.GetLinkageCount(), 2);
    const auto* stored = dynamic_cast<const CDBRpc*>(saved.GetLinkage(0));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->GetLinkageName(), "Line");
    EXPECT_EQ(stored->GetUid(), User().toStdString());
    EXPECT_EQ(stored->GetLogMemCount(), 1) << "the item kept its place";
}

// Run's check stores what was typed into the linkage it runs.
TEST_P(DatabaseTreeCommand, RunKeepsWhatWasTypedBeforeTheReadAnswered)
{
    hmisim::HmiSimulator& sim = StartSim();
    // Its HMI made the simulator while another linkage is shown, so its pages hold it when shown.
    Tree().SelectLinkage("Shift");
    ASSERT_TRUE(SchemaAnswered());
    line->GetHmi(0)->SetPort(sim.Port());
    line->GetHmi(0)->SetPassword(frametest::kPassword);
    line->SetActiveFlag(1);
    shift->SetActiveFlag(0);
    Tree().SelectLinkage("Line");
    ASSERT_TRUE(SchemaAnswered());
    ASSERT_NO_FATAL_FAILURE(TypeWhileTheReadIsHeld());
    ASSERT_EQ(line->GetHmi(0)->GetPort(), sim.Port());
    ASSERT_NO_FATAL_FAILURE(LetTheAnswerGo(GetParam()));
    ASSERT_TRUE(StartRun());
    EXPECT_EQ(line->GetUid(), User().toStdString());
    EXPECT_EQ(line->GetLogMemCount(), 1);
    frame->OnStop();
    EXPECT_FALSE(frame->Run().IsRunning());
}

INSTANTIATE_TEST_SUITE_P(Answer, DatabaseTreeCommand,
                         ::testing::Values(Answer::kBeforeTheCommand, Answer::kWhileTheCommandWaits),
                         [](const ::testing::TestParamInfo<Answer>& info) {
                             return info.param == Answer::kBeforeTheCommand ? std::string("BeforeTheCommand")
                                                                            : std::string("WhileTheCommandWaits");
                         });

} // namespace
