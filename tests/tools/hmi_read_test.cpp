// The HMI node's worker threads against the in-process simulator: block reads into the word
// buffer, lost and restored connections, keep-alive, and edge conditions with their triggers.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "hmi/hmi.h"
#include "hmi/rpc_server.h"
#include "hmi/wait_deadline.h"
#include "platform/clock.h"
#include "platform/daily_log.h"
#include "platform/ui_hooks.h"
#include "tests/hmi/cache_item_support.h"
#include "tests/hmi/hmi_test_support.h"
#include "tools/hmisim/hmi_simulator.h"

using hmisim::Fault;
using hmisim::FaultKind;
using hmitest::Condition;
using hmitest::Entry;
using hmitest::Item;

namespace {

constexpr uint32_t kWaitMs = 10000;
constexpr uint8_t kModbusD = 0x00;
constexpr uint8_t kModbusO = 0x80;

// A record of the Modbus driver on serial port 1, station 1.
AddressRecord Modbus(uint8_t code, uint16_t number)
{
    const uint8_t record[7] = {0, 1, code, static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8), 0, 0};
    return MakeAddressRecord(record);
}

AddressRecord RecordOf(const tagXCell& item)
{
    return MakeAddressRecord(std::span<const uint8_t>(item.packet.data(), kAddressRecordSize));
}

uint16_t SimWord(hmisim::HmiSimulator& sim, const AddressRecord& at)
{
    const auto bytes = sim.Memory().Read(at, 2);
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

class RecordingPrompt : public HmiPromptWindow {
public:
    void UpdateHmiList(int list, int action, const std::string& name, const std::string& ip, uint16_t) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(std::to_string(list) + "/" + std::to_string(action) + " " + name + " " + ip);
    }
    std::mutex mutex;
    std::vector<std::string> calls;
};

// The program's own server as a test sees it: every request it was sent.
class TriggerServer {
public:
    struct Received {
        RPCHEADER header;
        std::vector<uint8_t> payload;
    };
    bool Start()
    {
        port = testsupport::FreeTcpPort();
        return server.Start(port, "127.0.0.1",
                            [this](uint32_t, RPCHEADER& h, const uint8_t* p, uint32_t n, std::vector<uint8_t>&) {
                                std::lock_guard<std::mutex> lock(mutex);
                                received.push_back({h, std::vector<uint8_t>(p, p + n)});
                                changed.notify_all();
                            }) == 1;
    }
    bool WaitFor(size_t count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] { return received.size() >= count; });
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return received.size();
    }
    Received At(size_t index)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return received.at(index);
    }

    uint16_t port = 0;
    CRPCServer server;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Received> received;
};

// Holds the reader where it tells of a refused block, until released: between two requests of
// one read, with the connection free.
class HoldingPrompt : public HmiPromptWindow {
public:
    void UpdateHmiList(int, int, const std::string&, const std::string&, uint16_t) override
    {
        std::unique_lock<std::mutex> lock(mutex);
        entered = true;
        changed.notify_all();
        changed.wait_for(lock, std::chrono::milliseconds(kWaitMs), [this] { return released; });
    }
    bool WaitEntered()
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::milliseconds(kWaitMs), [this] { return entered; });
    }
    void Release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
};

// Pumping the user interface while a stop waits lets the held replies go: the first pump proves
// that the stop was still waiting for a running thread.
class ReleasingHooks : public platform::UiHooks {
public:
    explicit ReleasingHooks(hmisim::HmiSimulator& sim) : sim_(sim) {}
    void PumpMessages() override
    {
        if (pumps++ == 0)
            sim_.ReleaseHeldReplies();
    }
    std::atomic<int> pumps{0};

private:
    hmisim::HmiSimulator& sim_;
};

// A node with a Modbus controller on serial port 1 and a Q-series controller on the network,
// logged in to a simulated HMI.
class NodeOnSimulator : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_MODULE("drv_modbus_ascii.so");
        REQUIRE_MODULE("drv_q_ethernet.so");
        ASSERT_TRUE(list.loaded());
        sim.SetPassword("1234");
        // A port no other socket is given meanwhile: a test stops the panel and starts it again.
        ASSERT_TRUE(sim.Start(testsupport::FreeTcpPort()));
        Configure(node);
    }

    void Configure(CHmi& hmi)
    {
        hmi.SetIPAddress("127.0.0.1");
        hmi.SetPort(sim.Port());
        hmi.SetPassword("1234");
        hmi.AddController(Entry(hmitest::kModbusSection, hmitest::kModbusModel, "COM1", 1, 0, 1));
        hmi.AddController(Entry(hmitest::kQSection, hmitest::kQModel, "PLC1", 1025, 128, 0));
        hmi.SetUseCache(1);
    }

    bool LogIn(CHmi& hmi) const
    {
        return hmi.GetRpcClient().Connect(sim.Port(), "127.0.0.1") == 1 && hmi.GetRpcClient().Login("1234") == 0;
    }

    // One cache read on the cache thread, reaped as the linkage's tick does. A read that lost
    // its connection ends without fresh data: it is not the linkage's.
    void ReadOnce(bool connectionLost = false)
    {
        node.SetValueBuffer(buffer.data(), buffer.size());
        ASSERT_TRUE(node.StartCacheThread());
        ASSERT_EQ(node.WaitCacheReady(kWaitMs), !connectionLost);
        EXPECT_EQ(node.IsCacheStale(), connectionLost);
        node.StopCacheThread();
        EXPECT_FALSE(node.IsCacheReady());
    }

    std::string Log() const { return testsupport::ReadFile(platform::DailyLogPath("127.0.0.1", platform::LocalTime())); }

    hmitest::ShippedList list;
    hmisim::HmiSimulator sim;
    CHmi node;
    std::vector<uint16_t> buffer = std::vector<uint16_t>(400, 0xEEEE);
};

TEST_F(NodeOnSimulator, TheWordBufferHoldsTheSimulatedMemory)
{
    for (uint16_t a = 0; a < 300; ++a) {
        const uint16_t value = static_cast<uint16_t>(0x1000 + a * 7);
        const uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
        sim.Memory().Write(Modbus(kModbusD, a), bytes);
    }
    sim.Memory().Write(Modbus(kModbusD, 500), std::vector<uint8_t>{1, 2, 3, 4, 5, 6});
    for (uint16_t o : {5, 9})
        sim.Memory().WriteBits(Modbus(kModbusO, o), std::vector<uint8_t>{1});

    // Ten-word items over D0-D299 (D250-D259 lies across the cut at 255 and is read alone),
    // three bits, a network item, an item of the HMI's own memory (a block of its own) and
    // D500-D502.
    for (uint32_t i = 0; i < 30; ++i)
        node.AddMemoryItem(Item(std::string(1, 'D').append(std::to_string(i * 10)), 10, kCellWord, i * 10));
    node.AddMemoryItem(Item("O5", 1, kCellBit, 300));
    node.AddMemoryItem(Item("O6", 1, kCellBit, 301));
    node.AddMemoryItem(Item("O9", 1, kCellBit, 302));
    tagXCell* network = node.AddMemoryItem(Item("PLC1#D-100", 2, kCellWord, 303));
    tagXCell* internal = node.AddMemoryItem(Item("$M10", 1, kCellWord, 305));
    node.AddMemoryItem(Item("D500", 3, kCellWord, 306));
    ASSERT_EQ(node.BuildCache(), 1);
    EXPECT_EQ(node.GetWordReadRequestCount(), 4);
    EXPECT_EQ(node.GetBitReadRequestCount(), 1);
    EXPECT_TRUE(node.GetMemoryItem(25)->header); // D250
    ASSERT_TRUE(network->header);
    ASSERT_TRUE(internal->header);
    ASSERT_TRUE(internal->place);
    sim.Memory().Write(RecordOf(*network), std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44});
    sim.Memory().Write(RecordOf(*internal), std::vector<uint8_t>{0x99, 0x88});

    ASSERT_TRUE(LogIn(node));
    sim.ClearRequests();
    ReadOnce();

    for (uint16_t a = 0; a < 300; ++a)
        ASSERT_EQ(buffer[a], SimWord(sim, Modbus(kModbusD, a))) << "D" << a;
    EXPECT_EQ(buffer[300], 1);
    EXPECT_EQ(buffer[301], 0);
    EXPECT_EQ(buffer[302], 1);
    EXPECT_EQ(buffer[303], 0x2211);
    EXPECT_EQ(buffer[304], 0x4433);
    EXPECT_EQ(buffer[305], 0x8899);
    EXPECT_EQ(buffer[306], 0x0201);
    EXPECT_EQ(buffer[308], 0x0605);
    EXPECT_EQ(buffer[309], 0xEEEE); // nothing past the items
    // Four word blocks, one bit block and two items of their own: one request each.
    EXPECT_EQ(sim.RequestsFor(kRpcReadBlock).size(), 7u);
    EXPECT_FALSE(node.IsDisconnected());

    // The reads run on one lasting reader: one line when it starts, one when it ends, not two
    // per read.
    ReadOnce();
    ReadOnce();
    EXPECT_EQ(sim.RequestsFor(kRpcReadBlock).size(), 21u);
    const auto count = [](const std::string& text, const std::string& line) {
        size_t n = 0;
        for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
            ++n;
        return n;
    };
    std::string log = Log();
    EXPECT_EQ(count(log, "      127.0.0.1, Start Cache Thread\r\n"), 1u) << log;
    EXPECT_EQ(count(log, "      127.0.0.1, Cache Thread Done\r\n"), 0u) << log;
    node.EndReader();
    log = Log();
    EXPECT_EQ(count(log, "      127.0.0.1, Start Cache Thread\r\n"), 1u) << log;
    EXPECT_EQ(count(log, "      127.0.0.1, Cache Thread Done\r\n"), 1u) << log;
    // A read after the end starts the reader again.
    ReadOnce();
    node.EndReader();
    EXPECT_EQ(count(Log(), "      127.0.0.1, Start Cache Thread\r\n"), 2u);
}

// The HMI's own memory in blocks: each value where its item's words are, over the whole range of
// a word (65535, a negative one as its bits), double words and texts across the words, bits of a
// word, a run longer than a request and a double word at its cut; the other internal devices alone.
TEST_F(NodeOnSimulator, TheHmisOwnMemoryIsReadInBlocks)
{
    const auto own = [](uint8_t first, uint16_t word, std::optional<uint8_t> bit = std::nullopt) {
        std::vector<uint8_t> record{first, static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8)};
        if (bit)
            record.push_back(*bit);
        return MakeAddressRecord(record);
    };
    sim.Memory().Write(own(0x80, 100), std::vector<uint8_t>{0xFF, 0xFF, 0x00, 0x80, 0x78, 0x56, 0x34, 0x12});
    sim.Memory().Write(own(0x80, 104), std::vector<uint8_t>{'A', 'B', 'C', 'D', 'E', 0});
    sim.Memory().WriteBits(own(0xC0, 110, 0), std::vector<uint8_t>{1});
    sim.Memory().WriteBits(own(0xC0, 110, 15), std::vector<uint8_t>{1});
    sim.Memory().WriteBits(own(0xC0, 111, 3), std::vector<uint8_t>{1});
    sim.Memory().Write(own(0x84, 5), std::vector<uint8_t>{0x05, 0xA0, 0x06, 0xA0});
    sim.Memory().Write(own(0x85, 7), std::vector<uint8_t>{0x07, 0xB0});
    for (uint16_t a = 0; a < 300; ++a) {
        const uint16_t value = static_cast<uint16_t>(0x1000 + a * 7);
        sim.Memory().Write(own(0x80, static_cast<uint16_t>(1000 + a)),
                           std::vector<uint8_t>{static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)});
    }

    // $100 and $101 with their own requests, as the linkages make them.
    for (const auto& [address, at] : {std::pair{"$100", 0u}, std::pair{"$101", 1u}}) {
        auto item = Item(address, 1, kCellWord, at);
        std::string text = item->address, record;
        uint8_t kind = 0;
        ASSERT_GT(node.GetAddrData(text, 0, kCellWord, 1, record, kind, 0), 0);
        ASSERT_EQ(node.InitCacheItem(*item, kRpcReadBlock, reinterpret_cast<const uint8_t*>(record.data()),
                                     record.size(), 1),
                  1);
        node.AddMemoryItem(std::move(item));
    }
    node.AddMemoryItem(Item("$102", 2, kCellWord, 2));
    node.AddMemoryItem(Item("$104", 3, kCellWord, 4)); // a text of five characters
    node.AddMemoryItem(Item("$110.0", 1, kCellBit, 7));
    node.AddMemoryItem(Item("$110.1", 1, kCellBit, 8));
    node.AddMemoryItem(Item("$110.15", 1, kCellBit, 9));
    node.AddMemoryItem(Item("$111.3", 1, kCellBit, 10));
    node.AddMemoryItem(Item("$M5", 1, kCellWord, 11));
    node.AddMemoryItem(Item("$M6", 1, kCellWord, 12));
    node.AddMemoryItem(Item("*$7", 1, kCellWord, 13));
    tagXCell* above = node.AddItem(Condition("$101", kFormatUnsigned, ">", "32767", kCellWord));
    tagXCell* level = node.AddItem(Condition("$110.15", kConditionLevel, "=", "1", kCellBit));
    for (uint32_t a = 0; a < 300; ++a) {
        if (a == 255)
            continue; // the second word of the double word at $1254
        node.AddMemoryItem(Item("$" + std::to_string(1000 + a), a == 254 ? 2 : 1, kCellWord, 14 + a));
    }
    ASSERT_EQ(node.BuildCache(), 1);
    // $100-$106 and the conditions; $1000-$1253, then the double word $1254 with the rest; $M5-$M6;
    // the bits of $110-$111; *$7 alone.
    EXPECT_EQ(node.GetWordReadRequestCount(), 4);
    EXPECT_EQ(node.GetBitReadRequestCount(), 1);
    const RPCHEADER* header = nullptr;
    const uint8_t* packet = nullptr;
    uint32_t offset = 0;
    std::vector<std::string> requests;
    for (int i = 0; node.GetWordReadRequest(i, header, packet, offset); ++i)
        requests.push_back(std::to_string(packet[0]) + ":" + std::to_string(packet[1] | packet[2] << 8) + "+" +
                           std::to_string(packet[23]) + "/" + std::to_string(header->param1));
    EXPECT_EQ(requests, (std::vector<std::string>{"128:100+7/14", "128:1000+254/508", "128:1254+46/92", "132:5+2/4"}));

    ASSERT_TRUE(LogIn(node));
    sim.ClearRequests();
    buffer.assign(320, 0xEEEE);
    ReadOnce();
    EXPECT_EQ(sim.RequestsFor(kRpcReadBlock).size(), 6u);
    const std::vector<uint16_t> head(buffer.begin(), buffer.begin() + 14);
    EXPECT_EQ(head, (std::vector<uint16_t>{0xFFFF, 0x8000, 0x5678, 0x1234, 0x4241, 0x4443, 0x0045, 1, 0, 1, 1, 0xA005,
                                           0xA006, 0xB007}));
    for (uint32_t a = 0; a < 300; ++a)
        ASSERT_EQ(buffer[14 + a], static_cast<uint16_t>(0x1000 + a * 7)) << "$" << 1000 + a;
    EXPECT_EQ(buffer[314], 0xEEEE);
    EXPECT_EQ(above->condition->setFlag, 1);
    EXPECT_EQ(level->condition->setFlag, 1);

    // A new value is read where it belongs on the next read.
    sim.Memory().Write(own(0x80, 101), std::vector<uint8_t>{0x01, 0x00});
    ReadOnce();
    EXPECT_EQ(buffer[0], 0xFFFF);
    EXPECT_EQ(buffer[1], 1);
    EXPECT_EQ(above->condition->setFlag, 0);

    // A refused word costs no other item its value: the refused block's items are read alone.
    sim.Memory().SetRefused(own(0x80, 101), true);
    sim.Memory().Write(own(0x80, 100), std::vector<uint8_t>{0x02, 0x00});
    sim.Memory().Write(own(0x80, 102), std::vector<uint8_t>{0x03, 0x00});
    ReadOnce();
    EXPECT_EQ(buffer[0], 2);
    EXPECT_EQ(buffer[1], 1);
    EXPECT_EQ(buffer[2], 3);
    EXPECT_FALSE(node.GetMemoryItem(0)->refused);
    EXPECT_TRUE(node.GetMemoryItem(1)->refused);
    sim.Memory().SetRefused(own(0x80, 101), false);
    ReadOnce();
    EXPECT_FALSE(node.GetMemoryItem(1)->refused);
    EXPECT_NE(Log().find("ReadCacheAddress : HMI[127.0.0.1] answers $101 again"), std::string::npos);
}

TEST_F(NodeOnSimulator, ConditionsCompareWhatWasRead)
{
    // D20 = 7, D30-D31 = 0x00010000 (low word first), O7 = 1; D-200 on the network = 0x00020000.
    sim.Memory().Write(Modbus(kModbusD, 20), std::vector<uint8_t>{7, 0});
    sim.Memory().Write(Modbus(kModbusD, 30), std::vector<uint8_t>{0, 0, 1, 0});
    sim.Memory().WriteBits(Modbus(kModbusO, 7), std::vector<uint8_t>{1});
    tagXCell* atLeast = node.AddItem(Condition("D20", kFormatSigned, ">=", "5", kCellWord));
    tagXCell* below = node.AddItem(Condition("D20", kFormatSigned, "<", "5", kCellWord));
    tagXCell* wide = node.AddItem(Condition("D30", kFormatUnsigned, ">", "65535", kCellWord, 2));
    tagXCell* level = node.AddItem(Condition("O7", kConditionLevel, "=", "1", kCellBit));
    tagXCell* notLevel = node.AddItem(Condition("O7", kConditionLevel, "!=", "1", kCellBit));
    tagXCell* network = node.AddItem(Condition("PLC1#D-200", kFormatUnsigned, "=", "131072", kCellWord, 2));
    ASSERT_EQ(node.BuildCache(), 1);
    ASSERT_TRUE(wide->place);
    ASSERT_TRUE(network->header);
    sim.Memory().Write(RecordOf(*network), std::vector<uint8_t>{0, 0, 2, 0});

    ASSERT_TRUE(LogIn(node));
    ReadOnce();
    EXPECT_EQ(atLeast->condition->setFlag, 1);
    EXPECT_EQ(below->condition->setFlag, 0);
    EXPECT_EQ(wide->condition->setFlag, 1);
    EXPECT_EQ(level->condition->setFlag, 1);
    EXPECT_EQ(notLevel->condition->setFlag, 0);
    EXPECT_EQ(network->condition->setFlag, 1);
}

TEST_F(NodeOnSimulator, ALostConnectionInTheFirstBlockEndsTheRead)
{
    node.AddMemoryItem(Item("D100", 1, kCellWord, 0));
    node.AddMemoryItem(Item("O5", 1, kCellBit, 1));
    node.AddMemoryItem(Item("$M10", 1, kCellWord, 2));
    node.AddItem(Condition("D101", kFormatSigned, ">", "0", kCellWord));
    ASSERT_EQ(node.BuildCache(), 1);
    ASSERT_TRUE(LogIn(node));
    sim.ClearRequests();
    sim.InjectFault({FaultKind::CloseMidReply, kRpcReadBlock});
    ReadOnce(true);

    EXPECT_EQ(sim.Requests().size(), 1u); // no bit block, condition or item after it
    EXPECT_TRUE(node.IsDisconnected());
    EXPECT_TRUE(node.IsDisconnectedFor(0));
    // This read's lines, in order (the day's file may hold earlier reads).
    const std::string log = Log();
    const size_t start = log.rfind("127.0.0.1, Start Cache Thread\r\n");
    ASSERT_NE(start, std::string::npos) << log;
    const size_t lost = log.find("127.0.0.1, ReadAddress(Word) : HMI[127.0.0.1] is disconnect\n\r\n", start);
    ASSERT_NE(lost, std::string::npos) << log;
    // The reader outlives the lost connection (the node reads again once reconnected) and says
    // when it ends.
    EXPECT_EQ(log.find("127.0.0.1, Cache Thread Done\r\n", lost), std::string::npos) << log;
    node.EndReader();
    EXPECT_NE(Log().find("127.0.0.1, Cache Thread Done\r\n", lost), std::string::npos) << log;
}

TEST_F(NodeOnSimulator, ARefusedBlockIsListedAndTheReadGoesOn)
{
    RecordingPrompt prompt;
    node.SetName("Press");
    node.SetPromptWindow(&prompt);
    sim.Memory().Write(Modbus(kModbusD, 300), std::vector<uint8_t>{0x34, 0x12});
    node.AddMemoryItem(Item("D100", 1, kCellWord, 0));
    node.AddMemoryItem(Item("D300", 1, kCellWord, 1));
    ASSERT_EQ(node.BuildCache(), 1);
    sim.Memory().SetRefused(Modbus(kModbusD, 100), true);
    ASSERT_TRUE(LogIn(node));
    ReadOnce();

    EXPECT_EQ(buffer[1], 0x1234);
    EXPECT_FALSE(node.IsDisconnected());
    EXPECT_EQ(prompt.calls, std::vector<std::string>{"0/0 Press 127.0.0.1"});
    EXPECT_NE(Log().find("127.0.0.1, ReadAddress(Word) : HMI[127.0.0.1] is disconnect\n"), std::string::npos);
}

TEST_F(NodeOnSimulator, RepliesNeverReachPastTheirDestination)
{
    // An HMI that answers every read with more bytes than were asked for.
    sim.SetHandler(kRpcReadBlock, [](const hmisim::Request&, hmisim::Reply& reply) {
        reply.payload.assign(600, 0x5A);
    });
    node.AddMemoryItem(Item("D0", 10, kCellWord, 2));   // in a block, ten words from the buffer's word 2
    node.AddMemoryItem(Item("PLC1#D-100", 4, kCellWord, 3)); // read alone, four words from word 3
    node.AddItem(Condition("PLC1#D-200", kFormatUnsigned, "=", "0", kCellWord));
    ASSERT_EQ(node.BuildCache(), 1);
    ASSERT_TRUE(LogIn(node));
    buffer.assign(4, 0); // the linkage's buffer ends after word 3
    ReadOnce();
    EXPECT_EQ(buffer, (std::vector<uint16_t>{0, 0, 0x5A5A, 0x5A5A}));
    EXPECT_EQ(node.GetWordBlockBuffer().size(), 10u);
}

TEST_F(NodeOnSimulator, ALongerReplyToAnItemLeavesTheNextItemsWordsAlone)
{
    // Block reads (more than one word) are answered in full with 0x11; the one-word item read
    // alone gets 600 bytes of 0x5A.
    sim.SetHandler(kRpcReadBlock, [](const hmisim::Request& request, hmisim::Reply& reply) {
        const uint8_t count = request.payload.size() > 23 ? request.payload[23] : 0;
        reply.payload.assign(count == 1 ? 600 : count * 2u, count == 1 ? 0x5A : 0x11);
    });
    node.AddMemoryItem(Item("D0", 2, kCellWord, 1));         // in a block, words 1 and 2
    node.AddMemoryItem(Item("PLC1#D-100", 1, kCellWord, 0)); // read alone, word 0, copied after the block
    ASSERT_EQ(node.BuildCache(), 1);
    ASSERT_TRUE(LogIn(node));
    ReadOnce();
    EXPECT_EQ(buffer[0], 0x5A5A);
    EXPECT_EQ(buffer[1], 0x1111);
    EXPECT_EQ(buffer[2], 0x1111);
    EXPECT_EQ(buffer[3], 0xEEEE);
}

TEST_F(NodeOnSimulator, ABlockAnsweredShortIsNotTakenForItsWords)
{
    // Every block of more than one word is answered with `blockBytes` bytes; a one-word read in full.
    std::atomic<size_t> blockBytes{2};
    sim.SetHandler(kRpcReadBlock, [&](const hmisim::Request& request, hmisim::Reply& reply) {
        const uint8_t count = request.payload.size() > 23 ? request.payload[23] : 0;
        reply.payload.assign(count == 1 ? 2 : blockBytes.load(), count == 1 ? 0x11 : 0x22);
    });
    node.AddMemoryItem(Item("$100", 1, kCellWord, 0)); // one block of the HMI's own memory
    node.AddMemoryItem(Item("$101", 1, kCellWord, 1));
    node.AddMemoryItem(Item("D0", 2, kCellWord, 2)); // a controller's block
    ASSERT_EQ(node.BuildCache(), 1);
    ASSERT_EQ(node.GetWordReadRequestCount(), 2);
    ASSERT_TRUE(LogIn(node));
    const size_t logStart = Log().size(); // the day's file may hold earlier tests' lines
    // Two passes with one word of each block, one in full, then one with none.
    for (const size_t bytes : {2u, 2u, 4u, 0u}) {
        SCOPED_TRACE(bytes);
        blockBytes = bytes;
        buffer.assign(8, 0xEEEE);
        ReadOnce();
        if (bytes == 4) {
            EXPECT_EQ(buffer[0], 0x2222);
            EXPECT_EQ(buffer[1], 0x2222);
            EXPECT_FALSE(node.GetMemoryItem(2)->refused);
            continue;
        }
        // The items of the HMI's own memory are read alone; the controller's words are no
        // value, never the words the block buffer held before.
        EXPECT_EQ(buffer[0], 0x1111);
        EXPECT_EQ(buffer[1], 0x1111);
        EXPECT_FALSE(node.GetMemoryItem(1)->refused);
        EXPECT_TRUE(node.GetMemoryItem(2)->refused);
    }
    const std::string log = Log().substr(logStart);
    const std::string line = "127.0.0.1, ReadAddress(Word) : HMI[127.0.0.1] answered 2 of 4 bytes of the block at word ";
    size_t lines = 0;
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
        ++lines;
    EXPECT_EQ(lines, 2u); // once for each block, not once a pass
}

TEST_F(NodeOnSimulator, AWordOfTheHmisOwnMemoryRefusedEveryReadIsToldOnce)
{
    const auto own = [](uint16_t word) {
        return MakeAddressRecord(std::vector<uint8_t>{0x80, static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8)});
    };
    sim.Memory().Write(own(100), std::vector<uint8_t>{7, 0, 9, 0, 3, 0});
    tagXCell* seven = node.AddItem(Condition("$100", kFormatUnsigned, "=", "7", kCellWord));
    tagXCell* refused = node.AddItem(Condition("$101", kFormatUnsigned, "=", "9", kCellWord));
    node.AddMemoryItem(Item("$102", 1, kCellWord, 0));
    ASSERT_EQ(node.BuildCache(), 1);
    ASSERT_EQ(node.GetWordReadRequestCount(), 1);
    ASSERT_TRUE(seven->place);
    ASSERT_TRUE(refused->place);
    ASSERT_TRUE(LogIn(node));
    sim.Memory().SetRefused(own(101), true);
    const std::string failure = "ReadCacheAddress : 127.0.0.1 Read address failure";
    const size_t logStart = Log().size(); // the day's file may hold earlier tests' lines
    const auto lines = [&](const std::string& line) {
        const std::string log = Log().substr(logStart);
        size_t n = 0;
        for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
            ++n;
        return n;
    };
    for (uint8_t pass = 0; pass < 3; ++pass) {
        SCOPED_TRACE(pass);
        sim.Memory().Write(own(102), std::vector<uint8_t>{pass, 0});
        sim.ClearRequests();
        ReadOnce();
        // The block, then each of its items alone, every pass.
        EXPECT_EQ(sim.RequestsFor(kRpcReadBlock).size(), 4u);
        EXPECT_EQ(buffer[0], pass);
        EXPECT_EQ(seven->condition->setFlag, 1);
        EXPECT_EQ(lines(failure), 1u);
    }
    sim.Memory().SetRefused(own(101), false);
    ReadOnce();
    EXPECT_EQ(refused->condition->setFlag, 1);
    EXPECT_EQ(lines("ReadCacheAddress : HMI[127.0.0.1] answers $101 again"), 1u);
    sim.Memory().SetRefused(own(101), true);
    ReadOnce();
    EXPECT_EQ(lines(failure), 2u); // a new refusal is told again
}

TEST_F(NodeOnSimulator, WithoutTheUseCacheFlagNoThreadStarts)
{
    node.SetUseCache(0);
    EXPECT_TRUE(node.StartCacheThread());
    EXPECT_FALSE(node.IsCacheReady());
    EXPECT_FALSE(node.WaitCacheReady(0));
    node.StopCacheThread();
}

TEST_F(NodeOnSimulator, AKilledHmiIsReconnectedAfterTwentySeconds)
{
    platform::FakeClock clock(1000);
    platform::ScopedClock scoped(clock);
    sim.Memory().Write(Modbus(kModbusD, 100), std::vector<uint8_t>{0x21, 0x43});
    node.AddMemoryItem(Item("D100", 1, kCellWord, 0));
    ASSERT_EQ(node.BuildCache(), 1);
    ASSERT_TRUE(LogIn(node));
    const uint16_t port = sim.Port();

    sim.Stop();
    ReadOnce(true);
    ASSERT_TRUE(node.IsDisconnected());
    EXPECT_EQ(node.StartReconnectThread(), 1);
    ASSERT_TRUE(node.IsReconnectDone(kWaitMs)); // nothing listens: the attempt fails
    EXPECT_TRUE(node.IsDisconnected());
    node.StopReconnectThread();

    // The linkage's pass starts an attempt only after 20 s of disconnection; a failed attempt
    // restarted that wait.
    ASSERT_TRUE(sim.Start(port));
    clock.Advance(19999);
    EXPECT_FALSE(node.IsDisconnectedFor(20));
    clock.Advance(1);
    ASSERT_TRUE(node.IsDisconnectedFor(20));
    sim.ClearRequests();
    EXPECT_EQ(node.StartReconnectThread(), 1);
    ASSERT_TRUE(node.IsReconnectDone(kWaitMs));
    EXPECT_FALSE(node.IsDisconnected());
    EXPECT_FALSE(node.IsDisconnectedFor(0));
    EXPECT_EQ(sim.RequestsFor(kRpcLogin).size(), 1u);
    node.StopReconnectThread();
    EXPECT_EQ(node.StartReconnectThread(), 0); // connected: nothing to do

    buffer[0] = 0;
    ReadOnce();
    EXPECT_EQ(buffer[0], 0x4321);
    const std::string log = Log();
    const std::string name = "HMI[HMI][127.0.0.1:" + std::to_string(port) + "]";
    EXPECT_NE(log.find(name + " is reconnect fail (connect: Connection refused)\n\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find(name + " is reconnect\n\r\n"), std::string::npos) << log;

    // A refused password leaves the node disconnected and restarts the wait.
    sim.SetPassword("9999");
    node.SetDisconnected(1);
    node.StopReconnectThread(); // the finished thread of the last attempt goes now
    EXPECT_FALSE(node.IsReconnectDone(0));
    clock.Advance(20000);
    ASSERT_TRUE(node.IsDisconnectedFor(20));
    ASSERT_EQ(node.StartReconnectThread(), 1);
    ASSERT_TRUE(node.IsReconnectDone(kWaitMs));
    EXPECT_TRUE(node.IsDisconnected());
    EXPECT_FALSE(node.IsDisconnectedFor(20));
    node.StopReconnectThread();
    EXPECT_FALSE(node.IsReconnectDone(0)); // released while disconnected
}

// A failed reconnect says which node failed (several may share an address and its log) and why:
// the system's reason for a refused connection, apart from a refused or unanswered log-in.
TEST_F(NodeOnSimulator, AFailedReconnectNamesTheNodeAndTheReason)
{
    struct Case {
        const char* what;
        std::function<void(hmisim::HmiSimulator&)> fault;
        const char* reason;
    };
    const Case cases[] = {
        {"wrong password", [](auto& s) { s.SetPassword("9999"); }, "PWD"},
        {"log-in cut off", [](auto& s) { s.InjectFault({FaultKind::CloseMidReply, kRpcLogin}); }, "log-in not answered"},
        {"nothing listens", [](auto& s) { s.Stop(); }, "connect: Connection refused"},
    };
    node.SetName("Press");
    const std::string line = "HMI[Press][127.0.0.1:" + std::to_string(sim.Port()) + "] is reconnect fail (";
    for (const Case& c : cases) {
        std::filesystem::remove(platform::DailyLogPath("127.0.0.1", platform::LocalTime()));
        c.fault(sim);
        node.SetDisconnected(1);
        ASSERT_EQ(node.StartReconnectThread(), 1) << c.what;
        ASSERT_TRUE(node.IsReconnectDone(kWaitMs)) << c.what;
        EXPECT_TRUE(node.IsDisconnected()) << c.what;
        node.StopReconnectThread();
        const std::string log = Log();
        EXPECT_NE(log.find(line + c.reason + ")\n"), std::string::npos) << c.what << "\n" << log;
    }
}

TEST_F(NodeOnSimulator, KeepAliveEveryFiveSecondsAndAFailureDisconnects)
{
    platform::FakeClock clock(1000);
    platform::ScopedClock scoped(clock);
    ASSERT_TRUE(LogIn(node));
    const size_t seen = sim.Requests().size();

    ASSERT_EQ(node.StartKeepAliveThread(), 1);
    EXPECT_EQ(node.StartKeepAliveThread(), 1); // one thread per node
    clock.Advance(5001);
    ASSERT_TRUE(sim.WaitForRequests(seen + 1, kWaitMs));
    node.StopKeepAliveThread();
    EXPECT_EQ(sim.RequestsFor(kRpcKeepAlive).size(), 1u);
    EXPECT_FALSE(node.IsDisconnected());

    sim.InjectFault({FaultKind::CloseMidReply, kRpcKeepAlive});
    ASSERT_EQ(node.StartKeepAliveThread(), 1);
    clock.Advance(5001);
    ASSERT_TRUE(sim.WaitForRequests(seen + 2, kWaitMs));
    // The stop waits for the failed call to be handled.
    node.StopKeepAliveThread();
    EXPECT_TRUE(node.IsDisconnected());
    EXPECT_NE(Log().find(", Keep alive failure\r\n"), std::string::npos);
}

// A read of two blocks whose reader is held between its two requests: the keep-alive, which
// goes only when the connection is free, waits for the read's end. Slipped in between, a panel
// slow to answer it would hold the read's second request past the read's period.
TEST_F(NodeOnSimulator, NoKeepAliveGoesOutBetweenTheRequestsOfARead)
{
    HoldingPrompt prompt;
    node.SetPromptWindow(&prompt);
    node.AddMemoryItem(Item("D100", 1, kCellWord, 0));
    node.AddMemoryItem(Item("D300", 1, kCellWord, 1));
    ASSERT_EQ(node.BuildCache(), 1);
    sim.Memory().SetRefused(Modbus(kModbusD, 100), true);
    ASSERT_TRUE(LogIn(node));
    sim.ClearRequests();
    node.SetValueBuffer(buffer.data(), buffer.size());
    ASSERT_TRUE(node.StartCacheThread());
    ASSERT_TRUE(prompt.WaitEntered());

    const RPCHEADER keepAlive = BuildRpcHeader(kRpcKeepAlive, 0, 0, 0, 0);
    CRpcClient& rpc = node.GetRpcClient();
    {
        CRpcClient::PendingCall between = rpc.TryBeginCall(keepAlive, {}, kRpcTimeout);
        EXPECT_TRUE(between.Busy());
        if (between.Sent())
            rpc.FinishCall(between, WaitDeadline(kWaitMs));
    }
    prompt.Release();
    ASSERT_TRUE(node.WaitCacheReady(kWaitMs));
    // Once the read has ended, the keep-alive goes whether or not the read was reaped yet.
    CRpcClient::PendingCall after = rpc.TryBeginCall(keepAlive, {}, kRpcTimeout);
    ASSERT_TRUE(after.Sent());
    RPCHEADER reply{};
    EXPECT_GE(rpc.FinishCall(after, WaitDeadline(kWaitMs), &reply), 0);
    EXPECT_TRUE(HasRpcMagic(reply));
    node.StopCacheThread();

    std::vector<uint32_t> commands;
    for (const hmisim::RecordedRequest& request : sim.Requests())
        commands.push_back(request.header.command);
    EXPECT_EQ(commands, (std::vector<uint32_t>{kRpcReadBlock, kRpcReadBlock, kRpcKeepAlive}));
}

// Twenty panels, one of which takes its keep-alive and never answers: the other nineteen's
// keep-alives go out when they are due, while the silent panel's call still waits for its
// answer, not after its time-out.
TEST_F(NodeOnSimulator, ASilentPanelHoldsNoOtherPanelsKeepAliveBack)
{
    platform::FakeClock clock(1000);
    platform::ScopedClock scoped(clock);
    hmisim::HmiSimulator silentSim;
    silentSim.SetPassword("1234");
    silentSim.SetHandler(kRpcKeepAlive, [](const hmisim::Request&, hmisim::Reply& reply) { reply.send = false; });
    ASSERT_TRUE(silentSim.Start());
    CHmi silent;
    Configure(silent);
    silent.SetPort(silentSim.Port());
    ASSERT_TRUE(silent.GetRpcClient().Connect(silentSim.Port(), "127.0.0.1") == 1 &&
                silent.GetRpcClient().Login("1234") == 0);
    ASSERT_EQ(silent.StartKeepAliveThread(), 1); // due at tick 6001

    clock.Advance(1000);
    std::vector<std::unique_ptr<CHmi>> others;
    for (int i = 0; i < 19; ++i) {
        others.push_back(std::make_unique<CHmi>());
        Configure(*others.back());
        ASSERT_TRUE(LogIn(*others.back())) << i;
        ASSERT_EQ(others.back()->StartKeepAliveThread(), 1) << i; // due at tick 7001
    }
    const size_t seen = sim.Requests().size();

    clock.Advance(4001);
    ASSERT_TRUE(silentSim.WaitForRequests(2, kWaitMs)); // the log-in and the keep-alive
    clock.Advance(1000);
    ASSERT_TRUE(sim.WaitForRequests(seen + 19, kWaitMs));
    EXPECT_EQ(sim.RequestsFor(kRpcKeepAlive).size(), 19u);
    EXPECT_FALSE(silent.IsDisconnected()) << "the others' keep-alives waited for the silent panel's time-out";

    // The silent panel goes away: its call ends and it is seen as lost; the others are not.
    silentSim.Stop();
    silent.StopKeepAliveThread();
    EXPECT_TRUE(silent.IsDisconnected());
    for (auto& other : others) {
        other->StopKeepAliveThread();
        EXPECT_FALSE(other->IsDisconnected());
    }
}

// A pass reads the blocks, the items read alone and the conditions it compares; an edge
// condition is the HMI's own to watch (it reports the edge), so the pass does not read it.
TEST_F(NodeOnSimulator, APassReadsNoEdgeConditionsAddress)
{
    node.AddMemoryItem(Item("D100", 1, kCellWord, 0));
    node.AddMemoryItem(Item("$M10", 1, kCellWord, 1));
    node.AddItem(Condition("PLC1#D-200", kFormatUnsigned, "=", "0", kCellWord));
    node.AddItem(Condition("O5", kConditionRising, "", "", kCellBit));
    node.AddItem(Condition("PLC1#D-300", kConditionFalling, "", "", kCellWord));
    ASSERT_EQ(node.BuildCache(), 1);
    ASSERT_TRUE(LogIn(node));
    sim.ClearRequests();
    ReadOnce();
    // One word block, the item read alone and the compared condition.
    const size_t reads = sim.RequestsFor(kRpcReadBlock).size();
    std::printf("[ figure ] read requests per pass with two edge conditions: %zu\n", reads);
    EXPECT_EQ(reads, 3u);
}

class EdgeConditions : public NodeOnSimulator {
protected:
    void SetUp() override
    {
        NodeOnSimulator::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(server.Start());
        CHmi::SetLocalHostPortNum(server.port);
    }
    void TearDown() override { CHmi::SetLocalHostPortNum(CHmi::kDefaultPort); }

    // Registers the edges by a reconnect, as after a lost connection.
    void Reconnect(CHmi& hmi)
    {
        hmi.SetDisconnected(1);
        hmi.StopReconnectThread(); // the last attempt's finished thread goes, as in the keep-alive pass
        ASSERT_EQ(hmi.StartReconnectThread(), 1);
        ASSERT_TRUE(hmi.IsReconnectDone(kWaitMs));
        ASSERT_FALSE(hmi.IsDisconnected());
    }

    TriggerServer server;
};

TEST_F(EdgeConditions, AfterLogInTheHmiGetsTheAnnouncementAndTheRecords)
{
    tagXCell* rising = node.AddItem(Condition("O5", kConditionRising, "", "", kCellBit));
    tagXCell* falling = node.AddItem(Condition("O6", kConditionFalling, "", "", kCellBit));
    node.AddItem(Condition("D20", kFormatSigned, ">", "1", kCellWord));
    ASSERT_EQ(node.BuildCache(), 1);
    Reconnect(node);

    const auto requests = sim.Requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].header.command, kRpcLogin);
    EXPECT_EQ(requests[1].header.command, kRpcEdgeStart);
    EXPECT_EQ(requests[1].header.length, 0u);
    EXPECT_EQ(requests[2].header.command, kRpcRisingByName);
    EXPECT_EQ(requests[3].header.command, kRpcFallingByName);
    for (int i : {2, 3}) {
        const auto& r = requests[static_cast<size_t>(i)];
        EXPECT_EQ(r.header.param1, 1u);
        EXPECT_EQ(r.header.param2, 1u);
        ASSERT_EQ(r.payload.size(), 53u + 9u);
        EXPECT_EQ(GetU32LE(r.payload.data()), 58u);
        EXPECT_EQ(GetU32LE(r.payload.data() + 4), 9u);
        EXPECT_EQ(std::string(r.payload.begin() + 8, r.payload.begin() + 17), "127.0.0.1");
        EXPECT_EQ(GetU32LE(r.payload.data() + 58), 0u);
    }

    const auto registered = sim.Edges().Registrations();
    ASSERT_EQ(registered.size(), 2u);
    EXPECT_EQ(registered[0].kind, kConditionRising);
    EXPECT_EQ(registered[0].ipText, "127.0.0.1");
    EXPECT_EQ(registered[0].hmiPort, sim.Port());
    EXPECT_EQ(registered[0].pcAddress, htonl(INADDR_LOOPBACK));
    EXPECT_EQ(registered[0].pcPort, server.port);
    EXPECT_EQ(registered[0].token, rising->token);
    EXPECT_TRUE(std::equal(registered[0].packet.begin(), registered[0].packet.end(), rising->packet.begin()));
    EXPECT_EQ(registered[1].token, falling->token);
    EXPECT_NE(rising->token, falling->token);
    EXPECT_NE(Log().find("127.0.0.1, SendEdgeConditionNAT,EdgeCount : 1\r\n"), std::string::npos);

    // Registering again after another reconnect replaces what was there.
    Reconnect(node);
    EXPECT_EQ(sim.Edges().Registrations().size(), 2u);
}

TEST_F(EdgeConditions, NothingIsAnnouncedWithoutEdgesAndNoRecordsWhileDisconnected)
{
    node.AddItem(Condition("D20", kFormatSigned, ">", "1", kCellWord));
    ASSERT_EQ(node.BuildCache(), 1);
    ASSERT_TRUE(LogIn(node));
    sim.ClearRequests();
    EXPECT_EQ(node.SendEdgeConditions(), 1);
    EXPECT_TRUE(sim.Requests().empty());

    CHmi other;
    Configure(other);
    other.AddItem(Condition("O5", kConditionRising, "", "", kCellBit));
    ASSERT_EQ(other.BuildCache(), 1);
    other.SetDisconnected(1);
    EXPECT_EQ(other.SendEdgeConditions(), 0); // no connection: the announcement fails
    other.SendEdgeConditionRecords(kConditionRising);
    EXPECT_TRUE(sim.Requests().empty());
}

TEST_F(EdgeConditions, AChangedBitSendsItsTriggerToTheServer)
{
    tagXCell* rising = node.AddItem(Condition("O5", kConditionRising, "", "", kCellBit));
    tagXCell* falling = node.AddItem(Condition("O6", kConditionFalling, "", "", kCellBit));
    ASSERT_EQ(node.BuildCache(), 1);
    Reconnect(node);
    const AddressRecord o5 = Modbus(kModbusO, 5);
    const AddressRecord o6 = Modbus(kModbusO, 6);

    sim.Memory().WriteBits(o5, std::vector<uint8_t>{1});
    ASSERT_TRUE(server.WaitFor(1));
    const auto first = server.At(0);
    EXPECT_EQ(first.header.command, kRpcTriggerRising);
    ASSERT_EQ(first.payload.size(), 4u + 8u + 29u + 4u);
    EXPECT_EQ(std::vector<uint8_t>(first.payload.begin(), first.payload.begin() + 4),
              (std::vector<uint8_t>{127, 0, 0, 1}));
    EXPECT_EQ(GetU16LE(&first.payload[4]), sim.Port());
    EXPECT_EQ(GetU16LE(&first.payload[10]), 37u);
    EXPECT_TRUE(std::equal(first.payload.begin() + 12, first.payload.begin() + 41, rising->packet.begin()));
    EXPECT_EQ(GetU32LE(&first.payload[41]), rising->token);

    // A rise of the falling edge's bit sends nothing; its fall does.
    sim.Memory().WriteBits(o6, std::vector<uint8_t>{1});
    sim.Memory().WriteBits(o6, std::vector<uint8_t>{0});
    ASSERT_TRUE(server.WaitFor(2));
    const auto second = server.At(1);
    EXPECT_EQ(second.header.command, kRpcTriggerFalling);
    EXPECT_EQ(GetU32LE(&second.payload[41]), falling->token);

    // The host-name form.
    sim.Edges().SetTriggerByHostName(true);
    sim.Memory().WriteBits(o5, std::vector<uint8_t>{0});
    sim.Memory().WriteBits(o5, std::vector<uint8_t>{1});
    ASSERT_TRUE(server.WaitFor(3));
    const auto third = server.At(2);
    EXPECT_EQ(third.header.command, kRpcRisingByName);
    EXPECT_EQ(GetU32LE(third.payload.data()), 9u);
    EXPECT_EQ(std::string(third.payload.begin() + 4, third.payload.begin() + 13), "127.0.0.1");
    EXPECT_EQ(GetU32LE(&third.payload[13 + 37]), rising->token);
    ASSERT_TRUE(sim.Edges().WaitForTriggers(3, kWaitMs));
    EXPECT_EQ(server.Count(), 3u);

    // After the release the HMI reports nothing more.
    ASSERT_EQ(node.GetRpcClient().Call(kRpcEdgeRelease, 0, nullptr, nullptr, nullptr, kWaitMs), 0);
    EXPECT_TRUE(sim.Edges().Registrations().empty());
}

TEST_F(EdgeConditions, StopAndTheDestructorWaitForAReconnectThatIsRegistering)
{
    ReleasingHooks hooks(sim);
    platform::ScopedUiHooks scopedHooks(hooks);
    node.AddItem(Condition("O5", kConditionRising, "", "", kCellBit));
    node.AddItem(Condition("O6", kConditionFalling, "", "", kCellBit));
    ASSERT_EQ(node.BuildCache(), 1);

    // The HMI holds its answer to the rising-edge records: the thread is logged in, the node is
    // connected again, and the thread is still walking the items.
    sim.InjectFault({FaultKind::DelayReply, kRpcRisingByName});
    node.SetDisconnected(1);
    ASSERT_EQ(node.StartReconnectThread(), 1);
    ASSERT_TRUE(sim.WaitForRequests(3, kWaitMs));
    node.StopReconnectThread();
    EXPECT_GE(hooks.pumps.load(), 1);
    EXPECT_EQ(sim.RequestsFor(kRpcFallingByName).size(), 1u); // it ran to its end first
    EXPECT_FALSE(node.IsDisconnected());

    auto other = std::make_unique<CHmi>();
    Configure(*other);
    other->AddItem(Condition("O5", kConditionRising, "", "", kCellBit));
    other->AddItem(Condition("O6", kConditionFalling, "", "", kCellBit));
    ASSERT_EQ(other->BuildCache(), 1);
    hooks.pumps = 0;
    const size_t seen = sim.Requests().size();
    sim.InjectFault({FaultKind::DelayReply, kRpcRisingByName});
    other->SetDisconnected(1);
    ASSERT_EQ(other->StartReconnectThread(), 1);
    ASSERT_TRUE(sim.WaitForRequests(seen + 3, kWaitMs));
    other.reset();
    EXPECT_GE(hooks.pumps.load(), 1);
    EXPECT_EQ(sim.RequestsFor(kRpcFallingByName).size(), 2u);
}

} // namespace
