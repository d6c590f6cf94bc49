// CSelectIpAddrDialog: "Select IP Address", the choice between a project's two Ethernet
// addresses; without a selection the chosen address is "0.0.0.1".
#pragma once
#include <QDialog>
#include <string>

class QComboBox;

class CSelectIpAddrDialog : public QDialog {
    Q_OBJECT
public:
    explicit CSelectIpAddrDialog(QWidget* parent = nullptr);

    // The two candidates, given before the dialog is shown.
    void SetAddresses(const std::string& first, const std::string& second);
    const std::string& GetAddress() const { return m_address; }
    QComboBox* Combo() const { return m_combo; }
    void TryOk();

protected:
    void accept() override { TryOk(); }

private:
    QComboBox* m_combo = nullptr;
    std::string m_address;
};
