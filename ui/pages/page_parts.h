// The small pieces the settings pages build their widgets from: a grid's columns from a table,
// a tab bar refilled with names, and the tool-bar icons of the theme.
#pragma once
#include <QIcon>
#include <QPointer>
#include <QStyle>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "ui/controls/grid_cell.h"

class CGridCtrl;
class QTabBar;
class QWidget;

// One column of a page's grid: its title, width, cell type and the option text new cells get.
struct GridColumnSpec {
    const char* title = "";
    int width = 0;
    int type = GRIDCELL_EDIT;
    const char* option = "";
};

// One column as its spec says; every page's columns show one line, centred vertically.
void SetGridColumn(CGridCtrl& grid, int column, const GridColumnSpec& spec);
// The grid emptied to these columns and a header row.
void SetGridColumns(CGridCtrl& grid, std::span<const GridColumnSpec> columns);
// The grid's rows replaced by `count` new ones, each filled by `fillRow`.
void RefillGridRows(CGridCtrl& grid, size_t count, const std::function<void(int row)>& fillRow);

// The tab bar holds these names, the tab `current` chosen (none when it is negative).
void SetTabNames(QTabBar& tabs, const std::vector<std::string>& names, int current);

// The theme's icon of that name, or the style's own where the theme has none.
QIcon ThemeIcon(const char* name, QStyle::StandardPixmap fallback, const QWidget& owner);

// While the user works in a sheet window the program's main window is out of the way (it would
// stand between the wizard and the sheet window); it comes back when the flow ends.
class MainWindowAway {
public:
    explicit MainWindowAway(QWidget* page);
    ~MainWindowAway();
    MainWindowAway(const MainWindowAway&) = delete;
    MainWindowAway& operator=(const MainWindowAway&) = delete;

private:
    QPointer<QWidget> m_window;
};
