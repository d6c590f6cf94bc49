/*
 * Checks the scrambling of a login password inside a buffer that holds a four-byte key followed by
 * the password. Scrambling rotates the password bytes, XORs them with the key, swaps key bytes
 * with later positions and replaces each byte b by 119 - b. Fixed keys allow exact comparison of
 * the bytes, and the remaining tests undo the scrambling and compare the text.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "core/login_password.h"

namespace {

// The key bytes are left zero here, since the scrambling call puts the key in; an empty password
// yields a buffer of the key alone.
std::vector<uint8_t> Payload(const std::string& password)
{
    std::vector<uint8_t> b(kLoginKeySize + password.size(), 0);
    std::copy(password.begin(), password.end(), b.begin() + kLoginKeySize);
    return b;
}

TEST(LoginPassword, EmptyPasswordSwapsAndInvertsTheKeyOnly)
{
    auto b = Payload("");
    ScramblePasswordWithKey(b.data(), b.size(), {10, 20, 30, 40});
    // Swaps 0<->1 then 1<->2: 20, 30, 10, 40; then 119 - b.
    EXPECT_EQ(b, (std::vector<uint8_t>{99, 89, 109, 79}));
}

TEST(LoginPassword, KnownPayloads)
{
    // Key sum 16: bit 4 set, R = 2, the body is rotated right by 2.
    auto b = Payload("AB");
    ScramblePasswordWithKey(b.data(), b.size(), {16, 0, 0, 0});
    // Body: 0x41 ror 2 = 0x50, 0x42 ror 2 = 0x90; XOR 16 and 0 -> 0x40, 0x90.
    // L = 6: swaps 0<->2, 1<->3, 2<->4, 3<->5 over {16,0,0,0,0x40,0x90}.
    std::vector<uint8_t> expected = {0, 0, 0x40, 0x90, 16, 0};
    // The subtraction wraps within a byte: 0x90 is 144, and 119 - 144 gives 231.
    for (auto& x : expected)
        x = static_cast<uint8_t>(119 - x);
    EXPECT_EQ(b, expected);

    // Key sum 3: bit 4 clear, R = 4, rotated left by 4; L = 12 swaps with offsets 4, 6, 8, 10.
    auto c = Payload("12345678");
    ScramblePasswordWithKey(c.data(), c.size(), {1, 1, 1, 0});
    std::vector<uint8_t> body = {'1', '2', '3', '4', '5', '6', '7', '8'};
    const uint8_t key[4] = {1, 1, 1, 0};
    std::vector<uint8_t> w = {1, 1, 1, 0};
    // For example '1' is 0x31, which becomes 0x13 after the rotation and 0x12 after XOR with key
    // byte 1. The key repeats every four bytes.
    for (size_t i = 0; i < body.size(); ++i)
        w.push_back(static_cast<uint8_t>(((body[i] << 4) | (body[i] >> 4)) ^ key[i % 4]));
    std::swap(w[0], w[4]);
    std::swap(w[1], w[6]);
    std::swap(w[2], w[8]);
    std::swap(w[3], w[10]);
    for (auto& x : w)
        x = static_cast<uint8_t>(119 - x);
    EXPECT_EQ(c, w);
}

TEST(LoginPassword, RoundTripsForEveryKeySumAndLength)
{
    const std::string passwords[] = {"", "a", "ab", "abc", "pass", "12345678", "\xff\x80 z"};
    for (const auto& pw : passwords) {
        for (unsigned sum = 0; sum < 256; ++sum) {
            auto b = Payload(pw);
            // The whole sum sits in the first key byte, so the loop reaches each value a
            // byte-sized key sum can have, and with it both rotation directions.
            ScramblePasswordWithKey(b.data(), b.size(), {static_cast<uint8_t>(sum), 0, 0, 0});
            std::string back = "junk";
            ASSERT_TRUE(UnscramblePassword(b.data(), b.size(), &back));
            ASSERT_EQ(back, pw) << "sum " << sum;
        }
    }
    std::string out;
    // One byte short of a key, so there is nothing to undo it with.
    const uint8_t three[3] = {};
    EXPECT_FALSE(UnscramblePassword(three, 3, &out));
}

TEST(LoginPassword, FreshKeysEachTime)
{
    std::srand(7);
    auto a = Payload("password");
    auto b = Payload("password");
    // The two payloads are equal beforehand, so they can differ afterwards only through their
    // keys. Undoing needs no key argument because the key travels in the buffer.
    ScramblePassword(a.data(), a.size());
    ScramblePassword(b.data(), b.size());
    EXPECT_NE(a, b);
    std::string pa, pb;
    ASSERT_TRUE(UnscramblePassword(a.data(), a.size(), &pa));
    ASSERT_TRUE(UnscramblePassword(b.data(), b.size(), &pb));
    EXPECT_EQ(pa, "password");
    EXPECT_EQ(pb, "password");

    // Too short for the key: left alone.
    uint8_t small[3] = {1, 2, 3};
    ScramblePassword(small, sizeof small);
    EXPECT_EQ(small[0], 1);
    EXPECT_EQ(small[2], 3);
}

} // namespace
