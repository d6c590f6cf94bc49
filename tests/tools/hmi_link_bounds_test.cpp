// The HMI link against broken and hostile peers: every call, connect and stop ends within its
// time-out, one peer cannot stall the server for the others, and nothing leaks over many cycles.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "hmi/rpc_client.h"
#include "hmi/rpc_server.h"
#include "platform/clock.h"
#include "platform/event.h"
#include "tests/hmi/loopback_peer.h"
#include "tests/linkage/test_linkage.h"
#include "tests/support/test_support.h"
#include "tools/hmisim/hmi_simulator.h"
#include "tools/hmisim/hostile_peers.h"

namespace {

using hmisim::Fault;
using hmisim::FaultKind;
using hmisim::HmiSimulator;

constexpr const char* kPassword = "1234";

// The test clock moves in steps far faster than real time, so the real-time side of a wait never
// ends it first: only the tick clock, which the code reads, does.
constexpr uint32_t kStepMs = 250;
constexpr uint32_t kStepWaitMs = 20;
// How far past the time-out the clock may run; still far below what an unbounded wait reaches
// (the overrun limit of three time-outs).
constexpr uint32_t kSlackMs = 5000;
// Real time the waiting thread is given to see its time-out passed while the clock stands. Well
// below the time-out itself, so the real-time side of the wait still cannot end it.
constexpr uint32_t kHoldMs = 2000;

// Moves the test clock on in steps until `done` is set; how far it moved. Once past `timeoutMs`
// the clock stands until `done` (for up to kHoldMs): how far it moved does not hang on how soon a
// busy machine schedules the waiting thread. Past `limit` `overrun` runs once (to free a wait
// that would otherwise last minutes).
uint32_t StepClockUntilDone(platform::FakeClock& clock, platform::Event& done, uint32_t timeoutMs, uint32_t limit,
                            const std::function<void()>& overrun = {})
{
    uint32_t moved = 0;
    bool held = false;
    bool over = false;
    while (!done.Wait(kStepWaitMs)) {
        if (!held && moved > timeoutMs) {
            held = true;
            if (done.Wait(kHoldMs))
                break;
        }
        clock.Advance(kStepMs);
        moved += kStepMs;
        if (!over && moved > limit) {
            over = true;
            if (overrun)
                overrun();
        }
    }
    return moved;
}

// Runs `body` on its own thread; `done` is set when it has returned.
struct Background {
    explicit Background(std::function<void()> body)
        : thread([this, body = std::move(body)] {
              body();
              done.Set();
          })
    {
    }
    ~Background() { thread.join(); }
    platform::Event done{true, false};
    std::thread thread;
};

struct LinkBounds : ::testing::Test {
    void SetUp() override
    {
        sim.SetPassword(kPassword);
        ASSERT_TRUE(sim.Start());
    }
    void TearDown() override { sim.Stop(); }

    platform::FakeClock clock;
    platform::ScopedClock scoped{clock};
    HmiSimulator sim;
};

// A panel that sends a stale reply again and again must not keep a call alive past its time-out:
// the call has one deadline, whatever arrives before it.
TEST_F(LinkBounds, StaleRepliesNeverExtendACall)
{
    CRpcClient client;
    ASSERT_EQ(client.Connect(sim.Port(), "127.0.0.1"), 1);
    ASSERT_EQ(client.Login(kPassword), 0);
    const struct {
        const char* what;
        uint32_t staleLength;
    } cases[] = {{"stale headers", 0}, {"stale replies with payload", 64}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sim.InjectFault(Fault{FaultKind::StaleFlood, kRpcKeepAlive, 30, c.staleLength});
        int result = 99;
        uint32_t moved = 0;
        {
            Background call([&] { result = client.KeepAlive(kRpcTimeout); });
            moved = StepClockUntilDone(clock, call.done, kRpcTimeout, 3 * kRpcTimeout,
                                       [&] { sim.ReleaseHeldReplies(); });
        }
        EXPECT_GE(moved, kRpcTimeout);
        EXPECT_LE(moved, kRpcTimeout + kSlackMs);
        EXPECT_EQ(result, 0);
        // The stream is still at a message boundary: the connection stays and serves the next call.
        sim.ReleaseHeldReplies();
        EXPECT_EQ(client.KeepAlive(2000), 0);
    }
}

// A connect to an address that answers no SYN gives up after the call's time-out instead of the
// kernel's two minutes, and reports a failed connect.
TEST_F(LinkBounds, ConnectToAnAddressThatDropsSynsEndsWithinTheTimeOut)
{
    hmisim::FullBacklogListener silent;
    ASSERT_TRUE(silent.Start());
    CRpcClient client;
    int result = 99;
    uint32_t moved = 0;
    {
        Background connect([&] { result = client.Connect(silent.Port(), "127.0.0.1"); });
        moved = StepClockUntilDone(clock, connect.done, kRpcTimeout, 3 * kRpcTimeout,
                                   [&] { ::shutdown(client.Handle(), SHUT_RDWR); });
    }
    EXPECT_GE(moved, kRpcTimeout);
    EXPECT_LE(moved, kRpcTimeout + kSlackMs);
    EXPECT_EQ(result, 0);
    client.Close();
    EXPECT_EQ(client.Handle(), CSocketObject::kNoSocket);

    // The same object connects to an answering peer afterwards.
    ASSERT_EQ(client.Connect(sim.Port(), "127.0.0.1"), 1);
    EXPECT_EQ(client.Login(kPassword), 0);
}

// Stop of a linkage while an HMI's reconnect hangs in a connect to an address that drops SYNs:
// the reconnect thread gives up within the time-out, and the stop with it.
TEST_F(LinkBounds, StopWhileAReconnectHangsInConnectEndsWithinTheTimeOut)
{
    hmisim::FullBacklogListener silent;
    ASSERT_TRUE(silent.Start());
    CTestLinkage linkage;
    CHmi* hmi = linkage.Add("Press", "127.0.0.1", silent.Port());
    hmi->SetPassword(kPassword);
    hmi->SetDisconnected(1);
    clock.Advance(CCRpc::kReconnectDelaySeconds * 1000);
    linkage.KeepAliveHmis(); // starts the reconnect thread, which connects

    uint32_t moved = 0;
    {
        Background stop([&] { linkage.CloseHmis(-1); });
        moved = StepClockUntilDone(clock, stop.done, kRpcTimeout, 3 * kRpcTimeout,
                                   [&] { ::shutdown(hmi->GetRpcClient().Handle(), SHUT_RDWR); });
    }
    EXPECT_LE(moved, kRpcTimeout + kSlackMs);
    EXPECT_EQ(hmi->IsDisconnected(), 1u);
    EXPECT_EQ(hmi->GetRpcClient().Handle(), CSocketObject::kNoSocket);
}

// Stop of a linkage whose HMIs accept but never answer takes one time-out in all, not one (or two)
// per HMI; answering HMIs still get the release and then the close notice.
TEST_F(LinkBounds, ClosingManySilentHmisTakesOneTimeOut)
{
    HmiSimulator answering;
    answering.SetPassword(kPassword);
    ASSERT_TRUE(answering.Start());
    for (uint32_t command : {kRpcEdgeRelease, kRpcCloseNotice})
        sim.SetHandler(command, [](const hmisim::Request&, hmisim::Reply& reply) { reply.send = false; });

    CTestLinkage linkage;
    constexpr int kSilent = 10;
    constexpr int kAnswering = 2;
    for (int i = 0; i < kSilent + kAnswering; ++i) {
        const uint16_t port = i < kSilent ? sim.Port() : answering.Port();
        CHmi* hmi = linkage.Add("HMI" + std::to_string(i), "127.0.0.1", port);
        hmi->SetPassword(kPassword);
        ASSERT_EQ(hmi->GetRpcClient().Connect(port, "127.0.0.1"), 1);
        ASSERT_EQ(hmi->GetRpcClient().Login(kPassword), 0);
    }
    // A node already marked disconnected whose connection is still open gets the close notice
    // alone, under the same deadline.
    linkage.GetHmi(0)->SetDisconnected(1);

    uint32_t moved = 0;
    {
        Background stop([&] { linkage.CloseHmis(-1); });
        moved = StepClockUntilDone(clock, stop.done, kRpcTimeout, 3 * kRpcTimeout);
    }
    EXPECT_GE(moved, kRpcTimeout);
    EXPECT_LE(moved, kRpcTimeout + kSlackMs);
    for (int i = 0; i < kSilent + kAnswering; ++i)
        EXPECT_EQ(linkage.GetHmi(i)->GetRpcClient().Handle(), CSocketObject::kNoSocket) << i;

    // The silent HMIs read everything that was sent before they see the end of the stream.
    ASSERT_TRUE(sim.WaitForClosedConnections(kSilent, 5000));
    EXPECT_EQ(sim.RequestsFor(kRpcEdgeRelease).size(), static_cast<size_t>(kSilent - 1));
    EXPECT_EQ(sim.RequestsFor(kRpcCloseNotice).size(), static_cast<size_t>(kSilent));
    ASSERT_TRUE(answering.WaitForClosedConnections(kAnswering, 5000));
    std::vector<std::vector<uint32_t>> perConnection(kAnswering + 1);
    for (const auto& r : answering.Requests())
        if (r.header.command != kRpcLogin && r.connection >= 1 && r.connection <= kAnswering)
            perConnection[static_cast<size_t>(r.connection)].push_back(r.header.command);
    for (int c = 1; c <= kAnswering; ++c)
        EXPECT_EQ(perConnection[static_cast<size_t>(c)], (std::vector<uint32_t>{kRpcEdgeRelease, kRpcCloseNotice}));
    answering.Stop();
}

// A peer of the program's server that sends requests and never reads their replies must not
// delay anyone else's trigger: it is dropped once its queue is full, and the others are served
// within a pass or two all along.
TEST(ServerBounds, APeerThatNeverReadsStallsNoOtherPeer)
{
    const uint16_t port = testsupport::FreeTcpPort();
    CRPCServer server;
    ASSERT_EQ(server.Start(port, "127.0.0.1", nullptr), 1);
    hmisim::NonReadingPeer hog;
    ASSERT_TRUE(hog.Start(port, kRpcTriggerRising, 512u * 1024u));
    hmitest::RawPeer panel(hmitest::ConnectRaw(port));
    ASSERT_GE(panel.fd(), 0);

    using Clock = std::chrono::steady_clock;
    Clock::duration slowest{};
    bool dropped = false;
    for (uint32_t round = 0; round < 100 && !(dropped && round >= 10); ++round) {
        RPCHEADER trigger = BuildRpcHeader(kRpcTriggerFalling, 0, round, 0, 0);
        trigger.sequence = round;
        const auto start = Clock::now();
        ASSERT_TRUE(panel.WriteMessage(trigger));
        const auto reply = panel.Read(kRpcHeaderSize, 3000);
        ASSERT_EQ(reply, EncodeRpcMessage(trigger, {})) << "round " << round;
        slowest = std::max(slowest, Clock::now() - start);
        dropped = dropped || hog.WaitDropped(0);
    }
    EXPECT_TRUE(dropped || hog.WaitDropped(10000));
    // A pass is 100 ms; a stalled send would have taken the time-out of 5000 ms.
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count(), 1500);
    panel.Close();
    server.Stop();
}

// More peers than the server holds: the extra ones are closed at once, the held ones are served,
// and a freed place is taken again.
TEST(ServerBounds, TheServerHoldsAtMostItsCapOfConnections)
{
    const uint16_t port = testsupport::FreeTcpPort();
    CRPCServer server;
    server.SetMaxClients(3);
    ASSERT_EQ(server.Start(port, "127.0.0.1", nullptr), 1);
    std::vector<std::unique_ptr<hmitest::RawPeer>> held;
    const auto roundTrip = [](const hmitest::RawPeer& peer, uint32_t tag) {
        RPCHEADER trigger = BuildRpcHeader(kRpcTriggerRising, 0, tag, 0, 0);
        return peer.WriteMessage(trigger) && peer.Read(kRpcHeaderSize, 3000) == EncodeRpcMessage(trigger, {});
    };
    for (uint32_t i = 0; i < 3; ++i) {
        held.push_back(std::make_unique<hmitest::RawPeer>(hmitest::ConnectRaw(port)));
        ASSERT_TRUE(roundTrip(*held.back(), i)); // served, so it is in the map
    }
    hmitest::RawPeer extra(hmitest::ConnectRaw(port));
    ASSERT_GE(extra.fd(), 0);
    EXPECT_TRUE(extra.SeesClose(3000));
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_TRUE(roundTrip(*held[i], 10 + i));

    // Peers that leave first get no close notice at Stop, which spares the test its time-out.
    held[0]->Close();
    // The freed place is taken by the next peer once the server has seen the close.
    bool served = false;
    for (int attempt = 0; attempt < 50 && !served; ++attempt) {
        hmitest::RawPeer next(hmitest::ConnectRaw(port));
        served = roundTrip(next, 20);
    }
    EXPECT_TRUE(served);
    held.clear();
    server.Stop();
}

// Stop of the server while its peers hold their connections and never answer the close notice:
// one time-out for all of them.
TEST(ServerBounds, StopWithSilentPeersTakesOneTimeOut)
{
    platform::FakeClock clock;
    platform::ScopedClock scoped(clock);
    const uint16_t port = testsupport::FreeTcpPort();
    CRPCServer server;
    ASSERT_EQ(server.Start(port, "127.0.0.1", nullptr), 1);
    constexpr int kPeers = 6;
    std::vector<std::unique_ptr<hmitest::RawPeer>> peers;
    for (int i = 0; i < kPeers; ++i) {
        peers.push_back(std::make_unique<hmitest::RawPeer>(hmitest::ConnectRaw(port)));
        const RPCHEADER trigger = BuildRpcHeader(kRpcTriggerRising, 0, 0, 0, 0);
        ASSERT_TRUE(peers.back()->WriteMessage(trigger));
        ASSERT_EQ(peers.back()->Read(kRpcHeaderSize, 3000).size(), kRpcHeaderSize); // held by the server
    }
    uint32_t moved = 0;
    {
        Background stop([&] { server.Stop(); });
        moved = StepClockUntilDone(clock, stop.done, kRpcTimeout, 3 * kRpcTimeout);
    }
    EXPECT_LE(moved, kRpcTimeout + kSlackMs);
    for (auto& peer : peers) {
        EXPECT_EQ(peer->ReadHeader().command, kRpcCloseNotice);
        EXPECT_TRUE(peer->SeesClose());
    }
}

// Connects and disconnects many times over every path: log-in and close of a node, peers of the
// program's server, and connects that time out. Descriptors and threads are back where they were.
TEST(LinkCycles, FiveHundredConnectsLeaveNoDescriptorOrThread)
{
    const int fdsBefore = testsupport::CountEntries("/proc/self/fd");
    const int threadsBefore = testsupport::CountEntries("/proc/self/task");
    {
        HmiSimulator sim;
        sim.SetPassword(kPassword);
        ASSERT_TRUE(sim.Start());
        const uint16_t serverPort = testsupport::FreeTcpPort();
        CRPCServer server;
        ASSERT_EQ(server.Start(serverPort, "127.0.0.1", nullptr), 1);
        hmisim::FullBacklogListener silent;
        ASSERT_TRUE(silent.Start());

        CTestLinkage linkage;
        CHmi* hmi = linkage.Add("Press", "127.0.0.1", sim.Port());
        CRpcClient timedOut;
        constexpr int kCycles = 500;
        // The server's backlog is 10 and it accepts once a pass.
        constexpr int kBatch = 10;
        for (int cycle = 0; cycle < kCycles; ++cycle) {
            ASSERT_EQ(hmi->GetRpcClient().Connect(sim.Port(), "127.0.0.1"), 1) << cycle;
            ASSERT_EQ(hmi->GetRpcClient().Login(kPassword), 0) << cycle;
            linkage.CloseHmis(-1);
            ASSERT_EQ(timedOut.Connect(silent.Port(), "127.0.0.1", 1), 0) << cycle;
        }
        timedOut.Close();
        for (int batch = 0; batch < kCycles / kBatch; ++batch) {
            std::vector<std::unique_ptr<hmitest::RawPeer>> peers;
            for (int i = 0; i < kBatch; ++i) {
                peers.push_back(std::make_unique<hmitest::RawPeer>(hmitest::ConnectRaw(serverPort)));
                ASSERT_TRUE(peers.back()->WriteMessage(BuildRpcHeader(kRpcTriggerRising, 0, 0, 0, 0)));
            }
            for (auto& peer : peers)
                ASSERT_EQ(peer->Read(kRpcHeaderSize, 3000).size(), kRpcHeaderSize) << batch;
        }
        ASSERT_TRUE(sim.WaitForClosedConnections(kCycles, 10000));

        server.Stop();
        sim.Stop();
    }
    EXPECT_EQ(testsupport::CountEntries("/proc/self/fd"), fdsBefore);
    EXPECT_EQ(testsupport::CountEntries("/proc/self/task"), threadsBefore);
}

} // namespace
