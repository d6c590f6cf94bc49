/*
 * Builds the auto-save widgets around one array of four spin boxes indexed by part: 0 day, 1 hour,
 * 2 minute, 3 second. The named setters and getters of the two derived dialogs end in Set and Get
 * on that array, where a missing day is a null entry. A change the user makes marks the linkage
 * modified, while a value put in by code does not. CheckPeriod is for the owning page to call
 * before it stores a period.
 */
#include "ui/pages/auto_save_dialogs.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

#include "linkage/ccrpc.h"
#include "platform/ui_hooks.h"

namespace {

// Pale yellow of the dialogs' background and labels.
const QColor kBackground(255, 255, 220);
const char* const kLabels[4] = {"Day:", "Hour:", "Minute:", "Second:"};
const int kHighs[4] = {31, 24, 60, 60};

} // namespace

// Without a day the loop starts at part 1 and m_fields[0] stays null, so code that walks the array
// has to test for null.
CAutoSaveDlgBase::CAutoSaveDlgBase(bool withDay, QWidget* parent) : QWidget(parent)
{
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kBackground);
    setPalette(palette);
    setAutoFillBackground(true);
    m_check = new QCheckBox(QStringLiteral("Auto Save"));
    auto* layout = new QGridLayout(this);
    layout->addWidget(m_check, 0, 0, 1, 2);
    int row = 1;
    for (int part = withDay ? 0 : 1; part < 4; ++part) {
        auto* field = new QSpinBox;
        field->setRange(0, kHighs[part]);
        // Keys reach the spin itself first, and its edit when sent there directly.
        field->installEventFilter(this);
        // The edit is a child the spin box creates itself, so it is looked up by type rather than
        // kept.
        field->findChild<QLineEdit*>()->installEventFilter(this);
        auto* label = new QLabel(QString::fromLatin1(kLabels[part]));
        layout->addWidget(label, row, 0);
        layout->addWidget(field, row, 1);
        ++row;
        // The second is kept but not shown.
        if (part == 3) {
            label->hide();
            field->hide();
        }
        // m_linkage is read when the signal fires, so SetLinkage may come after construction;
        // until then a change marks nothing.
        connect(field, &QSpinBox::valueChanged, this, [this] {
            if (m_linkage)
                m_linkage->SetModified(1);
        });
        m_fields[part] = field;
    }
    // clicked fires for the user's action and not for setChecked, which is why EnableAutoSave
    // calls UpdateControls itself.
    connect(m_check, &QCheckBox::clicked, this, [this] { UpdateControls(); });
    UpdateControls();
}

bool CAutoSaveDlgBase::IsAutoSaveEnabled() const
{
    return m_check->isChecked();
}

void CAutoSaveDlgBase::EnableAutoSave(bool flag)
{
    m_check->setChecked(flag);
    UpdateControls();
}

void CAutoSaveDlgBase::UpdateControls()
{
    for (QSpinBox* field : m_fields)
        if (field)
            field->setEnabled(m_check->isChecked());
}

int CAutoSaveDlgBase::Get(int part) const
{
    return m_fields[part] ? m_fields[part]->value() : 0;
}

void CAutoSaveDlgBase::Set(int part, int value)
{
    if (!m_fields[part])
        return;
    // Filling the fields is not an edit by the user.
    const QSignalBlocker block(m_fields[part]);
    // The spin box clamps to its range, so Get can return another value than was passed: a day of
    // 40 becomes 31.
    m_fields[part]->setValue(value);
}

AutoSaveTime CAutoSaveDlgBase::Value() const
{
    return AutoSaveTime{Get(0), Get(1), Get(2), Get(3)};
}

// Returning true swallows the key press before the field sees it; other events pass on to the base
// class.
bool CAutoSaveDlgBase::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && !IsTimeFieldKey(static_cast<QKeyEvent*>(event)->key()))
        return true;
    return QWidget::eventFilter(watched, event);
}

CAutoSaveFixedDlg::CAutoSaveFixedDlg(QWidget* parent) : CAutoSaveDlgBase(false, parent) {}

CAutoSavePeriodDlg::CAutoSavePeriodDlg(QWidget* parent) : CAutoSaveDlgBase(true, parent)
{
    SetMinute(30);
    SetSecond(30);
    EnableAutoSave(true);
}

bool CAutoSavePeriodDlg::CheckPeriod() const
{
    // The period is looked at only while the box is checked, so a zero period passes when auto
    // save is off.
    if (!IsAutoSaveEnabled() || Value().IsValidPeriod())
        return true;
    platform::Ui().ShowMessage("The auto save period must be at least one minute.", "Telvium",
                               platform::kMbOk | platform::kMbIconError);
    return false;
}
