// CTransferPathDialog ("Transfer - Path"): makes a new HMI node from the panel's own project,
// either a project file on disk or one uploaded from the HMI. It closes with OK only after a
// successful import; the caller then takes the node.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include <QDialog>

#include "hmi/hmi.h"
#include "linkage/transfer_path_model.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QWidget;

class CTransferPathDialog : public QDialog {
public:
    // Asks for the HMI's password before an upload: true and the password, or false when the
    // user cancelled. The default runs the "Upload Authorize" dialog.
    using PasswordPrompt = std::function<bool(QWidget* parent, const std::string& ip, uint16_t port, std::string& password)>;
    // Picks an HMI address (the HMI search dialog): true with the address, name and port chosen.
    // Without one the "..." buttons of the address fields are disabled.
    using AddressPicker = std::function<bool(QWidget* parent, std::string& ip, std::string& name, uint16_t& port)>;
    // Picks a panel project file: its path, or empty when cancelled. The default is the file dialog.
    using FileChooser = std::function<std::string(QWidget* parent)>;

    explicit CTransferPathDialog(QWidget* parent = nullptr);

    void SetPasswordPrompt(PasswordPrompt prompt) { m_passwordPrompt = std::move(prompt); }
    void SetAddressPicker(AddressPicker picker);
    void SetFileChooser(FileChooser chooser) { m_fileChooser = std::move(chooser); }

    // ---- Results, after OK ---------------------------------------------------------------------
    // The new node; the caller owns it from then on.
    std::unique_ptr<CHmi> TakeHmi() { return std::move(m_hmi); }
    CHmi* GetHmi() const { return m_hmi.get(); }
    const std::string& GetHmiName() const { return m_model.GetName(); }
    const std::string& GetIPAddress() const { return m_model.GetIPAddress(); }
    uint16_t GetPort() const { return m_model.GetPort(); }
    const std::deque<std::string>& RecentIps() const { return m_model.RecentIps(); }

    // ---- The handlers of the controls ----------------------------------------------------------
    void OnBrowseFile();
    void OnSelectUploadIp();
    void OnSelectFileIp();
    void OnFromFile();
    void OnFromHmi();
    void OnOK();

    // The controls, for the node page's tests.
    QRadioButton* FileRoute() const { return m_fromFile; }
    QRadioButton* HmiRoute() const { return m_fromHmi; }
    QLineEdit* PathEdit() const { return m_pathEdit; }
    QComboBox* FileIpCombo() const { return m_fileIp; }
    QComboBox* UploadIpCombo() const { return m_uploadIp; }
    QLineEdit* FilePortEdit() const { return m_filePort; }
    QLineEdit* UploadPortEdit() const { return m_uploadPort; }

private:
    void LoadRecentIps();

    TransferPathModel m_model;
    uint16_t m_port = CHmi::kDefaultPort; // the port the address dialogs last gave
    std::unique_ptr<CHmi> m_hmi;

    PasswordPrompt m_passwordPrompt;
    AddressPicker m_addressPicker;
    FileChooser m_fileChooser;

    QRadioButton* m_fromFile = nullptr;
    QRadioButton* m_fromHmi = nullptr;
    QLineEdit* m_pathEdit = nullptr;
    QPushButton* m_browse = nullptr;
    QComboBox* m_fileIp = nullptr;
    QPushButton* m_fileIpButton = nullptr;
    QLineEdit* m_filePort = nullptr;
    QComboBox* m_uploadIp = nullptr;
    QPushButton* m_uploadIpButton = nullptr;
    QLineEdit* m_uploadPort = nullptr;
    QWidget* m_fileAddressRow = nullptr;
};
