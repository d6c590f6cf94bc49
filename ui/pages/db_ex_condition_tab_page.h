// CDBExConditionTabPage: the "Condition" tab of a database-exchange linkage: per HMI (one tab
// each) the trigger bits that start a query or an update, and a "Const" row that makes the HMI's
// queries periodic. The rules are DbExConditionModel's.
#pragma once
#include "ui/pages/condition_grid_page.h"
#include "ui/pages/db_ex_condition_model.h"

class PageHost;

class CDBExConditionTabPage : public CConditionGridPage {
    Q_OBJECT
public:
    enum Column : int { kColNo = 0, kColType, kColAction, kColDetail, kColFormat, kColController, kColumns };
    enum Command : int { kAddCondition = 32790, kDeleteCondition = 32791 };

    explicit CDBExConditionTabPage(PageHost& host, QWidget* parent = nullptr);

    void SetLinkage(CCRpc* linkage) override;
    void Load(bool refresh) override;
    int Validate() override;
    // The trigger items.
    void Store() override;
    // The request records (periods and modes).
    void StoreScan() override;

    void OnStationTabChange(int tab);
    void OnAddCondition() override;
    void OnDeleteCondition() override;
    // The Detail cell's button: the address of a trigger row, the period of a Const row.
    void EditDetail(int row);
    void OnGridNotify(const GridNotification& message) override;

    DbExConditionModel& Model() { return m_model; }

private:
    void OnTabChosen(int tab) override { OnStationTabChange(tab); }
    void FillGrid();

    PageHost& m_host;
    DbExConditionModel m_model;
};
