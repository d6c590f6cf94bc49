/*
 * Docks a child widget in the right margin of a line edit and keeps its place, visibility and
 * enabled state in step with the edit. RepositionButton turns the shown flag and the width into
 * geometry, and runs after an install, a resize or a change of visibility. Keys that end an edit
 * go to the owner's handler before the line edit acts on them. A derived class swaps in its own
 * child through InstallButton, as CEditBtn does with a push button.
 */
#include "ui/controls/edit_ctrl.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>

#include "ui/controls/grid_cell.h"

// Both Enter keys give one code, and Shift+Tab, which Qt reports as Backtab, gives the code of
// Tab. With 0 the key is not offered to the handler.
int EndKeyCode(const QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return GRID_VK_RETURN;
    case Qt::Key_Escape:
        return GRID_VK_ESCAPE;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return GRID_VK_TAB;
    default:
        return 0;
    }
}

CEditCtrl::CEditCtrl(QWidget* parent)
    : QLineEdit(parent)
{
    setMaxLength(256);
    auto* plain = new QWidget(this);
    plain->setWindowTitle(buttonText_);
    InstallButton(plain);
}

void CEditCtrl::InstallButton(QWidget* button)
{
    // The former child is deleted at once, so a pointer taken earlier from Button() is no longer
    // valid after this.
    delete button_;
    button_ = button;
    // The child never takes the focus, so using it never ends the edit.
    button_->setFocusPolicy(Qt::NoFocus);
    button_->setCursor(Qt::ArrowCursor);
    button_->setEnabled(isEnabled());
    RepositionButton();
}

void CEditCtrl::RepositionButton()
{
    if (!button_)
        return;
    // The text margin equals the child's width, so the text does not run under it; a hidden child
    // gives the space back.
    const int margin = buttonShown_ ? buttonWidth_ : 0;
    setTextMargins(0, 0, margin, 0);
    const QRect client = rect();
    // QRect::right() is left + width - 1, hence the + 1: in an edit 100 wide a child of 20 starts
    // at 99 + 1 - 20 = 80.
    button_->setGeometry(client.right() + 1 - buttonWidth_, client.top(), buttonWidth_, client.height());
    button_->setVisible(buttonShown_);
    update();
}

bool CEditCtrl::ShowButton(bool show)
{
    if (show == buttonShown_)
        return true;
    const bool previous = buttonShown_;
    buttonShown_ = show;
    RepositionButton();
    return previous;
}

int CEditCtrl::SetButtonWidth(int width)
{
    const int previous = buttonWidth_;
    // Only stored here; the child takes the new width at the next RepositionButton.
    buttonWidth_ = width;
    return previous;
}

QString CEditCtrl::SetButtonText(const QString& text)
{
    const QString previous = buttonText_;
    buttonText_ = text;
    // A push button displays the text; any other child just carries it as its window title.
    if (auto* push = qobject_cast<QPushButton*>(button_))
        push->setText(text);
    else if (button_)
        button_->setWindowTitle(text);
    return previous;
}

bool CEditCtrl::SetAutoHide(bool buttonOnlyWhileFocused, bool hideWhenFocusLost)
{
    const bool previous = buttonOnlyWhileFocused_;
    buttonOnlyWhileFocused_ = buttonOnlyWhileFocused;
    hideWhenFocusLost_ = hideWhenFocusLost;
    RepositionButton();
    return previous;
}

bool CEditCtrl::event(QEvent* event)
{
    // Tab must reach the end-key handling instead of moving the focus.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            if (endKeyHandler_ && endKeyHandler_(GRID_VK_TAB))
                return true;
        }
    }
    return QLineEdit::event(event);
}

void CEditCtrl::resizeEvent(QResizeEvent* event)
{
    QLineEdit::resizeEvent(event);
    RepositionButton();
}

void CEditCtrl::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    if (buttonOnlyWhileFocused_)
        ShowButton(true);
    update();
}

void CEditCtrl::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    // The edit's own context menu takes the focus for a moment; that is not leaving the edit.
    if (event->reason() == Qt::PopupFocusReason)
        return;
    // Focus that went to the docked child still counts as being in the edit.
    QWidget* gaining = QApplication::focusWidget();
    if (gaining && gaining == button_)
        return;
    // Hiding the edit takes the child with it, so the child's own flag matters only when the edit
    // stays visible.
    if (hideWhenFocusLost_)
        hide();
    else if (buttonOnlyWhileFocused_)
        ShowButton(false);
}

void CEditCtrl::changeEvent(QEvent* event)
{
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::EnabledChange && button_)
        button_->setEnabled(isEnabled());
}

void CEditCtrl::keyPressEvent(QKeyEvent* event)
{
    const int key = EndKeyCode(event);
    // A handler that answers false lets the key go on to the line edit as usual.
    if (key != 0 && endKeyHandler_ && endKeyHandler_(key)) {
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

CEditBtn::CEditBtn(QWidget* parent)
    : CEditCtrl(parent)
{
    auto* button = new QPushButton(GetButtonText(), this);
    connect(button, &QPushButton::clicked, this, &CEditBtn::buttonClicked);
    // This deletes the plain child that the base constructor installed and docks the push button
    // in its place.
    InstallButton(button);
}

QPushButton* CEditBtn::PushButton() const
{
    return qobject_cast<QPushButton*>(Button());
}
