/*
 * Offers two addresses in a drop-down list and keeps the one chosen. SetAddresses fills the list,
 * OK runs TryOk through the overridden accept(), and GetAddress gives the result, which stays
 * empty until the first OK.
 */
#include "app/select_ip_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

CSelectIpAddrDialog::CSelectIpAddrDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Select IP Address"));
    m_combo = new QComboBox;
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Please select a IP Address:")));
    layout->addWidget(m_combo);
    layout->addWidget(buttons);
}

void CSelectIpAddrDialog::SetAddresses(const std::string& first, const std::string& second)
{
    // Without this a second call would add its pair below the earlier one.
    m_combo->clear();
    m_combo->addItem(QString::fromStdString(first));
    m_combo->addItem(QString::fromStdString(second));
    m_combo->setCurrentIndex(0);
}

// An index below 0 means nothing is selected, as when SetAddresses was never called.
void CSelectIpAddrDialog::TryOk()
{
    // The selected text is taken whole: an address is never cut to fit a buffer.
    m_address = m_combo->currentIndex() < 0 ? std::string("0.0.0.1") : m_combo->currentText().toStdString();
    QDialog::accept();
}
