/*
 * Runs HmiSimulator inside the test process and calls it with CRpcClient over loopback TCP.
 * SimTest starts a simulator and logs one client in, so its tests begin with one connection and
 * one recorded log-in. A test sets memory, faults or delays straight on the simulator, makes a
 * call, then compares what the client returned with the memory and requests the simulator holds. A
 * read returns the bytes received, 0 when no reply to it came in time, -1 when the connection is
 * lost and -2 when the HMI refuses. An injected fault hits one request and is then spent.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "hmi/rpc_client.h"
#include "platform/clock.h"
#include "platform/event.h"
#include "tests/support/test_support.h"
#include "tools/hmisim/hmi_simulator.h"

namespace {

using hmisim::Fault;
using hmisim::FaultKind;
using hmisim::HmiSimulator;

// The number goes in low byte first: Address(0x01, 100) gives 01 64 00 00 00 00 01.
AddressRecord Address(uint8_t device, uint16_t number)
{
    // A serial driver's 7-byte record; the rest of the 20 stays zero.
    const uint8_t record[7] = {device, static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8), 0, 0, 0, 1};
    return MakeAddressRecord(record);
}

// Test bytes that depend on their place: i * 13 repeats as a byte every 256, and i / 251 breaks
// that, so with seed 3 byte 0 is 3 and byte 256 is 4. A shorter pattern is the start of a longer
// one with the same seed, which lets one long write serve reads of several sizes.
std::vector<uint8_t> Pattern(size_t n, uint8_t seed)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(seed + i * 13 + i / 251);
    return v;
}

struct SimTest : ::testing::Test {
    void SetUp() override
    {
        sim.SetPassword("1234");
        ASSERT_TRUE(sim.Start());
        ASSERT_EQ(client.Connect(sim.Port(), "127.0.0.1"), 1);
        ASSERT_EQ(client.Login("1234"), 0);
    }
    void TearDown() override { sim.Stop(); }

    static RPCHEADER ReadRequest(uint32_t bytes)
    {
        return BuildRpcHeader(kRpcReadBlock, 0, bytes, 0, static_cast<uint32_t>(kBlockRequestSize));
    }
    // The count is one byte and wraps: 70000 bytes are 35000 words, kept as 184, and a read of 1
    // byte gets count 0. Such reads still come whole because the size goes in full in the header
    // of ReadRequest.
    static std::array<uint8_t, kBlockRequestSize> Block(const AddressRecord& address, uint32_t bytes)
    {
        BLOCKREQUEST b;
        b.address = address;
        b.unit = kUnitWords;
        b.count = static_cast<uint8_t>(bytes / 2);
        return EncodeBlockRequest(b);
    }
    // A block read into `out` (resized to what came back); the call's result.
    int Read(CRpcClient& c, const AddressRecord& address, uint32_t bytes, std::vector<uint8_t>* out,
             uint32_t timeoutMs = 2000)
    {
        out->assign(bytes + 8, 0xCC);
        const int r = c.ReadInto(ReadRequest(bytes), Block(address, bytes), out->data(), bytes, timeoutMs);
        out->resize(r > 0 ? static_cast<size_t>(r) : 0);
        return r;
    }
    int Read(const AddressRecord& address, uint32_t bytes, std::vector<uint8_t>* out, uint32_t timeoutMs = 2000)
    {
        return Read(client, address, bytes, out, timeoutMs);
    }

    HmiSimulator sim;
    CRpcClient client;
    // The two records differ only in their second byte, 64 and C8 hex. Tests that fill both rely
    // on 64 bytes written at one not reaching the other.
    const AddressRecord a = Address(0x01, 100);
    const AddressRecord b = Address(0x01, 200);
};

TEST_F(SimTest, LogInChecksThePasswordAndGuardsTheOtherCommands)
{
    CRpcClient other;
    ASSERT_EQ(other.Connect(sim.Port(), "127.0.0.1"), 1);
    std::vector<uint8_t> data;
    EXPECT_EQ(Read(other, a, 2, &data), -2);  // not logged in: refused
    EXPECT_EQ(other.Login("12345"), 1);
    EXPECT_EQ(other.Login(""), 1);
    EXPECT_EQ(other.Login("1234"), 0);
    EXPECT_EQ(Read(other, a, 2, &data), 2);

    const auto logins = sim.RequestsFor(kRpcLogin);
    ASSERT_EQ(logins.size(), 4u);  // the fixture's and three here
    // The payload is 4 bytes longer than the password: 5 + 4 = 9 for 12345, and 4 for the empty
    // one.
    EXPECT_EQ(logins[1].header.length, 9u);
    EXPECT_EQ(logins[2].header.length, 4u);
    EXPECT_NE(logins[1].connection, logins[0].connection);
}

TEST_F(SimTest, FaultWrongPasswordRefusesTheRightOne)
{
    // The failed log-in also takes away the session the fixture opened, so the read after it is
    // refused until a log-in succeeds.
    sim.InjectFault({FaultKind::WrongPassword, kRpcLogin});
    EXPECT_EQ(client.Login("1234"), 1);
    std::vector<uint8_t> data;
    EXPECT_EQ(Read(a, 2, &data), -2);
    EXPECT_EQ(client.Login("1234"), 0);
    EXPECT_EQ(Read(a, 2, &data), 2);
}

TEST_F(SimTest, BlockWriteThenReadOnTheAddressRecord)
{
    const std::vector<uint8_t> words = {0x34, 0x12, 0x78, 0x56};
    const auto block = Block(a, 4);
    std::vector<uint8_t> payload(block.begin(), block.end());
    payload.insert(payload.end(), words.begin(), words.end());
    const RPCHEADER write = BuildRpcHeader(kRpcWriteBlock, 0, 4, 0, static_cast<uint32_t>(payload.size()));
    RPCHEADER reply;
    EXPECT_EQ(client.CallHeader(write, payload, &reply, 2000), 0);
    EXPECT_EQ(reply.status, 0u);
    EXPECT_EQ(sim.Memory().Read(a, 4), words);

    std::vector<uint8_t> data;
    EXPECT_EQ(Read(a, 4, &data), 4);
    EXPECT_EQ(data, words);
    EXPECT_EQ(Read(b, 4, &data), 4);
    EXPECT_EQ(data, std::vector<uint8_t>(4, 0));

    const auto writes = sim.RequestsFor(kRpcWriteBlock);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].payload, payload);
    EXPECT_EQ(writes[0].header.param1, 4u);

    // A write that announces more data than it carries changes nothing.
    const RPCHEADER shortWrite = BuildRpcHeader(kRpcWriteBlock, 0, 8, 0, static_cast<uint32_t>(payload.size()));
    // The 0 says only that a reply header came; the refusal is in its status. The header announces
    // 8 bytes where 4 follow the block request.
    EXPECT_EQ(client.CallHeader(shortWrite, payload, &reply, 2000), 0);
    EXPECT_EQ(reply.status, 1u);
}

// Block writes far into many devices would ask for more memory than the simulator may hold:
// past its total the writes are refused and change nothing.
TEST_F(SimTest, WritesPastTheTotalMemoryAreRefused)
{
    // Nine devices at 32 MiB each come to 288 MiB, which must lie above kDefaultTotalBytes for a
    // refusal to happen at all. Raising that total can mean raising this count.
    constexpr int kDevices = 9;
    constexpr uint64_t kDeviceBytes = 0x1000000ull * 2; // word 0xFFFFFF of a network record
    int accepted = 0;
    int refused = 0;
    AddressRecord lastRefused{};
    for (int i = 0; i < kDevices; ++i) {
        AddressRecord at{};
        at[0] = 0x71;
        at[1] = static_cast<uint8_t>(i + 1); // another device each time
        at[7] = 0x20;
        at[9] = at[10] = at[11] = 0xFF;
        BLOCKREQUEST b;
        b.address = at;
        b.unit = kUnitWords;
        b.count = 1;
        const auto block = EncodeBlockRequest(b);
        std::vector<uint8_t> payload(block.begin(), block.end());
        payload.insert(payload.end(), {0x34, 0x12});
        const RPCHEADER write = BuildRpcHeader(kRpcWriteBlock, 0, 2, 0, static_cast<uint32_t>(payload.size()));
        RPCHEADER reply;
        ASSERT_EQ(client.CallHeader(write, payload, &reply, 5000), 0);
        if (reply.status == 0) {
            ++accepted;
        } else {
            ++refused;
            lastRefused = at;
        }
    }
    EXPECT_GT(refused, 0);
    EXPECT_LE(static_cast<uint64_t>(accepted) * kDeviceBytes, hmisim::SimMemory::kDefaultTotalBytes);
    EXPECT_EQ(sim.Memory().Read(lastRefused, 2), std::vector<uint8_t>(2, 0));
    EXPECT_LE(sim.Memory().TotalBytes(), hmisim::SimMemory::kDefaultTotalBytes);
}

TEST_F(SimTest, ReplyPayloadsArriveWholeAroundThePieceSize)
{
    sim.Memory().Write(a, Pattern(70000, 3));
    // The sizes lie on both sides of 1024, and one connection serves all of them: a byte left over
    // from one reply would put the next out of step.
    for (uint32_t size : {0u, 1u, 1023u, 1024u, 1025u, 3000u, 70000u}) {
        SCOPED_TRACE(size);
        std::vector<uint8_t> data;
        EXPECT_EQ(Read(a, size, &data), static_cast<int>(size));
        EXPECT_EQ(data, Pattern(size, 3));
    }
}

TEST_F(SimTest, ClockIsSetAndReadBack)
{
    platform::FakeClock clock;
    platform::ScopedClock scoped(clock);
    const platform::SystemTime set = platform::MakeTime(2027, 2, 28, 23, 59, 30);
    const auto record = EncodeClockRecord(set);
    RPCHEADER reply;
    // The third argument chooses: 1 sets the clock from the 14-byte record, 0 below reads it back.
    EXPECT_EQ(client.CallHeader(BuildRpcHeader(kRpcClock, 0, 1, 0, 14), record, &reply, 2000), 0);
    EXPECT_EQ(reply.status, 0u);

    // The simulator has to take its time from the platform clock for this to count: 23:59:30 plus
    // 45 s is 00:00:15, and 2027 has no 29 February, so the day becomes 1 March.
    clock.Advance(45000);
    std::vector<uint8_t> payload;
    ASSERT_EQ(client.CallRaw(BuildRpcHeader(kRpcClock, 0, 0, 0, 0), {}, &reply, &payload, 2000), 14);
    platform::SystemTime now;
    ASSERT_TRUE(DecodeClockRecord(payload, &now));
    EXPECT_EQ(testsupport::TimeText(now), "2027-03-01 00:00:15");
    EXPECT_EQ(now.wDayOfWeek, 1);  // a Monday
}

TEST_F(SimTest, FirmwareQueryAnswersTheConfiguredValues)
{
    sim.SetFirmware(7, 0x20240101);
    uint32_t model = 0, version = 0;
    EXPECT_EQ(client.Call(kRpcFirmware, 0, &model, &version, nullptr, 2000), 0);
    EXPECT_EQ(model, 7u);
    EXPECT_EQ(version, 0x20240101u);
}

TEST_F(SimTest, NoticesAreRecordedAndAnsweredWithTheHeaderOnly)
{
    sim.ClearRequests();
    for (uint32_t command : {kRpcKeepAlive, kRpcWriteFailure, kRpcEdgeStart, kRpcEdgeRelease}) {
        RPCHEADER reply;
        EXPECT_EQ(client.CallHeader(BuildRpcHeader(command, 0, 0, 0, 0), {}, &reply, 2000), 0);
        EXPECT_EQ(reply.command, command);
        EXPECT_EQ(reply.status, 0u);
        EXPECT_EQ(reply.length, 0u);
    }
    const auto seen = sim.Requests();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].header.command, kRpcKeepAlive);
    EXPECT_EQ(seen[3].header.command, kRpcEdgeRelease);

    // An unknown command is refused.
    RPCHEADER reply;
    EXPECT_EQ(client.CallHeader(BuildRpcHeader(9999, 0, 0, 0, 0), {}, &reply, 2000), 0);
    EXPECT_EQ(reply.status, 1u);
}

TEST_F(SimTest, CloseSendsTheNoticeAndEndsTheConnection)
{
    client.Close();
    // Read without waiting, so the notice must be on record by the time Close returns; the end of
    // the connection may be seen later and is waited for.
    EXPECT_EQ(sim.RequestsFor(kRpcCloseNotice).size(), 1u);
    EXPECT_TRUE(sim.WaitForClosedConnections(1, 5000));
}

TEST_F(SimTest, AddedHandlersAnswerTheirCommand)
{
    // A handler sees the session of the connection that asked and fills the reply. The 6 bytes of
    // the name show that it was taken as logged in; otherwise the text would be empty.
    sim.SetHandler(kRpcProjectName, [](const hmisim::Request& req, hmisim::Reply& reply) {
        const std::string name = req.session.loggedIn ? "Line 3" : "";
        reply.payload.assign(name.begin(), name.end());
    });
    std::vector<uint8_t> text;
    EXPECT_EQ(client.Call(kRpcProjectName, 0, nullptr, nullptr, &text, 2000), 6);
    EXPECT_EQ(std::string(text.begin(), text.end()), "Line 3");
}

TEST_F(SimTest, FaultDelayedReplyTimesOutAndIsSkippedLater)
{
    sim.Memory().Write(a, std::vector<uint8_t>{0xA1, 0xA2});
    sim.Memory().Write(b, std::vector<uint8_t>{0xB1, 0xB2});
    // The reply stays held until ReleaseHeldReplies, so the 200 ms read below is sure to time out.
    sim.InjectFault({FaultKind::DelayReply, kRpcReadBlock});
    std::vector<uint8_t> data;
    EXPECT_EQ(Read(a, 2, &data, 200), 0);
    EXPECT_NE(client.Handle(), CSocketObject::kNoSocket);  // a time-out keeps the connection

    // The late answer to the first read comes ahead of the second read's own.
    sim.ReleaseHeldReplies();
    EXPECT_EQ(Read(b, 2, &data), 2);
    // Both replies have the same command and length; A1 A2 here would mean the late one was taken
    // for the answer.
    EXPECT_EQ(data, (std::vector<uint8_t>{0xB1, 0xB2}));
}

// A hung panel keeps its connections and takes requests but answers none, also not the log-in
// of a new connection, until it answers again; then the held replies go out in order.
TEST_F(SimTest, AHungPanelAnswersNothingUntilItAnswersAgain)
{
    sim.Memory().Write(a, std::vector<uint8_t>{0xA1, 0xA2});
    sim.SetHung(true);
    std::vector<uint8_t> data;
    EXPECT_EQ(Read(a, 2, &data, 200), 0);
    EXPECT_NE(client.Handle(), CSocketObject::kNoSocket);
    CRpcClient second;
    ASSERT_EQ(second.Connect(sim.Port(), "127.0.0.1"), 1);
    RPCHEADER reply;
    // CallRaw and not Login, so that the header can be looked at: with no answer it has no magic.
    EXPECT_EQ(second.CallRaw(BuildRpcHeader(kRpcLogin, 0, 0, 0, 0), {}, &reply, nullptr, 200), 0);
    EXPECT_FALSE(HasRpcMagic(reply));
    EXPECT_TRUE(sim.WaitForHeldReplies(2, 2000));
    EXPECT_EQ(sim.RequestsFor(kRpcReadBlock).size(), 1u);

    // The held answer to the first read goes out now, ahead of the next read's, and the client has
    // to skip it.
    sim.SetHung(false);
    EXPECT_EQ(Read(a, 2, &data), 2);
    EXPECT_EQ(data, (std::vector<uint8_t>{0xA1, 0xA2}));
    EXPECT_TRUE(sim.WaitForHeldReplies(0, 2000));
}

// A slow link: each reply is held for the delay and carries the values of the moment its
// request came, not those written while it was held; without the delay the reply goes at once.
TEST_F(SimTest, AReplyDelayHoldsEachReplyWithTheValuesOfItsRequest)
{
    sim.Memory().Write(a, std::vector<uint8_t>{0xA1, 0xA2});
    sim.SetReplyDelay(300);
    std::vector<uint8_t> data;
    int read = -1;
    std::thread reader([&] { read = Read(a, 2, &data); });
    ASSERT_TRUE(sim.WaitForHeldReplies(1, 2000));
    // Only once the reply is held may the new values go in; before the request came they would be
    // its right answer.
    sim.Memory().Write(a, std::vector<uint8_t>{0xB1, 0xB2});
    reader.join();
    EXPECT_EQ(read, 2);
    EXPECT_EQ(data, (std::vector<uint8_t>{0xA1, 0xA2}));
    EXPECT_TRUE(sim.WaitForHeldReplies(0, 2000));

    sim.SetReplyDelay(0);
    EXPECT_EQ(Read(a, 2, &data), 2);
    EXPECT_EQ(data, (std::vector<uint8_t>{0xB1, 0xB2}));
}

// A held reply carries what the panel held when the request came (a slow link), or, answered at
// its release, what it holds then (a panel that hung on the request and goes on).
TEST_F(SimTest, AHeldReplyCarriesTheValuesOfItsRequestOrOfItsRelease)
{
    for (const bool atRelease : {false, true}) {
        SCOPED_TRACE(atRelease ? "answered at the release" : "answered as asked");
        sim.Memory().Write(a, std::vector<uint8_t>{0xA1, 0xA2});
        Fault hold{FaultKind::DelayReply, kRpcReadBlock};
        hold.answerAtRelease = atRelease;
        sim.InjectFault(hold);
        std::vector<uint8_t> data;
        int read = -1;
        // The reader waits for the release whatever the load: the wait has a bound all the same.
        std::thread reader([&] { read = Read(a, 2, &data, 10000); });
        // EXPECT and not ASSERT: an early return would destroy a thread not yet joined, which ends
        // the whole process.
        EXPECT_TRUE(sim.WaitForHeldReplies(1, 10000));
        sim.Memory().Write(a, std::vector<uint8_t>{0xB1, 0xB2});
        sim.ReleaseHeldReplies();
        reader.join();
        EXPECT_EQ(read, 2);
        EXPECT_EQ(data, atRelease ? (std::vector<uint8_t>{0xB1, 0xB2}) : (std::vector<uint8_t>{0xA1, 0xA2}));
    }
}

TEST_F(SimTest, FaultStaleReplyIsSkippedWhole)
{
    sim.Memory().Write(a, std::vector<uint8_t>{1, 2, 3, 4});
    // The stale reply is sent within the same call, ahead of the right one. Both its header and
    // its payload must be read off; the second read shows that nothing of it is left in the
    // stream.
    sim.InjectFault({FaultKind::StaleReplyFirst, kRpcReadBlock, 0, 100});
    std::vector<uint8_t> data;
    EXPECT_EQ(Read(a, 4, &data), 4);
    EXPECT_EQ(data, (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(Read(a, 2, &data), 2);
}

TEST_F(SimTest, FaultWrongCommandIsNotTheReply)
{
    sim.Memory().Write(a, std::vector<uint8_t>{5, 6});
    sim.InjectFault({FaultKind::WrongCommand, kRpcReadBlock});
    std::vector<uint8_t> data;
    EXPECT_EQ(Read(a, 2, &data), 0);
    // Its payload was read off, so the connection is still in step.
    EXPECT_EQ(Read(a, 2, &data), 2);
    EXPECT_EQ(data, (std::vector<uint8_t>{5, 6}));
}

TEST_F(SimTest, FaultRefusedAddress)
{
    sim.InjectFault({FaultKind::RefuseAddress, kRpcReadBlock});
    std::vector<uint8_t> data;
    EXPECT_EQ(Read(a, 2, &data), -2);
    // The injected refusal is spent after one request. SetRefused stays, hence the two refused
    // reads of b.
    EXPECT_EQ(Read(a, 2, &data), 2);
    // An address the HMI refuses for good.
    sim.Memory().SetRefused(b, true);
    EXPECT_EQ(Read(b, 2, &data), -2);
    EXPECT_EQ(Read(b, 2, &data), -2);
}

// Replies that leave the stream out of step: the client closes and reports a lost connection.
TEST_F(SimTest, FaultsThatBreakTheStreamCloseTheConnection)
{
    struct Case {
        const char* name;
        FaultKind kind;
    };
    const Case cases[] = {
        {"close in the middle of a reply", FaultKind::CloseMidReply},
        {"partial header", FaultKind::PartialHeader},
        {"bad magic", FaultKind::BadMagic},
        {"length over the cap", FaultKind::OversizeLength},
    };
    sim.Memory().Write(a, Pattern(64, 1));
    size_t closed = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The client does not reconnect by itself after a broken stream, so each case connects and
        // logs in anew.
        ASSERT_EQ(client.Connect(sim.Port(), "127.0.0.1"), 1);
        ASSERT_EQ(client.Login("1234"), 0);
        sim.InjectFault({c.kind, kRpcReadBlock});
        std::vector<uint8_t> data;
        // This is -1 and not the 0 of a plain time-out: once part of a reply is lost, the start of
        // the next cannot be found, so the connection must go.
        EXPECT_EQ(Read(a, 64, &data, 300), -1);
        EXPECT_EQ(client.Handle(), CSocketObject::kNoSocket);
        EXPECT_EQ(client.KeepAlive(100), -1);
        // The simulator sees the connection go (it was the fixture's, then each one here).
        EXPECT_TRUE(sim.WaitForClosedConnections(++closed, 5000));
    }
}

TEST_F(SimTest, TwoThreadsOnOneClientNeverMixReplies)
{
    sim.Memory().Write(a, Pattern(64, 0x10));
    sim.Memory().Write(b, Pattern(64, 0x80));
    sim.ClearRequests();
    constexpr int kCalls = 150;
    platform::Event go;
    std::atomic<int> wrong{0};
    auto worker = [&](const AddressRecord& address, uint8_t seed) {
        go.Wait();
        for (int i = 0; i < kCalls; ++i) {
            std::vector<uint8_t> data;
            // Seeds 0x10 and 0x80 give patterns that differ at every place, so a reply handed to
            // the wrong thread shows in the values.
            if (Read(address, 64, &data) != 64 || data != Pattern(64, seed))
                ++wrong;
        }
    };
    std::thread t1(worker, a, 0x10);
    std::thread t2(worker, b, 0x80);
    go.Set();
    t1.join();
    t2.join();
    EXPECT_EQ(wrong.load(), 0);

    const auto seen = sim.Requests();
    ASSERT_EQ(seen.size(), static_cast<size_t>(2 * kCalls));
    std::set<uint32_t> sequences;
    for (const auto& r : seen)
        sequences.insert(r.header.sequence);
    // The set drops repeats, so equal sizes mean that all 300 requests had their own sequence
    // number.
    EXPECT_EQ(sequences.size(), seen.size());
}

} // namespace
