/*
 * Shows a linkage's HMI nodes in a grid and moves their values between its cells and a
 * NodePageModel, which holds the rows and applies them to the linkage. Load runs from linkage to
 * model to grid; Validate, Store and the handlers that change rows first call CollectRows, because
 * a refill from the model would otherwise overwrite what was typed. Adding or removing a node acts
 * on the linkage at once, then refills the grid and reports the new list. A plain cell edit only
 * marks the linkage modified and waits in the grid for Store.
 */
#include "ui/pages/node_tab_page.h"

#include <QAction>
#include <QToolBar>
#include <QVBoxLayout>

#include "linkage/ccrpc.h"
#include "ui/controls/grid_ctrl.h"
#include "ui/pages/page_host.h"
#include "ui/pages/page_parts.h"

namespace {

// The spin editor of the port cells: 0 to 65535 in steps of 1, no decimals.
constexpr const char* kPortRange = "0|65535|1|0";

// The entries must stand in the order of NodePageModel::Column, since FillRow and CollectRows
// address cells by those values. A new column needs its entry here and its text in FillRow.
const GridColumnSpec kColumns[NodePageModel::kColumns] = {
    {"No", 30, GRIDCELL_ROWHEADER}, {"Enable", 60, GRIDCELL_CHECK},          {"HMI Name", 150, GRIDCELL_EDIT},
    {"IP", 150, GRIDCELL_EDIT2},    {"Port", 80, GRIDCELL_SPIN, kPortRange}, {"COM1", 130, GRIDCELL_TEXT},
    {"COM2", 130, GRIDCELL_TEXT},   {"COM3", 130, GRIDCELL_TEXT},
};

// The name cell's editor shows this many characters of a typed name.
constexpr int kNameEditLimit = 31;

} // namespace

// The text source keeps a reference to the host, as does m_host, so the host must outlive the
// page.
CNodeTabPage::CNodeTabPage(PageHost& host, QWidget* parent)
    : QWidget(parent), m_host(host), m_model([&host](int id) { return host.LoadText(id); })
{
    setObjectName(QStringLiteral("NodePage"));
    m_bar = new QToolBar(this);
    m_bar->setIconSize(QSize(16, 16));
    m_add = m_bar->addAction(ThemeIcon("list-add", QStyle::SP_FileDialogNewFolder, *this), QStringLiteral("Add node"));
    m_add->setToolTip(QStringLiteral("Add node"));
    m_add->setData(kAddNode);
    m_remove = m_bar->addAction(ThemeIcon("list-remove", QStyle::SP_TrashIcon, *this), QStringLiteral("Remove node"));
    m_remove->setToolTip(QStringLiteral("Remove node"));
    m_remove->setData(kRemoveNode);
    connect(m_add, &QAction::triggered, this, [this] { OnAddNode(); });
    connect(m_remove, &QAction::triggered, this, [this] { OnRemoveNode(); });

    m_grid = new CGridCtrl(this);
    SetGridColumns(*m_grid, kColumns);
    m_grid->SetRowSelectOnReadOnly(true);
    connect(m_grid, &CGridCtrl::gridNotify, this, &CNodeTabPage::OnGridNotify);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(3, 0, 3, 3);
    layout->setSpacing(3);
    layout->addWidget(m_bar);
    layout->addWidget(m_grid, 1);
}

// Writes one model row into grid row `row`, which must exist already. The number column counts
// from 1, so row 0 shows "1". The enable cell has no text; its state lives in the option.
void CNodeTabPage::FillRow(int row, const NodeRow& cells)
{
    const std::string texts[NodePageModel::kColumns] = {std::to_string(row + 1), "", cells.name, cells.ip, cells.port,
                                                        cells.controllers[0], cells.controllers[1],
                                                        cells.controllers[2]};
    for (int c = 0; c < NodePageModel::kColumns; ++c) {
        GRIDCELL cell = *m_grid->GetCell(row, c);
        cell.text = texts[c];
        // One character, "1" or "0"; CollectRows compares the option with "1" to get the flag
        // back.
        if (c == NodePageModel::kColEnable)
            cell.option.assign(1, cells.enabled ? '1' : '0');
        // For the spin cell the option is the allowed range, while the port itself stays in the
        // text.
        if (c == NodePageModel::kColPort)
            cell.option = kPortRange;
        // SetCell takes the column first, GetCell the row first. Both are ints, so a swap would
        // compile and hit the wrong cell.
        m_grid->SetCell(c, row, cell);
    }
}

void CNodeTabPage::FillGrid()
{
    const std::vector<NodeRow>& rows = m_model.Rows();
    RefillGridRows(*m_grid, rows.size(), [&](int row) { FillRow(row, rows[static_cast<size_t>(row)]); });
    m_grid->FitColumns();
}

// Reads back just the four editable columns; the controllers keep what the model holds. Grid row i
// must be model row i, and the loop stops at the shorter of the two, leaving further model rows
// unchanged.
void CNodeTabPage::CollectRows()
{
    std::vector<NodeRow>& rows = m_model.Rows();
    for (size_t i = 0; i < rows.size() && static_cast<int>(i) < m_grid->GetRowCount(); ++i) {
        const int r = static_cast<int>(i);
        rows[i].enabled = m_grid->GetCell(r, NodePageModel::kColEnable)->option == "1";
        rows[i].name = m_grid->GetCell(r, NodePageModel::kColName)->text;
        rows[i].ip = m_grid->GetCell(r, NodePageModel::kColIp)->text;
        rows[i].port = m_grid->GetCell(r, NodePageModel::kColPort)->text;
    }
}

void CNodeTabPage::Load(bool /*refresh*/)
{
    m_model.Load();
    FillGrid();
}

// Returns 1 when the rows pass and 0 after a fault, with the grid focused so that the user can
// correct it.
int CNodeTabPage::Validate()
{
    CollectRows();
    NodePageModel::Fault fault;
    if (m_model.Validate(&fault))
        return 1;
    // A fault that names no cell keeps row -1, and the current cell then stays where it is.
    if (fault.row >= 0 && fault.row < m_grid->GetRowCount())
        m_grid->SetCurrentCell(fault.row, fault.column);
    m_grid->setFocus();
    return 0;
}

void CNodeTabPage::Store()
{
    CollectRows();
    m_model.Store();
}

// The callback is optional; calling an empty std::function would throw, hence the test.
void CNodeTabPage::AfterListChange()
{
    m_host.UpdateProjectTree();
    if (m_listChanged)
        m_listChanged();
}

void CNodeTabPage::OnAddNode()
{
    if (!m_model.Linkage() || !m_host.Dialogs().addNode)
        return;
    std::unique_ptr<CHmi> node = m_host.Dialogs().addNode(this);
    if (!node)
        return;
    // Collected after the dialog and before the model changes: FillGrid rewrites every row from
    // the model, so unsaved edits in other rows must be there first.
    CollectRows();
    if (!m_model.AddNode(std::move(node)))
        return;
    FillGrid();
    AfterListChange();
}

void CNodeTabPage::OnRemoveNode()
{
    // GetCurrentCell gives the column first, then the row.
    int column = -1, row = -1;
    if (!m_grid->GetCurrentCell(column, row) || row < 0)
        return;
    // Must precede RemoveNode, while grid and model rows still have the same indexes.
    CollectRows();
    if (!m_model.RemoveNode(row))
        return;
    FillGrid();
    AfterListChange();
}

// Marks the linkage for edits, then handles two commands: the button of the address cell and
// typing in the name cell. The row of the message serves as index for the grid, the model rows and
// the linkage's nodes alike.
void CNodeTabPage::OnGridNotify(const GridNotification& message)
{
    // Any edit marks the linkage, so closing or opening another project asks about it first.
    if ((message.message == GRID_WM_TEXTCHANGED || message.message == GRID_WM_CHECKCHANGED) && m_model.Linkage()) {
        m_model.Linkage()->SetModified(1);
        m_host.RefreshMenuBar();
    }
    if (message.message != GRID_WM_COMMAND)
        return;
    m_host.RefreshMenuBar();
    CCRpc* linkage = m_model.Linkage();
    const int row = message.row;
    if (!linkage || m_grid->GetRowCount() == 0 || row < 0 || row >= m_grid->GetRowCount())
        return;
    if (message.wParam == GRID_BN_CLICKED && message.column == NodePageModel::kColIp) {
        if (!m_host.Dialogs().pickAddress)
            return;
        std::string ip = m_grid->GetCell(row, NodePageModel::kColIp)->text;
        // A text that does not start with a number gives port 0.
        uint16_t port = static_cast<uint16_t>(std::strtoul(m_grid->GetCell(row, NodePageModel::kColPort)->text.c_str(),
                                                           nullptr, 10));
        std::string name = m_grid->GetCell(row, NodePageModel::kColName)->text;
        if (!m_host.Dialogs().pickAddress(this, ip, port, name))
            return;
        // Brings the cells into the model first, so that the found name is compared with the name
        // now in the grid.
        CollectRows();
        bool renamed = false;
        if (!m_model.ApplySearchResult(row, ip, port, name, renamed))
            return;
        // Only for a name that was really replaced; if the user kept the old one, FillRow below
        // puts the row's own name back.
        if (renamed)
            m_host.SetHmiText(*linkage, *linkage->GetHmi(row), name);
        FillRow(row, m_model.Rows()[static_cast<size_t>(row)]);
        return;
    }
    // Shows a typed name in the tree before any store, for an existing linkage only. The text is
    // cut to 31 characters for this display, so one of 35 loses its last 4 there, while the cell
    // keeps them all.
    if (message.wParam == GRID_EN_CHANGE && message.column == NodePageModel::kColName && !m_model.IsNewLinkage()) {
        const CHmi* hmi = linkage->GetHmi(row);
        const QString typed = QString::fromStdString(m_grid->GetCell(row, NodePageModel::kColName)->text);
        const std::string text = typed.left(kNameEditLimit).toStdString();
        if (hmi && text != hmi->GetName()) {
            m_host.SetHmiText(*linkage, *hmi, text);
            linkage->SetModified(1);
        }
    }
}
