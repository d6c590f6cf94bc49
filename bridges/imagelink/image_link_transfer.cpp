// ImageLinkTransfer: connection, requests, bounded reads and the files of one transfer.
#include "bridges/imagelink/image_link_transfer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <set>
#include <system_error>
#include <thread>

#include "bridges/imagelink/image_link_protocol.h"

namespace imagelink {

namespace {

// Waits are cut into slices so that a stop is seen promptly.
constexpr int kSliceMs = 20;
// Counted in slices of kSliceMs, not by a clock: Connect gives up after 5000 / 20 = 250 waits. A
// wait cut short by a signal counts as a whole slice.
constexpr int kConnectTimeoutMs = 5000;
// A reply that stays silent this long counts as a lost link.
constexpr int kReadSilenceMs = 10000;

// The registry is never destroyed: a transfer thread still returning from its callback at exit
// must not find it gone.
std::mutex& RegistryLock()
{
    static auto* lock = new std::mutex;
    return *lock;
}
// The transfers a stop can still reach, guarded by RegistryLock(). A handle is looked up here by
// address before it is dereferenced, so a pointer to a deleted transfer is only compared, never
// followed.
std::set<ImageLinkTransfer*>& Live()
{
    static auto* live = new std::set<ImageLinkTransfer*>;
    return *live;
}
// Signalled under RegistryLock() whenever g_threads drops; StopAll waits on it.
std::condition_variable& Left()
{
    static auto* left = new std::condition_variable;
    return *left;
}
// Threads still inside the library (also after they called back).
int g_threads = 0;

// The variable counts only if its whole text is a decimal number from 1 to 65535. "8080" is taken,
// while "8080x", "0", "70000" and an empty text fall back to the connection block's port.
uint16_t PortFor(uint16_t blockPort)
{
    if (const char* text = std::getenv(kPortVariable)) {
        char* end = nullptr;
        const long port = std::strtol(text, &end, 10);
        if (end != text && *end == '\0' && port > 0 && port <= 65535)
            return static_cast<uint16_t>(port);
    }
    return blockPort;
}

// A file name of its own in the folder for this screen's picture.
std::filesystem::path TargetFile(const std::string& path, uint16_t screenId, const char* extension)
{
    std::error_code error;
    const std::filesystem::path given(path);
    // A path that is no existing folder, or that cannot be examined, is taken as the file name
    // itself, and the picture's extension is then not applied.
    if (!std::filesystem::is_directory(given, error))
        return given;
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const int millis =
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    char stem[64];
    // tm_year counts from 1900 and tm_mon from 0, hence the two offsets. The zero padding keeps
    // names sortable by screen and then by time: screen 7 starts with Screen00007_.
    std::snprintf(stem, sizeof stem, "Screen%05u_%04d%02d%02d_%02d%02d%02d_%03d", static_cast<unsigned>(screenId),
                  local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  millis);
    std::filesystem::path file = given / (std::string(stem) + extension);
    // Two pictures of one screen within the same millisecond would share a name, so _1, _2 and so
    // on are tried up to _999.
    for (int n = 1; std::filesystem::exists(file, error) && n < 1000; ++n)
        file = given / (std::string(stem) + "_" + std::to_string(n) + extension);
    return file;
}

// Writes through a temporary file beside the target and renames it, so that no half picture
// ever carries the target's name.
bool StoreFile(const std::filesystem::path& file, const std::vector<uint8_t>& bytes)
{
    std::filesystem::path temp = file;
    temp += ".part";
    std::FILE* out = std::fopen(temp.c_str(), "wb");
    if (!out)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    // Buffered bytes may reach the disk only at the close, so a full disk can show up here after
    // fwrite succeeded. The close runs even after a failed write, to release the handle.
    const bool closed = std::fclose(out) == 0;
    std::error_code error;
    if (written && closed) {
        std::filesystem::rename(temp, file, error);
        if (!error)
            return true;
    }
    std::filesystem::remove(temp, error);
    return false;
}

} // namespace

ImageLinkTransfer::ImageLinkTransfer(const IMAGECONNECTION& connection, const IMAGEREQUEST* first,
                                     IMAGETRANSFERCALLBACK callback, void* node)
    : m_ip(connection.ipAddress ? connection.ipAddress : ""), m_port(PortFor(connection.port)), m_callback(callback),
      m_node(node)
{
    // A chain that loops back on itself is walked once.
    std::set<const IMAGEREQUEST*> seen;
    for (const IMAGEREQUEST* request = first; request && seen.insert(request).second; request = request->next) {
        Item item;
        item.screenId = request->screenId;
        item.elementCount = request->elementCount;
        // The length is bounded by the field's size, so a path that fills it without a terminating
        // null is not read past its end.
        item.path.assign(request->path, strnlen(request->path, sizeof request->path));
        m_items.push_back(std::move(item));
    }
}

bool ImageLinkTransfer::Start()
{
    {
        std::lock_guard<std::mutex> lock(RegistryLock());
        // Registered and counted before the thread exists: Run may finish and delete the transfer
        // before Start returns, and a later insert would leave a dead pointer in the registry. For
        // the same reason Start touches no member once the thread is running.
        Live().insert(this);
        ++g_threads;
    }
    try {
        std::thread([this] { Run(); }).detach();
        return true;
    } catch (const std::system_error&) {
        std::lock_guard<std::mutex> lock(RegistryLock());
        Live().erase(this);
        --g_threads;
        Left().notify_all();
        return false;
    }
}

void ImageLinkTransfer::RequestStop()
{
    // The flag is set before m_fd is looked at, while Connect publishes m_fd before it looks at
    // the flag. Whichever comes first, either the socket is shut down here or Connect sees the
    // stop.
    m_stop = true;
    std::lock_guard<std::mutex> lock(m_fdLock);
    // Shutting down wakes a thread waiting in poll, but leaves the descriptor open. Closing it
    // stays with the transfer's own thread, so the number cannot be reused under its reads.
    if (m_fd >= 0)
        ::shutdown(m_fd, SHUT_RDWR);
}

bool ImageLinkTransfer::StopLive(ImageLinkTransfer* transfer)
{
    std::lock_guard<std::mutex> lock(RegistryLock());
    if (Live().count(transfer) == 0)
        return false;
    // Still under the registry lock, which Run needs before it deletes the transfer, so the object
    // outlives this call. The order is always registry lock first, then m_fdLock.
    transfer->RequestStop();
    return true;
}

void ImageLinkTransfer::StopAll(uint32_t ms)
{
    std::unique_lock<std::mutex> lock(RegistryLock());
    for (ImageLinkTransfer* transfer : Live())
        transfer->RequestStop();
    // The wait releases the lock, which the ending threads need to leave the registry. It watches
    // g_threads and not Live(), because a transfer leaves Live() before its callback has run.
    Left().wait_for(lock, std::chrono::milliseconds(ms), [] { return g_threads == 0; });
}

void ImageLinkTransfer::Run()
{
    const int status = FetchAll();
    // Copied out because the transfer is deleted before the callback is made.
    const IMAGETRANSFERCALLBACK callback = m_callback;
    void* node = m_node;
    {
        // Once out of the registry no stop can reach the transfer, so it may go.
        std::lock_guard<std::mutex> lock(RegistryLock());
        Live().erase(this);
    }
    delete this;
    // Called without the registry lock, so the callback may itself call StopLive without deadlock.
    if (callback)
        callback(status, node);
    std::lock_guard<std::mutex> lock(RegistryLock());
    // Counted down only after the callback has returned, so StopAll also waits for callbacks in
    // progress.
    --g_threads;
    Left().notify_all();
}

int ImageLinkTransfer::FetchAll()
{
    if (m_items.empty())
        return kImageTransferDone;
    const int fd = Connect();
    if (fd < 0)
        return m_stop ? kImageTransferStopped : kImageTransferConnectionErrors;
    bool errors = false;
    int status = kImageTransferDone;
    for (const Item& item : m_items) {
        const int result = FetchOne(fd, item);
        // A refused or unstored picture leaves the stream in step, so the next one is still
        // fetched. With the second of three refused, the third is fetched and the transfer ends
        // with kImageTransferErrors. Other failures end the loop, as the connection is of no more
        // use.
        if (result == kImageTransferErrors) {
            errors = true;
            continue;
        }
        if (result != 0) {
            status = result;
            break;
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_fdLock);
        // Cleared before the close: otherwise RequestStop could shut down an unrelated descriptor
        // that was given the same number.
        m_fd = -1;
    }
    ::close(fd);
    // A stop outranks every other result, even when all pictures were already stored.
    if (m_stop)
        return kImageTransferStopped;
    if (status != kImageTransferDone)
        return status;
    return errors ? kImageTransferErrors : kImageTransferDone;
}

int ImageLinkTransfer::Connect()
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(m_port);
    // Only a dotted IPv4 address is accepted; a host name or an empty address fails here, before a
    // socket exists.
    if (::inet_pton(AF_INET, m_ip.c_str(), &address.sin_addr) != 1)
        return -1;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    {
        std::lock_guard<std::mutex> lock(m_fdLock);
        m_fd = fd;
    }
    auto fail = [&] {
        std::lock_guard<std::mutex> lock(m_fdLock);
        m_fd = -1;
        ::close(fd);
        return -1;
    };
    if (m_stop)
        return fail();
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno != EINPROGRESS)
            return fail();
        for (int waited = 0;; waited += kSliceMs) {
            if (m_stop || waited >= kConnectTimeoutMs)
                return fail();
            pollfd p{fd, POLLOUT, 0};
            const int ready = ::poll(&p, 1, kSliceMs);
            if (ready < 0 && errno != EINTR)
                return fail();
            if (ready > 0)
                break;
        }
        // Writability only says that the attempt has ended; SO_ERROR tells whether it succeeded.
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
            return fail();
    }
    return fd;
}

bool ImageLinkTransfer::SendAll(int fd, const uint8_t* bytes, size_t length)
{
    size_t sent = 0;
    int silent = 0;
    while (sent < length) {
        if (m_stop)
            return false;
        // Without MSG_NOSIGNAL, sending to a connection the HMI has closed would raise SIGPIPE,
        // which by default ends the whole program.
        const ssize_t n = ::send(fd, bytes + sent, length - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            silent = 0;
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return false;
        pollfd p{fd, POLLOUT, 0};
        // Only slices that time out add up, and any progress resets the sum: 500 silent slices of
        // 20 ms in a row reach the limit.
        if (::poll(&p, 1, kSliceMs) == 0 && (silent += kSliceMs) >= kReadSilenceMs)
            return false;
    }
    return true;
}

bool ImageLinkTransfer::ReadAll(int fd, uint8_t* bytes, size_t length)
{
    size_t got = 0;
    int silent = 0;
    while (got < length) {
        if (m_stop)
            return false;
        // Never asks for more than the rest, so bytes of what follows stay in the socket for the
        // next call.
        const ssize_t n = ::recv(fd, bytes + got, length - got, 0);
        if (n > 0) {
            got += static_cast<size_t>(n);
            silent = 0;
            continue;
        }
        if (n == 0)
            return false; // the HMI closed the connection
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return false;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, kSliceMs) == 0 && (silent += kSliceMs) >= kReadSilenceMs)
            return false;
    }
    return true;
}

int ImageLinkTransfer::FetchOne(int fd, const Item& item)
{
    // A stop shuts the socket down, which looks like a lost link to SendAll and ReadAll; the flag
    // tells the two apart.
    auto lost = [this] { return m_stop ? kImageTransferStopped : kImageTransferConnectionErrors; };
    uint8_t request[kRequestSize];
    EncodeRequest(request, item.screenId, item.elementCount);
    if (!SendAll(fd, request, sizeof request))
        return lost();
    uint8_t reply[kReplySize];
    if (!ReadAll(fd, reply, sizeof reply))
        return lost();
    if (std::memcmp(reply, kReplyMagic, 4) != 0)
        return kImageTransferConnectionErrors; // not an image service: nothing after it can be trusted
    const uint32_t status = GetU32(reply + 4);
    const uint32_t length = GetU32(reply + 8);
    // A refusal without bytes leaves the stream at the next reply. One that announces bytes breaks
    // the protocol, and the connection is given up.
    if (status != kReplyImage)
        return length == 0 ? kImageTransferErrors : kImageTransferConnectionErrors;
    // The count comes from the wire: a picture beyond the bound is not read, and the stream
    // cannot be resynchronised past it.
    if (length == 0 || length > kMaxImageBytes)
        return kImageTransferConnectionErrors;
    std::vector<uint8_t> bytes(length);
    if (!ReadAll(fd, bytes.data(), bytes.size()))
        return lost();
    const char* extension = PictureExtension(bytes.data(), bytes.size());
    // Checked only after the picture was read in full, so an unknown kind or an empty path costs
    // this item alone.
    if (!extension || item.path.empty())
        return kImageTransferErrors;
    return StoreFile(TargetFile(item.path, item.screenId, extension), bytes) ? 0 : kImageTransferErrors;
}

} // namespace imagelink
