// HmiSimulator: the HMI side of the link for tests and demos, one small handler per command.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "hmi/rpc_message.h"
#include "platform/clock.h"
#include "tools/hmisim/discovery_responder.h"
#include "tools/hmisim/edge_monitor.h"
#include "tools/hmisim/recipe_tables.h"
#include "tools/hmisim/sim_memory.h"

namespace hmisim {

constexpr uint32_t kAnyCommand = 0xFFFFFFFFu;

// One request as it came off the wire.
struct RecordedRequest {
    int connection = 0;  // 1, 2, ... in the order the connections were accepted
    RPCHEADER header;
    std::vector<uint8_t> payload;
};

// What a connection knows about its peer.
struct Session {
    int id = 0;
    bool loggedIn = false;
    // The IPv4 address the peer reached this HMI at (empty when not an IPv4 connection): the
    // address the HMI's own requests to that peer come from.
    std::string localAddress;
};

class HmiSimulator;

struct Request {
    HmiSimulator& sim;
    Session& session;
    const RPCHEADER& header;
    const std::vector<uint8_t>& payload;
};

// A handler fills this in. It starts as the request's header with status 0 and no payload;
// the header's length is set from the payload when it is sent.
struct Reply {
    RPCHEADER header;
    std::vector<uint8_t> payload;
    bool send = true;         // false: no answer at all
    bool closeAfter = false;  // close the connection once answered
};

using Handler = std::function<void(const Request& request, Reply& reply)>;

enum class FaultKind {
    DelayReply,       // hold the reply for delayMs, or until ReleaseHeldReplies() when 0
    StaleReplyFirst,  // a reply with an older sequence and staleLength payload bytes comes first
    WrongCommand,     // the reply carries the right sequence and another command
    RefuseAddress,    // status 1 and no payload
    CloseMidReply,    // part of the reply, then the connection is closed
    PartialHeader,    // the first 10 header bytes, then silence
    WrongPassword,    // the log-in is refused whatever the password
    BadMagic,         // the reply's magic is spoiled
    OversizeLength,   // a header announcing more payload than any message may carry
    StaleFlood,       // stale replies (older sequence, staleLength payload bytes) every delayMs
                      // (100 when 0) until ReleaseHeldReplies(), then the real reply
};

// Applies once, to the next request of the command (or of any command).
struct Fault {
    FaultKind kind;
    uint32_t command = kAnyCommand;
    uint32_t delayMs = 0;
    uint32_t staleLength = 100;
    // Set: only to a block request (read or write) of the block at this address.
    std::optional<AddressRecord> address = std::nullopt;
    // DelayReply: only a release after the request came frees the reply, so a fault armed
    // before releasing one reply holds the next request's.
    bool fromRequest = false;
    // DelayReply: the request is answered once released, from what the panel holds then, as a
    // panel that hung on it answers when it goes on (else from what it held when asked).
    bool answerAtRelease = false;
};

// Each command is answered by one Handler. A group of commands lives in its own file with a
// Register...Handlers(HmiSimulator&) function that the constructor calls; a test may also
// SetHandler() its own. Handlers run on the connection's thread under the simulator's lock.
class HmiSimulator {
public:
    static constexpr uint16_t kDefaultPort = 12348;

    // With the handlers of the basic commands registered.
    HmiSimulator();
    ~HmiSimulator();
    HmiSimulator(const HmiSimulator&) = delete;
    HmiSimulator& operator=(const HmiSimulator&) = delete;

    // Port 0 picks a free one; Port() tells which.
    bool Start(uint16_t port = 0, const std::string& address = "127.0.0.1");
    void Stop();
    uint16_t Port() const { return port_; }
    // Serves one connected stream socket that the caller holds (a socket pair's end: the fuzz
    // target of the request handling) on the calling thread until the stream ends or goes out
    // of step. The socket is shut down, not closed.
    void ServeConnection(int fd);
    // Answers discovery probes on the UDP port and address as an HMI with this identity,
    // announcing this simulator's TCP port (call after Start; Stop ends it too).
    bool StartDiscovery(DiscoveryIdentity identity, uint16_t probePort, const std::string& address = "127.0.0.1");
    // The responder once StartDiscovery succeeded, else none.
    const DiscoveryResponder* Discovery() const { return discovery_.get(); }

    // Adds or replaces the handler of a command. Handlers run one at a time.
    void SetHandler(uint32_t command, Handler handler);

    void SetPassword(const std::string& password);
    std::string Password() const;
    // Whether commands other than log-in and close are refused before a log-in (default yes).
    void SetRequireLogin(bool require);
    SimMemory& Memory() { return memory_; }
    // The recipe tables the recipe commands read and write.
    RecipeTables& Recipes() { return recipes_; }
    // The edge conditions registered on this HMI and the trigger requests they caused.
    EdgeMonitor& Edges() { return *edges_; }
    // The panel's own project file that the upload commands serve (57 name, 27 length, 29
    // chunks); none by default (length 0). `projectId` comes back in the name reply's parameters
    // and must be sent with the length request.
    void SetProject(std::vector<uint8_t> bytes, const std::string& name, uint32_t projectId = 1);
    std::vector<uint8_t> ProjectBytes() const;
    std::string ProjectName() const;
    uint32_t ProjectId() const;
    void SetFirmware(uint32_t model, uint32_t version);
    uint32_t FirmwareModel() const;
    uint32_t FirmwareVersion() const;
    // The HMI's clock runs from the time it was set, alongside the process clock.
    platform::SystemTime Clock() const;
    void SetClock(const platform::SystemTime& time);

    void InjectFault(const Fault& fault);
    void ReleaseHeldReplies();
    // A hung panel (a stopped process, a path that drops packets): while set, the connections
    // stay open and take requests, but every reply is held until it is cleared (or the
    // simulator stops). Held replies count for WaitForHeldReplies.
    void SetHung(bool hung);
    bool IsHung() const;
    // A slow link: every reply waits this long before it is sent (0: none), its values taken
    // when the request came. Held replies count for WaitForHeldReplies.
    void SetReplyDelay(uint32_t ms);
    // True once at least `count` replies are being held (DelayReply) at the same time.
    bool WaitForHeldReplies(size_t count, uint32_t timeoutMs) const;
    // Replies held by DelayReply since the start, released ones too; and the wait for a number.
    size_t RepliesHeldSoFar() const;
    bool WaitForRepliesHeldSoFar(size_t count, uint32_t timeoutMs) const;

    std::vector<RecordedRequest> Requests() const;
    std::vector<RecordedRequest> RequestsFor(uint32_t command) const;
    void ClearRequests();
    // True once at least `count` requests were recorded (including ones cleared).
    bool WaitForRequests(size_t count, uint32_t timeoutMs) const;
    // True once at least `count` connections have ended.
    bool WaitForClosedConnections(size_t count, uint32_t timeoutMs) const;
    // Called for every request after its handler ran (the command-line program prints them).
    void SetObserver(std::function<void(const RecordedRequest&)> observer);

private:
    struct Connection;
    struct PendingFault {
        Fault fault;
        uint64_t generation;  // a release after this one frees a held reply
    };
    void AcceptLoop();
    void Serve(Connection* connection);
    bool TakeFault(uint32_t command, std::span<const uint8_t> payload, PendingFault* fault);
    void Dispatch(Session& session, const RPCHEADER& header, const std::vector<uint8_t>& payload, Reply& reply);
    // False when the connection is to end.
    bool SendReply(Connection* connection, const Reply& reply, const RPCHEADER& request, const PendingFault* fault);
    bool WaitHeld(uint32_t delayMs, uint64_t generation);
    // False when the simulator stops while the reply waits for the end of a hang.
    bool WaitWhileHung();
    // False when the simulator stops while the reply waits out the reply delay.
    bool WaitReplyDelay();
    // False when the connection is to end.
    bool FloodStale(Connection* connection, const RPCHEADER& reply, const RPCHEADER& request,
                    const PendingFault& pending);

    mutable std::recursive_mutex mutex_;  // state, handlers, faults, records
    mutable std::condition_variable_any changed_;
    std::map<uint32_t, Handler> handlers_;
    std::string password_;
    bool requireLogin_ = true;
    uint32_t firmwareModel_ = 1;
    uint32_t firmwareVersion_ = 1;
    std::vector<uint8_t> project_;
    std::string projectName_;
    uint32_t projectId_ = 1;
    std::time_t clockOffset_ = 0;
    std::deque<PendingFault> faults_;
    uint64_t releaseGeneration_ = 0;
    std::vector<RecordedRequest> requests_;
    size_t requestsSeen_ = 0;
    size_t heldReplies_ = 0;
    size_t repliesHeldSoFar_ = 0;
    bool hung_ = false;
    uint32_t replyDelayMs_ = 0;
    size_t closedConnections_ = 0;
    std::function<void(const RecordedRequest&)> observer_;
    SimMemory memory_;
    RecipeTables recipes_;
    std::unique_ptr<EdgeMonitor> edges_; // watches memory_, so it goes first

    bool stopping_ = false;
    int listenFd_ = -1;
    int wakePipe_[2] = {-1, -1};
    uint16_t port_ = 0;
    std::thread acceptThread_;
    std::vector<std::unique_ptr<Connection>> connections_;
    std::unique_ptr<DiscoveryResponder> discovery_;
};

// The handlers of log-in, keep-alive, close, block read and write, clock, firmware and the
// write-failure notice.
void RegisterBasicHandlers(HmiSimulator& sim);
// The handlers of the project upload: name, length and chunks.
void RegisterProjectHandlers(HmiSimulator& sim);

// Scrambles one chunk reply in place as a panel does: `length` is the 4 key bytes (already at
// the start) plus the chunk. The reverse of the engine's UnscrambleUploadChunk.
void ScrambleUploadChunk(uint8_t* bytes, size_t length);

} // namespace hmisim
