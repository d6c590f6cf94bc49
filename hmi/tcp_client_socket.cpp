/*
 * Opens, uses and closes one IPv4 stream connection on the descriptor kept in m_socket. Connect
 * switches that descriptor to non-blocking for the handshake and then back, so the timed transfers
 * ask for non-blocking behaviour call by call with MSG_DONTWAIT. They share one pattern: try the
 * transfer first, and poll in short slices against a WaitDeadline when the kernel can neither give
 * nor take bytes.
 */
#include "hmi/tcp_client_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>

#include "hmi/wait_deadline.h"

namespace {

// Waits for a non-blocking connect to finish; 0 or the error that ended it.
int AwaitConnect(int fd, uint32_t timeoutMs)
{
    WaitDeadline deadline(timeoutMs);
    for (;;) {
        pollfd pf{fd, POLLOUT, 0};
        const int r = ::poll(&pf, 1, deadline.PollMs());
        // An interrupted poll falls through to the deadline check below, so a stream of signals
        // cannot stretch the wait.
        if (r < 0 && errno != EINTR)
            return errno;
        // Being writable only says that the attempt has ended. SO_ERROR tells how: 0 for
        // connected, or an error such as ECONNREFUSED.
        if (r > 0) {
            int error = 0;
            socklen_t len = sizeof error;
            if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0)
                return errno;
            return error;
        }
        if (deadline.Passed())
            return ETIMEDOUT;
    }
}

} // namespace

int CTcpClientSocket::Connect(uint16_t port, const char* host, uint32_t timeoutMs)
{
    // A failure without a system error (an address that does not resolve) leaves 0 behind.
    SetLastError(0);
    if (!OpenSocket(SOCK_STREAM))
        return 0;
    const int fd = m_socket.load();
    sockaddr_in addr;
    if (!host || !MakeAddress(port, host, true, &addr)) {
        CloseHandle();
        return 0;
    }
    if (!m_localAddress.empty()) {
        sockaddr_in local;
        // Port 0 leaves the choice of the local port to the kernel; only the address is fixed.
        if (!MakeAddress(0, m_localAddress.c_str(), false, &local)) {
            CloseHandle();
            return 0;
        }
        if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            SetLastError(errno);
            CloseHandle();
            return 0;
        }
    }
    // Without blocking, so the wait for the handshake is ours and bounded.
    const int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        SetLastError(errno);
        return 0;
    }
    int error = 0;
    // EINTR is handled like EINPROGRESS because an interrupted connect goes on in the kernel; its
    // outcome has to be waited for, not asked for by a second connect.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        error = errno == EINPROGRESS || errno == EINTR ? AwaitConnect(fd, timeoutMs) : errno;
    if (error == ETIMEDOUT) {
        // Abandon the handshake, so the socket is plainly unconnected (IsClosed sees it so, and
        // no close notice waits on it) instead of trying on in the background.
        sockaddr none{};
        none.sa_family = AF_UNSPEC;
        ::connect(fd, &none, sizeof none);
    }
    // Back to blocking: the plain Send relies on it.
    if (::fcntl(fd, F_SETFL, flags) != 0 && error == 0)
        error = errno;
    if (error != 0) {
        SetLastError(error);
        return 0;
    }
    // Reached on success only, so a failed connect leaves the earlier peer's address in place.
    m_peerAddress.store(addr.sin_addr.s_addr);
    return 1;
}

void CTcpClientSocket::Close()
{
    CloseSocket();
}

void CTcpClientSocket::CloseSocket()
{
    // The shutdown puts the end of the stream behind the bytes already handed to the kernel,
    // before the descriptor is given up.
    const int fd = m_socket.load();
    if (fd < 0)
        return;
    ::shutdown(fd, SHUT_WR);
    CloseHandle();
}

// Needs a blocking descriptor: send then sleeps while the kernel's buffer is full, without a time
// limit. If 4 of 10 bytes go out first, the next turn sends the other 6 from p + 4. A length of 0
// returns 0 without a system call.
int CTcpClientSocket::Send(const void* bytes, int length)
{
    const int fd = m_socket.load();
    if (fd < 0 || length < 0)
        return -1;
    const auto* p = static_cast<const uint8_t*>(bytes);
    int sent = 0;
    while (sent < length) {
        const ssize_t n = ::send(fd, p + sent, static_cast<size_t>(length - sent), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            SetLastError(errno);
            return -1;
        }
        sent += static_cast<int>(n);
    }
    return sent;
}

int CTcpClientSocket::Send(const void* bytes, int length, uint32_t stallTimeoutMs)
{
    const int fd = m_socket.load();
    if (fd < 0 || length < 0)
        return -1;
    const auto* p = static_cast<const uint8_t*>(bytes);
    int sent = 0;
    // Empty while bytes flow. The clock starts at the first refusal and any progress clears it, so
    // the limit is for one stall and not for the whole send: with 1000 ms, a peer that takes
    // something every 900 ms keeps the send alive.
    std::optional<WaitDeadline> stall;
    while (sent < length) {
        const ssize_t n = ::send(fd, p + sent, static_cast<size_t>(length - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<int>(n);
            stall.reset();
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            SetLastError(errno);
            return -1;
        }
        if (!stall)
            stall.emplace(stallTimeoutMs);
        // Zero is tested by itself because Passed wants more than the time-out to have gone by,
        // which a fresh deadline of 0 ms does not yet show.
        if (stallTimeoutMs == 0 || stall->Passed()) {
            SetLastError(ETIMEDOUT);
            return -1;
        }
        pollfd pf{fd, POLLOUT, 0};
        if (::poll(&pf, 1, stall->PollMs()) < 0 && errno != EINTR) {
            SetLastError(errno);
            return -1;
        }
        // POLLNVAL means that the descriptor is not open, for instance because another thread
        // closed it during the wait.
        if (pf.revents & POLLNVAL)
            return -1;
    }
    return sent;
}

int CTcpClientSocket::Receive(void* buffer, int size, uint32_t timeoutMs)
{
    // One deadline covers the whole call, so the time-out limits all the waits together and does
    // not start again with each piece.
    return ReceiveUntil(buffer, size, WaitDeadline(timeoutMs));
}

int CTcpClientSocket::ReceiveUntil(void* buffer, int size, const WaitDeadline& deadline)
{
    const int fd = m_socket.load();
    if (fd < 0)
        return -1;
    auto* p = static_cast<uint8_t*>(buffer);
    int total = 0;
    // Take what has arrived as it arrives, so the wait is for new bytes and never a spin
    // on bytes already waiting.
    while (total < size) {
        const ssize_t n = ::recv(fd, p + total, static_cast<size_t>(size - total), MSG_DONTWAIT);
        if (n > 0) {
            total += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // The loop never asks for 0 bytes, so a 0 from recv can only mean that the peer ended its
        // stream.
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            // Closed or broken: bytes that came before still count; the next call sees -1.
            SetLastError(n == 0 ? ECONNRESET : errno);
            return total > 0 ? total : -1;
        }
        // Looked at only after recv found nothing, so even a deadline already past still collects
        // what has arrived. If 3 of 8 bytes came in time, the result is 3.
        if (deadline.Passed())
            return total;
        pollfd pf{fd, POLLIN, 0};
        if (::poll(&pf, 1, deadline.PollMs()) < 0 && errno != EINTR) {
            SetLastError(errno);
            return -1;
        }
        if (pf.revents & POLLNVAL)
            return -1;
    }
    return total;
}

// The peer may already be gone when its address is asked for; the socket is attached all the same,
// and the address is then 0.
int CTcpClientSocket::Attach(int socket)
{
    CloseHandle();
    m_socket.store(socket);
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    const bool known = ::getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &len) == 0 && peer.sin_family == AF_INET;
    m_peerAddress.store(known ? peer.sin_addr.s_addr : 0);
    return 1;
}
