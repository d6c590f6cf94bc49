/*
 * Implements the grid's multi-line edit, drop list and colour button, which share one habit: when
 * the focus leaves them they run the base handler and then hide. Focus going to a pop-up does not
 * count as leaving. The multi-line edit also caps typed and pasted text, and the drop list paints
 * itself and handles its own keys.
 */
#include "ui/controls/grid_editors.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QStyleOptionButton>

#include "ui/controls/edit_spin.h"

namespace {

// A focus change to a pop-up of the editor itself (its list, a context menu) is not leaving it.
bool LeavesEditor(const QFocusEvent* event)
{
    return event->reason() != Qt::PopupFocusReason;
}

// The drop-down list of a combo box is its own window: the focus moving into it stays inside
// the editor, whatever reason the window system gives.
bool WithinWidget(const QWidget* owner, const QWidget* widget)
{
    // parentWidget() also links a pop-up window to its owner, so the climb from the list reaches
    // the combo box; a null widget gives false.
    for (; widget; widget = widget->parentWidget())
        if (widget == owner)
            return true;
    return false;
}

} // namespace

CGridMultiLineEdit::CGridMultiLineEdit(QWidget* parent)
    : QPlainTextEdit(parent)
{
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Tab leaves the editor instead of adding a tab character to the text.
    setTabChangesFocus(true);
}

void CGridMultiLineEdit::focusOutEvent(QFocusEvent* event)
{
    QPlainTextEdit::focusOutEvent(event);
    if (LeavesEditor(event))
        hide();
}

void CGridMultiLineEdit::keyPressEvent(QKeyEvent* event)
{
    const bool typing = TypedCharacter(event) != 0 || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Typing replaces the selection, so selected characters do not count: with a limit of 254, a
    // full text with 10 selected counts 244 and still takes a key.
    if (typing && toPlainText().size() - textCursor().selectedText().size() >= maxLength_) {
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void CGridMultiLineEdit::insertFromMimeData(const QMimeData* source)
{
    if (!source || !source->hasText())
        return;
    // Pasted text is cut to fit: with 250 characters of which 20 are selected, room is 254 - 230 =
    // 24.
    const qsizetype room = maxLength_ - (toPlainText().size() - textCursor().selectedText().size());
    if (room > 0)
        insertPlainText(source->text().left(room));
}

CGridDropList::CGridDropList(QWidget* parent)
    : QComboBox(parent)
{
}

void CGridDropList::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect area = rect().adjusted(0, 3, 0, -3);
    painter.fillRect(area, Qt::white);
    painter.setPen(palette().color(QPalette::Text));
    painter.drawText(area.adjusted(0, 2, -16, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, currentText().left(259));
    QStyleOptionButton button;
    button.initFrom(this);
    button.rect = QRect(area.right() - 15, area.top(), 16, area.height());
    button.state |= pressed_ ? QStyle::State_Sunken : QStyle::State_Raised;
    style()->drawControl(QStyle::CE_PushButtonBevel, &button, &painter, this);
    painter.setPen(Qt::black);
    // Four rows of 7, 5, 3 and 1 pixels make the down arrow.
    for (int i = 0; i < 4; ++i)
        painter.drawLine(button.rect.left() + 5 + i, area.top() + 6 + i, button.rect.left() + 11 - i, area.top() + 6 + i);
}

void CGridDropList::focusOutEvent(QFocusEvent* event)
{
    QComboBox::focusOutEvent(event);
    // Losing the focus also raises the button, in case no mouse release reached the box.
    pressed_ = false;
    if (LeavesEditor(event) && !WithinWidget(this, QApplication::focusWidget()))
        hide();
}

void CGridDropList::keyPressEvent(QKeyEvent* event)
{
    // Only Left and Right change the choice; other keys belong to the grid.
    if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) {
        const int step = event->key() == Qt::Key_Left ? -1 : 1;
        const int index = currentIndex() + step;
        if (index >= 0 && index < count()) {
            setCurrentIndex(index);
            // setCurrentIndex does not emit activated, so it is emitted by hand to report the
            // choice as a user's.
            emit activated(index);
        }
    }
    event->accept();
}

void CGridDropList::mousePressEvent(QMouseEvent* event)
{
    pressed_ = true;
    update();
    QComboBox::mousePressEvent(event);
}

void CGridDropList::mouseReleaseEvent(QMouseEvent* event)
{
    pressed_ = false;
    update();
    QComboBox::mouseReleaseEvent(event);
}

CGridColorButton::CGridColorButton(QWidget* parent)
    : QPushButton(QStringLiteral("..."), parent)
{
}

void CGridColorButton::focusOutEvent(QFocusEvent* event)
{
    QPushButton::focusOutEvent(event);
    if (LeavesEditor(event))
        hide();
}
