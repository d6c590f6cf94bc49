#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

#include "hmi/rpc_client.h"
#include "core/login_password.h"
#include "platform/clock.h"
#include "platform/event.h"
#include "tests/hmi/loopback_peer.h"

namespace {

// Every byte of an RPC connection goes through the client's calls and its lock; the socket's
// own send and receive are not reachable through a client.
template <class T>
constexpr bool kCanSendAndReceive = requires(T& socket, uint8_t* bytes) {
    socket.Send(bytes, 1);
    socket.Receive(bytes, 1, 0u);
};
static_assert(!kCanSendAndReceive<CRpcClient>);
static_assert(kCanSendAndReceive<CTcpClientSocket>);

using hmitest::LoopbackListener;
using hmitest::RawPeer;
using hmitest::ReplyHeader;

// A client connected to a peer that answers with bytes the test writes. The client's first
// call uses sequence 0, so its replies can be written before the call is made.
using RpcClientRaw = hmitest::ConnectedPair<CRpcClient>;

TEST_F(RpcClientRaw, SequenceAdvancesPerCallButNotAfterAFailedSend)
{
    ASSERT_TRUE(peer.WriteMessage(ReplyHeader(0, kRpcKeepAlive)));
    ASSERT_TRUE(peer.WriteMessage(ReplyHeader(1, kRpcFirmware)));
    EXPECT_EQ(client.KeepAlive(2000), 0);
    uint32_t p1 = 0, p2 = 0;
    EXPECT_EQ(client.Call(kRpcFirmware, 0, &p1, &p2, nullptr, 2000), 0);
    EXPECT_EQ(client.SequenceCounter(), 2u);

    // Both requests carried the counter, whatever sequence the builder put in.
    EXPECT_EQ(peer.ReadHeader().sequence, 0u);
    const RPCHEADER second = peer.ReadHeader();
    EXPECT_EQ(second.sequence, 1u);
    EXPECT_EQ(second.command, kRpcFirmware);
    EXPECT_EQ(second.status, 0u);

    // A time-out with nothing received still counts as a call.
    EXPECT_EQ(client.KeepAlive(20), 0);
    EXPECT_EQ(client.SequenceCounter(), 3u);
    EXPECT_NE(client.Handle(), CSocketObject::kNoSocket);

    client.CTcpClientSocket::Close();
    EXPECT_EQ(client.KeepAlive(20), -1);
    EXPECT_EQ(client.SequenceCounter(), 3u);
}

TEST_F(RpcClientRaw, CallHandsBackTheReplyParameters)
{
    RPCHEADER reply = ReplyHeader(0, kRpcFirmware);
    reply.param1 = 7;
    reply.param2 = 0x1234;
    ASSERT_TRUE(peer.WriteMessage(reply));
    uint32_t p1 = 0, p2 = 0;
    EXPECT_EQ(client.Call(kRpcFirmware, 0, &p1, &p2, nullptr, 2000), 0);
    EXPECT_EQ(p1, 7u);
    EXPECT_EQ(p2, 0x1234u);

    // No reply: both come back 0.
    p1 = p2 = 5;
    EXPECT_EQ(client.Call(kRpcFirmware, 0, &p1, &p2, nullptr, 20), 0);
    EXPECT_EQ(p1, 0u);
    EXPECT_EQ(p2, 0u);
}

// Whatever leaves the reader between two messages makes the connection useless: it is closed
// and the call reports a lost connection, so the reconnect takes over.
TEST_F(RpcClientRaw, OutOfStepRepliesCloseTheConnection)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    auto header = hmitest::HeaderBytes;
    RPCHEADER badMagic = ReplyHeader(0, kRpcKeepAlive);
    badMagic.magic = 0x4E4D5A52u;
    std::vector<uint8_t> incomplete = EncodeRpcMessage(ReplyHeader(0, kRpcReadBlock, 100), {});
    incomplete.resize(32 + 50);
    const std::vector<Case> cases = {
        {"partial header", [&] {
             auto b = header(ReplyHeader(0, kRpcReadBlock));
             b.resize(10);
             return b;
         }()},
        {"bad magic", header(badMagic)},
        {"length over the cap", header(ReplyHeader(0, kRpcReadBlock, kRpcMaxPayload + 1))},
        {"incomplete payload", incomplete},
        {"stale reply with incomplete payload", [] {
             auto b = EncodeRpcMessage(ReplyHeader(7, kRpcReadBlock, 100), {});
             b.resize(32 + 10);
             return b;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackListener l;
        CRpcClient rpc;
        ASSERT_EQ(rpc.Connect(l.Port(), "127.0.0.1"), 1);
        RawPeer p(l.Accept());
        ASSERT_TRUE(p.Write(c.bytes));
        std::vector<uint8_t> payload = {1};
        RPCHEADER reply;
        EXPECT_EQ(rpc.CallRaw(BuildRpcHeader(kRpcReadBlock, 0, 0, 0, 0), {}, &reply, &payload, 150), -1);
        EXPECT_TRUE(payload.empty());
        EXPECT_EQ(rpc.Handle(), CSocketObject::kNoSocket);
        EXPECT_EQ(p.ReadHeader().command, kRpcReadBlock);
        EXPECT_TRUE(p.SeesClose());
        EXPECT_EQ(rpc.KeepAlive(10), -1);
    }
}

TEST_F(RpcClientRaw, ReadIntoNeverWritesPastTheCapacity)
{
    std::vector<uint8_t> data(100);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i + 1);
    ASSERT_TRUE(peer.WriteMessage(ReplyHeader(0, kRpcReadBlock, 100), data));
    ASSERT_TRUE(peer.WriteMessage(ReplyHeader(1, kRpcReadBlock, 100), data));
    ASSERT_TRUE(peer.WriteMessage(ReplyHeader(2, kRpcReadBlock, 100), data));

    uint8_t buffer[16];
    std::memset(buffer, 0xCC, sizeof buffer);
    const RPCHEADER request = BuildRpcHeader(kRpcReadBlock, 0, 100, 0, 0);
    EXPECT_EQ(client.ReadInto(request, {}, buffer, 10, 2000), 10);
    EXPECT_EQ(buffer[9], 10);
    EXPECT_EQ(buffer[10], 0xCC);

    std::memset(buffer, 0xCC, sizeof buffer);
    EXPECT_EQ(client.CallInto(request, {}, buffer, 12, 2000), 12);
    EXPECT_EQ(buffer[11], 12);
    EXPECT_EQ(buffer[12], 0xCC);

    // Without a destination the reply is only counted.
    EXPECT_EQ(client.CallInto(request, {}, nullptr, 0, 2000), 100);
}

TEST_F(RpcClientRaw, ReadIntoTellsARefusedAddressFromAnEmptyReply)
{
    ASSERT_TRUE(peer.WriteMessage(ReplyHeader(0, kRpcReadBlock, 0, 1)));
    ASSERT_TRUE(peer.WriteMessage(ReplyHeader(1, kRpcReadBlock, 0, 0)));
    uint8_t buffer[4];
    const RPCHEADER request = BuildRpcHeader(kRpcReadBlock, 0, 4, 0, 0);
    EXPECT_EQ(client.ReadInto(request, {}, buffer, sizeof buffer, 2000), -2);
    EXPECT_EQ(client.ReadInto(request, {}, buffer, sizeof buffer, 2000), 0);
    // CallInto knows no refusal.
    ASSERT_TRUE(peer.WriteMessage(ReplyHeader(2, kRpcReadBlock, 0, 1)));
    EXPECT_EQ(client.CallInto(request, {}, buffer, sizeof buffer, 2000), 0);
}

TEST_F(RpcClientRaw, LoginSendsTheKeyAndScrambledPassword)
{
    ASSERT_TRUE(peer.WriteMessage(ReplyHeader(0, kRpcLogin)));
    ASSERT_TRUE(peer.WriteMessage(ReplyHeader(1, kRpcLogin, 0, 1)));
    EXPECT_EQ(client.Login(""), 0);
    EXPECT_EQ(client.Login("secret"), 1);

    const RPCHEADER first = peer.ReadHeader();
    EXPECT_EQ(first.command, kRpcLogin);
    ASSERT_EQ(first.length, 4u);
    const auto key = peer.Read(4);
    std::string password = "x";
    ASSERT_TRUE(UnscramblePassword(key.data(), key.size(), &password));
    EXPECT_EQ(password, "");

    const RPCHEADER second = peer.ReadHeader();
    ASSERT_EQ(second.length, 10u);
    const auto body = peer.Read(10);
    EXPECT_EQ(std::string(body.begin() + 4, body.end()).find("secret"), std::string::npos);
    ASSERT_TRUE(UnscramblePassword(body.data(), body.size(), &password));
    EXPECT_EQ(password, "secret");
}

TEST_F(RpcClientRaw, LoginWithoutAnAnswerIsNotAccepted)
{
    platform::FakeClock clock;
    platform::ScopedClock scoped(clock);
    std::atomic<int> result{99};
    platform::Event done;
    std::thread caller([&] {
        result = client.Login("pw");
        done.Set();
    });
    // The log-in waits its 5000 ms on the tick clock; move the clock until it gives up.
    while (!done.Wait(10))
        clock.Advance(1000);
    caller.join();
    EXPECT_EQ(result.load(), -1);
    // A clean time-out keeps the connection.
    EXPECT_NE(client.Handle(), CSocketObject::kNoSocket);

    // A lost connection is -1 as well.
    peer.Close();
    EXPECT_EQ(client.Login("pw"), -1);
}

TEST_F(RpcClientRaw, CloseSendsTheNoticeOnlyWhileThePeerHoldsTheConnection)
{
    ASSERT_TRUE(peer.WriteMessage(ReplyHeader(0, kRpcCloseNotice)));
    client.Close();
    EXPECT_EQ(client.Handle(), CSocketObject::kNoSocket);
    const RPCHEADER notice = peer.ReadHeader();
    EXPECT_EQ(notice.command, kRpcCloseNotice);
    EXPECT_EQ(notice.length, 0u);
    EXPECT_TRUE(peer.SeesClose());

    // Connected again; this time the peer goes first and no notice is sent.
    ASSERT_EQ(client.Connect(listener.Port(), "127.0.0.1"), 1);
    peer.Reset(listener.Accept());
    ::shutdown(peer.fd(), SHUT_WR);
    pollfd p{client.Handle(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 2000), 1);  // the end of stream has arrived
    ASSERT_EQ(client.IsClosed(), 1);
    client.Close();
    EXPECT_EQ(peer.Read(1, 200).size(), 0u);
}

TEST_F(RpcClientRaw, LocalAddressIsLoopbackInNetworkOrder)
{
    const uint32_t address = client.GetLocalAddress();
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&address);
    EXPECT_EQ(bytes[0], 127);
    EXPECT_EQ(bytes[3], 1);
}

} // namespace

namespace {

// A peer that stops reading while its socket still holds the connection open: whole sends
// must give up after a stall of the time-out instead of holding the client (and the server's
// service thread) for ever, and the half-sent stream is closed.
TEST_F(RpcClientRaw, SendToAPeerThatStopsReadingGivesUpAfterTheTimeOut)
{
    platform::FakeClock clock;
    platform::ScopedClock scoped(clock);
    const std::vector<uint8_t> big(16u * 1024u * 1024u, 0x5A);
    struct Case {
        const char* what;
        std::function<int()> send;
    };
    const Case cases[] = {
        {"call", [&] {
             const RPCHEADER h = BuildRpcHeader(kRpcRecipeWrite, 0, 0, 0, static_cast<uint32_t>(big.size()));
             return client.CallRaw(h, big, nullptr, nullptr, kRpcTimeout);
         }},
        {"reply", [&] {
             const RPCHEADER h = BuildRpcHeader(kRpcRecipeRead, 0, 0, 0, static_cast<uint32_t>(big.size()));
             return client.WriteReply(h, big, 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (client.Handle() < 0 || peer.fd() < 0) {
            ASSERT_EQ(client.Connect(listener.Port(), "127.0.0.1"), 1);
            peer.Reset(listener.Accept());
        }
        std::atomic<int> result{1};
        platform::Event done{true, false};
        std::thread sender([&] {
            result = c.send();
            done.Set();
        });
        // The peer never reads, so the send cannot finish on its own.
        EXPECT_FALSE(done.Wait(100));
        // Move the clock past a stall's time-out until the sender gives up: while the socket
        // buffers still take bytes, each byte that goes out restarts its wait.
        bool ended = false;
        for (int round = 0; round < 40 && !ended; ++round) {
            clock.Advance(kRpcTimeout + 1);
            ended = done.Wait(250);
        }
        if (!ended)
            peer.Close(); // frees the sender so the test can end
        sender.join();
        EXPECT_TRUE(ended);
        EXPECT_EQ(result.load(), -1);
        EXPECT_LT(client.Handle(), 0);
    }
}

} // namespace
