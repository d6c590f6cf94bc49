// The database-logging kind run by run control: Run with the password question and the runner,
// the 100 ms ticks fired by hand on the test clock, the HMI's edge triggers through the program's
// own trigger server, and Stop; rows in a real SQLite file and a real PostgreSQL database, and for
// the texts from the panel also in a real MariaDB database.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <random>

#include "linkages/database/db_messages.h"
#include "linkages/database/db_rpc.h"
#include "tests/linkages/database/run_test_support.h"
#include "tests/linkages/database/logging_test_support.h"
#include "tests/support/silent_proxy.h"
#include "ui/kindpages/db_list_model.h"

namespace {

using runtest::kPassword;
using runtest::kWaitMs;

constexpr int kTimerId = CRunControl::TimerIdOf(kLinkageDatabase);
constexpr int kWideItems = 999; // beside the time stamp: 1,000 columns
const char* kCounterLog = "CREATE TABLE \"LineLog\" (\"Stamp\" VARCHAR(40), \"Counter\" INTEGER, \"Label\" VARCHAR(60))";

class DatabaseRun : public dbtest::DatabaseRunTest {
protected:
    void SetUpOnDataSource() override
    {
        for (const char* log : {"Rpc", "TriggerCB"})
            std::filesystem::remove(LogPath(log));
        auto linkage = std::make_unique<CDBRpc>();
        link = linkage.get();
        link->SetLinkageName("Line");
        // PostgreSQL takes no brackets: its identifiers get its own quote character.
        link->SetDbType(LinkageDbType());
        link->SetDsn(dsn);
        ASSERT_NO_FATAL_FAILURE(linktest::AddSimulatedHmi(*link, sim, "Press", kPassword, hmi));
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
    // "LineLog" (on its 5 s period, unless told otherwise) gets the press's counter.
    void AddCounterLog(int method = kTrgPeriodic)
    {
        dbtest::AddTable(*link, "LineLog", method);
        AddItem("LineLog", 1, "Press:W[UNSIGNED%5.0|$100]");
    }
    void StartRun()
    {
        run->RunLinkages();
        ASSERT_TRUE(run->IsRunning()) << LastMessage();
    }
    // "LineLog" on a 1 s period, the press's counter its column.
    void AddSecondCounterLog()
    {
        Sql(kCounterLog);
        dbtest::AddTable(*link, "LineLog", kTrgPeriodic)->SetScanTime(1000);
        AddItem("LineLog", 1, "Press:W[UNSIGNED%5.0|$100]");
    }
    // Once the run stopped: the one period that passed without a read is counted, and the
    // press, which never went away, is not said to have been away.
    void ExpectOneUnreadPeriodCounted()
    {
        const std::string log = Log("Rpc");
        EXPECT_TRUE(Has(log, "Table [LineLog]: 1 period skipped: no values were read for them in time")) << log;
        EXPECT_FALSE(Has(log, " was away")) << log;
    }
    // The counter's 7 the one row, at `stamp`; then the run stopped, one unread period counted.
    void StopWithTheOneRow(const std::string& stamp)
    {
        EXPECT_EQ(Rows("SELECT \"Stamp\", \"Counter\" FROM \"LineLog\""),
                  (std::vector<std::vector<std::string>>{{stamp, "7"}}));
        run->OnStop();
        ExpectOneUnreadPeriodCounted();
    }
    // A linkage "Later" of the recipe kind after "Line", its HMI "Oven" on `oven`.
    void AddLaterLinkage(hmisim::HmiSimulator& oven, CHmi*& ovenHmi)
    {
        auto later = std::make_unique<runtest::CRunTestLinkage>(kLinkageRecipe);
        later->SetLinkageName("Later");
        later->SetActiveFlag(1);
        ASSERT_NO_FATAL_FAILURE(linktest::AddSimulatedHmi(*later, oven, "Oven", kPassword, ovenHmi));
        app.AddLinkage(std::move(later));
    }
    // The press raises M10.0 until our trigger server was told, and lowers it again.
    void Edge()
    {
        dbtest::SetSimMemory(sim, *hmi, "$M10.0", {1});
        ASSERT_TRUE(sim.Edges().WaitForTriggers(++edges, kWaitMs));
        dbtest::SetSimMemory(sim, *hmi, "$M10.0", {0});
    }
    // Runs the ticks the linkage asks for (ten at the most) until `done`.
    void RunAskedTicksUntil(const std::function<bool()>& done)
    {
        for (int turn = 0; turn < 10 && !done(); ++turn)
            ASSERT_TRUE(timers.RunPosted(kWaitMs)) << "no tick was asked for; turn " << turn;
    }
    // A Run that did not start: no timer, no connection.
    void ExpectNoRun()
    {
        EXPECT_FALSE(run->IsRunning());
        EXPECT_FALSE(timers.IsSet(kTimerId));
        EXPECT_FALSE(link->IsOpen());
    }
    // What a run ended by a failed statement leaves: no timer, no trigger server, the data
    // source and the HMI closed, the linkage's stop event set.
    void ExpectRunEndedCleanly()
    {
        EXPECT_FALSE(run->IsRunning());
        EXPECT_FALSE(timers.IsSet(kTimerId));
        EXPECT_FALSE(run->IsServerListening());
        EXPECT_FALSE(link->IsOpen());
        EXPECT_NE(hmi->GetRpcClient().IsClosed(), 0);
        EXPECT_TRUE(link->GetEventHandle().IsSet());
    }
    // The rows once the writer thread has written those handed to it.
    std::vector<std::vector<std::string>> Rows(const std::string& sql)
    {
        EXPECT_TRUE(link->WaitRowsWritten(kWaitMs));
        return dbtest::QueryRows(connection, sql);
    }

    // One expiry of the linkage's timer, then the wait for the rows it handed to the writer
    // thread and for a read it started, so that the next tick finds them done. False when the
    // timer is not set.
    bool Tick()
    {
        if (!timers.Fire(kTimerId))
            return false;
        EXPECT_TRUE(link->WaitRowsWritten(kWaitMs));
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
    // "LineLog" gets the counter every 5 s; the run is started and its first row written.
    void RunCounterLogToItsFirstRow()
    {
        Sql(kCounterLog);
        AddCounterLog();
        ASSERT_NO_FATAL_FAILURE(StartRun());
        Ticks(3);
        ASSERT_EQ(Rows("SELECT * FROM \"LineLog\"").size(), 1u);
    }
    // "Events" gets the counter at each rising edge of the press's bit M10.0.
    void AddEventsLog()
    {
        Sql("CREATE TABLE \"Events\" (\"Stamp\" VARCHAR(40), \"Counter\" INTEGER)");
        dbtest::AddTable(*link, "Events", kTrgTrigger);
        AddItem("Events", 1, "Press:W[UNSIGNED%5.0|$100]");
        dbtest::AddCondition(*link, "Press", "Events", "Press:B[RISING EDGE|$M10.0]");
    }
    // The linkage reaches PostgreSQL through `proxy` (started here), under the data source
    // `viaProxy`.
    void ConnectThrough(testsupport::SilentProxy& proxy)
    {
        ASSERT_NO_FATAL_FAILURE(dbtest::StartProxyDsn(env, proxy, viaProxy));
        link->SetDsn(viaProxy);
    }
    // A second panel "Oven" on `oven`, started here.
    void AddOven(hmisim::HmiSimulator& oven, CHmi*& ovenHmi)
    {
        linktest::AddSimulatedHmi(*link, oven, "Oven", kPassword, ovenHmi);
    }
    // The wide table's item i: the press's word at $100 + i, holding i plus `offset` once set
    // (the items are there once the run has started).
    static std::string WideAddress(int item) { return "$" + std::to_string(100 + item); }
    void SetWideWords(int offset)
    {
        for (int i = 1; i <= kWideItems; ++i)
            SetWord(WideAddress(i), static_cast<uint16_t>(i + offset));
    }
    // Today's lines of a daily log; each test starts without them.
    static std::string Log(const char* name) { return testsupport::ReadFile(LogPath(name)); }
    static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
    static std::filesystem::path LogPath(const char* name) { return platform::DailyLogPath(name, platform::LocalTime()); }
    hmisim::HmiSimulator sim;
    CDBRpc* link = nullptr;
    CHmi* hmi = nullptr;
    size_t edges = 0; // the press's edges the trigger server was told of
    std::string viaProxy; // the data source through a proxy, once ConnectThrough made it
};
DATABASE_TEST_SUITE(DatabaseRun);


TEST_P(DatabaseRun, PeriodicTableGetsOneRowPerPeriodThroughRunControl)
{
    Sql(kCounterLog);
    AddCounterLog();
    AddItem("LineLog", 2, "Press:W16[CHAR%4.0|$110]");
    ASSERT_NO_FATAL_FAILURE(StartRun());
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

// A logging table as wide as a run makes it, one column per item of the press, is read back
// through the query browser, picked by name and typed, whole.
TEST_P(DatabaseRun, ALoggingTableOfAThousandColumnsIsBrowsedPickedAndTyped)
{
    std::string columns = Q("Stamp") + " VARCHAR(40)";
    for (int i = 1; i <= kWideItems; ++i)
        columns += ", " + Q("V" + std::to_string(i)) + " INTEGER";
    Sql("CREATE TABLE " + Q("WideLog") + " (" + columns + ")");
    dbtest::AddTable(*link, "WideLog", kTrgPeriodic);
    for (int i = 1; i <= kWideItems; ++i)
        AddItem("WideLog", i, "Press:W[UNSIGNED%5.0|" + WideAddress(i) + "]");

    // The first row right after the start, of the press's memory as it starts (zero), then one at
    // the end of each 5 s period.
    ASSERT_NO_FATAL_FAILURE(StartRun());
    Ticks(3);
    constexpr int kRows = 3;
    for (int offset : {1000, 2000}) {
        SetWideWords(offset);
        clock.Advance(5000);
        ASSERT_TRUE(Tick());
        ASSERT_TRUE(Tick());
    }
    EXPECT_TRUE(link->WaitRowsWritten(kWaitMs));
    run->OnStop();
    const auto stamps = dbtest::QueryRows(connection, "SELECT " + Q("Stamp") + " FROM " + Q("WideLog"));
    ASSERT_EQ(stamps.size(), static_cast<size_t>(kRows));

    const DBListSource sources[] = {
        {"WideLog", true, LinkageDbType()},
        {"SELECT * FROM " + Q("WideLog"), false, LinkageDbType()},
    };
    for (const auto& source : sources) {
        SCOPED_TRACE(source.text);
        CDBListQuery query;
        ASSERT_EQ(query.RunQuietly(dsn, "", "", source), 1) << query.FailureText();
        EXPECT_EQ(query.FailureText(), "");
        EXPECT_EQ(query.RowsNote(), "");
        ASSERT_EQ(query.GetColumnCount(), kWideItems + 1);
        ASSERT_EQ(query.GetRowCount(), kRows);
        for (int row = 0; row < kRows; ++row) {
            SCOPED_TRACE(row);
            EXPECT_EQ(query.CellText(row, 0), stamps[static_cast<size_t>(row)][0]);
            for (int item : {1, 2, 500, kWideItems})
                EXPECT_EQ(query.CellText(row, item), row ? std::to_string(item + 1000 * row) : "0") << "item " << item;
        }
    }
    EXPECT_EQ(ui.MessageCount(), 0u);
}

// The tick asked for when a read ends writes a period's row at once; the period still gets one
// row, holding what the HMI held in that period, and a later tick of the same period writes none.
// The timer here fires once a period, so every row is the asked-for tick's.
TEST_P(DatabaseRun, EachPeriodGetsOneRowOfItsOwnValuesWhenTheReadsEndAsksForTheTick)
{
    ASSERT_NO_FATAL_FAILURE(RunCounterLogToItsFirstRow());
    timers.AcceptPosts(true);
    const auto counters = [this] { return Rows("SELECT \"Counter\" FROM \"LineLog\" ORDER BY \"Stamp\""); };
    std::vector<std::vector<std::string>> expected = counters();
    for (uint16_t value : {11, 12, 13, 14}) {
        SetWord("$100", value);
        clock.Advance(5000);
        ASSERT_TRUE(timers.Fire(kTimerId));
        expected.push_back({std::to_string(value)});
        ASSERT_NO_FATAL_FAILURE(RunAskedTicksUntil([&] { return counters().size() >= expected.size(); }));
        ASSERT_EQ(counters(), expected);
        // The rest of the period: ticks of the timer and the reads' own ask for none.
        for (int step = 0; step < 3; ++step) {
            clock.Advance(100);
            ASSERT_TRUE(Tick());
            timers.RunPosted(0);
        }
        EXPECT_EQ(counters(), expected);
    }
    timers.AcceptPosts(false);
    run->OnStop();
}

// A window thread so busy that the timer ticks once a period: each tick finds the row before
// it read and writes it, and the period that fell due with it still gets a row of its own values
// by the next tick; none is skipped.
TEST_P(DatabaseRun, OneTickAPeriodStillWritesEveryPeriodsRow)
{
    ASSERT_NO_FATAL_FAILURE(RunCounterLogToItsFirstRow());
    std::vector<std::vector<std::string>> expected;
    for (uint16_t value : {11, 12, 13, 14, 15}) {
        SetWord("$100", value);
        clock.Advance(5000);
        expected.push_back({dbtest::StampText(clock.Now()), std::to_string(value)});
        ASSERT_TRUE(Tick());
    }
    clock.Advance(5000);
    ASSERT_TRUE(Tick());
    auto rows = Rows("SELECT \"Stamp\", \"Counter\" FROM \"LineLog\" ORDER BY \"Stamp\"");
    ASSERT_FALSE(rows.empty());
    rows.erase(rows.begin()); // the first row, at the start
    // The last tick starts the read of the period it falls in; a reader quick enough has it in
    // before that tick's rows are done, and that period's row then holds its own value.
    if (rows.size() == expected.size() + 1 && rows.back() == std::vector<std::string>{dbtest::StampText(clock.Now()), "15"})
        rows.pop_back();
    EXPECT_EQ(rows, expected) << Log("Rpc");
    EXPECT_FALSE(Has(Log("Rpc"), " skipped")) << Log("Rpc");
    run->OnStop();
}

// A Stop right after Run, before any tick read the press: the first row is counted, and the
// press, which never went away, is not said to have been away.
TEST_P(DatabaseRun, AStopBeforeTheFirstRowCountsItWithoutCallingThePanelAway)
{
    Sql(kCounterLog);
    AddCounterLog();
    ASSERT_NO_FATAL_FAILURE(StartRun());
    run->OnStop();
    EXPECT_TRUE(Rows("SELECT * FROM \"LineLog\"").empty());
    ExpectOneUnreadPeriodCounted();
}

// A run started in the last tenth of a second: its first tick comes as the next second begins,
// before any read was asked. The first row is that of the period its reads are asked in, and the
// start's period, which passed without a read, is counted.
TEST_P(DatabaseRun, ARunStartedLateInASecondKeepsItsFirstRow)
{
    AddSecondCounterLog();
    clock.Advance(900);
    ASSERT_NO_FATAL_FAILURE(StartRun());
    SetWord("$100", 7);
    clock.Advance(100);
    ASSERT_TRUE(Tick());
    const std::string stamp = dbtest::StampText(clock.Now());
    clock.Advance(100);
    ASSERT_TRUE(Tick());
    StopWithTheOneRow(stamp);
}

// A Pause after the first tick asked the start's reads, before its row, and a Resume late in a
// second: the tick after it comes as the next second begins. The row due at the Resume takes that
// period's reads, and the Resume's period, which passed without a read, is counted.
TEST_P(DatabaseRun, APauseBeforeTheFirstRowLosesNoPeriod)
{
    AddSecondCounterLog();
    ASSERT_NO_FATAL_FAILURE(StartRun());
    SetWord("$100", 7);
    // The panel holds the start's answer until the tick that asked it has ended: an answer quick
    // enough would let that tick write the row, and there would be no row left for the Pause.
    sim.InjectFault(hmisim::Fault{hmisim::FaultKind::DelayReply, kRpcReadBlock, 0});
    clock.Advance(100);
    ASSERT_TRUE(timers.Fire(kTimerId));
    ASSERT_TRUE(sim.WaitForHeldReplies(1, kWaitMs));
    sim.ReleaseHeldReplies();
    ASSERT_TRUE(hmi->WaitCacheReady(kWaitMs));
    run->OnPause();
    ASSERT_TRUE(run->IsPaused());
    clock.Advance(2800);
    run->OnPause();
    ASSERT_TRUE(run->IsRunning());
    clock.Advance(200);
    ASSERT_TRUE(Tick());
    const std::string stamp = dbtest::StampText(clock.Now());
    ASSERT_TRUE(Tick());
    StopWithTheOneRow(stamp);
}

// A later linkage's panel is slow to answer the Run's firmware check, and seconds pass before the
// first tick: the table started before it loses no period to that wait. Its periods start with
// the ticks, and the first tick's reads give the start's row.
TEST_P(DatabaseRun, ALaterLinkagesSlowStartCostsAnEarlierTableNoPeriod)
{
    AddSecondCounterLog();
    runtest::ScopedRunKind laterKind{kLinkageRecipe};
    hmisim::HmiSimulator oven;
    CHmi* ovenHmi = nullptr;
    ASSERT_NO_FATAL_FAILURE(AddLaterLinkage(oven, ovenHmi));

    ASSERT_TRUE(runtest::WhileFirmwareCheckHeld(oven, [this] { run->RunLinkages(); }, [this] {
        clock.Advance(3400);
        return true;
    }));
    ASSERT_TRUE(run->IsRunning()) << LastMessage();
    SetWord("$100", 7);
    const std::string first = dbtest::StampText(clock.Now());
    clock.Advance(100);
    ASSERT_TRUE(Tick());
    ASSERT_TRUE(Tick());
    EXPECT_EQ(Rows("SELECT \"Stamp\", \"Counter\" FROM \"LineLog\""),
              (std::vector<std::vector<std::string>>{{first, "7"}}));
    run->OnStop();
    oven.Stop();
    EXPECT_FALSE(Has(Log("Rpc"), " skipped")) << Log("Rpc");
}

// At rest the timer sleeps until the schedule's next step instead of ticking every 100 ms: the
// read ahead of the period's last second, then the row. While a read is under way or the HMI is
// away it ticks every 100 ms again, and a lost connection asks for a tick at once. With nothing
// timed at all (a triggered table only) it sleeps its longest.
TEST_P(DatabaseRun, TheTimerSleepsUntilTheNextStepWhileAllIsAtRest)
{
    Sql(kCounterLog);
    AddCounterLog(); // 5 s
    ASSERT_NO_FATAL_FAILURE(StartRun());
    EXPECT_EQ(timers.Period(kTimerId), CRunControl::kLinkageTimerMs);
    Ticks(3);
    ASSERT_EQ(Rows("SELECT * FROM \"LineLog\"").size(), 1u);
    // The row is in: asleep until the read ahead of the next row, 4 s on.
    const uint32_t untilNear = timers.Period(kTimerId);
    EXPECT_GT(untilNear, 3000u);
    EXPECT_LE(untilNear, 4000u);
    // The HMI holds its answer, so the read ahead is surely under way when the tick ends.
    sim.InjectFault(hmisim::Fault{hmisim::FaultKind::DelayReply, kRpcReadBlock, 0});
    clock.Advance(untilNear);
    ASSERT_TRUE(timers.Fire(kTimerId));
    EXPECT_EQ(timers.Period(kTimerId), CRunControl::kLinkageTimerMs) << "the read ahead is under way";
    sim.ReleaseHeldReplies();
    ASSERT_TRUE(hmi->WaitCacheReady(kWaitMs));
    clock.Advance(100);
    ASSERT_TRUE(Tick());
    const uint32_t untilDue = timers.Period(kTimerId);
    EXPECT_GT(untilDue, 100u);
    EXPECT_LE(untilDue, 1000u);
    SetWord("$100", 42);
    clock.Advance(untilDue);
    ASSERT_TRUE(Tick());
    Ticks(2);
    EXPECT_EQ(Rows("SELECT \"Counter\" FROM \"LineLog\" ORDER BY \"Stamp\"").size(), 2u);
    EXPECT_GT(timers.Period(kTimerId), 3000u);

    // The HMI is lost while the timer sleeps: the loss asks for a tick, which ticks regularly again.
    timers.AcceptPosts(true);
    hmi->SetDisconnected(1);
    ASSERT_TRUE(timers.RunPosted(kWaitMs)) << "the lost connection asked for no tick";
    EXPECT_EQ(timers.Period(kTimerId), CRunControl::kLinkageTimerMs);
    timers.AcceptPosts(false);
    run->OnStop();
    EXPECT_FALSE(timers.IsSet(kTimerId));
}

TEST_P(DatabaseRun, WithNothingTimedTheTimerSleepsItsLongestAndATriggerStillGetsItsRow)
{
    AddEventsLog();
    ASSERT_NO_FATAL_FAILURE(StartRun());
    Ticks(3);
    EXPECT_EQ(timers.Period(kTimerId), CRunControl::kRestTickMs);
    timers.AcceptPosts(true);
    SetWord("$100", 9);
    dbtest::SetSimMemory(sim, *hmi, "$M10.0", {1});
    ASSERT_TRUE(sim.Edges().WaitForTriggers(1, kWaitMs));
    ASSERT_NO_FATAL_FAILURE(RunAskedTicksUntil([&] { return !Rows("SELECT * FROM \"Events\"").empty(); }));
    EXPECT_EQ(Rows("SELECT \"Counter\" FROM \"Events\""), (std::vector<std::vector<std::string>>{{"9"}}));
    timers.RunPosted(0);
    EXPECT_EQ(timers.Period(kTimerId), CRunControl::kRestTickMs) << "at rest again after the row";
    timers.AcceptPosts(false);
    run->OnStop();
}

// A period that falls due while the HMI is away gets no row; once the HMI is back, one line says
// how many periods of the table were skipped while it was away, and every period is either a row
// or counted in that line.
TEST_P(DatabaseRun, PeriodsSkippedWhileTheHmiWasAwayAreToldOnceItIsBack)
{
    ASSERT_NO_FATAL_FAILURE(RunCounterLogToItsFirstRow());

    const uint16_t port = sim.Port();
    sim.Stop();
    int periods = 0;
    for (; periods < 4; ++periods)
        ASSERT_NO_FATAL_FAILURE(TickOnePeriod());
    EXPECT_TRUE(hmi->IsDisconnected());
    const std::string table = "Table [LineLog]: ";
    EXPECT_EQ(Log("Rpc").find(table), std::string::npos) << "not while the HMI is away";
    ASSERT_TRUE(sim.Start(port));
    // The keep-alive pass reconnects 20 s after the connection was lost. The clock stands while
    // an attempt runs, so that its own time-outs see no time pass that did not.
    for (; periods < 12 && hmi->IsDisconnected(); ++periods) {
        for (int step = 0; step < 50; ++step) {
            clock.Advance(100);
            ASSERT_TRUE(Tick());
            if (hmi->IsDisconnected())
                hmi->IsReconnectDone(kWaitMs);
        }
    }
    ASSERT_FALSE(hmi->IsDisconnected());
    ASSERT_NO_FATAL_FAILURE(TickOnePeriod());
    ++periods;
    Ticks(2);

    const std::string log = Log("Rpc");
    const size_t at = log.find(table);
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find(table, at + 1), std::string::npos) << "told once: " << log;
    const int skipped = std::atoi(log.c_str() + at + table.size());
    const std::string rest = log.substr(at + table.size(), log.find('\r', at) - at - table.size());
    EXPECT_EQ(rest, std::to_string(skipped) + " periods skipped while HMI[Press][127.0.0.1:" + std::to_string(port) +
                        "] was away");
    EXPECT_GE(skipped, 3);
    const int rows = static_cast<int>(Rows("SELECT * FROM \"LineLog\"").size());
    EXPECT_EQ(rows - 1 + skipped, periods);
}

// The PC clock set back (by hand, by a time server, at the end of summer time) starts the
// table's period again from the new time: the next row comes one period later, and one line of
// the run log says how far the clock went back. A step forward writes a row at once and goes on
// from there, as it always did, told the same way.
TEST_P(DatabaseRun, PeriodicRowsGoOnAtTheirPeriodWhenThePcClockIsSetBackOrForward)
{
    ASSERT_NO_FATAL_FAILURE(RunCounterLogToItsFirstRow());
    uint16_t value = 20;
    for (const runtest::ClockStep& step : runtest::kClockSteps) {
        SCOPED_TRACE(step.seconds);
        SetWord("$100", ++value);
        const std::time_t at = runtest::StepClock(clock, step);
        ASSERT_NO_FATAL_FAILURE(TickOnePeriod());
        Ticks(2);
        std::vector<std::vector<std::string>> expected;
        for (std::time_t later : step.rowsAfter)
            expected.push_back({dbtest::StampText(platform::FromTimeT(at + later))});
        EXPECT_EQ(Rows("SELECT \"Stamp\" FROM \"LineLog\" WHERE \"Counter\" = " + std::to_string(value) +
                       " ORDER BY \"Stamp\""),
                  expected);
        runtest::ExpectClockStepTold(Log("Rpc"), "Line", step);
    }
    EXPECT_EQ(Rows("SELECT * FROM \"LineLog\"").size(), 5u);
    run->OnStop();
}

TEST_P(DatabaseRun, TriggerTableGetsOneRowPerRisingEdgeFromTheHmi)
{
    AddEventsLog();
    ASSERT_NO_FATAL_FAILURE(StartRun());
    // The run's HMI check registered the edge with the panel, naming our server.
    ASSERT_EQ(sim.Edges().Registrations().size(), 1u);
    EXPECT_EQ(sim.Edges().Registrations()[0].pcPort, app.GetLocalHostPortNum());

    Ticks(3);
    EXPECT_TRUE(Rows("SELECT * FROM \"Events\"").empty());
    for (uint16_t value : {7, 8}) {
        SetWord("$100", value);
        ASSERT_NO_FATAL_FAILURE(Edge());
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

// An edge whose row the Stop cut short (its reads asked, its row not yet written) is told as
// skipped at the Stop; the next run, with no edge at all, writes no row for it.
TEST_P(DatabaseRun, AnEdgeSkippedAtStopGetsNoRowInTheNextRun)
{
    AddEventsLog();
    ASSERT_NO_FATAL_FAILURE(StartRun());
    Ticks(3);
    SetWord("$100", 7);
    ASSERT_NO_FATAL_FAILURE(Edge());
    // The edge's read is answered after the tick that asked it, so that its row is still to be
    // written at the Stop however fast the answer comes.
    sim.InjectFault(hmisim::Fault{hmisim::FaultKind::DelayReply, kRpcReadBlock, 0});
    clock.Advance(100);
    ASSERT_TRUE(timers.Fire(kTimerId)); // the edge's reads are asked
    ASSERT_TRUE(sim.WaitForHeldReplies(1, kWaitMs));
    sim.ReleaseHeldReplies();
    ASSERT_TRUE(hmi->WaitCacheReady(kWaitMs));
    run->OnStop();
    EXPECT_TRUE(Has(Log("Rpc"), "Table [Events]: 1 trigger skipped")) << Log("Rpc");

    SetWord("$100", 8);
    clock.Advance(2000);
    ASSERT_NO_FATAL_FAILURE(StartRun());
    for (int i = 0; i < 5; ++i) {
        clock.Advance(100);
        ASSERT_TRUE(Tick());
    }
    EXPECT_TRUE(Rows("SELECT * FROM \"Events\"").empty());
    run->OnStop();
}

// A trigger asks for a tick at once, that tick starts the table's read, and the read's end asks
// for the tick that writes the row: no expiry of the linkage's timer comes between the edge and
// its row, and each row holds its own edge's value.
TEST_P(DatabaseRun, ATriggerRowIsWrittenWithoutWaitingForTheTimersTick)
{
    AddEventsLog();
    ASSERT_NO_FATAL_FAILURE(StartRun());
    Ticks(3);
    timers.AcceptPosts(true);
    const auto counters = [this] { return Rows("SELECT \"Counter\" FROM \"Events\" ORDER BY \"Counter\""); };
    for (uint16_t value : {7, 8}) {
        SetWord("$100", value);
        ASSERT_NO_FATAL_FAILURE(Edge());
        ASSERT_NO_FATAL_FAILURE(RunAskedTicksUntil([&] { return counters().size() >= edges; }));
    }
    EXPECT_EQ(counters(), (std::vector<std::vector<std::string>>{{"7"}, {"8"}}));
    timers.AcceptPosts(false);
}

// The press reports an edge while a later linkage still starts, its panel slow to answer the
// firmware check: the trigger server already listens, and the first tick after the start writes
// the edge's row.
TEST_P(DatabaseRun, AnEdgeWhileALaterLinkageStillStartsGetsItsRow)
{
    AddEventsLog();
    runtest::ScopedRunKind laterKind{kLinkageRecipe};
    hmisim::HmiSimulator oven;
    CHmi* ovenHmi = nullptr;
    ASSERT_NO_FATAL_FAILURE(AddLaterLinkage(oven, ovenHmi));

    const bool told = runtest::WhileFirmwareCheckHeld(oven, [this] { run->RunLinkages(); }, [this] {
        SetWord("$100", 41);
        dbtest::SetSimMemory(sim, *hmi, "$M10.0", {1});
        return sim.Edges().WaitForTriggers(1, kWaitMs);
    });
    ASSERT_TRUE(run->IsRunning()) << LastMessage();
    ASSERT_TRUE(told);
    EXPECT_GE(sim.Edges().Triggers()[0].result, 0) << "answered, not refused";
    Ticks(3);
    EXPECT_EQ(Rows("SELECT \"Counter\" FROM \"Events\""), (std::vector<std::vector<std::string>>{{"41"}}));
    run->OnStop();
    oven.Stop();
}

// A row waits only for its own table's HMIs: a panel of another table that is slow to answer
// its read holds the triggered row back no more, and its own table's row follows its answer.
TEST_P(DatabaseRun, AnotherTablesSlowHmiHoldsNoTriggerRowBack)
{
    hmisim::HmiSimulator oven;
    CHmi* ovenHmi = nullptr;
    ASSERT_NO_FATAL_FAILURE(AddOven(oven, ovenHmi));
    Sql("CREATE TABLE \"Events\" (\"Stamp\" VARCHAR(40), \"Counter\" INTEGER)");
    Sql("CREATE TABLE \"Heat\" (\"Stamp\" VARCHAR(40), \"Degrees\" INTEGER)");
    dbtest::AddTable(*link, "Events", kTrgTrigger);
    AddItem("Events", 1, "Press:W[UNSIGNED%5.0|$100]");
    dbtest::AddCondition(*link, "Press", "Events", "Press:B[RISING EDGE|$M10.0]");
    dbtest::AddTable(*link, "Heat", kTrgPeriodic);
    dbtest::AddItem(*link, "Oven", "Heat", 1, "Oven:W[UNSIGNED%5.0|$200]");
    // The oven holds the answer to its first read.
    oven.InjectFault(hmisim::Fault{hmisim::FaultKind::DelayReply, kRpcReadBlock, 0});
    ASSERT_NO_FATAL_FAILURE(StartRun());
    dbtest::SetSimWord(oven, *ovenHmi, "$200", 321);
    ASSERT_TRUE(timers.Fire(kTimerId)); // the heat table's first row: both panels are read
    ASSERT_TRUE(oven.WaitForRequests(1, kWaitMs));
    ASSERT_TRUE(ovenHmi->IsCacheReading());

    SetWord("$100", 5);
    dbtest::SetSimMemory(sim, *hmi, "$M10.0", {1});
    ASSERT_TRUE(sim.Edges().WaitForTriggers(1, kWaitMs));
    clock.Advance(100);
    Ticks(3);
    EXPECT_TRUE(ovenHmi->IsCacheReading());
    EXPECT_EQ(Rows("SELECT \"Counter\" FROM \"Events\""), (std::vector<std::vector<std::string>>{{"5"}}));
    EXPECT_TRUE(Rows("SELECT * FROM \"Heat\"").empty());

    oven.ReleaseHeldReplies();
    ASSERT_TRUE(ovenHmi->WaitCacheReady(kWaitMs));
    Ticks(2);
    EXPECT_EQ(Rows("SELECT \"Degrees\" FROM \"Heat\""), (std::vector<std::vector<std::string>>{{"321"}}));
    EXPECT_EQ(Rows("SELECT * FROM \"Events\"").size(), 1u);
    run->OnStop();
}

// A table logged on its period and on an edge: the edge comes while the period's row waits for
// its read, which the panel answered before the edge. The period's row holds that read, and the
// edge gets a row of its own from a read after it.
TEST_P(DatabaseRun, AnEdgeWhileThePeriodsRowWaitsForItsReadGetsARowOfItsOwnValues)
{
    Sql(kCounterLog);
    dbtest::AddTable(*link, "LineLog", kTrgPeriodic | kTrgTrigger);
    AddItem("LineLog", 1, "Press:W[UNSIGNED%5.0|$100]");
    dbtest::AddCondition(*link, "Press", "LineLog", "Press:B[RISING EDGE|$M10.0]");
    ASSERT_NO_FATAL_FAILURE(StartRun());
    Ticks(3);
    ASSERT_EQ(Rows("SELECT * FROM \"LineLog\"").size(), 1u);
    SetWord("$100", 1);
    const std::time_t start = platform::ToTimeT(clock.Now());

    // The read ahead of the period: the panel takes the counter's word, and holds the answer.
    hmisim::Fault hold{hmisim::FaultKind::DelayReply, kRpcReadBlock, 0};
    hold.address = MakeAddressRecord(std::span(dbtest::FindCell(*hmi, "$100")->packet.data(), kAddressRecordSize));
    sim.InjectFault(hold);
    clock.Advance(4000);
    ASSERT_TRUE(timers.Fire(kTimerId));
    ASSERT_TRUE(sim.WaitForHeldReplies(1, kWaitMs));
    clock.Advance(1000);
    ASSERT_TRUE(timers.Fire(kTimerId)); // due: the row waits for the read
    SetWord("$100", 2);
    dbtest::SetSimMemory(sim, *hmi, "$M10.0", {1});
    ASSERT_TRUE(sim.Edges().WaitForTriggers(1, kWaitMs));
    clock.Advance(100);
    ASSERT_TRUE(timers.Fire(kTimerId));
    sim.ReleaseHeldReplies();
    ASSERT_TRUE(hmi->WaitCacheReady(kWaitMs));
    for (int i = 0; i < 4; ++i) {
        clock.Advance(100);
        ASSERT_TRUE(Tick());
    }
    const std::string period = dbtest::StampText(platform::FromTimeT(start + 5));
    EXPECT_EQ(Rows("SELECT \"Stamp\", \"Counter\" FROM \"LineLog\" WHERE \"Stamp\" = '" + period +
                   "' ORDER BY \"Counter\""),
              (std::vector<std::vector<std::string>>{{period, "1"}, {period, "2"}}));
    EXPECT_EQ(Rows("SELECT * FROM \"LineLog\"").size(), 3u);
    run->OnStop();
}

// A table of two panels' values, logged on its period (and on the press's edges, with `edges`).
// The oven goes away for several periods, its connection dropped or the panel hung (its
// connection open, nothing answered), while the press's counter moves on (and its edges rise).
// Both are one outage: its periods (and edges) get no row, the runtime message window lists the
// oven, its log says once that it is back, and then one line tells each count. No row after the
// outage holds a value read before it, and no edge is written late from a later read: neither
// one whose row still waited for the oven's read when it went, nor those of the outage. An edge
// just after the outage gets its own row.
class DatabaseRunOutage : public DatabaseRun {
protected:
    // "LineLog" of the press's counter and the oven's degrees, then `moreColumns`, logged by
    // `method` (every `scanMs`, when not 0); the oven added.
    void AddTwoPanelLog(hmisim::HmiSimulator& oven, CHmi*& ovenHmi, int method, int scanMs = 0,
                        const std::string& moreColumns = "")
    {
        ASSERT_NO_FATAL_FAILURE(AddOven(oven, ovenHmi));
        Sql("CREATE TABLE \"LineLog\" (\"Stamp\" VARCHAR(40), \"Counter\" INTEGER, \"Degrees\" INTEGER" + moreColumns +
            ")");
        CTableset* table = dbtest::AddTable(*link, "LineLog", method);
        if (scanMs > 0)
            table->SetScanTime(scanMs);
        AddItem("LineLog", 1, "Press:W[UNSIGNED%5.0|$100]");
        dbtest::AddItem(*link, "Oven", "LineLog", 2, "Oven:W[UNSIGNED%5.0|$200]");
    }
    // "LineLog" of the press's counter and the oven's degrees (1 and 300 now), logged by
    // `method`; the run started.
    void StartTwoPanelLog(hmisim::HmiSimulator& oven, CHmi*& ovenHmi, int method)
    {
        ASSERT_NO_FATAL_FAILURE(AddTwoPanelLog(oven, ovenHmi, method));
        dbtest::AddCondition(*link, "Press", "LineLog", "Press:B[RISING EDGE|$M10.0]");
        ASSERT_NO_FATAL_FAILURE(StartRun());
        SetWord("$100", 1);
        dbtest::SetSimWord(oven, *ovenHmi, "$200", 300);
    }
    void OvenAwayWhileThePressMovesOn(runtest::Outage outage, bool withEdges);
};
DATABASE_TEST_SUITE(DatabaseRunOutage);

void DatabaseRunOutage::OvenAwayWhileThePressMovesOn(runtest::Outage outage, bool withEdges)
{
    hmisim::HmiSimulator oven;
    CHmi* ovenHmi = nullptr;
    ASSERT_NO_FATAL_FAILURE(StartTwoPanelLog(oven, ovenHmi, withEdges ? kTrgPeriodic | kTrgTrigger : kTrgPeriodic));
    runtest::OutageTicks ticks(clock, timers, kTimerId, {{hmi, &sim}, {ovenHmi, &oven}});
    const auto period = [&] { ticks.Period(); };
    ASSERT_NO_FATAL_FAILURE(period());
    ASSERT_EQ(Rows("SELECT \"Counter\", \"Degrees\" FROM \"LineLog\""),
              (std::vector<std::vector<std::string>>{{"1", "300"}, {"1", "300"}}));

    // From here on both panels hold new values: no later row may hold the old ones.
    const size_t before = Rows("SELECT * FROM \"LineLog\"").size();
    const size_t nodeLogAt = Log("127.0.0.1").size();
    SetWord("$100", 2);
    dbtest::SetSimWord(oven, *ovenHmi, "$200", 301);
    if (withEdges) {
        // The edge's row waits for the oven's read, which the oven holds until it goes.
        oven.InjectFault(hmisim::Fault{hmisim::FaultKind::DelayReply, kRpcReadBlock, 0});
        ASSERT_NO_FATAL_FAILURE(Edge());
        clock.Advance(100);
        ASSERT_TRUE(timers.Fire(kTimerId));
        ASSERT_TRUE(oven.WaitForHeldReplies(1, kWaitMs));
    }
    const uint16_t port = oven.Port();
    ASSERT_NO_FATAL_FAILURE(runtest::GoAwayUntilAway(outage, oven, *ovenHmi, period));
    for (int edge = 0; withEdges && edge < 3; ++edge) {
        ASSERT_NO_FATAL_FAILURE(Edge());
        ASSERT_NO_FATAL_FAILURE(period());
    }
    ASSERT_NO_FATAL_FAILURE(runtest::ComeBackUntilBack(outage, oven, port, *ovenHmi, period));
    if (withEdges) {
        // A second after the period's row, so that the edge's row has a stamp of its own.
        ASSERT_NO_FATAL_FAILURE(ticks.Ticks(10));
        SetWord("$100", 3);
        ASSERT_NO_FATAL_FAILURE(Edge());
        ASSERT_NO_FATAL_FAILURE(ticks.Ticks(3));
    }

    const auto rows = Rows("SELECT \"Stamp\", \"Counter\", \"Degrees\" FROM \"LineLog\" ORDER BY \"Stamp\"");
    ASSERT_GE(rows.size(), before + 2);
    for (size_t i = before; i < rows.size(); ++i) {
        const bool edgeAfter = withEdges && i + 1 == rows.size();
        EXPECT_EQ(rows[i][1], edgeAfter ? "3" : "2") << "row " << i << " holds a value read before the outage";
        EXPECT_EQ(rows[i][2], "301") << "row " << i << " holds a value read before the outage";
        EXPECT_NE(rows[i][0], rows[i - 1][0]) << "rows " << i - 1 << " and " << i << " share a stamp";
    }
    const std::string log = Log("Rpc");
    const std::string node = "HMI[Oven][127.0.0.1:" + std::to_string(port) + "]";
    EXPECT_EQ(Has(log, "Table [LineLog]: 4 triggers skipped while " + node + " was away"), withEdges) << log;
    EXPECT_TRUE(Has(log, " periods skipped while " + node + " was away")) << log;
    const std::vector<std::string> prompts = window.prompt.Calls();
    EXPECT_NE(std::find(prompts.begin(), prompts.end(), "1/0 Oven 127.0.0.1:" + std::to_string(port)), prompts.end());
    const std::string nodeLog = Log("127.0.0.1").substr(nodeLogAt);
    // The line that tells it is back, not that of an attempt that failed.
    const std::string back = node + " is reconnect\n";
    EXPECT_TRUE(Has(nodeLog, back)) << nodeLog;
    EXPECT_EQ(nodeLog.find(back, nodeLog.find(back) + 1), std::string::npos) << "told once: " << nodeLog;
    run->OnStop();
}

TEST_P(DatabaseRunOutage, PeriodicRowsAfterAnotherPanelsOutageHoldNoValueFromBeforeIt)
{
    OvenAwayWhileThePressMovesOn(runtest::Outage::kDropped, false);
}

TEST_P(DatabaseRunOutage, EdgesBeforeAndDuringAnotherPanelsOutageAreSkippedAndToldNotWrittenLate)
{
    OvenAwayWhileThePressMovesOn(runtest::Outage::kDropped, true);
}

TEST_P(DatabaseRunOutage, APanelThatHangsIsAwayForThePeriodsAsADroppedOneIs)
{
    OvenAwayWhileThePressMovesOn(runtest::Outage::kHung, false);
}

TEST_P(DatabaseRunOutage, APanelThatHangsIsAwayForTheEdgesAsADroppedOneIs)
{
    OvenAwayWhileThePressMovesOn(runtest::Outage::kHung, true);
}

// The press (fast) and the oven on a slow link feed a 1 s table, each step of 100 ms a new value;
// the ticks come every 100 ms for 30 s, or stall now and then for `stallMs`. Every row holds
// values asked for in its own period, no two share a stamp, and every period that fell due is a
// row or counted; what is counted is told in one line.
struct SlowRun {
    uint32_t replyMs;  // the oven's answer to each read
    uint32_t stallMs;  // every 5 s one tick comes this much late (0: never)
    bool counted;      // some periods cannot be served
    // Not 0: the ticks' gaps and the oven's answers are drawn from this seed instead, mostly
    // regular, now and then late by up to five periods, answers fast, slow or slower than the
    // period; only the rules that hold for every timing are checked.
    uint32_t seed = 0;
    // A second table of the press alone, every second: it reads the press again while the
    // shared table waits for the oven.
    bool pressTable = false;
    // The oven logs two adjacent words of its own memory, one read between them.
    bool twoOvenWords = false;
};

class DatabaseSlowPanel : public DatabaseRunOutage {
protected:
    void RunSlow(const SlowRun& slowRun)
    {
        hmisim::HmiSimulator oven;
        CHmi* ovenHmi = nullptr;
        ASSERT_NO_FATAL_FAILURE(AddTwoPanelLog(oven, ovenHmi, kTrgPeriodic, 1000, ", \"Setpoint\" INTEGER"));
        if (slowRun.twoOvenWords)
            dbtest::AddItem(*link, "Oven", "LineLog", 3, "Oven:W[UNSIGNED%5.0|$201]");
        if (slowRun.pressTable) {
            Sql("CREATE TABLE \"PressLog\" (\"Stamp\" VARCHAR(40), \"Counter\" INTEGER)");
            dbtest::AddTable(*link, "PressLog", kTrgPeriodic)->SetScanTime(1000);
            AddItem("PressLog", 1, "Press:W[UNSIGNED%5.0|$100]");
        }
        runtest::SteppedFeed feed(clock, [&](uint16_t step) {
            SetWord("$100", step);
            dbtest::SetSimWord(oven, *ovenHmi, "$200", step);
            if (slowRun.twoOvenWords)
                dbtest::SetSimWord(oven, *ovenHmi, "$201", step);
        });
        std::mt19937 random(slowRun.seed);
        const auto draw = [&random](uint32_t below) { return static_cast<uint32_t>(random() % below); };
        std::optional<runtest::SlowPanel> slow;
        if (slowRun.seed != 0)
            slow.emplace(oven, *ovenHmi, [&draw] {
                const uint32_t replies[] = {0, 0, 0, 300, 600, 900, 1200, 2500};
                return replies[draw(8)];
            });
        else if (slowRun.replyMs > 0)
            slow.emplace(oven, *ovenHmi, slowRun.replyMs);
        const auto stepMs = [&](int step) -> uint32_t {
            if (slowRun.seed == 0)
                return slowRun.stallMs > 0 && step % 50 == 49 ? slowRun.stallMs : 100;
            const uint32_t kind = draw(100);
            return kind < 85 ? 100 : kind < 95 ? 100 + draw(900) : 1000 + draw(4000);
        };
        const std::time_t first = platform::ToTimeT(clock.Now());
        ASSERT_NO_FATAL_FAILURE(StartRun());
        feed.Next();
        for (int step = 0; step < 300; ++step) {
            const uint32_t ms = stepMs(step);
            feed.Next();
            clock.Advance(ms);
            ASSERT_TRUE(timers.Fire(kTimerId));
            ASSERT_TRUE(link->WaitRowsWritten(kWaitMs));
            if (hmi->IsCacheReading())
                hmi->WaitCacheReady(kWaitMs);
            if (slow)
                ASSERT_NO_FATAL_FAILURE(slow->AfterTick(ms));
            else if (ovenHmi->IsCacheReading())
                ovenHmi->WaitCacheReady(kWaitMs);
        }
        const std::time_t last = platform::ToTimeT(clock.Now());
        run->OnStop();

        const auto rows = Rows("SELECT \"Stamp\", \"Counter\", \"Degrees\", \"Setpoint\" FROM \"LineLog\" ORDER BY "
                               "\"Stamp\"");
        const auto ticks = runtest::TicksOfStamps(clock, first, last, [](std::time_t t) {
            return dbtest::StampText(platform::FromTimeT(t));
        });
        for (size_t i = 0; i < rows.size(); ++i) {
            ASSERT_EQ(ticks.count(rows[i][0]), 1u) << rows[i][0];
            EXPECT_TRUE(i == 0 || rows[i][0] != rows[i - 1][0]) << "rows share the stamp " << rows[i][0];
            // Asked in the period's last second (a value fed at its first moment was there too);
            // the run's first row in its first.
            const int64_t due = ticks.at(rows[i][0]);
            const int64_t from = i == 0 ? due : due - 1000;
            for (int column : {1, 2, 3}) {
                if (column == 3 && !slowRun.twoOvenWords)
                    continue;
                EXPECT_TRUE(feed.HeldWithin(std::stoi(rows[i][static_cast<size_t>(column)]), from - 1, from + 1000))
                    << "row " << rows[i][0] << " holds " << rows[i][static_cast<size_t>(column)] << " in column " << column;
            }
        }
        const std::string log = Log("Rpc");
        const int counted = runtest::SkippedInLog(log, "Table [LineLog]", "period");
        EXPECT_EQ(static_cast<int>(rows.size()) + counted, static_cast<int>(last - first) + 1) << log;
        // Answers of random lengths look like short hangs now and then: only the fixed ones are
        // checked for their words.
        if (slowRun.seed != 0)
            return;
        if (slowRun.pressTable) {
            // The press's own table keeps every row; the shared table gets the rows the oven's
            // reads allow, each with the press's read asked in its own window though the press
            // is read again each second meanwhile; its missed periods are told with the oven's
            // reason, never as missed for want of values or as an outage.
            const int pressRows = static_cast<int>(Rows("SELECT \"Stamp\" FROM \"PressLog\"").size());
            EXPECT_EQ(pressRows + runtest::SkippedInLog(log, "Table [PressLog]", "period"),
                      static_cast<int>(last - first) + 1)
                << log;
            EXPECT_GT(pressRows, static_cast<int>(last - first) * 9 / 10) << log;
            EXPECT_GT(counted, 0) << log;
            EXPECT_GE(rows.size() * 2, static_cast<size_t>(last - first)) << "rows at the rate the reads allow\n" << log;
            for (size_t at = log.find("Table [LineLog]: "); at != std::string::npos;
                 at = log.find("Table [LineLog]: ", at + 1)) {
                const std::string line = log.substr(at, log.find('\n', at) - at);
                EXPECT_TRUE(Has(line, " answers too slowly for the 1 s period: one read takes ")) << line;
                EXPECT_FALSE(Has(line, "no values were read")) << line;
            }
            EXPECT_FALSE(Has(log, " was away")) << log;
            return;
        }
        EXPECT_GE(rows.size() * 2, static_cast<size_t>(last - first)) << "rows at the rate the reads allow";
        EXPECT_EQ(counted > 0, slowRun.counted) << log;
        EXPECT_FALSE(Has(log, " was away")) << log;
        if (slowRun.replyMs >= 1000) {
            const std::string node = "HMI[Oven][127.0.0.1:" + std::to_string(oven.Port()) + "]";
            EXPECT_TRUE(Has(log, node + " answers too slowly for the 1 s period: one read takes " +
                                     (slowRun.replyMs == 1200 ? "1.2 s" : "1.5 s")))
                << log;
            // One stretch of slow answers, told once.
            const size_t line = log.find("Table [LineLog]: ");
            EXPECT_EQ(log.find("Table [LineLog]: ", line + 1), std::string::npos) << log;
        }
        // The window shows a panel too slow for the period once, with the same words. (Here the
        // answers come as the ticks move the clock: a stalled tick makes a read look slow.)
        if (slowRun.stallMs > 0)
            return;
        std::vector<std::string> shown;
        for (const auto& message : ui.Messages())
            if (Has(message.text, " answers too slowly"))
                shown.push_back(message.text);
        ASSERT_EQ(shown.size(), slowRun.replyMs >= 1000 ? 1u : 0u);
        if (!shown.empty()) {
            EXPECT_TRUE(Has(shown[0], "Table [LineLog]: HMI[Oven][127.0.0.1:" + std::to_string(oven.Port()) +
                                          "] answers too slowly for the 1 s period: one read takes 1."))
                << shown[0];
        }
    }
};
DATABASE_TEST_SUITE(DatabaseSlowPanel);

// The shared table's row waits for the slow oven with the press's read for it kept; the press is
// read again for its own table meanwhile, and refuses the counter to the reads asked in some
// seconds. A row keeps the value its own read gave: only the rows whose own reads were refused
// have no counter.
TEST_P(DatabaseSlowPanel, AKeptReadKeepsItsValueThoughALaterReadIsRefused)
{
    hmisim::HmiSimulator oven;
    CHmi* ovenHmi = nullptr;
    ASSERT_NO_FATAL_FAILURE(AddTwoPanelLog(oven, ovenHmi, kTrgPeriodic, 1000));
    Sql("CREATE TABLE \"PressLog\" (\"Stamp\" VARCHAR(40), \"Counter\" INTEGER)");
    dbtest::AddTable(*link, "PressLog", kTrgPeriodic)->SetScanTime(1000);
    AddItem("PressLog", 1, "Press:W[UNSIGNED%5.0|$100]");
    runtest::SteppedFeed feed(clock, [&](uint16_t step) {
        SetWord("$100", step);
        dbtest::SetSimWord(oven, *ovenHmi, "$200", step);
    });
    runtest::SlowPanel slow(oven, *ovenHmi, 1200);
    const std::time_t first = platform::ToTimeT(clock.Now());
    ASSERT_NO_FATAL_FAILURE(StartRun());
    const tagXCell* counter = dbtest::FindCell(*hmi, "$100");
    ASSERT_NE(counter, nullptr);
    const AddressRecord counterAt = MakeAddressRecord(std::span(counter->packet.data(), kAddressRecordSize));
    // The seconds whose reads are refused the counter.
    const auto refusedIn = [first](std::time_t second) {
        return second == first + 4 || second == first + 6 || second == first + 9 || second == first + 13;
    };
    feed.Next();
    for (int step = 0; step < 200; ++step) {
        feed.Next();
        clock.Advance(100);
        const std::time_t now = platform::ToTimeT(clock.Now());
        sim.Memory().SetRefused(counterAt, refusedIn(now));
        ASSERT_TRUE(timers.Fire(kTimerId));
        ASSERT_TRUE(link->WaitRowsWritten(kWaitMs));
        if (hmi->IsCacheReading())
            hmi->WaitCacheReady(kWaitMs);
        ASSERT_NO_FATAL_FAILURE(slow.AfterTick(100));
    }
    run->OnStop();

    const auto rows = Rows("SELECT \"Stamp\", CASE WHEN \"Counter\" IS NULL THEN 'none' ELSE 'value' END "
                           "FROM \"LineLog\" ORDER BY \"Stamp\"");
    EXPECT_GT(rows.size(), 3u);
    for (const auto& row : rows) {
        bool ownReadRefused = false;
        for (std::time_t t = first; t < first + 30; ++t)
            if (row[0] == dbtest::StampText(platform::FromTimeT(t)))
                ownReadRefused = refusedIn(t - 1);
        EXPECT_EQ(row[1], ownReadRefused ? "none" : "value") << row[0] << "\n" << Log("Rpc");
    }
}

TEST_P(DatabaseSlowPanel, APanelSlowWithinThePeriodGetsEveryRow)
{
    RunSlow({600, 0, false});
}

// Two adjacent words of the slow panel are one request: a read takes 0.6 s, not 1.2 s, and every
// period gets its row.
TEST_P(DatabaseSlowPanel, AdjacentWordsOfASlowPanelAreOneReadAndGetEveryRow)
{
    RunSlow({.replyMs = 600, .stallMs = 0, .counted = false, .twoOvenWords = true});
}

TEST_P(DatabaseSlowPanel, APanelSlowerThanThePeriodGetsTheRowsItsReadsAllowAndTheRestAreToldAsTooSlow)
{
    RunSlow({1200, 0, true});
}

TEST_P(DatabaseSlowPanel, ATableSharedWithAHealthyPanelsOwnTableGetsTheRowsTheSlowReadsAllow)
{
    RunSlow({1200, 0, true, 0, true});
}

TEST_P(DatabaseSlowPanel, TicksSeveralPeriodsLateFoldNoPeriods)
{
    RunSlow({0, 5000, true});
}

TEST_P(DatabaseSlowPanel, ASlowPanelAndLateTicksTogether)
{
    RunSlow({600, 2300, true});
}

// Run, Stop and Run again on the same project: the oven answers at once in the first run and on
// a slow link (1.2 s a read) in the second. The second run keeps its first row, as a first run
// does: what the oven's reads took in the run before is no pace for this run's first answer.
TEST_P(DatabaseSlowPanel, ASecondRunKeepsTheSlowPanelsFirstRowAsTheFirstRunDoes)
{
    hmisim::HmiSimulator oven;
    CHmi* ovenHmi = nullptr;
    ASSERT_NO_FATAL_FAILURE(AddTwoPanelLog(oven, ovenHmi, kTrgPeriodic, 1000));
    std::optional<runtest::SlowPanel> slow;
    std::time_t first = 0;
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) {
            clock.Advance(5000);
            slow.emplace(oven, *ovenHmi, 1200);
        }
        first = platform::ToTimeT(clock.Now());
        ASSERT_NO_FATAL_FAILURE(StartRun());
        for (int step = 0; step < 40; ++step) {
            clock.Advance(100);
            ASSERT_TRUE(timers.Fire(kTimerId));
            ASSERT_TRUE(link->WaitRowsWritten(kWaitMs));
            if (hmi->IsCacheReading())
                hmi->WaitCacheReady(kWaitMs);
            if (slow)
                ASSERT_NO_FATAL_FAILURE(slow->AfterTick(100));
            else if (ovenHmi->IsCacheReading())
                ovenHmi->WaitCacheReady(kWaitMs);
        }
        run->OnStop();
    }
    const std::string firstStamp = dbtest::StampText(platform::FromTimeT(first));
    EXPECT_EQ(Rows("SELECT \"Stamp\" FROM \"LineLog\" WHERE \"Stamp\" = '" + firstStamp + "'").size(), 1u)
        << Log("Rpc");
}

// Random timings, fixed seeds: irregular ticks, ticks several periods late, answers fast, slow
// and slower than the period. Every period is a row of its own values or counted.
TEST_P(DatabaseSlowPanel, RandomTimingsSeed1)
{
    RunSlow({0, 0, false, 1});
}

TEST_P(DatabaseSlowPanel, RandomTimingsSeed7)
{
    RunSlow({0, 0, false, 7});
}

TEST_P(DatabaseSlowPanel, RandomTimingsSeed42)
{
    RunSlow({0, 0, false, 42});
}

// The oven's read for a period goes unanswered past its time-out after the tick that made the
// row due: the row waits for no read any more, but the oven is away and its words are an old
// read's. The row is held back, the next check skips the period, and the rows after the outage
// hold the oven's new value.
TEST_P(DatabaseRunOutage, APanelFoundAwayWhileItsRowIsDueHoldsTheRowBack)
{
    hmisim::HmiSimulator oven;
    CHmi* ovenHmi = nullptr;
    ASSERT_NO_FATAL_FAILURE(StartTwoPanelLog(oven, ovenHmi, kTrgPeriodic));
    runtest::OutageTicks ticks(clock, timers, kTimerId, {{hmi, &sim}, {ovenHmi, &oven}});
    ASSERT_NO_FATAL_FAILURE(ticks.Period());
    const std::string all = "SELECT \"Counter\", \"Degrees\" FROM \"LineLog\" ORDER BY \"Stamp\"";
    ASSERT_EQ(Rows(all).size(), 2u);

    dbtest::SetSimWord(oven, *ovenHmi, "$200", 301);
    ASSERT_NO_FATAL_FAILURE(
        runtest::ReadUnansweredAfterTheRowFellDue(oven, *ovenHmi, clock, [this] { ASSERT_TRUE(Tick()); }));
    EXPECT_EQ(link->IsReadyToWrite(), 0);
    EXPECT_EQ(link->InsertRecords(link->GetWordBuffer(), link->GetWordBufferSize()), 1);
    EXPECT_EQ(Rows(all).size(), 2u) << "a row of the oven's old words";

    const auto period = [&] { ticks.Period(); };
    ASSERT_NO_FATAL_FAILURE(runtest::ComeBackUntilBack(runtest::Outage::kHung, oven, oven.Port(), *ovenHmi, period));
    const auto rows = Rows(all);
    ASSERT_GE(rows.size(), 3u);
    for (size_t i = 2; i < rows.size(); ++i)
        EXPECT_EQ(rows[i][1], "301") << "row " << i;
    EXPECT_TRUE(Has(Log("Rpc"), " periods skipped while HMI[Oven][127.0.0.1:" + std::to_string(oven.Port()) +
                                    "] was away"));
    run->OnStop();
}

// The oven goes and is not back by the Stop: the periods and edges the table skipped meanwhile
// are told at the Stop, once, before its last line, as the oven's return would have told them.
TEST_P(DatabaseRunOutage, APanelStillAwayAtTheStopHasItsSkippedRowsTold)
{
    hmisim::HmiSimulator oven;
    CHmi* ovenHmi = nullptr;
    ASSERT_NO_FATAL_FAILURE(StartTwoPanelLog(oven, ovenHmi, kTrgPeriodic | kTrgTrigger));
    runtest::OutageTicks ticks(clock, timers, kTimerId, {{hmi, &sim}, {ovenHmi, &oven}});
    const auto period = [&] { ticks.Period(); };
    ASSERT_NO_FATAL_FAILURE(period());
    const uint16_t port = oven.Port();
    ASSERT_NO_FATAL_FAILURE(runtest::GoAwayUntilAway(runtest::Outage::kDropped, oven, *ovenHmi, period));
    for (int edge = 0; edge < 2; ++edge) {
        ASSERT_NO_FATAL_FAILURE(Edge());
        ASSERT_NO_FATAL_FAILURE(period());
    }
    const std::string node = "HMI[Oven][127.0.0.1:" + std::to_string(port) + "]";
    ASSERT_FALSE(Has(Log("Rpc"), " skipped while " + node)) << "nothing is told while the oven is away";

    run->OnStop();
    const std::string log = Log("Rpc");
    const size_t stop = log.find("Logging Stop");
    const std::string periods = "Table [LineLog]: ";
    const size_t told = log.find(periods);
    ASSERT_NE(told, std::string::npos) << log;
    EXPECT_LT(told, stop) << log;
    EXPECT_NE(log.find(" periods skipped while " + node + " was away", told), std::string::npos) << log;
    const std::string edges = "Table [LineLog]: 2 triggers skipped while " + node + " was away";
    EXPECT_LT(log.find(edges), stop) << log;
    EXPECT_EQ(log.find(periods, log.find(edges) + edges.size()), std::string::npos) << "told once: " << log;
}

// A Stop while the oven hangs: the period's row still waiting for the oven's answer and the edge
// waiting with it will have no row; both are counted before the linkage's last line.
TEST_P(DatabaseRunOutage, AStopWhileARowWaitsForAHungPanelCountsTheRowAndTheEdge)
{
    hmisim::HmiSimulator oven;
    CHmi* ovenHmi = nullptr;
    ASSERT_NO_FATAL_FAILURE(StartTwoPanelLog(oven, ovenHmi, kTrgPeriodic | kTrgTrigger));
    runtest::OutageTicks ticks(clock, timers, kTimerId, {{hmi, &sim}, {ovenHmi, &oven}});
    ASSERT_NO_FATAL_FAILURE(ticks.Period());
    const size_t rows = Rows("SELECT * FROM \"LineLog\"").size();
    oven.SetHung(true);
    ASSERT_NO_FATAL_FAILURE(ticks.Ticks(45));
    ASSERT_NO_FATAL_FAILURE(Edge());
    ASSERT_NO_FATAL_FAILURE(ticks.Ticks(6));
    ASSERT_TRUE(oven.WaitForHeldReplies(1, kWaitMs));
    ASSERT_FALSE(ovenHmi->IsDisconnected());

    // The oven answers while the Stop waits for its read: too late for the row. The counts were
    // told already, as when a linkage ends itself before the Stop: the Stop tells them no more.
    link->TellOpenSkips();
    ui.AtNextPump([&] { oven.SetHung(false); });
    run->OnStop();
    oven.SetHung(false);
    EXPECT_EQ(Rows("SELECT * FROM \"LineLog\"").size(), rows);
    const std::string log = Log("Rpc");
    const std::string node = "HMI[Oven][127.0.0.1:" + std::to_string(oven.Port()) + "]";
    const size_t stop = log.find("Logging Stop");
    for (const std::string& told : {"Table [LineLog]: 1 period skipped while " + node + " was away",
                                    "Table [LineLog]: 1 trigger skipped while " + node + " was away"}) {
        EXPECT_LT(log.find(told), stop) << told << "\n" << log;
        EXPECT_EQ(log.find(told, log.find(told) + 1), std::string::npos) << "told once: " << log;
    }
    EXPECT_EQ(runtest::SkippedInLog(log, "Table [LineLog]", "period"), 1) << log;
}

// A Pause while the period's row waits for the hung oven, which answers while paused: after the
// Resume the row is stamped with the Resume's time, so it holds values read after it, not the
// oven's answer to a read from before the Pause.
TEST_P(DatabaseRunOutage, ARowWaitingForAHungPanelAtThePauseHoldsValuesReadAfterTheResume)
{
    hmisim::HmiSimulator oven;
    CHmi* ovenHmi = nullptr;
    ASSERT_NO_FATAL_FAILURE(StartTwoPanelLog(oven, ovenHmi, kTrgPeriodic));
    runtest::OutageTicks ticks(clock, timers, kTimerId, {{hmi, &sim}, {ovenHmi, &oven}});
    ASSERT_NO_FATAL_FAILURE(ticks.Ticks(3));
    ASSERT_EQ(Rows("SELECT * FROM \"LineLog\"").size(), 1u);
    oven.SetHung(true);
    ASSERT_NO_FATAL_FAILURE(ticks.Period());
    ASSERT_TRUE(oven.WaitForHeldReplies(1, kWaitMs));
    ASSERT_FALSE(ovenHmi->IsDisconnected());

    run->OnPause();
    ASSERT_TRUE(run->IsPaused());
    SetWord("$100", 2);
    dbtest::SetSimWord(oven, *ovenHmi, "$200", 400);
    oven.SetHung(false);
    ASSERT_TRUE(ovenHmi->WaitCacheReady(kWaitMs));
    clock.Advance(12000);
    const std::string resumed = dbtest::StampText(clock.Now());
    run->OnPause();
    ASSERT_TRUE(run->IsRunning());
    ASSERT_NO_FATAL_FAILURE(ticks.Ticks(5));
    EXPECT_EQ(Rows("SELECT \"Stamp\", \"Counter\", \"Degrees\" FROM \"LineLog\" ORDER BY \"Stamp\" DESC").front(),
              (std::vector<std::string>{resumed, "2", "400"}));
    run->OnStop();
}

// The period's row has its reads in (the oven answered late, but before the next due time) as
// the next period falls due, and an edge of another table of the press comes in the same tick: the
// row holds the press's value read for it, not one read after the next period fell due.
TEST_P(DatabaseRunOutage, AnotherTablesEdgeTakesNoReadFromARowWhoseReadsAreIn)
{
    hmisim::HmiSimulator oven;
    CHmi* ovenHmi = nullptr;
    ASSERT_NO_FATAL_FAILURE(AddTwoPanelLog(oven, ovenHmi, kTrgPeriodic, 2000));
    AddEventsLog();
    ASSERT_NO_FATAL_FAILURE(StartRun());
    SetWord("$100", 1);
    dbtest::SetSimWord(oven, *ovenHmi, "$200", 300);
    const std::time_t start = platform::ToTimeT(clock.Now());
    runtest::OutageTicks ticks(clock, timers, kTimerId, {{hmi, &sim}, {ovenHmi, &oven}});
    ASSERT_NO_FATAL_FAILURE(ticks.Ticks(3));
    ASSERT_EQ(Rows("SELECT * FROM \"LineLog\"").size(), 1u);

    // The read ahead of the period at 2 s is held past its due time, and answered at 3.9 s.
    oven.SetHung(true);
    ASSERT_NO_FATAL_FAILURE(ticks.Ticks(36));
    oven.SetHung(false);
    ASSERT_TRUE(ovenHmi->WaitCacheReady(kWaitMs));
    SetWord("$100", 2);
    ASSERT_NO_FATAL_FAILURE(Edge());
    ASSERT_NO_FATAL_FAILURE(ticks.Ticks(5));

    const std::string stamp = dbtest::StampText(platform::FromTimeT(start + 2));
    EXPECT_EQ(Rows("SELECT \"Counter\", \"Degrees\" FROM \"LineLog\" WHERE \"Stamp\" = '" + stamp + "'"),
              (std::vector<std::vector<std::string>>{{"1", "300"}}))
        << Log("Rpc");
    EXPECT_EQ(Rows("SELECT \"Counter\" FROM \"Events\""), (std::vector<std::vector<std::string>>{{"2"}}));
    run->OnStop();
}

// "PressOnly" logs the press every 2 s; "Both" logs the press and the oven at the press's edge.
// While "Both" waits 4.5 s for the oven, which hangs, the press is read again and again for it:
// none of those reads is a "PressOnly" row's unless it was asked in that row's window (its read
// ahead second on). Each press value tells when it was read.
TEST_P(DatabaseRunOutage, AnotherJobsWaitForAHungPanelAgesNoPeriodicRow)
{
    hmisim::HmiSimulator oven;
    CHmi* ovenHmi = nullptr;
    ASSERT_NO_FATAL_FAILURE(AddOven(oven, ovenHmi));
    Sql("CREATE TABLE \"PressOnly\" (\"Stamp\" VARCHAR(40), \"Counter\" INTEGER)");
    Sql("CREATE TABLE \"Both\" (\"Stamp\" VARCHAR(40), \"Counter\" INTEGER, \"Degrees\" INTEGER)");
    dbtest::AddTable(*link, "PressOnly", kTrgPeriodic)->SetScanTime(2000);
    AddItem("PressOnly", 1, "Press:W[UNSIGNED%5.0|$100]");
    dbtest::AddTable(*link, "Both", kTrgTrigger);
    AddItem("Both", 1, "Press:W[UNSIGNED%5.0|$100]");
    dbtest::AddItem(*link, "Oven", "Both", 2, "Oven:W[UNSIGNED%5.0|$200]");
    dbtest::AddCondition(*link, "Press", "Both", "Press:B[RISING EDGE|$M10.0]");
    runtest::SteppedFeed feed(clock, [&](uint16_t step) {
        SetWord("$100", step);
        dbtest::SetSimWord(oven, *ovenHmi, "$200", step);
    });
    runtest::OutageTicks ticks(clock, timers, kTimerId, {{hmi, &sim}, {ovenHmi, &oven}});
    const auto steps = [&](int count) {
        for (int i = 0; i < count; ++i) {
            feed.Next();
            ASSERT_NO_FATAL_FAILURE(ticks.Ticks(1));
        }
    };
    const std::time_t first = platform::ToTimeT(clock.Now());
    ASSERT_NO_FATAL_FAILURE(StartRun());
    feed.Next();
    ASSERT_NO_FATAL_FAILURE(steps(25));
    oven.SetHung(true);
    ASSERT_NO_FATAL_FAILURE(Edge());
    const int64_t edgeAt = clock.Tick();
    ASSERT_NO_FATAL_FAILURE(steps(45));
    oven.SetHung(false);
    ASSERT_NO_FATAL_FAILURE(steps(40));
    const std::time_t last = platform::ToTimeT(clock.Now());
    run->OnStop();

    const auto stampTicks = runtest::TicksOfStamps(clock, first, last, [](std::time_t t) {
        return dbtest::StampText(platform::FromTimeT(t));
    });
    const auto rows = Rows("SELECT \"Stamp\", \"Counter\" FROM \"PressOnly\" ORDER BY \"Stamp\"");
    ASSERT_GE(rows.size(), 4u);
    for (size_t i = 0; i < rows.size(); ++i) {
        ASSERT_EQ(stampTicks.count(rows[i][0]), 1u) << rows[i][0];
        const int64_t due = stampTicks.at(rows[i][0]);
        const int64_t from = i == 0 ? due : due - 1000;
        EXPECT_TRUE(feed.HeldWithin(std::stoi(rows[i][1]), from - 1, due + 1000))
            << "row " << rows[i][0] << " holds " << rows[i][1] << "\n" << Log("Rpc");
    }
    const auto both = Rows("SELECT \"Counter\", \"Degrees\" FROM \"Both\"");
    ASSERT_EQ(both.size(), 1u) << Log("Rpc");
    for (const std::string& value : both[0])
        EXPECT_TRUE(feed.HeldWithin(std::stoi(value), edgeAt, clock.Tick() + 1)) << value;
}

// The oven hangs while the edge's row waits for it; a second edge comes, and only then the oven
// answers, before the tick. The first edge's row is judged by when the answer came: it came
// after the second edge, so it is no value of the first edge's time. The first edge is counted,
// and the second gets a row of values read after it.
TEST_P(DatabaseRunOutage, AnAnswerThatCameAfterTheNextEdgeIsNotTheEdgesRow)
{
    hmisim::HmiSimulator oven;
    CHmi* ovenHmi = nullptr;
    ASSERT_NO_FATAL_FAILURE(StartTwoPanelLog(oven, ovenHmi, kTrgTrigger));
    runtest::OutageTicks ticks(clock, timers, kTimerId, {{hmi, &sim}, {ovenHmi, &oven}});
    ASSERT_NO_FATAL_FAILURE(ticks.Ticks(3));

    oven.SetHung(true);
    ASSERT_NO_FATAL_FAILURE(Edge());
    ASSERT_NO_FATAL_FAILURE(ticks.Ticks(3));
    ASSERT_TRUE(oven.WaitForHeldReplies(1, kWaitMs));
    SetWord("$100", 2);
    dbtest::SetSimWord(oven, *ovenHmi, "$200", 301);
    ASSERT_NO_FATAL_FAILURE(Edge());
    clock.Advance(50);
    oven.SetHung(false);
    ASSERT_TRUE(ovenHmi->WaitCacheReady(kWaitMs));
    ASSERT_NO_FATAL_FAILURE(ticks.Ticks(5));
    run->OnStop();

    EXPECT_EQ(Rows("SELECT \"Counter\", \"Degrees\" FROM \"LineLog\""),
              (std::vector<std::vector<std::string>>{{"2", "301"}}))
        << Log("Rpc");
    EXPECT_EQ(runtest::SkippedInLog(Log("Rpc"), "Table [LineLog]", "trigger"), 1) << Log("Rpc");
}

// Every period and every edge of a run is a row of values read for it, or counted in the run log:
// around a panel's hang shorter than its time-out, one past it, and a Stop while the panel is
// away. Both panels take a new step's values at the start of each period, so a row's values tell
// when they were read. The oven hangs 3.9 s across a period's due time (its read is answered, late,
// before its 5 s time-out), then hangs for 10 s and is away from its time-out on, comes back, and
// at last is dropped and still away at the Stop. A period's row holds values read from its read
// ahead (a second before its stamp) to the next due time; an edge's row holds values read after
// its edge and before the next one; no two rows of a table share a stamp; and for each table the
// rows on disk plus the run log's counts are the run's periods (with its first row) and edges.
TEST_P(DatabaseRunOutage, EveryPeriodAndEdgeAroundHangsAndAStopWhileAwayIsARowOfItsOwnValuesOrCounted)
{
    hmisim::HmiSimulator oven;
    CHmi* ovenHmi = nullptr;
    ASSERT_NO_FATAL_FAILURE(AddOven(oven, ovenHmi));
    for (const char* table : {"LineLog", "Events"}) {
        Sql(std::string("CREATE TABLE \"") + table + "\" (\"Stamp\" VARCHAR(40), \"Counter\" INTEGER, \"Degrees\" INTEGER)");
        dbtest::AddTable(*link, table, std::string(table) == "Events" ? kTrgTrigger : kTrgPeriodic)->SetScanTime(2000);
        AddItem(table, 1, "Press:W[UNSIGNED%5.0|$100]");
        dbtest::AddItem(*link, "Oven", table, 2, "Oven:W[UNSIGNED%5.0|$200]");
    }
    dbtest::AddCondition(*link, "Press", "Events", "Press:B[RISING EDGE|$M10.0]");

    ASSERT_NO_FATAL_FAILURE(StartRun());
    runtest::SteppedFeed feed(clock, [&](uint16_t step) {
        SetWord("$100", step);
        dbtest::SetSimWord(oven, *ovenHmi, "$200", static_cast<uint16_t>(1000 + step));
    });
    feed.Next();
    const std::time_t startSecond = platform::ToTimeT(clock.Now());
    runtest::OutageTicks ticks(clock, timers, kTimerId, {{hmi, &sim}, {ovenHmi, &oven}});
    std::vector<int64_t> edgeAt;
    // A period of 20 ticks, fed at its start, its edge (when raised) five ticks in.
    const auto period = [&](bool edge) {
        feed.Next();
        if (edge) {
            ASSERT_NO_FATAL_FAILURE(ticks.Ticks(5));
            ASSERT_NO_FATAL_FAILURE(Edge());
            edgeAt.push_back(clock.Tick());
        }
        ASSERT_NO_FATAL_FAILURE(ticks.Ticks(edge ? 15 : 20));
    };
    const auto periods = [&](int count) {
        for (int i = 0; i < count; ++i)
            ASSERT_NO_FATAL_FAILURE(period(true));
    };
    ASSERT_NO_FATAL_FAILURE(periods(2));

    // The short hang: the edge's row waits for the oven, the next edge overtakes it, and the
    // period's row is still waiting at the next due time.
    oven.SetHung(true);
    ASSERT_NO_FATAL_FAILURE(periods(2));
    feed.Next();
    ASSERT_NO_FATAL_FAILURE(ticks.Ticks(5));
    oven.SetHung(false);
    oven.ReleaseHeldReplies();
    ASSERT_NO_FATAL_FAILURE(ticks.Ticks(15));
    ASSERT_FALSE(ovenHmi->IsDisconnected()) << "the short hang outlasted the time-out";
    ASSERT_NO_FATAL_FAILURE(periods(2));

    // The long hang: away from the time-out on, then back.
    const uint16_t port = oven.Port();
    oven.SetHung(true);
    ASSERT_NO_FATAL_FAILURE(periods(5));
    ASSERT_TRUE(ovenHmi->IsDisconnected());
    ASSERT_NO_FATAL_FAILURE(runtest::ComeBackUntilBack(runtest::Outage::kHung, oven, port, *ovenHmi,
                                                       [&] { period(true); }));
    // Dropped, and still away at the Stop.
    ASSERT_NO_FATAL_FAILURE(runtest::GoAwayUntilAway(runtest::Outage::kDropped, oven, *ovenHmi, [&] { period(true); }));
    ASSERT_NO_FATAL_FAILURE(periods(2));
    const std::time_t stopSecond = platform::ToTimeT(clock.Now());
    run->OnStop();

    std::map<std::string, int64_t> stampTick = runtest::TicksOfStamps(
        clock, startSecond - 2, stopSecond + 2, [](std::time_t t) { return dbtest::StampText(platform::FromTimeT(t)); });
    const std::string node = "HMI[Oven][127.0.0.1:" + std::to_string(port) + "]";
    const std::string log = Log("Rpc");

    const auto lineLog = Rows("SELECT \"Stamp\", \"Counter\", \"Degrees\" FROM \"LineLog\" ORDER BY \"Stamp\"");
    for (size_t i = 0; i < lineLog.size(); ++i) {
        SCOPED_TRACE("LineLog row " + std::to_string(i) + " " + lineLog[i][0]);
        ASSERT_TRUE(stampTick.count(lineLog[i][0]));
        const int64_t stamp = stampTick[lineLog[i][0]];
        EXPECT_TRUE(feed.HeldWithin(std::stoi(lineLog[i][1]), stamp - 1000, stamp + 2000)) << lineLog[i][1];
        EXPECT_TRUE(feed.HeldWithin(std::stoi(lineLog[i][2]) - 1000, stamp - 1000, stamp + 2000)) << lineLog[i][2];
        if (i > 0) {
            EXPECT_NE(lineLog[i][0], lineLog[i - 1][0]) << "shares its stamp with the row before";
        }
    }
    const int periodsRun = 1 + static_cast<int>((stopSecond - startSecond) / 2);
    EXPECT_EQ(static_cast<int>(lineLog.size()) + runtest::SkippedInLog(log, "Table [LineLog]", "period"), periodsRun) << log;

    const auto events = Rows("SELECT \"Stamp\", \"Counter\", \"Degrees\" FROM \"Events\" ORDER BY \"Stamp\"");
    size_t edge = 0;
    for (size_t i = 0; i < events.size(); ++i) {
        SCOPED_TRACE("Events row " + std::to_string(i) + " " + events[i][0]);
        if (i > 0) {
            EXPECT_NE(events[i][0], events[i - 1][0]) << "shares its stamp with the row before";
        }
        // The first edge left whose time to the next edge saw both values.
        const auto holds = [&](size_t e) {
            const int64_t next = e + 1 < edgeAt.size() ? edgeAt[e + 1] : INT64_MAX;
            return feed.HeldWithin(std::stoi(events[i][1]), edgeAt[e], next) &&
                   feed.HeldWithin(std::stoi(events[i][2]) - 1000, edgeAt[e], next);
        };
        while (edge < edgeAt.size() && !holds(edge))
            ++edge;
        ASSERT_LT(edge, edgeAt.size()) << "values read for no edge: " << events[i][1] << ", " << events[i][2];
        ++edge;
    }
    EXPECT_EQ(static_cast<int>(events.size()) + runtest::SkippedInLog(log, "Table [Events]", "trigger"), static_cast<int>(edgeAt.size())) << log;
    EXPECT_TRUE(Has(log, " skipped while " + node + " was away")) << log;
}

// Edges that rise while the run is paused write no row, not even after Resume: their values are
// gone by then. An edge that came while running and is still waiting at the Pause keeps its row,
// and after Resume each edge's row holds the values read for it. The ignored edges are counted in
// one line at Resume.
TEST_P(DatabaseRun, TriggersWhilePausedWriteNoRowAndLaterRowsHoldTheirOwnValues)
{
    AddEventsLog();
    ASSERT_NO_FATAL_FAILURE(StartRun());
    Ticks(3);
    const auto edge = [&](uint16_t value) {
        SetWord("$100", value);
        ASSERT_NO_FATAL_FAILURE(Edge());
    };

    // While running: the edge is marked, and Pause comes before a tick served it.
    ASSERT_NO_FATAL_FAILURE(edge(4));
    run->OnPause();
    ASSERT_TRUE(run->IsPaused());
    for (uint16_t value : {5, 6, 7})
        ASSERT_NO_FATAL_FAILURE(edge(value));
    SetWord("$100", 8);
    clock.Advance(12000);
    run->OnPause();
    ASSERT_TRUE(run->IsRunning());
    for (int i = 0; i < 10; ++i) {
        clock.Advance(100);
        Ticks(1);
    }
    EXPECT_EQ(Rows("SELECT \"Counter\" FROM \"Events\""), (std::vector<std::vector<std::string>>{{"8"}}));

    // Edges after Resume each get their own row with their own value.
    for (uint16_t value : {9, 10}) {
        ASSERT_NO_FATAL_FAILURE(edge(value));
        for (int i = 0; i < 3; ++i) {
            clock.Advance(100);
            Ticks(1);
        }
    }
    EXPECT_EQ(Rows("SELECT \"Counter\" FROM \"Events\" ORDER BY \"Counter\""),
              (std::vector<std::vector<std::string>>{{"8"}, {"9"}, {"10"}}));
    const std::string log = Log("Rpc");
    EXPECT_NE(log.find(", 3 triggers ignored while paused\r\n"), std::string::npos) << log;
    EXPECT_NE(Log("TriggerCB").find("] Trigger ignored: the run is paused\n"), std::string::npos);

    // A Stop while paused tells the count as well; the next run serves triggers again.
    run->OnPause();
    ASSERT_NO_FATAL_FAILURE(edge(11));
    run->OnStop();
    EXPECT_NE(Log("Rpc").find(", 1 trigger ignored while paused\r\n"), std::string::npos);
    ASSERT_NO_FATAL_FAILURE(StartRun());
    ASSERT_NO_FATAL_FAILURE(edge(12));
    for (int i = 0; i < 3; ++i) {
        clock.Advance(100);
        Ticks(1);
    }
    EXPECT_EQ(Rows("SELECT \"Counter\" FROM \"Events\" ORDER BY \"Counter\"").back(), std::vector<std::string>{"12"});
    EXPECT_EQ(Rows("SELECT \"Counter\" FROM \"Events\"").size(), 4u);
}

TEST_P(DatabaseRun, UnreachableDataSourceGives148AndNoRun)
{
    AddCounterLog();
    link->SetDsn("no_such_source");
    run->RunLinkages();
    ExpectNoRun();
    EXPECT_FALSE(run->IsServerListening());
    EXPECT_EQ(LastMessage(), "Connect the DSN (no_such_source) fail !! Please check the wire or ODBC setting.\n"
                             "(no_such_source: no data source of that name)");
    EXPECT_NE(Log("Rpc").find("ITRun Failure"), std::string::npos);
}

TEST_P(DatabaseRun, DuplicatedTimeStampColumnGives158AndNoRun)
{
    Sql(kCounterLog);
    dbtest::AddTable(*link, "LineLog", kTrgPeriodic);
    // Column 0 is "Stamp", the time-stamp column as well.
    AddItem("LineLog", 0, "Press:W[UNSIGNED%5.0|$100]");
    run->RunLinkages();
    ExpectNoRun();
    ASSERT_EQ(ui.MessageCount(), 1u);
    EXPECT_EQ(ui.Messages()[0].text, kTextTimeStampDuplicated);
    EXPECT_EQ(ui.Messages()[0].flags, platform::kMbIconError | platform::kMbTopmost);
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
        AddCounterLog();
        ui.Clear();
        ASSERT_NO_FATAL_FAILURE(StartRun());
        if (dropTable)
            Sql("DROP TABLE \"LineLog\"");
        else
            Sql("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = current_database() "
                "AND pid <> pg_backend_pid()");
        for (int i = 0; i < 5 && run->IsRunning(); ++i)
            ASSERT_TRUE(Tick());
        ExpectRunEndedCleanly();
        ASSERT_GE(ui.MessageCount(), 2u);
        EXPECT_EQ(ui.Messages().front().caption, "Error"); // the driver's own text
        // The failed row is counted, and the linkage was the run's last one.
        EXPECT_EQ(LastMessage(), std::string(kTextSqlCommandFail) +
                                     "\n\n1 row was not written:\nLineLog: 1 row, 2026-12-09 09:16:45 to 2026-12-09 "
                                     "09:16:45\n\nLinkage [Line] has ended, and with it the run.");
        EXPECT_EQ(ui.Messages().back().flags, platform::kMbIconError | platform::kMbTopmost);
        // The run log names the statement with its markers, and its values.
        const std::string statement = IsPostgres() ? "INSERT INTO \"LineLog\"(\"Stamp\",\"Counter\") VALUES(?,?)"
                                                   : "INSERT INTO LineLog([Stamp],[Counter]) VALUES(?,?)";
        EXPECT_NE(Log("Rpc").find("Database Insert Failure [SQL:" + statement + " with ('2026-12-09 09:16:45', '0')]"),
                  std::string::npos)
            << Log("Rpc");
        Sql("DROP TABLE IF EXISTS \"LineLog\"");
    }
}

// The texts a panel holds reach the table as they stand, whatever characters they have.
class DatabaseRunPanelTexts : public DatabaseRun {};
DATABASE_TEST_SUITE_WITH_MARIADB(DatabaseRunPanelTexts);

TEST_P(DatabaseRunPanelTexts, RowsHoldThePanelsTextAndTheRunGoesOn)
{
    constexpr size_t kLabelBytes = 128; // the item's 64 words fill the column
    Sql("CREATE TABLE " + Q("Texts") + " (" + Q("Stamp") + " VARCHAR(40), " + Q("Counter") + " INTEGER, " +
        Q("Label") + " VARCHAR(128))");
    Sql("INSERT INTO " + Q("Texts") + " VALUES ('before', -1, 'untouched')");
    dbtest::AddTable(*link, "Texts", kTrgPeriodic);
    AddItem("Texts", 1, "Press:W[UNSIGNED%5.0|$100]");
    AddItem("Texts", 2, "Press:W64[CHAR%4.0|$110]");
    auto setLabel = [&](const std::string& text) {
        std::vector<uint8_t> bytes(kLabelBytes, 0);
        std::copy(text.begin(), text.end(), bytes.begin());
        dbtest::SetSimMemory(sim, *hmi, "$110", bytes);
    };
    ASSERT_NO_FATAL_FAILURE(StartRun());
    const std::vector<std::string> texts = dbtest::HostileTexts(kLabelBytes);
    std::vector<std::vector<std::string>> expected{{"-1", "untouched"}};
    for (size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(texts[i]);
        SetWord("$100", static_cast<uint16_t>(i));
        setLabel(texts[i]);
        if (i == 0)
            Ticks(3); // the first row right after the start
        else
            ASSERT_NO_FATAL_FAILURE(TickOnePeriod());
        Ticks(2);
        ASSERT_TRUE(run->IsRunning()) << LastMessage();
        expected.push_back({std::to_string(i), texts[i]});
    }
    EXPECT_EQ(Rows("SELECT " + Q("Counter") + ", " + Q("Label") + " FROM " + Q("Texts") + " ORDER BY " + Q("Counter")),
              expected);
    EXPECT_EQ(ui.MessageCount(), 0u);
}

TEST_P(DatabaseRun, AServerThatGoesSilentMidRunGives154WithinTheTimeOutAndStopsCleanly)
{
    if (!IsPostgres())
        return; // a SQLite file has no server that could stop answering
    testsupport::SilentProxy proxy(testsupport::OdbcTestEnv::PostgresSocket());
    ASSERT_NO_FATAL_FAILURE(ConnectThrough(proxy));
    EXPECT_EQ(link->GetDatabase().GetCommandTimeout(), 30);
    link->GetDatabase().SetCommandTimeout(1);
    ASSERT_NO_FATAL_FAILURE(RunCounterLogToItsFirstRow());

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
    ExpectRunEndedCleanly();
    ASSERT_EQ(ui.MessageCount(), 2u);
    EXPECT_EQ(ui.Messages()[0].caption, "Error");
    EXPECT_EQ(ui.Messages()[0].text.rfind("Query timeout expired", 0), 0u) << ui.Messages()[0].text;
    EXPECT_TRUE(LastMessage().starts_with(std::string(kTextSqlCommandFail) + "\n\n")) << LastMessage();
    EXPECT_NE(LastMessage().find(" not written:\nLineLog: "), std::string::npos) << LastMessage();
    EXPECT_TRUE(LastMessage().ends_with("\n\nLinkage [Line] has ended, and with it the run.")) << LastMessage();
    EXPECT_NE(Log("Rpc").find("Database Insert Failure [SQL:INSERT INTO"), std::string::npos);
    // The timed-out insert may have reached the server before the proxy fell silent (only its
    // answer was lost), so it may stand; nothing after it does.
    const size_t rows = Rows("SELECT * FROM \"LineLog\"").size();
    EXPECT_TRUE(rows == 1u || rows == 2u) << rows;
}

TEST_P(DatabaseRun, RunAgainstASilentServerEndsWithinTheLogInTimeOutWith148)
{
    if (!IsPostgres())
        return; // a SQLite file has no server that could stop answering
    testsupport::SilentProxy proxy(testsupport::OdbcTestEnv::PostgresSocket());
    ASSERT_NO_FATAL_FAILURE(ConnectThrough(proxy));
    EXPECT_EQ(link->GetDatabase().GetConnectionTimeout(), 15);
    link->GetDatabase().SetConnectionTimeout(1);
    AddCounterLog();
    proxy.GoSilent();
    const auto start = std::chrono::steady_clock::now();
    run->RunLinkages();
    std::printf("[ figure ] Run against a silent server gave up after %.2f s (log-in time-out 1 s)\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    EXPECT_FALSE(proxy.GaveUp()) << "the log-in waited until the proxy closed the connection";
    ExpectNoRun();
    ASSERT_EQ(ui.MessageCount(), 2u);
    EXPECT_EQ(ui.Messages()[0].caption, "Error"); // the driver's own text
    EXPECT_EQ(LastMessage(), "Connect the DSN (" + viaProxy + ") fail !! Please check the wire or ODBC setting.\n(" +
                                 viaProxy + ": no answer within the time-out)");
    // The wait was behind the progress window, whose messages were handled meanwhile.
    ASSERT_EQ(window.progressTexts.size(), 1u);
    EXPECT_NE(window.progressTexts[0].find(viaProxy), std::string::npos);
    EXPECT_FALSE(window.progressShown);
    EXPECT_GT(ui.PumpCount(), 0);
}

// Cancel in the progress window ends Run's wait for a silent data source at once (long before
// its log-in time-out): nothing starts and no box says more.
TEST_P(DatabaseRun, CancelEndsRunsWaitForASilentServer)
{
    if (!IsPostgres())
        return; // a SQLite file has no server that could stop answering
    testsupport::SilentProxy proxy(testsupport::OdbcTestEnv::PostgresSocket());
    ASSERT_NO_FATAL_FAILURE(ConnectThrough(proxy));
    link->GetDatabase().SetConnectionTimeout(60);
    AddCounterLog();
    proxy.GoSilent(30000);
    window.cancelProgress = true;
    run->RunLinkages();
    EXPECT_FALSE(proxy.GaveUp()) << "Cancel did not end the log-in";
    EXPECT_EQ(window.progressTexts.size(), 1u);
    ExpectNoRun();
    EXPECT_EQ(ui.MessageCount(), 0u) << LastMessage();
    EXPECT_NE(Log("Rpc").find("Connect cancelled: DSN[" + viaProxy + "]"), std::string::npos);
}

// A data source whose server refuses the connection is named with the reason its codes allow
// (psqlODBC gives every failed connect the same SQLSTATE and native code).
TEST_P(DatabaseRun, RunNamesADataSourceThatRefusesTheConnection)
{
    if (!IsPostgres())
        return; // a SQLite file is never refused over the network
    std::string why;
    const std::string nowhere = env.AddPostgresDsnVia(why, testsupport::FreeTcpPort());
    ASSERT_FALSE(nowhere.empty()) << why;
    link->SetDsn(nowhere);
    link->GetDatabase().SetConnectionTimeout(5);
    AddCounterLog();
    run->RunLinkages();
    EXPECT_FALSE(run->IsRunning());
    EXPECT_EQ(LastMessage(), "Connect the DSN (" + nowhere + ") fail !! Please check the wire or ODBC setting.\n(" +
                                 nowhere + ": the data source refused the connection)");
}

// A panel that refuses one item's address (as when the PLC behind it is away) and answers the
// rest: the rows meanwhile hold no value for that column, not the last value read before, and
// the first row after it answers again holds the new value. The HMI's log tells when the refusal
// started and when it ended, once each.
TEST_P(DatabaseRun, ARefusedAddressGetsNoValueInTheRowsUntilItIsReadAgain)
{
    Sql(kCounterLog);
    AddCounterLog();
    AddItem("LineLog", 2, "Press:W2[CHAR%4.0|$110]");
    const auto setLabel = [this](const std::string& text) {
        dbtest::SetSimMemory(sim, *hmi, "$110", std::vector<uint8_t>(text.begin(), text.end()));
    };
    std::filesystem::remove(LogPath("127.0.0.1"));
    ASSERT_NO_FATAL_FAILURE(StartRun());
    SetWord("$100", 1);
    setLabel("AA");
    Ticks(3);
    ASSERT_EQ(Rows("SELECT * FROM \"LineLog\"").size(), 1u);
    const tagXCell* label = dbtest::FindCell(*hmi, "$110");
    ASSERT_NE(label, nullptr);
    const AddressRecord labelAt = MakeAddressRecord(std::span(label->packet.data(), kAddressRecordSize));

    sim.Memory().SetRefused(labelAt, true);
    for (uint16_t value : {2, 3}) {
        SetWord("$100", value);
        setLabel("BB");
        ASSERT_NO_FATAL_FAILURE(TickOnePeriod());
        Ticks(2);
    }
    sim.Memory().SetRefused(labelAt, false);
    SetWord("$100", 4);
    setLabel("CC");
    ASSERT_NO_FATAL_FAILURE(TickOnePeriod());
    Ticks(2);

    const auto rows = Rows("SELECT \"Counter\", \"Label\", CASE WHEN \"Label\" IS NULL THEN 'none' ELSE 'value' END "
                           "FROM \"LineLog\" ORDER BY \"Stamp\"");
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"1", "AA", "value"}));
    EXPECT_EQ(rows[1][0], "2");
    EXPECT_EQ(rows[1][2], "none");
    EXPECT_EQ(rows[2][0], "3");
    EXPECT_EQ(rows[2][2], "none");
    EXPECT_EQ(rows[3], (std::vector<std::string>{"4", "CC", "value"}));
    run->OnStop();

    const std::string log = Log("127.0.0.1");
    const auto count = [&log](const std::string& line) {
        size_t n = 0;
        for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("ReadCacheAddress : HMI[127.0.0.1] is disconnect\n"), 1u) << log;
    EXPECT_EQ(count("ReadCacheAddress : HMI[127.0.0.1] answers $110 again\n"), 1u) << log;
}

// A panel slow to answer each item read alone: Stop during such a read leaves it after the item
// under way (each answer comes only when Stop turns the user interface's queue), instead of
// reading the other nineteen items one by one first.
TEST_P(DatabaseRun, StopLeavesAnItemByItemReadAfterTheItemUnderWay)
{
    std::string columns;
    for (int i = 1; i <= 20; ++i) {
        columns += ", \"C" + std::to_string(i) + "\" INTEGER";
        AddItem("Wide", i, "Press:W[UNSIGNED%5.0|$" + std::to_string(100 + i) + "]");
    }
    Sql("CREATE TABLE \"Wide\" (\"Stamp\" VARCHAR(40)" + columns + ")");
    dbtest::AddTable(*link, "Wide", kTrgPeriodic);
    ASSERT_NO_FATAL_FAILURE(StartRun());
    Ticks(3);
    ASSERT_EQ(Rows("SELECT * FROM \"Wide\"").size(), 1u);

    // The read ahead of the next row starts, and the panel holds each answer.
    for (int i = 0; i < 20; ++i)
        sim.InjectFault({hmisim::FaultKind::DelayReply, kRpcReadBlock});
    const size_t readsBefore = sim.RequestsFor(kRpcReadBlock).size();
    const size_t seen = sim.Requests().size();
    clock.Advance(timers.Period(kTimerId));
    ASSERT_TRUE(timers.Fire(kTimerId));
    ASSERT_TRUE(hmi->IsCacheReading());
    ASSERT_TRUE(sim.WaitForRequests(seen + 1, kWaitMs));

    struct ReleasingHooks : platform::RecordingUiHooks {
        explicit ReleasingHooks(hmisim::HmiSimulator& s) : sim(s) {}
        void PumpMessages() override
        {
            RecordingUiHooks::PumpMessages();
            sim.ReleaseHeldReplies();
        }
        hmisim::HmiSimulator& sim;
    } releasing(sim);
    platform::InstallUiHooks(&releasing);
    run->OnStop();
    platform::InstallUiHooks(&ui);
    sim.ReleaseHeldReplies();
    EXPECT_FALSE(run->IsRunning());
    const size_t reads = sim.RequestsFor(kRpcReadBlock).size() - readsBefore;
    EXPECT_LE(reads, 2u) << "Stop waited for the read of every item";
    EXPECT_EQ(Rows("SELECT * FROM \"Wide\"").size(), 1u);
}

// The read for a triggered row reads what the row needs; the edge that triggered it is the HMI's
// own to watch, and its address is not read again with the row.
TEST_P(DatabaseRun, ATriggeredRowsReadReadsNoEdgeConditionsAddress)
{
    AddEventsLog();
    ASSERT_NO_FATAL_FAILURE(StartRun());
    Ticks(3);
    timers.AcceptPosts(true);
    SetWord("$100", 9);
    sim.ClearRequests();
    dbtest::SetSimMemory(sim, *hmi, "$M10.0", {1});
    ASSERT_TRUE(sim.Edges().WaitForTriggers(1, kWaitMs));
    ASSERT_NO_FATAL_FAILURE(RunAskedTicksUntil([&] { return !Rows("SELECT * FROM \"Events\"").empty(); }));
    timers.AcceptPosts(false);
    EXPECT_EQ(Rows("SELECT \"Counter\" FROM \"Events\""), (std::vector<std::vector<std::string>>{{"9"}}));
    const size_t reads = sim.RequestsFor(kRpcReadBlock).size();
    std::printf("[ figure ] read requests for a triggered row of one item: %zu\n", reads);
    EXPECT_EQ(reads, 1u);
    run->OnStop();
}

} // namespace
