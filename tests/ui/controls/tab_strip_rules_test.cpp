// The tab strips' rules without a window: where the picture tabs and their page stand, which tab
// is selected or hovered, and the sheet tabs' labels, images and close box.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "ui/controls/tab_strip_model.h"

namespace {

// Checks the tab strips' geometry, selection and image rules as plain calculations, with no widget
// or event loop. Same and Text exist because the tests compare whole rectangles and print the
// actual one on a mismatch. StripOf builds a strip with a given number of tabs and position, and
// the tables of cases then compare its answers for a client of 400 x 300 or 300 high. The
// SheetTabRules calls take the whole situation as arguments, so those cases need no setup at all.
bool Same(const BoxRect& a, const BoxRect& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string Text(const BoxRect& r)
{
    std::ostringstream out;
    out << '(' << r.left << ',' << r.top << ',' << r.right << ',' << r.bottom << ')';
    return out.str();
}

TabStripSPModel StripOf(int tabs, int position)
{
    TabStripSPModel strip;
    strip.SetPosition(position);
    for (int i = 0; i < tabs; ++i)
        strip.AddItem("Tab " + std::to_string(i));
    return strip;
}

TEST(TabStripSP, TabRectanglesFollowThePosition)
{
    struct Case {
        int position, index;
        BoxRect expected;
    };
    // Tabs of 100 x 60 in a client 300 high; 7 stands for any position other than 0 and 1.
    const Case cases[] = {
        {0, 0, {0, 0, 100, 60}},   {0, 2, {200, 0, 300, 60}},   {1, 0, {0, 240, 100, 300}},
        {1, 2, {200, 240, 300, 300}}, {2, 0, {0, 0, 100, 60}}, {2, 2, {0, 120, 100, 180}},
        {7, 1, {0, 60, 100, 120}},
    };
    // Position 0 puts the tabs along the top, position 1 along the bottom, where 300 - 60 gives a
    // top of 240, and other values stack them in a column on the left, so index 2 starts at 2 * 60
    // = 120.
    for (const Case& c : cases) {
        const TabStripSPModel strip = StripOf(3, c.position);
        bool ok = false;
        const BoxRect r = strip.TabRect(c.index, 300, &ok);
        EXPECT_TRUE(ok);
        EXPECT_TRUE(Same(r, c.expected)) << c.position << "/" << c.index << " " << Text(r);
    }
    const TabStripSPModel strip = StripOf(3, 0);
    // The indices are one below the first, one past the last and far beyond. ok starts as true
    // here, so the call has to clear it.
    for (int index : {-1, 3, 40}) {
        bool ok = true;
        strip.TabRect(index, 300, &ok);
        EXPECT_FALSE(ok) << index;
    }
}

TEST(TabStripSP, PageAreaLeavesTheTabsAndTheBorderMargin)
{
    struct Case {
        int position, border;
        BoxRect expected;
    };
    const Case cases[] = {
        {0, 1, {8, 69, 392, 292}},  {0, 0, {6, 67, 394, 294}},  {1, 1, {8, 9, 392, 232}},
        {1, 3, {6, 7, 394, 234}},   {2, 1, {109, 8, 392, 292}}, {5, 2, {107, 6, 394, 294}},
    };
    // The side with the tabs loses the tab's size plus 1 plus the margin, the other sides just the
    // margin. Border style 1 has a margin of 8, styles 0, 2 and 3 one of 6. A left column with
    // style 1 starts at 100 + 1 + 8 = 109.
    for (const Case& c : cases) {
        TabStripSPModel strip = StripOf(2, c.position);
        strip.SetBorderStyle(c.border);
        const BoxRect area = strip.PageArea({0, 0, 400, 300});
        EXPECT_TRUE(Same(area, c.expected)) << c.position << "/" << c.border << " " << Text(area);
    }
}

TEST(TabStripSP, SelectionStaysWithTheTabsThatExist)
{
    TabStripSPModel strip;
    EXPECT_EQ(strip.GetSelectedItem(), -1);
    EXPECT_FALSE(strip.SelectItem(0));
    strip = StripOf(3, 0);
    EXPECT_EQ(strip.GetSelectedItem(), -1);
    EXPECT_FALSE(strip.SelectItem(3));
    EXPECT_EQ(strip.GetSelectedItem(), -1);
    EXPECT_TRUE(strip.SelectItem(2));
    EXPECT_TRUE(strip.SelectItem(1));
    // A refused index must leave the earlier selection alone, so tab 1 is still selected
    // afterwards.
    for (int bad : {3, -1, 99})
        EXPECT_FALSE(strip.SelectItem(bad));
    EXPECT_EQ(strip.GetSelectedItem(), 1);
    EXPECT_FALSE(strip.At(2).selected);  // one tab selected at a time
    const TabPoint previous = strip.SetItemSize(80, 40);
    EXPECT_EQ(previous.x, 100);
    EXPECT_EQ(previous.y, 60);
}

TEST(TabStripSP, PointerHoversAndReleasesSelect)
{
    TabStripSPModel strip = StripOf(3, 1);  // along the bottom of a 400 x 300 client
    EXPECT_TRUE(strip.HoverAt({250, 260}, 400, 300));
    EXPECT_TRUE(strip.At(2).hover);
    EXPECT_FALSE(strip.At(0).hover);
    // Moving off the tabs has to clear the hover mark of the tab left behind, not just report that
    // nothing is hit.
    EXPECT_FALSE(strip.HoverAt({250, 100}, 400, 300));
    EXPECT_FALSE(strip.At(2).hover);

    struct Step {
        TabPoint at;
        int hit;
        int selected;
    };
    const Step steps[] = {
        {{150, 299}, 1, 1},  // selects
        {{120, 250}, 1, 1},  // already selected: still reported for the notification
        {{350, 250}, -1, 1}, // right of the last tab
        {{50, 239}, -1, 1},  // just above the tabs
        {{0, 240}, 0, 0},
    };
    // ReleaseAt returns the tab that was hit, or -1, whether or not the selection changed. The
    // tabs cover y 240 to 299: the release at 239 misses by one pixel and the one at 240 hits tab
    // 0. Misses keep the selection.
    for (const Step& s : steps) {
        EXPECT_EQ(strip.ReleaseAt(s.at, 400, 300), s.hit) << s.at.x << "," << s.at.y;
        EXPECT_EQ(strip.GetSelectedItem(), s.selected) << s.at.x << "," << s.at.y;
    }
}

TEST(TabStripSP, PictureCaptionAndJoinOfTheSelectedTab)
{
    TabStripSPModel strip = StripOf(2, 0);
    const BoxRect tab = strip.TabRect(1, 300);
    // The tab is 100, 0 to 200, 60. Its picture box starts 2 pixels down and is 40 high, and the
    // selected tab's box moves 2 left and 2 up.
    EXPECT_TRUE(Same(strip.PictureRect(tab, false), {100, 2, 200, 42}));
    EXPECT_TRUE(Same(strip.PictureRect(tab, true), {98, 0, 198, 40}));
    // Below a 32-pixel picture: top 2 + 20 + 16.
    EXPECT_TRUE(Same(strip.CaptionRect(tab, false, true, 32), {100, 38, 200, 60}));
    // Without a picture the caption gets the whole tab, with the same shift of 2 for the selected
    // one.
    EXPECT_TRUE(Same(strip.CaptionRect(tab, true, false, 0), {98, -2, 198, 58}));
    EXPECT_TRUE(Same(strip.SelectedShape(tab), {104, 4, 202, 62}));

    struct Case {
        int position, index;
        BoxRect band, fill;
        TabPoint firstLineEnd;
    };
    const Case cases[] = {
        {0, 0, {4, 64, 396, 296}, {4, 59, 102, 66}, {4, 66}},
        {0, 1, {4, 64, 396, 296}, {104, 59, 202, 66}, {104, 65}},
        {1, 0, {4, 4, 396, 236}, {4, 234, 98, 244}, {4, 264}},
        {1, 1, {4, 4, 396, 236}, {104, 234, 198, 244}, {104, 265}},
        {2, 0, {104, 4, 396, 296}, {99, 4, 106, 62}, {106, 4}},
        {2, 1, {104, 4, 396, 296}, {99, 64, 106, 122}, {105, 64}},
    };
    // The band is the page's frame, 4 pixels inside the client and 4 past the tabs. The fill
    // overlaps the edge between tab and page, for example y 59 to 66 around 64, so that no border
    // line is left between them. The first tab's line ends one pixel off the other's, 66 against
    // 65 with the tabs on top, because that tab lies flush with the frame's own side.
    for (const Case& c : cases) {
        strip.SetPosition(c.position);
        const BoxRect client{0, 0, 400, 300};
        const TabJoin join = strip.Join(c.index, strip.TabRect(c.index, 300), client);
        EXPECT_TRUE(Same(join.band, c.band)) << c.position << "/" << c.index << " " << Text(join.band);
        EXPECT_TRUE(Same(join.fill, c.fill)) << c.position << "/" << c.index << " " << Text(join.fill);
        EXPECT_EQ(join.lines[0].to.x, c.firstLineEnd.x) << c.position << "/" << c.index;
        EXPECT_EQ(join.lines[0].to.y, c.firstLineEnd.y) << c.position << "/" << c.index;
    }
}

TEST(SheetTabs, LabelsAndAddingASheet)
{
    EXPECT_EQ(SheetTabRules::SheetLabel("Sheet", 2), "Sheet2        ");
    EXPECT_EQ(SheetTabRules::SheetLabel("", 10), "10        ");
    struct Case {
        int count;
        const char* label;
        int select;
    };
    // One sheet and the add-sheet tab: the new sheet is Sheet2, selected at index 1.
    const Case cases[] = {{2, "Sheet2        ", 1}, {1, "Sheet1        ", 0}, {5, "Sheet5        ", 4}};
    // The count includes the add tab. The new sheet is numbered with the count and takes the add
    // tab's old index, count - 1: five tabs give Sheet5 at index 4.
    for (const Case& c : cases) {
        const SheetTabRules::AddOutcome outcome = SheetTabRules::AddSheet(c.count);
        EXPECT_EQ(outcome.label, c.label) << c.count;
        EXPECT_EQ(outcome.select, c.select) << c.count;
    }
    EXPECT_TRUE(SheetTabRules::AddsSheet(3, 2, true, true));
    EXPECT_FALSE(SheetTabRules::AddsSheet(3, 2, false, true));  // beside the icon
    EXPECT_FALSE(SheetTabRules::AddsSheet(3, 1, true, true));   // not the last tab
    EXPECT_FALSE(SheetTabRules::AddsSheet(3, 2, true, false));  // read-only strip
    // On an empty strip count - 1 is -1, the same as the index for no tab, so comparing with the
    // last index alone would add a sheet here.
    EXPECT_FALSE(SheetTabRules::AddsSheet(0, -1, true, true));
}

TEST(SheetTabs, CloseBoxOnlyOnTheSelectedSheetOfThreeTabsOrMore)
{
    struct Case {
        int count, selected;
        bool editable;
        bool shown;
    };
    const Case cases[] = {
        {2, 0, true, false},  // the only sheet cannot be closed
        {3, 0, true, true},   {3, 1, true, true},   {3, 2, true, false},  // not on the add-sheet tab
        {3, 1, false, false}, {3, -1, true, false}, {0, -1, true, false},
    };
    // The box is shown from three tabs up and for a selected index from 0 to count - 2, since the
    // last index is the add tab. A strip that cannot be edited shows none.
    for (const Case& c : cases)
        EXPECT_EQ(SheetTabRules::CloseBoxShown(c.count, c.selected, c.editable), c.shown)
            << c.count << "/" << c.selected << "/" << c.editable;

    // The arguments are the count, the clicked tab, the selected tab, whether the strip can be
    // edited, and whether the pointer is in the box.
    EXPECT_TRUE(SheetTabRules::ClosesSheet(3, 1, 1, true, true));
    EXPECT_FALSE(SheetTabRules::ClosesSheet(3, 0, 1, true, true));   // another tab than the selected
    EXPECT_FALSE(SheetTabRules::ClosesSheet(3, 1, 1, true, false));  // outside the box
    EXPECT_FALSE(SheetTabRules::ClosesSheet(2, 0, 0, true, true));
    EXPECT_TRUE(Same(SheetTabRules::CloseBoxRect({10, 0, 90, 24}), {72, 3, 88, 19}));
}

TEST(SheetTabs, TimerImagesFollowThePointer)
{
    struct Case {
        int count, selected;
        bool editable, onIcon, inBox;
        int lastTab, closeBox;
    };
    const Case cases[] = {
        {2, 0, true, false, false, 4, -1}, {2, 0, true, true, false, 1, -1},  {3, 1, true, false, false, 4, 2},
        {3, 1, true, false, true, 4, 3},   {3, 2, true, true, true, 1, -1},   {3, 1, false, true, true, -1, -1},
        {0, -1, true, true, true, -1, -1},
    };
    // The last tab gets image 4, or 1 with the pointer on its icon; the close box gets 2, or 3
    // with the pointer in it. A result of -1 stands for no image, as on a read-only or empty
    // strip. With the add tab selected there is no close box even when the pointer is where it
    // would be.
    for (const Case& c : cases) {
        const SheetTabRules::TickImages images =
            SheetTabRules::Tick(c.count, c.selected, c.editable, c.onIcon, c.inBox);
        EXPECT_EQ(images.lastTab, c.lastTab) << c.count << "/" << c.selected << "/" << c.onIcon << c.inBox;
        EXPECT_EQ(images.closeBox, c.closeBox) << c.count << "/" << c.selected << "/" << c.onIcon << c.inBox;
    }
}

} // namespace
