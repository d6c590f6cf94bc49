// The grid's tree-cell editor: a combo box that drops a tree instead of a list and keeps the
// picked item and its text.
#pragma once
#include <QComboBox>

#include "ui/controls/embed_tree_ctrl.h"

class CComboTree : public QComboBox {
    Q_OBJECT
public:
    explicit CComboTree(QWidget* parent = nullptr);

    void SetItemHeight(int height);
    void SetDropSize(int width, int height);
    // Shows the text whatever happens; true and the item selected when an item bears it (the
    // first in depth-first order).
    bool SelectItemByText(const QString& text);
    QTreeWidgetItem* GetSelectedItem() const { return selected_; }
    QString SelectedText() const { return selectedText_; }
    // The first item below `parent` (depth first, itself excluded) with exactly this text; null
    // for a null parent. The invisible root stands for the whole tree.
    QTreeWidgetItem* FindItem(QTreeWidgetItem* parent, const QString& text) const;
    CEmbedTreeCtrl* Tree() const { return tree_; }
    // Replaces the tree's items; the selected item goes with them, the shown text stays.
    void FillTree(const std::vector<GridTreeItem>& items);

    void showPopup() override;
    void hidePopup() override;
    QSize sizeHint() const override;

signals:
    // A leaf was picked in the drop-down (TREE_WM_ITEMPICKED to the owner).
    void itemPicked(QTreeWidgetItem* item);

protected:
    void paintEvent(QPaintEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void TakePick(QTreeWidgetItem* item);

    CEmbedTreeCtrl* tree_;
    int itemHeight_ = 18;
    int dropWidth_ = 100;
    int dropHeight_ = 150;
    QTreeWidgetItem* selected_ = nullptr;
    QString selectedText_;
};
