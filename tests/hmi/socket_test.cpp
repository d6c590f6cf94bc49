/*
 * Exercises the TCP and UDP socket classes over real loopback sockets: receiving with a time-out,
 * close detection, large sends, client ids and the broadcast option. The Connected tests get a
 * joined pair, with client as the object under test and peer as the raw far end that the test
 * drives. Receive gives the number of bytes, 0 when the time-out passes with nothing there, and -1
 * when the connection is closed or there is no socket. Connect and Bind instead report 1 for
 * success and 0 for failure.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "hmi/tcp_client_socket.h"
#include "hmi/tcp_server_socket.h"
#include "hmi/udp_socket.h"
#include "platform/event.h"
#include "tests/hmi/loopback_peer.h"
#include "tests/support/test_support.h"

namespace {

using hmitest::LoopbackListener;
using hmitest::RawPeer;

using Connected = hmitest::ConnectedPair<CTcpClientSocket>;

TEST_F(Connected, ReceiveTakesWhatWasAskedAndLeavesTheRest)
{
    std::vector<uint8_t> forty(40);
    for (size_t i = 0; i < forty.size(); ++i)
        forty[i] = static_cast<uint8_t>(i);
    ASSERT_TRUE(peer.Write(forty));

    uint8_t buf[64] = {};
    // All 40 bytes were sent, but the call must take no more than the 32 asked for, even though
    // buf has room for them.
    ASSERT_EQ(client.Receive(buf, 32, 2000), 32);
    EXPECT_EQ(buf[31], 31);
    // The 8 left over come back when only they are there by the time-out.
    ASSERT_EQ(client.Receive(buf, 32, 100), 8);
    EXPECT_EQ(buf[0], 32);
    EXPECT_EQ(buf[7], 39);
}

TEST_F(Connected, ReceiveTimeOutGivesWhatCameOrZero)
{
    uint8_t buf[32];
    EXPECT_EQ(client.Receive(buf, 32, 50), 0);
    ASSERT_TRUE(peer.Write(std::vector<uint8_t>(10, 0xAB)));
    EXPECT_EQ(client.Receive(buf, 32, 100), 10);
    EXPECT_EQ(buf[9], 0xAB);
}

TEST_F(Connected, PeerCloseWhileWaitingGivesMinusOne)
{
    // 99 cannot come from a receive of at most 32 bytes, so it would show that the thread never
    // stored a result.
    std::atomic<int> result{99};
    platform::Event done;
    std::thread waiter([&] {
        uint8_t buf[32];
        // The time-out of 10 seconds is longer than the 5 that the test waits, so only the close
        // by the peer can end the call in time.
        result = client.Receive(buf, 32, 10000);
        done.Set();
    });
    peer.Close();
    EXPECT_TRUE(done.Wait(5000));
    waiter.join();
    EXPECT_EQ(result.load(), -1);
    EXPECT_EQ(client.IsClosed(), 1);
}

TEST_F(Connected, ReadinessTests)
{
    EXPECT_EQ(client.IsClosed(), 0);
    EXPECT_EQ(client.NoDataPending(), 1);
    EXPECT_EQ(client.BytesAvailable(), 0);
    EXPECT_EQ(client.IsWritable(), 1);
    ASSERT_TRUE(peer.Write({1, 2, 3}));
    uint8_t one;
    ASSERT_EQ(client.Receive(&one, 1, 2000), 1);  // the rest has certainly arrived with it
    EXPECT_EQ(client.NoDataPending(), 0);
    EXPECT_EQ(client.BytesAvailable(), 2);
    // Data waiting is not a close, even when the peer has gone after sending it.
    peer.Close();
    EXPECT_EQ(client.IsClosed(), 0);
    uint8_t two[2];
    ASSERT_EQ(client.Receive(two, 2, 2000), 2);
    EXPECT_EQ(client.IsClosed(), 1);

    // From here on there is no socket. IsClosed answers with a third value, -1, distinct from 0
    // for open and 1 for closed by the peer.
    client.Close();
    EXPECT_EQ(client.Handle(), CSocketObject::kNoSocket);
    EXPECT_EQ(client.IsClosed(), -1);
    EXPECT_EQ(client.Send("x", 1), -1);
    EXPECT_EQ(client.Receive(two, 2, 10), -1);
}

TEST_F(Connected, SendDeliversLargeBlocksWhole)
{
    // 4 MiB is meant to exceed what the socket buffers take at once, so Send has to carry on after
    // partial writes. The pattern repeats every 256 bytes, which exposes most lost or swapped
    // pieces.
    std::vector<uint8_t> big(4 * 1024 * 1024);
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<uint8_t>(i * 7);
    std::vector<uint8_t> got;
    // The reader must run alongside: with nobody draining the connection, Send could block for
    // good once the buffers are full.
    std::thread reader([&] { got = peer.Read(big.size()); });
    EXPECT_EQ(client.Send(big.data(), static_cast<int>(big.size())), static_cast<int>(big.size()));
    reader.join();
    EXPECT_EQ(got, big);
}

TEST(TcpClientSocket, SendAfterThePeerWentFailsWithoutSignal)
{
    LoopbackListener listener;
    CTcpClientSocket client;
    ASSERT_EQ(client.Connect(listener.Port(), "127.0.0.1"), 1);
    { RawPeer peer(listener.Accept()); }
    // The first send may still be taken; a later one meets the reset. No SIGPIPE either way.
    std::vector<uint8_t> block(64 * 1024);
    int result = 0;
    // Stops at the first failure; the limit of 50 blocks keeps the test finite if none comes.
    for (int i = 0; i < 50 && result >= 0; ++i)
        result = client.Send(block.data(), static_cast<int>(block.size()));
    EXPECT_EQ(result, -1);
}

TEST(TcpClientSocket, ConnectFailures)
{
    CTcpClientSocket client;
    // The top-level domain .invalid is reserved and never resolves, so this fails at the name
    // lookup, while the port below fails at the connection itself.
    EXPECT_EQ(client.Connect(1, "no-such-host.invalid"), 0);
    EXPECT_EQ(client.Handle(), CSocketObject::kNoSocket);
    const uint16_t closedPort = testsupport::FreeTcpPort();
    EXPECT_EQ(client.Connect(closedPort, "127.0.0.1"), 0);
}

TEST(TcpServerSocket, ClientIdsWrapAfterTheLastAndSkipIdsInUse)
{
    CTcpServerSocket server;
    // The counter holds the last id given out, so the next is 999999999, the highest, and the one
    // after it 1. It is set on the class, not on this server. Unconnected sockets are enough, as
    // only the id table is tested.
    CTcpServerSocket::SetClientIdCounter(999999998);
    EXPECT_EQ(server.AddClient(::socket(AF_INET, SOCK_STREAM, 0)), 999999999);
    EXPECT_EQ(server.AddClient(::socket(AF_INET, SOCK_STREAM, 0)), 1);
    CTcpServerSocket::SetClientIdCounter(999999999);
    EXPECT_EQ(server.AddClient(::socket(AF_INET, SOCK_STREAM, 0)), 2);  // 1 is taken
    EXPECT_NE(server.FindClient(1), nullptr);
    EXPECT_NE(server.FindClient(999999999), nullptr);
    EXPECT_EQ(server.FindClient(3), nullptr);
    server.Stop();
    EXPECT_EQ(server.FindClient(1), nullptr);
}

TEST(UdpSocket, SendWithoutAddressRestoresTheBroadcastOption)
{
    CUdpSocket receiver;
    // Port 0 lets the system choose a free port, which GetSockName then reads back.
    ASSERT_EQ(receiver.Bind(0, "127.0.0.1"), 1);
    uint16_t port = 0;
    ASSERT_EQ(receiver.GetSockName(&port, nullptr), 1);

    // Both starting states are needed: a SendTo that always switched the option off afterwards
    // would pass with 0 alone.
    for (int before : {0, 1}) {
        SCOPED_TRACE(before);
        CUdpSocket sender;
        ASSERT_EQ(sender.Bind(0, "127.0.0.1"), 1);
        // The broadcast target points at loopback: this test never broadcasts.
        sender.SetBroadcastTarget("127.0.0.1");
        ASSERT_EQ(::setsockopt(sender.Handle(), SOL_SOCKET, SO_BROADCAST, &before, sizeof before), 0);

        const char probe[13] = {'Q', 'Z', 'M', 'N'};
        // With no address given, the datagram goes to the broadcast target.
        EXPECT_EQ(sender.SendTo(probe, sizeof probe, port), 13);

        int after = -1;
        socklen_t len = sizeof after;
        ASSERT_EQ(::getsockopt(sender.Handle(), SOL_SOCKET, SO_BROADCAST, &after, &len), 0);
        // Compares only zero with non-zero, since a system may report a set option with a number
        // other than 1.
        EXPECT_EQ(after != 0, before != 0);

        char buf[64];
        std::string from;
        uint16_t fromPort = 0;
        pollfd p{receiver.Handle(), POLLIN, 0};
        // Waits with a limit, so a lost datagram fails the test here and does not leave RecvFrom
        // blocked.
        ASSERT_EQ(::poll(&p, 1, 2000), 1);
        EXPECT_EQ(receiver.NoDataPending(), 0);
        ASSERT_EQ(receiver.RecvFrom(buf, sizeof buf, &from, &fromPort), 13);
        EXPECT_EQ(std::string(buf, 4), "QZMN");
        EXPECT_EQ(from, "127.0.0.1");
        uint16_t senderPort = 0;
        sender.GetSockName(&senderPort, nullptr);
        EXPECT_EQ(fromPort, senderPort);
    }
}

TEST(UdpSocket, FailuresAreMinusOne)
{
    CUdpSocket s;
    char b[4] = {};
    EXPECT_EQ(s.SendTo(b, 4, 9, "127.0.0.1"), -1);
    EXPECT_EQ(s.RecvFrom(b, 4), -1);
    EXPECT_EQ(s.Bind(0, "not-an-address"), 0);
    // The same object can still be bound after the failed attempt.
    ASSERT_EQ(s.Bind(0, "127.0.0.1"), 1);
    EXPECT_EQ(s.SendTo(b, 4, 9, "also-not-an-address"), -1);
}

} // namespace
