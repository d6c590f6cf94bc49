// The database settings page offscreen on a real SQLite data source, driven through its controls
// and its grid as the user would: the data source from the machine's list, a table added, a
// time-stamp column ticked, and after the table's columns were reordered in the database the
// check before leaving brings the page and the linkage's items to the new order.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QListWidget>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "linkages/database/db_rpc.h"
#include "platform/ui_hooks.h"
#include "tests/support/odbc_test_env.h"
#include "tests/ui/pages/pages_test_app.h"
#include "ui/controls/grid_ctrl.h"
#include "ui/pages/odbc_setting_tab_page.h"
#include "ui/pages/page_host.h"

namespace {

using Page = CODBCSettingTabPage;

class DatabasePages : public pagetest::PageTest {
protected:
    void SetUp() override
    {
        dsn = env.AddSqliteDsn("pages");
        Sql("CREATE TABLE logs (a INTEGER, taken TIMESTAMP, note VARCHAR(20))");
        linkage.SetLinkageName("Line");
        linkage.SetDsn(dsn);
    }
    void Sql(const std::string& sql) { ASSERT_EQ(testsupport::OdbcTestEnv::Run(dsn, sql), "") << sql; }
    Page& Show()
    {
        page = std::make_unique<Page>(host);
        page->SetLinkage(&linkage);
        page->Load(true);
        page->resize(700, 500);
        page->show();
        return *page;
    }
    std::string Cell(int row, int column) { return page->Grid()->GetCell(row, column)->text; }

    testsupport::OdbcTestEnv env;
    std::string dsn;
    CDBRpc linkage;
    PageHost host;
    std::unique_ptr<Page> page;
};

TEST_F(DatabasePages, TableAndTimeStampChosenAndReorderedColumnsFollowed)
{
    Show();
    ASSERT_GE(page->DataSourceBox()->findText(QString::fromStdString(dsn)), 0);
    EXPECT_EQ(page->DataSourceBox()->currentText().toStdString(), dsn);
    ASSERT_GE(page->TableBox()->findText(QStringLiteral("logs")), 0);
    page->TableBox()->setCurrentIndex(page->TableBox()->findText(QStringLiteral("logs")));
    page->OnAddTable();
    ASSERT_EQ(page->TableList()->count(), 1);
    ASSERT_EQ(page->Grid()->GetRowCount(), 1);
    EXPECT_EQ(Cell(0, Page::kColField), "a");
    EXPECT_FALSE(page->Grid()->GetCell(0, Page::kColDetail)->IsReadOnly());

    // The TIMESTAMP column greys the format; ticked, it takes the row's time.
    page->Grid()->SetCurrentCell(0, Page::kColField);
    page->Grid()->ComboSelectionChanged(true, "taken");
    EXPECT_TRUE(page->Grid()->GetCell(0, Page::kColDetail)->IsReadOnly());
    EXPECT_EQ(page->Grid()->GetCell(0, Page::kColDetail)->textColor, 0x969696u);
    EXPECT_EQ(Cell(0, Page::kColDetail), "%y-%m-%d %H:%M:%S");
    page->Grid()->ToggleCheckCell(0, Page::kColStamp);
    ASSERT_EQ(page->Validate(), 1) << (ui.Messages().empty() ? "" : ui.Messages().back().text);
    page->Store();
    const CTableset* logs = linkage.FindTableset("logs");
    ASSERT_NE(logs, nullptr);
    ASSERT_EQ(logs->GetFieldCount(), 1);
    EXPECT_EQ(*logs->GetFieldNameAt(0), "taken");
    EXPECT_EQ(logs->GetFieldTypeAt(0), 1);

    // Items on the columns a and note; then the columns are reordered in the database.
    for (int index : {0, 2}) {
        auto item = std::make_unique<MEMCELL>();
        item->HmiName = "Press";
        item->TableName = "logs";
        item->TargetIndex = index;
        item->Descriptor = "Press:W[UNSIGNED%4.0|$" + std::to_string(index) + "]";
        linkage.AddLogMem(std::move(item));
    }
    Sql("DROP TABLE logs");
    Sql("CREATE TABLE logs (note VARCHAR(20), taken TIMESTAMP, a INTEGER)");
    ui.Clear();
    ui.QueueAnswer(platform::kIdOk);
    ASSERT_EQ(page->Validate(), 1);
    ASSERT_EQ(ui.MessageCount(), 1u);
    EXPECT_EQ(ui.Messages()[0].text, "Detect the change of the using database. Do you want to update now?");
    EXPECT_EQ(linkage.GetLogMem(0)->TargetIndex, 2);
    EXPECT_EQ(linkage.GetLogMem(1)->TargetIndex, 0);
    EXPECT_EQ(*linkage.FindTableset("logs")->GetColumnNameAt(0), "note");
    EXPECT_EQ(Cell(0, Page::kColField), "taken");
    EXPECT_TRUE(page->Grid()->GetCell(0, Page::kColDetail)->IsReadOnly());
}

// A table or time-stamp column name that brackets cannot hold is refused by the check before
// leaving, naming it, instead of failing at the run's first row.
TEST_F(DatabasePages, ANameBracketsCannotHoldIsRefusedBeforeTheRun)
{
    Sql("CREATE TABLE \"lo]gs\" (a INTEGER)");
    Sql("CREATE TABLE stamped (a INTEGER, \"ta]ken\" TIMESTAMP)");
    linkage.SetDbType(kDbTypeBrackets);
    Show();
    page->TableBox()->setCurrentIndex(page->TableBox()->findText(QStringLiteral("lo]gs")));
    page->OnAddTable();
    ui.Clear();
    EXPECT_EQ(page->Validate(), 0);
    ASSERT_EQ(ui.MessageCount(), 1u);
    EXPECT_NE(ui.Messages()[0].text.find("The name \"lo]gs\" of linkage \"Line\""), std::string::npos)
        << ui.Messages()[0].text;

    page->TableList()->setCurrentRow(0);
    page->OnDeleteTable();
    page->TableBox()->setCurrentIndex(page->TableBox()->findText(QStringLiteral("stamped")));
    page->OnAddTable();
    page->Grid()->SetCurrentCell(0, Page::kColField);
    page->Grid()->ComboSelectionChanged(true, "ta]ken");
    page->Grid()->ToggleCheckCell(0, Page::kColStamp);
    ui.Clear();
    EXPECT_EQ(page->Validate(), 0);
    ASSERT_EQ(ui.MessageCount(), 1u);
    EXPECT_NE(ui.Messages()[0].text.find("The name \"ta]ken\""), std::string::npos) << ui.Messages()[0].text;
}

TEST_F(DatabasePages, DataSourceKeptWhenTheChangeIsCancelled)
{
    Show();
    page->TableBox()->setCurrentIndex(page->TableBox()->findText(QStringLiteral("logs")));
    page->OnAddTable();
    ui.QueueAnswer(platform::kIdCancel);
    page->DataSourceBox()->setEditText(QStringLiteral("another"));
    page->OnDataSourceChanged(QStringLiteral("another"));
    EXPECT_EQ(page->DataSourceBox()->currentText().toStdString(), dsn);
    EXPECT_EQ(page->TableList()->count(), 1);
    EXPECT_EQ(page->Grid()->GetRowCount(), 1);
}

// A name that would carry settings into the connection string is refused whether it is picked
// or typed: the page keeps its data source and the driver never sees the name (which would have
// made it open another database file).
TEST_F(DatabasePages, ADataSourceNameCarryingSettingsIsRefused)
{
    Show();
    const std::filesystem::path other = env.Folder() / "other.db";
    const QString hostile = QString::fromStdString(dsn + ";Database=" + other.string());
    ui.Clear();
    page->DataSourceBox()->setEditText(hostile);
    page->OnDataSourceChanged(hostile);
    EXPECT_EQ(page->DataSourceBox()->currentText().toStdString(), dsn);
    ASSERT_EQ(ui.MessageCount(), 1u);
    EXPECT_NE(ui.Messages()[0].text.find("linkage \"Line\""), std::string::npos) << ui.Messages()[0].text;

    // Typed and left without picking it: the check before leaving refuses it.
    ui.Clear();
    page->DataSourceBox()->setEditText(hostile);
    EXPECT_EQ(page->Validate(), 0);
    ASSERT_EQ(ui.MessageCount(), 1u);
    EXPECT_NE(ui.Messages()[0].text.find("linkage \"Line\""), std::string::npos) << ui.Messages()[0].text;
    EXPECT_EQ(linkage.GetDsn(), dsn);
    EXPECT_FALSE(std::filesystem::exists(other));
}

} // namespace
