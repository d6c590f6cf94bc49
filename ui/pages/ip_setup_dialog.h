// CIPSetupDialog ("IP Address Setup"): picks an HMI's address and port, from the HMIs a search
// of the local networks found or typed in, and keeps the last ten addresses chosen. The search
// runs on a worker thread that touches no widget: its records come back to the dialog's thread
// as a queued call. It searches only when the user asks (the check box, Update) or the caller
// opened it in search mode.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <QDialog>
#include <QTimer>

#include "hmi/hmi_discovery.h"
#include "ui/pages/ip_setup_model.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

class CIPSetupDialog : public QDialog {
    Q_OBJECT
public:
    explicit CIPSetupDialog(QWidget* parent = nullptr);
    // Waits for a search still running (it ends within its search time).
    ~CIPSetupDialog() override;

    // ---- Before the dialog is shown ------------------------------------------------------------
    void SetSelectedIp(const std::string& ip) { m_choice.ip = ip; }
    // Kept in 16 bits.
    void SetPort(int port) { m_choice.port = static_cast<uint16_t>(port); }
    // On: the dialog opens searching.
    void SetSearchMode(bool on) { m_searchMode = on; }
    // Where the probe goes and how long a search lasts; the defaults search every local network
    // for 5 s.
    void SetDiscoveryOptions(const HmiDiscoveryOptions& options) { m_options = options; }
    void SetSearchTime(uint32_t ms) { m_searchMs = ms; }

    // ---- Results, after OK ---------------------------------------------------------------------
    const std::string& GetSelectedIp() const { return m_choice.ip; }
    uint16_t GetPort() const { return m_choice.port; }
    const std::string& GetSelectedName() const { return m_choice.name; }
    // Whether the result came from the list (true) or was typed (false).
    bool GetSearchMode() const { return m_searchMode; }

    // ---- The search ----------------------------------------------------------------------------
    // Starts a search unless one runs; false then.
    bool StartSearch();
    bool IsSearching() const { return m_searching; }
    int GetNeighborCount() const { return static_cast<int>(m_neighbors.size()); }
    const NEIGHBOR* GetNeighbor(int index) const;
    void ClearNeighbors();

    // ---- The handlers of the controls ----------------------------------------------------------
    void OnSearchMode();
    void OnOK();
    // One step of the status animation, as its timer does.
    void OnTimer();
    // Cancel; refused while a search runs.
    void reject() override;

    QTableWidget* SearchList() const { return m_list; }
    QCheckBox* SearchCheck() const { return m_check; }
    QPushButton* UpdateButton() const { return m_update; }
    QComboBox* IpCombo() const { return m_ip; }
    QLineEdit* PortEdit() const { return m_port; }
    QLabel* StatusText() const { return m_status; }
    QPushButton* OkButton() const { return m_ok; }
    QPushButton* CancelButton() const { return m_cancel; }

signals:
    // A search ended and its records are listed.
    void searchFinished(int count);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void Init();
    void EnableControls(bool enable);
    void OnSearchDone(std::vector<NEIGHBOR> found);
    void JoinWorker();

    IpSetupModel m_model;
    IpSetupModel::Choice m_choice{IpSetupModel::kDefaultIp, IpSetupModel::kDefaultPort, {}, false};
    bool m_searchMode = false;
    bool m_initialised = false;
    std::vector<NEIGHBOR> m_neighbors;
    HmiDiscoveryOptions m_options;
    uint32_t m_searchMs = IpSetupModel::kSearchMs;
    std::thread m_worker;
    std::atomic<bool> m_searching{false};
    int m_dots = 1;
    QTimer m_timer;

    QTableWidget* m_list = nullptr;
    QCheckBox* m_check = nullptr;
    QPushButton* m_update = nullptr;
    QComboBox* m_ip = nullptr;
    QLineEdit* m_port = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
};
