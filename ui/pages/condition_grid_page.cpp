/*
 * Assembles the common frame of the condition pages and routes its signals to virtual handlers, so
 * a derived page supplies behaviour without making connections of its own. m_filling separates tab
 * changes made by FillTabs from those made by the user.
 */
#include "ui/pages/condition_grid_page.h"

#include <QAction>
#include <QTabBar>
#include <QToolBar>
#include <QVBoxLayout>

#include "ui/controls/grid_ctrl.h"

CConditionGridPage::CConditionGridPage(const char* objectName, std::span<const GridColumnSpec> columns, int spacing,
                                       QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QString::fromLatin1(objectName));
    m_bar = new QToolBar(this);
    m_bar->setIconSize(QSize(16, 16));
    m_add = m_bar->addAction(ThemeIcon("list-add", QStyle::SP_FileDialogNewFolder, *this), QStringLiteral("Add Condition"));
    m_delete = m_bar->addAction(ThemeIcon("list-remove", QStyle::SP_TrashIcon, *this), QStringLiteral("Delete Condition"));
    connect(m_add, &QAction::triggered, this, [this] { OnAddCondition(); });
    connect(m_delete, &QAction::triggered, this, [this] { OnDeleteCondition(); });

    m_tabs = new QTabBar(this);
    m_tabs->setExpanding(false);
    // A tab bar also emits currentChanged when code adds, removes or selects tabs, hence the test
    // of m_filling.
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int tab) {
        if (!m_filling)
            OnTabChosen(tab);
    });

    m_grid = new CGridCtrl(this);
    SetGridColumns(*m_grid, columns);
    m_grid->SetRowSelectOnReadOnly(true);
    connect(m_grid, &CGridCtrl::gridNotify, this, [this](const GridNotification& message) { OnGridNotify(message); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(3, 0, 3, 3);
    layout->setSpacing(spacing);
    layout->addWidget(m_bar);
    layout->addWidget(m_tabs);
    layout->addWidget(m_grid, 1);
}

// Once the derived part is destroyed its handlers are gone, yet the grid and tab bar live on until
// the QWidget base deletes its children.
CConditionGridPage::~CConditionGridPage()
{
    // The children go after the pages' part: what they send then must not reach its handlers.
    m_grid->disconnect(this);
    m_tabs->disconnect(this);
}

void CConditionGridPage::FillTabs(const std::vector<std::string>& names, int current)
{
    // The flag must be set before the names change and cleared after, since the signals arrive
    // during the call.
    m_filling = true;
    SetTabNames(*m_tabs, names, current);
    m_filling = false;
}
