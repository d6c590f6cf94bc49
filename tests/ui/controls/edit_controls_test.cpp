// The small controls offscreen: the docked-button edit, the spin edit, the letters-and-digits
// edit, the tree combo boxes and the group box.
#include <QVBoxLayout>

#include "tests/ui/controls/qt_test_app.h"
#include "ui/controls/combo_tree.h"
#include "ui/controls/edit_spin.h"
#include "ui/controls/group_xp.h"
#include "ui/controls/tree_combo_box.h"

namespace {

// Shows the controls in a real window, since focus changes and popups need an active one. The
// window owns the layout and the widgets the tests create with it as parent, so the tests delete
// nothing themselves.
class ControlsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        layout = new QVBoxLayout(&window);
        window.resize(300, 200);
    }
    // Puts the widget under the layout's control and hands it back with its own type. Tests that
    // need an exact geometry skip this and call setGeometry, which the layout would override.
    template <typename T> T* Add(T* widget)
    {
        layout->addWidget(widget);
        return widget;
    }
    QWidget window;
    QVBoxLayout* layout = nullptr;
};

TEST_F(ControlsTest, EditButtonSitsInTheRightMarginAndFollowsTheFocus)
{
    auto* edit = Add(new CEditBtn(&window));
    auto* other = Add(new QLineEdit(&window));
    ASSERT_TRUE(testsupport::ShowActive(window));
    EXPECT_EQ(edit->maxLength(), 256);
    EXPECT_EQ(edit->PushButton()->text(), "...");
    EXPECT_EQ(edit->PushButton()->width(), 20);
    EXPECT_EQ(edit->PushButton()->geometry().right(), edit->rect().right());
    // The right text margin equals the button's width of 20, so typed text cannot run under the
    // button; it must go back to 0 when the button is hidden.
    EXPECT_EQ(edit->textMargins().right(), 20);
    // SetButtonText returns the caption it replaced, here the default "...".
    EXPECT_EQ(edit->SetButtonText("Go"), "...");
    EXPECT_EQ(edit->PushButton()->text(), "Go");
    EXPECT_TRUE(edit->ShowButton(true));   // unchanged: true, nothing done
    EXPECT_TRUE(edit->ShowButton(false));
    EXPECT_EQ(edit->textMargins().right(), 0);
    EXPECT_FALSE(edit->PushButton()->isVisible());

    // The second argument chooses what losing the focus hides: false hides the button alone, true
    // hides the whole edit.
    edit->SetAutoHide(true, false);
    // The focus goes to the other edit first because Qt sends no focus event to a widget that
    // already has the focus, and the button would then not be shown by the next line.
    other->setFocus();
    edit->setFocus();
    EXPECT_TRUE(edit->PushButton()->isVisible());
    other->setFocus();
    EXPECT_FALSE(edit->PushButton()->isVisible());
    EXPECT_TRUE(edit->isVisible());
    edit->SetAutoHide(true, true);
    edit->setFocus();
    other->setFocus();
    EXPECT_FALSE(edit->isVisible());
}

TEST_F(ControlsTest, EndKeysGoToTheOwnerFirst)
{
    auto* edit = Add(new CEditBtn(&window));
    ASSERT_TRUE(testsupport::ShowActive(window));
    std::vector<int> keys;
    // The handler's result decides who gets the key: true means the owner took it, false lets the
    // edit have it. Here Escape alone is passed on.
    edit->SetEndKeyHandler([&keys](int key) {
        keys.push_back(key);
        return key != GRID_VK_ESCAPE;
    });
    int returns = 0;
    QObject::connect(edit, &QLineEdit::returnPressed, [&returns] { ++returns; });
    QTest::keyClick(edit, Qt::Key_Return);
    QTest::keyClick(edit, Qt::Key_Escape);
    QTest::keyClick(edit, Qt::Key_Tab);
    EXPECT_EQ(keys, (std::vector<int>{GRID_VK_RETURN, GRID_VK_ESCAPE, GRID_VK_TAB}));
    EXPECT_EQ(returns, 0);   // taken by the owner: the edit never saw Enter
    // Tab was taken by the owner as well, so Qt did not move the focus to another widget.
    EXPECT_TRUE(edit->hasFocus());
    int clicks = 0;
    QObject::connect(edit, &CEditBtn::buttonClicked, [&clicks] { ++clicks; });
    QTest::mouseClick(edit->PushButton(), Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(edit->hasFocus());
}

TEST_F(ControlsTest, SpinEditStepsClampsAndKeepsTypedNumbers)
{
    auto* spin = Add(new CEditSpin(&window));
    auto* other = Add(new QLineEdit(&window));
    ASSERT_TRUE(testsupport::ShowActive(window));
    spin->SetRange(0, 100, 1, 0);
    spin->setText("5");
    int spins = 0;
    QObject::connect(spin, &CEditSpin::spinned, [&spins](int) { ++spins; });
    spin->StepBy(1);
    EXPECT_EQ(spin->text(), "6");
    EXPECT_EQ(spins, 1);
    EXPECT_TRUE(spin->hasFocus());
    // Clicking the upper half of the docked spin steps up.
    QWidget* button = spin->Button();
    // The y of 2 is counted from the top of the button, which puts the click in its upper half
    // whatever the button's height.
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(button->width() / 2, 2));
    EXPECT_EQ(spin->text(), "7");

    spin->clear();
    // The minus, the letter and the point are refused under a range of 0 to 100 without decimals,
    // leaving "250". Typing may pass the maximum; the clamp to 100 comes when the focus leaves.
    QTest::keyClicks(spin, "-2a5.0");
    EXPECT_EQ(spin->text(), "250");
    other->setFocus();
    EXPECT_EQ(spin->text(), "100");

    spin->SetRange(0, 1, 0.1, 1);
    spin->setFocus();
    spin->clear();
    QTest::keyClicks(spin, "0.6");
    other->setFocus();
    EXPECT_EQ(spin->text(), "0.6");
    spin->SetValue(0.5);
    spin->StepBy(1);
    EXPECT_EQ(spin->text(), "0.6");
    spin->SetRange(3, 3, 1, 0);
    spin->SetValueText("8");
    EXPECT_EQ(spin->text(), "3");
}

TEST_F(ControlsTest, AlphaEditTakesEightLettersAndDigits)
{
    auto* edit = Add(new CEditAlphaCtrl(&window));
    ASSERT_TRUE(testsupport::ShowActive(window));
    QTest::keyClicks(edit, "AB12_");
    EXPECT_EQ(edit->text(), "AB12");
    // Four of the eight places are taken, so c, d, e and f still fit while g and h are dropped.
    // Backspace must work in a full edit.
    QTest::keyClicks(edit, "cdefgh");
    EXPECT_EQ(edit->text(), "AB12cdef");
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(edit->text(), "AB12cde");
    EXPECT_EQ(edit->contextMenuPolicy(), Qt::NoContextMenu);
}

TEST_F(ControlsTest, ComboTreeDropsNoNarrowerThanItselfAndEscapeClosesWithoutAPick)
{
    auto* combo = new CComboTree(&window);
    // The combo is placed by hand, outside the layout, so that its width of 300 can be compared
    // with the tree's.
    combo->setGeometry(0, 0, 300, 24);
    window.resize(320, 200);
    ASSERT_TRUE(testsupport::ShowActive(window));
    // Both leaves read "Same"; their data, 1 and 2, tells them apart when the search by text is
    // checked below.
    combo->FillTree(ParseTreeOptionText("1=A~0~0~0|11=Same~0~0~1|2=B~0~0~0|21=Same~0~0~2"));
    int picks = 0;
    QObject::connect(combo, &CComboTree::itemPicked, [&picks](QTreeWidgetItem*) { ++picks; });
    combo->showPopup();
    CEmbedTreeCtrl* tree = combo->Tree();
    ASSERT_TRUE(tree->isVisible());
    EXPECT_EQ(tree->width(), 300);
    EXPECT_EQ(tree->height(), 150);
    EXPECT_EQ(tree->geometry().top(), combo->mapToGlobal(QPoint(0, combo->height() + 1)).y());
    QTest::keyClick(tree, Qt::Key_Escape);
    EXPECT_FALSE(tree->isVisible());
    EXPECT_EQ(picks, 0);
    // Clicks: a group's text keeps the tree open, a leaf is picked.
    combo->showPopup();
    // A child of a collapsed group has no visible rectangle, so without this the click on the leaf
    // would have no point to hit.
    tree->expandAll();
    QTreeWidgetItem* group = tree->topLevelItem(1);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, tree->visualItemRect(group).center());
    EXPECT_TRUE(tree->isVisible());
    EXPECT_EQ(picks, 0);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, tree->visualItemRect(group->child(0)).center());
    EXPECT_FALSE(tree->isVisible());
    EXPECT_EQ(picks, 1);
    EXPECT_EQ(combo->GetSelectedItem(), group->child(0));
    EXPECT_EQ(combo->SelectedText(), "Same");
    combo->SetDropSize(400, 80);
    combo->showPopup();
    EXPECT_EQ(tree->width(), 400);
    EXPECT_EQ(tree->height(), 80);
    combo->showPopup();   // a second click on the combo closes it
    EXPECT_FALSE(tree->isVisible());

    // Two items with one text: the first in depth-first order.
    EXPECT_TRUE(combo->SelectItemByText("Same"));
    EXPECT_EQ(combo->GetSelectedItem()->data(0, CEmbedTreeCtrl::DataRole).toLongLong(), 1);
    QTreeWidgetItem* before = combo->GetSelectedItem();
    // A text that no item has is still shown in the combo, but the selected item stays as it was.
    // Text and item can therefore differ after a failed search.
    EXPECT_FALSE(combo->SelectItemByText("Nobody"));
    EXPECT_EQ(combo->SelectedText(), "Nobody");
    EXPECT_EQ(combo->GetSelectedItem(), before);
    EXPECT_EQ(combo->FindItem(nullptr, "Same"), nullptr);
}

TEST_F(ControlsTest, TreeComboBoxKeepsGroupAndItem)
{
    auto* combo = new CTreeComboBox(&window);
    combo->setGeometry(0, 0, 180, 24);
    ASSERT_TRUE(testsupport::ShowActive(window));
    // The selection is set while the tree is still empty; LoadTree then looks it up, makes "HMI 2"
    // current and expands its group alone.
    combo->SetSelection("Logging", "HMI 2");
    // [Groups] names the groups, and each of these names is in turn a section whose keys are the
    // group's items.
    const std::string text = "[Groups]\r\nLogging=1\r\nRecipes=1\r\n[Logging]\r\nHMI 1=1\r\nHMI 2=1\r\n[Recipes]\r\nHMI 3=1\r\n[End]\r\n";
    // A strip of 48 by 16 pixels is cut into three square images.
    QPixmap strip(48, 16);
    strip.fill(Qt::red);
    combo->LoadTree(strip, text, "[Groups]", 2);
    CEmbedTreeCtrl* tree = combo->Tree();
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    EXPECT_EQ(tree->ImageList().size(), 3u);
    EXPECT_TRUE(tree->topLevelItem(0)->isExpanded());
    EXPECT_FALSE(tree->topLevelItem(1)->isExpanded());
    ASSERT_NE(tree->currentItem(), nullptr);
    EXPECT_EQ(tree->currentItem()->text(0), "HMI 2");

    combo->showPopup();
    EXPECT_EQ(tree->width(), 180);   // drop width 0: as wide as the combo
    EXPECT_EQ(tree->height(), 100);
    EXPECT_TRUE(tree->PickItem(tree->topLevelItem(1)->child(0)));
    std::string group, item;
    combo->GetSelection(group, item);
    EXPECT_EQ(group, "Recipes");
    EXPECT_EQ(item, "HMI 3");

    // A top-level leaf has no group; long texts are cut to the narrow field.
    QTreeWidgetItem* top = tree->AddItem(nullptr, QString(300, QLatin1Char('z')), 0, 0, 0);
    EXPECT_TRUE(tree->PickItem(top));
    combo->GetSelection(group, item);
    EXPECT_EQ(group, "");
    EXPECT_EQ(item.size(), CTreeComboBox::kTextLimit);
    // The text is three bytes long, as U+00E9 takes two. A plain cut at 2 would leave half a
    // character, so the cut falls back to "a".
    EXPECT_EQ(CutUtf8("a\xC3\xA9", 2), "a");
}

TEST_F(ControlsTest, GroupBoxTakesItsColours)
{
    auto* box = Add(new CGroupXP(QStringLiteral("Caption"), &window));
    ASSERT_TRUE(testsupport::ShowActive(window));
    // The numbers hold red in the low byte and blue in the high one, the reverse of QColor's
    // argument order: 0xE2D4C0 is red C0, green D4, blue E2.
    box->SetCaptionBackColor(0xE2D4C0);
    box->SetBodyBackColor(0xDCFFFF);
    EXPECT_EQ(box->CaptionBackColor(), QColor(0xC0, 0xD4, 0xE2));
    EXPECT_EQ(box->BodyBackColor(), QColor(0xFF, 0xFF, 0xDC));
}

} // namespace
