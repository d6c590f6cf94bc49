// Two database-logging linkages of a project file that lists no columns, shown one after the other
// in the same hub, and the project tree's Update on them: what was typed on the shown linkage's
// pages is kept or stored as the answer says, and the tree knows which linkage is shown after.
#include <QLineEdit>
#include <QTreeWidget>
#include <string>

#include "app/project_tree.h"
#include "core/text_table.h"
#include "linkages/database/tableset.h"
#include "tests/app/frame/database_frame_fixture.h"
#include "ui/pages/odbc_setting_tab_page.h"

namespace {

constexpr int kSettingTab = 1;

class DatabaseTree : public dbframe::TwoDatabaseLinkages {
protected:
    void SetUp() override
    {
        TwoDatabaseLinkages::SetUp();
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
    SettingPage().UserEdit()->setText(QStringLiteral("operator"));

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
    EXPECT_EQ(SettingPage().UserEdit()->text(), QStringLiteral("operator"));

    // OK: the pages are stored, the columns read again and the pages loaded from the linkage.
    Sql("ALTER TABLE \"Events\" ADD COLUMN \"Counter2\" INTEGER");
    ui.Clear();
    ui.QueueAnswer(platform::kIdOk);
    Update("Line");
    ASSERT_GE(ui.MessageCount(), 1u);
    EXPECT_EQ(ui.Messages()[0].text, BuiltInText(232));
    EXPECT_EQ(line->GetUid(), "operator") << LastText();
    EXPECT_EQ(line->FindTableset("Events")->GetColumnCount(), 3);
    EXPECT_EQ(frame->View().CurrentLinkage(), line);
    EXPECT_EQ(SettingPage().UserEdit()->text(), QStringLiteral("operator"));
}

TEST_F(DatabaseTree, UpdateOfAnotherLinkageLeavesTheShownOneAsADoubleClickDoes)
{
    Tree().SelectLinkage("Line");
    SettingPage().UserEdit()->setText(QStringLiteral("night"));

    ui.Clear();
    Update("Shift");
    EXPECT_TRUE(ui.Messages().empty()) << LastText();
    EXPECT_EQ(line->GetUid(), "night") << "the linkage left stored its pages";
    EXPECT_EQ(frame->View().CurrentLinkage(), shift);
    EXPECT_EQ(Tree().LastShown(), shift);
    EXPECT_EQ(shift->FindTableset("Shifts")->GetColumnCount(), 2);

    // A double click on the linkage left shows it again, with what was typed.
    Tree().OnDoubleClick(Node("Line"));
    EXPECT_EQ(frame->View().CurrentLinkage(), line) << LastText();
    EXPECT_EQ(Tree().LastShown(), line);
    EXPECT_EQ(SettingPage().UserEdit()->text(), QStringLiteral("night"));
}

} // namespace
