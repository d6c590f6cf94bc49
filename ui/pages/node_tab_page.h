// CNodeTabPage: the first page of every linkage's settings, listing its HMI nodes in a grid
// (enable, name, address with the HMI search behind its button, port, the controller of each
// serial port) with a tool bar to add a node from the HMI's project and to remove one. Adding
// and removing act on the linkage at once; the cells are written back by the store.
#pragma once
#include <QWidget>
#include <functional>

#include "ui/pages/hub_model.h"
#include "ui/pages/node_page_model.h"

class CGridCtrl;
class PageHost;
class QAction;
class QToolBar;
struct GridNotification;

class CNodeTabPage : public QWidget, public HubPage {
    Q_OBJECT
public:
    // The grid's control id and the tool bar's commands.
    static constexpr int kGridId = 1003;
    enum Command : int { kAddNode = 32779, kRemoveNode = 32780 };

    explicit CNodeTabPage(PageHost& host, QWidget* parent = nullptr);

    // 1 while a wizard builds the linkage, 0 in the hub.
    void SetNewLinkage(int isNew) { m_model.SetNewLinkage(isNew != 0); }

    // ---- HubPage ---------------------------------------------------------------------------------
    void SetLinkage(CCRpc* linkage) override { m_model.SetLinkage(linkage); }
    void Load(bool refresh) override;
    int Validate() override;
    void Store() override;
    // The same, under the names the wizards call.
    void LoadFromLinkage() { Load(true); }
    int SaveToLinkage()
    {
        Store();
        return 1;
    }

    // ---- The handlers ------------------------------------------------------------------------------
    void OnAddNode();
    void OnRemoveNode();
    // The grid's messages: the address button opens the search, a typed name shows in the tree.
    void OnGridNotify(const GridNotification& message);

    // Called after the page added or removed a node (the hub reloads the pages that show them).
    void SetHmiListChanged(std::function<void()> changed) { m_listChanged = std::move(changed); }

    CGridCtrl* Grid() const { return m_grid; }
    QAction* AddAction() const { return m_add; }
    QAction* RemoveAction() const { return m_remove; }
    const NodePageModel& Model() const { return m_model; }

private:
    void FillGrid();
    void FillRow(int row, const NodeRow& cells);
    // The cells into the model's rows.
    void CollectRows();
    void AfterListChange();

    PageHost& m_host;
    NodePageModel m_model;
    std::function<void()> m_listChanged;
    QToolBar* m_bar = nullptr;
    QAction* m_add = nullptr;
    QAction* m_remove = nullptr;
    CGridCtrl* m_grid = nullptr;
};
