// The KV driver, loaded from the program folder and driven through its exports.
#include <gtest/gtest.h>

#include "tests/drivers/driver_suite.h"

namespace {

using drvtest::SerialRecord;

// Passes itself to DriverSuite, which reads both constants when it loads the module. They have to
// be public, since the base class has no other access to them.
class KvDriver : public drvtest::DriverSuite<KvDriver> {
public:
    static constexpr const char* kFile = "drv_kv.so";
    static constexpr size_t kRecordSize = PLCDRV_SHORT_RECORD_SIZE;
};

TEST_F(KvDriver, NamesNoTablesAndFixedValues)
{
    // Each name ends with a bar, the last one too, so the count equals the number of bars: 11 here
    // and 8 for the bits.
    EXPECT_EQ(M().WordDevices(), std::make_pair(11, std::string("T-|C-|CTH-|CTC-|DM-|TM-|PT-|PC-|PCTC-|CM-|Z-|")));
    EXPECT_EQ(M().BitDevices(), std::make_pair(8, std::string("R-|T-|C-|CTC-|CR-|MR-|LR-|DM-|")));

    // No tables: the host does not group this driver's reads.
    EXPECT_EQ(M().Export<PFN_GetWordDeviceTable>(PLCDRV_GET_WORD_DEVICE_TABLE)(), nullptr);
    // The length must agree with the null table, as a caller may trust either one.
    EXPECT_EQ(M().Export<PFN_GetWordDeviceTableLength>(PLCDRV_GET_WORD_DEVICE_TABLE_LENGTH)(), 0);
    EXPECT_EQ(M().Export<PFN_GetBitDeviceTable>(PLCDRV_GET_BIT_DEVICE_TABLE)(), nullptr);
    EXPECT_EQ(M().Export<PFN_GetBitDeviceTableLength>(PLCDRV_GET_BIT_DEVICE_TABLE_LENGTH)(), 0);

    // The communication values run port 2, interface kind 0, 9600 baud, 8 data bits, 1 stop bit,
    // parity 2 and a last value of 0.
    drvtest::ExpectFixedValues(M(), {"DM-0", "DM-10", 0, {2, 0, 9600, 8, 1, 2, 0}, {65535, 65535, 65535, 65535, 65535, 65535}});
    EXPECT_EQ(M().Export<PFN_GetOptimizeTable>(PLCDRV_GET_OPTIMIZE_TABLE)(-1), 65535); // every index
    // This export must be absent, so the raw symbol is looked up; Required would fail the test.
    EXPECT_EQ(M().Symbol(PLCDRV_GET_DEF_HMI_STATION_NR), nullptr);
}

TEST_F(KvDriver, ParseAddressFindsTheDeviceAndCopiesTheRest)
{
    // Columns are text, type, default station, result, then station, device and number. A port is
    // accepted but not returned: 3#2@R-1015 gives station 2. CTC- and PCTC- also contain the
    // shorter name C-, so these cases fail if the shorter name wins. Stations 256 and 65536 would
    // become 0 if cut to 8 or 16 bits; they must be refused with the outputs untouched.
    drvtest::ExpectParses(M(), {
        {"DM-100", kWord, 0, 1, "0", "DM-", "100"},
        {"3#2@R-1015", kBit, 0, 1, "2", "R-", "1015"},
        {"CTC-5", kBit, 0, 1, "0", "CTC-", "5"},
        {"CTC-5", kWord, 0, 1, "0", "CTC-", "5"},
        {"PCTC-3", kWord, 0, 1, "0", "PCTC-", "3"},
        {"DM-100.15", kBit, 0, 1, "0", "DM-", "100.15"},
        {"DM-ABC", kWord, 0, 1, "0", "DM-", "ABC"}, // unchecked
        {"CR-5", kWord, 0, 0, nullptr, nullptr, nullptr},
        {"X-1", kWord, 0, 0, nullptr, nullptr, nullptr},
        {"256@DM-0", kWord, 0, 0, nullptr, nullptr, nullptr},
        {"65536@DM-0", kWord, 0, 0, nullptr, nullptr, nullptr},
    });
}

TEST_F(KvDriver, CheckPLCValueRangeReadsRelaysContactsAndWordBits)
{
    // R- 99915 splits into channel 999 and bit 15, and 99916 fails because bits end at 15. CR-
    // stops at channel 89, so 8915 passes and 9000 does not. Digit counts matter apart from the
    // value: 03999 is refused as a contact although 3999 is valid. Z- runs from 1 to 12, so 0
    // fails as well as 13.
    drvtest::ExpectChecks(M(), {
        // Relays: the last two digits are the bit.
        {"R-", "99915", kBit, 1},
        {"R-", "99916", kBit, 0},
        {"R-", "000", kBit, 1},
        {"R-", "00", kBit, 0},
        {"R-", "099915", kBit, 0}, // 3 to 5 digits for R- and CR-
        {"CR-", "8915", kBit, 1},
        {"CR-", "9000", kBit, 0},
        {"MR-", "099915", kBit, 1}, // 3 to 6 for MR- and LR-
        {"MR-", "0099915", kBit, 0},
        {"LR-", "99915", kBit, 1},
        {"R-", "1015", kWord, 0},
        // Contacts: at most four digits.
        {"T-", "3999", kBit, 1},
        {"T-", "4000", kBit, 0},
        {"T-", "03999", kBit, 0},
        {"CTC-", "7", kBit, 1},
        {"CTC-", "8", kBit, 0},
        // Bits of data memory: word.bit.
        {"DM-", "100.15", kBit, 1},
        {"DM-", "100.16", kBit, 0},
        {"DM-", "65534.0", kBit, 1},
        {"DM-", "65535.0", kBit, 0},
        {"DM-", "100", kBit, 0},
        {"DM-", ".5", kBit, 0},
        {"DM-", "100.015", kBit, 0},
        {"DM-", "123456.1", kBit, 0}, // the point past position 5
        // Words.
        {"DM-", "65534", kWord, 1},
        {"DM-", "65535", kWord, 0},
        {"DM-", "00065534", kWord, 1},
        {"DM-", "000065534", kWord, 0}, // more than 8 characters
        {"DM-", "", kWord, 0},
        {"Z-", "0", kWord, 0},
        {"Z-", "1", kWord, 1},
        {"Z-", "12", kDword, 1},
        {"Z-", "13", kWord, 0},
        {"T-", "3999", kWord, 1},
        {"TM-", "512", kWord, 0},
        {"CM-", "11998", kWord, 1},
    });
}

TEST_F(KvDriver, GetAddrDataWritesTheShortRecord)
{
    // Words put their number in the first field, contacts in the second, and relays and word bits
    // split: R-1015 becomes 10 and 15. The number 65530 is 0xFFFA and is stored as FA FF. The
    // count must fit too: DM-65530 with 5 words ends at 65534, a sixth would need 65535. T-3998
    // takes two words an element, so 4 words end at 3999 and 5 are refused. The default port and
    // station apply when the text names none.
    drvtest::ExpectRecords(M(), {
        {"DM-100", kWord, 1, 0, 0, SerialRecord(0, 0, 4, 100, 0)},
        {"3#2@R-1015", kBit, 1, 0, 0, SerialRecord(3, 2, 0x80, 10, 15)},
        {"R-000", kBit, 1, 0, 0, SerialRecord(0, 0, 0x80, 0, 0)},
        {"R-099915", kBit, 1, 0, 0, SerialRecord(0, 0, 0x80, 999, 15)}, // six digits for the record
        {"CR-8915", kBit, 1, 0, 0, SerialRecord(0, 0, 0x84, 89, 15)},
        {"T-3999", kBit, 1, 0, 0, SerialRecord(0, 0, 0x81, 0, 3999)},
        {"DM-100.15", kBit, 1, 0, 0, SerialRecord(0, 0, 0x87, 100, 15)},
        {"DM-65530", kWord, 5, 0, 0, SerialRecord(0, 0, 4, 65530, 0)},
        {"T-3998", kWord, 4, 0, 0, SerialRecord(0, 0, 0, 3998, 0)}, // two elements of two words
        {"T-3998", kDword, 2, 0, 0, SerialRecord(0, 0, 0, 3998, 0)},
        {"Z-12", kWord, 1, 0, 0, SerialRecord(0, 0, 13, 12, 0)},
        {"127#dm-1", kWord, 1, 0, 0, SerialRecord(127, 0, 4, 1, 0)},
        {"DM-1", kWord, 1, 9, 200, SerialRecord(9, 200, 4, 1, 0)},
        // Refused.
        {"CR-9000", kBit, 1, 0, 0, {}},
        {"R-99916", kBit, 1, 0, 0, {}},
        {"R-0099915", kBit, 1, 0, 0, {}},
        {"DM-100.16", kBit, 1, 0, 0, {}},
        {"DM-65530", kWord, 6, 0, 0, {}},
        {"T-3998", kWord, 5, 0, 0, {}},
        {"T-3998", kDword, 3, 0, 0, {}},
        {"Z-12", kWord, 3, 0, 0, {}},
        {"Z-0", kWord, 1, 0, 0, {}},
        {"DM-65535", kWord, 1, 0, 0, {}},
        {"128#DM-1", kWord, 1, 0, 0, {}},
        {"65663#DM-1", kWord, 1, 0, 0, {}}, // must not wrap to port 127
        {"65792@DM-1", kWord, 1, 0, 0, {}}, // nor to station 0
        {"DM-1", kWord, 1, 128, 0, {}},
        {"256@DM-1", kWord, 1, 0, 0, {}},
        {"R-1015", kWord, 1, 0, 0, {}},
    });
}

TEST_F(KvDriver, GetNextAddrStepsWordsRelaysAndBits)
{
    // Direction 1 steps up and 0 down. Leaving the range still answers 1, with a number that is
    // itself invalid: the maximum plus one above, 65535 below. For a relay that lower mark is the
    // channel, so R-000 stepped down gives 65535 followed by bit 00. A refused text answers 0 and
    // comes back unchanged.
    drvtest::ExpectNextAddrs(M(), {
        {"DM-100", kWord, 3, 1, 1, "DM-103"},
        {"DM-100", kWord, 3, 0, 1, "DM-97"},
        {"DM-100", kDword, 3, 1, 1, "DM-102"},
        {"DM-65530", kWord, 4, 1, 1, "DM-65534"}, // five digits are stepped
        {"DM-65530", kWord, 5, 1, 1, "DM-65535"}, // past the end: maximum + 1
        {"Z-12", kWord, 1, 1, 1, "Z-13"},
        {"Z-1", kWord, 1, 0, 1, "Z-65535"},       // before the start: 65535
        {"2@DM-100", kWord, 1, 1, 1, "2@DM-101"},
        {"R-1015", kBit, 1, 1, 1, "R-1100"},      // carries into the next channel
        {"R-1100", kBit, 1, 0, 1, "R-1015"},
        {"R-005", kBit, 1, 1, 1, "R-006"},
        {"R-99915", kBit, 1, 1, 1, "R-100000"},
        {"R-000", kBit, 1, 0, 1, "R-6553500"},
        {"CR-8915", kBit, 1, 1, 1, "CR-9000"},    // by its own channel range
        {"MR-99915", kBit, 1, 1, 1, "MR-100000"},
        {"T-3999", kBit, 1, 1, 1, "T-4000"},
        {"T-0", kBit, 1, 0, 1, "T-65535"},
        {"CTC-7", kBit, 1, 1, 1, "CTC-8"},
        {"DM-100.15", kBit, 1, 1, 1, "DM-101.0"},
        {"DM-0.0", kBit, 1, 0, 1, "DM-65535.0"},
        {"0000000001@DM-1", kWord, 1, 1, 1, "0000000001@DM-2"},   // 15 characters
        {"00000000001@DM-1", kWord, 1, 1, 0, "00000000001@DM-1"}, // 16
        {"1A@DM-1", kWord, 1, 1, 0, "1A@DM-1"},
        {"256@DM-1", kWord, 1, 1, 0, "256@DM-1"},
        {"@DM-1", kWord, 1, 1, 0, "@DM-1"},
        {"3#DM-1", kWord, 1, 1, 0, "3#DM-1"},
        {"R-5", kBit, 1, 1, 0, "R-5"},
        {"Z-0", kWord, 1, 1, 0, "Z-0"},
        {"XDM-1", kWord, 1, 1, 0, "XDM-1"}, // the device stands right behind the station
    });
}

TEST_F(KvDriver, GetOffsetAddrMovesByElementsAndBits)
{
    // Unlike the step export, a move out of range answers 0 and returns the text unchanged. Relays
    // move through 16 bits a channel: R-1015 is 10 * 16 + 15 = 175, plus 17 is 192, which is
    // channel 12 bit 0, so R-1200. Five words on T-100 round up to three elements, giving T-103.
    // An offset of 0 is refused.
    drvtest::ExpectOffsetAddrs(M(), {
        {"DM-100", kWord, 5, 1, 1, "DM-105"},
        {"T-100", kWord, 5, 1, 1, "T-103"}, // two words an element
        {"T-100", kDword, 5, 1, 1, "T-105"},
        {"DM-100", kDword, 5, 1, 1, "DM-110"},
        {"DM-65530", kWord, 4, 1, 1, "DM-65534"},
        {"DM-65530", kWord, 5, 1, 0, "DM-65530"},
        {"R-1015", kBit, 17, 1, 1, "R-1200"},
        {"R-1015", kBit, 16, 0, 1, "R-915"},
        {"R-000", kBit, 1, 0, 0, "R-000"},
        {"CR-8915", kBit, 1, 1, 0, "CR-8915"},
        {"DM-100.15", kBit, 1, 1, 1, "DM-101.0"},
        {"T-3990", kBit, 9, 1, 1, "T-3999"},
        {"T-3990", kBit, 10, 1, 0, "T-3990"},
        {"DM-100", kWord, 0, 1, 0, "DM-100"},
    });
}

TEST_F(KvDriver, RelatedDeviceAndNextAlarm)
{
    // Columns after the type are result, unit factor, element factor and text. DM-100 as a bit
    // answers 0 yet still has its factors written; the unknown X-1 leaves them alone.
    drvtest::ExpectRelated(M(), {
        {"DM-100", kWord, 1, 1, 1, "DM-100"},
        {"DM-100", kBit, 0, 1, 1, "DM-100"}, // never renamed
        {"R-1015", kBit, 1, 16, 16, "R-1015"},
        {"CR-1015", kWord, 1, 16, 16, "CR-1015"},
        {"X-1", kBit, 0, -1, -1, "X-1"},
    });
    // The result has three values: 1 for a next address in range, 0 when it lies past the end but
    // is still written, and -1 for a start address that is refused and echoed.
    drvtest::ExpectAlarms(M(), {
        {"DM-100", kWord, 1, 15, 1, "DM-101"},
        {"DM-65534", kWord, 1, 15, 0, "DM-65535"},
        {"R-1015", kBit, 1, 15, 1, "R-1100"},
        {"R-99915", kBit, 1, 15, 0, "R-100000"},
        {"Z-0", kWord, 1, 15, -1, "Z-0"},
    });
}

TEST_F(KvDriver, LongTextsAndNullsStayInsideTheOutputs)
{
    // DM-1 serves as both the record address and the stepping text.
    drvtest::ExpectNullsRefused(M(), "DM-1", "DM-", "DM-1");
    drvtest::ExpectLongTextsBounded(M(), "DM-", "1", kWord);
}

} // namespace
