// The trigger-request handler: parsing bounded by the request's own lengths, matching HMIs and
// condition items, the marks it sets and the trigger log it writes.
#include <arpa/inet.h>
#include <cstring>

#include "tests/run/run_fixture.h"

namespace runtest {
namespace {

// Checks which condition items a trigger request marks and what it leaves in the trigger log. One
// fixture builds payloads byte by byte and calls the handler directly, so the sender's address is
// just an argument. The other starts a run with simulated HMIs and sends requests through the
// program's server over real sockets, where the sender's address comes from the bound socket. In
// both, items and linkages are set up before MakeRun, and results are read back as marks, as
// IsTriggerSet and as log text. Marks add up until they are reset, so a test that reuses an item
// has to account for earlier ones.
class TriggerRequests : public RunFixture {
protected:
    // A condition item of the kind with a packet and token of its own.
    tagXCell* AddEdge(CHmi& hmi, const std::string& name, uint8_t kind, uint8_t seed)
    {
        // The packet is filled with seed, seed + 1 and so on, so items with different seeds have
        // different packets, and two items with the same seed share one. Seed 1 gives 1, 2, 3...,
        // seed 50 gives 50, 51, 52...
        auto item = std::make_unique<tagXCell>();
        item->name = name;
        item->conditionKind = kind;
        item->condition = std::make_unique<ConditionRecord>();
        item->condition->setFlag = 0;
        item->packet.assign(kBlockRequestSize, 0);
        for (size_t i = 0; i < item->packet.size(); ++i)
            item->packet[i] = static_cast<uint8_t>(seed + i);
        // The HMI takes ownership of the item; the returned pointer only lets the test look at it
        // and must not be deleted.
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
        // The length field counts 8 bytes of head plus the data, but neither the sender before it
        // nor the token after it. The default 37 therefore announces 29 data bytes.
        std::vector<uint8_t> out;
        Put16(out, port);
        // These four bytes are filled with a conspicuous value here and with zeros in the requests
        // of TriggerPeers; both are accepted, so they take no part in the match.
        Put32(out, 0xDEADBEEF);
        Put16(out, length);
        // A length under 8 would wrap around in the subtraction, so it gives no data at all.
        // Length 45 gives 37 bytes: the item's 29 and then eight of 0xAA. Length 36 gives 28, one
        // byte short of the packet.
        std::vector<uint8_t> data(length >= 8 ? length - 8u : 0u, 0xAA);
        // The smaller of the two sizes bounds the copy, so a short record cuts the packet and a
        // long one keeps its 0xAA filling at the end.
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
        // The name is preceded by its size in four bytes and has no terminator, so the record
        // starts right after the last counted byte.
        Put32(out, static_cast<uint32_t>(name.size()));
        out.insert(out.end(), name.begin(), name.end());
        out.insert(out.end(), record.begin(), record.end());
        return out;
    }
    static uint32_t Address(const char* dotted)
    {
        in_addr address{};
        EXPECT_EQ(::inet_pton(AF_INET, dotted, &address), 1) << dotted;
        // s_addr stays in network byte order; the handler is given the sender in that form.
        return address.s_addr;
    }
    // The request as the server hands it over from a connection of `from`.
    void Send(uint32_t command, const std::vector<uint8_t>& payload, uint32_t status = 0,
              const char* from = "10.1.2.3")
    {
        RPCHEADER header = BuildRpcHeader(command, status, 0, 0, static_cast<uint32_t>(payload.size()));
        std::vector<uint8_t> reply;
        // An empty payload is passed as a null pointer with size 0, which is how the "no payload"
        // case reaches the handler. The reply is discarded, because these tests judge by marks and
        // log only.
        run->TriggerRequestHandler(Address(from), header, payload.empty() ? nullptr : payload.data(),
                                   static_cast<uint32_t>(payload.size()), reply);
    }
    // This is the number of marks not yet taken off, not a yes or no; setFlag is a separate value
    // beside it.
    static int Marks(const tagXCell& item) { return item.condition->edgeCounter.load(); }

    // Builds six items that differ from the requested one in a single respect each: edge kind,
    // linkage, active flag, or how the HMI is named and reached. A mark on the wrong item then
    // shows which comparison failed.
    void SetUp() override
    {
        RunFixture::SetUp();
        line = AddLinkage("Line", kLinkageDatabase);
        press = line->Add("Press", "10.1.2.3", 12348);
        // Rise and Fall sit on the same HMI but differ in kind, packet and token.
        rising = AddEdge(*press, "Rise", kConditionRising, 1);
        falling = AddEdge(*press, "Fall", kConditionFalling, 50);
        // The same HMI in a second active linkage, with an item of the same token and packet.
        pack = AddLinkage("Pack", kLinkageExcel);
        CHmi* again = pack->Add("Press", "10.1.2.3", 12348);
        twin = AddEdge(*again, "Twin", kConditionRising, 1);
        // The same seed already made the packets equal; with the token copied too, one request
        // fits both items and must mark both.
        twin->token = rising->token;
        // And in an inactive one.
        CRunTestLinkage* idle = AddLinkage("Idle", kLinkageRecipe, 0);
        asleep = AddEdge(*idle->Add("Press", "10.1.2.3", 12348), "Asleep", kConditionRising, 1);
        // Everything about this item matches the request for Rise, so the linkage's inactive flag
        // is the only thing that can keep it unmarked.
        asleep->token = rising->token;
        // An HMI known by its host name, whose link reached 127.0.0.1; and one never reached.
        CHmi* panel = line->Add("Named", "panel-7", 12348);
        named = AddEdge(*panel, "Rise", kConditionRising, 90);
        hmisim::HmiSimulator& sim = StartSim();
        EXPECT_EQ(panel->GetRpcClient().Connect(sim.Port(), "127.0.0.1"), 1);
        unreached = AddEdge(*line->Add("Unreached", "panel-8", 12348), "Rise", kConditionRising, 120);
        MakeRun();
    }

    // Plain pointers into objects the linkages and HMIs hold; they are for looking only.
    CRunTestLinkage* line = nullptr;
    CRunTestLinkage* pack = nullptr;
    CHmi* press = nullptr;
    tagXCell* rising = nullptr;
    tagXCell* falling = nullptr;
    tagXCell* twin = nullptr;
    tagXCell* asleep = nullptr;
    tagXCell* named = nullptr;
    tagXCell* unreached = nullptr;
};

TEST_F(TriggerRequests, ARisingEdgeMarksEveryMatchingItemOfEveryActiveLinkage)
{
    Send(kRpcTriggerRising, ByAddress("10.1.2.3", Record(12348, *rising)));
    EXPECT_EQ(Marks(*rising), 1);
    EXPECT_EQ(rising->condition->setFlag.load(), 1);
    EXPECT_EQ(Marks(*twin), 1);
    // Asleep has the matching packet and token but an inactive linkage; Fall has the same HMI but
    // another kind, packet and token.
    EXPECT_EQ(Marks(*asleep), 0);
    EXPECT_EQ(Marks(*falling), 0);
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
    // Each row changes one thing about a request that would otherwise mark an item. The logged
    // text shows how far the request got: "dropped" for a payload that does not parse, "refused"
    // for a wrong sender, and the "Receive Trigger" line for one that was accepted but matched no
    // item. The row with status 1 from a foreign address expects the refusal, so the sender is
    // checked before the controller failure is reported.
    const struct {
        const char* name;
        uint32_t command;
        std::vector<uint8_t> payload;
        uint32_t status;
        const char* logged; // nullptr: nothing at all
        const char* from = "10.1.2.3";
    } cases[] = {
        {"another command", kRpcReadBlock, ByAddress("10.1.2.3", Record(12348, *rising)), 0, nullptr},
        {"the HMI could not read its controller", kRpcTriggerRising, ByAddress("10.1.2.3", Record(12348, *rising)), 1,
         "Read HMI[10.1.2.3] Controller Fail\n\r\n"},
        {"an empty host name", kRpcRisingByName, ByName("", Record(12348, *named)), 0,
         "Read HMI HostLen Controller Fail\n\r\n", "127.0.0.1"},
        {"a falling request for a rising item", kRpcTriggerFalling, ByAddress("10.1.2.3", Record(12348, *rising)), 0,
         "Receive Trigger (CommandHanlder) from 10.1.2.3\n"},
        {"another port", kRpcTriggerRising, ByAddress("10.1.2.3", Record(12349, *rising)), 0,
         "Receive Trigger (CommandHanlder) from 10.1.2.3\n"},
        {"a host name that differs in case", kRpcRisingByName, ByName("Panel-7", Record(12348, *named)), 0,
         "Receive Trigger (CommandHanlder) from Panel-7\n", "127.0.0.1"},
        // Only the HMI itself may send its triggers.
        {"an address that is not the sender's", kRpcTriggerRising, ByAddress("10.1.2.3", Record(12348, *rising)), 0,
         "Trigger request for HMI[10.1.2.3] refused: it came from 10.1.2.4\n\r\n", "10.1.2.4"},
        {"a controller failure that is not the sender's", kRpcTriggerRising,
         ByAddress("10.1.2.3", Record(12348, *rising)), 1,
         "Trigger request for HMI[10.1.2.3] refused: it came from 127.0.0.1\n\r\n", "127.0.0.1"},
        {"a dotted host name that is not the sender's", kRpcRisingByName, ByName("10.1.2.3", Record(12348, *rising)),
         0, "Trigger request for HMI[10.1.2.3] refused: it came from 127.0.0.1\n\r\n", "127.0.0.1"},
        {"a host name whose link reached another address", kRpcRisingByName, ByName("panel-7", Record(12348, *named)),
         0, "Trigger request for HMI[panel-7] refused: it came from 10.1.2.3\n\r\n", "10.1.2.3"},
        {"a host name never reached", kRpcRisingByName, ByName("panel-8", Record(12348, *unreached)), 0,
         "Trigger request for HMI[panel-8] refused: it came from 127.0.0.1\n\r\n", "127.0.0.1"},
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
        // The log is removed before each case, so a line left by an earlier row cannot satisfy a
        // later one.
        std::filesystem::remove(TriggerLogPath());
        Send(c.command, c.payload, c.status, c.from);
        // All six items are checked, not just the one the request names. No row may leave a mark,
        // so the marks need no reset between rows.
        for (const tagXCell* item : {rising, falling, twin, asleep, named, unreached})
            EXPECT_EQ(Marks(*item), 0);
        const std::string log = TriggerLog();
        if (!c.logged) {
            EXPECT_TRUE(log.empty()) << log;
            continue;
        }
        EXPECT_TRUE(Has(log, c.logged)) << log;
        // That text belongs to the line written per marked item, so its absence confirms in the
        // log what the counters say.
        EXPECT_FALSE(Has(log, "ReceiveEdgeCondition"));
    }

    // A record whose length runs past the payload, and one whose token is missing.
    std::filesystem::remove(TriggerLogPath());
    std::vector<uint8_t> longer = ByAddress("10.1.2.3", Record(12348, *rising));
    // Offset 10 is the length field: 4 bytes of address, 2 of port, 4 unused. A length of 60
    // announces 52 data bytes where only 33 bytes follow, the 29 of data and the 4 of the token.
    PutU16LE(&longer[10], 60);
    Send(kRpcTriggerRising, longer);
    std::vector<uint8_t> cut = ByAddress("10.1.2.3", Record(12348, *rising));
    // Taking one byte off the end leaves three of the token's four, while the length field still
    // fits its data.
    cut.resize(cut.size() - 1);
    Send(kRpcTriggerRising, cut);
    EXPECT_EQ(Marks(*rising), 0);
    const std::string log = TriggerLog();
    // A log entry ends in "\n\r\n" and so holds one '\r'; two of them mean one entry for each of
    // the two requests.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\r'), 2);
    EXPECT_TRUE(Has(log, "dropped"));
}

TEST_F(TriggerRequests, AHostNameRequestMatchesTheAddressTextExactlyAndALongerRecordKeepsItsToken)
{
    // The data part may be longer than the 29 bytes compared; the token follows all of it.
    Send(kRpcFallingByName, ByName("panel-7", Record(12348, *named)), 0, "127.0.0.1");
    EXPECT_EQ(Marks(*named), 0); // a falling request, a rising item
    // Length 45 puts eight filler bytes between the packet and the token. A token read right after
    // the 29 compared bytes would be 0xAAAAAAAA and match nothing.
    Send(kRpcRisingByName, ByName("panel-7", Record(12348, *named, 45)), 0, "127.0.0.1");
    EXPECT_EQ(Marks(*named), 1);
    // A dotted address sent as a host name is compared with the HMI's address text, so it finds
    // Press in both active linkages and marks Rise and Twin alike.
    Send(kRpcRisingByName, ByName("10.1.2.3", Record(12348, *rising)));
    EXPECT_EQ(Marks(*rising), 1);
    EXPECT_EQ(Marks(*twin), 1);
    // A name with a zero byte inside ends there.
    std::string zero("panel-7\0junk", 12);
    // The size field says 12: seven characters, the zero byte and "junk". The name compared is
    // only "panel-7", but the record is still found after all 12 bytes.
    Send(kRpcRisingByName, ByName(zero, Record(12348, *named)), 0, "127.0.0.1");
    EXPECT_EQ(Marks(*named), 2);
    // Marks are counted and taken off one by one.
    line->ResetTrigger("Rise");
    // The two marks came from the 45-byte record and the name with the zero byte. One reset leaves
    // one, so the trigger still reads as set.
    EXPECT_EQ(Marks(*named), 1);
    EXPECT_EQ(line->IsTriggerSet("Rise"), 1);
}

// Trigger requests over the program's own server during a run, from simulated HMIs and from
// other hosts (loopback has all of 127.0.0.0/8, so a socket bound to 127.0.0.2 is another host).
class TriggerPeers : public RunFixture {
protected:
    // One request on a connection of its own from `from`; true once the server answered it, so
    // the handler has run.
    bool SendFrom(const char* from, uint32_t command, const std::vector<uint8_t>& payload)
    {
        // The port stays 0, so the system picks a free one and only the address is fixed.
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &local.sin_addr);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(app.GetLocalHostPortNum());
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        // Binding before connecting is what sets the source address the server sees; without it
        // the system would choose the address itself. Until the client has the descriptor, a
        // failure must close it here.
        if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
            ::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
            ::close(fd);
            return false;
        }
        CRpcClient client;
        client.Attach(fd);
        RPCHEADER reply{};
        const int got = client.CallRaw(BuildRpcHeader(command, 0, 0, 0, static_cast<uint32_t>(payload.size())),
                                       payload, &reply, nullptr, kWaitMs);
        // The descriptor was handed to the client, so it is closed through the client and not with
        // ::close. The qualified name picks the base class's Close.
        client.CTcpClientSocket::Close();
        // True means only that an answer to this command came back. A refused request is answered
        // as well, so callers must look at the trigger or the log to learn whether it counted.
        return got >= 0 && reply.command == command;
    }
    // The request an HMI makes of its registered edge, naming itself by address or by host name,
    // with the token given.
    static std::vector<uint8_t> Request(const hmisim::EdgeRegistration& r, bool byName, uint32_t token)
    {
        std::vector<uint8_t> out;
        uint8_t word[4];
        if (byName) {
            PutU32LE(word, static_cast<uint32_t>(r.ipText.size()));
            out.insert(out.end(), word, word + 4);
            out.insert(out.end(), r.ipText.begin(), r.ipText.end());
        } else {
            in_addr address{};
            EXPECT_EQ(::inet_pton(AF_INET, r.ipText.c_str(), &address), 1);
            const auto* bytes = reinterpret_cast<const uint8_t*>(&address.s_addr);
            out.insert(out.end(), bytes, bytes + 4);
        }
        // The four-byte buffer is reused; a 16-bit value fills its first two bytes and only those
        // two are appended.
        PutU16LE(word, r.hmiPort);
        out.insert(out.end(), word, word + 2);
        out.insert(out.end(), 4, 0);
        PutU16LE(word, static_cast<uint16_t>(8 + kBlockRequestSize));
        out.insert(out.end(), word, word + 2);
        out.insert(out.end(), r.packet.begin(), r.packet.end());
        // The token comes from the caller and not from the registration, so a test can send a
        // request that is right in everything but the token.
        PutU32LE(word, token);
        out.insert(out.end(), word, word + 4);
        return out;
    }
    static AddressRecord RecordOf(const tagXCell& item)
    {
        // The item's packet begins with its address record; the rest is not needed to find the
        // place in the simulator's memory.
        return MakeAddressRecord(std::span<const uint8_t>(item.packet.data(), kAddressRecordSize));
    }
    static constexpr const char* kTrigger = CRunTestLinkage::kTriggerName;
};

TEST_F(TriggerPeers, ARequestCountsOnlyWhenItComesFromTheHmiItNames)
{
    // An HMI at an address of its own, so its requests come from there.
    sims.push_back(std::make_unique<hmisim::HmiSimulator>());
    // The vector holds pointers, so this reference stays valid when more simulators are added to
    // it.
    hmisim::HmiSimulator& press = *sims.back();
    press.SetPassword(kPassword);
    ASSERT_TRUE(press.Start(0, "127.0.0.3"));
    hmisim::HmiSimulator& local = StartSim();
    CRunTestLinkage* line = AddLinkage("Line", kLinkageDatabase);
    line->Add("Press", "127.0.0.3", press.Port())->SetPassword(kPassword);
    line->withEdge = true;
    // An HMI known by its host name.
    CRunTestLinkage* pack = AddLinkage("Pack", kLinkageExcel);
    pack->Add("Local", "localhost", local.Port())->SetPassword(kPassword);
    pack->withEdge = true;
    CRunControl& control = MakeRun();
    control.RunLinkages();
    ASSERT_TRUE(control.IsRunning());
    // Starting the run registers the edges with the simulators. Exactly one each is required,
    // because the first entry is taken below as the linkage's trigger.
    ASSERT_EQ(press.Edges().Registrations().size(), 1u);
    ASSERT_EQ(local.Edges().Registrations().size(), 1u);
    // These are copies, and the table below refers to them, so they must live as long as the table
    // does.
    const hmisim::EdgeRegistration dotted = press.Edges().Registrations()[0];
    const hmisim::EdgeRegistration named = local.Edges().Registrations()[0];
    ASSERT_EQ(named.ipText, "localhost");

    const struct {
        const char* name;
        const hmisim::EdgeRegistration& edge;
        bool byName;
        const char* from;
        CRunTestLinkage* linkage;
        bool fires;
    } cases[] = {
        {"an address request from another host", dotted, false, "127.0.0.2", line, false},
        {"a dotted host-name request from another host", dotted, true, "127.0.0.2", line, false},
        {"a host-name request from another host", named, true, "127.0.0.2", pack, false},
        {"an address request from the HMI", dotted, false, "127.0.0.3", line, true},
        {"a dotted host-name request from the HMI", dotted, true, "127.0.0.3", line, true},
        {"a host-name request from the HMI", named, true, "127.0.0.1", pack, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The token is the right one in every row, so the sender's address alone decides whether
        // the trigger fires. The assertion holds for refused requests too, since the server
        // answers them.
        ASSERT_TRUE(SendFrom(c.from, c.byName ? kRpcRisingByName : kRpcTriggerRising,
                             Request(c.edge, c.byName, c.edge.token)));
        EXPECT_EQ(c.linkage->IsTriggerSet(kTrigger), c.fires ? 1 : 0);
        // Takes off the mark of a row that fired, so the next row for the same linkage starts
        // unset.
        c.linkage->ResetTrigger(kTrigger);
    }
    const std::string log = TriggerLog();
    EXPECT_TRUE(Has(log, ", Trigger request for HMI[127.0.0.3] refused: it came from 127.0.0.2\n\r\n")) << log;
    EXPECT_TRUE(Has(log, ", Trigger request for HMI[localhost] refused: it came from 127.0.0.2\n\r\n")) << log;

    // The simulated HMIs' own triggers come from the addresses the links reached them at.
    for (auto [sim, linkage] : {std::pair{&press, line}, std::pair{&local, pack}}) {
        // Writing 1 to the bit the item watches makes the edge, and the simulator then sends its
        // own request. This covers the normal path beside the hand-made requests above.
        sim->Memory().WriteBits(RecordOf(*linkage->GetHmi(0)->GetConditionItem(0)), std::vector<uint8_t>{1});
        ASSERT_TRUE(sim->Edges().WaitForTriggers(1, kWaitMs));
        EXPECT_GE(sim->Edges().Triggers()[0].result, 0);
        // The loop above reset its triggers, so a set one can only come from the simulator's
        // request.
        EXPECT_EQ(linkage->IsTriggerSet(kTrigger), 1);
    }
    control.OnStop();
}

// A host that knows one token (its own panel's, say) must not be able to work out another's.
TEST_F(TriggerPeers, TokensAreNewInEachRunAndAGuessedOneFiresNothing)
{
    hmisim::HmiSimulator& press = StartSim();
    hmisim::HmiSimulator& mixer = StartSim();
    CRunTestLinkage* line = AddLinkage("Line", kLinkageDatabase);
    AddHmi(*line, "Press", press);
    line->withEdge = true;
    CRunTestLinkage* pack = AddLinkage("Pack", kLinkageExcel);
    AddHmi(*pack, "Mixer", mixer);
    pack->withEdge = true;
    CRunControl& control = MakeRun();

    // Empty in the first run, which therefore tries 12 guesses; the second adds the two tokens of
    // the first and tries 14.
    std::vector<uint32_t> earlier;
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        control.RunLinkages();
        ASSERT_TRUE(control.IsRunning());
        // This must hold in the second run too, so a registration of the run before may not linger
        // beside the new one.
        ASSERT_EQ(press.Edges().Registrations().size(), 1u);
        ASSERT_EQ(mixer.Edges().Registrations().size(), 1u);
        const uint32_t known = press.Edges().Registrations()[0].token;
        const hmisim::EdgeRegistration target = mixer.Edges().Registrations()[0];
        // Counting numbers, the neighbourhood of the known token, and the tokens of the run before.
        std::vector<uint32_t> guesses = {1, 2, 3, 4};
        for (uint32_t d = 1; d <= 4; ++d) {
            // Unsigned arithmetic wraps at both ends, so a known token of 2 gives 0xFFFFFFFE for
            // minus 4, still a valid guess to send.
            guesses.push_back(known + d);
            guesses.push_back(known - d);
        }
        guesses.insert(guesses.end(), earlier.begin(), earlier.end());
        for (uint32_t guess : guesses) {
            SCOPED_TRACE(guess);
            // A guess equal to the real token would rightly fire, so it has to be ruled out before
            // the request is sent. In the second run this also shows that the target's token is
            // neither of the first run's.
            ASSERT_NE(guess, target.token) << "the token can be guessed";
            // Packet, port and sender are all those of the real HMI; only the token is wrong, so
            // nothing else can be the cause of the refusal.
            ASSERT_TRUE(SendFrom("127.0.0.1", kRpcTriggerRising, Request(target, false, guess)));
            EXPECT_EQ(pack->IsTriggerSet(kTrigger), 0);
        }
        // The same request with the right token must fire; otherwise the guesses might have failed
        // for some other reason.
        ASSERT_TRUE(SendFrom("127.0.0.1", kRpcTriggerRising, Request(target, false, target.token)));
        EXPECT_EQ(pack->IsTriggerSet(kTrigger), 1);
        pack->ResetTrigger(kTrigger);
        for (uint32_t token : earlier)
            EXPECT_NE(token, known);
        // The list is replaced, not extended, and keeps the tokens of the latest run only.
        earlier = {known, target.token};
        // Stopping ends this run, so the next pass starts the linkages again and gets fresh
        // registrations.
        control.OnStop();
    }
}

} // namespace
} // namespace runtest
