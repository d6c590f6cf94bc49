// A database-logging or database-exchange linkage beside a workbook linkage in one run, each on a
// simulated panel of its own, with run control's timers fired by hand on the test clock: a data
// source that stops answering mid-run holds up neither the workbook's rows nor Stop, and a row the
// data source refuses ends the database linkage alone, its boxes shown once the tick has returned.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <regex>

#include "linkages/database/db_ex_rpc.h"
#include "linkages/database/db_messages.h"
#include "linkages/database/db_rpc.h"
#include "linkages/excel/xl_rpc.h"
#include "platform/event.h"
#include "tests/run/run_fixture.h"
#include "tests/linkages/database/database_test_support.h"
#include "tests/linkages/database/logging_test_support.h"
#include "tests/support/odbc_test_env.h"
#include "tests/support/silent_proxy.h"
#include "tests/support/linkage_items.h"
#include "tests/support/linkage_workbook.h"
#include "tests/linkages/excel/xl_test_support.h"

namespace fs = std::filesystem;

namespace {

using runtest::kPassword;
using runtest::kWaitMs;

constexpr const char* kFlow = "Press:W[UNSIGNED%5.0|$100]";
constexpr int kDbTimer = CRunControl::TimerIdOf(kLinkageDatabase);
constexpr int kXlTimer = CRunControl::TimerIdOf(kLinkageExcel);
constexpr int kExTimer = CRunControl::TimerIdOf(kLinkageDatabaseEx);
const char* kOvenLog = "CREATE TABLE \"OvenLog\" (\"Stamp\" VARCHAR(40), \"Degrees\" INTEGER)";
const char* kOvenTwo = "CREATE TABLE \"OvenTwo\" (\"Stamp\" VARCHAR(40), \"Degrees\" INTEGER)";

// A database-logging linkage whose writer can be held: the rows queued meanwhile wait behind it.
class HeldLine : public CDBRpc {
public:
    ~HeldLine() override { Release(); }
    bool Hold()
    {
        released.Reset();
        // Held as long as a test may take to queue rows behind it.
        return QueueOnWriter([this] { released.Wait(6 * kWaitMs); });
    }
    void Release() { released.Set(); }

private:
    platform::Event released{true};
};

class DatabaseBesideWorkbook : public runtest::RunFixture {
protected:
    // What one pass of the workbook logged: the flow and the pass time.
    struct Pass {
        uint16_t flow;
        std::time_t time;
    };

    void SetUp() override
    {
        RunFixture::SetUp();
        // The fixture's stand-ins give way to the real kinds; the workbook's job is wrapped to
        // note what each pass logs.
        UnregisterLinkageRun(kLinkageDatabase);
        RegisterLinkageRun(kLinkageDatabase, DatabaseLoggingRunEntry());
        UnregisterLinkageRun(kLinkageDatabaseEx);
        RegisterLinkageRun(kLinkageDatabaseEx, DatabaseExRunEntry());
        linktest::RunWorkbooksNotingPasses([this](CXLRpc& xl, std::time_t time) {
            if (xl.GetWordBufferSize() >= 1)
                passes.push_back({xl.GetWordBuffer()[0], time});
        });
        app.SetProjectNameFromPath((dir.path() / "Plant.tdx").string());
    }

    // The HMI of that name on the simulator.
    static std::unique_ptr<CHmi> Panel(const std::string& name, const hmisim::HmiSimulator& sim)
    {
        return linktest::LoopbackHmi(name, sim.Port(), kPassword);
    }

    // "Logger": the press's flow (read as `item`) into B3 of sheet "Data", a row every second.
    void AddLogger(const char* item = kFlow)
    {
        press = &StartSim();
        const fs::path templ = dir.path() / "template.xlsx";
        ASSERT_TRUE(linktest::MakeDataTemplate(templ));
        auto linkage = std::make_unique<CXLRpc>();
        xl = linkage.get();
        linktest::SetUpWorkbook(*xl, "Logger", templ, dir.path() / "out");
        linktest::AddRowSheet(*xl, 2, 3, 2, 200);
        pressHmi = xl->AddHmi(Panel("Press", *press));
        linktest::AddCellItem(*xl, "Press", 1, 2, 3, item);
        app.AddLinkage(std::move(linkage));
    }

    // "Line": the oven's degrees (read as `item`) into the table "OvenLog" of the data source, a
    // row every second.
    void AddLine(const std::string& dsn, int dbType, const char* item = "Oven:W[UNSIGNED%5.0|$200]")
    {
        oven = &StartSim();
        auto linkage = std::make_unique<HeldLine>();
        line = linkage.get();
        line->SetLinkageName("Line");
        line->SetActiveFlag(1);
        line->SetDbType(dbType);
        line->SetDsn(dsn);
        ovenHmi = line->AddHmi(Panel("Oven", *oven));
        dbtest::AddTable(*line, "OvenLog", kTrgPeriodic)->SetScanTime(1000);
        dbtest::AddItem(*line, "Oven", "OvenLog", 1, item);
        app.AddLinkage(std::move(linkage));
    }

    // "Orders": the oven asks every second for the row of the key in its words $100.., and finds
    // the row's "Qty" in $300.. and the outcome in $200.
    void AddOrders(const std::string& dsn)
    {
        oven = &StartSim();
        auto linkage = std::make_unique<CDBExRpc>();
        orders = linkage.get();
        orders->SetLinkageName("Orders");
        orders->SetActiveFlag(1);
        orders->SetDbType(0);
        orders->SetDsn(dsn);
        dbtest::AddKeyedTable(*orders, "Orders", "Code", false);
        orders->AddAddrData(dbtest::AddressRow("Orders", "Query Target", "$100", "8", kAddrKey));
        orders->AddAddrData(dbtest::AddressRow("Orders", "Query Result", "$200", "1", kAddrResult));
        orders->AddAddrData(dbtest::AddressRow("Orders", "Qty", "$300", "4", kAddrColumn));
        ovenHmi = orders->AddHmi(Panel("Oven", *oven));
        linktest::AddMemoryItem(*orders, "Oven", "", 0, "Oven:W8[CHAR|$100]")->Number1 = kAddrKey;
        orders->BuildRequests();
        orders->GetStationSet(0)->flags = kStationPeriodic;
        orders->GetStationSet(0)->interval = 1000;
        app.AddLinkage(std::move(linkage));
    }
    // The oven's word at `address`, as the exchange wrote it; -1 when it cannot be read.
    int OvenWord(const std::string& address) const
    {
        std::string text = address, record;
        uint8_t kind = 0;
        const int controller = ovenHmi->FindAddressController(address, kCellWord);
        if (controller <= 0 || ovenHmi->GetAddrData(text, controller - 1, kCellWord, 1, record, kind, 0) <= 0)
            return -1;
        const std::vector<uint8_t> bytes = oven->Memory().Read(
            MakeAddressRecord(std::span(reinterpret_cast<const uint8_t*>(record.data()), record.size())), 2);
        return bytes.size() == 2 ? bytes[0] | bytes[1] << 8 : -1;
    }

    void SetFlow(uint16_t value) { dbtest::SetSimWord(*press, *pressHmi, "$100", value); }

    // 100 ms of the test clock: a tick of each linkage whose timer runs, then the wait for the
    // reads they started. The database's rows are not waited for.
    void Step()
    {
        clock.Advance(100);
        for (int timer : {kXlTimer, kDbTimer, kExTimer})
            timers.Fire(timer);
        for (CHmi* hmi : {pressHmi, ovenHmi})
            if (hmi && hmi->IsCacheReading())
                hmi->WaitCacheReady(kWaitMs);
    }
    // One second of steps with the press holding `flow` from now on: the workbook logs one pass,
    // whose read ran in the second before it, so it holds this flow or the one the press held
    // the second before, nothing older.
    void SecondWithFlow(uint16_t flow)
    {
        const uint16_t previous = lastFlow;
        lastFlow = flow;
        SetFlow(flow);
        const size_t before = passes.size();
        for (int i = 0; i < 10; ++i)
            Step();
        ASSERT_EQ(passes.size(), before + 1) << "the workbook logged no pass in the second of flow " << flow;
        EXPECT_TRUE(passes.back().flow == flow || passes.back().flow == previous)
            << "the pass holds " << passes.back().flow << ", a value older than its period";
    }
    // Run to the workbook's first pass, then seconds until the database has written its first row.
    void RunToTheFirstRow(const std::string& direct)
    {
        MakeRun().RunLinkages();
        ASSERT_TRUE(run->IsRunning()) << (ui.MessageCount() ? ui.Messages()[0].text : "");
        SetFlow(0);
        // The first pass comes as soon as the press's values are in.
        for (int i = 0; i < 10 && passes.empty(); ++i)
            Step();
        ASSERT_EQ(passes.size(), 1u);
        for (uint16_t flow = 1; flow < 10 && Rows(direct) == 0; ++flow) {
            ASSERT_NO_FATAL_FAILURE(SecondWithFlow(flow));
            ASSERT_TRUE(line->WaitRowsWritten(kWaitMs));
        }
        ASSERT_GT(Rows(direct), 0u);
    }
    // Both linkages, the line's on PostgreSQL behind `proxy` with a second table "OvenTwo" (every
    // 2 s), run to the line's first row; from then on every answer of the server comes `delayMs`
    // late.
    void RunBesideSlowPostgres(testsupport::SilentProxy& proxy, uint32_t delayMs)
    {
        std::string why;
        direct = env.AddPostgresDsn(why);
        if (direct.empty())
            GTEST_SKIP() << "PostgreSQL tests skipped: " << why;
        ASSERT_EQ(testsupport::OdbcTestEnv::Run(direct, kOvenLog), "");
        ASSERT_EQ(testsupport::OdbcTestEnv::Run(direct, kOvenTwo), "");
        ASSERT_NO_FATAL_FAILURE(dbtest::StartProxyDsn(env, proxy, viaProxy));
        ASSERT_NO_FATAL_FAILURE(AddLogger());
        ASSERT_NO_FATAL_FAILURE(AddLine(viaProxy, 0));
        dbtest::AddTable(*line, "OvenTwo", kTrgPeriodic)->SetScanTime(2000);
        dbtest::AddItem(*line, "Oven", "OvenTwo", 1, "Oven:W[UNSIGNED%5.0|$200]");
        timers.AcceptPosts(true);
        ASSERT_NO_FATAL_FAILURE(RunToTheFirstRow(direct));
        ASSERT_TRUE(line->WaitRowsWritten(kWaitMs));
        proxy.DelayReplies(delayMs);
    }
    // Seconds of the run while the line's writer is held: the rows of both tables wait behind
    // it. How many wait.
    size_t QueueBehindTheHold(int seconds)
    {
        EXPECT_TRUE(line->Hold());
        for (int i = 0; i < seconds; ++i)
            SecondWithFlow(static_cast<uint16_t>(200 + i));
        const size_t waiting = line->PendingRows() - 1;
        EXPECT_GE(waiting, static_cast<size_t>(seconds)) << "the rows of both tables wait";
        return waiting;
    }
    static size_t RowsOf(const std::string& dsn, const std::string& table)
    {
        return dbtest::QueryRows("DSN=" + dsn, "SELECT * FROM \"" + table + "\"").size();
    }
    // The stop's waits for the line's rows the busy window showed.
    size_t StopWaitsShown() const
    {
        return static_cast<size_t>(std::count_if(window.progressTexts.begin(), window.progressTexts.end(), [this](const std::string& text) {
            return Has(text, "still waiting for the data source " + viaProxy);
        }));
    }
    size_t AllRows() const { return RowsOf(direct, "OvenLog") + RowsOf(direct, "OvenTwo"); }
    // Rows the log counts as not written for `why`, over both tables.
    size_t CountedRows(const std::string& why) const
    {
        const std::regex line("Database \\[" + viaProxy + "\\]: table \\[Oven(Log|Two)\\]: ([0-9]+) rows? not written \\(" +
                              why + "\\)");
        const std::string log = RpcLog();
        size_t rows = 0;
        for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it)
            rows += std::stoul((*it)[2]);
        return rows;
    }

    // Both linkages on the SQLite data source's OvenLog (a queue of `queueLimit` rows when given),
    // the boxes posted, run to the database's first row.
    void RunBesideSqlite(const std::string& dsn, size_t queueLimit = 0)
    {
        ASSERT_EQ(testsupport::OdbcTestEnv::Run(dsn, kOvenLog), "");
        ASSERT_NO_FATAL_FAILURE(AddLogger());
        ASSERT_NO_FATAL_FAILURE(AddLine(dsn, kDbTypeBrackets));
        if (queueLimit)
            line->SetRowQueueLimit(queueLimit);
        timers.AcceptPosts(true);
        ASSERT_NO_FATAL_FAILURE(RunToTheFirstRow(dsn));
    }
    // The workbook's last four passes came a second apart.
    void ExpectLastPassesASecondApart() const
    {
        for (size_t i = passes.size() - 4; i < passes.size(); ++i)
            EXPECT_EQ(passes[i].time, passes[i - 1].time + 1) << "pass " << i;
    }
    static size_t Rows(const std::string& dsn)
    {
        return dbtest::QueryRows("DSN=" + dsn, "SELECT * FROM \"OvenLog\"").size();
    }
    static std::vector<std::string> Stamps(const std::string& dsn)
    {
        std::vector<std::string> stamps;
        for (const auto& row : dbtest::QueryRows("DSN=" + dsn, "SELECT \"Stamp\" FROM \"OvenLog\" ORDER BY \"Stamp\""))
            stamps.push_back(row.at(0));
        return stamps;
    }
    // The boxes posted from the ticks, shown.
    void ShowPosted(size_t boxes)
    {
        for (int i = 0; i < 5 && ui.MessageCount() < boxes; ++i)
            timers.RunPosted(kWaitMs);
    }
    // The boxes posted from the ticks so far, shown.
    void ShowPostedSoFar()
    {
        while (timers.RunPosted(0)) {
        }
    }
    // The run log's count of rows of OvenLog not written for `why`: "first" and "last" stamps, or
    // empty ones when the log has no such line of `rows` rows.
    std::pair<std::string, std::string> LoggedUnwritten(const std::string& dsn, size_t rows, const std::string& why) const
    {
        const std::regex line("Database \\[" + dsn + "\\]: table \\[OvenLog\\]: " + std::to_string(rows) +
                              (rows == 1 ? " row" : " rows") + " not written \\(" + why +
                              "\\), first ([-0-9]+ [:0-9]+), last ([-0-9]+ [:0-9]+)");
        std::smatch match;
        const std::string log = RpcLog();
        if (!std::regex_search(log, match, line))
            return {};
        return {match[1], match[2]};
    }

    testsupport::TempDir dir;
    testsupport::OdbcTestEnv env;
    hmisim::HmiSimulator* press = nullptr;
    hmisim::HmiSimulator* oven = nullptr;
    CHmi* pressHmi = nullptr;
    CHmi* ovenHmi = nullptr;
    CXLRpc* xl = nullptr;
    HeldLine* line = nullptr;
    CDBExRpc* orders = nullptr;
    std::vector<Pass> passes;
    uint16_t lastFlow = 0;
    std::string direct, viaProxy; // the slow PostgreSQL runs' data sources
};

// The data source stops answering while its connection stays up: the row it was given waits on
// the linkage's own thread while the workbook logs every second its own values, no box comes, and
// Stop ends the run within its deadline instead of waiting for the statement's time-out.
TEST_F(DatabaseBesideWorkbook, ASilentDataSourceHoldsUpNeitherTheWorkbookNorStop)
{
    std::string why;
    const std::string direct = env.AddPostgresDsn(why);
    if (direct.empty())
        GTEST_SKIP() << "PostgreSQL tests skipped: " << why;
    ASSERT_EQ(testsupport::OdbcTestEnv::Run(direct, kOvenLog), "");
    testsupport::SilentProxy proxy(testsupport::OdbcTestEnv::PostgresSocket());
    std::string viaProxy;
    ASSERT_NO_FATAL_FAILURE(dbtest::StartProxyDsn(env, proxy, viaProxy));
    ASSERT_NO_FATAL_FAILURE(AddLogger());
    ASSERT_NO_FATAL_FAILURE(AddLine(viaProxy, 0));
    // The statement's own time-out lies beyond the proxy's give-up: only a Stop that cuts the
    // call short ends it before the proxy closes the connection.
    line->GetDatabase().SetCommandTimeout(20);
    ASSERT_NO_FATAL_FAILURE(RunToTheFirstRow(direct));

    proxy.GoSilent(15000);
    for (uint16_t flow = 100; flow < 104; ++flow)
        ASSERT_NO_FATAL_FAILURE(SecondWithFlow(flow));
    EXPECT_TRUE(run->IsRunning());
    EXPECT_EQ(ui.MessageCount(), 0u) << ui.Messages()[0].text;
    const size_t waiting = line->PendingRows();
    EXPECT_GE(waiting, 2u) << "the rows of the silent seconds wait for the data source";
    ExpectLastPassesASecondApart();

    run->OnStop();
    EXPECT_FALSE(run->IsRunning());
    EXPECT_EQ(timers.Count(), 0u);
    EXPECT_FALSE(line->IsOpen());
    EXPECT_EQ(line->PendingRows(), 0u);
    EXPECT_FALSE(proxy.GaveUp()) << "Stop waited for the statement until the proxy closed the connection";
    EXPECT_TRUE(Has(RpcLog(), "Database [" + viaProxy + "] did not answer by the stop")) << RpcLog();
    // The rows of the silent seconds are counted in the log and told.
    const auto [first, last] = LoggedUnwritten(viaProxy, waiting, CDBRpc::kRowsAtStop.data());
    ASSERT_FALSE(first.empty()) << RpcLog();
    ASSERT_EQ(ui.MessageCount(), 1u);
    EXPECT_EQ(ui.Messages()[0].text, "Database [" + viaProxy + "] did not take every row by the stop: " +
                                         std::to_string(waiting) + " rows not written.\nOvenLog: " +
                                         std::to_string(waiting) + " rows, " + first + " to " + last);
    EXPECT_EQ(ui.Messages()[0].caption, "Error");
    EXPECT_EQ(Stamps(direct).back() < first, true) << "a row counted as not written is in the table";
}

// The data source stops answering while the exchange's query of it is out: the query waits on the
// linkage's own thread, no other request is taken meanwhile, the workbook logs every second its
// own values, no box comes, and Stop ends the run within its deadline.
TEST_F(DatabaseBesideWorkbook, ASilentDataSourceHoldsUpNeitherTheWorkbookNorStopForTheExchange)
{
    std::string why;
    const std::string direct = env.AddPostgresDsn(why);
    if (direct.empty())
        GTEST_SKIP() << "PostgreSQL tests skipped: " << why;
    ASSERT_EQ(testsupport::OdbcTestEnv::Run(direct, "CREATE TABLE \"Orders\" (\"Code\" VARCHAR(20), \"Qty\" VARCHAR(20))"), "");
    ASSERT_EQ(testsupport::OdbcTestEnv::Run(direct, "INSERT INTO \"Orders\" VALUES ('A1', '12')"), "");
    testsupport::SilentProxy proxy(testsupport::OdbcTestEnv::PostgresSocket());
    std::string viaProxy;
    ASSERT_NO_FATAL_FAILURE(dbtest::StartProxyDsn(env, proxy, viaProxy));
    ASSERT_NO_FATAL_FAILURE(AddLogger());
    ASSERT_NO_FATAL_FAILURE(AddOrders(viaProxy));
    // The query's own time-out lies beyond the proxy's give-up: only a Stop that cuts the call
    // short ends it before the proxy closes the connection.
    orders->GetDatabase().SetCommandTimeout(20);
    MakeRun().RunLinkages();
    ASSERT_TRUE(run->IsRunning()) << (ui.MessageCount() ? ui.Messages()[0].text : "");
    SetFlow(0);
    ASSERT_NO_FATAL_FAILURE(dbtest::SetSimMemory(*oven, *ovenHmi, "$100", {'A', '1'}));
    // The first answer: the read, the query on the thread, the answer in the tick after it.
    for (int i = 0; i < 30 && OvenWord("$200") != 1; ++i) {
        Step();
        if (orders->HasRequestsUnderWay()) {
            ASSERT_TRUE(orders->WaitRowsWritten(kWaitMs));
        }
    }
    ASSERT_EQ(OvenWord("$200"), 1) << RpcLog();
    ASSERT_EQ(OvenWord("$300"), '1' | '2' << 8);

    proxy.GoSilent(15000);
    for (uint16_t flow = 100; flow < 104; ++flow)
        ASSERT_NO_FATAL_FAILURE(SecondWithFlow(flow));
    EXPECT_TRUE(run->IsRunning());
    EXPECT_EQ(ui.MessageCount(), 0u) << ui.Messages()[0].text;
    EXPECT_TRUE(orders->HasRequestsUnderWay()) << "the query of the silent seconds waits for the data source";
    EXPECT_EQ(OvenWord("$200"), 0) << "the waiting query's outcome is not told yet";
    ASSERT_GE(passes.size(), 5u);
    ExpectLastPassesASecondApart();

    run->OnStop();
    EXPECT_FALSE(run->IsRunning());
    EXPECT_EQ(timers.Count(), 0u);
    EXPECT_FALSE(orders->IsOpen());
    EXPECT_FALSE(orders->HasRequestsUnderWay());
    EXPECT_FALSE(proxy.GaveUp()) << "Stop waited for the query until the proxy closed the connection";
    EXPECT_TRUE(Has(RpcLog(), "Database [" + viaProxy + "] did not answer by the stop: 1 request not answered"))
        << RpcLog();
    EXPECT_EQ(ui.MessageCount(), 0u);
}

// A row the data source refuses ends the database linkage alone: the driver's error and string
// 154 come after the tick (posted to the window), the linkage's timer, connection and panel are
// closed, and the workbook goes on logging until Stop.
TEST_F(DatabaseBesideWorkbook, AFailedRowEndsOnlyTheDatabaseLinkage)
{
    const std::string dsn = env.AddSqliteDsn("beside");
    ASSERT_EQ(testsupport::OdbcTestEnv::Run(dsn, kOvenLog), "");
    ASSERT_NO_FATAL_FAILURE(AddLogger());
    ASSERT_NO_FATAL_FAILURE(AddLine(dsn, kDbTypeBrackets));
    timers.AcceptPosts(true);
    ASSERT_NO_FATAL_FAILURE(RunToTheFirstRow(dsn));

    ASSERT_EQ(testsupport::OdbcTestEnv::Run(dsn, "DROP TABLE \"OvenLog\""), "");
    for (int i = 0; i < 30 && timers.IsSet(kDbTimer); ++i) {
        Step();
        ASSERT_TRUE(line->WaitRowsWritten(kWaitMs));
        EXPECT_EQ(ui.MessageCount(), 0u) << "a box inside a tick: " << ui.Messages()[0].text;
    }
    EXPECT_FALSE(timers.IsSet(kDbTimer));
    EXPECT_FALSE(line->IsOpen());
    EXPECT_NE(ovenHmi->GetRpcClient().IsClosed(), 0);
    EXPECT_TRUE(run->IsRunning());
    EXPECT_TRUE(timers.IsSet(kXlTimer));
    EXPECT_EQ(run->EndedLinkageNames(), std::vector<std::string>{"Line"});
    // The boxes were posted; the window shows them once it is free.
    ShowPosted(2);
    ASSERT_EQ(ui.MessageCount(), 2u);
    EXPECT_EQ(ui.Messages()[0].caption, "Error"); // the driver's own text
    const auto [stamp, same] = LoggedUnwritten(dsn, 1, CDBRpc::kRowFailed.data());
    ASSERT_FALSE(stamp.empty()) << RpcLog();
    EXPECT_EQ(ui.Messages()[1].text, std::string(kTextSqlCommandFail) + "\n\n1 row was not written:\nOvenLog: 1 row, " +
                                         stamp + " to " + stamp +
                                         "\n\nLinkage [Line] has ended; the other linkages go on.");
    const std::string log = RpcLog();
    EXPECT_TRUE(Has(log, "Database Insert Failure [SQL:INSERT INTO OvenLog(")) << log;
    EXPECT_TRUE(Has(log, "Linkage [Line] stopped: ")) << log;

    ASSERT_NO_FATAL_FAILURE(SecondWithFlow(500));
    ASSERT_NO_FATAL_FAILURE(SecondWithFlow(501));
    run->OnStop();
    EXPECT_FALSE(run->IsRunning());
    EXPECT_EQ(timers.Count(), 0u);
    EXPECT_NE(pressHmi->GetRpcClient().IsClosed(), 0);
    EXPECT_TRUE(run->EndedLinkageNames().empty());
    EXPECT_EQ(ui.MessageCount(), 2u) << "the rows were told once: " << ui.Messages().back().text;
}

// The rows queued behind a row the data source refuses are not written, as the failure ends the
// linkage: the log counts each cause with its stamps, and the box after the failure tells them all
// and that the workbook goes on.
TEST_F(DatabaseBesideWorkbook, TheRowsQueuedBehindAFailedRowAreCountedAndTold)
{
    const std::string dsn = env.AddSqliteDsn("behind");
    ASSERT_NO_FATAL_FAILURE(RunBesideSqlite(dsn));
    const size_t written = Rows(dsn);

    ASSERT_TRUE(line->Hold());
    for (uint16_t flow = 100; flow < 103; ++flow)
        ASSERT_NO_FATAL_FAILURE(SecondWithFlow(flow));
    ASSERT_EQ(line->PendingRows(), 4u) << "the held writer and three rows behind it";
    ASSERT_EQ(testsupport::OdbcTestEnv::Run(dsn, "ALTER TABLE \"OvenLog\" RENAME TO \"Moved\""), "");
    line->Release();
    ASSERT_TRUE(line->WaitRowsWritten(kWaitMs));
    for (int i = 0; i < 10 && timers.IsSet(kDbTimer); ++i)
        Step();
    EXPECT_FALSE(timers.IsSet(kDbTimer));
    EXPECT_TRUE(run->IsRunning());

    ShowPosted(2);
    ASSERT_EQ(ui.MessageCount(), 2u);
    const auto [failed, failedToo] = LoggedUnwritten(dsn, 1, CDBRpc::kRowFailed.data());
    const auto [next, last] = LoggedUnwritten(dsn, 2, CDBRpc::kRowsBehindFailure.data());
    ASSERT_FALSE(failed.empty()) << RpcLog();
    ASSERT_FALSE(next.empty()) << RpcLog();
    EXPECT_LT(failed, next);
    EXPECT_LT(next, last);
    EXPECT_EQ(ui.Messages()[1].text, std::string(kTextSqlCommandFail) +
                                         "\n\n3 rows were not written:\nOvenLog: 3 rows, " + failed + " to " + last +
                                         "\n\nLinkage [Line] has ended; the other linkages go on.");
    ASSERT_EQ(testsupport::OdbcTestEnv::Run(dsn, "ALTER TABLE \"Moved\" RENAME TO \"OvenLog\""), "");
    EXPECT_EQ(Rows(dsn), written);

    ASSERT_NO_FATAL_FAILURE(SecondWithFlow(500));
    run->OnStop();
    EXPECT_EQ(ui.MessageCount(), 2u) << "the rows were told twice: " << ui.Messages().back().text;
}

// Rows the full queue refuses are not written: the user is told once while the run goes on, and
// the log counts them with their stamps once the queue takes rows again; the others are written.
TEST_F(DatabaseBesideWorkbook, RowsAFullQueueRefusesAreCountedAndTold)
{
    const std::string dsn = env.AddSqliteDsn("full");
    ASSERT_NO_FATAL_FAILURE(RunBesideSqlite(dsn, 2));
    const size_t written = Rows(dsn);

    ASSERT_TRUE(line->Hold());
    for (uint16_t flow = 100; flow < 105; ++flow)
        ASSERT_NO_FATAL_FAILURE(SecondWithFlow(flow));
    ShowPosted(1);
    ASSERT_EQ(ui.MessageCount(), 1u);
    EXPECT_EQ(ui.Messages()[0].text, "Database [" + dsn +
                                         "] keeps 2 rows waiting: the rows that come until it has written some are "
                                         "not written. The run log counts them by table.");
    EXPECT_EQ(ui.Messages()[0].caption, "Warning");
    EXPECT_TRUE(run->IsRunning());

    line->Release();
    ASSERT_TRUE(line->WaitRowsWritten(kWaitMs));
    ASSERT_NO_FATAL_FAILURE(SecondWithFlow(105));
    ASSERT_TRUE(line->WaitRowsWritten(kWaitMs));
    const auto [first, last] = LoggedUnwritten(dsn, 3, CDBRpc::kRowsQueueFull.data());
    ASSERT_FALSE(first.empty()) << RpcLog();
    const std::vector<std::string> stamps = Stamps(dsn);
    ASSERT_EQ(stamps.size(), written + 3);
    for (const std::string& stamp : stamps)
        EXPECT_TRUE(stamp < first || stamp > last) << stamp << " is in the table and counted as not written";
    run->OnStop();
    EXPECT_EQ(ui.MessageCount(), 1u) << ui.Messages().back().text;
}

// With the default four integer digits, a word the panels hold as 65436 (a level of -100 read as
// unsigned) is logged as 65436 in the database's row, the workbook's cell and its CSV file, and
// numbers that fit the digits as before: a number wider than its setting is never cut.
TEST_F(DatabaseBesideWorkbook, ANumberWiderThanItsDigitsIsLoggedWhole)
{
    const std::string dsn = env.AddSqliteDsn("wide");
    ASSERT_EQ(testsupport::OdbcTestEnv::Run(dsn, "CREATE TABLE \"OvenLog\" (\"Stamp\" VARCHAR(40), \"Degrees\" VARCHAR(20))"),
              "");
    ASSERT_NO_FATAL_FAILURE(AddLogger("Press:W[UNSIGNED%4.0|$100]"));
    xl->SetXLEnableCSVOutput(1);
    ASSERT_NO_FATAL_FAILURE(AddLine(dsn, kDbTypeBrackets, "Oven:W[UNSIGNED%4.0|$200]"));
    ASSERT_NO_FATAL_FAILURE(RunToTheFirstRow(dsn));
    for (const uint16_t value : {uint16_t{65436}, uint16_t{5436}, uint16_t{10000}, uint16_t{65436}}) {
        SCOPED_TRACE(value);
        dbtest::SetSimWord(*oven, *ovenHmi, "$200", value);
        // Twice, so the last row and pass hold this value whichever second read it.
        ASSERT_NO_FATAL_FAILURE(SecondWithFlow(value));
        ASSERT_NO_FATAL_FAILURE(SecondWithFlow(value));
        ASSERT_TRUE(line->WaitRowsWritten(kWaitMs));
        const auto rows = dbtest::QueryRows("DSN=" + dsn, "SELECT \"Degrees\" FROM \"OvenLog\" ORDER BY \"Stamp\"");
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows.back().at(0), std::to_string(value));
        ASSERT_EQ(xl->SaveWorkbook(), 1);
        const std::vector<std::string> cells = xltest::ReadWithOpenpyxl(xl->GetOutputPath());
        const std::vector<std::string> csv = xltest::ReadCsv(xl->GetSheet(0)->CsvPath);
        const std::string cell = "|" + std::to_string(value), quoted = "\"" + std::to_string(value) + "\"";
        EXPECT_TRUE(std::any_of(cells.begin(), cells.end(), [&](const std::string& c) { return c.ends_with(cell); }))
            << testing::PrintToString(cells);
        EXPECT_TRUE(std::any_of(csv.begin(), csv.end(),
                                [&](const std::string& row) { return row.find(quoted) != std::string::npos; }))
            << testing::PrintToString(csv);
    }
    run->OnStop();
    EXPECT_EQ(ui.MessageCount(), 0u) << ui.Messages()[0].text;
}

// A data source that answers every reply late takes the rows that waited for it together: each
// table's rows in one execution and one transaction, so that a flush costs a few answers whatever
// the number of rows (one or more answers a row before), and every row goes in.
TEST_F(DatabaseBesideWorkbook, ASlowDataSourceTakesEachTablesWaitingRowsInOneTransaction)
{
    testsupport::SilentProxy proxy(testsupport::OdbcTestEnv::PostgresSocket());
    ASSERT_NO_FATAL_FAILURE(RunBesideSlowPostgres(proxy, 300));
    const size_t before = AllRows();
    const size_t waiting = QueueBehindTheHold(6);
    const size_t trips = proxy.RoundTrips();
    line->Release();
    ASSERT_TRUE(line->WaitRowsWritten(kWaitMs));
    // Per table: the rows with the transaction's start, and its commit.
    EXPECT_LE(proxy.RoundTrips() - trips, 4u) << waiting << " rows";
    EXPECT_EQ(AllRows(), before + waiting);
    const std::vector<std::string> stamps = Stamps(direct);
    EXPECT_EQ(std::adjacent_find(stamps.begin(), stamps.end()), stamps.end()) << "a row written twice";
    run->OnStop();
    EXPECT_EQ(ui.MessageCount(), 0u) << ui.Messages()[0].text;
}

// How a run ends: Stop, or the end of the session (SIGTERM, the desktop's logout), as the window
// asks run control for them. The window's close stops the run as Stop does.
struct SlowEnd {
    const char* name;
    void (*end)(CRunControl&);
};
const SlowEnd kSlowEnds[] = {
    {"Stop", [](CRunControl& run) { run.OnStop(); }},
    {"SessionEnd",
     [](CRunControl& run) {
         run.SessionEnding();
         run.EndSession();
     }},
};
class SlowDataSourceAtTheEnd : public DatabaseBesideWorkbook, public ::testing::WithParamInterface<SlowEnd> {};

// The end of a run while a slow data source still answers: it goes on past the stop's deadline
// until it has written every row, behind the busy window with Cancel at Stop; no row is dropped
// and no box comes.
TEST_P(SlowDataSourceAtTheEnd, WritesEveryRowWhileTheDataSourceStillAnswers)
{
    testsupport::SilentProxy proxy(testsupport::OdbcTestEnv::PostgresSocket());
    // Four answers of 1.5 s: more than the stop's 5 s.
    ASSERT_NO_FATAL_FAILURE(RunBesideSlowPostgres(proxy, 1500));
    const size_t before = AllRows();
    const size_t waiting = QueueBehindTheHold(6);
    line->Release();
    GetParam().end(*run);
    EXPECT_FALSE(run->IsRunning());
    EXPECT_FALSE(line->IsOpen());
    EXPECT_EQ(line->PendingRows(), 0u);
    EXPECT_GE(AllRows(), before + waiting) << RpcLog();
    EXPECT_EQ(CountedRows("[^)]*"), 0u) << RpcLog();
    EXPECT_FALSE(Has(RpcLog(), "did not answer by the stop")) << RpcLog();
    ShowPostedSoFar();
    EXPECT_EQ(ui.MessageCount(), 0u) << ui.Messages()[0].text;
    const bool session = std::string(GetParam().name) == "SessionEnd";
    // Nobody is there to cancel at the session's end: the rows go in without the window.
    EXPECT_EQ(StopWaitsShown(), session ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(Ends, SlowDataSourceAtTheEnd, ::testing::ValuesIn(kSlowEnds),
                         [](const ::testing::TestParamInfo<SlowEnd>& info) { return std::string(info.param.name); });

// Cancel on the stop's wait for a data source that still answers drops the rows not written yet,
// and the log and the box say the wait was cancelled, not that the data source was silent. Every
// row is in the table or counted.
TEST_F(DatabaseBesideWorkbook, CancelOnTheStopsWaitDropsTheRowsSayingSo)
{
    testsupport::SilentProxy proxy(testsupport::OdbcTestEnv::PostgresSocket());
    ASSERT_NO_FATAL_FAILURE(RunBesideSlowPostgres(proxy, 2000));
    const size_t before = AllRows();
    const size_t waiting = QueueBehindTheHold(6);
    window.cancelProgress = true;
    line->Release();
    run->OnStop();
    EXPECT_FALSE(run->IsRunning());
    EXPECT_EQ(line->PendingRows(), 0u);
    ASSERT_EQ(StopWaitsShown(), 1u);
    const size_t cancelled = CountedRows(std::string(CDBRpc::kRowsCancelledAtStop));
    EXPECT_GT(cancelled, 0u) << RpcLog();
    EXPECT_GE(AllRows() - before + cancelled, waiting) << "rows neither written nor counted";
    EXPECT_EQ(CountedRows(std::string(CDBRpc::kRowsAtStop)), 0u) << RpcLog();
    EXPECT_TRUE(Has(RpcLog(), "Database [" + viaProxy + "] still answered, but the wait at the stop was cancelled: "))
        << RpcLog();
    ShowPosted(1);
    ASSERT_EQ(ui.MessageCount(), 1u);
    EXPECT_TRUE(Has(ui.Messages()[0].text, "The wait for database [" + viaProxy +
                                               "] was cancelled at the stop while it still answered: " +
                                               std::to_string(cancelled) + " row"))
        << ui.Messages()[0].text;
}

// A data source that stops answering during the stop's wait for it: the wait ends once it has
// given no answer for the silence's bound, and the rows left are dropped as not answered by the
// stop; those written before are in the table.
TEST_F(DatabaseBesideWorkbook, ADataSourceFallingSilentDuringTheStopsWaitHasItsRowsDroppedAsSilent)
{
    testsupport::SilentProxy proxy(testsupport::OdbcTestEnv::PostgresSocket());
    ASSERT_NO_FATAL_FAILURE(RunBesideSlowPostgres(proxy, 2000));
    const size_t before = AllRows();
    const size_t waiting = QueueBehindTheHold(6);
    window.onProgressShown = [&proxy] { proxy.GoSilent(30000); };
    line->Release();
    run->OnStop();
    EXPECT_FALSE(run->IsRunning());
    EXPECT_FALSE(proxy.GaveUp()) << "the stop waited for the call's own time-out";
    ASSERT_EQ(StopWaitsShown(), 1u) << "the data source still answered at the deadline";
    const size_t silent = CountedRows(std::string(CDBRpc::kRowsAtStop));
    EXPECT_GT(silent, 0u) << RpcLog();
    EXPECT_EQ(CountedRows(std::string(CDBRpc::kRowsCancelledAtStop)), 0u) << RpcLog();
    EXPECT_GE(AllRows() - before + silent, waiting) << "rows neither written nor counted";
    EXPECT_TRUE(Has(RpcLog(), "Database [" + viaProxy + "] did not answer by the stop: ")) << RpcLog();
    ShowPosted(1);
    ASSERT_EQ(ui.MessageCount(), 1u);
    EXPECT_TRUE(Has(ui.Messages()[0].text, "Database [" + viaProxy + "] did not take every row by the stop: "))
        << ui.Messages()[0].text;
}

// Rows that wait longer and longer for the data source are told once in the run, with how long
// the oldest has waited; the rows still go in.
TEST_F(DatabaseBesideWorkbook, ADataSourceFallingBehindIsToldOnceWithItsLag)
{
    const std::string dsn = env.AddSqliteDsn("behind");
    ASSERT_NO_FATAL_FAILURE(RunBesideSqlite(dsn));
    const size_t written = Rows(dsn);
    ASSERT_TRUE(line->Hold());
    for (uint16_t flow = 100; flow < 109; ++flow)
        ASSERT_NO_FATAL_FAILURE(SecondWithFlow(flow));
    ShowPostedSoFar();
    EXPECT_EQ(ui.MessageCount(), 0u) << "told before the rows waited 10 s: " << ui.Messages()[0].text;
    for (uint16_t flow = 109; flow < 113; ++flow)
        ASSERT_NO_FATAL_FAILURE(SecondWithFlow(flow));
    ShowPosted(1);
    ASSERT_EQ(ui.MessageCount(), 1u);
    EXPECT_EQ(ui.Messages()[0].caption, "Warning");
    const std::regex told("Database \\[" + dsn + "\\] falls behind: its rows reach it 10 s after they are taken, and "
                          "1[01] rows wait\\. They are written as it answers; a row is lost only if it stops answering\\.");
    EXPECT_TRUE(std::regex_match(ui.Messages()[0].text, told)) << ui.Messages()[0].text;
    EXPECT_TRUE(Has(RpcLog(), ui.Messages()[0].text));
    line->Release();
    ASSERT_TRUE(line->WaitRowsWritten(kWaitMs));
    const size_t caughtUp = Rows(dsn);
    EXPECT_GE(caughtUp, written + 12);
    // Once in the run, however far behind it falls again.
    ASSERT_TRUE(line->Hold());
    for (uint16_t flow = 200; flow < 212; ++flow)
        ASSERT_NO_FATAL_FAILURE(SecondWithFlow(flow));
    ShowPostedSoFar();
    EXPECT_EQ(ui.MessageCount(), 1u) << ui.Messages().back().text;
    line->Release();
    run->OnStop();
    EXPECT_EQ(ui.MessageCount(), 1u) << ui.Messages().back().text;
    EXPECT_GE(Rows(dsn), caughtUp + 12);
}

} // namespace
