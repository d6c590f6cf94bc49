#include "platform/call_watchdog.h"

#include <cinttypes>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <system_error>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#include "platform/thread.h"

namespace platform {

namespace {

// How often an expired watch tries again while its call goes on (the thread may have been
// between two waits).
constexpr auto kRetry = std::chrono::milliseconds(100);
constexpr unsigned long kMaxPollFds = 1024;

struct BlockedCall {
    long number = -1;
    unsigned long args[6] = {};
    unsigned long stack = 0;
    unsigned long counter = 0;
    bool operator==(const BlockedCall&) const = default;
};

// The system call the thread is blocked in; false when it runs or the kernel does not say.
bool ReadBlockedCall(int threadId, BlockedCall& call)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/syscall", threadId);
    std::FILE* file = std::fopen(path, "re");
    if (!file)
        return false;
    const int fields = std::fscanf(file, "%ld %lx %lx %lx %lx %lx %lx %lx %lx", &call.number, &call.args[0],
                                   &call.args[1], &call.args[2], &call.args[3], &call.args[4], &call.args[5],
                                   &call.stack, &call.counter);
    std::fclose(file);
    return fields == 9 && call.number >= 0;
}

// Copies memory of this process at an address another thread handed to the kernel; through
// /proc/self/mem, so a stale address gives an error rather than a fault.
bool ReadOwnMemory(unsigned long address, void* out, size_t size)
{
    const int fd = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const ssize_t n = ::pread(fd, out, size, static_cast<off_t>(address));
    ::close(fd);
    return n == static_cast<ssize_t>(size);
}

// The descriptors a blocked call waits on.
std::vector<int> WaitedDescriptors(const BlockedCall& call)
{
    std::vector<int> fds;
    const long n = call.number;
    bool pollCall = n == SYS_ppoll;
#ifdef SYS_poll
    pollCall = pollCall || n == SYS_poll;
#endif
    bool selectCall = n == SYS_pselect6;
#ifdef SYS_select
    selectCall = selectCall || n == SYS_select;
#endif
    if (pollCall) {
        const unsigned long count = call.args[1];
        if (count == 0 || count > kMaxPollFds)
            return fds;
        std::vector<pollfd> set(count);
        if (ReadOwnMemory(call.args[0], set.data(), count * sizeof(pollfd)))
            for (const pollfd& entry : set)
                if (entry.fd >= 0)
                    fds.push_back(entry.fd);
    } else if (selectCall) {
        const int count = static_cast<int>(call.args[0]);
        if (count <= 0 || count > FD_SETSIZE)
            return fds;
        for (int set = 1; set <= 3; ++set) {
            fd_set bits;
            FD_ZERO(&bits);
            if (call.args[set] == 0 || !ReadOwnMemory(call.args[set], &bits, sizeof bits))
                continue;
            for (int fd = 0; fd < count; ++fd)
                if (FD_ISSET(fd, &bits))
                    fds.push_back(fd);
        }
    } else if (n == SYS_read || n == SYS_readv || n == SYS_recvfrom || n == SYS_recvmsg || n == SYS_write ||
               n == SYS_writev || n == SYS_sendto || n == SYS_sendmsg || n == SYS_connect) {
        fds.push_back(static_cast<int>(call.args[0]));
    }
    return fds;
}

} // namespace

int ShutDownSocketsWaitedOn(int threadId)
{
    BlockedCall call;
    if (!ReadBlockedCall(threadId, call))
        return 0;
    int count = 0;
    for (int fd : WaitedDescriptors(call)) {
        // The call may end and its descriptor be closed and its number given to a socket of
        // another thread at any moment, so the socket is held through a duplicate of our own
        // first, and shut down through that only when the thread is still in the same call
        // afterwards and the number still names the duplicate's socket. The raw system call:
        // the kernel makes it atomic with the owner's close, which the sanitizer would take
        // for a race on the number.
        const int held = static_cast<int>(::syscall(SYS_fcntl, fd, F_DUPFD_CLOEXEC, 0));
        if (held < 0)
            continue;
        struct stat heldStat{};
        BlockedCall again;
        if (::fstat(held, &heldStat) == 0 && S_ISSOCK(heldStat.st_mode) && ReadBlockedCall(threadId, again) &&
            again == call) {
            const int named = static_cast<int>(::syscall(SYS_fcntl, fd, F_DUPFD_CLOEXEC, 0));
            struct stat namedStat{};
            const bool same = named >= 0 && ::fstat(named, &namedStat) == 0 &&
                              namedStat.st_dev == heldStat.st_dev && namedStat.st_ino == heldStat.st_ino;
            if (named >= 0)
                ::close(named);
            if (same && ::shutdown(held, SHUT_RDWR) == 0)
                ++count;
        }
        ::close(held);
    }
    return count;
}

CallWatchdog::~CallWatchdog()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    cond_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

bool CallWatchdog::Begin(uint32_t ms)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!thread_.joinable()) {
        try {
            thread_ = std::thread([this] { Body(); });
        } catch (const std::system_error&) {
            return false;
        }
    }
    watching_ = true;
    expired_ = false;
    lastExpired_ = false;
    threadId_ = CurrentThreadId();
    deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(cutShort_ ? 0 : ms);
    // The watching thread is woken only when it would look too late: a row written every few
    // milliseconds under the same bound would otherwise wake it for every row. One that waits
    // for an earlier deadline finds the new one when it wakes and waits again.
    if (deadline_ < waitingUntil_)
        cond_.notify_all();
    return true;
}

bool CallWatchdog::End()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (watching_)
        lastExpired_ = expired_;
    watching_ = false;
    expired_ = false;
    return lastExpired_;
}

bool CallWatchdog::Expired()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return watching_ ? expired_ : lastExpired_;
}

void CallWatchdog::CutShort(bool on)
{
    std::lock_guard<std::mutex> lock(mutex_);
    cutShort_ = on;
    if (on && watching_) {
        deadline_ = std::chrono::steady_clock::now();
        cond_.notify_all();
    }
}

void CallWatchdog::Body()
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
        if (!watching_) {
            waitingUntil_ = std::chrono::steady_clock::time_point::max();
            cond_.wait(lock);
            continue;
        }
        if (!expired_ && std::chrono::steady_clock::now() < deadline_) {
            waitingUntil_ = deadline_;
            cond_.wait_until(lock, waitingUntil_);
            continue;
        }
        // Under the lock: the watched thread cannot end its watch meanwhile, so it is still in
        // the call or waiting to end the watch (then in no socket wait).
        expired_ = true;
        ShutDownSocketsWaitedOn(threadId_);
        waitingUntil_ = std::chrono::steady_clock::now() + kRetry;
        cond_.wait_until(lock, waitingUntil_);
    }
}

} // namespace platform
