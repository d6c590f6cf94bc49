// The editable grid's cells, columns, current cell, selection, sorting and the messages they
// send, without a window. CGridCtrl draws and edits it; the hooks below are what it fills in.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/controls/grid_cell.h"

class CGridModel {
public:
    CGridModel() = default;
    virtual ~CGridModel() = default;
    CGridModel(const CGridModel&) = delete;
    CGridModel& operator=(const CGridModel&) = delete;

    // Where the messages go when nothing overrides Notify; without a receiver none is sent.
    void SetNotifyReceiver(std::function<void(const GridNotification&)> receiver) { receiver_ = std::move(receiver); }

    // Size.
    bool SetGridSize(int columns, int rows, bool rebuild);
    virtual bool RebuildGrid(int columns, int rows);
    void GetGridSize(int& columns, int& rows) const;
    int GetColumnCount() const { return static_cast<int>(columns_.size()); }
    int GetRowCount() const { return static_cast<int>(rows_.size()); }

    // Rows.
    virtual bool AppendRow();
    virtual bool InsertRowAt(int row);
    virtual bool DeleteRowAt(int row);
    virtual bool DeleteLastRow();
    virtual void DeleteAllRows();
    virtual void DeleteAll();
    bool SetRowReadOnly(int row, bool readOnly);
    bool SetColumnReadOnly(int column, bool readOnly);

    // Columns.
    virtual bool AppendColumn();
    virtual bool InsertColumnAt(int column);
    virtual bool DeleteColumnAt(int column);
    virtual bool DeleteLastColumn();
    virtual bool SetColumnTitle(int column, std::string_view title, uint32_t format);
    virtual bool SetColumnInfo(int column, const GRIDCOLUMN& info);
    bool GetColumnInfo(int column, GRIDCOLUMN& info) const;
    bool GetColumnTitle(int column, std::string& title) const;
    bool SetColumnFont(int column, std::string_view face, int points);
    bool SetColumnFontIndirect(int column, const GridFont& font);
    const GRIDCOLUMN* Column(int column) const;

    // Cells. Note the argument orders: GetCell takes (row, column), the setters column first.
    GRIDCELL* GetCell(int row, int column);
    const GRIDCELL* GetCell(int row, int column) const;
    bool SetCell(int column, int row, const GRIDCELL& cell);
    bool SetCellText(int column, int row, std::string_view text);
    bool GetCurrentCell(int& column, int& row) const;

    // Selection: mode 0 none, 1 a cell, 2 rows, 4 columns, 255 all.
    int SelectRow(int row);
    int GetSelectedRow() const;
    bool GetSelectedRows(std::vector<int>& rows) const;
    // Copies the selected rows in selection order; false (nothing copied) for a null array,
    // when no row is selected or when they do not fit in `capacity`.
    bool GetSelectedRowArray(int* rows, int capacity) const;
    int GetSelectedColumn() const;
    void ClearSelection();
    void SelectColumn(int column);
    int SelectionMode() const { return selectionMode_; }
    bool IsRowSelected(int row) const;
    bool IsColumnSelected(int column) const;
    const std::vector<int>& SelectedRowList() const { return selectedRows_; }

    // Sorting.
    virtual bool EnableSort(bool enable);
    bool SortByColumn(int column, bool ascending);
    int SortColumn() const { return sortColumn_; }
    bool SortAscending() const { return sortAscending_; }

    // Options.
    bool EnableMultiSelect(bool on) { return Swap(multiSelect_, on); }
    void SetRowSelectOnReadOnly(bool on) { rowSelectOnReadOnly_ = on; }
    bool EnableSelectionHighlight(bool on) { return Swap(selectionHighlight_, on); }
    void EnableCellToolTips(bool on) { cellToolTips_ = on; }
    bool ShowCurrentCellFrame(bool on) { return Swap(currentCellFrame_, on); }
    GridColor SetCurrentCellColor(GridColor color) { return Swap(currentCellColor_, color); }
    void ShowGridLines(bool on) { gridLines_ = on; Invalidate(); }
    void SetGridLineColor(GridColor color) { gridLineColor_ = color; Invalidate(); }
    void ShowRowHeaderColumn(bool on);
    void SetRowHeaderStyle(int style) { rowHeaderStyle_ = style; Invalidate(); }
    void SetCornerMark(int mark) { cornerMark_ = mark; Invalidate(); }
    bool MultiSelect() const { return multiSelect_; }
    bool SelectionHighlight() const { return selectionHighlight_; }
    bool CellToolTips() const { return cellToolTips_; }
    bool CurrentCellFrame() const { return currentCellFrame_; }
    GridColor CurrentCellColor() const { return currentCellColor_; }
    bool GridLines() const { return gridLines_; }
    GridColor GridLineColor() const { return gridLineColor_; }
    bool RowHeaderColumn() const { return rowHeaderColumn_; }
    int RowHeaderStyle() const { return rowHeaderStyle_; }
    int CornerMark() const { return cornerMark_; }

    // What a click, a header click or a key does to the model.
    void ClickCell(int row, int column, bool control, bool shift);
    void ClickHeader(int column);
    virtual bool ToggleCheckCell(int row, int column);
    void SetCurrentCell(int row, int column);
    virtual bool GoToCell(int row, int column);
    virtual void EndEdit(int key);
    virtual bool MoveRight();
    virtual bool MoveLeft();
    virtual bool MoveUp();
    virtual bool MoveDown();

    // What the editors report about the current cell.
    void EditorTextChanged(std::string_view text);
    void ComboSelectionChanged(bool selected, std::string_view text);
    void IpAddressChanged(uint32_t address);
    void TreeItemPicked(std::string_view text, long long item);
    void EditorButtonClicked();
    void EditorFocusLost();
    void SpinClicked();

protected:
    // Filled in by the window; the model alone draws nothing and has no editors.
    virtual void HideEditors() {}
    virtual void Invalidate() {}
    virtual void LayoutChanged() {}
    virtual void SyncCurrentEditorText() {}
    virtual void OpenCellEditor(int /*row*/, int /*column*/) {}
    virtual void FocusGrid() {}
    virtual bool ShiftHeld() const { return false; }
    virtual void Notify(const GridNotification& message);
    void Send(unsigned message, long long wParam, long long lParam, std::string oldText = {}, std::string newText = {});

private:
    template <typename T> static T Swap(T& field, T value) { T old = field; field = value; return old; }
    GRIDROW NewRow() const;
    void ApplyColumnType(int column, bool withOption);
    bool ValidRow(int row) const { return row >= 0 && row < GetRowCount(); }
    bool ValidColumn(int column) const { return column >= 0 && column < GetColumnCount(); }

    std::vector<GRIDROW> rows_;
    std::vector<GRIDCOLUMN> columns_;
    std::function<void(const GridNotification&)> receiver_;

    int currentRow_ = -1;
    int currentColumn_ = -1;
    int previousRow_ = -1;
    int previousColumn_ = -1;
    std::vector<int> selectedRows_;
    std::vector<int> selectedColumns_;
    int selectionMode_ = 0;

    bool multiSelect_ = false;
    bool rowSelectOnReadOnly_ = true;
    bool selectionHighlight_ = true;
    bool cellToolTips_ = true;
    bool currentCellFrame_ = false;
    GridColor currentCellColor_ = 0x5BD1FC;
    bool gridLines_ = true;
    GridColor gridLineColor_ = 0xE0E0E0;
    int sortColumn_ = -1;
    bool sortAscending_ = true;
    bool rowHeaderColumn_ = false;
    int rowHeaderStyle_ = 1;
    int cornerMark_ = 0;
};

// The dotted form "%d.%d.%d.%d" read into an address with the first octet high; missing parts
// count 0 and each part keeps its low 8 bits.
uint32_t ParseDottedAddress(std::string_view text);
std::string FormatDottedAddress(uint32_t address);
