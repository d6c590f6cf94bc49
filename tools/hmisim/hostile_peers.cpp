/*
 * Two peers that misbehave on purpose, one towards a connecting client and one towards a server.
 * FullBacklogListener fills its own accept queue with non-blocking connects until one stays
 * pending, after which a connect to Port() hangs too. NonReadingPeer connects to a server and
 * hands the socket to a thread that sends requests until the server drops it or the destructor
 * stops it. Both keep their sockets until destruction, and a Start on an object that already holds
 * a socket returns false.
 */
#include "tools/hmisim/hostile_peers.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "hmi/rpc_message.h"

namespace hmisim {

namespace {

// How long a probe connect may take before the listener counts as answering no SYN; a
// loopback handshake takes microseconds.
constexpr int kProbeMs = 200;
// An accept queue of backlog 0 holds one connection; a few more tries cover kernels that
// count differently.
constexpr int kMaxFillers = 8;

// Takes an IPv4 address in dotted form; a host name such as "localhost" makes inet_pton return 0
// and the result false.
bool LoopbackAddress(const std::string& address, uint16_t port, sockaddr_in* out)
{
    *out = sockaddr_in{};
    out->sin_family = AF_INET;
    out->sin_port = htons(port);
    return ::inet_pton(AF_INET, address.c_str(), &out->sin_addr) == 1;
}

// 1 connected within the probe time, 0 still pending, -1 failed. The socket is handed back.
int ProbeConnect(const sockaddr_in& addr, int* fdOut)
{
    // Non-blocking, so that connect returns at once with EINPROGRESS and the poll below sets the
    // time limit.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    *fdOut = fd;
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0)
        return 1;
    if (errno != EINPROGRESS)
        return -1;
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, kProbeMs) <= 0)
        return 0;
    // Poll also returns for a connect that failed; SO_ERROR tells the two apart.
    int error = 0;
    socklen_t len = sizeof error;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len);
    return error == 0 ? 1 : -1;
}

} // namespace

FullBacklogListener::~FullBacklogListener()
{
    for (int fd : fillers_)
        ::close(fd);
    if (listenFd_ >= 0)
        ::close(listenFd_);
}

bool FullBacklogListener::Start(const std::string& address)
{
    sockaddr_in addr;
    if (listenFd_ >= 0 || !LoopbackAddress(address, 0, &addr))
        return false;
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    socklen_t len = sizeof addr;
    // Port 0 lets the kernel choose; getsockname then puts the chosen port into addr, which the
    // probes below connect to.
    if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listenFd_, 0) != 0 || ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return false;
    port_ = ntohs(addr.sin_port);
    // Fill the accept queue until a connect goes unanswered.
    for (int i = 0; i < kMaxFillers; ++i) {
        int fd = -1;
        const int probe = ProbeConnect(addr, &fd);
        if (probe == 1) {
            fillers_.push_back(fd);
            continue;
        }
        if (fd >= 0)
            ::close(fd);
        // Only a pending connect shows that the queue is full; a refused one does not.
        return probe == 0;
    }
    return false;
}

NonReadingPeer::~NonReadingPeer()
{
    // Set before the shutdown, so that the send it breaks off is not taken for a drop by the
    // server. The close waits for the join, since the thread uses fd_ until then.
    stopping_.store(true);
    if (fd_ >= 0)
        ::shutdown(fd_, SHUT_RDWR);
    if (thread_.joinable())
        thread_.join();
    if (fd_ >= 0)
        ::close(fd_);
}

bool NonReadingPeer::Start(uint16_t port, uint32_t command, uint32_t payloadBytes, const std::string& address)
{
    sockaddr_in addr;
    if (fd_ >= 0 || !LoopbackAddress(address, port, &addr) || payloadBytes > kRpcMaxPayload)
        return false;
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
        return false;
    // Set before the connect, so the window it announces stays small.
    const int smallest = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &smallest, sizeof smallest);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        return false;
    thread_ = std::thread([this, command, payloadBytes] { SendLoop(command, payloadBytes); });
    return true;
}

void NonReadingPeer::SendLoop(uint32_t command, uint32_t payloadBytes)
{
    RPCHEADER header = BuildRpcHeader(command, 0, 0, 0, payloadBytes);
    const std::vector<uint8_t> payload(payloadBytes, 0x5A);
    while (!stopping_.load()) {
        // Encoded anew each round, because the sequence number in the header has changed.
        const std::vector<uint8_t> block = EncodeRpcMessage(header, payload);
        size_t done = 0;
        while (done < block.size()) {
            const ssize_t n = ::send(fd_, block.data() + done, block.size() - done, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                if (!stopping_.load())
                    dropped_.Set();
                return;
            }
            done += static_cast<size_t>(n);
        }
        ++header.sequence;
        sent_.fetch_add(1);
    }
}

} // namespace hmisim
