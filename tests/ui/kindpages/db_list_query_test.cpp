// The query browser's runs on real data sources, bounded: a statement that outlasts its time-out
// or is cancelled is ended on the server too (checked from a connection of the test's own), Cancel
// and the time-out end a run safely at any point of reading its rows, a large result is read
// through the driver in blocks and cut one row past the cap, and large values are cut and the
// result kept to its budget.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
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

    // The table L of `rows` rows, X numbering them and V a text of `bytes` bytes of 'x'; with
    // `twoByte`, the text starts with 'x' and that many times the two-byte character U+00E9.
    void MakeLargeValues(int rows, int bytes, int twoByte = 0)
    {
        const std::string n = std::to_string(rows), k = std::to_string(twoByte);
        const std::string size = std::to_string(bytes - (twoByte > 0 ? 1 + 2 * twoByte : 0));
        Sql("CREATE TABLE " + Q("L") + " (" + Q("X") + " INTEGER, " + Q("V") + (IsMariaDb() ? " LONGTEXT)" : " TEXT)"));
        const std::string into = "INSERT INTO " + Q("L");
        if (IsPostgres()) {
            const std::string lead = twoByte > 0 ? "'x' || repeat(chr(233), " + k + ") || " : "";
            Sql(into + " SELECT g, " + lead + "repeat('x', " + size + ") FROM generate_series(1, " + n + ") g");
        } else if (IsMariaDb()) {
            const std::string lead = twoByte > 0 ? "'x', repeat(CHAR(50089 USING utf8mb4), " + k + "), " : "";
            Sql(into + " SELECT seq, CONCAT(" + lead + "repeat('x', " + size + ")) FROM seq_1_to_" + n);
        } else {
            const std::string lead = twoByte > 0 ? "'x' || replace(printf('%.*c', " + k + ", 'x'), 'x', char(233)) || " : "";
            Sql("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < " + n + ") " + into +
                " SELECT x, " + lead + "printf('%.*c', " + size + ", 'x') FROM c");
        }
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

// Cancel and the time-out at any point of a run whose rows hold large values, the read of the
// rows above all (the driver is never asked to cancel under a read; the read stops between
// values, or its connection is cut): the run ends cancelled or timed out without a result, or
// whole when it ended first, and the next run goes on. Run under the address sanitizer.
TEST_P(BrowserBounds, CancelAndTheTimeOutAtAnyPointOfAReadOfLargeValues)
{
    // One large value, read again in each row: a read that lasts.
    MakeLargeValues(1, IsPostgres() ? 64 << 10 : 1 << 20);
    // The SQLite and MariaDB drivers hold a whole result before its first row is read.
    const int rows = IsPostgres() ? 1000 : 40;
    const std::string read = "SELECT a." + Q("X") + ", l." + Q("V") + " FROM " + Q("N") + " a, " + Q("L") +
                             " l WHERE a." + Q("X") + " <= " + std::to_string(rows);
    const auto run = [&](CDBListQuery& on, const std::string& text, const std::function<void()>& whileRunning) {
        std::atomic<int> result{-1};
        std::thread worker([&] { result = on.RunQuietly(dsn, "", "", {text, false, linkage.GetDbType()}); });
        whileRunning();
        worker.join();
        return result.load();
    };
    // -1: Cancel from the start on; else that many milliseconds after the read of the rows began.
    for (const int afterRead : {-1, 0, 1, 2, 5, 10, 20, 50, 100, 200}) {
        SCOPED_TRACE(afterRead);
        CDBListQuery cancelled;
        cancelled.SetTimeout(600);
        platform::Event ended;
        std::thread canceller;
        const int result = run(cancelled, read, [&] {
            canceller = std::thread([&] {
                if (afterRead >= 0) {
                    for (int i = 0; i < 30000 && !cancelled.IsReadingRows() && !ended.IsSet(); ++i)
                        ended.Wait(1);
                    ended.Wait(static_cast<uint32_t>(afterRead));
                }
                // As the busy window does: again until the run has ended.
                do
                    cancelled.Cancel();
                while (!ended.Wait(20));
            });
        });
        ended.Set();
        canceller.join();
        if (result == 1) {
            EXPECT_EQ(cancelled.GetRowCount(), rows) << "a run that ended first shows all its rows";
        } else {
            EXPECT_EQ(result, 0);
            EXPECT_TRUE(cancelled.WasCancelled());
            EXPECT_FALSE(cancelled.HasResult());
            EXPECT_EQ(cancelled.FailureText(), "");
        }
    }
    // The time-out in a run that outlasts it: on SQLite each row takes a million steps, on
    // PostgreSQL the first row waits for a billion to be ordered (the row cap makes any read that
    // streams end well inside the time-out).
    CDBListQuery timed;
    timed.SetTimeout(1);
    std::string longRead = read;
    if (IsPostgres())
        longRead = "SELECT a." + Q("X") + ", l." + Q("V") + " FROM " + Q("N") + " a, " + Q("N") + " b, " + Q("N") +
                   " c, " + Q("L") + " l ORDER BY a." + Q("X") + " + b." + Q("X") + " + c." + Q("X");
    else if (!IsMariaDb())
        longRead = "SELECT a." + Q("X") + ", l." + Q("V") + " FROM " + Q("N") + " a, " + Q("N") + " b, " + Q("N") +
                   " c, " + Q("L") + " l WHERE b." + Q("X") + " * c." + Q("X") + " = 1000000";
    if (run(timed, longRead, [] {}) == 0) {
        EXPECT_TRUE(timed.TimedOut());
        EXPECT_EQ(timed.FailureText().rfind("Query timeout expired", 0), 0u) << timed.FailureText();
    } else {
        EXPECT_TRUE(IsMariaDb()) << "the read was meant to outlast the time-out";
    }
    EXPECT_EQ(StillRunningOnServer(), 0);

    ASSERT_EQ(query.Run(dsn, "", "", {"SELECT count(*) FROM " + Q("L"), false, linkage.GetDbType()}), 1);
    EXPECT_EQ(query.CellText(0, 0), "1");
}

// Each value is read in pieces and cut where a grid cell ends, whole characters and a mark; the
// rows stop before the values held pass the budget, and the note says where.
TEST_P(BrowserBounds, LargeValuesAreCutAndTheResultKeepsToItsBudget)
{
    const size_t cap = CDBListQuery::kMaxValueBytes;
    const std::string mark = CDBListQuery::kCutMark;
    // A value of 8 MB whose cut falls inside a two-byte character: "x", then U+00E9 x 2,500 ...
    // (On SQLite 512 kB: the engine's own work on a row of the statement below copies its
    // values, which the bound on its heap counts.)
    MakeLargeValues(1, IsPostgres() || IsMariaDb() ? 8 << 20 : 512 << 10, 2500);
    Sql("INSERT INTO " + Q("L") + " VALUES (2, '" + std::string(cap, 'y') + "'), (3, 'short'), (4, NULL)");
    ASSERT_EQ(query.Run(dsn, "", "", {"L", true, linkage.GetDbType()}), 1) << query.FailureText();
    ASSERT_EQ(query.GetRowCount(), 4);
    const std::string cut = query.CellText(0, 1);
    ASSERT_GE(cut.size(), mark.size());
    EXPECT_LE(cut.size(), cap + mark.size());
    EXPECT_EQ(cut.substr(cut.size() - mark.size()), mark);
    EXPECT_EQ(cut.substr(0, 3), "x\xC3\xA9");
    const std::string body = cut.substr(0, cut.size() - mark.size());
    EXPECT_EQ(body.size() % 2, 1u) << "whole characters only: 'x' and two-byte ones";
    EXPECT_EQ(query.CellText(1, 1), std::string(cap, 'y')) << "a value as long as the cap is whole";
    EXPECT_EQ(query.CellText(2, 1), "short");
    EXPECT_EQ(query.CellText(3, 1), "");
    EXPECT_FALSE(query.HasMoreRows());

    // 10,000 rows of values at the cap pass the budget: the rows stop before it, values that were
    // cut and marked too. On SQLite the browser's copy keeps to the driver's share of it.
    const bool sqlite = !IsPostgres() && !IsMariaDb();
    const size_t budget = sqlite ? CDBListQuery::kMaxSqliteRowsBytes : CDBListQuery::kMaxResultBytes;
    Sql("INSERT INTO " + Q("L") + " VALUES (5, '" + std::string(cap + 100, 'z') + "')");
    for (const char* row : {"2", "5"}) {
        SCOPED_TRACE(row);
        const std::string many = "SELECT a." + Q("X") + ", l." + Q("V") + " FROM " + Q("N") + " a, " + Q("N") +
                                 " b, " + Q("L") + " l WHERE l." + Q("X") + " = " + row;
        ASSERT_EQ(query.Run(dsn, "", "", {many, false, linkage.GetDbType()}), 1) << query.FailureText();
        EXPECT_TRUE(query.CutAtBudget());
        EXPECT_TRUE(query.HasMoreRows());
        EXPECT_GT(static_cast<size_t>(query.GetRowCount()) * cap, budget / (IsMariaDb() ? 8 : 2));
        EXPECT_LT(static_cast<size_t>(query.GetRowCount()) * cap, budget);
        EXPECT_LE(query.HeldBytes(), budget);
        const std::string rows = query.GetRowCount() >= 1000
                                     ? std::to_string(query.GetRowCount() / 1000) + "," +
                                           std::string(3 - std::to_string(query.GetRowCount() % 1000).size(), '0') +
                                           std::to_string(query.GetRowCount() % 1000)
                                     : std::to_string(query.GetRowCount());
        EXPECT_EQ(query.RowsNote(),
                  "The first " + rows +
                      (IsMariaDb() ? " rows are shown; there are more, and rows of values this long "
                                     "could pass the 16 MB the browser holds."
                                   : " rows are shown; the rest would pass the 16 MB the browser holds."));
    }
}

// Where the driver reads every row before the first is handed over (SQLite, MariaDB), the engine
// gives no more rows than the budget holds: read again without the browser's bounds, the text a
// run gave the engine brings no more rows than fit in it beside the browser's copy. Where it
// holds a block of rows at a time (PostgreSQL), the copy leaves room for the block. The run itself
// stops at the budget and says so, typed or picked by name.
TEST_P(BrowserBounds, TheRowsADriverHoldsBeforeTheFirstIsReadKeepToTheBudget)
{
    // 30 texts of 600 bytes a row: 10,001 such rows would be 180 MB, and a table of 1,000 such rows
    // is past the budget, while the engine's work stays light enough for a loaded machine.
    constexpr size_t kWidth = 600;
    std::string columns, literals;
    for (int c = 1; c <= 30; ++c) {
        columns += ", " + Q("T" + std::to_string(c)) + (IsMariaDb() ? " LONGTEXT" : " TEXT");
        literals += ", '" + std::string(kWidth, 'w') + "' AS " + Q("T" + std::to_string(c));
    }
    Sql("CREATE TABLE " + Q("W") + " (" + Q("X") + " INTEGER" + columns + ")");
    Sql("INSERT INTO " + Q("W") + " SELECT " + Q("X") + literals + " FROM " + Q("N"));
    const size_t rowBytes = 30 * kWidth;
    const DBListSource sources[] = {
        {"SELECT a." + Q("X") + literals + " FROM " + Q("N") + " a, " + Q("N") + " b", false, linkage.GetDbType()},
        {"W", true, linkage.GetDbType()},
    };
    for (const DBListSource& source : sources) {
        SCOPED_TRACE(source.text.substr(0, 60));
        ASSERT_EQ(query.Run(dsn, "", "", source), 1) << query.FailureText();
        EXPECT_TRUE(query.CutAtBudget());
        EXPECT_TRUE(query.HasMoreRows());
        EXPECT_GT(query.GetRowCount(), 0);
        EXPECT_LE(static_cast<size_t>(query.GetRowCount()) * rowBytes, CDBListQuery::kMaxResultBytes);
        EXPECT_EQ(query.CellText(0, 1), std::string(kWidth, 'w'));
        if (IsPostgres())
            continue; // below
        const auto direct = dbtest::QueryRows(connection, query.SentText());
        // One row past the budget at most, which says there are more; what the driver holds and
        // the browser's copy of it keep to the budget together.
        EXPECT_LE((direct.size() - 1 + static_cast<size_t>(query.GetRowCount())) * rowBytes,
                  CDBListQuery::kMaxResultBytes)
            << direct.size();
        EXPECT_GE(direct.size(), static_cast<size_t>(query.GetRowCount()));
    }
    if (IsPostgres()) {
        // Its driver holds a block of rows at a time beside the browser's copy: the two together
        // keep to the budget, rows of 90 kB too.
        constexpr size_t kWide = 3000;
        std::string wide;
        for (int c = 1; c <= 30; ++c)
            wide += ", '" + std::string(kWide, 'w') + "' AS " + Q("T" + std::to_string(c));
        ASSERT_EQ(query.Run(dsn, "", "", {"SELECT " + Q("X") + wide + " FROM " + Q("N"), false, linkage.GetDbType()}), 1)
            << query.FailureText();
        EXPECT_TRUE(query.CutAtBudget());
        EXPECT_GT(query.GetRowCount(), 0);
        EXPECT_LE((static_cast<size_t>(query.GetRowCount()) + CDBListQuery::kDriverBlockRows) * 30 * kWide,
                  CDBListQuery::kMaxResultBytes)
            << query.GetRowCount();
        // Rows of 400 kB: a block of them would pass the budget four times over, so the engine is
        // asked for no more rows than the budget holds, and the block holds no more than those.
        constexpr size_t kWider = 4000;
        std::string wider;
        for (int c = 1; c <= 100; ++c)
            wider += ", '" + std::string(kWider, 'w') + "' AS " + Q("T" + std::to_string(c));
        ASSERT_EQ(query.Run(dsn, "", "", {"SELECT " + Q("X") + wider + " FROM " + Q("N"), false, linkage.GetDbType()}),
                  1)
            << query.FailureText();
        const std::string& sent = query.SentText();
        const size_t asked = std::stoul(sent.substr(sent.rfind("LIMIT ") + 6));
        const size_t block = std::min(asked, CDBListQuery::kDriverBlockRows);
        EXPECT_LE((static_cast<size_t>(query.GetRowCount()) + block) * 100 * kWider, CDBListQuery::kMaxResultBytes)
            << query.GetRowCount() << " rows shown, " << asked << " asked for";
        EXPECT_GT(query.GetRowCount(), 1);
        EXPECT_TRUE(query.CutAtBudget());
        EXPECT_EQ(query.CellText(0, 1), std::string(kWider, 'w'));
    }
    if (IsPostgres()) {
        // Columns of kinds whose length is declared nowhere (text without a length, documents,
        // arrays, rows) are counted at what is kept of them, not at the driver's default size:
        // 100 of 4,000 characters a row, picked by name and typed.
        const char* kinds[] = {"varchar", "json", "jsonb", "integer[]", "pair", "xml"};
        const char* values[] = {"repeat('w', 4000)",
                                "to_json(repeat('w', 3998))",
                                "to_jsonb(repeat('w', 3998))",
                                "array_fill(1, ARRAY[2000])",
                                "ROW(repeat('w', 3998))::pair",
                                "xmlelement(name a, repeat('w', 3993))"};
        Sql("CREATE TYPE pair AS (v text)");
        std::string columns, selected;
        for (int c = 0; c < 100; ++c) {
            columns += ", c" + std::to_string(c) + " " + kinds[c % 6];
            selected += std::string(", ") + values[c % 6];
        }
        Sql("CREATE TABLE undeclared (x integer" + columns + ")");
        Sql("INSERT INTO undeclared SELECT x" + selected + " FROM generate_series(1, 30) AS g(x)");
        for (const DBListSource& source : {DBListSource{"undeclared", true, linkage.GetDbType()},
                                           DBListSource{"select * from undeclared", false, linkage.GetDbType()}}) {
            SCOPED_TRACE(source.text);
            ASSERT_EQ(query.Run(dsn, "", "", source), 1) << query.FailureText();
            const std::string& sent = query.SentText();
            const size_t asked = std::stoul(sent.substr(sent.rfind("LIMIT ") + 6));
            const size_t block = std::min(asked, CDBListQuery::kDriverBlockRows);
            EXPECT_LE((static_cast<size_t>(query.GetRowCount()) + block) * 100 * 4000, CDBListQuery::kMaxResultBytes)
                << query.GetRowCount() << " rows shown, " << asked << " asked for";
            EXPECT_GT(query.GetRowCount(), 1);
            EXPECT_TRUE(query.HasMoreRows());
            EXPECT_EQ(query.CellText(0, 1), std::string(4000, 'w'));
        }
        // A declared length below what is kept counts at its own length.
        std::string declared;
        for (int c = 0; c < 100; ++c)
            declared += ", c" + std::to_string(c) + " varchar(100)";
        Sql("CREATE TABLE declared (x integer" + declared + ")");
        Sql("INSERT INTO declared (x) SELECT x FROM generate_series(1, 300) AS g(x)");
        ASSERT_EQ(query.Run(dsn, "", "", {"declared", true, linkage.GetDbType()}), 1) << query.FailureText();
        EXPECT_EQ(query.GetRowCount(), 300);
        EXPECT_FALSE(query.HasMoreRows());
    }
    // A narrow result still shows its 10,000 rows.
    ASSERT_EQ(query.Run(dsn, "", "", {"SELECT a." + Q("X") + " FROM " + Q("N") + " a, " + Q("N") + " b", false,
                                      linkage.GetDbType()}),
              1);
    EXPECT_EQ(query.GetRowCount(), CDBListQuery::kMaxRows);
    EXPECT_EQ(query.RowsNote(), "The first 10,000 rows are shown; there are more.");
}

// SQLite builds every value inside the program: the browser's session makes none past half the
// budget (a text, a blob or a row), and its statement may not grow the engine's heap past that
// either. A statement that would ends with a message that says which, while the same statement on
// another session of the process (the logging linkages' kind) still runs.
TEST_P(BrowserBounds, ASqliteStatementThatBuildsAValuePastTheBudgetEndsWithTheMessage)
{
    if (IsPostgres() || IsMariaDb())
        GTEST_SKIP() << "the engine runs in its own server";
    const auto nestedHex = [](int depth) {
        std::string text = "'x'";
        for (int i = 0; i < depth; ++i)
            text = "hex(" + text + ")";
        return "SELECT length(" + text + ") AS n";
    };
    const auto doubling = [](int steps) {
        return "WITH RECURSIVE r(n, s) AS (SELECT 1, 'x' UNION ALL SELECT n + 1, s || s FROM r WHERE n < " +
               std::to_string(steps) + ") SELECT max(length(s)) AS n FROM r";
    };
    MakeLargeValues(1, 20 << 20);
    const std::string tooLarge = CDBListQuery::TooLargeText(), memory = CDBListQuery::EngineMemoryText();
    const struct {
        DBListSource source;
        std::string shown; // "" when ended
        std::string said;  // what the message starts with when ended
    } cases[] = {
        {{nestedHex(20), false, linkage.GetDbType()}, "1048576", {}},
        {{nestedHex(25), false, linkage.GetDbType()}, "", tooLarge}, // or past the heap first
        {{nestedHex(28), false, linkage.GetDbType()}, "", tooLarge},
        {{doubling(21), false, linkage.GetDbType()}, "1048576", {}},
        {{doubling(26), false, linkage.GetDbType()}, "", memory},
        {{"L", true, linkage.GetDbType()}, "", tooLarge}, // a stored value of 20 MB
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source.text);
        ui.Clear();
        const int result = query.Run(dsn, "", "", c.source);
        if (!c.shown.empty()) {
            ASSERT_EQ(result, 1) << query.FailureText();
            EXPECT_EQ(query.CellText(0, 0), c.shown);
            continue;
        }
        EXPECT_EQ(result, 0);
        // Which bound a value built within one step of the engine meets first is the engine's.
        const bool either = c.said == tooLarge && !c.source.table;
        const auto says = [&](const std::string& text) {
            return text.starts_with(c.said) || (either && text.starts_with(memory));
        };
        EXPECT_TRUE(says(query.FailureText())) << query.FailureText();
        const auto messages = ui.Messages();
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(messages.back().caption, "Error");
        EXPECT_TRUE(says(messages.back().text));
    }
    const auto direct = dbtest::QueryRows(connection, nestedHex(25));
    ASSERT_EQ(direct.size(), 1u);
    EXPECT_EQ(direct[0][0], "33554432");
}

// On PostgreSQL every value that is not a number, a truth value or a date is cut by the engine:
// char(n), arrays and any other kind read as text; a truth value keeps its own form.
TEST_P(BrowserBounds, EveryPostgresValueThatIsNoNumberDateOrTruthIsCutByTheEngine)
{
    if (!IsPostgres())
        GTEST_SKIP() << "the other engines' drivers name their kinds apart";
    const size_t cap = CDBListQuery::kMaxValueBytes;
    const std::string mark = CDBListQuery::kCutMark;
    MakeLargeValues(1, 1 << 20);
    Sql("INSERT INTO " + Q("L") + " VALUES (2, 'short')");
    const std::string statement = "SELECT " + Q("X") + ", CAST(" + Q("V") + " AS char(2000000)) AS c, ARRAY(SELECT " + Q("V") +
                                  ") AS a, " + Q("X") + " > 1 AS b, CAST(" + Q("V") + " AS char(8)) AS s FROM " +
                                  Q("L") + " ORDER BY " + Q("X");
    ASSERT_EQ(query.Run(dsn, "", "", {statement, false, linkage.GetDbType()}), 1) << query.FailureText();
    ASSERT_EQ(query.GetRowCount(), 2);
    const auto plain = dbtest::QueryRows(connection, statement);
    const auto direct = dbtest::QueryRows(connection, query.SentText());
    ASSERT_EQ(direct.size(), 2u);
    EXPECT_EQ(direct[0][1].size(), cap + 1) << "char(n)";
    EXPECT_EQ(direct[0][2].size(), cap + 1) << "an array";
    EXPECT_EQ(query.CellText(0, 1), std::string(cap, 'x') + mark);
    EXPECT_EQ(query.CellText(0, 2).substr(0, 3), "{xx");
    EXPECT_EQ(query.CellText(1, 2), plain[1][2]);
    EXPECT_EQ(query.CellText(0, 3), plain[0][3]) << "a truth value as the driver gives it";
    EXPECT_EQ(query.CellText(1, 3), plain[1][3]);
    EXPECT_EQ(query.CellText(1, 4), "short") << "a short char(n) value";
}

// Long values are cut by the engine, so no driver receives one whole: the text a run gave the
// engine, read again without the browser's bounds, brings a long value one character past what
// is kept. Numbers, NULLs, short texts, the column names and the statement's order stay as they
// were, typed or picked by name. MariaDB takes no derived table with two columns of one name:
// that statement is read as it is.
TEST_P(BrowserBounds, TheEngineCutsLongValuesBeforeTheDriverHasThem)
{
    const size_t cap = CDBListQuery::kMaxValueBytes;
    const std::string mark = CDBListQuery::kCutMark;
    // On SQLite 1 MB: its engine's heap is bounded for the browser's session, and a sort copies.
    const size_t large = IsPostgres() || IsMariaDb() ? 8 << 20 : 1 << 20;
    MakeLargeValues(1, static_cast<int>(large));
    Sql("INSERT INTO " + Q("L") + " VALUES (2, 'short'), (3, NULL)");
    const std::string x = Q("X"), v = Q("V");
    const struct {
        DBListSource source;
        std::vector<std::string> names;
        bool cutByEngine;
    } cases[] = {
        {{"SELECT " + x + ", " + v + " FROM " + Q("L") + " ORDER BY " + x + " DESC", false, linkage.GetDbType()},
         {"X", "V"},
         true},
        {{"L", true, linkage.GetDbType(), "X"}, {"X", "V"}, true},
        {{"SELECT " + x + ", " + v + ", " + x + " -- the end\n FROM " + Q("L") + " ORDER BY 1 DESC", false,
          linkage.GetDbType()},
         {"X", "V", IsPostgres() || IsMariaDb() ? "X" : "X:1"}, // SQLite names a repeat so
         !IsMariaDb()},
        // A statement that starts with WITH, with and without a limit of its own.
        {{"WITH w AS (SELECT " + x + ", " + v + " FROM " + Q("L") + ") SELECT " + x + ", " + v + " FROM w ORDER BY " +
              x + " DESC",
          false, linkage.GetDbType()},
         {"X", "V"},
         true},
        {{"WITH w AS (SELECT " + x + ", " + v + " FROM " + Q("L") + ") SELECT " + x + ", " + v + " FROM w ORDER BY " +
              x + " DESC LIMIT 3",
          false, linkage.GetDbType()},
         {"X", "V"},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source.text);
        ASSERT_EQ(query.Run(dsn, "", "", c.source), 1) << query.FailureText();
        ASSERT_EQ(query.GetRowCount(), 3);
        ASSERT_EQ(query.GetColumnCount(), static_cast<int>(c.names.size()));
        for (int col = 0; col < query.GetColumnCount(); ++col) {
            CADOFieldInfo info;
            ASSERT_TRUE(query.GetFieldInfo(col, info));
            EXPECT_EQ(info.m_strName, c.names[static_cast<size_t>(col)]);
        }
        EXPECT_EQ(query.CellText(0, 0), "3");
        EXPECT_EQ(query.CellText(0, 1), "");
        EXPECT_EQ(query.CellText(1, 1), "short");
        EXPECT_EQ(query.CellText(2, 0), "1");
        EXPECT_EQ(query.CellText(2, 1), std::string(cap, 'x') + mark);

        const auto direct = dbtest::QueryRows(connection, query.SentText());
        ASSERT_EQ(direct.size(), 3u);
        EXPECT_EQ(direct[2][1].size(), c.cutByEngine ? cap + 1 : large) << query.SentText();
    }
}

} // namespace

// The browser's wrap takes no name of its own that a user's table may have: such a table is read
// whether typed in a statement or picked by name.
TEST_P(BrowserBounds, ATableNamedLikeAStepOfTheWrapIsRead)
{
    for (const std::string table : {"browser_cut", "browser_sized", "browser_rows"}) {
        Sql("CREATE TABLE " + Q(table) + " (" + Q("A") + " INTEGER, " + Q("B") + " VARCHAR(20))");
        Sql("INSERT INTO " + Q(table) + " VALUES (1, 'one'), (2, 'two')");
        const DBListSource sources[] = {
            {"SELECT " + Q("A") + ", " + Q("B") + " FROM " + Q(table) + " ORDER BY " + Q("A") + " DESC", false,
             linkage.GetDbType()},
            {table, true, linkage.GetDbType()},
        };
        for (const auto& source : sources) {
            SCOPED_TRACE(source.text);
            ASSERT_EQ(query.Run(dsn, "", "", source), 1) << query.FailureText();
            ASSERT_EQ(query.GetRowCount(), 2);
            EXPECT_EQ(query.CellText(source.table ? 1 : 0, 1), "two");
        }
    }
}

// A logging table has a column per item, a thousand and more: such a table, and one of as many
// columns as SQLite takes, is read picked and typed, whole while its rows are short, and its rows
// end at the engine's share of the budget when they are long.
TEST_P(BrowserBounds, ASqliteTableOfThousandsOfColumnsIsRead)
{
    if (IsPostgres() || IsMariaDb())
        GTEST_SKIP() << "the running total of the rows' bytes is SQLite's alone";
    const struct {
        const char* table;
        int columns;
        const char* type;
        int length; // of each value, a text of that many characters; 0: the row's number
        int rows;
        bool whole; // every row shown
    } cases[] = {
        {"Log1000", 1000, "INTEGER", 0, 20, true},
        {"Wide2000", 2000, "INTEGER", 0, 20, true},
        {"Long2000", 2000, "TEXT", 200, 30, false},   // 400 kB a row
        {"Medium1000", 1000, "TEXT", 800, 10, false}, // 800 kB a row
        {"Medium2000", 2000, "TEXT", 800, 5, false},  // 1.6 MB a row: the engine holds a few at most
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        std::string columns = Q("Stamp") + " TIMESTAMP", values = "'2026-12-14 10:00:00'";
        for (int i = 2; i <= c.columns; ++i) {
            columns += ", " + Q("V" + std::to_string(i)) + " " + c.type;
            values += c.length ? ", printf('%.*c', " + std::to_string(c.length) + ", 'v')" : std::string(", x");
        }
        Sql("CREATE TABLE " + Q(c.table) + " (" + columns + ")");
        Sql("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < " + std::to_string(c.rows) +
            ") INSERT INTO " + Q(c.table) + " SELECT " + values + " FROM n");
        const DBListSource sources[] = {
            {c.table, true, linkage.GetDbType()},
            {"SELECT * FROM " + Q(c.table), false, linkage.GetDbType()},
        };
        for (const auto& source : sources) {
            SCOPED_TRACE(source.text);
            ASSERT_EQ(query.Run(dsn, "", "", source), 1) << query.FailureText();
            ASSERT_EQ(query.GetColumnCount(), c.columns);
            if (c.whole) {
                ASSERT_EQ(query.GetRowCount(), c.rows);
                EXPECT_EQ(query.CellText(c.rows - 1, c.columns - 1), std::to_string(c.rows));
                EXPECT_EQ(query.RowsNote(), "");
            } else {
                // The rows end at the engine's share of the budget, as a narrow table's do (the
                // read counts a little more than the values for holding them).
                const int fit = static_cast<int>(CDBListQuery::kMaxSqliteRowsBytes / (c.columns * c.length));
                EXPECT_GE(query.GetRowCount(), std::max(2, fit / 2));
                EXPECT_LE(query.GetRowCount(), fit);
                EXPECT_EQ(query.CellText(query.GetRowCount() - 1, c.columns - 1), std::string(c.length, 'v'));
                EXPECT_NE(query.RowsNote(), "");
            }
        }
    }
}

// SQLite keeps any value in a column of any declared type: a text in a column declared a number
// or a date is shown as the engine holds it, as are the numbers and dates beside it.
TEST_P(BrowserBounds, ASqliteValueIsShownAsTheEngineHoldsItWhateverItsColumnIsDeclared)
{
    if (IsPostgres() || IsMariaDb())
        GTEST_SKIP() << "the other engines hold a column's values in its type";
    Sql("CREATE TABLE " + Q("M") + " (" + Q("I") + " INTEGER, " + Q("R") + " REAL, " + Q("D") + " DATETIME)");
    Sql("INSERT INTO " + Q("M") + " VALUES (1, 0.5, '2026-12-14 10:00:00'), ('abc', '12abc', 'noon'), "
        "('12abc', 'x', '12'), (NULL, -2.25, NULL)");
    const std::vector<std::vector<std::string>> held{
        {"1", "0.5", "2026-12-14 10:00:00"}, {"abc", "12abc", "noon"}, {"12abc", "x", "12"}, {"", "-2.25", ""}};
    const DBListSource sources[] = {
        {"M", true, linkage.GetDbType()},
        {"SELECT * FROM " + Q("M"), false, linkage.GetDbType()},
    };
    for (const auto& source : sources) {
        SCOPED_TRACE(source.text);
        ASSERT_EQ(query.Run(dsn, "", "", source), 1) << query.FailureText();
        std::vector<std::vector<std::string>> shown;
        for (int r = 0; r < query.GetRowCount(); ++r) {
            shown.emplace_back();
            for (int c = 0; c < query.GetColumnCount(); ++c)
                shown.back().push_back(query.CellText(r, c));
        }
        EXPECT_EQ(shown, held);
    }
}

// A row of many long stored values is ended at the engine's memory bound as it is built, with the
// message; a single stored value just under the 8 MB value bound is shown, cut.
TEST_P(BrowserBounds, ASqliteRowOfManyLongValuesEndsAtTheBoundAndOneValueUnderItIsShown)
{
    if (IsPostgres() || IsMariaDb())
        GTEST_SKIP() << "the engine runs in its own server";
    std::string columns = Q("A") + " INTEGER", values = "1";
    for (int c = 1; c <= 20; ++c) {
        columns += ", " + Q("T" + std::to_string(c)) + " TEXT";
        values += ", printf('%.*c', 5000000, 't')";
    }
    Sql("CREATE TABLE " + Q("Many") + " (" + columns + ")");
    Sql("INSERT INTO " + Q("Many") + " VALUES (" + values + ")");
    Sql("CREATE TABLE " + Q("One") + " (" + Q("A") + " INTEGER, " + Q("V") + " TEXT)");
    Sql("INSERT INTO " + Q("One") + " VALUES (1, printf('%.*c', 8388000, 'v'))");
    for (const bool picked : {true, false}) {
        const DBListSource many{picked ? "Many" : "SELECT * FROM " + Q("Many"), picked, linkage.GetDbType()};
        SCOPED_TRACE(many.text);
        EXPECT_EQ(query.Run(dsn, "", "", many), 0);
        EXPECT_TRUE(query.FailureText().starts_with(CDBListQuery::EngineMemoryText())) << query.FailureText();
        const DBListSource one{picked ? "One" : "SELECT * FROM " + Q("One"), picked, linkage.GetDbType()};
        ASSERT_EQ(query.Run(dsn, "", "", one), 1) << query.FailureText();
        EXPECT_EQ(query.CellText(0, 1), std::string(CDBListQuery::kMaxValueBytes, 'v') + CDBListQuery::kCutMark);
    }
}
