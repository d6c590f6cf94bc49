#include "ui/controls/prompt_popup_model.h"

#include <algorithm>

void PromptSlide::Rearm()
{
    m_alpha = kFirstAlpha;
    m_applied = kFirstAlpha;
}

void PromptSlide::Place(int width, int height, int displayWidth, int displayHeight)
{
    m_rect = {displayWidth - width, displayHeight - height, displayWidth, displayHeight};
    m_steps = kSteps;
    m_applied = std::clamp(m_alpha, 0, 255);
}

bool PromptSlide::Tick()
{
    // Acts while the count before the decrement is 0 or more: 11 ticks for 10 steps.
    if (m_steps-- < 0) {
        m_steps = -1;
        return false;
    }
    m_rect.top -= kRise;
    m_rect.bottom -= kRise;
    // A showing without Rearm goes on from the alpha reached before; it stays opaque rather than
    // wrapping past 255.
    m_applied = std::clamp(m_alpha, 0, 255);
    m_alpha = std::min(m_alpha + kAlphaStep, 255 + kAlphaStep);
    return true;
}

PromptLayout LayoutPrompt(int textWidth, const BoxRect& text, int buttonWidth, int buttonHeight)
{
    PromptLayout layout;
    layout.windowWidth = textWidth + 44;
    layout.text = {39, text.top, 39 + textWidth, text.bottom};
    const int left = (layout.windowWidth - buttonWidth) / 2;
    const int top = text.bottom + 7;
    layout.button = {left, top, left + buttonWidth, top + buttonHeight};
    return layout;
}

// The 8-point dialog font's average character is 6 x 13 pixels; a dialog unit is a quarter of
// its width and an eighth of its height.
int DialogUnitsX(int units)
{
    return units * 6 / 4;
}

int DialogUnitsY(int units)
{
    return units * 13 / 8;
}

BoxRect DialogUnitsRect(int x, int y, int width, int height)
{
    const int left = DialogUnitsX(x);
    const int top = DialogUnitsY(y);
    return {left, top, left + DialogUnitsX(width), top + DialogUnitsY(height)};
}
