/*
 * Fixes the byte layout of the RPC messages: the 32-byte header with its payload, the block
 * request and the clock record, along with the time-out per command. Encoded bytes are compared
 * with arrays written out by hand and then decoded again, so a mistake made alike in both
 * directions still shows. The decoders that take a span are also given one byte too few and must
 * refuse it.
 */
#include <gtest/gtest.h>

#include "hmi/rpc_message.h"
#include "tests/support/test_support.h"

namespace {

TEST(RpcMessage, HeaderIsEightLittleEndianWordsAfterTheMagic)
{
    RPCHEADER h = BuildRpcHeader(kRpcTriggerRising, 1, 0x11223344u, 0xA0B0C0D0u, 5);
    h.sequence = 0x01020304u;
    const std::vector<uint8_t> payload = {9, 8, 7, 6, 5};
    const std::vector<uint8_t> wire = EncodeRpcMessage(h, payload);

    // Low byte first: sequence 0x01020304 goes out as 04 03 02 01. The word after it is zero
    // though the test never sets it, and the command word reads 0x80000013. Eight words of 4 bytes
    // make 32, and the payload follows with no gap.
    const std::vector<uint8_t> expected = {
        'Q', 'Z', 'M', 'N', 0x04, 0x03, 0x02, 0x01, 0, 0, 0, 0, 0x13, 0, 0, 0x80,
        1, 0, 0, 0, 0x44, 0x33, 0x22, 0x11, 0xD0, 0xC0, 0xB0, 0xA0, 5, 0, 0, 0,
        9, 8, 7, 6, 5};
    EXPECT_EQ(wire, expected);

    const RPCHEADER back = DecodeRpcHeader(wire.data());
    EXPECT_TRUE(HasRpcMagic(back));
    EXPECT_EQ(back.sequence, h.sequence);
    EXPECT_EQ(back.command, kRpcTriggerRising);
    EXPECT_EQ(back.status, 1u);
    EXPECT_EQ(back.param1, 0x11223344u);
    EXPECT_EQ(back.param2, 0xA0B0C0D0u);
    EXPECT_EQ(back.length, 5u);
}

TEST(RpcMessage, LengthDecidesTheSizeOnTheWire)
{
    RPCHEADER h = BuildRpcHeader(kRpcKeepAlive, 0, 0, 0, 0);
    EXPECT_EQ(EncodeRpcMessage(h, {}).size(), 32u);

    // A length without the payload bytes given is padded with zeros, never read past the span.
    h.length = 40;
    const std::vector<uint8_t> three = {1, 2, 3};
    // 32 header bytes and 40 of payload make 72. The payload starts at index 32, so index 34 holds
    // the last byte given and 35 the first of the padding.
    const auto wire = EncodeRpcMessage(h, three);
    ASSERT_EQ(wire.size(), 72u);
    EXPECT_EQ(wire[32], 1);
    EXPECT_EQ(wire[34], 3);
    EXPECT_EQ(wire[35], 0);
    EXPECT_EQ(wire[71], 0);

    // More payload than the length is cut to the length.
    h.length = 2;
    EXPECT_EQ(EncodeRpcMessage(h, three).size(), 34u);
}

TEST(RpcMessage, BlockRequestLayout)
{
    BLOCKREQUEST req;
    const uint8_t serial[7] = {1, 2, 3, 4, 5, 6, 7};
    req.address = MakeAddressRecord(serial);
    req.unit = kUnitBits;
    req.count = 12;
    const auto bytes = EncodeBlockRequest(req);
    // Starting from zeros makes the comparison cover all 29 bytes, also those between the 7 serial
    // bytes and offset 20.
    std::array<uint8_t, 29> expected{};
    for (int i = 0; i < 7; ++i)
        expected[i] = static_cast<uint8_t>(i + 1);
    expected[20] = 1;
    expected[23] = 12;
    EXPECT_EQ(bytes, expected);

    BLOCKREQUEST back;
    ASSERT_TRUE(DecodeBlockRequest(bytes, &back));
    EXPECT_EQ(back.address, req.address);
    EXPECT_EQ(back.unit, kUnitBits);
    EXPECT_EQ(back.count, 12);
    EXPECT_FALSE(DecodeBlockRequest(std::span<const uint8_t>(bytes).first(28), &back));
}

TEST(RpcMessage, ClockRecordPutsTheSecondFirstAndTheYearLast)
{
    const platform::SystemTime t = platform::MakeTime(2026, 3, 14, 15, 9, 26);
    const auto rec = EncodeClockRecord(t);
    // The year 2026 is 0x07EA and goes out as EA 07. The day of the week sits between month and
    // year, and is taken from t because MakeTime is not given one.
    const std::array<uint8_t, 14> expected = {26, 0, 9, 0, 15, 0, 14, 0, 3, 0,
                                              static_cast<uint8_t>(t.wDayOfWeek), 0, 0xEA, 0x07};
    EXPECT_EQ(rec, expected);
    platform::SystemTime back;
    ASSERT_TRUE(DecodeClockRecord(rec, &back));
    EXPECT_EQ(testsupport::TimeText(back), "2026-03-14 15:09:26");
    EXPECT_FALSE(DecodeClockRecord(std::span<const uint8_t>(rec).first(13), &back));
}

TEST(RpcMessage, TimeoutsOfTheCommands)
{
    EXPECT_EQ(RpcTimeoutFor(kRpcReadBlock), 5000u);
    EXPECT_EQ(RpcTimeoutFor(kRpcRecipeSize), 1000u);
    EXPECT_EQ(RpcTimeoutFor(kRpcRecipeLayout), 1000u);
    EXPECT_EQ(RpcTimeoutFor(kRpcProjectPiece), 60000u);
}

} // namespace
