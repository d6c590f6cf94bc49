/*
 * Shows the current tab's condition rows in the grid and turns grid events into calls on m_model,
 * which holds the rows and decides what is allowed. A grid row number is also the model's index
 * within the current tab, so a change to the rows is followed by FillRow or ShowTab. Text typed
 * into a Detail cell waits in m_typed; Validate, Store, StoreScan and the Detail dialogs take it
 * first. Load has to run for the present linkage before either store writes anything.
 */
#include "ui/pages/condition_tab_page.h"

#include <QTabBar>
#include <algorithm>

#include "linkage/ccrpc.h"
#include "ui/controls/grid_ctrl.h"
#include "ui/pages/page_host.h"

namespace {

// In the order of the Column enum, since cells are filled and read by those numbers.
const GridColumnSpec kColumns[CConditionTabPage::kColumns] = {
    {"No", 30, GRIDCELL_ROWHEADER},   {"Type", 60, GRIDCELL_DROPLIST},    {"HMI Name", 100, GRIDCELL_DROPLIST},
    {"Detail", 100, GRIDCELL_EDIT2}, {"Format", 100, GRIDCELL_DROPLIST}, {"Controller", 90, GRIDCELL_TEXT},
};
constexpr const char* kTypes = "Const|Trigger";
constexpr const char* kEdges = "Rising edge|Falling edge";

} // namespace

CConditionTabPage::CConditionTabPage(PageHost& host, QWidget* parent)
    : CConditionGridPage("ConditionPage", ::kColumns, 3, parent), m_host(host)
{
}

void CConditionTabPage::FillRow(int row)
{
    const ConditionRow* r = m_model.RowOfTab(row);
    if (!r)
        return;
    // A periodic row names no HMI, so its HMI and Controller cells show the not-applicable text.
    // Format can be edited only on a trigger row of type Bit.
    const bool periodic = r->mode == ConditionPageModel::kConst;
    auto set = [&](int column, const std::string& text, const std::string& option, bool readOnly) {
        // Copied, changed and put back, so the cell's other settings survive. Mind the argument
        // order: GetCell takes the row first, SetCell the column.
        GRIDCELL cell = *m_grid->GetCell(row, column);
        cell.text = text;
        cell.option = option;
        cell.SetReadOnly(readOnly);
        m_grid->SetCell(column, row, cell);
    };
    const std::string hmis = m_model.Linkage() ? m_model.Linkage()->GetHmiNames() : std::string();
    set(kColNo, std::to_string(row + 1), {}, true);
    set(kColType, r->mode, kTypes, false);
    set(kColHmi, periodic ? ConditionPageModel::kNotApplicable : r->hmi, hmis, periodic);
    set(kColDetail, r->detail, {}, false);
    set(kColFormat, ConditionPageModel::FormatCell(*r), kEdges, periodic || r->dataType != "Bit");
    set(kColController, periodic ? ConditionPageModel::kNotApplicable : m_model.ControllerCell(*r), {}, true);
    // A picked controller is named longer than the one the column was fitted to.
    m_grid->FitCell(row, kColController);
}

void CConditionTabPage::TakeTypedDetail()
{
    const int row = m_typed.Take();
    const GRIDCELL* cell = m_grid->GetCell(row, kColDetail);
    if (!cell)
        return;
    // The result is not needed, because the row is redrawn from the model either way.
    m_model.ApplyTypedDetail(row, cell->text);
    // Refused text gives way to what the row holds.
    FillRow(row);
}

void CConditionTabPage::ShowTab()
{
    // After a refill the same row number can mean another condition, so typed text noted earlier
    // must not carry over.
    m_typed.Reset();
    const auto rows = static_cast<size_t>(std::max(m_model.RowCountOfTab(), 0));
    RefillGridRows(*m_grid, rows, [this](int row) { FillRow(row); });
    m_grid->FitColumns();
}

void CConditionTabPage::SelectTab(int tab)
{
    m_model.SelectTab(tab);
    // setCurrentIndex makes the tab bar signal a change; the flag marks it as coming from code and
    // not from the user.
    m_filling = true;
    m_tabs->setCurrentIndex(m_model.CurrentTab());
    m_filling = false;
    ShowTab();
}

void CConditionTabPage::Load(bool refresh)
{
    // The first load of a linkage always fills the rows: a page that never showed them must not
    // store an empty list over the linkage's conditions.
    if (!refresh && m_loaded == m_model.Linkage())
        return;
    m_loaded = m_model.Linkage();
    // Without a warnTriggers hook the answer is true, so the model does not take it as a wish to
    // stop the warnings.
    m_model.SetWarning([this](const std::string& hmi) {
        return !m_host.Dialogs().warnTriggers || m_host.Dialogs().warnTriggers(this, hmi);
    });
    m_model.Load();
    FillTabs(m_model.Tabs(), m_model.CurrentTab());
    ShowTab();
}

int CConditionTabPage::Validate()
{
    if (m_typed.Pending())
        TakeTypedDetail();
    return m_model.Validate() ? 1 : 0;
}

void CConditionTabPage::Store()
{
    if (m_typed.Pending())
        TakeTypedDetail();
    // After SetLinkage the model still holds the former linkage's rows until Load runs; this test
    // keeps them out of the new one.
    if (m_loaded && m_loaded == m_model.Linkage())
        m_model.SaveTriggers();
}

void CConditionTabPage::StoreScan()
{
    if (m_typed.Pending())
        TakeTypedDetail();
    if (m_loaded && m_loaded == m_model.Linkage())
        m_model.SaveScanTimes();
}

void CConditionTabPage::OnAddCondition()
{
    if (m_model.CurrentTab() < 0)
        return;
    m_model.AddRow();
    m_grid->AppendRow();
    FillRow(m_grid->GetRowCount() - 1);
    m_host.RefreshMenuBar();
}

void CConditionTabPage::OnDeleteCondition()
{
    const int row = m_grid->GetSelectedRow();
    if (row < 0)
        return;
    // Rows below the deleted one move up by one, so the whole tab is refilled.
    if (m_model.DeleteRow(row))
        ShowTab();
    m_host.RefreshMenuBar();
}

void CConditionTabPage::OnGridNotify(const GridNotification& message)
{
    if (m_typed.Note(message, kColDetail)) {
        TakeTypedDetail();
        m_host.RefreshMenuBar();
        return;
    }
    if (message.message != GRID_WM_COMMAND)
        return;
    m_host.RefreshMenuBar();
    const int row = message.row;
    ConditionRow* r = m_model.RowOfTab(row);
    if (!r || row >= m_grid->GetRowCount())
        return;
    const std::string text = m_grid->GetCell(row, message.column)->text;
    if (message.wParam == GRID_CBN_SELCHANGE) {
        if (message.column == kColType)
            m_model.SetType(row, text);
        else if (message.column == kColHmi)
            m_model.SetHmi(row, text);
        else if (message.column == kColFormat)
            m_model.SetFormat(row, text);
        // A new type also changes which other cells are locked and what they show, so the full row
        // is redrawn.
        FillRow(row);
        return;
    }
    if (message.wParam != GRID_BN_CLICKED || message.column != kColDetail)
        return;
    // The dialog opens on what was typed.
    if (m_typed.Pending(row))
        TakeTypedDetail();
    if (r->mode == ConditionPageModel::kConst) {
        // Passed in as the dialog's starting period and read back as its result.
        long long ms = ConditionPageModel::PeriodMs(r->detail);
        if (m_host.Dialogs().scanTime && m_host.Dialogs().scanTime(this, ms))
            m_model.SetPeriod(row, ms);
    } else {
        AddressEntryRequest request;
        if (!m_host.Dialogs().editAddress || !m_model.PrepareEdit(row, request))
            return;
        if (m_host.Dialogs().editAddress(this, request))
            m_model.ApplyEdit(row, request);
    }
    FillRow(row);
}
