/*
 * Owns one IPv4 socket descriptor and answers questions about its state without waiting. The
 * descriptor sits in an atomic that OpenSocket fills and CloseHandle empties, and the readiness
 * tests pass it to PollNow, a poll with zero time-out. Failed system calls leave an errno value in
 * a per-thread slot; success does not clear it, so LastError means something only after a call
 * that reported failure.
 */
#include "hmi/socket_object.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

thread_local int t_lastError = 0;

// -1 when poll fails, else the revents of a zero-time poll for `events`.
int PollNow(int fd, short events)
{
    // poll skips a negative descriptor and reports no events, which would look like an open, quiet
    // socket; -1 keeps the two apart for IsClosed.
    if (fd < 0)
        return -1;
    pollfd p{fd, events, 0};
    int r;
    do {
        r = ::poll(&p, 1, 0);
    } while (r < 0 && errno == EINTR);
    // A descriptor that is not open comes back as POLLNVAL from a successful poll, with no errno
    // set, so EBADF is supplied.
    if (r < 0 || (p.revents & POLLNVAL)) {
        t_lastError = r < 0 ? errno : EBADF;
        return -1;
    }
    return p.revents;
}

} // namespace

CSocketObject::~CSocketObject()
{
    CloseHandle();
}

void CSocketObject::CloseHandle()
{
    // Taking the descriptor and marking the object empty is one step, so two threads closing at
    // once cannot both close the same number, which may by then belong to another file.
    const int fd = m_socket.exchange(kNoSocket);
    if (fd >= 0)
        ::close(fd);
}

bool CSocketObject::OpenSocket(int type)
{
    // The old socket goes first, so after a failure the object holds none at all.
    CloseHandle();
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        t_lastError = errno;
        return false;
    }
    m_socket.store(fd);
    return true;
}

bool CSocketObject::MakeAddress(uint16_t port, const char* host, bool allowNames, sockaddr_in* out)
{
    *out = sockaddr_in{};
    out->sin_family = AF_INET;
    out->sin_port = htons(port);
    out->sin_addr.s_addr = htonl(INADDR_ANY);
    if (host && !ResolveIPv4(host, allowNames, &out->sin_addr)) {
        // The resolver calls do not report such failures through errno, so a value is chosen here.
        t_lastError = allowNames ? EHOSTUNREACH : EINVAL;
        return false;
    }
    return true;
}

int CSocketObject::NoDataPending() const
{
    const int ev = PollNow(m_socket.load(), POLLIN);
    // Hang-up and error count as readable because a receive would return at once. The ev > 0 test
    // matters: -1 has every bit set and would pass the mask.
    return ev > 0 && (ev & (POLLIN | POLLHUP | POLLERR)) ? 0 : 1;
}

int CSocketObject::BytesAvailable() const
{
    const int fd = m_socket.load();
    const int ev = PollNow(fd, POLLIN);
    if (ev <= 0 || !(ev & (POLLIN | POLLHUP | POLLERR)))
        return 0;
    int count = 0;
    if (::ioctl(fd, FIONREAD, &count) != 0) {
        t_lastError = errno;
        return 0;
    }
    // Can be 0 on a readable socket, when the peer has closed and nothing is left; IsClosed tells
    // that case.
    return count;
}

int CSocketObject::IsWritable() const
{
    const int ev = PollNow(m_socket.load(), POLLOUT);
    return ev > 0 && (ev & POLLOUT) ? 1 : 0;
}

int CSocketObject::IsClosed() const
{
    const int fd = m_socket.load();
    const int ev = PollNow(fd, POLLIN);
    if (ev < 0)
        return -1;
    if (!(ev & (POLLIN | POLLHUP | POLLERR)))
        return 0;
    // Readable: look at what is there without taking it. End of stream or a hard error means
    // the connection is gone; data waiting means it is alive.
    char byte;
    ssize_t n;
    do {
        // Peeking leaves the byte for the real reader, and MSG_DONTWAIT keeps the call from
        // blocking if the data has gone since the poll.
        n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    // Unread data hides a close: if the peer sends 10 bytes and closes, the answer is 0 until
    // those are read, then 1.
    if (n > 0)
        return 0;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return 0;
    // n == 0 is an orderly end of stream and sets no errno, so nothing is recorded.
    if (n < 0)
        t_lastError = errno;
    return 1;
}

int CSocketObject::GetSockName(uint16_t* port, std::string* address) const
{
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    const int fd = m_socket.load();
    if (fd < 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        t_lastError = fd < 0 ? EBADF : errno;
        return 0;
    }
    if (port)
        *port = ntohs(addr.sin_port);
    if (address) {
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
        *address = text;
    }
    return 1;
}

int CSocketObject::LastError()
{
    return t_lastError;
}

void CSocketObject::SetLastError(int error)
{
    t_lastError = error;
}

bool CSocketObject::ResolveIPv4(const char* host, bool allowNames, in_addr* out)
{
    if (!host)
        return false;
    // Numeric addresses are settled here, without a name lookup.
    if (::inet_pton(AF_INET, host, out) == 1)
        return true;
    if (!allowNames)
        return false;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // This can block for as long as the system's resolver takes. The AF_INET hint is what makes
    // the sockaddr_in cast below valid.
    if (::getaddrinfo(host, nullptr, &hints, &found) != 0 || !found)
        return false;
    *out = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    ::freeaddrinfo(found);
    return true;
}
