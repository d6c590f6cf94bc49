// The database-logging linkage end to end: a simulated HMI over loopback, the linkage's start,
// ticks and stop as the run control drives them, and rows in a real SQLite file and a real
// PostgreSQL database.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "hmi/rpc_server.h"
#include "linkages/database/db_messages.h"
#include "linkages/database/db_rpc.h"
#include "platform/clock.h"
#include "platform/ui_hooks.h"
#include "tests/linkages/database/database_test_support.h"
#include "tests/linkages/database/logging_test_support.h"
#include "tools/hmisim/hmi_simulator.h"

namespace {

constexpr const char* kPassword = "1234";

class DatabaseLogging : public dbtest::DataSourceTest {
protected:
    void SetUpOnDataSource() override
    {
        // PostgreSQL takes no brackets: its tables are quoted with its own quote character.
        link.SetDbType(IsPostgres() ? 0 : kDbTypeBrackets);
        link.SetDsn(dsn);
        ASSERT_NO_FATAL_FAILURE(linktest::AddSimulatedHmi(link, sim, "Press", kPassword, hmi));
    }

    void TearDown() override
    {
        if (hmi) {
            link.StopLogging();
            link.CloseHmis(-1);
        }
        sim.Stop();
        server.Stop();
    }

    // What the Run's password dialog does: connect and log in.
    void ConnectHmi() { linktest::ConnectAndLogIn(*hmi, sim.Port(), kPassword); }

    CTableset* AddTable(const std::string& name, int method, bool stamp = true)
    {
        return dbtest::AddTable(link, name, method, stamp);
    }
    void AddItem(const std::string& table, int column, const std::string& descriptor)
    {
        dbtest::AddItem(link, "Press", table, column, descriptor);
    }
    void AddCondition(const std::string& table, const std::string& descriptor)
    {
        dbtest::AddCondition(link, "Press", table, descriptor);
    }
    void SetMemory(const std::string& address, const std::vector<uint8_t>& bytes)
    {
        dbtest::SetSimMemory(sim, *hmi, address, bytes);
    }
    void SetWord(const std::string& address, uint16_t value) { dbtest::SetSimWord(sim, *hmi, address, value); }

    // One tick of the run control: schedule, cache reads, the write once the reads were reaped.
    // Then it waits for a cache read it started, so the next tick sees it done.
    int Tick(bool awaitRead = true)
    {
        int result = 1;
        link.CheckSchedule();
        if (link.CanStartRead() == 1) {
            if (link.StartCacheReads() == -1) {
                link.FinishCacheReads();
            } else if (link.IsReadyToWrite() == 1) {
                link.FinishCacheReads();
                result = link.WriteRows(link.GetWordBuffer(), link.GetWordBufferSize());
            }
        }
        link.KeepAliveHmis();
        if (awaitRead && hmi->IsCacheReading())
            hmi->WaitCacheReady(10000);
        return result;
    }

    // Ticks that each must succeed.
    void Ticks(int count)
    {
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(Tick(), 1) << "tick " << i;
    }
    // "LineLog" gets the press's counter every 5 s.
    void AddCounterLog()
    {
        AddTable("LineLog", kTrgPeriodic);
        AddItem("LineLog", 1, "Press:W[UNSIGNED%5.0|$100]");
    }

    std::vector<std::vector<std::string>> Rows(const std::string& sql) { return dbtest::QueryRows(connection, sql); }
    static std::string StampText(const platform::SystemTime& t) { return dbtest::StampText(t); }

    // Receives the HMI's trigger requests as the program's server does and marks the condition
    // item that the request's handle names.
    void StartTriggerServer()
    {
        const uint16_t port = testsupport::FreeTcpPort();
        ASSERT_EQ(server.Start(port, "127.0.0.1",
                               [this](uint32_t, RPCHEADER& header, const uint8_t* payload, uint32_t length,
                                      std::vector<uint8_t>&) {
                                   if ((header.command != kRpcRisingByName && header.command != kRpcTriggerRising) ||
                                       length < 4)
                                       return;
                                   uint32_t token = 0;
                                   std::memcpy(&token, payload + length - 4, 4);
                                   for (int i = 0; i < hmi->GetConditionItemCount(); ++i)
                                       if (hmi->GetConditionItem(i)->token == token)
                                           MarkTrigger(*hmi->GetConditionItem(i));
                                   triggers.fetch_add(1);
                                   triggerSeen.Set();
                               }),
                  1);
        CHmi::SetLocalHostPortNum(port);
    }
    // The table "Events": a row of the counter $100 per rising edge of $M10.0.
    void AddEventsTable()
    {
        Sql("CREATE TABLE \"Events\" (\"Stamp\" VARCHAR(40), \"Counter\" INTEGER)");
        AddTable("Events", kTrgTrigger);
        AddItem("Events", 1, "Press:W[UNSIGNED%5.0|$100]");
        AddCondition("Events", "Press:B[RISING EDGE|$M10.0]");
    }
    void StartWithEdges()
    {
        StartTriggerServer();
        ConnectHmi();
        ASSERT_EQ(link.StartLogging(), 1);
        // What the run check does for edge conditions: registers them with the HMI.
        ASSERT_EQ(hmi->SendEdgeConditions(), 1);
    }
    void Edge(const std::string& address)
    {
        triggerSeen.Reset();
        SetMemory(address, {1});
        ASSERT_TRUE(triggerSeen.Wait(10000));
        SetMemory(address, {0});
    }

    platform::FakeClock clock{1000, platform::MakeTime(2026, 12, 9, 9, 16, 45)};
    platform::ScopedClock scopedClock{clock};
    platform::RecordingUiHooks ui;
    platform::ScopedUiHooks scopedUi{ui};
    hmisim::HmiSimulator sim;
    CDBRpc link;
    CHmi* hmi = nullptr;
    CRPCServer server;
    std::atomic<int> triggers{0};
    platform::Event triggerSeen{true, false};
};
DATABASE_TEST_SUITE(DatabaseLogging);

const char* kLineLog = "CREATE TABLE \"LineLog\" (\"Stamp\" VARCHAR(40), \"Counter\" INTEGER, \"Delta\" INTEGER, "
                       "\"Speed\" VARCHAR(20), \"Label\" VARCHAR(60), \"Code\" VARCHAR(10), \"Mask\" VARCHAR(10))";

TEST_P(DatabaseLogging, PeriodicTableWritesOneRowPerPeriodWithStampsAndValues)
{
    Sql(kLineLog);
    AddCounterLog();
    AddItem("LineLog", 2, "Press:W[SIGNED%5.0|$101]");
    AddItem("LineLog", 3, "Press:W2[FLOATING%6.2|$102]");
    AddItem("LineLog", 4, "Press:W16[CHAR%4.0|$110]");
    AddItem("LineLog", 5, "Press:W[BCD%2.2|$104]");
    AddItem("LineLog", 6, "Press:W[HEX%4.0|$105]");
    ConnectHmi();
    ASSERT_EQ(link.StartLogging(), 1) << (ui.MessageCount() ? ui.Messages()[0].text : "");
    EXPECT_EQ(link.GetWordBufferSize(), 1u + 1 + 2 + 16 + 1 + 1);

    SetWord("$100", 1234);
    SetWord("$101", 0xFFFB);
    float speed = 12.5f;
    std::vector<uint8_t> bytes(4);
    std::memcpy(bytes.data(), &speed, 4);
    SetMemory("$102", bytes);
    // An HMI text that would end the literal and run a statement of its own stays a text.
    const std::string label = "x'); DROP TABLE \"LineLog\"; --";
    SetMemory("$110", std::vector<uint8_t>(label.begin(), label.end()));
    SetWord("$104", 0x1234);
    SetWord("$105", 0xBEEF);

    // Right after the start the periodic table waits for its first read, then writes.
    const std::string first = StampText(clock.Now());
    ASSERT_NO_FATAL_FAILURE(Ticks(3));
    ASSERT_EQ(Rows("SELECT * FROM \"LineLog\"").size(), 1u);

    // The next row: the read starts a second before the period ends, the row is written when
    // it ends, with the new anchor as its time stamp.
    SetWord("$100", 99);
    clock.Advance(4000);
    ASSERT_EQ(Tick(), 1);
    EXPECT_EQ(Rows("SELECT * FROM \"LineLog\"").size(), 1u);
    clock.Advance(1000);
    const std::string second = StampText(clock.Now());
    ASSERT_EQ(Tick(), 1);
    ASSERT_EQ(Tick(), 1);

    const auto rows = Rows("SELECT \"Stamp\", \"Counter\", \"Delta\", \"Speed\", \"Label\", \"Code\", \"Mask\" "
                           "FROM \"LineLog\" ORDER BY \"Stamp\"");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{first, "1234", "-5", "12.50", label, "12.34", "BEEF"}));
    EXPECT_EQ(rows[1][0], second);
    EXPECT_EQ(rows[1][1], "99");
    EXPECT_EQ(ui.MessageCount(), 0u);
}

TEST_P(DatabaseLogging, RowsWaitUntilNoCacheReadWritesTheBuffer)
{
    Sql(kLineLog);
    AddCounterLog();
    ConnectHmi();
    ASSERT_EQ(link.StartLogging(), 1);
    SetWord("$100", 1);
    ASSERT_NO_FATAL_FAILURE(Ticks(3));
    ASSERT_EQ(Rows("SELECT * FROM \"LineLog\"").size(), 1u);

    // The read that starts before the period ends is held by the HMI past the period's end: the
    // due row must not be taken from a buffer that the read is about to write.
    SetWord("$100", 2);
    sim.InjectFault(hmisim::Fault{hmisim::FaultKind::DelayReply, kRpcReadBlock});
    clock.Advance(4000);
    ASSERT_EQ(Tick(false), 1);
    ASSERT_TRUE(hmi->IsCacheReading());
    clock.Advance(1000);
    ASSERT_EQ(Tick(false), 1);
    EXPECT_EQ(Rows("SELECT * FROM \"LineLog\"").size(), 1u);
    EXPECT_TRUE(link.GetTableset(0)->IsSignalled());

    sim.ReleaseHeldReplies();
    ASSERT_TRUE(hmi->WaitCacheReady(10000));
    ASSERT_EQ(Tick(), 1);
    const auto rows = Rows("SELECT \"Counter\" FROM \"LineLog\" ORDER BY \"Counter\"");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1][0], "2");
}

TEST_P(DatabaseLogging, TriggerTableWritesOneRowPerRisingEdge)
{
    AddEventsTable();
    StartWithEdges();

    ASSERT_NO_FATAL_FAILURE(Ticks(3));
    EXPECT_TRUE(Rows("SELECT * FROM \"Events\"").empty());

    for (uint16_t value : {7, 8}) {
        SetWord("$100", value);
        Edge("$M10.0");
        clock.Advance(100);
        ASSERT_NO_FATAL_FAILURE(Ticks(3));
    }
    const auto rows = Rows("SELECT \"Counter\" FROM \"Events\" ORDER BY \"Counter\"");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][0], "7");
    EXPECT_EQ(rows[1][0], "8");
    EXPECT_EQ(triggers.load(), 2);
    // Served triggers are cleared: later ticks write nothing more.
    ASSERT_NO_FATAL_FAILURE(Ticks(3));
    EXPECT_EQ(Rows("SELECT * FROM \"Events\"").size(), 2u);
}

TEST_P(DatabaseLogging, ATriggerRowHoldsTheValuesOfAReadStartedAfterItsEdge)
{
    Sql(kLineLog);
    AddCounterLog();
    AddEventsTable();
    StartWithEdges();
    SetWord("$100", 1);
    ASSERT_NO_FATAL_FAILURE(Ticks(3));
    ASSERT_EQ(Rows("SELECT * FROM \"LineLog\"").size(), 1u);

    // The periodic table has the HMI read a second before its row is due; that read is done
    // when the HMI changes its value and then raises the edge.
    clock.Advance(4000);
    ASSERT_EQ(Tick(), 1);
    ASSERT_TRUE(hmi->IsCacheReady());
    SetWord("$100", 2);
    Edge("$M10.0");
    ASSERT_NO_FATAL_FAILURE(Ticks(3));
    EXPECT_EQ(Rows("SELECT \"Counter\" FROM \"Events\""), (std::vector<std::vector<std::string>>{{"2"}}));

    // The periodic row still falls due on its phase.
    clock.Advance(1000);
    ASSERT_EQ(Tick(), 1);
    const auto rows = Rows("SELECT \"Counter\" FROM \"LineLog\" ORDER BY \"Stamp\"");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1][0], "2");
}

TEST_P(DatabaseLogging, UnreachableDataSourceGives148AndNoRun)
{
    AddCounterLog();
    link.SetDsn("no_such_source");
    EXPECT_EQ(link.StartLogging(), 0);
    EXPECT_FALSE(link.IsOpen());
    const auto messages = ui.Messages();
    ASSERT_EQ(messages.size(), 2u);
    // The data source's own error first, then the linkage's message with the name.
    EXPECT_EQ(messages[0].caption, "Error");
    EXPECT_EQ(messages[1].text,
              "Connect the DSN (no_such_source) fail !! Please check the wire or ODBC setting.\n"
              "(no_such_source: no data source of that name)");
    EXPECT_EQ(messages[1].flags, platform::kMbIconError);

    // A table that the data source does not have fails the connect without a box of its own.
    ui.Clear();
    link.SetDsn(dsn);
    EXPECT_EQ(link.StartLogging(), 0);
    ASSERT_EQ(ui.MessageCount(), 1u);
    EXPECT_NE(ui.Messages()[0].text.find(dsn), std::string::npos);
    EXPECT_NE(ui.Messages()[0].text.find("the data source has no table LineLog"), std::string::npos)
        << ui.Messages()[0].text;
}

// A table or column name that brackets cannot hold is told at the run's start, naming it and
// the linkage, instead of the engine's syntax error at the first row.
TEST_P(DatabaseLogging, ANameBracketsCannotHoldStopsTheRunAtItsStart)
{
    if (GetParam() != testsupport::Backend::Sqlite)
        GTEST_SKIP() << "the bracket kind is SQLite's";
    link.SetLinkageName("Line");
    struct Case {
        const char* table;
        const char* column;
        const char* refused;
    };
    for (const Case& c : {Case{"Line]Log", "Counter", "Line]Log"}, Case{"CountLog", "Count]er", "Count]er"}}) {
        SCOPED_TRACE(c.refused);
        Sql(std::string("CREATE TABLE \"") + c.table + "\" (\"Stamp\" VARCHAR(40), \"" + c.column + "\" INTEGER)");
        link.RemoveAllTablesets();
        AddTable(c.table, kTrgPeriodic);
        AddItem(c.table, 1, "Press:W[UNSIGNED%5.0|$100]");
        ui.Clear();
        EXPECT_EQ(link.StartLogging(), 0);
        EXPECT_FALSE(link.IsOpen());
        ASSERT_EQ(ui.MessageCount(), 1u);
        EXPECT_NE(ui.Messages()[0].text.find(std::string("The name \"") + c.refused + "\" of linkage \"Line\""),
                  std::string::npos)
            << ui.Messages()[0].text;
    }
}

TEST_P(DatabaseLogging, DuplicatedTimeStampColumnGives158)
{
    Sql(kLineLog);
    AddTable("LineLog", kTrgPeriodic);
    // Column 0 is "Stamp", the time-stamp column as well.
    AddItem("LineLog", 0, "Press:W[UNSIGNED%5.0|$100]");
    EXPECT_EQ(link.StartLogging(), 0);
    ASSERT_EQ(ui.MessageCount(), 1u);
    EXPECT_EQ(ui.Messages()[0].text, kTextTimeStampDuplicated);
    EXPECT_EQ(ui.Messages()[0].flags, platform::kMbIconError | platform::kMbTopmost);
    EXPECT_FALSE(link.IsOpen());
}

TEST_P(DatabaseLogging, FailedInsertGives154AndStopsCleanly)
{
    // The table goes from under the running linkage; on PostgreSQL the session is also ended
    // by the server, as when the server stops.
    bool connected = false;
    for (bool dropTable : {true, false}) {
        if (!dropTable && !IsPostgres())
            continue;
        SCOPED_TRACE(dropTable ? "table dropped" : "session ended by the server");
        Sql(kLineLog);
        link.RemoveAllTablesets();
        link.RemoveAllLogMem();
        AddCounterLog();
        if (!connected || !dropTable)
            ConnectHmi();
        connected = true;
        ui.Clear();
        ASSERT_EQ(link.StartLogging(), 1);
        if (dropTable)
            Sql("DROP TABLE \"LineLog\"");
        else
            Sql("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = current_database() "
                "AND pid <> pg_backend_pid()");
        int result = 1;
        for (int i = 0; i < 4 && result > 0; ++i)
            result = Tick();
        ASSERT_EQ(result, 0);
        // What the run control does with it: the driver's error, stop, then string 154.
        CDBRpc::WriteFailure failure;
        ASSERT_TRUE(link.TakeWriteFailure(failure));
        CDBRpc::ShowDatabaseError(failure.error);
        link.StopLogging();
        CDBRpc::ShowInsertFailure();
        EXPECT_FALSE(link.IsOpen());
        const auto messages = ui.Messages();
        ASSERT_EQ(messages.size(), 2u);
        EXPECT_EQ(messages[0].caption, "Error");
        EXPECT_EQ(messages[1].text, kTextSqlCommandFail);
        // The failed row's table is no longer due.
        EXPECT_FALSE(link.GetTableset(0)->IsSignalled());
        if (!dropTable)
            break;
        Sql("DROP TABLE IF EXISTS \"LineLog\"");
    }
}

TEST_P(DatabaseLogging, ColumnListsFromTheDataSource)
{
    Sql(kLineLog);
    Sql("CREATE TABLE \"Other\" (\"A\" INTEGER)");
    AddTable("LineLog", kTrgPeriodic);
    CTableset* other = AddTable("Other", kTrgPeriodic);
    other->AddColumn("Old", 4);
    EXPECT_EQ(link.LoadTableColumns(), 1);
    const CTableset* log = link.GetTableset(0);
    ASSERT_EQ(log->GetColumnCount(), 7);
    EXPECT_EQ(*log->GetColumnNameAt(0), "Stamp");
    EXPECT_EQ(*log->GetColumnNameAt(6), "Mask");
    EXPECT_NE(log->GetColumnTypeByName("Counter"), log->GetColumnTypeByName("Stamp"));
    // A table that had a list keeps it on a load, and gets the data source's on a reload.
    EXPECT_EQ(*other->GetColumnNameAt(0), "Old");
    EXPECT_EQ(link.ReloadTableColumns(), 1);
    ASSERT_EQ(other->GetColumnCount(), 1);
    EXPECT_EQ(*other->GetColumnNameAt(0), "A");

    // A table the data source does not know: 0 without a box, the table keeps its list.
    other->SetTableName("Missing");
    EXPECT_EQ(link.ReloadTableColumns(), 0);
    EXPECT_EQ(ui.MessageCount(), 0u);
    EXPECT_EQ(other->GetColumnCount(), 1);
    EXPECT_EQ(log->GetColumnCount(), 7);

    link.SetDsn("no_such_source");
    EXPECT_EQ(link.ReloadTableColumns(), 0);
    ASSERT_EQ(ui.MessageCount(), 1u);
    EXPECT_EQ(ui.Messages()[0].caption, "Error");
}

TEST_P(DatabaseLogging, IdentifiersAreQuotedByDatabaseKind)
{
    Sql("CREATE TABLE \"T\" (\"Stamp\" VARCHAR(40), \"V\" INTEGER)");
    CTableset* table = AddTable("T", kTrgPeriodic);
    AddItem("T", 1, "Press:W[UNSIGNED%5.0|$100]");
    ASSERT_EQ(link.StartLogging(), 1);
    const uint16_t words[] = {42};
    // The values are bound to the markers, never part of the text.
    const struct {
        int type;
        const char* text;
    } cases[] = {
        {1, "INSERT INTO T([Stamp],[V]) VALUES(?,?) with ('2026-12-09 09:16:45', '42')"},
        {2, "INSERT INTO `T`(`Stamp`,`V`) VALUES(?,?) with ('2026-12-09 09:16:45', '42')"},
        {0, "INSERT INTO \"T\"(\"Stamp\",\"V\") VALUES(?,?) with ('2026-12-09 09:16:45', '42')"},
    };
    for (const auto& c : cases) {
        link.SetDbType(c.type);
        EXPECT_EQ(link.BuildInsertStatement(*table, words, 1).LogText(), c.text);
    }
    // A value past the buffer is no value at all, never bytes beyond it.
    EXPECT_EQ(link.BuildInsertStatement(*table, words, 0).LogText(),
              "INSERT INTO \"T\"(\"Stamp\",\"V\") VALUES(?,?) with ('2026-12-09 09:16:45', NULL)");
}

TEST_P(DatabaseLogging, ABracketKindTableNameThatIsNoPlainWordIsQuoted)
{
    // The bracket kind writes a plain table name bare; a name from a project file that is more
    // than a word must not become SQL of its own.
    const std::string name = "T(V) VALUES(7);--";
    Sql("CREATE TABLE \"" + name + "\" (\"V\" INTEGER)");
    CTableset* table = AddTable(name, kTrgPeriodic);
    AddItem(name, 0, "Press:W[UNSIGNED%5.0|$100]");
    ASSERT_EQ(link.StartLogging(), 1);
    link.SetDbType(1);
    const uint16_t words[] = {42};
    EXPECT_EQ(link.BuildInsertStatement(*table, words, 1).LogText(),
              "INSERT INTO [T(V) VALUES(7);--]([Stamp],[V]) VALUES(?,?) with ('2026-12-09 09:16:45', '42')");
}

} // namespace
