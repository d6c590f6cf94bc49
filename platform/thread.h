// Threads, sleeping and the recursive critical section of the engine.
#pragma once
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace platform {

// A recursive lock, usable with std::lock_guard / std::unique_lock.
class CriticalSection {
public:
    void lock() { mutex_.lock(); }
    void unlock() { mutex_.unlock(); }
    bool try_lock() { return mutex_.try_lock(); }
    void Lock() { lock(); }
    void Unlock() { unlock(); }

private:
    std::recursive_mutex mutex_;
};

using CriticalSectionLock = std::lock_guard<CriticalSection>;

// A joinable worker. The owner must Join() before it goes; the destructor joins as a last resort.
class Thread {
public:
    Thread() = default;
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts `body` on a new thread; false when one is still joinable or the start failed.
    bool Start(std::function<void()> body);
    void Join();
    bool Joinable() const { return thread_.joinable(); }

private:
    std::thread thread_;
};

void Sleep(uint32_t ms);

// Lets the kernel end the calling thread's timed waits up to `ms` late, so that the wake-ups of
// many such threads fall together.
void SetTimerSlack(uint32_t ms);

// The small numeric id of the calling thread, as the log lines show it.
int CurrentThreadId();

// The thread that runs the program's window, while there is one (0: none). Calls that may wait
// on a server check it, so that none is left where it would freeze the window.
void SetWindowThread(int threadId);
bool OnWindowThread();

} // namespace platform
