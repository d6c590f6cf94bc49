#include "hmi/hmi_worker.h"

#include "platform/ui_hooks.h"

namespace {
// How long each wait for the thread lasts between two turns of the user interface's queue.
constexpr uint32_t kPumpSliceMs = 10;
} // namespace

bool HmiWorker::Start(std::function<void()> body)
{
    return m_thread.Start([this, body = std::move(body)] {
        body();
        m_done.Set();
    });
}

void HmiWorker::WaitDonePumping()
{
    while (!m_done.IsSet()) {
        platform::Ui().PumpMessages();
        m_done.Wait(kPumpSliceMs);
    }
    m_thread.Join();
}
