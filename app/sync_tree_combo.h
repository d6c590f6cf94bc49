// CSyncTreeComboBox: the clock source of time synchronisation as a drop-down tree: "PC" under
// "Telvium", or an HMI under its active linkage.
#pragma once
#include "ui/controls/tree_combo_box.h"

class CTelviumApp;

class CSyncTreeComboBox : public CTreeComboBox {
    Q_OBJECT
public:
    explicit CSyncTreeComboBox(const CTelviumApp& app, QWidget* parent = nullptr);
    // Rebuilds the tree from the project and selects the node of the current group and item.
    void FillTree();
    // The image beside the selection: 0 for the PC, 5 for an HMI.
    void SetItemImage(int index) { SetImageIndex(index); }

private:
    const CTelviumApp& m_app;
};
