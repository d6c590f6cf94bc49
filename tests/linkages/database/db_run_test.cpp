// The database-logging kind run by run control: Run with the password question and the runner,
// the 100 ms ticks fired by hand on the test clock, the HMI's edge triggers through the program's
// own trigger server, and Stop; rows in a real SQLite file and a real PostgreSQL database.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "linkages/database/db_messages.h"
#include "linkages/database/db_rpc.h"
#include "tests/linkages/database/run_test_support.h"
#include "tests/linkages/database/logging_test_support.h"
#include "tests/support/silent_proxy.h"

namespace {

using runtest::kPassword;
using runtest::kWaitMs;

constexpr int kTimerId = CRunControl::TimerIdOf(kLinkageDatabase);

class DatabaseRun : public dbtest::DatabaseRunTest {
protected:
    void SetUp() override
    {
        DataSourceTest::SetUp();
        if (IsSkipped())
            return;
        for (const char* log : {"Rpc", "TriggerCB"})
            std::filesystem::remove(LogPath(log));
        sim.SetPassword(kPassword);
        ASSERT_TRUE(sim.Start());
        auto linkage = std::make_unique<CDBRpc>();
        link = linkage.get();
        link->SetLinkageName("Line");
        // PostgreSQL takes no brackets: its identifiers get its own quote character.
        link->SetDbType(IsPostgres() ? 0 : kDbTypeBrackets);
        link->SetDsn(dsn);
        auto node = std::make_unique<CHmi>();
        node->SetName("Press");
        node->SetIPAddress("127.0.0.1");
        node->SetPort(sim.Port());
        node->SetPassword(kPassword);
        hmi = link->AddHmi(std::move(node));
        StartProject(kLinkageDatabase, RegisterDatabaseLinkageRun, std::move(linkage));
    }
    void TearDown() override
    {
        TearDownRun();
        sim.Stop();
    }

    void AddItem(const std::string& table, int column, const std::string& descriptor)
    {
        dbtest::AddItem(*link, "Press", table, column, descriptor);
    }
    void SetWord(const std::string& address, uint16_t value) { dbtest::SetSimWord(sim, *hmi, address, value); }
    std::vector<std::vector<std::string>> Rows(const std::string& sql) { return dbtest::QueryRows(connection, sql); }

    // One expiry of the linkage's timer, then the wait for a read it started, so that the next
    // tick finds it in. False when the timer is not set.
    bool Tick()
    {
        if (!timers.Fire(kTimerId))
            return false;
        if (hmi->IsCacheReading())
            hmi->WaitCacheReady(kWaitMs);
        return true;
    }
    void Ticks(int count)
    {
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE(Tick()) << "tick " << i;
    }
    // The table's 5 s period of 100 ms ticks on the test clock.
    void TickOnePeriod()
    {
        for (int step = 0; step < 50; ++step) {
            clock.Advance(100);
            ASSERT_TRUE(Tick()) << "tick " << step;
        }
    }
    // Today's lines of a daily log; each test starts without them.
    static std::string Log(const char* name) { return testsupport::ReadFile(LogPath(name)); }
    static std::filesystem::path LogPath(const char* name) { return platform::DailyLogPath(name, platform::LocalTime()); }
    hmisim::HmiSimulator sim;
    CDBRpc* link = nullptr;
    CHmi* hmi = nullptr;
};
DATABASE_TEST_SUITE(DatabaseRun);

const char* kCounterLog = "CREATE TABLE \"LineLog\" (\"Stamp\" VARCHAR(40), \"Counter\" INTEGER, \"Label\" VARCHAR(60))";

TEST_P(DatabaseRun, PeriodicTableGetsOneRowPerPeriodThroughRunControl)
{
    Sql(kCounterLog);
    dbtest::AddTable(*link, "LineLog", kTrgPeriodic);
    AddItem("LineLog", 1, "Press:W[UNSIGNED%5.0|$100]");
    AddItem("LineLog", 2, "Press:W16[CHAR%4.0|$110]");
    run->RunLinkages();
    ASSERT_TRUE(run->IsRunning()) << LastMessage();
    EXPECT_EQ(timers.Period(kTimerId), 100u);
    EXPECT_EQ(questions.passwordQuestions, 1);

    // The first row right after the start, then one row at the end of every 5 s period with
    // that moment as its stamp and what the HMI held.
    Ticks(3);
    ASSERT_EQ(Rows("SELECT * FROM \"LineLog\"").size(), 1u);
    std::vector<std::string> stamps;
    const std::string label = "x'); DROP TABLE \"LineLog\"; --";
    for (uint16_t value : {1234, 99}) {
        SetWord("$100", value);
        dbtest::SetSimMemory(sim, *hmi, "$110", std::vector<uint8_t>(label.begin(), label.end()));
        ASSERT_NO_FATAL_FAILURE(TickOnePeriod());
        stamps.push_back(dbtest::StampText(clock.Now()));
        Ticks(2);
    }
    const auto rows = Rows("SELECT \"Stamp\", \"Counter\", \"Label\" FROM \"LineLog\" ORDER BY \"Stamp\"");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1], (std::vector<std::string>{stamps[0], "1234", label}));
    EXPECT_EQ(rows[2], (std::vector<std::string>{stamps[1], "99", label}));
    EXPECT_EQ(ui.MessageCount(), 0u);

    // Pause holds the rows back; Resume starts the period again from now.
    run->OnPause();
    EXPECT_FALSE(timers.IsSet(kTimerId));
    clock.Advance(20000);
    run->OnPause();
    ASSERT_TRUE(run->IsRunning());
    Ticks(3);
    EXPECT_EQ(Rows("SELECT * FROM \"LineLog\"").size(), 3u);
    ASSERT_NO_FATAL_FAILURE(TickOnePeriod());
    Ticks(2);
    EXPECT_EQ(Rows("SELECT * FROM \"LineLog\"").size(), 4u);

    run->OnStop();
    EXPECT_FALSE(link->IsOpen());
    EXPECT_FALSE(timers.IsSet(kTimerId));
    EXPECT_FALSE(run->IsServerListening());
}

TEST_P(DatabaseRun, TriggerTableGetsOneRowPerRisingEdgeFromTheHmi)
{
    Sql("CREATE TABLE \"Events\" (\"Stamp\" VARCHAR(40), \"Counter\" INTEGER)");
    dbtest::AddTable(*link, "Events", kTrgTrigger);
    AddItem("Events", 1, "Press:W[UNSIGNED%5.0|$100]");
    dbtest::AddCondition(*link, "Press", "Events", "Press:B[RISING EDGE|$M10.0]");
    run->RunLinkages();
    ASSERT_TRUE(run->IsRunning()) << LastMessage();
    // The run's HMI check registered the edge with the panel, naming our server.
    ASSERT_EQ(sim.Edges().Registrations().size(), 1u);
    EXPECT_EQ(sim.Edges().Registrations()[0].pcPort, app.GetLocalHostPortNum());

    Ticks(3);
    EXPECT_TRUE(Rows("SELECT * FROM \"Events\"").empty());
    size_t edges = 0;
    for (uint16_t value : {7, 8}) {
        SetWord("$100", value);
        dbtest::SetSimMemory(sim, *hmi, "$M10.0", {1});
        ASSERT_TRUE(sim.Edges().WaitForTriggers(++edges, kWaitMs));
        dbtest::SetSimMemory(sim, *hmi, "$M10.0", {0});
        clock.Advance(100);
        Ticks(3);
    }
    // Ticks after the served triggers write nothing more.
    clock.Advance(100);
    Ticks(3);
    const auto rows = Rows("SELECT \"Counter\" FROM \"Events\" ORDER BY \"Counter\"");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][0], "7");
    EXPECT_EQ(rows[1][0], "8");
    EXPECT_NE(Log("TriggerCB").find("[Press][" + dbtest::FindCell(*hmi, "$M10.0")->name + "]"),
              std::string::npos);
}

TEST_P(DatabaseRun, UnreachableDataSourceGives148AndNoRun)
{
    dbtest::AddTable(*link, "LineLog", kTrgPeriodic);
    AddItem("LineLog", 1, "Press:W[UNSIGNED%5.0|$100]");
    link->SetDsn("no_such_source");
    run->RunLinkages();
    EXPECT_FALSE(run->IsRunning());
    EXPECT_FALSE(timers.IsSet(kTimerId));
    EXPECT_FALSE(run->IsServerListening());
    EXPECT_FALSE(link->IsOpen());
    EXPECT_EQ(LastMessage(), "Connect the DSN (no_such_source) fail !! Please check the wire or ODBC setting.");
    EXPECT_NE(Log("Rpc").find("ITRun Failure"), std::string::npos);
}

TEST_P(DatabaseRun, DuplicatedTimeStampColumnGives158AndNoRun)
{
    Sql(kCounterLog);
    dbtest::AddTable(*link, "LineLog", kTrgPeriodic);
    // Column 0 is "Stamp", the time-stamp column as well.
    AddItem("LineLog", 0, "Press:W[UNSIGNED%5.0|$100]");
    run->RunLinkages();
    EXPECT_FALSE(run->IsRunning());
    EXPECT_FALSE(timers.IsSet(kTimerId));
    ASSERT_EQ(ui.MessageCount(), 1u);
    EXPECT_EQ(ui.Messages()[0].text, kTextTimeStampDuplicated);
    EXPECT_EQ(ui.Messages()[0].flags, platform::kMbIconError | platform::kMbTopmost);
    EXPECT_FALSE(link->IsOpen());
}

TEST_P(DatabaseRun, FailedInsertGives154AndStopsTheRunCleanly)
{
    // The table goes from under the running linkage; on PostgreSQL the server also ends the
    // linkage's session, as when the server goes down.
    for (bool dropTable : {true, false}) {
        if (!dropTable && !IsPostgres())
            continue;
        SCOPED_TRACE(dropTable ? "table dropped" : "session ended by the server");
        Sql(kCounterLog);
        link->RemoveAllTablesets();
        link->RemoveAllLogMem();
        dbtest::AddTable(*link, "LineLog", kTrgPeriodic);
        AddItem("LineLog", 1, "Press:W[UNSIGNED%5.0|$100]");
        ui.Clear();
        run->RunLinkages();
        ASSERT_TRUE(run->IsRunning()) << LastMessage();
        if (dropTable)
            Sql("DROP TABLE \"LineLog\"");
        else
            Sql("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = current_database() "
                "AND pid <> pg_backend_pid()");
        for (int i = 0; i < 5 && run->IsRunning(); ++i)
            ASSERT_TRUE(Tick());
        EXPECT_FALSE(run->IsRunning());
        EXPECT_FALSE(timers.IsSet(kTimerId));
        EXPECT_FALSE(run->IsServerListening());
        EXPECT_FALSE(link->IsOpen());
        EXPECT_NE(hmi->GetRpcClient().IsClosed(), 0);
        EXPECT_TRUE(link->GetEventHandle().IsSet());
        ASSERT_GE(ui.MessageCount(), 2u);
        EXPECT_EQ(ui.Messages().front().caption, "Error"); // the driver's own text
        EXPECT_EQ(LastMessage(), kTextSqlCommandFail);
        EXPECT_EQ(ui.Messages().back().flags, platform::kMbIconError | platform::kMbTopmost);
        Sql("DROP TABLE IF EXISTS \"LineLog\"");
    }
}

TEST_P(DatabaseRun, AServerThatGoesSilentMidRunGives154WithinTheTimeOutAndStopsCleanly)
{
    if (!IsPostgres())
        return; // a SQLite file has no server that could stop answering
    testsupport::SilentProxy proxy(testsupport::OdbcTestEnv::PostgresSocket());
    ASSERT_TRUE(proxy.Start());
    std::string why;
    const std::string viaProxy = env.AddPostgresDsnVia(why, proxy.Port());
    ASSERT_FALSE(viaProxy.empty()) << why;
    link->SetDsn(viaProxy);
    EXPECT_EQ(link->GetDatabase().GetCommandTimeout(), 30);
    link->GetDatabase().SetCommandTimeout(1);
    Sql(kCounterLog);
    dbtest::AddTable(*link, "LineLog", kTrgPeriodic);
    AddItem("LineLog", 1, "Press:W[UNSIGNED%5.0|$100]");
    run->RunLinkages();
    ASSERT_TRUE(run->IsRunning()) << LastMessage();
    Ticks(3);
    ASSERT_EQ(Rows("SELECT * FROM \"LineLog\"").size(), 1u);

    // The server stops answering; the connection stays up. The next period's insert fails
    // within its time-out and the run stops as for any failed insert.
    proxy.GoSilent();
    const auto start = std::chrono::steady_clock::now();
    for (int step = 0; step < 100 && run->IsRunning(); ++step) {
        clock.Advance(100);
        ASSERT_TRUE(Tick()) << "tick " << step;
    }
    std::printf("[ figure ] the insert on a silent server ended the run after %.2f s (command time-out 1 s)\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    EXPECT_FALSE(proxy.GaveUp()) << "the insert waited until the proxy closed the connection";
    EXPECT_FALSE(run->IsRunning());
    EXPECT_FALSE(timers.IsSet(kTimerId));
    EXPECT_FALSE(run->IsServerListening());
    EXPECT_FALSE(link->IsOpen());
    EXPECT_NE(hmi->GetRpcClient().IsClosed(), 0);
    EXPECT_TRUE(link->GetEventHandle().IsSet());
    ASSERT_EQ(ui.MessageCount(), 2u);
    EXPECT_EQ(ui.Messages()[0].caption, "Error");
    EXPECT_EQ(ui.Messages()[0].text.rfind("Query timeout expired", 0), 0u) << ui.Messages()[0].text;
    EXPECT_EQ(LastMessage(), kTextSqlCommandFail);
    EXPECT_NE(Log("Rpc").find("Database Insert Failure [SQL:INSERT INTO"), std::string::npos);
    EXPECT_EQ(Rows("SELECT * FROM \"LineLog\"").size(), 1u);
}

TEST_P(DatabaseRun, RunAgainstASilentServerEndsWithinTheLogInTimeOutWith148)
{
    if (!IsPostgres())
        return; // a SQLite file has no server that could stop answering
    testsupport::SilentProxy proxy(testsupport::OdbcTestEnv::PostgresSocket());
    ASSERT_TRUE(proxy.Start());
    std::string why;
    const std::string viaProxy = env.AddPostgresDsnVia(why, proxy.Port());
    ASSERT_FALSE(viaProxy.empty()) << why;
    link->SetDsn(viaProxy);
    EXPECT_EQ(link->GetDatabase().GetConnectionTimeout(), 15);
    link->GetDatabase().SetConnectionTimeout(1);
    dbtest::AddTable(*link, "LineLog", kTrgPeriodic);
    AddItem("LineLog", 1, "Press:W[UNSIGNED%5.0|$100]");
    proxy.GoSilent();
    const auto start = std::chrono::steady_clock::now();
    run->RunLinkages();
    std::printf("[ figure ] Run against a silent server gave up after %.2f s (log-in time-out 1 s)\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    EXPECT_FALSE(proxy.GaveUp()) << "the log-in waited until the proxy closed the connection";
    EXPECT_FALSE(run->IsRunning());
    EXPECT_FALSE(timers.IsSet(kTimerId));
    EXPECT_FALSE(link->IsOpen());
    ASSERT_EQ(ui.MessageCount(), 2u);
    EXPECT_EQ(ui.Messages()[0].caption, "Error"); // the driver's own text
    EXPECT_EQ(LastMessage(), "Connect the DSN (" + viaProxy + ") fail !! Please check the wire or ODBC setting.");
}

} // namespace
