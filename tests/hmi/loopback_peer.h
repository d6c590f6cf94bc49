// Test helper: the far end of a loopback TCP connection, written and read as raw bytes.
#pragma once
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <cstdint>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "hmi/rpc_message.h"
#include "tests/support/test_support.h"

namespace hmitest {

inline std::vector<uint8_t> HeaderBytes(const RPCHEADER& header)
{
    std::vector<uint8_t> raw(kRpcHeaderSize);
    EncodeRpcHeader(header, raw.data());
    return raw;
}

// Listens on 127.0.0.1 at a port the kernel picks; Accept() takes one connection.
class LoopbackListener {
public:
    LoopbackListener() { fd_ = testsupport::ListenOnLoopback(4, port_); }
    ~LoopbackListener() { ::close(fd_); }
    uint16_t Port() const { return port_; }
    int Accept() { return ::accept(fd_, nullptr, nullptr); }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

// The accepted end of a connection.
class RawPeer {
public:
    explicit RawPeer(int fd = -1) : fd_(fd) {}
    ~RawPeer() { Close(); }
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;
    void Reset(int fd)
    {
        Close();
        fd_ = fd;
    }
    int fd() const { return fd_; }
    void Close()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    bool Write(const std::vector<uint8_t>& bytes) const
    {
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // The header alone, whatever its length field says.
    bool WriteHeader(const RPCHEADER& header) const
    {
        return Write(HeaderBytes(header));
    }
    bool WriteMessage(const RPCHEADER& header, const std::vector<uint8_t>& payload = {}) const
    {
        return Write(EncodeRpcMessage(header, payload));
    }
    // Exactly `n` bytes, waiting at most `ms` for each piece; fewer when the time ran out.
    std::vector<uint8_t> Read(size_t n, int ms = 2000) const
    {
        std::vector<uint8_t> out(n);
        size_t done = 0;
        while (done < n) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, ms) <= 0)
                break;
            const ssize_t got = ::recv(fd_, out.data() + done, n - done, 0);
            if (got <= 0)
                break;
            done += static_cast<size_t>(got);
        }
        out.resize(done);
        return out;
    }
    // A request header as it arrived (zeroed when none came).
    RPCHEADER ReadHeader(int ms = 2000) const
    {
        const auto raw = Read(kRpcHeaderSize, ms);
        return raw.size() == kRpcHeaderSize ? DecodeRpcHeader(raw.data()) : RPCHEADER{};
    }
    // True when the other end has closed (end of stream within `ms`).
    bool SeesClose(int ms = 2000) const
    {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0)
            return false;
        char c;
        return ::recv(fd_, &c, 1, MSG_PEEK) <= 0;
    }

private:
    int fd_;
};

// A plain socket connected to 127.0.0.1:port, -1 on failure.
inline int ConnectRaw(uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

inline RPCHEADER ReplyHeader(uint32_t sequence, uint32_t command, uint32_t length = 0, uint32_t status = 0)
{
    RPCHEADER h = BuildRpcHeader(command, status, 0, 0, length);
    h.sequence = sequence;
    return h;
}

// A client of the given socket class connected to a raw peer on loopback.
template <class Client>
struct ConnectedPair : ::testing::Test {
    void SetUp() override
    {
        ASSERT_EQ(client.Connect(listener.Port(), "127.0.0.1"), 1);
        peer.Reset(listener.Accept());
        ASSERT_GE(peer.fd(), 0);
    }
    LoopbackListener listener;
    Client client;
    RawPeer peer;
};

} // namespace hmitest
