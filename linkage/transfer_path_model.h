// The rules of the "Transfer - Path" dialog without its widgets: the checks of its fields, the
// panel project taken from a file or uploaded from the HMI into a new node, the node's name and
// the history of the last addresses used.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/file_helpers.h"
#include "hmi/hmi.h"

class TransferPathModel {
public:
    static constexpr std::string_view kDefaultIp = "0.0.0.1";
    static constexpr std::string_view kEmptyIpText = "Please input correct IP address.";
    static constexpr std::string_view kMissingFileText = "The select file is not exist";
    // The history keeps this many addresses, oldest first.
    static constexpr size_t kHistoryMax = kDomainLogMax;
    // The node's name holds at most this many characters.
    static constexpr size_t kNameMax = 32;

    enum class Route { kFile, kUpload };
    // What the dialog's fields hold at OK.
    struct Fields {
        Route route = Route::kFile;
        std::string ip;
        uint16_t port = CHmi::kDefaultPort;
        std::string path; // the file route's project file
    };
    // Asks for the HMI's password before an upload: true and the password, false when cancelled.
    using PasswordPrompt = std::function<bool(const std::string& ip, uint16_t port, std::string& password)>;

    // The history from the domain log (empty when there is none).
    void LoadRecentIps();
    const std::deque<std::string>& RecentIps() const { return m_recentIps; }
    // Moves the address to the end of the history (dropping the oldest when a new one makes
    // more than kHistoryMax) and writes the history to the domain log.
    void KeepRecentIp(const std::string& ip);

    const std::string& GetName() const { return m_name; }
    // Keeps at most kNameMax characters.
    void SetName(std::string_view name);

    // OK: checks the fields, uploads (after the password prompt) or takes the file, imports it
    // into a new node named after GetName() and keeps the address. The node, or nullptr when
    // the dialog is to stay open: a field was refused (its message shown), the password prompt
    // was cancelled (nothing shown) or the upload or import failed (their messages shown).
    std::unique_ptr<CHmi> Accept(const Fields& fields, const PasswordPrompt& prompt);

    // The address and port of the last Accept.
    const std::string& GetIPAddress() const { return m_ip; }
    uint16_t GetPort() const { return m_port; }

private:
    std::deque<std::string> m_recentIps;
    std::string m_name{CHmi::kDefaultName};
    std::string m_ip{kDefaultIp};
    uint16_t m_port = CHmi::kDefaultPort;
};
