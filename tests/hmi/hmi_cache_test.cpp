#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "hmi/hmi.h"
#include "platform/clock.h"
#include "platform/daily_log.h"
#include "platform/folders.h"
#include "tests/hmi/cache_item_support.h"
#include "tests/hmi/hmi_test_support.h"

using hmitest::Condition;
using hmitest::Entry;
using hmitest::Item;

namespace {

std::string Hex(const uint8_t* bytes, size_t count)
{
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        char b[3];
        std::snprintf(b, sizeof b, "%02x", bytes[i]);
        out += b;
    }
    return out;
}

std::string TodaysLog(const std::string& ip)
{
    return testsupport::ReadFile(platform::DailyLogPath(ip, platform::LocalTime()));
}

// A node with a Modbus controller on serial port 1 and a Q-series controller on the network.
class NodeCache : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_MODULE("drv_modbus_ascii.so");
        REQUIRE_MODULE("drv_q_ethernet.so");
        ASSERT_TRUE(list.loaded());
        node.SetIPAddress("10.0.0.7");
        node.AddController(Entry(hmitest::kModbusSection, hmitest::kModbusModel, "COM1", 1, 0, 1));
        node.AddController(Entry(hmitest::kQSection, hmitest::kQModel, "PLC1", 1025, 128, 0));
    }

    platform::FakeClock clock;
    platform::ScopedClock scopedClock{clock};
    hmitest::ShippedList list;
    CHmi node;
};

TEST_F(NodeCache, BuildsBlocksPlacesItemsAndGivesTheRestTheirOwnRequests)
{
    tagXCell* d100 = node.AddMemoryItem(Item("D100"));
    tagXCell* d101 = node.AddMemoryItem(Item("D101", 2));
    tagXCell* d104 = node.AddMemoryItem(Item("D104"));
    tagXCell* d300 = node.AddMemoryItem(Item("D300"));
    tagXCell* o5 = node.AddMemoryItem(Item("O5", 1, kCellBit));
    tagXCell* internal = node.AddMemoryItem(Item("$M10"));
    tagXCell* network = node.AddMemoryItem(Item("PLC1#D-100", 2));
    auto off = Item("D200");
    off->activeFlag = 0;
    tagXCell* inactive = node.AddMemoryItem(std::move(off));
    tagXCell* none = node.AddMemoryItem(Item("None"));
    tagXCell* empty = node.AddMemoryItem(Item("D210", 0));
    tagXCell* wide = node.AddMemoryItem(Item("D400", 300));
    tagXCell* bad = node.AddMemoryItem(Item("D99999"));
    tagXCell* after = node.AddMemoryItem(Item("D102"));
    tagXCell* rising = node.AddItem(Condition("O6", kConditionRising));
    tagXCell* compare = node.AddItem(Condition("D103", kFormatSigned, ">=", "5", kCellWord));
    auto write = Item("D120");
    const uint8_t record[7] = {0, 1, 0, 120, 0, 0, 0};
    ASSERT_EQ(node.InitCacheItem(*write, kRpcWriteBlock, record, sizeof record, 1), 1);
    tagXCell* own = node.AddItem(std::move(write));

    ASSERT_EQ(node.BuildCache(), 1);

    // D100-D104 (D103 from the condition) within the window of 5, D300 apart, then $M10 of the
    // HMI's own memory; the bit O5 alone: the edge condition O6 takes no room in a block.
    EXPECT_EQ(node.GetWordReadRequestCount(), 3);
    EXPECT_EQ(node.GetBitReadRequestCount(), 1);
    EXPECT_EQ(node.GetWordBlockBuffer().size(), 7u);
    EXPECT_EQ(node.GetBitBlockBuffer().size(), 1u);
    const RPCHEADER* header = nullptr;
    const uint8_t* packet = nullptr;
    uint32_t offset = 99;
    ASSERT_TRUE(node.GetWordReadRequest(1, header, packet, offset));
    EXPECT_EQ(offset, 5u);
    EXPECT_EQ(header->param1, 2u);
    EXPECT_EQ(Hex(packet, 29), "0001002c01000000000000000000000000000000020000010000000000");
    ASSERT_TRUE(node.GetBitReadRequest(0, header, packet, offset));
    EXPECT_EQ(Hex(packet, 7), "00018005000000");
    EXPECT_FALSE(node.GetBitReadRequest(1, header, packet, offset));
    EXPECT_EQ(offset, 0u); // untouched by the failed call

    const struct {
        tagXCell* item;
        const char* address;
    } placed[] = {{d100, "bf0000"}, {d101, "bf0100"}, {d104, "bf0400"}, {d300, "bf0500"},
                  {o5, "ff000000"}, {after, "bf0200"}, {compare, "bf0300"}};
    for (const auto& p : placed) {
        EXPECT_EQ(p.item->address, p.address);
        EXPECT_TRUE(p.item->place.has_value()) << p.address;
        EXPECT_FALSE(p.item->header) << p.address;
    }

    // The HMI's own memory is read in its block after the controllers', and keeps its address
    // and a request that names it; the network controller's items are read alone.
    ASSERT_TRUE(node.GetWordReadRequest(2, header, packet, offset));
    EXPECT_EQ(offset, 6u);
    EXPECT_EQ(Hex(packet, 29), "840a000000000000000000000000000000000000020000010000000000");
    ASSERT_TRUE(internal->place);
    EXPECT_EQ(internal->place->offset, 6u);
    EXPECT_EQ(internal->address, "$M10");
    ASSERT_TRUE(internal->header);
    EXPECT_EQ(Hex(internal->packet.data(), internal->packet.size()),
              "840a000000000000000000000000000000000000020000010000000000");
    ASSERT_TRUE(network->header);
    EXPECT_EQ(network->header->param1, 4u);
    EXPECT_EQ(network->packet[0], 0x71);
    EXPECT_EQ(network->packet[23], 2);
    ASSERT_TRUE(rising->header);
    EXPECT_EQ(rising->header->param1, 1u);
    EXPECT_EQ(Hex(rising->packet.data(), 7), "00018006000000");
    EXPECT_EQ(rising->packet[20], kUnitBits);
    EXPECT_FALSE(rising->place);

    // Untouched: inactive, no address, no units, too wide, not convertible, own request already.
    for (tagXCell* item : {inactive, none, empty, wide, bad}) {
        EXPECT_FALSE(item->header) << item->address;
        EXPECT_FALSE(item->place) << item->address;
    }
    EXPECT_EQ(bad->address, "D99999");
    EXPECT_EQ(own->header->command, kRpcWriteBlock);
    EXPECT_FALSE(own->place);

    const std::string log = TodaysLog("10.0.0.7");
    EXPECT_NE(log.find("       10.0.0.7, Item D400 refused: 300 units are more than one request reads\r\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("       10.0.0.7, Address D99999 cannot be converted\r\n"), std::string::npos) << log;

    // Freeing the blocks keeps the items; freeing the cache drops them too.
    node.FreeReadBlocks();
    EXPECT_EQ(node.GetWordReadRequestCount(), 0);
    EXPECT_TRUE(node.GetWordBlockBuffer().empty());
    EXPECT_EQ(node.GetMemoryItemCount(), 13);
    node.FreeCache();
    EXPECT_EQ(node.GetMemoryItemCount(), 0);
    EXPECT_EQ(node.GetConditionItemCount(), 0);
}

TEST_F(NodeCache, AnEmptyNodeBuildsNothing)
{
    EXPECT_EQ(node.BuildCache(), 1);
    EXPECT_EQ(node.GetWordReadRequestCount(), 0);
    EXPECT_EQ(node.GetBitReadRequestCount(), 0);
    EXPECT_TRUE(node.GetWordBlockBuffer().empty());
    EXPECT_TRUE(node.GetBitBlockBuffer().empty());
}

TEST_F(NodeCache, TheLimitSwitchComesFromTheNode)
{
    for (int limit : {0, 1}) {
        SCOPED_TRACE(limit);
        CHmi copy(node);
        copy.SetOptLimit(limit);
        for (int a = 100; a <= 107; ++a)
            copy.AddMemoryItem(Item(std::string(1, 'D').append(std::to_string(a))));
        ASSERT_EQ(copy.BuildCache(), 1);
        // The driver's window is 5 words: single words run on past it only without the limit.
        EXPECT_EQ(copy.GetWordReadRequestCount(), limit ? 2 : 1);
    }
}

// The HMI's own "$" and "$M" words go into blocks: adjacent and shared words of one area in one
// request, an item never split between two, a run longer than a request in the fewest; gaps,
// other devices and an item past its area's end are read alone.
TEST(NodeMemoryBlocks, AdjacentWordsOfAnAreaAreOneRequest)
{
    struct Use {
        std::string address;
        uint32_t count = 1;
        uint8_t type = kCellWord;
    };
    const auto run = [](int from, int to) {
        std::vector<Use> uses;
        for (int a = from; a <= to; ++a)
            uses.push_back({"$" + std::to_string(a)});
        return uses;
    };
    const auto join = [](std::vector<Use> a, const std::vector<Use>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const struct {
        const char* name;
        std::vector<Use> uses;
        const char* blocks; // word blocks, then "bits" and the bit blocks
        int alone;
    } cases[] = {
        {"adjacent words", {{"$100"}, {"$101"}}, "$100+2@0", 0},
        {"a gap", {{"$100"}, {"$102"}}, "$100+1@0 $102+1@1", 0},
        {"shared words", {{"$101"}, {"$100", 2}}, "$100+2@0", 0},
        {"a double word, bytes", {{"$100", 1, kCellDoubleWord}, {"$102", 5, kCellBytes}, {"$105"}}, "$100+6@0", 0},
        {"two areas", {{"$M5"}, {"$5"}, {"$M6"}}, "$5+1@0 $M5+2@1", 0},
        {"read alone", {{"*$5"}, {"*$6"}, {"RCP5"}, {"$65535", 2}, {"$M1023", 2}}, "", 5},
        {"bits", {{"$110.15", 1, kCellBit}, {"$110.0", 1, kCellBit}, {"$111.3", 1, kCellBit}, {"$113.0", 1, kCellBit},
                  {"$110"}},
         "$110+1@0 bits $110+2@0 $113+1@2", 0},
        {"a long run", run(1000, 1299), "$1000+255@0 $1255+45@255", 0},
        {"a double word at the cut", join(join(run(1000, 1253), {{"$1254", 2}}), run(1256, 1299)),
         "$1000+254@0 $1254+46@254", 0},
    };
    const auto text = [](const std::vector<MemoryBlock>& blocks) {
        std::string out;
        for (const MemoryBlock& b : blocks)
            out += std::string(" ") + (b.area == 0x84 ? "$M" : "$") + std::to_string(b.start) + "+" +
                   std::to_string(b.length) + "@" + std::to_string(b.offset);
        return out;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CHmi node;
        std::vector<tagXCell*> items;
        for (const Use& use : c.uses)
            items.push_back(node.AddMemoryItem(Item(use.address, use.count, use.type)));
        ASSERT_EQ(node.BuildCache(), 1);
        const ReadBlockPlan& plan = node.GetReadBlocks();
        std::string blocks = text(plan.memoryWordBlocks);
        if (!plan.memoryBitBlocks.empty())
            blocks += " bits" + text(plan.memoryBitBlocks);
        EXPECT_EQ(blocks, c.blocks[0] ? std::string(" ") + c.blocks : "");
        EXPECT_EQ(node.GetWordReadRequestCount(), static_cast<int>(plan.memoryWordBlocks.size()));
        EXPECT_EQ(node.GetBitReadRequestCount(), static_cast<int>(plan.memoryBitBlocks.size()));
        int alone = 0;
        for (tagXCell* item : items) {
            // Every item keeps its address and a request that names it.
            EXPECT_TRUE(item->header) << item->address;
            if (!item->place) {
                ++alone;
                continue;
            }
            // Each placed item lies whole in one block, at its own words.
            const bool bit = item->place->isBit;
            const auto& list = bit ? plan.memoryBitBlocks : plan.memoryWordBlocks;
            const uint32_t words = CellWordCount(*item);
            const uint32_t at = item->place->offset;
            const auto block = std::find_if(list.begin(), list.end(), [&](const MemoryBlock& b) {
                return at >= b.offset && at + words <= uint32_t{b.offset} + b.length;
            });
            ASSERT_NE(block, list.end()) << item->address;
            const std::string number = item->address.substr(item->address[1] == 'M' ? 2 : 1);
            EXPECT_EQ(block->start + (at - block->offset), std::stoul(number)) << item->address;
            if (bit) {
                EXPECT_EQ(item->place->bit, std::stoul(number.substr(number.find('.') + 1))) << item->address;
            }
        }
        EXPECT_EQ(alone, c.alone);
    }

    // Without optimised reads every item is read alone, as the linkages make them.
    CHmi off;
    off.SetOptEnable(0);
    for (const char* address : {"$100", "$101"})
        off.AddMemoryItem(Item(address));
    ASSERT_EQ(off.BuildCache(), 1);
    EXPECT_EQ(off.GetWordReadRequestCount(), 0);
    EXPECT_FALSE(off.GetMemoryItem(0)->place);
    EXPECT_TRUE(off.GetMemoryItem(1)->header);
}

TEST(NodeItems, OwnRequestsAndTheItemWalk)
{
    CHmi node;
    auto write = Item("D5", 3);
    const uint8_t record[7] = {2, 1, 0, 5, 0, 0, 0};
    ASSERT_EQ(node.InitCacheItem(*write, kRpcWriteBlock, record, sizeof record, 3), 1);
    EXPECT_EQ(write->header->command, kRpcWriteBlock);
    EXPECT_EQ(write->header->param1, 6u);
    EXPECT_EQ(write->header->length, 35u);
    ASSERT_EQ(write->packet.size(), 35u);
    EXPECT_EQ(Hex(write->packet.data(), 35), "0201000500000000000000000000000000000000020000030000000000000000000000");

    auto bit = Item("O1", 1, kCellBit);
    ASSERT_EQ(node.InitCacheItem(*bit, kRpcReadBlock, record, sizeof record, 1), 1);
    EXPECT_EQ(bit->header->param1, 1u);
    EXPECT_EQ(bit->header->length, 29u);
    EXPECT_EQ(bit->packet[20], kUnitBits);

    // A record longer than the packet holds, or a count its byte cannot hold, gives no request.
    const std::vector<uint8_t> longRecord(21, 1);
    EXPECT_EQ(node.InitCacheItem(*bit, kRpcReadBlock, longRecord.data(), longRecord.size(), 1), 0);
    EXPECT_FALSE(bit->header);
    EXPECT_TRUE(bit->packet.empty());
    EXPECT_EQ(node.InitCacheItem(*bit, kRpcReadBlock, record, sizeof record, 256), 0);

    // Condition items in order, each with its own token.
    EXPECT_EQ(node.GetFirstItem(), -1);
    std::set<uint32_t> tokens;
    for (int i = 0; i < 3; ++i)
        tokens.insert(node.AddItem(Item("D" + std::to_string(i)))->token);
    tokens.insert(node.AddMemoryItem(Item("D9"))->token);
    EXPECT_EQ(tokens.size(), 4u);
    EXPECT_EQ(tokens.count(0), 0u);
    int position = node.GetFirstItem();
    std::string walk;
    while (position >= 0)
        walk += node.GetNextItem(position)->address + " ";
    EXPECT_EQ(walk, "D0 D1 D2 ");
    EXPECT_EQ(node.GetNextItem(position), nullptr);
    EXPECT_EQ(node.GetConditionItem(3), nullptr);
    EXPECT_EQ(node.GetMemoryItem(0)->address, "D9");
    EXPECT_EQ(node.GetMemoryItem(-1), nullptr);

    // A copy takes no items.
    CHmi copy(node);
    EXPECT_EQ(copy.GetConditionItemCount(), 0);
    EXPECT_EQ(copy.GetMemoryItemCount(), 0);

    tagXCell reset;
    reset.address = "D1";
    reset.count = 4;
    reset.condition = std::make_unique<ConditionRecord>();
    InitCacheItemStruct(reset);
    EXPECT_EQ(reset.address, kNoAddress);
    EXPECT_EQ(reset.count, 0u);
    EXPECT_FALSE(reset.condition);
}

// Two sources stand for two runs of the program. Neither repeats itself or gives a small or a
// counting number, and the one tells nothing of the other.
TEST(ItemTokens, EachSourceHasASequenceOfItsOwnThatNeverRepeats)
{
    ItemTokenSource first;
    ItemTokenSource second;
    constexpr size_t kCount = 100000;
    std::vector<uint32_t> a(kCount), b(kCount);
    for (size_t i = 0; i < kCount; ++i) {
        a[i] = first.Next();
        b[i] = second.Next();
    }
    size_t counting = 0;
    for (size_t i = 0; i < kCount; ++i) {
        ASSERT_GE(a[i], ItemTokenSource::kFirstToken);
        ASSERT_LE(a[i], ItemTokenSource::kLastToken);
        counting += i > 0 && a[i] == a[i - 1] + 1 ? 1 : 0;
    }
    EXPECT_EQ(counting, 0u);
    const std::set<uint32_t> firstOnes(a.begin(), a.begin() + 100);
    for (size_t i = 0; i < 100; ++i)
        EXPECT_EQ(firstOnes.count(b[i]), 0u);
    std::sort(a.begin(), a.end());
    EXPECT_EQ(std::adjacent_find(a.begin(), a.end()), a.end());
}

TEST(NodeLog, LinesGoToTheDailyFileOfTheNodesAddress)
{
    platform::FakeClock clock(1000, platform::MakeTime(2026, 12, 9, 9, 14, 39, 250));
    platform::ScopedClock scoped(clock);
    CHmi node;
    node.SetIPAddress("192.168.1.5");
    EXPECT_EQ(node.WriteLog("first"), 1);
    EXPECT_EQ(node.WriteLog(std::string(1500, 'x')), 1);
    const std::filesystem::path file = std::filesystem::path(std::getenv("XDG_DATA_HOME")) /
                                       "Tovra Industrial Automation" / "QZM Telvium" / "1.00.21" /
                                       "Telvium_12_09_2026_192.168.1.5.log";
    const std::string text = testsupport::ReadFile(file);
    char head[32];
    std::snprintf(head, sizeof head, "%5d, ", platform::CurrentThreadId());
    const std::string first = std::string(head) + "Wed Dec 09 09:14:39.250, first\r\n";
    ASSERT_EQ(text.substr(0, first.size()), first);
    // The second line, after the first, with its message cut at 1023 bytes.
    EXPECT_EQ(text.size(), first.size() + std::strlen(head) + 25 + 1023 + 2);
    EXPECT_EQ(text.substr(text.size() - 4), "xx\r\n");

    // An address text never leads the file out of the per-user folder.
    node.SetIPAddress("../../x");
    EXPECT_EQ(node.WriteLog("moved"), 1);
    EXPECT_TRUE(std::filesystem::exists(platform::UserFolder() / "Telvium_12_09_2026_.._.._x.log"));
}

} // namespace
