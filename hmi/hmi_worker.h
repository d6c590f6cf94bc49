// HmiWorker: one worker thread of an HMI node with its manual-reset stop, done and ready events.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/event.h"
#include "platform/thread.h"

class HmiWorker {
public:
    HmiWorker() = default;
    // Joins a thread that is still there, so the body never outlives the events.
    ~HmiWorker() { m_thread.Join(); }
    HmiWorker(const HmiWorker&) = delete;
    HmiWorker& operator=(const HmiWorker&) = delete;

    // Runs `body` on a new thread and sets the done event after it; false when it cannot start.
    bool Start(std::function<void()> body);
    // A worker that runs no thread (its reads are answered by hand): done from the start, so a
    // wait for it never waits.
    void StartWithoutThread() { m_done.Set(); }

    void RequestStop() { m_stop.Set(); }
    bool StopRequested() const { return m_stop.IsSet(); }
    // Waits for the stop event up to `ms`.
    bool WaitStop(uint32_t ms) { return m_stop.Wait(ms); }
    // Sleeps on the stop event until the tick clock reaches `dueTick`; true when stopped.
    bool WaitStopUntil(uint32_t dueTick);
    bool IsDone() const { return m_done.IsSet(); }
    bool WaitDone(uint32_t ms) { return m_done.Wait(ms); }
    platform::Event& Ready() { return m_ready; }
    const platform::Event& Ready() const { return m_ready; }

    // Keeps the user interface's queue moving while the thread finishes, then joins it.
    void WaitDonePumping();
    // Keeps the user interface's queue moving until the ready event is set, the thread has
    // ended, or `giveUp` (asked after each turn) says the wait is no longer wanted.
    void WaitReadyPumping(const std::function<bool()>& giveUp);
    // Joins a thread that has finished, so its stack goes; never waits.
    void JoinIfDone();

private:
    platform::Event m_stop{true, false};
    platform::Event m_done{true, false};
    platform::Event m_ready{true, false};
    platform::Thread m_thread;
};

// Signals the worker in `slot`, keeps the user interface's queue moving until its thread ends,
// and releases it. The pump may run a tick that stops the same worker again: every such stop
// holds the worker while it waits, and the slot is emptied only while it still holds this one.
void StopWorker(std::shared_ptr<HmiWorker>& slot);
