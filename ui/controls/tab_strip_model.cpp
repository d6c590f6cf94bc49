/*
 * Works out where tabs and their page lie, which tab the pointer is on and which one is selected,
 * and draws nothing itself. HoverAt and ReleaseAt both go through HitTest, which asks TabRect for
 * one tab after another, so hits follow the same geometry as the layout. TabRect, PageArea,
 * SelectedShape and Join branch on the same position number, so a change to one placement touches
 * them all. The SheetTabRules functions keep no state: the caller passes in the tab count, the
 * selection and the pointer facts.
 */
#include "ui/controls/tab_strip_model.h"

#include <algorithm>

namespace {

bool Inside(const BoxRect& r, TabPoint p)
{
    // The right and bottom edges lie outside, so with 100-wide tabs in a row x = 99 hits tab 0 and
    // x = 100 hits tab 1, never both.
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

BoxRect Offset(BoxRect r, int dx, int dy)
{
    return {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

BoxRect Deflate(BoxRect r, int by)
{
    return {r.left + by, r.top + by, r.right - by, r.bottom - by};
}

} // namespace

TabPoint TabStripSPModel::SetItemSize(int width, int height)
{
    const TabPoint previous{m_width, m_height};
    m_width = width;
    m_height = height;
    return previous;
}

void TabStripSPModel::AddItem(const std::string& caption)
{
    m_items.push_back(Item{caption, false, false});
}

bool TabStripSPModel::SelectItem(int index)
{
    if (index < 0 || index >= Count())
        return false;
    // The range check comes first, so a bad index keeps the old selection; clearing every flag
    // before setting one leaves at most one tab selected.
    for (Item& item : m_items)
        item.selected = false;
    m_items[static_cast<size_t>(index)].selected = true;
    return true;
}

int TabStripSPModel::GetSelectedItem() const
{
    for (int i = 0; i < Count(); ++i)
        if (m_items[static_cast<size_t>(i)].selected)
            return i;
    return -1;
}

int TabStripSPModel::HitTest(TabPoint point, int /*clientWidth*/, int clientHeight) const
{
    for (int i = 0; i < Count(); ++i)
        if (Inside(TabRect(i, clientHeight), point))
            return i;
    return -1;
}

bool TabStripSPModel::HoverAt(TabPoint point, int clientWidth, int clientHeight)
{
    const int hit = HitTest(point, clientWidth, clientHeight);
    // On a miss hit is -1, which equals no index, so the same loop also clears every flag.
    for (int i = 0; i < Count(); ++i)
        m_items[static_cast<size_t>(i)].hover = i == hit;
    return hit >= 0;
}

void TabStripSPModel::ClearHover()
{
    for (Item& item : m_items)
        item.hover = false;
}

int TabStripSPModel::ReleaseAt(TabPoint point, int clientWidth, int clientHeight)
{
    const int hit = HitTest(point, clientWidth, clientHeight);
    if (hit >= 0 && !m_items[static_cast<size_t>(hit)].selected)
        SelectItem(hit);
    return hit;
}

BoxRect TabStripSPModel::TabRect(int index, int clientHeight, bool* ok) const
{
    // Filled in before the early return, so the caller's flag is written for a bad index too.
    if (ok)
        *ok = index >= 0 && index < Count();
    if (index < 0 || index >= Count())
        return {};
    const BoxRect first{0, 0, m_width, m_height};
    switch (m_position) {
    case 0:
        return Offset(first, index * m_width, 0);
    case 1:
        return Offset(first, index * m_width, clientHeight - m_height);
    default:
        return Offset(first, 0, index * m_height);
    }
}

BoxRect TabStripSPModel::PageArea(const BoxRect& client) const
{
    BoxRect area = client;
    switch (m_position) {
    case 0:
        area.top += m_height + 1;
        break;
    case 1:
        area.bottom -= m_height;
        area.top += 1;
        break;
    default:
        area.left += m_width + 1;
        break;
    }
    // With 100-wide tabs on the left, border style 1 and a 400 x 300 client, left becomes 101 and
    // the margin of 8 then gives {109, 8, 392, 292}.
    return Deflate(area, PageMargin());
}

BoxRect TabStripSPModel::SelectedShape(const BoxRect& tab) const
{
    // A bottom tab's shape shifts up towards its page; the others shift right and down, past the
    // tab's own edges.
    if (m_position == 1)
        return {tab.left + 4, tab.top - 4, tab.right - 2, tab.bottom - 2};
    return {tab.left + 4, tab.top + 4, tab.right + 2, tab.bottom + 2};
}

BoxRect TabStripSPModel::PictureRect(const BoxRect& tab, bool hover) const
{
    // A tab {0, 0, 100, 60} gives a 40-high box moved down to {0, 2, 100, 42}; hovering moves it
    // to {-2, 0, 98, 40}.
    BoxRect picture{tab.left, tab.top, tab.right, tab.top + tab.Height() * 2 / 3};
    picture = Offset(picture, 0, 2);
    return hover ? Offset(picture, -2, -2) : picture;
}

BoxRect TabStripSPModel::CaptionRect(const BoxRect& tab, bool hover, bool hasPicture, int pictureHeight) const
{
    BoxRect caption = tab;
    if (hasPicture) {
        // Taken without hover because the shift is applied to the whole caption below; a hovered
        // box here would move the top twice. For a 60-high tab at 0 and a 32-high picture, top is
        // 2 + 20 + 16 = 38.
        const BoxRect picture = PictureRect(tab, false);
        caption.top = picture.top + picture.Height() / 2 + pictureHeight / 2;
    }
    return hover ? Offset(caption, -2, -2) : caption;
}

TabJoin TabStripSPModel::Join(int index, const BoxRect& tab, const BoxRect& client) const
{
    const int l = tab.left, t = tab.top, r = tab.right, b = tab.bottom;
    const int h = tab.Height(), w = tab.Width();
    // The first tab's join reaches one pixel further, to meet the page frame's corner.
    const int reach = index == 0 ? 1 : 0;
    // The fill's edges across the join match SelectedShape, so change both together. The first top
    // tab {0, 0, 100, 60} gets the fill {4, 59, 102, 66}, with side lines at x = 4 down to y = 66
    // and at x = 101 down to y = 65.
    TabJoin join;
    switch (m_position) {
    case 0:
        join.band = Deflate({client.left, b, client.right, client.bottom}, 4);
        join.fill = {l + 4, b - 1, r + 2, b + 6};
        join.lines[0] = {{l + 4, t + h / 2}, {l + 4, b + 5 + reach}};
        join.lines[1] = {{r + 1, t + h / 2}, {r + 1, b + 5}};
        break;
    case 1:
        join.band = Deflate({client.left, client.top, client.right, t}, 4);
        join.fill = {l + 4, t - 6, r - 2, t + 4};
        join.lines[0] = {{l + 4, t - 5 - reach}, {l + 4, t + h / 2 - 5 - reach}};
        join.lines[1] = {{r - 3, t - 5}, {r - 3, t + h / 2 - 5}};
        break;
    default:
        join.band = Deflate({r, client.top, client.right, client.bottom}, 4);
        join.fill = {r - 1, t + 4, r + 6, b + 2};
        join.lines[0] = {{l + w / 2, t + 4}, {r + 5 + reach, t + 4}};
        join.lines[1] = {{l + w / 2, b + 1}, {r + 5, b + 1}};
        break;
    }
    return join;
}

namespace SheetTabRules {

std::string SheetLabel(const std::string& prefix, int number)
{
    return prefix + std::to_string(number) + std::string(8, ' ');
}

BoxRect CloseBoxRect(const BoxRect& tab)
{
    return {tab.right - 18, tab.top + 3, tab.right - 2, tab.top + 19};
}

// The last tab adds sheets; a close box there would close nothing.
bool CloseBoxShown(int count, int selected, bool editable)
{
    // Three tabs are two sheets and the adding tab; with two tabs only one sheet is left, and it
    // gets no close box.
    return editable && count > 2 && selected >= 0 && selected < count - 1;
}

bool ClosesSheet(int count, int hit, int selected, bool editable, bool inCloseBox)
{
    return inCloseBox && hit == selected && CloseBoxShown(count, selected, editable);
}

bool AddsSheet(int count, int hit, bool onIcon, bool editable)
{
    // Without count > 0, a miss (-1) on an empty strip would equal count - 1 and pass for the last
    // tab.
    return editable && onIcon && count > 0 && hit == count - 1;
}

// Only computes the outcome; the caller changes the strip. With 3 tabs the label starts with
// "Sheet3" and select is 2, the index the former last tab keeps.
AddOutcome AddSheet(int count)
{
    // After the insertion the former last tab is the newest sheet, just before the new last tab.
    return {SheetLabel("Sheet", count), std::max(0, count - 1)};
}

TickImages Tick(int count, int selected, bool editable, bool pointerOnLastIcon, bool pointerInCloseBox)
{
    TickImages images;
    if (!editable || count <= 0)
        return images;
    images.lastTab = pointerOnLastIcon ? kImageAddHot : kImageAdd;
    if (CloseBoxShown(count, selected, editable))
        images.closeBox = pointerInCloseBox ? kImageCloseHot : kImageClose;
    return images;
}

} // namespace SheetTabRules
