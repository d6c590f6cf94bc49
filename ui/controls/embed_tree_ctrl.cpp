/*
 * Shows a tree in a pop-up window and lets the user pick one leaf. The highlight follows the mouse
 * over leaves, a press leads to PickItem, and that hides the tree, emits itemPicked and gives the
 * focus back to the owner. Fill rebuilds the items from a flat list, and their icons come from
 * images_ through the index stored in each item. Items and images may be set in either order.
 */
#include "ui/controls/embed_tree_ctrl.h"

#include <QKeyEvent>
#include <QMouseEvent>

CEmbedTreeCtrl::CEmbedTreeCtrl(QWidget* ownerCombo)
    : QTreeWidget(ownerCombo)
    , owner_(ownerCombo)
{
    // As a pop-up the tree is a window of its own that can reach beyond the combo, though the
    // combo remains its QObject parent and deletes it.
    setWindowFlags(Qt::Popup);
    setObjectName(QStringLiteral("TreeCtrl"));
    setHeaderHidden(true);
    setColumnCount(1);
    setRootIsDecorated(true);
    setDragEnabled(false);
    // Without tracking, moves arrive only while a button is down and the highlight would not
    // follow the pointer.
    setMouseTracking(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setFrameShape(QFrame::Box);
}

bool CEmbedTreeCtrl::PickItem(QTreeWidgetItem* item)
{
    if (!item || item->childCount() > 0)
        return false;
    setCurrentItem(item);
    // Hidden before the signal, so a handler finds the drop-down already closed.
    hide();
    emit itemPicked(item);
    if (owner_)
        owner_->setFocus(Qt::PopupFocusReason);
    return true;
}

void CEmbedTreeCtrl::SetImageList(const std::vector<QPixmap>& images)
{
    images_ = images;
    // Items made before the images arrived get their icons here, and an index outside the new list
    // loses its old one.
    for (QTreeWidgetItemIterator it(this); *it; ++it) {
        const int image = (*it)->data(0, ImageRole).toInt();
        (*it)->setIcon(0, image >= 0 && image < static_cast<int>(images_.size()) ? QIcon(images_[image]) : QIcon());
    }
}

QTreeWidgetItem* CEmbedTreeCtrl::AddItem(QTreeWidgetItem* parent, const QString& text, int image, int selectedImage, long long data)
{
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
    item->setText(0, text);
    item->setData(0, DataRole, data);
    item->setData(0, ImageRole, image);
    item->setData(0, SelectedImageRole, selectedImage);
    if (image >= 0 && image < static_cast<int>(images_.size()))
        item->setIcon(0, QIcon(images_[image]));
    return item;
}

void CEmbedTreeCtrl::Fill(const std::vector<GridTreeItem>& items)
{
    // Deletes every item, so item pointers kept elsewhere must be dropped first, as
    // CComboTree::FillTree does.
    clear();
    std::vector<QTreeWidgetItem*> made;
    made.reserve(items.size());
    for (const GridTreeItem& item : items) {
        // A parent is an index into the same list and must name an earlier entry. With parents -1,
        // 0 and 5, the second item goes under the first and the third goes to the top level, since
        // only two exist by then.
        QTreeWidgetItem* parent = item.parent >= 0 && item.parent < static_cast<int>(made.size()) ? made[item.parent] : nullptr;
        made.push_back(AddItem(parent, QString::fromStdString(item.text), item.image, item.selectedImage, item.data));
    }
}

void CEmbedTreeCtrl::mousePressEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    const QModelIndex index = indexAt(point);
    // On an item's expand button (left of its text) the tree opens or closes the branch.
    if (index.isValid() && point.x() < visualRect(index).left()) {
        QTreeWidget::mousePressEvent(event);
        return;
    }
    // This test must come before the fallback to the current item, or a press outside would pick
    // the highlighted leaf instead of closing the tree.
    if (!viewport()->rect().contains(point)) {
        QTreeWidget::mousePressEvent(event);   // outside the pop-up: it closes
        return;
    }
    // A press on the empty area below the items counts as a press on the highlighted one.
    QTreeWidgetItem* item = index.isValid() ? itemFromIndex(index) : currentItem();
    if (!item || item->childCount() > 0) {
        QTreeWidget::mousePressEvent(event);
        return;
    }
    PickItem(item);
}

void CEmbedTreeCtrl::mouseMoveEvent(QMouseEvent* event)
{
    QTreeWidgetItem* item = itemAt(event->position().toPoint());
    // Branches are skipped because they cannot be picked; the last leaf stays highlighted while
    // the pointer crosses them.
    if (item && item->childCount() == 0)
        setCurrentItem(item);
    QTreeWidget::mouseMoveEvent(event);
}

void CEmbedTreeCtrl::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        // Closes without itemPicked, so the combo keeps its earlier selection.
        hide();
        event->accept();
        return;
    }
    QTreeWidget::keyPressEvent(event);
}
