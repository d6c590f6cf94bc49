/*
 * Runs a CRPCServer on a loopback port against raw peers and checks its answers, which requests
 * reach the handler and in what order, and how connections end. The fixture's handler stores the
 * requests it gets, while RecordingServer stores the connection events; each store has its own
 * mutex, as the server fills it while the test reads it. Tests wait for the accepted and closed
 * events instead of sleeping. These are auto-reset, so a test has to consume one signal before it
 * provokes the next.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "hmi/rpc_server.h"
#include "platform/event.h"
#include "tests/hmi/loopback_peer.h"
#include "tests/support/test_support.h"

namespace {

using hmitest::ConnectRaw;
using hmitest::RawPeer;
using hmitest::ReplyHeader;

// A server that records the events of its service thread.
class RecordingServer : public CRPCServer {
public:
    struct Seen {
        int event;
        int32_t id;
    };
    // Returns a copy made under the lock, so callers can walk it while the service thread goes on
    // adding events.
    std::vector<Seen> Events()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    // Keeps the order of the events and leaves out other clients, so a test can compare the whole
    // life of one connection with a fixed list.
    std::vector<int> EventsOf(int32_t id)
    {
        std::vector<int> out;
        for (const auto& e : Events())
            if (e.id == id)
                out.push_back(e.event);
        return out;
    }
    platform::Event accepted{false, false};  // auto-reset: one per accepted client
    platform::Event closed{false, false};    // auto-reset: one per closed client

protected:
    // The order matters: the event is stored first, then the base class does its own work, and
    // only then is the waiting test woken. A test returning from Wait therefore finds the event in
    // the list and the base handling finished. The inner block releases the mutex before the base
    // call, so neither that work nor the wake-up runs with it held.
    void OnEvent(int event, int32_t id) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            events_.push_back({event, id});
        }
        CRPCServer::OnEvent(event, id);
        if (event == kEventAccepted)
            accepted.Set();
        if (event == kEventClosed)
            closed.Set();
    }

private:
    std::mutex mutex_;
    std::vector<Seen> events_;
};

struct Handled {
    RPCHEADER header;
    std::vector<uint8_t> payload;
};

struct RpcServerTest : ::testing::Test {
    void SetUp() override { ASSERT_EQ(StartServer(), 1); }
    // Stops the server while mutex and handled still exist. Both are declared after server and so
    // are destroyed before it, yet the handler uses them.
    void TearDown() override { server.Stop(); }

    int StartServer()
    {
        return server.Start(port, "127.0.0.1", [this](uint32_t, RPCHEADER& h, const uint8_t* p, uint32_t n,
                                                      std::vector<uint8_t>& reply) {
            std::lock_guard<std::mutex> lock(mutex);
            // The payload is copied so that it can be compared after the call has returned; a null
            // p is stored as an empty vector.
            handled.push_back({h, p ? std::vector<uint8_t>(p, p + n) : std::vector<uint8_t>{}});
            // For other commands the reply stays empty, and the answer then carries zeros for the
            // length that the request had.
            if (h.command == kRpcProjectName)
                reply = {'a', 'b', 'c'};
        });
    }
    // Connects a raw peer and waits until the server has accepted it; its client id.
    int32_t Connect(RawPeer& peer)
    {
        peer.Reset(ConnectRaw(port));
        EXPECT_GE(peer.fd(), 0);
        EXPECT_TRUE(server.accepted.Wait(5000));
        // Takes the id from the newest event, which is this client's accept only if no other
        // client causes an event meanwhile. Peers must therefore be connected one at a time, and
        // the close of an earlier one waited for first.
        return server.Events().back().id;
    }
    std::vector<Handled> HandledSoFar()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return handled;
    }

    uint16_t port = testsupport::FreeTcpPort();
    RecordingServer server;
    std::mutex mutex;
    std::vector<Handled> handled;
};

TEST_F(RpcServerTest, ARequestIsAnsweredWithItsOwnHeaderAndZeroPayload)
{
    RawPeer hmi;
    ASSERT_GT(Connect(hmi), 0);
    RPCHEADER trigger = ReplyHeader(41, kRpcTriggerRising, 40, 1);
    trigger.param1 = 5;
    // The bytes run from 0x80 to 0xA7, none of them zero, so a server that echoed the payload
    // would fail the comparison with zeros below.
    std::vector<uint8_t> payload(40);
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<uint8_t>(0x80 + i);
    ASSERT_TRUE(hmi.WriteMessage(trigger, payload));
    // Encoding the trigger without payload gives its header, with param1 and status kept, and 40
    // zeros: 72 bytes.
    EXPECT_EQ(hmi.Read(72), EncodeRpcMessage(trigger, {}));

    // Without payload: the header alone. The connection serves further requests.
    const RPCHEADER bare = ReplyHeader(42, kRpcTriggerFalling);
    ASSERT_TRUE(hmi.WriteMessage(bare));
    EXPECT_EQ(hmi.Read(32), EncodeRpcMessage(bare, {}));

    // A handler's payload goes back with the length set from it.
    ASSERT_TRUE(hmi.WriteMessage(ReplyHeader(43, kRpcProjectName)));
    RPCHEADER withText = ReplyHeader(43, kRpcProjectName, 3);
    EXPECT_EQ(hmi.Read(35), EncodeRpcMessage(withText, std::vector<uint8_t>{'a', 'b', 'c'}));

    const auto seen = HandledSoFar();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].payload, payload);
    EXPECT_EQ(seen[0].header.status, 1u);
    EXPECT_TRUE(seen[1].payload.empty());
    hmi.Close();
}

TEST_F(RpcServerTest, MalformedRequestsNeverReachTheHandlerAndCloseTheConnection)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    RPCHEADER badMagic = ReplyHeader(1, kRpcTriggerRising);
    badMagic.magic = 0;
    // Takes the bytes by value, so the encoded message is shortened in a copy.
    auto cut = [](std::vector<uint8_t> b, size_t n) {
        b.resize(n);
        return b;
    };
    // The peer keeps its side open in each case, so the server has to end the wait for missing
    // bytes itself: 50 of 100 payload bytes, or 12 of 32 header bytes. The last case sends the
    // header alone, because EncodeRpcMessage would add as many bytes as the length says.
    const std::vector<Case> cases = {
        {"bad magic", EncodeRpcMessage(badMagic, {})},
        {"incomplete payload", cut(EncodeRpcMessage(ReplyHeader(1, kRpcTriggerRising, 100), {}), 32 + 50)},
        {"partial header", cut(EncodeRpcMessage(ReplyHeader(1, kRpcTriggerRising), {}), 12)},
        {"length over the cap", hmitest::HeaderBytes(ReplyHeader(1, kRpcTriggerRising, kRpcMaxPayload + 1))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawPeer hmi;
        const int32_t id = Connect(hmi);
        ASSERT_TRUE(hmi.Write(c.bytes));
        EXPECT_TRUE(hmi.SeesClose(5000));
        // Uses up this round's signal; left over, it would satisfy the wait of the next round too
        // early.
        EXPECT_TRUE(server.closed.Wait(5000));
        EXPECT_EQ(server.FindClient(id), nullptr);
    }
    EXPECT_TRUE(HandledSoFar().empty());

    // Connecting and leaving without a word reaches no handler either.
    {
        RawPeer quiet;
        const int32_t id = Connect(quiet);
        quiet.Close();
        EXPECT_TRUE(server.closed.Wait(5000));
        // The accept is 16 and the close 32. The event 1, which a served request adds between them
        // in the next test, must be absent.
        EXPECT_EQ(server.EventsOf(id), (std::vector<int>{16, 32}));
    }
    EXPECT_TRUE(HandledSoFar().empty());
}

TEST_F(RpcServerTest, RequestThenCloseIsServedThenDeleted)
{
    RawPeer hmi;
    const int32_t id = Connect(hmi);
    ASSERT_TRUE(hmi.WriteMessage(ReplyHeader(9, kRpcTriggerRising, 8), std::vector<uint8_t>(8, 1)));
    // Closes without reading the answer, so the request and the close can both be waiting when the
    // server looks. The request must still be served first.
    hmi.Close();
    EXPECT_TRUE(server.closed.Wait(5000));
    EXPECT_EQ(server.EventsOf(id), (std::vector<int>{16, 1, 32}));
    EXPECT_EQ(HandledSoFar().size(), 1u);
    EXPECT_EQ(server.FindClient(id), nullptr);
}

TEST_F(RpcServerTest, RequestsWaitingInOnePassAreServedInClientIdOrder)
{
    RawPeer first, second;
    const int32_t a = Connect(first);
    const int32_t b = Connect(second);
    // Ids start again at 1 after the last one, so this makes sure that the order of connecting is
    // also the order of the ids.
    ASSERT_LT(a, b);
    {
        // Hold the service thread off until both requests are waiting, the later client's first.
        struct Hold {
            // The unlock sits in a destructor because a failing ASSERT returns from the test at
            // once; the service thread would otherwise stay locked out.
            CTcpServerSocket& s;
            explicit Hold(CTcpServerSocket& server) : s(server) { s.Lock(); }
            ~Hold() { s.Unlock(); }
        } hold(server);
        RPCHEADER fromB = ReplyHeader(2, kRpcTriggerRising);
        fromB.param1 = 2;
        RPCHEADER fromA = ReplyHeader(1, kRpcTriggerRising);
        fromA.param1 = 1;
        ASSERT_TRUE(second.WriteMessage(fromB));
        ASSERT_TRUE(first.WriteMessage(fromA));
        for (int32_t id : {a, b}) {
            // Polls the server's own end of each connection. This shows that the request has
            // arrived without taking any of it from the socket.
            pollfd p{server.FindClient(id)->Handle(), POLLIN, 0};
            ASSERT_EQ(::poll(&p, 1, 5000), 1);
        }
    }
    // Reading both answers first guarantees that both requests have been through the handler
    // before the list is looked at.
    EXPECT_EQ(first.Read(32).size(), 32u);
    EXPECT_EQ(second.Read(32).size(), 32u);
    const auto seen = HandledSoFar();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].header.param1, 1u);
    EXPECT_EQ(seen[1].header.param1, 2u);
    first.Close();
    second.Close();
}

TEST_F(RpcServerTest, StopAndStartAgainOnTheSamePortAtOnce)
{
    // The server closes first (a malformed request), leaving its side of the connection in
    // TIME_WAIT on the port.
    RawPeer hmi;
    Connect(hmi);
    // 32 zero bytes form a complete header with a wrong magic, so the server closes at once and
    // does not wait for more.
    ASSERT_TRUE(hmi.Write(std::vector<uint8_t>(32, 0)));
    ASSERT_TRUE(hmi.SeesClose(5000));
    hmi.Close();
    EXPECT_TRUE(server.closed.Wait(5000));
    server.Stop();
    EXPECT_FALSE(server.IsRunning());
    EXPECT_EQ(ConnectRaw(port), -1);

    // Must succeed while the old connection still lingers on the port, and with the same server
    // object.
    ASSERT_EQ(StartServer(), 1);
    RawPeer again;
    Connect(again);
    const RPCHEADER request = ReplyHeader(3, kRpcTriggerFalling);
    ASSERT_TRUE(again.WriteMessage(request));
    EXPECT_EQ(again.Read(32), EncodeRpcMessage(request, {}));
    again.Close();
}

TEST(RpcServer, StartFailsOnAPortInUse)
{
    const uint16_t port = testsupport::FreeTcpPort();
    CRPCServer first, second;
    ASSERT_EQ(first.Start(port, "127.0.0.1", nullptr), 1);
    EXPECT_EQ(second.Start(port, "127.0.0.1", nullptr), 0);
    EXPECT_FALSE(second.IsRunning());
    // Stop is also called on the server whose Start failed.
    second.Stop();
    first.Stop();
}

} // namespace
