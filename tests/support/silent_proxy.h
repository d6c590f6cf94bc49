// A TCP proxy on a free loopback port in front of a server's Unix socket (the fixture's
// PostgreSQL server), which can be told to go silent: it then forwards nothing more in either
// direction and accepts new connections without answering them, while every connection stays
// open, as a database server that hangs or a network that drops everything. It can also hold
// every answer of the server for a while before passing it on, as a slow link or a slow server,
// and counts the requests that waited for an answer (round trips).
#pragma once
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class SilentProxy {
public:
    explicit SilentProxy(std::string upstreamSocket) : upstream_(std::move(upstreamSocket)) {}
    ~SilentProxy();
    SilentProxy(const SilentProxy&) = delete;
    SilentProxy& operator=(const SilentProxy&) = delete;

    // Listens on 127.0.0.1 (a free port) and starts forwarding. False when it cannot.
    bool Start();
    uint16_t Port() const { return port_; }
    // Stops forwarding. After `giveUpMs` of silence it closes every connection, so a call that
    // nothing else ends cannot hold a test for ever; GaveUp() then says so.
    void GoSilent(uint32_t giveUpMs = 60000);
    // Forwards again: what was held goes on where it stopped, and a connection accepted while
    // silent is connected to the server now (unless the proxy gave up meanwhile).
    void Resume();
    bool GaveUp();
    // Every answer of the server reaches the client `ms` after it came (0: at once); what is
    // held keeps its order. Taken for the answers that come from now on.
    void DelayReplies(uint32_t ms);
    // The round trips so far over every connection: a client's sending after the server's
    // last answer (or its first sending) starts one.
    size_t RoundTrips();

private:
    using Clock = std::chrono::steady_clock;
    struct Held {
        Clock::time_point due;
        std::string bytes;
    };
    struct Link {
        int client = -1;
        int server = -1; // -1 for a connection accepted while silent
        bool answered = true; // the server answered since the client last sent
        std::deque<Held> toClient; // the server's answers waiting for their time
    };
    // Passes on the held answers that are due; false when the client is gone.
    static bool SendDue(Link& link, Clock::time_point now);
    void Body();
    void Wake();
    void CloseLinks();

    std::string upstream_;
    uint16_t port_ = 0;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    std::thread thread_;
    std::mutex mutex_;
    bool stop_ = false;
    bool silent_ = false;
    bool gaveUp_ = false;
    uint32_t giveUpMs_ = 0;
    uint32_t delayMs_ = 0;
    size_t roundTrips_ = 0;
    std::vector<Link> links_; // the proxy thread's own
};

} // namespace testsupport
