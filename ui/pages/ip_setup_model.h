// The HMI search dialog without its window: the records of the HMIs a search found, the choice
// taken at OK (a found HMI, or an address and port typed in), and the history of the last
// addresses chosen.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

struct HMIINFO;

// One HMI the search found.
struct NEIGHBOR {
    std::string localAddress; // the PC's address the answer came in on
    std::string ipAddress;    // the HMI's address
    std::string name;
    std::string model;
    uint16_t word1 = 0;
    uint16_t word2 = 0;
    uint16_t port = 0;        // 0 stands for the default port
};

class IpSetupModel {
public:
    static constexpr const char* kSelectText = "Please select one IP address";
    static constexpr int kIpText = 113;
    static constexpr const char* kPortText = "Please input a port from 1 to 65535.";
    static constexpr const char* kDefaultIp = "0.0.0.1";
    static constexpr const char* kManualName = "HMI";
    static constexpr uint16_t kDefaultPort = 12348;
    static constexpr uint32_t kSearchMs = 5000;

    // What OK gives back.
    struct Choice {
        std::string ip;
        uint16_t port = kDefaultPort;
        std::string name;
        bool fromSearch = false;
    };

    static std::vector<NEIGHBOR> FromDiscovery(const std::vector<HMIINFO>& answers);
    // The port as the list shows it and OK takes it: 0 is the default port.
    static uint16_t ListPort(const NEIGHBOR& neighbor);
    // A dotted IPv4 address, four numbers of 0..255.
    static bool IsDottedAddress(std::string_view text);

    // OK with the search on: the record of the selected row. Without a row the dialog says so and
    // stays open (false).
    static bool AcceptFound(const std::vector<NEIGHBOR>& found, int row, Choice& choice);
    // OK with the search off: the typed address and port, named "HMI". An address that is not a
    // dotted IPv4 address, or a port outside 1..65535, is refused with a message (false).
    static bool AcceptTyped(const std::string& ip, const std::string& port, Choice& choice,
                            const std::string& ipFaultText);

    // The address history, oldest first.
    void LoadHistory();
    const std::deque<std::string>& History() const { return m_history; }
    // Moves the address to the end (dropping the oldest beyond ten) and writes the history.
    void KeepInHistory(const std::string& ip);

private:
    std::deque<std::string> m_history;
};
