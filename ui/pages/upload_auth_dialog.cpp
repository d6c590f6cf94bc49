/*
 * Takes a password, tries it on the HMI and keeps it only if it is accepted. SetConnection() must
 * come before OK is pressed, since OnOK() checks against the stored address and port. A failed
 * check shows a message and leaves the dialog open for another try.
 */
#include "ui/pages/upload_auth_dialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "hmi/hmi_project_upload.h"
#include "platform/text_encoding.h"
#include "platform/ui_hooks.h"

CUploadAuthDialog::CUploadAuthDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Upload Authorize"));
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Password : "), this));
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("password"));
    m_edit->setEchoMode(QLineEdit::Password);
    m_edit->setMaxLength(kPasswordMax);
    row->addWidget(m_edit);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_ok = buttons->button(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(buttons);
}

// The port is narrowed to 16 bits when it is used, so it must lie within 0 to 65535.
void CUploadAuthDialog::SetConnection(const std::string& ip, int port, const std::string& text1, const std::string& text2)
{
    m_ip = ip;
    m_port = port;
    m_text1 = text1;
    m_text2 = text2;
}

void CUploadAuthDialog::OnOK()
{
    // The limit of eight counts characters of the typed text, before the conversion to the ANSI
    // code page.
    const std::string password = platform::Utf8ToAnsi(m_edit->text().left(kPasswordMax).toStdString());
    UploadResult result;
    {
        // The block ends the wait cursor before a message box can appear.
        platform::WaitCursor wait;
        result = CheckUploadPassword(m_ip, static_cast<uint16_t>(m_port), password);
    }
    if (result == UploadResult::kConnectFailed) {
        platform::Ui().ShowMessage(std::string(kPasswordConnectFailText), "Telvium", platform::kMbOk);
        return;
    }
    if (result != UploadResult::kOk) {
        platform::Ui().ShowMessage(std::string(kPasswordFailText), "Telvium",
                                   platform::kMbIconError | platform::kMbTopmost);
        return;
    }
    // Stored only after success, so GetPassword() never returns a refused password.
    m_password = password;
    accept();
}
