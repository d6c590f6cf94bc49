// A database-logging or database-exchange linkage beside a workbook linkage in one run, each on a
// simulated panel of its own, with run control's timers fired by hand on the test clock: a data
// source that stops answering mid-run holds up neither the workbook's rows nor Stop, and a row the
// data source refuses ends the database linkage alone, its boxes shown once the tick has returned.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "linkages/database/db_ex_rpc.h"
#include "linkages/database/db_messages.h"
#include "linkages/database/db_rpc.h"
#include "linkages/excel/xl_rpc.h"
#include "tests/run/run_fixture.h"
#include "tests/linkages/database/logging_test_support.h"
#include "tests/support/odbc_test_env.h"
#include "tests/support/silent_proxy.h"

namespace fs = std::filesystem;

namespace {

using runtest::kPassword;
using runtest::kWaitMs;

constexpr const char* kFlow = "Press:W[UNSIGNED%5.0|$100]";
constexpr int kDbTimer = CRunControl::TimerIdOf(kLinkageDatabase);
constexpr int kXlTimer = CRunControl::TimerIdOf(kLinkageExcel);
constexpr int kExTimer = CRunControl::TimerIdOf(kLinkageDatabaseEx);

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
        UnregisterLinkageRun(kLinkageExcel);
        LinkageRunEntry entry = ExcelLinkageRunEntry();
        entry.job = [this, job = entry.job](CCRpc& linkage, LinkageRunContext& context) {
            auto& xl = static_cast<CXLRpc&>(linkage);
            const bool due = xl.GetSheet(0)->IsDue();
            const TickOutcome outcome = job(linkage, context);
            if (due && !xl.GetSheet(0)->IsDue() && xl.GetWordBufferSize() >= 1)
                passes.push_back({xl.GetWordBuffer()[0], xl.GetSheet(0)->PassTime});
            return outcome;
        };
        RegisterLinkageRun(kLinkageExcel, entry);
        app.SetProjectNameFromPath((dir.path() / "Plant.tdx").string());
    }

    // The HMI of that name on the simulator.
    static std::unique_ptr<CHmi> Panel(const std::string& name, const hmisim::HmiSimulator& sim)
    {
        auto hmi = std::make_unique<CHmi>();
        hmi->SetName(name);
        hmi->SetIPAddress("127.0.0.1");
        hmi->SetPort(sim.Port());
        hmi->SetPassword(kPassword);
        return hmi;
    }

    // "Logger": the press's flow into B3 of sheet "Data", a row every second.
    void AddLogger()
    {
        press = &StartSim();
        CXLAutomation book;
        book.SetHandle(9);
        ASSERT_EQ(book.Attach(nullptr, "Data", 0), 1);
        const fs::path templ = dir.path() / "template.xlsx";
        ASSERT_EQ(book.Save(templ.string()), 1);
        book.Abort();
        auto linkage = std::make_unique<CXLRpc>();
        xl = linkage.get();
        xl->SetLinkageName("Logger");
        xl->SetActiveFlag(1);
        xl->SetExcelVersion(15);
        xl->SetWorkbookPath(templ.string());
        fs::create_directories(dir.path() / "out");
        xl->SetOutputFilePath((dir.path() / "out").string());
        xl->SetOutputFileName("Log_%H%M");
        auto sheet = std::make_unique<CSheetRange>();
        sheet->LogMethod = 2;
        sheet->LogAreaLeft = 2;
        sheet->LogAreaTop = 3;
        sheet->LogAreaRight = 2;
        sheet->LogAreaBottom = 200;
        sheet->SheetScanTime = 1000;
        sheet->SheetTrgMethod = kSheetPeriodic;
        xl->AddSheet(std::move(sheet));
        pressHmi = xl->AddHmi(Panel("Press", *press));
        auto cell = std::make_unique<MEMCELL>();
        cell->HmiName = "Press";
        cell->Descriptor = kFlow;
        cell->Number1 = 2;
        cell->Number2 = 3;
        cell->TargetIndex = 1;
        xl->AddLogMem(std::move(cell));
        app.AddLinkage(std::move(linkage));
    }

    // "Line": the oven's degrees into the table "OvenLog" of the data source, a row every second.
    void AddLine(const std::string& dsn, int dbType)
    {
        oven = &StartSim();
        auto linkage = std::make_unique<CDBRpc>();
        line = linkage.get();
        line->SetLinkageName("Line");
        line->SetActiveFlag(1);
        line->SetDbType(dbType);
        line->SetDsn(dsn);
        ovenHmi = line->AddHmi(Panel("Oven", *oven));
        dbtest::AddTable(*line, "OvenLog", kTrgPeriodic)->SetScanTime(1000);
        dbtest::AddItem(*line, "Oven", "OvenLog", 1, "Oven:W[UNSIGNED%5.0|$200]");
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
        auto table = std::make_unique<CTableset>();
        table->SetTableName("Orders");
        table->SetQueryItem("CHAR", "Code");
        table->SetHasQueryResult(1);
        orders->AddTableset(std::move(table));
        for (auto [item, address, count, type] : {std::tuple{"Query Target", "$100", "8", kAddrKey},
                                                  std::tuple{"Query Result", "$200", "1", kAddrResult},
                                                  std::tuple{"Qty", "$300", "4", kAddrColumn}}) {
            ADDRDATA row;
            row.TableName = "Orders";
            row.ItemName = item;
            row.Address = address;
            row.ReadCount = count;
            row.Controller = "Internal Memory";
            row.Type = type;
            orders->AddAddrData(row);
        }
        ovenHmi = orders->AddHmi(Panel("Oven", *oven));
        auto key = std::make_unique<MEMCELL>();
        key->HmiName = "Oven";
        key->TargetIndex = 0;
        key->Number1 = kAddrKey;
        key->Descriptor = "Oven:W8[CHAR|$100]";
        orders->AddLogMem(std::move(key));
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
    static size_t Rows(const std::string& dsn)
    {
        return dbtest::QueryRows("DSN=" + dsn, "SELECT * FROM \"OvenLog\"").size();
    }

    testsupport::TempDir dir;
    testsupport::OdbcTestEnv env;
    hmisim::HmiSimulator* press = nullptr;
    hmisim::HmiSimulator* oven = nullptr;
    CHmi* pressHmi = nullptr;
    CHmi* ovenHmi = nullptr;
    CXLRpc* xl = nullptr;
    CDBRpc* line = nullptr;
    CDBExRpc* orders = nullptr;
    std::vector<Pass> passes;
    uint16_t lastFlow = 0;
};

const char* kOvenLog = "CREATE TABLE \"OvenLog\" (\"Stamp\" VARCHAR(40), \"Degrees\" INTEGER)";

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
    ASSERT_TRUE(proxy.Start());
    const std::string viaProxy = env.AddPostgresDsnVia(why, proxy.Port());
    ASSERT_FALSE(viaProxy.empty()) << why;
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
    EXPECT_GE(line->PendingRows(), 1u) << "the rows of the silent seconds wait for the data source";
    for (size_t i = passes.size() - 4; i < passes.size(); ++i)
        EXPECT_EQ(passes[i].time, passes[i - 1].time + 1) << "pass " << i;

    run->OnStop();
    EXPECT_FALSE(run->IsRunning());
    EXPECT_EQ(timers.Count(), 0u);
    EXPECT_FALSE(line->IsOpen());
    EXPECT_EQ(line->PendingRows(), 0u);
    EXPECT_FALSE(proxy.GaveUp()) << "Stop waited for the statement until the proxy closed the connection";
    EXPECT_TRUE(Has(RpcLog(), "Database [" + viaProxy + "] did not answer by the stop")) << RpcLog();
    EXPECT_EQ(ui.MessageCount(), 0u);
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
    ASSERT_TRUE(proxy.Start());
    const std::string viaProxy = env.AddPostgresDsnVia(why, proxy.Port());
    ASSERT_FALSE(viaProxy.empty()) << why;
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
    for (size_t i = passes.size() - 4; i < passes.size(); ++i)
        EXPECT_EQ(passes[i].time, passes[i - 1].time + 1) << "pass " << i;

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
    // The boxes were posted; the window shows them once it is free.
    for (int i = 0; i < 3 && ui.MessageCount() < 2; ++i)
        timers.RunPosted(kWaitMs);
    ASSERT_EQ(ui.MessageCount(), 2u);
    EXPECT_EQ(ui.Messages()[0].caption, "Error"); // the driver's own text
    EXPECT_EQ(ui.Messages()[1].text, kTextSqlCommandFail);
    const std::string log = RpcLog();
    EXPECT_TRUE(Has(log, "Database Insert Failure [SQL:INSERT INTO OvenLog(")) << log;
    EXPECT_TRUE(Has(log, "Linkage [Line] stopped: ")) << log;

    ASSERT_NO_FATAL_FAILURE(SecondWithFlow(500));
    ASSERT_NO_FATAL_FAILURE(SecondWithFlow(501));
    run->OnStop();
    EXPECT_FALSE(run->IsRunning());
    EXPECT_EQ(timers.Count(), 0u);
    EXPECT_NE(pressHmi->GetRpcClient().IsClosed(), 0);
}

} // namespace
