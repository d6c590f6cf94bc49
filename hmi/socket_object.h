// CSocketObject: the socket handle and readiness tests shared by the TCP and UDP socket classes.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

struct in_addr;
struct sockaddr_in;

class CSocketObject {
public:
    static constexpr int kNoSocket = -1;

    CSocketObject() = default;
    // Closes a socket that its owner left open, so no descriptor leaks.
    virtual ~CSocketObject();
    CSocketObject(const CSocketObject&) = delete;
    CSocketObject& operator=(const CSocketObject&) = delete;

    // 0 when the socket is readable, 1 otherwise (also when there is no socket).
    int NoDataPending() const;
    // The bytes waiting when the socket is readable, else 0.
    int BytesAvailable() const;
    // 1 when the socket is writable, else 0.
    int IsWritable() const;
    // 1 when the peer closed or the connection broke, 0 while it is open, -1 without a socket.
    int IsClosed() const;
    // 1 with the local port (host order) and dotted address; 0 on failure.
    int GetSockName(uint16_t* port, std::string* address) const;
    // The calling thread's last socket error (an errno value), 0 when none was recorded.
    static int LastError();

    int Handle() const { return m_socket.load(); }

protected:
    static void SetLastError(int error);
    // A dotted IPv4 address, or when `allowNames` the first IPv4 address of a host name.
    static bool ResolveIPv4(const char* host, bool allowNames, in_addr* out);
    // An IPv4 socket address for the port on `host`, or on every local address without one.
    static bool MakeAddress(uint16_t port, const char* host, bool allowNames, sockaddr_in* out);
    // A new socket of the type (SOCK_STREAM, SOCK_DGRAM) kept as this object's, after closing
    // any held before; false when none could be made.
    bool OpenSocket(int type);
    // Closes the handle without any shutdown; the handle becomes kNoSocket.
    void CloseHandle();

    std::atomic<int> m_socket{kNoSocket};
};
