// EdgeMonitor: the edge conditions a PC registered on the simulated HMI, and the trigger
// requests sent to the PC's server when a registered bit changes in the simulated memory.
#pragma once
#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hmi/rpc_message.h"

namespace hmisim {

class HmiSimulator;
class SimMemory;

// One registered condition, as its record gave it.
struct EdgeRegistration {
    int connection = 0;
    std::string ownAddress;     // where the PC reached this HMI: its trigger requests come from there
    uint8_t kind = 0;           // 11 rising, 12 falling
    std::string ipText;         // the HMI as the PC names it
    uint16_t hmiPort = 0;
    uint32_t pcAddress = 0;     // IPv4, network byte order
    uint16_t pcPort = 0;
    std::array<uint8_t, kBlockRequestSize> packet{};
    uint32_t token = 0;
    bool level = false;         // the bit when last looked at
};

// What came back from one trigger request.
struct TriggerResult {
    uint32_t command = 0;
    int result = 0;             // the call's result (-1 no connection or no answer in step)
};

class EdgeMonitor {
public:
    explicit EdgeMonitor(SimMemory& memory);
    ~EdgeMonitor();
    EdgeMonitor(const EdgeMonitor&) = delete;
    EdgeMonitor& operator=(const EdgeMonitor&) = delete;

    // Parses the records of a registration message (0x80000017 rising, 0x80000018 falling);
    // false when a record does not hold together (the ones before it stay registered).
    // `ownAddress` is the address the PC reached the HMI at on that connection (may be empty).
    bool Register(int connection, uint32_t command, uint32_t count, const std::vector<uint8_t>& payload,
                  const std::string& ownAddress = {});
    // Forgets what a connection registered (registration start, release).
    void Release(int connection);
    std::vector<EdgeRegistration> Registrations() const;

    // Host-name requests (0x80000017 / 0x80000018) even for an HMI named by a dotted address.
    void SetTriggerByHostName(bool byName);
    // Makes and counts trigger requests without connecting anywhere (each gets result -1): the
    // fuzz target registers conditions whose PC address is whatever its input says.
    void SetKeepTriggersLocal(bool local);
    // Trigger requests that have been sent (answered or not).
    std::vector<TriggerResult> Triggers() const;
    bool WaitForTriggers(size_t count, uint32_t timeoutMs) const;

    // Looks at every registered bit after a change of the memory.
    void OnMemoryChanged();

private:
    struct Pending {
        std::string from;
        std::string address;
        uint16_t port = 0;
        RPCHEADER header;
        std::vector<uint8_t> payload;
    };
    bool LevelOf(const EdgeRegistration& registration) const;
    Pending MakeTrigger(const EdgeRegistration& registration) const;
    void SendLoop();

    SimMemory& memory_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<EdgeRegistration> registrations_;
    bool byHostName_ = false;
    bool keepLocal_ = false;
    std::deque<Pending> queue_;
    std::vector<TriggerResult> sent_;
    bool stopping_ = false;
    std::thread sender_;
};

// Answers the registration start, the records and the release, and sends the triggers.
std::unique_ptr<EdgeMonitor> RegisterEdgeHandlers(HmiSimulator& sim);

} // namespace hmisim
