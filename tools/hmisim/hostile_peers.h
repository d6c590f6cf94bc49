// Broken and hostile network peers for the reliability tests, all on loopback: a listener that
// answers no SYN, and a client of the program's server that sends and never reads.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/event.h"

namespace hmisim {

// A listener that never accepts and whose accept queue is full, so the kernel drops every
// further SYN: a connect to it hangs as one to a switched-off host does, without leaving loopback.
class FullBacklogListener {
public:
    FullBacklogListener() = default;
    ~FullBacklogListener();
    FullBacklogListener(const FullBacklogListener&) = delete;
    FullBacklogListener& operator=(const FullBacklogListener&) = delete;

    // True once a probe connect has been seen to hang.
    bool Start(const std::string& address = "127.0.0.1");
    uint16_t Port() const { return port_; }

private:
    int listenFd_ = -1;
    std::vector<int> fillers_;
    uint16_t port_ = 0;
};

// A peer of the program's RPC server that sends requests with large payloads as fast as the
// server takes them and never reads a reply, with a receive buffer as small as the kernel
// allows, so the server's queue towards it fills.
class NonReadingPeer {
public:
    NonReadingPeer() = default;
    // Ends the sender thread.
    ~NonReadingPeer();
    NonReadingPeer(const NonReadingPeer&) = delete;
    NonReadingPeer& operator=(const NonReadingPeer&) = delete;

    bool Start(uint16_t port, uint32_t command, uint32_t payloadBytes, const std::string& address = "127.0.0.1");
    // True once the server has dropped the connection (a send failed), within `ms`.
    bool WaitDropped(uint32_t ms) { return dropped_.Wait(ms); }
    // Requests that went out whole.
    int RequestsSent() const { return sent_.load(); }

private:
    void SendLoop(uint32_t command, uint32_t payloadBytes);

    int fd_ = -1;
    std::atomic<bool> stopping_{false};
    std::atomic<int> sent_{0};
    platform::Event dropped_{true, false};
    std::thread thread_;
};

} // namespace hmisim
