// CSheetTableModel: one sheet of a workbook held by the spreadsheet bridge, as a table model. It
// keeps no cells: every cell is read from the bridge when the view paints it, so a sheet of a
// hundred thousand logged rows costs what the visible cells cost.
#pragma once
#include <QAbstractTableModel>
#include <string>

#include "platform/sheet_window.h"

class CSheetTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // Whether the cell has a comment (bool).
    static constexpr int kCommentRole = Qt::UserRole + 1;
    // The grid is at least this big, reaches this far past the last used cell, and grows by a
    // block of rows when scrolled to its end.
    static constexpr int kMinColumns = 26;
    static constexpr int kMinRows = 100;
    static constexpr int kSpareColumns = 4;
    static constexpr int kSpareRows = 50;
    static constexpr int kFetchRows = 200;
    static constexpr int kMaxColumns = 16384;
    static constexpr int kMaxRows = 1048576;

    explicit CSheetTableModel(QObject* parent = nullptr);

    // The workbook; null detaches (the model is then empty of values).
    void SetSource(platform::SheetWindowSource* source);
    platform::SheetWindowSource* Source() const { return m_source; }
    // Shows another sheet (1-based) from its top.
    void SetSheet(int sheet);
    int Sheet() const { return m_sheet; }
    // The workbook changed: the grid takes the sheet's extent again and repaints.
    void Refresh();
    // The grid reaches at least that cell.
    void EnsureCell(int column, int row);

    // "A" ... "XFD".
    static QString ColumnName(int column);
    // "B3".
    static QString CellName(int column, int row);
    // The cells read from the workbook so far (how much a paint costs).
    quint64 CellReads() const { return m_reads; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Typing into a cell; false when the workbook refuses it (a protected sheet).
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

private:
    struct CachedCell {
        int row = -1, column = -1;
        platform::SheetCellKind kind = platform::SheetCellKind::kEmpty;
        std::string text;
    };
    // The view asks for a cell's roles one after the other: one read serves them all.
    const CachedCell& ReadCell(int row, int column) const;
    void Grow(int columns, int rows);

    platform::SheetWindowSource* m_source = nullptr;
    int m_sheet = 1;
    int m_rows = kMinRows;
    int m_columns = kMinColumns;
    mutable CachedCell m_cached;
    mutable quint64 m_reads = 0;
};
