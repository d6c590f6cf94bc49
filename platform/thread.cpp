#include "platform/thread.h"

#include <atomic>
#include <chrono>
#include <pthread.h>
#include <system_error>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

Thread::~Thread() { Join(); }

bool Thread::Start(std::function<void()> body)
{
    if (thread_.joinable())
        return false;
    try {
        thread_ = std::thread(std::move(body));
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void Thread::Join()
{
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
}

void Sleep(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void SetTimerSlack(uint32_t ms) { ::prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(ms) * 1000000ul); }

namespace {
thread_local int t_threadId = 0;
}

namespace {
std::atomic<int> g_windowThread{0};
}

void SetWindowThread(int threadId)
{
    g_windowThread = threadId;
}

bool OnWindowThread()
{
    const int window = g_windowThread.load();
    return window != 0 && window == CurrentThreadId();
}

int CurrentThreadId()
{
    // Kept per thread: the database watchdog asks for every row, and a system call costs more
    // than the rest of its bookkeeping. A forked child's one thread starts with its parent's
    // copy, so the fork clears it; the handler is in place before any thread keeps one.
    if (t_threadId == 0) {
        static const int registered = ::pthread_atfork(nullptr, nullptr, [] { t_threadId = 0; });
        (void)registered;
        t_threadId = static_cast<int>(::syscall(SYS_gettid));
    }
    return t_threadId;
}

} // namespace platform
