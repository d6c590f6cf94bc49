/*
 * Serves one sheet of a workbook source to a Qt table view, turning the view's 0-based positions
 * into the source's 1-based ones. The grid's size is kept apart from the sheet's: it starts at a
 * minimum, grows past the last used cell, after edits and on scrolling, and falls back only when a
 * source or sheet is set. One cached cell answers successive role queries; it is keyed by position
 * alone, so every change of source, sheet or contents has to drop it.
 */
#include "ui/pages/sheet_table_model.h"

#include <QBrush>
#include <QColor>
#include <algorithm>

#include "linkages/excel/excel_version.h"

namespace {

// Red sits in the lowest byte: 0x0000FF gives pure red and 0xFF0000 pure blue.
QColor FromBgr(uint32_t colour)
{
    return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

} // namespace

CSheetTableModel::CSheetTableModel(QObject* parent) : QAbstractTableModel(parent) {}

void CSheetTableModel::SetSource(platform::SheetWindowSource* source)
{
    beginResetModel();
    m_source = source;
    m_cached = CachedCell{};
    m_rows = kMinRows;
    m_columns = kMinColumns;
    endResetModel();
    // Runs after the reset has ended, because the insertions it may announce must not be nested
    // inside a reset.
    Refresh();
}

void CSheetTableModel::SetSheet(int sheet)
{
    beginResetModel();
    m_sheet = sheet;
    m_cached = CachedCell{};
    m_rows = kMinRows;
    m_columns = kMinColumns;
    endResetModel();
    Refresh();
}

void CSheetTableModel::Refresh()
{
    m_cached = CachedCell{};
    if (m_source) {
        int lastColumn = 0, lastRow = 0;
        m_source->Extent(m_sheet, lastColumn, lastRow);
        // A sheet used up to column 30 and row 500 gets a grid of at least 34 columns and 550
        // rows.
        Grow(lastColumn + kSpareColumns, lastRow + kSpareRows);
    }
    if (m_rows > 0 && m_columns > 0)
        emit dataChanged(index(0, 0), index(m_rows - 1, m_columns - 1));
}

void CSheetTableModel::EnsureCell(int column, int row)
{
    Grow(column, row);
}

// Only enlarges, up to the limits; a smaller request changes nothing. Going from 100 to 550 rows
// announces rows 100 to 549, and each count must change between its begin and end calls for the
// view to stay in step.
void CSheetTableModel::Grow(int columns, int rows)
{
    columns = std::min(columns, kMaxColumns);
    rows = std::min(rows, kMaxRows);
    if (columns > m_columns) {
        beginInsertColumns(QModelIndex(), m_columns, columns - 1);
        m_columns = columns;
        endInsertColumns();
    }
    if (rows > m_rows) {
        beginInsertRows(QModelIndex(), m_rows, rows - 1);
        m_rows = rows;
        endInsertRows();
    }
}

// Takes the name of the column's cell in row 1 and drops the last character: column 28 gives "AB1"
// and so "AB".
QString CSheetTableModel::ColumnName(int column)
{
    std::string name;
    XLMakeCellName(column, 1, name);
    name.pop_back();  // the row "1"
    return QString::fromStdString(name);
}

QString CSheetTableModel::CellName(int column, int row)
{
    std::string name;
    XLMakeCellName(column, row, name);
    return QString::fromStdString(name);
}

// A cleared cache stands at row and column -1, which match no cell, so the next call reads the
// source. The returned reference is to the one shared entry and changes with the next read of
// another cell.
const CSheetTableModel::CachedCell& CSheetTableModel::ReadCell(int row, int column) const
{
    if (m_cached.row != row || m_cached.column != column) {
        m_cached.row = row;
        m_cached.column = column;
        m_cached.kind = m_source ? m_source->Cell(m_sheet, column + 1, row + 1, m_cached.text)
                                 : platform::SheetCellKind::kEmpty;
        if (!m_source)
            m_cached.text.clear();
        ++m_reads;
    }
    return m_cached;
}

int CSheetTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int CSheetTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_columns;
}

QVariant CSheetTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || !m_source)
        return {};
    const int column = index.column() + 1, row = index.row() + 1;
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return QString::fromStdString(ReadCell(index.row(), index.column()).text);
    case Qt::TextAlignmentRole: {
        // Numbers to the right and texts to the left, as a spreadsheet shows them.
        const bool number = ReadCell(index.row(), index.column()).kind == platform::SheetCellKind::kNumber;
        return QVariant::fromValue(Qt::Alignment((number ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter));
    }
    case Qt::BackgroundRole:
    case Qt::ForegroundRole: {
        uint32_t fill = 0, font = 0;
        bool hasFill = false, hasFont = false;
        if (!m_source->CellColours(m_sheet, column, row, fill, font, hasFill, hasFont))
            return {};
        if (role == Qt::BackgroundRole)
            return hasFill ? QVariant(QBrush(FromBgr(fill))) : QVariant();
        return hasFont ? QVariant(QBrush(FromBgr(font))) : QVariant();
    }
    case Qt::ToolTipRole: {
        std::string comment;
        return m_source->Comment(m_sheet, column, row, comment) ? QVariant(QString::fromStdString(comment)) : QVariant();
    }
    case kCommentRole: {
        std::string comment;
        return m_source->Comment(m_sheet, column, row, comment);
    }
    default:
        return {};
    }
}

QVariant CSheetTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
    if (role != Qt::DisplayRole)
        return {};
    return orientation == Qt::Horizontal ? ColumnName(section + 1) : QString::number(section + 1);
}

// Cells are offered as editable even on a protected sheet; the refusal comes from the grid's own
// check or from the source in setData.
Qt::ItemFlags CSheetTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

bool CSheetTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::EditRole || !m_source)
        return false;
    if (!m_source->SetCell(m_sheet, index.column() + 1, index.row() + 1, value.toString().toStdString()))
        return false;
    // Dropped before the signal, since listeners read the cell again at once and would otherwise
    // get the old text.
    m_cached = CachedCell{};
    emit dataChanged(index, index);
    // Typing into row 100 of a 100-row grid asks for 150 rows, so there is room to go on below.
    Grow(index.column() + 1 + kSpareColumns, index.row() + 1 + kSpareRows);
    return true;
}

bool CSheetTableModel::canFetchMore(const QModelIndex& parent) const
{
    return !parent.isValid() && m_rows < kMaxRows;
}

// Only rows are fetched, 100 becoming 300; the cap in Grow and canFetchMore end this at the
// largest row count.
void CSheetTableModel::fetchMore(const QModelIndex& parent)
{
    if (!parent.isValid())
        Grow(m_columns, m_rows + kFetchRows);
}
