// Bounds blocking calls into libraries that keep no time-out of their own, such as a database
// driver waiting for a server that stopped answering while its connection stays up: when a
// watched call outlasts its bound, the sockets that the calling thread is blocked on are shut
// down, so the call returns with an error on its own thread and unwinds normally.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace platform {

// Shuts down the sockets that thread `threadId` of this process waits on in a poll, select,
// receive, send or connect call; the number shut down, 0 when it is in no such call. The kernel
// names the call and its arguments (/proc/self/task/<id>/syscall); other files are left alone.
int ShutDownSocketsWaitedOn(int threadId);

class CallWatchdog {
public:
    CallWatchdog() = default;
    // Stops and joins the watching thread.
    ~CallWatchdog();
    CallWatchdog(const CallWatchdog&) = delete;
    CallWatchdog& operator=(const CallWatchdog&) = delete;

    // Watches the calling thread for `ms` milliseconds of real time (not the clock tests
    // install), until End. One watch at a time. False when no watching thread could be started.
    bool Begin(uint32_t ms);
    // Ends the watch; true when it ran past its bound and its sockets were shut down.
    bool End();
    // Whether the watch going on, or else the last one, ran past its bound.
    bool Expired();
    // While on, the watch going on and every one begun later run out at once: an owner that must
    // end (a Stop) does not wait for the bound of a call into a server that stopped answering.
    void CutShort(bool on);

private:
    void Body();

    std::mutex mutex_;
    std::condition_variable cond_;
    std::thread thread_;
    bool stop_ = false;
    bool watching_ = false;
    bool expired_ = false;
    bool lastExpired_ = false;
    bool cutShort_ = false;
    int threadId_ = 0;
    std::chrono::steady_clock::time_point deadline_;
    // Until when the watching thread sleeps (the maximum while it waits for a watch); it is
    // woken only for a deadline before that.
    std::chrono::steady_clock::time_point waitingUntil_ = std::chrono::steady_clock::time_point::max();
};

} // namespace platform
