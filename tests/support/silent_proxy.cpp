/*
 * Relays bytes between loopback TCP clients and a server's Unix socket on one background thread.
 * The control calls only change fields under the mutex and then write to a pipe that the thread
 * polls, so a new setting takes hold even while the thread sleeps without a time limit. Each pass
 * of the loop copies those settings, works out how long it may sleep, polls, accepts at most one
 * client and reads at most once from each end that is ready. The destructor joins the thread
 * before it closes descriptors the thread may still be using.
 */
#include "tests/support/silent_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

#include "tests/support/test_support.h"

namespace testsupport {

namespace {

bool SendAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        // A send may take only part: if 4 of 10 bytes go, the next turn starts 4 further with 6
        // left. MSG_NOSIGNAL turns a vanished peer into an error here, where SIGPIPE would by
        // default end the test process.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

int ConnectUnix(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The terminating zero must fit too, so a path as long as the whole array is refused; the copy
    // below takes size + 1 bytes.
    if (path.size() >= sizeof address.sun_path)
        return -1;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

SilentProxy::~SilentProxy()
{
    if (thread_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        Wake();
        thread_.join();
    }
    CloseLinks();
    // A Start that failed halfway, or never ran, leaves -1 in what it did not open.
    for (int fd : {listener_, wake_[0], wake_[1]})
        if (fd >= 0)
            ::close(fd);
}

bool SilentProxy::Start()
{
    // Non-blocking at both ends: the thread can drain the pipe until it is empty without hanging,
    // and Wake cannot hang on a full one.
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    listener_ = testsupport::ListenOnLoopback(16, port_);
    if (listener_ < 0)
        return false;
    // Started last, since Body uses the pipe and the listener from its first pass.
    thread_ = std::thread([this] { Body(); });
    return true;
}

void SilentProxy::GoSilent(uint32_t giveUpMs)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        silent_ = true;
        giveUpMs_ = giveUpMs;
    }
    Wake();
}

void SilentProxy::Resume()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // gaveUp_ is left as it is, so a test can still ask after resuming.
        silent_ = false;
    }
    Wake();
}

void SilentProxy::DelayReplies(uint32_t ms)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        delayMs_ = ms;
    }
    Wake();
}

size_t SilentProxy::RoundTrips()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return roundTrips_;
}

bool SilentProxy::GaveUp()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return gaveUp_;
}

void SilentProxy::Wake()
{
    const char byte = 1;
    // A write that fails because the pipe is full loses nothing: the bytes already there wake the
    // poll.
    [[maybe_unused]] const ssize_t n = ::write(wake_[1], &byte, 1);
}

void SilentProxy::CloseLinks()
{
    for (const Link& link : links_)
        for (int fd : {link.client, link.server})
            if (fd >= 0)
                ::close(fd);
    links_.clear();
}

bool SilentProxy::SendDue(Link& link, Clock::time_point now)
{
    // Only the front is looked at, which keeps the order when the delay shrinks: an answer due at
    // once still waits behind one held for 500 ms.
    while (!link.toClient.empty() && link.toClient.front().due <= now) {
        const std::string& bytes = link.toClient.front().bytes;
        if (!SendAll(link.client, bytes.data(), bytes.size()))
            return false;
        link.toClient.pop_front();
    }
    return true;
}

void SilentProxy::Body()
{
    Clock::time_point silentSince{};
    bool wasSilent = false;
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        bool silent;
        uint32_t giveUpMs;
        {
            // Copied so that the mutex is free while the thread connects, polls and sends.
            std::lock_guard<std::mutex> lock(mutex_);
            if (stop_)
                return;
            silent = silent_;
            giveUpMs = giveUpMs_;
        }
        int timeout = -1;
        if (!silent) {
            wasSilent = false;
            std::vector<Link> reached;
            for (Link& link : links_) {
                // A link accepted during silence gets its server end here; if the server cannot be
                // reached, the client is closed and the link dropped.
                if (link.server < 0 && (link.server = ConnectUnix(upstream_)) < 0) {
                    ::close(link.client);
                    continue;
                }
                reached.push_back(std::move(link));
            }
            links_ = std::move(reached);
            // The next held answer falls due.
            for (const Link& link : links_)
                if (!link.toClient.empty()) {
                    // Rounded up: with 0.4 ms left, a timeout of 0 would make the loop spin until
                    // the answer is due.
                    const auto left = std::chrono::ceil<std::chrono::milliseconds>(link.toClient.front().due -
                                                                                    Clock::now());
                    // An overdue answer gives 0, as poll takes a negative timeout for no limit.
                    const int ms = static_cast<int>(std::max<long long>(left.count(), 0));
                    timeout = timeout < 0 ? ms : std::min(timeout, ms);
                }
        }
        if (silent) {
            if (!wasSilent)
                silentSince = Clock::now();
            wasSilent = true;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                silentSince + std::chrono::milliseconds(giveUpMs) - Clock::now());
            // Silence is timed from the pass that first saw it. A client accepted after the limit
            // has run out is closed on the next pass.
            if (left.count() <= 0 && !links_.empty()) {
                CloseLinks();
                std::lock_guard<std::mutex> lock(mutex_);
                gaveUp_ = true;
            }
            timeout = links_.empty() ? -1 : static_cast<int>(std::max<long long>(left.count(), 1));
        }
        std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
        if (!silent)
            for (const Link& link : links_) {
                fds.push_back({link.client, POLLIN, 0});
                fds.push_back({link.server, POLLIN, 0});
            }
        // Link i has its client at fds[2 + 2i] and its server at the entry after it. A link
        // accepted after the poll has no entries: with 2 links polled, fds ends at index 5 and the
        // new link must not look up index 6.
        const size_t polled = silent ? 0 : links_.size();
        if (::poll(fds.data(), fds.size(), timeout) < 0)
            continue;
        if (fds[0].revents)
            while (::read(wake_[0], buffer.data(), buffer.size()) > 0) {
            }
        uint32_t delayMs;
        {
            // Told to go silent while it waited: what became ready meanwhile is not forwarded.
            std::lock_guard<std::mutex> lock(mutex_);
            silent = silent || silent_;
            delayMs = delayMs_;
        }
        if (fds[1].revents & POLLIN) {
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                const int server = silent ? -1 : ConnectUnix(upstream_);
                if (!silent && server < 0) {
                    ::close(client);
                } else {
                    Link link;
                    link.client = client;
                    link.server = server;
                    links_.push_back(std::move(link));
                }
            }
        }
        // What the ends have sent stays unread in their sockets, and held answers stay queued,
        // until forwarding resumes.
        if (silent)
            continue;
        // One read per ready end: the client's forwarded whole at once, the server's held for
        // the delay; a link whose either end closed is closed.
        const Clock::time_point now = Clock::now();
        size_t trips = 0;
        std::vector<Link> kept;
        for (size_t i = 0; i < links_.size(); ++i) {
            Link& link = links_[i];
            bool open = true;
            for (int side = 0; side < 2 && open && i < polled; ++side) {
                const pollfd& ready = fds[2 + 2 * i + static_cast<size_t>(side)];
                // A hang-up or error is read as well, so recv hands over any bytes still waiting
                // before it reports the end.
                if (!(ready.revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                const int from = side == 0 ? link.client : link.server;
                const ssize_t n = ::recv(from, buffer.data(), buffer.size(), 0);
                open = n > 0;
                if (!open)
                    break;
                if (side == 0) {
                    // Two sends in a row before an answer count once: the first clears the flag,
                    // and only an answer sets it again.
                    trips += link.answered ? 1 : 0;
                    link.answered = false;
                    open = SendAll(link.server, buffer.data(), static_cast<size_t>(n));
                } else {
                    link.answered = true;
                    link.toClient.push_back(
                        {now + std::chrono::milliseconds(delayMs), std::string(buffer.data(), static_cast<size_t>(n))});
                }
            }
            // Done for links with nothing ready too, because the poll may have ended just for a
            // held answer. The clock is read anew, so an answer with no delay leaves in the same
            // pass.
            open = open && SendDue(link, Clock::now());
            if (open) {
                kept.push_back(std::move(link));
            } else {
                ::close(link.client);
                ::close(link.server);
            }
        }
        links_ = std::move(kept);
        if (trips > 0) {
            std::lock_guard<std::mutex> lock(mutex_);
            roundTrips_ += trips;
        }
    }
}

} // namespace testsupport
