// An edit that holds a number between a minimum and a maximum, with a spin button in its right
// margin that steps it; and the letters-and-digits edit of at most 8 characters.
#pragma once
#include "ui/controls/edit_ctrl.h"
#include "ui/controls/edit_rules.h"

// The up/down button docked in a CEditSpin: the upper half steps up, the lower half down.
class CSpinButton : public QWidget {
    Q_OBJECT
public:
    explicit CSpinButton(QWidget* parent = nullptr);

signals:
    void stepped(int delta);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int pressed_ = 0;
};

class CEditSpin : public CEditCtrl {
    Q_OBJECT
public:
    explicit CEditSpin(QWidget* parent = nullptr);

    void SetRange(double minimum, double maximum, double step, int16_t decimals);
    void GetRange(double& minimum, double& maximum) const { value_.GetRange(minimum, maximum); }
    void SetValue(double value);
    void SetValueText(const QString& text);
    void SetDecimalMode(int mode) { value_.SetDecimalMode(mode); }
    // What one spin click does: delta steps from the shown number.
    void StepBy(int delta);
    const CEditSpinValue& Value() const { return value_; }

signals:
    // After a spin click changed the text (the owner's notification from the spin).
    void spinned(int delta);

protected:
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    CEditSpinValue value_;
};

class CEditAlphaCtrl : public QLineEdit {
    Q_OBJECT
public:
    explicit CEditAlphaCtrl(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
};

// The first character a key press types, or 0 for a key that types nothing printable.
char32_t TypedCharacter(const QKeyEvent* event);
