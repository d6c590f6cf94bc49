// CConditionTabPage: the "Condition" tab of workbook, database and image-transfer linkages: a
// tab per sheet, table or group, and in its grid the periodic row ("Const" with its period) and
// the trigger rows (HMI, bit address through the address-entry dialog, edge or level). The
// rules are ConditionPageModel's; the grid shows the current tab's rows.
#pragma once
#include "ui/pages/condition_grid_page.h"
#include "ui/pages/condition_page_model.h"
#include "ui/pages/typed_address_cell.h"

class PageHost;

class CConditionTabPage : public CConditionGridPage {
    Q_OBJECT
public:
    static constexpr int kGridId = 1020;
    enum Command : int { kAddCondition = 32810, kDeleteCondition = 32811 };
    enum Column : int { kColNo, kColType, kColHmi, kColDetail, kColFormat, kColController, kColumns };

    explicit CConditionTabPage(PageHost& host, QWidget* parent = nullptr);

    // ---- HubPage ------------------------------------------------------------------------------
    void SetLinkage(CCRpc* linkage) override { m_model.SetLinkage(linkage); }
    // With refresh, or for a linkage not loaded yet: tabs and rows from the linkage.
    void Load(bool refresh) override;
    int Validate() override;
    // The trigger rows into the linkage's conditions (nothing before the page loaded them).
    void Store() override;
    // Each group's period and trigger method.
    void StoreScan() override;

    void OnAddCondition() override;
    void OnDeleteCondition() override;
    void OnGridNotify(const GridNotification& message) override;
    void SelectTab(int tab);

    const ConditionPageModel& Model() const { return m_model; }

private:
    void OnTabChosen(int tab) override { SelectTab(tab); }
    void ShowTab();
    void FillRow(int row);
    // The Detail text typed into a row, taken when its editor closes.
    void TakeTypedDetail();

    PageHost& m_host;
    ConditionPageModel m_model;
    // The linkage whose rows the page holds (none before the first load).
    const CCRpc* m_loaded = nullptr;
    TypedAddressCell m_typed;
};
