// Event: the manual- or auto-reset signal that worker threads stop and report through.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace platform {

constexpr uint32_t kInfinite = 0xFFFFFFFFu;

class Event {
public:
    explicit Event(bool manualReset = true, bool initiallySet = false);
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    // As Set, but wakes a waiter only after letting go of the lock, so that it does not wake just
    // to wait for it. Only for an event that outlives every Set and Wait on it (no waiter that
    // sees it set destroys it).
    void SetOutsideLock();
    void Reset();
    // True when the event was set within `ms` (kInfinite waits for ever). An auto-reset
    // event is reset by the wait that sees it.
    bool Wait(uint32_t ms = kInfinite);
    bool IsSet() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable cond_;
    bool manualReset_;
    bool set_;
};

} // namespace platform
