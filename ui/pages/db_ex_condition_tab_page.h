// CDBExConditionTabPage: the "Condition" tab of a database-exchange linkage: per HMI (one tab
// each) the trigger bits that start a query or an update, and a "Const" row that makes the HMI's
// queries periodic. The rules are DbExConditionModel's.
#pragma once
#include <QWidget>

#include "ui/pages/db_ex_condition_model.h"
#include "ui/pages/hub_model.h"

class CGridCtrl;
class PageHost;
class QAction;
class QTabBar;
class QToolBar;
struct GridNotification;

class CDBExConditionTabPage : public QWidget, public HubPage {
    Q_OBJECT
public:
    enum Column : int { kColNo = 0, kColType, kColAction, kColDetail, kColFormat, kColController, kColumns };
    enum Command : int { kAddCondition = 32790, kDeleteCondition = 32791 };

    explicit CDBExConditionTabPage(PageHost& host, QWidget* parent = nullptr);
    ~CDBExConditionTabPage() override;

    void SetLinkage(CCRpc* linkage) override;
    void Load(bool refresh) override;
    int Validate() override;
    // The trigger items.
    void Store() override;
    // The request records (periods and modes).
    void StoreScan() override;

    void OnStationTabChange(int tab);
    void OnAddCondition();
    void OnDeleteCondition();
    // The Detail cell's button: the address of a trigger row, the period of a Const row.
    void EditDetail(int row);
    void OnGridNotify(const GridNotification& message);

    CGridCtrl* Grid() const { return m_grid; }
    QTabBar* Tabs() const { return m_tabs; }
    QAction* AddAction() const { return m_add; }
    QAction* DeleteAction() const { return m_delete; }
    DbExConditionModel& Model() { return m_model; }

private:
    void FillTabs();
    void FillGrid();

    PageHost& m_host;
    DbExConditionModel m_model;
    bool m_filling = false;
    QToolBar* m_bar = nullptr;
    QAction* m_add = nullptr;
    QAction* m_delete = nullptr;
    QTabBar* m_tabs = nullptr;
    CGridCtrl* m_grid = nullptr;
};
