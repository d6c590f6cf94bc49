// The controls' window-free rectangles (right and bottom edges excluded) as Qt rectangles.
#pragma once
#include <QRect>

#include "ui/controls/group_box_layout.h"

inline QRect ToQRect(const BoxRect& r)
{
    return QRect(r.left, r.top, r.Width(), r.Height());
}

inline BoxRect ToBoxRect(const QRect& r)
{
    return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}
