// The fixture of the run-control tests: an application with a project built in code, simulated
// HMIs on loopback, the test clock, recorded message boxes, hand-fired timers and run control.
#pragma once
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "run/run_control.h"
#include "run/telvium_app.h"
#include "platform/clock.h"
#include "platform/daily_log.h"
#include "platform/ui_hooks.h"
#include "tests/run/run_test_support.h"
#include "tests/support/test_support.h"
#include "tools/hmisim/hmi_simulator.h"

namespace runtest {

inline constexpr const char* kPassword = "1234";
inline constexpr uint32_t kWaitMs = 10000;

// Steps of the PC clock that a periodic job of 5 s rides out, with the times of the rows it
// writes in the period after the step, counted from the stepped time: set back, the job starts
// its period again from the new time; set forward, it is due at once.
struct ClockStep {
    std::time_t seconds;
    std::vector<std::time_t> rowsAfter;
};
inline const std::vector<ClockStep> kClockSteps = {{-3600, {5}}, {-86400, {5}}, {3600, {0, 5}}};

// Sets the clock by the step, with the run log of the day it is set to emptied so that only the
// step's own lines are in it. The stepped time.
inline std::time_t StepClock(platform::FakeClock& clock, const ClockStep& step)
{
    const std::time_t at = platform::ToTimeT(clock.Now()) + step.seconds;
    std::filesystem::remove(platform::DailyLogPath("Rpc", platform::FromTimeT(at)));
    clock.SetNow(platform::FromTimeT(at));
    return at;
}

// A step is told in one line of the run log, with how far and which way.
inline void ExpectClockStepTold(const std::string& log, const std::string& linkage, const ClockStep& step)
{
    const std::string back = "Linkage [" + linkage + "]: the PC clock went back by ";
    const std::string forward = "Linkage [" + linkage + "]: the PC clock went forward by ";
    const std::string& told = step.seconds < 0 ? back : forward;
    EXPECT_EQ(log.find(step.seconds < 0 ? forward : back), std::string::npos) << log;
    EXPECT_NE(log.find(told + std::to_string(step.seconds < 0 ? -step.seconds : step.seconds) + " s;"), std::string::npos)
        << log;
    EXPECT_EQ(log.find(told, log.find(told) + 1), std::string::npos) << "told once: " << log;
}

// How a panel goes away in the tests of the rows around its outage: its connection drops (the
// simulator stops, and starts again on its port), or it hangs with its connections open and
// answers nothing for longer than its time-out (a stopped process, a path that drops packets).
enum class Outage { kDropped, kHung };

// The ticks of the outage tests, 100 ms apart on the test clock. After each tick the reads it
// started are waited for, and a reconnect attempt too: the clock stands while they run, so that
// their own time-outs see no time pass that did not. A hung panel's read ends only once the
// clock has passed its time-out: it is waited for from then on, counted from the tick at which the
// panel held its request.
class OutageTicks {
public:
    OutageTicks(platform::FakeClock& clock, ManualTimers& timers, int timerId,
                std::initializer_list<std::pair<CHmi*, const hmisim::HmiSimulator*>> panels)
        : clock_(clock), timers_(timers), timerId_(timerId)
    {
        for (const auto& [hmi, sim] : panels)
            panels_.push_back({hmi, sim, std::nullopt});
    }
    void Ticks(int count)
    {
        for (int step = 0; step < count; ++step) {
            clock_.Advance(100);
            ASSERT_TRUE(timers_.Fire(timerId_));
            for (Panel& panel : panels_)
                WaitFor(panel);
        }
    }
    // The linkage's 5 s period.
    void Period() { Ticks(50); }

private:
    struct Panel {
        CHmi* hmi;
        const hmisim::HmiSimulator* sim;
        std::optional<uint32_t> readSeen; // the tick that first saw a hung panel's read under way
    };
    static constexpr uint32_t kSpareMs = 300;
    static constexpr uint32_t kPollMs = 20;
    void WaitFor(Panel& panel)
    {
        CHmi& hmi = *panel.hmi;
        if (!hmi.IsCacheReading()) {
            panel.readSeen.reset();
        } else if (!panel.sim->IsHung()) {
            hmi.WaitCacheReady(kWaitMs);
        } else if (!panel.readSeen) {
            // Counted once the panel holds the request: the read's time-out starts as it is sent.
            panel.sim->WaitForHeldReplies(1, kWaitMs);
            panel.readSeen = platform::TickCount();
        } else if (platform::TickCount() - *panel.readSeen > kRpcTimeout + kSpareMs) {
            // Until the read ends, or the keep-alive (whose call the read may have waited for)
            // finds the panel away first.
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
            while (hmi.IsCacheReading() && !hmi.IsDisconnected() && std::chrono::steady_clock::now() < until)
                hmi.WaitCacheReady(kPollMs);
        }
        if (hmi.IsDisconnected() && !panel.sim->IsHung())
            hmi.IsReconnectDone(kWaitMs);
    }

    platform::FakeClock& clock_;
    ManualTimers& timers_;
    int timerId_;
    std::vector<Panel> panels_;
};

// The panel of `sim` goes away; periods go by until `hmi` is seen away (at most three). A read
// under way when the connection drops ends before the clock moves: the outage starts at the drop
// however fast the reader sees it, and so does the wait before the first reconnect attempt.
inline void GoAwayUntilAway(Outage outage, hmisim::HmiSimulator& sim, CHmi& hmi, const std::function<void()>& period)
{
    if (outage == Outage::kDropped) {
        sim.Stop();
        if (hmi.IsCacheReading())
            hmi.WaitCacheReady(kWaitMs);
    } else {
        sim.SetHung(true);
    }
    for (int i = 0; i < 3 && !hmi.IsDisconnected(); ++i)
        ASSERT_NO_FATAL_FAILURE(period());
    ASSERT_TRUE(hmi.IsDisconnected());
}

// The panel answers again (started on `port`, or no longer hung, with what it held let go);
// periods go by until `hmi` is back, then two more.
inline void ComeBackUntilBack(Outage outage, hmisim::HmiSimulator& sim, uint16_t port, const CHmi& hmi,
                              const std::function<void()>& period)
{
    if (outage == Outage::kDropped) {
        ASSERT_TRUE(sim.Start(port));
    } else {
        sim.SetHung(false);
        sim.ReleaseHeldReplies();
    }
    for (int i = 0; i < 12 && hmi.IsDisconnected(); ++i)
        ASSERT_NO_FATAL_FAILURE(period());
    ASSERT_FALSE(hmi.IsDisconnected());
    ASSERT_NO_FATAL_FAILURE(period());
    ASSERT_NO_FATAL_FAILURE(period());
}

// The panel of `sim` holds the answer to its next read, the one ahead of the period's row, while
// `tick` runs the 50 ticks (100 ms apart) up to the row; then the read's time-out passes and the
// read ends unanswered after the tick that made the row due: `hmi` is away with its row due.
inline void ReadUnansweredAfterTheRowFellDue(hmisim::HmiSimulator& sim, CHmi& hmi, platform::FakeClock& clock,
                                             const std::function<void()>& tick)
{
    sim.InjectFault(hmisim::Fault{hmisim::FaultKind::DelayReply, kRpcReadBlock, 0});
    for (int step = 0; step < 50; ++step) {
        clock.Advance(100);
        ASSERT_NO_FATAL_FAILURE(tick());
    }
    ASSERT_TRUE(hmi.IsCacheReading()) << "the due row waits for the read";
    ASSERT_TRUE(sim.WaitForHeldReplies(1, kWaitMs));
    clock.Advance(kRpcTimeout + 100);
    EXPECT_FALSE(hmi.WaitCacheReady(kWaitMs));
    ASSERT_TRUE(hmi.IsDisconnected());
}

// A panel on a slow link, on the test clock: each request of its reads is answered `replyMs` after
// it was asked, as the ticks move the clock on, and the read's next request is asked then; the
// values are those of the moment each was asked.
class SlowPanel {
public:
    SlowPanel(hmisim::HmiSimulator& sim, CHmi& hmi, uint32_t replyMs)
        : SlowPanel(sim, hmi, [replyMs] { return replyMs; })
    {
    }
    // Each read's answers take what `nextReplyMs` gives for it.
    SlowPanel(hmisim::HmiSimulator& sim, CHmi& hmi, std::function<uint32_t()> nextReplyMs)
        : sim_(sim), hmi_(hmi), nextReplyMs_(std::move(nextReplyMs))
    {
        Hold();
    }
    // After a tick that moved the clock on by `ms`: the answer to a request asked `replyMs` ago
    // comes (the read's next request is waited for, or the read, so that the next tick finds it
    // asked or done).
    void AfterTick(uint32_t ms)
    {
        if (!hmi_.IsCacheReading())
            return;
        if (hmi_.GetCacheReadNumber() != number_) {
            number_ = hmi_.GetCacheReadNumber();
            heldMs_ = 0;
            answered_ = 0;
            replyMs_ = nextReplyMs_();
            // The request is taken (its values read) at the moment it was asked, not later.
            ASSERT_TRUE(sim_.WaitForHeldReplies(1, kWaitMs));
            return;
        }
        heldMs_ += ms;
        if (heldMs_ < replyMs_)
            return;
        // Armed before the release: whatever the panel is asked next waits in its turn.
        const size_t held = sim_.RepliesHeldSoFar();
        Hold();
        sim_.ReleaseHeldReplies();
        if (++answered_ < RequestsPerRead()) {
            ASSERT_TRUE(sim_.WaitForRepliesHeldSoFar(held + 1, kWaitMs));
            heldMs_ = 0;
            return;
        }
        hmi_.WaitCacheReady(kWaitMs);
        ASSERT_FALSE(hmi_.IsCacheReading());
    }

private:
    void Hold()
    {
        hmisim::Fault fault{hmisim::FaultKind::DelayReply, kRpcReadBlock, 0};
        fault.fromRequest = true;
        sim_.InjectFault(fault);
    }
    // The requests one read makes: its blocks, then each item read alone.
    size_t RequestsPerRead() const
    {
        size_t requests = static_cast<size_t>(hmi_.GetWordReadRequestCount() + hmi_.GetBitReadRequestCount());
        const auto alone = [](const tagXCell* item) {
            return item && !item->place && item->header && item->header->command == kRpcReadBlock &&
                   !IsEdgeCondition(item->conditionKind);
        };
        for (int i = 0; i < hmi_.GetConditionItemCount(); ++i)
            requests += alone(hmi_.GetConditionItem(i)) && hmi_.GetConditionItem(i)->condition ? 1 : 0;
        for (int i = 0; i < hmi_.GetMemoryItemCount(); ++i)
            requests += alone(hmi_.GetMemoryItem(i)) && !hmi_.GetMemoryItem(i)->condition ? 1 : 0;
        return requests;
    }

    hmisim::HmiSimulator& sim_;
    CHmi& hmi_;
    std::function<uint32_t()> nextReplyMs_;
    uint32_t replyMs_ = 0;
    uint32_t number_ = 0;
    uint32_t heldMs_ = 0;
    size_t answered_ = 0;
};

// A panel slow to answer the Run's firmware check: `panel` holds that answer while `during` runs on
// a thread of its own, then lets it go; `run` (the Run, on this thread) waits for it meanwhile.
// What `during` returned, false when the check never came.
inline bool WhileFirmwareCheckHeld(hmisim::HmiSimulator& panel, const std::function<void()>& run,
                                   const std::function<bool()>& during)
{
    panel.InjectFault(hmisim::Fault{hmisim::FaultKind::DelayReply, kRpcFirmware, 0});
    bool done = false;
    std::thread helper([&] {
        if (panel.WaitForHeldReplies(1, kWaitMs))
            done = during();
        panel.ReleaseHeldReplies();
    });
    run();
    helper.join();
    return done;
}

// Listens on the loopback port, as another program holding it would.
inline void HoldPort(uint16_t port, int& holder)
{
    holder = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(holder, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(holder, 1), 0);
}

// The values both panels are fed in the tests of the rows around a hang: each step's values tell
// when they were read. Ticks are the test clock's.
class SteppedFeed {
public:
    SteppedFeed(platform::FakeClock& clock, std::function<void(uint16_t step)> feed)
        : clock_(clock), feed_(std::move(feed))
    {
    }
    // The panels take the next step's values now.
    void Next()
    {
        feed_(static_cast<uint16_t>(fedAt_.size()));
        fedAt_.push_back(clock_.Tick());
    }
    // Whether the panels held `step` at some moment of [from, to).
    bool HeldWithin(int step, int64_t from, int64_t to) const
    {
        if (step < 0 || static_cast<size_t>(step) >= fedAt_.size())
            return false;
        const size_t at = static_cast<size_t>(step);
        return fedAt_[at] < to && (at + 1 == fedAt_.size() || fedAt_[at + 1] > from);
    }

private:
    platform::FakeClock& clock_;
    std::function<void(uint16_t)> feed_;
    std::vector<int64_t> fedAt_;
};

// The test clock's tick at the start of each whole second from `first` to `last`, by the stamp text
// `text` gives a second: a row's stamp tells when its period fell due.
inline std::map<std::string, int64_t> TicksOfStamps(platform::FakeClock& clock, std::time_t first, std::time_t last,
                                                    const std::function<std::string(std::time_t)>& text)
{
    const platform::SystemTime now = clock.Now();
    const int64_t secondTick = static_cast<int64_t>(clock.Tick()) - now.wMilliseconds;
    const std::time_t second = platform::ToTimeT(now);
    std::map<std::string, int64_t> ticks;
    for (std::time_t t = first; t <= last; ++t)
        ticks[text(t)] = secondTick + static_cast<int64_t>(t - second) * 1000;
    return ticks;
}

// What the run log counts as skipped for a job ("Table [LineLog]", "Sheet [Data]"): the sum of
// its lines' numbers of `what` ("period", "trigger").
inline int SkippedInLog(const std::string& log, const std::string& job, const std::string& what)
{
    int sum = 0;
    const std::string head = job + ": ";
    for (size_t at = log.find(head); at != std::string::npos; at = log.find(head, at + 1)) {
        const size_t number = at + head.size();
        const size_t word = log.find(' ', number);
        if (word != std::string::npos && log.compare(word + 1, what.size(), what) == 0)
            sum += std::atoi(log.c_str() + number);
    }
    return sum;
}

class RecordingQuestions : public RunQuestions {
public:
    bool AskHmiPasswords(const std::vector<CHmi*>& hmis) override
    {
        ++passwordQuestions;
        asked = hmis.size();
        return cancelPasswords ? false : RunQuestions::AskHmiPasswords(hmis);
    }
    bool ShowRecipeTranslation(CCRpc&) override { return !cancelTranslation; }
    int passwordQuestions = 0;
    size_t asked = 0;
    bool cancelPasswords = false;
    bool cancelTranslation = false;
};

class RecordingPrompt : public HmiPromptWindow {
public:
    void UpdateHmiList(int list, int action, const std::string& name, const std::string& ip, uint16_t port) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(std::to_string(list) + "/" + std::to_string(action) + " " + name + " " + ip + ":" +
                        std::to_string(port));
    }
    std::vector<std::string> Calls()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }
    std::mutex mutex;
    std::vector<std::string> calls;
};

// The recorder of message boxes whose pump can also deliver what the user clicked meanwhile: the
// step given to AtNextPump runs inside the next pump, once, as the window messages of those clicks
// would be handled by the pump's message loop.
class PumpingUiHooks : public platform::RecordingUiHooks {
public:
    void PumpMessages() override
    {
        RecordingUiHooks::PumpMessages();
        if (auto step = std::exchange(atNextPump_, nullptr))
            step();
    }
    void AtNextPump(std::function<void()> step) { atNextPump_ = std::move(step); }

private:
    std::function<void()> atNextPump_;
};

class RecordingWindow : public RunWindow {
public:
    void HideToTray() override { ++hidden; }
    void ShowBusyWindow(bool show) override
    {
        busy += show ? 1 : 0;
        if (show && onBusyShown)
            onBusyShown();
    }
    void ShowProgress(const std::string& text, bool show) override
    {
        if (show)
            progressTexts.push_back(text);
        progressShown = show;
        if (show && onProgressShown)
            onProgressShown();
    }
    // Cancel is clicked at the first look when cancelProgress is set.
    bool IsProgressCancelled() override { return cancelProgress; }
    void ShowRuntimeMessages(bool show) override { messagesShown = show; }
    HmiPromptWindow* RuntimeMessageWindow() override { return &prompt; }
    int hidden = 0;
    int busy = 0;
    bool messagesShown = true;
    std::vector<std::string> progressTexts;
    bool progressShown = false;
    bool cancelProgress = false;
    // What happens as the busy window with Cancel comes up (while its wait has begun).
    std::function<void()> onProgressShown;
    // What happens as the stop's busy window comes up (its events are handled then).
    std::function<void()> onBusyShown;
    RecordingPrompt prompt;
};

class RunFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test reads its own lines of the day's logs.
        std::filesystem::remove(RpcLogPath());
        std::filesystem::remove(TriggerLogPath());
    }
    void TearDown() override
    {
        run.reset();
        app.CloseProjectLinkages();
        for (auto& sim : sims)
            sim->Stop();
        CHmi::SetLocalHostPortNum(CHmi::kDefaultPort);
    }

    hmisim::HmiSimulator& StartSim()
    {
        sims.push_back(std::make_unique<hmisim::HmiSimulator>());
        hmisim::HmiSimulator& sim = *sims.back();
        sim.SetPassword(kPassword);
        // A port no other socket is given meanwhile: a test may stop the panel and start it again.
        EXPECT_TRUE(sim.Start(testsupport::FreeTcpPort()));
        return sim;
    }
    CRunTestLinkage* AddLinkage(const std::string& name, int kind, int active = 1)
    {
        return runtest::AddAppLinkage<CRunTestLinkage>(app, name, kind, active);
    }
    CHmi* AddHmi(CRunTestLinkage& linkage, const std::string& name, const hmisim::HmiSimulator& sim)
    {
        CHmi* hmi = linkage.Add(name, "127.0.0.1", sim.Port());
        hmi->SetPassword(kPassword);
        return hmi;
    }
    // The most common project: the linkage "Line" of the database kind on the HMI "Press" of a
    // new simulator.
    CRunTestLinkage* LineOnPress(hmisim::HmiSimulator*& sim)
    {
        sim = &StartSim();
        CRunTestLinkage* line = AddLinkage("Line", kLinkageDatabase);
        AddHmi(*line, "Press", *sim);
        return line;
    }
    CRunControl& MakeRun()
    {
        app.SetLocalHostPortNum(testsupport::FreeTcpPort());
        run = std::make_unique<CRunControl>(app, timers, &questions, &window);
        run->SetServerAddress("127.0.0.1");
        return *run;
    }
    // One tick of the kind, then the wait for the reads it started, so the next tick finds them in.
    void Tick(int kind)
    {
        timers.Fire(CRunControl::TimerIdOf(kind));
        if (CCRpc* linkage = app.GetActiveLinkageOfKind(kind))
            for (int i = 0; i < linkage->GetHmiCount(); ++i)
                linkage->GetHmi(i)->WaitCacheReady(kWaitMs);
    }
    // Whether something listens on the project's port on loopback.
    bool ServerAccepts() const
    {
        CRpcClient client;
        const bool connected = client.Connect(app.GetLocalHostPortNum(), "127.0.0.1") == 1;
        client.CTcpClientSocket::Close();
        return connected;
    }
    static std::filesystem::path RpcLogPath() { return platform::DailyLogPath("Rpc", platform::LocalTime()); }
    static std::filesystem::path TriggerLogPath() { return platform::DailyLogPath("TriggerCB", platform::LocalTime()); }
    static std::string RpcLog() { return testsupport::ReadFile(RpcLogPath()); }
    static std::string TriggerLog() { return testsupport::ReadFile(TriggerLogPath()); }
    static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
    std::vector<std::string> Captions() const { return testsupport::MessageCaptions(ui); }

    platform::FakeClock clock;
    platform::ScopedClock scopedClock{clock};
    PumpingUiHooks ui;
    platform::ScopedUiHooks scopedUi{ui};
    RecordingClockSetter setter;
    ScopedClockSetter scopedSetter{setter};
    ScopedRunKind excelKind{kLinkageExcel};
    ScopedRunKind databaseKind{kLinkageDatabase};
    ScopedRunKind imageKind{kLinkageImageTransfer};
    std::vector<std::unique_ptr<hmisim::HmiSimulator>> sims;
    CTelviumApp app;
    ManualTimers timers;
    RecordingQuestions questions;
    RecordingWindow window;
    std::unique_ptr<CRunControl> run;
};

} // namespace runtest
