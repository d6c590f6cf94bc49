// CUploadAuthDialog ("Upload Authorize"): asks for the HMI's password before a project upload
// and checks it on a connection of its own; it closes with OK only for a password the HMI took.
#pragma once
#include <cstdint>
#include <string>

#include <QDialog>

class QLineEdit;
class QPushButton;

class CUploadAuthDialog : public QDialog {
public:
    // The password holds at most this many characters.
    static constexpr int kPasswordMax = 8;

    explicit CUploadAuthDialog(QWidget* parent = nullptr);

    // The HMI to check the password on; before the dialog is shown. The two texts are kept and
    // not used.
    void SetConnection(const std::string& ip, int port, const std::string& text1 = {}, const std::string& text2 = {});
    // The password the HMI accepted (empty before).
    const std::string& GetPassword() const { return m_password; }

    // OK: connects, logs in with the typed password and closes with OK when the HMI took it;
    // otherwise says why and stays open.
    void OnOK();

    QLineEdit* PasswordEdit() const { return m_edit; }
    QPushButton* OkButton() const { return m_ok; }

private:
    std::string m_ip;
    int m_port = 0;
    std::string m_password;
    std::string m_text1, m_text2;
    QLineEdit* m_edit = nullptr;
    QPushButton* m_ok = nullptr;
};
