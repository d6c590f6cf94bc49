#include "hmi/keep_alive_loop.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <poll.h>

#include "hmi/hmi.h"
#include "hmi/wait_deadline.h"
#include "platform/clock.h"
#include "platform/ui_hooks.h"

namespace {

// Nothing needs the keep-alive to the millisecond: the kernel may end the loop's waits late.
constexpr uint32_t kKeepAliveSlackMs = 250;
// How often the loop looks at a tick clock that a test moves.
constexpr uint32_t kTestClockSliceMs = 20;
// A keep-alive that met another call on its connection is tried again this much later.
constexpr uint32_t kBusyRetryMs = 50;
// How long each wait for the loop lasts between two turns of the user interface's queue.
constexpr auto kPumpSlice = std::chrono::milliseconds(10);

} // namespace

KeepAliveLoop& KeepAliveLoop::Shared()
{
    static KeepAliveLoop loop;
    return loop;
}

KeepAliveLoop::~KeepAliveLoop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_end = true;
    }
    m_changed.notify_all();
    std::lock_guard<std::mutex> threadLock(m_threadMutex);
    m_thread.Join();
}

KeepAliveLoop::Entry* KeepAliveLoop::Find(const CHmi& node)
{
    const auto it = std::find_if(m_entries.begin(), m_entries.end(), [&node](const Entry& e) { return e.node == &node; });
    return it == m_entries.end() ? nullptr : &*it;
}

bool KeepAliveLoop::Serves(const CHmi& node)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return Find(node) != nullptr;
}

bool KeepAliveLoop::Add(CHmi& node)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (Find(node))
            return true;
        Entry entry;
        entry.node = &node;
        m_entries.push_back(entry);
        m_end = false;
    }
    m_changed.notify_all();
    std::lock_guard<std::mutex> threadLock(m_threadMutex);
    if (m_thread.Joinable() || m_thread.Start([this] { Run(); }))
        return true;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(), [&node](const Entry& e) { return e.node == &node; }),
                    m_entries.end());
    return false;
}

void KeepAliveLoop::RequestStop(CHmi& node)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (Entry* entry = Find(node))
        entry->stopping = true;
}

void KeepAliveLoop::Remove(CHmi& node)
{
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        Entry* entry = Find(node);
        if (!entry)
            return;
        entry->stopping = true;
        while ((entry = Find(node)) && entry->inCall) {
            lock.unlock();
            platform::Ui().PumpMessages();
            lock.lock();
            if ((entry = Find(node)) && entry->inCall)
                m_changed.wait_for(lock, kPumpSlice);
        }
        // A removal re-entered from the pump may have taken it already.
        if (!entry)
            return;
        m_entries.erase(m_entries.begin() + (entry - m_entries.data()));
        if (!m_entries.empty())
            return;
        m_end = true;
    }
    m_changed.notify_all();
    std::lock_guard<std::mutex> threadLock(m_threadMutex);
    m_thread.Join();
}

void KeepAliveLoop::Run()
{
    platform::SetTimerSlack(kKeepAliveSlackMs);
    // At most one call per node is in flight; the calls wait for their answers side by side
    // while the loop goes on sending the keep-alives of the nodes that come due meanwhile, so a
    // node that does not answer holds no other node's keep-alive back.
    std::vector<InFlight> calls;
    std::vector<CHmi*> due;
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_end) {
        const uint32_t now = platform::TickCount();
        due.clear();
        int64_t wait = -1; // none due later: until something changes
        for (Entry& entry : m_entries) {
            if (entry.stopping || entry.inCall)
                continue;
            uint32_t at = entry.node->NextKeepAliveTick();
            // Signed, so a tick just passed is not taken for one 49 days away.
            if (entry.waiting && static_cast<int32_t>(entry.notBefore - at) > 0)
                at = entry.notBefore;
            const int32_t left = static_cast<int32_t>(at - now);
            if (left <= 0) {
                entry.inCall = true;
                entry.waiting = false;
                due.push_back(entry.node);
            } else if (wait < 0 || left < wait) {
                wait = left;
            }
        }
        // A test's clock jumps, so it is looked at often; the real one is waited for.
        if (platform::IsClockInstalled() && (wait < 0 || wait > kTestClockSliceMs))
            wait = kTestClockSliceMs;
        if (due.empty() && calls.empty()) {
            if (wait < 0)
                m_changed.wait(lock);
            else
                m_changed.wait_for(lock, std::chrono::milliseconds(wait));
            continue;
        }
        lock.unlock();
        Begin(due, calls);
        Collect(calls, wait);
        lock.lock();
    }
    // Only the loop's own end leaves calls behind (a node removed waits for its call): they are
    // let go, and their answers skipped as stale.
    lock.unlock();
    calls.clear();
}

void KeepAliveLoop::Release(CHmi& node, bool busy)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Entry* entry = Find(node);
        if (!entry)
            return;
        entry->inCall = false;
        if (busy) {
            entry->waiting = true;
            entry->notBefore = platform::TickCount() + kBusyRetryMs;
        }
    }
    // A stop that waits for this node goes on now, not after the whole round.
    m_changed.notify_all();
}

void KeepAliveLoop::Begin(const std::vector<CHmi*>& nodes, std::vector<InFlight>& calls)
{
    for (CHmi* node : nodes) {
        WaitDeadline deadline(kRpcTimeout);
        CRpcClient::PendingCall call = node->BeginKeepAlive(deadline.RemainingMs());
        // A read under way holds the connection: the keep-alive waits for it a little later
        // rather than hold the loop meanwhile.
        if (call.Busy())
            Release(*node, true);
        else
            calls.push_back(InFlight{node, std::move(call), deadline});
    }
}

void KeepAliveLoop::Collect(std::vector<InFlight>& calls, int64_t waitMs)
{
    const auto finish = [this](InFlight& c) {
        RPCHEADER reply{};
        const int result = c.node->GetRpcClient().FinishCall(c.call, c.deadline, &reply);
        // An HMI that takes the request and never answers is as lost as one that closed.
        c.node->EndKeepAlive(result >= 0 && HasRpcMagic(reply));
        Release(*c.node, false);
    };
    std::vector<pollfd> fds;
    std::vector<size_t> polled;
    int timeout = waitMs < 0 ? -1 : static_cast<int>(waitMs);
    std::vector<bool> ended(calls.size(), false);
    for (size_t i = 0; i < calls.size(); ++i) {
        InFlight& c = calls[i];
        const int fd = c.node->GetRpcClient().Handle();
        if (!c.call.Sent() || fd < 0 || c.deadline.Passed()) {
            finish(c); // lost, closed or out of time: this ends at once
            ended[i] = true;
            continue;
        }
        fds.push_back(pollfd{fd, POLLIN, 0});
        polled.push_back(i);
        const int slice = c.deadline.PollMs();
        timeout = timeout < 0 ? slice : std::min(timeout, slice);
    }
    // Until the next node is due, a call's time is up, or an answer comes.
    if (!fds.empty()) {
        if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) {
            for (size_t i : polled) {
                finish(calls[i]);
                ended[i] = true;
            }
        } else {
            for (size_t k = 0; k < polled.size(); ++k) {
                if (fds[k].revents != 0) {
                    finish(calls[polled[k]]);
                    ended[polled[k]] = true;
                }
            }
        }
    }
    size_t kept = 0;
    for (size_t i = 0; i < calls.size(); ++i) {
        if (ended[i])
            continue;
        // Never onto itself: a call moved onto itself would let its connection's lock go.
        if (kept != i)
            calls[kept] = std::move(calls[i]);
        ++kept;
    }
    calls.erase(calls.begin() + static_cast<std::ptrdiff_t>(kept), calls.end());
}
