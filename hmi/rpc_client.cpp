#include "hmi/rpc_client.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "hmi/wait_deadline.h"
#include "core/login_password.h"

using Lock = std::lock_guard<platform::CriticalSection>;

int CRpcClient::Connect(uint16_t port, const char* host)
{
    Lock lock(m_lock);
    return CTcpClientSocket::Connect(port, host);
}

int CRpcClient::Transact(const RPCHEADER& request, std::span<const uint8_t> payload, RPCHEADER* replyHeader,
                         std::vector<uint8_t>* replyPayload, uint32_t timeoutMs)
{
    return TransactLocked(request, payload, replyHeader, replyPayload, timeoutMs, nullptr);
}

int CRpcClient::TransactLocked(const RPCHEADER& request, std::span<const uint8_t> payload, RPCHEADER* replyHeader,
                               std::vector<uint8_t>* replyPayload, uint32_t timeoutMs, bool* matched)
{
    // The sequence is taken and advanced under the lock, so callers sharing the client never
    // send the same number.
    Lock lock(m_lock);
    if (matched)
        *matched = false;
    if (replyPayload)
        replyPayload->clear();
    RPCHEADER req = request;
    req.sequence = m_sequence;
    const std::vector<uint8_t> block = EncodeRpcMessage(req, payload);
    if (SendBlock(block, timeoutMs) < 0)
        return -1;
    const int result = AwaitReply(req, replyHeader, replyPayload, timeoutMs, matched);
    ++m_sequence;
    return result;
}

int CRpcClient::AwaitReply(const RPCHEADER& req, RPCHEADER* replyHeader, std::vector<uint8_t>* replyPayload,
                           uint32_t timeoutMs, bool* matched)
{
    std::vector<uint8_t> scratch;
    for (;;) {
        RPCHEADER h;
        const int got = ReadHeader(&h, timeoutMs);
        if (got <= 0)
            return got;
        if (h.sequence != req.sequence || h.command != req.command) {
            // Not ours: skip it whole, so the next header is read at a message boundary.
            if (h.length > 0 && !ReadPayload(h.length, &scratch, timeoutMs)) {
                Desync();
                return -1;
            }
            if (h.sequence != req.sequence)
                continue;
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
        if (!ReadPayload(h.length, &buffer, timeoutMs)) {
            buffer.clear();
            Desync();
            return -1;
        }
        if (replyHeader)
            *replyHeader = h;
        return static_cast<int>(h.length);
    }
}

int CRpcClient::ReadHeader(RPCHEADER* header, uint32_t timeoutMs)
{
    uint8_t raw[kRpcHeaderSize] = {};
    const int got = Receive(raw, static_cast<int>(kRpcHeaderSize), timeoutMs);
    if (got <= 0)
        return got;
    if (got < static_cast<int>(kRpcHeaderSize)) {
        Desync();
        return -1;
    }
    *header = DecodeRpcHeader(raw);
    if (!HasRpcMagic(*header) || header->length > kRpcMaxPayload) {
        Desync();
        return -1;
    }
    return 1;
}

bool CRpcClient::ReadPayload(uint32_t length, std::vector<uint8_t>* out, uint32_t timeoutMs)
{
    out->assign(length, 0);
    WaitDeadline whole(timeoutMs);
    uint32_t done = 0;
    while (done < length) {
        const int piece = static_cast<int>(std::min(kRpcPieceSize, length - done));
        const int got = Receive(out->data() + done, piece, timeoutMs);
        if (got < 0)
            return false;
        done += static_cast<uint32_t>(got);
        if (done < length && whole.Passed())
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

void CRpcClient::Desync()
{
    CloseSocket();
}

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
    if (result == 0 && matched && reply.status == 1)
        return -2;
    return result;
}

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

void CRpcClient::Drop()
{
    Lock lock(m_lock);
    CloseSocket();
}

void CRpcClient::Close()
{
    Lock lock(m_lock);
    if (IsClosed() == 0) {
        uint32_t p1 = 0;
        uint32_t p2 = 0;
        Call(kRpcCloseNotice, 0, &p1, &p2, nullptr, kRpcTimeout);
    }
    CloseSocket();
}

uint32_t CRpcClient::GetLocalAddress() const
{
    std::string text;
    in_addr addr{};
    if (!GetSockName(nullptr, &text) || ::inet_pton(AF_INET, text.c_str(), &addr) != 1)
        return 0;
    return addr.s_addr;
}

int CRpcClient::ReadRequest(RPCHEADER* header, std::vector<uint8_t>* payload, uint32_t timeoutMs)
{
    Lock lock(m_lock);
    *header = RPCHEADER{};
    if (payload)
        payload->clear();
    const int got = ReadHeader(header, timeoutMs);
    if (got <= 0)
        return got;
    if (header->length == 0)
        return 0;
    std::vector<uint8_t> scratch;
    std::vector<uint8_t>& buffer = payload ? *payload : scratch;
    if (!ReadPayload(header->length, &buffer, timeoutMs)) {
        // A request that did not come whole is never handed on or answered.
        buffer.clear();
        Desync();
        return -1;
    }
    return static_cast<int>(header->length);
}

int CRpcClient::WriteReply(const RPCHEADER& header, std::span<const uint8_t> payload, int stamp)
{
    Lock lock(m_lock);
    RPCHEADER h = header;
    if (stamp)
        h.sequence = m_sequence++;
    const std::vector<uint8_t> block = EncodeRpcMessage(h, payload);
    if (SendBlock(block, kRpcTimeout) < 0)
        return -1;
    return static_cast<int>(block.size());
}

uint32_t CRpcClient::SequenceCounter() const
{
    Lock lock(m_lock);
    return m_sequence;
}
