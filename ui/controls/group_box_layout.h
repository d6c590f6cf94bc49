// Where the rounded group box puts its caption band, body and caption, without a window.
#pragma once

struct BoxRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};

struct GroupBoxLayout {
    BoxRect frame;     // the rounded frame: the client area grown by 1 on every side
    BoxRect band;      // the caption band at the top of the frame
    BoxRect body;      // below the band
    BoxRect caption;   // where the caption text goes
    bool hasCaption = false;   // alignments other than 0, 1 and 2 place no caption
};

// `client` is the control's client area; the caption measures textWidth x textHeight (0 x 0 when
// empty); alignment 0 left, 1 centred, 2 right.
GroupBoxLayout LayoutGroupBox(const BoxRect& client, int textWidth, int textHeight, int alignment);
