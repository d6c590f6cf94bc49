// CDBExAddressTabPage: the "Address" tab of a database-exchange linkage: the common addresses
// ("Query Target", "Table Name"), and per table (one tab each) its result addresses and the
// address of each column. Every HMI of the linkage uses the same rows. The rules are
// DbExAddressModel's.
#pragma once
#include <QWidget>

#include "ui/pages/db_ex_address_model.h"
#include "ui/pages/hub_model.h"

class CGridCtrl;
class PageHost;
class QCheckBox;
class QPushButton;
class QTabBar;
struct GridNotification;

class CDBExAddressTabPage : public QWidget, public HubPage {
    Q_OBJECT
public:
    enum Column : int { kColNo = 0, kColItem, kColAddress, kColCount, kColController, kColumns };
    using Grid = DbExAddressModel::Grid;

    explicit CDBExAddressTabPage(PageHost& host, QWidget* parent = nullptr);
    ~CDBExAddressTabPage() override;

    void SetLinkage(CCRpc* linkage) override;
    void Load(bool refresh) override;
    int Validate() override;
    void Store() override;

    void OnTableTabChange(int tab);
    void OnAddField();
    void OnDeleteField();
    void OnExpandByTableField();
    void OnAutoFillAddress();
    // The address entry of a row of one of the grids.
    void EditAddressCell(Grid grid, int row);

    CGridCtrl* GridOf(Grid grid) const;
    QTabBar* Tabs() const { return m_tabs; }
    QCheckBox* ExpandBox() const { return m_expand; }
    QCheckBox* AutoFillBox() const { return m_autoFill; }
    DbExAddressModel& Model() { return m_model; }

private:
    void SetUpGrid(CGridCtrl* grid, bool fields);
    void FillGrid(Grid grid);
    void FillTabs();
    void Collect();
    void OnGridNotify(Grid grid, const GridNotification& message);

    PageHost& m_host;
    DbExAddressModel m_model;
    bool m_filling = false;
    CGridCtrl* m_common = nullptr;
    CGridCtrl* m_results = nullptr;
    CGridCtrl* m_fields = nullptr;
    QTabBar* m_tabs = nullptr;
    QCheckBox* m_expand = nullptr;
    QCheckBox* m_autoFill = nullptr;
};
