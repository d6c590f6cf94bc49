// The grid widget offscreen: each editor type edits its cell in place, keys move between cells,
// and the page hears the messages it switches on.
#include <QAbstractItemView>
#include <QComboBox>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "tests/ui/controls/qt_test_app.h"
#include "ui/controls/combo_tree.h"
#include "ui/controls/edit_spin.h"
#include "ui/controls/grid_ctrl.h"
#include "ui/controls/grid_header.h"
#include "ui/controls/ip_address_edit.h"

namespace {

// A page window holding a grid of `columns` x `rows` edit cells, recording what the grid sends.
class GridCtrlTest : public ::testing::Test {
protected:
    // Builds 3 columns by 4 rows and records the grid's notifications from before the first
    // rebuild. A failed ASSERT in here makes gtest skip the test's body, so the tests can use grid
    // without checking it.
    void SetUp() override
    {
        auto* layout = new QVBoxLayout(&window);
        grid = new CGridCtrl(&window);
        layout->addWidget(grid);
        window.resize(500, 300);
        QObject::connect(grid, &CGridCtrl::gridNotify, [this](const GridNotification& n) { sent.push_back(n); });
        ASSERT_TRUE(grid->RebuildGrid(3, 4));
        for (int c = 0; c < 3; ++c)
            grid->SetColumnWidth(c, 120);
        ASSERT_TRUE(testsupport::ShowActive(window));
    }
    // Gives the cell a type, text and option text.
    void SetCell(int row, int column, int type, const std::string& text, const std::string& option = {})
    {
        // The cell is copied, changed and set back, so its other fields survive. The argument
        // order differs between the calls: GetCell takes row, column, while SetCell and
        // SetCellText take column, row.
        GRIDCELL cell = *grid->GetCell(row, column);
        cell.SetType(type);
        cell.text = text;
        cell.option = option;
        grid->SetCell(column, row, cell);
    }
    // Returns the oldest recorded match, or null. Tests clear sent before the action they check,
    // or an earlier message would be found instead. The pointer leads into the vector and lasts
    // until the next notification or clear.
    const GridNotification* Find(unsigned message) const
    {
        for (const GridNotification& n : sent)
            if (n.message == message)
                return &n;
        return nullptr;
    }
    // Gives row first, the reverse of GetCurrentCell, to match GetCell. Both parts stay -1 if the
    // grid fills nothing in.
    std::pair<int, int> Current() const
    {
        int column = -1, row = -1;
        grid->GetCurrentCell(column, row);
        return {row, column};
    }
    // Sends the click to the viewport, since GetCellRect is in its coordinates and a scroll area
    // gets its mouse events there. The cell must be scrolled into view for the click to land on
    // it.
    void ClickCell(int row, int column, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, modifiers, grid->GetCellRect(row, column).center());
    }

    std::vector<GridNotification> sent;   // outlives the window, which may still send
    QWidget window;
    CGridCtrl* grid = nullptr;
};

TEST_F(GridCtrlTest, TypingInAnEditCellChangesTheCellAtOnceAndEscapeKeepsIt)
{
    SetCell(0, 0, GRIDCELL_EDIT, "1");
    ASSERT_TRUE(grid->GoToCell(0, 0));
    auto* edit = qobject_cast<QLineEdit*>(grid->GetCellEditor(GRIDCELL_EDIT));
    ASSERT_TRUE(edit->isVisible());
    EXPECT_EQ(edit->text(), "1");
    EXPECT_TRUE(edit->hasFocus());
    // End puts the cursor behind the "1", so that the next key appends instead of replacing text.
    QTest::keyClick(edit, Qt::Key_End);
    sent.clear();
    QTest::keyClick(edit, Qt::Key_2);
    const GridNotification* changed = Find(GRID_WM_TEXTCHANGED);
    ASSERT_NE(changed, nullptr);
    // These fields are read before the next key: Escape adds to sent, which may move the vector's
    // contents and leave changed dangling.
    EXPECT_EQ(changed->oldText, "1");
    EXPECT_EQ(changed->newText, "12");
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_FALSE(edit->isVisible());
    // The cell was written with the keystroke, so Escape merely closes the editor: "12" stays and
    // the old "1" is not restored.
    EXPECT_EQ(grid->GetCell(0, 0)->text, "12");
    ASSERT_NE(Find(GRID_WM_ENDKEY), nullptr);
    EXPECT_EQ(Find(GRID_WM_ENDKEY)->wParam, GRID_VK_ESCAPE);
    EXPECT_NE(Find(GRID_WM_EDITKILLFOCUS), nullptr);
    EXPECT_EQ(Current(), std::make_pair(0, 0));
}

TEST_F(GridCtrlTest, TypingStopsAtTheCellLimitButALongerTextIsNeverCut)
{
    ASSERT_TRUE(grid->GoToCell(0, 0));
    auto* edit = qobject_cast<QLineEdit*>(grid->GetCellEditor(GRIDCELL_EDIT));
    QTest::keyClicks(edit, QString(CGridCtrl::kCellTextLimit + 5, QLatin1Char('x')));
    // Five characters more than the limit were typed, and the surplus was dropped.
    EXPECT_EQ(grid->GetCell(0, 0)->text.size(), size_t(CGridCtrl::kCellTextLimit));

    // The limit holds for typing. A text set by the program is loaded whole, and one Backspace
    // must take it from 300 to 299 characters without cutting it down to the limit.
    const std::string longText(300, 'y');
    grid->SetCellText(1, 1, longText);
    ASSERT_TRUE(grid->GoToCell(1, 1));
    EXPECT_EQ(edit->text().size(), 300);
    QTest::keyClick(edit, Qt::Key_End);
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(grid->GetCell(1, 1)->text, std::string(299, 'y'));
}

TEST_F(GridCtrlTest, EnterBreaksTheLineOfAMultiLineCellAndTabLeavesIt)
{
    SetCell(0, 1, GRIDCELL_MULTILINE, "a");
    ASSERT_TRUE(grid->GoToCell(0, 1));
    auto* edit = qobject_cast<QPlainTextEdit*>(grid->GetCellEditor(GRIDCELL_MULTILINE));
    ASSERT_TRUE(edit->isVisible());
    QTest::keyClick(edit, Qt::Key_End);
    // Enter belongs to the text here and adds a line break, so the current cell must not change;
    // in a single-line cell the same key moves to the right.
    QTest::keyClick(edit, Qt::Key_Return);
    QTest::keyClick(edit, Qt::Key_B);
    EXPECT_EQ(grid->GetCell(0, 1)->text, "a\nb");
    EXPECT_EQ(Current(), std::make_pair(0, 1));
    QTest::keyClick(edit, Qt::Key_Tab);
    EXPECT_EQ(Current(), std::make_pair(0, 2));
    EXPECT_FALSE(edit->isVisible());
    // Shift+Tab goes back.
    QTest::keyClick(grid->GetCellEditor(GRIDCELL_EDIT), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(Current(), std::make_pair(0, 1));
}

TEST_F(GridCtrlTest, KeysMoveBetweenCellsAndWrap)
{
    ASSERT_TRUE(grid->GoToCell(3, 2));
    // One edit widget serves the cells of this type and is moved from cell to cell, which is why
    // the pointer stays good through the moves below.
    QWidget* edit = grid->GetCellEditor(GRIDCELL_EDIT);
    QTest::keyClick(edit, Qt::Key_Tab);   // last cell of the last row
    EXPECT_EQ(Current(), std::make_pair(0, 0));
    EXPECT_TRUE(edit->isVisible());
    // Up from row 0 wraps to row 3 in the same column, and two steps down lead over the edge
    // again: 3, 0, 1.
    QTest::keyClick(edit, Qt::Key_Up);
    EXPECT_EQ(Current(), std::make_pair(3, 0));
    QTest::keyClick(edit, Qt::Key_Down);
    QTest::keyClick(edit, Qt::Key_Down);
    EXPECT_EQ(Current(), std::make_pair(1, 0));
    sent.clear();
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(Current(), std::make_pair(1, 1));
    EXPECT_EQ(Find(GRID_WM_ENDKEY)->wParam, GRID_VK_RETURN);
    // The grid itself takes the keys when no editor is open.
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_TRUE(grid->hasFocus());
    QTest::keyClick(grid, Qt::Key_Down);
    EXPECT_EQ(Current(), std::make_pair(2, 1));
}

TEST_F(GridCtrlTest, MovingToARowOffThePageScrollsItIntoViewAndScrollingClosesTheEditor)
{
    grid->SetGridSize(3, 60, false);
    ASSERT_TRUE(grid->GoToCell(45, 1));
    QWidget* edit = grid->GetCellEditor(GRIDCELL_EDIT);
    ASSERT_TRUE(edit->isVisible());
    // Together the two checks say that row 45 is on the page: the top row is at or above it, and
    // the first row past the page lies below it.
    EXPECT_LE(grid->TopRow(), 45);
    EXPECT_GT(grid->TopRow() + grid->RowsPerPage(), 45);
    EXPECT_TRUE(grid->viewport()->rect().contains(edit->geometry()));
    // Down from the last row wraps to the top.
    ASSERT_TRUE(grid->GoToCell(59, 1));
    QTest::keyClick(edit, Qt::Key_Down);
    EXPECT_EQ(Current(), std::make_pair(0, 1));
    EXPECT_EQ(grid->TopRow(), 0);
    // The scroll bar counts rows, not pixels: with the value 10, a point one pixel below the
    // viewport's top hits row 10. The editor has to close, as its cell moves away beneath it.
    grid->verticalScrollBar()->setValue(10);
    EXPECT_EQ(grid->OpenEditor(), nullptr);
    int row = -1, column = -1;
    ASSERT_TRUE(grid->HitTest(QPoint(5, 1), row, column));
    EXPECT_EQ(row, 10);
    EXPECT_EQ(column, 0);
}

TEST_F(GridCtrlTest, SpinCellsTakeTheirRangeFromTheOptionText)
{
    // The option reads minimum, maximum, step and decimals. With 0 to 10 in steps of 0.5 the spin
    // gets 20 positions above its lowest, and one step takes 2 to 2.5.
    SetCell(0, 0, GRIDCELL_SPIN, "2", "0|10|0.5|1");
    SetCell(1, 0, GRIDCELL_SPIN, "3", "5");
    ASSERT_TRUE(grid->GoToCell(0, 0));
    auto* spin = qobject_cast<CEditSpin*>(grid->GetCellEditor(GRIDCELL_SPIN));
    ASSERT_TRUE(spin->isVisible());
    double minimum = -1, maximum = -1;
    spin->GetRange(minimum, maximum);
    EXPECT_EQ(minimum, 0);
    EXPECT_EQ(maximum, 10);
    EXPECT_EQ(spin->Value().Step(), 0.5);
    EXPECT_EQ(spin->Value().Decimals(), 1);
    EXPECT_EQ(spin->Value().SpinUpper(), 20);
    sent.clear();
    spin->StepBy(1);
    EXPECT_EQ(grid->GetCell(0, 0)->text, "2.5");
    ASSERT_NE(Find(GRID_WM_NOTIFY), nullptr);
    // The minus key is refused because the range starts at 0, so the text stays "2.5".
    QTest::keyClick(spin, Qt::Key_Minus);
    EXPECT_EQ(spin->text(), "2.5");
    // An option text that does not read as four fields keeps the previous range.
    QTest::keyClick(spin, Qt::Key_Down);
    EXPECT_EQ(Current(), std::make_pair(1, 0));
    spin->GetRange(minimum, maximum);
    EXPECT_EQ(maximum, 10);
    EXPECT_EQ(spin->text(), "3");
}

TEST_F(GridCtrlTest, DropListCellsOfferTheOptionItemsAndReportTheChoice)
{
    // The bar at the end counts: "A|B|" gives three items, the last one empty. The cell's text "B"
    // selects index 1.
    SetCell(2, 1, GRIDCELL_DROPLIST, "B", "A|B|");
    ASSERT_TRUE(grid->GoToCell(2, 1));
    auto* combo = qobject_cast<QComboBox*>(grid->GetCellEditor(GRIDCELL_DROPLIST));
    ASSERT_TRUE(combo->isVisible());
    ASSERT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->itemText(2), "");
    EXPECT_EQ(combo->currentIndex(), 1);
    sent.clear();
    // Left picks the item before the current one and leaves the list closed; the cell takes the
    // new text at once.
    QTest::keyClick(combo, Qt::Key_Left);
    EXPECT_EQ(grid->GetCell(2, 1)->text, "A");
    const GridNotification* changed = Find(GRID_WM_COMBOCHANGED);
    ASSERT_NE(changed, nullptr);
    EXPECT_EQ(changed->oldText, "B");
    EXPECT_EQ(changed->newText, "A");
}

// The list of a drop-list cell opens by the mouse on its arrow or its text, and by F4 or
// Alt+Down, and stays open until an item is picked; Enter then commits and moves right.
TEST_F(GridCtrlTest, DropListCellsOpenTheirListByMouseAndKeys)
{
    SetCell(1, 1, GRIDCELL_DROPLIST, "A", "A|B|C");
    auto* combo = qobject_cast<QComboBox*>(grid->GetCellEditor(GRIDCELL_DROPLIST));
    QAbstractItemView* list = combo->view();
    // Closes the list and confirms it, so that the next round does not find a list left open by
    // the one before.
    const auto closeList = [&] {
        combo->hidePopup();
        EXPECT_FALSE(list->isVisible());
    };
    const struct {
        const char* where;
        int x;   // from the editor's left, or from its right when negative
    } clicks[] = {{"arrow", -8}, {"text", 10}};
    for (const auto& click : clicks) {
        SCOPED_TRACE(click.where);
        // Closing the editor first makes the round start with the cell click that opens it, and
        // not with a combo left from the round before.
        grid->ShowEditors(false);
        ClickCell(1, 1);
        ASSERT_TRUE(combo->isVisible());
        // A negative x counts from the right edge, so -8 falls on the arrow whatever the column's
        // width.
        const QPoint at(click.x < 0 ? combo->width() + click.x : click.x, combo->height() / 2);
        QTest::mouseClick(combo, Qt::LeftButton, Qt::NoModifier, at);
        EXPECT_TRUE(combo->isVisible());
        EXPECT_TRUE(list->isVisible());
        closeList();
    }

    const struct {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } keys[] = {{"F4", Qt::Key_F4, Qt::NoModifier}, {"Alt+Down", Qt::Key_Down, Qt::AltModifier}};
    for (const auto& key : keys) {
        SCOPED_TRACE(key.name);
        grid->ShowEditors(false);
        ASSERT_TRUE(grid->GoToCell(1, 1));
        ASSERT_TRUE(combo->isVisible());
        // The editor opens without the focus: the key reaches the grid first.
        QTest::keyClick(QApplication::focusWidget(), key.key, key.modifiers);
        EXPECT_TRUE(list->isVisible());
        EXPECT_EQ(Current(), std::make_pair(1, 1)) << "opening the list is no move";
        closeList();
    }

    // A pick from the open list is the cell's text; Enter then moves to the next cell.
    QTest::keyClick(combo, Qt::Key_F4);
    ASSERT_TRUE(list->isVisible());
    sent.clear();
    // Down moves the list's highlight from "A" to "B" and Enter picks it. This Enter is used up by
    // the list, so a second one, sent to the combo, is needed to move on.
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(grid->GetCell(1, 1)->text, "B");
    ASSERT_NE(Find(GRID_WM_COMBOCHANGED), nullptr);
    QTest::keyClick(combo, Qt::Key_Return);
    EXPECT_EQ(Current(), std::make_pair(1, 2));
}

TEST_F(GridCtrlTest, IpAddressCellsReportBothAddresses)
{
    SetCell(1, 2, GRIDCELL_IPADDRESS, "192.168.0.1");
    ASSERT_TRUE(grid->GoToCell(1, 2));
    auto* ip = qobject_cast<CIpAddressEdit*>(grid->GetCellEditor(GRIDCELL_IPADDRESS));
    ASSERT_TRUE(ip->isVisible());
    // The address is one number with the first field in the highest byte: 192, 168, 0, 1 are C0,
    // A8, 00, 01.
    EXPECT_EQ(ip->GetAddress(), 0xC0A80001u);
    EXPECT_TRUE(grid->GetCellEditor(GRIDCELL_BUTTON)->isVisible());
    sent.clear();
    QLineEdit* last = ip->Field(3);
    // With the field selected, the typed 2 replaces the 1; otherwise it could be added to it.
    last->selectAll();
    QTest::keyClick(last, Qt::Key_2);
    const GridNotification* changed = Find(GRID_WM_IPCHANGED);
    ASSERT_NE(changed, nullptr);
    // wParam carries the address before the change and lParam the one after it.
    EXPECT_EQ(changed->wParam, 0xC0A80001);
    EXPECT_EQ(changed->lParam, 0xC0A80002);
    EXPECT_EQ(grid->GetCell(1, 2)->text, "192.168.0.2");
    // The option holds the address as a signed 32-bit number: 0xC0A80002 is 3232235522, and less
    // 4294967296 that is -1062731774.
    EXPECT_EQ(grid->GetCell(1, 2)->option, "-1062731774");
}

TEST_F(GridCtrlTest, TreeCellsTakeThePickedLeaf)
{
    // Keys 11 and 12 hang under key 1, so the tree has one group with two leaves. The cell's text
    // is matched against the items to preselect "Station B".
    SetCell(0, 1, GRIDCELL_TREE, "Station B", "1=Station~0~0~0|11=Station A~1~1~11|12=Station B~1~1~12");
    ASSERT_TRUE(grid->GoToCell(0, 1));
    auto* combo = qobject_cast<CComboTree*>(grid->GetCellEditor(GRIDCELL_TREE));
    ASSERT_TRUE(combo->isVisible());
    ASSERT_NE(combo->GetSelectedItem(), nullptr);
    EXPECT_EQ(combo->GetSelectedItem()->text(0), "Station B");
    QTreeWidgetItem* group = combo->Tree()->topLevelItem(0);
    ASSERT_EQ(group->childCount(), 2);
    combo->showPopup();
    EXPECT_TRUE(combo->Tree()->isVisible());
    EXPECT_FALSE(combo->Tree()->PickItem(group));   // a group never closes the tree
    EXPECT_TRUE(combo->Tree()->isVisible());
    sent.clear();
    EXPECT_TRUE(combo->Tree()->PickItem(group->child(0)));
    EXPECT_FALSE(combo->Tree()->isVisible());
    EXPECT_EQ(grid->GetCell(0, 1)->text, "Station A");
    const GridNotification* picked = Find(TREE_WM_ITEMPICKED);
    ASSERT_NE(picked, nullptr);
    EXPECT_EQ(picked->newText, "Station A");
    // wParam carries the picked item's address as a number, so a receiver can use it just as long
    // as the tree keeps that item.
    EXPECT_EQ(picked->wParam, static_cast<long long>(reinterpret_cast<intptr_t>(group->child(0))));
    EXPECT_EQ(combo->SelectedText(), "Station A");
}

TEST_F(GridCtrlTest, ButtonCellsAndEditButtonsReportClicks)
{
    SetCell(0, 0, GRIDCELL_COLOR, "255");
    SetCell(0, 1, GRIDCELL_EDIT2, "file.csv");
    SetCell(0, 2, GRIDCELL_BUTTON, "x");
    ASSERT_TRUE(grid->GoToCell(0, 0));
    // The colour cell's button is not fetched through GetCellEditor but looked for among the
    // viewport's buttons. Other editors may keep hidden buttons there, so the visible one is
    // taken.
    const auto colour = grid->viewport()->findChildren<QPushButton*>();
    QPushButton* shown = nullptr;
    for (QPushButton* button : colour)
        if (button->isVisible())
            shown = button;
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->width(), 20);
    sent.clear();
    QTest::mouseClick(shown, Qt::LeftButton);
    EXPECT_NE(Find(GRID_WM_BUTTONCLICKED), nullptr);
    // The page answers a colour click by setting the text.
    grid->SetCellText(0, 0, "16711680");
    // The text is a decimal number with red in the low byte: 16711680 is 0xFF0000, which is pure
    // blue. An empty text reads as 0 and shows black.
    EXPECT_EQ(ColorCellCaption(grid->GetCell(0, 0)->text), "RGB(0, 0, 255)");
    EXPECT_EQ(ColorCellCaption(""), "RGB(0, 0, 0)");

    ASSERT_TRUE(grid->GoToCell(0, 1));
    auto* edit = qobject_cast<CEditBtn*>(grid->GetCellEditor(GRIDCELL_EDIT2));
    ASSERT_TRUE(edit->isVisible());
    EXPECT_TRUE(edit->PushButton()->isVisible());
    sent.clear();
    QTest::mouseClick(edit->PushButton(), Qt::LeftButton);
    EXPECT_NE(Find(GRID_WM_BUTTONCLICKED), nullptr);
    EXPECT_TRUE(edit->isVisible());   // the button never takes the edit's focus

    ASSERT_TRUE(grid->GoToCell(0, 2));
    EXPECT_TRUE(grid->GetCellEditor(GRIDCELL_BUTTON)->isVisible());
}

TEST_F(GridCtrlTest, ClicksToggleCheckBoxesAndReadOnlyCellsOpenNothing)
{
    // A check cell keeps its label in text and its state in option. One click turns "0" into "1"
    // and is reported twice, as a click and as a change, without opening an editor.
    SetCell(1, 1, GRIDCELL_CHECK, "Enabled", "0");
    ClickCell(1, 1);
    EXPECT_EQ(grid->GetCell(1, 1)->option, "1");
    ASSERT_NE(Find(GRID_WM_CHECKCHANGED), nullptr);
    EXPECT_EQ(Find(GRID_WM_CELLCLICKED)->wParam, 1);
    EXPECT_EQ(Find(GRID_WM_CELLCLICKED)->lParam, 1);
    EXPECT_EQ(grid->OpenEditor(), nullptr);

    // Read-only stops the editing but not the selection: the click still makes (2, 0) current and
    // is still reported to the page.
    grid->SetRowReadOnly(2, true);
    sent.clear();
    ClickCell(2, 0);
    EXPECT_EQ(grid->OpenEditor(), nullptr);
    EXPECT_EQ(Current(), std::make_pair(2, 0));
    EXPECT_NE(Find(GRID_WM_CELLCLICKED), nullptr);

    ClickCell(3, 2);
    ASSERT_NE(grid->OpenEditor(), nullptr);
    EXPECT_EQ(grid->OpenEditor(), grid->GetCellEditor(GRIDCELL_EDIT));
    EXPECT_EQ(grid->GetSelectedRow(), 3);
}

TEST_F(GridCtrlTest, CellsShowTheirFirstLineColoursTheirRgbAndPasswordsStars)
{
    SetCell(0, 0, GRIDCELL_EDIT, "secret");
    SetCell(0, 1, GRIDCELL_MULTILINE, "first\nsecond");
    SetCell(0, 2, GRIDCELL_COLOR, "16711680");
    SetCell(1, 0, GRIDCELL_TEXT, "plain");
    EXPECT_EQ(grid->CellDisplayText(*grid->GetCell(0, 0)), "secret");
    EXPECT_EQ(grid->CellDisplayText(*grid->GetCell(0, 1)), "first");
    // The cell has room for the first line alone, so the tip gives the text with its line break.
    EXPECT_EQ(grid->CellTipText(*grid->GetCell(0, 1)), "first\nsecond");
    EXPECT_EQ(grid->CellDisplayText(*grid->GetCell(0, 2)), "RGB(0, 0, 255)");
    EXPECT_EQ(grid->CellTipText(*grid->GetCell(0, 2)), "RGB(0, 0, 255)");
    // The grid takes the echo mode from the shared edit widget, so switching it masks the shown
    // text and the tip of edit cells, one star for each of the six letters. The stored text is
    // unchanged, and the text cell stays readable.
    qobject_cast<QLineEdit*>(grid->GetCellEditor(GRIDCELL_EDIT))->setEchoMode(QLineEdit::Password);
    EXPECT_EQ(grid->CellDisplayText(*grid->GetCell(0, 0)), "******");
    EXPECT_EQ(grid->CellTipText(*grid->GetCell(0, 0)), "******");
    EXPECT_EQ(grid->CellDisplayText(*grid->GetCell(1, 0)), "plain");
}

// Fitting widens a column to its whole title and to the widest text any of its cells shows,
// room for the button or arrow of its editor included; a wider column and a hidden one keep
// their widths.
TEST_F(GridCtrlTest, FittedColumnsShowTheirWholeTitleAndWidestText)
{
    ASSERT_TRUE(grid->SetGridSize(6, 2, true));
    const struct {
        const char* title;
        int type;
        const char* text;
        const char* option;
        int width;   // before fitting
        int button;  // the editor's part of the cell that text must not be under
    } columns[] = {
        {"Read Count", GRIDCELL_SPIN, "1", "1|255|1|0", 30, 20},
        {"Controller", GRIDCELL_TEXT, "Internal Memory", "", 40, 0},
        {"Operator", GRIDCELL_DROPLIST, "=", "=|!=|Rising edge", 30, 20},
        {"Address", GRIDCELL_READONLY, "D1234567", "", 30, 20},
        {"Wide", GRIDCELL_TEXT, "x", "", 300, 0},
        {"Hidden", GRIDCELL_TEXT, "a long text that stays out of sight", "", 0, 0},
    };
    for (int c = 0; c < 6; ++c) {
        GRIDCOLUMN info;
        info.title = columns[c].title;
        info.type = columns[c].type;
        info.format = GRID_DT_SINGLELINE | GRID_DT_VCENTER;
        grid->SetColumnInfo(c, info);
        // The width is set on purpose below what the first four columns need; 300 is more than
        // enough for "x", and 0 is how a column is hidden.
        grid->SetColumnWidth(c, columns[c].width);
        SetCell(1, c, columns[c].type, columns[c].text, columns[c].option);
    }
    grid->FitColumns();
    // Titles and cells are measured with their own fonts, as the header's font may differ from the
    // grid's.
    const QFontMetrics title(grid->Header()->font());
    const QFontMetrics text(grid->GetGridFont());
    for (int c = 0; c < 4; ++c) {
        SCOPED_TRACE(columns[c].title);
        const int width = grid->GetColumnWidth(c);
        EXPECT_GT(width, title.horizontalAdvance(QString::fromLatin1(columns[c].title)) + 3);
        int widest = text.horizontalAdvance(QString::fromLatin1(columns[c].text));
        // For a drop list the widest choice counts and not the text now in the cell: "Rising edge"
        // has to fit although the cell shows "=".
        if (columns[c].type == GRIDCELL_DROPLIST)
            widest = text.horizontalAdvance(QStringLiteral("Rising edge"));
        EXPECT_GT(width, widest + 4 + columns[c].button);
    }
    EXPECT_EQ(grid->GetColumnWidth(4), 300);
    EXPECT_EQ(grid->GetColumnWidth(5), 0);
}

// A drop-list column is as wide as the widest choice of any row's list, whether rows share one
// list, or one row's list differs from the others before or after them.
TEST_F(GridCtrlTest, FittedDropListColumnsCountEveryRowsList)
{
    const std::string widest = "the widest choice of all";
    // The widest choice stands in turn in a list shared by the rows, in the last row, in the first
    // and in the middle one. A shortcut that measures repeated lists once must still notice a list
    // that changes between rows.
    const std::vector<std::vector<std::string>> cases = {
        {"a|b|" + widest, "a|b|" + widest, "a|b|" + widest},
        {"a|b", "a|b", "a|b|" + widest},
        {widest + "|x", "a|b", "a|b"},
        {"a|b", widest, "a|b"},
    };
    for (const auto& lists : cases) {
        SCOPED_TRACE(lists.back());
        ASSERT_TRUE(grid->SetGridSize(1, static_cast<int>(lists.size()) + 1, true));
        GRIDCOLUMN info;
        info.title = "L";
        info.type = GRIDCELL_DROPLIST;
        info.format = GRID_DT_SINGLELINE | GRID_DT_VCENTER;
        grid->SetColumnInfo(0, info);
        for (size_t row = 0; row < lists.size(); ++row)
            SetCell(static_cast<int>(row) + 1, 0, GRIDCELL_DROPLIST, "a", lists[row]);
        // The width is checked exactly here: the widest choice plus 8 pixels around the text and
        // 20 for the arrow.
        const QFontMetrics text(grid->GetGridFont());
        // The text's inset and air, and the arrow.
        EXPECT_EQ(grid->FittedColumnWidth(0), text.horizontalAdvance(QString::fromStdString(widest)) + 8 + 20);
    }
}

TEST_F(GridCtrlTest, HeaderClicksSortTheRows)
{
    // SetCellText takes the column first, so these lines fill rows 0 to 3 of column 0 with b, a,
    // d, c.
    grid->SetCellText(0, 0, "b");
    grid->SetCellText(0, 1, "a");
    grid->SetCellText(0, 2, "d");
    grid->SetCellText(0, 3, "c");
    grid->EnableSort(true);
    QHeaderView* header = grid->Header();
    const QPoint first(header->sectionViewportPosition(0) + 10, header->height() / 2);
    // The first click on a title sorts downwards and brings "d" to the top; the second turns the
    // order round and brings "a" there.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, first);
    EXPECT_EQ(grid->GetCell(0, 0)->text, "d");
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, first);
    EXPECT_EQ(grid->GetCell(0, 0)->text, "a");
    EXPECT_EQ(grid->GetSelectedColumn(), 0);
}

TEST_F(GridCtrlTest, ColumnsInsertedAndDeletedKeepTheHeaderInStep)
{
    grid->SetColumnWidth(1, 77);
    ASSERT_TRUE(grid->InsertColumnAt(1));
    EXPECT_EQ(grid->Header()->count(), 4);
    // The new column starts with a width of 50, and the 77 moves along with its column from index
    // 1 to 2. Deleting the new column brings it back to 1.
    EXPECT_EQ(grid->GetColumnWidth(1), 50);
    EXPECT_EQ(grid->GetColumnWidth(2), 77);
    ASSERT_TRUE(grid->DeleteColumnAt(1));
    EXPECT_EQ(grid->GetColumnWidth(1), 77);
    grid->ShowRowHeaderColumn(true);
    // The header counts the row-header column too: 3 + 1 = 4 here, then 2 + 1 = 3 and 5 + 1 = 6
    // after the size changes.
    EXPECT_EQ(grid->Header()->count(), 4);
    EXPECT_TRUE(grid->SetGridSize(2, 2, false));
    EXPECT_EQ(grid->Header()->count(), 3);
    EXPECT_TRUE(grid->SetGridSize(5, 2, true));
    EXPECT_EQ(grid->Header()->count(), 6);   // the row-header column comes back
    EXPECT_EQ(grid->GetCell(0, 0)->Type(), GRIDCELL_ROWHEADER);
}

} // namespace
