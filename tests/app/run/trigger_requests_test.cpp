// The trigger-request handler: parsing bounded by the request's own lengths, matching HMIs and
// condition items, the marks it sets and the trigger log it writes.
#include <cstring>

#include "tests/app/run/run_fixture.h"

namespace runtest {
namespace {

// Builds trigger requests byte by byte and hands them straight to the handler, so a test can bend
// one field at a time and then read the item marks and the trigger log. Record makes the common
// part, ByAddress or ByName puts the sender before it, and Send wraps the result in a header. The
// item pointers are borrowed: the HMIs own the cells, and each test starts with zero marks.
class TriggerRequests : public RunFixture {
protected:
    // A condition item of the kind with a packet and token of its own.
    tagXCell* AddEdge(CHmi& hmi, const std::string& name, uint8_t kind, uint8_t seed)
    {
        auto item = std::make_unique<tagXCell>();
        item->name = name;
        item->conditionKind = kind;
        item->condition = std::make_unique<ConditionRecord>();
        item->condition->setFlag = 0;
        item->packet.assign(kBlockRequestSize, 0);
        // Consecutive bytes from the seed: seed 1 gives 1, 2, 3 and seed 50 gives 50, 51, 52.
        // Items given the same seed therefore have equal packets, which the twin and the sleeping
        // item rely on.
        for (size_t i = 0; i < item->packet.size(); ++i)
            item->packet[i] = static_cast<uint8_t>(seed + i);
        // Ownership moves to the HMI here; the returned pointer is for looking at and changing the
        // item afterwards.
        return hmi.AddItem(std::move(item));
    }

    static void Put16(std::vector<uint8_t>& out, uint16_t v)
    {
        uint8_t b[2];
        PutU16LE(b, v);
        out.insert(out.end(), b, b + 2);
    }
    static void Put32(std::vector<uint8_t>& out, uint32_t v)
    {
        uint8_t b[4];
        PutU32LE(b, v);
        out.insert(out.end(), b, b + 4);
    }
    // The record after the sender: port, 4 unused bytes, length, data, token.
    static std::vector<uint8_t> Record(uint16_t port, const tagXCell& item, uint16_t length = 37)
    {
        std::vector<uint8_t> out;
        Put16(out, port);
        Put32(out, 0xDEADBEEF);
        Put16(out, length);
        // A length below 8 gives no data instead of wrapping round to a huge size, so a record
        // with an impossible length can still be built. Bytes beyond the item's packet stay 0xAA.
        std::vector<uint8_t> data(length >= 8 ? length - 8u : 0u, 0xAA);
        std::copy_n(item.packet.begin(), std::min(data.size(), item.packet.size()), data.begin());
        out.insert(out.end(), data.begin(), data.end());
        Put32(out, item.token);
        return out;
    }
    static std::vector<uint8_t> ByAddress(const std::string& dotted, const std::vector<uint8_t>& record)
    {
        std::vector<uint8_t> out(4);
        unsigned a, b, c, d;
        std::sscanf(dotted.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d);
        out = {static_cast<uint8_t>(a), static_cast<uint8_t>(b), static_cast<uint8_t>(c), static_cast<uint8_t>(d)};
        out.insert(out.end(), record.begin(), record.end());
        return out;
    }
    static std::vector<uint8_t> ByName(const std::string& name, const std::vector<uint8_t>& record)
    {
        std::vector<uint8_t> out;
        // The name has no terminator; the 4-byte count before it tells where the record starts.
        Put32(out, static_cast<uint32_t>(name.size()));
        out.insert(out.end(), name.begin(), name.end());
        out.insert(out.end(), record.begin(), record.end());
        return out;
    }
    void Send(uint32_t command, const std::vector<uint8_t>& payload, uint32_t status = 0)
    {
        RPCHEADER header = BuildRpcHeader(command, status, 0, 0, static_cast<uint32_t>(payload.size()));
        std::vector<uint8_t> reply;
        // The handler is called directly, so its marks can be checked as soon as Send returns. The
        // reply is not looked at.
        run->TriggerRequestHandler(header, payload.empty() ? nullptr : payload.data(),
                                   static_cast<uint32_t>(payload.size()), reply);
    }
    static int Marks(const tagXCell& item) { return item.condition->edgeCounter.load(); }

    void SetUp() override
    {
        RunFixture::SetUp();
        line = AddLinkage("Line", kLinkageDatabase);
        press = line->Add("Press", "10.1.2.3", 12348);
        rising = AddEdge(*press, "Rise", kConditionRising, 1);
        falling = AddEdge(*press, "Fall", kConditionFalling, 50);
        // The same HMI in a second active linkage, with an item of the same token and packet.
        pack = AddLinkage("Pack", kLinkageExcel);
        CHmi* again = pack->Add("Press", "10.1.2.3", 12348);
        twin = AddEdge(*again, "Twin", kConditionRising, 1);
        // Token and packet must both equal those of the first item, so that one request fits both.
        twin->token = rising->token;
        // And in an inactive one.
        CRunTestLinkage* idle = AddLinkage("Idle", kLinkageRecipe, 0);
        asleep = AddEdge(*idle->Add("Press", "10.1.2.3", 12348), "Asleep", kConditionRising, 1);
        // This item differs from the twin in its linkage being inactive, so a mark on it could
        // only mean that the linkage state was ignored.
        asleep->token = rising->token;
        named = AddEdge(*line->Add("Named", "panel-7", 12348), "Rise", kConditionRising, 90);
        MakeRun();
    }

    CRunTestLinkage* line = nullptr;
    CRunTestLinkage* pack = nullptr;
    CHmi* press = nullptr;
    tagXCell* rising = nullptr;
    tagXCell* falling = nullptr;
    tagXCell* twin = nullptr;
    tagXCell* asleep = nullptr;
    tagXCell* named = nullptr;
};

TEST_F(TriggerRequests, ARisingEdgeMarksEveryMatchingItemOfEveryActiveLinkage)
{
    Send(kRpcTriggerRising, ByAddress("10.1.2.3", Record(12348, *rising)));
    EXPECT_EQ(Marks(*rising), 1);
    EXPECT_EQ(rising->condition->setFlag.load(), 1);
    EXPECT_EQ(Marks(*twin), 1);
    EXPECT_EQ(Marks(*asleep), 0);
    EXPECT_EQ(Marks(*falling), 0);
    // The linkage has a second item called Rise, on the HMI Named, which this request does not
    // address; one marked item is enough for the name to count as set.
    EXPECT_EQ(line->IsTriggerSet("Rise"), 1);
    EXPECT_EQ(pack->IsTriggerSet("Twin"), 1);

    const std::string log = TriggerLog();
    EXPECT_TRUE(Has(log, ", Receive Trigger (CommandHanlder) from 10.1.2.3\n\r\n"));
    EXPECT_TRUE(Has(log, ", [Press][Rise] Receive Trigger (ReceiveEdgeCondition)\n\r\n"));
    EXPECT_TRUE(Has(log, ", [Press][Twin] Receive Trigger (ReceiveEdgeCondition)\n\r\n"));
    EXPECT_FALSE(Has(log, "Asleep"));
    // The line's head: thread id, ctime text of the test clock, milliseconds.
    EXPECT_NE(log.find(", Wed Dec 09 09:16:45.0, Receive Trigger"), std::string::npos) << log;
}

TEST_F(TriggerRequests, WhatMarksNothing)
{
    // Each case spoils one thing in a request. The 4 GB name guards the bounds arithmetic:
    // 0xFFFFFFFF plus the 4 count bytes wraps to 3 in 32 bits, which would seem to fit the
    // payload.
    const struct {
        const char* name;
        uint32_t command;
        std::vector<uint8_t> payload;
        uint32_t status;
        const char* logged; // nullptr: nothing at all
    } cases[] = {
        {"another command", kRpcReadBlock, ByAddress("10.1.2.3", Record(12348, *rising)), 0, nullptr},
        {"the HMI could not read its controller", kRpcTriggerRising, ByAddress("10.1.2.3", Record(12348, *rising)), 1,
         "Read HMI[10.1.2.3] Controller Fail\n\r\n"},
        {"an empty host name", kRpcRisingByName, ByName("", Record(12348, *named)), 0,
         "Read HMI HostLen Controller Fail\n\r\n"},
        {"a falling request for a rising item", kRpcTriggerFalling, ByAddress("10.1.2.3", Record(12348, *rising)), 0,
         "Receive Trigger (CommandHanlder) from 10.1.2.3\n"},
        {"another port", kRpcTriggerRising, ByAddress("10.1.2.3", Record(12349, *rising)), 0,
         "Receive Trigger (CommandHanlder) from 10.1.2.3\n"},
        {"a host name that differs in case", kRpcRisingByName, ByName("Panel-7", Record(12348, *named)), 0,
         "Receive Trigger (CommandHanlder) from Panel-7\n"},
        {"no payload", kRpcTriggerRising, {}, 0, "dropped"},
        {"a cut address", kRpcTriggerRising, {10, 1}, 0, "dropped"},
        {"a name past the end", kRpcRisingByName, {200, 0, 0, 0, 'p'}, 0, "dropped"},
        {"a name of 4 GB", kRpcRisingByName, {0xFF, 0xFF, 0xFF, 0xFF, 'p'}, 0, "dropped"},
        {"a record length below its data", kRpcTriggerRising, ByAddress("10.1.2.3", Record(12348, *rising, 36)), 0,
         "dropped"},
        {"a record length below its head", kRpcTriggerRising, ByAddress("10.1.2.3", Record(12348, *rising, 4)), 0,
         "dropped"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case must see its own log lines only.
        std::filesystem::remove(TriggerLogPath());
        Send(c.command, c.payload, c.status);
        // Marks are not cleared between cases, so one wrong mark also fails the cases after it.
        for (const tagXCell* item : {rising, falling, twin, asleep, named})
            EXPECT_EQ(Marks(*item), 0);
        const std::string log = TriggerLog();
        if (!c.logged) {
            EXPECT_TRUE(log.empty()) << log;
            continue;
        }
        EXPECT_TRUE(Has(log, c.logged)) << log;
        // A well-formed request that fits no item still logs its arrival, but no line for an item.
        EXPECT_FALSE(Has(log, "ReceiveEdgeCondition"));
    }

    // A record whose length runs past the payload, and one whose token is missing.
    std::filesystem::remove(TriggerLogPath());
    std::vector<uint8_t> longer = ByAddress("10.1.2.3", Record(12348, *rising));
    // Offset 10 is the length field: 4 address bytes, 2 of port, 4 unused. A length of 60 needs 4
    // + 60 + 4 = 68 bytes, and the payload has 45.
    PutU16LE(&longer[10], 60);
    Send(kRpcTriggerRising, longer);
    std::vector<uint8_t> cut = ByAddress("10.1.2.3", Record(12348, *rising));
    // Three of the token's four bytes are left.
    cut.resize(cut.size() - 1);
    Send(kRpcTriggerRising, cut);
    EXPECT_EQ(Marks(*rising), 0);
    const std::string log = TriggerLog();
    // A log entry ends in "\n\r\n", so counting carriage returns counts entries: one for each
    // dropped request.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\r'), 2);
    EXPECT_TRUE(Has(log, "dropped"));
}

TEST_F(TriggerRequests, AHostNameRequestMatchesTheAddressTextExactlyAndALongerRecordKeepsItsToken)
{
    // The data part may be longer than the 29 bytes compared; the token follows all of it.
    Send(kRpcFallingByName, ByName("panel-7", Record(12348, *named)));
    EXPECT_EQ(Marks(*named), 0); // a falling request, a rising item
    // Length 45 carries 37 data bytes, so the token lies 8 bytes further on than in a default
    // record.
    Send(kRpcRisingByName, ByName("panel-7", Record(12348, *named, 45)));
    EXPECT_EQ(Marks(*named), 1);
    Send(kRpcRisingByName, ByName("10.1.2.3", Record(12348, *rising)));
    EXPECT_EQ(Marks(*rising), 1);
    EXPECT_EQ(Marks(*twin), 1);
    // A name with a zero byte inside ends there.
    std::string zero("panel-7\0junk", 12);
    // The count sent is 12, and the record starts after all 12 bytes although the name compared is
    // the 7 characters before the zero.
    Send(kRpcRisingByName, ByName(zero, Record(12348, *named)));
    EXPECT_EQ(Marks(*named), 2);
    // Marks are counted and taken off one by one.
    line->ResetTrigger("Rise");
    EXPECT_EQ(Marks(*named), 1);
    EXPECT_EQ(line->IsTriggerSet("Rise"), 1);
}

} // namespace
} // namespace runtest
