/*
 * Edits the settings of a database linkage: the log-in, the registered tables and the grid that
 * ties rows to tables and fields. Values live in the model; Collect brings the controls into it
 * before an action, and Fill, FillLists and FillGrid show the result, so typed text survives a
 * refill. One grid serves two layouts, chosen by the kind of linkage: log rows with stamp, table,
 * field and detail, or exchange rows with a fixed target and table and a field to choose.
 * SetLinkage has to come before Load, since the model reads from the linkage it was given.
 */
#include "ui/pages/odbc_setting_tab_page.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "linkages/database/ado_database.h"
#include "linkages/database/db_rpc.h"
#include "platform/ui_hooks.h"
#include "ui/controls/grid_ctrl.h"
#include "ui/pages/page_host.h"
#include "ui/pages/page_parts.h"

namespace {

// A log-in is taken as long as the check, the project file and the connect take it (a loaded
// one is never longer): a field that held less would cut it unseen, and Store keep it cut.
constexpr int kLogInLimit = static_cast<int>(kMaxCredentialLength);
// The three bytes are equal, so the value is the same grey in RGB and in BGR order.
constexpr GridColor kGreyText = 0x969696; // red, green and blue 150

// Makes a button that shows only an icon, so the tip also serves as its accessible name. The
// style's standard icon steps in when the theme has none. The owner, as Qt parent, deletes the
// button.
QPushButton* ImageButton(QWidget* owner, const char* icon, QStyle::StandardPixmap fallback, const char* tip)
{
    auto* button = new QPushButton(owner);
    button->setIcon(QIcon::fromTheme(QString::fromLatin1(icon), owner->style()->standardIcon(fallback)));
    button->setToolTip(QString::fromLatin1(tip));
    button->setAccessibleName(QString::fromLatin1(tip));
    button->setFixedSize(26, 24);
    return button;
}

} // namespace

// Builds the controls and lists the data sources; the grid gets its columns later, when SetLinkage
// or Load calls SetUpGrid. The host is kept by reference, also in the text source, and must
// outlive the page.
CODBCSettingTabPage::CODBCSettingTabPage(PageHost& host, QWidget* parent)
    : QWidget(parent), m_host(host), m_model([&host](int id) { return host.LoadText(id); })
{
    setObjectName(QStringLiteral("DatabaseSettingPage"));
    m_model.SetDatabaseWait(host.DatabaseWait());
    m_dsn = new QComboBox(this);
    m_dsn->setEditable(true);
    // Without this, pressing Enter on a typed name would add it to the list of data sources.
    m_dsn->setInsertPolicy(QComboBox::NoInsert);
    m_uid = new QLineEdit(this);
    m_uid->setMaxLength(kLogInLimit);
    m_pwd = new QLineEdit(this);
    m_pwd->setMaxLength(kLogInLimit);
    m_pwd->setEchoMode(QLineEdit::Password);
    m_product = new QComboBox(this);
    // The entries must keep the order of kProducts, because the model stores the choice as an
    // index into it.
    for (const char* product : DbSettingsModel::kProducts)
        m_product->addItem(QString::fromLatin1(product));
    m_table = new QComboBox(this);
    m_list = new QListWidget(this);
    // Sorting makes the list's row numbers differ from the model's order, so OnDeleteTable
    // identifies a table by its text.
    m_list->setSortingEnabled(true);
    m_list->setMaximumHeight(90);

    auto* addTable = ImageButton(this, "list-add", QStyle::SP_FileDialogNewFolder, "Add table");
    auto* deleteTable = ImageButton(this, "list-remove", QStyle::SP_TrashIcon, "Delete table");
    auto* loadTables = ImageButton(this, "view-refresh", QStyle::SP_BrowserReload, "Load exist table");
    m_addStamp = ImageButton(this, "list-add", QStyle::SP_FileDialogNewFolder, "Add time stamp");
    m_deleteStamp = ImageButton(this, "list-remove", QStyle::SP_TrashIcon, "Delete time stamp");
    auto* refresh = ImageButton(this, "view-refresh", QStyle::SP_BrowserReload, "Refresh Database Information");
    connect(addTable, &QPushButton::clicked, this, [this] { OnAddTable(); });
    connect(deleteTable, &QPushButton::clicked, this, [this] { OnDeleteTable(); });
    connect(loadTables, &QPushButton::clicked, this, [this] { OnLoadTables(); });
    connect(m_addStamp, &QPushButton::clicked, this, [this] { OnAddTimeStamp(); });
    connect(m_deleteStamp, &QPushButton::clicked, this, [this] { OnDeleteTimeStamp(); });
    connect(refresh, &QPushButton::clicked, this, [this] { OnRefresh(); });
    // textActivated comes from a choice of the user, not from a text set by the program.
    connect(m_dsn, &QComboBox::textActivated, this, &CODBCSettingTabPage::OnDataSourceChanged);

    m_grid = new CGridCtrl(this);
    m_grid->SetRowSelectOnReadOnly(true);
    connect(m_grid, &CGridCtrl::gridNotify, this, &CODBCSettingTabPage::OnGridNotify);

    auto* source = new QGridLayout;
    source->addWidget(new QLabel(QStringLiteral("Chooses a data source (DSN) and input user name and password"), this), 0, 0, 1, 4);
    source->addWidget(new QLabel(QStringLiteral("ODBC Data Source"), this), 1, 0);
    source->addWidget(m_dsn, 1, 1);
    source->addWidget(new QLabel(QStringLiteral("Database Driver"), this), 1, 2);
    source->addWidget(m_product, 1, 3);
    source->addWidget(new QLabel(QStringLiteral("User Name"), this), 2, 0);
    source->addWidget(m_uid, 2, 1);
    source->addWidget(new QLabel(QStringLiteral("Password"), this), 2, 2);
    source->addWidget(m_pwd, 2, 3);
    auto* tables = new QHBoxLayout;
    tables->addWidget(new QLabel(QStringLiteral("Table"), this));
    tables->addWidget(m_table, 1);
    for (QPushButton* button : {addTable, deleteTable, loadTables})
        tables->addWidget(button);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (QPushButton* button : {m_addStamp, m_deleteStamp, refresh})
        buttons->addWidget(button);
    auto* group = new QGroupBox(this);
    auto* inGroup = new QVBoxLayout(group);
    inGroup->addLayout(buttons);
    inGroup->addWidget(m_grid, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addLayout(source);
    layout->addLayout(tables);
    layout->addWidget(m_list);
    layout->addWidget(group, 1);

    m_model.ReadDataSources();
    for (const std::string& name : m_model.DataSourceNames())
        m_dsn->addItem(QString::fromStdString(name));
    m_dsn->model()->sort(0);
    // A combo box selects the first item it receives; -1 leaves the field blank until Fill sets
    // the linkage's own source.
    m_dsn->setCurrentIndex(-1);
}

// A linkage of another type casts to null, which is why the handlers test Linkage() before marking
// it modified.
void CODBCSettingTabPage::SetLinkage(CCRpc* linkage)
{
    m_model.SetLinkage(dynamic_cast<CDBRpc*>(linkage));
    SetUpGrid();
}

// Gives the grid the columns for the model's kind of linkage. An unchanged kind returns early, so
// a repeated Load does not set up the columns again.
void CODBCSettingTabPage::SetUpGrid()
{
    const int kind = m_model.Kind();
    if (kind == m_layoutKind)
        return;
    m_layoutKind = kind;
    // Widths in pixels, wide enough for the usual names and a format.
    static const GridColumnSpec kLog[kLogColumns] = {{"Time and Date", 100, GRIDCELL_CHECK},
                                                     {"Table", 130, GRIDCELL_DROPLIST},
                                                     {"Field", 130, GRIDCELL_DROPLIST},
                                                     {"Detail", 160, GRIDCELL_EDIT}};
    static const GridColumnSpec kEx[kExColumns] = {{"Query Target", 110, GRIDCELL_TEXT},
                                                   {"Table", 130, GRIDCELL_TEXT},
                                                   {"Field", 130, GRIDCELL_DROPLIST}};
    const bool exchange = m_model.IsExchange();
    if (exchange)
        SetGridColumns(*m_grid, kEx);
    else
        SetGridColumns(*m_grid, kLog);
    // Stamp rows exist only in the log layout, so an exchange linkage hides both buttons.
    m_addStamp->setVisible(!exchange);
    m_deleteStamp->setVisible(!exchange);
}

// The columns must be in place before Fill, because FillRow writes cells by column number.
void CODBCSettingTabPage::Load(bool /*refresh*/)
{
    SetUpGrid();
    m_model.Load();
    Fill();
}

// Shows the whole model, log-in included. m_filling is up while the fields change, so that
// OnDataSourceChanged does not take the page's own update for a choice of the user.
void CODBCSettingTabPage::Fill()
{
    m_filling = true;
    m_dsn->setEditText(QString::fromStdString(m_model.dsn));
    m_uid->setText(QString::fromStdString(m_model.uid));
    m_pwd->setText(QString::fromStdString(m_model.pwd));
    m_product->setCurrentIndex(m_model.product);
    m_filling = false;
    FillLists();
    FillGrid();
}

// Refills the table choices and the registered tables. The chosen table is found again by its
// text, since its index may have moved; if it is gone, the combo box stays on its first entry.
void CODBCSettingTabPage::FillLists()
{
    const QString chosen = m_table->currentText();
    m_table->clear();
    for (const std::string& name : m_model.TableChoices())
        m_table->addItem(QString::fromStdString(name));
    if (!chosen.isEmpty() && m_table->findText(chosen) >= 0)
        m_table->setCurrentIndex(m_table->findText(chosen));
    m_list->clear();
    for (const std::string& name : m_model.RegisteredTables())
        m_list->addItem(QString::fromStdString(name));
    // Gives OnDeleteTable a target right away; with sorting on, row 0 is the first name in order.
    if (m_list->count() > 0)
        m_list->setCurrentRow(0);
}

// Writes model row r into the grid. Each cell is copied, changed and set again, so the attributes
// not touched here stay. The option of a drop list holds its choices, and those of the field
// depend on the row's table.
void CODBCSettingTabPage::FillRow(int r)
{
    const DbSettingsRow& row = m_model.Rows()[static_cast<size_t>(r)];
    auto set = [&](int column, const std::string& text, const std::string& option) {
        GRIDCELL cell = *m_grid->GetCell(r, column);
        cell.text = text;
        cell.option = option;
        m_grid->SetCell(column, r, cell);
    };
    // The exchange layout has only three columns, so the row must end here, before the log columns
    // are written.
    if (m_model.IsExchange()) {
        set(kColTarget, row.target, "");
        set(kColExTable, row.table, "");
        set(kColExField, row.field, m_model.ColumnOptions(row.table));
        return;
    }
    set(kColStamp, "Stamp", row.stamp ? "1" : "0");
    set(kColTable, row.table, m_model.TableOptions());
    set(kColField, row.field, m_model.ColumnOptions(row.table));
    // Read-only state and colour are set in both cases, so a row whose detail is no longer fixed
    // becomes editable again and loses the grey.
    GRIDCELL detail = *m_grid->GetCell(r, kColDetail);
    detail.text = row.detail;
    detail.SetReadOnly(row.detailFixed);
    detail.textColor = row.detailFixed ? kGreyText : 0;
    m_grid->SetCell(kColDetail, r, detail);
}

void CODBCSettingTabPage::FillGrid()
{
    RefillGridRows(*m_grid, m_model.Rows().size(), [this](int row) { FillRow(row); });
    m_grid->FitColumns();
}

// Takes the controls into the model, the reverse of Fill. The data source name is trimmed, while
// user name and password are taken exactly as typed.
void CODBCSettingTabPage::Collect()
{
    m_model.dsn = m_dsn->currentText().trimmed().toStdString();
    m_model.uid = m_uid->text().toStdString();
    m_model.pwd = m_pwd->text().toStdString();
    m_model.product = m_product->currentIndex();
    std::vector<DbSettingsRow>& rows = m_model.Rows();
    // Stops at the shorter side: with 5 model rows and 3 grid rows, the last 2 keep their values.
    for (size_t i = 0; i < rows.size() && static_cast<int>(i) < m_grid->GetRowCount(); ++i) {
        const int r = static_cast<int>(i);
        // Field is the one cell a user can change in an exchange row; target and table stay as the
        // model has them.
        if (m_model.IsExchange()) {
            rows[i].field = m_grid->GetCell(r, kColExField)->text;
            continue;
        }
        rows[i].stamp = m_grid->GetCell(r, kColStamp)->option == "1";
        rows[i].table = m_grid->GetCell(r, kColTable)->text;
        rows[i].field = m_grid->GetCell(r, kColField)->text;
        rows[i].detail = m_grid->GetCell(r, kColDetail)->text;
    }
}

// Returns the model's verdict unchanged. The lists and the grid are refilled whatever the result,
// but the log-in controls are left as they are.
int CODBCSettingTabPage::Validate()
{
    Collect();
    const int result = m_model.Validate();
    // A refresh the check asked for fills the page again.
    FillLists();
    FillGrid();
    return result;
}

void CODBCSettingTabPage::Store()
{
    Collect();
    m_model.Store();
}

void CODBCSettingTabPage::OnAddTable()
{
    Collect();
    // Only 1 means the table was added; after other results the page stays as it was.
    if (m_model.AddTable(m_table->currentText().toStdString()) != 1)
        return;
    FillLists();
    FillGrid();
    if (m_model.Linkage())
        m_model.Linkage()->SetModified(1);
}

void CODBCSettingTabPage::OnDeleteTable()
{
    // Null when no entry is current, for example in an empty list.
    QListWidgetItem* item = m_list->currentItem();
    if (!item)
        return;
    Collect();
    // The text is read before FillLists, which clears the list and so deletes the item.
    if (!m_model.DeleteTable(item->text().toStdString()))
        return;
    FillLists();
    FillGrid();
    if (m_model.Linkage())
        m_model.Linkage()->SetModified(1);
}

// Collects first, so that the model works with the log-in now on the page. The lists and the grid
// are shown again whatever came of the call.
void CODBCSettingTabPage::OnLoadTables()
{
    Collect();
    m_model.LoadTablesFromDatabase();
    FillLists();
    FillGrid();
}

void CODBCSettingTabPage::OnAddTimeStamp()
{
    // FillGrid rebuilds every row from the model, so edits in the other rows must be collected
    // before the new one is added.
    Collect();
    if (m_model.AddTimeStamp())
        FillGrid();
}

void CODBCSettingTabPage::OnDeleteTimeStamp()
{
    // A selected row comes first; only without one does the row of the current cell count. The
    // column is needed just for the call.
    int column = -1, row = m_grid->GetSelectedRow();
    if (row < 0 && !m_grid->GetCurrentCell(column, row))
        return;
    Collect();
    if (m_model.DeleteRow(row))
        FillGrid();
}

// On success the whole page is filled again, log-in fields included; they show what Collect has
// just taken. Otherwise the controls stay untouched.
void CODBCSettingTabPage::OnRefresh()
{
    Collect();
    if (m_model.UpdateFromDatabase())
        Fill();
}

// Handles the user's pick of another data source, which the model may refuse.
void CODBCSettingTabPage::OnDataSourceChanged(const QString& text)
{
    if (m_filling)
        return;
    // Collect writes the new name into the model, but ChangeDataSource has to start from the old
    // one. With "A" in the model and "B" picked, Collect stores "B", the next line puts "A" back,
    // and the call gets "B" as its argument. On refusal "A" returns to the field.
    const std::string previous = m_model.dsn;
    Collect();
    m_model.dsn = previous;
    if (!m_model.ChangeDataSource(text.trimmed().toStdString())) {
        // The user kept the data source: the list shows it again.
        m_filling = true;
        m_dsn->setEditText(QString::fromStdString(previous));
        m_filling = false;
        return;
    }
    if (m_model.Linkage())
        m_model.Linkage()->SetModified(1);
    // Shows everything again, since the model's values may have changed along with the source.
    Fill();
}

// Text and check edits only mark the linkage; a choice in a drop list also goes to the model and
// redraws its row.
void CODBCSettingTabPage::OnGridNotify(const GridNotification& message)
{
    if ((message.message == GRID_WM_TEXTCHANGED || message.message == GRID_WM_CHECKCHANGED) && m_model.Linkage())
        m_model.Linkage()->SetModified(1);
    if (message.message != GRID_WM_COMMAND || message.wParam != GRID_CBN_SELCHANGE)
        return;
    const int row = message.row;
    if (row < 0 || row >= m_grid->GetRowCount())
        return;
    // Takes in the other cells too, so that FillRow below does not put back older values.
    Collect();
    // The kind is tested along with the column because a column number has a different meaning in
    // each layout. The casts below give the two enum values one common type.
    if (!m_model.IsExchange() && message.column == kColTable)
        m_model.SetRowTable(row, m_grid->GetCell(row, kColTable)->text);
    else if (message.column == (m_model.IsExchange() ? static_cast<int>(kColExField) : static_cast<int>(kColField)))
        m_model.SetRowField(row, m_grid->GetCell(row, message.column)->text);
    // Rebuilds the field choices from the row's table; without it, a new table would still offer
    // the columns of the former one.
    FillRow(row);
    if (m_model.Linkage())
        m_model.Linkage()->SetModified(1);
}

// QWidget deletes its children in its own destructor, when m_model and the other members here are
// already destroyed.
CODBCSettingTabPage::~CODBCSettingTabPage()
{
    // The children go after this class's part: what they send then must not reach it.
    m_grid->disconnect(this);
    m_dsn->disconnect(this);
}
