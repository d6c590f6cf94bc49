/*
 * Two dialogs edit the mail texts of an alarm statement, both built on the same three rows of
 * button and edit for To, CC and BCC. The settings dialog is filled by SetTexts and read back by
 * Texts. Any of its list buttons opens the picker on a copy of the three lists as typed, and the
 * copy comes back only when the picker ends with OK. Inside the picker a button appends the
 * selected name to its own list. The arrays of buttons and edits share one index, the kNotify
 * constants, so labels, edits and lists have to keep the same order.
 */
#include "ui/pages/alarm_mail_dialogs.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "ui/pages/alarm_statement_model.h"

namespace {

// The position in this array is the list index: entry k labels the button whose edit is edits[k],
// which the getters reach through kNotifyTo, kNotifyCc and kNotifyBcc.
const char* const kListButtons[3] = {"Mail To ...", "Carbon Copy ...", "Blind Carbon Copy ..."};

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

// The To, CC and BCC rows of a group: each list's button beside its edit.
QGridLayout* ReceiverRows(QGroupBox* group, QPushButton* (&pick)[3], QLineEdit* (&edits)[3])
{
    // The rows fill grid rows 0 to 2 and the caller's own member arrays. The layout belongs to the
    // group and is returned so that a caller can go on adding at row 3.
    auto* grid = new QGridLayout(group);
    for (int k = 0; k < 3; ++k) {
        pick[k] = new QPushButton(QString::fromLatin1(kListButtons[k]), group);
        edits[k] = new QLineEdit(group);
        grid->addWidget(pick[k], k, 0);
        grid->addWidget(edits[k], k, 1);
    }
    return grid;
}

} // namespace

// ---- The picker ---------------------------------------------------------------------------------

CAlarmMailSelectDialog::CAlarmMailSelectDialog(const std::vector<AddressBookEntry>& book, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Address Book"));
    m_list = new QTreeWidget(this);
    m_list->setColumnCount(2);
    m_list->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("E-Mail Address")});
    m_list->setRootIsDecorated(false);
    m_list->setAllColumnsShowFocus(true);
    m_list->setColumnWidth(0, 160);
    m_list->setColumnWidth(1, 250);
    m_list->setStyleSheet(QStringLiteral("QTreeWidget { color: #400040; background: #E8E6DC; }"));
    // Building an item with the tree as parent also inserts it, and the tree then owns it. The
    // texts are copied here, so the book need not outlive the constructor.
    for (const AddressBookEntry& entry : book)
        new QTreeWidgetItem(m_list, {Q(entry.name), Q(entry.address)});

    auto* group = new QGroupBox(QStringLiteral(" Receiver "), this);
    ReceiverRows(group, m_pick, m_edits);
    for (int k = 0; k < 3; ++k)
        connect(m_pick[k], &QPushButton::clicked, this, [this, k] { OnPick(k); });
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list, 1);
    layout->addWidget(group);
    layout->addWidget(buttons);
    resize(460, 360);
}

void CAlarmMailSelectDialog::SetLists(const std::string& to, const std::string& cc, const std::string& bcc)
{
    m_edits[kNotifyTo]->setText(Q(to));
    m_edits[kNotifyCc]->setText(Q(cc));
    m_edits[kNotifyBcc]->setText(Q(bcc));
}

std::string CAlarmMailSelectDialog::GetMailTo() const
{
    return m_edits[kNotifyTo]->text().toStdString();
}

std::string CAlarmMailSelectDialog::GetCarbonCopy() const
{
    return m_edits[kNotifyCc]->text().toStdString();
}

std::string CAlarmMailSelectDialog::GetBlindCarbonCopy() const
{
    return m_edits[kNotifyBcc]->text().toStdString();
}

void CAlarmMailSelectDialog::OnPick(int list)
{
    const QTreeWidgetItem* item = m_list->currentItem();
    // A tree can have a current item that is not selected, for example after it merely gained the
    // focus, so both are asked for. The range check comes before list is used as an index into
    // m_edits.
    if (list < 0 || list > 2 || !item || !item->isSelected())
        return;
    QLineEdit* edit = m_edits[list];
    // What is added is column 0, the name, not the e-mail address. It goes onto the text as it
    // stands in the edit, so anything typed by hand is taken along.
    edit->setText(Q(AppendReceiver(edit->text().toStdString(), item->text(0).toStdString())));
}

// ---- The mail dialog ----------------------------------------------------------------------------

CAlarmMailSettingDialog::CAlarmMailSettingDialog(std::vector<AddressBookEntry> book, QWidget* parent)
    : QDialog(parent), m_book(std::move(book))
{
    setWindowTitle(QStringLiteral("Mail Information"));
    // The default runner shows the picker modally. SetPickerRunner replaces it, so OnPickReceivers
    // can run without a window waiting for input.
    m_runPicker = [](CAlarmMailSelectDialog& picker) { return picker.exec() == QDialog::Accepted; };
    auto* group = new QGroupBox(this);
    QGridLayout* grid = ReceiverRows(group, m_pick, m_edits);
    // The three buttons do the same thing: the picker shows all the lists at once, so the button
    // pressed is not passed on.
    for (QPushButton* pick : m_pick)
        connect(pick, &QPushButton::clicked, this, [this] { OnPickReceivers(); });
    // Rows 0 to 2 are taken by ReceiverRows, so the subject goes to row 3 and the message to row
    // 4, across both columns and with all the spare height.
    grid->addWidget(new QLabel(QStringLiteral("Subject "), group), 3, 0);
    m_subject = new QLineEdit(group);
    m_subject->setReadOnly(true);
    grid->addWidget(m_subject, 3, 1);
    m_message = new QPlainTextEdit(group);
    m_message->setLineWrapMode(QPlainTextEdit::NoWrap);
    grid->addWidget(m_message, 4, 0, 1, 2);
    grid->setRowStretch(4, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group, 1);
    layout->addWidget(buttons);
    resize(520, 380);
}

void CAlarmMailSettingDialog::SetTexts(const PageDialogs::MailTexts& mail)
{
    // The subject is kept as given beside its read-only edit, and Texts() returns this copy.
    // Reading it from the edit would pass it through QString, where bytes that are not valid UTF-8
    // are replaced.
    m_subjectText = mail.subject;
    m_edits[kNotifyTo]->setText(Q(mail.to));
    m_edits[kNotifyCc]->setText(Q(mail.cc));
    m_edits[kNotifyBcc]->setText(Q(mail.bcc));
    m_subject->setText(Q(mail.subject));
    m_message->setPlainText(Q(mail.message));
}

PageDialogs::MailTexts CAlarmMailSettingDialog::Texts() const
{
    PageDialogs::MailTexts mail;
    mail.subject = m_subjectText;
    mail.to = m_edits[kNotifyTo]->text().toStdString();
    mail.cc = m_edits[kNotifyCc]->text().toStdString();
    mail.bcc = m_edits[kNotifyBcc]->text().toStdString();
    mail.message = m_message->toPlainText().toStdString();
    return mail;
}

void CAlarmMailSettingDialog::OnPickReceivers()
{
    // The picker lives on the stack with this dialog as parent. It is destroyed on return, which
    // also takes it off the parent's child list, so it is not deleted twice.
    CAlarmMailSelectDialog picker(m_book, this);
    picker.SetLists(m_edits[kNotifyTo]->text().toStdString(), m_edits[kNotifyCc]->text().toStdString(),
                    m_edits[kNotifyBcc]->text().toStdString());
    // An empty runner counts as Cancel, since calling an empty std::function would throw. On
    // Cancel the edits stay as they were.
    if (!m_runPicker || !m_runPicker(picker))
        return;
    // All three lists are replaced, not merged, so a name deleted in the picker is gone here too.
    m_edits[kNotifyTo]->setText(Q(picker.GetMailTo()));
    m_edits[kNotifyCc]->setText(Q(picker.GetCarbonCopy()));
    m_edits[kNotifyBcc]->setText(Q(picker.GetBlindCarbonCopy()));
}
