/*
 * Builds registration records byte by byte and checks what EdgeMonitor makes of them. A table of
 * intact and damaged payloads, each given to a new monitor, pins both the result of Register and
 * the number of registrations kept. A last monitor then shows the decoded fields, and what
 * registering again and releasing do.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/hmisim/edge_monitor.h"
#include "tools/hmisim/sim_memory.h"

namespace {

using hmisim::EdgeMonitor;
using hmisim::SimMemory;

// Low byte first: 12348 (0x303C) goes out as 3C 30.
void Put16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    Put16(out, static_cast<uint16_t>(v));
    Put16(out, static_cast<uint16_t>(v >> 16));
}

// One registration record as the PC writes it.
std::vector<uint8_t> Record(const std::string& ip, uint32_t token)
{
    std::vector<uint8_t> r;
    Put32(r, static_cast<uint32_t>(ip.size()) + 49);
    Put32(r, static_cast<uint32_t>(ip.size()));
    r.insert(r.end(), ip.begin(), ip.end());
    Put16(r, 12348);
    Put32(r, 0x0100007F);
    Put16(r, 40000);
    std::vector<uint8_t> packet(29, 0);
    packet[0] = 0;
    packet[1] = 1;
    packet[2] = 0x80;
    // Holds the low byte only; the whole token follows the packet.
    packet[3] = static_cast<uint8_t>(token);
    packet[20] = 1;
    packet[23] = 1;
    r.insert(r.end(), packet.begin(), packet.end());
    Put32(r, token);
    Put32(r, 0);
    return r;
}

TEST(EdgeMonitor, RecordsAreReadOnlyAsFarAsTheyHoldTogether)
{
    const std::vector<uint8_t> one = Record("10.0.0.9", 5);
    std::vector<uint8_t> two = one;
    const std::vector<uint8_t> second = Record("hmi-2", 6);
    two.insert(two.end(), second.begin(), second.end());
    std::vector<uint8_t> badLength = one;
    badLength[0] = 200; // more bytes than there are
    std::vector<uint8_t> hugeText = one;
    hugeText[7] = 0xFF; // an address text of 4 GB
    std::vector<uint8_t> mismatch = one;
    mismatch[4] = 9; // the text length disagrees with the record length
    // `ok` and `registered` are separate because a failing call is expected to keep the records it
    // read before the fault: two announced but one present gives false and 1.
    struct Case {
        const char* name;
        std::vector<uint8_t> payload;
        uint32_t count;
        bool ok;
        size_t registered;
    } cases[] = {
        {"one record", one, 1, true, 1},
        {"two records", two, 2, true, 2},
        {"fewer records than announced", one, 2, false, 1},
        {"bytes left over", two, 1, false, 1},
        {"a length past the end", badLength, 1, false, 0},
        {"a text length past everything", hugeText, 1, false, 0},
        {"lengths that disagree", mismatch, 1, false, 0},
        {"a cut record", std::vector<uint8_t>(one.begin(), one.end() - 1), 1, false, 0},
        {"nothing", {}, 0, true, 0},
    };
    // New objects for each case, so that the counts do not add up.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimMemory memory;
        EdgeMonitor monitor(memory);
        EXPECT_EQ(monitor.Register(1, kRpcRisingByName, c.count, c.payload), c.ok);
        EXPECT_EQ(monitor.Registrations().size(), c.registered);
    }

    SimMemory memory;
    EdgeMonitor monitor(memory);
    ASSERT_TRUE(monitor.Register(3, kRpcFallingByName, 2, two));
    const auto r = monitor.Registrations();
    EXPECT_EQ(r[0].kind, 12);
    EXPECT_EQ(r[0].ipText, "10.0.0.9");
    EXPECT_EQ(r[0].hmiPort, 12348);
    EXPECT_EQ(r[0].pcAddress, 0x0100007Fu);
    EXPECT_EQ(r[0].pcPort, 40000);
    EXPECT_EQ(r[0].token, 5u);
    EXPECT_EQ(r[1].ipText, "hmi-2");
    // The same records again replace the old ones; a release drops the connection's.
    ASSERT_TRUE(monitor.Register(4, kRpcFallingByName, 2, two));
    EXPECT_EQ(monitor.Registrations().size(), 2u);
    // The entries belong to connection 4 since the second Register, so releasing 3 must leave both
    // in place.
    monitor.Release(3);
    EXPECT_EQ(monitor.Registrations().size(), 2u);
    monitor.Release(4);
    EXPECT_TRUE(monitor.Registrations().empty());
}

} // namespace
