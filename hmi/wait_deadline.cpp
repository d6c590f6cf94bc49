/*
 * Takes the larger of the times elapsed on two clocks, so whichever runs ahead ends the wait;
 * callers alternate Passed with polls of PollMs.
 */
#include "hmi/wait_deadline.h"

#include <algorithm>

#include "platform/clock.h"

namespace {
// Short enough that a test moving the tick clock is seen at once.
constexpr int64_t kPollSliceMs = 20;
}

WaitDeadline::WaitDeadline(uint32_t timeoutMs)
    : timeoutMs_(timeoutMs), startTick_(platform::TickCount()), startReal_(std::chrono::steady_clock::now())
{
}

int64_t WaitDeadline::UsedMs() const
{
    // Unsigned subtraction survives a wrap of the 32-bit counter: from 0xFFFFFFF0 to 0x10 gives
    // 32.
    const uint32_t ticks = platform::TickCount() - startTick_;
    const auto real = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - startReal_);
    return std::max<int64_t>(ticks, real.count());
}

bool WaitDeadline::Passed() const
{
    return UsedMs() > static_cast<int64_t>(timeoutMs_);
}

uint32_t WaitDeadline::RemainingMs() const
{
    const int64_t used = UsedMs();
    return used >= static_cast<int64_t>(timeoutMs_) ? 0 : static_cast<uint32_t>(timeoutMs_ - used);
}

int WaitDeadline::PollMs() const
{
    const auto real = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - startReal_);
    // The extra millisecond matches Passed, which needs more than the time-out: with 95 of 100 ms
    // used, 6 are left.
    const int64_t left = static_cast<int64_t>(timeoutMs_) + 1 - real.count();
    return static_cast<int>(std::clamp<int64_t>(left, 0, kPollSliceMs));
}
