// Item descriptors: the forms the pages write, how a linkage's readers take them apart again,
// and the rewriting of descriptors stored by older project files.
#include <gtest/gtest.h>

#include "linkage/item_descriptor.h"
#include "tests/support/test_support.h"
#include "tests/linkage/test_linkage.h"

TEST(ItemDescriptor, BuiltFormsSplitBackIntoTheirParts)
{
    const struct {
        std::string built;
        const char* text;
        const char* parts; // as CHmi::ParseDataType gives them: unit count format digits.decimals address
    } cases[] = {
        {MemoryItemDescriptor("Press", ItemSizeText(false, 1), "SIGNED", 4, 0, "$100"), "Press:W[SIGNED%4.0|$100]",
         "Word 1 Signed 4.0 $100"},
        {MemoryItemDescriptor("Press", ItemSizeText(false, 3), "FLOATING", 8, 2, SerialItemAddress(2, "D100")),
         "Press:W3[FLOATING%8.2|2#D100]", "Word 3 Floating 8.2 2#D100"},
        {MemoryItemDescriptor("Press", ItemSizeText(true, 1), "UNSIGNED", 1, 0, NetworkItemAddress(1, 2, "M7")),
         "Press:B[UNSIGNED%1.0|1:2#M7]", "Bit 1 Unsigned 1.0 1:2#M7"},
        {MemoryItemDescriptor("Press", ItemSizeText(false, 10), "CHAR", 20, 0, "$M5"), "Press:W10[CHAR%20.0|$M5]",
         "Word 10 Char 20.0 $M5"},
        {ConditionItemDescriptor("Press", 'B', "RISING EDGE", "$0.1", ""), "Press:B[RISING EDGE|$0.1]",
         "Bit 1 Rising edge 4.0 $0.1"},
        {ConditionItemDescriptor("Press", 'W', "LEVEL", SerialItemAddress(3, "D5"), ">=10"),
         "Press:W[LEVEL|3#D5]>=10", "Word 1 Level 4.0 3#D5"},
        {ConditionItemDescriptor("Press", 'W', "HEX", NetworkItemAddress(0, 255, "D5"), "!=1AX"),
         "Press:W[HEX|0:255#D5]!=1AX", "Word 1 Hex 4.0 0:255#D5"},
    };

    // Press has no controllers: a controller part names none of its own and stays in the address.
    CTestLinkage linkage;
    CHmi* press = linkage.Add("Press");
    linkage.Add("Mixer");
    for (const auto& c : cases) {
        EXPECT_EQ(c.built, c.text);
        std::string name, rest;
        ASSERT_EQ(linkage.SplitHmiAddress(c.built, name, rest), 0) << c.text;
        EXPECT_EQ(name, "Press");
        CHmi::ItemParts parts;
        press->ParseDataType(rest, parts, true);
        EXPECT_EQ(parts.unit + " " + parts.wordCount + " " + parts.format + " " + parts.digits + "." + parts.decimals +
                      " " + parts.address,
                  c.parts)
            << c.text;
    }
    EXPECT_EQ(CountCharacters("Pr\xC3\xA9ss"), 5u);
}

TEST(ItemDescriptor, OlderDescriptorsAreRewritten)
{
    const struct {
        uint32_t version;
        const char* stored;
        const char* current;
    } cases[] = {
        {65540, "Press:W3[100|SIGNED%5.2]", "Press:W3[SIGNED%5.2|100]"},
        {65540, "Press:[100]", "Press:W[UNSIGNED%4.0|100]"},
        {65540, "Press:B[7]", "Press:B[UNSIGNED%4.0|7]"},
        {65540, "Press:W[100|SIGNED]>=5", "Press:W[SIGNED%4.0|100]"},
        {65540, "Press:W[100|BCD%6]<3", "Press:W[BCD%4.0|100]"},     // no point after the '%'
        {65540, "Press:W12[D100|HEX%4.1]=7", "Press:W12[HEX%4.1|D100]"},
        {65540, "Press:W[$5.3|UNSIGNED%1.0]!=0", "Press:W[UNSIGNED%1.0|$5.3]"}, // the address's own point
        {65540, "P:W[2#D100|FLOATING%8.3]", "P:W[FLOATING%8.3|2#D100]"},
        {0, "Press:W[100]", "Press:W[UNSIGNED%4.0|100]"},
        {65540, "Press:W12345[100]", "Press:W12345[UNSIGNED%4.0|100]"}, // '[' at index 6
        // Newer files, and texts the older layout cannot describe, stay as they are.
        {65541, "Press:[100]", "Press:[100]"},
        {65569, "Press:W3[100|SIGNED%5.2]", "Press:W3[100|SIGNED%5.2]"},
        {65540, "Press:W[100|HEX]>=1AX", "Press:W[100|HEX]>=1AX"},     // hexadecimal comparison
        {65540, "W[100|SIGNED]", "W[100|SIGNED]"},                     // no ':'
        {65540, "Press:W[100", "Press:W[100"},                         // no ']'
        {65540, "Press:100]", "Press:100]"},                           // no '['
        {65540, "Press:W123456[100]", "Press:W123456[100]"},           // '[' past index 6
        {65540, "Press:W[100]x", "Press:W[100]x"},                     // text after the brackets
        {65540, "Press:W[1]2]", "Press:W[1]2]"},
        {65540, "Press:]W[100]", "Press:]W[100]"},
    };
    for (const auto& c : cases) {
        std::string out = "stale";
        ConvertAddressText(c.version, c.stored, out);
        EXPECT_EQ(out, c.current) << c.stored << " at version " << c.version;
    }
}

// A format's name reads alike in a Turkish locale, where <cctype> makes no 'I' of 'i'.
TEST(ItemDescriptor, FormatNamesReadAlikeInATurkishLocale)
{
    testsupport::ScopedLocale locale("tr_TR", "UTF-8");
    ASSERT_TRUE(locale.ok()) << locale.error();
    const std::pair<const char*, uint8_t> names[] = {
        {"signed", kFormatSigned}, {"Floating", kFormatFloating}, {"rising edge", kConditionRising},
        {"falling edge", kConditionFalling}, {"bcd", kFormatBcd},
    };
    for (const auto& [name, code] : names)
        EXPECT_EQ(ItemFormatCode(name), code) << name;
}
