// DiscoveryResponder: simulated HMIs answering the UDP discovery probe.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace hmisim {

// What one simulated HMI says about itself. Texts are UTF-8 and go out in the code page.
struct DiscoveryIdentity {
    std::string model = "hmisim";
    std::string name = "HMI";
    std::string thirdText;
    std::vector<std::string> furtherTexts;
    uint16_t word1 = 0;
    uint16_t port = 12348;  // the RPC port announced; 0 means the default one
    uint16_t word3 = 0;
    // The address the reply comes from; empty: the probe socket itself.
    std::string address;
    // When not empty, sent instead of the encoded reply (damaged replies for tests).
    std::vector<uint8_t> rawReply;
};

// The reply datagram: the answer header, model, name, third text, the count and the further
// texts (each behind a length byte, cut to 255 bytes), then word 1, the port and word 3
// (16-bit little-endian).
std::vector<uint8_t> EncodeDiscoveryReply(const DiscoveryIdentity& identity);

// Listens for probes on one UDP socket and has every simulated HMI answer each probe from a
// socket of its own. One socket takes the probe because a datagram to a unicast address
// reaches only one socket; the HMIs still answer from their own addresses (127.0.0.2, ...),
// so the prober sees several HMIs as on a real network.
class DiscoveryResponder {
public:
    DiscoveryResponder() = default;
    ~DiscoveryResponder();
    DiscoveryResponder(const DiscoveryResponder&) = delete;
    DiscoveryResponder& operator=(const DiscoveryResponder&) = delete;

    // Adds an HMI; false when its reply socket cannot be bound. Call before Start().
    bool AddHmi(const DiscoveryIdentity& identity);
    // Listens for probes on the address (0.0.0.0 to take broadcasts) and port (0 picks a free
    // one; Port() tells which). Without an HMI added, one with the default identity answers.
    bool Start(uint16_t port, const std::string& address = "127.0.0.1");
    void Stop();
    uint16_t Port() const { return port_; }

    // Probes seen so far; a probe counts once every HMI has answered it.
    size_t Probes() const;
    // The bytes of the last probe seen.
    std::vector<uint8_t> LastProbe() const;
    // True once at least `count` probes have been answered (waits on real time).
    bool WaitForProbes(size_t count, uint32_t timeoutMs) const;
    // Waits until `count` probes have been answered (their replies sent).
    bool WaitForAnswers(size_t count, uint32_t timeoutMs) const;

private:
    struct Hmi {
        DiscoveryIdentity identity;
        int fd = -1;
    };
    void Serve();

    std::vector<Hmi> hmis_;
    int probeFd_ = -1;
    int wakePipe_[2] = {-1, -1};
    uint16_t port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    size_t probes_ = 0;
    size_t answered_ = 0;
    std::vector<uint8_t> lastProbe_;
};

} // namespace hmisim
