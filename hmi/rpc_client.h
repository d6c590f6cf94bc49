// CRpcClient: request/reply calls over one TCP connection to an HMI, and the server side of one.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "hmi/rpc_message.h"
#include "hmi/tcp_client_socket.h"
#include "platform/thread.h"

class WaitDeadline;

// Results of every call: -1 the connection is lost (or the stream fell out of step and was
// closed, so the reconnect takes over); 0 no payload came back (time-out, no matching reply);
// n > 0 the reply payload's byte count.
class CRpcClient : public CTcpClientSocket {
public:
    // A request that has gone out and whose reply is read later (FinishCall, FinishClose). It
    // keeps the client's lock until then, so no other call comes between the request and its
    // reply; letting it go unfinished frees the lock and leaves the reply to be skipped as stale.
    class PendingCall {
    public:
        PendingCall() = default;
        PendingCall(PendingCall&&) = default;
        PendingCall& operator=(PendingCall&&) = default;
        // False when nothing went out (no connection, or the send failed).
        bool Sent() const { return m_sent; }
        // TryBeginCall found another call on the connection: nothing was sent or locked.
        bool Busy() const { return m_busy; }
        // When the request went out (local time in ms, taken as the connection was the call's).
        int64_t SentAtMs() const { return m_sentAtMs; }
        // The same moment on the steady tick.
        uint32_t SentAtTick() const { return m_sentAtTick; }

    private:
        friend class CRpcClient;
        std::unique_lock<platform::CriticalSection> m_lock;
        RPCHEADER m_request;
        bool m_sent = false;
        bool m_busy = false;
        int64_t m_sentAtMs = 0;
        uint32_t m_sentAtTick = 0;
    };

    CRpcClient() = default;
    ~CRpcClient() override = default;

    // As CTcpClientSocket::Connect, bounded by the call time-out unless told otherwise, and
    // never while a call runs on the connection.
    int Connect(uint16_t port, const char* host, uint32_t timeoutMs = kRpcTimeout);

    // The core call. The request's sequence is replaced by the client's counter. The reply
    // header and payload are handed back when asked for and a matching reply came. The whole
    // wait for the reply, stale replies skipped on the way included, is one time-out.
    int Transact(const RPCHEADER& request, std::span<const uint8_t> payload, RPCHEADER* replyHeader,
                 std::vector<uint8_t>* replyPayload, uint32_t timeoutMs);
    // A header-only request; the reply's parameters come back in param1/param2 (0 when no
    // reply matched).
    int Call(uint32_t command, uint32_t status, uint32_t* param1, uint32_t* param2,
             std::vector<uint8_t>* replyPayload, uint32_t timeoutMs);
    // The reply payload is read and thrown away; the reply header comes back zeroed when no
    // reply matched.
    int CallHeader(const RPCHEADER& request, std::span<const uint8_t> payload, RPCHEADER* replyHeader,
                   uint32_t timeoutMs);
    int CallRaw(const RPCHEADER& request, std::span<const uint8_t> payload, RPCHEADER* replyHeader,
                std::vector<uint8_t>* replyPayload, uint32_t timeoutMs);
    // Copies at most `capacity` reply bytes into `dest` and returns how many it copied; -2 when
    // the HMI refused the address (status 1, no payload).
    int ReadInto(const RPCHEADER& request, std::span<const uint8_t> payload, uint8_t* dest, size_t capacity,
                 uint32_t timeoutMs);
    // As ReadInto without the refusal rule; without a destination the reply is only counted.
    int CallInto(const RPCHEADER& request, std::span<const uint8_t> payload, uint8_t* dest, size_t capacity,
                 uint32_t timeoutMs);
    int KeepAlive(uint32_t timeoutMs);
    // 0 accepted, 1 refused, -1 no valid reply (lost connection or time-out).
    int Login(const std::string& password);
    // Sends the close notice while the peer still holds the connection, then closes.
    void Close() override;

    // A call in two steps, so that one caller can have requests out on many connections and wait
    // for all their replies under one deadline. The send gives up after a stall of
    // `sendTimeoutMs` (0: it never waits).
    PendingCall BeginCall(const RPCHEADER& request, std::span<const uint8_t> payload, uint32_t sendTimeoutMs);
    // As BeginCall, but only when no other call holds the connection now and no read of several
    // requests is under way on it (Busy() otherwise), so a caller serving many connections never
    // waits for one of them.
    PendingCall TryBeginCall(const RPCHEADER& request, std::span<const uint8_t> payload, uint32_t sendTimeoutMs);
    // The reply of a begun call, read until the deadline; results as Transact. Ends the call.
    int FinishCall(PendingCall& call, const WaitDeadline& deadline, RPCHEADER* replyHeader = nullptr,
                   std::vector<uint8_t>* replyPayload = nullptr, bool* matched = nullptr);
    // Close in two steps: the close notice goes out (while the peer holds the connection) ...
    PendingCall BeginClose(uint32_t sendTimeoutMs);
    // ... and its answer is awaited until the deadline before the socket is closed.
    void FinishClose(PendingCall& close, const WaitDeadline& deadline);
    // Closes every client, with one deadline of `timeoutMs` for all their close notices.
    static void CloseAll(std::span<CRpcClient* const> clients, uint32_t timeoutMs);
    static void CloseAll(std::span<CRpcClient* const> clients, const WaitDeadline& deadline);
    // Closes without the close notice (after a failed call the peer may be gone or out of step).
    void Drop();
    // A read of several requests is under way from its asking to its end: a call that only tries
    // (a keep-alive) does not come between two of its requests, where the panel's slow answer
    // would hold the next request past the read's period.
    void SetReadUnderWay(bool underWay) { m_readUnderWay.store(underWay); }
    // The local IPv4 address of the connection in network byte order, 0 when unknown.
    uint32_t GetLocalAddress() const;

    // Server side: reads one request. -1 when the connection is lost or the request was
    // malformed (the socket is then closed); 0 when no payload came (the header has no magic
    // when nothing came at all); else the payload byte count.
    int ReadRequest(RPCHEADER* header, std::vector<uint8_t>* payload, uint32_t timeoutMs);
    // Server side: sends the header and `header.length` payload bytes (zeros where none are
    // given). With `stamp` the header gets the client's sequence. 32 + length, or -1. With a
    // stall time-out of 0 the reply goes out only when the socket takes it whole at once;
    // otherwise the peer is not reading, and its connection is closed.
    int WriteReply(const RPCHEADER& header, std::span<const uint8_t> payload, int stamp,
                   uint32_t stallTimeoutMs = kRpcTimeout);

    uint32_t SequenceCounter() const;

private:
    // Every byte on the connection goes through the calls above, under the client's lock.
    using CTcpClientSocket::Receive;
    using CTcpClientSocket::Send;

    int TransactLocked(const RPCHEADER& request, std::span<const uint8_t> payload, RPCHEADER* replyHeader,
                       std::vector<uint8_t>* replyPayload, uint32_t timeoutMs, bool* matched);
    // Sends the request of a call whose lock is held; the counter moves on when it went out.
    void SendRequest(PendingCall& call, const RPCHEADER& request, std::span<const uint8_t> payload,
                     uint32_t sendTimeoutMs);
    // FinishCall without letting the lock go.
    int AwaitCall(PendingCall& call, const WaitDeadline& deadline, RPCHEADER* replyHeader,
                  std::vector<uint8_t>* replyPayload, bool* matched);
    int AwaitReply(const RPCHEADER& request, RPCHEADER* replyHeader, std::vector<uint8_t>* replyPayload,
                   const WaitDeadline& deadline, bool* matched);
    // A header before the deadline: 1 read, 0 nothing came, -1 lost or out of step.
    int ReadHeader(RPCHEADER* header, const WaitDeadline& deadline);
    // The whole payload in pieces before the deadline.
    bool ReadPayload(uint32_t length, std::vector<uint8_t>* out, const WaitDeadline& deadline);
    // Sends a whole message, giving up when the peer takes nothing for the time-out; such a
    // stalled send closes the connection. The bytes, or -1.
    int SendBlock(const std::vector<uint8_t>& block, uint32_t timeoutMs);
    // The stream can no longer be trusted to be at a message boundary.
    void Desync();

    mutable platform::CriticalSection m_lock;
    uint32_t m_sequence = 0;
    std::atomic<bool> m_readUnderWay{false};
};
