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

bool WaitDeadline::Passed() const
{
    const uint32_t ticks = platform::TickCount() - startTick_;
    const auto real = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - startReal_);
    return ticks > timeoutMs_ || real.count() > static_cast<int64_t>(timeoutMs_);
}

int WaitDeadline::PollMs() const
{
    const auto real = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - startReal_);
    const int64_t left = static_cast<int64_t>(timeoutMs_) + 1 - real.count();
    return static_cast<int>(std::clamp<int64_t>(left, 0, kPollSliceMs));
}
