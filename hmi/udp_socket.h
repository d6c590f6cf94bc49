// CUdpSocket: a bound UDP socket with datagram send (broadcast by default) and receive.
#pragma once
#include <cstdint>
#include <string>

#include "hmi/socket_object.h"

class CUdpSocket : public CSocketObject {
public:
    static constexpr const char* kBroadcastAddress = "255.255.255.255";

    CUdpSocket() = default;
    ~CUdpSocket() override = default;

    // 1 when bound to the port on the given address (every local address when none), else 0.
    int Bind(uint16_t port, const char* address = nullptr);
    void Close();
    // The bytes sent, or -1 without a socket, when the socket is not writable or on error.
    // Without an address the datagram goes to the broadcast target with the broadcast option
    // set for this one send and put back afterwards.
    int SendTo(const void* bytes, int length, uint16_t port, const char* address = nullptr);
    // One blocking receive (test NoDataPending first): the byte count or -1. The sender's
    // dotted address and port are handed back when asked for.
    int RecvFrom(void* buffer, int size, std::string* sender = nullptr, uint16_t* senderPort = nullptr);

    // Where a send without an address goes; tests point it at a loopback address.
    void SetBroadcastTarget(const std::string& address) { m_broadcastTarget = address; }
    const std::string& BroadcastTarget() const { return m_broadcastTarget; }

private:
    std::string m_broadcastTarget = kBroadcastAddress;
};
