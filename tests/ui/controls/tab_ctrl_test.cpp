// The two tab strips offscreen: the picture strip's pages, clicks and painting, the sheet tabs'
// adding, close box and pointer images, and both keeping Escape and Enter from their dialog.
#include <QDialog>
#include <QPainter>
#include <QSignalSpy>

#include "tests/ui/controls/qt_test_app.h"
#include "ui/controls/tab_ctrl_sp.h"
#include "ui/controls/tab_ctrl_xp.h"

namespace {

// Drives the two tab strip widgets with mouse and key events, then reads back selection, page
// geometry, signals and painted pixels. Picture makes a grey square with a coloured middle, so the
// painting test can tell a picture copied whole from one drawn with its grey left out. The sheet
// strip's pointer and close box images are brought up to date in OnTimer, so its tests call that
// by hand after they move the pointer or change the tabs and before they read those images.
QPixmap Picture(QColor color)
{
    QPixmap pixmap(32, 32);
    pixmap.fill(QColor(192, 192, 192));
    QPainter painter(&pixmap);
    painter.fillRect(8, 8, 16, 16, color);
    return pixmap;
}

class TabStripSPTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(500, 400);
        strip = new CTabCtrlSP;
        // The 7 comes back as the first value of the Command signal, followed by the index of the
        // clicked tab.
        strip->Create(QRect(10, 10, 480, 380), &window, 7);
        for (int i = 0; i < 3; ++i) {
            // Pages beside the strip, in the window's coordinates.
            pages[i] = new QWidget(&window);
            strip->AddItem(QStringLiteral("Page %1").arg(i), Picture(Qt::blue), pages[i]);
        }
        ASSERT_TRUE(testsupport::ShowActive(window));
    }
    // Gives -1 when no page is visible, the page's index when exactly one is, and 99 when there
    // are more. With pages 0 and 2 visible, shown goes from -1 to 0 and then to 99, so a page left
    // open by mistake fails the comparison.
    int Shown() const
    {
        int shown = -1;
        for (int i = 0; i < 3; ++i)
            if (pages[i]->isVisible())
                shown = shown == -1 ? i : 99;
        return shown;
    }
    QWidget window;
    CTabCtrlSP* strip = nullptr;
    QWidget* pages[3] = {};
};

TEST_F(TabStripSPTest, ClicksSelectATabShowItsPageAndNotifyEveryTime)
{
    QSignalSpy spy(strip, &CTabCtrlSP::Command);
    EXPECT_EQ(strip->GetSelectedItem(), -1);
    EXPECT_EQ(Shown(), -1);
    // Default position: a column on the left, tabs of 100 x 60.
    QTest::mouseClick(strip, Qt::LeftButton, {}, QPoint(50, 90));
    // Tabs 60 high are stacked from the top, so y 90 falls into the second one, index 1, which
    // covers 60 to 119.
    EXPECT_EQ(strip->GetSelectedItem(), 1);
    EXPECT_EQ(Shown(), 1);
    // PageArea is in the strip's coordinates, but the pages are children of the window, so the
    // strip's own offset of 10, 10 has to be added.
    EXPECT_EQ(pages[1]->geometry(), strip->PageArea().translated(10, 10));
    QTest::mouseClick(strip, Qt::LeftButton, {}, QPoint(50, 100));
    QTest::mouseClick(strip, Qt::LeftButton, {}, QPoint(300, 100));  // the page area is no tab
    QTest::mouseClick(strip, Qt::RightButton, {}, QPoint(50, 150));
    // Of the four clicks two notify: the one that selects tab 1 and the one that hits it again.
    // The page area and the right button send nothing.
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy[0], (QList<QVariant>{7, 1}));
    EXPECT_EQ(spy[1], (QList<QVariant>{7, 1}));
    EXPECT_EQ(strip->GetSelectedItem(), 1);

    strip->SelectItem(3);  // past the end: nothing changes
    EXPECT_EQ(Shown(), 1);
    strip->SelectItem(0);
    EXPECT_EQ(Shown(), 0);
    EXPECT_EQ(spy.count(), 2);  // selecting from code does not notify
}

TEST_F(TabStripSPTest, PositionAndSizeChangesMoveThePage)
{
    strip->SetTabPosition(0);
    strip->SelectItem(2);
    EXPECT_EQ(strip->TabRect(2), QRect(200, 0, 100, 60));
    // With the tabs on top the page starts 69 pixels down, the 60 of the tab plus 1 plus a margin
    // of 8, and keeps 8 free on the other three sides. The extra 10s are the strip's place in the
    // window.
    EXPECT_EQ(pages[2]->geometry(), QRect(10 + 8, 10 + 69, 480 - 16, 380 - 69 - 8));
    strip->resize(400, 300);
    EXPECT_EQ(pages[2]->geometry(), QRect(18, 79, 400 - 16, 300 - 69 - 8));
    // SetItemSize returns the size it replaces, here the default 100 x 60.
    EXPECT_EQ(strip->SetItemSize(QSize(80, 40)), QSize(100, 60));
    strip->SetBorderStyle(2);
    // Tabs 40 high and border style 2 with its margin of 6 give 40 + 1 + 6 = 47 above the page.
    EXPECT_EQ(pages[2]->geometry(), QRect(10 + 6, 10 + 47, 400 - 12, 300 - 47 - 6));
    EXPECT_EQ(Shown(), 2);
}

TEST_F(TabStripSPTest, PaintsTheBackgroundAloneUntilATabIsSelectedAndLeavesTheTransparentColourOut)
{
    CTabCtrlSP empty;
    empty.resize(200, 200);
    const QImage blank = empty.grab().toImage();
    EXPECT_EQ(blank.pixelColor(100, 0), QColor(Qt::white));   // vertical gradient, white at the top
    EXPECT_LE(std::abs(blank.pixelColor(100, 199).red() - 192), 2);
    EXPECT_EQ(blank.pixelColor(10, 100), blank.pixelColor(190, 100));  // nothing but the gradient
    EXPECT_EQ(empty.GetSelectedItem(), -1);

    strip->SelectItem(0);
    const QImage image = strip->grab().toImage();
    const QColor fill(197, 214, 252);
    EXPECT_EQ(image.pixelColor(300, 200), fill);  // inside the page frame
    EXPECT_EQ(image.pixelColor(10, 30), fill);    // inside the selected tab
    EXPECT_NE(image.pixelColor(10, 90), fill);    // an unselected tab shows the background
    // The blue is the middle 16 x 16 of a 32 x 32 picture centred in a tab 100 wide. Pixel 35, 7
    // is near the picture's upper left corner and so in its grey rim.
    EXPECT_EQ(image.pixelColor(50, 20), QColor(Qt::blue));  // the picture, centred in its box
    EXPECT_EQ(image.pixelColor(35, 7), QColor(192, 192, 192)); // copied with its grey corner
    strip->SetTransparentColor(0xC0C0C0, true);
    EXPECT_EQ(strip->grab().toImage().pixelColor(35, 7), fill); // the grey left out
}

class SheetTabsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A picture's place in this vector is its image number, and each has its own colour, so a
        // painted pixel tells which image was drawn. Magenta is number 3, the close box under the
        // pointer.
        std::vector<QPixmap> images;
        for (QColor color : {Qt::gray, Qt::green, Qt::red, Qt::magenta, Qt::darkGreen}) {
            QPixmap pixmap(16, 16);
            pixmap.fill(color);
            images.push_back(pixmap);
        }
        tabs = new CTabCtrlXP(&window);
        tabs->SetImageList(images);
        tabs->InsertSheetTab(0, QStringLiteral("Sheet"), SheetTabRules::kImageSheet);
        // The last tab, with an empty label, is the one that adds sheets.
        tabs->addTab(QString());
        tabs->setGeometry(0, 0, 600, 30);
        window.resize(600, 100);
        ASSERT_TRUE(testsupport::ShowActive(window));
        tabs->OnTimer();
    }
    void MoveTo(QPoint at)
    {
        QMouseEvent move(QEvent::MouseMove, at, tabs->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(tabs, &move);
    }
    QWidget window;
    CTabCtrlXP* tabs = nullptr;
};

TEST_F(SheetTabsTest, TheAddTabAddsANumberedSheetAndSelectsIt)
{
    QSignalSpy spy(tabs, &CTabCtrlXP::Command);
    EXPECT_EQ(tabs->tabText(0), "Sheet1        ");
    EXPECT_EQ(tabs->TabImage(1), SheetTabRules::kImageAdd);
    EXPECT_EQ(tabs->CloseBoxImage(), -1);  // the only sheet has no close box
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->IconRect(1).center());
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0], (QList<QVariant>{1038, 1, 1}));
    // The new label takes the number of tabs before the click: two tabs, one sheet and the add
    // tab, give Sheet2. The add tab moves on to index 2.
    ASSERT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->tabText(1), "Sheet2        ");
    EXPECT_EQ(tabs->TabImage(1), SheetTabRules::kImageSheet);
    EXPECT_EQ(tabs->tabText(2), "");
    EXPECT_EQ(tabs->currentIndex(), 1);
    tabs->OnTimer();
    EXPECT_EQ(tabs->TabImage(2), SheetTabRules::kImageAdd);
    EXPECT_EQ(tabs->CloseBoxImage(), SheetTabRules::kImageClose);

    // Inserted sheets count the tabs there are.
    EXPECT_EQ(tabs->InsertSheetTab(0, QStringLiteral("Data"), 0), 0);
    EXPECT_EQ(tabs->tabText(0), "Data4        ");
}

TEST_F(SheetTabsTest, TheCloseBoxOfTheSelectedSheetAsksTheParent)
{
    QSignalSpy spy(tabs, &CTabCtrlXP::Command);
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->IconRect(1).center());  // Sheet2
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->IconRect(2).center());  // Sheet3
    ASSERT_EQ(tabs->count(), 4);
    ASSERT_EQ(tabs->currentIndex(), 2);
    spy.clear();
    // A click on the close box of an unselected sheet counts as a plain selection. It takes a
    // second click on the now selected sheet to send the request to close it.
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->CloseBoxRect(1).center());  // not selected: selects it
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(tabs->currentIndex(), 1);
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->CloseBoxRect(1).center());
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0], (QList<QVariant>{1038, 2, 1}));
    EXPECT_EQ(tabs->count(), 4);  // the parent does the deleting
    // The test does the parent's part here. Removing index 1 twice takes away Sheet2 and Sheet3
    // and leaves Sheet1 with the add tab.
    tabs->removeTab(1);
    tabs->removeTab(1);
    tabs->setCurrentIndex(0);
    tabs->OnTimer();
    EXPECT_EQ(tabs->CloseBoxImage(), -1);  // down to one sheet and the add-sheet tab
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->CloseBoxRect(0).center());
    EXPECT_EQ(spy.count(), 1);
}

TEST_F(SheetTabsTest, PointerImagesAndTheReadOnlyStrip)
{
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->IconRect(1).center());
    MoveTo(tabs->IconRect(2).center());
    tabs->OnTimer();
    EXPECT_EQ(tabs->TabImage(2), SheetTabRules::kImageAddHot);
    MoveTo(tabs->CloseBoxRect(1).center());
    tabs->OnTimer();
    EXPECT_EQ(tabs->TabImage(2), SheetTabRules::kImageAdd);
    EXPECT_EQ(tabs->CloseBoxImage(), SheetTabRules::kImageCloseHot);
    const QImage painted = tabs->grab().toImage();
    const QRect tab = tabs->tabRect(1);
    // The close box starts 18 pixels left of the tab's outer right edge and is 16 wide, so adding
    // 8 lands in its middle.
    EXPECT_EQ(painted.pixelColor(tab.right() + 1 - 18 + 8, tab.top() + 8), QColor(Qt::magenta));

    // A strip that cannot be edited shows no close box, and clicks where the add icon and the box
    // would be neither notify nor change the count.
    tabs->SetEditable(false);
    tabs->OnTimer();
    EXPECT_EQ(tabs->CloseBoxImage(), -1);
    QSignalSpy spy(tabs, &CTabCtrlXP::Command);
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->IconRect(2).center());
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->CloseBoxRect(1).center());
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(tabs->count(), 3);
}

TEST(TabStripKeys, EscapeAndEnterStayInTheStrips)
{
    for (int which = 0; which < 2; ++which) {
        for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
            QDialog dialog;
            QWidget* strip = which == 0 ? static_cast<QWidget*>(new CTabCtrlSP(&dialog))
                                        : static_cast<QWidget*>(new CTabCtrlXP(&dialog));
            if (which == 1)
                static_cast<CTabCtrlXP*>(strip)->addTab(QStringLiteral("Sheet1"));
            strip->setFocusPolicy(Qt::StrongFocus);
            ASSERT_TRUE(testsupport::ShowActive(dialog));
            strip->setFocus();
            QTest::keyClick(strip, key);
            EXPECT_TRUE(dialog.isVisible()) << which << " " << key;
            // QDialog::Rejected is 0 as well, so this line alone could not tell a dialog closed by
            // Escape from one still open; the visibility check above does that, and this one
            // catches an accept.
            EXPECT_EQ(dialog.result(), 0) << which << " " << key;
        }
    }
    // Without a strip in the way the dialog closes, so the check above means something.
    QDialog dialog;
    ASSERT_TRUE(testsupport::ShowActive(dialog));
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
}

} // namespace
