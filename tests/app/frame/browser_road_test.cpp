// The Output tab of a database-logging linkage in the program: the query browser over the
// linkage's own SQLite tables; its combo follows another linkage of the kind, Query shows the
// table's rows, and leaving it changes nothing.
#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "app/main_frame.h"
#include "app/project_tree.h"
#include "app/register_kinds.h"
#include "app/run/telvium_app.h"
#include "app/telvium_view.h"
#include "linkages/database/tableset.h"
#include "platform/ui_hooks.h"
#include "tests/linkages/database/logging_test_support.h"
#include "tests/support/odbc_test_env.h"
#include "tests/support/test_support.h"
#include "ui/controls/tab_ctrl_sp.h"
#include "ui/kindpages/db_list_tab_page.h"
#include "ui/pages/main_tab_page.h"

namespace {

void Pump()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

class BrowserRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterLinkageKinds();
        dsn = odbc.AddSqliteDsn("browser");
        Sql("CREATE TABLE \"Events\" (\"Stamp\" VARCHAR(40), \"Counter1\" INTEGER)");
        Sql("INSERT INTO \"Events\" VALUES ('first', 11)");
        Sql("INSERT INTO \"Events\" VALUES ('second', 22)");
        Sql("INSERT INTO \"Events\" VALUES ('third', 33)");
        Sql("CREATE TABLE \"Shifts\" (\"Stamp\" VARCHAR(40), \"Count\" INTEGER)");
        Sql("INSERT INTO \"Shifts\" VALUES ('early', 5)");
        CTelviumApp writer;
        writer.AddLinkage(std::make_unique<CDBRpc>(MakeLine("Line", "Events")));
        writer.AddLinkage(std::make_unique<CDBRpc>(MakeLine("Shift", "Shifts")));
        path = (dir / "browser.tdx").string();
        ASSERT_EQ(writer.Project().SaveProject(path, true), 1);
    }
    void TearDown() override
    {
        frame.reset();
        app.CloseProjectLinkages();
    }
    void Sql(const std::string& sql) { ASSERT_EQ(testsupport::OdbcTestEnv::Run(dsn, sql), "") << sql; }
    CDBRpc MakeLine(const std::string& name, const std::string& table)
    {
        CDBRpc line;
        line.SetLinkageName(name);
        line.SetDbType(kDbTypeBrackets);
        line.SetDsn(dsn);
        auto hmi = std::make_unique<CHmi>();
        hmi->SetName("HMI1");
        hmi->SetIPAddress("127.0.0.1");
        hmi->SetPort(4000);
        line.AddHmi(std::move(hmi));
        dbtest::AddTable(line, table, kTrgPeriodic);
        dbtest::AddItem(line, "HMI1", table, 1, "HMI1:W[UNSIGNED%5.0|$100]");
        return line;
    }

    CMainTabPage& Hub() { return *frame->View().Hub(); }
    void ClickTab(int tab)
    {
        CTabCtrlSP& strip = *Hub().TabStrip();
        QTest::mouseClick(&strip, Qt::LeftButton, Qt::NoModifier, strip.TabRect(tab).center());
        Pump();
    }
    static std::vector<std::string> ComboTexts(const QComboBox& combo)
    {
        std::vector<std::string> out;
        for (int i = 0; i < combo.count(); ++i)
            out.push_back(combo.itemText(i).toStdString());
        return out;
    }
    std::string LastText() const { return ui.Messages().empty() ? std::string() : ui.Messages().back().text; }

    platform::RecordingUiHooks ui;
    platform::ScopedUiHooks scopedUi{ui};
    testsupport::TempDir dir;
    testsupport::OdbcTestEnv odbc;
    std::string dsn;
    std::string path;
    CTelviumApp app;
    std::unique_ptr<CMainFrame> frame;
};

TEST_F(BrowserRoad, TheOutputTabBrowsesTheLinkagesTables)
{
    frame = std::make_unique<CMainFrame>(app);
    frame->show();
    ASSERT_TRUE(frame->OpenProjectFile(path));
    frame->GetProjectTree()->SelectLinkage("Line");
    ASSERT_NE(frame->View().Hub(), nullptr);
    ASSERT_EQ(Hub().PageCount(), 5);

    constexpr int kOutputTab = 4;
    ClickTab(kOutputTab);
    ASSERT_EQ(Hub().CurrentTab(), kOutputTab) << LastText();
    auto* browser = dynamic_cast<CDBListTabPage*>(Hub().GetPage(kOutputTab));
    ASSERT_NE(browser, nullptr);
    EXPECT_TRUE(browser->isVisible());
    EXPECT_EQ(ComboTexts(*browser->QueryCombo()), (std::vector<std::string>{"Events"}));
    QTest::mouseClick(browser->QueryButton(), Qt::LeftButton);
    ASSERT_EQ(browser->Grid()->Query().GetRowCount(), 3) << LastText();
    EXPECT_EQ(browser->Grid()->Query().CellText(1, 0), "second");
    EXPECT_EQ(browser->Grid()->Query().CellText(2, 1), "33");

    // Another linkage of the kind: the same page lists that linkage's table.
    frame->GetProjectTree()->SelectLinkage("Shift");
    Pump();
    ASSERT_EQ(Hub().GetPage(kOutputTab), browser);
    EXPECT_EQ(ComboTexts(*browser->QueryCombo()), (std::vector<std::string>{"Shifts"}));
    ClickTab(kOutputTab);
    QTest::mouseClick(browser->QueryButton(), Qt::LeftButton);
    ASSERT_EQ(browser->Grid()->Query().GetRowCount(), 1) << LastText();
    EXPECT_EQ(browser->Grid()->Query().CellText(0, 0), "early");

    // Leaving it: the browser only reads, so it passes its check and stores nothing.
    ClickTab(0);
    EXPECT_EQ(Hub().CurrentTab(), 0) << LastText();
    const int modified = Hub().Linkage()->IsModified();
    EXPECT_EQ(browser->Validate(), 1);
    browser->Store();
    EXPECT_EQ(Hub().Linkage()->IsModified(), modified);
    EXPECT_TRUE(ui.Messages().empty()) << LastText();
}

} // namespace
