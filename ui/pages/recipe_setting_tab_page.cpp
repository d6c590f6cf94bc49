/*
 * Shows a recipe linkage's import and export items in two grids and carries the edits back into
 * the working copies held by a RecipeSettingModel. One column table per list and mode drives both
 * directions: FillRow turns an item into cells, and CollectRow turns the cells back into the item.
 * Typed text stays in the grid until a collect, and a fill rebuilds the grid from the items, so
 * handlers collect before they refill. Collecting goes by the model's mode, so it must also come
 * before a mode switch. Button clicks in cells arrive through OnGridNotify, which opens the
 * folder, address, file or sheet dialogs.
 */
#include "ui/pages/recipe_setting_tab_page.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <filesystem>

#include "core/text_table.h"
#include "hmi/hmi.h"
#include "linkages/transfer/recipe_rpc.h"
#include "platform/ui_hooks.h"
#include "ui/controls/grid_ctrl.h"
#include "ui/pages/address_entry_model.h"
#include "ui/pages/page_host.h"
#include "ui/pages/page_parts.h"
#include "ui/pages/recipe_condition_model.h"
#include "ui/pages/recipe_sheet_model.h"

namespace {

using Field = CRecipeSettingTabPage::Field;
using M = RecipeSettingModel;

// One grid column. Its position in the table is its column index in the grid, and the field, not
// the position, decides what FillRow writes and CollectRow reads.
struct ColumnSpec {
    const char* title;
    int width;
    int type;
    Field field;
    bool readOnly = false;
};

// The file-name length: one to the words a descriptor reads, in steps of 1.
constexpr const char* kCountRange = "1|255|1|0";
// Pairs of description and pattern separated by bars, offering the two kinds of recipe file,
// binary and text, that an export can be made from.
constexpr const char* kRecipeFilter = "Recipe File(*.rcp)|*.rcp|Excel CSV File(*.csv)|*.csv|";
constexpr GridColor kImportBackground = 0xA0FFFF;
constexpr GridColor kExportBackground = 0xFFF5C8;

// The tables are static, so the returned reference stays good after the call. A mode other than
// kFixed gets the variable table. Keep Name at index 2 in all four, because Validate puts the
// cursor there, and keep HMI Name before File Name in the variable ones, because CollectRow goes
// from left to right.
const std::vector<ColumnSpec>& Columns(bool import, int mode)
{
    static const std::vector<ColumnSpec> kFixedImport = {
        {"No", 30, GRIDCELL_TEXT, Field::kNo},
        {"Usage", 40, GRIDCELL_CHECK, Field::kUsage},
        {"Name", 80, GRIDCELL_EDIT, Field::kName},
        {"Type", 50, GRIDCELL_EDIT, Field::kType, true},
        {"HMI Name", 80, GRIDCELL_EDIT, Field::kHmi, true},
        {"File Name", 150, GRIDCELL_EDIT, Field::kPattern},
        {"Format", 100, GRIDCELL_DROPLIST, Field::kFormat},
        {"Destination Path", 200, GRIDCELL_EDIT2, Field::kPath},
        {"Auto Refresh on Startup", 130, GRIDCELL_CHECK, Field::kAuto},
    };
    static const std::vector<ColumnSpec> kVariableImport = {
        {"No", 30, GRIDCELL_EDIT, Field::kNo, true},
        {"Usage", 40, GRIDCELL_CHECK, Field::kUsage},
        {"Name", 80, GRIDCELL_EDIT, Field::kName},
        {"Type", 50, GRIDCELL_EDIT, Field::kType, true},
        {"HMI Name", 80, GRIDCELL_EDIT, Field::kHmi, true},
        {"File Name", 100, GRIDCELL_READONLY, Field::kAddress},
        {"File Name Length", 95, GRIDCELL_SPIN, Field::kCount},
        {"Format", 100, GRIDCELL_DROPLIST, Field::kFormat},
        {"Controller", 100, GRIDCELL_EDIT, Field::kController, true},
        {"Destination Path", 190, GRIDCELL_EDIT2, Field::kPath},
        {"Auto Refresh on Startup", 130, GRIDCELL_CHECK, Field::kAuto},
    };
    static const std::vector<ColumnSpec> kFixedExport = {
        {"No", 30, GRIDCELL_EDIT, Field::kNo, true},
        {"Usage", 40, GRIDCELL_CHECK, Field::kUsage},
        {"Name", 80, GRIDCELL_EDIT, Field::kName, true},
        {"Type", 60, GRIDCELL_EDIT, Field::kType, true},
        {"HMI Name", 80, GRIDCELL_DROPLIST, Field::kHmi},
        {"Information", 160, GRIDCELL_DROPLIST, Field::kInfo},
        {"Modify Recipe", 160, GRIDCELL_READONLY, Field::kModify},
        {"Auto Refresh on Startup", 130, GRIDCELL_CHECK, Field::kAuto},
    };
    static const std::vector<ColumnSpec> kVariableExport = {
        {"No", 30, GRIDCELL_EDIT, Field::kNo, true},
        {"Usage", 40, GRIDCELL_CHECK, Field::kUsage},
        {"Name", 80, GRIDCELL_EDIT, Field::kName},
        {"Type", 60, GRIDCELL_TEXT, Field::kType},
        {"HMI Name", 80, GRIDCELL_TEXT, Field::kHmi},
        {"File Name", 100, GRIDCELL_READONLY, Field::kAddress},
        {"File Name Length", 95, GRIDCELL_SPIN, Field::kCount},
        {"Controller", 100, GRIDCELL_EDIT, Field::kController, true},
        {"Source Path", 160, GRIDCELL_EDIT2, Field::kPath},
        {"Auto Refresh on Startup", 130, GRIDCELL_CHECK, Field::kAuto},
    };
    if (import)
        return mode == M::kFixed ? kFixedImport : kVariableImport;
    return mode == M::kFixed ? kFixedExport : kVariableExport;
}

void SetUpColumns(CGridCtrl& grid, const std::vector<ColumnSpec>& columns, const std::string& hmis)
{
    // The old columns and rows go first, since the two modes differ in the number and order of
    // columns. The grid is left with no rows; the fill methods append one for each item.
    grid.DeleteAll();
    grid.SetGridSize(static_cast<int>(columns.size()), 0, true);
    for (size_t c = 0; c < columns.size(); ++c) {
        const Field field = columns[c].field;
        // The text a cell type works from: the choices of a drop list or the range of a spin cell.
        // The HMI pointer refers into hmis, so that string has to live through the SetGridColumn
        // call.
        const char* option = field == Field::kFormat ? "RCP|CSV"
                             : field == Field::kCount ? kCountRange
                             : field == Field::kHmi   ? hmis.c_str()
                                                      : "";
        SetGridColumn(grid, static_cast<int>(c), {columns[c].title, columns[c].width, columns[c].type, option});
    }
}

// Joins texts into a drop list's option: "Length(8), Group(1)" and "Length(4), Group(2)" become
// "Length(8), Group(1)|Length(4), Group(2)". The bar is the separator, so a text must not contain
// one.
std::string Joined(const std::vector<std::string>& texts)
{
    std::string out;
    for (const std::string& text : texts)
        out += (out.empty() ? "" : "|") + text;
    return out;
}

// One row of a grid from an item.
void FillRow(CGridCtrl& grid, int r, const std::vector<ColumnSpec>& columns, const RecipeItemBase& item,
             const RecipeSettingModel& model, GridColor background)
{
    const CCRpc* linkage = model.Linkage();
    // An item is of one kind, so one of these two casts gives null; the cases below that need a
    // particular kind fall back to an empty text or a default.
    const auto* import = dynamic_cast<const CRecipeImportItem*>(&item);
    const auto* exportItem = dynamic_cast<const CRecipeExportItem*>(&item);
    // An item without an HMI is shown under the linkage's first one. The item is not changed here,
    // but the next collect takes the shown name into it, except for a fixed import.
    std::string hmi = item.HMIName;
    if (hmi.empty() && linkage && linkage->GetHmiCount() > 0)
        hmi = linkage->GetHmi(0)->GetName();
    for (size_t c = 0; c < columns.size(); ++c) {
        // Works on a copy of the cell, so whatever SetUpColumns put into it and the switch does
        // not touch is kept when it is set back.
        GRIDCELL cell = *grid.GetCell(r, static_cast<int>(c));
        cell.background = background;
        cell.flags &= static_cast<uint8_t>(~GRIDCELL::kKeepListBackground);
        cell.SetReadOnly(columns[c].readOnly);
        switch (columns[c].field) {
        case Field::kNo: cell.text = std::to_string(r + 1); break;
        // A check cell keeps its state in the option as "1" or "0", not in the text; CollectRow
        // reads it from the same place.
        case Field::kUsage: cell.option.assign(1, item.Usage == 1 ? '1' : '0'); break;
        case Field::kAuto: cell.option.assign(1, item.AutoRun == 1 ? '1' : '0'); break;
        case Field::kName: cell.text = item.Name; break;
        case Field::kType: cell.text = M::TypeText(item.Type); break;
        case Field::kHmi: cell.text = hmi; break;
        case Field::kPattern: cell.text = import ? import->FileName : ""; break;
        case Field::kFormat: cell.text = import && !import->Format.empty() ? import->Format : "RCP"; break;
        case Field::kPath: cell.text = item.PathName; break;
        case Field::kAddress: cell.text = item.Address; break;
        case Field::kCount: cell.text = std::to_string(item.ReadCount); cell.option = kCountRange; break;
        case Field::kController: cell.text = model.ControllerCell(item); break;
        // The first layout pair is the visible text and all pairs fill the list. Choosing another
        // one changes nothing in the item, because CollectRow does not read this field.
        case Field::kInfo: {
            const std::vector<std::string> layout = exportItem ? M::LayoutTexts(*exportItem) : std::vector<std::string>{};
            cell.text = layout.empty() ? "" : layout.front();
            cell.option = Joined(layout);
            break;
        }
        // Shows the file's name without its folder: "recipes/mix.rcp" appears as "mix.rcp". The
        // full path remains in the item alone, so this cell must never be collected into PathName.
        case Field::kModify:
            cell.text = exportItem ? std::filesystem::path(exportItem->PathName).filename().string() : "";
            break;
        }
        // SetCell takes the column first, while GetCell takes the row first; swapped arguments
        // would still compile.
        grid.SetCell(static_cast<int>(c), r, cell);
    }
}

// The cells of a row into its item.
void CollectRow(const CGridCtrl& grid, int r, const std::vector<ColumnSpec>& columns, RecipeItemBase& item, bool import,
                int mode, const CCRpc* linkage)
{
    auto* importItem = dynamic_cast<CRecipeImportItem*>(&item);
    for (size_t c = 0; c < columns.size(); ++c) {
        const GRIDCELL& cell = *grid.GetCell(r, static_cast<int>(c));
        switch (columns[c].field) {
        case Field::kUsage: item.Usage = cell.option == "1" ? 1 : 0; break;
        case Field::kAuto: item.AutoRun = cell.option == "1" ? 1 : 0; break;
        case Field::kName: item.Name = cell.text; break;
        // The type of a variable export is its own, never the grid's.
        case Field::kType:
            if (import || mode == M::kFixed)
                item.Type = M::TypeOf(cell.text);
            break;
        // The HMI of a fixed import is display only. For the other rows a changed name drops the
        // controller number, and this happens before the address case further right looks up the
        // HMI by its new name.
        case Field::kHmi:
            if (!(import && mode == M::kFixed) && item.HMIName != cell.text) {
                item.HMIName = cell.text;
                item.ControllerNumber = -1; // another HMI's controllers
            }
            break;
        case Field::kPattern:
            if (importItem)
                importItem->FileName = cell.text;
            break;
        case Field::kFormat:
            if (importItem)
                importItem->Format = cell.text == "CSV" ? "CSV" : "RCP";
            break;
        // In a fixed export PathName is the recipe file itself, chosen by a file dialog and not
        // typed into a cell, so it is kept out of this.
        case Field::kPath:
            if (mode == M::kVariable || import)
                item.PathName = cell.text;
            break;
        case Field::kAddress:
            // An empty cell counts as "None", so clearing an address that is already "None" is no
            // change. The controller is worked out again just for a changed address; otherwise the
            // one picked in the address dialog would be lost at each collect.
            if (const std::string text = cell.text.empty() ? "None" : cell.text; text != item.Address) {
                item.Address = text;
                item.ControllerNumber =
                    TypedRowController(linkage ? linkage->FindHmi(item.HMIName) : nullptr, text, item.ControllerNumber);
            }
            break;
        // Text that is no number reads as 0 and becomes 1, and 300 becomes 255, so the stored
        // length stays within what a descriptor can read.
        case Field::kCount: item.ReadCount = std::clamp(std::atoi(cell.text.c_str()), 1, M::kMaxNameWords); break;
        // The row number, controller, layout information and file name cells are derived from the
        // item and are not read back.
        default: break;
        }
    }
}

// The row's item, or none past the list.
template <typename Item>
const RecipeItemBase* ItemAt(const std::vector<std::unique_ptr<Item>>& items, int row)
{
    return row >= 0 && row < static_cast<int>(items.size()) ? items[static_cast<size_t>(row)].get() : nullptr;
}

} // namespace

// The model keeps a function that refers to the host and loads texts when it needs them, so the
// host must outlive the page.
CRecipeSettingTabPage::CRecipeSettingTabPage(PageHost& host, QWidget* parent)
    : QWidget(parent), m_host(host), m_model([&host](int id) { return host.LoadText(id); })
{
    setObjectName(QStringLiteral("RecipeSettingPage"));
    // The order matters: index 0 is the fixed mode and index 1 the variable one, in Load and in
    // both mode handlers.
    auto makeMode = [this] {
        auto* combo = new QComboBox(this);
        combo->addItems({QStringLiteral("Fixed"), QStringLiteral("Variance")});
        return combo;
    };
    m_importMode = makeMode();
    m_exportMode = makeMode();
    m_importGrid = new CGridCtrl(this);
    m_exportGrid = new CGridCtrl(this);
    m_add = new QToolButton(this);
    m_add->setIcon(QIcon::fromTheme(QStringLiteral("list-add"), style()->standardIcon(QStyle::SP_FileDialogNewFolder)));
    m_add->setToolTip(QStringLiteral("Add export recipe item."));
    m_remove = new QToolButton(this);
    m_remove->setIcon(QIcon::fromTheme(QStringLiteral("list-remove"), style()->standardIcon(QStyle::SP_TrashIcon)));
    m_remove->setToolTip(QStringLiteral("Remove export recipe item."));

    // One half of the page: the mode choice above a grid that spans three columns, the last of
    // them stretching. The buttons, if given, stand in a fourth column beside the grid.
    auto half = [this](const QString& caption, QComboBox* mode, CGridCtrl* grid, QWidget* buttons) {
        auto* box = new QGroupBox(caption, this);
        auto* layout = new QGridLayout(box);
        layout->addWidget(new QLabel(QStringLiteral("Mode"), box), 0, 0);
        layout->addWidget(mode, 0, 1);
        layout->setColumnStretch(2, 1);
        layout->addWidget(grid, 1, 0, 1, 3);
        if (buttons)
            layout->addWidget(buttons, 1, 3, Qt::AlignTop);
        return box;
    };
    auto* buttons = new QWidget(this);
    auto* buttonLayout = new QVBoxLayout(buttons);
    buttonLayout->setContentsMargins(0, 0, 0, 0);
    buttonLayout->addWidget(m_add);
    buttonLayout->addWidget(m_remove);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(5, 5, 5, 5);
    layout->addWidget(half(QStringLiteral("Import"), m_importMode, m_importGrid, nullptr), 1);
    layout->addWidget(half(QStringLiteral("Export"), m_exportMode, m_exportGrid, buttons), 1);

    // Connected after the combo boxes got their entries, so the index change caused by adding
    // those does not reach the handler. Later changes made by Load are held back by m_filling.
    connect(m_importMode, &QComboBox::currentIndexChanged, this, [this] {
        if (!m_filling)
            OnImportModeChange();
    });
    connect(m_exportMode, &QComboBox::currentIndexChanged, this, [this] {
        if (!m_filling)
            OnExportModeChange();
    });
    connect(m_add, &QToolButton::clicked, this, [this] { OnAddExportItem(); });
    connect(m_remove, &QToolButton::clicked, this, [this] { OnRemoveExportItem(); });
    connect(m_importGrid, &CGridCtrl::gridNotify, this, [this](const GridNotification& m) { OnGridNotify(true, m); });
    connect(m_exportGrid, &CGridCtrl::gridNotify, this, [this](const GridNotification& m) { OnGridNotify(false, m); });
}

void CRecipeSettingTabPage::EditRecipe(int row)
{
    if (m_model.ExportMode() != M::kFixed || row < 0 || row >= static_cast<int>(m_model.Exports().size()) ||
        !m_host.Dialogs().editRecipeSheet)
        return;
    CRecipeExportItem& item = *m_model.Exports()[static_cast<size_t>(row)];
    auto texts = [this](int id) { return m_host.LoadText(id); };
    RecipeSheetCells cells;
    // CanEdit comes first and Layout then fills the cells; if either refuses, no sheet is opened.
    if (!RecipeSheetModel::CanEdit(item, m_host.CsvSeparator(), texts) || !RecipeSheetModel::Layout(item, cells, texts))
        return;
    // A cancelled or unedited edit leaves the file as it was; cells Save refuses leave the sheet
    // open for the user to correct.
    const RecipeSheetCells laidOut = cells;
    bool saved = false;
    const MainWindowAway away(this);
    // Called by the sheet with the edited cells; true accepts them, false refuses them, with the
    // cell at fault in refused. Unchanged cells are accepted without writing the file, and saved
    // then stays false. It refers to locals of this method, so it must not be kept beyond the
    // dialog call.
    const RecipeSheetTake take = [&](const RecipeSheetCells& edited, RecipeSheetCell& refused) {
        if (RecipeSheetModel::Unchanged(laidOut, edited))
            return true;
        saved = RecipeSheetModel::Save(edited, item, texts, &refused);
        return saved;
    };
    // Both are needed: the sheet must have been accepted, and a save must really have happened. An
    // accepted sheet without changes therefore does not mark the linkage as modified.
    if (!m_host.Dialogs().editRecipeSheet(this, cells, take) || !saved)
        return;
    m_model.Linkage()->SetModified(1);
    // Rebuilds all rows from the items, so cells typed since the last collect would be lost;
    // OnGridNotify collects before it calls this method.
    FillExportGrid();
}

int CRecipeSettingTabPage::ColumnOf(bool import, Field field) const
{
    // Goes by the model's mode, which is the one the grid was filled in. The destination path, for
    // example, is column 7 for fixed imports and 9 for variable ones, and a fixed export has none,
    // which gives -1.
    const auto& columns = Columns(import, import ? m_model.ImportMode() : m_model.ExportMode());
    for (size_t c = 0; c < columns.size(); ++c)
        if (columns[c].field == field)
            return static_cast<int>(c);
    return -1;
}

void CRecipeSettingTabPage::SetLinkage(CCRpc* linkage)
{
    // A linkage of another kind becomes null here, and the other methods test for that. The grids
    // are not touched until Load.
    m_model.SetLinkage(dynamic_cast<CRARpc*>(linkage));
}

void CRecipeSettingTabPage::FillImportGrid()
{
    const int mode = m_model.ImportMode();
    const auto& columns = Columns(true, mode);
    const CRARpc* linkage = m_model.Linkage();
    SetUpColumns(*m_importGrid, columns, linkage ? linkage->GetHmiNames() : std::string());
    // Rows are appended in list order, so row r shows item r; collecting, removing and the cell
    // buttons all rely on this.
    for (const auto& item : m_model.Imports()) {
        m_importGrid->AppendRow();
        FillRow(*m_importGrid, m_importGrid->GetRowCount() - 1, columns, *item, m_model, kImportBackground);
    }
    m_importGrid->FitColumns();
}

void CRecipeSettingTabPage::FillExportGrid()
{
    const int mode = m_model.ExportMode();
    const auto& columns = Columns(false, mode);
    const CRARpc* linkage = m_model.Linkage();
    SetUpColumns(*m_exportGrid, columns, linkage ? linkage->GetHmiNames() : std::string());
    for (const auto& item : m_model.Exports()) {
        m_exportGrid->AppendRow();
        FillRow(*m_exportGrid, m_exportGrid->GetRowCount() - 1, columns, *item, m_model, kExportBackground);
    }
    // Files are added and removed in the fixed mode only; the two handlers test the mode again
    // themselves.
    m_add->setEnabled(mode == M::kFixed);
    m_remove->setEnabled(mode == M::kFixed);
    m_exportGrid->FitColumns();
}

void CRecipeSettingTabPage::CollectImports()
{
    // The model's mode, not the combo box's: during a mode change the box already shows the new
    // one while the grid still has the old columns.
    const int mode = m_model.ImportMode();
    auto& items = m_model.Imports();
    // Stops at the shorter of grid and list, so a grid not yet filled for the present items causes
    // no access past the end.
    for (int r = 0; r < m_importGrid->GetRowCount() && r < static_cast<int>(items.size()); ++r)
        CollectRow(*m_importGrid, r, Columns(true, mode), *items[static_cast<size_t>(r)], true, mode, m_model.Linkage());
}

void CRecipeSettingTabPage::CollectExports()
{
    const int mode = m_model.ExportMode();
    auto& items = m_model.Exports();
    for (int r = 0; r < m_exportGrid->GetRowCount() && r < static_cast<int>(items.size()); ++r)
        CollectRow(*m_exportGrid, r, Columns(false, mode), *items[static_cast<size_t>(r)], false, mode, m_model.Linkage());
}

void CRecipeSettingTabPage::Load(bool /*refresh*/)
{
    m_model.Load();
    // Setting the index would otherwise run the mode handlers, and these would collect the old
    // grid cells into the items just loaded.
    m_filling = true;
    m_importMode->setCurrentIndex(m_model.ImportMode() == M::kFixed ? 0 : 1);
    m_exportMode->setCurrentIndex(m_model.ExportMode() == M::kFixed ? 0 : 1);
    m_filling = false;
    FillImportGrid();
    FillExportGrid();
}

void CRecipeSettingTabPage::OnImportModeChange()
{
    // Must come before SetImportMode: afterwards the model would give the other list and the other
    // columns, and the old cells would land in the wrong items.
    CollectImports();
    if (m_importMode->currentIndex() < 0)
        return;
    m_model.SetImportMode(m_importMode->currentIndex() == 0 ? M::kFixed : M::kVariable);
    FillImportGrid();
}

void CRecipeSettingTabPage::OnExportModeChange()
{
    CollectExports();
    if (m_exportMode->currentIndex() < 0)
        return;
    // May create the variable exports, so the grid is filled from the list only after this.
    m_model.SetExportMode(m_exportMode->currentIndex() == 0 ? M::kFixed : M::kVariable);
    FillExportGrid();
}

void CRecipeSettingTabPage::OnAddExportItem()
{
    if (m_model.ExportMode() != M::kFixed || !m_host.Dialogs().pickFile)
        return;
    const std::string path = m_host.Dialogs().pickFile(this, kRecipeFilter);
    if (path.empty())
        return;
    // Saves the typed cells before the refill. It comes after the file dialog, so a cancelled
    // choice leaves everything alone.
    CollectExports();
    if (m_model.AddExportFile(path, m_host.CsvSeparator()))
        FillExportGrid();
}

void CRecipeSettingTabPage::OnRemoveExportItem()
{
    if (m_model.ExportMode() != M::kFixed)
        return;
    int column = -1, row = -1;
    if (!m_exportGrid->GetCurrentCell(column, row) || row < 0)
        return;
    // Has to come before the removal, while rows and items still match. With three rows and row 1
    // removed first, the cells of row 1 would be written into the item that had been row 2.
    CollectExports();
    m_model.RemoveExport(row);
    FillExportGrid();
}

// Gives 1 when all is in order and 0 at a fault. The checks run on the items, not on the cells, so
// both grids are collected first.
int CRecipeSettingTabPage::Validate()
{
    // A linkage of another kind has nothing for this page to check.
    if (!m_model.Linkage())
        return 1;
    CollectImports();
    CollectExports();
    RecipeSettingModel::Fault fault;
    if (m_model.Validate(&fault))
        return 1;
    CGridCtrl* grid = fault.import ? m_importGrid : m_exportGrid;
    // Column 2 is the name in all four column tables. The fault's row may be -1, in which case the
    // cursor stays where it is.
    if (fault.row >= 0 && fault.row < grid->GetRowCount())
        grid->SetCurrentCell(fault.row, 2);
    return 0;
}

void CRecipeSettingTabPage::Store()
{
    // Without these two collects the model would store the items as they were at the last load or
    // refill, without what was typed since. The checks are not run here.
    CollectImports();
    CollectExports();
    m_model.Store();
}

void CRecipeSettingTabPage::OnGridNotify(bool import, const GridNotification& message)
{
    CRARpc* linkage = m_model.Linkage();
    CGridCtrl* grid = import ? m_importGrid : m_exportGrid;
    if (!linkage)
        return;
    // An edited cell just marks the linkage here; its content reaches the item at the next
    // collect.
    if (message.message == GRID_WM_TEXTCHANGED || message.message == GRID_WM_CHECKCHANGED ||
        message.message == GRID_WM_COMBOCHANGED)
        linkage->SetModified(1);
    // From here on only a click on a cell's button counts, and the current cell tells which button
    // it was.
    if (message.message != GRID_WM_COMMAND || message.wParam != GRID_BN_CLICKED)
        return;
    m_host.RefreshMenuBar();
    int column = -1, row = -1;
    if (grid->GetRowCount() == 0 || !grid->GetCurrentCell(column, row) || row < 0)
        return;
    if (column == ColumnOf(import, Field::kPath)) {
        if (!m_host.Dialogs().pickFolder)
            return;
        const std::string folder = m_host.Dialogs().pickFolder(this, grid->GetCell(row, column)->text);
        if (folder.empty())
            return;
        grid->SetCellText(column, row, folder);
        linkage->SetModified(1);
        // An export's folder goes into its item at once; an import's waits in the cell for the
        // next collect.
        if (!import && row < static_cast<int>(m_model.Exports().size()))
            m_model.Exports()[static_cast<size_t>(row)]->PathName = folder;
        grid->viewport()->update();
        return;
    }
    if (column == ColumnOf(import, Field::kAddress)) {
        // Taken from the cell, since the HMI shown may have been chosen after the last collect. An
        // unknown name ends the click without a dialog.
        const CHmi* hmi = linkage->FindHmi(grid->GetCell(row, ColumnOf(import, Field::kHmi))->text);
        if (!hmi || !m_host.Dialogs().enterAddress)
            return;
        std::string address = grid->GetCell(row, column)->text;
        import ? CollectImports() : CollectExports();
        // Read after the collect above, which may have reset or recalculated the controller
        // number, so the dialog starts from the present one.
        const RecipeItemBase* item = import ? ItemAt(m_model.Imports(), row) : ItemAt(m_model.Exports(), row);
        int controller = item ? RowItemController(*hmi, address, item->ControllerNumber) : 0;
        if (!m_host.Dialogs().enterAddress(this, *hmi, address, controller, AddressEntryModel::kWordReadMode))
            return;
        // A refused bit address leaves the row and the grid as they were. Otherwise a refill is
        // needed, as the controller cell changes along with the address.
        if (m_model.SetRowAddress(import, row, address, controller))
            import ? FillImportGrid() : FillExportGrid();
        return;
    }
    // The field is found among the fixed export columns alone. An export without a file gets one
    // chosen, a file that is gone is reported, and an existing one is opened on the sheet.
    if (!import && column == ColumnOf(false, Field::kModify) && row < static_cast<int>(m_model.Exports().size())) {
        CollectExports();
        CRecipeExportItem& item = *m_model.Exports()[static_cast<size_t>(row)];
        // With an error code exists does not throw; a path that cannot be examined gives false and
        // is reported as missing.
        std::error_code ec;
        if (item.PathName.empty()) {
            if (!m_host.Dialogs().pickFile)
                return;
            const std::string path = m_host.Dialogs().pickFile(this, kRecipeFilter);
            if (path.empty() || !m_model.SetExportFile(row, path, m_host.CsvSeparator()))
                return;
            FillExportGrid();
        } else if (!std::filesystem::exists(item.PathName, ec)) {
            platform::Ui().ShowMessage(FormatText(m_host.LoadText(M::kMissingFileText), {item.PathName}), "Telvium",
                                       platform::kMbIconWarning);
        } else {
            EditRecipe(row);
        }
    }
}
