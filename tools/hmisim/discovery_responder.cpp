/*
 * Answers UDP discovery probes on behalf of a list of simulated HMIs. One background thread waits
 * on the probe socket and a wake-up pipe, records each valid probe, then sends one reply per HMI.
 * The HMI list is read by that thread without a lock, so it may change only while the thread is
 * not running; the counters and the last probe are shared with callers under the mutex. HMIs are
 * added first, then Start opens the sockets and the thread, and Stop ends the thread before
 * closing what it uses.
 */
#include "tools/hmisim/discovery_responder.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/text_encoding.h"

namespace hmisim {

namespace {

// Four bytes of tag and nine that stay zero.
constexpr size_t kAnswerHeaderSize = 13;
// A longer datagram is cut to this size on receipt, so the recorded probe is never longer either.
constexpr size_t kProbeMax = 512;

// The cut comes after the conversion because the length byte counts converted bytes, and one byte
// can say 255 at most.
void PutText(std::vector<uint8_t>& out, const std::string& utf8)
{
    std::string text = platform::Utf8ToAnsi(utf8);
    if (text.size() > 255)
        text.resize(255);
    out.push_back(static_cast<uint8_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

// Low byte first: 12348 is 0x303C and goes out as 3C 30.
void PutWord(std::vector<uint8_t>& out, uint16_t value)
{
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

// A UDP socket bound to address:port, or -1.
int BoundSocket(const std::string& address, uint16_t port)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    // Accepts a dotted IPv4 address and no host name. Tested before the socket exists, so there is
    // nothing to close on this way out.
    if (::inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1)
        return -1;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

// The default identity makes 32 bytes: 13 of header, 7 for "hmisim", 4 for "HMI", 1 for the empty
// third text, 1 for the count and 6 for the three words.
std::vector<uint8_t> EncodeDiscoveryReply(const DiscoveryIdentity& identity)
{
    // The answer header repeats the probe's tag; what follows it is what the PC reads.
    static constexpr uint8_t kTag[] = {'Q', 'Z', 'M', 'N'};
    static_assert(kAnswerHeaderSize >= sizeof kTag);
    std::vector<uint8_t> out(kAnswerHeaderSize, 0);
    std::copy(std::begin(kTag), std::end(kTag), out.begin());
    PutText(out, identity.model);
    PutText(out, identity.name);
    PutText(out, identity.thirdText);
    // The count is one byte, so texts past the 255th are left out and the count matches what
    // follows.
    const size_t count = std::min<size_t>(identity.furtherTexts.size(), 255);
    out.push_back(static_cast<uint8_t>(count));
    for (size_t i = 0; i < count; ++i)
        PutText(out, identity.furtherTexts[i]);
    PutWord(out, identity.word1);
    PutWord(out, identity.port);
    PutWord(out, identity.word3);
    return out;
}

// The thread must end first, as it sends through the HMIs' sockets.
DiscoveryResponder::~DiscoveryResponder()
{
    Stop();
    for (auto& hmi : hmis_) {
        if (hmi.fd >= 0)
            ::close(hmi.fd);
    }
}

bool DiscoveryResponder::AddHmi(const DiscoveryIdentity& identity)
{
    // Refused while the thread runs, since growing the vector could move the elements Serve is
    // reading.
    if (thread_.joinable())
        return false;
    Hmi hmi{identity, -1};
    if (!identity.address.empty()) {
        hmi.fd = BoundSocket(identity.address, 0);
        if (hmi.fd < 0)
            return false;
    }
    hmis_.push_back(std::move(hmi));
    return true;
}

bool DiscoveryResponder::Start(uint16_t port, const std::string& address)
{
    if (thread_.joinable())
        return false;
    if (hmis_.empty())
        hmis_.push_back(Hmi{DiscoveryIdentity{}, -1});
    probeFd_ = BoundSocket(address, port);
    if (probeFd_ < 0)
        return false;
    // Reads back the port actually bound, which matters when 0 let the system choose. On failure
    // the probe socket is closed and reset, so Start can be tried again.
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (::getsockname(probeFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || ::pipe2(wakePipe_, O_CLOEXEC) != 0) {
        ::close(probeFd_);
        probeFd_ = -1;
        return false;
    }
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Serve(); });
    return true;
}

void DiscoveryResponder::Stop()
{
    if (!thread_.joinable())
        return;
    const char wake = 1;
    // The byte wakes the poll, which has no timeout. The descriptors are closed after the join,
    // since until then the thread may still use them.
    [[maybe_unused]] const ssize_t w = ::write(wakePipe_[1], &wake, 1);
    thread_.join();
    ::close(probeFd_);
    ::close(wakePipe_[0]);
    ::close(wakePipe_[1]);
    probeFd_ = wakePipe_[0] = wakePipe_[1] = -1;
}

void DiscoveryResponder::Serve()
{
    for (;;) {
        pollfd fds[2] = {{probeFd_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            return;
        if (fds[1].revents)
            return;
        // Also reached after a signal interrupted the poll: both revents are still 0 then, and the
        // loop polls again.
        if (!fds[0].revents)
            continue;
        uint8_t probe[kProbeMax];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n = ::recvfrom(probeFd_, probe, sizeof probe, 0, reinterpret_cast<sockaddr*>(&from), &len);
        // The length test covers the -1 of a failed receive as well as short datagrams.
        if (n < 4 || std::memcmp(probe, "QZMN", 4) != 0)
            continue;
        // Recorded before answering, so a test that has seen the replies also sees the probe.
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++probes_;
            lastProbe_.assign(probe, probe + n);
        }
        changed_.notify_all();
        for (const Hmi& hmi : hmis_) {
            const std::vector<uint8_t> reply =
                hmi.identity.rawReply.empty() ? EncodeDiscoveryReply(hmi.identity) : hmi.identity.rawReply;
            ::sendto(hmi.fd >= 0 ? hmi.fd : probeFd_, reply.data(), reply.size(), MSG_NOSIGNAL,
                     reinterpret_cast<const sockaddr*>(&from), len);
        }
        {
            // Counts once per probe, after the replies to it were handed to the socket, whereas
            // probes_ grows before them.
            std::lock_guard<std::mutex> lock(mutex_);
            ++answered_;
        }
        changed_.notify_all();
    }
}

size_t DiscoveryResponder::Probes() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return probes_;
}

std::vector<uint8_t> DiscoveryResponder::LastProbe() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return lastProbe_;
}

// The count runs over the object's whole life and Stop does not reset it, so a second wait needs a
// higher number. False means the time ran out.
bool DiscoveryResponder::WaitForAnswers(size_t count, uint32_t timeoutMs) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return answered_ >= count; });
}

// Returns once the probes are recorded, when their replies may still be going out; WaitForAnswers
// covers the replies.
bool DiscoveryResponder::WaitForProbes(size_t count, uint32_t timeoutMs) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return probes_ >= count; });
}

} // namespace hmisim
