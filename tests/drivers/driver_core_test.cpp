// Pieces of the shared driver core that the serial drivers build on, and the header from C.
#include <gtest/gtest.h>

#include "drivers/core/address_record.h"
#include "drivers/core/address_stepping.h"
#include "drivers/core/driver_text.h"
#include "drivers/core/serial_address.h"
#include "tests/drivers/driver_module.h"

// Declared with C linkage so that the names match functions compiled as C. They let the driver
// header be tried from that language.
extern "C" int PlcDriverHeaderEntrySize(void);
extern "C" int PlcDriverHeaderParse(void* fn, const char* text, char* station, char* device, char* number);

namespace {

TEST(DriverCore, SerialPrefixIsAPortFrom0To127)
{
    // An empty port means that the text must be refused; rest is what remains for the address
    // parser after the prefix.
    struct Case {
        const char* text;
        int defaultPort;
        std::optional<int> port;
        const char* rest;
    };
    // Without digits before the "#" there is no prefix, so "#D0" keeps its sign and takes the
    // default port. The default must itself lie in 0 to 127, as the cases with 128 and -1 show.
    const Case cases[] = {
        {"3#1@D0", 0, 3, "1@D0"},       {"127#D0", 0, 127, "D0"},  {"D0", 5, 5, "D0"},
        {"#D0", 5, 5, "#D0"},           {"128#D0", 0, {}, ""},     {"65539#D0", 0, {}, ""}, // no 8-bit wrap to 3
        {"1:0#D0", 0, {}, ""},          {"x#D0", 0, {}, ""},       {"D0", 128, {}, ""},
        {"D0", -1, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto p = plcdrv::SplitSerialPrefix(c.text, c.defaultPort);
        // Both sides must agree on whether there is a port before either is dereferenced.
        ASSERT_EQ(p.has_value(), c.port.has_value());
        if (p) {
            EXPECT_EQ(p->port, *c.port);
            EXPECT_EQ(p->rest, c.rest);
        }
    }
}

TEST(DriverCore, ShortRecordIsSevenLittleEndianBytes)
{
    // One byte longer than the record: the filler EE must still stand in the eighth place, which
    // shows that nothing is written past the seventh.
    unsigned char record[PLCDRV_SHORT_RECORD_SIZE + 1];
    std::fill(std::begin(record), std::end(record), 0xEE);
    // 0x1234 is stored low byte first, as 34 12.
    plcdrv::WriteShortRecord(record, {3, 1, 0x4D, 0x1234, {0xFF, 0xFF}});
    EXPECT_EQ(std::vector<uint8_t>(record, record + 8), (std::vector<uint8_t>{3, 1, 0x4D, 0x34, 0x12, 0xFF, 0xFF, 0xEE}));
}

TEST(DriverCore, StepsPastTheEndsAndThroughWordBits)
{
    using plcdrv::PastEnd;
    // The arguments are the number, its lowest and highest value, the step, the direction and what
    // to do past the top and past the bottom. Stepping up from 255 gives 256, and stepping down
    // from 0 gives the mark FFFF.
    EXPECT_EQ(plcdrv::StepNumber(255, 0, 255, 1, true, PastEnd::MaxPlusOne, PastEnd::Mark0xFFFF), 256u);
    EXPECT_EQ(plcdrv::StepNumber(0, 0, 255, 1, false, PastEnd::MaxPlusOne, PastEnd::Mark0xFFFF), 0xFFFFu);
    // 9990 + 10 is one past 9999 and fails, while 9989 + 10 lands on the limit and is allowed.
    EXPECT_EQ(plcdrv::StepNumber(9990, 0, 9999, 10, true, PastEnd::Fail, PastEnd::Fail), std::nullopt);
    EXPECT_EQ(plcdrv::StepNumber(9989, 0, 9999, 10, true, PastEnd::Fail, PastEnd::Fail), 9999u);
    EXPECT_EQ(plcdrv::StepNumber(5, 1, 12, 1, true, PastEnd::Fail, PastEnd::Fail), 6u);
    EXPECT_EQ(plcdrv::StepNumber(0, 1, 12, 1, true, PastEnd::Fail, PastEnd::Fail), std::nullopt); // outside

    // Bit 30 plus 5 is 35, which in a 32-bit word carries into the next one: word 11, bit 3.
    const auto moved = plcdrv::MoveWordBit({10, 30}, 32, 5, true, 0, 255);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->word, 11u);
    EXPECT_EQ(moved->bit, 3u);
    // Three bits back from bit 2 of word 0 would fall below the lowest word.
    EXPECT_EQ(plcdrv::MoveWordBit({0, 2}, 16, 3, false, 0, 255), std::nullopt);
    EXPECT_EQ(plcdrv::MoveWordBit({0, 16}, 16, 1, true, 0, 255), std::nullopt); // bit outside the word

    // One bit at a time, marking the ends as the stepping exports do.
    const auto step = [](uint64_t word, uint64_t bit, bool forward) {
        // Turns a missing result into 99999, a value that can't be mistaken for the end marks 256
        // and 0xFFFF.
        const auto to = plcdrv::StepWordBit({word, bit}, 0, 15, 0, 255, forward);
        return to ? std::make_pair(to->word, to->bit) : std::make_pair(uint64_t{99999}, uint64_t{99999});
    };
    EXPECT_EQ(step(10, 3, true), std::make_pair(uint64_t{10}, uint64_t{4}));
    EXPECT_EQ(step(10, 15, true), std::make_pair(uint64_t{11}, uint64_t{0}));
    EXPECT_EQ(step(255, 15, true), std::make_pair(uint64_t{256}, uint64_t{0}));
    EXPECT_EQ(step(10, 0, false), std::make_pair(uint64_t{9}, uint64_t{15}));
    // Below the first bit the word becomes the mark FFFF with bit 0, not bit 15 as in an ordinary
    // step back.
    EXPECT_EQ(step(0, 0, false), std::make_pair(uint64_t{0xFFFF}, uint64_t{0}));
    EXPECT_EQ(step(256, 0, true), std::make_pair(uint64_t{99999}, uint64_t{99999})); // outside

    // The last element counts, not the one after it: 9990 with 10 elements ends at 9999 and fits.
    // A count of zero or less fits whatever the start.
    EXPECT_TRUE(plcdrv::ElementsFit(9990, 10, 9999));
    EXPECT_FALSE(plcdrv::ElementsFit(9990, 11, 9999));
    EXPECT_TRUE(plcdrv::ElementsFit(9999, 0, 9999));
    EXPECT_TRUE(plcdrv::ElementsFit(20000, -3, 9999)); // nothing to fit
    EXPECT_FALSE(plcdrv::ElementsFit(10000, 1, 9999));
}

TEST(DriverCore, RelatedWordAsBitTakesTheSuffixAndTheRelatedName)
{
    const plcdrv::RELATEDDEVICE table[] = {
        {"D", 0x00, 0x80, 2, 1, 1, ".0"},
        {"O", 0x81, 0x01, 1, 16, 16, ".0"},
        {"I", 0x82, 0x82, -1, 16, 0, nullptr},
    };
    unsigned char unit = 0, element = 0;
    char out[PLCDRV_ADDRESS_TEXT_SIZE];
    EXPECT_EQ(plcdrv::RelateDevice(table, "2@D100", PLCDRV_TYPE_BIT, &unit, &element, out), 1);
    EXPECT_STREQ(out, "2@I100.0");
    EXPECT_EQ(unit, 16);
    EXPECT_EQ(element, 0);
    EXPECT_EQ(plcdrv::RelateDevice(table, "O12", PLCDRV_TYPE_BIT, &unit, &element, out), 1);
    EXPECT_STREQ(out, "O12"); // bit entries keep their name and take no suffix
}

TEST(DriverCore, StepStationReadsDigitsAtFullWidth)
{
    using plcdrv::StationDigits;
    // The result is the position where the device begins: 0 without a station and 3 after "12@". A
    // station sign with no digits before it is refused.
    EXPECT_EQ(plcdrv::StepStationEnd("D-0", StationDigits::Decimal, 255), 0u);
    EXPECT_EQ(plcdrv::StepStationEnd("12@D-0", StationDigits::Decimal, 255), 3u);
    EXPECT_EQ(plcdrv::StepStationEnd("@D-0", StationDigits::Decimal, 255), std::nullopt);
    // 65548 is 65536 + 12, so reading it into 16 bits would turn it into station 12; it must be
    // compared with the limit at full width.
    EXPECT_EQ(plcdrv::StepStationEnd("65548@D-0", StationDigits::Decimal, 255), std::nullopt);
    EXPECT_EQ(plcdrv::StepStationEnd("1A@D-0", StationDigits::Decimal, 255), std::nullopt);
    // The same text is refused with decimal digits but accepted here, where letters count as
    // station digits.
    EXPECT_EQ(plcdrv::StepStationEnd("1A@D-0", StationDigits::HexReadAsDecimal, 255), 3u);
    EXPECT_EQ(plcdrv::StepStationEnd("32@PA1", StationDigits::Decimal, 31), std::nullopt);
}

TEST(DriverCore, HeaderWorksFromC)
{
    // The size as the C compiler sees it must match the layout of the entries.
    EXPECT_EQ(PlcDriverHeaderEntrySize(), 12);
    drvtest::DriverModule module("drv_q_ethernet.so");
    // The symbol lookup below needs a loaded module, so the test stops with the loader's message
    // otherwise.
    ASSERT_TRUE(module.Loaded()) << module.Error();
    char station[PLCDRV_STATION_TEXT_SIZE], device[PLCDRV_DEVICE_TEXT_SIZE], number[PLCDRV_NUMBER_TEXT_SIZE];
    // The C function receives the driver's parse entry as a plain pointer and splits "5@D-10" into
    // station, device and number; the dash stays with the device.
    EXPECT_EQ(PlcDriverHeaderParse(module.Symbol(PLCDRV_PARSE_ADDRESS), "5@D-10", station, device, number), 1);
    EXPECT_STREQ(station, "5");
    EXPECT_STREQ(device, "D-");
    EXPECT_STREQ(number, "10");
}

} // namespace
