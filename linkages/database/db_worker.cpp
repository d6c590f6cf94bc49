// CDbWorker: a queue of jobs served in order by one thread of its own.
#include "linkages/database/db_worker.h"

#include <algorithm>

// Jobs queued by callers run one at a time, in order, on a single thread, with the mutex guarding
// the queue and the stop and busy flags. Events carry the waits: one wakes the thread, one tells
// that nothing is queued or running, one that the loop has ended. A stop refuses new jobs but
// still runs the queued ones, so destruction requests the stop, drops the queue, then joins,
// waiting only for the job in hand.
CDbWorker::~CDbWorker()
{
    RequestStop();
    DropQueued();
    Join();
}

bool CDbWorker::Start(std::function<void()> done)
{
    if (m_thread.Joinable())
        return false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = false;
        m_done = std::move(done);
    }
    // Reset before the thread starts, so its own Set at the end cannot be lost; a failed start
    // sets it again.
    m_ended.Reset();
    if (m_thread.Start([this] { Body(); }))
        return true;
    m_ended.Set();
    return false;
}

bool CDbWorker::Queue(std::function<void()> job)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The running job has left the queue and does not count: with a limit of 4, Pending() can
        // reach 5.
        if (m_stopping || m_jobs.size() >= m_maxQueued)
            return false;
        m_jobs.push_back(std::move(job));
        m_idle.Reset();
    }
    m_wake.Set();
    return true;
}

size_t CDbWorker::Pending() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_jobs.size() + (m_busy ? 1 : 0);
}

bool CDbWorker::WaitIdle(uint32_t ms)
{
    return m_idle.Wait(ms);
}

void CDbWorker::RequestStop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.Set();
}

void CDbWorker::DropQueued()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_jobs.clear();
    // A job still running keeps the idle event unset; Body() sets it when that job returns.
    if (!m_busy)
        m_idle.Set();
}

bool CDbWorker::WaitEnded(uint32_t ms)
{
    return !m_thread.Joinable() || m_ended.Wait(ms);
}

void CDbWorker::Join()
{
    if (m_thread.Joinable())
        m_thread.Join();
}

namespace {

int64_t SteadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

void CDbWorker::NoteProgress()
{
    m_progressMs = SteadyMs();
}

uint32_t CDbWorker::MsSinceProgress() const
{
    const int64_t since = SteadyMs() - m_progressMs.load();
    return static_cast<uint32_t>(std::clamp<int64_t>(since, 0, UINT32_MAX));
}

void CDbWorker::Body()
{
    for (;;) {
        std::function<void()> job;
        std::function<void()> done;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_jobs.empty()) {
                m_idle.Set();
                // Looked at only once the queue is empty, so jobs accepted before the stop still
                // run.
                if (m_stopping)
                    break;
            } else {
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
                m_busy = true;
                done = m_done;
            }
        }
        if (!job) {
            m_wake.Wait();
            continue;
        }
        NoteProgress();
        job();
        NoteProgress();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_busy = false;
            // Idle is set before the done callback runs, so WaitIdle() can return ahead of that
            // call.
            if (m_jobs.empty())
                m_idle.Set();
        }
        if (done)
            done();
    }
    m_ended.Set();
}
