/*
 * Adjusts the header's column count through a model that holds no data, and passes the painting of
 * its sections to the grid.
 */
#include "ui/controls/grid_header.h"

#include <QPainter>

#include "ui/controls/grid_ctrl.h"

void CGridHeaderModel::InsertColumn(int column)
{
    // The header view learns of the new section from this begin/end pair; columns_ must change
    // between the two calls.
    beginInsertColumns(QModelIndex(), column, column);
    ++columns_;
    endInsertColumns();
}

void CGridHeaderModel::RemoveColumn(int column)
{
    beginRemoveColumns(QModelIndex(), column, column);
    --columns_;
    endRemoveColumns();
}

void CGridHeaderModel::SetColumnCount(int count)
{
    if (count > columns_) {
        // Both bounds are inclusive: going from 3 to 5 columns inserts 3 to 4.
        beginInsertColumns(QModelIndex(), columns_, count - 1);
        columns_ = count;
        endInsertColumns();
    } else if (count < columns_) {
        beginRemoveColumns(QModelIndex(), count, columns_ - 1);
        columns_ = count;
        endRemoveColumns();
    }
}

CGridHeader::CGridHeader(CGridCtrl* grid)
    : QHeaderView(Qt::Horizontal, grid)
    , grid_(grid)
    , model_(new CGridHeaderModel(this))
{
    setModel(model_);
    setDefaultSectionSize(50);
    setMinimumSectionSize(0);
    setSectionsClickable(true);
    setSectionsMovable(false);
    setStretchLastSection(false);
    setHighlightSections(false);
}

void CGridHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    painter->save();
    grid_->DrawHeaderItem(*painter, logicalIndex, rect);
    painter->restore();
}
