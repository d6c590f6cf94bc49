/*
 * Splits a client rectangle into a caption band, a body and a caption position by integer
 * arithmetic, keeping no state between calls.
 */
#include "ui/controls/group_box_layout.h"

GroupBoxLayout LayoutGroupBox(const BoxRect& client, int textWidth, int textHeight, int alignment)
{
    GroupBoxLayout layout;
    const BoxRect r{client.left - 1, client.top - 1, client.right + 1, client.bottom + 1};
    layout.frame = r;
    // An empty caption still leaves a band 4 high: with a client top of 0 it runs from -1 to 3.
    layout.band = {r.left, r.top, r.right, r.top + textHeight + 4};
    layout.body = {r.left, layout.band.bottom, r.right, r.bottom};
    const BoxRect& b = layout.band;
    switch (alignment) {
    case 0:
        layout.caption = {b.left + 2, b.top + 2, b.left + textWidth + 2, b.top + textHeight + 2};
        layout.hasCaption = true;
        break;
    case 1: {
        // Half the slack goes left: a 101 wide band and 40 wide text give 61 / 2 = 30, so the odd
        // pixel falls on the right.
        const int left = b.left + (b.Width() - textWidth) / 2;
        layout.caption = {left, b.top + 2, left + textWidth, b.top + 2 + textHeight};
        layout.hasCaption = true;
        break;
    }
    case 2:
        layout.caption = {r.right - textWidth - 2, b.top + 2, r.right - 2, b.top + textHeight + 2};
        layout.hasCaption = true;
        break;
    default:
        break;
    }
    return layout;
}
