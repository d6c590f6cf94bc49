/*
 * Connects the number rules to widgets: the text lives in the edit, while range, step and spin
 * position live in value_. A press on the spin button emits stepped, StepBy rewrites the text from
 * what is shown at that moment, and spinned then tells the owner. Typed text is filtered key by
 * key but is clamped to the range only when the focus leaves. The letters-and-digits edit uses the
 * same key filter without a number behind it.
 */
#include "ui/controls/edit_spin.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>

char32_t TypedCharacter(const QKeyEvent* event)
{
    // Taken as UCS-4 so that a character outside the basic plane, two units in a QString, is
    // tested as one.
    const QList<uint> characters = event->text().toUcs4();
    if (characters.isEmpty())
        return 0;
    const char32_t c = characters.front();
    // Control characters (shortcuts, Enter, Tab) are keys, not typing.
    return c < 0x20 || c == 0x7F ? 0 : c;
}

CSpinButton::CSpinButton(QWidget* parent)
    : QWidget(parent)
{
}

void CSpinButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const int half = height() / 2;
    // The lower half takes the odd pixel: a height of 21 splits into 10 and 11. mousePressEvent
    // divides at the same height / 2, so the half drawn is the half that reacts.
    const QRect halves[2] = {QRect(0, 0, width(), half), QRect(0, half, width(), height() - half)};
    for (int i = 0; i < 2; ++i) {
        QStyleOptionButton button;
        button.initFrom(this);
        button.rect = halves[i];
        button.state |= (pressed_ == (i == 0 ? 1 : -1)) ? QStyle::State_Sunken : QStyle::State_Raised;
        style()->drawPrimitive(QStyle::PE_PanelButtonBevel, &button, &painter, this);
        QStyleOption arrow;
        arrow.initFrom(this);
        arrow.rect = halves[i].adjusted(3, 1, -3, -1);
        style()->drawPrimitive(i == 0 ? QStyle::PE_IndicatorArrowUp : QStyle::PE_IndicatorArrowDown, &arrow, &painter, this);
    }
}

void CSpinButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The value serves both as the step direction and as the half to draw sunken; 0 means neither.
    // One press makes one step.
    pressed_ = event->position().y() < height() / 2 ? 1 : -1;
    update();
    emit stepped(pressed_);
}

void CSpinButton::mouseReleaseEvent(QMouseEvent*)
{
    pressed_ = 0;
    update();
}

CEditSpin::CEditSpin(QWidget* parent)
    : CEditCtrl(parent)
{
    auto* spin = new CSpinButton(this);
    connect(spin, &CSpinButton::stepped, this, &CEditSpin::StepBy);
    // Replaces the plain child from the base constructor; the edit owns the spin button from here
    // on.
    InstallButton(spin);
    value_.SetRange(0.0, 100.0, 1.0, 0);
}

void CEditSpin::SetRange(double minimum, double maximum, double step, int16_t decimals)
{
    // The shown text is not touched; a number now outside the range is clamped when it is next
    // placed or stepped.
    value_.SetRange(minimum, maximum, step, decimals);
}

void CEditSpin::SetValue(double value)
{
    setText(QString::fromStdString(value_.Place(value)));
}

void CEditSpin::SetValueText(const QString& text)
{
    setText(QString::fromStdString(value_.PlaceText(text.left(512).toStdString())));
}

void CEditSpin::StepBy(int delta)
{
    setText(QString::fromStdString(value_.Click(text().left(512).toStdString(), delta)));
    // The spin button takes no focus itself, so the edit takes it here; leaving the edit later
    // then runs the clamping in focusOutEvent.
    if (!hasFocus())
        setFocus(Qt::OtherFocusReason);
    emit spinned(delta);
}

void CEditSpin::focusOutEvent(QFocusEvent* event)
{
    CEditCtrl::focusOutEvent(event);
    // While the context menu is open the edit is still in use, so a half-typed number is left
    // alone.
    if (event->reason() == Qt::PopupFocusReason)
        return;
    const QString placed = QString::fromStdString(value_.PlaceText(text().left(64).toStdString()));
    // Writing only a changed text keeps the undo history, which setText clears, and avoids a
    // needless textChanged.
    if (placed != text())
        setText(placed);
}

void CEditSpin::keyPressEvent(QKeyEvent* event)
{
    const char32_t c = TypedCharacter(event);
    // Keys that type nothing give 0 and pass on, so the end keys and cursor movement still reach
    // the base class.
    if (c != 0 && !value_.Accepts(c)) {
        event->accept();
        return;
    }
    CEditCtrl::keyPressEvent(event);
}

CEditAlphaCtrl::CEditAlphaCtrl(QWidget* parent)
    : QLineEdit(parent)
{
    setMaxLength(kEditAlphaMaxLength);
    // With the menu policy off and right presses swallowed below, the right button does nothing in
    // this edit.
    setContextMenuPolicy(Qt::NoContextMenu);
}

void CEditAlphaCtrl::keyPressEvent(QKeyEvent* event)
{
    const char32_t c = TypedCharacter(event);
    if (c != 0 && !EditAlphaAccepts(c)) {
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void CEditAlphaCtrl::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    QLineEdit::mousePressEvent(event);
}
