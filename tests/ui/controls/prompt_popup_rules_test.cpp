// The prompt pop-ups' slide-in and layout without a window.
#include <gtest/gtest.h>

#include <cstdlib>

#include "ui/controls/prompt_popup_model.h"

namespace {

TEST(PromptSlide, RisesSixPixelsATickForElevenTicksWhileFadingIn)
{
    PromptSlide slide;
    slide.Place(300, 92, 1920, 1080);
    EXPECT_EQ(slide.Rect().left, 1620);
    EXPECT_EQ(slide.Rect().top, 988);
    EXPECT_EQ(slide.Rect().right, 1920);
    EXPECT_EQ(slide.Rect().bottom, 1080);
    EXPECT_EQ(slide.AppliedAlpha(), 20);
    for (int tick = 1; tick <= 11; ++tick) {
        ASSERT_TRUE(slide.Tick()) << tick;
        EXPECT_EQ(slide.Rect().top, 988 - 6 * tick) << tick;
        EXPECT_EQ(slide.Rect().Height(), 92) << tick;
        EXPECT_EQ(slide.AppliedAlpha(), 20 * tick) << tick;
    }
    // Then it stands 66 pixels above the corner at 220, however long the timer runs.
    for (int tick = 0; tick < 50; ++tick)
        EXPECT_FALSE(slide.Tick());
    EXPECT_EQ(slide.Rect().top, 988 - 66);
    EXPECT_EQ(slide.Rect().left, 1620);
    EXPECT_EQ(slide.AppliedAlpha(), 220);
}

TEST(PromptSlide, ShowingAgainWithoutRearmStaysOpaqueInsteadOfWrapping)
{
    PromptSlide slide;
    slide.Place(10, 10, 100, 100);
    while (slide.Tick()) {
    }
    slide.Place(10, 10, 100, 100);  // a second showing without a new message
    EXPECT_EQ(slide.AppliedAlpha(), 240);
    int ticks = 0;
    while (slide.Tick()) {
        ++ticks;
        EXPECT_GE(slide.AppliedAlpha(), 240);
        EXPECT_LE(slide.AppliedAlpha(), 255);
    }
    EXPECT_EQ(ticks, 11);  // the slide restarts at every showing
    slide.Rearm();
    slide.Place(10, 10, 100, 100);
    EXPECT_EQ(slide.AppliedAlpha(), 20);
}

TEST(PromptLayout, WindowFollowsTheMessageAndTheButtonSitsBelowIt)
{
    const BoxRect text = DialogUnitsRect(7, 17, 174, 9);
    const BoxRect button = DialogUnitsRect(64, 34, 55, 15);
    EXPECT_EQ(text.left, 10);
    EXPECT_EQ(text.top, 27);
    EXPECT_EQ(text.bottom, 41);
    struct Case {
        int textWidth;
        int windowWidth;
    };
    // A short message, the resource's width, and a long message wider than the resource.
    for (const Case c : {Case{100, 144}, Case{238, 282}, Case{900, 944}}) {
        const PromptLayout layout = LayoutPrompt(c.textWidth, text, button.Width(), button.Height());
        EXPECT_EQ(layout.windowWidth, c.windowWidth);
        EXPECT_EQ(layout.text.left, 39);
        EXPECT_EQ(layout.text.Width(), c.textWidth);
        EXPECT_EQ(layout.text.top, text.top);
        EXPECT_EQ(layout.button.top, text.bottom + 7);
        EXPECT_EQ(layout.button.Width(), button.Width());
        // Centred: equal space left and right, give or take the odd pixel.
        EXPECT_LE(std::abs(layout.button.left - (layout.windowWidth - layout.button.right)), 1) << c.textWidth;
    }
}

} // namespace
