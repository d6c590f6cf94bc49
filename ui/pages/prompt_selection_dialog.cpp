/*
 * Lays out a pop-up with two cell-name fields and keeps them in step with a workbook's selection
 * through a timer. PrepareShowing selects the stored range and starts the timer, each tick copies
 * a new selection into the fields, and done stops it. m_typed tells done whether the fields hold
 * text that has yet to be checked and stored.
 */
#include "ui/pages/prompt_selection_dialog.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "linkages/excel/excel_version.h"
#include "linkages/excel/xl_rpc.h"
#include "ui/controls/box_rect_qt.h"
#include "ui/controls/control_fonts.h"

namespace {

// Positions are given in dialog units and converted here, so the layout numbers below are not
// pixels.
void Place(QWidget* widget, int x, int y, int width, int height)
{
    widget->setGeometry(ToQRect(DialogUnitsRect(x, y, width, height)));
}

} // namespace

CPromptSelectionDialog::CPromptSelectionDialog(QWidget* parent) : CPromptPopup(parent)
{
    setFont(DialogFont());
    auto* text = new QLabel(QStringLiteral("Please decide the selection range and then click the close button "), this);
    Place(text, 7, 5, 215, 8);
    auto* range = new QLabel(QStringLiteral("Selection  Range"), this);
    Place(range, 7, 21, 60, 8);
    auto* dash = new QLabel(QStringLiteral("-"), this);
    Place(dash, 118, 21, 8, 8);
    m_first = new QLineEdit(this);
    Place(m_first, 72, 19, 39, 12);
    m_last = new QLineEdit(this);
    Place(m_last, 129, 19, 39, 12);
    // textEdited fires for the user's edits but not for setText, so filling the fields from code
    // leaves m_typed alone.
    for (QLineEdit* edit : {m_first, m_last}) {
        edit->setMaxLength(kMaxCellNameLength);
        // A typed range counts as a selected one; Enter closes the prompt through its default button.
        connect(edit, &QLineEdit::textEdited, this, [this] { m_typed = true; });
    }
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    Place(line, 7, 36, 220, 1);
    m_close = new QPushButton(QStringLiteral("Close"), this);
    Place(m_close, 89, 41, 55, 15);
    m_close->setDefault(true);
    connect(m_close, &QPushButton::clicked, this, &QDialog::accept);
    m_selectionTimer.setInterval(PromptSlide::kTimerMs);
    connect(&m_selectionTimer, &QTimer::timeout, this, &CPromptSelectionDialog::OnSelectionTimer);
}

void CPromptSelectionDialog::SetLinkage(CXLRpc* linkage)
{
    m_watch.SetWorkbook(linkage);
}

QSize CPromptSelectionDialog::PrepareShowing()
{
    m_typed = false;
    if (m_watch.SelectStored()) {
        std::string firstName, lastName;
        m_watch.GetNames(firstName, lastName);
        m_first->setText(QString::fromStdString(firstName));
        m_last->setText(QString::fromStdString(lastName));
    }
    // The timer starts even when nothing could be selected, so a workbook that becomes visible
    // later is still picked up.
    m_selectionTimer.start();
    return QSize(DialogUnitsX(234), DialogUnitsY(63));
}

void CPromptSelectionDialog::OnSelectionTimer()
{
    std::string first, last;
    // Leaving early keeps half-typed text in the fields.
    if (!m_watch.Poll(first, last))
        return;
    m_typed = false;
    m_first->setText(QString::fromStdString(first));
    m_last->setText(QString::fromStdString(last));
}

void CPromptSelectionDialog::done(int result)
{
    // Any other result skips the check, so bad text does not stop the user from cancelling.
    if (result == QDialog::Accepted && m_typed) {
        // A selection made after the typing wins; else the typed names must be cells.
        OnSelectionTimer();
        // The tick above may have cleared m_typed, hence the second test. Typed " b2 " is taken as
        // "B2".
        if (m_typed && !m_watch.TakeTyped(m_first->text().trimmed().toUpper().toStdString(),
                                         m_last->text().trimmed().toUpper().toStdString())) {
            QLineEdit* wrong = m_first;
            int column = 0, row = 0;
            // TakeTyped does not say which name failed, so the first is parsed again; if it is
            // good, the last one is wrong.
            if (XLParseCellName(m_first->text().trimmed().toUpper().toStdString(), column, row) == 1)
                wrong = m_last;
            wrong->setFocus();
            wrong->selectAll();
            // Without the base call the pop-up stays open and the timer keeps running.
            return;
        }
        m_typed = false;
    }
    m_selectionTimer.stop();
    CPromptPopup::done(result);
}
