// A panel's answer held around its row's deadline, through the real linkages: a database table
// (SQLite, PostgreSQL) and a workbook sheet log a fast press and an oven every second, run by run
// control with its timer fired by hand on the test clock. The test answers each of the oven's
// reads itself, at a steady pace, and holds one of them past or up to the deadline (a period after
// its row's due time) while the panels' values move on every 100 ms. A read answered before the
// deadline is its row's; one answered at or after it is the row's only when it took no longer than
// the oven's reads take, give or take half a second. A read that hung longer is not: its period is
// counted with its reason, and the rows go on from the reads after it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "linkage/trigger_read_floor.h"
#include "linkages/database/db_rpc.h"
#include "linkages/excel/xl_rpc.h"
#include "tests/linkages/database/database_test_support.h"
#include "tests/linkages/database/logging_test_support.h"
#include "tests/linkages/excel/xl_test_support.h"
#include "tests/run/run_fixture.h"
#include "tests/support/linkage_items.h"
#include "tests/support/linkage_workbook.h"
#include "tests/support/odbc_test_env.h"

namespace fs = std::filesystem;

namespace {

using runtest::kPassword;
using runtest::kWaitMs;

// Where the rows go.
enum class Logger { SqliteTable, PostgresTable, Sheet };

// When the held read of the oven is answered. Its row is due at the period its read was asked
// for; the deadline is a period later.
struct HeldCase {
    const char* name;
    // The oven's other reads are answered this long after they were asked (0: at once).
    uint32_t paceMs;
    // A fast oven (no pace): the held read is answered this long after the deadline (before it
    // when negative). A slow one: this much longer than its pace after it was asked.
    int64_t answeredMs;
    // The held read is its row's; else the row's period is counted.
    bool row;
};

// Past the deadline a read may take the oven's pace and the slack, and no more.
constexpr int64_t kSlack = TriggerReadFloor::kSteadyReadSlackMs;

const HeldCase kCases[] = {
    {"FastPanelAnsweredJustBeforeTheDeadline", 0, -1, true},
    {"FastPanelHungAndAnsweredAtTheDeadline", 0, 0, false},
    {"FastPanelHungPastTheDeadline", 0, 1, false},
    // Every read of a panel this slow is answered past its deadline.
    {"SlowPanelAnsweredPastTheDeadlineWithinItsPaceAndTheSlack", 2000, kSlack, true},
    {"SlowPanelHungLongerThanItsPaceAndTheSlack", 2000, kSlack + 1, false},
};

constexpr const char* kCounter = "Press:W[UNSIGNED%5.0|$100]";
constexpr const char* kDegrees = "Oven:W[UNSIGNED%5.0|$200]";
constexpr uint32_t kStepMs = 100;

// A logged row: its stamp as the logger writes it, the press's value and the oven's.
struct LoggedRow {
    std::string stamp;
    int press;
    int oven;
};

class LateAnswer : public runtest::RunFixture, public ::testing::WithParamInterface<std::tuple<Logger, HeldCase>> {
protected:
    void SetUp() override
    {
        RunFixture::SetUp();
        UnregisterLinkageRun(kLinkageDatabase);
        RegisterLinkageRun(kLinkageDatabase, DatabaseLoggingRunEntry());
        UnregisterLinkageRun(kLinkageExcel);
        RegisterLinkageRun(kLinkageExcel, ExcelLinkageRunEntry());
        app.SetProjectNameFromPath((dir.path() / "Plant.tdx").string());
        press = &StartSim();
        oven = &StartSim();
        std::string why;
        switch (logger) {
        case Logger::SqliteTable:
            ASSERT_NO_FATAL_FAILURE(AddTableLinkage(env.AddSqliteDsn("log"), kDbTypeBrackets));
            break;
        case Logger::PostgresTable: {
            const std::string dsn = env.AddPostgresDsn(why, "log");
            if (dsn.empty())
                GTEST_SKIP() << "PostgreSQL tests skipped: " << why;
            ASSERT_NO_FATAL_FAILURE(AddTableLinkage(dsn, 0));
            break;
        }
        case Logger::Sheet:
            ASSERT_NO_FATAL_FAILURE(AddSheetLinkage());
            break;
        }
    }

    // "Line": the press's counter and the oven's degrees in the table "LineLog", every second.
    void AddTableLinkage(const std::string& dsn, int dbType)
    {
        ASSERT_FALSE(dsn.empty());
        ASSERT_EQ(testsupport::OdbcTestEnv::Run(dsn, "CREATE TABLE \"LineLog\" (\"Stamp\" VARCHAR(40), \"Counter\" "
                                                     "INTEGER, \"Degrees\" INTEGER)"),
                  "");
        connection = "DSN=" + dsn;
        auto linkage = std::make_unique<CDBRpc>();
        table = linkage.get();
        table->SetLinkageName("Line");
        table->SetActiveFlag(1);
        table->SetDbType(dbType);
        table->SetDsn(dsn);
        pressHmi = table->AddHmi(linktest::LoopbackHmi("Press", press->Port(), kPassword));
        ovenHmi = table->AddHmi(linktest::LoopbackHmi("Oven", oven->Port(), kPassword));
        dbtest::AddTable(*table, "LineLog", kTrgPeriodic)->SetScanTime(1000);
        dbtest::AddItem(*table, "Press", "LineLog", 1, kCounter);
        dbtest::AddItem(*table, "Oven", "LineLog", 2, kDegrees);
        app.AddLinkage(std::move(linkage));
        timerId = CRunControl::TimerIdOf(kLinkageDatabase);
    }

    // "Logger": the time in column A, the counter in B and the degrees in C of sheet "Data",
    // a row every second.
    void AddSheetLinkage()
    {
        const fs::path templ = dir.path() / "template.xlsx";
        ASSERT_TRUE(linktest::MakeDataTemplate(templ));
        auto linkage = std::make_unique<CXLRpc>();
        sheet = linkage.get();
        linktest::SetUpWorkbook(*sheet, "Logger", templ, dir.path() / "out");
        CSheetRange& range = linktest::AddRowSheet(*sheet, 2, 3, 3, 200);
        range.HasTimeStamp = 1;
        range.TimeStampFormat = "%H:%M:%S";
        pressHmi = sheet->AddHmi(linktest::LoopbackHmi("Press", press->Port(), kPassword));
        ovenHmi = sheet->AddHmi(linktest::LoopbackHmi("Oven", oven->Port(), kPassword));
        linktest::AddCellItem(*sheet, "Press", 1, 2, 3, kCounter);
        linktest::AddCellItem(*sheet, "Oven", 1, 3, 3, kDegrees);
        app.AddLinkage(std::move(linkage));
        timerId = CRunControl::TimerIdOf(kLinkageExcel);
    }

    // The job as the run log names it.
    std::string Job() const
    {
        if (table)
            return "Table [LineLog]";
        const std::string& name = sheet->GetSheet(0)->SheetName;
        return "Sheet [" + name + "]";
    }
    // A second as the rows' stamps hold it.
    std::string StampOf(std::time_t t) const
    {
        const platform::SystemTime s = platform::FromTimeT(t);
        if (table)
            return dbtest::StampText(s);
        char text[32];
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", s.wHour, s.wMinute, s.wSecond);
        return text;
    }
    // The rows logged so far, in order: the table's from the data source, the sheet's from the
    // saved workbook.
    std::vector<LoggedRow> Rows()
    {
        std::vector<LoggedRow> rows;
        if (table) {
            EXPECT_TRUE(table->WaitRowsWritten(kWaitMs));
            for (const auto& row : dbtest::QueryRows(connection, "SELECT \"Stamp\", \"Counter\", \"Degrees\" FROM "
                                                                 "\"LineLog\" ORDER BY \"Stamp\""))
                rows.push_back({row.at(0), std::stoi(row.at(1)), std::stoi(row.at(2))});
            return rows;
        }
        EXPECT_EQ(sheet->SaveWorkbook(), 1);
        // The saved file names the sheet without the running mark.
        const std::string& running = sheet->GetSheet(0)->SheetName;
        const std::string prefix = "cell|" + (running.starts_with("||") ? running.substr(2) : running) + "|";
        std::map<int, std::array<std::string, 3>> cells;
        for (const std::string& line : xltest::ReadWithOpenpyxl(sheet->GetOutputPath())) {
            if (line.rfind(prefix, 0) != 0)
                continue;
            const std::string cell = line.substr(prefix.size());
            const int column = cell[0] - 'A';
            const int row = std::atoi(cell.c_str() + 1);
            // "int|12", "str|09:16:46"
            if (row >= 3 && column >= 0 && column < 3)
                cells[row][static_cast<size_t>(column)] = cell.substr(cell.find('|', cell.find('|') + 1) + 1);
        }
        for (const auto& [row, values] : cells)
            rows.push_back({values[0], std::atoi(values[1].c_str()), std::atoi(values[2].c_str())});
        return rows;
    }

    // The run stopped; a table's rows read again, as the stop writes the row it had due. The
    // log of the run.
    std::string StopRun(std::vector<LoggedRow>& rows)
    {
        run->OnStop();
        if (table)
            rows = Rows();
        return RpcLog();
    }
    // The rows and the log, to be shown with a failure.
    static std::string Shown(const std::vector<LoggedRow>& rows, const std::string& log)
    {
        std::string seen;
        for (const LoggedRow& row : rows)
            seen += row.stamp + " " + std::to_string(row.press) + " " + std::to_string(row.oven) + "\n";
        return "rows:\n" + seen + "log:\n" + log;
    }
    // Each second of the run from `first` to one after `last`, by its stamp.
    std::map<std::string, std::time_t> SecondsOf(std::time_t first, std::time_t last) const
    {
        std::map<std::string, std::time_t> seconds;
        for (std::time_t t = first; t <= last + 1; ++t)
            seconds[StampOf(t)] = t;
        return seconds;
    }
    // Row `i` is stamped with a second of the run and holds values both panels held in its own
    // window (the run's first row's from its own second).
    void ExpectInItsWindow(const std::vector<LoggedRow>& rows, size_t i, const std::map<std::string, std::time_t>& seconds)
    {
        ASSERT_EQ(seconds.count(rows[i].stamp), 1u);
        const int64_t due = static_cast<int64_t>(seconds.at(rows[i].stamp)) * 1000;
        const int64_t from = i == 0 ? due : due - 1000;
        EXPECT_TRUE(feed.HeldWithin(rows[i].press, from, from + 1000)) << "press " << rows[i].press;
        EXPECT_TRUE(feed.HeldWithin(rows[i].oven, from, from + 1000)) << "oven " << rows[i].oven;
    }

    // The oven answers each read's one request by the test's hand: at its pace, or the held
    // read at its moment. Each request is held as it comes; the hold for the next is armed once
    // a read has ended (no read is asked but by a tick, on this thread).
    void ArmOvenHold(bool answerAtRelease)
    {
        hmisim::Fault hold{hmisim::FaultKind::DelayReply, kRpcReadBlock, 0};
        hold.fromRequest = true;
        hold.answerAtRelease = answerAtRelease;
        oven->InjectFault(hold);
    }
    void AnswerOvenRead()
    {
        oven->ReleaseHeldReplies();
        ASSERT_TRUE(ovenHmi->WaitCacheReady(kWaitMs));
        // The held read, when it hangs, answers with what the oven holds as it goes on.
        const bool heldNext = holdNext && !held;
        ArmOvenHold(heldNext && !Case().row);
        if (heldNext)
            heldArmed = true;
        answered.push_back({askedMs, askedValue, platform::LocalTimeMs()});
    }
    // After a tick: a read it asked of the oven is noted (and the held one's answer planned);
    // one asked its pace ago is answered.
    void SeeToOvenRead()
    {
        if (!ovenHmi->IsCacheReading())
            return;
        if (ovenHmi->GetCacheReadNumber() != readNumber) {
            readNumber = ovenHmi->GetCacheReadNumber();
            askedMs = ovenHmi->GetCacheReadStartMs();
            askedValue = feed.Last();
            ASSERT_TRUE(oven->WaitForHeldReplies(1, kWaitMs));
            if (heldArmed && !held) {
                held = Held{askedMs, askedValue, 0, 0};
                // Asked in the second before its row falls due; the deadline is a period later.
                const int64_t due = (askedMs / 1000 + 1) * 1000;
                held->rowSecond = static_cast<std::time_t>(due / 1000);
                held->answerMs = Case().paceMs == 0 ? due + 1000 + Case().answeredMs
                                                    : askedMs + Case().paceMs + Case().answeredMs;
                // Each case is about an answer past a read of the oven's usual length.
                EXPECT_GT(held->answerMs - askedMs, Case().row ? 0 : static_cast<int64_t>(Case().paceMs) + kSlack);
                if (Case().paceMs > 0) {
                    EXPECT_GE(held->answerMs, due + 1000) << "the slow panel's read is answered past its deadline";
                }
                return;
            }
        }
        if (held && !heldAnswered)
            return;
        if (platform::LocalTimeMs() - askedMs >= Case().paceMs) {
            ASSERT_NO_FATAL_FAILURE(AnswerOvenRead());
        }
    }
    // 100 ms of the test clock: the held read's answer at its moment, new values on both panels,
    // the linkage's tick, and the reads it asked seen to.
    void Step()
    {
        const int64_t now = platform::LocalTimeMs();
        if (held && !heldAnswered && held->answerMs <= now + kStepMs) {
            clock.Advance(static_cast<uint32_t>(held->answerMs - now));
            ASSERT_NO_FATAL_FAILURE(AnswerOvenRead());
            heldAnswered = true;
            held->lastFedWhileHeld = feed.Last();
        }
        clock.Advance(static_cast<uint32_t>(now + kStepMs - platform::LocalTimeMs()));
        ASSERT_NO_FATAL_FAILURE(FeedAndTick());
        ASSERT_NO_FATAL_FAILURE(SeeToOvenRead());
    }
    // New values on both panels and the linkage's tick; the rows it handed on written and the
    // press's read it started answered.
    void FeedAndTick()
    {
        feed.Next();
        ASSERT_TRUE(timers.Fire(timerId));
        if (table) {
            ASSERT_TRUE(table->WaitRowsWritten(kWaitMs));
        }
        if (pressHmi->IsCacheReading())
            pressHmi->WaitCacheReady(kWaitMs);
    }

    const HeldCase& Case() const { return std::get<1>(GetParam()); }

    // The values both panels hold, a new one each step; the step tells when it was fed.
    class Feed {
    public:
        explicit Feed(LateAnswer& test) : test_(test) {}
        void Next()
        {
            ++step_;
            dbtest::SetSimWord(*test_.press, *test_.pressHmi, "$100", step_);
            dbtest::SetSimWord(*test_.oven, *test_.ovenHmi, "$200", step_);
            fedAt_.push_back(platform::LocalTimeMs());
        }
        uint16_t Last() const { return step_; }
        // Whether the panels held the step at some moment of [from, to) (local ms).
        bool HeldWithin(int step, int64_t from, int64_t to) const
        {
            if (step < 1 || static_cast<size_t>(step) > fedAt_.size())
                return false;
            const size_t at = static_cast<size_t>(step) - 1;
            return fedAt_[at] < to && (at + 1 == fedAt_.size() || fedAt_[at + 1] > from);
        }

    private:
        LateAnswer& test_;
        uint16_t step_ = 0;
        std::vector<int64_t> fedAt_;
    };

    // The held read: when it was asked and what the oven held then, the second of its row, when
    // it is answered, and the last value fed while it was held.
    struct Held {
        int64_t askedMs;
        uint16_t asked;
        std::time_t rowSecond;
        int64_t answerMs;
        uint16_t lastFedWhileHeld = 0;
    };

    const Logger logger = std::get<0>(GetParam());
    testsupport::TempDir dir;
    testsupport::OdbcTestEnv env;
    std::string connection;
    CDBRpc* table = nullptr;
    CXLRpc* sheet = nullptr;
    hmisim::HmiSimulator* press = nullptr;
    hmisim::HmiSimulator* oven = nullptr;
    CHmi* pressHmi = nullptr;
    CHmi* ovenHmi = nullptr;
    int timerId = 0;
    Feed feed{*this};
    uint32_t readNumber = 0;
    int64_t askedMs = 0;
    uint16_t askedValue = 0;
    // The oven's reads answered: when each was asked, with what, and when it was answered.
    struct Answered {
        int64_t askedMs;
        uint16_t value;
        int64_t answeredMs;
    };
    std::vector<Answered> answered;
    bool holdNext = false;   // the read after the next armed hold is the held one
    bool heldArmed = false;  // its hold is armed
    bool heldAnswered = false;
    std::optional<Held> held;
};

TEST_P(LateAnswer, TheRowTakesTheHeldReadOnlyWithinItsDeadlineOrItsPace)
{
    const HeldCase& heldCase = Case();
    ArmOvenHold(false);
    const std::time_t first = platform::ToTimeT(clock.Now());
    MakeRun().RunLinkages();
    ASSERT_TRUE(run->IsRunning()) << (ui.MessageCount() ? ui.Messages()[0].text : "");
    // The oven's pace: a few reads answered at it before the held one.
    for (int i = 0; i < 200 && answered.size() < 3; ++i)
        ASSERT_NO_FATAL_FAILURE(Step());
    ASSERT_GE(answered.size(), 3u);
    holdNext = true;
    for (int i = 0; i < 200 && !heldAnswered; ++i)
        ASSERT_NO_FATAL_FAILURE(Step());
    ASSERT_TRUE(heldAnswered);
    // The rows come back after it.
    for (int i = 0; i < 60; ++i)
        ASSERT_NO_FATAL_FAILURE(Step());
    const std::time_t last = platform::ToTimeT(clock.Now());
    std::vector<LoggedRow> rows = Rows();
    if (ovenHmi->IsCacheReading()) {
        oven->ReleaseHeldReplies();
        ovenHmi->WaitCacheReady(kWaitMs);
    }
    const std::string log = StopRun(rows);
    SCOPED_TRACE(Shown(rows, log));
    // The held read's row holds what the oven held when it was asked, or the period is counted.
    const std::string heldRow = StampOf(held->rowSecond);
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const LoggedRow& r) { return r.stamp == heldRow; });
    EXPECT_EQ(row != rows.end(), heldCase.row) << heldRow;
    if (heldCase.row && row != rows.end()) {
        EXPECT_EQ(row->oven, held->asked);
    }
    // No row holds a value the oven was fed while it held the read; every row holds values
    // asked for in its own window (the run's first row from its own second).
    std::map<std::string, std::time_t> seconds = SecondsOf(first, last);
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("row " + rows[i].stamp);
        ASSERT_NO_FATAL_FAILURE(ExpectInItsWindow(rows, i, seconds));
        EXPECT_FALSE(rows[i].oven > held->asked && rows[i].oven <= held->lastFedWhileHeld)
            << "holds " << rows[i].oven << ", fed while the read asked with " << held->asked << " was held";
        EXPECT_TRUE(i == 0 || rows[i].stamp != rows[i - 1].stamp);
    }
    // Rows after the held read's period.
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const LoggedRow& r) {
        return seconds[r.stamp] > held->rowSecond + 1;
    }));
    // Every period is a row or counted; the held read's, when not a row, is told with the oven.
    const int counted = runtest::SkippedInLog(log, Job(), "period");
    EXPECT_EQ(static_cast<int>(rows.size()) + counted, static_cast<int>(last - first) + 1);
    if (!heldCase.row) {
        EXPECT_GE(counted, 1);
        EXPECT_TRUE(Has(log, "HMI[Oven][127.0.0.1:" + std::to_string(oven->Port()) + "]"));
    }
    if (heldCase.paceMs == 0) {
        // The period after it had the oven's read under way all through its window: it has no
        // read of its own either.
        EXPECT_EQ(counted, heldCase.row ? 1 : 2);
        return;
    }
    // A slow oven: each read it answered at its pace, past its deadline, is its row (the run's
    // first, which is the run's first row, and those not due by the end aside).
    for (size_t i = 1; i < answered.size(); ++i) {
        const std::time_t second = static_cast<std::time_t>(answered[i].askedMs / 1000 + 1);
        if (answered[i].askedMs == held->askedMs || answered[i].answeredMs > static_cast<int64_t>(last - 1) * 1000)
            continue;
        const auto own = std::find_if(rows.begin(), rows.end(), [&](const LoggedRow& r) { return r.stamp == StampOf(second); });
        EXPECT_TRUE(own != rows.end() && own->oven == answered[i].value)
            << "the read asked with " << answered[i].value << " for " << StampOf(second);
    }
}

// Another call on the oven's connection (a keep-alive the oven answers slowly) holds the
// connection while a read is asked: the read's request goes out only once that call is answered,
// and the oven answers it with what it holds then.
class ReadBehindKeepAlive : public LateAnswer {
protected:
    // 100 ms of the test clock: new values on both panels and the linkage's tick. The reads it
    // started are waited for, the oven's only when its connection is free.
    void Pass(bool waitForOven)
    {
        clock.Advance(static_cast<uint32_t>(kStepMs));
        ASSERT_NO_FATAL_FAILURE(FeedAndTick());
        if (waitForOven && ovenHmi->IsCacheReading())
            ovenHmi->WaitCacheReady(kWaitMs);
    }

    static constexpr int64_t kPaceMs = 1400;
    static constexpr int64_t kKeepAliveMs = 1700;
    // A panel whose read requests are each held and answered at the pace after they came; a
    // request behind the held keep-alive comes once that is answered.
    struct SlowPanel {
        SlowPanel(hmisim::HmiSimulator* s, CHmi* h) : sim(s), hmi(h) {}
        hmisim::HmiSimulator* sim;
        CHmi* hmi;
        int64_t paceMs = kPaceMs;           // from a request to its answer
        int64_t keepAliveMs = kKeepAliveMs; // from the keep-alive to its answer
        std::vector<std::pair<int64_t, int64_t>> reads; // sent, answered
        std::optional<int64_t> sentMs;
        size_t heldSoFar = 0;
        uint32_t seenRead = 0;
        std::optional<int64_t> keepAliveSentMs;
        std::thread keepAlive;

        void Arm()
        {
            hmisim::Fault hold{hmisim::FaultKind::DelayReply, kRpcReadBlock, 0};
            hold.fromRequest = true;
            sim->InjectFault(hold);
        }
        void SeeTo()
        {
            const int64_t now = platform::LocalTimeMs();
            if (keepAliveSentMs && now - *keepAliveSentMs >= keepAliveMs) {
                sim->ReleaseHeldReplies();
                keepAlive.join();
                keepAliveSentMs.reset();
            }
            if (!keepAliveSentMs && hmi->IsCacheReading() && hmi->GetCacheReadNumber() != seenRead) {
                seenRead = hmi->GetCacheReadNumber();
                ASSERT_TRUE(sim->WaitForRepliesHeldSoFar(++heldSoFar, kWaitMs));
                // The reader stamps the read with its request just after the send: the test clock
                // moves on only once it has, as a real clock would not have moved meanwhile.
                const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
                while (hmi->GetCacheReadStartMs() != now && std::chrono::steady_clock::now() < until)
                    std::this_thread::yield();
                ASSERT_EQ(hmi->GetCacheReadStartMs(), now);
                sentMs = now;
            }
            if (sentMs && now - *sentMs >= paceMs) {
                sim->ReleaseHeldReplies();
                ASSERT_TRUE(hmi->WaitCacheReady(kWaitMs));
                reads.emplace_back(*sentMs, now);
                sentMs.reset();
                Arm();
            }
        }
        void SendKeepAlive()
        {
            sim->InjectFault(hmisim::Fault{hmisim::FaultKind::DelayReply, kRpcKeepAlive, 0});
            keepAlive = std::thread([this] { hmi->GetRpcClient().KeepAlive(kRpcTimeout); });
            ASSERT_TRUE(sim->WaitForRepliesHeldSoFar(++heldSoFar, kWaitMs));
            keepAliveSentMs = platform::LocalTimeMs();
        }
        // The answered read whose request went out in [from, to), if any.
        const std::pair<int64_t, int64_t>* AskedIn(int64_t from, int64_t to) const
        {
            const auto read = std::find_if(reads.begin(), reads.end(),
                                           [&](const auto& r) { return r.first >= from && r.first < to; });
            return read == reads.end() ? nullptr : &*read;
        }
    };
};

TEST_P(ReadBehindKeepAlive, NoRowHoldsAValueTheOvenWasFedAfterItsWindow)
{
    const std::time_t first = platform::ToTimeT(clock.Now());
    MakeRun().RunLinkages();
    ASSERT_TRUE(run->IsRunning()) << (ui.MessageCount() ? ui.Messages()[0].text : "");
    for (int i = 0; i < 25; ++i)
        ASSERT_NO_FATAL_FAILURE(Pass(true));
    // The keep-alive goes out between two reads and is held; the next tick's read of the oven
    // waits behind it while the values move on and its row falls due.
    ASSERT_FALSE(ovenHmi->IsCacheReading());
    oven->InjectFault(hmisim::Fault{hmisim::FaultKind::DelayReply, kRpcKeepAlive, 0});
    std::thread keepAlive([this] { ovenHmi->GetRpcClient().KeepAlive(kRpcTimeout); });
    ASSERT_TRUE(oven->WaitForHeldReplies(1, kWaitMs));
    const uint32_t before = ovenHmi->GetCacheReadNumber();
    for (int i = 0; i < 40 && ovenHmi->GetCacheReadNumber() == before; ++i)
        ASSERT_NO_FATAL_FAILURE(Pass(false));
    ASSERT_NE(ovenHmi->GetCacheReadNumber(), before) << "no read of the oven was asked";
    // The keep-alive is answered 1.2 s after the read was asked, past the read's row's due time.
    for (int i = 0; i < 12; ++i)
        ASSERT_NO_FATAL_FAILURE(Pass(false));
    const std::time_t heldFrom = platform::ToTimeT(clock.Now());
    oven->ReleaseHeldReplies();
    keepAlive.join();
    EXPECT_TRUE(ovenHmi->WaitCacheReady(kWaitMs));
    for (int i = 0; i < 30; ++i)
        ASSERT_NO_FATAL_FAILURE(Pass(true));
    const std::time_t last = platform::ToTimeT(clock.Now());
    std::vector<LoggedRow> rows = Rows();
    const std::string log = StopRun(rows);
    SCOPED_TRACE(Shown(rows, log));
    // Each row holds values the panels held in its own window (the run's first row's from its own
    // second), the oven's read that waited behind the keep-alive included.
    std::map<std::string, std::time_t> seconds = SecondsOf(first, last);
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("row " + rows[i].stamp);
        ASSERT_NO_FATAL_FAILURE(ExpectInItsWindow(rows, i, seconds));
    }
    // The rows go on after the wait, and every period is a row or counted.
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const LoggedRow& r) { return seconds[r.stamp] > heldFrom + 1; }));
    EXPECT_EQ(static_cast<int>(rows.size()) + runtest::SkippedInLog(log, Job(), "period"), static_cast<int>(last - first) + 1);
}

// Both panels slow (each read answered 1.4 s after its request went out, the next asked at the
// next tick), and one keep-alive the oven is slow to answer, sent between two of its reads: its
// next read's request goes out only once the keep-alive is answered, 1.7 s later. That read is
// answered at the oven's pace after its request, just past its row's deadline, as the press's read
// for that row is: its row is written as the others are, and so is every row after it whose
// reads were asked in its window.
TEST_P(ReadBehindKeepAlive, SlowPanelsRowsGoOnAfterOneReadWaitedBehindIt)
{
    SlowPanel slow[] = {{press, pressHmi}, {oven, ovenHmi}};
    for (SlowPanel& panel : slow)
        panel.Arm();
    const std::time_t first = platform::ToTimeT(clock.Now());
    MakeRun().RunLinkages();
    ASSERT_TRUE(run->IsRunning()) << (ui.MessageCount() ? ui.Messages()[0].text : "");
    const auto pass = [&] {
        clock.Advance(static_cast<uint32_t>(kStepMs));
        feed.Next();
        ASSERT_TRUE(timers.Fire(timerId));
        if (table) {
            ASSERT_TRUE(table->WaitRowsWritten(kWaitMs));
        }
        for (SlowPanel& panel : slow)
            ASSERT_NO_FATAL_FAILURE(panel.SeeTo());
    };
    for (int i = 0; i < 400 && slow[1].reads.size() < 4; ++i)
        ASSERT_NO_FATAL_FAILURE(pass());
    ASSERT_EQ(slow[1].reads.size(), 4u);
    // Between two of the oven's reads: its next read waits behind the keep-alive.
    ASSERT_FALSE(ovenHmi->IsCacheReading());
    ASSERT_NO_FATAL_FAILURE(slow[1].SendKeepAlive());
    for (int i = 0; i < 300; ++i)
        ASSERT_NO_FATAL_FAILURE(pass());
    ASSERT_FALSE(slow[1].keepAliveSentMs);
    const std::time_t last = platform::ToTimeT(clock.Now());
    std::vector<LoggedRow> rows = Rows();
    for (SlowPanel& panel : slow)
        if (panel.sentMs) {
            panel.sim->ReleaseHeldReplies();
            panel.hmi->WaitCacheReady(kWaitMs);
        }
    run->OnStop();
    if (table)
        rows = Rows();
    const std::string log = RpcLog();

    std::string seen;
    for (const LoggedRow& row : rows)
        seen += row.stamp + " " + std::to_string(row.press) + " " + std::to_string(row.oven) + "\n";
    for (const SlowPanel& panel : slow) {
        seen += "reads:";
        for (const auto& [sent, answered] : panel.reads)
            seen += " " + std::to_string(sent % 100000) + "-" + std::to_string(answered % 100000);
        seen += "\n";
    }
    SCOPED_TRACE("rows:\n" + seen + "log:\n" + log);
    std::map<std::string, std::time_t> seconds;
    for (std::time_t t = first; t <= last + 1; ++t)
        seconds[StampOf(t)] = t;
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("row " + rows[i].stamp);
        ASSERT_EQ(seconds.count(rows[i].stamp), 1u);
        const int64_t due = static_cast<int64_t>(seconds[rows[i].stamp]) * 1000;
        const int64_t from = i == 0 ? due : due - 1000;
        EXPECT_TRUE(feed.HeldWithin(rows[i].press, from, from + 1000)) << "press " << rows[i].press;
        EXPECT_TRUE(feed.HeldWithin(rows[i].oven, from, from + 1000)) << "oven " << rows[i].oven;
    }
    // Each period both panels' reads were asked in (all answered at their pace) is a row, the one
    // the read behind the keep-alive was asked in among them (the run's first aside, which is of
    // its own second, and the last, still waiting at the end).
    const int64_t behindMs = slow[1].reads.at(4).first;
    bool behindChecked = false;
    for (std::time_t t = first + 2; t < last - 1; ++t) {
        const int64_t due = static_cast<int64_t>(t) * 1000;
        if (!std::all_of(std::begin(slow), std::end(slow),
                         [due](const SlowPanel& panel) { return panel.AskedIn(due - 1000, due) != nullptr; }))
            continue;
        behindChecked = behindChecked || (behindMs >= due - 1000 && behindMs < due);
        EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const LoggedRow& r) { return r.stamp == StampOf(t); }))
            << "no row " << StampOf(t);
    }
    EXPECT_TRUE(behindChecked);
    EXPECT_EQ(static_cast<int>(rows.size()) + runtest::SkippedInLog(log, Job(), "period"), static_cast<int>(last - first) + 1);
}

// A healthy press beside a slow oven (each read answered 1.5 s after its request went out), and
// one keep-alive the oven answers 1.7 s late, sent between two of its reads: its next read, asked
// after the row, sends its request only after the period after that row has fallen due. Neither
// that row nor the period after it has a read of the oven in its window; every period the oven's
// request went out in, early enough to be answered by the next due time, is a row, the first after
// the wait among them, and holds values of its own window (the press's too, read again in it).
TEST_P(ReadBehindKeepAlive, RowsBesideAHealthyPanelGoOnAfterASlowReadWaitedBehindIt)
{
    SlowPanel slow(oven, ovenHmi);
    slow.paceMs = 1500;
    slow.Arm();
    const std::time_t first = platform::ToTimeT(clock.Now());
    MakeRun().RunLinkages();
    ASSERT_TRUE(run->IsRunning()) << (ui.MessageCount() ? ui.Messages()[0].text : "");
    const auto pass = [&] {
        clock.Advance(static_cast<uint32_t>(kStepMs));
        ASSERT_NO_FATAL_FAILURE(FeedAndTick());
        ASSERT_NO_FATAL_FAILURE(slow.SeeTo());
    };
    for (int i = 0; i < 400 && slow.reads.size() < 4; ++i)
        ASSERT_NO_FATAL_FAILURE(pass());
    ASSERT_EQ(slow.reads.size(), 4u);
    ASSERT_FALSE(ovenHmi->IsCacheReading());
    ASSERT_NO_FATAL_FAILURE(slow.SendKeepAlive());
    for (int i = 0; i < 150; ++i)
        ASSERT_NO_FATAL_FAILURE(pass());
    ASSERT_FALSE(slow.keepAliveSentMs);
    const std::time_t last = platform::ToTimeT(clock.Now());
    std::vector<LoggedRow> rows = Rows();
    if (slow.sentMs) {
        oven->ReleaseHeldReplies();
        ovenHmi->WaitCacheReady(kWaitMs);
    }
    const std::string log = StopRun(rows);
    std::string shown = "oven reads:";
    for (const auto& [sent, answered] : slow.reads)
        shown += " " + std::to_string(sent % 100000) + "-" + std::to_string(answered % 100000);
    SCOPED_TRACE(shown + "\n" + Shown(rows, log));
    const std::map<std::string, std::time_t> seconds = SecondsOf(first, last);
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("row " + rows[i].stamp);
        ASSERT_NO_FATAL_FAILURE(ExpectInItsWindow(rows, i, seconds));
    }
    const int64_t behindMs = slow.reads.at(4).first;
    bool behindChecked = false;
    // The run's first two periods aside, and the last, still waiting at the end.
    for (const auto& [sent, answered] : slow.reads) {
        const std::time_t period = static_cast<std::time_t>(sent / 1000 + 1);
        if (period < first + 2 || period >= last - 1 || answered >= static_cast<int64_t>(period + 1) * 1000)
            continue;
        behindChecked = behindChecked || sent >= behindMs;
        EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const LoggedRow& r) { return r.stamp == StampOf(period); }))
            << "no row " << StampOf(period);
    }
    EXPECT_TRUE(behindChecked);
    EXPECT_EQ(static_cast<int>(rows.size()) + runtest::SkippedInLog(log, Job(), "period"), static_cast<int>(last - first) + 1);
}

INSTANTIATE_TEST_SUITE_P(Loggers, ReadBehindKeepAlive,
                         ::testing::Combine(::testing::Values(Logger::SqliteTable, Logger::Sheet),
                                            ::testing::Values(kCases[0])),
                         [](const ::testing::TestParamInfo<std::tuple<Logger, HeldCase>>& info) {
                             return std::get<0>(info.param) == Logger::Sheet ? "Sheet" : "SqliteTable";
                         });

std::string CaseName(const ::testing::TestParamInfo<std::tuple<Logger, HeldCase>>& info)
{
    const char* logger[] = {"SqliteTable", "PostgresTable", "Sheet"};
    return std::string(logger[static_cast<int>(std::get<0>(info.param))]) + "_" + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Loggers, LateAnswer,
                         ::testing::Combine(::testing::Values(Logger::SqliteTable, Logger::PostgresTable, Logger::Sheet),
                                            ::testing::ValuesIn(kCases)),
                         CaseName);

} // namespace
