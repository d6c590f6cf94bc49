#include "platform/event.h"

#include <chrono>

namespace platform {

Event::Event(bool manualReset, bool initiallySet) : manualReset_(manualReset), set_(initiallySet) {}

void Event::Set()
{
    // Notified under the lock: whoever sees the event set may destroy it at once, which must
    // not happen while this call still touches it.
    std::lock_guard<std::mutex> lock(mutex_);
    set_ = true;
    if (manualReset_)
        cond_.notify_all();
    else
        cond_.notify_one();
}

void Event::SetOutsideLock()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        set_ = true;
    }
    if (manualReset_)
        cond_.notify_all();
    else
        cond_.notify_one();
}

void Event::Reset()
{
    std::lock_guard<std::mutex> lock(mutex_);
    set_ = false;
}

bool Event::Wait(uint32_t ms)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (ms == kInfinite)
        cond_.wait(lock, [this] { return set_; });
    else if (!cond_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return set_; }))
        return false;
    if (!manualReset_)
        set_ = false;
    return true;
}

bool Event::IsSet() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return set_;
}

} // namespace platform
