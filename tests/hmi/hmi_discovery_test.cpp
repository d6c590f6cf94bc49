/*
 * Checks the bytes of the discovery probe and the parsing of replies into an HMIINFO. Reply builds
 * a datagram with its length bytes, Parse hands it to ParseHmiReply in a block of the requested
 * length, and the tests then compare fields or expect a refusal. Damaged replies start from a good
 * one that is cut short or has one byte changed. Text conversion depends on a code page set
 * outside the parser, so the test that sets one uses a fixture to reset it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "hmi/hmi_discovery.h"
#include "platform/text_encoding.h"

namespace {

// A reply written byte by byte from the layout: 13 header bytes, model, name, third text,
// the count of further texts and each of them, then word 1, the port and word 3.
std::vector<uint8_t> Reply(const std::string& model, const std::string& name, const std::string& third,
                           std::initializer_list<std::string> further, uint16_t w1, uint16_t port, uint16_t w3)
{
    std::vector<uint8_t> out(13, 0xEE);
    // The length goes into a single byte, so a text passed here may have at most 255 bytes.
    auto text = [&](const std::string& t) {
        out.push_back(static_cast<uint8_t>(t.size()));
        out.insert(out.end(), t.begin(), t.end());
    };
    text(model);
    text(name);
    text(third);
    out.push_back(static_cast<uint8_t>(further.size()));
    for (const auto& t : further)
        text(t);
    // Words go out low byte first: port 12350 is 0x303E and becomes 3E 30.
    for (uint16_t w : {w1, port, w3}) {
        out.push_back(static_cast<uint8_t>(w));
        out.push_back(static_cast<uint8_t>(w >> 8));
    }
    return out;
}

// Parses from a heap block of exactly the reply's size, so a read past it is caught.
bool Parse(const std::vector<uint8_t>& reply, size_t length, HMIINFO* info)
{
    // Length 0 still gets a block of one byte, but the copy is skipped and the span stays empty.
    auto exact = std::make_unique<uint8_t[]>(length == 0 ? 1 : length);
    if (length)
        std::memcpy(exact.get(), reply.data(), length);
    return ParseHmiReply(std::span<const uint8_t>(exact.get(), length), info);
}

class HmiDiscoveryText : public ::testing::Test {
protected:
    void TearDown() override { platform::SetCodePage(""); }
};

TEST(HmiDiscoveryProbe, IsTheTagAndNineZeroBytes)
{
    const auto probe = HmiDiscoveryProbe();
    const uint8_t expected[13] = {'Q', 'Z', 'M', 'N', 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(probe.data(), expected, sizeof expected), 0);
}

TEST(HmiDiscoveryReply, FieldsComeFromTheirPlacesPastEveryFurtherText)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> reply;
        const char* model;
        const char* name;
        uint16_t w1, port, w3, shownPort;
    };
    // Three extra bytes after word 3 must not make the parser refuse the reply or shift its
    // fields.
    std::vector<uint8_t> trailing = Reply("M", "N", "", {}, 1, 2, 3);
    trailing.insert(trailing.end(), {9, 9, 9});
    const Case cases[] = {
        {"plain", Reply("QZ-07", "Line 3", "x", {}, 0x0102, 12350, 0xA0B0), "QZ-07", "Line 3", 0x0102, 12350, 0xA0B0,
         12350},
        {"two further texts", Reply("QZ", "Press", "third", {"ab", "cde"}, 7, 4000, 9), "QZ", "Press", 7, 4000, 9,
         4000},
        {"empty texts, port 0", Reply("", "", "", {}, 0, 0, 0), "", "", 0, 0, 0, 12348},
        {"bytes after word 3", trailing, "M", "N", 1, 2, 3, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HMIINFO info{};
        ASSERT_TRUE(Parse(c.reply, c.reply.size(), &info));
        EXPECT_STREQ(info.model, c.model);
        EXPECT_STREQ(info.name, c.name);
        EXPECT_EQ(info.word1, c.w1);
        EXPECT_EQ(info.port, c.port);
        EXPECT_EQ(info.word3, c.w3);
        // Port 0 in a reply is stored as 0, and only HmiInfoPort turns it into 12348.
        EXPECT_EQ(HmiInfoPort(info), c.shownPort);
    }
}

TEST(HmiDiscoveryReply, EveryTruncationIsRefusedWithoutReadingPastTheEnd)
{
    // The reply is 47 bytes long, so lengths 0 to 46 must fail and only 47 parses.
    const std::vector<uint8_t> reply = Reply("QZ-07", "Line 3", "third", {"ab", "", "cde"}, 1, 2, 3);
    for (size_t length = 0; length < reply.size(); ++length) {
        SCOPED_TRACE(length);
        HMIINFO info;
        // The fill pattern differs from the reply's word 1, so an early write by a refused parse
        // would show.
        std::memset(&info, 0x5A, sizeof info);
        EXPECT_FALSE(Parse(reply, length, &info));
        EXPECT_EQ(info.word1, 0x5A5A);  // untouched
    }
    HMIINFO info{};
    EXPECT_TRUE(Parse(reply, reply.size(), &info));
}

TEST(HmiDiscoveryReply, LengthsPointingPastTheDatagramAreRefused)
{
    const std::vector<uint8_t> good = Reply("QZ", "Press", "t", {"ab"}, 1, 2, 3);
    struct Case {
        const char* what;
        size_t at;
        uint8_t value;
    };
    // Offsets follow from the texts: 13 header bytes, then "QZ" puts the name length at 16,
    // "Press" the third length at 22, "t" the count at 24 and the first further length at 25.
    const Case cases[] = {
        {"model length", 13, 0xFF},
        {"name length", 16, 0xFF},
        {"third length", 22, 0xFF},
        {"count of further texts", 24, 0xFF},
        {"further text length", 25, 0xFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bad = good;
        ASSERT_LT(c.at, bad.size());
        bad[c.at] = c.value;
        HMIINFO info{};
        EXPECT_FALSE(Parse(bad, bad.size(), &info));
    }
}

TEST_F(HmiDiscoveryText, TextsAreConvertedAndCutTo127BytesOnACharacterBoundary)
{
    platform::SetCodePage("CP1252");
    // 127 e-acute in the code page are 254 bytes of UTF-8: the cut may not split one.
    const std::string name(127, '\xE9');
    const std::string model(200, 'm');
    HMIINFO info{};
    const auto reply = Reply(model, name, "", {}, 0, 0, 0);
    ASSERT_TRUE(Parse(reply, reply.size(), &info));
    std::string expected;
    // Each character takes two bytes, so 63 of them fill 126; a 64th would end at 128, past the
    // limit of 127.
    for (int i = 0; i < 63; ++i)
        expected += "\xC3\xA9";
    EXPECT_EQ(std::string(info.name), expected);
    EXPECT_EQ(std::string(info.model), std::string(127, 'm'));
}

} // namespace
