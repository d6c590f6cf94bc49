/*
 * Shows the model's rows in a grid and brings the user's edits back into them. Load fills the
 * model from the linkage and draws each row with FillRow; CollectRows goes the other way and
 * copies the cells into the rows. Validate, Store and the click handlers collect first, because
 * the model sees nothing typed in the grid until then. OnGridNotify receives the grid's messages
 * and passes a click on Detail to EditDetail, which opens the dialog for the row's type.
 */
#include "ui/pages/recipe_condition_tab_page.h"

#include <QVBoxLayout>

#include "core/duration_text.h"
#include "hmi/hmi.h"
#include "linkages/transfer/recipe_rpc.h"
#include "ui/controls/grid_ctrl.h"
#include "ui/pages/address_entry_model.h"
#include "ui/pages/page_host.h"
#include "ui/pages/page_parts.h"

namespace {

using M = RecipeConditionModel;

// The entries stand in the order of M::Column, since FillRow and CollectRows address the cells by
// those numbers.
const GridColumnSpec kColumns[M::kColumns] = {
    {"Name", 120, GRIDCELL_EDIT},     {"Type", 60, GRIDCELL_DROPLIST},   {"HMI Name", 100, GRIDCELL_DROPLIST},
    {"Detail", 100, GRIDCELL_READONLY}, {"Format", 80, GRIDCELL_DROPLIST}, {"Controller", 140, GRIDCELL_TEXT},
};

// The red byte is the lowest: 0xA0FFFF is blue 0xA0 (160), green 0xFF, red 0xFF.
constexpr GridColor kImportBackground = 0xA0FFFF; // RGB(255, 255, 160)
constexpr GridColor kExportBackground = 0xFFF5DC; // RGB(220, 245, 255)
constexpr GridColor kNameColor = 0x000080;        // RGB(128, 0, 0)

std::string Joined(const CCRpc& linkage)
{
    return linkage.GetHmiNames();
}

} // namespace

// The model's text source keeps a reference to the host, so the host must outlive the page.
CRecipeConditionTabPage::CRecipeConditionTabPage(PageHost& host, QWidget* parent)
    : QWidget(parent), m_host(host), m_model([&host](int id) { return host.LoadText(id); })
{
    setObjectName(QStringLiteral("RecipeConditionPage"));
    m_grid = new CGridCtrl(this);
    SetGridColumns(*m_grid, kColumns);
    connect(m_grid, &CGridCtrl::gridNotify, this, &CRecipeConditionTabPage::OnGridNotify);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(5, 5, 5, 5);
    layout->addWidget(m_grid);
}

void CRecipeConditionTabPage::SetLinkage(CCRpc* linkage)
{
    // A linkage that is not a recipe, or none at all, leaves the model with nullptr, and
    // OnGridNotify then ignores the grid.
    m_model.SetLinkage(dynamic_cast<CRARpc*>(linkage));
}

void CRecipeConditionTabPage::FillRow(int r)
{
    const RecipeConditionRow& row = m_model.Rows()[static_cast<size_t>(r)];
    const std::string texts[M::kColumns] = {row.name,   row.trigger ? M::kTrigger : M::kConst, row.hmi,
                                            row.detail, row.format,                            m_model.ControllerCell(row)};
    const std::string hmis = m_model.Linkage() ? Joined(*m_model.Linkage()) : std::string();
    for (int c = 0; c < M::kColumns; ++c) {
        // Works on a copy of the cell and writes it back whole. GetCell takes the row first,
        // SetCell the column first.
        GRIDCELL cell = *m_grid->GetCell(r, c);
        cell.text = texts[c];
        cell.background = row.import ? kImportBackground : kExportBackground;
        cell.flags &= static_cast<uint8_t>(~GRIDCELL::kKeepListBackground);
        // Unlocked first, because the row may have been a Const row before; the cases below lock
        // again what its present type does not use.
        cell.SetReadOnly(false);
        switch (c) {
        case M::kColName:
            cell.textColor = kNameColor;
            cell.SetReadOnly(true);
            break;
        case M::kColType: cell.option = "Const|Trigger"; break;
        case M::kColHmi:
            cell.option = hmis;
            cell.SetReadOnly(!row.trigger);
            break;
        case M::kColFormat:
            cell.option = std::string(M::kRising) + "|" + M::kFalling;
            cell.SetReadOnly(!row.trigger);
            break;
        case M::kColController: cell.SetReadOnly(true); break;
        default: break;
        }
        m_grid->SetCell(c, r, cell);
    }
    // A picked controller is named longer than the one the column was fitted to.
    m_grid->FitCell(r, M::kColController);
}

void CRecipeConditionTabPage::FillGrid()
{
    RefillGridRows(*m_grid, m_model.Rows().size(), [this](int row) { FillRow(row); });
    m_grid->FitColumns();
}

// Rows and grid lines pair by index, and the loop stops at the shorter of the two. The type is not
// collected: SetType must handle its change, as it resets the row.
void CRecipeConditionTabPage::CollectRows()
{
    std::vector<RecipeConditionRow>& rows = m_model.Rows();
    for (int r = 0; r < m_grid->GetRowCount() && r < static_cast<int>(rows.size()); ++r) {
        RecipeConditionRow& row = rows[static_cast<size_t>(r)];
        row.hmi = m_grid->GetCell(r, M::kColHmi)->text;
        row.format = m_grid->GetCell(r, M::kColFormat)->text;
        const std::string& detail = m_grid->GetCell(r, M::kColDetail)->text;
        if (!row.trigger) {
            row.detail = detail;
            continue;
        }
        // A typed trigger shows the controller it reads through.
        m_model.TakeTypedTrigger(r, detail);
        // Written back at once, as TakeTypedTrigger may have changed the controller.
        m_grid->SetCellText(M::kColController, r, m_model.ControllerCell(row));
        m_grid->FitCell(r, M::kColController);
    }
}

void CRecipeConditionTabPage::Load(bool refresh)
{
    if (!refresh)
        return;
    m_model.Load();
    FillGrid();
}

int CRecipeConditionTabPage::Validate()
{
    // Returns 1 when the page may be left, 0 after a fault, with the cursor put on the faulty
    // row's Detail cell.
    CollectRows();
    int fault = -1;
    if (m_model.Validate(&fault))
        return 1;
    if (fault >= 0)
        m_grid->SetCurrentCell(fault, M::kColDetail);
    return 0;
}

void CRecipeConditionTabPage::Store()
{
    CollectRows();
    m_model.Store();
}

// Uses the linkage and the row without testing them, so it needs a linkage set and a valid row
// index.
void CRecipeConditionTabPage::EditDetail(int r)
{
    RecipeConditionRow& row = m_model.Rows()[static_cast<size_t>(r)];
    CRARpc* linkage = m_model.Linkage();
    if (!row.trigger) {
        long long period = RecipeConditionModel::PeriodOf(row.detail);
        if (!m_host.Dialogs().scanTime || !m_host.Dialogs().scanTime(this, period))
            return;
        // A shorter period is raised to the minimum: 120 ms becomes 500 ms.
        row.detail = FormatDuration(static_cast<uint32_t>(std::max<long long>(period, M::kMinScanMs)));
        linkage->SetModified(1);
        FillRow(r);
        return;
    }
    const CHmi* hmi = linkage->FindHmi(row.hmi);
    if (!hmi || !m_host.Dialogs().enterAddress)
        return;
    // The dialog edits copies, so cancelling it leaves the row as it was.
    std::string address = row.detail;
    int controller = row.controllerNumber;
    // A word address is refused with its message and the row kept.
    if (m_host.Dialogs().enterAddress(this, *hmi, address, controller, AddressEntryModel::kBitReadMode) &&
        m_model.SetTriggerAddress(r, address, controller)) {
        FillRow(r);
    }
}

void CRecipeConditionTabPage::OnGridNotify(const GridNotification& message)
{
    CRARpc* linkage = m_model.Linkage();
    if (!linkage || m_grid->GetRowCount() == 0)
        return;
    // The handlers work on the grid's current cell, not on a position taken from the message.
    int column = -1, row = -1;
    if (!m_grid->GetCurrentCell(column, row) || row < 0 || row >= m_grid->GetRowCount())
        return;
    if (message.message == GRID_WM_TEXTCHANGED || message.message == GRID_WM_COMBOCHANGED) {
        linkage->SetModified(1);
        m_host.RefreshMenuBar();
        if (message.message == GRID_WM_TEXTCHANGED && column == M::kColDetail)
            CollectRows();
    }
    if (message.message != GRID_WM_COMMAND)
        return;
    m_host.RefreshMenuBar();
    if (message.wParam == GRID_CBN_SELCHANGE && column == M::kColType) {
        // Collecting must come before SetType: the cells still hold the old Detail and Format,
        // which would otherwise overwrite the fresh row.
        CollectRows();
        m_model.SetType(row, m_grid->GetCell(row, M::kColType)->text == M::kTrigger);
        FillRow(row);
        linkage->SetModified(1);
    } else if (message.wParam == GRID_BN_CLICKED && column == M::kColDetail) {
        // The dialog then starts from what the cell shows now.
        CollectRows();
        EditDetail(row);
    }
}
