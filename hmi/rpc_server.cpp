#include "hmi/rpc_server.h"

CRPCServer::~CRPCServer()
{
    // Before this object goes, so the service thread never calls into a half-destroyed server.
    Stop();
}

int CRPCServer::Start(uint16_t port, const char* address, RpcRequestHandler handler)
{
    m_handler = std::move(handler);
    return Listen(port, address, nullptr);
}

std::unique_ptr<CTcpClientSocket> CRPCServer::CreateClientSocket(int socket)
{
    auto client = std::make_unique<CRpcClient>();
    client->Attach(socket);
    return client;
}

void CRPCServer::OnEvent(int event, int32_t id)
{
    if (event != kEventData)
        return;
    auto* client = static_cast<CRpcClient*>(FindClient(id));
    if (!client)
        return;
    RPCHEADER header;
    std::vector<uint8_t> payload;
    const int got = client->ReadRequest(&header, &payload, kRpcServerReadTimeout);
    // Lost, malformed or nothing at all: no handler and no answer; a malformed request has
    // closed the connection, and the pass deletes it.
    if (got < 0 || !HasRpcMagic(header))
        return;
    std::vector<uint8_t> reply;
    if (m_handler)
        m_handler(client->GetPeerAddress(), header, payload.empty() ? nullptr : payload.data(),
                  static_cast<uint32_t>(payload.size()), reply);
    if (!reply.empty())
        header.length = static_cast<uint32_t>(reply.size());
    // Sent only when the socket takes it whole at once: this thread serves every HMI under the
    // client-map lock and must never wait on one that does not read. Such a peer is dropped.
    client->WriteReply(header, reply, 0, 0);
}

void CRPCServer::CloseClients()
{
    std::vector<CRpcClient*> clients;
    clients.reserve(Clients().size());
    for (auto& [id, client] : Clients())
        clients.push_back(static_cast<CRpcClient*>(client.get()));
    CRpcClient::CloseAll(clients, kRpcTimeout);
    Clients().clear();
}
