// The prompt pop-ups offscreen: the corner placement, slide and fade, the rounded shape, the
// width that follows the message, dragging by the body, Close.
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include "tests/ui/controls/qt_test_app.h"
#include "ui/controls/prompt_dialog.h"

namespace {

// Checks CPromptDialog by calling OnSlideTimer directly, so no test has to wait for the 100 ms
// timer. The expected corner positions are computed from the rectangle that Display returns. The
// message is set before the dialog is shown, because the window's width follows from the measured
// text. Two tests tick the slide to its end before they close or drag the window, so that it
// stands at its resting place by then.
QRect Display()
{
    return QGuiApplication::primaryScreen()->geometry();
}

TEST(PromptDialog, AppearsInTheCornerAndSlidesUpWhileFadingIn)
{
    CPromptDialog dialog;
    dialog.SetTitle("Wizard");
    dialog.SetMessage("Please cancel input status then click close button to exit.", 0);
    dialog.show();
    const QSize full = dialog.FullSize();
    // The 44 pixels are the 39 left of the message plus 5 right of it: a message 100 pixels wide
    // gives a window 144 wide.
    EXPECT_EQ(full.width(), CPromptDialog::MeasureText(dialog.MessageLabel()->text()) + 44);
    EXPECT_EQ(dialog.windowTitle(), "Wizard");
    EXPECT_TRUE(dialog.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(dialog.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(dialog.SlideTimer().isActive());
    EXPECT_EQ(dialog.SlideTimer().interval(), 100);
    // One pixel at the corner until the first tick.
    const QRect display = Display();
    // QRect::right() and bottom() name the last pixel inside, so the 1 is added to reach the edge
    // itself. On a display 1920 wide right() is 1919, and a window 300 wide starts at 1620.
    EXPECT_EQ(dialog.geometry(), QRect(display.right() + 1 - full.width(), display.bottom() + 1 - full.height(), 1, 1));
    EXPECT_NEAR(dialog.windowOpacity(), 20 / 255.0, 0.01);

    for (int tick = 1; tick <= 11; ++tick) {
        dialog.OnSlideTimer();
        // This also proves that the first tick gives the window its full height: the top starts
        // full.height() above the display's lower edge, so a window still one pixel high would
        // have its bottom far above the expected line. Tick 1 expects 6 pixels up, tick 11 expects
        // 66.
        EXPECT_EQ(dialog.geometry().bottom(), display.bottom() - 6 * tick) << tick;
        EXPECT_NEAR(dialog.windowOpacity(), 20 * tick / 255.0, 0.01) << tick;
    }
    // A twelfth tick must change nothing: the window rests 66 pixels up at alpha 220, where the
    // eleventh left it.
    dialog.OnSlideTimer();
    EXPECT_EQ(dialog.geometry(), QRect(display.right() + 1 - full.width(), display.bottom() + 1 - full.height() - 66,
                                       full.width(), full.height()));
    EXPECT_NEAR(dialog.windowOpacity(), 220 / 255.0, 0.01);

    // Rounded corners: the very corner is cut away, the edges' middles are not.
    const QRegion mask = dialog.mask();
    EXPECT_FALSE(mask.contains(QPoint(0, 0)));
    EXPECT_FALSE(mask.contains(QPoint(full.width() - 1, full.height() - 1)));
    EXPECT_TRUE(mask.contains(QPoint(full.width() / 2, 0)));
    EXPECT_TRUE(mask.contains(QPoint(0, full.height() / 2)));

    // The message stands at x 39 as wide as it measures, the button centred 7 pixels below it.
    const QRect text = dialog.MessageLabel()->geometry();
    const QRect button = dialog.CloseButton()->geometry();
    EXPECT_EQ(text.left(), 39);
    EXPECT_EQ(button.top(), text.bottom() + 1 + 7);
    EXPECT_LE(std::abs(button.left() - (full.width() - button.right() - 1)), 1);
    EXPECT_EQ(dialog.CloseButton()->text(), "Close");

    QTest::mouseClick(dialog.CloseButton(), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.SlideTimer().isActive());
}

TEST(PromptDialog, LongMessagesWidenItAndTheRepeatedPromptRestartsTheFade)
{
    CPromptDialog dialog;
    const std::string longText(120, 'W');
    struct Case {
        std::string text;
        int again;
        GridColor color;
    };
    const Case cases[] = {
        {"Short", 0, CPromptDialog::kDefaultTextColor},
        {longText, 1, CPromptDialog::kAgainTextColor},
    };
    for (const Case& c : cases) {
        dialog.SetMessage(c.text, c.again);
        dialog.SetTextColor(c.color);
        dialog.show();
        EXPECT_EQ(dialog.FullSize().width(), CPromptDialog::MeasureText(QString::fromStdString(c.text)) + 44);
        EXPECT_EQ(dialog.MessageLabel()->palette().color(QPalette::WindowText),
                  c.again ? QColor(128, 0, 0) : QColor(0, 0, 50));
        // The first pass ends at alpha 220 and the same dialog is shown again. Setting a message
        // before each showing is what brings the fade back to 20; without that the second pass
        // would not start faint.
        EXPECT_NEAR(dialog.windowOpacity(), 20 / 255.0, 0.01);
        EXPECT_EQ(dialog.Again(), c.again);
        // The loop runs until StepsLeft goes below zero, one step past zero itself.
        while (dialog.Slide().StepsLeft() >= 0)
            dialog.OnSlideTimer();
        dialog.accept();
    }
    // 188 dialog units is the resource width; the long line goes past it on one line.
    EXPECT_GT(dialog.FullSize().width(), DialogUnitsX(188));
    EXPECT_EQ(dialog.MessageLabel()->text().count(QLatin1Char('\n')), 0);
    EXPECT_FALSE(dialog.MessageLabel()->wordWrap());
}

TEST(PromptDialog, DraggedByItsBodyAndClosedWithOkFromExec)
{
    CPromptDialog dialog;
    dialog.SetMessage("Drag me", 0);
    // The zero timer fires once exec has started its event loop, because exec blocks the test
    // until the dialog closes. The click at the end of the lambda is what lets exec return.
    QTimer::singleShot(0, &dialog, [&dialog] {
        while (dialog.Slide().StepsLeft() >= 0)
            dialog.OnSlideTimer();
        const QPoint before = dialog.pos();
        const QPoint inside(20, 60);
        const QPoint global = before + inside;
        QMouseEvent press(QEvent::MouseButtonPress, inside, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&dialog, &press);
        const QPoint to = global - QPoint(100, 40);
        // Both positions move by the same offset, as they would in a window that has not followed
        // the pointer yet. The held button is passed in the buttons argument, since a move event
        // has no button of its own.
        QMouseEvent move(QEvent::MouseMove, inside - QPoint(100, 40), to, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&dialog, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, inside, to, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&dialog, &release);
        EXPECT_EQ(dialog.pos(), before - QPoint(100, 40));
        dialog.CloseButton()->click();
    });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
}

} // namespace
