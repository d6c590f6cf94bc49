// CRPCServer: serves the requests that HMIs send to the program's own port.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "hmi/rpc_client.h"
#include "hmi/rpc_message.h"
#include "hmi/tcp_server_socket.h"

// Called on the service thread with the client-map lock held. `peer` is the IPv4 address
// (network byte order) the request came from, as the socket gives it (0 when it could not be had),
// never what the request says of itself. The header may be changed and becomes the reply header;
// a reply payload put into `reply` is sent with the header's length set to its size.
using RpcRequestHandler = std::function<void(uint32_t peer, RPCHEADER& header, const uint8_t* payload, uint32_t length,
                                             std::vector<uint8_t>& reply)>;

class CRPCServer : public CTcpServerSocket {
public:
    CRPCServer() = default;
    ~CRPCServer() override;

    // 1 when listening with the service thread running, else 0. Without an address every
    // local address is served.
    int Start(uint16_t port, const char* address, RpcRequestHandler handler);

protected:
    void OnEvent(int event, int32_t id) override;
    std::unique_ptr<CTcpClientSocket> CreateClientSocket(int socket) override;
    // Sends every connection's close notice first and waits for the answers under one time-out,
    // so peers that never answer cost a Stop one time-out in all.
    void CloseClients() override;

private:
    RpcRequestHandler m_handler;
};
