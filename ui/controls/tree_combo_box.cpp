/*
 * Drops an embedded tree in place of the combo's own list and remembers the choice as two texts
 * instead of a combo index. showPopup places and shows the tree; a pick comes back through
 * TakePick, which stores the item and its group, and paintEvent draws the stored item text.
 * LoadTree expands and selects by those stored texts, so SetSelection has to come before it for
 * the tree to open at the choice.
 */
#include "ui/controls/tree_combo_box.h"

#include <QBitmap>
#include <QPainter>
#include <QStylePainter>

#include "ui/controls/tree_items.h"

std::string CutUtf8(std::string_view text, size_t limit)
{
    if (text.size() <= limit)
        return std::string(text);
    size_t end = limit;
    // text[end] is the first byte dropped; while it continues a sequence, the cut moves back to
    // that sequence's start. "aé" (three bytes) with a limit of 2 gives "a".
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return std::string(text.substr(0, end));
}

CTreeComboBox::CTreeComboBox(QWidget* parent)
    : QComboBox(parent)
    , tree_(new CEmbedTreeCtrl(this))
{
    // The lambda calls the virtual TakePick, so an override in a derived class receives the picks.
    connect(tree_, &CEmbedTreeCtrl::itemPicked, this, [this](QTreeWidgetItem* item) { TakePick(item); });
}

void CTreeComboBox::SetDropSize(int width, int height)
{
    dropWidth_ = width;
    dropHeight_ = height;
}

void CTreeComboBox::SetSelection(std::string_view group, std::string_view item)
{
    groupText_ = CutUtf8(group, kTextLimit);
    itemText_ = CutUtf8(item, kTextLimit);
    update();
}

void CTreeComboBox::GetSelection(std::string& group, std::string& item) const
{
    group = groupText_;
    item = itemText_;
}

QRect CTreeComboBox::DropRect() const
{
    const QPoint corner = mapToGlobal(QPoint(0, height() + 1));
    return QRect(corner.x(), corner.y(), dropWidth_ < 1 ? width() : dropWidth_, dropHeight_ < 1 ? 100 : dropHeight_);
}

void CTreeComboBox::showPopup()
{
    // A second call while the tree is showing closes it, so the same action opens and shuts the
    // drop.
    if (tree_->isVisible()) {
        tree_->hide();
        return;
    }
    tree_->setGeometry(DropRect());
    tree_->show();
    tree_->setFocus(Qt::PopupFocusReason);
}

void CTreeComboBox::hidePopup()
{
    tree_->hide();
}

void CTreeComboBox::TakePick(QTreeWidgetItem* item)
{
    if (!item)
        return;
    itemText_ = CutUtf8(item->text(0).toStdString(), kTextLimit);
    // A top-level item has no parent and leaves the group text empty.
    groupText_ = item->parent() ? CutUtf8(item->parent()->text(0).toStdString(), kTextLimit) : std::string();
    update();
    // Emitted last, so a slot that calls GetSelection already reads the new pick.
    emit itemPicked(item);
}

void CTreeComboBox::LoadTree(const QPixmap& strip, std::string_view text, std::string_view section, int imageIndex)
{
    tree_->clear();
    // The strip is cut only while the tree has no images; once it has some, the strip of a later
    // call is ignored.
    if (tree_->ImageList().empty() && !strip.isNull()) {
        QPixmap masked = strip;
        masked.setMask(strip.createMaskFromColor(QColor(0xC0, 0xC0, 0xC0)));
        std::vector<QPixmap> images;
        // Only whole 16-pixel tiles are taken: a strip 40 wide gives two images and its last 8
        // columns are dropped.
        for (int x = 0; x + 16 <= masked.width(); x += 16)
            images.push_back(masked.copy(x, 0, 16, 16));
        tree_->SetImageList(images);
    }
    imageIndex_ = imageIndex;
    QTreeWidgetItem* groupToExpand = nullptr;
    QTreeWidgetItem* itemToSelect = nullptr;
    for (const std::string& group : GetIniSectionKeys(text, section)) {
        QTreeWidgetItem* groupItem = tree_->AddItem(nullptr, QString::fromStdString(group), 1, 2, 0);
        if (group == groupText_)
            groupToExpand = groupItem;
        for (const std::string& item : GetIniSectionKeys(text, "[" + group + "]")) {
            QTreeWidgetItem* leaf = tree_->AddItem(groupItem, QString::fromStdString(item), imageIndex, imageIndex, 0);
            if (item == itemText_)
                itemToSelect = leaf;
        }
    }
    if (groupToExpand)
        groupToExpand->setExpanded(true);
    if (itemToSelect)
        tree_->setCurrentItem(itemToSelect);
}

void CTreeComboBox::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    option.currentText.clear();
    option.currentIcon = QIcon();
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    const std::vector<QPixmap>& images = tree_->ImageList();
    // SetImageIndex accepts any number and the list may still be empty, so the index is checked at
    // each paint.
    if (imageIndex_ >= 0 && imageIndex_ < static_cast<int>(images.size()))
        painter.drawPixmap(QRect(3, 3, 16, 16), images[imageIndex_]);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    painter.drawText(field.adjusted(20, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, QString::fromStdString(itemText_));
}
