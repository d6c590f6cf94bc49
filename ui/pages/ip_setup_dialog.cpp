/*
 * Lets the user choose the IP address and port of an HMI, from a list filled by a network search
 * or typed by hand. StartSearch runs the search on a worker thread, which posts its records to the
 * dialog's thread, where OnSearchDone joins the worker and fills the table. From start to result,
 * m_searching blocks a second search, OK and closing, since the worker refers to this dialog. OnOK
 * keeps a choice only when IpSetupModel accepts it.
 */
#include "ui/pages/ip_setup_dialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <system_error>

#include "core/text_table.h"
#include "platform/ui_hooks.h"

namespace {

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

// In the order of the cells that OnSearchDone writes.
constexpr const char* kColumnTitles[] = {"HMI Name", "HMI Model", "IP", "Port"};
constexpr const char* kFinding = "HMI Finding";

} // namespace

CIPSetupDialog::CIPSetupDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("IP Address Setup"));
    m_list = new QTableWidget(0, 4, this);
    m_list->setHorizontalHeaderLabels(
        {kColumnTitles[0], kColumnTitles[1], kColumnTitles[2], kColumnTitles[3]});
    // Whole rows, one at a time, so that in OnOK any selected item tells the chosen row.
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setShowGrid(true);
    m_list->verticalHeader()->hide();
    m_list->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    for (int c = 0; c < 4; ++c)
        m_list->setColumnWidth(c, 100);
    QPalette colours = m_list->palette();
    colours.setColor(QPalette::Text, QColor(0x40, 0x00, 0x40));
    colours.setColor(QPalette::Base, QColor(0xE8, 0xE6, 0xDC));
    m_list->setPalette(colours);
    m_list->setMinimumSize(420, 160);

    m_check = new QCheckBox(QStringLiteral("Search IP in Ethernet"), this);
    m_update = new QPushButton(QStringLiteral("Update"), this);
    m_ip = new QComboBox(this);
    m_ip->setEditable(true);
    // Text typed here does not join the list by itself; addresses are remembered through
    // KeepInHistory in OnOK.
    m_ip->setInsertPolicy(QComboBox::NoInsert);
    m_port = new QLineEdit(this);
    // Five characters are enough for the highest port, 65535.
    m_port->setMaxLength(5);
    m_status = new QLabel(this);
    m_status->setMinimumWidth(160);

    auto* buttons = new QDialogButtonBox(this);
    m_ok = buttons->addButton(QDialogButtonBox::Ok);
    m_cancel = buttons->addButton(QDialogButtonBox::Cancel);
    // OK does not accept the dialog directly: OnOK checks the choice first and calls accept
    // itself.
    connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { reject(); });
    // clicked comes only from the user, so the setChecked in Init does not start a search through
    // here.
    connect(m_check, &QCheckBox::clicked, this, [this] { OnSearchMode(); });
    connect(m_update, &QPushButton::clicked, this, [this] { OnSearchMode(); });
    connect(&m_timer, &QTimer::timeout, this, [this] { OnTimer(); });

    auto* searchRow = new QHBoxLayout;
    searchRow->addWidget(m_check);
    searchRow->addStretch();
    searchRow->addWidget(m_status);
    searchRow->addWidget(m_update);
    auto* manual = new QGridLayout;
    manual->addWidget(new QLabel(QStringLiteral("IP :"), this), 0, 0);
    manual->addWidget(m_ip, 0, 1);
    manual->addWidget(new QLabel(QStringLiteral("Port :"), this), 0, 2);
    manual->addWidget(m_port, 0, 3);
    manual->setColumnStretch(1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(searchRow);
    layout->addWidget(m_list);
    layout->addLayout(manual);
    layout->addWidget(buttons);
}

// Waits for a running search, as destroying a std::thread that was not joined ends the program. A
// result still queued is dropped with the dialog, so the wait cursor is taken back here instead of
// in OnSearchDone.
CIPSetupDialog::~CIPSetupDialog()
{
    const bool searching = m_searching;
    JoinWorker();
    if (searching)
        platform::Ui().SetWaitCursor(false);
}

// Can be called at any time: with no thread, or one already joined, it does nothing.
void CIPSetupDialog::JoinWorker()
{
    if (m_worker.joinable())
        m_worker.join();
}

void CIPSetupDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A dialog can be shown more than once, but the history must be added and the first search
    // started only once.
    if (!m_initialised)
        Init();
}

void CIPSetupDialog::Init()
{
    m_initialised = true;
    m_ip->setEditText(Q(m_choice.ip));
    m_model.LoadHistory();
    std::vector<std::string> history(m_model.History().begin(), m_model.History().end());
    // Sorted as text, so a part of 10 comes before a part of 9.
    std::sort(history.begin(), history.end());
    for (const std::string& ip : history)
        m_ip->addItem(Q(ip));
    // Set again because the first item added to an empty combo box becomes current and replaces
    // the edit text.
    m_ip->setEditText(Q(m_choice.ip));
    m_port->setText(QString::number(m_choice.port));
    m_check->setChecked(m_searchMode);
    m_ip->setEnabled(!m_searchMode);
    m_list->setEnabled(m_searchMode);
    m_update->setEnabled(m_searchMode);
    if (m_searchMode)
        StartSearch();
}

// The typed address and port are left out; OnSearchMode and Init decide about the address field.
void CIPSetupDialog::EnableControls(bool enable)
{
    for (QWidget* control : std::initializer_list<QWidget*>{m_list, m_update, m_check, m_ok, m_cancel})
        control->setEnabled(enable);
}

// Returns true once the worker runs, and false when a search is already running or no thread could
// be started.
bool CIPSetupDialog::StartSearch()
{
    if (m_searching)
        return false;
    // Assigning to a std::thread that is still joinable ends the program, so an earlier worker is
    // joined first.
    JoinWorker();
    EnableControls(false);
    platform::Ui().SetWaitCursor(true);
    m_status->setText(QString::fromLatin1(kFinding));
    m_dots = 1;
    m_timer.start(1000);
    m_searching = true;
    // The worker gets copies, so it reads no members that the dialog's thread might change.
    const HmiDiscoveryOptions options = m_options;
    const uint32_t ms = m_searchMs;
    try {
        // The worker only searches; what it found is handed to this dialog's thread.
        m_worker = std::thread([this, options, ms] {
            std::vector<HMIINFO> answers;
            DiscoverHmis(ms, answers, options);
            std::vector<NEIGHBOR> found = IpSetupModel::FromDiscovery(answers);
            // Widgets may be touched only on their own thread, so the result is queued to it. The
            // lambda is mutable so that the records can be moved on instead of copied.
            QMetaObject::invokeMethod(
                this, [this, found = std::move(found)]() mutable { OnSearchDone(std::move(found)); },
                Qt::QueuedConnection);
        });
    } catch (const std::system_error&) {
        // std::thread throws when no thread can be created. OnSearchDone will then never come, so
        // all that was set above is undone; otherwise the dialog could not be closed.
        m_searching = false;
        m_timer.stop();
        m_status->clear();
        platform::Ui().SetWaitCursor(false);
        EnableControls(true);
        return false;
    }
    return true;
}

void CIPSetupDialog::OnSearchDone(std::vector<NEIGHBOR> found)
{
    // Posting the result was the worker's last step, so this wait is short.
    JoinWorker();
    m_timer.stop();
    m_neighbors = std::move(found);
    m_list->setRowCount(0);
    // Table row n must stay record n, because OnOK passes the selected row as an index into
    // m_neighbors.
    for (const NEIGHBOR& neighbor : m_neighbors) {
        const int row = m_list->rowCount();
        m_list->insertRow(row);
        const QString cells[4] = {Q(neighbor.name), Q(neighbor.model), Q(neighbor.ipAddress),
                                  QString::number(IpSetupModel::ListPort(neighbor))};
        for (int c = 0; c < 4; ++c)
            m_list->setItem(row, c, new QTableWidgetItem(cells[c]));
    }
    platform::Ui().SetWaitCursor(false);
    m_status->clear();
    EnableControls(true);
    m_dots = 1;
    // Cleared before the signal, so that a receiver can already start another search or close the
    // dialog.
    m_searching = false;
    emit searchFinished(GetNeighborCount());
}

// Shows the search is alive: one to nine dots, one more each second, then none, as (9 + 1) % 10 is
// 0, and again from one.
void CIPSetupDialog::OnTimer()
{
    m_status->setText(QString::fromLatin1(kFinding) + QString(m_dots, QLatin1Char('.')));
    m_dots = (m_dots + 1) % 10;
}

// Null for an index out of range. The pointer holds only until the next result or ClearNeighbors
// replaces the records.
const NEIGHBOR* CIPSetupDialog::GetNeighbor(int index) const
{
    return index >= 0 && index < GetNeighborCount() ? &m_neighbors[static_cast<size_t>(index)] : nullptr;
}

void CIPSetupDialog::ClearNeighbors()
{
    m_neighbors.clear();
}

// Serves the check box and Update alike: with the box checked, either starts a new search.
// Unchecking empties the table and the records together, so that they keep matching.
void CIPSetupDialog::OnSearchMode()
{
    if (m_searching)
        return;
    const bool on = m_check->isChecked();
    m_ip->setEnabled(!on);
    m_list->setEnabled(on);
    m_update->setEnabled(on);
    if (on) {
        StartSearch();
    } else {
        m_list->setRowCount(0);
        ClearNeighbors();
    }
}

// Takes the selected record or the typed values, depending on the check box. When the model
// refuses them, the dialog stays open and m_choice is unchanged.
void CIPSetupDialog::OnOK()
{
    if (m_searching)
        return;
    IpSetupModel::Choice choice;
    if (m_check->isChecked()) {
        const QList<QTableWidgetItem*> selected = m_list->selectedItems();
        // No selection is passed on as row -1.
        const int row = selected.isEmpty() ? -1 : selected.front()->row();
        if (!IpSetupModel::AcceptFound(m_neighbors, row, choice))
            return;
    } else if (!IpSetupModel::AcceptTyped(m_ip->currentText().trimmed().toStdString(),
                                          m_port->text().trimmed().toStdString(), choice,
                                          std::string(BuiltInText(IpSetupModel::kIpText)))) {
        return;
    }
    m_choice = choice;
    m_searchMode = choice.fromSearch;
    // Found addresses are remembered as well as typed ones.
    m_model.KeepInHistory(m_choice.ip);
    accept();
}

// Escape also ends up here, so disabling the Cancel button alone would not keep the dialog open.
void CIPSetupDialog::reject()
{
    // The search's records come back to this dialog: it stays until they have.
    if (!m_searching)
        QDialog::reject();
}

void CIPSetupDialog::closeEvent(QCloseEvent* event)
{
    // The window's close button comes this way; ignoring the event keeps the dialog open during a
    // search.
    if (m_searching) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}
