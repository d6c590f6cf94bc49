/*
 * Mail server settings and the address book are edited in widgets, with AlarmSettingModel holding
 * the values between them and the linkage. Load goes from host and linkage through the model to
 * the widgets, and Collect brings the widgets back into the model. Collect has to run before
 * anything that checks, stores or rebuilds, because FillGrid draws the grid anew from the model.
 * User edits mark the linkage modified as they happen, but the values are written only by Store,
 * which also hands the book to the host.
 */
#include "ui/pages/alarm_setting_tab_page.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "linkages/alarm/ad_rpc.h"
#include "ui/controls/grid_ctrl.h"
#include "ui/pages/page_host.h"
#include "ui/pages/page_parts.h"

// The text source keeps a reference to host, as m_host does, so the host has to outlive the page.
CAlarmSettingTabPage::CAlarmSettingTabPage(PageHost& host, QWidget* parent)
    : QWidget(parent), m_host(host), m_model([&host](int id) { return host.LoadText(id); })
{
    setObjectName(QStringLiteral("MailServerPage"));
    auto* serverGroup = new QGroupBox(QStringLiteral(" Mail Server "), this);
    m_server = new QLineEdit(serverGroup);
    m_server->setMaxLength(AlarmSettingModel::kServerMax);
    m_port = new QSpinBox(serverGroup);
    m_port->setRange(0, AlarmSettingModel::kPortMax);
    auto* serverForm = new QFormLayout(serverGroup);
    serverForm->addRow(QStringLiteral("Server Name"), m_server);
    serverForm->addRow(QStringLiteral("Port"), m_port);

    auto* authGroup = new QGroupBox(QStringLiteral(" Authorize "), this);
    m_user = new QLineEdit(authGroup);
    m_user->setMaxLength(AlarmSettingModel::kUserMax);
    m_password = new QLineEdit(authGroup);
    m_password->setMaxLength(AlarmSettingModel::kUserMax);
    m_password->setEchoMode(QLineEdit::Password);
    auto* authForm = new QFormLayout(authGroup);
    authForm->addRow(QStringLiteral("User Name"), m_user);
    authForm->addRow(QStringLiteral("Password"), m_password);

    auto* bookGroup = new QGroupBox(QStringLiteral(" Address Book"), this);
    m_grid = new CGridCtrl(bookGroup);
    // The order has to be that of kColNo, kColName and kColAddress, by which FillGrid and Collect
    // reach the cells.
    const GridColumnSpec columns[kColumns] = {
        {"No.", 35, GRIDCELL_ROWHEADER}, {"Name", 150, GRIDCELL_EDIT}, {"E-Mail", 280, GRIDCELL_EDIT}};
    SetGridColumns(*m_grid, columns);
    m_grid->SetRowSelectOnReadOnly(true);
    m_add = new QPushButton(QStringLiteral("+"), bookGroup);
    m_remove = new QPushButton(QStringLiteral("-"), bookGroup);
    for (QPushButton* button : {m_add, m_remove})
        button->setFixedWidth(32);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(m_add);
    buttons->addWidget(m_remove);
    buttons->addStretch(1);
    auto* bookLayout = new QHBoxLayout(bookGroup);
    bookLayout->addWidget(m_grid, 1);
    bookLayout->addLayout(buttons);

    auto* top = new QHBoxLayout;
    top->addWidget(serverGroup, 1);
    top->addWidget(authGroup, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(5, 5, 5, 5);
    layout->addLayout(top);
    layout->addWidget(bookGroup, 1);

    connect(m_add, &QPushButton::clicked, this, [this] { OnAddEntry(); });
    connect(m_remove, &QPushButton::clicked, this, [this] { OnRemoveEntry(); });
    // Runs for changes made by the user: Load sets m_filling while it writes the widgets, and
    // without a linkage there is nothing to mark.
    auto edited = [this] {
        if (!m_filling && m_model.Linkage()) {
            m_model.Linkage()->SetModified(1);
            m_host.RefreshMenuBar();
        }
    };
    for (QLineEdit* edit : {m_server, m_user, m_password})
        connect(edit, &QLineEdit::textEdited, this, edited);
    // Unlike textEdited, which setText does not emit, valueChanged also fires when the program
    // sets the value. For the port, m_filling is what keeps Load from marking the linkage.
    connect(m_port, &QSpinBox::valueChanged, this, edited);
    connect(m_grid, &CGridCtrl::gridNotify, this, [this, edited](const GridNotification& message) {
        if (message.message == GRID_WM_TEXTCHANGED)
            edited();
    });
}

void CAlarmSettingTabPage::SetLinkage(CCRpc* linkage)
{
    // A linkage of another kind becomes null. Edits then mark nothing and Apply does nothing, but
    // Store still hands over the book.
    m_model.SetLinkage(dynamic_cast<CADRpc*>(linkage));
}

void CAlarmSettingTabPage::Load(bool /*refresh*/)
{
    // The book is the application's: another alarm linkage's page may have stored it since.
    m_model.Load(m_host.AddressBook());
    m_filling = true;
    m_server->setText(QString::fromStdString(m_model.server));
    // The spin box clamps to its range, so a stored port of 70000 would show as 65535, and the
    // next Collect would take that into the model.
    m_port->setValue(m_model.port);
    m_user->setText(QString::fromStdString(m_model.user));
    m_password->setText(QString::fromStdString(m_model.password));
    m_filling = false;
    FillGrid();
}

void CAlarmSettingTabPage::FillGrid()
{
    // The grid is rebuilt whole, so the numbers run from 1 without a gap after a removal, and row
    // i is again book[i].
    m_grid->DeleteAllRows();
    for (size_t i = 0; i < m_model.book.size(); ++i) {
        const int r = static_cast<int>(i);
        m_grid->AppendRow();
        m_grid->SetCellText(kColNo, r, std::to_string(i + 1));
        m_grid->SetCellText(kColName, r, m_model.book[i].name);
        m_grid->SetCellText(kColAddress, r, m_model.book[i].address);
    }
    m_grid->FitColumns();
}

void CAlarmSettingTabPage::Collect()
{
    m_model.server = m_server->text().toStdString();
    m_model.port = m_port->value();
    m_model.user = m_user->text().toStdString();
    m_model.password = m_password->text().toStdString();
    // Pairs row i with book[i] and stops at the shorter of the two. It is right only while grid
    // and book have the same order, so it has to run before the book changes.
    for (size_t i = 0; i < m_model.book.size() && static_cast<int>(i) < m_grid->GetRowCount(); ++i) {
        m_model.book[i].name = m_grid->GetCell(static_cast<int>(i), kColName)->text;
        m_model.book[i].address = m_grid->GetCell(static_cast<int>(i), kColAddress)->text;
    }
}

int CAlarmSettingTabPage::Validate()
{
    Collect();
    // The model sets row to -1 for the server and to the book index for an entry, which decides
    // where the focus goes.
    int row = -1;
    if (m_model.Validate(&row))
        return 1;
    if (row < 0) {
        m_server->setFocus();
    } else {
        m_grid->SetCurrentCell(row, kColName);
        m_grid->setFocus();
    }
    return 0;
}

void CAlarmSettingTabPage::Store()
{
    // Collected again, so that Store does not depend on Validate having run just before.
    Collect();
    m_model.Apply();
    m_host.StoreAddressBook(m_model.book);
}

void CAlarmSettingTabPage::OnAddEntry()
{
    // Takes over what was typed first; FillGrid would otherwise replace it with the model's older
    // texts.
    Collect();
    m_model.AddEntry();
    FillGrid();
    m_host.RefreshMenuBar();
}

void CAlarmSettingTabPage::OnRemoveEntry()
{
    const int row = m_grid->GetSelectedRow();
    // Collect comes before the removal, while rows and book still match. With A, B, C and B
    // removed, collecting afterwards would write A, B over A, C, and C would be lost.
    Collect();
    if (!m_model.RemoveEntry(row))
        return;
    FillGrid();
    m_host.RefreshMenuBar();
}
