// CTriggerWarningDialog: warns that more than three trigger conditions on one HMI may slow it
// down, with a "Do not show this warning message again." box that clears the show-again flag.
#pragma once
#include <QDialog>
#include <string>

class CTelviumApp;
class QCheckBox;
class QLabel;

class CTriggerWarningDialog : public QDialog {
    Q_OBJECT
public:
    explicit CTriggerWarningDialog(const CTelviumApp* app = nullptr, QWidget* parent = nullptr);

    void SetText(const std::string& hmiName);
    // 0 once the box was left ticked; read after the dialog closed.
    int ShowAgain() const { return m_showAgain; }
    QCheckBox* NotAgainBox() const { return m_box; }
    QLabel* WarningLabel() const { return m_text; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FillText();

    const CTelviumApp* m_app;
    int m_showAgain = 1;
    std::string m_hmiName;
    QLabel* m_text = nullptr;
    QCheckBox* m_box = nullptr;
};
