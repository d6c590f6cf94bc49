/*
 * Runs a TCP server that plays the panel's end of the link. One accept thread starts a thread per
 * connection, which reads a request, takes at most one armed fault for it, runs the command's
 * handler and sends the reply, altered or held as that fault says. Settings, faults, records and
 * counters share one recursive mutex, and one condition variable wakes both held replies and
 * callers waiting on a counter. Stop ends the accept thread first and the connections after it,
 * and Start may then be called again.
 */
#include "tools/hmisim/hmi_simulator.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace hmisim {

// One accepted peer. AcceptLoop and Serve keep raw pointers to it, so it lives behind a unique_ptr
// and stays put when the list grows or shrinks.
struct HmiSimulator::Connection {
    int fd = -1;
    Session session;
    bool silent = false;  // after a partial header nothing more is sent
    // Set by the serving thread and read by the accept thread without the mutex, hence atomic.
    std::atomic<bool> finished{false};
    std::thread thread;
};

namespace {

// Loops because even MSG_WAITALL may return short, for instance after a signal. End of stream
// counts as failure, also when part of the data has come; a length of 0 succeeds without reading.
bool ReadExact(int fd, uint8_t* out, size_t length)
{
    size_t done = 0;
    while (done < length) {
        const ssize_t n = ::recv(fd, out + done, length - done, MSG_WAITALL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// MSG_NOSIGNAL turns a write to a closed peer into an error return; without it SIGPIPE would by
// default end the whole process.
bool SendAll(int fd, const uint8_t* bytes, size_t length)
{
    size_t done = 0;
    while (done < length) {
        const ssize_t n = ::send(fd, bytes + done, length - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool SendAll(int fd, const std::vector<uint8_t>& bytes)
{
    return SendAll(fd, bytes.data(), bytes.size());
}

} // namespace

HmiSimulator::HmiSimulator()
{
    RegisterBasicHandlers(*this);
    RegisterProjectHandlers(*this);
    RegisterRecipeHandlers(*this);
    // The monitor has to outlive the handlers' use of it, so the simulator keeps what the
    // registration returns.
    edges_ = RegisterEdgeHandlers(*this);
}

HmiSimulator::~HmiSimulator()
{
    Stop();
}

// Fails while already running, on an address that is not dotted IPv4, or when a socket call fails.
// Members are set only once every call has succeeded, so a failed Start can simply be tried again.
bool HmiSimulator::Start(uint16_t port, const std::string& address)
{
    if (acceptThread_.joinable())
        return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (::inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1)
        return false;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // Lets a restart bind a port whose earlier connections still linger in TIME_WAIT.
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    socklen_t len = sizeof addr;
    // The pipe is made last, so on failure the socket is the only thing to close. getsockname
    // writes the bound address back into addr, which is how port 0 becomes the real port number.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || ::pipe2(wakePipe_, O_CLOEXEC) != 0) {
        ::close(fd);
        return false;
    }
    listenFd_ = fd;
    port_ = ntohs(addr.sin_port);
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        stopping_ = false;
    }
    // The thread reads listenFd_ and wakePipe_ without the lock, so both must be set before it
    // starts.
    acceptThread_ = std::thread([this] { AcceptLoop(); });
    return true;
}

// Needs a running server because the identity announces port_. The responder is kept only once it
// has started, so after a failure the call can be repeated.
bool HmiSimulator::StartDiscovery(DiscoveryIdentity identity, uint16_t probePort, const std::string& address)
{
    if (!acceptThread_.joinable() || discovery_)
        return false;
    identity.port = port_;
    auto responder = std::make_unique<DiscoveryResponder>();
    if (!responder->AddHmi(identity) || !responder->Start(probePort, address))
        return false;
    discovery_ = std::move(responder);
    return true;
}

void HmiSimulator::Stop()
{
    discovery_.reset();
    if (!acceptThread_.joinable())
        return;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        // Set under the mutex so that a waiter which has just tested its condition, but does not
        // sleep yet, cannot miss the notification.
        stopping_ = true;
    }
    changed_.notify_all();
    const char wake = 1;
    // Nobody reads this byte, so the pipe stays readable and AcceptLoop sees it whichever step it
    // is at.
    [[maybe_unused]] const ssize_t w = ::write(wakePipe_[1], &wake, 1);
    acceptThread_.join();
    ::close(listenFd_);
    listenFd_ = -1;
    // Only this thread touches the list now that the accept thread is gone.
    for (auto& c : connections_)
        ::shutdown(c->fd, SHUT_RDWR);
    // The shutdown above makes blocked reads and sends return, and stopping_ frees held replies,
    // so each join can finish. A descriptor is closed only after its thread has ended; otherwise
    // its number could be reused while the thread still used it.
    for (auto& c : connections_) {
        c->thread.join();
        ::close(c->fd);
    }
    connections_.clear();
    ::close(wakePipe_[0]);
    ::close(wakePipe_[1]);
    wakePipe_[0] = wakePipe_[1] = -1;
}

// Waits on the listening socket and the wake pipe together. The pollfd array is rebuilt each pass,
// so an interrupted poll leaves revents at 0 and the loop just goes round.
void HmiSimulator::AcceptLoop()
{
    int nextId = 1;
    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            return;
        if (fds[1].revents)
            return;
        if (!(fds[0].revents & POLLIN))
            continue;
        const int s = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (s < 0)
            continue;
        const int one = 1;
        ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // Reap the connections that have ended.
        for (auto it = connections_.begin(); it != connections_.end();) {
            // Ended connections are reaped only when a new one arrives or in Stop; until then
            // their descriptors stay open. As finished is set near the end of Serve, this join is
            // short.
            if ((*it)->finished.load()) {
                (*it)->thread.join();
                ::close((*it)->fd);
                it = connections_.erase(it);
            } else {
                ++it;
            }
        }
        auto c = std::make_unique<Connection>();
        c->fd = s;
        c->session.id = nextId++;
        // Asked of the accepted socket, not the listening one, so it gives a concrete address even
        // when the server is bound to 0.0.0.0.
        sockaddr_in local{};
        socklen_t localLength = sizeof local;
        char text[INET_ADDRSTRLEN] = {};
        if (::getsockname(s, reinterpret_cast<sockaddr*>(&local), &localLength) == 0 && local.sin_family == AF_INET &&
            ::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text))
            c->session.localAddress = text;
        Connection* raw = c.get();
        // Listed before its thread starts, so the thread object always belongs to an entry that
        // Stop will join.
        connections_.push_back(std::move(c));
        raw->thread = std::thread([this, raw] { Serve(raw); });
    }
}

void HmiSimulator::ServeConnection(int fd)
{
    Connection c;
    c.fd = fd;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        // Gives 1, 2, 3 to calls made one after another, since each Serve adds to
        // closedConnections_ when it ends.
        c.session.id = static_cast<int>(closedConnections_) + 1;
    }
    Serve(&c);
}

// Handles one request at a time per connection: the next is not read until this one's reply is
// sent or dropped. Leaving the loop for whatever reason shuts the socket down and counts the
// connection as closed.
void HmiSimulator::Serve(Connection* c)
{
    for (;;) {
        uint8_t raw[kRpcHeaderSize];
        if (!ReadExact(c->fd, raw, sizeof raw))
            break;
        const RPCHEADER header = DecodeRpcHeader(raw);
        // Out of step: an HMI drops such a peer.
        if (!HasRpcMagic(header) || header.length > kRpcMaxPayload)
            break;
        // The length was checked against kRpcMaxPayload first, so a peer cannot make this allocate
        // more than that.
        std::vector<uint8_t> payload(header.length);
        if (header.length > 0 && !ReadExact(c->fd, payload.data(), payload.size()))
            break;
        PendingFault pending{{FaultKind::DelayReply}, 0};
        bool hasFault = TakeFault(header.command, payload, &pending);
        const Fault& fault = pending.fault;
        // Waiting before Dispatch makes the handler read the state as it is at release. The fault
        // is then spent; left set, SendReply would hold the reply a second time. The request is
        // also recorded only after the release.
        if (hasFault && fault.kind == FaultKind::DelayReply && fault.answerAtRelease) {
            if (!WaitHeld(fault.delayMs, pending.generation))
                break;
            hasFault = false;
        }
        // Starting from the request's header carries its command and sequence over, which is what
        // pairs the reply with the request.
        Reply reply;
        reply.header = header;
        reply.header.status = 0;
        reply.header.length = 0;
        {
            // Handler, fault and record form one step under the lock. The mutex is recursive so
            // that handlers can call the simulator's own locking methods.
            std::lock_guard<std::recursive_mutex> lock(mutex_);
            Dispatch(c->session, header, payload, reply);
            // The handler has already run, so what it changed stays; only the answer becomes a
            // refusal. For WrongPassword the log-in it may have granted is taken back too.
            if (hasFault && (fault.kind == FaultKind::RefuseAddress || fault.kind == FaultKind::WrongPassword)) {
                reply.header.status = 1;
                reply.payload.clear();
                if (fault.kind == FaultKind::WrongPassword)
                    c->session.loggedIn = false;
            }
            // Recorded before the reply goes out, so a client that has its answer will find the
            // request in Requests().
            requests_.push_back({c->session.id, header, payload});
            ++requestsSeen_;
            if (observer_)
                observer_(requests_.back());
        }
        changed_.notify_all();
        // After a partial header the connection still reads, runs and records requests, but
        // answers none.
        if (c->silent)
            continue;
        // Both waits come after Dispatch, so the reply carries values from when the request came,
        // and they run without the lock so other connections go on.
        if (!WaitWhileHung() || !WaitReplyDelay())
            break;
        if (!SendReply(c, reply, header, hasFault ? &pending : nullptr) || reply.closeAfter)
            break;
    }
    ::shutdown(c->fd, SHUT_RDWR);
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        ++closedConnections_;
    }
    c->finished.store(true);
    changed_.notify_all();
}

void HmiSimulator::Dispatch(Session& session, const RPCHEADER& header, const std::vector<uint8_t>& payload,
                            Reply& reply)
{
    const uint32_t cmd = header.command;
    // Before log-in only the log-in itself and the close notice get through; the rest get status 1
    // and their handlers do not run.
    if (requireLogin_ && !session.loggedIn && cmd != kRpcLogin && cmd != kRpcCloseNotice) {
        reply.header.status = 1;
        return;
    }
    auto it = handlers_.find(cmd);
    if (it == handlers_.end()) {
        reply.header.status = 1;
        return;
    }
    it->second(Request{*this, session, header, payload}, reply);
}

bool HmiSimulator::SendReply(Connection* c, const Reply& reply, const RPCHEADER& request, const PendingFault* pending)
{
    if (!reply.send)
        return true;
    RPCHEADER out = reply.header;
    // Set here from the payload, so a handler need not fill in the length; OversizeLength
    // overrides it below.
    out.length = static_cast<uint32_t>(reply.payload.size());
    if (pending) {
        const Fault& fault = pending->fault;
        switch (fault.kind) {
        case FaultKind::DelayReply:
            if (!WaitHeld(fault.delayMs, pending->generation))
                return false;
            break;
        case FaultKind::StaleReplyFirst: {
            RPCHEADER stale = out;
            // One behind the request: request 7 is preceded by a reply numbered 6, which the
            // client must skip to reach the real one.
            stale.sequence = request.sequence - 1;
            stale.length = fault.staleLength;
            if (!SendAll(c->fd, EncodeRpcMessage(stale, std::vector<uint8_t>(fault.staleLength, 0xEE))))
                return false;
            break;
        }
        case FaultKind::StaleFlood:
            if (!FloodStale(c, out, request, *pending))
                return false;
            break;
        case FaultKind::WrongCommand:
            out.command = request.command + 1;
            break;
        case FaultKind::BadMagic:
            out.magic = ~kRpcMagic;
            break;
        case FaultKind::OversizeLength: {
            // Only the header is sent and the connection stays open; it is up to the peer to give
            // up on it.
            out.length = kRpcMaxPayload + 1;
            uint8_t raw[kRpcHeaderSize];
            EncodeRpcHeader(out, raw);
            return SendAll(c->fd, raw, sizeof raw);
        }
        case FaultKind::PartialHeader: {
            uint8_t raw[kRpcHeaderSize];
            EncodeRpcHeader(out, raw);
            c->silent = true;
            return SendAll(c->fd, raw, 10);
        }
        case FaultKind::CloseMidReply: {
            const std::vector<uint8_t> block = EncodeRpcMessage(out, reply.payload);
            // With 100 payload bytes the header and 50 of them go out; with 0 or 1 there is
            // nothing to halve, so the first 16 bytes of the message are sent. Returning false
            // then closes the connection.
            const size_t cut = reply.payload.size() >= 2 ? kRpcHeaderSize + reply.payload.size() / 2 : 16;
            SendAll(c->fd, block.data(), cut);
            return false;
        }
        // Already applied in Serve, so the refusal is sent as an ordinary reply.
        case FaultKind::RefuseAddress:
        case FaultKind::WrongPassword:
            break;
        }
    }
    return SendAll(c->fd, EncodeRpcMessage(out, reply.payload));
}

// Sends at least one stale reply, then one per interval until a release or Stop. The lock is taken
// only for the wait, so a slow send does not block the simulator. True lets SendReply go on to the
// real reply.
bool HmiSimulator::FloodStale(Connection* c, const RPCHEADER& reply, const RPCHEADER& request,
                              const PendingFault& pending)
{
    RPCHEADER stale = reply;
    stale.sequence = request.sequence - 1;
    stale.length = pending.fault.staleLength;
    const std::vector<uint8_t> bytes = EncodeRpcMessage(stale, std::vector<uint8_t>(stale.length, 0xEE));
    const auto interval = std::chrono::milliseconds(pending.fault.delayMs ? pending.fault.delayMs : 100);
    for (;;) {
        if (!SendAll(c->fd, bytes))
            return false;
        std::unique_lock<std::recursive_mutex> lock(mutex_);
        if (changed_.wait_for(lock, interval, [&] { return stopping_ || releaseGeneration_ != pending.generation; }))
            return !stopping_;
    }
}

bool HmiSimulator::TakeFault(uint32_t command, std::span<const uint8_t> payload, PendingFault* fault)
{
    // A fault with an address matches only a payload that decodes as a block request for that
    // address; one without matches any payload.
    const auto atAddress = [payload](const Fault& f) {
        BLOCKREQUEST request;
        return !f.address || (DecodeBlockRequest(payload, &request) && request.address == *f.address);
    };
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // The earliest armed match wins and is removed, while those that do not match stay armed for
    // later requests.
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        if ((it->fault.command == kAnyCommand || it->fault.command == command) && atAddress(it->fault)) {
            *fault = *it;
            // Armed at generation 3 and released once, the count is 4: a plain fault still holds 3
            // and no longer waits, whereas with fromRequest it takes 4 and holds until 5.
            if (fault->fault.fromRequest)
                fault->generation = releaseGeneration_;
            faults_.erase(it);
            return true;
        }
    }
    return false;
}

void HmiSimulator::InjectFault(const Fault& fault)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    faults_.push_back({fault, releaseGeneration_});
}

void HmiSimulator::ReleaseHeldReplies()
{
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        ++releaseGeneration_;
    }
    changed_.notify_all();
}

// Call without the mutex held: the wait gives up only one level of a recursive lock, so an outer
// one would block whoever should release it. With a delay, the time or a release ends the wait,
// whichever is first.
bool HmiSimulator::WaitHeld(uint32_t delayMs, uint64_t generation)
{
    std::unique_lock<std::recursive_mutex> lock(mutex_);
    const auto released = [&] { return stopping_ || releaseGeneration_ != generation; };
    // Counted before waiting, and even if the release has already happened, so a test waiting for
    // the counts is woken either way.
    ++heldReplies_;
    ++repliesHeldSoFar_;
    changed_.notify_all();
    if (delayMs > 0)
        changed_.wait_for(lock, std::chrono::milliseconds(delayMs), released);
    else
        changed_.wait(lock, released);
    --heldReplies_;
    return !stopping_;
}

void HmiSimulator::SetHung(bool hung)
{
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        hung_ = hung;
    }
    changed_.notify_all();
}

bool HmiSimulator::IsHung() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return hung_;
}

void HmiSimulator::SetReplyDelay(uint32_t ms)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    replyDelayMs_ = ms;
}

bool HmiSimulator::WaitReplyDelay()
{
    std::unique_lock<std::recursive_mutex> lock(mutex_);
    if (replyDelayMs_ == 0)
        return true;
    ++heldReplies_;
    changed_.notify_all();
    // Only Stop cuts this short; ReleaseHeldReplies does not. The reply adds to heldReplies_ but
    // not to repliesHeldSoFar_, which counts WaitHeld alone.
    changed_.wait_for(lock, std::chrono::milliseconds(replyDelayMs_), [&] { return stopping_; });
    --heldReplies_;
    return !stopping_;
}

bool HmiSimulator::WaitWhileHung()
{
    std::unique_lock<std::recursive_mutex> lock(mutex_);
    if (!hung_)
        return true;
    ++heldReplies_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return stopping_ || !hung_; });
    --heldReplies_;
    return !stopping_;
}

void HmiSimulator::SetHandler(uint32_t command, Handler handler)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    handlers_[command] = std::move(handler);
}

void HmiSimulator::SetPassword(const std::string& password)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    password_ = password;
}

std::string HmiSimulator::Password() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return password_;
}

void HmiSimulator::SetRequireLogin(bool require)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    requireLogin_ = require;
}

void HmiSimulator::SetProject(std::vector<uint8_t> bytes, const std::string& name, uint32_t projectId)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    project_ = std::move(bytes);
    projectName_ = name;
    projectId_ = projectId;
}

std::vector<uint8_t> HmiSimulator::ProjectBytes() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return project_;
}

std::string HmiSimulator::ProjectName() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return projectName_;
}

uint32_t HmiSimulator::ProjectId() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return projectId_;
}

void HmiSimulator::SetFirmware(uint32_t model, uint32_t version)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    firmwareModel_ = model;
    firmwareVersion_ = version;
}

uint32_t HmiSimulator::FirmwareModel() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return firmwareModel_;
}

uint32_t HmiSimulator::FirmwareVersion() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return firmwareVersion_;
}

platform::SystemTime HmiSimulator::Clock() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const platform::SystemTime now = platform::LocalTime();
    // The offset is in whole seconds, so the milliseconds are the process clock's own. Set one
    // hour ahead, the offset is 3600 and the panel's clock keeps running an hour ahead.
    return platform::FromTimeT(platform::ToTimeT(now) + clockOffset_, now.wMilliseconds);
}

void HmiSimulator::SetClock(const platform::SystemTime& time)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    clockOffset_ = platform::ToTimeT(time) - platform::ToTimeT(platform::LocalTime());
}

std::vector<RecordedRequest> HmiSimulator::Requests() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return requests_;
}

std::vector<RecordedRequest> HmiSimulator::RequestsFor(uint32_t command) const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::vector<RecordedRequest> out;
    for (const auto& r : requests_)
        if (r.header.command == command)
            out.push_back(r);
    return out;
}

void HmiSimulator::ClearRequests()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // requestsSeen_ is left alone: after 3 requests and a clear, waiting for the next one means
    // WaitForRequests(4).
    requests_.clear();
}

bool HmiSimulator::WaitForRequests(size_t count, uint32_t timeoutMs) const
{
    std::unique_lock<std::recursive_mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return requestsSeen_ >= count; });
}

bool HmiSimulator::WaitForHeldReplies(size_t count, uint32_t timeoutMs) const
{
    std::unique_lock<std::recursive_mutex> lock(mutex_);
    // Looks at the replies held right now, a number that falls again on release; use
    // WaitForRepliesHeldSoFar for one that does not fall.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return heldReplies_ >= count; });
}

size_t HmiSimulator::RepliesHeldSoFar() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return repliesHeldSoFar_;
}

bool HmiSimulator::WaitForRepliesHeldSoFar(size_t count, uint32_t timeoutMs) const
{
    std::unique_lock<std::recursive_mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return repliesHeldSoFar_ >= count; });
}

bool HmiSimulator::WaitForClosedConnections(size_t count, uint32_t timeoutMs) const
{
    std::unique_lock<std::recursive_mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return closedConnections_ >= count; });
}

void HmiSimulator::SetObserver(std::function<void(const RecordedRequest&)> observer)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // The observer runs on a connection's thread with the mutex held, so it must not wait for
    // another thread that needs the simulator. An empty function turns it off.
    observer_ = std::move(observer);
}

} // namespace hmisim
