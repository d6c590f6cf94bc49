// The MR-J3 servo driver, loaded from the program folder and driven through its exports.
#include <gtest/gtest.h>

#include "tests/drivers/driver_suite.h"

namespace {

using drvtest::SerialRecord;

// Passing the class itself as the template argument gives the suite these constants at compile
// time: the module to load and the record length, the short form for this driver.
class ServoJ3Driver : public drvtest::DriverSuite<ServoJ3Driver> {
public:
    static constexpr const char* kFile = "drv_servo_j3.so";
    static constexpr size_t kRecordSize = PLCDRV_SHORT_RECORD_SIZE;
};

TEST_F(ServoJ3Driver, NamesTablesAndFixedValues)
{
    // Order matters: a name's position, counted from 0, is its item code. PA stands at 16, and the
    // records expected further down carry 16 for it.
    EXPECT_EQ(M().WordDevices(), std::make_pair(28, std::string("AN|AO|AC|AS|EI|EO|OP|TSPD|TACC|TDIS|IS|SIO|OS|TMOD|"
                                                                "TPSP|S|PA|PB|PC|PD|PLLA|PLLB|PLLC|PLLD|PULA|PULB|"
                                                                "PULC|PULD|")));
    EXPECT_EQ(M().BitDevices(),
              std::make_pair(15, std::string("SRST|ACLR|ARST|OFDI|OFDO|ENDI|ENDO|TCLR|TSTP|TRSTP|TSTRT|PAWE|PBWE|"
                                             "PCWE|PDWE|")));

    // Words per item, in the order of the names above: AN, AC, OP, TSPD, TMOD and TPSP take one
    // word, the rest two. The stepping and range cases below depend on these factors.
    const uint32_t elementFactors[] = {1, 2, 1, 2, 2, 2, 1, 1, 2, 2, 2, 2, 2, 1, 1, 2,
                                       2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};
    std::vector<drvtest::EntryRow> words, bits;
    for (uint32_t i = 0; i < 28; ++i)
        words.push_back({i, 1, elementFactors[i]});
    // Bit codes start at 0x80, which keeps them apart from the word codes 0 to 27. PAWE is at
    // position 11 and so becomes 0x8B.
    for (uint32_t i = 0; i < 15; ++i)
        bits.push_back({0x80 + i, 16, 0});
    drvtest::ExpectEntries(M().WordTable(), words);
    drvtest::ExpectEntries(M().BitTable(), bits);

    drvtest::ExpectFixedValues(M(), {"None", "None", 0, {2, 1, 9600, 8, 1, 2, 0}, {14, 14, 10, 10, 4, 0}});
    EXPECT_EQ(M().Symbol(PLCDRV_GET_DEF_HMI_STATION_NR), nullptr);
}

TEST_F(ServoJ3Driver, ParseAddressTakesStationsUpTo31AndThreeCharacters)
{
    // Columns are text, type, default station, result, then station, device and number. A station
    // in the text wins over the default, and a port before '#' is accepted but not returned. The
    // number may be empty, and for S it is a hex digit, so SE parses and SG does not. PA0255 fails
    // on its four characters although its value would fit, and 65567 is 65536 + 31.
    drvtest::ExpectParses(M(), {
        {"2@PA05", kWord, 0, 1, "2", "PA", "05"},
        {"AN3", kWord, 0, 1, "0", "AN", "3"},
        {"3#1@AN3", kWord, 0, 1, "1", "AN", "3"},
        {"SE", kWord, 0, 1, "0", "S", "E"},
        {"SIO0", kWord, 0, 1, "0", "SIO", "0"},
        {"PLLA5", kWord, 0, 1, "0", "PLLA", "5"},
        {"PA", kWord, 0, 1, "0", "PA", ""},
        {"PAWE10", kBit, 0, 1, "0", "PAWE", "10"},
        {"TSTRT0", kBit, 0, 1, "0", "TSTRT", "0"},
        {"31@PA1", kWord, 0, 1, "31", "PA", "1"},
        {"PA1", kWord, 31, 1, "31", "PA", "1"},
        {"32@PA1", kWord, 0, 0, nullptr, nullptr, nullptr},
        {"65567@PA1", kWord, 0, 0, nullptr, nullptr, nullptr}, // must not wrap to station 31
        {"PA1", kWord, 32, 0, nullptr, nullptr, nullptr},
        {"PA0255", kWord, 0, 0, nullptr, nullptr, nullptr},
        {"SG", kWord, 0, 0, nullptr, nullptr, nullptr},
        {"PAWE10", kWord, 0, 0, nullptr, nullptr, nullptr},
    });
}

TEST_F(ServoJ3Driver, CheckPLCValueRangeByItemRanges)
{
    // The range belongs to the item: PA runs from 1 to 255, AN from 0 to 5, S from 0 to E in hex,
    // and AC and TSTRT accept 0 alone. The type must match the item's table too, so PA is refused
    // as a bit.
    drvtest::ExpectChecks(M(), {
        {"PA", "0", kWord, 0},
        {"PA", "1", kWord, 1},
        {"PA", "255", kWord, 1},
        {"PA", "256", kWord, 0},
        {"PA", "0255", kWord, 0},
        {"PA", "12A", kWord, 0},
        {"PA", "255", kBit, 0},
        {"AN", "5", kWord, 1},
        {"AN", "6", kWord, 0},
        {"S", "E", kWord, 1},
        {"S", "F", kWord, 0},
        {"AC", "0", kDword, 1},
        {"AC", "1", kWord, 0},
        {"TSTRT", "0", kBit, 1},
        {"TSTRT", "1", kBit, 0},
        {"TSTRT", "", kBit, 0},
        {"PAWE", "255", kBit, 1},
        {"PAWE", "0", kBit, 0},
    });
}

TEST_F(ServoJ3Driver, GetAddrDataWritesTheShortRecord)
{
    // After the type come the count, default port and default station. The whole block must fit
    // the item: at two words an item, PA250 with 12 words covers 250 to 255, while 13 words need a
    // seventh item, 256, and are refused. A word item's number goes into the fourth record field,
    // a bit item's into the fifth.
    drvtest::ExpectRecords(M(), {
        {"2@PA05", kWord, 1, 0, 0, SerialRecord(0, 2, 16, 5, 0)},
        {"3#1@AN3", kWord, 1, 0, 0, SerialRecord(3, 1, 0, 3, 0)},
        {"pld9", kWord, 1, 0, 0, {}}, // no such item
        {"plld9", kWord, 1, 0, 0, SerialRecord(0, 0, 23, 9, 0)},
        {"AN0", kWord, 6, 0, 0, SerialRecord(0, 0, 0, 0, 0)},
        {"AN0", kWord, 7, 0, 0, {}},
        {"PA250", kWord, 11, 0, 0, SerialRecord(0, 0, 16, 250, 0)},
        {"PA250", kWord, 12, 0, 0, SerialRecord(0, 0, 16, 250, 0)},
        {"PA250", kWord, 13, 0, 0, {}},
        {"PA250", kDword, 6, 0, 0, SerialRecord(0, 0, 16, 250, 0)}, // twelve words
        {"PA250", kDword, 7, 0, 0, {}},
        {"SE", kWord, 2, 0, 0, SerialRecord(0, 0, 15, 14, 0)},
        {"SE", kWord, 3, 0, 0, {}},
        {"AC0", kWord, 100, 0, 0, SerialRecord(0, 0, 2, 0, 0)}, // the item alone
        {"PAWE10", kBit, 1, 0, 0, SerialRecord(0, 0, 0x8B, 0, 10)},
        {"TSTRT0", kBit, 1, 0, 0, SerialRecord(0, 0, 0x8A, 0, 0)},
        {"127#31@PA1", kWord, 1, 0, 0, SerialRecord(127, 31, 16, 1, 0)},
        {"PA1", kWord, 1, 4, 31, SerialRecord(4, 31, 16, 1, 0)},
        {"32@PA1", kWord, 1, 0, 0, {}},
        {"257@PA1", kWord, 1, 0, 0, {}}, // must not wrap to station 1
        {"PA1", kWord, 1, 0, 32, {}},
        {"128#PA1", kWord, 1, 0, 0, {}},
        {"PA0", kWord, 1, 0, 0, {}},
        {"PA256", kWord, 1, 0, 0, {}},
        {"TSTRT1", kBit, 1, 0, 0, {}},
        {"PA", kWord, 1, 0, 0, {}},
    });
}

TEST_F(ServoJ3Driver, SteppingCountsItemsOfTwoWords)
{
    // The count matters for words only; a bit or a double word moves by one element, which is two
    // items for AN and one for PA. Results may leave the item's range, as PA256 does, so a
    // successful step does not prove the new address valid. A refused address comes back
    // unchanged.
    drvtest::ExpectNextAddrs(M(), {
        {"PA5", kWord, 4, 1, 1, "PA7"},  // (count + 1) / 2 items
        {"AN1", kWord, 3, 1, 1, "AN4"},  // one word an item
        {"AN4", kWord, 3, 1, 1, "AN6"},  // past the end: maximum + 1
        {"AN0", kWord, 1, 0, 1, "ANFFFF"}, // before the start: 65535
        {"AN1", kDword, 9, 1, 1, "AN3"},
        {"PA5", kDword, 9, 1, 1, "PA6"},
        {"S9", kWord, 1, 1, 1, "SA"},
        {"SE", kWord, 1, 1, 1, "SF"},
        {"PA255", kWord, 1, 1, 1, "PA256"},
        {"PAWE10", kBit, 5, 1, 1, "PAWE11"},
        {"TSTRT0", kBit, 1, 0, 1, "TSTRT65535"},
        {"2@PA05", kWord, 1, 1, 1, "2@PA6"},
        {"3#1@PA5", kWord, 1, 1, 1, "3#1@PA6"}, // the port prefix stays
        {"32@PA1", kWord, 1, 1, 0, "32@PA1"},
        {"PA0", kWord, 1, 1, 0, "PA0"},
        {"PA0255", kWord, 1, 1, 0, "PA0255"},
        {"000000000001@PA1", kWord, 1, 1, 1, "000000000001@PA2"},   // 16 characters
        {"0000000000001@PA1", kWord, 1, 1, 0, "0000000000001@PA1"}, // 17
    });
    // Unlike stepping, an offset must land inside the range, and the count applies to each type.
    // PA5 back by 9 words is (9 + 1) / 2 = 5 items, giving 0, below PA's minimum of 1, so it is
    // refused. An offset of 0 is refused as well.
    drvtest::ExpectOffsetAddrs(M(), {
        {"PA5", kWord, 4, 1, 1, "PA7"},
        {"PA5", kWord, 3, 1, 1, "PA7"},
        {"PA5", kWord, 4, 0, 1, "PA3"},
        {"PA5", kWord, 9, 0, 0, "PA5"},
        {"AN1", kWord, 4, 1, 1, "AN5"},
        {"AN1", kWord, 5, 1, 0, "AN1"},
        {"AN1", kDword, 2, 1, 1, "AN5"},
        {"PA5", kDword, 10, 1, 1, "PA15"},
        {"PAWE250", kBit, 5, 1, 1, "PAWE255"},
        {"PAWE250", kBit, 6, 1, 0, "PAWE250"},
        {"PA5", kWord, 0, 1, 0, "PA5"},
    });
}

TEST_F(ServoJ3Driver, RelatedDeviceAndNextAlarm)
{
    // Columns after the type are result, unit factor, element factor and text. The type does not
    // limit the lookup: PA5 asked for as a bit still yields the word item's factors, but with
    // result 0.
    drvtest::ExpectRelated(M(), {
        {"PA5", kWord, 1, 1, 2, "PA5"},
        {"AN3", kWord, 1, 1, 1, "AN3"},
        {"PA5", kBit, 0, 1, 2, "PA5"},       // relates to itself
        {"PAWE5", kBit, 1, 16, 16, "PAWE5"}, // the bit item, not the word item "PA"
        {"SRST0", kWord, 1, 16, 16, "SRST0"},
        {"XX1", kBit, 0, -1, -1, "XX1"},
    });
    // The result tells three cases apart: 1 when the next address is in range, 0 when it is past
    // the end but still written out, and -1 when the given address is refused.
    drvtest::ExpectAlarms(M(), {
        {"PA5", kWord, 1, 16, 1, "PA6"},
        {"PA255", kWord, 1, 16, 0, "PA256"},
        {"AN5", kWord, 1, 16, 0, "AN6"},
        {"TSTRT0", kBit, 1, 16, 0, "TSTRT1"},
        {"PAWE10", kBit, 1, 16, 1, "PAWE11"},
        {"32@PA1", kWord, 1, 16, -1, "32@PA1"},
    });
}

TEST_F(ServoJ3Driver, LongTextsAndNullsStayInsideTheOutputs)
{
    // PA1 is an address the driver accepts elsewhere in these tests, so a refusal here comes from
    // the null and not from the text.
    drvtest::ExpectNullsRefused(M(), "PA1", "PA", "PA1");
    drvtest::ExpectLongTextsBounded(M(), "PA", "1", kWord);
}

} // namespace
