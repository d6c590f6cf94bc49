// The grid's model without a window: cells, columns, selection, sorting, moves and the messages
// the pages switch on.
#include <cstdio>
#include <gtest/gtest.h>

#include "ui/controls/grid_model.h"

namespace {

// A grid whose messages are recorded, with the column texts "r<row>c<column>".
class GridModelTest : public ::testing::Test {
protected:
    // The receiver is in place before a test body starts, so messages sent while a grid is being
    // built are recorded too; each notification is copied into sent and can be read after the call
    // that sent it has returned.
    void SetUp() override
    {
        grid.SetNotifyReceiver([this](const GridNotification& n) { sent.push_back(n); });
    }
    // Takes columns before rows, like RebuildGrid. ASSERT_TRUE needs a void function and returns
    // from Fill alone, so the calling test continues even if the rebuild fails.
    void Fill(int columns, int rows)
    {
        // Argument order differs within the model: RebuildGrid, SetCellText and SetCell take the
        // column first, whereas GetCell, GoToCell and ClickCell take the row first. Text follows
        // the row-first order.
        ASSERT_TRUE(grid.RebuildGrid(columns, rows));
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c)
                grid.SetCellText(c, r, Text(r, c));
        // Drops what building and filling sent, so a test sees the messages of its own steps.
        sent.clear();
    }
    // Text(1, 2) gives "r1c2", so a cell's text tells where it stood when filled, even after rows
    // or columns have moved.
    static std::string Text(int row, int column)
    {
        char text[32];
        std::snprintf(text, sizeof text, "r%dc%d", row, column);
        return text;
    }
    // Keeps the order of sending, which lets a test compare the whole sequence and not just the
    // presence of a message.
    std::vector<unsigned> Messages() const
    {
        std::vector<unsigned> codes;
        for (const GridNotification& n : sent)
            codes.push_back(n.message);
        return codes;
    }
    // Gives the first match, or nullptr when no such message was sent. The pointer leads into
    // sent, so it must not be used after sent is cleared or another message is recorded.
    const GridNotification* Find(unsigned message) const
    {
        for (const GridNotification& n : sent)
            if (n.message == message)
                return &n;
        return nullptr;
    }
    // Reads the texts from the top row down in the present row order, which makes a sort visible.
    // The column must exist, because GetCell gives nullptr outside the grid and the result is
    // dereferenced here.
    std::vector<std::string> Column(int column) const
    {
        std::vector<std::string> texts;
        for (int r = 0; r < grid.GetRowCount(); ++r)
            texts.push_back(grid.GetCell(r, column)->text);
        return texts;
    }

    CGridModel grid;
    std::vector<GridNotification> sent;
};

TEST(GridCell, NewCellIsAnEditCellKeepingTheListBackgroundAndTypeBitsKeepTheFlags)
{
    GRIDCELL cell;
    EXPECT_EQ(cell.flags, 26);
    EXPECT_EQ(cell.Type(), GRIDCELL_EDIT);
    EXPECT_EQ(cell.background, 0xFFFFFFu);
    // Set before the type changes, so that SetType has a flag it could lose; type and flags share
    // the one flags value.
    cell.SetReadOnly(true);
    cell.SetType(GRIDCELL_IPADDRESS);
    EXPECT_EQ(cell.Type(), GRIDCELL_IPADDRESS);
    EXPECT_TRUE(cell.IsReadOnly());
    EXPECT_TRUE(cell.KeepsListBackground());
    GRIDCOLUMN column;
    // A default GRIDCOLUMN differs in format from a column made by InsertColumnAt, which gets 5.
    EXPECT_EQ(column.format, 0x10025u);
    EXPECT_EQ(column.type, GRIDCELL_EDIT);
}

TEST_F(GridModelTest, IndexesOutsideTheGridGiveNothing)
{
    EXPECT_EQ(grid.GetCell(0, 0), nullptr);
    int column = 0, row = 0;
    EXPECT_FALSE(grid.GetCurrentCell(column, row));
    // The call fails but still writes -1 over the 0 that column started with.
    EXPECT_EQ(column, -1);
    Fill(3, 2);
    // Row 1, column 2 is the last cell of this grid of 2 rows and 3 columns; the calls after it
    // step just past one edge at a time.
    EXPECT_NE(grid.GetCell(1, 2), nullptr);
    EXPECT_EQ(grid.GetCell(2, 0), nullptr);
    EXPECT_EQ(grid.GetCell(0, 3), nullptr);
    EXPECT_EQ(grid.GetCell(-1, 0), nullptr);
    EXPECT_FALSE(grid.SetCellText(3, 0, "x"));
    // An index equal to the row count is refused, so inserting cannot add a row at the end;
    // AppendRow does that.
    EXPECT_FALSE(grid.InsertRowAt(2));
    EXPECT_FALSE(grid.InsertColumnAt(-1));
    EXPECT_FALSE(grid.DeleteRowAt(5));
    EXPECT_FALSE(grid.SetRowReadOnly(2, true));
    // The refused rebuild leaves the old grid standing: column 2 still has a title below.
    EXPECT_FALSE(grid.RebuildGrid(0, 4));
    std::string title;
    EXPECT_FALSE(grid.GetColumnTitle(3, title));
    EXPECT_TRUE(grid.GetColumnTitle(2, title));
    // A column that was given no title answers with its index as text.
    EXPECT_EQ(title, "2");
}

TEST_F(GridModelTest, SetGridSizeWithoutRebuildCutsTheLastColumnsAndRowsAndKeepsTheRest)
{
    Fill(5, 4);
    EXPECT_TRUE(grid.SetGridSize(3, 2, false));
    int columns = 0, rows = 0;
    grid.GetGridSize(columns, rows);
    EXPECT_EQ(columns, 3);
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(grid.GetCell(1, 2)->text, "r1c2");
    // Growing from 3 by 2 to 4 by 3 keeps the old texts and adds empty cells; row 2, column 3 lies
    // in both the new row and the new column.
    EXPECT_TRUE(grid.SetGridSize(4, 3, false));
    EXPECT_EQ(grid.GetCell(1, 2)->text, "r1c2");
    EXPECT_EQ(grid.GetCell(2, 3)->text, "");
    // With rebuild set, even cell (0, 0), which fits the new size, loses its text.
    EXPECT_TRUE(grid.SetGridSize(2, 1, true));
    EXPECT_EQ(grid.GetCell(0, 0)->text, "");
}

TEST_F(GridModelTest, DeleteLastColumnRefusesAGridWithoutRows)
{
    Fill(3, 1);
    // Removing the rows leaves the three columns in place, so the refusal that follows comes from
    // the missing rows and not from missing columns.
    grid.DeleteAllRows();
    EXPECT_FALSE(grid.DeleteLastColumn());
    EXPECT_EQ(grid.GetColumnCount(), 3);
    grid.AppendRow();
    EXPECT_TRUE(grid.DeleteLastColumn());
    EXPECT_EQ(grid.GetColumnCount(), 2);
    EXPECT_EQ(grid.GetCell(0, 1)->Type(), GRIDCELL_EDIT);
}

TEST_F(GridModelTest, ColumnTypesReachTheCells)
{
    Fill(3, 2);
    GRIDCOLUMN info;
    info.type = GRIDCELL_DROPLIST;
    info.title = "Format";
    info.option = "DEC|HEX|";
    // Setting the column's info also re-types the cells that already exist in it, not just later
    // ones.
    grid.SetColumnInfo(1, info);
    EXPECT_EQ(grid.GetCell(1, 1)->Type(), GRIDCELL_DROPLIST);
    EXPECT_EQ(grid.GetCell(1, 1)->option, "DEC|HEX|");
    // New rows take the column's type and option text.
    grid.AppendRow();
    // The grid now has four rows: the new one is 0, the old row 0 is 1, and the appended row has
    // moved from 2 to 3.
    grid.InsertRowAt(0);
    EXPECT_EQ(grid.GetCell(3, 1)->Type(), GRIDCELL_DROPLIST);
    EXPECT_EQ(grid.GetCell(0, 1)->option, "DEC|HEX|");
    EXPECT_EQ(grid.GetCell(1, 0)->text, "r0c0");
    // A page re-types a cell; a new title puts the column's type back, keeping read-only.
    GRIDCELL cell = *grid.GetCell(2, 1);
    cell.SetType(GRIDCELL_CHECK);
    cell.SetReadOnly(true);
    // GetCell gave a copy to change, and SetCell writes it back; here 1 is the column and 2 the
    // row, the same cell that GetCell(2, 1) reads.
    grid.SetCell(1, 2, cell);
    EXPECT_EQ(grid.GetCell(2, 1)->Type(), GRIDCELL_CHECK);
    grid.SetColumnTitle(1, "Format", GRID_DT_LEFT);
    EXPECT_EQ(grid.GetCell(2, 1)->Type(), GRIDCELL_DROPLIST);
    EXPECT_TRUE(grid.GetCell(2, 1)->IsReadOnly());
    GRIDCOLUMN back;
    ASSERT_TRUE(grid.GetColumnInfo(1, back));
    EXPECT_EQ(back.title, "Format");
    EXPECT_EQ(back.format, GRID_DT_LEFT);
    EXPECT_EQ(back.type, GRIDCELL_DROPLIST);
    // An inserted column is a centred edit column.
    grid.InsertColumnAt(1);
    EXPECT_EQ(grid.Column(1)->format, 5u);
    // The insertion at index 1 pushed the drop list column to index 2, and its cells kept their
    // type.
    EXPECT_EQ(grid.GetCell(2, 2)->Type(), GRIDCELL_DROPLIST);
    EXPECT_EQ(grid.GetCell(2, 1)->Type(), GRIDCELL_EDIT);
    EXPECT_TRUE(grid.SetColumnReadOnly(0, true));
    EXPECT_TRUE(grid.GetCell(3, 0)->IsReadOnly());
}

TEST_F(GridModelTest, HeaderClicksSortAndReverse)
{
    Fill(2, 3);
    grid.SetCellText(0, 0, "b");
    grid.SetCellText(0, 1, "c");
    grid.SetCellText(0, 2, "a");
    grid.SetCellText(1, 0, "2");
    grid.SetCellText(1, 1, "3");
    grid.SetCellText(1, 2, "1");
    // Without sorting a header click only selects the column.
    grid.ClickHeader(0);
    EXPECT_EQ(Column(0), (std::vector<std::string>{"b", "c", "a"}));
    EXPECT_EQ(grid.GetSelectedColumn(), 0);
    // The mode tells what is selected: 4 after this column click, 2 after a click on an ordinary
    // cell.
    EXPECT_EQ(grid.SelectionMode(), 4);

    // The result is the previous setting: false here, and true when sorting is switched off at the
    // end.
    EXPECT_FALSE(grid.EnableSort(true));
    grid.ClickHeader(0);   // the sort column: direction flips to descending
    EXPECT_EQ(Column(0), (std::vector<std::string>{"c", "b", "a"}));
    EXPECT_EQ(Column(1), (std::vector<std::string>{"3", "2", "1"}));   // rows move whole
    grid.ClickHeader(0);
    EXPECT_EQ(Column(0), (std::vector<std::string>{"a", "b", "c"}));
    // The third click leaves the direction at descending, which the click on column 1 then takes
    // over; starting from ascending, column 1 would read 1, 2, 3.
    grid.ClickHeader(0);
    grid.ClickHeader(1);   // another column sorts in the direction last used (descending)
    EXPECT_EQ(grid.SortColumn(), 1);
    EXPECT_EQ(Column(1), (std::vector<std::string>{"3", "2", "1"}));
    EXPECT_TRUE(grid.EnableSort(false));
    // Switching sorting off also forgets the sort column.
    EXPECT_EQ(grid.SortColumn(), -1);
    EXPECT_FALSE(grid.SortByColumn(2, true));
}

TEST_F(GridModelTest, CheckCellsToggleOnClickAndSayOldAndNewValue)
{
    Fill(2, 2);
    GRIDCELL check = *grid.GetCell(0, 1);
    check.SetType(GRIDCELL_CHECK);
    // A check cell keeps its state in option, not in text.
    check.option = "0";
    grid.SetCell(1, 0, check);
    grid.ClickCell(0, 1, false, false);
    ASSERT_NE(Find(GRID_WM_CHECKCHANGED), nullptr);
    // wParam carries the old state and lParam the new one, so unchecked to checked reads 0 then 1.
    EXPECT_EQ(Find(GRID_WM_CHECKCHANGED)->wParam, 0);
    EXPECT_EQ(Find(GRID_WM_CHECKCHANGED)->lParam, 1);
    EXPECT_EQ(grid.GetCell(0, 1)->option, "1");
    sent.clear();
    grid.ClickCell(0, 1, false, false);
    EXPECT_EQ(Find(GRID_WM_CHECKCHANGED)->wParam, 1);
    EXPECT_EQ(Find(GRID_WM_CHECKCHANGED)->lParam, 0);
    // Unchecking stores an empty option and not "0"; both count as unchecked, as the first click
    // started from "0".
    EXPECT_EQ(grid.GetCell(0, 1)->option, "");
    // A read-only check box stays as it is.
    grid.SetRowReadOnly(0, true);
    sent.clear();
    grid.ClickCell(0, 1, false, false);
    EXPECT_EQ(Find(GRID_WM_CHECKCHANGED), nullptr);
    EXPECT_EQ(grid.GetCell(0, 1)->option, "");
}

TEST_F(GridModelTest, AClickMakesTheCellCurrentSelectsItsRowAndTellsThePage)
{
    Fill(3, 3);
    grid.ClickCell(1, 2, false, false);
    int column = -1, row = -1;
    ASSERT_TRUE(grid.GetCurrentCell(column, row));
    EXPECT_EQ(row, 1);
    EXPECT_EQ(column, 2);
    EXPECT_EQ(grid.GetSelectedRow(), 1);
    EXPECT_EQ(grid.SelectionMode(), 2);
    // The order matters to this check: the move to the new cell is reported before the click, and
    // the selection change comes last.
    EXPECT_EQ(Messages(), (std::vector<unsigned>{GRID_WM_CELLCHANGED, GRID_WM_CELLCLICKED, GRID_WM_NOTIFY}));
    // The click message carries the row in wParam and the column in lParam.
    EXPECT_EQ(sent[1].wParam, 1);
    EXPECT_EQ(sent[1].lParam, 2);
    EXPECT_EQ(sent[2].lParam, GRID_LVN_ITEMCHANGED);
    // A read-only cell still becomes current and is reported.
    grid.SetRowReadOnly(2, true);
    sent.clear();
    grid.ClickCell(2, 0, false, false);
    ASSERT_TRUE(grid.GetCurrentCell(column, row));
    EXPECT_EQ(row, 2);
    ASSERT_NE(Find(GRID_WM_CELLCLICKED), nullptr);
    // A click on the current cell again moves nothing, so no cell-changed message.
    sent.clear();
    grid.ClickCell(2, 0, false, false);
    EXPECT_EQ(Find(GRID_WM_CELLCHANGED), nullptr);
}

TEST_F(GridModelTest, RowHeaderColumnSelectsSeveralRows)
{
    Fill(2, 5);
    // The header column is inserted at index 0, so the filled columns move one to the right until
    // it is hidden again.
    grid.ShowRowHeaderColumn(true);
    EXPECT_EQ(grid.GetColumnCount(), 3);
    EXPECT_EQ(grid.GetCell(0, 0)->Type(), GRIDCELL_ROWHEADER);
    EXPECT_TRUE(grid.GetCell(4, 0)->IsReadOnly());
    EXPECT_EQ(grid.GetCell(0, 1)->text, "r0c0");
    grid.EnableMultiSelect(true);
    grid.ClickCell(3, 0, false, false);
    // The third argument is Ctrl and the fourth Shift. Row 1 joins row 3, and the rows come back
    // in ascending order, not in the order of the clicks.
    grid.ClickCell(1, 0, true, false);
    std::vector<int> rows;
    grid.GetSelectedRows(rows);
    EXPECT_EQ(rows, (std::vector<int>{1, 3}));
    grid.ClickCell(3, 0, true, false);   // Ctrl on a selected row takes it out
    grid.GetSelectedRows(rows);
    EXPECT_EQ(rows, (std::vector<int>{1}));
    grid.ClickCell(4, 0, false, true);   // Shift: from the smallest selected row
    grid.GetSelectedRows(rows);
    EXPECT_EQ(rows, (std::vector<int>{1, 2, 3, 4}));
    int array[4] = {};
    // Four selected rows exactly fill the four places, which still counts as fitting.
    EXPECT_TRUE(grid.GetSelectedRowArray(array, 4));
    EXPECT_EQ(array[3], 4);
    // The -7 marks untouched places, so a partial copy would show.
    int small[2] = {-7, -7};
    EXPECT_FALSE(grid.GetSelectedRowArray(small, 2));   // does not fit: nothing copied
    EXPECT_EQ(small[0], -7);
    EXPECT_FALSE(grid.GetSelectedRowArray(nullptr, 4));
    // With several rows allowed, a click on the header above the row headers gives mode 255,
    // unlike the 4 of an ordinary column header.
    grid.ClickHeader(0);
    EXPECT_EQ(grid.SelectionMode(), 255);
    grid.ClearSelection();
    EXPECT_FALSE(grid.GetSelectedRowArray(array, 4));   // nothing to copy
    grid.ShowRowHeaderColumn(false);
    EXPECT_EQ(grid.GetColumnCount(), 2);
    EXPECT_EQ(grid.GetCell(0, 0)->text, "r0c0");
}

TEST_F(GridModelTest, DeletingRowsDropsASelectionPastTheEnd)
{
    Fill(1, 3);
    grid.SelectRow(2);
    EXPECT_TRUE(grid.DeleteRowAt(2));
    // Row 2 was selected and the remaining rows are 0 and 1, so the selection becomes -1 instead
    // of moving to a neighbour.
    EXPECT_EQ(grid.GetSelectedRow(), -1);
    grid.SelectRow(0);
    EXPECT_TRUE(grid.DeleteLastRow());
    EXPECT_TRUE(grid.DeleteLastRow());
    // Two rows were left and both are gone, so the third call has nothing to delete.
    EXPECT_FALSE(grid.DeleteLastRow());
}

TEST_F(GridModelTest, EditorChangesReachTheCurrentCellWithTheirMessages)
{
    Fill(2, 2);
    // The editor calls below name no cell; they act on the current one, so it has to be set first.
    grid.GoToCell(0, 0);
    grid.SetCellText(0, 0, "1");
    sent.clear();
    grid.EditorTextChanged("12");
    const GridNotification* changed = Find(GRID_WM_TEXTCHANGED);
    ASSERT_NE(changed, nullptr);
    EXPECT_EQ(changed->oldText, "1");
    EXPECT_EQ(changed->newText, "12");
    EXPECT_EQ(grid.GetCell(0, 0)->text, "12");
    sent.clear();
    // The same text again is no change and sends no text-changed message.
    grid.EditorTextChanged("12");
    EXPECT_EQ(Find(GRID_WM_TEXTCHANGED), nullptr);

    // The drop list reports also an unchanged choice, and empty texts when nothing is chosen.
    sent.clear();
    grid.ComboSelectionChanged(true, "12");
    ASSERT_NE(Find(GRID_WM_COMBOCHANGED), nullptr);
    EXPECT_EQ(Find(GRID_WM_COMBOCHANGED)->oldText, "12");
    sent.clear();
    // The false says that nothing is chosen, so the "x" is ignored and the cell keeps "12".
    grid.ComboSelectionChanged(false, "x");
    EXPECT_EQ(Find(GRID_WM_COMBOCHANGED)->oldText, "");
    EXPECT_EQ(Find(GRID_WM_COMBOCHANGED)->newText, "");
    EXPECT_EQ(grid.GetCell(0, 0)->text, "12");

    grid.TreeItemPicked("Station A", 77);
    EXPECT_EQ(grid.GetCell(0, 0)->text, "Station A");
    // The number handed over with the picked item, 77, reaches the page in wParam.
    EXPECT_EQ(Find(TREE_WM_ITEMPICKED)->wParam, 77);

    sent.clear();
    grid.EditorButtonClicked();
    EXPECT_NE(Find(GRID_WM_BUTTONCLICKED), nullptr);
    grid.EditorFocusLost();
    EXPECT_NE(Find(GRID_WM_EDITKILLFOCUS), nullptr);
}

TEST_F(GridModelTest, AnIpAddressChangeSaysBothAddressesAndStoresTheSignedForm)
{
    Fill(1, 1);
    grid.GoToCell(0, 0);
    grid.SetCellText(0, 0, "192.168.0.1");
    sent.clear();
    grid.IpAddressChanged(0xC0A80002);
    const GridNotification* changed = Find(GRID_WM_IPCHANGED);
    ASSERT_NE(changed, nullptr);
    // The old address is parsed from the cell's text, with the first part in the highest byte:
    // 192, 168, 0, 1 is C0, A8, 00, 01.
    EXPECT_EQ(changed->wParam, 0xC0A80001);
    EXPECT_EQ(changed->lParam, 0xC0A80002);
    EXPECT_EQ(grid.GetCell(0, 0)->text, "192.168.0.2");
    // The option holds the same 32 bits as a signed number: 0xC0A80002 is 3232235522, and less
    // 4294967296 that is -1062731774.
    EXPECT_EQ(grid.GetCell(0, 0)->option, "-1062731774");
    sent.clear();
    grid.IpAddressChanged(0xC0A80002);
    EXPECT_TRUE(sent.empty());
    // Parts left out count as zero, so "10.1" reads as 10.1.0.0.
    EXPECT_EQ(ParseDottedAddress("10.1"), 0x0A010000u);
    EXPECT_EQ(ParseDottedAddress(""), 0u);
}

TEST_F(GridModelTest, TabWalksTheCellsAndWrapsSkippingReadOnlyCells)
{
    Fill(3, 3);
    grid.GoToCell(2, 2);
    grid.EndEdit(GRID_VK_TAB);   // last cell of the last row: wraps to the first cell
    int column = -1, row = -1;
    grid.GetCurrentCell(column, row);
    EXPECT_EQ(row, 0);
    EXPECT_EQ(column, 0);

    // Read-only cells are skipped, but a read-only cell in column 0 ends the skipping.
    grid.SetRowReadOnly(1, true);
    grid.GoToCell(0, 2);
    grid.MoveRight();
    grid.GetCurrentCell(column, row);
    EXPECT_EQ(row, 1);
    EXPECT_EQ(column, 0);
    // From row 1, column 0, the read-only columns 1 and 2 are passed over and the move ends in row
    // 2.
    grid.MoveRight();
    grid.GetCurrentCell(column, row);
    EXPECT_EQ(row, 2);
    EXPECT_EQ(column, 0);
    // And back: column 0 of row 2 to the last column of row 1, which is read-only but last.
    grid.MoveLeft();
    grid.GetCurrentCell(column, row);
    EXPECT_EQ(row, 1);
    EXPECT_EQ(column, 2);
    grid.GoToCell(0, 0);
    // Moving left from the first cell wraps to the last cell of the last row, the mirror of the
    // Tab case above.
    grid.MoveLeft();
    grid.GetCurrentCell(column, row);
    EXPECT_EQ(row, 2);
    EXPECT_EQ(column, 2);
}

TEST_F(GridModelTest, EnterMovesRightExceptInAMultiLineCellAndEscapeStays)
{
    Fill(2, 2);
    GRIDCOLUMN info;
    info.type = GRIDCELL_MULTILINE;
    grid.SetColumnInfo(1, info);
    int column = -1, row = -1;
    grid.GoToCell(0, 0);
    grid.EndEdit(GRID_VK_RETURN);
    grid.GetCurrentCell(column, row);
    EXPECT_EQ(column, 1);
    // The current cell is now the multi-line one in column 1, where Enter does not leave the cell.
    grid.EndEdit(GRID_VK_RETURN);
    grid.GetCurrentCell(column, row);
    EXPECT_EQ(column, 1);
    grid.EndEdit(GRID_VK_ESCAPE);
    grid.GetCurrentCell(column, row);
    EXPECT_EQ(column, 1);
    EXPECT_EQ(row, 0);
}

TEST_F(GridModelTest, UpAndDownWrapAndSelectReadOnlyRows)
{
    Fill(2, 3);
    grid.GoToCell(0, 1);
    sent.clear();
    // From row 0 the move wraps to row 2, the last of three, and column 1 is kept.
    grid.MoveUp();
    int column = -1, row = -1;
    grid.GetCurrentCell(column, row);
    EXPECT_EQ(row, 2);
    EXPECT_EQ(column, 1);
    ASSERT_NE(Find(GRID_WM_NOTIFY), nullptr);
    EXPECT_EQ(Find(GRID_WM_NOTIFY)->lParam, GRID_LVN_ITEMCHANGED);
    ASSERT_NE(Find(GRID_WM_CELLCHANGED), nullptr);
    EXPECT_EQ(Find(GRID_WM_CELLCHANGED)->wParam, 2);
    // wParam holds the new row, while lParam is 0 here although the current column is 1.
    EXPECT_EQ(Find(GRID_WM_CELLCHANGED)->lParam, 0);
    grid.MoveDown();
    grid.GetCurrentCell(column, row);
    EXPECT_EQ(row, 0);
    grid.SetRowReadOnly(1, true);
    grid.MoveDown();
    // Unlike the sideways moves, moving down does not skip a read-only row.
    EXPECT_EQ(grid.GetSelectedRow(), 1);
    // A model that was never built has no cell to move to, so both moves report false.
    CGridModel empty;
    EXPECT_FALSE(empty.MoveDown());
    EXPECT_FALSE(empty.MoveRight());
}

} // namespace
