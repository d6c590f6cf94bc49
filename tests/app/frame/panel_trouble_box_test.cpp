// What the window's box calls a panel's trouble during a run, against the hmisim program stopped
// and continued with signals on the test clock: a panel that answers nothing is away (the run log
// says so) and never shown as too slow, and a slow stretch of the same panel later in the run
// still gets its one box.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "app/main_frame.h"
#include "hmi/rpc_message.h"
#include "linkages/database/db_rpc.h"
#include "platform/clock.h"
#include "platform/daily_log.h"
#include "tests/app/frame/database_frame_fixture.h"
#include "tests/support/frame_linkage_parts.h"
#include "tests/support/hmisim_program.h"

namespace frametest {
namespace {

constexpr const char* kDegrees = "Oven:W[UNSIGNED%5.0|$200]";

class PanelTroubleBox : public DatabaseRoad {
protected:
    void SetUp() override
    {
        RegisterLinkageKinds();
        AddDsn("trouble");
        Sql("CREATE TABLE \"OvenLog\" (\"Stamp\" VARCHAR(40), \"Degrees\" INTEGER)");
        port = testsupport::FreeTcpPort();
        oven.emplace(std::vector<std::string>{"--port", std::to_string(port), "--password", kPassword});
        ASSERT_TRUE(oven->Started());
        ASSERT_NE(oven->ReadUntil("serving on").find("serving on"), std::string::npos);
        auto line = DbLinkage("Line");
        line->AddHmi(testsupport::LoopbackHmi("Oven", port, kPassword));
        dbtest::AddTable(*line, "OvenLog", kTrgPeriodic)->SetScanTime(1000);
        dbtest::AddItem(*line, "Oven", "OvenLog", 1, kDegrees);
        const std::string path = (dir / "trouble.tdx").string();
        ASSERT_EQ(SaveProjectFile(path, std::move(line)), 1);
        ShowFrame();
        ASSERT_TRUE(frame->OpenProjectFile(path));
        hmi = Line().GetHmi(0);
        logFrom = RunLog().size();
    }
    void TearDown() override
    {
        // A stopped panel would hold the close notices of the linkage's end.
        if (oven && stopped)
            oven->Continue();
        DatabaseRoad::TearDown();
    }

    CDBRpc& Line() { return *dynamic_cast<CDBRpc*>(app.GetLinkage(0)); }

    // 100 ms of the test clock: the run's tick, the rows it wrote and what it posted to the
    // window. A read of the running panel is waited for; one of the stopped panel is left going
    // until its time-out has passed on the test clock, then waited for as it ends unanswered.
    void Step()
    {
        clock.Advance(100);
        ASSERT_TRUE(frame->Timers().Fire(CRunControl::TimerIdOf(kLinkageDatabase)));
        if (Line().PendingRows() > 0) {
            ASSERT_TRUE(Line().WaitRowsWritten(kWaitMs));
        }
        if (hmi->IsCacheReading() && (!stopped || hmi->GetCurrentReadLengthMs() > static_cast<int64_t>(kRpcTimeout)))
            hmi->WaitCacheReady(kWaitMs);
        if (hmi->IsDisconnected())
            hmi->IsReconnectDone(kWaitMs);
        Pump();
    }
    void Steps(int count)
    {
        for (int i = 0; i < count; ++i)
            ASSERT_NO_FATAL_FAILURE(Step());
    }
    void Stop()
    {
        ASSERT_TRUE(oven->Stop());
        stopped = true;
    }
    void Continue()
    {
        ASSERT_TRUE(oven->Continue());
        stopped = false;
    }
    // A slow link made of the stopped panel: each read is let through once it has taken
    // `replyMs` of the test clock, the clock standing while its answer comes.
    void SlowSteps(int count, int64_t replyMs)
    {
        ASSERT_NO_FATAL_FAILURE(Stop());
        for (int i = 0; i < count; ++i) {
            ASSERT_NO_FATAL_FAILURE(Step());
            if (hmi->IsCacheReading() && hmi->GetCurrentReadLengthMs() >= replyMs) {
                ASSERT_NO_FATAL_FAILURE(Continue());
                ASSERT_TRUE(hmi->WaitCacheReady(kWaitMs));
                ASSERT_NO_FATAL_FAILURE(Stop());
            }
        }
        ASSERT_NO_FATAL_FAILURE(Continue());
    }
    // The boxes shown so far whose text holds `part`.
    std::vector<std::string> Shown(const std::string& part) const
    {
        std::vector<std::string> out;
        for (const auto& message : ui.Messages())
            if (message.text.find(part) != std::string::npos)
                out.push_back(message.text);
        return out;
    }
    // The run log's day file, from where it was at the start: a test before may have written it.
    std::string RunLog() const
    {
        const std::string text = testsupport::ReadFile(platform::DailyLogPath("Rpc", platform::LocalTime()));
        return text.substr(std::min(logFrom, text.size()));
    }
    std::string Node() const { return "HMI[Oven][127.0.0.1:" + std::to_string(port) + "]"; }

    platform::FakeClock clock;
    platform::ScopedClock scopedClock{clock};
    std::optional<testsupport::HmisimProgram> oven;
    uint16_t port = 0;
    CHmi* hmi = nullptr;
    bool stopped = false;
    size_t logFrom = 0;
};

// The oven answers nothing for its read time-out and more (SIGSTOP), then again (SIGCONT): the
// run log says its periods were skipped while it was away, and no box calls it too slow, though
// the read under way took more than the period long before the time-out. Later its reads take
// 1.2 s against the 1 s period: that stretch is shown, once, in the same words as the run log.
TEST_F(PanelTroubleBox, AHungPanelIsAwayNotTooSlowAndALaterSlowStretchGetsItsBox)
{
    ASSERT_TRUE(StartRun());
    ASSERT_NO_FATAL_FAILURE(Steps(30));
    ASSERT_FALSE(Query("SELECT * FROM \"OvenLog\"").empty());

    ASSERT_NO_FATAL_FAILURE(Stop());
    int hung = 0;
    for (; hung < 100 && !hmi->IsDisconnected(); ++hung)
        ASSERT_NO_FATAL_FAILURE(Step());
    ASSERT_TRUE(hmi->IsDisconnected()) << "away once the read's time-out passed";
    EXPECT_GE(hung, 30);
    ASSERT_NO_FATAL_FAILURE(Steps(10));
    ASSERT_NO_FATAL_FAILURE(Continue());
    // The keep-alive pass connects again some 20 s after the connection was lost.
    for (int i = 0; i < 400 && hmi->IsDisconnected(); ++i)
        ASSERT_NO_FATAL_FAILURE(Step());
    ASSERT_FALSE(hmi->IsDisconnected());
    ASSERT_NO_FATAL_FAILURE(Steps(30));

    EXPECT_EQ(Shown("answers too slowly"), std::vector<std::string>{}) << "nothing too slow about a hang";
    const std::string log = RunLog();
    EXPECT_NE(log.find("Table [OvenLog]: "), std::string::npos) << log;
    EXPECT_NE(log.find(" periods skipped while " + Node() + " was away"), std::string::npos) << log;
    EXPECT_EQ(log.find(" answers too slowly"), std::string::npos) << log;

    ASSERT_NO_FATAL_FAILURE(SlowSteps(100, 1200));
    ASSERT_NO_FATAL_FAILURE(Steps(30));
    const std::vector<std::string> slow = Shown("answers too slowly");
    ASSERT_EQ(slow.size(), 1u) << RunLog();
    EXPECT_TRUE(slow[0].starts_with("Table [OvenLog]: " + Node() +
                                    " answers too slowly for the 1 s period: one read takes 1.2 s."))
        << slow[0];
    // The slow stretch is not an outage: no box of the run names the panel away.
    EXPECT_EQ(Shown("away"), std::vector<std::string>{});
    frame->Run().OnStop();
    EXPECT_NE(RunLog().find(Node() + " answers too slowly for the 1 s period: one read takes 1.2 s"),
              std::string::npos)
        << RunLog();
}

} // namespace
} // namespace frametest
