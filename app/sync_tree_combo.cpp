/*
 * Fills the drop-down tree with the possible clock sources. FillTree has SyncSourceTree work out
 * the linkages, their HMIs and the current choice from the application and the group and item
 * texts, then turns that model into nodes, noting which to expand and select once all are added.
 */
#include "app/sync_tree_combo.h"

#include "app/pictures.h"
#include "app/project_tree.h"
#include "run/sync_source_tree.h"
#include "run/telvium_app.h"

CSyncTreeComboBox::CSyncTreeComboBox(const CTelviumApp& app, QWidget* parent) : CTreeComboBox(parent), m_app(app) {}

void CSyncTreeComboBox::FillTree()
{
    CEmbedTreeCtrl* tree = Tree();
    tree->clear();
    // The pictures are loaded on the first fill and reused after that.
    if (tree->ImageList().empty()) {
        std::vector<QPixmap> images;
        for (int i = 0; i < pictures::kTreeImageCount; ++i)
            images.push_back(pictures::TreeImage(i).pixmap(16, 16));
        tree->SetImageList(images);
    }
    const SyncSourceTree model = SyncSourceTree::Build(m_app, groupText_, itemText_);
    QTreeWidgetItem* root = tree->AddItem(nullptr, QStringLiteral("Telvium"), 0, 0, 0);
    QTreeWidgetItem* pc = tree->AddItem(root, QStringLiteral("PC"), 0, 0, 0);
    QTreeWidgetItem* toSelect = model.pcSelected ? pc : nullptr;
    QTreeWidgetItem* toExpand = model.pcSelected ? root : nullptr;
    for (size_t l = 0; l < model.linkages.size(); ++l) {
        const SyncSourceTree::Linkage& linkage = model.linkages[l];
        // The image of an active linkage of its kind, as the project tree shows it.
        const int image = CProjectTreeWnd::ImageOfKind(linkage.kind, true);
        QTreeWidgetItem* node = tree->AddItem(nullptr, QString::fromStdString(linkage.name), image, image, 0);
        for (size_t h = 0; h < linkage.hmis.size(); ++h) {
            QTreeWidgetItem* hmi = tree->AddItem(node, QString::fromStdString(linkage.hmis[h]), 5, 5, 0);
            // The model gives its choice by position: linkage 1 with HMI 0 is the first HMI of the
            // second linkage.
            if (static_cast<int>(l) == model.selectedLinkage && static_cast<int>(h) == model.selectedHmi) {
                toSelect = hmi;
                toExpand = node;
            }
        }
    }
    SetImageIndex(5);
    // Both pointers stay null when the model's choice matches no node; nothing is then expanded or
    // selected here.
    if (toExpand)
        toExpand->setExpanded(true);
    if (toSelect)
        tree->setCurrentItem(toSelect);
}
