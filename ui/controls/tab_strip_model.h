// The rules of the two tab strips without a window: where the large picture tabs and their page
// stand and which tab is selected or under the pointer (TabStripSPModel), and the sheet tabs'
// labels, images and close box (SheetTabRules).
#pragma once
#include <string>
#include <vector>

#include "ui/controls/group_box_layout.h"

struct TabPoint {
    int x = 0;
    int y = 0;
};

struct TabLine {
    TabPoint from;
    TabPoint to;
};

// Where the selected tab joins its page: the page band, the area filled over the page frame to
// open it towards the tab, and the two lines that close the join's sides.
struct TabJoin {
    BoxRect band;
    BoxRect fill;
    TabLine lines[2];
};

class TabStripSPModel {
public:
    struct Item {
        std::string caption;
        bool selected = false;
        bool hover = false;
    };

    // Tabs stand in a row along the top (0), along the bottom (1) or in a column on the left.
    int Position() const { return m_position; }
    void SetPosition(int position) { m_position = position; }
    int BorderStyle() const { return m_borderStyle; }
    void SetBorderStyle(int style) { m_borderStyle = style; }
    int ItemWidth() const { return m_width; }
    int ItemHeight() const { return m_height; }
    // Returns the previous size as width, height.
    TabPoint SetItemSize(int width, int height);
    int PageMargin() const { return m_borderStyle == 1 ? 8 : 6; }

    int Count() const { return static_cast<int>(m_items.size()); }
    const Item& At(int index) const { return m_items[static_cast<size_t>(index)]; }
    void AddItem(const std::string& caption);
    // False (nothing changes) for an index that is not a tab.
    bool SelectItem(int index);
    // The first selected tab, -1 when none.
    int GetSelectedItem() const;
    // The tab under the point, -1 when none.
    int HitTest(TabPoint point, int clientWidth, int clientHeight) const;
    // Sets every tab's hover flag from the point; true when the point is over a tab.
    bool HoverAt(TabPoint point, int clientWidth, int clientHeight);
    void ClearHover();
    // A left-button release: selects the tab under the point when it is not yet selected. The
    // tab hit (the strip notifies its parent for it, selected before or not), or -1.
    int ReleaseAt(TabPoint point, int clientWidth, int clientHeight);

    // Geometry in client coordinates. `ok` false when the index is not a tab.
    BoxRect TabRect(int index, int clientHeight, bool* ok = nullptr) const;
    // The rectangle the selected page fills.
    BoxRect PageArea(const BoxRect& client) const;
    // The rounded shape behind a selected tab.
    BoxRect SelectedShape(const BoxRect& tab) const;
    // The picture's box (two thirds of the tab's height) and the caption's box under it.
    BoxRect PictureRect(const BoxRect& tab, bool hover) const;
    BoxRect CaptionRect(const BoxRect& tab, bool hover, bool hasPicture, int pictureHeight) const;
    TabJoin Join(int index, const BoxRect& tab, const BoxRect& client) const;

private:
    int m_width = 100;
    int m_height = 60;
    int m_position = 2;
    int m_borderStyle = 1;
    std::vector<Item> m_items;
};

// The sheet tabs: sheets labelled with a number, then one last tab that adds a sheet; the
// selected sheet carries a close box while the strip is editable and holds more than two tabs.
namespace SheetTabRules {

constexpr int kCommandId = 1038;
constexpr int kCodeSheetAdded = 1;
constexpr int kCodeCloseClicked = 2;
// Image indexes of the owner's image list.
constexpr int kImageSheet = 0;
constexpr int kImageAddHot = 1;
constexpr int kImageClose = 2;
constexpr int kImageCloseHot = 3;
constexpr int kImageAdd = 4;
constexpr int kTimerMs = 300;

// "%s%d%s": the prefix, the number and eight blanks.
std::string SheetLabel(const std::string& prefix, int number);
// The close box of a tab, where clicks count.
BoxRect CloseBoxRect(const BoxRect& tab);
// Whether the selected tab shows a close box.
bool CloseBoxShown(int count, int selected, bool editable);
// Whether a press at a tab (in or out of its close box) asks the parent to close that sheet.
bool ClosesSheet(int count, int hit, int selected, bool editable, bool inCloseBox);
// Whether a press on the last tab's icon adds a sheet.
bool AddsSheet(int count, int hit, bool onIcon, bool editable);

// What a press on the add-sheet tab does to a strip of `count` tabs: the last tab becomes
// `label` with the sheet image, a new empty last tab follows, and `select` is selected.
struct AddOutcome {
    std::string label;
    int select = 0;
};
AddOutcome AddSheet(int count);

// The images a timer tick gives: the last tab's, and the close box's (-1 when none is shown).
struct TickImages {
    int lastTab = -1;
    int closeBox = -1;
};
// Nothing changes (both -1) when the strip is not editable or holds no tab.
TickImages Tick(int count, int selected, bool editable, bool pointerOnLastIcon, bool pointerInCloseBox);

} // namespace SheetTabRules
