// CDbWorker: the thread on which a running database linkage makes its calls, so that a data
// source that keeps a call waiting holds up neither the window nor the other linkages. Jobs run
// one at a time in the order they were queued; the queue is bounded.
#pragma once
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

#include "platform/event.h"
#include "platform/thread.h"

class CDbWorker {
public:
    explicit CDbWorker(size_t maxQueued) : m_maxQueued(maxQueued) {}
    // Asks the thread to end and joins it.
    ~CDbWorker();
    CDbWorker(const CDbWorker&) = delete;
    CDbWorker& operator=(const CDbWorker&) = delete;

    // Starts the thread. `done` is called on it after each job (a notice for the window's
    // thread; it must not block). False when it is running already or could not start.
    bool Start(std::function<void()> done);
    bool IsStarted() const { return m_thread.Joinable(); }
    size_t MaxQueued() const { return m_maxQueued; }
    // A bound of another size, set before Start (the tests' short queues).
    void SetMaxQueued(size_t jobs) { m_maxQueued = jobs; }
    // Queues a job behind those waiting; false (nothing queued) when the queue is full or the
    // thread was asked to end.
    bool Queue(std::function<void()> job);
    // Jobs queued or under way.
    size_t Pending() const;
    // Waits up to `ms` until no job is queued or under way; true when so.
    bool WaitIdle(uint32_t ms);
    // The thread ends once the jobs queued so far are done; nothing more is queued.
    void RequestStop();
    // The jobs not begun yet are dropped: the thread ends after the one under way.
    void DropQueued();
    // Waits up to `ms` for the thread to have ended; true when it has.
    bool WaitEnded(uint32_t ms);
    void Join();
    // A sign of life of the work under way (an answer of the data source); the thread gives one
    // at each job's start and end. Any thread.
    void NoteProgress();
    // Milliseconds since the last sign of life (on the steady clock). Any thread.
    uint32_t MsSinceProgress() const;

private:
    void Body();

    size_t m_maxQueued;
    mutable std::mutex m_mutex;
    std::deque<std::function<void()>> m_jobs;
    bool m_busy = false;
    bool m_stopping = false;
    std::function<void()> m_done;
    platform::Event m_wake{false};   // auto-reset: a job or the stop came
    platform::Event m_idle{true, true};
    platform::Event m_ended{true};
    platform::Thread m_thread;
    std::atomic<int64_t> m_progressMs{0}; // steady-clock milliseconds of the last sign of life
};
