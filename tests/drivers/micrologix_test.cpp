// The MicroLogix driver, loaded from the program folder and driven through its exports.
#include <gtest/gtest.h>

#include "tests/drivers/driver_suite.h"

namespace {

// Puts the MicroLogix driver's exports through tables of addresses and expected answers. An
// address such as N7:10/15 names file 7 of type N, element 10 and bit 15; the tests follow such
// texts through splitting, the range check, the record written for them, and stepping to
// neighbours. The loaded module comes from M(), the drvtest helpers walk the tables, and
// LogixRecord builds the bytes a record must hold. A refusal shows as result 0 in the parse and
// check tables and as an empty vector in the record table.
class MicroLogixDriver : public drvtest::DriverSuite<MicroLogixDriver> {
public:
    // Public, because DriverSuite receives this class as its template argument and a base class
    // can't reach private names of the class derived from it.
    static constexpr const char* kFile = "drv_micrologix.so";
    static constexpr size_t kRecordSize = PLCDRV_SHORT_RECORD_SIZE;
};

// Port, station, code plus sub-element, element, then the bit and the file number (or slot).
std::vector<uint8_t> LogixRecord(uint8_t port, uint8_t station, uint8_t code, uint16_t element, uint8_t bit,
                                 uint8_t file)
{
    // Both values are bytes, so the file number fills the high byte and the bit the low byte
    // without overlap: for L9:0/31 that is 31 | 9 << 8 = 2335, or 0x091F. The shift binds tighter
    // than the |, and the cast loses nothing.
    return drvtest::SerialRecord(port, station, code, element, static_cast<uint16_t>(bit | file << 8));
}

TEST_F(MicroLogixDriver, NamesTablesAndFixedValues)
{
    EXPECT_EQ(M().WordDevices(), std::make_pair(11, std::string("O|I|S2|B|T|C|R|N|F|ST|L|")));
    EXPECT_EQ(M().BitDevices(), std::make_pair(9, std::string("O|I|S2|B|T|C|R|N|L|")));
    // Codes follow the name list from 0x40, but T, C and R take three codes each, for the plain
    // element and its two sub-elements. That puts N at 0x4D rather than 0x47, and gives T4:2.PRE
    // the code 0x45 and T4:2.ACC 0x46 in the record test.
    drvtest::ExpectEntries(M().WordTable(), {{0x40, 1, 1}, {0x41, 1, 1}, {0x42, 1, 1}, {0x43, 1, 1}, {0x4D, 1, 1},
                                             {0x4E, 1, 2}, {0x50, 1, 2}});
    // A bit code is the word code plus 0x80 as long as both lists run alike. The bit list has no F
    // or ST, so L follows N at 0xCE instead of 0xD0; its factors are 32 because its bits run from
    // 0 to 31.
    drvtest::ExpectEntries(M().BitTable(),
                           {{0xC0, 16, 16}, {0xC1, 16, 16}, {0xC2, 16, 16}, {0xC3, 16, 16}, {0xCD, 16, 16}, {0xCE, 32, 32}});
    drvtest::ExpectFixedValues(M(), {"B3:0", "B3:10", 1, {2, 0, 19200, 8, 1, 0, 1}, {30, 30, 14, 14, 2, 0}});
    const auto hmiStation = M().Export<PFN_GetDefHMIStationNr>(PLCDRV_GET_DEF_HMI_STATION_NR);
    // An ASSERT rather than an EXPECT, since the test must stop before it calls through a null
    // pointer.
    ASSERT_NE(hmiStation, nullptr);
    EXPECT_EQ(hmiStation(), 0);
}

// Splitting looks the name up in the list for the requested type, which is why F8:0 parses as a
// word but not as a bit. The rest is copied without judging it; refusing a text like 7:X is left
// to the range check.
TEST_F(MicroLogixDriver, ParseAddressFindsTheFileAndCopiesTheRest)
{
    // Each row gives text, type, default station and result, then the station, device and number
    // texts. T4:2.PRE has no station prefix, so its default of 1 comes back as "1".
    drvtest::ExpectParses(M(), {
        {"B3:0", kWord, 0, 1, "0", "B", "3:0"},
        {"2#5@N7:10/15", kBit, 0, 1, "5", "N", "7:10/15"},
        {"ST9:0", kWord, 0, 1, "0", "ST", "9:0"},
        {"S2:5", kWord, 0, 1, "0", "S2", ":5"},
        {"T4:2.PRE", kWord, 1, 1, "1", "T", "4:2.PRE"},
        {"N7:X", kWord, 0, 1, "0", "N", "7:X"}, // unchecked
        {"F8:0", kBit, 0, 0, nullptr, nullptr, nullptr},
        {"X:0", kWord, 0, 0, nullptr, nullptr, nullptr},
        {"256@B3:0", kWord, 0, 0, nullptr, nullptr, nullptr},
    });
}

// A file number may be left out, equal the type's own default, or lie above the defaults: B takes
// 3, 9 and 255 but not 4, which is T's. Elements end at 255, and bits at 15, or 31 for L. A
// mnemonic such as DN counts only on the whole element, not after .ACC.
TEST_F(MicroLogixDriver, CheckPLCValueRangeReadsTheFileElementGrammar)
{
    drvtest::ExpectChecks(M(), {
        // Files and their default numbers.
        {"B", "3:0", kWord, 1},
        {"B", ":0", kWord, 1},
        {"B", "9:0", kWord, 1},
        {"B", "4:0", kWord, 0},
        {"B", "255:255", kWord, 1},
        {"B", "256:0", kWord, 0},
        {"B", "3:256", kWord, 0},
        {"B", "0003:0", kWord, 0},
        {"B", "3:", kWord, 0},
        {"B", "3", kWord, 0},
        {"N", "7:10", kWord, 1},
        {"N", "8:10", kWord, 0},
        {"S2", ":5", kWord, 1},
        {"S2", "2:5", kWord, 0}, // an explicit file number only from B on
        {"F", "8:0", kWord, 1},
        {"F", ":0", kWord, 1},
        {"ST", ":0", kWord, 0},  // no default file past F
        {"ST", "9:0", kWord, 1},
        {"L", ":0", kWord, 0},
        {"L", "9:0", kWord, 1},
        // Slots of O and I.
        {"O", ":3", kWord, 1},
        {"O", ":1.2", kWord, 1},
        {"O", ":9.2", kWord, 0},
        {"O", "0:1", kWord, 0},
        // Sub-elements, in either case.
        {"T", "4:2.PRE", kWord, 1},
        {"T", "4:2.pre", kWord, 1},
        {"T", "4:2.LEN", kWord, 0},
        {"R", "6:1.POS", kWord, 1},
        {"N", "7:1.PRE", kWord, 0},
        {"T", "4:2/DN", kWord, 0},
        // Bits.
        {"N", "7:10/15", kBit, 1},
        {"N", "7:10/16", kBit, 0},
        {"N", ":10/15", kBit, 1},
        {"N", "7:10/", kBit, 0},
        {"N", "7:10/123", kBit, 0},
        {"N", "7:10", kBit, 0},
        {"L", "9:0/31", kBit, 1},
        {"L", "9:0/32", kBit, 0},
        {"L", ":0/3", kBit, 0},   // no default file for L bits
        {"B", "8:0/1", kBit, 0},  // bit addresses refuse file 8
        {"F", "8:0", kBit, 0},
        {"T", "4:2/DN", kBit, 1},
        {"T", "4:2/CU", kBit, 0}, // a counter's mnemonic
        {"C", "5:0/UA", kBit, 1},
        {"R", "6:0/FD", kBit, 1},
        {"T", "4:2.ACC/3", kBit, 1},
        {"T", "4:2.ACC/DN", kBit, 0},
        {"I", ":0/3", kBit, 1},
        {"I", ":1.0/3", kBit, 1},
        {"O", ":1.2/15", kBit, 1},
    });
}

TEST_F(MicroLogixDriver, GetAddrDataWritesFileElementAndBit)
{
    // Each row gives text, type, count, default port, default station and record. The count is in
    // words or double words and is rounded up to whole elements, the last of which must not pass
    // 255: 13 words from F8:250 need seven elements, 250 to 256, and are refused, while 12 words
    // end exactly at 255.
    drvtest::ExpectRecords(M(), {
        {"B3:0", kWord, 1, 0, 0, LogixRecord(0, 0, 0x43, 0, 0, 3)},
        {"B:0", kWord, 1, 0, 0, LogixRecord(0, 0, 0x43, 0, 0, 3)}, // the same word
        {"B9:0", kWord, 1, 0, 0, LogixRecord(0, 0, 0x43, 0, 0, 9)},
        {"3#2@N7:10", kWord, 1, 0, 0, LogixRecord(3, 2, 0x4D, 10, 0, 7)},
        {"N7:10/15", kBit, 1, 0, 0, LogixRecord(0, 0, 0xCD, 10, 15, 7)},
        {"L9:0/31", kBit, 1, 0, 0, LogixRecord(0, 0, 0xCE, 0, 31, 9)},
        {"T4:2.PRE", kWord, 1, 0, 0, LogixRecord(0, 0, 0x45, 2, 0, 4)},
        {"t4:2.acc", kWord, 1, 0, 0, LogixRecord(0, 0, 0x46, 2, 0, 4)},
        {"R6:1.POS", kWord, 1, 0, 0, LogixRecord(0, 0, 0x4C, 1, 0, 6)},
        {"T4:2/DN", kBit, 1, 0, 0, LogixRecord(0, 0, 0xC4, 2, 13, 4)},
        {"T4:2.ACC/3", kBit, 1, 0, 0, LogixRecord(0, 0, 0xC6, 2, 3, 4)},
        {"C5:0/UA", kBit, 1, 0, 0, LogixRecord(0, 0, 0xC7, 0, 10, 5)},
        {"F8:0", kWord, 1, 0, 0, LogixRecord(0, 0, 0x4E, 0, 0, 8)},
        {"O:3", kWord, 1, 0, 0, LogixRecord(0, 0, 0x40, 3, 0, 0)},
        {"O:1.2", kWord, 1, 0, 0, LogixRecord(0, 0, 0x40, 2, 0, 1)}, // slot 1, word 2
        {"I:0/3", kBit, 1, 0, 0, LogixRecord(0, 0, 0xC1, 0, 3, 1)},  // without a slot: I's default file
        {"I:2.0/3", kBit, 1, 0, 0, LogixRecord(0, 0, 0xC1, 0, 3, 2)},
        {"N7:0", kWord, 1, 127, 255, LogixRecord(127, 255, 0x4D, 0, 0, 7)},
        // Counts: one word an element up to N, two for F and L, 41 words one ST element.
        {"N7:250", kWord, 6, 0, 0, LogixRecord(0, 0, 0x4D, 250, 0, 7)},
        {"N7:250", kWord, 7, 0, 0, {}},
        {"F8:250", kWord, 12, 0, 0, LogixRecord(0, 0, 0x4E, 250, 0, 8)},
        {"F8:250", kWord, 13, 0, 0, {}},
        {"ST9:255", kWord, 41, 0, 0, LogixRecord(0, 0, 0x4F, 255, 0, 9)},
        {"ST9:255", kWord, 42, 0, 0, {}},
        {"ST9:255", kDword, 20, 0, 0, LogixRecord(0, 0, 0x4F, 255, 0, 9)},
        {"ST9:255", kDword, 21, 0, 0, {}},
        {"L9:254", kDword, 2, 0, 0, LogixRecord(0, 0, 0x50, 254, 0, 9)},
        {"L9:254", kDword, 3, 0, 0, {}},
        // Refused.
        {"B4:0", kWord, 1, 0, 0, {}},
        {"N7:10/16", kBit, 1, 0, 0, {}},
        {"F8:0", kBit, 1, 0, 0, {}},
        {"T4:2/CU", kBit, 1, 0, 0, {}},
        {"128#N7:0", kWord, 1, 0, 0, {}},
        {"65663#N7:0", kWord, 1, 0, 0, {}}, // must not wrap to port 127
        {"65537@N7:0", kWord, 1, 0, 0, {}}, // nor to station 1
        {"N7:0", kWord, 1, 0, 256, {}},
        {"N7", kWord, 1, 0, 0, {}},
    });
}

// Word amounts are rounded up to whole elements, so three words from F8:10 move two elements to
// F8:12. A double word step ignores the amount and moves two words, hence N7:12 after an amount of
// 9. Leaving the range still returns 1 with a marker number in the text, so the result alone
// doesn't prove the new address is usable.
TEST_F(MicroLogixDriver, GetNextAddrStepsElementsAndBits)
{
    drvtest::ExpectNextAddrs(M(), {
        {"N7:10", kWord, 3, 1, 1, "N7:13"},
        {"N7:10", kWord, 3, 0, 1, "N7:7"},
        {"N7:254", kWord, 3, 1, 1, "N7:256"},  // past the end: maximum + 1
        {"N7:0", kWord, 1, 0, 1, "N7:65535"},  // before the start: 65535
        {"F8:10", kWord, 3, 1, 1, "F8:12"},    // two words an element
        {"ST9:10", kWord, 41, 1, 1, "ST9:11"}, // 41 words an element
        {"ST9:10", kWord, 42, 1, 1, "ST9:12"},
        {"N7:10", kDword, 9, 1, 1, "N7:12"},
        {"F8:10", kDword, 9, 1, 1, "F8:11"},
        {"T4:2.PRE", kWord, 1, 1, 1, "T4:3.PRE"},
        {"O:1.2", kWord, 1, 1, 1, "O:1.3"},
        {"2@B3:0", kWord, 1, 1, 1, "2@B3:1"},
        {"N7:10/15", kBit, 1, 1, 1, "N7:11/0"},
        {"N7:10/0", kBit, 1, 0, 1, "N7:9/15"},
        {"N7:255/15", kBit, 1, 1, 1, "N7:256/0"},
        {"N7:0/0", kBit, 1, 0, 1, "N7:65535/0"},
        {"L9:0/31", kBit, 1, 1, 1, "L9:1/0"},
        {"T4:2/DN", kBit, 1, 1, 1, "T4:3/DN"}, // a mnemonic stays
        {"T4:2.ACC/3", kBit, 1, 1, 1, "T4:2.ACC/4"},
        {"I:1.0/3", kBit, 1, 1, 1, "I:1.0/4"},
        {"N7:10/16", kBit, 1, 1, 0, "N7:10/16"},
        {"N7:10", kBit, 1, 1, 0, "N7:10"},
        {"N7:10/3", kWord, 1, 1, 0, "N7:10/3"},
        {"N7:1000", kWord, 1, 1, 0, "N7:1000"},
        {"T4:2.PR", kWord, 1, 1, 0, "T4:2.PR"},
        {"N7", kWord, 1, 1, 0, "N7"},
        {"@N7:0", kWord, 1, 1, 0, "@N7:0"},
        {"000000000000001@N7:0", kWord, 1, 1, 1, "000000000000001@N7:1"},   // 20 characters
        {"0000000000000001@N7:0", kWord, 1, 1, 0, "0000000000000001@N7:0"}, // 21
    });
}

// Here the whole offset counts, also for double words: 5 of them from N7:10 are ten words, giving
// N7:20. Bits carry into the element, so L9:0/30 plus 5 is bit 35, which is element 1, bit 3. A
// move out of range or by 0 returns 0 and leaves the text as it was, unlike GetNextAddr.
TEST_F(MicroLogixDriver, GetOffsetAddrMovesElementsAndBits)
{
    drvtest::ExpectOffsetAddrs(M(), {
        {"N7:10", kWord, 5, 1, 1, "N7:15"},
        {"N7:250", kWord, 6, 1, 0, "N7:250"},
        {"F8:10", kWord, 5, 1, 1, "F8:13"},
        {"ST9:10", kWord, 41, 1, 1, "ST9:11"},
        {"ST9:10", kDword, 21, 1, 1, "ST9:12"},
        {"N7:10", kDword, 5, 1, 1, "N7:20"},
        {"F8:10", kDword, 5, 1, 1, "F8:15"},
        {"N7:10/15", kBit, 1, 1, 1, "N7:11/0"},
        {"L9:0/30", kBit, 5, 1, 1, "L9:1/3"},
        {"N7:0/2", kBit, 3, 0, 0, "N7:0/2"},
        {"N7:255/15", kBit, 1, 1, 0, "N7:255/15"},
        {"T4:2/DN", kBit, 3, 1, 1, "T4:5/DN"},
        {"N7:10", kWord, 0, 1, 0, "N7:10"},
    });
}

TEST_F(MicroLogixDriver, RelatedDeviceAndNextAlarm)
{
    // After text and type come the result, the two factors and the related address. F and ST have
    // no bit form, so they answer 0 with their own word factors; an unknown name gives -1 for
    // both.
    drvtest::ExpectRelated(M(), {
        {"N7:10", kBit, 1, 16, 16, "N7:10/0"}, // a word asked for as a bit: its bit 0
        {"2@B3:1", kBit, 1, 16, 16, "2@B3:1/0"},
        {"L9:0", kBit, 1, 32, 32, "L9:0/0"},
        {"F8:0", kBit, 0, 1, 2, "F8:0"},
        {"ST9:0", kBit, 0, 1, 41, "ST9:0"},
        {"N7:10", kWord, 1, 1, 1, "N7:10"},
        {"X:0", kBit, 0, -1, -1, "X:0"},
    });
    // Result 1 means the stepped address is in range, 0 that the step left the range, and -1 that
    // the text could not be stepped at all.
    drvtest::ExpectAlarms(M(), {
        {"N7:10", kWord, 1, 20, 1, "N7:11"},
        {"N7:255", kWord, 1, 20, 0, "N7:256"},
        {"N7:10/15", kBit, 1, 20, 1, "N7:11/0"},
        {"T4:2/DN", kBit, 1, 20, 1, "T4:3/DN"},
        {"N7:10/16", kBit, 1, 20, -1, "N7:10/16"},
    });
}

TEST_F(MicroLogixDriver, LongTextsAndNullsStayInsideTheOutputs)
{
    // N7:1 is a valid address without any port or station prefix, so a refusal can't be blamed on
    // the text.
    drvtest::ExpectNullsRefused(M(), "N7:1", "N", "N7:1");
    drvtest::ExpectLongTextsBounded(M(), "N", "7:1", kWord);
}

} // namespace
