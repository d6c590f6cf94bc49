// Where a prompt pop-up stands and how it slides in, without a window: it appears with its
// bottom-right corner on the display's corner and rises 6 pixels a tick for 11 ticks while its
// alpha goes 20, 40, ... 220; and the layout of the one-line prompt around its measured text.
#pragma once
#include "ui/controls/group_box_layout.h"

class PromptSlide {
public:
    static constexpr int kTimerMs = 100;
    static constexpr int kFirstAlpha = 20;
    static constexpr int kAlphaStep = 20;
    static constexpr int kRise = 6;
    static constexpr int kSteps = 10;

    // Restarts the fade: the next showing starts at the first alpha again.
    void Rearm();
    // Puts the window's rectangle on the display's bottom-right corner and starts the slide.
    void Place(int width, int height, int displayWidth, int displayHeight);
    // One timer tick; true when the window moved (11 ticks after Place, none later).
    bool Tick();

    const BoxRect& Rect() const { return m_rect; }
    // The alpha the window shows now (0..255).
    int AppliedAlpha() const { return m_applied; }
    int StepsLeft() const { return m_steps; }

private:
    BoxRect m_rect;
    int m_steps = -1;
    int m_alpha = kFirstAlpha;
    int m_applied = kFirstAlpha;
};

// The one-line prompt (client coordinates): the window is the text's width plus 44 wide and
// keeps its height, the text stands at x 39 as wide as it measures, and the Close button is
// centred 7 pixels below the text.
struct PromptLayout {
    int windowWidth = 0;
    BoxRect text;
    BoxRect button;
};
PromptLayout LayoutPrompt(int textWidth, const BoxRect& text, int buttonWidth, int buttonHeight);

// Dialog units of the pop-ups' 8-point dialog font to pixels.
int DialogUnitsX(int units);
int DialogUnitsY(int units);
BoxRect DialogUnitsRect(int x, int y, int width, int height);
