// CSheetWindow: the window in which the user sees and edits a workbook that the spreadsheet
// bridge holds: a grid of the shown sheet with column letters and row numbers, one tab per sheet,
// the current cell's name and an edit line above the grid, comments marked in their cells and
// shown on hover, the selection, typing into cells, adding and removing comments, saving a copy
// and closing. The bridge reaches it through CSheetWindowHost; the workbook stays the bridge's.
//
// The tabs show a sheet in the window only: the sheet the program works in (the workbook's
// active sheet) changes only when the program selects one, and the window then follows it. So
// looking at another sheet while a run logs never moves the run's rows.
#pragma once
#include <QMainWindow>
#include <QTimer>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/sheet_window.h"

class CSheetTableModel;
class CTabCtrlXP;
class QLabel;
class QLineEdit;
class QTableView;
class QToolBar;
class SheetCellDelegate;
class SheetGridView;

class CSheetWindow : public QMainWindow {
    Q_OBJECT
public:
    // At most this many repaints a second follow the workbook's changes.
    static constexpr int kRefreshMs = 250;
    // Columns fitted to their contents when a sheet is shown, and the widest such a column gets.
    static constexpr int kFittedColumns = 64;
    static constexpr int kMaxFittedWidth = 320;
    enum Command { kSaveCopy, kClose, kNewComment, kDeleteComment };

    CSheetWindow(platform::SheetWindowSource& source, const QString& title, QWidget* parent = nullptr);
    ~CSheetWindow() override;

    // ---- The bridge's side (through the host) -----------------------------------------------
    // Lets go of the workbook for good: the window shows and sends nothing more.
    void Detach();
    // The window goes before its workbook: the workbook forgets it, then the window lets go.
    void Abandon();
    bool IsAttached() const { return m_source != nullptr; }
    void SetFeatures(unsigned features);
    unsigned Features() const { return m_features; }
    // Whether the user is typing into a cell (in the grid or in the edit line).
    bool IsEditing() const;
    // The workbook changed: the window catches up on its refresh timer (never while hidden).
    void WorkbookChanged();
    // Catches up now: tabs, the sheet the program works in, extent, selection, values.
    void Refresh();

    // ---- What the user works with -----------------------------------------------------------
    QTableView* Grid() const;
    CSheetTableModel* Model() const { return m_model; }
    CTabCtrlXP* Tabs() const { return m_tabs; }
    QLineEdit* NameBox() const { return m_nameBox; }
    QLineEdit* EditLine() const { return m_editLine; }
    QToolBar* CommandBar() const { return m_toolBar; }
    QAction* ActionOf(Command command) const;
    QTimer& RefreshTimer() { return m_refreshTimer; }
    // The sheet the window shows (1-based).
    int ShownSheet() const;
    void ShowSheet(int sheet);
    // The current cell, 1-based column and row.
    void CurrentCell(int& column, int& row) const;
    // Makes the cell the current one and the selection, in view.
    void SelectCell(int column, int row);
    // Empties the selected cells (Delete), unless the sheet is protected.
    void ClearSelection();

    // Commands on the current cell and the workbook.
    void NewComment();
    void DeleteComment();
    void SaveCopy();
    // Replaces the dialogs (tests): the comment asker gets the cell's name and its comment and
    // gives the new text (nothing for Cancel); the chooser gives a file path ("" for Cancel).
    void SetCommentAsker(std::function<std::optional<QString>(const QString& cell, const QString& comment)> asker)
    {
        m_commentAsker = std::move(asker);
    }
    void SetFileChooser(std::function<QString()> chooser) { m_fileChooser = std::move(chooser); }

    // For the grid's own parts.
    bool RefuseWhenProtected();
    void EditorsChanged();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildMenus();
    void RebuildTabs();
    void FitUsedColumns();
    void ApplySelectionFromWorkbook(bool force);
    void SelectionFromView();
    void CurrentCellChanged();
    void CommitEditLine();
    void RevertEditLine();
    void UpdateCommands();
    void UpdateStatus();
    bool ShownSheetProtected() const;

    platform::SheetWindowSource* m_source = nullptr;
    CSheetTableModel* m_model = nullptr;
    SheetGridView* m_grid = nullptr;
    SheetCellDelegate* m_delegate = nullptr;
    CTabCtrlXP* m_tabs = nullptr;
    QLineEdit* m_nameBox = nullptr;
    QLineEdit* m_editLine = nullptr;
    QToolBar* m_toolBar = nullptr;
    QLabel* m_mode = nullptr;
    std::vector<QAction*> m_actions;
    QTimer m_refreshTimer;
    unsigned m_features = platform::kSheetWindowAllFeatures;
    std::vector<std::string> m_sheetNames;
    int m_lastActive = 0;
    platform::SheetRange m_lastSelection;
    bool m_applyingSelection = false;
    bool m_lineEditing = false;
    bool m_dirty = false;
    bool m_fitPending = false;
    std::function<std::optional<QString>(const QString&, const QString&)> m_commentAsker;
    std::function<QString()> m_fileChooser;
};
