// CRpcClient: request/reply calls over one TCP connection to an HMI, and the server side of one.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "hmi/rpc_message.h"
#include "hmi/tcp_client_socket.h"
#include "platform/thread.h"

// Results of every call: -1 the connection is lost (or the stream fell out of step and was
// closed, so the reconnect takes over); 0 no payload came back (time-out, no matching reply);
// n > 0 the reply payload's byte count.
class CRpcClient : public CTcpClientSocket {
public:
    CRpcClient() = default;
    ~CRpcClient() override = default;

    // As CTcpClientSocket::Connect, but never while a call runs on the connection.
    int Connect(uint16_t port, const char* host);

    // The core call. The request's sequence is replaced by the client's counter. The reply
    // header and payload are handed back when asked for and a matching reply came.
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
    // Closes without the close notice (after a failed call the peer may be gone or out of step).
    void Drop();
    // The local IPv4 address of the connection in network byte order, 0 when unknown.
    uint32_t GetLocalAddress() const;

    // Server side: reads one request. -1 when the connection is lost or the request was
    // malformed (the socket is then closed); 0 when no payload came (the header has no magic
    // when nothing came at all); else the payload byte count.
    int ReadRequest(RPCHEADER* header, std::vector<uint8_t>* payload, uint32_t timeoutMs);
    // Server side: sends the header and `header.length` payload bytes (zeros where none are
    // given). With `stamp` the header gets the client's sequence. 32 + length, or -1.
    int WriteReply(const RPCHEADER& header, std::span<const uint8_t> payload, int stamp);

    uint32_t SequenceCounter() const;

private:
    int TransactLocked(const RPCHEADER& request, std::span<const uint8_t> payload, RPCHEADER* replyHeader,
                       std::vector<uint8_t>* replyPayload, uint32_t timeoutMs, bool* matched);
    int AwaitReply(const RPCHEADER& request, RPCHEADER* replyHeader, std::vector<uint8_t>* replyPayload,
                   uint32_t timeoutMs, bool* matched);
    // A header within the time-out: 1 read, 0 nothing came, -1 lost or out of step.
    int ReadHeader(RPCHEADER* header, uint32_t timeoutMs);
    // The whole payload in pieces, within the time-out counted from the first piece.
    bool ReadPayload(uint32_t length, std::vector<uint8_t>* out, uint32_t timeoutMs);
    // Sends a whole message, giving up when the peer takes nothing for the time-out; such a
    // stalled send closes the connection. The bytes, or -1.
    int SendBlock(const std::vector<uint8_t>& block, uint32_t timeoutMs);
    // The stream can no longer be trusted to be at a message boundary.
    void Desync();

    mutable platform::CriticalSection m_lock;
    uint32_t m_sequence = 0;
};
