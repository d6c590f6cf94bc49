/*
 * Sends and receives single IPv4 datagrams on the descriptor that Bind opens; without a descriptor
 * both transfers give -1. Each repeats a call that a signal interrupted and keeps the errno of a
 * real failure through SetLastError.
 */
#include "hmi/udp_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

int CUdpSocket::Bind(uint16_t port, const char* address)
{
    if (!OpenSocket(SOCK_DGRAM))
        return 0;
    const int fd = m_socket.load();
    sockaddr_in addr;
    if (!MakeAddress(port, address, false, &addr)) {
        CloseHandle();
        return 0;
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        SetLastError(errno);
        CloseHandle();
        return 0;
    }
    return 1;
}

void CUdpSocket::Close()
{
    CloseHandle();
}

int CUdpSocket::SendTo(const void* bytes, int length, uint16_t port, const char* address)
{
    const int fd = m_socket.load();
    if (fd < 0 || length < 0 || !IsWritable())
        return -1;
    const bool broadcast = address == nullptr;
    sockaddr_in to;
    if (!MakeAddress(port, broadcast ? m_broadcastTarget.c_str() : address, false, &to))
        return -1;
    // Stays 0 if the option cannot be read, so the restore after the send then turns broadcasting
    // off.
    int before = 0;
    if (broadcast) {
        socklen_t len = sizeof before;
        ::getsockopt(fd, SOL_SOCKET, SO_BROADCAST, &before, &len);
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    }
    ssize_t n;
    do {
        n = ::sendto(fd, bytes, static_cast<size_t>(length), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to), sizeof to);
    } while (n < 0 && errno == EINTR);
    // Saved now because the setsockopt that restores the option may overwrite errno.
    const int sendError = errno;
    if (broadcast)
        ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &before, sizeof before);
    if (n < 0) {
        SetLastError(sendError);
        return -1;
    }
    return static_cast<int>(n);
}

// Each call takes one datagram. One longer than `size` is cut and its rest is lost, and an empty
// one gives 0, which here is no sign of a closed peer.
int CUdpSocket::RecvFrom(void* buffer, int size, std::string* sender, uint16_t* senderPort)
{
    const int fd = m_socket.load();
    if (fd < 0 || size < 0)
        return -1;
    sockaddr_in from{};
    socklen_t len = sizeof from;
    ssize_t n;
    do {
        n = ::recvfrom(fd, buffer, static_cast<size_t>(size), 0, reinterpret_cast<sockaddr*>(&from), &len);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        SetLastError(errno);
        return -1;
    }
    if (sender) {
        // INET_ADDRSTRLEN is 16: the 15 characters of the longest dotted address and the
        // terminating zero.
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
        *sender = text;
    }
    if (senderPort)
        *senderPort = ntohs(from.sin_port);
    return static_cast<int>(n);
}
