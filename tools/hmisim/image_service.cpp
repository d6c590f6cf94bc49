// ImageService: the listening socket, one thread per connection, the pictures and the faults.
#include "tools/hmisim/image_service.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <chrono>

#include "bridges/imagelink/image_link_protocol.h"

namespace hmisim {

namespace {

// Longest wait in one poll, in milliseconds, before the loops look at stopping_ again; they notice
// Stop() within about this time.
constexpr int kSliceMs = 20;

// Appends the low `bytes` bytes of value, lowest first: PutLe(out, 9270, 4) appends 0x36 0x24 0x00
// 0x00.
void PutLe(std::vector<uint8_t>& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

} // namespace

ImageService::~ImageService()
{
    Stop();
}

bool ImageService::Start(uint16_t port, const std::string& address)
{
    // A second Start replaces the running service, and the earlier one stays stopped if this one
    // fails. Pictures, faults and recorded requests carry over.
    Stop();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in bound{};
    bound.sin_family = AF_INET;
    bound.sin_port = htons(port);
    socklen_t length = sizeof bound;
    // getsockname overwrites bound with the port really taken, which matters for port 0. fd
    // reaches listenFd_ only after all these calls succeed, so a failure leaves the object
    // stopped.
    if (::inet_pton(AF_INET, address.c_str(), &bound.sin_addr) != 1 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&bound), sizeof bound) != 0 || ::listen(fd, 8) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
        ::close(fd);
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Cleared before the thread starts, or AcceptLoop would return at once after an earlier
        // Stop().
        stopping_ = false;
        listenFd_ = fd;
        port_ = ntohs(bound.sin_port);
    }
    acceptThread_ = std::thread([this] { AcceptLoop(); });
    return true;
}

// The order is fixed: raise stopping_, wake the waiters, join the accept thread, join the
// connection threads, close the listening socket that AcceptLoop polls without the lock. The mutex
// is not held during the joins, because the threads take it to read stopping_. A second call finds
// no socket and no thread and returns.
void ImageService::Stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (listenFd_ < 0 && !acceptThread_.joinable())
            return;
        stopping_ = true;
    }
    changed_.notify_all();
    if (acceptThread_.joinable())
        acceptThread_.join();
    // The accept thread has ended: nobody adds connections any more.
    for (auto& thread : connections_)
        if (thread.joinable())
            thread.join();
    connections_.clear();
    std::lock_guard<std::mutex> lock(mutex_);
    if (listenFd_ >= 0)
        ::close(listenFd_);
    listenFd_ = -1;
}

void ImageService::AcceptLoop()
{
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_)
                return;
        }
        pollfd p{listenFd_, POLLIN, 0};
        if (::poll(&p, 1, kSliceMs) <= 0)
            continue;
        // Non-blocking, so that Send and Receive get EAGAIN instead of hanging in a call and can
        // go on checking stopping_.
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            continue;
        // Serve closes fd when it ends. The thread object stays in connections_ until Stop(), even
        // after the client has left.
        connections_.emplace_back([this, fd] { Serve(fd); });
    }
}

// Layout: a 14-byte file header, a 40-byte info header, then the rows. The default 64 x 48 gives
// 192 bytes a row, 9216 bytes of pixels and a 9270-byte file.
std::vector<uint8_t> ImageService::MakeBmp(uint16_t screenId, int width, int height)
{
    // BMP rows are padded to a multiple of four bytes: width 5 needs 15 bytes, 18 & ~3 gives 16,
    // so one zero follows each row.
    const uint32_t rowBytes = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
    const uint32_t pixelBytes = rowBytes * static_cast<uint32_t>(height);
    std::vector<uint8_t> out;
    out.reserve(54 + pixelBytes);
    out.push_back('B');
    out.push_back('M');
    PutLe(out, 54 + pixelBytes, 4);
    PutLe(out, 0, 4);
    PutLe(out, 54, 4);
    PutLe(out, 40, 4);
    PutLe(out, static_cast<uint32_t>(width), 4);
    PutLe(out, static_cast<uint32_t>(height), 4);
    PutLe(out, 1, 2);
    PutLe(out, 24, 2);
    PutLe(out, 0, 4);
    PutLe(out, pixelBytes, 4);
    PutLe(out, 2835, 4);
    PutLe(out, 2835, 4);
    PutLe(out, 0, 4);
    PutLe(out, 0, 4);
    // Diagonal stripes whose colours and width follow the screen id, so pictures of different
    // screens differ at a glance.
    const uint8_t red = static_cast<uint8_t>(screenId * 53), green = static_cast<uint8_t>(screenId * 97 + 40),
                  blue = static_cast<uint8_t>(screenId * 29 + 90);
    // Screen 1 gets red 53, green 137, blue 119 and stripes 5 wide; the casts above wrap modulo
    // 256. The other band holds 255 minus each value: 202, 118 and 136.
    const int stripe = 4 + screenId % 8;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool band = ((x + y) / stripe) % 2 == 0;
            out.push_back(band ? blue : static_cast<uint8_t>(255 - blue));
            out.push_back(band ? green : static_cast<uint8_t>(255 - green));
            out.push_back(band ? red : static_cast<uint8_t>(255 - red));
        }
        for (uint32_t pad = static_cast<uint32_t>(width) * 3; pad < rowBytes; ++pad)
            out.push_back(0);
    }
    return out;
}

std::vector<uint8_t> ImageService::Picture(uint16_t screenId) const
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = pictures_.find(screenId);
        if (it != pictures_.end())
            return it->second;
    }
    return MakeBmp(screenId);
}

void ImageService::SetPicture(uint16_t screenId, std::vector<uint8_t> bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    pictures_[screenId] = std::move(bytes);
}

void ImageService::InjectFault(uint16_t screenId, ImageFault fault)
{
    std::lock_guard<std::mutex> lock(mutex_);
    faults_[screenId] = fault;
}

void ImageService::ClearFaults()
{
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.clear();
}

void ImageService::ReleaseSlowImages()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A count, not a flag: it frees the slow images waiting now, while a request arriving
        // later notes the new count and waits for the next release.
        ++releases_;
    }
    changed_.notify_all();
}

std::vector<ImageRequestSeen> ImageService::Requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

bool ImageService::WaitForRequests(size_t count, uint32_t timeoutMs) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    // requests_ is never cleared, so count runs from the object's construction, not from the call.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return requests_.size() >= count; });
}

bool ImageService::Send(int fd, const uint8_t* bytes, size_t length)
{
    size_t sent = 0;
    while (sent < length) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_)
                return false;
        }
        // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error, instead of a
        // SIGPIPE whose default action ends the process.
        const ssize_t n = ::send(fd, bytes + sent, length - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return false;
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, kSliceMs);
    }
    return true;
}

bool ImageService::Receive(int fd, uint8_t* bytes, size_t length)
{
    size_t got = 0;
    while (got < length) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_)
                return false;
        }
        const ssize_t n = ::recv(fd, bytes + got, length - got, 0);
        if (n > 0) {
            got += static_cast<size_t>(n);
            continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            return false;
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, kSliceMs);
    }
    return true;
}

void ImageService::Serve(int fd)
{
    using namespace imagelink;
    for (;;) {
        uint8_t request[kRequestSize];
        if (!Receive(fd, request, sizeof request) || std::memcmp(request, kRequestMagic, 4) != 0)
            break;
        const uint16_t screen = GetU16(request + 4);
        bool hasFault = false;
        ImageFault fault = ImageFault::Refuse;
        uint64_t releases = 0;
        {
            // Request, fault and release count are handled under one lock. A test that sees the
            // request through WaitForRequests and then calls ReleaseSlowImages() therefore moves
            // releases_ past the count noted here, and the release is not lost even if half the
            // picture is still being sent.
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back({screen, GetU16(request + 6)});
            const auto it = faults_.find(screen);
            hasFault = it != faults_.end();
            if (hasFault)
                fault = it->second;
            releases = releases_;
        }
        changed_.notify_all();
        uint8_t header[kReplySize];
        if (hasFault && fault == ImageFault::Refuse) {
            EncodeReply(header, kReplyRefused, 0);
            if (!Send(fd, header, sizeof header))
                break;
            // A refusal keeps the connection open for the next request.
            continue;
        }
        if (hasFault && fault == ImageFault::Oversize) {
            EncodeReply(header, kReplyImage, kMaxImageBytes + 1);
            Send(fd, header, sizeof header);
            break;
        }
        const std::vector<uint8_t> picture = Picture(screen);
        EncodeReply(header, kReplyImage, static_cast<uint32_t>(picture.size()));
        if (!Send(fd, header, sizeof header))
            break;
        if (!hasFault) {
            if (!Send(fd, picture.data(), picture.size()))
                break;
            continue;
        }
        // 9270 bytes split into 4635 and 4635; an odd size leaves the extra byte to the second
        // part.
        const size_t half = picture.size() / 2;
        if (!Send(fd, picture.data(), half) || fault == ImageFault::DropMidImage)
            break;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // Only Slow is left here. The wait has no time limit, so Stop() relies on its
            // notify_all to end it.
            changed_.wait(lock, [&] { return stopping_ || releases_ != releases; });
            if (stopping_)
                break;
        }
        if (!Send(fd, picture.data() + half, picture.size() - half))
            break;
    }
    ::close(fd);
}

} // namespace hmisim
