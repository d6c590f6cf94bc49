// The rules of the small controls without a window: spin numbers, typed characters, tree texts
// and the group box geometry.
#include <gtest/gtest.h>

#include "ui/controls/edit_rules.h"
#include "ui/controls/group_box_layout.h"
#include "ui/controls/tree_items.h"

namespace {

TEST(EditSpinValue, ClicksStepClampAndShowTheDecimals)
{
    struct Case {
        double minimum, maximum, step;
        int decimals;
        const char* text;
        int delta;
        const char* shown;
    };
    // The click reads the text as a number, moves it by delta steps, clamps it and prints it with
    // the given decimals. "abc" reads as 0, so one step of 0.5 with two decimals shows "0.50".
    const Case cases[] = {
        {0, 100, 1, 0, "5", 1, "6"},
        {0, 100, 1, 0, "100", 1, "100"},
        {0, 100, 1, 0, "0", -1, "0"},
        {0, 1, 0.1, 1, "0.5", 1, "0.6"},
        {0, 10, 0.5, 2, "abc", 1, "0.50"},
        {-5, 5, 2.5, 1, "-5", 1, "-2.5"},
    };
    for (const Case& c : cases) {
        CEditSpinValue spin;
        spin.SetRange(c.minimum, c.maximum, c.step, static_cast<int16_t>(c.decimals));
        EXPECT_EQ(spin.Click(c.text, c.delta), c.shown) << c.text << " + " << c.delta;
    }
}

TEST(EditSpinValue, PlacingClampsAndKeepsTheTypedNumber)
{
    CEditSpinValue spin;
    spin.SetRange(0, 100, 1, 0);
    EXPECT_EQ(spin.PlaceText("250"), "100");
    EXPECT_EQ(spin.SpinPosition(), 100);
    EXPECT_EQ(spin.PlaceText("-3"), "0");
    spin.SetRange(0, 1, 0.1, 1);
    // Spin positions count steps from the minimum: 0 to 1 in steps of 0.1 gives an upper position
    // of 10, and 0.6 sits at 6.
    EXPECT_EQ(spin.SpinUpper(), 10);
    EXPECT_EQ(spin.PlaceText("0.6"), "0.6");   // not 0.59999999999999998
    EXPECT_EQ(spin.SpinPosition(), 6);
    // The blank and the letters are dropped, but a placed number is not rounded to the step or to
    // the one decimal: 0.25 stays 0.25.
    EXPECT_EQ(spin.PlaceText(" 0.25xyz"), "0.25");
    EXPECT_EQ(spin.Place(1.0 / 3.0), "0.3333333333333333");
}

TEST(EditSpinValue, TheSpinScaleIsCappedAndAStepOfZeroOrAnEmptyRangeIsHarmless)
{
    CEditSpinValue spin;
    spin.SetRange(0, 1000000, 1, 0);
    EXPECT_EQ(spin.SpinLower(), 0);
    // The scale stops at 32767 and a position is then a share of the range: 500000 / 1000000 *
    // 32767 = 16383.5, rounded to 16384.
    EXPECT_EQ(spin.SpinUpper(), 32767);
    spin.PlaceText("500000");
    EXPECT_EQ(spin.SpinPosition(), 16384);
    spin.SetRange(0, 10, 0, 0);   // the scale stays, the range changes
    EXPECT_EQ(spin.SpinUpper(), 32767);
    double minimum = -1, maximum = -1;
    spin.GetRange(minimum, maximum);
    EXPECT_EQ(maximum, 10);
    // With the minimum equal to the maximum the scale has the single position 0, and placing 9 or
    // clicking up from 7 both end at 7.
    spin.SetRange(7, 7, 1, 0);
    EXPECT_EQ(spin.SpinUpper(), 0);
    EXPECT_EQ(spin.PlaceText("9"), "7");
    EXPECT_EQ(spin.Click("7", 1), "7");
    EXPECT_EQ(spin.SpinPosition(), 0);
}

TEST(EditSpinValue, HexadecimalModeReadsAndShowsBase16)
{
    CEditSpinValue spin;
    spin.SetRange(0, 4095, 1, 0);
    spin.SetDecimalMode(0);
    // "FF" is 255 and one step makes 256, shown as "100". The clamp works on the number: fff0 is
    // 65520, above 4095, hence "FFF".
    EXPECT_EQ(spin.Click("FF", 1), "100");
    EXPECT_EQ(spin.PlaceText("fff0"), "FFF");
}

TEST(EditRules, SpinOptionTextNeedsAllFourFields)
{
    SpinOption option;
    ASSERT_TRUE(ParseSpinOption("0|10|0.5|1", option));
    EXPECT_EQ(option.maximum, 10.0f);
    EXPECT_EQ(option.step, 0.5f);
    EXPECT_EQ(option.decimals, 1);
    ASSERT_TRUE(ParseSpinOption(" -2.5| 3e2|1|0 trailing", option));
    EXPECT_EQ(option.minimum, -2.5f);
    EXPECT_EQ(option.maximum, 300.0f);
    for (const char* bad : {"", "5", "0|10|0.5", "0|10|x|1", "0;10;1;0", "0|10|0.5|"}) {
        // The marker 7 shows that a refused text leaves decimals as it was, so a caller can go on
        // with its earlier option.
        option.decimals = 7;
        EXPECT_FALSE(ParseSpinOption(bad, option)) << bad;
        EXPECT_EQ(option.decimals, 7);
    }
}

TEST(EditRules, TypedCharacters)
{
    CEditSpinValue spin;
    spin.SetRange(0, 100, 1, 0);
    for (char32_t c : {U'0', U'9', char32_t(8)})
        EXPECT_TRUE(spin.Accepts(c));
    for (char32_t c : {U'-', U'.', U'\r', U'a', U'+'})
        EXPECT_FALSE(spin.Accepts(c)) << static_cast<int>(c);
    spin.SetRange(0, 1, 0.1, 1);
    EXPECT_TRUE(spin.Accepts(U'.'));

    for (char32_t c : {U'A', U'b', U'1', U'\u00E9', char32_t(8)})
        EXPECT_TRUE(EditAlphaAccepts(c)) << static_cast<int>(c);
    // U+00D7, the multiplication sign, lies between the Latin-1 letters and is still refused.
    // U+0101 and U+4E00 are letters beyond Latin-1 and are refused too, while U+00E9 above passes.
    for (char32_t c : {U'_', U' ', U'-', U'\u00D7', U'\u0101', U'\u4E00'})
        EXPECT_FALSE(EditAlphaAccepts(c)) << static_cast<int>(c);
}

TEST(TreeItems, OptionTextBuildsTheTreeByKeys)
{
    // The parts arrive as 12, 1, 11 and come out in key order, the parent before its children.
    // parent is an index into the result, -1 at the root, and the number after the last tilde
    // becomes data.
    const auto items = ParseTreeOptionText("12=Station B~1~1~12|1=Station~0~0~0|11=Station A~1~1~11");
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].text, "Station");
    EXPECT_EQ(items[0].parent, -1);
    EXPECT_EQ(items[1].text, "Station A");
    EXPECT_EQ(items[1].parent, 0);
    EXPECT_EQ(items[1].data, 11);
    EXPECT_EQ(items[2].text, "Station B");
    EXPECT_EQ(items[2].parent, 0);
    EXPECT_EQ(items[2].image, 1);
}

TEST(TreeItems, BadPartsAreSkippedTheFirstKeyWinsAndOrphansGoToTheRoot)
{
    // The first four parts fail on a missing equals sign, an empty key, missing fields and a field
    // that is no number. Key 3 keeps its first text, and 45 finds no item 4 to hang under.
    const auto items = ParseTreeOptionText("novalue|=empty~0~0~0|1=NoTilde|2=Bad~x~0~0|3=First~0~0~0|3=Second~0~0~0|45=Orphan~2~3~4||");
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].text, "First");
    EXPECT_EQ(items[1].text, "Orphan");
    EXPECT_EQ(items[1].parent, -1);
    EXPECT_TRUE(ParseTreeOptionText("").empty());
}

TEST(TreeItems, IniSectionKeysSkipCommentsAndStopAtTheNextSection)
{
    const std::string text = "[Other]\r\na=1\r\n[Groups]\r\nx=1\r\n;note=2\r\ny=2\r\n[x]\r\nk=1\r\n";
    EXPECT_EQ(GetIniSectionKeys(text, "[Groups]"), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(GetIniSectionKeys(text, "[x]"), (std::vector<std::string>{"k"}));
    EXPECT_TRUE(GetIniSectionKeys(text, "[Missing]").empty());
    EXPECT_EQ(GetIniSectionKeys("[s]\r\na=1\r\nb=2", "[s]"), (std::vector<std::string>{"a", "b"}));
}

TEST(GroupBoxLayout, BandAndCaptionByAlignment)
{
    const BoxRect client{0, 0, 100, 50};
    // The frame is the client grown by one pixel, from -1 to 101 across and down to 51. The band
    // is the text height plus 4: 4 without text, 16 for a height of 12.
    const GroupBoxLayout empty = LayoutGroupBox(client, 0, 0, 0);
    EXPECT_EQ(empty.band.Height(), 4);
    EXPECT_EQ(empty.frame.left, -1);
    EXPECT_EQ(empty.body.top, empty.band.bottom);
    EXPECT_EQ(empty.body.bottom, 51);

    const GroupBoxLayout left = LayoutGroupBox(client, 30, 12, 0);
    EXPECT_EQ(left.band.Height(), 16);
    EXPECT_EQ(left.caption.left, 1);
    EXPECT_EQ(left.caption.right, 31);
    const GroupBoxLayout right = LayoutGroupBox(client, 30, 12, 2);
    EXPECT_EQ(right.caption.right, 99);
    EXPECT_EQ(right.caption.left, 69);
    // Centred and wider than the box: a negative offset, still centred on the band.
    const GroupBoxLayout wide = LayoutGroupBox(client, 140, 12, 1);
    // The frame is 102 wide, so the offset is (102 - 140) / 2 = -19 and the caption starts at -20.
    EXPECT_EQ(wide.caption.left, -1 + (102 - 140) / 2);
    EXPECT_EQ(wide.caption.Width(), 140);
    EXPECT_FALSE(LayoutGroupBox(client, 30, 12, 3).hasCaption);
}

} // namespace
