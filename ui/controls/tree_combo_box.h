// A combo box that drops a tree of groups and items and keeps the choice as two narrow texts:
// the group (the picked item's parent) and the item. The time-synchronisation page derives
// its combo from it.
#pragma once
#include <QComboBox>
#include <string>
#include <string_view>

#include "ui/controls/embed_tree_ctrl.h"

class CTreeComboBox : public QComboBox {
    Q_OBJECT
public:
    // The narrow texts hold at most this many bytes; longer picks are cut.
    static constexpr size_t kTextLimit = 259;

    explicit CTreeComboBox(QWidget* parent = nullptr);

    // A width below 1 drops the tree as wide as the combo; a height below 1 drops 100 pixels.
    void SetDropSize(int width, int height);
    void SetSelection(std::string_view group, std::string_view item);
    void GetSelection(std::string& group, std::string& item) const;
    // Fills the tree from a settings text: the keys of `section` are the groups, the keys of
    // "[group]" their items. `strip` holds 16 x 16 images side by side, light grey
    // (0xC0C0C0) transparent; groups show images 1 and 2, items `imageIndex`.
    void LoadTree(const QPixmap& strip, std::string_view text, std::string_view section, int imageIndex);

    CEmbedTreeCtrl* Tree() const { return tree_; }
    int ImageIndex() const { return imageIndex_; }
    void SetImageIndex(int index) { imageIndex_ = index; update(); }
    QRect DropRect() const;

    void showPopup() override;
    void hidePopup() override;

signals:
    void itemPicked(QTreeWidgetItem* item);

protected:
    void paintEvent(QPaintEvent* event) override;
    virtual void TakePick(QTreeWidgetItem* item);

    std::string itemText_;
    std::string groupText_;

private:
    CEmbedTreeCtrl* tree_;
    int dropHeight_ = 100;
    int dropWidth_ = 0;
    int imageIndex_ = 0;
};

// The text cut to at most `limit` bytes without splitting a UTF-8 sequence.
std::string CutUtf8(std::string_view text, size_t limit);
