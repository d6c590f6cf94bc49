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

class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QWidget;

class CTransferPathDialog : public QDialog {
public:
    static constexpr std::string_view kDefaultIp = "0.0.0.1";
    static constexpr std::string_view kEmptyIpText = "Please input correct IP address.";
    static constexpr std::string_view kMissingFileText = "The select file is not exist";
    // The IP history keeps this many entries.
    static constexpr size_t kHistoryMax = 10;
    // The node's name holds at most this many characters.
    static constexpr int kNameMax = 32;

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
    const std::string& GetHmiName() const { return m_name; }
    const std::string& GetIPAddress() const { return m_ip; }
    uint16_t GetPort() const { return m_port; }
    const std::deque<std::string>& RecentIps() const { return m_recentIps; }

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
    void KeepRecentIp();
    bool UploadProject(const std::string& ip, uint16_t port);
    bool Fail(std::string_view text, const char* caption);

    std::string m_ip{kDefaultIp};
    std::deque<std::string> m_recentIps;
    uint16_t m_port = CHmi::kDefaultPort;
    std::string m_path;
    std::string m_name{CHmi::kDefaultName};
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
