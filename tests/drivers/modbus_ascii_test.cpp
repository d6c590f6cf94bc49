// The Modbus ASCII driver, loaded from the program folder and driven through its exports.
#include <gtest/gtest.h>

#include "tests/drivers/driver_suite.h"

namespace {

using drvtest::SerialRecord;

class ModbusAsciiDriver : public drvtest::DriverSuite<ModbusAsciiDriver> {
public:
    static constexpr const char* kFile = "drv_modbus_ascii.so";
    static constexpr size_t kRecordSize = PLCDRV_SHORT_RECORD_SIZE;
};

TEST_F(ModbusAsciiDriver, NamesTablesAndFixedValues)
{
    EXPECT_EQ(M().WordDevices(), std::make_pair(1, std::string("D|")));
    EXPECT_EQ(M().BitDevices(), std::make_pair(3, std::string("O|I|F|")));
    drvtest::ExpectEntries(M().WordTable(), {{0x00, 1, 1}, {0x01, 1, 1}});
    // The bit codes start at 0x80 in list order, so F has 0x82, the code its records carry below.
    drvtest::ExpectEntries(M().BitTable(), {{0x80, 16, 16}, {0x81, 16, 16}, {0x82, 16, 0}, {0x83, 16, 0}});
    drvtest::ExpectFixedValues(M(), {"D0", "D100", 1, {2, 0, 9600, 8, 1, 0, 2}, {60, 60, 5, 5, 2, 0}});
    // These two exports are optional, and a host has to cope with a null symbol: this driver has
    // neither.
    EXPECT_EQ(M().Symbol(PLCDRV_GET_DEF_HMI_STATION_NR), nullptr);
    EXPECT_EQ(M().Symbol(PLCDRV_PRESET_ADV_PROP), nullptr);
}

// Two limits are at work: the name must be in the list for the type, and the number after D or F
// may have at most five characters. What those characters are isn't looked at, so DABC passes here
// and is refused by the range check.
TEST_F(ModbusAsciiDriver, ParseAddressLimitsOnlyTheLengthOfDAndF)
{
    drvtest::ExpectParses(M(), {
        {"D100", kWord, 0, 1, "0", "D", "100"},
        {"3#1@D100", kWord, 0, 1, "1", "D", "100"},
        {"O12", kBit, 1, 1, "1", "O", "12"},
        {"I5", kBit, 0, 1, "0", "I", "5"},
        {"D12345", kWord, 0, 1, "0", "D", "12345"},
        {"DABC", kWord, 0, 1, "0", "D", "ABC"},        // the digits are the range check's
        {"O123456", kBit, 0, 1, "0", "O", "123456"},   // only D and F are limited
        {"D123456", kWord, 0, 0, nullptr, nullptr, nullptr},
        {"F123456", kBit, 0, 0, nullptr, nullptr, nullptr},
        {"O12", kWord, 0, 0, nullptr, nullptr, nullptr}, // bit list only
        {"255@D0", kWord, 0, 1, "255", "D", "0"},
        {"256@D0", kWord, 0, 0, nullptr, nullptr, nullptr},
        {"65536@D0", kWord, 0, 0, nullptr, nullptr, nullptr}, // must not wrap to station 0
        {"D0", kWord, 256, 0, nullptr, nullptr, nullptr},
    });
}

// Length and value are separate tests. 00010 passes with its leading zeros, while 10000 has an
// allowed length but lies above 9999, the last D. F starts at 512, not 0, and ends at 4096; O ends
// at 127.
TEST_F(ModbusAsciiDriver, CheckPLCValueRangeTakesFiveDigitsInRange)
{
    drvtest::ExpectChecks(M(), {
        {"D", "9999", kWord, 1},
        {"D", "10000", kWord, 0}, // five digits, out of range
        {"D", "123456", kWord, 0},
        {"D", "00010", kDword, 1},
        {"D", "", kWord, 0},
        {"D", "12A", kWord, 0},
        {"F", "511", kBit, 0},
        {"F", "512", kBit, 1},
        {"F", "4096", kBit, 1},
        {"F", "4097", kBit, 0},
        {"O", "127", kBit, 1},
        {"O", "128", kBit, 0},
        {"I", "0", kBit, 1},
        {"O", "12.0", kBit, 0}, // a bit number is plain
        {"O", "12", kWord, 0},
    });
}

// The count must fit behind the start for words: three double words from D9994 take six words and
// end at 9999, but from D9995 they would reach 10000. A count of 0 is accepted. Port numbers above
// 127 and stations above 255 are refused before they could be cut down to a smaller field, as
// 65539 would become 3.
TEST_F(ModbusAsciiDriver, GetAddrDataWritesTheShortRecord)
{
    // In SerialRecord the arguments are port, station, code, number and a last field, which is
    // 0xFFFF for F and 0 for the other devices here.
    drvtest::ExpectRecords(M(), {
        {"D100", kWord, 1, 0, 0, SerialRecord(0, 0, 0x00, 100, 0)},
        {"3#1@D100", kWord, 1, 0, 0, SerialRecord(3, 1, 0x00, 100, 0)},
        {"127#1@D0", kWord, 1, 0, 0, SerialRecord(127, 1, 0x00, 0, 0)},
        {"D0", kWord, 1, 5, 7, SerialRecord(5, 7, 0x00, 0, 0)}, // the default port and station
        {"d9990", kWord, 10, 0, 0, SerialRecord(0, 0, 0x00, 9990, 0)},
        {"D9994", kDword, 3, 0, 0, SerialRecord(0, 0, 0x00, 9994, 0)},
        {"D9999", kWord, 0, 0, 0, SerialRecord(0, 0, 0x00, 9999, 0)},
        {"F512", kBit, 1, 0, 0, SerialRecord(0, 0, 0x82, 512, 0xFFFF)},
        {"2#F4096", kBit, 100, 0, 0, SerialRecord(2, 0, 0x82, 4096, 0xFFFF)}, // bits have no room check
        {"O12", kBit, 1, 0, 0, SerialRecord(0, 0, 0x80, 12, 0)},
        {"255@I127", kBit, 1, 0, 0, SerialRecord(0, 255, 0x81, 127, 0)},
        // Refused.
        {"128#1@D0", kWord, 1, 0, 0, {}},
        {"65539#1@D0", kWord, 1, 0, 0, {}}, // must not wrap to port 3
        {"1:0#D0", kWord, 1, 0, 0, {}},
        {"X#D0", kWord, 1, 0, 0, {}},
        {"D0", kWord, 1, 128, 0, {}},
        {"D0", kWord, 1, 0, 256, {}},
        {"256@D0", kWord, 1, 0, 0, {}},
        {"D9990", kWord, 11, 0, 0, {}},
        {"D9995", kDword, 3, 0, 0, {}},
        {"D10000", kWord, 1, 0, 0, {}},
        {"D123456", kWord, 1, 0, 0, {}},
        {"F511", kBit, 1, 0, 0, {}},
        {"O12.0", kBit, 1, 0, 0, {}},
        {"O12", kWord, 1, 0, 0, {}},
        {"D", kWord, 1, 0, 0, {}},
    });
}

TEST_F(ModbusAsciiDriver, SteppingMovesThePlainNumberInsideItsRange)
{
    // For double words and bits the amount is ignored: D100 moves by two words whatever the
    // amount, and O12 by one bit although 9 is asked for. The number is written anew, so D0010
    // loses its zeros, while the prefix is kept as typed.
    drvtest::ExpectNextAddrs(M(), {
        {"D100", kWord, 3, 1, 1, "D103"},
        {"D100", kWord, 3, 0, 1, "D97"},
        {"D100", kDword, 5, 1, 1, "D102"},
        {"3#1@D100", kWord, 1, 1, 1, "3#1@D101"}, // the port prefix stays
        {"D0010", kWord, 1, 1, 1, "D11"},
        {"D9999", kWord, 1, 1, 0, "D9999"},       // no step past either end
        {"D0", kWord, 1, 0, 0, "D0"},
        {"O12", kBit, 9, 1, 1, "O13"},
        {"O127", kBit, 1, 1, 0, "O127"},
        {"F512", kBit, 1, 1, 1, "F513"},
        {"F512", kBit, 1, 0, 0, "F512"},
        {"O12.0", kBit, 1, 1, 0, "O12.0"},
        {"D123456", kWord, 1, 1, 0, "D123456"},
        {"256@D0", kWord, 1, 1, 0, "256@D0"},
        {"00000000000000001@D0", kWord, 1, 1, 1, "00000000000000001@D1"},   // 20 characters
        {"000000000000000001@D0", kWord, 1, 1, 0, "000000000000000001@D0"}, // 21
    });
    // The offset is used in full here, ten double words being twenty words. O12 plus 115 lands on
    // 127, the last O, and one more is refused with the text unchanged.
    drvtest::ExpectOffsetAddrs(M(), {
        {"D100", kWord, 50, 1, 1, "D150"},
        {"D100", kWord, 101, 0, 0, "D100"},
        {"D100", kDword, 10, 1, 1, "D120"},
        {"D100", kWord, 0, 1, 0, "D100"},
        {"O12", kBit, 115, 1, 1, "O127"},
        {"O12", kBit, 116, 1, 0, "O12"},
        {"F4000", kBit, 96, 1, 1, "F4096"},
        {"F4000", kBit, 97, 1, 0, "F4000"},
    });
}

TEST_F(ModbusAsciiDriver, RelatedDeviceAndNextAlarm)
{
    // A word asked for as a bit is answered with bit 0 of the same number under I, and a station
    // prefix stays in front.
    drvtest::ExpectRelated(M(), {
        {"D100", kBit, 1, 16, 0, "I100.0"}, // the word asked for as a bit
        {"2@D100", kBit, 1, 16, 0, "2@I100.0"},
        {"D100", kWord, 1, 1, 1, "D100"},
        {"O12", kBit, 1, 16, 16, "O12"},
        {"I5", kBit, 1, 16, 0, "I5"},
        {"F600", kBit, 0, -1, -1, "F600"},
    });
    // Stepping past the end is itself refused by this driver, so D9999 gives -1 with the old text
    // rather than 0 with a new one.
    drvtest::ExpectAlarms(M(), {
        {"D100", kWord, 1, 20, 1, "D101"},
        {"F600", kBit, 1, 20, 1, "F601"},
        {"D9999", kWord, 1, 20, -1, "D9999"},
        {"O127", kBit, 1, 20, -1, "O127"},
    });
}

TEST_F(ModbusAsciiDriver, LongTextsAndNullsStayInsideTheOutputs)
{
    // D100 is accepted without a prefix, so only the null argument can cause the refusal.
    drvtest::ExpectNullsRefused(M(), "D100", "D", "D100");
    drvtest::ExpectLongTextsBounded(M(), "D", "1", kWord);
}

} // namespace
