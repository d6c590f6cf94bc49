// A time-out that started now, measured on the tick clock and on real time alike.
#pragma once
#include <chrono>
#include <cstdint>

// The tick clock is what the callers' time-outs are written in, and tests may drive it; real
// time bounds the wait as well, so a tick clock that stands still cannot hold a wait for ever.
class WaitDeadline {
public:
    explicit WaitDeadline(uint32_t timeoutMs);

    // True when more than the time-out has passed.
    bool Passed() const;
    // How long one poll() may wait before the time-out is looked at again.
    int PollMs() const;
    // What is left of the time-out on whichever clock has used more of it; 0 once it is used up.
    uint32_t RemainingMs() const;

private:
    int64_t UsedMs() const;

    uint32_t timeoutMs_;
    uint32_t startTick_;
    std::chrono::steady_clock::time_point startReal_;
};
