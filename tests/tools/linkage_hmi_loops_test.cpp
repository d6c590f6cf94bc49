// The linkage's HMI loops against simulated HMIs, on the test clock: when a disconnected HMI is
// reconnected, how often it is listed as disconnected, keep-alives, and closing at Stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <thread>

#include "hmi/rpc_message.h"
#include "platform/clock.h"
#include "tests/linkage/test_linkage.h"
#include "tools/hmisim/hmi_simulator.h"

namespace {

using hmisim::Fault;
using hmisim::FaultKind;
using hmisim::HmiSimulator;

constexpr const char* kPassword = "1234";

class PromptRecorder : public HmiPromptWindow {
public:
    void UpdateHmiList(int list, int action, const std::string& /*name*/, const std::string& /*ipText*/,
                       uint16_t /*port*/) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.emplace_back(list, action);
    }
    int Count(int list, int action)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return static_cast<int>(std::count(m_calls.begin(), m_calls.end(), std::make_pair(list, action)));
    }

private:
    std::mutex m_mutex;
    std::vector<std::pair<int, int>> m_calls;
};

struct LoopsOnSimulator : ::testing::Test {
    void SetUp() override
    {
        sim.SetPassword(kPassword);
        ASSERT_TRUE(sim.Start());
    }
    void TearDown() override { sim.Stop(); }

    CHmi* AddHmi(CTestLinkage& linkage, const std::string& name)
    {
        CHmi* hmi = linkage.Add(name, "127.0.0.1", sim.Port());
        hmi->SetPassword(kPassword);
        hmi->SetPromptWindow(&prompt);
        return hmi;
    }
    size_t Logins() const { return sim.RequestsFor(kRpcLogin).size(); }
    // Lets a reconnect attempt end; the pass that started it may have reaped it already.
    static void AwaitAttempt(CHmi* hmi) { hmi->IsReconnectDone(10000); }

    platform::FakeClock clock;
    platform::ScopedClock scoped{clock};
    HmiSimulator sim;
    PromptRecorder prompt;
};

} // namespace

TEST_F(LoopsOnSimulator, ReconnectAfterTwentySecondsAndAFailedAttemptRestartsTheWait)
{
    CTestLinkage linkage;
    CHmi* hmi = AddHmi(linkage, "Press");
    hmi->SetDisconnected(1);

    clock.Advance(19999);
    EXPECT_EQ(linkage.KeepAliveHmis(), 1);
    EXPECT_FALSE(hmi->IsReconnectDone(0));
    EXPECT_EQ(Logins(), 0u);

    // The first attempt is refused by the HMI.
    sim.InjectFault(Fault{FaultKind::WrongPassword, kRpcLogin});
    clock.Advance(1);
    linkage.KeepAliveHmis();
    AwaitAttempt(hmi);
    EXPECT_EQ(Logins(), 1u);
    EXPECT_EQ(hmi->IsDisconnected(), 1u);

    // The failure restarted the 20 s: the finished thread is reaped, no new one comes before.
    linkage.KeepAliveHmis();
    clock.Advance(19999);
    linkage.KeepAliveHmis();
    EXPECT_FALSE(hmi->IsReconnectDone(0));
    EXPECT_EQ(Logins(), 1u);

    clock.Advance(1);
    linkage.KeepAliveHmis();
    AwaitAttempt(hmi);
    EXPECT_EQ(Logins(), 2u);
    EXPECT_EQ(hmi->IsDisconnected(), 0u);

    // Connected again: taken off the list of disconnected HMIs on every pass.
    linkage.KeepAliveHmis();
    EXPECT_EQ(prompt.Count(1, 1), 1);
    linkage.CloseHmis(-1);
}

TEST_F(LoopsOnSimulator, RetryIntervalOnlyDecidesHowOftenTheHmiIsListed)
{
    const struct {
        int keepLogin;
        int retrySecond;
        int listedBeforeReconnect;
    } cases[] = {
        {1, 6, 3},  // at 6, 12 and 18 s
        {1, 60, 0}, // the reconnect comes first
        {0, 6, 0},  // never listed, reconnected all the same
        {1, 1, 19},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("KeepLogin " + std::to_string(c.keepLogin) + ", retry " + std::to_string(c.retrySecond) + " s");
        CTestLinkage linkage;
        linkage.SetKeepLogin(c.keepLogin);
        linkage.SetRetrySecond(c.retrySecond);
        PromptRecorder listed;
        CHmi* hmi = AddHmi(linkage, "Press");
        hmi->SetPromptWindow(&listed);
        hmi->SetDisconnected(1);
        const size_t loginsBefore = Logins();

        for (int second = 1; second < 20; ++second) {
            clock.Advance(1000);
            linkage.KeepAliveHmis();
        }
        EXPECT_EQ(listed.Count(1, 0), c.listedBeforeReconnect);
        EXPECT_EQ(Logins(), loginsBefore);

        clock.Advance(1000);
        linkage.KeepAliveHmis();
        AwaitAttempt(hmi);
        EXPECT_EQ(Logins(), loginsBefore + 1);
        EXPECT_EQ(hmi->IsDisconnected(), 0u);
        linkage.CloseHmis(-1);
    }
}

TEST_F(LoopsOnSimulator, KeepAlivesRunAndStopCloseReleasesTheHmis)
{
    CTestLinkage linkage;
    CHmi* first = AddHmi(linkage, "Press");
    CHmi* second = AddHmi(linkage, "Mixer");
    CHmi* disabled = AddHmi(linkage, "Oven");
    disabled->SetEnableConnect(0);
    for (CHmi* hmi : {first, second}) {
        ASSERT_EQ(hmi->GetRpcClient().Connect(sim.Port(), "127.0.0.1"), 1);
        ASSERT_EQ(hmi->GetRpcClient().Login(kPassword), 0);
    }

    // Connected HMIs: a cache-read pass reports them (no use of the cache: nothing starts).
    EXPECT_EQ(linkage.StartCacheReads(), 1);
    EXPECT_FALSE(first->IsCacheReady());

    // Each keep-alive thread counts its 5 s from when it starts, which the test cannot see: the
    // clock is moved on until both connections have sent one. A move while a keep-alive waits
    // for its answer would time it out (a lost connection), so each move waits for both.
    ASSERT_EQ(linkage.StartKeepAlives(), 1);
    std::set<int> alive;
    for (int round = 0; round < 8 && alive.size() < 2; ++round) {
        const size_t seen = sim.Requests().size();
        clock.Advance(5001);
        sim.WaitForRequests(seen + 2, 10000);
        for (const auto& request : sim.RequestsFor(kRpcKeepAlive))
            alive.insert(request.connection);
    }
    EXPECT_EQ(alive, (std::set<int>{1, 2}));
    linkage.StopKeepAlives();

    // Stop: the HMI at the index alone, then (index past the end) every HMI that may connect.
    linkage.CloseHmis(1);
    auto releases = sim.RequestsFor(kRpcEdgeRelease);
    ASSERT_EQ(releases.size(), 1u);
    EXPECT_EQ(releases[0].connection, 2);
    linkage.CloseHmis(5);
    releases = sim.RequestsFor(kRpcEdgeRelease);
    ASSERT_EQ(releases.size(), 2u);
    EXPECT_EQ(releases[1].connection, 1);
    EXPECT_TRUE(sim.WaitForClosedConnections(2, 10000));
    EXPECT_EQ(sim.RequestsFor(kRpcCloseNotice).size(), 2u);
}

TEST_F(LoopsOnSimulator, CacheReadsFillTheWordBufferAndAreReapedWhenReady)
{
    CTestLinkage linkage;
    CHmi* connected = AddHmi(linkage, "Press");
    CHmi* lost = AddHmi(linkage, "Mixer");
    ASSERT_EQ(connected->GetRpcClient().Connect(sim.Port(), "127.0.0.1"), 1);
    ASSERT_EQ(connected->GetRpcClient().Login(kPassword), 0);
    lost->SetDisconnected(1);
    for (CHmi* hmi : {connected, lost}) {
        auto item = std::make_unique<tagXCell>();
        item->address = "$100";
        item->count = 1;
        item->activeFlag = 1;
        item->wordIndex = 2;
        hmi->AddMemoryItem(std::move(item));
        ASSERT_EQ(hmi->BuildCache(), 1);
        hmi->SetUseCache(1);
    }
    std::string text = "$100", record;
    uint8_t kind = 0;
    ASSERT_GT(connected->GetAddrData(text, 0, 1, 1, record, kind, 0), 0);
    const uint8_t value[2] = {0x34, 0x12};
    sim.Memory().Write(MakeAddressRecord(std::span(reinterpret_cast<const uint8_t*>(record.data()), record.size())),
                       value);
    const uint16_t* words = linkage.Allocate(4);

    for (uint16_t round = 1; round <= 2; ++round) {
        const size_t reads = sim.RequestsFor(kRpcReadBlock).size();
        ASSERT_EQ(linkage.StartCacheReads(), 1);
        // The ready event is the node's own; the read ends within the call's time-out.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!connected->IsCacheReady() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        ASSERT_TRUE(connected->IsCacheReady());
        EXPECT_FALSE(lost->IsCacheReady());
        EXPECT_EQ(sim.RequestsFor(kRpcReadBlock).size(), reads + 1);
        EXPECT_EQ(words[2], 0x1234);
        linkage.FinishCacheReads();
        EXPECT_FALSE(connected->IsCacheReady()); // reaped: the next tick may start it again
        linkage.GetWordBuffer()[2] = 0;
    }
    linkage.CloseHmis(-1);
}
