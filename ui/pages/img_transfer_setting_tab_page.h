// CImgTransferSettingTabPage: the "Setting" tab of an image-transfer linkage: its image exports
// in the mode the combo box chooses ("Fixed": each row copies a screen image of an HMI into a PC
// folder; "Variance": into the sub-folder an HMI address names), with buttons that add and remove
// rows. The rules are ImageTransferModel's.
#pragma once
#include <QWidget>

#include "ui/pages/hub_model.h"
#include "ui/pages/image_transfer_model.h"

class CGridCtrl;
class PageHost;
class QComboBox;
class QToolButton;
struct GridNotification;

class CImgTransferSettingTabPage : public QWidget, public HubPage {
    Q_OBJECT
public:
    enum Column : int { kColNo = 0, kColUsage, kColGroup, kColHmi, kColScreen, kColImage };
    // The columns after the image: fixed mode.
    enum FixedColumn : int { kColInfo = 6, kColFixedPath = 7 };
    // Variance mode.
    enum VariableColumn : int { kColAddress = 6, kColCount = 7, kColController = 8, kColVariablePath = 9 };

    explicit CImgTransferSettingTabPage(PageHost& host, QWidget* parent = nullptr);

    void SetLinkage(CCRpc* linkage) override;
    void Load(bool refresh) override;
    int Validate() override;
    void Store() override;

    void OnModeChange();
    void OnAddRow();
    void OnRemoveRow();
    void OnGridNotify(const GridNotification& message);

    CGridCtrl* Grid() const { return m_grid; }
    QComboBox* ModeCombo() const { return m_mode; }
    QToolButton* AddButton() const { return m_add; }
    QToolButton* RemoveButton() const { return m_remove; }
    ImageTransferModel& Model() { return m_model; }

private:
    void FillGrid();
    void FillRow(int row);
    void CollectRows();
    int PathColumn() const;

    PageHost& m_host;
    ImageTransferModel m_model;
    QComboBox* m_mode = nullptr;
    QToolButton* m_add = nullptr;
    QToolButton* m_remove = nullptr;
    CGridCtrl* m_grid = nullptr;
    bool m_filling = false;
};
