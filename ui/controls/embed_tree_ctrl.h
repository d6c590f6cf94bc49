// The pop-up tree the tree combo boxes drop: picking a leaf hides it and reports the item;
// Escape or a click elsewhere hides it without a pick.
#pragma once
#include <QPixmap>
#include <QTreeWidget>
#include <vector>

#include "ui/controls/tree_items.h"

class CEmbedTreeCtrl : public QTreeWidget {
    Q_OBJECT
public:
    // Item data roles: the item data number and the image indexes.
    enum { DataRole = Qt::UserRole + 1, ImageRole, SelectedImageRole };

    explicit CEmbedTreeCtrl(QWidget* ownerCombo);
    void SetOwnerCombo(QWidget* owner) { owner_ = owner; }
    QWidget* OwnerCombo() const { return owner_; }

    // What a click on the item does: a leaf is picked (the tree hides and itemPicked follows,
    // true); an item with children is not.
    bool PickItem(QTreeWidgetItem* item);
    // The images the items' image indexes name (none: no images are drawn).
    void SetImageList(const std::vector<QPixmap>& images);
    const std::vector<QPixmap>& ImageList() const { return images_; }
    QTreeWidgetItem* AddItem(QTreeWidgetItem* parent, const QString& text, int image, int selectedImage, long long data);
    // Replaces every item by the items of a tree cell's option text.
    void Fill(const std::vector<GridTreeItem>& items);

signals:
    void itemPicked(QTreeWidgetItem* item);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* owner_ = nullptr;
    std::vector<QPixmap> images_;
};
