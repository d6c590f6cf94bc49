// CTcpClientSocket: one TCP connection, with whole sends and time-limited receives.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "hmi/socket_object.h"

class WaitDeadline;

class CTcpClientSocket : public CSocketObject {
public:
    // How long a connect waits for the peer's answer unless told otherwise.
    static constexpr uint32_t kConnectTimeoutMs = 5000;

    CTcpClientSocket() = default;
    ~CTcpClientSocket() override = default;

    // 1 connected, 0 failed. `host` is a dotted IPv4 address or a host name. A socket held
    // from before is closed first. After a failed connect the socket stays for Close. A peer
    // that does not answer within `timeoutMs` fails the connect (last error ETIMEDOUT): an
    // address that drops SYNs would otherwise hold the caller for the kernel's two minutes. A
    // failure tells its reason through LastError(); 0 when no system call failed (a host that
    // does not resolve).
    int Connect(uint16_t port, const char* host, uint32_t timeoutMs = kConnectTimeoutMs);
    // Shuts down the sending side and closes the socket.
    virtual void Close();
    // Sends all `length` bytes (looping over partial sends, never raising SIGPIPE); the
    // length, or -1 without a socket or on error.
    int Send(const void* bytes, int length);
    // As Send, but gives up with -1 (last error ETIMEDOUT) when the peer takes no byte for more
    // than `stallTimeoutMs`: a peer that stops reading must not hold the sender for ever. Bytes
    // sent before then stay sent, so the stream is out of step after such a failure. A stall
    // time-out of 0 never waits: what the socket cannot take at once fails the send.
    int Send(const void* bytes, int length, uint32_t stallTimeoutMs);
    // Up to `size` bytes within `timeoutMs`: `size` when they all came, fewer when only some
    // came, 0 when none came, -1 when the connection is closed or broken (or there is no socket).
    int Receive(void* buffer, int size, uint32_t timeoutMs);
    // Takes over a socket that a server accepted.
    int Attach(int socket);
    // Later connects go out from this local IPv4 address (empty: the one the kernel picks).
    void SetLocalAddress(std::string address) { m_localAddress = std::move(address); }
    // The IPv4 address (network byte order) of the peer that the last successful Connect reached
    // or that the attached socket was accepted from; 0 before either. It stays after a close,
    // and any thread may read it.
    uint32_t GetPeerAddress() const { return m_peerAddress.load(); }

protected:
    // Close() of this class, for derived classes whose own Close does more.
    void CloseSocket();
    // As Receive, within a deadline that the caller may share between several reads.
    int ReceiveUntil(void* buffer, int size, const WaitDeadline& deadline);

private:
    std::string m_localAddress;
    std::atomic<uint32_t> m_peerAddress{0};
};
