// CHmiDiscovery and DiscoverHmis: finding the HMIs on the local networks with a UDP probe.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

class CUdpSocket;

// One HMI that answered, as the search dialog lists it. Texts are UTF-8, zero-terminated.
struct HMIINFO {
    char localAddress[20];  // the local interface whose socket received the reply
    char hmiAddress[20];    // where the reply came from
    uint16_t word1;
    uint16_t word3;
    uint16_t port;          // the HMI's RPC port; 0 stands for kHmiDefaultRpcPort
    char name[128];
    char model[128];
};

constexpr size_t kHmiProbeSize = 13;
constexpr uint16_t kHmiProbePort = 12346;      // where HMIs listen for the probe
constexpr uint16_t kHmiDiscoveryPort = 12347;  // our side of the search
constexpr uint16_t kHmiDefaultRpcPort = 12348;
constexpr uint32_t kHmiProbeRepeatMs = 3000;
// The longest reply taken; anything longer is not an HMI's answer and is dropped whole.
constexpr size_t kHmiReplyMax = 200;
// The reply's own header, which nothing here reads.
constexpr size_t kHmiReplyHeaderSize = 13;

// "QZMN" and nine zero bytes.
std::array<uint8_t, kHmiProbeSize> HmiDiscoveryProbe();

// Fills the texts and words of `info` from a reply of exactly `reply.size()` bytes. False, with
// `info` untouched, when a length or count points past the end; bytes after word 3 are ignored.
bool ParseHmiReply(std::span<const uint8_t> reply, HMIINFO* info);

// The port to connect to for a record (an announced 0 means the default port).
uint16_t HmiInfoPort(const HMIINFO& info);

// Where the probe goes and where it is sent from. The defaults search every local network;
// tests aim the probe at a loopback address instead, so nothing leaves the machine.
struct HmiDiscoveryOptions {
    std::string target;  // empty: the broadcast address 255.255.255.255
    uint16_t probePort = kHmiProbePort;
    uint16_t localPort = kHmiDiscoveryPort;
    std::vector<std::string> localAddresses;  // empty: every IPv4 address of the host's interfaces
};

// One search: a socket per local address, the probe from each, and the replies gathered into
// records. Open() starts it, Pass() is one round of the polling loop, Close() ends it.
class CHmiDiscovery {
public:
    explicit CHmiDiscovery(HmiDiscoveryOptions options = {});
    ~CHmiDiscovery();
    CHmiDiscovery(const CHmiDiscovery&) = delete;
    CHmiDiscovery& operator=(const CHmiDiscovery&) = delete;

    // Binds a socket per local address and sends the first probes. False when the host has
    // no address to search from.
    bool Open();
    // Sends the probes again once more than kHmiProbeRepeatMs have passed since the last ones,
    // waits at most `waitMs` for a reply, then takes one waiting reply from each socket and
    // appends its record unless one with the same local and HMI address is already in `list`.
    void Pass(std::vector<HMIINFO>& list, int waitMs);
    // Takes every reply already waiting, without probing or waiting: a reply that came in
    // before the search time ran out is not lost.
    void Drain(std::vector<HMIINFO>& list);
    void Close();

    // How often the probes went out, and how many datagrams came back (kept or not).
    int ProbeRounds() const { return probeRounds_; }
    int DatagramsReceived() const { return datagrams_; }

private:
    void SendProbes();
    void TakeReply(CUdpSocket& socket, std::vector<HMIINFO>& list);

    HmiDiscoveryOptions options_;
    std::vector<std::unique_ptr<CUdpSocket>> sockets_;
    uint32_t lastProbeTick_ = 0;
    int probeRounds_ = 0;
    int datagrams_ = 0;
};

// The IPv4 addresses of the interfaces that are up, loopback left out.
std::vector<std::string> LocalIPv4Addresses();

// Searches for `timeoutMs` and appends a record per HMI that answered to `list`; the caller
// owns the records. Blocks for the whole time-out (measured on the tick clock).
void DiscoverHmis(uint32_t timeoutMs, std::vector<HMIINFO>& list, const HmiDiscoveryOptions& options = {});
