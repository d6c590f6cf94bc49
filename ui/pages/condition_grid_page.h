// CConditionGridPage: what the condition pages of the logging kinds and of database exchange
// share: a tool bar with Add and Delete Condition, a tab bar, and below them the grid of the
// current tab's rows. The pages fill them; the bar, the tabs (not while the page fills them)
// and the grid call the page's handlers.
#pragma once
#include <QWidget>
#include <span>
#include <string>
#include <vector>

#include "ui/pages/hub_model.h"
#include "ui/pages/page_parts.h"

class CGridCtrl;
class QAction;
class QTabBar;
class QToolBar;
struct GridNotification;

class CConditionGridPage : public QWidget, public HubPage {
    Q_OBJECT
public:
    ~CConditionGridPage() override;

    virtual void OnAddCondition() = 0;
    virtual void OnDeleteCondition() = 0;
    virtual void OnGridNotify(const GridNotification& message) = 0;

    CGridCtrl* Grid() const { return m_grid; }
    QTabBar* Tabs() const { return m_tabs; }
    QAction* AddAction() const { return m_add; }
    QAction* DeleteAction() const { return m_delete; }

protected:
    // `spacing` between the bar, the tabs and the grid.
    CConditionGridPage(const char* objectName, std::span<const GridColumnSpec> columns, int spacing, QWidget* parent);

    // The user chose another tab.
    virtual void OnTabChosen(int tab) = 0;
    // The tabs hold these names, `current` chosen, without calling OnTabChosen.
    void FillTabs(const std::vector<std::string>& names, int current);

    bool m_filling = false;
    QToolBar* m_bar = nullptr;
    QAction* m_add = nullptr;
    QAction* m_delete = nullptr;
    QTabBar* m_tabs = nullptr;
    CGridCtrl* m_grid = nullptr;
};
