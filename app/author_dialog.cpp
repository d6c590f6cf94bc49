/*
 * Collects one password per HMI row and tries them by connecting and logging in before OK may
 * close the dialog. An edit or a toggle of the tick box goes to the model first, and ShowRows then
 * copies the model into the fields, so the model holds what TryOk sends. TryOk walks the rows in
 * order and gives up at the first failure, closing the clients again. QtRunQuestions builds a
 * dialog for each question and turns its result into the answer.
 */
#include "app/author_dialog.h"

#include <cstring>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableWidget>
#include <QVBoxLayout>

#include "run/telvium_app.h"
#include "core/rpc_log.h"
#include "core/text_table.h"
#include "hmi/hmi.h"
#include "platform/text_encoding.h"
#include "platform/ui_hooks.h"
#include "ui/controls/prompt_dialog.h"
#include "ui/pages/translate_rcp_dialog.h"

namespace {

constexpr int kNoResponseText = 206;
constexpr int kPasswordFailText = 119;
constexpr int kPasswordColumn = 3;

bool IsActive(const CCRpc* linkage)
{
    return linkage && linkage->GetActiveFlag() != 0;
}

} // namespace

CAuthorDialog::CAuthorDialog(CTelviumApp& app, QWidget* parent) : QDialog(parent), m_app(app), m_model(app)
{
    setWindowTitle(QStringLiteral("Author"));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    m_grid = new QTableWidget(0, 4);
    m_grid->setHorizontalHeaderLabels(
        {QStringLiteral("No"), QStringLiteral("Linkage"), QStringLiteral("HMI"), QStringLiteral("Password")});
    const int widths[] = {35, 90, 90, 120};
    for (int c = 0; c < 4; ++c)
        m_grid->setColumnWidth(c, widths[c]);
    m_grid->verticalHeader()->hide();
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setMinimumSize(360, 160);
    m_same = new QCheckBox(QStringLiteral("all passwords are the same password under No.1"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    // accept is virtual, so OK arrives in this class's override and runs TryOk; the base version
    // would close without any login.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_grid);
    layout->addWidget(m_same);
    layout->addWidget(buttons);

    m_grid->setRowCount(RowCount());
    for (int r = 0; r < RowCount(); ++r) {
        const AuthorModel::Row& row = m_model.Rows()[static_cast<size_t>(r)];
        m_grid->setItem(r, 0, new QTableWidgetItem(QString::number(r + 1)));
        m_grid->setItem(r, 1, new QTableWidgetItem(QString::fromStdString(row.linkage)));
        m_grid->setItem(r, 2, new QTableWidgetItem(QString::fromStdString(row.hmi)));
        auto* editor = new QLineEdit;
        editor->setEchoMode(QLineEdit::Password);
        editor->setMaxLength(static_cast<int>(CHmi::kPasswordMax));
        m_grid->setCellWidget(r, kPasswordColumn, editor);
        m_editors.push_back(editor);
        // textEdited fires for typing but not for setText, so ShowRows can refill the fields
        // without coming back here. The captured r ties the field to the model row of the same
        // index.
        connect(editor, &QLineEdit::textEdited, this, [this, r](const QString& text) { OnPasswordEdited(r, text); });
    }
    if (RowCount() > 0)
        m_grid->selectRow(0);
    m_same->setChecked(m_model.SameTicked());
    ShowRows();
    // Connected only after setChecked above, which would otherwise send the model its own state
    // back through SetSame.
    connect(m_same, &QCheckBox::toggled, this, &CAuthorDialog::OnSamePassword);
}

const std::string* CAuthorDialog::GetRowPassword(int row) const
{
    return row >= 0 && row < RowCount() ? &m_model.Rows()[static_cast<size_t>(row)].password : nullptr;
}

QLineEdit* CAuthorDialog::PasswordEdit(int row) const
{
    return row >= 0 && row < RowCount() ? m_editors[static_cast<size_t>(row)] : nullptr;
}

void CAuthorDialog::SetRowPassword(int row, const std::string& text)
{
    if (row < 0 || row >= RowCount() || m_editors[static_cast<size_t>(row)]->isReadOnly())
        return;
    m_editors[static_cast<size_t>(row)]->setText(QString::fromStdString(text));
    // setText does not emit textEdited, so the model has to be told here.
    OnPasswordEdited(row, QString::fromStdString(text));
}

void CAuthorDialog::OnPasswordEdited(int row, const QString& text)
{
    m_model.EditPassword(row, text.toStdString());
    ShowRows();
}

void CAuthorDialog::OnSamePassword(bool ticked)
{
    m_model.SetSame(ticked);
    ShowRows();
}

void CAuthorDialog::ShowRows()
{
    for (int r = 0; r < RowCount(); ++r) {
        QLineEdit* editor = m_editors[static_cast<size_t>(r)];
        const QString text = QString::fromStdString(m_model.Rows()[static_cast<size_t>(r)].password);
        // setText moves the caret to the end: only a field whose text changed is set.
        if (editor->text() != text)
            editor->setText(text);
        editor->setReadOnly(!m_model.RowEditable(r));
    }
}

void CAuthorDialog::CloseAllHmis()
{
    // Covers each HMI of the active linkages, including ones this attempt never reached. Inactive
    // linkages are passed over, as TryOk opens nothing on them.
    for (int l = 0; l < m_app.GetLinkageCount(); ++l) {
        CCRpc* linkage = m_app.GetLinkage(l);
        if (!IsActive(linkage))
            continue;
        for (int h = 0; h < linkage->GetHmiCount(); ++h)
            linkage->GetHmi(h)->GetRpcClient().Close();
    }
}

bool CAuthorDialog::TryOk()
{
    platform::WaitCursor wait;
    for (const AuthorModel::Row& row : m_model.Rows()) {
        CCRpc* linkage = m_app.FindLinkageByName(row.linkage);
        // A row whose linkage is missing or inactive, or whose HMI is missing or not enabled to
        // connect, is skipped and does not count as a failure. If that holds for every row, the
        // dialog is accepted without any login.
        if (!IsActive(linkage))
            continue;
        CHmi* hmi = linkage->FindHmi(row.hmi);
        if (!hmi || hmi->GetEnableConnect() != 1)
            continue;
        const std::string ip = hmi->GetIPAddress();
        const std::string port = std::to_string(hmi->GetPort());
        if (hmi->GetRpcClient().Connect(hmi->GetPort(), ip.c_str()) != 1) {
            // The box blames the wire; the log keeps the system's own reason (refused, timed
            // out, out of file descriptors) for whoever looks into it. Written after the close,
            // which frees the descriptors the log file needs when they ran out.
            const int error = CSocketObject::LastError();
            // The error is read before this call, because closing sockets can overwrite it.
            CloseAllHmis();
            WriteRpcLog("Connect to HMI [" + row.hmi + "][" + ip + ":" + port + "] failed: " +
                        (error ? std::strerror(error) : "no reason given"));
            platform::Ui().ShowMessage(FormatText(m_app.LoadText(kNoResponseText), {row.hmi, ip, port}), "Telvium",
                                       platform::kMbIconError);
            return false;
        }
        // Success is 0 here but 1 for Connect above, so the two tests cannot be written alike.
        if (hmi->GetRpcClient().Login(row.password) != 0) {
            CloseAllHmis();
            platform::Ui().ShowMessage(FormatText(m_app.LoadText(kPasswordFailText), {row.hmi, ip, port}), "Telvium",
                                       platform::kMbIconError | platform::kMbTopmost);
            return false;
        }
        // Stored as soon as this HMI accepts it: if row 1 logs in and row 2 fails, the first HMI
        // keeps its new password although its client is closed again.
        hmi->SetPassword(row.password);
    }
    m_model.Accepted();
    // The base version is named because the override would call TryOk again without end.
    QDialog::accept();
    return true;
}

void CAuthorDialog::accept()
{
    TryOk();
}

bool QtRunQuestions::AskHmiPasswords(const std::vector<CHmi*>& /*hmis*/)
{
    // The dialog finds the HMIs itself: it needs each one's linkage for its rows.
    CAuthorDialog dialog(m_app, m_parent);
    // TryOk runs before the dialog is shown; when it fails, its message has been shown and exec
    // below lets the user correct the passwords and retry.
    if (m_app.GetAutorun() == 1 && dialog.TryOk())
        return true;
    return dialog.exec() == QDialog::Accepted;
}

int QtRunQuestions::ShowPromptPopup(const std::string& title, const std::string& text, bool again)
{
    CPromptDialog dialog(m_parent);
    dialog.SetTitle(title);
    dialog.SetMessage(text, again ? 1 : 0);
    if (again)
        dialog.SetTextColor(CPromptDialog::kAgainTextColor);
    return dialog.exec() == QDialog::Accepted ? platform::kIdOk : platform::kIdCancel;
}

bool QtRunQuestions::ShowRecipeTranslation(CCRpc& /*linkage*/)
{
    // All linkages are handed over, not just the one asked about, without filtering by kind or
    // active flag.
    std::vector<CCRpc*> linkages;
    for (int i = 0; i < m_app.GetLinkageCount(); ++i)
        linkages.push_back(m_app.GetLinkage(i));
    CTranslateRcpDialog dialog(linkages, m_app.GetCSVSeparator(), m_parent,
                               [this](int id) { return m_app.LoadText(id); });
    return dialog.exec() == QDialog::Accepted;
}
