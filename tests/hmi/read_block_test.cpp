/*
 * Checks how the addresses of items are grouped into block reads and where each item then finds
 * its data. The helpers build controller tables and address records by hand; BuildReadBlocks turns
 * them into word and bit blocks, and PlaceAddress looks an item up in that plan with the same
 * tables. Blocks and places are compared as short texts, so a wrong start, length or offset shows
 * directly in the failure. The last two tests cover the request made from a block and the length
 * of a run for each data type.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hmi/read_block.h"

namespace {

constexpr std::array<uint8_t, 5> kQOptimize = {64, 32, 11, 11, 2};

ControllerTables Serial(uint32_t port, std::vector<DeviceTableEntry> words, std::vector<DeviceTableEntry> bits = {},
                        std::array<uint8_t, 5> optimize = kQOptimize)
{
    ControllerTables t;
    t.portNr = port;
    t.words = std::move(words);
    t.bits = std::move(bits);
    t.optimize = optimize;
    return t;
}

// A serial driver's 7-byte record for a word item.
AddressUse Word(uint16_t address, uint16_t count = 1, uint8_t typePlusOne = 2, uint8_t code = 0x00, uint8_t port = 0,
                uint8_t station = 1)
{
    // The address goes in low byte first. The port byte counts from 0 while portNr counts from 1,
    // so the default 0 belongs to a controller on port 1.
    AddressUse use;
    use.record = {port, station, code, static_cast<uint8_t>(address), static_cast<uint8_t>(address >> 8), 0, 0};
    use.typePlusOne = typePlusOne;
    use.count = count;
    return use;
}

// A single bit; for a code with bit 6 set the bit is one byte and the extension the next.
AddressUse Bit(uint8_t code, uint16_t address, uint16_t bit, uint8_t ext = 0, uint16_t count = 1)
{
    AddressUse use = Word(address, count, 1, code);
    if (code & 0x40) {
        // Bit(0xC3, 4, 1, 9) ends in the bytes 1, 9. With bit 6 clear, as in 0x81, both bytes hold
        // the bit number and ext is ignored.
        use.record[5] = static_cast<uint8_t>(bit);
        use.record[6] = ext;
    } else {
        use.record[5] = static_cast<uint8_t>(bit);
        use.record[6] = static_cast<uint8_t>(bit >> 8);
    }
    return use;
}

// The pointers refer into the caller's vector, which must stay alive and unchanged in size while
// they are used.
std::vector<const AddressUse*> Pointers(const std::vector<AddressUse>& uses)
{
    std::vector<const AddressUse*> out;
    for (const auto& u : uses)
        out.push_back(&u);
    return out;
}

std::vector<AddressUse> Singles(uint16_t first, uint16_t last)
{
    std::vector<AddressUse> uses;
    // The counter is wider than the addresses so that a last of 65535 ends the loop; a 16-bit one
    // would wrap to 0 and go on.
    for (uint32_t a = first; a <= last; ++a)
        uses.push_back(Word(static_cast<uint16_t>(a)));
    return uses;
}

// "start+length@offset" of each block.
std::string Summary(const std::vector<ReadBlock>& blocks)
{
    std::string s;
    for (const auto& b : blocks)
        (s.empty() ? s : s.append(1, ' '))
            .append(std::to_string(b.start))
            .append(1, '+')
            .append(std::to_string(b.length))
            .append(1, '@')
            .append(std::to_string(b.offset));
    return s;
}

// A word place reads bf and the word offset, low byte first. A bit place starts with ff and ends
// with the bit number.
std::string PlaceOf(const ReadBlockPlan& plan, const std::vector<ControllerTables>& tables, const AddressUse& use)
{
    const auto place = PlaceAddress(plan, tables, use);
    return place ? PlaceText(*place) : "none";
}

const std::vector<ControllerTables> kWordDevice = {Serial(1, {{0x00, 1, 1}})};

TEST(ReadBlocks, WordRunsFollowTheWindowAndTheLimitSwitch)
{
    // The order matters: the lookups at the end of the test use index 10 for the double word and
    // index 11 for D112.
    std::vector<AddressUse> withDouble = Singles(100, 109);
    withDouble.push_back(Word(110, 1, 3)); // a double word: D110-D111
    for (auto& u : Singles(112, 115))
        withDouble.push_back(u);
    struct Case {
        const char* name;
        std::vector<AddressUse> uses;
        int optLimit;
        const char* blocks;
    } cases[] = {
        {"gaps inside the window", {Word(100), Word(101), Word(105), Word(112)}, 0, "100+6@0 112+1@6"},
        {"a contiguous run goes on past the window", Singles(100, 130), 0, "100+31@0"},
        {"the limit stops single words at the window", Singles(100, 115), 1, "100+11@0 111+5@11"},
        {"the limit lets a double word finish", withDouble, 1, "100+12@0 112+4@12"},
        {"a gap at the window's edge ends the run", {Word(100), Word(109), Word(111), Word(112)}, 0,
         "100+10@0 111+2@10"},
        {"shared words count once", {Word(100, 4), Word(102, 4)}, 0, "100+6@0"},
    };
    // The window here is 11 words, D100 to D110 for a run from D100. D112 lies outside it and does
    // not adjoin D105, so it opens a new block. With the limit on, single words split after D110,
    // but the double word that starts there still brings in D111, giving 12 words.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ReadBlockPlan plan = BuildReadBlocks(kWordDevice, Pointers(c.uses), c.optLimit);
        EXPECT_EQ(Summary(plan.wordBlocks), c.blocks);
        EXPECT_TRUE(plan.bitBlocks.empty());
    }

    const ReadBlockPlan plan = BuildReadBlocks(kWordDevice, Pointers(withDouble), 1);
    // Offsets run on across the blocks: D110 is word 10, and D112 is word 12 although it is the
    // first word of its own block.
    EXPECT_EQ(PlaceOf(plan, kWordDevice, withDouble[10]), "bf0a00"); // the double word at D110
    EXPECT_EQ(PlaceOf(plan, kWordDevice, withDouble[11]), "bf0c00"); // D112, first of block two
}

TEST(ReadBlocks, ABlockEndsAt255WordsAndAnItemAcrossTheCutIsNotPlaced)
{
    const std::vector<AddressUse> run = Singles(0, 299);
    const ReadBlockPlan plan = BuildReadBlocks(kWordDevice, Pointers(run), 0);
    EXPECT_EQ(Summary(plan.wordBlocks), "0+255@0 255+45@255");
    // Places past word 255 need both bytes of the offset.
    EXPECT_EQ(PlaceOf(plan, kWordDevice, run[280]), "bf1801");
    EXPECT_EQ(PlaceOf(plan, kWordDevice, run[254]), "bffe00");

    std::vector<AddressUse> straddling = Singles(0, 253);
    straddling.push_back(Word(254, 4)); // D254-D257 runs over the cut
    const ReadBlockPlan cut = BuildReadBlocks(kWordDevice, Pointers(straddling), 0);
    // 258 words are cut after D254, so the last item has one word in the first block and three in
    // the second, and neither holds it whole.
    EXPECT_EQ(Summary(cut.wordBlocks), "0+255@0 255+3@255");
    EXPECT_EQ(PlaceOf(cut, kWordDevice, straddling.back()), "none");
    EXPECT_EQ(PlaceOf(cut, kWordDevice, straddling[253]), "bffd00");

    // Elements of two words: the 255-word cap holds 127 of them.
    const std::vector<ControllerTables> pairs = {Serial(1, {{0x4E, 1, 2}})};
    std::vector<AddressUse> elements;
    for (uint16_t e = 0; e < 130; ++e)
        elements.push_back(Word(e, 2, 2, 0x4E));
    // Starts count elements but lengths count words. 127 elements take 254 words and one more
    // would make 256, so the other 3 elements form a block of 6 words.
    EXPECT_EQ(Summary(BuildReadBlocks(pairs, Pointers(elements), 0).wordBlocks), "0+254@0 127+6@254");
}

TEST(ReadBlocks, ElementsOfTwoWordsArePlacedByElement)
{
    const std::vector<ControllerTables> tables = {Serial(1, {{0x4E, 1, 2}})};
    const std::vector<AddressUse> uses = {Word(3, 2, 2, 0x4E), Word(4, 4, 2, 0x4E), Word(40, 1, 2, 0x4E)};
    const ReadBlockPlan plan = BuildReadBlocks(tables, Pointers(uses), 0);
    // Element 40 is asked for one word but is read whole, hence length 2. Element 4 lies one
    // element after the start, which makes its offset 2 words.
    EXPECT_EQ(Summary(plan.wordBlocks), "3+6@0 40+2@6");
    EXPECT_EQ(PlaceOf(plan, tables, uses[0]), "bf0000");
    EXPECT_EQ(PlaceOf(plan, tables, uses[1]), "bf0200");
    EXPECT_EQ(PlaceOf(plan, tables, uses[2]), "bf0600");
}

TEST(ReadBlocks, SingleBitsShareWordsOfBitBlocks)
{
    const std::vector<ControllerTables> tables = {
        Serial(1, {}, {{0x81, 16, 16}, {0x82, 16, 0}, {0xC3, 16, 16}})};
    const std::vector<AddressUse> uses = {
        Bit(0x81, 10, 3), Bit(0x81, 10, 15), Bit(0x81, 11, 0), Bit(0x81, 30, 1),
        Bit(0x81, 12, 0, 0, 2),            // two bits: no block, a request of its own
        Bit(0x82, 5, 2),                   // a device without holding-word width
        Bit(0xC3, 4, 1, 9), Bit(0xC3, 4, 1, 10), // the same bit of two files
    };
    const ReadBlockPlan plan = BuildReadBlocks(tables, Pointers(uses), 0);
    EXPECT_TRUE(plan.wordBlocks.empty());
    // Stops the test on a wrong count, because the checks below index up to block 4.
    ASSERT_EQ(plan.bitBlocks.size(), 5u);
    EXPECT_EQ(Summary(plan.bitBlocks), "10+2@0 30+1@2 0+1@3 4+1@4 4+1@5");
    // Address 5 times 16 bits gives 80, with the start left at 0; the bit within the word, 2,
    // appears only in the place.
    EXPECT_EQ(plan.bitBlocks[2].bitField, 80);      // no width: the position in the bit field
    EXPECT_EQ(plan.bitBlocks[3].bitField, 0x0900);  // extension byte 9 in the high byte
    EXPECT_EQ(plan.bitBlocks[4].bitField, 0x0A00);

    const char* places[] = {"ff000003", "ff00000f", "ff010000", "ff020001", "none", "ff030002", "ff040001",
                            "ff050001"};
    for (size_t i = 0; i < uses.size(); ++i)
        EXPECT_EQ(PlaceOf(plan, tables, uses[i]), places[i]) << i;
}

TEST(ReadBlocks, OnlySerialControllersWithTablesGetBlocks)
{
    const std::vector<DeviceTableEntry> words = {{0x00, 1, 1}};
    AddressUse network = Word(100);
    network.record = {0x71, 0, 0, 0, 0, 0, 0, 0x00, 0, 100, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    AddressUse internal = Word(100);
    // Only the first byte differs from a record that would be grouped, and below only the valid
    // flag does, so each case tests a single cause.
    internal.record[0] = 0x84;
    AddressUse invalid = Word(100);
    invalid.valid = false;
    struct Case {
        const char* name;
        std::vector<ControllerTables> tables;
        AddressUse use;
        bool grouped;
    } cases[] = {
        {"serial port 1", {Serial(1, words)}, Word(100), true},
        {"serial port 2 by its port byte", {Serial(2, words)}, Word(100, 1, 2, 0x00, 1), true},
        {"no controller on the record's port", {Serial(2, words)}, Word(100), false},
        {"a network controller's record", {Serial(1, words), Serial(1025, words)}, network, false},
        {"the HMI's own memory", {Serial(1, words)}, internal, false},
        {"a record that could not be had", {Serial(1, words)}, invalid, false},
        {"the port's first controller has no tables", {Serial(1, {}), Serial(1, words)}, Word(100), false},
        {"a port past the serial ones", {Serial(4, words)}, Word(100, 1, 2, 0x00, 3), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The first controller on a port decides, even if a later one on that port has tables.
        // Port byte 3 stays ungrouped although a controller with tables sits on port 4.
        const ReadBlockPlan plan = BuildReadBlocks(c.tables, {&c.use}, 0);
        EXPECT_EQ(plan.wordBlocks.size(), c.grouped ? 1u : 0u);
        EXPECT_EQ(PlaceAddress(plan, c.tables, c.use).has_value(), c.grouped);
    }
}

TEST(ReadBlocks, ItemsOfAnotherKindAreNotPlacedInWordBlocks)
{
    const std::vector<AddressUse> uses = {Word(100), Word(101)};
    const ReadBlockPlan plan = BuildReadBlocks(kWordDevice, Pointers(uses), 0);
    // A bit item on a word device reads alone; so does an address no block starts at.
    EXPECT_EQ(PlaceOf(plan, kWordDevice, Word(101, 1, 1)), "none");
    EXPECT_EQ(PlaceOf(plan, kWordDevice, Word(101, 1, 2, 0x00, 0, 2)), "none"); // another station
    // Same address with the matching type and station: it is found by its values, since this
    // object was not among those the plan was built from.
    EXPECT_EQ(PlaceOf(plan, kWordDevice, Word(101)), "bf0100");
}

TEST(ReadBlocks, BlockRequestBytes)
{
    ReadBlock block;
    block.port = 1;
    block.station = 2;
    block.code = 0x43;
    block.start = 0x0164;
    block.bitField = 0x0900;
    block.length = 6;
    block.offset = 4;
    const tagRpcCache request = MakeBlockRequest(block);
    EXPECT_EQ(request.header.magic, kRpcMagic);
    EXPECT_EQ(request.header.command, kRpcReadBlock);
    EXPECT_EQ(request.header.status, 0u);
    EXPECT_EQ(request.header.param1, 12u);
    EXPECT_EQ(request.header.param2, 0u);
    EXPECT_EQ(request.header.length, 29u);
    // Start 0x0164 appears as 64 01 and bit field 0x0900 as 00 09, low byte first, and the 6 words
    // at byte 23. The header asks for 12 bytes, two per word. The block's offset stays out of the
    // packet and is kept beside it.
    const std::array<uint8_t, 29> golden = {0x01, 0x02, 0x43, 0x64, 0x01, 0x00, 0x09, 0, 0, 0, 0, 0, 0, 0, 0,
                                            0,    0,    0,    0,    0,    0x02, 0,    0, 6, 0, 0, 0, 0, 0};
    EXPECT_EQ(request.packet, golden);
    EXPECT_EQ(request.offset, 4u);
    EXPECT_EQ(request.words, 6u);
}

TEST(ReadBlocks, RunLengthsByDataType)
{
    struct Case {
        uint8_t typePlusOne;
        uint32_t count;
        uint8_t w;
        uint32_t keys;
    } cases[] = {
        {1, 1, 1, 0}, {2, 3, 1, 3}, {2, 3, 2, 2}, {4, 5, 2, 3}, {3, 2, 1, 4},
        {3, 1, 2, 1}, {5, 3, 1, 2}, {5, 5, 2, 2}, {2, 4, 0, 4}, {6, 4, 1, 0},
    };
    // The items are turned into words, then into elements of w words, rounding up both times. For
    // type 5, two items share a word: 5 items take 3 words, which is 2 elements of two words. Type
    // 3 takes two words per item, a w of 0 works like 1, and types 1 and 6 give 0.
    for (const auto& c : cases)
        EXPECT_EQ(WordRunLength(c.typePlusOne, c.count, c.w), c.keys)
            << int(c.typePlusOne) << " " << c.count << " " << int(c.w);
}

} // namespace
