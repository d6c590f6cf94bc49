/*
 * Draws the model's conditions in a grid and sends the user's edits back to it. The model holds
 * the state: a handler changes it first, then FillGrid discards the grid rows and builds them
 * again, so what a cell shows follows from the model. SetLinkage gives the model its linkage, and
 * Load(true) then reads it and fills tabs and grid. Storing is split in two, triggers by Store and
 * scan times by StoreScan. Row numbers here count the rows shown for the chosen tab, not all
 * conditions.
 */
#include "ui/pages/db_ex_condition_tab_page.h"

#include <QAction>

#include "hmi/hmi.h"
#include "linkages/database/db_ex_rpc.h"
#include "ui/controls/grid_ctrl.h"
#include "ui/pages/page_host.h"

namespace {

constexpr const char* kNotApplicable = "n/a";

const GridColumnSpec kColumns[CDBExConditionTabPage::kColumns] = {
    {"No", 30, GRIDCELL_ROWHEADER, ""},
    {"Type", 60, GRIDCELL_DROPLIST, DbExConditionModel::kTypeOptions},
    {"Action", 100, GRIDCELL_DROPLIST, DbExConditionModel::kActionOptions},
    {"Detail", 100, GRIDCELL_READONLY, ""},
    {"Format", 100, GRIDCELL_DROPLIST, DbExConditionModel::kEdgeOptions},
    {"Controller", 120, GRIDCELL_TEXT, ""}};

} // namespace

// The leading :: picks the column table above; a plain kColumns would find the class's enum value,
// the column count, instead.
CDBExConditionTabPage::CDBExConditionTabPage(PageHost& host, QWidget* parent)
    : CConditionGridPage("DbExConditionPage", ::kColumns, 0, parent), m_host(host),
      m_model([&host](int id) { return host.LoadText(id); })
{
    m_add->setData(kAddCondition);
    m_delete->setData(kDeleteCondition);
}

void CDBExConditionTabPage::SetLinkage(CCRpc* linkage)
{
    // The cast yields null for a linkage of another kind, so EditDetail tests the model's linkage
    // before using it.
    m_model.SetLinkage(dynamic_cast<CDBExRpc*>(linkage));
}

void CDBExConditionTabPage::Load(bool refresh)
{
    if (!refresh)
        return;
    // The model reads first, since both the tabs and the grid rows are taken from it.
    m_model.Load();
    FillTabs(m_model.Tabs(), m_model.CurrentTab());
    FillGrid();
}

void CDBExConditionTabPage::FillGrid()
{
    m_grid->DeleteAllRows();
    for (int r = 0; r < m_model.ShownCount(); ++r) {
        const DbExConditionRow& row = m_model.Row(r);
        const bool periodic = row.kind == DbExConditionModel::kConst;
        m_grid->AppendRow();
        // The texts stand in the order of the Column enum, because the loop below uses c for both.
        // A Const row has no trigger, so its action, format and controller show "n/a".
        const std::string texts[kColumns] = {std::to_string(r + 1), row.kind, periodic ? kNotApplicable : row.action,
                                             row.detail,           periodic ? kNotApplicable : row.format,
                                             periodic ? kNotApplicable : m_model.ControllerCell(row)};
        for (int c = 0; c < kColumns; ++c) {
            // This is a copy, so changes reach the grid only through SetCell, which takes column
            // before row, the reverse of GetCell.
            GRIDCELL cell = *m_grid->GetCell(r, c);
            cell.text = texts[c];
            if (c == kColType)
                cell.option = DbExConditionModel::kTypeOptions;
            if (c == kColAction)
                cell.option = DbExConditionModel::kActionOptions;
            if (c == kColFormat) {
                // A word trigger of an older project keeps its format as it stands.
                if (row.dataType == "Bit")
                    cell.option = DbExConditionModel::kEdgeOptions;
                else
                    cell.SetType(GRIDCELL_TEXT);
            }
            if (periodic && (c == kColAction || c == kColFormat || c == kColController))
                cell.SetReadOnly(true);
            m_grid->SetCell(c, r, cell);
        }
    }
    m_grid->FitColumns();
}

int CDBExConditionTabPage::Validate()
{
    return m_model.Validate() ? 1 : 0;
}

void CDBExConditionTabPage::Store()
{
    m_model.StoreTriggers();
}

void CDBExConditionTabPage::StoreScan()
{
    m_model.StoreScanTimes();
}

void CDBExConditionTabPage::OnStationTabChange(int tab)
{
    m_model.SelectTab(tab);
    FillGrid();
}

void CDBExConditionTabPage::OnAddCondition()
{
    m_model.AddCondition();
    FillGrid();
    m_host.RefreshMenuBar();
}

void CDBExConditionTabPage::OnDeleteCondition()
{
    // With no selected row, the row of the current cell is taken; with neither, nothing is
    // deleted.
    int column = -1, row = m_grid->GetSelectedRow();
    if (row < 0 && !m_grid->GetCurrentCell(column, row))
        return;
    if (m_model.DeleteCondition(row))
        FillGrid();
}

void CDBExConditionTabPage::EditDetail(int r)
{
    if (r < 0 || r >= m_model.ShownCount())
        return;
    DbExConditionRow& row = m_model.Row(r);
    if (row.kind == DbExConditionModel::kConst) {
        // A negative period is raised to 0 before the dialog shows it.
        long long period = std::max(DbExConditionModel::PeriodOf(row.detail), 0);
        if (m_host.Dialogs().scanTime && m_host.Dialogs().scanTime(this, period))
            m_model.SetPeriod(r, static_cast<int>(period));
        FillGrid();
        return;
    }
    CDBExRpc* linkage = m_model.Linkage();
    const CHmi* hmi = linkage ? linkage->FindHmi(row.station) : nullptr;
    if (!hmi || !m_host.Dialogs().enterAddress)
        return;
    // The dialog works on copies, so leaving it without OK keeps the row as it was.
    std::string address = row.detail;
    int controller = DbExConditionModel::RowController(row);
    if (!m_host.Dialogs().enterAddress(this, *hmi, address, controller, DbExConditionModel::kTriggerMode))
        return;
    m_model.TakeDialogAddress(r, address, controller);
    FillGrid();
}

void CDBExConditionTabPage::OnGridNotify(const GridNotification& message)
{
    if (message.message != GRID_WM_COMMAND)
        return;
    // Stands before the row test, so the menu is refreshed even for a command outside the shown
    // rows.
    m_host.RefreshMenuBar();
    const int r = message.row;
    if (r < 0 || r >= m_model.ShownCount() || r >= m_grid->GetRowCount())
        return;
    // The text is copied because FillGrid below deletes the cell it came from.
    const std::string text = m_grid->GetCell(r, message.column)->text;
    if (message.wParam == GRID_CBN_SELCHANGE) {
        if (message.column == kColType)
            m_model.SetKind(r, text);
        else if (message.column == kColAction)
            m_model.SetAction(r, text);
        else if (message.column == kColFormat)
            m_model.SetFormat(r, text);
        FillGrid();
    } else if (message.wParam == GRID_BN_CLICKED && message.column == kColDetail) {
        EditDetail(r);
    }
}
