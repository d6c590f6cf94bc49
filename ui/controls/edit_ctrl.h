// An edit with a child docked in its right margin (CEditCtrl), and the edit whose child is a
// "..." button whose clicks reach the owner as the edit's own (CEditBtn).
#pragma once
#include <QLineEdit>
#include <QPushButton>
#include <functional>

class CEditCtrl : public QLineEdit {
    Q_OBJECT
public:
    explicit CEditCtrl(QWidget* parent = nullptr);

    // Each returns the previous value; ShowButton answers true when nothing changes.
    bool ShowButton(bool show);
    bool IsButtonShown() const { return buttonShown_; }
    int SetButtonWidth(int width);
    int GetButtonWidth() const { return buttonWidth_; }
    QString SetButtonText(const QString& text);
    QString GetButtonText() const { return buttonText_; }
    // The child only while the edit has the focus / the whole edit hides when the focus leaves.
    bool SetAutoHide(bool buttonOnlyWhileFocused, bool hideWhenFocusLost);
    QWidget* Button() const { return button_; }

    // Enter, Esc and Tab are offered to the owner first (EDIT_WM_ENDKEY); a handler answering
    // true takes the key and the edit never sees it. The key codes are 0x0D, 0x1B and 0x09.
    void SetEndKeyHandler(std::function<bool(int key)> handler) { endKeyHandler_ = std::move(handler); }

    void RepositionButton();

protected:
    // Replaces the docked child (the edit owns it).
    void InstallButton(QWidget* button);
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    int buttonWidth_ = 20;
    bool buttonShown_ = true;
    bool hideWhenFocusLost_ = false;
    bool buttonOnlyWhileFocused_ = false;
    QWidget* button_ = nullptr;
    QString buttonText_ = QStringLiteral("...");
    std::function<bool(int)> endKeyHandler_;
};

class CEditBtn : public CEditCtrl {
    Q_OBJECT
public:
    explicit CEditBtn(QWidget* parent = nullptr);
    QPushButton* PushButton() const;

signals:
    // A click of "..." (BN_CLICKED from the edit, as the owner sees it).
    void buttonClicked();
};

// The virtual key of a Qt key for the end keys (0 for any other key).
int EndKeyCode(const QKeyEvent* event);
