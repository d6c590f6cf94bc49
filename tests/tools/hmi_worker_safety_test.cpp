// The HMI node's worker threads against a simulated HMI that holds its replies or never answers:
// stops re-entered from the user interface's pump, keep-alives and reads that get no answer, and
// a keep-alive pass over many reconnects that hang.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <span>
#include <thread>

#include "hmi/hmi.h"
#include "platform/clock.h"
#include "platform/daily_log.h"
#include "platform/ui_hooks.h"
#include "tests/hmi/cache_item_support.h"
#include "tests/linkage/test_linkage.h"
#include "tests/support/test_support.h"
#include "tools/hmisim/hmi_simulator.h"

using hmisim::Fault;
using hmisim::FaultKind;

namespace {

constexpr uint32_t kWaitMs = 10000;
constexpr const char* kPassword = "1234";

// Runs `onPump` for every turn of the user interface's queue, with the turn's number (1, 2, ...).
class PumpHooks : public platform::UiHooks {
public:
    void PumpMessages() override
    {
        const int turn = ++turns;
        if (onPump)
            onPump(turn);
    }
    int turns = 0;
    std::function<void(int)> onPump;
};

struct WorkerSafety : ::testing::Test {
    void SetUp() override
    {
        sim.SetPassword(kPassword);
        ASSERT_TRUE(sim.Start());
        node.SetIPAddress("127.0.0.1");
        node.SetPort(sim.Port());
        node.SetPassword(kPassword);
    }

    bool LogIn()
    {
        return node.GetRpcClient().Connect(sim.Port(), "127.0.0.1") == 1 && node.GetRpcClient().Login(kPassword) == 0;
    }

    // An item of the HMI's own memory read with a request of its own, holding `value`.
    void AddOwnItem(uint16_t value)
    {
        node.AddMemoryItem(hmitest::Item("$100", 1, kCellWord, 2));
        ASSERT_EQ(node.BuildCache(), 1);
        node.SetUseCache(1);
        const tagXCell* item = node.GetMemoryItem(0);
        ASSERT_TRUE(item->header);
        const uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
        sim.Memory().Write(MakeAddressRecord(std::span<const uint8_t>(item->packet.data(), kAddressRecordSize)), bytes);
    }

    // Waits until the simulator has seen a request of `command` (the thread is then in its call).
    bool AwaitCommand(uint32_t command)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        while (sim.RequestsFor(command).empty()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            sim.WaitForRequests(sim.Requests().size() + 1, 50);
        }
        return true;
    }

    std::string Log() const { return testsupport::ReadFile(platform::DailyLogPath("127.0.0.1", platform::LocalTime())); }

    platform::FakeClock clock;
    platform::ScopedClock scopedClock{clock};
    PumpHooks hooks;
    platform::ScopedUiHooks scopedHooks{hooks};
    hmisim::HmiSimulator sim;
    CHmi node;
    std::vector<uint16_t> buffer = std::vector<uint16_t>(4, 0xEEEE);
};

} // namespace

// A tick run inside the stop's pump stops the same thread again: both stops wait for the one
// thread, and neither frees it under the other.
TEST_F(WorkerSafety, AStopReEnteredFromThePumpWaitsForTheSameThread)
{
    struct Case {
        const char* name;
        uint32_t heldCommand;
        std::function<void(WorkerSafety&)> start;
        std::function<void(CHmi&)> stop;
    };
    const Case cases[] = {
        {"cache", kRpcReadBlock,
         [](WorkerSafety& t) {
             t.AddOwnItem(0x1234);
             t.node.SetValueBuffer(t.buffer.data(), t.buffer.size());
             ASSERT_TRUE(t.node.StartCacheThread());
         },
         [](CHmi& hmi) { hmi.StopCacheThread(); }},
        {"keep-alive", kRpcKeepAlive,
         [](WorkerSafety& t) {
             ASSERT_EQ(t.node.StartKeepAliveThread(), 1);
             t.clock.Advance(5001);
         },
         [](CHmi& hmi) { hmi.StopKeepAliveThread(); }},
        {"reconnect", kRpcLogin,
         [](WorkerSafety& t) {
             // The attempt is refused, so the node stays disconnected and its stop releases it.
             t.sim.SetPassword("9999");
             t.node.SetDisconnected(1);
             ASSERT_EQ(t.node.StartReconnectThread(), 1);
         },
         [](CHmi& hmi) { hmi.StopReconnectThread(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.heldCommand != kRpcLogin) {
            ASSERT_TRUE(LogIn());
        }
        sim.ClearRequests();
        sim.InjectFault(Fault{FaultKind::DelayReply, c.heldCommand, 0});
        c.start(*this);
        ASSERT_TRUE(AwaitCommand(c.heldCommand));

        int reentered = 0;
        hooks.turns = 0;
        hooks.onPump = [&](int turn) {
            if (turn == 1) {
                ++reentered;
                c.stop(node); // the inner stop pumps as well: its turn lets the reply go
            } else if (turn == 2) {
                sim.ReleaseHeldReplies();
            }
        };
        c.stop(node);
        hooks.onPump = nullptr;
        EXPECT_EQ(reentered, 1);
        EXPECT_GE(hooks.turns, 2);
        // Stopped and released: a second stop has nothing to wait for.
        const int turns = hooks.turns;
        c.stop(node);
        EXPECT_EQ(hooks.turns, turns);
        node.GetRpcClient().Close();
        sim.SetPassword(kPassword);
    }
}

// An HMI that takes the keep-alive and never answers is a lost connection, so the reconnect
// takes over.
TEST_F(WorkerSafety, AKeepAliveWithoutAnswerDisconnects)
{
    ASSERT_TRUE(LogIn());
    const size_t logged = Log().size();
    sim.InjectFault(Fault{FaultKind::DelayReply, kRpcKeepAlive, 0});
    ASSERT_EQ(node.StartKeepAliveThread(), 1);
    clock.Advance(5001);
    ASSERT_TRUE(AwaitCommand(kRpcKeepAlive));
    clock.Advance(5001); // the call's time-out passes
    node.StopKeepAliveThread();
    EXPECT_TRUE(node.IsDisconnected());
    EXPECT_TRUE(node.IsDisconnectedFor(0));
    EXPECT_NE(Log().find(", Keep alive failure\r\n", logged), std::string::npos);
    sim.ReleaseHeldReplies();
}

// A read that got no answer is not fresh data. One that nothing answered within its time-out (a
// hung panel, a path that drops packets) counts the HMI away, as a keep-alive without answer
// does: the reconnect takes over, and the pass after it reads again. One answered wrongly in time
// leaves the HMI connected, and its next pass reads again.
TEST_F(WorkerSafety, AReadWithoutAnswerIsNotReadyAndOneUnansweredInTimeCountsTheHmiAway)
{
    struct Case {
        const char* name;
        FaultKind fault;
        bool away;
    };
    for (const Case& c : {Case{"held past its time-out", FaultKind::DelayReply, true},
                          Case{"answered with another command", FaultKind::WrongCommand, false}}) {
        SCOPED_TRACE(c.name);
        sim.ClearRequests();
        CTestLinkage linkage;
        CHmi* hmi = linkage.Add("Press", "127.0.0.1", sim.Port());
        hmi->SetPassword(kPassword);
        hmi->AddMemoryItem(hmitest::Item("$100", 1, kCellWord, 2));
        ASSERT_EQ(hmi->BuildCache(), 1);
        hmi->SetUseCache(1);
        const tagXCell* item = hmi->GetMemoryItem(0);
        const uint8_t bytes[2] = {0x34, 0x12};
        sim.Memory().Write(MakeAddressRecord(std::span<const uint8_t>(item->packet.data(), kAddressRecordSize)), bytes);
        ASSERT_EQ(hmi->GetRpcClient().Connect(sim.Port(), "127.0.0.1"), 1);
        ASSERT_EQ(hmi->GetRpcClient().Login(kPassword), 0);
        uint16_t* words = linkage.Allocate(4);

        sim.InjectFault(Fault{c.fault, kRpcReadBlock, 0});
        ASSERT_EQ(linkage.StartCacheReads(), 1);
        ASSERT_TRUE(AwaitCommand(kRpcReadBlock));
        if (c.away)
            clock.Advance(5001); // the read's time-out passes
        EXPECT_FALSE(hmi->WaitCacheReady(kWaitMs));
        EXPECT_FALSE(hmi->IsCacheReady());
        EXPECT_EQ(hmi->IsDisconnected() != 0, c.away);
        EXPECT_EQ(words[2], 0);
        linkage.FinishCacheReads();
        sim.ReleaseHeldReplies();
        if (c.away) {
            // Reconnected 20 s after, as after a lost connection.
            clock.Advance(20000);
            linkage.KeepAliveHmis();
            ASSERT_TRUE(hmi->IsReconnectDone(kWaitMs));
            linkage.KeepAliveHmis();
            ASSERT_FALSE(hmi->IsDisconnected());
        }

        ASSERT_EQ(linkage.StartCacheReads(), 1);
        EXPECT_TRUE(hmi->WaitCacheReady(kWaitMs));
        EXPECT_EQ(words[2], 0x1234);
        EXPECT_EQ(sim.RequestsFor(kRpcReadBlock).size(), 2u);
        linkage.FinishCacheReads();
        EXPECT_FALSE(hmi->IsCacheReady());
        linkage.CloseHmis(-1);
    }
}

// The keep-alive pass looks at each reconnect without waiting for it: 100 attempts that hang in
// their log-in cost the pass next to nothing.
TEST_F(WorkerSafety, TheKeepAlivePassNeverWaitsForAReconnect)
{
    constexpr int kHmis = 100;
    CTestLinkage linkage;
    std::vector<CHmi*> hmis;
    for (int i = 0; i < kHmis; ++i) {
        CHmi* hmi = linkage.Add("HMI" + std::to_string(i), "127.0.0.1", sim.Port());
        hmi->SetPassword(kPassword);
        hmi->SetDisconnected(1);
        hmis.push_back(hmi);
        sim.InjectFault(Fault{FaultKind::DelayReply, kRpcLogin, 0});
    }
    clock.Advance(20000);
    EXPECT_EQ(linkage.KeepAliveHmis(), 1); // starts the attempts
    ASSERT_TRUE(sim.WaitForRequests(kHmis, kWaitMs));
    ASSERT_EQ(sim.RequestsFor(kRpcLogin).size(), static_cast<size_t>(kHmis));

    // Ten passes over the held attempts: waiting 10 ms on each would take ten seconds, cut short
    // only as the attempts' log-ins time out after 5 s. A fifth of that is still far more than the
    // passes cost on a loaded machine.
    constexpr int kPasses = 10;
    const auto start = std::chrono::steady_clock::now();
    for (int pass = 0; pass < kPasses; ++pass)
        EXPECT_EQ(linkage.KeepAliveHmis(), 1);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_LT(took.count(), kRpcTimeout / 5);

    // Let the attempts end (one that ended already may have been reaped by the pass).
    sim.ReleaseHeldReplies();
    for (CHmi* hmi : hmis)
        hmi->IsReconnectDone(kWaitMs);
    linkage.KeepAliveHmis();
    linkage.CloseHmis(-1);
}

namespace {

int ThreadCount()
{
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        (void)entry;
        ++count;
    }
    return count;
}

} // namespace

// Every node's keep-alives go out from one loop: twenty connected nodes add one thread at most,
// and each sends its keep-alive once its interval has passed, answered and connected still.
TEST_F(WorkerSafety, OneLoopSendsTheKeepAlivesOfEveryNode)
{
    constexpr int kHmis = 20;
    CTestLinkage linkage;
    for (int i = 0; i < kHmis; ++i) {
        CHmi* hmi = linkage.Add("HMI" + std::to_string(i), "127.0.0.1", sim.Port());
        ASSERT_EQ(hmi->GetRpcClient().Connect(sim.Port(), "127.0.0.1"), 1);
        ASSERT_EQ(hmi->GetRpcClient().Login(kPassword), 0);
    }
    sim.ClearRequests();
    const int before = ThreadCount();
    ASSERT_EQ(linkage.StartKeepAlives(), 1);
    EXPECT_LE(ThreadCount(), before + 1);
    clock.Advance(5001);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (sim.RequestsFor(kRpcKeepAlive).size() < static_cast<size_t>(kHmis) && std::chrono::steady_clock::now() < end)
        sim.WaitForRequests(sim.Requests().size() + 1, 50);
    EXPECT_EQ(sim.RequestsFor(kRpcKeepAlive).size(), static_cast<size_t>(kHmis));
    linkage.StopKeepAlives();
    EXPECT_EQ(ThreadCount(), before);
    for (int i = 0; i < kHmis; ++i)
        EXPECT_FALSE(linkage.GetHmi(i)->IsDisconnected()) << i;
    linkage.CloseHmis(-1);
}

// A panel that takes its keep-alive and does not answer holds no other node's connection: the
// other node's keep-alive is answered and its read goes through while the first still waits.
TEST_F(WorkerSafety, ASilentKeepAliveHoldsNoOtherNodeBack)
{
    hmisim::HmiSimulator silent;
    silent.SetPassword(kPassword);
    ASSERT_TRUE(silent.Start());
    CHmi quiet;
    quiet.SetIPAddress("127.0.0.1");
    quiet.SetPort(silent.Port());
    quiet.SetPassword(kPassword);
    ASSERT_EQ(quiet.GetRpcClient().Connect(silent.Port(), "127.0.0.1"), 1);
    ASSERT_EQ(quiet.GetRpcClient().Login(kPassword), 0);
    ASSERT_TRUE(LogIn());
    AddOwnItem(0x4321);
    silent.InjectFault(Fault{FaultKind::DelayReply, kRpcKeepAlive, 0});
    sim.ClearRequests();

    ASSERT_EQ(quiet.StartKeepAliveThread(), 1);
    ASSERT_EQ(node.StartKeepAliveThread(), 1);
    clock.Advance(5001);
    ASSERT_TRUE(AwaitCommand(kRpcKeepAlive));
    const auto held = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (silent.RequestsFor(kRpcKeepAlive).empty() && std::chrono::steady_clock::now() < held)
        silent.WaitForRequests(silent.Requests().size() + 1, 50);
    ASSERT_EQ(silent.RequestsFor(kRpcKeepAlive).size(), 1u);

    node.SetValueBuffer(buffer.data(), buffer.size());
    ASSERT_TRUE(node.StartCacheThread());
    EXPECT_TRUE(node.WaitCacheReady(kWaitMs));
    EXPECT_EQ(buffer[2], 0x4321);
    EXPECT_TRUE(silent.RequestsFor(kRpcReadBlock).empty());
    node.StopCacheThread();

    silent.ReleaseHeldReplies();
    quiet.StopKeepAliveThread();
    node.StopKeepAliveThread();
    EXPECT_FALSE(quiet.IsDisconnected());
    EXPECT_FALSE(node.IsDisconnected());
    quiet.GetRpcClient().Close();
    node.GetRpcClient().Close();
}

namespace {

// A clock whose tick, once armed and read on the arming thread, is taken first and then moved on
// while `between` runs: what another thread does with the clock in that gap lands between the
// caller's look at the tick and whatever it reads next.
class GapClock : public platform::ClockSource {
public:
    uint32_t Tick() override
    {
        const uint32_t now = fake.Tick();
        if (between && std::this_thread::get_id() == armedBy) {
            auto run = std::move(between);
            between = nullptr;
            fake.Advance(5);
            run();
        }
        return now;
    }
    platform::SystemTime Now() override { return fake.Now(); }
    void Arm(std::function<void()> run)
    {
        armedBy = std::this_thread::get_id();
        between = std::move(run);
    }
    platform::FakeClock fake;

private:
    std::thread::id armedBy;
    std::function<void()> between;
};

} // namespace

// A read waits behind a keep-alive the panel is slow to answer; the keep-alive's answer comes,
// and the reader sends the read's request and takes its start from it, just as the user
// interface looks how long the read has taken so far. The length it sees runs from one start or
// the other, never from a start later than its own look at the clock (a read 49 days long).
TEST(WorkerSafetyClock, AReadsLengthSoFarNeverRunsFromAStartAfterTheLook)
{
    GapClock clock;
    platform::ScopedClock scopedClock{clock};
    hmisim::HmiSimulator sim;
    sim.SetPassword(kPassword);
    ASSERT_TRUE(sim.Start());
    CTestLinkage linkage;
    CHmi* hmi = linkage.Add("Press", "127.0.0.1", sim.Port());
    hmi->SetPassword(kPassword);
    hmi->AddMemoryItem(hmitest::Item("$100", 1, kCellWord, 2));
    ASSERT_EQ(hmi->BuildCache(), 1);
    hmi->SetUseCache(1);
    ASSERT_EQ(hmi->GetRpcClient().Connect(sim.Port(), "127.0.0.1"), 1);
    ASSERT_EQ(hmi->GetRpcClient().Login(kPassword), 0);
    linkage.Allocate(4);

    sim.InjectFault(Fault{FaultKind::DelayReply, kRpcKeepAlive, 0});
    std::thread keepAlive([hmi] { hmi->GetRpcClient().KeepAlive(kRpcTimeout); });
    ASSERT_TRUE(sim.WaitForRepliesHeldSoFar(1, kWaitMs));
    sim.InjectFault(Fault{FaultKind::DelayReply, kRpcReadBlock, 0});
    ASSERT_EQ(linkage.StartCacheReads(), 1);
    clock.fake.Advance(300);
    const int64_t askedMs = hmi->GetCacheReadStartMs();
    bool sent = false;
    clock.Arm([&] {
        // The keep-alive is answered; the read's request goes out and the reader notes its start.
        sim.ReleaseHeldReplies();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        while (!(sent = hmi->GetCacheReadStartMs() != askedMs) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
    });
    const int64_t length = hmi->GetCurrentReadLengthMs();
    EXPECT_TRUE(sent);
    EXPECT_GE(length, 0);
    EXPECT_LE(length, 300);

    ASSERT_TRUE(sim.WaitForRepliesHeldSoFar(2, kWaitMs));
    sim.ReleaseHeldReplies();
    EXPECT_TRUE(hmi->WaitCacheReady(kWaitMs));
    EXPECT_EQ(hmi->GetLastReadLengthMs(), 0);
    linkage.FinishCacheReads();
    keepAlive.join();
}
