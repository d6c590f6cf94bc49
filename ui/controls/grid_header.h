// The grid's column header: a header view over a model that only counts the columns, whose
// items the grid draws itself.
#pragma once
#include <QAbstractTableModel>
#include <QHeaderView>

class CGridCtrl;

class CGridHeaderModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;
    int rowCount(const QModelIndex& = QModelIndex()) const override { return 0; }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override { return parent.isValid() ? 0 : columns_; }
    QVariant data(const QModelIndex&, int) const override { return {}; }
    void InsertColumn(int column);
    void RemoveColumn(int column);
    // Adds or removes columns at the end until there are `count`.
    void SetColumnCount(int count);

private:
    int columns_ = 0;
};

class CGridHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit CGridHeader(CGridCtrl* grid);
    CGridHeaderModel* ColumnModel() const { return model_; }

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

private:
    CGridCtrl* grid_;
    CGridHeaderModel* model_;
};
