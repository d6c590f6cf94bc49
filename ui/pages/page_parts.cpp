/*
 * Rebuilds grids and tab bars from plain data by clearing them first, so a page can run the same
 * helper again when its data changes. SetGridColumns goes through SetGridColumn for each spec.
 * MainWindowAway ties the hiding of a window to an object's lifetime.
 */
#include "ui/pages/page_parts.h"

#include <QTabBar>

#include "ui/controls/grid_ctrl.h"

void SetGridColumn(CGridCtrl& grid, int column, const GridColumnSpec& spec)
{
    GRIDCOLUMN info;
    info.type = spec.type;
    info.title = spec.title;
    info.option = spec.option;
    info.format = GRID_DT_SINGLELINE | GRID_DT_VCENTER;
    grid.SetColumnInfo(column, info);
    grid.SetColumnWidth(column, spec.width);
}

void SetGridColumns(CGridCtrl& grid, std::span<const GridColumnSpec> columns)
{
    grid.SetGridSize(static_cast<int>(columns.size()), 0, true);
    for (size_t c = 0; c < columns.size(); ++c)
        SetGridColumn(grid, static_cast<int>(c), columns[c]);
}

void RefillGridRows(CGridCtrl& grid, size_t count, const std::function<void(int row)>& fillRow)
{
    grid.DeleteAllRows();
    for (size_t r = 0; r < count; ++r) {
        // The row must exist before fillRow runs, because the callback gets its index to write
        // into it.
        grid.AppendRow();
        fillRow(static_cast<int>(r));
    }
}

void SetTabNames(QTabBar& tabs, const std::vector<std::string>& names, int current)
{
    while (tabs.count() > 0)
        tabs.removeTab(0);
    for (const std::string& name : names)
        tabs.addTab(QString::fromStdString(name));
    if (current >= 0)
        tabs.setCurrentIndex(current);
}

QIcon ThemeIcon(const char* name, QStyle::StandardPixmap fallback, const QWidget& owner)
{
    return QIcon::fromTheme(QString::fromLatin1(name), owner.style()->standardIcon(fallback));
}

MainWindowAway::MainWindowAway(QWidget* page)
{
    QWidget* top = page->window();
    // window() stops at the nearest window, such as a dialog, so the climb goes on until a window
    // has no parent.
    while (top->parentWidget())
        top = top->parentWidget()->window();
    // A window already hidden is not remembered, so the destructor does not show it.
    if (top->isVisible()) {
        m_window = top;
        top->hide();
    }
}

MainWindowAway::~MainWindowAway()
{
    if (m_window)
        m_window->show();
}
