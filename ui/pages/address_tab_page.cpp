/*
 * Shows the model's rows in a grid and carries edits between the two. Load chooses the workbook or
 * database columns, loads the model and fills the grid. Edits then stay in the cells until
 * CollectRows copies them into the rows; handlers do that before the model acts, and FillRow
 * writes the outcome back. The address cell goes its own way: CollectRows skips it, and its text
 * reaches the model through TakeTypedAddress, the dialog or the workbook exchange. m_database
 * fixes which grid is shown, and ColumnOf lets both share one set of column numbers.
 */
#include "ui/pages/address_tab_page.h"

#include <QAction>
#include <QToolBar>
#include <QVBoxLayout>

#include "core/text_table.h"
#include "hmi/hmi.h"
#include "linkages/excel/xl_rpc.h"
#include "platform/ui_hooks.h"
#include "linkage/ccrpc.h"
#include "ui/controls/grid_ctrl.h"
#include "ui/pages/page_host.h"
#include "ui/pages/page_parts.h"

namespace {

// The entries stand in the order of DbColumn, because cells are addressed by those values. The
// enum's last value is the array bound, so a column added to one must be added to the other at the
// same place.
const GridColumnSpec kDbColumns[CAddressTabPage::kDbColumns] = {
    {"No", 40, GRIDCELL_ROWHEADER},  {"Table", 75, GRIDCELL_DROPLIST},   {"Field", 75, GRIDCELL_DROPLIST},
    {"HMI Name", 80, GRIDCELL_DROPLIST}, {"Address", 90, GRIDCELL_EDIT2}, {"Format", 80, GRIDCELL_DROPLIST},
    {"Unit", 45, GRIDCELL_TEXT},     {"Read Count", 65, GRIDCELL_SPIN},  {"Integer", 55, GRIDCELL_DROPLIST},
    {"Fraction", 55, GRIDCELL_DROPLIST}, {"Controller", 100, GRIDCELL_TEXT},
};
// From HMI Name on, the order equals that of the database grid, one place further left. ColumnOf
// depends on this, so a column added after HMI Name belongs in both tables.
const GridColumnSpec kXlColumns[CAddressTabPage::kXlColumns] = {
    {"Sheet", 40, GRIDCELL_ROWHEADER}, {"Cell", 70, GRIDCELL_TEXT},        {"HMI Name", 100, GRIDCELL_DROPLIST},
    {"Address", 90, GRIDCELL_EDIT2}, {"Format", 75, GRIDCELL_DROPLIST}, {"Unit", 45, GRIDCELL_TEXT},
    {"Read Count", 65, GRIDCELL_SPIN}, {"Integer", 55, GRIDCELL_DROPLIST}, {"Fraction", 55, GRIDCELL_DROPLIST},
    {"Controller", 100, GRIDCELL_TEXT},
};

// The droplist text for the digit columns: Choices(3) gives "0|1|2|3", and a negative max gives an
// empty list.
std::string Choices(int max)
{
    std::string out;
    for (int i = 0; i <= max; ++i)
        (i ? out.append(1, '|') : out).append(std::to_string(i));
    return out;
}

} // namespace

CAddressTabPage::CAddressTabPage(PageHost& host, QWidget* parent) : QWidget(parent), m_host(host)
{
    setObjectName(QStringLiteral("AddressPage"));
    m_bar = new QToolBar(this);
    m_bar->setIconSize(QSize(16, 16));
    m_runExcel = m_bar->addAction(ThemeIcon("x-office-spreadsheet", QStyle::SP_FileDialogListView, *this),
                                  QStringLiteral("Run Excel"));
    connect(m_runExcel, &QAction::triggered, this, [this] { OnRunExcel(); });
    m_bar->addSeparator();
    m_add = m_bar->addAction(ThemeIcon("list-add", QStyle::SP_FileDialogNewFolder, *this), QStringLiteral("Add Address"));
    m_delete = m_bar->addAction(ThemeIcon("list-remove", QStyle::SP_TrashIcon, *this), QStringLiteral("Delete Address"));
    m_empty = m_bar->addAction(ThemeIcon("edit-clear", QStyle::SP_DialogResetButton, *this), QStringLiteral("Empty Address"));
    connect(m_add, &QAction::triggered, this, [this] { OnAddAddress(); });
    connect(m_delete, &QAction::triggered, this, [this] { OnDeleteAddress(); });
    connect(m_empty, &QAction::triggered, this, [this] { OnEmptyAddress(); });

    m_grid = new CGridCtrl(this);
    m_grid->EnableMultiSelect(true);
    m_grid->SetRowSelectOnReadOnly(true);
    connect(m_grid, &CGridCtrl::gridNotify, this, &CAddressTabPage::OnGridNotify);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(3, 0, 3, 3);
    layout->setSpacing(3);
    layout->addWidget(m_bar);
    layout->addWidget(m_grid, 1);
}

// Takes a DbColumn value and gives its place in the shown grid. In a workbook grid kDbAddress (4)
// becomes 3, which is kXlAddress, while No, Table and Field give -1, so callers must expect a
// column that does not exist.
int CAddressTabPage::ColumnOf(int dbColumn) const
{
    if (m_database)
        return dbColumn;
    // The workbook grid has Sheet and Cell where the database grid has No, Table and Field.
    return dbColumn >= kDbHmi ? dbColumn - 1 : -1;
}

// The old columns go first because the page may have shown the other kind before. The :: is
// needed: inside the class the plain names mean the enum's column counts, not the tables above.
void CAddressTabPage::BuildColumns()
{
    m_grid->DeleteAll();
    if (m_database)
        SetGridColumns(*m_grid, ::kDbColumns);
    else
        SetGridColumns(*m_grid, ::kXlColumns);
    // Only a workbook goes out to the sheet window; only database rows are added by hand.
    m_runExcel->setVisible(!m_database);
    m_add->setVisible(m_database);
    m_delete->setVisible(m_database);
}

// Rewrites the whole row, since the choices and read-only states of some cells follow from the
// values of others. The row must already exist in both the model and the grid.
void CAddressTabPage::FillRow(int row)
{
    const AddressRow& r = m_model.Rows()[static_cast<size_t>(row)];
    auto set = [&](int dbColumn, const std::string& text, const std::string& option, bool readOnly) {
        const int c = ColumnOf(dbColumn);
        if (c < 0)
            return;
        // The cell is copied, changed and put back, so whatever is not set here, such as its type,
        // is kept. Mind the argument order: GetCell takes the row first, SetCell the column.
        GRIDCELL cell = *m_grid->GetCell(row, c);
        cell.text = text;
        cell.option = option;
        cell.SetReadOnly(readOnly);
        m_grid->SetCell(c, row, cell);
    };
    if (m_database) {
        set(kDbNo, std::to_string(row + 1), {}, true);
        set(kDbTable, r.table, m_model.TableChoices(), false);
        set(kDbField, r.field, m_model.FieldChoices(r.table), false);
    } else {
        // Sheet and Cell have no DbColumn value, so the helper above cannot reach them and they
        // are written by their workbook columns.
        GRIDCELL sheet = *m_grid->GetCell(row, kXlSheet);
        sheet.text = std::to_string(r.sheet);
        sheet.SetReadOnly(true);
        m_grid->SetCell(kXlSheet, row, sheet);
        GRIDCELL cell = *m_grid->GetCell(row, kXlCell);
        cell.text = r.cell;
        cell.SetReadOnly(true);
        m_grid->SetCell(kXlCell, row, cell);
    }
    set(kDbHmi, r.hmi, m_model.HmiChoices(), false);
    set(kDbAddress, r.address, {}, false);
    set(kDbFormat, r.format, AddressPageModel::kFormats, !r.formatEditable);
    set(kDbUnit, r.unit, {}, true);
    set(kDbCount, r.readCount, AddressPageModel::kReadCountRange, !r.readCountEditable);
    set(kDbInteger, r.digits, Choices(r.digitMax), !r.digitsEditable);
    set(kDbFraction, r.decimals, Choices(r.digitMax), !r.digitsEditable);
    set(kDbController, m_model.ControllerCell(r), {}, true);
    // A picked controller is named longer than the one the column was fitted to.
    m_grid->FitCell(row, ColumnOf(kDbController));
}

// Forgets any typed address first, because the row it was noted for may hold something else after
// the refill. The columns are fitted last, when the new texts are in place.
void CAddressTabPage::FillGrid()
{
    m_typed.Reset();
    RefillGridRows(*m_grid, m_model.Rows().size(), [this](int row) { FillRow(row); });
    if (m_grid->GetRowCount() > 0)
        m_grid->SelectRow(0);
    m_grid->FitColumns();
}

// Copies the cells the user can change into the model's rows. The address is left out on purpose,
// as it must be checked before a row may take it; unit and controller are read-only and follow
// from the address. Rows beyond the shorter of grid and model are ignored.
void CAddressTabPage::CollectRows()
{
    auto text = [&](int row, int dbColumn) {
        const GRIDCELL* cell = m_grid->GetCell(row, ColumnOf(dbColumn));
        return cell ? cell->text : std::string();
    };
    std::vector<AddressRow>& rows = m_model.Rows();
    for (int r = 0; r < static_cast<int>(rows.size()) && r < m_grid->GetRowCount(); ++r) {
        AddressRow& row = rows[static_cast<size_t>(r)];
        if (m_database) {
            row.table = text(r, kDbTable);
            row.field = text(r, kDbField);
        }
        row.hmi = text(r, kDbHmi);
        row.format = text(r, kDbFormat);
        row.readCount = text(r, kDbCount);
        row.digits = text(r, kDbInteger);
        row.decimals = text(r, kDbFraction);
    }
}

void CAddressTabPage::Load(bool /*refresh*/)
{
    // Set before anything else, because BuildColumns and ColumnOf depend on it. Whatever is not a
    // workbook gets the database layout.
    m_database = !m_model.IsWorkbook();
    BuildColumns();
    m_model.Load();
    FillGrid();
}

// Returns 1 when the page may be left and 0 when the user has to correct something first.
int CAddressTabPage::Validate()
{
    // A text still waiting in an address cell is settled first, or the check would judge the old
    // address. A refusal ends here, since the model has already shown its error.
    if (m_typed.Pending() && !TakeTypedAddress()) {
        m_grid->setFocus();
        return 0;
    }
    CollectRows();
    int fault = -1;
    if (m_model.Validate(&fault))
        return 1;
    // The fault stays -1 when the model names no row; then only the focus moves to the grid.
    if (fault >= 0 && fault < m_grid->GetRowCount())
        m_grid->SetCurrentCell(fault, ColumnOf(kDbAddress));
    m_grid->setFocus();
    return 0;
}

// A waiting address is taken as in Validate, but a refusal does not stop the store: the row then
// goes out with the address it had before.
void CAddressTabPage::Store()
{
    if (m_typed.Pending())
        TakeTypedAddress();
    CollectRows();
    m_model.Store();
}

void CAddressTabPage::OnAddAddress()
{
    if (!m_database || !m_model.Linkage())
        return;
    // The model's row must exist before FillRow reads it, so the model grows first and the grid
    // second; the new row is the last one in both.
    CollectRows();
    m_model.AddRow();
    m_grid->AppendRow();
    FillRow(m_grid->GetRowCount() - 1);
    m_host.RefreshMenuBar();
}

void CAddressTabPage::OnDeleteAddress()
{
    std::vector<int> rows;
    m_grid->GetSelectedRows(rows);
    // FillGrid rebuilds every row from the model, so edits not collected by now would be lost with
    // the deletion.
    CollectRows();
    if (m_model.DeleteRows(rows))
        FillGrid();
    m_host.RefreshMenuBar();
}

void CAddressTabPage::OnEmptyAddress()
{
    std::vector<int> rows;
    m_grid->GetSelectedRows(rows);
    CollectRows();
    m_model.EmptyRows(rows);
    for (int r : rows)
        if (r >= 0 && r < m_grid->GetRowCount())
            FillRow(r);
    m_host.RefreshMenuBar();
}

// The other cells are collected first, so the text is judged with the HMI now shown in its row.
// FillRow then shows the accepted address or brings back the former one.
bool CAddressTabPage::TakeTypedAddress()
{
    const int row = m_typed.Take();
    const GRIDCELL* cell = m_grid->GetCell(row, ColumnOf(kDbAddress));
    // A row that is gone has nothing to refuse, so it counts as taken and does not hold up
    // Validate.
    if (!cell || row >= static_cast<int>(m_model.Rows().size()))
        return true;
    CollectRows();
    // A refused text gives way to the address the row had, and the cell stays the current one.
    const bool taken = m_model.ApplyTypedAddress(row, cell->text);
    FillRow(row);
    if (!taken)
        m_grid->SetCurrentCell(row, ColumnOf(kDbAddress));
    return taken;
}

void CAddressTabPage::EditAddress(int row)
{
    if (!m_host.Dialogs().editAddress)
        return;
    // The dialog opens on what was typed.
    if (m_typed.Pending(row))
        TakeTypedAddress();
    // PrepareEdit reads the model's row, so an HMI just picked in the grid must be in it before
    // the request is built. Cancelling the dialog leaves the row as it is at this point.
    CollectRows();
    AddressEntryRequest request;
    if (!m_model.PrepareEdit(row, request))
        return;
    if (!m_host.Dialogs().editAddress(this, request))
        return;
    m_model.ApplyEdit(row, request);
    FillRow(row);
}

// Works in three stages: a changed text marks the linkage modified, a finished address entry is
// taken and ends the handling, and only then are the grid's commands looked at.
void CAddressTabPage::OnGridNotify(const GridNotification& message)
{
    if (message.message == GRID_WM_TEXTCHANGED && m_model.Linkage())
        m_model.Linkage()->SetModified(1);
    if (m_typed.Note(message, ColumnOf(kDbAddress))) {
        TakeTypedAddress();
        return;
    }
    if (message.message != GRID_WM_COMMAND)
        return;
    m_host.RefreshMenuBar();
    const int row = message.row;
    if (!m_model.Linkage() || row < 0 || row >= m_grid->GetRowCount() || row >= static_cast<int>(m_model.Rows().size()))
        return;
    const int column = message.column;
    if (message.wParam == GRID_CBN_SELCHANGE) {
        // Collecting puts the new choice into the row, and the model then derives the rest from
        // it. After a pick of another table the row briefly has the new table with the old field,
        // until SetTable chooses the new table's first field.
        CollectRows();
        m_model.Linkage()->SetModified(1);
        // The test for the database grid is needed because kDbTable is 1, which in the workbook
        // grid is the Cell column.
        if (m_database && column == kDbTable)
            m_model.SetTable(row, m_model.Rows()[static_cast<size_t>(row)].table);
        else if (column == ColumnOf(kDbFormat))
            m_model.SetFormat(row, m_model.Rows()[static_cast<size_t>(row)].format);
        else
            return;
        FillRow(row);
    } else if (message.wParam == GRID_EN_CHANGE && column == ColumnOf(kDbCount)) {
        CollectRows();
        m_model.SetReadCount(row, m_model.Rows()[static_cast<size_t>(row)].readCount);
        FillRow(row);
    } else if (message.wParam == GRID_BN_CLICKED && column == ColumnOf(kDbAddress)) {
        EditAddress(row);
    }
}

namespace {

constexpr int kVersionText = 230;
constexpr const char* kInputPrompt = "Please input address in indicated cells and then click close button to next step.";
constexpr const char* kCancelInputPrompt = "Please cancel input status then click close button to next step.";
constexpr uint32_t kCellColour = 0x000080;
constexpr uint32_t kCellTextColour = 0xFFFFFF;
constexpr int kShowNormal = 1;

} // namespace

// The steps up to the first prompt put Excel into a special state: no command bars, no close
// button, an open DDE link. An early return is therefore possible only before these are set, and
// it has to show the hidden frame again.
void CAddressTabPage::OnRunExcel()
{
    auto* book = dynamic_cast<CXLRpc*>(m_model.Linkage());
    if (!book || m_database || !m_host.Dialogs().promptExchange)
        return;
    if (!book->IsExcelVersionSupported()) {
        std::string text(BuiltInText(kVersionText));
        const size_t at = text.find("%s");
        if (at != std::string::npos)
            text.replace(at, 2, CXLRpc::GetOfficeVersionName(book->GetExcelVersion()));
        platform::Ui().ShowMessage(text, "Error", platform::kMbOk | platform::kMbIconError);
        return;
    }
    CollectRows();
    QWidget* frame = window();
    // When the page is itself the top-level window it stays visible, because the prompts use it as
    // their parent.
    const bool frameShown = frame && frame != this && frame->isVisible();
    if (frameShown)
        frame->hide();
    if (book->Attach(book->GetWorkbookPath().c_str(), nullptr, 0) != 1) {
        platform::Ui().ShowMessage("The working workbook of the Excel linkage \"" + book->GetLinkageName() +
                                       "\" cannot be opened: " + book->GetWorkbookPath(),
                                   "Error", platform::kMbOk | platform::kMbIconError);
        if (frameShown)
            frame->show();
        return;
    }
    book->ShowCommandBars(0);
    book->EnableCloseButton(0);
    std::string firstSheet;
    book->SheetGetName(1, firstSheet);
    book->DdeConnectExcel(firstSheet);

    // Each row's descriptor into its cell, marked, on sheets the workbook has.
    const int sheets = book->SheetGetCount();
    const std::vector<AddressPageModel::ExchangeCell> cells = m_model.ExchangeCells();
    // Remembers which rows were really written, so that only their cells are read back.
    std::vector<int> written;
    for (size_t i = 0; i < cells.size(); ++i) {
        const AddressPageModel::ExchangeCell& cell = cells[i];
        // Sheets, columns and rows count from 1. In a workbook with three sheets, a row for sheet
        // 4 is skipped here and keeps its values.
        if (cell.sheet < 1 || cell.sheet > sheets || cell.column < 1 || cell.row < 1)
            continue;
        book->SheetSelect(cell.sheet);
        book->InteriorSetColor(cell.column, cell.row, cell.column, cell.row, kCellColour);
        book->FontSetColor(cell.column, cell.row, cell.column, cell.row, kCellTextColour);
        book->RangeSetItem(cell.column, cell.row, m_model.BuildDescriptor(static_cast<int>(i)));
        written.push_back(static_cast<int>(i));
    }
    book->SheetSelect(1);
    book->ShowExcelWindow(kShowNormal);

    bool ok = m_host.Dialogs().promptExchange(this, kInputPrompt, 0);
    // A cell still being typed into answers no request: ask to finish it first.
    while (ok && book->DdeRequestFailed())
        ok = m_host.Dialogs().promptExchange(this, kCancelInputPrompt, 1);
    if (ok) {
        // One text per model row, since ParseDescriptors pairs them by index. The preset "None"
        // makes it leave a row alone, which is what skipped rows need.
        std::vector<std::string> texts(m_model.Rows().size(), "None");
        for (int i : written) {
            const AddressPageModel::ExchangeCell& cell = cells[static_cast<size_t>(i)];
            book->SheetSelect(cell.sheet);
            std::string text;
            book->RangeGetItem(cell.column, cell.row, text);
            // A cell the user emptied also becomes "None", so clearing a cell in the sheet does
            // not clear the address of its row.
            texts[static_cast<size_t>(i)] = text.empty() ? "None" : text;
        }
        m_model.ParseDescriptors(texts);
        book->SetModified(1);
        FillGrid();
    }
    // Accepted and cancelled exchanges both come through here, so Excel's bars and close button
    // are restored either way before the frame reappears.
    book->DdeDisconnectExcel();
    book->ShowCommandBars(1);
    book->EnableCloseButton(1);
    book->Abort();
    if (frameShown)
        frame->show();
}
