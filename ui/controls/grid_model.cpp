/*
 * Holds the grid's rows, columns, selection and current position and changes them without drawing
 * anything. What a change means for the screen goes through hooks that the control overrides:
 * HideEditors, LayoutChanged, Invalidate, OpenCellEditor. Clicks and keys end in SetCurrentCell,
 * which selects the row, tells the page and opens the editor; the editor then reports back through
 * methods such as EditorTextChanged, which store the value in the current cell and send a message.
 * Cells are stored by row, and the code that adds or removes a column changes the rows and the
 * column list together.
 */
#include "ui/controls/grid_model.h"

#include <algorithm>
#include <cstdio>

#include "core/text_helpers.h"

void CGridModel::Notify(const GridNotification& message)
{
    // With no receiver set, the message is dropped.
    if (receiver_)
        receiver_(message);
}

void CGridModel::Send(unsigned message, long long wParam, long long lParam, std::string oldText, std::string newText)
{
    GridNotification n;
    n.message = message;
    n.wParam = wParam;
    n.lParam = lParam;
    n.oldText = std::move(oldText);
    n.newText = std::move(newText);
    // The position is the current cell at the moment of sending. A message about another cell must
    // be filled in by hand, as ClickCell does.
    n.row = currentRow_;
    n.column = currentColumn_;
    Notify(n);
}

// ---- size -------------------------------------------------------------------------------------

bool CGridModel::SetGridSize(int columns, int rows, bool rebuild)
{
    HideEditors();
    if (rebuild)
        return RebuildGrid(columns, rows);
    // The caller does not count the row-header column: asking for 3 columns while it is shown
    // gives 4.
    const int wantedColumns = columns + (rowHeaderColumn_ ? 1 : 0);
    while (GetColumnCount() < wantedColumns)
        AppendColumn();
    // Rows come after columns because AppendRow builds its cells from the column list, so the new
    // rows get their full width at once.
    while (GetRowCount() < rows)
        AppendRow();
    // Shrinking takes columns and rows from the end, so the row-header column at index 0 stays.
    while (GetColumnCount() > wantedColumns && GetColumnCount() > 0)
        DeleteColumnAt(GetColumnCount() - 1);
    while (GetRowCount() > rows && GetRowCount() > 0)
        DeleteRowAt(GetRowCount() - 1);
    return true;
}

bool CGridModel::RebuildGrid(int columns, int rows)
{
    // Checked before anything is cleared, so a refused call leaves the old content in place.
    if (columns <= 0 || rows < 0)
        return false;
    // DeleteAll resets the flag, so it is read first. It must be false again when
    // ShowRowHeaderColumn(true) is called below, or that call would return without inserting the
    // column.
    const bool rowHeader = rowHeaderColumn_;
    DeleteAll();
    rowHeaderColumn_ = false;
    columns_.assign(static_cast<size_t>(columns), GRIDCOLUMN{});
    rows_.assign(static_cast<size_t>(rows), GRIDROW(static_cast<size_t>(columns)));
    // The titles are set before the row-header column goes in, so the first data column is called
    // "0" even when it ends up at index 1.
    for (int c = 0; c < columns; ++c)
        SetColumnTitle(c, std::to_string(c), GRID_DT_CENTER | GRID_DT_VCENTER);
    if (rowHeader)
        ShowRowHeaderColumn(true);
    LayoutChanged();
    return true;
}

void CGridModel::GetGridSize(int& columns, int& rows) const
{
    columns = GetColumnCount();
    rows = GetRowCount();
}

// ---- rows -------------------------------------------------------------------------------------

GRIDROW CGridModel::NewRow() const
{
    // A new row takes type and option from the column list, so it matches the columns as they are
    // set up now; row-header cells are locked against editing.
    GRIDROW row(columns_.size());
    for (size_t c = 0; c < columns_.size(); ++c) {
        row[c].SetType(columns_[c].type);
        row[c].option = columns_[c].option;
        if (columns_[c].type == GRIDCELL_ROWHEADER)
            row[c].SetReadOnly(true);
    }
    return row;
}

bool CGridModel::AppendRow()
{
    HideEditors();
    rows_.push_back(NewRow());
    LayoutChanged();
    return true;
}

bool CGridModel::InsertRowAt(int row)
{
    if (!ValidRow(row))
        return false;
    HideEditors();
    // The new row takes this index and the rows from there on move down by one.
    rows_.insert(rows_.begin() + row, NewRow());
    LayoutChanged();
    return true;
}

bool CGridModel::DeleteRowAt(int row)
{
    if (!ValidRow(row))
        return false;
    rows_.erase(rows_.begin() + row);
    // Selected rows below the deleted one now name other rows; a selection reaching past the
    // end is dropped as a whole, as it always was.
    if (!selectedRows_.empty() && selectedRows_.front() >= GetRowCount())
        ClearSelection();
    if (row == currentRow_)
        HideEditors();
    LayoutChanged();
    return true;
}

bool CGridModel::DeleteLastRow()
{
    if (rows_.empty())
        return false;
    const int last = GetRowCount() - 1;
    if (last == currentRow_)
        HideEditors();
    rows_.pop_back();
    LayoutChanged();
    return true;
}

void CGridModel::DeleteAllRows()
{
    HideEditors();
    rows_.clear();
    ClearSelection();
    LayoutChanged();
}

void CGridModel::DeleteAll()
{
    HideEditors();
    rows_.clear();
    columns_.clear();
    selectedRows_.clear();
    selectedColumns_.clear();
    rowHeaderColumn_ = false;
    LayoutChanged();
}

bool CGridModel::SetRowReadOnly(int row, bool readOnly)
{
    if (rows_.empty() || !ValidRow(row))
        return false;
    for (GRIDCELL& cell : rows_[static_cast<size_t>(row)])
        cell.SetReadOnly(readOnly);
    Invalidate();
    return true;
}

bool CGridModel::SetColumnReadOnly(int column, bool readOnly)
{
    if (rows_.empty() || !ValidColumn(column))
        return false;
    // A row too short to have this column is skipped, not lengthened.
    for (GRIDROW& row : rows_)
        if (static_cast<size_t>(column) < row.size())
            row[static_cast<size_t>(column)].SetReadOnly(readOnly);
    Invalidate();
    return true;
}

// ---- columns ----------------------------------------------------------------------------------

bool CGridModel::AppendColumn()
{
    HideEditors();
    // Rows and column list grow together, which keeps one cell per column in each row. The new
    // cells are default ones.
    for (GRIDROW& row : rows_)
        row.emplace_back();
    columns_.emplace_back();
    LayoutChanged();
    return true;
}

bool CGridModel::InsertColumnAt(int column)
{
    if (!ValidColumn(column))
        return false;
    HideEditors();
    GRIDCOLUMN info;
    info.format = GRID_DT_CENTER | GRID_DT_VCENTER;
    columns_.insert(columns_.begin() + column, info);
    // The position is clamped to the row's length: for column 5, a row of 2 cells gets the new
    // cell at its end.
    for (GRIDROW& row : rows_)
        row.insert(row.begin() + std::min<size_t>(static_cast<size_t>(column), row.size()), GRIDCELL{});
    LayoutChanged();
    return true;
}

bool CGridModel::DeleteColumnAt(int column)
{
    if (!ValidColumn(column))
        return false;
    HideEditors();
    for (GRIDROW& row : rows_)
        if (static_cast<size_t>(column) < row.size())
            row.erase(row.begin() + column);
    columns_.erase(columns_.begin() + column);
    selectedColumns_.erase(std::remove(selectedColumns_.begin(), selectedColumns_.end(), column), selectedColumns_.end());
    LayoutChanged();
    return true;
}

bool CGridModel::DeleteLastColumn()
{
    // Refuses while there are no rows, even if columns exist. SetGridSize calls DeleteColumnAt
    // directly and is not bound by this.
    if (rows_.empty() || columns_.empty())
        return false;
    return DeleteColumnAt(GetColumnCount() - 1);
}

void CGridModel::ApplyColumnType(int column, bool withOption)
{
    // Gives the column's cells its type. The option is copied only on request, because it can hold
    // a cell's own state: for a check cell it is the tick.
    const GRIDCOLUMN& info = columns_[static_cast<size_t>(column)];
    for (GRIDROW& row : rows_) {
        if (static_cast<size_t>(column) >= row.size())
            continue;
        GRIDCELL& cell = row[static_cast<size_t>(column)];
        cell.SetType(info.type);
        if (withOption)
            cell.option = info.option;
    }
}

bool CGridModel::SetColumnTitle(int column, std::string_view title, uint32_t format)
{
    if (!ValidColumn(column))
        return false;
    GRIDCOLUMN& info = columns_[static_cast<size_t>(column)];
    info.title = title;
    info.format = format;
    // Setting a title also puts the column's type back on its cells, so a type given to a single
    // cell is lost, while the cells' options stay.
    ApplyColumnType(column, false);
    Invalidate();
    return true;
}

bool CGridModel::SetColumnInfo(int column, const GRIDCOLUMN& given)
{
    if (!ValidColumn(column))
        return false;
    GRIDCOLUMN& info = columns_[static_cast<size_t>(column)];
    // Copied field by field so that the column keeps its own font when the given one is not set.
    info.type = given.type;
    info.title = given.title;
    info.format = given.format;
    info.headerTextColor = given.headerTextColor;
    info.option = given.option;
    if (given.font.IsSet())
        info.font = given.font;
    // With the option included, this overwrites the options of the column's cells, and so the
    // ticks of a check column.
    ApplyColumnType(column, true);
    Invalidate();
    return true;
}

bool CGridModel::GetColumnInfo(int column, GRIDCOLUMN& info) const
{
    if (!ValidColumn(column))
        return false;
    const GRIDCOLUMN& own = columns_[static_cast<size_t>(column)];
    // Saved before the whole struct is overwritten: when the column has no font of its own, the
    // caller gets back the font passed in, which can serve as a default.
    GridFont callerFont = info.font;
    info = own;
    if (!own.font.IsSet())
        info.font = callerFont;
    return true;
}

bool CGridModel::GetColumnTitle(int column, std::string& title) const
{
    if (!ValidColumn(column))
        return false;
    title = columns_[static_cast<size_t>(column)].title;
    return true;
}

bool CGridModel::SetColumnFont(int column, std::string_view face, int points)
{
    GridFont font;
    font.face = face;
    font.points = points;
    return SetColumnFontIndirect(column, font);
}

bool CGridModel::SetColumnFontIndirect(int column, const GridFont& font)
{
    if (!ValidColumn(column))
        return false;
    columns_[static_cast<size_t>(column)].font = font;
    Invalidate();
    return true;
}

const GRIDCOLUMN* CGridModel::Column(int column) const
{
    // The pointer goes into the column vector, so it must not be kept across adding or removing
    // columns.
    return ValidColumn(column) ? &columns_[static_cast<size_t>(column)] : nullptr;
}

// ---- cells ------------------------------------------------------------------------------------

const GRIDCELL* CGridModel::GetCell(int row, int column) const
{
    // Any position outside the grid gives null, which callers use as their range check. The
    // pointer found is good only until rows or columns are added, removed or sorted.
    if (rows_.empty() || rows_.front().empty() || !ValidRow(row) || column < 0)
        return nullptr;
    const GRIDROW& cells = rows_[static_cast<size_t>(row)];
    if (static_cast<size_t>(column) >= cells.size())
        return nullptr;
    return &cells[static_cast<size_t>(column)];
}

GRIDCELL* CGridModel::GetCell(int row, int column)
{
    // The cast is sound because this overload runs on a non-const object.
    return const_cast<GRIDCELL*>(static_cast<const CGridModel*>(this)->GetCell(row, column));
}

// Takes the column first and the row second, the reverse of GetCell. The whole cell is replaced,
// with its type and option, and no message is sent.
bool CGridModel::SetCell(int column, int row, const GRIDCELL& cell)
{
    GRIDCELL* own = GetCell(row, column);
    if (!own)
        return false;
    *own = cell;
    Invalidate();
    return true;
}

bool CGridModel::SetCellText(int column, int row, std::string_view text)
{
    const GRIDCELL* own = GetCell(row, column);
    if (!own)
        return false;
    // Only the text of the copy changes, so type, option and read-only state survive the trip
    // through SetCell.
    GRIDCELL copy = *own;
    copy.text = text;
    const bool done = SetCell(column, row, copy);
    // An editor open on the current cell would otherwise go on showing the old text.
    SyncCurrentEditorText();
    return done;
}

bool CGridModel::GetCurrentCell(int& column, int& row) const
{
    // Both outputs are written even when the result is false; -1 stands for no position.
    column = currentColumn_;
    row = currentRow_;
    return currentColumn_ != -1 && currentRow_ != -1;
}

// ---- selection --------------------------------------------------------------------------------

int CGridModel::SelectRow(int row)
{
    // Returns the row that was first in the selection before, or -1. The current row moves too,
    // but the current column does not.
    const int before = GetSelectedRow();
    if (currentRow_ != row)
        previousRow_ = currentRow_;
    currentRow_ = row;
    selectedRows_.assign(1, row);
    selectedColumns_.clear();
    selectionMode_ = 2;
    Invalidate();
    return before;
}

int CGridModel::GetSelectedRow() const
{
    // The first row picked, not the lowest: clicking row header 5 and then adding row header 2
    // with Control gives 5. GetSelectedRows sorts its copy, while GetSelectedRowArray keeps the
    // order of picking.
    return selectedRows_.empty() ? -1 : selectedRows_.front();
}

bool CGridModel::GetSelectedRows(std::vector<int>& rows) const
{
    rows = selectedRows_;
    std::sort(rows.begin(), rows.end());
    return true;
}

bool CGridModel::GetSelectedRowArray(int* rows, int capacity) const
{
    // All or nothing: an array too small for the whole selection gets no rows and the result is
    // false.
    if (!rows || selectedRows_.empty() || capacity < static_cast<int>(selectedRows_.size()))
        return false;
    std::copy(selectedRows_.begin(), selectedRows_.end(), rows);
    return true;
}

int CGridModel::GetSelectedColumn() const
{
    return selectedColumns_.empty() ? -1 : selectedColumns_.front();
}

bool CGridModel::IsRowSelected(int row) const
{
    return std::find(selectedRows_.begin(), selectedRows_.end(), row) != selectedRows_.end();
}

bool CGridModel::IsColumnSelected(int column) const
{
    return std::find(selectedColumns_.begin(), selectedColumns_.end(), column) != selectedColumns_.end();
}

void CGridModel::ClearSelection()
{
    selectedRows_.clear();
    selectedColumns_.clear();
    Invalidate();
}

void CGridModel::SelectColumn(int column)
{
    // Cleared before the check, so an invalid column leaves nothing selected.
    ClearSelection();
    if (!ValidColumn(column))
        return;
    selectedColumns_.push_back(column);
    // With sorting on, choosing the sorted column again flips the direction, and another column
    // keeps it. Sorted ascending by 2, choosing 2 gives descending, and choosing 0 next sorts by
    // 0, still descending.
    if (sortColumn_ != -1) {
        if (column == sortColumn_)
            sortAscending_ = !sortAscending_;
        else
            sortColumn_ = column;
        SortByColumn(sortColumn_, sortAscending_);
    }
    selectionMode_ = 4;
    Invalidate();
}

// ---- sorting ----------------------------------------------------------------------------------

bool CGridModel::EnableSort(bool enable)
{
    // A sort column of -1 means sorting is off. Enabling starts at column 0 but moves no rows yet,
    // and enabling twice keeps the column in use. The result is the former state.
    const bool was = sortColumn_ != -1;
    if (enable && !was)
        sortColumn_ = 0;
    else if (!enable)
        sortColumn_ = -1;
    Invalidate();
    return was;
}

bool CGridModel::SortByColumn(int column, bool ascending)
{
    if (!ValidColumn(column))
        return false;
    HideEditors();
    std::vector<GRIDSORTKEY> keys;
    keys.reserve(rows_.size());
    for (int r = 0; r < GetRowCount(); ++r) {
        const GRIDCELL* cell = GetCell(r, column);
        // The key remembers the row's old index, by which the row is fetched after sorting. A
        // missing cell sorts as an empty text.
        keys.push_back({r, cell ? cell->text : std::string()});
    }
    // Byte order of UTF-8 is code-point order, the order the pages always saw.
    std::stable_sort(keys.begin(), keys.end(), [ascending](const GRIDSORTKEY& a, const GRIDSORTKEY& b) {
        // Texts are compared, not numbers, so "10" comes before "9" when ascending. The strict
        // comparison in both directions lets equal texts keep their order.
        const int order = a.text.compare(b.text);
        return ascending ? order < 0 : order > 0;
    });
    std::vector<GRIDROW> sorted;
    sorted.reserve(rows_.size());
    // Moving the rows out is fine because each old index occurs exactly once among the keys.
    for (const GRIDSORTKEY& key : keys)
        sorted.push_back(std::move(rows_[static_cast<size_t>(key.row)]));
    rows_ = std::move(sorted);
    Invalidate();
    return true;
}

// ---- row-header column ------------------------------------------------------------------------

void CGridModel::ShowRowHeaderColumn(bool on)
{
    if (on == rowHeaderColumn_)
        return;
    if (on) {
        // If the insertion is refused, the flag stays off and the grid is unchanged.
        if (!InsertColumnAt(0))
            return;
        // InsertColumnAt put in a default column and default cells, so type and read-only state
        // are set here.
        columns_.front().type = GRIDCELL_ROWHEADER;
        for (GRIDROW& row : rows_) {
            GRIDCELL cell;
            cell.SetType(GRIDCELL_ROWHEADER);
            cell.SetReadOnly(true);
            row.front() = cell;
        }
        rowHeaderColumn_ = true;
    } else {
        // Cleared first, so the hooks run by the deletion already see a grid without a row-header
        // column.
        rowHeaderColumn_ = false;
        DeleteColumnAt(0);
    }
    Invalidate();
}

// ---- clicks, current cell, keys ---------------------------------------------------------------

void CGridModel::ClickCell(int row, int column, bool control, bool shift)
{
    const GRIDCELL* cell = GetCell(row, column);
    if (!cell)
        return;
    const bool rowHeader = rowHeaderColumn_ && column == 0;
    if (rowHeader || (cell->IsReadOnly() && rowSelectOnReadOnly_)) {
        // Control adds the row to the selection or takes it out again.
        if (multiSelect_ && control) {
            auto found = std::find(selectedRows_.begin(), selectedRows_.end(), row);
            if (found != selectedRows_.end())
                selectedRows_.erase(found);
            else
                selectedRows_.push_back(row);
        } else if (multiSelect_ && shift) {
            // Shift selects from the lowest selected row, not the last one clicked: with rows 4
            // and 7 selected, a click on 2 selects 2 to 4, and a click on 9 instead selects 4 to
            // 9.
            const int anchor = selectedRows_.empty() ? row : *std::min_element(selectedRows_.begin(), selectedRows_.end());
            selectedRows_.clear();
            for (int r = std::min(anchor, row); r <= std::max(anchor, row); ++r)
                selectedRows_.push_back(r);
        } else {
            selectedRows_.assign(1, row);
        }
        selectedColumns_.clear();
        selectionMode_ = 2;
    } else {
        ClearSelection();
        selectionMode_ = 1;
    }
    HideEditors();
    // True for any existing cell, ticked or not, so ordinary cells become current here as well.
    if (ToggleCheckCell(row, column))
        SetCurrentCell(row, column);
    // Filled in by hand so that it names the clicked cell, even if a page moved the current cell
    // while handling an earlier message.
    GridNotification clicked;
    clicked.message = GRID_WM_CELLCLICKED;
    clicked.wParam = row;
    clicked.lParam = column;
    clicked.row = row;
    clicked.column = column;
    Notify(clicked);
    Send(GRID_WM_NOTIFY, 0, GRID_LVN_ITEMCHANGED);
    Invalidate();
}

void CGridModel::ClickHeader(int column)
{
    // The title over the row headers only clears the selection; it neither selects nor sorts a
    // column.
    if (rowHeaderColumn_ && column == 0) {
        ClearSelection();
        selectionMode_ = 255;
        Invalidate();
        return;
    }
    SelectColumn(column);
}

bool CGridModel::ToggleCheckCell(int row, int column)
{
    GRIDCELL* cell = GetCell(row, column);
    if (!cell)
        return false;
    // The tick is kept in the option: "1" becomes empty, and anything else becomes "1". Read-only
    // check cells do not change.
    if (cell->Type() == GRIDCELL_CHECK && !cell->IsReadOnly()) {
        const std::string old = cell->option;
        cell->option = old == "1" ? std::string() : std::string("1");
        Send(GRID_WM_CHECKCHANGED, TextToInt(old), TextToInt(cell->option));
        Invalidate();
    }
    return true;
}

void CGridModel::SetCurrentCell(int row, int column)
{
    // Read before SelectRow, which already changes currentRow_. Otherwise a move from row 2 to row
    // 3 in the same column would look like no move, and GRID_WM_CELLCHANGED would not be sent.
    const int oldRow = currentRow_;
    const int oldColumn = currentColumn_;
    const GRIDCELL* cell = GetCell(row, column);
    // A row-header cell leaves the selection as ClickCell built it; any other cell selects its row
    // alone.
    if (cell && cell->Type() != GRIDCELL_ROWHEADER)
        SelectRow(row);
    if (column >= GetColumnCount() || row < 0 || row >= GetRowCount() || column < 0)
        return;
    previousRow_ = oldRow;
    previousColumn_ = oldColumn;
    currentRow_ = row;
    currentColumn_ = column;
    if (oldRow != row || oldColumn != column) {
        // The pages read the new position with GetCurrentCell; wParam and lParam are the new
        // row and the row that was current.
        Send(GRID_WM_CELLCHANGED, row, oldRow);
    }
    // Runs even when the position is the same, because callers such as ClickCell have closed the
    // editor before.
    OpenCellEditor(row, column);
    Invalidate();
}

bool CGridModel::GoToCell(int row, int column)
{
    if (!ValidRow(row) || !ValidColumn(column))
        return false;
    SetCurrentCell(row, column);
    return true;
}

void CGridModel::EndEdit(int key)
{
    // The editor is closed first, then the key decides the move. Return in a multi-line cell moves
    // nowhere, and Escape only gives the focus back: text already stored by EditorTextChanged
    // stays.
    HideEditors();
    const GRIDCELL* cell = GetCell(currentRow_, currentColumn_);
    if (key == GRID_VK_TAB) {
        if (ShiftHeld())
            MoveLeft();
        else
            MoveRight();
    } else if (key == GRID_VK_RETURN) {
        if (!cell || cell->Type() != GRIDCELL_MULTILINE)
            MoveRight();
    } else if (key == GRID_VK_ESCAPE) {
        FocusGrid();
    }
}

bool CGridModel::MoveRight()
{
    if (columns_.empty())
        return false;
    HideEditors();
    ClearSelection();
    // With no current cell the search starts at row 0, column 0.
    int row = std::max(currentRow_, 0);
    int column = currentColumn_;
    // Every step either stops or moves towards column 0, where skipping ends, so this ends.
    for (;;) {
        if (++column >= GetColumnCount()) {
            column = 0;
            if (++row >= GetRowCount())
                row = 0;
        }
        // Cells that are skipped are still visited: GoToCell makes each one current, with its
        // message, before the read-only test. In a grid of 3 rows and 4 columns, leaving row 2,
        // column 3 wraps to row 0, column 0 and stops there even if that cell is read-only.
        GoToCell(row, column);
        const GRIDCELL* cell = GetCell(row, column);
        if (!cell || !cell->IsReadOnly() || row == 0 || column == 0)
            break;
    }
    return true;
}

bool CGridModel::MoveLeft()
{
    if (columns_.empty())
        return false;
    HideEditors();
    ClearSelection();
    int row = currentRow_ < 0 ? 0 : currentRow_;
    // Starting one past the end makes the first step land on the last column.
    int column = currentColumn_ < 0 ? GetColumnCount() : currentColumn_;
    for (;;) {
        if (--column < 0) {
            column = GetColumnCount() - 1;
            if (--row < 0)
                row = GetRowCount() - 1;
        }
        GoToCell(row, column);
        const GRIDCELL* cell = GetCell(row, column);
        // Mirror of MoveRight: skipping ends in the last row or last column. With 3 columns, a
        // step left from row 1, column 0 goes to row 0, column 2 and stops there, read-only or
        // not.
        if (!cell || !cell->IsReadOnly() || row == GetRowCount() - 1 || column == GetColumnCount() - 1)
            break;
    }
    return true;
}

bool CGridModel::MoveUp()
{
    if (rows_.empty() || columns_.empty())
        return false;
    HideEditors();
    int row = currentRow_ - 1;
    // Covers both a step up from row 0 and the case of no current row; either way the last row is
    // next.
    if (row < 0)
        row = GetRowCount() - 1;
    const int column = std::max(currentColumn_, 0);
    GoToCell(row, column);
    // SetCurrentCell does not select the row of a row-header cell. Those cells are read-only, so
    // this makes the selection follow the keys in that column too.
    const GRIDCELL* cell = GetCell(row, column);
    if (cell && cell->IsReadOnly())
        SelectRow(row);
    Send(GRID_WM_NOTIFY, 0, GRID_LVN_ITEMCHANGED);
    return true;
}

bool CGridModel::MoveDown()
{
    if (rows_.empty() || columns_.empty())
        return false;
    HideEditors();
    // With no current row, -1 + 1 gives row 0; a step past the last row also returns to 0.
    int row = currentRow_ + 1;
    if (row >= GetRowCount())
        row = 0;
    const int column = std::max(currentColumn_, 0);
    GoToCell(row, column);
    const GRIDCELL* cell = GetCell(row, column);
    if (cell && cell->IsReadOnly())
        SelectRow(row);
    Send(GRID_WM_NOTIFY, 0, GRID_LVN_ITEMCHANGED);
    return true;
}

// ---- editor feedback --------------------------------------------------------------------------

void CGridModel::EditorTextChanged(std::string_view text)
{
    GRIDCELL* cell = GetCell(currentRow_, currentColumn_);
    if (!cell)
        return;
    // The old text is kept for the message, because the cell is overwritten before anything is
    // sent and a page reading it already finds the new text. GRID_EN_CHANGE goes out each time,
    // GRID_WM_TEXTCHANGED only when the text differs.
    const std::string old = cell->text;
    cell->text = text;
    Send(GRID_WM_COMMAND, GRID_EN_CHANGE, 0);
    if (old != cell->text)
        Send(GRID_WM_TEXTCHANGED, 0, 0, old, cell->text);
    Invalidate();
}

void CGridModel::ComboSelectionChanged(bool selected, std::string_view text)
{
    GRIDCELL* cell = GetCell(currentRow_, currentColumn_);
    std::string old;
    std::string now;
    if (cell && selected) {
        old = cell->text;
        cell->text = text;
        now = cell->text;
    }
    // Sent even without a cell or a choice; both texts are then empty.
    Send(GRID_WM_COMBOCHANGED, 0, 0, old, now);
    Send(GRID_WM_COMMAND, GRID_CBN_SELCHANGE, 0);
    Invalidate();
}

void CGridModel::IpAddressChanged(uint32_t address)
{
    GRIDCELL* cell = GetCell(currentRow_, currentColumn_);
    if (!cell)
        return;
    const uint32_t old = ParseDottedAddress(cell->text);
    // An unchanged address sends nothing and leaves the cell's text as it was written.
    if (old == address)
        return;
    // Sent before the cell is written, so a page reading the cell here still finds the old
    // address; the new one is in lParam.
    Send(GRID_WM_IPCHANGED, old, address);
    cell = GetCell(currentRow_, currentColumn_);   // the page may have changed the grid
    if (!cell)
        return;
    cell->text = FormatDottedAddress(address);
    // The option holds the address as a signed decimal number, so 0xFFFFFFFF is stored as "-1".
    cell->option = std::to_string(static_cast<int32_t>(address));
    Invalidate();
}

void CGridModel::TreeItemPicked(std::string_view text, long long item)
{
    if (GRIDCELL* cell = GetCell(currentRow_, currentColumn_))
        cell->text = text;
    // The message goes out even when there is no current cell to take the text.
    Send(TREE_WM_ITEMPICKED, item, 0, {}, std::string(text));
    Invalidate();
}

void CGridModel::EditorButtonClicked()
{
    // One click gives two messages: the general command with its code, then the grid's own
    // message. EditorFocusLost does the same.
    Send(GRID_WM_COMMAND, GRID_BN_CLICKED, 0);
    Send(GRID_WM_BUTTONCLICKED, 0, 0);
}

void CGridModel::EditorFocusLost()
{
    Send(GRID_WM_COMMAND, GRID_EN_KILLFOCUS, 0);
    Send(GRID_WM_EDITKILLFOCUS, 0, 0);
}

void CGridModel::SpinClicked()
{
    Send(GRID_WM_NOTIFY, 0, GRID_NM_SPIN);
}

// ---- dotted addresses -------------------------------------------------------------------------

uint32_t ParseDottedAddress(std::string_view text)
{
    // Parts that cannot be read stay 0, because sscanf stops at the first mismatch: "10.5" gives
    // 0x0A050000.
    int parts[4] = {0, 0, 0, 0};
    // sscanf needs a terminated string, which a string_view does not promise.
    std::string copy(text);
    std::sscanf(copy.c_str(), "%d.%d.%d.%d", &parts[0], &parts[1], &parts[2], &parts[3]);
    // The first part becomes the highest byte. Each part is cut to 8 bits, so 300 counts as 44.
    return (static_cast<uint32_t>(parts[0] & 0xFF) << 24) | (static_cast<uint32_t>(parts[1] & 0xFF) << 16)
        | (static_cast<uint32_t>(parts[2] & 0xFF) << 8) | static_cast<uint32_t>(parts[3] & 0xFF);
}

std::string FormatDottedAddress(uint32_t address)
{
    // The longest result has 15 characters and the terminator, so 20 is enough.
    char text[20];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", address >> 24, (address >> 16) & 0xFF, (address >> 8) & 0xFF, address & 0xFF);
    return text;
}
