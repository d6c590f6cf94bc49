// Opening a project of database-logging linkages: the tables and columns its pages offer are read
// from the data source while the window goes on, so one that does not answer holds up nothing,
// and one that answers fills the pages as soon as it has.
#include <QComboBox>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "linkages/database/tableset.h"
#include "tests/app/frame/database_frame_fixture.h"
#include "tests/support/silent_proxy.h"
#include "ui/pages/odbc_setting_tab_page.h"

namespace {

using frametest::Pump;
constexpr int kSettingTab = 1;

class DatabaseOpen : public dbframe::TwoDatabaseLinkages {
protected:
    CODBCSettingTabPage& SettingPage() { return *dynamic_cast<CODBCSettingTabPage*>(Hub().GetPage(kSettingTab)); }
};

TEST_F(DatabaseOpen, AnAnsweringDataSourceFillsThePagesWithItsTablesAndColumns)
{
    OpenProject();
    ASSERT_NE(frame->View().Hub(), nullptr);
    auto* line = dynamic_cast<CDBRpc*>(app.FindLinkageByName("Line"));
    ASSERT_NE(line, nullptr);
    const CTableset* events = line->FindTableset("Events");
    ASSERT_EQ(events->GetColumnCount(), 2);
    EXPECT_EQ(*events->GetColumnNameAt(1), "Counter1");
    EXPECT_EQ(ComboTexts(*SettingPage().TableBox()), (std::vector<std::string>{"Events", "Shifts"}));
    EXPECT_TRUE(Hub().Validate()) << LastText();
    EXPECT_TRUE(ui.Messages().empty()) << LastText();
}

// A check at once after the open, as an autorun's Run makes it: the pages are compared with the
// data source only once the read has brought the columns, so nothing is taken for a changed table.
TEST_F(DatabaseOpen, ACheckAtOnceAfterTheOpenWaitsForTheRead)
{
    ShowFrame();
    ASSERT_TRUE(frame->OpenProjectFile(path));
    ASSERT_NE(frame->View().Hub(), nullptr);
    EXPECT_TRUE(Hub().Validate()) << LastText();
    EXPECT_TRUE(ui.Messages().empty()) << LastText();
    EXPECT_FALSE(Hub().IsReadingSchema());
    Pump(); // the read's own notice comes after and changes nothing
    EXPECT_TRUE(ui.Messages().empty()) << LastText();
    EXPECT_EQ(ComboTexts(*SettingPage().TableBox()), (std::vector<std::string>{"Events", "Shifts"}));
}

// The data source stops answering before the project opens: Open returns and the window handles
// its events while the read waits; when the connection is dropped the warning names the data
// source and the reason, and the pages, which could not learn the table's columns, blame no
// field.
TEST_F(DatabaseOpen, ASilentDataSourceHoldsUpNeitherTheOpenNorTheWindow)
{
    if (!testsupport::SharedPostgres().available)
        GTEST_SKIP() << "PostgreSQL tests skipped: " << testsupport::SharedPostgres().reason;
    auto proxy = std::make_unique<testsupport::SilentProxy>(testsupport::OdbcTestEnv::PostgresSocket());
    ASSERT_TRUE(proxy->Start());
    std::string why;
    const std::string silent = odbc.AddPostgresDsnVia(why, proxy->Port());
    ASSERT_FALSE(silent.empty()) << why;
    ASSERT_EQ(frametest::SaveProjectFile(path, std::make_unique<CDBRpc>(dbtest::OneTableLinkage("Line", silent, "Events"))), 1);
    proxy->GoSilent();

    ShowFrame();
    ASSERT_TRUE(frame->OpenProjectFile(path));
    CMainTabPage* hub = frame->View().Hub();
    ASSERT_NE(hub, nullptr);
    EXPECT_TRUE(hub->IsReadingSchema());
    EXPECT_TRUE(ui.Messages().empty()) << LastText();
    bool fired = false;
    bool readOut = false;
    QTimer::singleShot(0, frame.get(), [&] {
        fired = true;
        readOut = hub->IsReadingSchema();
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return fired; }, 60000));
    EXPECT_TRUE(readOut);

    proxy.reset(); // every connection dropped, as a data source that gives up
    ASSERT_TRUE(SchemaAnswered());
    ASSERT_FALSE(ui.Messages().empty());
    EXPECT_EQ(LastText().rfind("Open database fail !\n(" + silent + ": ", 0), 0u) << LastText();
    EXPECT_EQ(LastText().back(), ')') << LastText();
    EXPECT_EQ(ui.Messages().back().caption, "Warning");

    ui.Clear();
    Hub().Validate();
    for (const auto& message : ui.Messages())
        EXPECT_EQ(message.text.find("Field Name"), std::string::npos) << message.text;
}

} // namespace
