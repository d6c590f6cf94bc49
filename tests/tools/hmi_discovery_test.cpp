#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "hmi/hmi_discovery.h"
#include "hmi/rpc_client.h"
#include "platform/clock.h"
#include "tests/support/loopback_discovery.h"
#include "tests/support/test_support.h"
#include "tools/hmisim/discovery_responder.h"
#include "tools/hmisim/hmi_simulator.h"

namespace {

using hmisim::DiscoveryIdentity;
using hmisim::DiscoveryResponder;

DiscoveryIdentity Hmi(const std::string& address, const std::string& name, uint16_t port = 12350)
{
    DiscoveryIdentity id;
    id.address = address;
    id.name = name;
    id.model = "model of " + name;
    id.port = port;
    return id;
}

const HMIINFO* Find(const std::vector<HMIINFO>& list, const std::string& local, const std::string& hmi)
{
    for (const HMIINFO& r : list) {
        if (local == r.localAddress && hmi == r.hmiAddress)
            return &r;
    }
    return nullptr;
}

// Simulated HMIs and a search aimed at them over loopback only; the tick clock is a fake one
// that only the test moves.
class Discovery : public ::testing::Test {
protected:
    // Every search here goes to 127.0.0.1 from loopback addresses: nothing leaves the machine.
    HmiDiscoveryOptions LoopbackOptions(std::vector<std::string> locals = {"127.0.0.1"}) const
    {
        return testsupport::LoopbackDiscovery(responder.Port(), std::move(locals));
    }
    // Passes until `done` holds, for a few seconds of real time at most.
    bool PassUntil(CHmiDiscovery& search, std::vector<HMIINFO>& list, const std::function<bool()>& done)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            search.Pass(list, 20);
        }
        return true;
    }

    platform::FakeClock clock;
    platform::ScopedClock scoped{clock};
    DiscoveryResponder responder;
};

TEST_F(Discovery, EverySimulatedHmiAnswersOneProbeWithARecordOfItsOwn)
{
    DiscoveryIdentity a = Hmi("127.0.0.2", "Press A");
    a.word1 = 0x1234;
    a.word3 = 0xBEEF;
    DiscoveryIdentity b = Hmi("127.0.0.3", "Oven B", 0);
    b.thirdText = "third";
    b.furtherTexts = {"one", "two"};
    const DiscoveryIdentity c = Hmi("127.0.0.4", "Belt C", 4000);
    for (const auto& id : {a, b, c})
        ASSERT_TRUE(responder.AddHmi(id));
    ASSERT_TRUE(responder.Start(0));

    // A local address that cannot be bound takes part without stopping the search.
    CHmiDiscovery search(LoopbackOptions({"127.0.0.1", "not-an-address"}));
    std::vector<HMIINFO> list;
    ASSERT_TRUE(search.Open());
    ASSERT_TRUE(PassUntil(search, list, [&] { return search.DatagramsReceived() == 3; }));
    EXPECT_EQ(search.ProbeRounds(), 1);
    const auto probe = HmiDiscoveryProbe();
    EXPECT_EQ(responder.LastProbe(), std::vector<uint8_t>(probe.begin(), probe.end()));

    ASSERT_EQ(list.size(), 3u);
    const HMIINFO* ra = Find(list, "127.0.0.1", "127.0.0.2");
    const HMIINFO* rb = Find(list, "127.0.0.1", "127.0.0.3");
    const HMIINFO* rc = Find(list, "127.0.0.1", "127.0.0.4");
    ASSERT_TRUE(ra && rb && rc);
    EXPECT_STREQ(ra->name, "Press A");
    EXPECT_STREQ(ra->model, "model of Press A");
    EXPECT_EQ(ra->word1, 0x1234);
    EXPECT_EQ(ra->word3, 0xBEEF);
    EXPECT_EQ(HmiInfoPort(*ra), 12350);
    // Past the skipped texts the words are still in place; port 0 is shown as the default.
    EXPECT_STREQ(rb->name, "Oven B");
    EXPECT_EQ(rb->port, 0);
    EXPECT_EQ(HmiInfoPort(*rb), 12348);
    EXPECT_EQ(HmiInfoPort(*rc), 4000);
}

TEST_F(Discovery, ProbeRepeatsAfterMoreThan3000MsAndRepliesAreKeptOncePerInterfaceAndHmi)
{
    ASSERT_TRUE(responder.AddHmi(Hmi("127.0.0.2", "A")));
    ASSERT_TRUE(responder.AddHmi(Hmi("127.0.0.3", "B")));
    ASSERT_TRUE(responder.Start(0));

    // Two local interfaces: each HMI answers on both, which gives two records per HMI.
    CHmiDiscovery search(LoopbackOptions({"127.0.0.1", "127.0.0.5"}));
    std::vector<HMIINFO> list;
    ASSERT_TRUE(search.Open());
    ASSERT_TRUE(PassUntil(search, list, [&] { return search.DatagramsReceived() == 4; }));
    EXPECT_EQ(list.size(), 4u);

    clock.Advance(3000);
    search.Pass(list, 0);
    EXPECT_EQ(search.ProbeRounds(), 1);
    clock.Advance(1);
    search.Pass(list, 0);
    EXPECT_EQ(search.ProbeRounds(), 2);
    EXPECT_TRUE(responder.WaitForProbes(4, 5000));  // two rounds from two sockets
    ASSERT_TRUE(PassUntil(search, list, [&] { return search.DatagramsReceived() == 8; }));

    ASSERT_EQ(list.size(), 4u);
    for (const char* local : {"127.0.0.1", "127.0.0.5"}) {
        for (const char* hmi : {"127.0.0.2", "127.0.0.3"})
            EXPECT_TRUE(Find(list, local, hmi)) << local << " " << hmi;
    }
}

TEST_F(Discovery, TruncatedAndOversizedRepliesAreDropped)
{
    const std::vector<uint8_t> valid = hmisim::EncodeDiscoveryReply(Hmi("", "x"));
    auto padded = [&](size_t size) {
        std::vector<uint8_t> v = valid;
        v.resize(size, 0x77);
        return v;
    };
    std::vector<uint8_t> truncated(valid.begin(), valid.end() - 1);
    std::vector<uint8_t> longText = valid;
    longText[13] = 0xFF;  // the model's length runs past the datagram

    struct Case {
        const char* address;
        std::vector<uint8_t> bytes;
        bool kept;
    };
    const Case cases[] = {
        {"127.0.0.2", truncated, false},
        {"127.0.0.3", longText, false},
        // Whole and valid in its first 200 bytes, but one byte longer than any reply.
        {"127.0.0.4", padded(201), false},
        {"127.0.0.5", padded(kHmiReplyMax), true},
        {"127.0.0.6", {}, false},
        {"127.0.0.7", valid, true},
    };
    for (const Case& c : cases) {
        DiscoveryIdentity id = Hmi(c.address, c.address);
        id.rawReply = c.bytes;
        if (c.bytes.empty())
            id.rawReply = {'Q'};
        ASSERT_TRUE(responder.AddHmi(id));
    }
    ASSERT_TRUE(responder.Start(0));

    CHmiDiscovery search(LoopbackOptions());
    std::vector<HMIINFO> list;
    ASSERT_TRUE(search.Open());
    ASSERT_TRUE(PassUntil(search, list, [&] { return search.DatagramsReceived() == 6; }));
    for (const Case& c : cases)
        EXPECT_EQ(Find(list, "127.0.0.1", c.address) != nullptr, c.kept) << c.address;
    EXPECT_EQ(list.size(), 2u);
}

TEST_F(Discovery, DiscoverHmisProbesTwiceInFiveSecondsAndFindsASimulatorToLogInTo)
{
    hmisim::HmiSimulator sim;
    sim.SetPassword("pw");
    ASSERT_TRUE(sim.Start());
    ASSERT_TRUE(sim.StartDiscovery(Hmi("", "Simulated"), 0));
    const DiscoveryResponder& answers = *sim.Discovery();
    HmiDiscoveryOptions options = LoopbackOptions();
    options.probePort = answers.Port();

    std::vector<HMIINFO> list(1, HMIINFO{});  // records already there stay
    std::thread search([&] { DiscoverHmis(5000, list, options); });
    // Whatever fails below, the search ends and is joined.
    struct Ender {
        platform::FakeClock& clock;
        std::thread& thread;
        ~Ender()
        {
            if (thread.joinable()) {
                clock.Advance(100000);
                thread.join();
            }
        }
    } ender{clock, search};

    ASSERT_TRUE(answers.WaitForProbes(1, 5000));
    clock.Advance(3001);
    ASSERT_TRUE(answers.WaitForProbes(2, 5000));
    // Loopback delivers a sent reply at once; the search takes what waits when time runs out.
    ASSERT_TRUE(answers.WaitForAnswers(2, 5000));
    clock.Advance(1999);  // 5000 ms in all; the search ends once more have passed
    clock.Advance(1);
    search.join();
    EXPECT_EQ(answers.Probes(), 2u);

    ASSERT_EQ(list.size(), 2u);
    const HMIINFO& found = list[1];
    EXPECT_STREQ(found.localAddress, "127.0.0.1");
    EXPECT_STREQ(found.name, "Simulated");
    ASSERT_EQ(found.port, sim.Port());
    CRpcClient client;
    ASSERT_EQ(client.Connect(HmiInfoPort(found), found.hmiAddress), 1);
    EXPECT_EQ(client.Login("pw"), 0);
}

} // namespace
