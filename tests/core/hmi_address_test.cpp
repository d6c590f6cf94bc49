/*
 * Checks how HMI address text is classified, split into device and number, encoded to bytes and
 * stepped to another address. Each table-driven test feeds its rows to one function and names the
 * failing text in its messages. Output variables start with values the row doesn't expect, so a
 * result the function forgot to write shows up. The tests share no state, but they meet in the
 * rules: the index found for a register name is also the number its encoded form carries.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/hmi_address.h"

// Letter case counts for "None" but not for register names: "none" falls through to the PLC kind,
// while "time_hour" is still a register. The PLC kind is also what text gets when it fits no other
// form, such as "12." or the empty string.
TEST(HmiAddress, Classify)
{
    struct Case {
        const char* text;
        int kind;
    } cases[] = {
        {"None", kHmiAddrNone},
        {"none", kHmiAddrPlc},
        {"1A2H", kHmiAddrNumber},
        {"-12.5", kHmiAddrNumber},
        {"-12", kHmiAddrNumber},
        {"100", kHmiAddrNumber},
        {"3.25", kHmiAddrNumber},
        {"$M100", kHmiAddrInternal},
        {"$100.3", kHmiAddrInternal},
        {"*$5", kHmiAddrInternal},
        {"RCPNO", kHmiAddrInternal},
        {"RCPG", kHmiAddrInternal},
        {"RCP12", kHmiAddrInternal},
        {"CTRL5", kHmiAddrPlc},          // the control block only for the splitter
        {"TIME_HOUR", kHmiAddrRegister},
        {"time_hour", kHmiAddrRegister}, // registers ignore case
        {"D100", kHmiAddrPlc},
        {"1@D100", kHmiAddrPlc},
        {"", kHmiAddrPlc},
        {"-", kHmiAddrPlc},              // a sign or a suffix alone is no number
        {"H", kHmiAddrPlc},
        {"12.", kHmiAddrPlc},
    };
    for (const auto& c : cases) {
        // Set afresh for each row, so a call that returns 1 without writing the kind fails here
        // and cannot pass on the value left by the row before.
        int kind = -7;
        EXPECT_EQ(ClassifyHmiAddress(c.text, kind), 1);
        EXPECT_EQ(kind, c.kind) << c.text;
    }
    // A return of 1 does not prove that the kind was written, so a caller has to preset it before
    // the call to be able to tell a variable from an address.
    int kind = 42;
    EXPECT_EQ(ClassifyHmiAddress("Var1", kind), 1);
    EXPECT_EQ(kind, 42) << "a variable leaves the kind as it was";
}

// The longest device prefix has to be tried first, or "$M100" would split into "$" and "M100". A
// station part such as "1@" or "0:1#" appears in neither output. Numbers and "None" have no
// device, so their whole text lands in the address.
TEST(HmiAddress, SplitDeviceAndAddress)
{
    struct Case {
        const char* text;
        int kind;
        const char* device;
        const char* address;
    } cases[] = {
        {"$M100", kHmiAddrInternal, "$M", "100"},      // "$M" wins over "$"
        {"$100.3", kHmiAddrInternal, "$", "100.3"},
        {"*$7", kHmiAddrInternal, "*$", "7"},
        {"RCPNO", kHmiAddrInternal, "RCPNO", ""},       // RCPNO and RCPG win over RCP
        {"RCPG", kHmiAddrInternal, "RCPG", ""},
        {"RCP25", kHmiAddrInternal, "RCP", "25"},
        {"CTRL100", kHmiAddrInternal, "CTRL", "100"},
        {"net_ip4", kHmiAddrRegister, "NET_IP4", ""},   // the name as the table holds it
        {"D100", kHmiAddrPlc, "D", "100"},
        {"1@D100", kHmiAddrPlc, "D", "100"},
        {"0:1#TS20", kHmiAddrPlc, "TS", "20"},
        {"None", kHmiAddrNone, "", "None"},
        {"1A2H", kHmiAddrNumber, "", "1A2H"},
    };
    for (const auto& c : cases) {
        // Both strings start non-empty because several rows expect an empty device or address,
        // which the function has to clear itself.
        std::string device = "x", address = "x";
        int kind = -1;
        EXPECT_EQ(SplitHmiDeviceAddress(c.text, device, address, kind), 1) << c.text;
        EXPECT_EQ(kind, c.kind) << c.text;
        EXPECT_EQ(device, c.device) << c.text;
        EXPECT_EQ(address, c.address) << c.text;
    }
    // Empty text is the failing case, yet all three outputs are still written: a caller that
    // ignores the 0 sees a PLC address with no device and no number.
    std::string device = "x", address = "x";
    int kind = -1;
    EXPECT_EQ(SplitHmiDeviceAddress("", device, address, kind), 0);
    EXPECT_EQ(kind, kHmiAddrPlc);
    EXPECT_EQ(device, "");
    EXPECT_EQ(address, "");
}

// The whole name has to match, so "TP_STATUS2" is not found although it begins with a known name.
// Index 0 is a valid entry, which means a caller must compare with -1 and not test for zero.
TEST(HmiAddress, LookupTagIndexIgnoresCase)
{
    EXPECT_EQ(LookupTagIndex("GSTATION_NUM"), 0xFF00);
    EXPECT_EQ(LookupTagIndex("gstation_num"), 0xFF00);
    EXPECT_EQ(LookupTagIndex("Submask_Ip1"), 16);
    EXPECT_EQ(LookupTagIndex("TP_STATUS"), 0);
    EXPECT_EQ(LookupTagIndex("TP_STATUS2"), -1);
    EXPECT_EQ(LookupTagIndex(""), -1);
}

// The first byte names the device, and a bit address adds 0x40 to it: "$" is 0x80 for a word and
// 0xC0 for a bit. The number follows with its low byte first, so 258, which is 0x0102, becomes
// 0x02, 0x01. A bit address ends with one more byte for the bit, giving four bytes instead of
// three. A register puts its table index in the number's place: 0xFF00 becomes 0x00, 0xFF.
TEST(HmiAddress, ParseInternalAddressEncodes)
{
    struct Case {
        const char* text;
        int word;
        int result;
        std::vector<uint8_t> code;
    } cases[] = {
        {"$M10", 1, kInternalValid, {0x84, 10, 0}},
        {"$100.3", 0, kInternalValid, {0xC0, 100, 0, 3}},
        {"$65535", 1, kInternalValid, {0x80, 0xFF, 0xFF}},
        {"*$258", 1, kInternalValid, {0x85, 0x02, 0x01}},
        {"*$1.15", 0, kInternalValid, {0xC5, 1, 0, 15}},
        {"rcp7", 1, kInternalValid, {0x83, 7, 0}},        // upper-cased first
        {"RCPNO", 1, kInternalValid, {0x82, 0, 0}},
        {"RCPG", 1, kInternalValid, {0x86, 0, 0}},
        {"CTRL3", 1, kInternalValid, {0x81, 3, 0}},
        {"TIME_MINUTE", 1, kInternalValid, {0x87, 7, 0}},
        {"gstation_num", 1, kInternalValid, {0x87, 0x00, 0xFF}},
        {"$100", 0, kInternalInvalid, {}},      // a bit address needs '.'
        {"$100.3", 1, kInternalInvalid, {}},    // a word address has none
        {"RCPNO5", 1, kInternalInvalid, {}},
        {"RCPG1", 0, kInternalInvalid, {}},
        {"TIME_MINUTE", 0, kInternalInvalid, {}}, // registers are words only
        {"$", 1, kInternalInvalid, {}},
        {"$1.", 0, kInternalInvalid, {}},
        {"$.1", 0, kInternalInvalid, {}},
        {"$1.2.3", 0, kInternalInvalid, {}},
        {"$-1", 1, kInternalInvalid, {}},
        {"$65536", 1, kInternalInvalid, {}},    // does not fit the 16-bit number
        {"RCP70000", 1, kInternalInvalid, {}},
        {"$1.256", 0, kInternalInvalid, {}},    // the bit number is one byte
        {"$99999999999999999999", 1, kInternalInvalid, {}},
        {"D100", 1, kNotInternal, {}},
        {"", 1, kNotInternal, {}},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        // The fill differs from zero so that the zero bytes expected after "RCPNO" must really
        // have been written.
        std::array<uint8_t, 4> code{0xEE, 0xEE, 0xEE, 0xEE};
        int length = -1;
        EXPECT_EQ(ParseInternalAddress(text, code, length, c.word), c.result) << c.text;
        // Length and bytes are compared for valid addresses alone; the tests fix no contents for
        // them after a refusal.
        if (c.result == kInternalValid) {
            // This has to stop the test on a mismatch, because the next line builds a range from
            // the length, and -1 would make that range invalid.
            ASSERT_EQ(length, static_cast<int>(c.code.size())) << c.text;
            EXPECT_EQ(std::vector<uint8_t>(code.begin(), code.begin() + length), c.code) << c.text;
        }
    }
    std::string text = "$m5";
    std::array<uint8_t, 4> code{};
    int length = 0;
    ParseInternalAddress(text, code, length, 1);
    EXPECT_EQ(text, "$M5") << "the text is upper-cased in place";
}

// The distance is step times count, doubled for type 2: "$M10" with step 1 and count 3 moves six
// words to "$M16". Type 0 counts in bits, sixteen to a word: "$3.15" is bit 63, and one further is
// bit 64, written "$4.0".
TEST(HmiAddress, StepAddress)
{
    struct Case {
        const char* address;
        int type, step, forward, count;
        // The result is 1 just for the names copied unchanged. A stepped address and a refused one
        // both return 0, so an empty output is what tells them apart.
        int result;
        const char* out;
    } cases[] = {
        {"$100", 1, 1, 1, 1, 0, "$101"},
        {"$100.7", 1, 1, 1, 1, 0, "$101"},    // a bit part plays no part for a word
        {"$M10", 2, 1, 1, 3, 0, "$M16"},      // a double word takes two words
        {"*$7", 3, 2, 0, 2, 0, "*$3"},
        {"$5", 1, 1, 0, 5, 0, "$0"},
        {"$3.15", 0, 1, 1, 1, 0, "$4.0"},
        {"$4.0", 0, 1, 0, 1, 0, "$3.15"},
        {"$9", 0, 3, 1, 2, 0, "$0.15"},       // no point: the whole number is the bit
        {"$M1022", 2, 1, 1, 0, 0, "$M1022"},
        // Past the memory's end or start nothing is written, so a run never repeats an address.
        {"$65535", 1, 1, 1, 1, 0, ""},
        {"$M1023", 2, 1, 1, 1, 0, ""},
        {"$M1022", 2, 1, 1, 1, 0, ""},
        {"$5", 1, 1, 0, 10, 0, ""},
        {"$0.0", 0, 1, 0, 1, 0, ""},
        {"$65535.15", 0, 1, 1, 1, 0, ""},
        {"$M1023.15", 0, 1, 1, 1, 0, ""},
        // Copied unchanged.
        {"RCPNO", 1, 1, 1, 1, 1, "RCPNO"},
        {"RCPG", 1, 1, 1, 1, 1, "RCPG"},
        {"TIME_HOUR", 1, 1, 1, 1, 1, "TIME_HOUR"},
        // Nothing to step.
        {"RCP5", 1, 1, 1, 1, 0, ""},
        {"D100", 1, 1, 1, 1, 0, ""},
        {"100", 1, 1, 1, 1, 0, ""},
        {"None", 1, 1, 1, 1, 0, ""},
        {"", 1, 1, 1, 1, 0, ""},
        {"$100", 4, 1, 1, 1, 0, ""},
        {"$1x", 1, 1, 1, 1, 0, ""},
    };
    for (const auto& c : cases) {
        // Refused rows expect an empty string, so the function has to clear old text and not
        // merely leave it alone.
        std::string out = "stale";
        EXPECT_EQ(StepHmiAddress(c.address, c.type, c.step, c.forward, c.count, out), c.result) << c.address;
        EXPECT_EQ(out, c.out) << c.address << " type " << c.type;
    }
}
