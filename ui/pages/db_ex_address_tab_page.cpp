/*
 * Shows the rows of a DbExAddressModel in three grids and turns clicks into commands on that
 * model, which holds the rules. FillGrid copies rows into cells, and Collect copies what the user
 * can type back into the rows, matching them by index. A handler that changes the rows therefore
 * runs Collect first, then the model command, then FillGrid, because refilling drops cell text
 * that was not collected. SetLinkage has to come before Load, and Load fills the model before the
 * tabs and grids that read it.
 */
#include "ui/pages/db_ex_address_tab_page.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTabBar>
#include <QVBoxLayout>

#include "core/hmi_address.h"
#include "hmi/hmi.h"
#include "platform/ui_hooks.h"
#include "ui/controls/grid_ctrl.h"
#include "ui/pages/page_host.h"
#include "ui/pages/page_parts.h"

namespace {

constexpr GridColor kCommonBackground = 0xA0FFFF;
// The read-count spin: 1 to 255 in steps of 1, no decimals.
constexpr const char* kCountRange = "1|255|1|0";

// The icon comes from the desktop theme by name, and the style's standard pixmap stands in where
// the theme has none. The owner becomes the Qt parent and deletes the button.
QPushButton* ImageButton(QWidget* owner, const char* icon, QStyle::StandardPixmap fallback, const char* tip)
{
    auto* button = new QPushButton(owner);
    button->setIcon(QIcon::fromTheme(QString::fromLatin1(icon), owner->style()->standardIcon(fallback)));
    button->setToolTip(QString::fromLatin1(tip));
    button->setFixedSize(26, 24);
    return button;
}

} // namespace

// The text source captures the host by reference, as m_host does, so the host must outlive the
// page. No linkage is needed yet: the grids stay without rows until Load.
CDBExAddressTabPage::CDBExAddressTabPage(PageHost& host, QWidget* parent)
    : QWidget(parent), m_host(host), m_model([&host](int id) { return host.LoadText(id); })
{
    setObjectName(QStringLiteral("DbExAddressPage"));
    m_common = new CGridCtrl(this);
    m_results = new CGridCtrl(this);
    m_fields = new CGridCtrl(this);
    SetUpGrid(m_common, false);
    SetUpGrid(m_results, false);
    SetUpGrid(m_fields, true);
    // The common and result grids are capped in height so that the field grid, added with stretch
    // 1, takes the remaining space.
    m_common->setMaximumHeight(72);
    m_results->setMaximumHeight(72);
    connect(m_common, &CGridCtrl::gridNotify, this, [this](const GridNotification& m) { OnGridNotify(Grid::kCommon, m); });
    connect(m_results, &CGridCtrl::gridNotify, this, [this](const GridNotification& m) { OnGridNotify(Grid::kResult, m); });
    connect(m_fields, &CGridCtrl::gridNotify, this, [this](const GridNotification& m) { OnGridNotify(Grid::kField, m); });

    m_tabs = new QTabBar(this);
    m_tabs->setExpanding(false);
    // currentChanged also fires while FillTabs removes and adds tabs. Without the m_filling test
    // each of those steps would collect the grids and switch tables in the model.
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int tab) {
        if (!m_filling)
            OnTableTabChange(tab);
    });
    auto* add = ImageButton(this, "list-add", QStyle::SP_FileDialogNewFolder, "Add");
    auto* remove = ImageButton(this, "list-remove", QStyle::SP_TrashIcon, "Delete");
    connect(add, &QPushButton::clicked, this, [this] { OnAddField(); });
    connect(remove, &QPushButton::clicked, this, [this] { OnDeleteField(); });
    m_expand = new QCheckBox(QStringLiteral("Expand by table field"), this);
    m_autoFill = new QCheckBox(QStringLiteral("Auto fill address"), this);
    // clicked reports the user's click and stays silent on setChecked, so setting a box from code
    // does not rewrite the field rows.
    connect(m_expand, &QCheckBox::clicked, this, [this] { OnExpandByTableField(); });
    connect(m_autoFill, &QCheckBox::clicked, this, [this] { OnAutoFillAddress(); });

    auto* common = new QGroupBox(QStringLiteral("Common Setting"), this);
    auto* inCommon = new QVBoxLayout(common);
    inCommon->addWidget(m_common);
    auto* tables = new QGroupBox(this);
    auto* inTables = new QVBoxLayout(tables);
    inTables->addWidget(m_tabs);
    inTables->addWidget(new QLabel(QStringLiteral("Command Result Address Setting"), this));
    inTables->addWidget(m_results);
    auto* fieldBar = new QHBoxLayout;
    fieldBar->addWidget(new QLabel(QStringLiteral("Table Field Address Setting"), this));
    fieldBar->addStretch(1);
    fieldBar->addWidget(m_expand);
    fieldBar->addWidget(m_autoFill);
    fieldBar->addWidget(add);
    fieldBar->addWidget(remove);
    inTables->addLayout(fieldBar);
    inTables->addWidget(m_fields, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(new QLabel(QStringLiteral("Attention! All the hmis use the same setting."), this));
    layout->addWidget(common);
    layout->addWidget(tables, 1);
}

// The specs must stand in the order of the Column enum, since cells are addressed by those numbers
// elsewhere. With `fields` set the item column becomes a drop list, whose choices FillGrid
// supplies.
void CDBExAddressTabPage::SetUpGrid(CGridCtrl* grid, bool fields)
{
    const GridColumnSpec specs[kColumns] = {{"No", 30, GRIDCELL_ROWHEADER},
                                            {fields ? "Field" : "Item", 200, fields ? GRIDCELL_DROPLIST : GRIDCELL_EDIT},
                                            {"Address", 130, GRIDCELL_READONLY},
                                            {"Read Count", 130, GRIDCELL_SPIN, kCountRange},
                                            {"Controller", 130, GRIDCELL_EDIT}};
    SetGridColumns(*grid, specs);
    // The controller text follows from the address chosen in the dialog, so typing here would have
    // nothing to act on.
    grid->SetColumnReadOnly(kColController, true);
}

CGridCtrl* CDBExAddressTabPage::GridOf(Grid grid) const
{
    switch (grid) {
    case Grid::kCommon: return m_common;
    case Grid::kResult: return m_results;
    default: return m_fields;
    }
}

// Rebuilds the grid so that grid row r shows model row r, the match Collect and EditAddressCell
// depend on. The number shown is r + 1.
void CDBExAddressTabPage::FillGrid(Grid which)
{
    CGridCtrl* grid = GridOf(which);
    const std::vector<DbExAddressRow>& rows = m_model.Rows(which);
    grid->DeleteAllRows();
    const std::string options = m_model.FieldOptions();
    for (size_t i = 0; i < rows.size(); ++i) {
        grid->AppendRow();
        const int r = static_cast<int>(i);
        const std::string texts[kColumns] = {std::to_string(r + 1), rows[i].item, rows[i].address, rows[i].readCount,
                                             m_model.ControllerCell(rows[i])};
        for (int c = 0; c < kColumns; ++c) {
            // The cell is copied, changed and written back, so settings it already has from its
            // column survive. Mind the argument order: GetCell takes row then column, SetCell
            // column then row.
            GRIDCELL cell = *grid->GetCell(r, c);
            cell.text = texts[c];
            if (c == kColItem && which == Grid::kField)
                cell.option = options;
            // Common and result rows have fixed names. The column itself is editable, so the lock
            // is set on the cell.
            if (c == kColItem && which != Grid::kField)
                cell.SetReadOnly(true);
            if (c == kColCount)
                cell.option = kCountRange;
            if (which == Grid::kCommon) {
                cell.background = kCommonBackground;
                // The complement widens the flags to int, hence the cast back to a byte.
                cell.flags = static_cast<uint8_t>(cell.flags & ~GRIDCELL::kKeepListBackground);
            }
            grid->SetCell(c, r, cell);
        }
    }
    grid->FitColumns();
}

// Rebuilds the tab bar under m_filling, so the selection changes on the way do not reach
// OnTableTabChange.
void CDBExAddressTabPage::FillTabs()
{
    m_filling = true;
    while (m_tabs->count() > 0)
        m_tabs->removeTab(0);
    for (const std::string& name : m_model.Tabs())
        m_tabs->addTab(QString::fromStdString(name));
    // The model's current tab is -1 while no table is selected, and then no tab is chosen here.
    if (m_model.CurrentTab() >= 0)
        m_tabs->setCurrentIndex(m_model.CurrentTab());
    m_filling = false;
}

// Takes over the read counts and, for fields, the column names. Addresses and controllers are left
// out because EditAddressCell puts them into the model directly. The loop stops at the shorter of
// rows and grid, so a grid not yet filled does no harm.
void CDBExAddressTabPage::Collect()
{
    for (Grid which : {Grid::kCommon, Grid::kResult, Grid::kField}) {
        CGridCtrl* grid = GridOf(which);
        std::vector<DbExAddressRow>& rows = m_model.Rows(which);
        for (size_t i = 0; i < rows.size() && static_cast<int>(i) < grid->GetRowCount(); ++i) {
            const int r = static_cast<int>(i);
            if (which == Grid::kField)
                rows[i].item = grid->GetCell(r, kColItem)->text;
            rows[i].readCount = grid->GetCell(r, kColCount)->text;
        }
    }
}

// A linkage of another kind casts to null, and the page then works without one: EditAddressCell
// returns at once and edits mark nothing as modified.
void CDBExAddressTabPage::SetLinkage(CCRpc* linkage)
{
    m_model.SetLinkage(dynamic_cast<CDBExRpc*>(linkage));
}

void CDBExAddressTabPage::Load(bool /*refresh*/)
{
    m_model.Load();
    FillTabs();
    for (Grid which : {Grid::kCommon, Grid::kResult, Grid::kField})
        FillGrid(which);
}

// Collects first, so a count typed just before is judged too. Returns 1 when the rows may be
// stored, 0 after the model has shown its message.
int CDBExAddressTabPage::Validate()
{
    Collect();
    return m_model.Validate() ? 1 : 0;
}

void CDBExAddressTabPage::Store()
{
    Collect();
    m_model.Store();
}

// Collect must run before SelectTab, while the model's rows still belong to the table being left;
// afterwards the old cells would land in the new table's rows. The common grid is not refilled
// because its rows do not depend on the table.
void CDBExAddressTabPage::OnTableTabChange(int tab)
{
    Collect();
    m_model.SelectTab(tab);
    FillGrid(Grid::kResult);
    FillGrid(Grid::kField);
}

void CDBExAddressTabPage::OnAddField()
{
    platform::WaitCursor wait;
    Collect();
    m_model.AddField();
    FillGrid(Grid::kField);
}

// Deletes the selected row or, with none selected, the row of the current cell. Collect comes
// before the deletion, since afterwards grid and model indexes no longer match.
void CDBExAddressTabPage::OnDeleteField()
{
    int column = -1, row = m_fields->GetSelectedRow();
    if (row < 0 && !m_fields->GetCurrentCell(column, row))
        return;
    Collect();
    if (m_model.DeleteField(row))
        FillGrid(Grid::kField);
}

// The check box works as a command: ticking it expands the fields once, and unticking it leaves
// the rows as they are.
void CDBExAddressTabPage::OnExpandByTableField()
{
    if (!m_expand->isChecked())
        return;
    platform::WaitCursor wait;
    Collect();
    m_model.ExpandByTableField();
    FillGrid(Grid::kField);
}

// Acts on ticking, like the expand box. Rows added later are not filled until the box is ticked
// again.
void CDBExAddressTabPage::OnAutoFillAddress()
{
    if (!m_autoFill->isChecked())
        return;
    Collect();
    m_model.AutoFillAddresses();
    FillGrid(Grid::kField);
}

// The dialog works on the first HMI, whose address serves for the whole linkage. It edits local
// copies, so cancelling leaves the row untouched.
void CDBExAddressTabPage::EditAddressCell(Grid which, int row)
{
    CDBExRpc* linkage = m_model.Linkage();
    if (!linkage || linkage->GetHmiCount() == 0 || !m_host.Dialogs().enterAddress)
        return;
    const CHmi& hmi = *linkage->GetHmi(0);
    std::vector<DbExAddressRow>& rows = m_model.Rows(which);
    if (row < 0 || row >= static_cast<int>(rows.size()))
        return;
    std::string address = rows[static_cast<size_t>(row)].address;
    int controller = DbExAddressModel::ShownController(rows[static_cast<size_t>(row)]);
    if (!m_host.Dialogs().enterAddress(this, hmi, address, controller, DbExAddressModel::kAddressMode))
        return;
    // Keeps counts and field names typed so far, which the refill below would otherwise overwrite.
    // Collect assigns in place and does not resize the rows, so the reference `rows` stays valid.
    Collect();
    if (address == DbExAddressModel::kNone) {
        rows[static_cast<size_t>(row)].address = address;
        rows[static_cast<size_t>(row)].controller.clear();
        rows[static_cast<size_t>(row)].link = 0;
    } else {
        // An address counts as a bit only if it takes type 0 and not type 1. One that takes both,
        // or neither, is passed as a word, so SetAddress does not refuse it as a bit.
        const bool word = DbExAddressModel::TakesType(hmi, address, controller, 1) || !DbExAddressModel::TakesType(hmi, address, controller, 0);
        if (!m_model.SetAddress(which, row, address, controller, word))
            return;
    }
    FillGrid(which);
}

// An edit marks the linkage as modified at once, although the rows reach it only at Store. A click
// on the button of an address cell opens the address entry.
void CDBExAddressTabPage::OnGridNotify(Grid which, const GridNotification& message)
{
    if ((message.message == GRID_WM_TEXTCHANGED || message.message == GRID_WM_CHECKCHANGED) && m_model.Linkage())
        m_model.Linkage()->SetModified(1);
    if (message.message == GRID_WM_COMMAND && message.wParam == GRID_BN_CLICKED && message.column == kColAddress)
        EditAddressCell(which, message.row);
}

// QWidget's destructor deletes the grids and the tab bar after m_model is gone, and the connected
// handlers use m_model.
CDBExAddressTabPage::~CDBExAddressTabPage()
{
    // The children go after this class's part: what they send then must not reach it.
    m_common->disconnect(this);
    m_results->disconnect(this);
    m_fields->disconnect(this);
    m_tabs->disconnect(this);
}
