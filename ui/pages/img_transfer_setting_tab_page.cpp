/*
 * Shows the image exports of one linkage as an editable grid and carries the user's edits to the
 * model's working copies. FillGrid and FillRow write model rows into cells, and CollectRows reads
 * the cells back, with grid row r standing for row r of the model's current list. Edits live only
 * in the cells until CollectRows runs, so adding, removing, switching mode, checking and storing
 * call it first. The linkage gets the rows in Store; before that the page only marks it as
 * modified.
 */
#include "ui/pages/img_transfer_setting_tab_page.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "hmi/hmi.h"
#include "linkages/transfer/image_transfer_rpc.h"
#include "ui/controls/grid_ctrl.h"
#include "ui/pages/address_entry_model.h"
#include "ui/pages/page_host.h"
#include "ui/pages/page_parts.h"
#include "ui/pages/recipe_condition_model.h"

namespace {

using M = ImageTransferModel;
using P = CImgTransferSettingTabPage;

// The order must match Column and FixedColumn, because FillRow and CollectRows address the cells
// by these indexes: "Information" is 6 and "Source Path" is 7.
const std::vector<GridColumnSpec> kFixedColumns = {
    {"No", 30, GRIDCELL_EDIT},        {"Usage", 40, GRIDCELL_CHECK},      {"Group", 60, GRIDCELL_DROPLIST},
    {"HMI Name", 80, GRIDCELL_DROPLIST}, {"Screen ID", 60, GRIDCELL_DROPLIST}, {"Image ID", 60, GRIDCELL_DROPLIST},
    {"Information", 100, GRIDCELL_TEXT}, {"Source Path", 400, GRIDCELL_EDIT2},
};
// The first six columns are those of the fixed mode, so the Column indexes serve both. The rest
// must match VariableColumn, from 6 for "File Name" to 9 for "Source Path".
const std::vector<GridColumnSpec> kVariableColumns = {
    {"No", 30, GRIDCELL_EDIT},          {"Usage", 40, GRIDCELL_CHECK},        {"Group", 60, GRIDCELL_DROPLIST},
    {"HMI Name", 80, GRIDCELL_DROPLIST},   {"Screen ID", 60, GRIDCELL_DROPLIST}, {"Image ID", 60, GRIDCELL_DROPLIST},
    {"File Name", 100, GRIDCELL_READONLY}, {"File Name Length", 100, GRIDCELL_SPIN},
    {"Controller", 100, GRIDCELL_TEXT},    {"Source Path", 400, GRIDCELL_EDIT2},
};
// The first two numbers agree with the range 1 to kMaxNameWords that CollectRows clamps the count
// to; change them together.
constexpr const char* kCountRange = "1|255|1|0";

// Builds the choice list of a drop-down cell: 1, 2 and 5 give "1|2|5", and no numbers give an
// empty string.
std::string Joined(const std::vector<int>& numbers)
{
    std::string out;
    // Both branches yield out itself, so the number is appended in place, with a separator before
    // it from the second number on.
    for (int n : numbers)
        (out.empty() ? out : out.append(1, '|')).append(std::to_string(n));
    return out;
}

} // namespace

// The host is kept by reference, also inside the text lookup handed to the model, so it must
// outlive the page. The grid gets its columns and rows in FillGrid.
CImgTransferSettingTabPage::CImgTransferSettingTabPage(PageHost& host, QWidget* parent)
    : QWidget(parent), m_host(host), m_model([&host](int id) { return host.LoadText(id); })
{
    setObjectName(QStringLiteral("ImageTransferPage"));
    m_mode = new QComboBox(this);
    m_mode->addItems({QStringLiteral("Fixed"), QStringLiteral("Variance")});
    m_add = new QToolButton(this);
    m_add->setIcon(QIcon::fromTheme(QStringLiteral("list-add"), style()->standardIcon(QStyle::SP_FileDialogNewFolder)));
    m_add->setToolTip(QStringLiteral("Add new image transfer item"));
    m_remove = new QToolButton(this);
    m_remove->setIcon(QIcon::fromTheme(QStringLiteral("list-remove"), style()->standardIcon(QStyle::SP_TrashIcon)));
    m_remove->setToolTip(QStringLiteral("Remove image transfer item"));
    m_grid = new CGridCtrl(this);

    auto* top = new QHBoxLayout;
    top->addWidget(m_mode);
    top->addWidget(m_add);
    top->addWidget(m_remove);
    top->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(5, 5, 5, 5);
    layout->addLayout(top);
    layout->addWidget(m_grid, 1);

    // Load sets the combo box too. Without the m_filling test, that would run OnModeChange and
    // write the old cells over the rows just loaded.
    connect(m_mode, &QComboBox::currentIndexChanged, this, [this] {
        if (!m_filling)
            OnModeChange();
    });
    connect(m_add, &QToolButton::clicked, this, [this] { OnAddRow(); });
    connect(m_remove, &QToolButton::clicked, this, [this] { OnRemoveRow(); });
    connect(m_grid, &CGridCtrl::gridNotify, this, &CImgTransferSettingTabPage::OnGridNotify);
}

void CImgTransferSettingTabPage::SetLinkage(CCRpc* linkage)
{
    // A linkage of another kind becomes null here; Validate then passes and OnGridNotify does
    // nothing.
    m_model.SetLinkage(dynamic_cast<CITRpc*>(linkage));
}

// Follows the model's mode, not the combo box: when OnModeChange collects the rows, the combo box
// already shows the new mode while the grid still has the old columns.
int CImgTransferSettingTabPage::PathColumn() const
{
    return m_model.Mode() == M::kFixed ? static_cast<int>(kColFixedPath) : static_cast<int>(kColVariablePath);
}

// Writes model row r into grid row r, which must exist in both. The choices for screen and image
// come from the row's HMI and are empty when the linkage has no HMI of that name.
void CImgTransferSettingTabPage::FillRow(int r)
{
    const CImageExport& row = m_model.Rows()[static_cast<size_t>(r)];
    const CITRpc* linkage = m_model.Linkage();
    const CHmi* hmi = linkage ? linkage->FindHmi(row.HMIName) : nullptr;
    const int columns = m_grid->GetColumnCount();
    for (int c = 0; c < columns; ++c) {
        // Works on a copy of the cell, so whatever is not set below stays as the grid made it.
        GRIDCELL cell = *m_grid->GetCell(r, c);
        switch (c) {
        case kColNo: cell.text = std::to_string(r + 1); cell.SetReadOnly(true); break;
        // The check state is kept in option, not in text, and CollectRows reads it from there.
        case kColUsage: cell.option.assign(1, row.Usage == 1 ? '1' : '0'); break;
        // Group 1 is the one choice offered, whatever name the row holds; CollectRows turns it
        // back into "Group1".
        case kColGroup: cell.text.assign(1, '1'); cell.option.assign(1, '1'); break;
        case kColHmi: cell.text = row.HMIName; cell.option = linkage ? linkage->GetHmiNames() : ""; break;
        case kColScreen:
            cell.text = std::to_string(row.ScreenID);
            cell.option = hmi ? Joined(M::ScreensOf(*hmi)) : "";
            break;
        case kColImage:
            cell.text = std::to_string(row.ImageID);
            // The images depend on the row's screen as well, so a change of screen needs the row
            // filled again.
            cell.option = hmi ? Joined(M::ImagesOf(*hmi, row.ScreenID)) : "";
            break;
        default:
            // Indexes 6 and 7 mean different things in the two modes. In fixed mode the path (7)
            // and the information (6) are caught by the first two tests, before kColCount (7) and
            // kColAddress (6) could match them.
            if (c == PathColumn())
                cell.text = row.PathName;
            else if (m_model.Mode() == M::kFixed && c == kColInfo)
                cell.text = row.ImageInfo, cell.SetReadOnly(true);
            else if (c == kColAddress)
                cell.text = row.Address;
            else if (c == kColCount)
                cell.text = std::to_string(row.ReadCount), cell.option = kCountRange;
            else if (c == kColController)
                cell.text = m_model.ControllerCell(row), cell.SetReadOnly(true);
            break;
        }
        // SetCell takes the column first, while GetCell takes the row first.
        m_grid->SetCell(c, r, cell);
    }
    // A picked controller is named longer than the one the column was fitted to.
    m_grid->FitCell(r, kColController);
}

void CImgTransferSettingTabPage::FillGrid()
{
    m_grid->DeleteAll();
    // The columns are set on every fill, since the mode may have changed since the last one.
    SetGridColumns(*m_grid, m_model.Mode() == M::kFixed ? kFixedColumns : kVariableColumns);
    for (size_t r = 0; r < m_model.Rows().size(); ++r) {
        // The row must exist before FillRow, which starts from its cells.
        m_grid->AppendRow();
        FillRow(static_cast<int>(r));
    }
    m_grid->FitColumns();
}

// Reads the grid into the rows of the model's current mode. It must run while the grid still shows
// that mode and the same row order.
void CImgTransferSettingTabPage::CollectRows()
{
    std::vector<CImageExport>& rows = m_model.Rows();
    // Stops at the shorter of the two, so an unfilled grid changes nothing.
    for (int r = 0; r < m_grid->GetRowCount() && r < static_cast<int>(rows.size()); ++r) {
        CImageExport& row = rows[static_cast<size_t>(r)];
        row.Usage = m_grid->GetCell(r, kColUsage)->option == "1" ? 1 : 0;
        row.Name = "Group" + m_grid->GetCell(r, kColGroup)->text;
        if (row.HMIName != m_grid->GetCell(r, kColHmi)->text) {
            row.HMIName = m_grid->GetCell(r, kColHmi)->text;
            row.ControllerNumber = -1; // another HMI's controllers
        }
        row.ScreenID = std::atoi(m_grid->GetCell(r, kColScreen)->text.c_str());
        row.ImageID = std::atoi(m_grid->GetCell(r, kColImage)->text.c_str());
        row.PathName = m_grid->GetCell(r, PathColumn())->text;
        if (m_model.Mode() == M::kVariable) {
            const std::string& address = m_grid->GetCell(r, kColAddress)->text;
            // An emptied address cell counts as "None". The controller is worked out again only
            // when the text differs, so an untouched row keeps the controller picked for it.
            if (const std::string text = address.empty() ? "None" : address; text != row.Address) {
                row.Address = text;
                const CITRpc* linkage = m_model.Linkage();
                // The HMI name was taken over above, so the address is resolved against the HMI
                // now chosen.
                row.ControllerNumber =
                    TypedRowController(linkage ? linkage->FindHmi(row.HMIName) : nullptr, text, row.ControllerNumber);
            }
            // Text that is no number reads as 0 and becomes 1; 300 becomes 255.
            row.ReadCount = std::clamp(std::atoi(m_grid->GetCell(r, kColCount)->text.c_str()), 1, M::kMaxNameWords);
        }
    }
}

// Takes fresh copies from the linkage and rebuilds the grid, so edits not yet stored are dropped.
void CImgTransferSettingTabPage::Load(bool /*refresh*/)
{
    m_model.Load();
    m_filling = true;
    m_mode->setCurrentIndex(m_model.Mode() == M::kFixed ? 0 : 1);
    m_filling = false;
    FillGrid();
}

void CImgTransferSettingTabPage::OnModeChange()
{
    // The rows of the mode left are kept as they are, used or not: a new linkage can switch.
    CollectRows();
    // Must follow CollectRows, since Rows and PathColumn change with the model's mode and the old
    // cells would land in the other list.
    m_model.SetMode(m_mode->currentIndex() == 1 ? M::kVariable : M::kFixed);
    FillGrid();
}

void CImgTransferSettingTabPage::OnAddRow()
{
    if (!m_host.Dialogs().pickFolder)
        return;
    const std::string folder = m_host.Dialogs().pickFolder(this, std::string());
    // A cancelled choice gives an empty folder, and no row is added.
    if (folder.empty())
        return;
    CollectRows();
    m_model.AddRow(folder);
    FillGrid();
}

void CImgTransferSettingTabPage::OnRemoveRow()
{
    int column = -1, row = -1;
    if (!m_grid->GetCurrentCell(column, row) || row < 0)
        return;
    // Collected before the removal, while the row numbers still agree. After removing row 1, grid
    // row 1 would be written into what had been row 2.
    CollectRows();
    m_model.RemoveRow(row);
    FillGrid();
}

// Returns 1 when the page may be stored and 0 on a fault, with the faulty row made current.
int CImgTransferSettingTabPage::Validate()
{
    // A linkage of another kind has nothing for this page to check.
    if (!m_model.Linkage())
        return 1;
    CollectRows();
    int fault = -1;
    if (m_model.Validate(&fault))
        return 1;
    if (fault >= 0 && fault < m_grid->GetRowCount())
        m_grid->SetCurrentCell(fault, kColHmi);
    return 0;
}

void CImgTransferSettingTabPage::Store()
{
    CollectRows();
    m_model.Store();
    // Rebuilt so that grid and model rows match again, whatever Store changed.
    FillGrid();
}

// Acts on the grid's current cell. Changed text or checks mark the linkage as modified; drop-down
// choices and button clicks arrive as commands and are handled by column.
void CImgTransferSettingTabPage::OnGridNotify(const GridNotification& message)
{
    CITRpc* linkage = m_model.Linkage();
    if (!linkage || m_grid->GetRowCount() == 0)
        return;
    int column = -1, row = -1;
    if (!m_grid->GetCurrentCell(column, row) || row < 0 || row >= m_grid->GetRowCount())
        return;
    if (message.message == GRID_WM_TEXTCHANGED || message.message == GRID_WM_CHECKCHANGED)
        linkage->SetModified(1);
    if (message.message != GRID_WM_COMMAND)
        return;
    m_host.RefreshMenuBar();
    if (message.wParam == GRID_CBN_SELCHANGE && (column == kColHmi || column == kColScreen)) {
        CollectRows();
        if (column == kColHmi)
            m_model.SetRowHmi(row, m_grid->GetCell(row, kColHmi)->text);
        else
            m_model.SetRowScreen(row, std::atoi(m_grid->GetCell(row, kColScreen)->text.c_str()));
        // One row is enough: its lists of screens and images depend on nothing in other rows.
        FillRow(row);
    } else if (message.wParam == GRID_BN_CLICKED && column == PathColumn() && m_host.Dialogs().pickFolder) {
        const std::string folder = m_host.Dialogs().pickFolder(this, m_grid->GetCell(row, column)->text);
        if (folder.empty())
            return;
        // The folder goes into the cell alone; the next CollectRows takes it to the model.
        m_grid->SetCellText(column, row, folder);
        linkage->SetModified(1);
        m_grid->viewport()->update();
    } else if (message.wParam == GRID_BN_CLICKED && m_model.Mode() == M::kVariable && column == kColAddress) {
        // A bit address is refused with its message and the row kept.
        CollectRows();
        const CHmi* hmi = linkage->FindHmi(m_grid->GetCell(row, kColHmi)->text);
        std::string address = m_grid->GetCell(row, kColAddress)->text;
        const std::vector<CImageExport>& rows = m_model.Rows();
        int controller = hmi && row < static_cast<int>(rows.size())
                             ? RowItemController(*hmi, address, rows[static_cast<size_t>(row)].ControllerNumber)
                             : 0;
        // The order of the tests matters: the dialog opens only for a known HMI, it changes
        // address and controller, and SetRowAddress gets them only once it was confirmed. A
        // refused address leaves the row undrawn.
        if (hmi && m_host.Dialogs().enterAddress &&
            m_host.Dialogs().enterAddress(this, *hmi, address, controller, AddressEntryModel::kWordReadMode) &&
            m_model.SetRowAddress(row, address, controller)) {
            FillRow(row);
        }
    }
}
