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

AddressRecord Serial(uint8_t code, uint16_t number, uint8_t bitLow = 0, uint8_t bitHigh = 0)
{
    const uint8_t record[7] = {0, 1, code, static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8), bitLow,
                               bitHigh};
    return MakeAddressRecord(record);
}

TEST(SimMemory, RecordsOfOneDeviceShareItsMemory)
{
    SimMemory m;
    // Word device: a block from D100 sees the words written at D100 and D103.
    m.Write(Serial(0x00, 100), std::vector<uint8_t>{0x01, 0x02});
    m.Write(Serial(0x00, 103), std::vector<uint8_t>{0x07, 0x08});
    EXPECT_EQ(m.Read(Serial(0x00, 100), 8), (std::vector<uint8_t>{1, 2, 0, 0, 0, 0, 7, 8}));
    EXPECT_EQ(m.Read(Serial(0x01, 100), 2), (std::vector<uint8_t>{0, 0})); // another device

    // Bit device: unit n, bit b is bit 16n + b; words pack the bits low bit first.
    m.WriteBits(Serial(0x81, 2, 3), std::vector<uint8_t>{1});
    m.WriteBits(Serial(0x81, 3, 15), std::vector<uint8_t>{1});
    EXPECT_EQ(m.Read(Serial(0x81, 2), 4), (std::vector<uint8_t>{0x08, 0x00, 0x00, 0x80}));
    EXPECT_EQ(m.ReadBits(Serial(0x81, 2, 2), 3), (std::vector<uint8_t>{0, 1, 0}));
    // A word read that starts inside a byte.
    EXPECT_EQ(m.Read(Serial(0x81, 2, 3), 1), (std::vector<uint8_t>{0x01}));

    // Codes with bit 6 set keep their files apart by the extension byte.
    m.WriteBits(Serial(0xC3, 4, 1, 9), std::vector<uint8_t>{1});
    EXPECT_EQ(m.ReadBits(Serial(0xC3, 4, 1, 9), 1)[0], 1);
    EXPECT_EQ(m.ReadBits(Serial(0xC3, 4, 1, 10), 1)[0], 0);

    // Elements of two words, once the device says so.
    m.SetDeviceFactors(0x4E, 2);
    m.Write(Serial(0x4E, 3), std::vector<uint8_t>{0xAA, 0xBB});
    EXPECT_EQ(m.Read(Serial(0x4E, 0), 14)[12], 0xAA);

    // The network driver's record: word number at byte 9, bit at byte 13.
    AddressRecord d100{};
    d100[0] = 0x71;
    d100[7] = 0xA8;
    d100[9] = 100;
    AddressRecord d99 = d100;
    d99[9] = 99;
    m.Write(d100, std::vector<uint8_t>{0x34, 0x12});
    EXPECT_EQ(m.Read(d99, 4), (std::vector<uint8_t>{0, 0, 0x34, 0x12}));
}

// The HMI's own memory: the words of an area follow each other, its bits are its words', and
// another area keeps its own.
TEST(SimMemory, TheHmisOwnMemoryIsOneRunOfWordsPerArea)
{
    SimMemory m;
    const auto own = [](uint8_t first, uint16_t word, int bit = -1) {
        std::vector<uint8_t> record{first, static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8)};
        if (bit >= 0)
            record.push_back(static_cast<uint8_t>(bit));
        return MakeAddressRecord(record);
    };
    m.Write(own(0x80, 100), std::vector<uint8_t>{0x01, 0x02});
    m.Write(own(0x80, 101), std::vector<uint8_t>{0x03, 0x04});
    m.WriteBits(own(0xC0, 102, 15), std::vector<uint8_t>{1});
    EXPECT_EQ(m.Read(own(0x80, 100), 6), (std::vector<uint8_t>{1, 2, 3, 4, 0x00, 0x80}));
    EXPECT_EQ(m.ReadBits(own(0xC0, 100, 0), 2), (std::vector<uint8_t>{1, 0}));
    EXPECT_EQ(m.Read(own(0x84, 100), 2), (std::vector<uint8_t>{0, 0})); // "$M" is an area of its own
}

TEST(SimMemory, TheTotalMemoryIsCapped)
{
    SimMemory m;
    m.SetTotalLimit(4096);
    const AddressRecord first = MakeAddressRecord(std::vector<uint8_t>{0, 1, 0x00});
    const AddressRecord second = MakeAddressRecord(std::vector<uint8_t>{0, 2, 0x00});
    EXPECT_TRUE(m.Write(first, std::vector<uint8_t>(2000, 1)));
    EXPECT_LE(m.TotalBytes(), 4096u);
    // Growth past the total is refused whole; what fits inside memory already held still goes.
    EXPECT_FALSE(m.Write(second, std::vector<uint8_t>(3000, 2)));
    EXPECT_EQ(m.Snapshot().size(), 1u);
    EXPECT_FALSE(m.WriteBits(second, std::vector<uint8_t>(30000, 1)));
    EXPECT_TRUE(m.Write(first, std::vector<uint8_t>(1000, 3)));
    EXPECT_EQ(m.Read(first, 2), (std::vector<uint8_t>{3, 3}));
    EXPECT_TRUE(m.WriteBits(second, std::vector<uint8_t>(8, 1)));
    EXPECT_EQ(m.ReadBits(second, 8), std::vector<uint8_t>(8, 1));
    // One device past its own cap is refused too, whatever the total allows.
    SimMemory big;
    AddressRecord far{};
    far[0] = 0x71;
    far[7] = 0x01;
    far[9] = far[10] = far[11] = 0xFF;
    big.SetDeviceFactors(0x01, 4); // four words an element: word 0xFFFFFF lies past 64 MiB
    EXPECT_FALSE(big.Write(far, std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(big.TotalBytes(), 0u);
    // Clearing gives the memory back.
    m.Clear();
    EXPECT_EQ(m.TotalBytes(), 0u);
    EXPECT_TRUE(m.Write(second, std::vector<uint8_t>(3000, 2)));
}

TEST(SimMemory, EveryChangeIsReported)
{
    SimMemory m;
    int changes = 0;
    m.SetChangeObserver([&] { ++changes; });
    m.Write(Serial(0x00, 1), std::vector<uint8_t>{1});
    m.WriteBits(Serial(0x80, 1), std::vector<uint8_t>{1, 0});
    std::string error;
    EXPECT_TRUE(m.ApplyLine("00 01 00 05 00 = 01", &error));
    EXPECT_FALSE(m.ApplyLine("00 01 = zz", &error));
    EXPECT_EQ(changes, 3);
    m.SetChangeObserver(nullptr);
    m.Clear();
    EXPECT_EQ(changes, 3);
}

} // namespace
