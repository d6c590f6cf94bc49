// The database-exchange kind run by run control against two simulated panels: a panel writes a
// key into its memory, raises its query or update bit (the HMI tells our trigger server), and
// finds the row's columns and its result word in its memory after the ticks. Rows in a real
// SQLite file and a real PostgreSQL database, and for the keys and values from the panels also in
// a real MariaDB database.
#include <gtest/gtest.h>

#include "linkages/database/db_ex_rpc.h"
#include "linkages/database/db_messages.h"
#include "tests/linkages/database/run_test_support.h"
#include "tests/linkages/database/logging_test_support.h"
#include "tests/support/silent_proxy.h"
#include "tests/support/linkage_items.h"

namespace {

using runtest::kPassword;
using runtest::kWaitMs;

constexpr int kTimerId = CRunControl::TimerIdOf(kLinkageDatabaseEx);
constexpr const char* kQueryBit = "$M10.0";
constexpr const char* kUpdateBit = "$M10.1";
constexpr const char* kKey = "$100";         // 8 words of key text
constexpr const char* kQueryResult = "$200";
constexpr const char* kUpdateResult = "$201";
constexpr const char* kQty = "$300";         // 4 words
constexpr const char* kName = "$310";        // 8 words

// One simulated panel and its node in the linkage.
struct Panel {
    std::unique_ptr<hmisim::HmiSimulator> sim;
    CHmi* hmi = nullptr;
    size_t edges = 0;

    std::string Record(const std::string& address, uint8_t type, int count) const
    {
        std::string text = address, record;
        uint8_t kind = 0;
        const int controller = hmi->FindAddressController(address, type);
        EXPECT_GT(controller, 0) << address;
        EXPECT_GT(hmi->GetAddrData(text, controller - 1, type, count, record, kind, 0), 0) << address;
        return record;
    }
    AddressRecord At(const std::string& address, uint8_t type, int count) const
    {
        const std::string record = Record(address, type, count);
        return MakeAddressRecord(std::span(reinterpret_cast<const uint8_t*>(record.data()), record.size()));
    }
    // The panel's side: text into its words (zero-padded), a word, a bit.
    void WriteText(const std::string& address, const std::string& text, int words)
    {
        std::vector<uint8_t> bytes(static_cast<size_t>(words) * 2, 0);
        std::copy_n(text.begin(), std::min(text.size(), bytes.size()), bytes.begin());
        sim->Memory().Write(At(address, kCellWord, words), bytes);
    }
    std::string ReadText(const std::string& address, int words) const
    {
        const std::vector<uint8_t> bytes = sim->Memory().Read(At(address, kCellWord, words), static_cast<size_t>(words) * 2);
        std::string text;
        for (uint8_t b : bytes)
            if (b != 0)
                text += static_cast<char>(b);
        return text;
    }
    int Word(const std::string& address) const
    {
        const std::vector<uint8_t> bytes = sim->Memory().Read(At(address, kCellWord, 1), 2);
        return bytes.size() == 2 ? bytes[0] | bytes[1] << 8 : -1;
    }
    void SetWord(const std::string& address, uint16_t value)
    {
        sim->Memory().Write(At(address, kCellWord, 1), std::vector<uint8_t>{static_cast<uint8_t>(value),
                                                                              static_cast<uint8_t>(value >> 8)});
    }
    // Writes the key, raises the bit until the HMI has told the PC, and lets it fall again.
    void Ask(const std::string& key, const char* bit)
    {
        WriteText(kKey, key, 8);
        sim->Memory().WriteBits(At(bit, kCellBit, 1), std::vector<uint8_t>{1});
        ASSERT_TRUE(sim->Edges().WaitForTriggers(++edges, kWaitMs));
        sim->Memory().WriteBits(At(bit, kCellBit, 1), std::vector<uint8_t>{0});
    }
};

class DatabaseExchange : public dbtest::DatabaseRunTest {
protected:
    void SetUpOnDataSource() override
    {
        MakeOrders();

        auto linkage = std::make_unique<CDBExRpc>();
        link = linkage.get();
        link->SetLinkageName("Orders");
        link->SetDbType(LinkageDbType());
        link->SetDsn(dsn);
        dbtest::AddKeyedTable(*link, "Orders", "Code", true);
        auto row = [this](const char* item, const char* address, const char* count, int type) {
            link->AddAddrData(dbtest::AddressRow("Orders", item, address, count, type));
        };
        row("Query Target", kKey, "8", kAddrKey);
        row("Query Result", kQueryResult, "1", kAddrResult);
        row("Update Result", kUpdateResult, "1", kAddrResult);
        row("Qty", kQty, "4", kAddrColumn);
        row("Name", kName, "8", kAddrColumn);
        for (const char* name : {"Press", "Mixer"})
            AddPanel(name);
        StartProject(kLinkageDatabaseEx, RegisterDatabaseExLinkageRun, std::move(linkage));
    }
    void TearDown() override
    {
        TearDownRun();
        for (auto& panel : panels)
            panel.sim->Stop();
    }

    void MakeOrders()
    {
        Sql("CREATE TABLE " + Q("Orders") + " (" + Q("Code") + " VARCHAR(20), " + Q("Qty") + " VARCHAR(20), " +
            Q("Name") + " VARCHAR(40))");
        Sql("INSERT INTO " + Q("Orders") + " VALUES ('A100', '12', 'Bolt'), ('B200', '7', 'Nut'), ('DUP', '1', 'x'), "
            "('DUP', '2', 'y')");
    }
    void AddPanel(const std::string& name)
    {
        Panel panel;
        panel.sim = std::make_unique<hmisim::HmiSimulator>();
        ASSERT_NO_FATAL_FAILURE(linktest::AddSimulatedHmi(*link, *panel.sim, name, kPassword, panel.hmi));
        // The key, the two update columns by their place in the table, the triggers.
        auto mem = [&](const std::string& descriptor, const std::string& table, int index, int type) {
            linktest::AddMemoryItem(*link, name, table, index, name + ":" + descriptor)->Number1 = type;
        };
        mem("W8[CHAR|$100]", "", 0, kAddrKey);
        mem("W4[CHAR|$300]", "Orders", 1, kAddrColumn);
        mem("W8[CHAR|$310]", "Orders", 2, kAddrColumn);
        for (auto [bit, direction] : {std::pair{kQueryBit, kDirectionQuery}, std::pair{kUpdateBit, kDirectionUpdate}}) {
            linktest::AddConditionItem(*link, name, name, name + ":B[RISING EDGE|" + bit + "]")->Number1 = direction;
        }
        panels.push_back(std::move(panel));
    }

    void Run()
    {
        // The writer thread's notice asks for the tick that answers the panels.
        timers.AcceptPosts(true);
        run->RunLinkages();
        ASSERT_TRUE(run->IsRunning()) << LastMessage();
        ASSERT_EQ(timers.Period(kTimerId), 100u);
    }
    // One expiry of the linkage's timer and the answers to the requests it handed to the writer
    // thread; then, unless told not to, the wait for the reads it started, so that the next tick
    // finds them in.
    bool Tick(bool awaitReads = true)
    {
        if (!timers.Fire(kTimerId))
            return false;
        AwaitAnswers();
        clock.Advance(100);
        for (auto& panel : panels)
            if (awaitReads && panel.hmi->IsCacheReading())
                panel.hmi->WaitCacheReady(kWaitMs);
        return true;
    }
    // The writer thread runs the requests; the tick its notice asks for writes the answers, and
    // the boxes that tick posted are shown.
    void AwaitAnswers()
    {
        if (!link->HasRequestsUnderWay())
            return;
        EXPECT_TRUE(link->WaitRowsWritten(kWaitMs));
        EXPECT_TRUE(timers.RunPosted(kWaitMs));
        for (int i = 0; i < 4 && timers.RunPosted(0); ++i) {
        }
        EXPECT_FALSE(link->HasRequestsUnderWay());
    }
    // Ticks until the panel's result word at `address` is no longer 0; the ticks it took, or -1.
    int TicksUntilResult(Panel& panel, const char* address, int limit = 6)
    {
        for (int tick = 1; tick <= limit; ++tick) {
            if (!Tick())
                return -1;
            if (panel.Word(address) != 0)
                return tick;
        }
        return -1;
    }
    std::vector<std::vector<std::string>> Rows(const std::string& sql) { return dbtest::QueryRows(connection, sql); }

    CDBExRpc* link = nullptr;
    std::vector<Panel> panels;
};
DATABASE_TEST_SUITE(DatabaseExchange);

TEST_P(DatabaseExchange, QueryWritesTheRowIntoThePanelAndReportsIt)
{
    Run();
    Panel& press = panels[0];
    // Only this panel asks; the other one stays idle and does not hold it back.
    press.Ask("A100", kQueryBit);
    const int ticks = TicksUntilResult(press, kQueryResult);
    ASSERT_GE(ticks, 1);
    EXPECT_LE(ticks, 2);
    EXPECT_EQ(press.Word(kQueryResult), 1);
    EXPECT_EQ(press.ReadText(kQty, 4), "12");
    EXPECT_EQ(press.ReadText(kName, 8), "Bolt");
    EXPECT_EQ(panels[1].Word(kQueryResult), 0);

    // No row, two rows, and a key that would widen the WHERE clause if it were not a literal:
    // "Query Result" 2 and the columns as they were.
    for (const char* key : {"ZZZ", "DUP", "' OR '1'='1"}) {
        SCOPED_TRACE(key);
        press.SetWord(kQueryResult, 0);
        press.Ask(key, kQueryBit);
        ASSERT_GE(TicksUntilResult(press, kQueryResult), 1);
        EXPECT_EQ(press.Word(kQueryResult), 2);
        EXPECT_EQ(press.ReadText(kQty, 4), "12");
    }
    // Each trigger was served once: later ticks write nothing.
    press.SetWord(kQueryResult, 0);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(Tick());
    EXPECT_EQ(press.Word(kQueryResult), 0);
    EXPECT_EQ(ui.MessageCount(), 0u);
}

TEST_P(DatabaseExchange, UpdateWritesThePanelIntoTheRow)
{
    Run();
    Panel& mixer = panels[1];
    // A value with a quote is stored as it stands.
    mixer.WriteText(kQty, "99", 4);
    mixer.WriteText(kName, "O'Brien", 8);
    mixer.Ask("B200", kUpdateBit);
    const int ticks = TicksUntilResult(mixer, kUpdateResult);
    ASSERT_GE(ticks, 1);
    EXPECT_LE(ticks, 2);
    EXPECT_EQ(mixer.Word(kUpdateResult), 1);
    EXPECT_EQ(Rows("SELECT \"Qty\", \"Name\" FROM \"Orders\" WHERE \"Code\" = 'B200'"),
              (std::vector<std::vector<std::string>>{{"99", "O'Brien"}}));

    // A key that matches no row ran all the same: 1, and no row changed. A quoted key matches
    // nothing rather than every row.
    for (const char* key : {"NONE", "' OR '1'='1"}) {
        SCOPED_TRACE(key);
        mixer.SetWord(kUpdateResult, 0);
        mixer.Ask(key, kUpdateBit);
        ASSERT_GE(TicksUntilResult(mixer, kUpdateResult), 1);
        EXPECT_EQ(mixer.Word(kUpdateResult), 1);
    }
    EXPECT_EQ(Rows("SELECT \"Code\" FROM \"Orders\" WHERE \"Name\" = 'O''Brien'").size(), 1u);
    EXPECT_EQ(ui.MessageCount(), 0u);
}

TEST_P(DatabaseExchange, DisconnectedPanelDoesNotHoldTheOtherBack)
{
    Run();
    Panel& press = panels[0];
    Panel& mixer = panels[1];
    // The mixer asks and then goes away before it is served: its request waits alone.
    mixer.Ask("B200", kQueryBit);
    mixer.sim->Stop();
    mixer.hmi->SetDisconnected(1); // what its keep-alive records when its call fails
    press.Ask("A100", kQueryBit);
    const int ticks = TicksUntilResult(press, kQueryResult);
    ASSERT_GE(ticks, 1);
    EXPECT_LE(ticks, 2);
    EXPECT_EQ(press.ReadText(kName, 8), "Bolt");
    EXPECT_TRUE(run->IsRunning());
}

TEST_P(DatabaseExchange, QueryWaitsWhileAnUpdateRuns)
{
    Run();
    Panel& press = panels[0];
    Panel& mixer = panels[1];
    // The press's update holds the connections while its read is out.
    press.sim->InjectFault(hmisim::Fault{hmisim::FaultKind::DelayReply, kRpcReadBlock});
    press.WriteText(kQty, "5", 4);
    press.Ask("A100", kUpdateBit);
    ASSERT_TRUE(Tick(false));
    EXPECT_EQ(link->GetActiveDirection(), kDirectionUpdate);
    mixer.Ask("A100", kQueryBit);
    ASSERT_TRUE(Tick(false));
    ASSERT_TRUE(Tick(false));
    EXPECT_EQ(mixer.Word(kQueryResult), 0);
    EXPECT_EQ(press.Word(kUpdateResult), 0);

    press.sim->ReleaseHeldReplies();
    ASSERT_TRUE(press.hmi->WaitCacheReady(kWaitMs));
    ASSERT_TRUE(Tick());
    EXPECT_EQ(press.Word(kUpdateResult), 1);
    EXPECT_EQ(mixer.Word(kQueryResult), 0);
    ASSERT_GE(TicksUntilResult(mixer, kQueryResult), 1);
    EXPECT_EQ(mixer.ReadText(kQty, 4), "5"); // the update came first
}

TEST_P(DatabaseExchange, ADirectionWhosePanelWentAwayLetsGo)
{
    Run();
    Panel& press = panels[0];
    Panel& mixer = panels[1];
    // The press's update holds the connections while its read is out, then the press is lost.
    press.sim->InjectFault(hmisim::Fault{hmisim::FaultKind::DelayReply, kRpcReadBlock});
    press.Ask("A100", kUpdateBit);
    ASSERT_TRUE(Tick(false));
    ASSERT_EQ(link->GetActiveDirection(), kDirectionUpdate);
    press.hmi->SetDisconnected(1); // what its keep-alive records when its call fails
    mixer.Ask("B200", kQueryBit);
    const int ticks = TicksUntilResult(mixer, kQueryResult);
    press.sim->ReleaseHeldReplies();
    ASSERT_GE(ticks, 1);
    EXPECT_LE(ticks, 2);
    EXPECT_EQ(mixer.ReadText(kName, 8), "Nut");
}

TEST_P(DatabaseExchange, ATriggerOfTheOtherDirectionSurvivesAFinishedRequest)
{
    Run();
    Panel& press = panels[0];
    press.sim->Memory().WriteBits(press.At(kUpdateBit, kCellBit, 1), std::vector<uint8_t>{1});
    ASSERT_TRUE(press.sim->Edges().WaitForTriggers(++press.edges, kWaitMs));
    press.Ask("A100", kQueryBit);
    ASSERT_GE(TicksUntilResult(press, kQueryResult), 1);
    // The query finished; the update that was asked for at the same time still comes.
    EXPECT_EQ(press.Word(kQueryResult), 1);
    ASSERT_GE(TicksUntilResult(press, kUpdateResult), 1);
    EXPECT_EQ(press.Word(kUpdateResult), 1);
}

TEST_P(DatabaseExchange, LostDatabaseGives154AndStopsCleanly)
{
    enum class Loss { kTableDropped, kSessionEnded, kServerSilent };
    for (Loss loss : {Loss::kTableDropped, Loss::kSessionEnded, Loss::kServerSilent}) {
        if (loss != Loss::kTableDropped && !IsPostgres())
            continue;
        SCOPED_TRACE(loss == Loss::kTableDropped   ? "table dropped"
                     : loss == Loss::kSessionEnded ? "session ended by the server"
                                                   : "server gone silent, the connection still up");
        if (loss == Loss::kSessionEnded)
            MakeOrders(); // the first case dropped it
        // The silent server sits behind a proxy that stops forwarding; the query's time-out
        // is a second here.
        std::unique_ptr<testsupport::SilentProxy> proxy;
        if (loss == Loss::kServerSilent) {
            proxy = std::make_unique<testsupport::SilentProxy>(testsupport::OdbcTestEnv::PostgresSocket());
            std::string viaProxy;
            ASSERT_NO_FATAL_FAILURE(dbtest::StartProxyDsn(env, *proxy, viaProxy));
            link->SetDsn(viaProxy);
            link->GetDatabase().SetCommandTimeout(1);
        }
        ui.Clear();
        Run();
        if (loss == Loss::kTableDropped)
            Sql("DROP TABLE \"Orders\"");
        else if (loss == Loss::kSessionEnded)
            Sql("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = current_database() "
                "AND pid <> pg_backend_pid()");
        else
            proxy->GoSilent();
        panels[0].Ask("A100", kQueryBit);
        for (int i = 0; i < 4 && run->IsRunning(); ++i)
            ASSERT_TRUE(Tick());
        if (proxy) {
            EXPECT_FALSE(proxy->GaveUp()) << "the query waited until the proxy closed the connection";
        }
        EXPECT_FALSE(run->IsRunning());
        EXPECT_FALSE(timers.IsSet(kTimerId));
        EXPECT_FALSE(run->IsServerListening());
        EXPECT_FALSE(link->IsOpen());
        EXPECT_EQ(link->GetActiveDirection(), 0);
        ASSERT_GE(ui.MessageCount(), 2u);
        EXPECT_EQ(ui.Messages().front().caption, "Error");
        EXPECT_EQ(ui.Messages().back().text, kTextSqlCommandFail);
        // The panel was told before the run stopped.
        EXPECT_EQ(panels[0].Word(kQueryResult), 2);
        panels[0].SetWord(kQueryResult, 0);
    }
}

TEST_P(DatabaseExchange, PeriodicRecordQueriesAtStartAndEveryInterval)
{
    Panel& press = panels[0];
    press.WriteText(kKey, "B200", 8);
    link->BuildRequests();
    link->GetStationSet(0)->flags = kStationPeriodic;
    Run();
    ASSERT_GE(TicksUntilResult(press, kQueryResult), 1);
    EXPECT_EQ(press.ReadText(kName, 8), "Nut");
    // Nothing until the 5 s have passed (the ticks move the clock 100 ms each), then again;
    // never an update.
    press.SetWord(kQueryResult, 0);
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(Tick());
    EXPECT_EQ(press.Word(kQueryResult), 0);
    ASSERT_GE(TicksUntilResult(press, kQueryResult, 20), 1);
    EXPECT_EQ(press.Word(kUpdateResult), 0);
    EXPECT_EQ(panels[1].Word(kQueryResult), 0);
}

TEST_P(DatabaseExchange, TableNamedByThePanelAndNoSuchTable)
{
    Panel& press = panels[0];
    link->SetHasTableName(1);
    linktest::AddMemoryItem(*link, "Press", "", 1, "Press:W8[CHAR|$120]");
    Run();
    // A table the linkage does not have: nothing is asked, the result words stay 0, and the
    // request is over.
    press.WriteText("$120", "Nope", 8);
    press.Ask("A100", kQueryBit);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(Tick());
    EXPECT_EQ(press.Word(kQueryResult), 0);
    EXPECT_FALSE(link->GetStationSet(0)->EventFor(kDirectionQuery)->IsSet());
    EXPECT_EQ(link->IsTriggerSetFor("Press", kDirectionQuery), 0);

    press.WriteText("$120", "Orders", 8);
    press.Ask("A100", kQueryBit);
    ASSERT_GE(TicksUntilResult(press, kQueryResult), 1);
    EXPECT_EQ(press.ReadText(kName, 8), "Bolt");
}

// Keys and values from the panels reach the database as they stand, whatever characters they have.
class DatabaseExchangePanelTexts : public DatabaseExchange {
protected:
    // Every row, ordered by key, as (key, quantity, name).
    std::vector<std::vector<std::string>> AllOrders()
    {
        return Rows("SELECT " + Q("Code") + ", " + Q("Qty") + ", " + Q("Name") + " FROM " + Q("Orders") +
                    " ORDER BY " + Q("Code") + ", " + Q("Qty"));
    }
    // The mixer updates the row of `key` with its texts: that row alone changes, to exactly them.
    void UpdateOnlyItsRow(const std::string& key, const std::string& qty, const std::string& name)
    {
        const auto before = AllOrders();
        Panel& mixer = panels[1];
        mixer.WriteText(kQty, qty, 4);
        mixer.WriteText(kName, name, 8);
        mixer.Ask(key, kUpdateBit);
        ASSERT_GE(TicksUntilResult(mixer, kUpdateResult), 1);
        ASSERT_TRUE(run->IsRunning()) << LastMessage();
        EXPECT_EQ(mixer.Word(kUpdateResult), 1);
        auto expected = before;
        for (auto& row : expected)
            if (row[0] == key)
                row = {key, qty, name};
        EXPECT_EQ(AllOrders(), expected);
    }
};
DATABASE_TEST_SUITE_WITH_MARIADB(DatabaseExchangePanelTexts);

TEST_P(DatabaseExchangePanelTexts, KeysWithBackslashesAndQuotesFindExactlyTheirRow)
{
    // Keys that differ only in what an escape or a pattern would eat; each finds its own row.
    const std::vector<std::string> keys = {"A\\", "A\\'", "A'", "A", "C:\\", "\\", "A\\\\", "%", "_", "A%", "tab\tkey"};
    for (size_t i = 0; i < keys.size(); ++i)
        Sql("INSERT INTO " + Q("Orders") + " VALUES (" + Literal(keys[i]) + ", '" + std::to_string(i) + "', 'K" +
            std::to_string(i) + "')");
    Run();
    Panel& press = panels[0];
    for (size_t i = 0; i < keys.size(); ++i) {
        SCOPED_TRACE(keys[i]);
        press.SetWord(kQueryResult, 0);
        press.Ask(keys[i], kQueryBit);
        ASSERT_GE(TicksUntilResult(press, kQueryResult), 1);
        ASSERT_TRUE(run->IsRunning()) << LastMessage();
        EXPECT_EQ(press.Word(kQueryResult), 1);
        EXPECT_EQ(press.ReadText(kQty, 4), std::to_string(i));
        EXPECT_EQ(press.ReadText(kName, 8), "K" + std::to_string(i));
    }

    // An update by such a key changes that row alone, to exactly the panel's texts.
    ASSERT_NO_FATAL_FAILURE(UpdateOnlyItsRow("C:\\", "9\\", "O'Neil\\"));
    EXPECT_EQ(ui.MessageCount(), 0u);
}

TEST_P(DatabaseExchangePanelTexts, UpdateValuesAreStoredAsTheyStandAndTouchOnlyTheKeysRow)
{
    Run();
    Panel& mixer = panels[1];
    // Pasted into the statement, the first value's backslash would eat its closing quote, and the
    // second would end the statement with a WHERE of its own: every row rewritten.
    ASSERT_NO_FATAL_FAILURE(UpdateOnlyItsRow("B200", "1\\", " WHERE 1=1#"));

    // Every other hostile text that fits the name's words, one update each.
    for (const std::string& text : dbtest::HostileTexts(16)) {
        if (text.size() > 16)
            continue;
        SCOPED_TRACE(text);
        mixer.SetWord(kUpdateResult, 0);
        mixer.WriteText(kName, text, 8);
        mixer.Ask("A100", kUpdateBit);
        ASSERT_GE(TicksUntilResult(mixer, kUpdateResult), 1);
        ASSERT_TRUE(run->IsRunning()) << LastMessage();
        EXPECT_EQ(Rows("SELECT " + Q("Name") + " FROM " + Q("Orders") + " WHERE " + Q("Code") + " = 'A100'"),
                  (std::vector<std::vector<std::string>>{{text}}));
    }
    EXPECT_EQ(Rows("SELECT " + Q("Name") + " FROM " + Q("Orders") + " WHERE " + Q("Code") + " = 'B200'"),
              (std::vector<std::vector<std::string>>{{" WHERE 1=1#"}}));
    EXPECT_EQ(ui.MessageCount(), 0u);
}

TEST(DatabaseExchangeStatements, KeysAreBoundAndEmptyStatementsAreNotSent)
{
    CDBExRpc link;
    CTableset table;
    table.SetTableName("T");
    table.SetQueryItemField("K");
    ADDRDATA column;
    column.TableName = "T";
    column.ItemName = "V";
    column.Type = kAddrColumn;
    link.AddAddrData(column);
    std::vector<const ADDRDATA*> rows;
    const struct {
        int type;
        const char* sql;
    } cases[] = {
        {1, "SELECT [V] FROM [T] WHERE [K] = ? with ('a'' OR ''1''=''1\\\\')"},
        {2, "SELECT `V` FROM `T` WHERE `K` = ? with ('a'' OR ''1''=''1\\\\')"},
        {0, "SELECT V FROM T WHERE K = ? with ('a'' OR ''1''=''1\\\\')"},
    };
    for (const auto& c : cases) {
        link.SetDbType(c.type);
        const CADOStatement statement = link.BuildSelect(table, "a' OR '1'='1\\", rows);
        EXPECT_EQ(statement.LogText(), c.sql);
        ASSERT_EQ(statement.parameters.size(), 1u);
        EXPECT_EQ(statement.parameters[0].text, "a' OR '1'='1\\");
    }
    EXPECT_EQ(rows.size(), 1u);
    // A table with no column rows has no SELECT, and one with no update items no UPDATE.
    table.SetTableName("Other");
    EXPECT_TRUE(link.BuildSelect(table, "a", rows).empty());
    CStationSet record;
    EXPECT_TRUE(link.BuildUpdate(table, record, "a").empty());
}

} // namespace
