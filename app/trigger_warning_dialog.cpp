/*
 * Shows a warning that names one HMI and records whether the user wants to see it again. The name
 * must be given through SetText before the dialog is shown, because showEvent builds the text
 * again from the stored name. The caller reads the flag once exec() has returned.
 */
#include "app/trigger_warning_dialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "run/telvium_app.h"
#include "core/text_table.h"
#include "ui/controls/control_fonts.h"

namespace {
constexpr int kTriggerWarningText = 241;
}

CTriggerWarningDialog::CTriggerWarningDialog(const CTelviumApp* app, QWidget* parent)
    : QDialog(parent), m_app(app)
{
    setWindowTitle(QStringLiteral("Telvium"));
    setFont(DialogFont());
    m_text = new QLabel;
    m_text->setWordWrap(true);
    m_box = new QCheckBox(QStringLiteral("Do not show this warning message again."));
    auto* ok = new QPushButton(QStringLiteral("OK"));
    ok->setDefault(true);
    ok->setFixedWidth(90);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    // The flag is the reverse of the tick: ticked gives 0, unticked gives 1 again. The clicked
    // signal does not fire for setChecked(), so ticking the box from code leaves the flag alone.
    connect(m_box, &QCheckBox::clicked, this, [this](bool ticked) { m_showAgain = ticked ? 0 : 1; });
    auto* layout = new QGridLayout(this);
    layout->addWidget(m_text, 0, 0, 1, 2);
    layout->addWidget(m_box, 1, 0);
    layout->addWidget(ok, 1, 1, Qt::AlignRight);
    setMinimumWidth(480);
}

void CTriggerWarningDialog::SetText(const std::string& hmiName)
{
    m_hmiName = hmiName;
    FillText();
}

void CTriggerWarningDialog::FillText()
{
    // Without an app the text is looked up with a null table.
    const std::string format =
        m_app ? m_app->LoadText(kTriggerWarningText) : LoadTextFrom(nullptr, kTriggerWarningText);
    m_text->setText(QString::fromStdString(FormatText(format, {m_hmiName})));
    adjustSize();
}

// The text is made each time the dialog shows, so a language change reaches it.
void CTriggerWarningDialog::showEvent(QShowEvent* event)
{
    FillText();
    QDialog::showEvent(event);
}
