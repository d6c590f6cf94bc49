/*
 * Drives a pop-up tree in place of the combo's own list. showPopup places and shows the tree, a
 * pick in it comes back through TakePick, and paintEvent draws the kept text and icon. selected_
 * points into the tree's items, so FillTree drops it before they are deleted. Selection by code
 * goes through SelectItemByText and emits no itemPicked.
 */
#include "ui/controls/combo_tree.h"

#include <QStylePainter>

CComboTree::CComboTree(QWidget* parent)
    : QComboBox(parent)
    , tree_(new CEmbedTreeCtrl(this))
{
    connect(tree_, &CEmbedTreeCtrl::itemPicked, this, &CComboTree::TakePick);
}

void CComboTree::SetItemHeight(int height)
{
    itemHeight_ = height;
    updateGeometry();
}

void CComboTree::SetDropSize(int width, int height)
{
    dropWidth_ = width;
    dropHeight_ = height;
}

QSize CComboTree::sizeHint() const
{
    return QSize(QComboBox::sizeHint().width(), itemHeight_ + 4);
}

void CComboTree::showPopup()
{
    if (tree_->isVisible()) {
        tree_->hide();
        return;
    }
    // Global coordinates, because the tree is a top-level pop-up window. It opens one pixel below
    // the combo and at least as wide: a drop width of 100 under a combo of 160 gives 160.
    const QPoint corner = mapToGlobal(QPoint(0, height() + 1));
    const int width = std::max(dropWidth_, this->width());
    tree_->setGeometry(corner.x(), corner.y(), width, dropHeight_);
    tree_->show();
    tree_->setFocus(Qt::PopupFocusReason);
}

void CComboTree::hidePopup()
{
    tree_->hide();
}

void CComboTree::FillTree(const std::vector<GridTreeItem>& items)
{
    selected_ = nullptr;
    tree_->Fill(items);
}

bool CComboTree::SelectItemByText(const QString& text)
{
    selectedText_ = text;
    update();
    QTreeWidgetItem* found = FindItem(tree_->invisibleRootItem(), text);
    if (!found)
        return false;
    selected_ = found;
    tree_->setCurrentItem(found);
    return true;
}

QTreeWidgetItem* CComboTree::FindItem(QTreeWidgetItem* parent, const QString& text) const
{
    if (!parent)
        return nullptr;
    for (int i = 0; i < parent->childCount(); ++i) {
        QTreeWidgetItem* child = parent->child(i);
        if (child->text(0) == text)
            return child;
        if (QTreeWidgetItem* below = FindItem(child, text))
            return below;
    }
    return nullptr;
}

void CComboTree::TakePick(QTreeWidgetItem* item)
{
    // A null item clears the selection but leaves the shown text. Both fields are set before the
    // signal, so its handlers read the new pick.
    selected_ = item;
    if (item)
        selectedText_ = item->text(0);
    update();
    emit itemPicked(item);
}

void CComboTree::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // The tree's items are not entries of the combo's own model, so the text and icon are put into
    // the style option by hand.
    option.currentText = selectedText_;
    option.currentIcon = QIcon();
    if (selected_ && !tree_->ImageList().empty()) {
        const int image = selected_->data(0, CEmbedTreeCtrl::ImageRole).toInt();
        if (image >= 0 && image < static_cast<int>(tree_->ImageList().size())) {
            option.currentIcon = QIcon(tree_->ImageList()[image]);
            option.iconSize = tree_->ImageList()[image].size();
        }
    }
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

void CComboTree::moveEvent(QMoveEvent* event)
{
    QComboBox::moveEvent(event);
    // The pop-up was placed from the combo's position when it opened and does not follow it, so a
    // move closes it.
    tree_->hide();
}

void CComboTree::resizeEvent(QResizeEvent* event)
{
    QComboBox::resizeEvent(event);
    tree_->hide();
}
