/*
 * Shows the alarm statements of one HMI at a time, with a tab per HMI and the subjects in one
 * chosen language. Cell edits wait in the grid until StoreGrid copies them into the model's
 * current tab and language, so it has to run before either is switched and before rows are added
 * or deleted. FillRow and FillGrid bring the model's state back into the cells. Store finally has
 * the model apply what it holds to the linkage.
 */
#include "ui/pages/alarm_address_tab_page.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QVBoxLayout>
#include <algorithm>

#include "linkages/alarm/ad_rpc.h"
#include "ui/controls/grid_ctrl.h"
#include "ui/pages/address_entry_model.h"
#include "ui/pages/page_host.h"
#include "ui/pages/page_parts.h"

namespace {

// The entries follow the kCol constants, and the texts in FillRow are listed in the same order, so
// a new column has to go into all three.
const GridColumnSpec kColumns[CAlarmAddressTabPage::kColumns] = {
    {"No.", 30, GRIDCELL_ROWHEADER},      {"Active", 40, GRIDCELL_CHECK},   {"Address", 100, GRIDCELL_EDIT2},
    {"Subject", 180, GRIDCELL_EDIT},      {"Format", 80, GRIDCELL_DROPLIST, AlarmStatementModel::kWordFormats}, {"Operator", 55, GRIDCELL_DROPLIST},
    {"Value", 60, GRIDCELL_SPIN},         {"E-Mail", 150, GRIDCELL_EDIT2},
};

} // namespace

// The model keeps a function that refers to the host for its texts, so the host must outlive the
// page.
CAlarmAddressTabPage::CAlarmAddressTabPage(PageHost& host, QWidget* parent)
    : QWidget(parent), m_host(host), m_model([&host](int id) { return host.LoadText(id); })
{
    setObjectName(QStringLiteral("AlarmStatementPage"));
    m_tabs = new QTabBar(this);
    m_tabs->setExpanding(false);
    m_languageLabel = new QLabel(QStringLiteral("Language"), this);
    m_languages = new QComboBox(this);
    m_languages->setMinimumWidth(140);
    m_add = new QPushButton(QStringLiteral("Add"), this);
    m_delete = new QPushButton(QStringLiteral("Delete"), this);

    m_grid = new CGridCtrl(this);
    SetGridColumns(*m_grid, ::kColumns);
    m_grid->SetRowSelectOnReadOnly(true);
    connect(m_grid, &CGridCtrl::gridNotify, this, &CAlarmAddressTabPage::OnGridNotify);
    // Filling the bar also fires this signal. Without the m_filling test, that would store a grid
    // not yet refilled and switch the model's tab in the middle of a fill.
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int index) {
        if (!m_filling)
            OnHmiTabChange(index);
    });
    connect(m_languages, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!m_filling)
            OnLanguageChange(index);
    });
    connect(m_add, &QPushButton::clicked, this, [this] { OnAdd(); });
    connect(m_delete, &QPushButton::clicked, this, [this] { OnDelete(); });

    auto* top = new QHBoxLayout;
    top->addWidget(m_languageLabel);
    top->addWidget(m_languages);
    top->addStretch(1);
    top->addWidget(m_add);
    top->addWidget(m_delete);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(5, 5, 5, 5);
    layout->setSpacing(3);
    layout->addWidget(m_tabs);
    layout->addLayout(top);
    layout->addWidget(m_grid, 1);
}

// A linkage of another kind becomes null in the model, and the handlers test for that.
void CAlarmAddressTabPage::SetLinkage(CCRpc* linkage)
{
    m_model.SetLinkage(dynamic_cast<CADRpc*>(linkage));
}

void CAlarmAddressTabPage::Load(bool /*refresh*/)
{
    // Filling the page is no edit: the linkage keeps its modified flag.
    CADRpc* linkage = m_model.Linkage();
    const int modified = linkage ? linkage->IsModified() : 0;
    m_model.Load();
    FillTabs();
    FillLanguages();
    FillGrid();
    if (linkage)
        linkage->SetModified(modified);
}

// Removing and adding tabs moves the bar's current index by itself. The flag keeps those moves
// from counting as a user's choice, and the model's own current tab is set at the end.
void CAlarmAddressTabPage::FillTabs()
{
    m_filling = true;
    while (m_tabs->count() > 0)
        m_tabs->removeTab(0);
    for (int i = 0; i < m_model.TabCount(); ++i)
        m_tabs->addTab(QString::fromStdString(m_model.TabName(i)));
    if (m_model.TabCount() > 0)
        m_tabs->setCurrentIndex(m_model.CurrentTab());
    m_filling = false;
}

void CAlarmAddressTabPage::FillLanguages()
{
    // Clearing the box and adding its first entry change the index too, so the same guard is
    // needed here.
    m_filling = true;
    m_languages->clear();
    for (const std::string& name : m_model.Languages())
        m_languages->addItem(QString::fromStdString(name));
    m_languages->setEnabled(m_model.LanguagesEnabled());
    m_languages->setCurrentIndex(m_model.CurrentLanguage());
    m_filling = false;
}

// The format, operator and value choices come with each row, because they depend on what the row
// holds. A change of format therefore needs the whole row rewritten, not one cell.
void CAlarmAddressTabPage::FillRow(int row)
{
    const AlarmRow shown = m_model.Row(row);
    const std::string texts[kColumns] = {std::to_string(row + 1), "", shown.address, shown.subject,
                                         shown.format, shown.op, shown.value, shown.mailTo};
    for (int c = 0; c < kColumns; ++c) {
        GRIDCELL cell = *m_grid->GetCell(row, c);
        cell.text = texts[c];
        switch (c) {
        // A check cell keeps its state in the option, "1" or "0", and its text stays empty;
        // StoreGrid reads it back from the same place.
        case kColActive: cell.option.assign(1, shown.active ? '1' : '0'); break;
        case kColFormat: cell.option = shown.formatOptions; break;
        case kColOperator: cell.option = shown.operatorOptions; break;
        case kColValue: cell.option = shown.valueRange; break;
        default: break;
        }
        if (c == kColOperator || c == kColValue)
            cell.SetReadOnly(!shown.compareEditable);
        m_grid->SetCell(c, row, cell);
    }
}

void CAlarmAddressTabPage::FillGrid()
{
    m_typed.Reset();
    // A negative count is raised to 0 before the cast, since -1 as a size_t would ask for a huge
    // number of rows.
    const auto rows = static_cast<size_t>(std::max(m_model.RowCount(), 0));
    RefillGridRows(*m_grid, rows, [this](int row) { FillRow(row); });
    m_grid->FitColumns();
}

// Hands over all editable cells, the address included and unchecked. That is why a typed address
// is settled before this runs wherever the page is checked, stored or moved to another tab.
void CAlarmAddressTabPage::StoreGrid()
{
    for (int r = 0; r < m_grid->GetRowCount() && r < m_model.RowCount(); ++r) {
        auto text = [&](int c) { return m_grid->GetCell(r, c)->text; };
        m_model.StoreRow(r, m_grid->GetCell(r, kColActive)->option == "1", text(kColAddress), text(kColSubject),
                         text(kColFormat), text(kColOperator), text(kColValue), text(kColMail));
    }
}

int CAlarmAddressTabPage::Validate()
{
    if (m_typed.Pending() && !TakeTypedAddress()) {
        m_grid->setFocus();
        return 0;
    }
    StoreGrid();
    AlarmStatementModel::Fault fault;
    if (m_model.Validate(&fault))
        return 1;
    // The fault may be on a tab that is not shown, and its row number counts within that tab. With
    // tab 0 shown and a fault in row 4 of tab 2, tab 2 is selected and the grid refilled before
    // row 4 becomes current.
    if (fault.tab != m_model.CurrentTab() && m_model.SelectTab(fault.tab)) {
        FillTabs();
        FillLanguages();
        FillGrid();
    }
    if (fault.row >= 0 && fault.row < m_grid->GetRowCount())
        m_grid->SetCurrentCell(fault.row, kColAddress);
    m_grid->setFocus();
    return 0;
}

// A refused address does not stop the store; the statement keeps the address it had.
void CAlarmAddressTabPage::Store()
{
    if (m_typed.Pending())
        TakeTypedAddress();
    StoreGrid();
    m_model.Apply();
}

// The tab bar has already moved, but the model is still on the former tab. The cells must be
// stored before SelectTab, or the old HMI's rows would be written over the new one's.
void CAlarmAddressTabPage::OnHmiTabChange(int index)
{
    if (m_typed.Pending())
        TakeTypedAddress();
    StoreGrid();
    if (!m_model.SelectTab(index))
        return;
    FillLanguages();
    FillGrid();
}

void CAlarmAddressTabPage::OnLanguageChange(int index)
{
    // The subjects in the grid still belong to the former language and must be kept under it
    // before the switch. Only the Subject column is then rewritten, as the tab and its rows stay
    // the same.
    StoreGrid();
    if (!m_model.SelectLanguage(index))
        return;
    for (int r = 0; r < m_grid->GetRowCount() && r < m_model.RowCount(); ++r)
        m_grid->SetCellText(kColSubject, r, m_model.Row(r).subject);
    m_grid->viewport()->update();
}

void CAlarmAddressTabPage::OnAdd()
{
    StoreGrid();
    // Any result other than kAdded leaves the grid as it is. A new statement comes last, so the
    // cursor goes to the address of the last row.
    if (m_model.Add() != AlarmStatementModel::AddResult::kAdded)
        return;
    FillGrid();
    m_grid->SetCurrentCell(m_model.RowCount() - 1, kColAddress);
    m_host.RefreshMenuBar();
}

void CAlarmAddressTabPage::OnDelete()
{
    const int row = m_grid->GetSelectedRow();
    if (row < 0 || row >= m_model.RowCount())
        return;
    // Storing comes before deleting, because the statements below move up. If row 2 were deleted
    // first, its old cells would be stored into the statement that used to be row 3.
    StoreGrid();
    if (!m_model.Delete(row))
        return;
    FillGrid();
    m_host.RefreshMenuBar();
}

bool CAlarmAddressTabPage::AddressRequest(int row, AddressEntryRequest& request)
{
    if (!m_model.TabHmi())
        return false;
    StoreGrid();
    return m_model.PrepareEdit(row, request);
}

// With D100 in the row and D200 typed, the cell goes back to D100 and is stored so; then the model
// judges D200, and FillRow shows D200 if it was taken or D100 if not. A row that no longer exists
// counts as taken.
bool CAlarmAddressTabPage::TakeTypedAddress()
{
    const int row = m_typed.Take();
    const ALARMSTATEMENT* statement = m_model.Statement(row);
    if (row >= m_grid->GetRowCount() || !statement)
        return true;
    // The row's own address goes back into the cell before the grid's other cells are kept, so a
    // refused text leaves the row as it was.
    const std::string typed = m_grid->GetCell(row, kColAddress)->text;
    m_grid->SetCellText(kColAddress, row, statement->Address);
    StoreGrid();
    const bool taken = m_model.ApplyTypedAddress(row, typed);
    FillRow(row);
    if (!taken)
        m_grid->SetCurrentCell(row, kColAddress);
    return taken;
}

void CAlarmAddressTabPage::OnAddressButton(int row)
{
    if (!m_host.Dialogs().editAddress)
        return;
    // The dialog opens on what was typed.
    if (m_typed.Pending(row))
        TakeTypedAddress();
    AddressEntryRequest request;
    // Nothing is applied when the tab has no HMI, the model cannot prepare the row, or the dialog
    // is cancelled; the tests run in that order, so the dialog opens only on a complete request.
    if (!AddressRequest(row, request) || !m_host.Dialogs().editAddress(this, request))
        return;
    m_model.ApplyAddress(row, request.result, request.word, request.resultController);
    FillRow(row);
    m_host.RefreshMenuBar();
}

void CAlarmAddressTabPage::OnMailButton(int row)
{
    const ALARMSTATEMENT* statement = m_model.Statement(row);
    if (!statement || !m_host.Dialogs().editMail)
        return;
    StoreGrid();
    PageDialogs::MailTexts mail;
    mail.subject = m_grid->GetCell(row, kColSubject)->text;
    // The list of recipients may be shorter than To, Cc and Bcc need; a missing entry opens as an
    // empty field.
    auto notify = [&](int k) {
        return k < static_cast<int>(statement->Notify.size()) ? statement->Notify[static_cast<size_t>(k)] : std::string();
    };
    mail.to = notify(kNotifyTo);
    mail.cc = notify(kNotifyCc);
    mail.bcc = notify(kNotifyBcc);
    mail.message = statement->Message;
    if (!m_host.Dialogs().editMail(this, m_host.AddressBook(), mail))
        return;
    m_model.ApplyMail(row, mail.to, mail.cc, mail.bcc, mail.message);
    FillRow(row);
}

// Changed texts and check marks flag the linkage first, so an edit counts even when its message is
// then used up as an address entry.
void CAlarmAddressTabPage::OnGridNotify(const GridNotification& message)
{
    CADRpc* linkage = m_model.Linkage();
    if ((message.message == GRID_WM_TEXTCHANGED || message.message == GRID_WM_CHECKCHANGED) && linkage) {
        linkage->SetModified(1);
        m_host.RefreshMenuBar();
    }
    if (m_typed.Note(message, kColAddress)) {
        TakeTypedAddress();
        return;
    }
    if (message.message != GRID_WM_COMMAND)
        return;
    m_host.RefreshMenuBar();
    const int row = message.row;
    if (!linkage || row < 0 || row >= m_grid->GetRowCount() || row >= m_model.RowCount())
        return;
    if (message.wParam == GRID_BN_CLICKED && message.column == kColAddress)
        OnAddressButton(row);
    else if (message.wParam == GRID_BN_CLICKED && message.column == kColMail)
        OnMailButton(row);
    else if (message.wParam == GRID_CBN_SELCHANGE && message.column == kColFormat) {
        // The stored cells give the model the row as shown, ApplyFormat adapts it to the new
        // format, and FillRow brings in the operators and value range that now apply.
        StoreGrid();
        m_model.ApplyFormat(row, m_grid->GetCell(row, kColFormat)->text);
        FillRow(row);
    }
}
