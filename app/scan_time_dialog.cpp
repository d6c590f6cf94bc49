/*
 * Edits a duration as four spin boxes backed by one ScanTime. SetTime splits milliseconds into
 * that value and the boxes; on OK the boxes are read into a separate value, which replaces the
 * stored one only if it is valid. Until then callers still get the earlier time, also after
 * Cancel.
 */
#include "app/scan_time_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QSpinBox>
#include <QVBoxLayout>

#include "run/telvium_app.h"
#include "core/text_table.h"
#include "platform/ui_hooks.h"

namespace {
constexpr int kScanRangeText = 199;
}

CScanTimeDialog::CScanTimeDialog(const CTelviumApp* app, QWidget* parent) : QDialog(parent), m_app(app)
{
    setWindowTitle(QStringLiteral("Detect Scan Time"));
    auto* form = new QFormLayout;
    const char* labels[] = {"Hour:", "Minute:", "Second:", "Millisecond:"};
    const int highs[] = {24, 60, 60, 900};
    for (int i = 0; i < 4; ++i) {
        m_boxes[i] = new QSpinBox;
        m_boxes[i]->setRange(0, highs[i]);
        form->addRow(QString::fromLatin1(labels[i]), m_boxes[i]);
    }
    // Held down, the millisecond spin speeds up to steps of 100.
    m_boxes[3]->setAccelerated(true);
    m_boxes[3]->setSingleStep(1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    // QDialog::accept is virtual, so the button reaches this class's accept() and through it
    // TryOk.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

void CScanTimeDialog::SetTime(long long ms)
{
    m_time.SetTime(ms);
    const int values[] = {m_time.hours, m_time.minutes, m_time.seconds, m_time.milliseconds};
    for (int i = 0; i < 4; ++i)
        m_boxes[i]->setValue(values[i]);
}

bool CScanTimeDialog::TryOk()
{
    ScanTime typed;
    typed.hours = m_boxes[0]->value();
    typed.minutes = m_boxes[1]->value();
    typed.seconds = m_boxes[2]->value();
    typed.milliseconds = m_boxes[3]->value();
    if (!typed.IsValid()) {
        // The application pointer may be null, its default; the text is then looked up without it.
        const std::string text = m_app ? m_app->LoadText(kScanRangeText) : LoadTextFrom(nullptr, kScanRangeText);
        platform::Ui().ShowMessage(text, "Telvium", platform::kMbOk | platform::kMbIconError);
        return false;
    }
    m_time = typed;
    // The qualified name is needed: a plain accept() is the override, which would call TryOk again
    // without end.
    QDialog::accept();
    return true;
}
