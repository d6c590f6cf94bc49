// The grid's own in-place editors beside the edit controls: the multi-line edit, the drop list
// and the colour button. Each hides itself when the focus leaves it, as the grid expects.
#pragma once
#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>

class CGridMultiLineEdit : public QPlainTextEdit {
public:
    explicit CGridMultiLineEdit(QWidget* parent = nullptr);
    // Typing stops at this many characters; a longer text put in by the grid stays whole.
    void SetMaxLength(int length) { maxLength_ = length; }
    int MaxLength() const { return maxLength_; }

protected:
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    int maxLength_ = 254;
};

// A drop-down list drawn flat and white with a push-button arrow, as the grid's cells look.
class CGridDropList : public QComboBox {
public:
    explicit CGridDropList(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool pressed_ = false;
};

class CGridColorButton : public QPushButton {
public:
    explicit CGridColorButton(QWidget* parent = nullptr);

protected:
    void focusOutEvent(QFocusEvent* event) override;
};
