#include "hmi/hmi_worker.h"

#include <algorithm>

#include "platform/clock.h"
#include "platform/ui_hooks.h"

namespace {
// How long each wait for the thread lasts between two turns of the user interface's queue.
constexpr uint32_t kPumpSliceMs = 10;
// How often a sleep looks at a tick clock that a test moves.
constexpr uint32_t kTestClockSliceMs = 20;
} // namespace

bool HmiWorker::Start(std::function<void()> body)
{
    return m_thread.Start([this, body = std::move(body)] {
        body();
        m_done.Set();
    });
}

bool HmiWorker::WaitStopUntil(uint32_t dueTick)
{
    for (;;) {
        // Signed, so a due tick just passed is not taken for one 49 days away.
        const int32_t left = static_cast<int32_t>(dueTick - platform::TickCount());
        if (left <= 0)
            return m_stop.IsSet();
        // On the real clock one wait covers it; a test's clock jumps, so it is looked at often.
        uint32_t slice = static_cast<uint32_t>(left);
        if (platform::IsClockInstalled())
            slice = std::min(slice, kTestClockSliceMs);
        if (m_stop.Wait(slice))
            return true;
    }
}

void HmiWorker::WaitDonePumping()
{
    while (!m_done.IsSet()) {
        platform::Ui().PumpMessages();
        m_done.Wait(kPumpSliceMs);
    }
    m_thread.Join();
}

void HmiWorker::WaitReadyPumping(const std::function<bool()>& giveUp)
{
    while (!m_ready.IsSet() && !m_done.IsSet()) {
        platform::Ui().PumpMessages();
        if (giveUp())
            return;
        m_ready.Wait(kPumpSliceMs);
    }
}

void HmiWorker::JoinIfDone()
{
    if (m_done.IsSet())
        m_thread.Join();
}

void StopWorker(std::shared_ptr<HmiWorker>& slot)
{
    const std::shared_ptr<HmiWorker> worker = slot;
    if (!worker)
        return;
    worker->RequestStop();
    worker->WaitDonePumping();
    if (slot == worker)
        slot.reset();
}
