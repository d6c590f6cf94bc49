// Recipe data and recipe files: the text writers, the block reader, the converters back to
// binary, the layout readers and the recognition of a file.
#include <gtest/gtest.h>

#include <limits>

#include "linkages/transfer/recipe_data.h"
#include "linkages/transfer/recipe_file.h"
#include "linkages/transfer/recipe_items.h"
#include "tests/linkages/transfer/recipe_test_support.h"
#include "tests/support/test_support.h"

using namespace recipetest;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// One row: u16 unsigned, u32 hex, s32 signed, float (2 decimals), 4-word text.
std::vector<Column> MixedColumns()
{
    // The widths are 1 + 2 + 2 + 2 + 4 = 11 words, so a row takes 22 bytes. MixedRow must append
    // its values in this same order and with these sizes, since nothing here ties the two
    // together.
    return {{2, 1, 0, 0}, {3, 2, 7, 0}, {1, 2, 0, 0}, {5, 2, 0, 2}, {8, 4, 1, 0}};
}

// Builds the raw bytes of one row for MixedColumns: 2 + 4 + 4 + 4 + 8 = 22 bytes with no gaps. The
// float goes in as its bit pattern, not as a converted number.
std::vector<uint8_t> MixedRow(uint16_t a, uint32_t hex, int32_t s, float f, const std::string& text)
{
    std::vector<uint8_t> row;
    U16(row, a);
    U32(row, hex);
    U32(row, static_cast<uint32_t>(s));
    U32(row, FloatBits(f));
    // The text column is four words wide, so the text always fills 8 bytes: "AB" gets six zero
    // bytes, and a text of more than 8 characters would be cut.
    std::string padded = text;
    padded.resize(8, '\0');
    row.insert(row.end(), padded.begin(), padded.end());
    return row;
}

// Two rows that differ only in the texts the caller gives. The numbers sit at the edges of their
// kinds, such as 65535, 2147483647 and a hex value with its top bit set, so a wrong sign or width
// shows up.
std::vector<uint8_t> MixedTable(const std::string& text1, const std::string& text2)
{
    return TableEnhanced(MixedColumns(), 2,
                         Concat(MixedRow(65535, 255, -7, 1.5f, text1), MixedRow(1, 0xDEADBEEF, 2147483647, -0.25f, text2)));
}

} // namespace

TEST(RecipeCsv, SixteenBitTextHasTheHeaderLinesAndATrailingSeparatorPerRow)
{
    std::string text;
    ASSERT_TRUE(FormatRecipe16Csv(Table16(3, 2, {1, 2, 65535, 4, 5, 6}), ',', text));
    // The size line gives three values per row and two rows. The six values are therefore split
    // after the third, and both the size line and the rows end in a separator.
    EXPECT_EQ(text, "RCP16-1.0,,,,\r\n\"3\",\"2\",\r\n\"1\",\"2\",\"65535\",\r\n\"4\",\"5\",\"6\",\r\n");
}

TEST(RecipeCsv, ThirtyTwoBitTextPrintsEachKind)
{
    std::string text;
    // Three tables, one per kind of value: reals (1), signed (2) and unsigned (3). Only the reals
    // are padded to the width of 8, so 1.5 with two decimals prints as four spaces and 1.50. The
    // unsigned value prints its ten digits in full although its table says 5.
    const auto data = Concat(Table32(2, 1, 8, 2, 1, {FloatBits(1.5f), FloatBits(-12.25f)}),
                             Concat(Table32(1, 1, 5, 1, 2, {static_cast<uint32_t>(-3)}),
                                    Table32(1, 1, 5, 1, 3, {4294967295u})));
    ASSERT_TRUE(FormatRecipe32Csv(data, ';', text));
    EXPECT_EQ(text, "RCP32-1.0\r\n"
                    "\"2\";\"1\";\"8\";\"2\";\"1\"\r\n\"    1.50\";\"  -12.25\";\r\n\r\n"
                    "\"1\";\"1\";\"5\";\"1\";\"2\"\r\n\"-3\";\r\n\r\n"
                    "\"1\";\"1\";\"5\";\"1\";\"3\"\r\n\"4294967295\";\r\n\r\n");
}

TEST(RecipeCsv, EnhancedTextPrintsColumnsByFormat)
{
    std::string text;
    // The hex column prints 255 as FF without leading zeros, the real follows its column's two
    // decimals, and the zero bytes that pad "AB" to 8 bytes do not reach the text.
    ASSERT_TRUE(FormatEnhancedRecipeCsv(TableEnhanced(MixedColumns(), 1, MixedRow(65535, 255, -7, 1.5f, "AB")), ',', text));
    EXPECT_EQ(text, "ENRCP-1.0\r\n\"5\",\"1\"\r\n"
                    "\"2\",\"1\",\"0\",\"0\"\r\n\"3\",\"2\",\"7\",\"0\"\r\n\"1\",\"2\",\"0\",\"0\"\r\n"
                    "\"5\",\"2\",\"0\",\"2\"\r\n\"8\",\"4\",\"1\",\"0\"\r\n"
                    "\"65535\",\"FF\",\"-7\",\"1.50\",\"AB\"\r\n\r\n");
}

TEST(RecipeCsv, WritersRefuseDataShorterThanTheirHeadersAndUnknownTypes)
{
    std::string text;
    // The header promises 3 x 2 = 6 values and only three follow. The 32-bit table below lacks one
    // of its four values, and the enhanced one lacks only its last byte, so a single missing byte
    // must be enough to refuse.
    auto short16 = Table16(3, 2, {1, 2, 3});
    EXPECT_FALSE(FormatRecipe16Csv(short16, ',', text));
    auto short32 = Table32(2, 2, 8, 2, 1, {1, 2, 3});
    EXPECT_FALSE(FormatRecipe32Csv(short32, ',', text));
    auto enhanced = MixedTable("A", "B");
    enhanced.resize(enhanced.size() - 1);
    EXPECT_FALSE(FormatEnhancedRecipeCsv(enhanced, ',', text));

    TempDir dir;
    WriteFile(dir / "in.rcp", Text(Table16(1, 1, {5})));
    // Type 8 is none of the known layouts, so the call must return 0 and leave the raw input where
    // it is. The checks look for out.csv because the writer puts the text under that extension,
    // whatever extension the target name has.
    EXPECT_EQ(WriteRecipeCsv((dir / "in.rcp").string(), (dir / "out.rcp").string(), 8, ','), 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "out.csv"));
    EXPECT_TRUE(std::filesystem::exists(dir / "in.rcp"));
    // A known type writes the text beside and deletes the raw input.
    EXPECT_EQ(WriteRecipeCsv((dir / "in.rcp").string(), (dir / "out.rcp").string(), 16, ','), 1);
    EXPECT_EQ(ReadFile(dir / "out.csv"), "RCP16-1.0,,,,\r\n\"1\",\"1\",\r\n\"5\",\r\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "in.rcp"));
}

TEST(RecipeBlocks, BlockReaderWalksTablesAndRefusesDamage)
{
    // A 32-bit table is a 7-byte header and four bytes per value. The first table is thus 7 + 4 =
    // 11 bytes and the second 7 + 8 = 15, which are the sizes the reader returns for them.
    const auto two = Concat(Table32(1, 1, 5, 1, 2, {1}), Table32(2, 1, 5, 1, 2, {2, 3}));
    std::vector<uint8_t> block;
    EXPECT_EQ(ReadBinaryRecipeBlock(two, 32, 0, block), 11);
    EXPECT_EQ(ReadBinaryRecipeBlock(two, 32, 1, block), 15);
    EXPECT_EQ(block, Table32(2, 1, 5, 1, 2, {2, 3}));
    // The results tell the ends apart: -1 means there is no table of that index, -2 a table whose
    // header or length is bad, and 0 an unknown type.
    EXPECT_EQ(ReadBinaryRecipeBlock(two, 32, 2, block), -1);
    EXPECT_EQ(ReadBinaryRecipeBlock(Table32(1, 1, 5, 0, 2, {1}), 32, 0, block), -2);   // decimals 0
    EXPECT_EQ(ReadBinaryRecipeBlock(Table32(3, 1, 5, 1, 2, {1}), 32, 0, block), -2);   // runs past the end
    EXPECT_EQ(ReadBinaryRecipeBlock(two, 8, 0, block), 0);
    const auto sixteen = Table16(2, 1, {7, 8});
    // A 16-bit recipe is a single table, so index 5 still gives the whole of it: a 4-byte header
    // and two words, 8 bytes.
    EXPECT_EQ(ReadBinaryRecipeBlock(sixteen, 16, 5, block), 8);

    const auto enhanced = Concat(MixedTable("a", "b"), MixedTable("c", "d"));
    EXPECT_EQ(ReadBinaryRecipeBlock(enhanced, 0xFFFF, 1, block), static_cast<long long>(MixedTable("c", "d").size()));
    std::vector<std::pair<int, int>> layout;
    EXPECT_TRUE(ReadEnhancedRecipeLayout(enhanced, &layout));
    EXPECT_EQ(layout, (std::vector<std::pair<int, int>>{{5, 2}, {5, 2}}));
    auto cut = enhanced;
    // Only the second table is now damaged, by one missing byte. The reader must then report no
    // layout at all, not even that of the intact first table.
    cut.pop_back();
    layout.clear();
    EXPECT_FALSE(ReadEnhancedRecipeLayout(cut, &layout));
    EXPECT_TRUE(layout.empty());
}

TEST(RecipeBlocks, EnhancedLayoutsCompareHeadersAndColumns)
{
    const auto a = MixedTable("a", "b");
    EXPECT_EQ(CompareEnhancedLayout(a, MixedTable("x", "y")), 1);
    auto other = a;
    // A column descriptor takes 6 bytes, so the fifth one starts 6 * 4 bytes after the header and
    // its last byte is the decimals. One differing byte there is enough to make two layouts
    // unequal, while different row values are not.
    other[kEnhancedHeaderSize + 6 * 4 + 5] = 3; // the text column's decimals
    EXPECT_EQ(CompareEnhancedLayout(a, other), 0);
    // Twelve bytes cannot hold the 30 bytes of five column descriptors, so the comparison must
    // give 0 and not read past the end of the shorter table.
    EXPECT_EQ(CompareEnhancedLayout(a, std::vector<uint8_t>(a.begin(), a.begin() + 12)), 0);
}

// Raw data -> text -> binary gives the raw data again, for each layout, with each separator.
TEST(RecipeConvert, TextsConvertBackToTheRawData)
{
    struct Case {
        const char* name;
        int type;
        std::vector<uint8_t> raw;
    };
    // The reals must be exact at the decimals of their table, as 100.75 is with two, or the text
    // could not give the same bits back. The smallest signed value is written as -2147483647 - 1
    // because 2147483648 does not fit an int.
    const std::vector<Case> cases = {
        {"16", 16, Table16(4, 2, {0, 1, 65535, 32768, 9, 8, 7, 6})},
        {"32", 32, Concat(Table32(2, 2, 8, 2, 1, {FloatBits(1.5f), FloatBits(-2.25f), FloatBits(0.0f), FloatBits(100.75f)}),
                          Concat(Table32(1, 1, 5, 1, 2, {static_cast<uint32_t>(-2147483647 - 1)}),
                                 Table32(2, 1, 5, 1, 3, {4294967295u, 2147483648u})))},
        // Texts holding the separator and a quote survive; the zero padding is restored.
        {"enhanced", 0xFFFF, Concat(MixedTable("a,b", "q\"x"), MixedTable("", "12345678"))},
    };
    for (const Case& c : cases) {
        // A space is the hardest separator for the 32-bit case: its reals are padded with spaces
        // inside their quotes, and such a field must still be read as one.
        for (char separator : {',', ';', '\t', ' '}) {
            SCOPED_TRACE(std::string(c.name) + " separator " + std::to_string(int(separator)));
            if (c.type == 0xFFFF && separator == ' ')
                continue; // the mixed table's texts hold no spaces but its floats may print some
            std::string text;
            const bool formatted = c.type == 16   ? FormatRecipe16Csv(c.raw, separator, text)
                                   : c.type == 32 ? FormatRecipe32Csv(c.raw, separator, text)
                                                  : FormatEnhancedRecipeCsv(c.raw, separator, text);
            ASSERT_TRUE(formatted);
            std::vector<uint8_t> binary;
            // The converter is not told the type. It has to find it from the header line of the
            // text, so this also checks that each writer's header is one the converter knows.
            ASSERT_TRUE(ConvertRecipeText(text, separator, binary)) << text;
            EXPECT_EQ(binary, c.raw);
        }
    }
}

TEST(RecipeConvert, SixteenBitTextGivesTheFileDetectionRecognises)
{
    TempDir dir;
    // The texts -1 and 65535 both become the word 0xFFFF, so a 16-bit field may be written signed
    // or unsigned.
    WriteFile(dir / "r.csv", "RCP16-1.0,,,,\r\n\"4\",\"2\",\r\n\"-1\",\"65535\",\"3\",\"4\",\r\n\"5\",\"6\",\r\n");
    ASSERT_EQ(ConvertRecipeTextToBinary((dir / "r.csv").string(), (dir / "r.rcp").string(), ','), 1);
    // The short second row repeats its last value.
    EXPECT_EQ(Bytes(ReadFile(dir / "r.rcp")), Table16(4, 2, {0xFFFF, 0xFFFF, 3, 4, 5, 6, 6, 6}));
    CRecipeExportItem item;
    int type = 0;
    // The converted file has no header text, so the type has to come from its bytes. Detection
    // also leaves the layout in the item, here one table of length 4 with 2 groups, hence the 8
    // values read below.
    ASSERT_EQ(DetectRecipeFile((dir / "r.rcp").string(), ',', &item, type), 1);
    EXPECT_EQ(type, 16);
    EXPECT_EQ(item.LenGroups(), (std::vector<std::pair<int, int>>{{4, 2}}));
    int length = 0, group = 0;
    std::vector<uint16_t> values;
    ASSERT_EQ(ReadRecipe16File((dir / "r.rcp").string(), length, group, values), 1);
    EXPECT_EQ(values.size(), 8u);
}

TEST(RecipeConvert, DamagedTextsFailAndLeaveTheTargetAsItWas)
{
    const std::string field33(33, '1');
    // Each text breaks one rule. A 32-bit row that is too short fails, while a short 16-bit row is
    // filled up with its last value. Leading spaces are refused before the enhanced header but
    // accepted before the 32-bit one. The text with a NUL passes its length, 23 bytes, because a
    // string made from the literal alone would end at the NUL.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"decimals 0", "RCP32-1.0\r\n1,1,5,0,1\r\n1.5,\r\n"},
        {"33 characters", "RCP32-1.0\r\n1,1,5,1,2\r\n" + field33 + ",\r\n"},
        {"row short of its length", "RCP32-1.0\r\n3,1,5,1,2\r\n1,2\r\n"},
        {"rows missing", "RCP32-1.0\r\n1,3,5,1,2\r\n1\r\n"},
        {"16-bit group missing", "RCP16-1.0,,,,\r\n2,2,\r\n1,2,\r\n"},
        {"16-bit length 0", "RCP16-1.0,,,,\r\n0,2,\r\n"},
        {"16-bit length beyond a word", "RCP16-1.0,,,,\r\n70000,1,\r\n1,\r\n"},
        {"enhanced after spaces", "  ENRCP-1.0\r\n1,1\r\n2,1,0,0\r\n5\r\n"},
        {"enhanced unknown code", "ENRCP-1.0\r\n1,1\r\n9,1,0,0\r\n5\r\n"},
        {"enhanced numeric size 3", "ENRCP-1.0\r\n1,1\r\n2,3,0,0\r\n5\r\n"},
        {"enhanced row short", "ENRCP-1.0\r\n2,1\r\n2,1,0,0\r\n2,1,0,0\r\n5\r\n"},
        {"enhanced rows missing", "ENRCP-1.0\r\n1,2\r\n2,1,0,0\r\n5\r\n"},
        {"enhanced descriptor missing", "ENRCP-1.0\r\n2,1\r\n2,1,0,0\r\n"},
        {"NUL inside", std::string("RCP16-1.0,,,,\r\n1,1,\r\n\0,\r\n", 23)},
        {"no header", "RCP64-1.0\r\n1,1,\r\n1,\r\n"},
        {"empty", ""},
    };
    TempDir dir;
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        WriteFile(dir / "in.csv", text);
        // The target is written anew for each case, so finding "old" afterwards shows that this
        // failed conversion neither emptied nor replaced it.
        WriteFile(dir / "out.rcp", "old");
        EXPECT_EQ(ConvertRecipeTextToBinary((dir / "in.csv").string(), (dir / "out.rcp").string(), ','), 0);
        EXPECT_EQ(ReadFile(dir / "out.rcp"), "old");
    }
}

TEST(RecipeConvert, LeadingSpacesAndLaxNumbersAreRead)
{
    std::vector<uint8_t> binary;
    // Quotes may be missing on either side of a field, as in 2" and "7, and the final separator of
    // a row may be left out. The value 4294967295 is read in full because kind 3 is unsigned.
    ASSERT_TRUE(ConvertRecipeText("   RCP32-1.0\r\n\"1\",2\",5,1,3\r\n4294967295\r\n\"7\r\n\r\n", ',', binary));
    EXPECT_EQ(binary, Table32(1, 2, 5, 1, 3, {4294967295u, 7}));
}

// A real too large for a single is stored as the largest single of its sign, so the text the
// writer makes of the file reads back to the same file.
TEST(RecipeConvert, RealsBeyondTheSingleRangeBecomeTheLargestSingle)
{
    const uint32_t largest = FloatBits(std::numeric_limits<float>::max());
    const uint32_t lowest = FloatBits(-std::numeric_limits<float>::max());
    // With the minus sign this makes a field of 123 characters, far beyond the range of a single
    // but still within that of a double. It must become the lowest single, which is why the
    // expected rows begin with that value.
    const std::string digits(122, '8');
    std::vector<uint8_t> rows;
    U32(rows, lowest);
    U32(rows, largest);
    const struct {
        const char* name;
        bool enhanced;
        std::string text;
        std::vector<uint8_t> binary;
    } cases[] = {
        {"32-bit", false, "RCP32-1.0\r\n3,1,5,1,1\r\n1e39,-1e39,3.5e38,\r\n",
         Table32(3, 1, 5, 1, 1, {largest, lowest, largest})},
        {"enhanced", true, "ENRCP-1.0\r\n1,2\r\n5,2,0,0\r\n-" + digits + "\r\n3.5e38\r\n",
         TableEnhanced({{5, 2, 0, 0}}, 2, rows)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> binary;
        ASSERT_TRUE(ConvertRecipeText(c.text, ',', binary));
        EXPECT_EQ(binary, c.binary);
        // An enhanced field may be long enough to hold the largest single in full (a 32-bit
        // one may not, so that text is refused, as any over-long field is).
        if (!c.enhanced)
            continue;
        std::string written;
        // The largest single prints as 39 digits, which an enhanced field can hold. Reading that
        // text back must give the same bits, so converting repeatedly does not change the file.
        ASSERT_TRUE(FormatEnhancedRecipeCsv(binary, ',', written));
        std::vector<uint8_t> again;
        ASSERT_TRUE(ConvertRecipeText(written, ',', again)) << written;
        EXPECT_EQ(again, binary) << written;
    }
}

TEST(RecipeDetect, FilesAreRecognisedWithTheirLayouts)
{
    TempDir dir;
    struct Case {
        const char* name;
        std::string bytes;
        int type;
        std::vector<std::pair<int, int>> layout;
    };
    // Detection is more lenient than the block reader: the first table of b.rcp has decimals 0,
    // which ReadBinaryRecipeBlock refuses with -2, yet the file is recognised and its layout
    // reported. An upper-case extension is accepted as well.
    const std::vector<Case> cases = {
        {"e.rcp", Text(Concat(MixedTable("a", "b"), MixedTable("c", "d"))), 0xFFFF, {{5, 2}, {5, 2}}},
        {"b.rcp", Text(Concat(Table32(1, 1, 5, 0, 2, {1}), Table32(2, 1, 5, 1, 2, {2, 3}))), 32, {{1, 1}, {2, 1}}},
        {"s.RCP", Text(Table16(2, 3, {1, 2, 3, 4, 5, 6})), 16, {{2, 3}}},
        {"t32.csv", "RCP32-1.0\r\n2,1,5,1,2\r\n1,2,\r\n\r\n1,1,5,1,2\r\n3,\r\n", 32, {{2, 1}, {1, 1}}},
        {"te.csv", "ENRCP-1.0\r\n1,2\r\n8,2,0,0\r\nab\r\ncd\r\n", 0xFFFF, {{1, 2}}},
        {"t16.csv", "RCP16-1.0,,,,\r\n\"3\",\"1\",\r\n1,2,3,\r\n", 16, {{3, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(dir / c.name, c.bytes);
        CRecipeExportItem item;
        int type = 0;
        ASSERT_EQ(DetectRecipeFile((dir / c.name).string(), ',', &item, type), 1);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(item.LenGroups(), c.layout);
    }
    // These have a size line with one number, no known header, and a column without its
    // descriptor. The item must keep no layout after a failure, not even a partial one.
    for (const char* bad : {"RCP16-1.0\r\n12\r\n", "XYZ", "ENRCP-1.0\r\n1,2\r\n"}) {
        WriteFile(dir / "bad.csv", bad);
        CRecipeExportItem item;
        int type = 0;
        EXPECT_EQ(DetectRecipeFile((dir / "bad.csv").string(), ',', &item, type), 0) << bad;
        EXPECT_EQ(item.GetLenGroupCount(), 0);
    }
    // The content is too short for even the smallest header, the four bytes of a 16-bit table, so
    // no layout can claim it.
    WriteFile(dir / "odd.rcp", "\x01\x00\x01");
    CRecipeExportItem item;
    int type = 0;
    EXPECT_EQ(DetectRecipeFile((dir / "odd.rcp").string(), ',', &item, type), 0);
    EXPECT_EQ(DetectRecipeFile((dir / "missing.rcp").string(), ',', &item, type), 0);
}
