// The query browser's runs on real data sources, bounded: a statement that outlasts its time-out
// or is cancelled is ended on the server too (checked from a connection of the test's own), and
// a large result is read through the driver in blocks and cut one row past the cap.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "linkages/database/db_rpc.h"
#include "platform/event.h"
#include "platform/ui_hooks.h"
#include "tests/linkages/database/database_test_support.h"
#include "tests/linkages/database/logging_test_support.h"
#include "ui/kindpages/db_list_model.h"

namespace {

class BrowserBounds : public dbtest::DataSourceTest {
protected:
    void SetUpOnDataSource() override
    {
        Sql("CREATE TABLE " + Q("N") + " (" + Q("X") + " INTEGER)");
        if (IsPostgres())
            Sql("INSERT INTO " + Q("N") + " SELECT generate_series(1, 1000)");
        else if (IsMariaDb())
            Sql("INSERT INTO " + Q("N") + " SELECT seq FROM seq_1_to_1000");
        else
            Sql("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 1000) INSERT INTO " + Q("N") +
                " SELECT x FROM c");
        linkage.SetDsn(dsn);
        linkage.SetDbType(LinkageDbType());
        page.LoadFromTables({});
    }
    // A statement that would compute for hours, marked so the server's list of running
    // statements shows it.
    std::string LongQuery() const
    {
        if (!IsPostgres() && !IsMariaDb())
            return "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*), 'browser_marker' "
                   "FROM c";
        return "SELECT count(*), 'browser_marker' FROM " + Q("N") + " a, " + Q("N") + " b, " + Q("N") + " c, " +
               Q("N") + " d";
    }
    // How many statements with the marker the server is running for others than the asker.
    int RunningOnServer()
    {
        std::string sql;
        if (IsPostgres())
            sql = "SELECT count(*) FROM pg_stat_activity WHERE state = 'active' AND pid <> pg_backend_pid() AND "
                  "query LIKE '%browser' || '_marker%'";
        else if (IsMariaDb())
            sql = "SELECT count(*) FROM information_schema.processlist WHERE id <> connection_id() AND info LIKE "
                  "CONCAT('%browser', '_marker%')";
        else
            return 0; // the engine runs inside the browser's own process: its call has returned
        const auto rows = dbtest::QueryRows(connection, sql);
        return rows.empty() || rows[0].empty() ? -1 : std::stoi(rows[0][0]);
    }
    // Waits (bounded) until the server runs the marked statement.
    bool WaitUntilRunning()
    {
        if (!IsPostgres() && !IsMariaDb())
            return true;
        for (int i = 0; i < 500; ++i) {
            if (RunningOnServer() > 0)
                return true;
            platform::Event().Wait(20);
        }
        return false;
    }

    // How many marked statements the server still runs once it has had a bounded while to clear
    // one it has ended: the asker's call returns with the error before the server's thread has
    // left the statement.
    int StillRunningOnServer()
    {
        int running = RunningOnServer();
        for (int i = 0; i < 250 && running > 0; ++i) {
            platform::Event().Wait(20);
            running = RunningOnServer();
        }
        return running;
    }

    platform::RecordingUiHooks ui;
    platform::ScopedUiHooks scopedUi{ui};
    CDBRpc linkage;
    DBListPageModel page;
    CDBListQuery query;
};
DATABASE_TEST_SUITE_WITH_MARIADB(BrowserBounds);

// The linkage's query time-out holds on every engine, and the server stops the statement.
TEST_P(BrowserBounds, TheTimeOutEndsTheStatementOnTheServer)
{
    linkage.GetDatabase().SetCommandTimeout(1);
    ASSERT_TRUE(page.AcceptTypedText(LongQuery())) << (ui.MessageCount() ? ui.Messages()[0].text : "");
    EXPECT_EQ(page.Query(query, linkage), 0);
    EXPECT_TRUE(query.TimedOut());
    EXPECT_FALSE(query.HasResult());
    ASSERT_GE(ui.MessageCount(), 1u);
    EXPECT_EQ(ui.Messages()[0].text.rfind("Query timeout expired", 0), 0u) << ui.Messages()[0].text;
    EXPECT_EQ(StillRunningOnServer(), 0);
}

// Cancel, as the busy window calls it while the query runs (again at every look until the work
// has ended), ends the statement at once and on the server; nothing is said, and the next
// query runs.
TEST_P(BrowserBounds, CancelEndsTheStatementOnTheServer)
{
    linkage.GetDatabase().SetCommandTimeout(600);
    ASSERT_TRUE(page.AcceptTypedText(LongQuery()));
    std::thread::id workThread;
    const DatabaseWait cancelling = [&](const std::string&, const std::function<void()>& work,
                                        const std::function<void()>& cancel) {
        platform::Event done;
        std::thread worker([&] {
            workThread = std::this_thread::get_id();
            work();
            done.Set();
        });
        const bool running = WaitUntilRunning();
        do
            cancel();
        while (!done.Wait(20));
        worker.join();
        EXPECT_TRUE(running) << "the statement never showed on the server";
        return false;
    };
    EXPECT_EQ(page.Query(query, linkage, cancelling), 0);
    EXPECT_NE(workThread, std::this_thread::get_id());
    EXPECT_TRUE(query.WasCancelled());
    EXPECT_FALSE(query.TimedOut());
    EXPECT_EQ(ui.MessageCount(), 0u) << ui.Messages()[0].text;
    EXPECT_EQ(StillRunningOnServer(), 0);

    ASSERT_TRUE(page.AcceptTypedText("SELECT count(*) FROM " + Q("N")));
    ASSERT_EQ(page.Query(query, linkage), 1) << (ui.MessageCount() ? ui.Messages()[0].text : "");
    EXPECT_EQ(query.CellText(0, 0), "1000");
}

// A typed statement over more rows than the cap shows the cap and says there are more; a table
// picked by name asks the engine for one row past the cap.
TEST_P(BrowserBounds, ALargeResultIsCutOneRowPastTheCap)
{
    const std::string cross = "SELECT a." + Q("X") + ", b." + Q("X") + " FROM " + Q("N") + " a, " + Q("N") + " b";
    ASSERT_EQ(query.Run(dsn, "", "", {cross, false, linkage.GetDbType()}), 1)
        << (ui.MessageCount() ? ui.Messages()[0].text : "");
    EXPECT_EQ(query.GetRowCount(), CDBListQuery::kMaxRows);
    EXPECT_TRUE(query.HasMoreRows());
    ASSERT_EQ(query.Run(dsn, "", "", {"N", true, linkage.GetDbType()}), 1);
    EXPECT_EQ(query.Statement().substr(query.Statement().size() - 11), "LIMIT 10001");
    EXPECT_EQ(query.GetRowCount(), 1000);
    EXPECT_FALSE(query.HasMoreRows());
}

} // namespace
