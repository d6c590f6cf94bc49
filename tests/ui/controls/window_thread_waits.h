// The longest time the window's thread went without handling its events, as the user sees it:
// no repaint, no click taken. A thread of its own posts a ping to the window's thread, waits for
// it to be handled, and posts the next; the longest time a ping waited is the measure. Made and
// read on the window's thread; the test lets the event loop run between its steps.
#pragma once
#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace testsupport {

class WindowThreadWaits {
public:
    WindowThreadWaits() : state_(std::make_shared<State>())
    {
        watcher_ = std::thread([state = state_] { Watch(state); });
    }
    ~WindowThreadWaits() { Stop(); }
    WindowThreadWaits(const WindowThreadWaits&) = delete;
    WindowThreadWaits& operator=(const WindowThreadWaits&) = delete;

    // The longest wait so far, in milliseconds, once the events queued now have been handled.
    long long LongestMs()
    {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        std::lock_guard<std::mutex> lock(state_->mutex);
        return std::max(state_->longest, state_->answered ? 0 : Since(state_->sent));
    }
    void Stop()
    {
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            state_->stop = true;
        }
        state_->cond.notify_all();
        if (watcher_.joinable())
            watcher_.join();
    }

private:
    using Clock = std::chrono::steady_clock;
    struct State {
        std::mutex mutex;
        std::condition_variable cond;
        bool stop = false;
        bool answered = true;
        Clock::time_point sent;
        long long longest = 0;
    };
    static long long Since(Clock::time_point at)
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - at).count();
    }
    static void Watch(const std::shared_ptr<State>& shared)
    {
        State& state = *shared;
        std::unique_lock<std::mutex> lock(state.mutex);
        while (!state.stop) {
            state.answered = false;
            state.sent = Clock::now();
            // The ping holds its own share of the state: one still queued when the measure ends
            // finds it there.
            lock.unlock();
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [shared] {
                    std::lock_guard<std::mutex> pinged(shared->mutex);
                    if (!shared->answered) {
                        shared->answered = true;
                        shared->longest = std::max(shared->longest, Since(shared->sent));
                    }
                    shared->cond.notify_all();
                },
                Qt::QueuedConnection);
            lock.lock();
            state.cond.wait(lock, [&state] { return state.answered || state.stop; });
            // A short pause between pings keeps the window's queue free for its own events.
            state.cond.wait_for(lock, std::chrono::milliseconds(5), [&state] { return state.stop; });
        }
    }

    std::shared_ptr<State> state_;
    std::thread watcher_;
};

} // namespace testsupport
