#include <gtest/gtest.h>

#include "tests/support/test_support.h"
#include "tools/hmisim/sim_memory.h"

namespace {

using hmisim::SimMemory;

TEST(SimMemory, WritesKeepALongerTail)
{
    SimMemory m;
    const AddressRecord at = MakeAddressRecord(std::vector<uint8_t>{1, 2});
    m.Write(at, std::vector<uint8_t>{1, 2, 3, 4});
    m.Write(at, std::vector<uint8_t>{9});
    EXPECT_EQ(m.Read(at, 6), (std::vector<uint8_t>{9, 2, 3, 4, 0, 0}));
    EXPECT_EQ(m.Read(MakeAddressRecord(std::vector<uint8_t>{1}), 2), (std::vector<uint8_t>{0, 0}));
}

TEST(SimMemory, FileRoundTrip)
{
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "mem.txt",
                           "# two cells\r\n"
                           "0A 00 64 = 01 02 03 04   # D100\n"
                           "\n"
                           "00112233445566778899AABBCCDDEEFF00112233=ff\n");
    SimMemory m;
    std::string error;
    ASSERT_TRUE(m.LoadFile(dir / "mem.txt", &error)) << error;
    EXPECT_EQ(m.Read(MakeAddressRecord(std::vector<uint8_t>{0x0A, 0x00, 0x64}), 4),
              (std::vector<uint8_t>{1, 2, 3, 4}));
    ASSERT_TRUE(m.SaveFile(dir / "out.txt"));
    SimMemory again;
    ASSERT_TRUE(again.LoadFile(dir / "out.txt", &error)) << error;
    EXPECT_EQ(again.Snapshot(), m.Snapshot());
    EXPECT_EQ(m.Snapshot().size(), 2u);
}

TEST(SimMemory, BadLinesAreReportedWithTheirNumber)
{
    testsupport::TempDir dir;
    for (const char* line : {"0A 00 = 1", "no equals", "0G = 00", "= 00",
                             "00112233445566778899AABBCCDDEEFF0011223344 = 00"}) {
        SCOPED_TRACE(line);
        testsupport::WriteFile(dir / "bad.txt", std::string("0A = 00\n") + line + "\n");
        SimMemory m;
        std::string error;
        EXPECT_FALSE(m.LoadFile(dir / "bad.txt", &error));
        EXPECT_NE(error.find(":2:"), std::string::npos) << error;
        EXPECT_TRUE(m.Snapshot().empty());
    }
    SimMemory m;
    std::string error;
    EXPECT_FALSE(m.LoadFile(dir / "missing.txt", &error));
}

} // namespace
