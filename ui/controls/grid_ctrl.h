// The editable grid the settings pages are built from: it draws its model's typed cells itself,
// edits them in place with one editor per cell type, moves between cells with the keys, and
// reports to its page through gridNotify with the message codes of grid_cell.h.
#pragma once
#include <QAbstractScrollArea>
#include <QFont>
#include <QPixmap>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ui/controls/grid_model.h"

class CEditBtn;
class CEditSpin;
class CComboTree;
class CGridDropList;
class CGridColorButton;
class CGridHeader;
class CGridMultiLineEdit;
class CIpAddressEdit;
class QPushButton;

class QFontMetrics;
class CGridCtrl : public QAbstractScrollArea, public CGridModel {
    Q_OBJECT
public:
    // The most characters typing puts into a cell.
    static constexpr int kCellTextLimit = 254;

    explicit CGridCtrl(QWidget* parent = nullptr);
    ~CGridCtrl() override;

    // The editor serving a cell type (6, 7, 8, 9, 10, 13, 16, 17, 19), else null. A password echo
    // on the type-6 editor also masks every type-6 cell.
    QWidget* GetCellEditor(int type) const;
    // Null puts back the default font; set on the grid and every editor but the buttons.
    bool SetGridFont(const QFont* font);
    QFont GetGridFont() const { return gridFont_; }
    void SetRowHeight(int pixels);
    int RowHeight() const { return rowHeight_; }
    void SetHeaderFontHeight(int height);
    // Images of the type-12 cells (by the cell's image index) and of the tree editor.
    void SetNormalImageList(const std::vector<QPixmap>& images) { normalImages_ = images; viewport()->update(); }
    std::vector<QPixmap> SetTreeImageList(const std::vector<QPixmap>& images);
    void FillTreeEditor(std::string_view option);
    void SetColumnWidth(int column, int width);
    int GetColumnWidth(int column) const;
    void AutoSizeColumns();
    // Widens every column to its whole title and to the widest text a cell of it shows (with a
    // drop list's choices and arrow, an edit's button); never narrows one. Pages call it when
    // they have filled the grid.
    void FitColumns();
    // The same for one column, after a page refilled a row of it.
    void FitColumn(int column);
    int FittedColumnWidth(int column) const;
    // Widens a column to one cell's text as FitColumns would (never narrows it): for a cell a
    // page refills alone, whose text may be longer than the column's.
    void FitCell(int row, int column);

    void ShowEditors(bool show);
    void ShowCellEditor(const QRect& cellRect, int row, int column);
    void SyncEditorText(int row, int column);
    // The cell's rectangle in the viewport; empty for a cell that is not there.
    QRect GetCellRect(int row, int column) const;
    bool HitTest(const QPoint& viewportPoint, int& row, int& column) const;
    int TopRow() const;
    int RowsPerPage() const;
    CGridHeader* Header() const { return header_; }
    // What a cell shows as its text (first line; stars under a password editor; the RGB caption
    // of a colour cell) and what its tool tip says.
    QString CellDisplayText(const GRIDCELL& cell) const;
    QString CellTipText(const GRIDCELL& cell) const;
    // The open editor, null when none is shown.
    QWidget* OpenEditor() const;

    bool GoToCell(int row, int column) override;
    bool InsertColumnAt(int column) override;
    bool DeleteColumnAt(int column) override;
    virtual void OnCellDblClk(int row, int column, const QRect& rect, const QPoint& point);
    virtual void DrawGridLines(QPainter& painter);
    void DrawHeaderItem(QPainter& painter, int column, const QRect& rect);

signals:
    void gridNotify(const GridNotification& message);

protected:
    // The model's hooks.
    void HideEditors() override { ShowEditors(false); }
    void Invalidate() override;
    void LayoutChanged() override;
    void SyncCurrentEditorText() override;
    void OpenCellEditor(int row, int column) override;
    void FocusGrid() override { setFocus(Qt::OtherFocusReason); }
    bool ShiftHeld() const override { return shiftHeld_; }
    void Notify(const GridNotification& message) override;

    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    // A cell's text with its margins and its editor's button, a drop list's widest choice.
    int FittedCellWidth(const GRIDCELL& cell, const QFontMetrics& metrics,
                        std::unordered_map<std::string_view, int>& listWidths) const;
    void CreateEditors();
    void WatchKeys(QWidget* editor);
    bool HandleKey(QKeyEvent* event);
    void UpdateGeometries();
    void EnsureVisible(int row, int column);
    void DrawCell(QPainter& painter, const GRIDCELL& cell, const QRect& rect, int column);
    void DrawRowHeaderBackground(QPainter& painter, const QRect& rect) const;
    void DrawSelection(QPainter& painter, bool fill);
    void DrawSelectionRect(QPainter& painter, const QRect& rect, bool fill) const;
    QRect RowRect(int row) const;
    QRect ColumnRect(int column) const;
    QFont ColumnFont(int column) const;
    bool PasswordCells() const;
    void EditorTextEdited(const QString& text);

    CGridHeader* header_;
    QFont gridFont_;
    int rowHeight_ = 20;
    std::vector<QPixmap> normalImages_;
    bool hiding_ = false;
    bool syncing_ = false;
    bool shiftHeld_ = false;

    CEditBtn* edit6_ = nullptr;
    CGridMultiLineEdit* edit16_ = nullptr;
    CEditBtn* edit7_ = nullptr;
    CEditBtn* edit9_ = nullptr;
    CEditSpin* spin8_ = nullptr;
    CGridDropList* combo10_ = nullptr;
    CComboTree* tree13_ = nullptr;
    CGridColorButton* button11_ = nullptr;
    QPushButton* button17_ = nullptr;
    CIpAddressEdit* ip19_ = nullptr;
};

// "RGB(r, g, b)" of a colour cell's decimal text.
QString ColorCellCaption(const std::string& text);
