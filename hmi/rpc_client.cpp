/*
 * Sends RPC requests over one TCP connection and waits for the reply that carries the same
 * sequence number and command. A request goes out in SendRequest and its answer is collected in
 * AwaitReply; between the two, a PendingCall holds the client's lock, so a second caller cannot
 * read the first one's reply. The Call, Read and Login variants wrap this pair and differ in what
 * they hand back. ReadRequest and WriteReply serve the answering side with the same framing. When
 * the position in the byte stream is lost, the connection is closed.
 */
#include "hmi/rpc_client.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "hmi/wait_deadline.h"
#include "core/login_password.h"
#include "platform/clock.h"

using Lock = std::lock_guard<platform::CriticalSection>;

// Takes the lock so that the socket is not replaced between another caller's request and its
// reply. The sequence counter is not reset here.
int CRpcClient::Connect(uint16_t port, const char* host, uint32_t timeoutMs)
{
    Lock lock(m_lock);
    return CTcpClientSocket::Connect(port, host, timeoutMs);
}

int CRpcClient::Transact(const RPCHEADER& request, std::span<const uint8_t> payload, RPCHEADER* replyHeader,
                         std::vector<uint8_t>* replyPayload, uint32_t timeoutMs)
{
    return TransactLocked(request, payload, replyHeader, replyPayload, timeoutMs, nullptr);
}

// Takes the lock itself through BeginCall, and FinishCall gives it back. The result is the payload
// length, 0 or -1; since 0 stands for an empty reply as well as for a time-out, callers that must
// tell them apart pass `matched`.
int CRpcClient::TransactLocked(const RPCHEADER& request, std::span<const uint8_t> payload, RPCHEADER* replyHeader,
                               std::vector<uint8_t>* replyPayload, uint32_t timeoutMs, bool* matched)
{
    PendingCall call = BeginCall(request, payload, timeoutMs);
    // The reply's time-out starts once the request is out, as it did for each header before.
    return FinishCall(call, WaitDeadline(timeoutMs), replyHeader, replyPayload, matched);
}

// Returns with the lock held inside the PendingCall, even when the send failed, so other calls on
// this client wait until FinishCall or the destruction of the PendingCall releases it.
CRpcClient::PendingCall CRpcClient::BeginCall(const RPCHEADER& request, std::span<const uint8_t> payload,
                                              uint32_t sendTimeoutMs)
{
    PendingCall call;
    call.m_lock = std::unique_lock<platform::CriticalSection>(m_lock);
    SendRequest(call, request, payload, sendTimeoutMs);
    return call;
}

// Never waits for the lock: when another call holds it, or a read is under way between two of its
// requests, the call comes back with m_busy set and nothing sent. A send that failed does not set
// m_busy, which keeps the two cases apart.
CRpcClient::PendingCall CRpcClient::TryBeginCall(const RPCHEADER& request, std::span<const uint8_t> payload,
                                                 uint32_t sendTimeoutMs)
{
    PendingCall call;
    call.m_lock = std::unique_lock<platform::CriticalSection>(m_lock, std::try_to_lock);
    // Looked at under the lock: a read's next request cannot go out meanwhile.
    if (call.m_lock.owns_lock() && m_readUnderWay.load())
        call.m_lock.unlock();
    if (!call.m_lock.owns_lock()) {
        call.m_busy = true;
        return call;
    }
    SendRequest(call, request, payload, sendTimeoutMs);
    return call;
}

void CRpcClient::SendRequest(PendingCall& call, const RPCHEADER& request, std::span<const uint8_t> payload,
                             uint32_t sendTimeoutMs)
{
    // The sequence is taken and advanced under the lock, so callers sharing the client never
    // send the same number; a request that did not go out leaves the counter where it was.
    call.m_request = request;
    // Overwrites any sequence the caller put in the header. The copy kept in the call is what
    // AwaitReply compares replies with.
    call.m_request.sequence = m_sequence;
    const std::vector<uint8_t> block = EncodeRpcMessage(call.m_request, payload);
    // Before the send: the peer may answer, and a watcher see it, before the send returns.
    call.m_sentAtMs = platform::LocalTimeMs();
    call.m_sentAtTick = platform::TickCount();
    call.m_sent = SendBlock(block, sendTimeoutMs) >= 0;
    if (call.m_sent)
        ++m_sequence;
}

// Also accepts a call that was busy or not sent: it then returns -1 at once, and unlocks only if
// the lock is held.
int CRpcClient::FinishCall(PendingCall& call, const WaitDeadline& deadline, RPCHEADER* replyHeader,
                           std::vector<uint8_t>* replyPayload, bool* matched)
{
    const int result = AwaitCall(call, deadline, replyHeader, replyPayload, matched);
    if (call.m_lock.owns_lock())
        call.m_lock.unlock();
    return result;
}

int CRpcClient::AwaitCall(PendingCall& call, const WaitDeadline& deadline, RPCHEADER* replyHeader,
                          std::vector<uint8_t>* replyPayload, bool* matched)
{
    // The outputs are reset before anything can fail, so a caller never takes an earlier reply's
    // data for this one's.
    if (matched)
        *matched = false;
    if (replyPayload)
        replyPayload->clear();
    const bool sent = call.m_sent && call.m_lock.owns_lock();
    // A call can be awaited only once; a second try returns -1 instead of waiting for a reply
    // already taken.
    call.m_sent = false;
    return sent ? AwaitReply(call.m_request, replyHeader, replyPayload, deadline, matched) : -1;
}

// Reads messages until one fits the request. If request 7 is waiting and a late reply to 6
// arrives, that one is read to its end and dropped, and the loop goes on to 7. The header is
// handed out only for a fitting reply that arrived whole.
int CRpcClient::AwaitReply(const RPCHEADER& req, RPCHEADER* replyHeader, std::vector<uint8_t>* replyPayload,
                           const WaitDeadline& deadline, bool* matched)
{
    std::vector<uint8_t> scratch;
    for (;;) {
        RPCHEADER h;
        const int got = ReadHeader(&h, deadline);
        if (got <= 0)
            return got;
        if (h.sequence != req.sequence || h.command != req.command) {
            // Not ours: skip it whole, so the next header is read at a message boundary.
            if (h.length > 0 && !ReadPayload(h.length, &scratch, deadline)) {
                Desync();
                return -1;
            }
            if (h.sequence != req.sequence) {
                // Replies that keep coming never stretch the call past its one deadline.
                if (deadline.Passed())
                    return 0;
                continue;
            }
            // The right sequence with another command ends the wait: the result is 0 with
            // `matched` still false, the same as a time-out.
            return 0;
        }
        if (matched)
            *matched = true;
        if (h.length == 0) {
            if (replyHeader)
                *replyHeader = h;
            return 0;
        }
        std::vector<uint8_t>& buffer = replyPayload ? *replyPayload : scratch;
        if (!ReadPayload(h.length, &buffer, deadline)) {
            buffer.clear();
            Desync();
            return -1;
        }
        if (replyHeader)
            *replyHeader = h;
        return static_cast<int>(h.length);
    }
}

// Returns 1 for a valid header. A 0 means nothing arrived in time: the stream is still at a
// message boundary and the connection stays open. A header that arrived only in part has lost that
// boundary, so it closes the connection.
int CRpcClient::ReadHeader(RPCHEADER* header, const WaitDeadline& deadline)
{
    uint8_t raw[kRpcHeaderSize] = {};
    const int got = ReceiveUntil(raw, static_cast<int>(kRpcHeaderSize), deadline);
    if (got <= 0)
        return got;
    if (got < static_cast<int>(kRpcHeaderSize)) {
        Desync();
        return -1;
    }
    *header = DecodeRpcHeader(raw);
    // The length is checked before anyone uses it, because ReadPayload allocates that many bytes
    // up front.
    if (!HasRpcMagic(*header) || header->length > kRpcMaxPayload) {
        Desync();
        return -1;
    }
    return 1;
}

// Fills `out` in pieces of at most kRpcPieceSize bytes; short receives just advance `done`. On
// failure the buffer may be partly filled and the connection is still open, so the caller has to
// call Desync.
bool CRpcClient::ReadPayload(uint32_t length, std::vector<uint8_t>* out, const WaitDeadline& deadline)
{
    out->assign(length, 0);
    uint32_t done = 0;
    while (done < length) {
        const int piece = static_cast<int>(std::min(kRpcPieceSize, length - done));
        const int got = ReceiveUntil(out->data() + done, piece, deadline);
        if (got < 0)
            return false;
        done += static_cast<uint32_t>(got);
        // The deadline counts only while bytes are missing, so a payload completed by the last
        // receive is accepted even if time has just run out.
        if (done < length && deadline.Passed())
            return false;
    }
    return true;
}

int CRpcClient::SendBlock(const std::vector<uint8_t>& block, uint32_t timeoutMs)
{
    const int sent = Send(block.data(), static_cast<int>(block.size()), timeoutMs);
    // A send that stalled may have left part of the message on the wire.
    if (sent < 0 && LastError() == ETIMEDOUT)
        Desync();
    return sent;
}

// Gives the connection up instead of searching the stream for the next header, since leftover
// bytes would be read as one.
void CRpcClient::Desync()
{
    CloseSocket();
}

// The parameters work both ways: their values go out in the request and are replaced from the
// reply when the result is not negative. A null pointer sends 0 and receives nothing.
int CRpcClient::Call(uint32_t command, uint32_t status, uint32_t* param1, uint32_t* param2,
                     std::vector<uint8_t>* replyPayload, uint32_t timeoutMs)
{
    const RPCHEADER request = BuildRpcHeader(command, status, param1 ? *param1 : 0, param2 ? *param2 : 0, 0);
    RPCHEADER reply;
    const int result = TransactLocked(request, {}, &reply, replyPayload, timeoutMs, nullptr);
    if (result >= 0) {
        if (param1)
            *param1 = reply.param1;
        if (param2)
            *param2 = reply.param2;
    }
    return result;
}

// The reply's payload is read and discarded, but its length is still the result.
int CRpcClient::CallHeader(const RPCHEADER& request, std::span<const uint8_t> payload, RPCHEADER* replyHeader,
                           uint32_t timeoutMs)
{
    RPCHEADER reply;
    const int result = TransactLocked(request, payload, &reply, nullptr, timeoutMs, nullptr);
    if (result >= 0 && replyHeader)
        *replyHeader = reply;
    return result;
}

int CRpcClient::CallRaw(const RPCHEADER& request, std::span<const uint8_t> payload, RPCHEADER* replyHeader,
                        std::vector<uint8_t>* replyPayload, uint32_t timeoutMs)
{
    return TransactLocked(request, payload, replyHeader, replyPayload, timeoutMs, nullptr);
}

// Copies at most `capacity` bytes and returns the number copied, so a 10-byte reply into a 4-byte
// buffer gives 4, and a null `dest` gives 0.
int CRpcClient::ReadInto(const RPCHEADER& request, std::span<const uint8_t> payload, uint8_t* dest,
                         size_t capacity, uint32_t timeoutMs)
{
    RPCHEADER reply;
    bool matched = false;
    std::vector<uint8_t> data;
    const int result = TransactLocked(request, payload, &reply, &data, timeoutMs, &matched);
    if (result > 0) {
        const size_t n = dest ? std::min(data.size(), capacity) : 0;
        if (n > 0)
            std::memcpy(dest, data.data(), n);
        return static_cast<int>(n);
    }
    // An empty reply with status 1 becomes -2. Without `matched`, a time-out would be judged by a
    // header that never came.
    if (result == 0 && matched && reply.status == 1)
        return -2;
    return result;
}

// Unlike ReadInto, a null `dest` returns the reply's full length, and the status of an empty reply
// is not looked at.
int CRpcClient::CallInto(const RPCHEADER& request, std::span<const uint8_t> payload, uint8_t* dest,
                         size_t capacity, uint32_t timeoutMs)
{
    std::vector<uint8_t> data;
    const int result = TransactLocked(request, payload, nullptr, &data, timeoutMs, nullptr);
    if (result <= 0 || !dest)
        return result;
    const size_t n = std::min(data.size(), capacity);
    if (n > 0)
        std::memcpy(dest, data.data(), n);
    return static_cast<int>(n);
}

int CRpcClient::KeepAlive(uint32_t timeoutMs)
{
    uint32_t p1 = 0;
    uint32_t p2 = 0;
    return Call(kRpcKeepAlive, 0, &p1, &p2, nullptr, timeoutMs);
}

// Returns 1 for an answer with a non-zero status, 0 for one with status zero, and -1 when no
// matching answer came. The password follows kLoginKeySize zeroed bytes, and ScramblePassword
// works in place on the whole buffer, so it has to run before the send.
int CRpcClient::Login(const std::string& password)
{
    std::vector<uint8_t> payload(kLoginKeySize + password.size(), 0);
    std::memcpy(payload.data() + kLoginKeySize, password.data(), password.size());
    ScramblePassword(payload.data(), payload.size());
    RPCHEADER request;
    request.magic = kRpcMagic;
    request.command = kRpcLogin;
    request.length = static_cast<uint32_t>(payload.size());
    RPCHEADER reply;
    bool matched = false;
    const int result = TransactLocked(request, payload, &reply, nullptr, kRpcTimeout, &matched);
    // Only an answer counts: a time-out is neither an acceptance nor a refusal.
    if (result < 0 || !matched)
        return -1;
    return reply.status != 0 ? 1 : 0;
}

// Waits for a call in progress to release the lock, then closes without sending the close notice.
void CRpcClient::Drop()
{
    Lock lock(m_lock);
    CloseSocket();
}

void CRpcClient::Close()
{
    PendingCall close = BeginClose(kRpcTimeout);
    FinishClose(close, WaitDeadline(kRpcTimeout));
}

CRpcClient::PendingCall CRpcClient::BeginClose(uint32_t sendTimeoutMs)
{
    PendingCall close;
    close.m_lock = std::unique_lock<platform::CriticalSection>(m_lock);
    // On a closed socket nothing is sent, but the lock is still taken, and FinishClose then skips
    // the wait.
    if (IsClosed() == 0)
        SendRequest(close, BuildRpcHeader(kRpcCloseNotice, 0, 0, 0, 0), {}, sendTimeoutMs);
    return close;
}

void CRpcClient::FinishClose(PendingCall& close, const WaitDeadline& deadline)
{
    // The lock stays held from the notice to the close, so no call slips in between.
    if (!close.m_lock.owns_lock())
        close.m_lock = std::unique_lock<platform::CriticalSection>(m_lock);
    // The result is ignored: the socket is closed whether the peer answered, failed or stayed
    // silent.
    AwaitCall(close, deadline, nullptr, nullptr, nullptr);
    CloseSocket();
    close.m_lock.unlock();
}

void CRpcClient::CloseAll(std::span<CRpcClient* const> clients, uint32_t timeoutMs)
{
    CloseAll(clients, WaitDeadline(timeoutMs));
}

// Between the two loops the locks of all the clients are held at once. The pointers must not be
// null, and closes[i] belongs to clients[i].
void CRpcClient::CloseAll(std::span<CRpcClient* const> clients, const WaitDeadline& deadline)
{
    // Every notice goes out before any answer is awaited, so silent peers share one time-out.
    std::vector<PendingCall> closes;
    closes.reserve(clients.size());
    for (CRpcClient* client : clients)
        closes.push_back(client->BeginClose(deadline.RemainingMs()));
    for (size_t i = 0; i < clients.size(); ++i)
        clients[i]->FinishClose(closes[i], deadline);
}

// The result is in network byte order, as inet_pton stores it; 0 means that there is no socket
// name or that it is not IPv4 text.
uint32_t CRpcClient::GetLocalAddress() const
{
    std::string text;
    in_addr addr{};
    if (!GetSockName(nullptr, &text) || ::inet_pton(AF_INET, text.c_str(), &addr) != 1)
        return 0;
    return addr.s_addr;
}

// Returns the payload length, or 0 both for a request without payload and for a time-out. The
// header is reset first, so a time-out does not leave the previous request in it. The lock is held
// during the wait, so a WriteReply on the same object waits too.
int CRpcClient::ReadRequest(RPCHEADER* header, std::vector<uint8_t>* payload, uint32_t timeoutMs)
{
    Lock lock(m_lock);
    *header = RPCHEADER{};
    if (payload)
        payload->clear();
    // Header and payload within the one time-out: the server's thread waits on no peer longer.
    const WaitDeadline deadline(timeoutMs);
    const int got = ReadHeader(header, deadline);
    if (got <= 0)
        return got;
    if (header->length == 0)
        return 0;
    std::vector<uint8_t> scratch;
    std::vector<uint8_t>& buffer = payload ? *payload : scratch;
    if (!ReadPayload(header->length, &buffer, deadline)) {
        // A request that did not come whole is never handed on or answered.
        buffer.clear();
        Desync();
        return -1;
    }
    return static_cast<int>(header->length);
}

int CRpcClient::WriteReply(const RPCHEADER& header, std::span<const uint8_t> payload, int stamp,
                           uint32_t stallTimeoutMs)
{
    Lock lock(m_lock);
    RPCHEADER h = header;
    // With `stamp` zero the header keeps its sequence, which a reply needs in order to match its
    // request. A stamped message uses up a number even if the send fails, unlike in SendRequest.
    if (stamp)
        h.sequence = m_sequence++;
    const std::vector<uint8_t> block = EncodeRpcMessage(h, payload);
    if (SendBlock(block, stallTimeoutMs) < 0)
        return -1;
    // Counts the whole encoded message, not just the payload as ReadRequest does.
    return static_cast<int>(block.size());
}

uint32_t CRpcClient::SequenceCounter() const
{
    Lock lock(m_lock);
    return m_sequence;
}
