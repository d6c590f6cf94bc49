#include <gtest/gtest.h>

#include <memory>

#include "hmi/hmi.h"
#include "platform/ui_hooks.h"
#include "tests/hmi/hmi_test_support.h"

using hmitest::Entry;

namespace {

// Stands for the owner window of the pages; only its presence matters.
const int kOwnerWindow = 0;
const void* const kWindow = &kOwnerWindow;

struct CheckCase {
    const char* text;
    int type;
    int refuse;
    int result;
    const char* rewritten; // the text afterwards
};

class AddressCheck : public ::testing::Test {
protected:
    AddressCheck() : hooks_(recorder) {}
    // Checks every case with a window: a box exactly for the refused ones.
    void Run(const CHmi& node, const std::vector<CheckCase>& cases, int controller)
    {
        for (const auto& c : cases) {
            recorder.Clear();
            std::string text = c.text;
            EXPECT_EQ(node.CheckAddress(kWindow, text, controller, c.type, c.refuse), c.result)
                << c.text << " type " << c.type;
            EXPECT_EQ(text, c.rewritten) << c.text;
            EXPECT_EQ(recorder.MessageCount(), c.result ? 0u : 1u) << c.text;
        }
    }
    platform::RecordingUiHooks recorder;

private:
    platform::ScopedUiHooks hooks_;
};

std::string Hex(const std::string& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

} // namespace

TEST_F(AddressCheck, InternalMemoryRules)
{
    CHmi node;
    Run(node,
        {
            {"$100.5", 0, 0, 1, "$100.5"},
            {"$100.05", 0, 0, 0, "$100.05"}, // a leading zero in the bit
            {"$100.010", 0, 0, 1, "$100.010"}, // three digits worth 10 pass the digit rule
            {"$100.16", 0, 0, 0, "$100.16"},
            {"$65535.15", 0, 0, 1, "$65535.15"},
            {"$65536.0", 0, 0, 0, "$65536.0"},
            {"$M1023.15", 0, 0, 1, "$M1023.15"},
            {"$M1024.0", 0, 0, 0, "$M1024.0"},
            // "*$" bits go past 15, as far as the address record's word and bit bytes reach.
            {"*$65535.255", 0, 0, 1, "*$65535.255"},
            {"*$1.256", 0, 0, 0, "*$1.256"},
            {"*$70000.1", 0, 0, 0, "*$70000.1"},
            {"*$0000001.1", 0, 0, 0, "*$0000001.1"}, // no longer a word than a word address
            {"$100", 0, 0, 0, "$100"},         // a bit needs word.bit
            {"$.5", 0, 0, 0, "$.5"},
            {"$5.", 0, 0, 0, "$5."},
            {"$5.1a", 0, 0, 0, "$5.1a"},
            {"$65535", 1, 0, 1, "$65535"},
            {"$65535", 2, 0, 0, "$65535"},
            {"$65534", 2, 0, 1, "$65534"},
            {"$M1023", 1, 0, 1, "$M1023"},
            {"$M1023", 2, 0, 0, "$M1023"},
            {"*$65535", 2, 0, 1, "*$65535"},
            {"*$65536", 1, 0, 0, "*$65536"},
            {"$1234567", 1, 0, 0, "$1234567"}, // seven digits
            {"$0001", 1, 0, 1, "$0001"},
            {"$1.5", 1, 0, 0, "$1.5"},
            {"$", 1, 0, 0, "$"},
            // Recipe and control-block numbers have the same 16-bit ceiling as "$".
            {"RCP65535", 1, 0, 1, "RCP65535"},
            {"RCP65535", 2, 0, 0, "RCP65535"},
            {"RCP65536", 1, 0, 0, "RCP65536"},
            {"RCP0000001", 1, 0, 0, "RCP0000001"}, // seven digits
            {"RCP99999999", 1, 0, 0, "RCP99999999"},
            {"RCP5.15", 0, 0, 1, "RCP5.15"},
            {"RCP5.16", 0, 0, 0, "RCP5.16"},
            {"RCP65536.0", 0, 0, 0, "RCP65536.0"},
            {"CTRL65535", 1, 0, 1, "CTRL65535"},
            {"CTRL65536", 1, 0, 0, "CTRL65536"},
            {"CTRL100.16", 0, 0, 0, "CTRL100.16"},
            {"RCPNO", 1, 0, 1, "RCPNO"},
            {"RCPNONone", 1, 0, 1, "RCPNO"}, // "None" as the number is cleared
            {"RCPNO5", 1, 0, 0, "RCPNO5"},
            {"RCPG", 0, 0, 1, "RCPG"},
            {"CTRL100", 1, 1, 0, "CTRL100"},
            {"CTRL100", 1, 0, 1, "CTRL100"},
            {"CTRL100.3", 0, 1, 0, "CTRL100.3"},
            {"$70000", 3, 0, 1, "$70000"}, // other data types are not checked
            {"1234", 1, 0, 1, "1234"},
            {"None", 1, 0, 1, "None"},
            {"tp_status", 1, 0, 1, "tp_status"},
        },
        0);
    const auto messages = recorder.Messages();
    ASSERT_EQ(messages.size(), 0u); // Run cleared them; show one again for its words
    std::string text = "$M2000";
    EXPECT_EQ(node.CheckAddress(kWindow, text, 0, 1, 0), 0);
    ASSERT_EQ(recorder.MessageCount(), 1u);
    EXPECT_EQ(recorder.Messages()[0].text, "Memory Addres is illegal !");
    EXPECT_EQ(recorder.Messages()[0].caption, "Error");
    EXPECT_EQ(recorder.Messages()[0].flags, static_cast<unsigned>(platform::kMbIconError));

    // No window, no box.
    recorder.Clear();
    EXPECT_EQ(node.CheckAddress(nullptr, text, 0, 1, 0), 0);
    EXPECT_EQ(recorder.MessageCount(), 0u);
}

TEST_F(AddressCheck, TagNamesAreCheckedByTheirAddressAndKept)
{
    CHmi node;
    node.AddController(Entry("S", "Model", "PLC1", 1025, 128));
    TAGITEM tag;
    tag.name = "Level";
    tag.address = "$M10";
    node.GetNewVerTagItem()->Add(tag);
    tag.name = "Broken";
    tag.address = "{PLC9}1@D-1";
    node.GetNewVerTagItem()->Add(tag);
    Run(node,
        {
            {"LEVEL", 1, 0, 1, "LEVEL"},
            {"Level", 0, 0, 0, "Level"},  // $M10 is no bit address
            {"Broken", 1, 0, 0, "Broken"}, // not a controller of this node
        },
        1);
}

TEST_F(AddressCheck, PlcAddressWithoutDriverFailsQuietly)
{
    CHmi node;
    node.AddController(Entry("No Section", "No Model", "PLC1", 1025, 128));
    Run(node, {}, 1);
    std::string text = "D-100";
    EXPECT_EQ(node.CheckAddress(kWindow, text, 1, 1, 0), 0);
    EXPECT_EQ(node.CheckAddress(kWindow, text, 2, 1, 0), 0); // no such controller either
    EXPECT_EQ(recorder.MessageCount(), 0u);
    EXPECT_EQ(node.CheckAddress(kWindow, text, 0, 1, 0), 0); // a PLC address for HMI memory
    EXPECT_EQ(recorder.MessageCount(), 1u);
    EXPECT_EQ(text, "D-100");
}

TEST_F(AddressCheck, QSeriesAddressesThroughItsModule)
{
    REQUIRE_MODULE("drv_q_ethernet.so");
    hmitest::ShippedList list;
    CHmi node;
    node.AddController(Entry(hmitest::kQSection, hmitest::kQModel, "PLC1", 1025, 128));
    ASSERT_TRUE(node.FindController(0)->HasDriver());
    Run(node,
        {
            {"d-100", 1, 0, 1, "0@D-100"}, // normal form: station@device number
            {"3@W-1F", 1, 0, 1, "3@W-1F"},
            {"0:0#2@D-7", 1, 0, 1, "2@D-7"},
            {"D-100.5", 0, 0, 1, "0@D-100.5"},
            {"W-400000.16", 0, 0, 0, "W-400000.16"},
            {"Z-19", 1, 0, 1, "0@Z-19"},
            {"Z-20", 1, 0, 0, "Z-20"},
            {"X-10", 1, 0, 1, "0@X-10"},
            {"X-8", 1, 0, 0, "X-8"}, // a word of bits starts at a multiple of 16
            {"X-8", 0, 0, 1, "0@X-8"},
            {"FOO100", 1, 0, 0, "FOO100"},
            {"D-", 1, 0, 0, "D-"},
            {"0@X-D0", 1, 0, 1, "0@X-D0"}, // a hexadecimal number
            {"00100@D-100", 1, 0, 1, "00100@D-100"}, // the station as written
            // The generic splitter reads "D-100" off the end; the driver refuses the whole.
            {"1@D-0@D-100", 1, 0, 0, "1@D-0@D-100"},
        },
        1);
}

TEST(HmiAddressRecords, InternalAndNoneAddresses)
{
    CHmi node;
    struct Case {
        const char* text;
        int type;
        int length;
        const char* hex;
        int kind;
    } cases[] = {
        {"$100", 1, 3, "806400", 0},
        {"$100.5", 0, 4, "c0640005", 0},
        {"$M1", 1, 3, "840100", 0},
        {"CTRL1", 1, 0, "", 0}, // the control block is refused here
        {"$70000", 1, 0, "", 0},
        {"None", 1, 0, "", 3},
    };
    for (const auto& c : cases) {
        std::string text = c.text, out;
        uint8_t kind = 99;
        EXPECT_EQ(node.GetAddrData(text, 0, c.type, 1, out, kind, 0), c.length) << c.text;
        EXPECT_EQ(Hex(out), c.hex) << c.text;
        EXPECT_EQ(kind, c.kind) << c.text;
    }
    std::string text = "$100", out;
    uint8_t kind = 0;
    EXPECT_EQ(node.GetAddrData(text, 0, 1, 1, out, kind, 1), 3);
    EXPECT_EQ(out, "806400");
}

// The address record comes from the controller's driver, given the text the node builds for it:
// "port:link#station@device number" for a network controller.
TEST(HmiAddressRecords, NetworkControllerRecords)
{
    REQUIRE_MODULE("drv_q_ethernet.so");
    hmitest::ShippedList list;
    CHmi node;
    node.AddController(Entry(hmitest::kQSection, hmitest::kQModel, "PLC1", 1025, 128));
    node.AddController(Entry(hmitest::kQSection, hmitest::kQModel, "PLC2", 1026, 128, 5));
    TAGITEM tag;
    tag.name = "Speed";
    tag.address = "{PLC2}2@D-7";
    node.GetNewVerTagItem()->Add(tag);

    struct Case {
        const char* text;
        int index;
        const char* hex; // kind, P, L, station, code, 0, number, 0, bit, 0
        const char* textAfter;
    } cases[] = {
        {"d-100", 0, "71" "0000" "0000" "0000" "0f" "00" "640000" "00" "0000" "0000000000", "d-100"},
        {"D-100", 1, "71" "0000" "0100" "0500" "0f" "00" "640000" "00" "0000" "0000000000", "D-100"},
        {"3@W-1F", 1, "71" "0000" "0100" "0300" "14" "00" "1f0000" "00" "0000" "0000000000", "3@W-1F"},
        // A tag is resolved and prefixed for the controller asked for.
        {"Speed", 0, "71" "0000" "0000" "0200" "0f" "00" "070000" "00" "0000" "0000000000", "0:0#2@D-7"},
        {"Speed", 1, "71" "0000" "0100" "0200" "0f" "00" "070000" "00" "0000" "0000000000", "0:1#2@D-7"},
    };
    for (const auto& c : cases) {
        std::string text = c.text, out;
        uint8_t kind = 0;
        ASSERT_EQ(node.GetAddrData(text, c.index, 1, 1, out, kind, 0), 20) << c.text;
        EXPECT_EQ(Hex(out), c.hex) << c.text;
        EXPECT_EQ(kind, 1) << c.text;
        EXPECT_EQ(text, c.textAfter);
    }
    std::string text = "D-100", out;
    uint8_t kind = 0;
    EXPECT_EQ(node.GetAddrData(text, 0, 1, 1, out, kind, 1), 20);
    EXPECT_EQ(out.substr(0, 14), "71000000000000");
    EXPECT_EQ(node.GetAddrData(text, 2, 1, 1, out, kind, 0), 0); // no such controller
    text = "D-4212735";
    EXPECT_EQ(node.GetAddrData(text, 0, 1, 2, out, kind, 0), 0); // the driver's count check
    text = "Q-1";
    EXPECT_EQ(node.GetAddrData(text, 0, 1, 1, out, kind, 0), 0);
}

// A serial controller's driver gets "port#station@device number" with the 0-based port.
TEST(HmiAddressRecords, SerialControllerRecords)
{
    struct Case {
        const char* module;
        const char* section;
        const char* model;
        uint32_t station;
        const char* text;
        const char* normal; // CheckAddress's form
        int code;
        const char* refused; // the driver cannot parse it, though its end looks like an address
    } cases[] = {
        {"drv_modbus_ascii.so", hmitest::kModbusSection, hmitest::kModbusModel, 1, "D100", "1@D100", 0x00, "1@D0@D100"},
        {"drv_micrologix.so", hmitest::kMicroLogixSection, hmitest::kMicroLogixModel, 1, "N7:10", "1@N7:10", 0x4D,
         "1@N7:0@N7:10"},
        {"drv_kv.so", hmitest::kKvSection, hmitest::kKvModel, 0, "DM-100", "0@DM-100", 0x04, "0@DM-0@DM-100"},
        {"drv_servo_j3.so", hmitest::kServoSection, hmitest::kServoModel, 0, "PA05", "0@PA05", 16, "0@PA0@PA05"},
    };
    hmitest::ShippedList list;
    for (const auto& c : cases) {
        REQUIRE_MODULE(c.module);
        CHmi node;
        node.AddController(Entry(c.section, c.model, "COM1", 1, 0, c.station));
        node.AddController(Entry(c.section, c.model, "COM3", 3, 0, c.station));
        ASSERT_TRUE(node.FindController(0)->HasDriver()) << c.module;

        std::string text = c.text;
        EXPECT_EQ(node.CheckAddress(nullptr, text, 1, 1, 0), 1) << c.module;
        EXPECT_EQ(text, c.normal);
        text = c.refused;
        EXPECT_EQ(node.CheckAddress(nullptr, text, 1, 1, 0), 0) << c.refused;
        EXPECT_EQ(text, c.refused);

        for (int index = 0; index < 2; ++index) {
            std::string address = c.text, out;
            uint8_t kind = 0;
            ASSERT_EQ(node.GetAddrData(address, index, 1, 1, out, kind, 0), 7) << c.module;
            EXPECT_EQ(static_cast<uint8_t>(out[0]), index == 0 ? 0 : 2) << c.module; // PortNr - 1
            EXPECT_EQ(static_cast<uint8_t>(out[1]), c.station) << c.module;
            EXPECT_EQ(static_cast<uint8_t>(out[2]), c.code) << c.module;
        }
    }
}

TEST(HmiItemDescriptors, ParseDataTypeSplitsTheParts)
{
    CHmi node;
    node.SetName("Line1");
    CHmi::ItemParts parts;

    EXPECT_EQ(node.ParseDataType("Line1:W2[Signed%6.2|$100]", parts, false), 1);
    EXPECT_EQ(parts.address, "$100");
    EXPECT_EQ(parts.unit, "Word");
    EXPECT_EQ(parts.wordCount, "2");
    EXPECT_EQ(parts.format, "Signed");
    EXPECT_EQ(parts.digits, "6");
    EXPECT_EQ(parts.decimals, "2");
    EXPECT_EQ(parts.kind, 0);
    EXPECT_EQ(parts.controllerName, "Internal Memory");
    EXPECT_EQ(parts.op, "");

    struct Case {
        const char* descriptor;
        bool condition;
        const char* summary; // unit count format digits.decimals address op value flag
    } cases[] = {
        {"B[Unsigned|$100.1]=1", true, "Bit 1 Unsigned 4.0 $100.1 = 1 1"},
        {"[bcd%4.0|$5]>=1AX", true, "Word 1 BCD 4.0 $5 >= 1A 0"},
        {"W[floating%8|$5]<=2", true, "Word 1 Floating 4.0 $5 <= 2 1"},
        {"W0[hex%6.1|$5]!=7", true, "Word 1 Hex 6.1 $5 != 7 1"},
        {"W3[char|$5]<-3", true, "Word 3 Char 4.0 $5 < -3 1"},
        {"W[SIGNED|$5]>9", true, "Word 1 Signed 4.0 $5 > 9 1"},
        {"W[Signed|$5]", true, "Word 1 Signed 4.0 $5   1"},
        {"W[Signed|$5]>9", false, "Word 1 Signed 4.0 $5]>9   0"}, // no condition asked for
        {"W[CHAR]", false, "Word 1 Unsigned 4.0    0"},
        {"W[Signed|2#D100]", false, "Word 1 Signed 4.0 2#D100   0"}, // no controller 2: the part stays
    };
    for (const auto& c : cases) {
        node.ParseDataType(c.descriptor, parts, c.condition);
        const std::string summary = parts.unit + " " + parts.wordCount + " " + parts.format + " " + parts.digits + "." +
                                    parts.decimals + " " + parts.address + " " + parts.op + " " + parts.value + " " +
                                    std::to_string(parts.decimalFlag);
        EXPECT_EQ(summary, c.summary) << c.descriptor;
    }

    // The node's name is taken off only when a colon follows it.
    CHmi w;
    w.SetName("W");
    w.ParseDataType("W[Signed|$1]", parts, false);
    EXPECT_EQ(parts.address, "$1");
    w.ParseDataType("W:B[Signed|$1.2]", parts, false);
    EXPECT_EQ(parts.unit, "Bit");
}

TEST(HmiItemDescriptors, ParseDataTypeNamesTheController)
{
    CHmi node;
    node.AddController(Entry("S", "Model Q", "PLC1", 1025, 128));
    node.AddController(Entry("S", "Model Q", "PLC2", 1026, 128));
    node.AddController(Entry("S", "Model S", "COM1", 1, 0));
    TAGITEM tag;
    tag.name = "Speed";
    tag.address = "{PLC2}1@D-5";
    node.GetNewVerTagItem()->Add(tag);
    CHmi::ItemParts parts;

    EXPECT_EQ(node.ParseDataType("W[Hex|0:1#D-100]", parts, false), 2);
    EXPECT_EQ(parts.address, "D-100");
    EXPECT_EQ(parts.controllerName, "Model Q");
    EXPECT_EQ(parts.kind, 1);

    EXPECT_EQ(node.ParseDataType("W[Hex|COM1#D100]", parts, false), 3);
    EXPECT_EQ(parts.controllerName, "Model S");

    EXPECT_EQ(node.ParseDataType("W[Hex|Speed]", parts, false), 2);
    EXPECT_EQ(parts.address, "Speed");
    EXPECT_EQ(parts.kind, 1);

    // HMI memory still gets the number the address finder gives (1); its name says what it is.
    EXPECT_EQ(node.ParseDataType("W[Hex|$M5]", parts, false), 1);
    EXPECT_EQ(parts.controllerName, "Internal Memory");
    EXPECT_EQ(node.ParseDataType("W[Hex|TP_STATUS]", parts, false), 1);
    EXPECT_EQ(parts.kind, 4);
    EXPECT_EQ(parts.controllerName, "Internal Memory");
}
