// The Q-series Ethernet driver, loaded from the program folder and driven through its exports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/drivers/driver_module.h"

using drvtest::DriverModule;
using drvtest::ExpectSteps;
using drvtest::StepCase;

namespace {

// Exercises the Q-series Ethernet driver from its name lists and tables through parsing, range
// checks and records to stepping. The module is loaded once and shared by the tests, and the ZR-
// number radix set through PresetAdvProp lives on in it, so each test ends by setting that radix
// back to hexadecimal. Records need a network and link prefix such as 0:0#, while the stepping
// tests use plain addresses. Numbers of X-, SB- and W- are hexadecimal, those of D-, M- and Z-
// decimal, which the expected texts rely on.
constexpr int kBit = PLCDRV_TYPE_BIT;
constexpr int kWord = PLCDRV_TYPE_WORD;
constexpr int kDword = PLCDRV_TYPE_DWORD;

class QEthernetDriver : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, so the driver's internal state carries over
    // from one test to the next.
    static void SetUpTestSuite() { module_ = new DriverModule("drv_q_ethernet.so"); }
    static void TearDownTestSuite()
    {
        delete module_;
        // Cleared so that no dangling pointer remains should the suite be set up again in the same
        // process.
        module_ = nullptr;
    }
    // A fatal failure in SetUp makes the framework skip the test body, so the tests can use M()
    // without checking that the load worked.
    void SetUp() override { ASSERT_TRUE(module_->Loaded()) << module_->Error(); }
    // Runs after a failed test too, so a test that stopped while the radix was decimal doesn't
    // upset the next one.
    void TearDown() override { SetZrRadix("hexadecimal"); }

    static void SetZrRadix(const char* value)
    {
        const auto preset = module_->Export<PFN_PresetAdvProp>(PLCDRV_PRESET_ADV_PROP);
        // On failure this returns from the helper only, not from its caller; the macro also needs
        // the function to return void.
        ASSERT_NE(preset, nullptr);
        EXPECT_EQ(preset(value, 0), 1);
    }

    static const DriverModule& M() { return *module_; }
    static DriverModule* module_;
};

// A static member that is neither const nor inline needs this one definition outside the class. It
// stays null until SetUpTestSuite runs.
DriverModule* QEthernetDriver::module_ = nullptr;

// Builds an expected record from its leading bytes and fills the rest with zeros, so a case can
// stop after its last byte of interest and still check that the driver left zeros behind it. As
// read from the cases, bytes 1 and 2 hold the network, 3 and 4 the link, 5 the station, 7 the
// device code, 9 to 12 the word number and 13 and 14 the bit number, low byte first.
std::vector<uint8_t> Record(std::initializer_list<uint8_t> head)
{
    std::vector<uint8_t> r(head);
    r.resize(PLCDRV_RECORD_SIZE, 0);
    return r;
}

// The order matters beyond the names: a device's position is its code in the records. D- is entry
// 15 of the word list, counted from 0, and is written as 0x0F; in the bit list it is entry 18 and
// is written as 0x80 + 18 = 0x92.
TEST_F(QEthernetDriver, DeviceNameListsInListOrder)
{
    EXPECT_EQ(M().WordDevices(),
              std::make_pair(22, std::string("X-|Y-|DX-|DY-|L-|F-|V-|S-|B-|SB-|M-|SM-|TN-|SN-|CN-|D-|SD-|Z-|R-|ZR-|W-|SW-|")));
    EXPECT_EQ(M().BitDevices(),
              std::make_pair(22, std::string("X-|Y-|DX-|DY-|L-|F-|V-|S-|B-|SB-|M-|SM-|TS-|TC-|SS-|SC-|CS-|CC-|D-|R-|ZR-|W-|")));
}

TEST_F(QEthernetDriver, DeviceTablesGiveCodesAndFactors)
{
    struct Row {
        uint32_t code, unit, element;
    };
    // The first twelve names, X- to SM-, are bit devices read as words, so one word covers 16
    // numbers. From TN- on, a number is a word by itself and the factor is 1.
    const std::vector<Row> words = {
        {0x00, 16, 1}, {0x01, 16, 1}, {0x02, 16, 1}, {0x03, 16, 1}, {0x04, 16, 1}, {0x05, 16, 1},
        {0x06, 16, 1}, {0x07, 16, 1}, {0x08, 16, 1}, {0x09, 16, 1}, {0x0A, 16, 1}, {0x0B, 16, 1},
        {0x0C, 1, 1},  {0x0D, 1, 1},  {0x0E, 1, 1},  {0x0F, 1, 1},  {0x10, 1, 1},  {0x11, 1, 1},
        {0x12, 1, 1},  {0x13, 1, 1},  {0x14, 1, 1},  {0x15, 1, 1},
    };
    const auto wordTable = M().WordTable();
    // Fatal on purpose: with a shorter table the loop below would index past its end.
    ASSERT_EQ(wordTable.size(), words.size());
    for (size_t i = 0; i < words.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(wordTable[i].code, words[i].code);
        EXPECT_EQ(wordTable[i].unitFactor, words[i].unit);
        EXPECT_EQ(wordTable[i].elementFactor, words[i].element);
    }

    const auto bitTable = M().BitTable();
    ASSERT_EQ(bitTable.size(), 22u);
    for (size_t i = 0; i < bitTable.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(bitTable[i].code, 0x80 + i);
        EXPECT_EQ(bitTable[i].unitFactor, 16u);
        EXPECT_EQ(bitTable[i].elementFactor, 0u);
    }

    // The host reads the entries as 12-byte little-endian records.
    const auto table = M().Export<PFN_GetWordDeviceTable>(PLCDRV_GET_WORD_DEVICE_TABLE);
    ASSERT_NE(table, nullptr);
    // Entries 11 and 12, SM- and TN-, are compared byte by byte because the unit factor changes
    // from 16 to 1 between them. Each entry has its code at offset 0, the unit factor at 4 and the
    // element factor at 8.
    const auto* bytes = reinterpret_cast<const uint8_t*>(table());
    EXPECT_EQ(std::vector<uint8_t>(bytes + 12 * 11, bytes + 12 * 13),
              (std::vector<uint8_t>{0x0B, 0, 0, 0, 16, 0, 0, 0, 1, 0, 0, 0, 0x0C, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}));
}

TEST_F(QEthernetDriver, OptimizeTableAndFixedValues)
{
    const auto optimize = M().Export<PFN_GetOptimizeTable>(PLCDRV_GET_OPTIMIZE_TABLE);
    ASSERT_NE(optimize, nullptr);
    const int expected[] = {64, 32, 11, 11, 2, 0};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(optimize(i), expected[i]) << i;
    // Indexes outside 0 to 5 must answer 0 instead of reading beyond the table. Index 5 also gives
    // 0, so that value alone doesn't tell a caller where the table ends.
    EXPECT_EQ(optimize(-1), 0);
    EXPECT_EQ(optimize(6), 0);
    EXPECT_EQ(optimize(1 << 30), 0);

    EXPECT_EQ(M().Export<PFN_GetDefPLCStationNr>(PLCDRV_GET_DEF_PLC_STATION_NR)(), 0);
    EXPECT_EQ(M().Export<PFN_IsFlowControl>(PLCDRV_IS_FLOW_CONTROL)(), 0);

    // The buffers have exactly the documented size, so a longer write would damage the guards
    // checked below.
    drvtest::GuardedBuffer first(PLCDRV_ADDRESS_TEXT_SIZE), second(PLCDRV_ADDRESS_TEXT_SIZE);
    unsigned char value = 0;
    M().Export<PFN_GetDefaultParameter>(PLCDRV_GET_DEFAULT_PARAMETER)(first.text(), second.text(), &value);
    EXPECT_EQ(first.Text(), "D-0");
    EXPECT_EQ(second.Text(), "D-10");
    EXPECT_EQ(value, 2);
    EXPECT_TRUE(first.GuardKept() && second.GuardKept());

    int port = 0, interfaceKind = 0, baud = 0, last = 0;
    // Parity starts at 9 because the expected answer is 0; starting at 0 would hide a driver that
    // never writes it.
    unsigned char dataBits = 0, stopBits = 0, parity = 9;
    M().Export<PFN_GetCOMProperties>(PLCDRV_GET_COM_PROPERTIES)(&port, &interfaceKind, &baud, &dataBits, &stopBits,
                                                                &parity, &last);
    EXPECT_EQ(std::vector<int>({port, interfaceKind, baud, dataBits, stopBits, parity, last}),
              std::vector<int>({1025, 128, 9600, 8, 1, 0, 1}));

    // Must hold before props[0] and props[1] are read, since the returned pointer carries no
    // length of its own.
    ASSERT_EQ(M().Export<PFN_GetPLCAdvPropLength>(PLCDRV_GET_PLC_ADV_PROP_LENGTH)(), 2);
    const ADVPROP* props = M().Export<PFN_GetPLCAdvProp>(PLCDRV_GET_PLC_ADV_PROP)();
    ASSERT_NE(props, nullptr);
    EXPECT_STREQ(props[0].text, "1binary|binary|ascii");
    EXPECT_EQ(props[0].value, 21);
    EXPECT_STREQ(props[1].text, "1hexadecimal|decimal|hexadecimal");
    EXPECT_EQ(props[1].value, 32);

    EXPECT_EQ(M().Symbol(PLCDRV_GET_DEF_HMI_STATION_NR), nullptr);
}

// Word numbers are digits of the device's radix. Bits of a word device such as D- or W- need the
// form word.bit, with exactly one dot and digits on both sides, while X- takes a plain bit number.
// The station must fit 0 to 255 whether it comes from the prefix or from the default: 65791 is
// 65536 + 255 and would pass as 255 if it were cut to 16 bits.
TEST_F(QEthernetDriver, ParseAddressSplitsStationDeviceAndNumber)
{
    // A null output is one the driver leaves untouched.
    drvtest::ExpectParses(M(), {
        {"D-100", kWord, 0, 1, "0", "D-", "100"},
        {"3@W-1F", kWord, 0, 1, "3", "W-", "1F"},
        {"X-1A", kBit, 0, 1, "0", "X-", "1A"},
        {"D-100.5", kBit, 0, 1, "0", "D-", "100.5"},
        {"W-1F.3", kBit, 0, 1, "0", "W-", "1F.3"},
        {"0:0#1@D-100", kWord, 0, 1, "1", "D-", "100"},
        {"DX-5", kWord, 0, 1, "0", "DX-", "5"},
        {"SD-5", kWord, 0, 1, "0", "SD-", "5"},
        {"D-", kWord, 0, 1, "0", "D-", ""},   // a name alone is a device without number
        {"D-7", kDword, 4, 1, "4", "D-", "7"}, // the default station, in decimal
        {"255@D-0", kWord, 0, 1, "255", "D-", "0"},
        {"D-100.5", kWord, 0, 0, nullptr, nullptr, nullptr}, // a word number is digits only
        {"D-", kBit, 0, 0, nullptr, nullptr, nullptr},       // a bit of D- needs word.bit
        {"D-100.", kBit, 0, 0, nullptr, nullptr, nullptr},
        {"D-.5", kBit, 0, 0, nullptr, nullptr, nullptr},
        {"D-1.5.1", kBit, 0, 0, nullptr, nullptr, nullptr},
        {"X-1G", kBit, 0, 0, nullptr, nullptr, nullptr},
        {"Q-1", kWord, 0, 0, nullptr, nullptr, nullptr},
        {"TS-1", kWord, 0, 0, nullptr, nullptr, nullptr}, // bit list only
        {"@D-0", kWord, 0, 0, nullptr, nullptr, nullptr}, // no device stands at the "@"
        {"#D-0", kWord, 0, 0, nullptr, nullptr, nullptr}, // a leading "#" is no prefix
        {"1A@D-0", kWord, 0, 0, nullptr, nullptr, nullptr},
        {"256@D-0", kWord, 0, 0, nullptr, nullptr, nullptr},
        {"65536@D-0", kWord, 0, 0, nullptr, nullptr, nullptr}, // must not wrap to station 0
        {"65791@D-0", kWord, 0, 0, nullptr, nullptr, nullptr}, // nor to 255
        {"99999999999999999999999@D-0", kWord, 0, 0, nullptr, nullptr, nullptr},
        {"D-0", kWord, 256, 0, nullptr, nullptr, nullptr},
        {"D-0", kWord, -1, 0, nullptr, nullptr, nullptr},
    });

    // Without a number output the first matching name answers, whatever follows it.
    const auto r = M().Parse("D-abc", kWord, 0, false);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.device, "D-");
    EXPECT_EQ(r.number, std::nullopt);
}

// A bit device read as a word must start on a multiple of 16: X-10 is bit 16 and passes, X-8
// doesn't. The last word therefore starts 15 below the last bit, M-32752 against M-32767. W-
// reaches the same limit as D- in hexadecimal, as 0x404800 is 4212736, the first number refused
// for both.
TEST_F(QEthernetDriver, CheckPLCValueRangeByDeviceRanges)
{
    drvtest::ExpectChecks(M(), {
        {"D-", "", kWord, 0},
        {"D-", "4212735", kWord, 1},
        {"D-", "4212736", kWord, 0},
        {"D-", "4212735", kDword, 1},
        {"D-", "99999999999999999999999", kWord, 0}, // no overflow back into range
        {"d-", "100", kWord, 0},                     // names are case-sensitive
        {"Z-", "19", kWord, 1},
        {"Z-", "20", kWord, 0},
        {"X-", "10", kWord, 1}, // the word of bits 0x10 to 0x1F
        {"X-", "8", kWord, 0},  // not a multiple of 16 as a word ...
        {"X-", "8", kBit, 1},   // ... but a bit
        {"X-", "1FF0", kWord, 1},
        {"X-", "1FFF", kBit, 1},
        {"X-", "2000", kBit, 0},
        {"X-", "1a", kBit, 1},
        {"X-", "1G", kBit, 0},
        {"M-", "32767", kBit, 1},
        {"M-", "32768", kBit, 0},
        {"M-", "32752", kWord, 1},
        {"M-", "32760", kWord, 0},
        {"SB-", "7FF", kBit, 1},
        {"SB-", "800", kBit, 0},
        {"TS-", "23087", kBit, 1},
        {"TS-", "23087", kWord, 0},
        {"TN-", "23087", kWord, 1},
        {"TN-", "23088", kWord, 0},
        {"W-", "400000.15", kBit, 1},
        {"W-", "400000.16", kBit, 0},
        {"W-", "400000", kBit, 0}, // a bit inside a word needs word.bit
        {"W-", "404800.0", kBit, 0},
        {"D-", "4212735.15", kBit, 1},
        {"D-", "4212736.0", kBit, 0},
        {"R-", "32767.15", kBit, 1},
        {"R-", "32768.0", kBit, 0},
        {"ZR-", "9999999", kWord, 0}, // hexadecimal: far above 9999999
        {"ZR-", "98967F", kWord, 1},
        {"ZR-", "989680", kWord, 0},
        {"ZR-", "FF", kWord, 1},
        {"ZR-", "98967F.15", kBit, 1},
    });
}

// The number is stored by value, whatever radix it was typed in: ZR-98967F is 9999999 and gives
// the bytes 7F 96 98. A bit of a word device fills both fields, so D-100.5 has 100 at byte 9 and 5
// at byte 13. For a bit device the word field stays 0 and the bit number stands alone, as with
// SB-7FF, written FF 07.
TEST_F(QEthernetDriver, GetAddrDataWritesTheWholeRecord)
{
    drvtest::ExpectRecords(M(), {
        {"0:0#D-100", kWord, 1, 0, 0, Record({0x71, 0, 0, 0, 0, 0, 0, 0x0F, 0, 100, 0, 0})},
        {"3:2#7@W-1F", kWord, 1, 0, 0, Record({0x71, 3, 0, 2, 0, 7, 0, 0x14, 0, 0x1F, 0, 0})},
        {"258:65535#255@ZR-98967F", kWord, 1, 0, 0,
         Record({0x71, 0x02, 0x01, 0xFF, 0xFF, 0xFF, 0, 0x13, 0, 0x7F, 0x96, 0x98})},
        {"0:0#D-4212735", kWord, 1, 0, 0, Record({0x71, 0, 0, 0, 0, 0, 0, 0x0F, 0, 0xFF, 0x47, 0x40})},
        {"0:1#X-1FF0", kWord, 1, 0, 0, Record({0x71, 0, 0, 1, 0, 0, 0, 0x00, 0, 0xF0, 0x1F, 0})},
        {"0:0#M-32752", kWord, 1, 0, 0, Record({0x71, 0, 0, 0, 0, 0, 0, 0x0A, 0, 0xF0, 0x7F, 0})},
        {"0:0#D-100.5", kBit, 1, 0, 0, Record({0x71, 0, 0, 0, 0, 0, 0, 0x92, 0, 100, 0, 0, 0, 5, 0})},
        {"0:0#W-400000.15", kBit, 1, 0, 0, Record({0x71, 0, 0, 0, 0, 0, 0, 0x95, 0, 0, 0, 0x40, 0, 15, 0})},
        {"0:0#X-1A", kBit, 1, 0, 0, Record({0x71, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0x1A, 0})},
        {"0:0#SB-7FF", kBit, 1, 0, 0, Record({0x71, 0, 0, 0, 0, 0, 0, 0x89, 0, 0, 0, 0, 0, 0xFF, 0x07})},
        {"0:0#D-0", kWord, 1, 0, 9, Record({0x71, 0, 0, 0, 0, 9, 0, 0x0F})},   // the default station
        {"0:0#D-4212726", kDword, 5, 0, 0, Record({0x71, 0, 0, 0, 0, 0, 0, 0x0F, 0, 0xF6, 0x47, 0x40})},
        {"0:0#Z-19", kWord, 0, 0, 0, Record({0x71, 0, 0, 0, 0, 0, 0, 0x11, 0, 19, 0, 0})}, // no count, no room check
        {"0:#D-1", kWord, 1, 0, 0, Record({0x71, 0, 0, 0, 0, 0, 0, 0x0F, 0, 1, 0, 0})},    // an empty link reads as 0
    });
}

// The caller's buffer is both input and output, so its text must be writable. Leading blanks are
// skipped in reading but stay in the text, and the lower-case w- is found because the change of
// case comes before the lookup; the range check alone refuses such names.
TEST_F(QEthernetDriver, GetAddrDataUpperCasesTheCallersText)
{
    const auto r = M().AddrData("  0:0#w-1f", kWord, 1);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.text, "  0:0#W-1F");
    EXPECT_EQ(r.record, Record({0x71, 0, 0, 0, 0, 0, 0, 0x14, 0, 0x1F}));
}

// Beyond the form of the prefix, the count must fit. M-32752 with two words would need bits up to
// 32783, past 32767. D-4212727 with five double words needs ten words, the last being 4212736, one
// too many; starting one lower, the same count is accepted in the test above.
TEST_F(QEthernetDriver, GetAddrDataRefusals)
{
    // The length byte stays untouched.
    drvtest::ExpectRecords(M(), {
        {"1#0@D-0", kWord, 1, 0, 0, {}},        // a serial prefix
        {"D-0", kWord, 1, 0, 0, {}},            // no prefix
        {"#D-0", kWord, 1, 0, 0, {}},
        {":0#D-0", kWord, 1, 0, 0, {}},         // no network number
        {"0:x#D-0", kWord, 1, 0, 0, {}},
        {"65536:0#D-0", kWord, 1, 0, 0, {}},    // the record holds 16 bits of each
        {"0:65536#D-0", kWord, 1, 0, 0, {}},
        {"0:0#256@D-0", kWord, 1, 0, 0, {}},
        {"0:0#65536@D-0", kWord, 1, 0, 0, {}},  // must not wrap to station 0
        {"0:0#D-0", kWord, 1, 0, 256, {}},
        {"0:0#Z-20", kWord, 1, 0, 0, {}},
        {"0:0#X-8", kWord, 1, 0, 0, {}},
        {"0:0#D-", kWord, 1, 0, 0, {}},
        {"0:0#", kWord, 1, 0, 0, {}},
        {"", kWord, 1, 0, 0, {}},
        {"0:1#X-1FF0", kWord, 2, 0, 0, {}},     // 16 more bits do not fit after 8191
        {"0:0#M-32752", kWord, 2, 0, 0, {}},
        {"0:0#D-4212727", kDword, 5, 0, 0, {}}, // ten words do not fit
        {"0:0#Z-19", kWord, 2, 0, 0, {}},
        {"0:0#ZR-9999999", kWord, 1, 0, 0, {}}, // hexadecimal by default
    });
}

// A word step on a bit device moves 16 numbers: 16 words from X-10 are 256 bits, giving 0x10 +
// 0x100 = X-110. A double word step moves two words whatever the amount. Leaving the range on
// either side writes 65535, or FFFF for hexadecimal devices, and still returns 1, so the caller
// has to check the new address. Texts longer than 20 characters are refused.
TEST_F(QEthernetDriver, GetNextAddrSteps)
{
    ExpectSteps({
        {"D-100", kWord, 3, 1, 1, "D-103"},
        {"D-100", kWord, 3, 0, 1, "D-97"},
        {"D-100", kWord, 3, -1, 1, "D-97"}, // anything but 1 is backward
        {"D-100", kDword, 5, 1, 1, "D-102"},
        {"X-10", kWord, 2, 1, 1, "X-30"}, // sixteen bits a word
        {"X-10", kDword, 1, 1, 1, "X-30"},
        {"X-10", kWord, 16, 1, 1, "X-110"}, // the whole step, not its low byte
        {"X-1F", kBit, 1, 1, 1, "X-20"},
        {"X-20", kBit, 1, 0, 1, "X-1F"},
        {"3@M-10", kWord, 1, 1, 1, "3@M-26"},
        {"ZR-FF", kWord, 1, 1, 1, "ZR-100"},
        {"Z-19", kWord, 1, 1, 1, "Z-65535"}, // past the end: 65535
        {"SW-7FF", kWord, 1, 1, 1, "SW-FFFF"},
        {"X-1FF0", kWord, 1, 1, 1, "X-FFFF"},
        {"D-0", kWord, 1, 0, 1, "D-65535"},
        {"@D-0", kWord, 1, 1, 0, "@D-0"},
        {"256@D-0", kWord, 1, 1, 0, "256@D-0"},
        {"D-123456", kWord, 1, 1, 0, "D-123456"}, // at most five characters
        {"D-1A", kWord, 1, 1, 0, "D-1A"},
        {"D-", kWord, 1, 1, 0, "D-"},
        {"Q-1", kWord, 1, 1, 0, "Q-1"},
        {"D-100.5", kBit, 1, 1, 0, "D-100.5"},
        {"D-20000", kWord, 1, 1, 1, "D-20001"},
        {"12@D-1234567890123", kWord, 1, 1, 0, "12@D-1234567890123"},
        {"000000000012@D-12345", kWord, 1, 1, 1, "000000000012@D-12346"},   // 20 characters
        {"0000000000012@D-12345", kWord, 1, 1, 0, "0000000000012@D-12345"}, // 21
    }, [](const StepCase& c) { return M().NextAddr(c.text, c.type, c.amount, c.direction); });
}

// The offset is taken in full and the result must stay in range; otherwise the answer is 0 and the
// old text. For word.bit addresses the bits carry over: D-0.0 plus 35 is two words of 16 and 3
// bits, so D-2.3. Moving back from D-100.0 borrows from the word and gives D-99.15. Leading zeros
// are not kept.
TEST_F(QEthernetDriver, GetOffsetAddrMovesByTheOffset)
{
    ExpectSteps({
        {"D-100", kWord, 50, 1, 1, "D-150"},
        {"D-100", kWord, 50, 0, 1, "D-50"},
        {"D-100", kWord, 101, 0, 0, "D-100"},
        {"D-100", kWord, 0, 1, 0, "D-100"},
        {"X-10", kWord, 1, 1, 1, "X-20"},
        {"X-10", kDword, 1, 1, 1, "X-30"},
        {"X-0", kWord, 4097, 1, 0, "X-0"},     // 65552 bits do not fit, however the low bits read
        {"D-0", kDword, 40000, 1, 1, "D-80000"}, // the whole step, not its low 16 bits
        {"X-1A", kBit, 6, 1, 1, "X-20"},
        {"D-100.15", kBit, 1, 1, 1, "D-101.0"},
        {"D-100.0", kBit, 1, 0, 1, "D-99.15"},
        {"W-1F.3", kBit, 16, 1, 1, "W-20.3"},
        {"2@D-0.0", kBit, 35, 1, 1, "2@D-2.3"},
        {"D-4212735.15", kBit, 1, 1, 0, "D-4212735.15"},
        {"D-0.0", kBit, 1, 0, 0, "D-0.0"},
        {"Z-19", kWord, 1, 1, 0, "Z-19"},
        {"ZR-FF", kWord, 1, 1, 1, "ZR-100"},
        {"D-12345678", kWord, 1, 1, 0, "D-12345678"}, // seven characters at most for D- words
        {"D-000000001.1", kBit, 1, 1, 0, "D-000000001.1"}, // ten characters at most for D- bits
        {"D-00000001.1", kBit, 1, 1, 1, "D-1.2"},
    }, [](const StepCase& c) { return M().OffsetAddr(c.text, c.type, c.amount, c.direction); });
}

// A bit device asked for as a word relates to the same address in the bit list, with an element
// factor of 0 instead of 1. D-100 as a bit lacks its .bit part, so it answers 0 with its own word
// factors. For an unknown name or a malformed prefix both factors are -1.
TEST_F(QEthernetDriver, GetRelateDeviceGivesTheRelatedFactors)
{
    drvtest::ExpectRelated(M(), {
        {"X-10", kBit, 1, 16, 0, "X-10"},     // the word X- asked for as bits: the bit X-
        {"2@M-10", kBit, 1, 16, 0, "2@M-10"},
        {"D-100", kBit, 0, 1, 1, "D-100"},    // relates to itself
        {"X-10", kWord, 1, 16, 1, "X-10"},
        {"D-100", kWord, 1, 1, 1, "D-100"},
        {"TS-5", kWord, 1, 16, 0, "TS-5"},
        {"TS-5", kBit, 1, 16, 0, "TS-5"},
        {"@X-1", kBit, 0, -1, -1, "@X-1"},
        {"Q-1", kBit, 0, -1, -1, "Q-1"},
    });
}

// The address is stepped first and the new one then checked, so Z-19 yields 0 together with the
// marker number 65535. The fourth value in a row bounds the text length: D-99999 has seven
// characters and fits a bound of 7, but its successor D-100000 has eight, so the answer is -1 and
// the text stays.
TEST_F(QEthernetDriver, GetNextAlarmStepsAndChecks)
{
    drvtest::ExpectAlarms(M(), {
        {"D-100", kWord, 1, 20, 1, "D-101"},
        {"Z-19", kWord, 1, 20, 0, "Z-65535"}, // stepped past the end
        {"X-1FFF", kBit, 1, 20, 0, "X-FFFF"},
        {"Q-1", kWord, 1, 20, -1, "Q-1"},
        {"", kWord, 1, 20, -1, std::nullopt},
        {"@D-1", kWord, 1, 20, -1, std::nullopt},
        {"D-100", kWord, 1, 4, -1, std::nullopt},     // longer than the caller's bound
        {"D-99999", kWord, 1, 7, -1, "D-99999"},      // the answer would pass the bound
        {"D-99999", kWord, 1, 1000000, 1, "D-100000"}, // a huge bound is the documented size
    });
}

TEST_F(QEthernetDriver, PresetAdvPropSwitchesTheZrRadix)
{
    const auto preset = M().Export<PFN_PresetAdvProp>(PLCDRV_PRESET_ADV_PROP);
    ASSERT_NE(preset, nullptr);

    EXPECT_EQ(preset("decimal", 0), 1);
    // The same text is refused in hexadecimal, where 9999999 stands for a number far beyond the
    // limit. The radix also decides which characters count as digits, so FF stops being a number.
    EXPECT_EQ(M().Check("ZR-", "9999999", kWord), 1);
    EXPECT_EQ(M().Check("ZR-", "FF", kWord), 0);
    EXPECT_EQ(M().Check("ZR-", "9999999.15", kBit), 1);
    EXPECT_EQ(M().Parse("ZR-FF", kWord).result, 0);
    // These are the same bytes that ZR-98967F gives under the hexadecimal setting.
    EXPECT_EQ(M().AddrData("0:0#ZR-9999999", kWord, 1).record,
              Record({0x71, 0, 0, 0, 0, 0, 0, 0x13, 0, 0x7F, 0x96, 0x98}));
    // The decimal sum 99 + 1; with hexadecimal numbers the answer would be ZR-9A.
    EXPECT_EQ(M().OffsetAddr("ZR-99", kWord, 1, 1).out, "ZR-100");
    EXPECT_EQ(M().NextAddr("ZR-FF", kWord, 1, 1).out, "ZR-100"); // stepping keeps hexadecimal

    EXPECT_EQ(preset("binary", 0), 1); // changes nothing
    // Shows that the decimal setting survived the call above, which names the other property's
    // value.
    EXPECT_EQ(M().Check("ZR-", "9999999", kWord), 1);

    // With 1 as the second argument the text has a leading 1, the form in which the property text
    // lists its first entry.
    EXPECT_EQ(preset("1hexadecimal", 1), 1);
    EXPECT_EQ(M().Check("ZR-", "FF", kWord), 1);
    EXPECT_EQ(M().Check("ZR-", "9999999", kWord), 0);
    EXPECT_EQ(preset(nullptr, 0), 1);
}

// Every output keeps to its documented size whatever the input; the guards of the helpers fail
// the test when a driver writes past it.
TEST_F(QEthernetDriver, LongInputsStayInsideTheOutputSizes)
{
    // The zeros make the second text a station of value 1, so only its length can be the reason to
    // refuse it.
    const std::string longNumber = "D-" + std::string(100000, '1');
    const std::string longStation = std::string(100000, '0') + "1@D-0";

    EXPECT_EQ(M().Parse(longNumber, kWord).result, 0);
    // The counterpart to the line above: the number is what doesn't fit, and without an output for
    // it the name alone is enough.
    EXPECT_EQ(M().Parse(longNumber, kWord, 0, false).result, 1); // no number output to fill
    EXPECT_EQ(M().Parse(longStation, kWord).result, 0);
    EXPECT_EQ(M().Check("D-", longNumber.substr(2), kWord), 0);
    EXPECT_EQ(M().AddrData("0:0#" + longNumber, kWord, 1).result, 0);
    EXPECT_EQ(M().AddrData(std::string(100000, '9') + ":0#D-0", kWord, 1).result, 0);

    for (const std::string& text : {longNumber, longStation}) {
        // Texts this long leave the output empty, whereas the refused texts of 21 characters in
        // the stepping test come back unchanged.
        EXPECT_EQ(M().NextAddr(text, kWord, 1, 1).out, "");
        EXPECT_EQ(M().OffsetAddr(text, kWord, 1, 1).out, "");
        EXPECT_EQ(M().RelateDevice(text, kBit).out, "");
        // The bound of 1 << 30 must not be believed as a buffer size; the text is still measured
        // against the documented one.
        EXPECT_EQ(M().NextAlarm(text, kWord, 1, 1 << 30).result, -1);
    }

    // The largest texts that still fit.
    const std::string station15 = "000000000000001@D-0";
    // Station texts may have 15 characters and are copied with their zeros, not rewritten as "1".
    // One more zero is refused although the value stays the same.
    EXPECT_EQ(M().Parse(station15, kWord).station, "000000000000001");
    EXPECT_EQ(M().Parse("0000000000000001@D-0", kWord).result, 0);
    const std::string number31 = std::string(30, '0') + "1";
    // The number output takes 31 characters at most, and the 32 of the next line are refused
    // rather than cut short.
    EXPECT_EQ(M().Parse("D-" + number31, kWord).number, number31);
    EXPECT_EQ(M().Parse("D-0" + number31, kWord).result, 0);
}

TEST_F(QEthernetDriver, NullArgumentsAreRefusedQuietly)
{
    // The first text has the 0:0# prefix because GetAddrData refuses an address without one, which
    // would hide whether the null was noticed. The stepping calls take the plain D-0.
    drvtest::ExpectNullsRefused(M(), "0:0#D-0", "D-", "D-0");
}

} // namespace
