/*
 * Lets the user choose between a project file on disk and an upload from the HMI, and hands the
 * choice to TransferPathModel. Three replaceable callbacks ask for the password, an address or a
 * file; the constructor supplies the first and last, while the address picker stays empty until it
 * is set. The two radio buttons switch which controls are usable, and the pickers only fill
 * fields. OnOK gathers the fields of the chosen route, and the dialog closes with OK only when the
 * model returns a node, which then waits in m_hmi for the caller.
 */
#include "ui/pages/transfer_path_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "linkage/hmi_project_header.h"
#include "linkage/project.h"
#include "ui/pages/upload_auth_dialog.h"

namespace {

// The length is passed along because a string_view need not end in a zero byte.
QString Q(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string S(const QString& text)
{
    return text.toStdString();
}

// Spaces around the number are ignored; text that is not a number gives port 0.
uint16_t PortOf(const QLineEdit* edit)
{
    return static_cast<uint16_t>(edit->text().trimmed().toUInt());
}

QPushButton* DotsButton(QWidget* parent)
{
    auto* button = new QPushButton(QStringLiteral("..."), parent);
    button->setFixedWidth(32);
    return button;
}

} // namespace

CTransferPathDialog::CTransferPathDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Transfer - Path"));
    // The address is set before exec() because that dialog checks the password on this connection
    // when OK is pressed. The caller's password is written only after an accepted check, so a
    // cancel leaves it as it was.
    m_passwordPrompt = [](QWidget* owner, const std::string& ip, uint16_t port, std::string& password) {
        CUploadAuthDialog dialog(owner);
        dialog.SetConnection(ip, port);
        if (dialog.exec() != QDialog::Accepted)
            return false;
        password = dialog.GetPassword();
        return true;
    };
    // A cancelled file dialog returns an empty string, which OnBrowseFile takes as no choice.
    m_fileChooser = [](QWidget* owner) {
        return S(QFileDialog::getOpenFileName(
            owner, {}, {},
            QStringLiteral("Tovra Operator Panel (*.qzb; *.qzm; *.qzs) (*.qzb *.qzm *.qzs);;All files(*.*) (*)")));
    };

    m_fromFile = new QRadioButton(QStringLiteral("Select a exist  Screen (QZM) file from stroed media."), this);
    m_pathEdit = new QLineEdit(this);
    m_pathEdit->setMaxLength(static_cast<int>(CProject::kMaxPathCharacters));
    m_browse = DotsButton(this);
    m_fileIp = new QComboBox(this);
    m_fileIp->setEditable(true);
    m_fileIpButton = DotsButton(this);
    m_filePort = new QLineEdit(this);
    m_fromHmi = new QRadioButton(QStringLiteral(" Tansfer from Tovra - HMI"), this);
    m_uploadIp = new QComboBox(this);
    m_uploadIp->setEditable(true);
    m_uploadIpButton = DotsButton(this);
    m_uploadPort = new QLineEdit(this);

    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(m_pathEdit);
    pathRow->addWidget(m_browse);
    // The address controls of the file route sit in a widget of their own, so that one
    // setVisible() call hides or shows them with their labels.
    m_fileAddressRow = new QWidget(this);
    auto* fileAddress = new QHBoxLayout(m_fileAddressRow);
    fileAddress->setContentsMargins(0, 0, 0, 0);
    fileAddress->addWidget(new QLabel(QStringLiteral("IP Address"), m_fileAddressRow));
    fileAddress->addWidget(m_fileIp, 1);
    fileAddress->addWidget(m_fileIpButton);
    fileAddress->addWidget(new QLabel(QStringLiteral(":"), m_fileAddressRow));
    fileAddress->addWidget(m_filePort);
    auto* uploadRow = new QHBoxLayout;
    uploadRow->addWidget(m_uploadIp, 1);
    uploadRow->addWidget(m_uploadIpButton);
    uploadRow->addWidget(new QLabel(QStringLiteral(":"), this));
    uploadRow->addWidget(m_uploadPort);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_browse, &QPushButton::clicked, this, [this] { OnBrowseFile(); });
    connect(m_fileIpButton, &QPushButton::clicked, this, [this] { OnSelectFileIp(); });
    connect(m_uploadIpButton, &QPushButton::clicked, this, [this] { OnSelectUploadIp(); });
    // Both radio buttons have the same parent and so exclude each other: choosing the HMI route
    // switches this one off. One connection therefore serves both directions.
    connect(m_fromFile, &QRadioButton::toggled, this, [this](bool on) { on ? OnFromFile() : OnFromHmi(); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Please select the following 2 methods to link :"), this));
    layout->addWidget(m_fromFile);
    layout->addLayout(pathRow);
    layout->addWidget(m_fileAddressRow);
    layout->addWidget(m_fromHmi);
    layout->addLayout(uploadRow);
    layout->addWidget(buttons);

    // The state the dialog opens in: the file route, both address fields with the IP, the
    // recent addresses listed under it, the port in both port fields.
    m_fileIp->setEditText(Q(TransferPathModel::kDefaultIp));
    m_uploadIp->setEditText(Q(TransferPathModel::kDefaultIp));
    // Runs after the default address is in both fields, since it refills the lists but keeps the
    // text it finds there.
    LoadRecentIps();
    m_filePort->setText(QString::number(m_port));
    m_uploadPort->setText(QString::number(m_port));
    // No address picker is set yet; SetAddressPicker() enables the buttons.
    m_fileIpButton->setEnabled(false);
    m_uploadIpButton->setEnabled(false);
    m_fromFile->setChecked(true);
    OnFromFile();
}

// May be called at any time, also with an empty picker to disable the buttons again. The upload
// button also depends on the route, while the file route's button can be enabled regardless,
// because its whole row is hidden on the HMI route.
void CTransferPathDialog::SetAddressPicker(AddressPicker picker)
{
    m_addressPicker = std::move(picker);
    m_fileIpButton->setEnabled(static_cast<bool>(m_addressPicker));
    m_uploadIpButton->setEnabled(static_cast<bool>(m_addressPicker) && m_fromHmi->isChecked());
}

// Refills both lists from the model. Clearing an editable combo box and adding items to it changes
// its edit text, so the text is saved first and put back last; otherwise a typed address would be
// replaced by a listed one.
void CTransferPathDialog::LoadRecentIps()
{
    m_model.LoadRecentIps();
    for (QComboBox* combo : {m_fileIp, m_uploadIp}) {
        const QString text = combo->currentText();
        combo->clear();
        for (const std::string& ip : m_model.RecentIps())
            combo->addItem(Q(ip));
        combo->setEditText(text);
    }
}

// The upload controls stay visible but disabled, and the file's address row is shown. Texts are
// left alone, so changing route and back loses nothing typed.
void CTransferPathDialog::OnFromFile()
{
    m_pathEdit->setEnabled(true);
    m_browse->setEnabled(true);
    m_fileAddressRow->setVisible(true);
    m_uploadIp->setEnabled(false);
    m_uploadIpButton->setEnabled(false);
    m_uploadPort->setEnabled(false);
}

// The mirror of OnFromFile(), except that the file's address row is hidden instead of disabled and
// the upload button is enabled only when there is a picker.
void CTransferPathDialog::OnFromHmi()
{
    m_pathEdit->setEnabled(false);
    m_browse->setEnabled(false);
    m_fileAddressRow->setVisible(false);
    m_uploadIp->setEnabled(true);
    m_uploadIpButton->setEnabled(static_cast<bool>(m_addressPicker));
    m_uploadPort->setEnabled(true);
}

// Puts the chosen path in its field and then tries to fill address and port from the project's
// header. A file whose header cannot be read still keeps its path in the field, with address and
// port unchanged.
void CTransferPathDialog::OnBrowseFile()
{
    const std::string path = m_fileChooser ? m_fileChooser(this) : std::string();
    if (path.empty())
        return;
    m_pathEdit->setText(Q(path));
    std::string ip;
    // Starts from the port last picked, not from the text in the port field.
    uint16_t port = m_port;
    if (!ReadHmiProjectInfo(path, ip, port))
        return;
    // The header gives the address with a line feed after it, which an address field cannot use.
    while (!ip.empty() && (ip.back() == '\n' || ip.back() == '\r'))
        ip.pop_back();
    // A header without an address leaves the one already in the field.
    if (!ip.empty())
        m_fileIp->setEditText(Q(ip));
    m_filePort->setText(QString::number(port));
}

// The picker starts from what the upload fields hold and changes local copies, so a cancel leaves
// the fields, the name and m_port untouched. After a choice both recent lists are reloaded before
// the new address is shown.
void CTransferPathDialog::OnSelectUploadIp()
{
    std::string ip = S(m_uploadIp->currentText()), name = m_model.GetName();
    uint16_t port = PortOf(m_uploadPort);
    if (!m_addressPicker || !m_addressPicker(this, ip, name, port))
        return;
    LoadRecentIps();
    m_uploadIp->setEditText(Q(ip));
    m_model.SetName(name);
    m_port = port;
    m_uploadPort->setText(QString::number(port));
}

// Does the same for the file route's fields, without reloading the recent lists. The chosen name
// goes to the model and the port to m_port, which the next browse starts from.
void CTransferPathDialog::OnSelectFileIp()
{
    std::string ip = S(m_fileIp->currentText()), name = m_model.GetName();
    uint16_t port = PortOf(m_filePort);
    if (m_addressPicker && m_addressPicker(this, ip, name, port)) {
        m_fileIp->setEditText(Q(ip));
        m_model.SetName(name);
        m_port = port;
    }
    m_filePort->setText(QString::number(m_port));
}

// Address and port come from the chosen route's controls only; the path is passed along on either
// route, and the model goes by fields.route.
void CTransferPathDialog::OnOK()
{
    TransferPathModel::Fields fields;
    const bool upload = m_fromHmi->isChecked();
    fields.route = upload ? TransferPathModel::Route::kUpload : TransferPathModel::Route::kFile;
    fields.ip = S((upload ? m_uploadIp : m_fileIp)->currentText().trimmed());
    fields.port = PortOf(upload ? m_uploadPort : m_filePort);
    fields.path = S(m_pathEdit->text());
    // The model gets the password through this callback. A missing prompt counts as a cancelled
    // one and answers false.
    m_hmi = m_model.Accept(fields, [this](const std::string& ip, uint16_t port, std::string& password) {
        return m_passwordPrompt && m_passwordPrompt(this, ip, port, password);
    });
    // Without a node the dialog stays open with its fields as they are, so the user can correct
    // them and press OK again.
    if (m_hmi)
        accept();
}
