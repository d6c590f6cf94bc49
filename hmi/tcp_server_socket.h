// CTcpServerSocket: a listening TCP socket whose service thread waits in poll() on it and its
// clients and serves each as it becomes readable.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "hmi/socket_object.h"
#include "hmi/tcp_client_socket.h"
#include "platform/event.h"
#include "platform/thread.h"

class CTcpServerSocket : public CSocketObject {
public:
    static constexpr int kEventData = 1;
    static constexpr int kEventAccepted = 16;
    static constexpr int kEventClosed = 32;
    // How long the service thread rests after a failed poll() before it tries again.
    static constexpr uint32_t kPassMs = 100;
    // Client ids run from 1 to kMaxClientId.
    static constexpr int32_t kMaxClientId = 999999999;
    // Connections held at once unless told otherwise; a peer past it is closed as it comes.
    static constexpr size_t kDefaultMaxClients = 256;

    using EventCallback = std::function<void(CTcpServerSocket* server, int event, int32_t clientId)>;

    CTcpServerSocket() = default;
    // Stops a server that is still running, so its thread never outlives it.
    ~CTcpServerSocket() override;

    // 1 when listening with the service thread running, 0 on failure. Without an address
    // every local address is bound.
    int Listen(uint16_t port, const char* address = nullptr, EventCallback callback = nullptr);
    int StartService();
    void StopService();
    // Ends the service thread, closes the listening socket and closes and deletes every client.
    void Stop();

    CTcpClientSocket* FindClient(int32_t id);
    // The new client's id, or -1 when no id is free (the socket is then closed).
    int32_t AddClient(int socket);
    int32_t NextClientId();
    void Notify(int event, int32_t id);
    void Lock() { m_lock.Lock(); }
    void Unlock() { m_lock.Unlock(); }
    bool IsRunning() const { return m_ended.load() == 0; }
    // The most connections held at once (at least 1); set before Listen.
    void SetMaxClients(size_t count) { m_maxClients = count ? count : 1; }

    // Sets the process-wide id counter; the next id is the one after `value`.
    static void SetClientIdCounter(int32_t value);

protected:
    virtual void OnEvent(int event, int32_t id);
    virtual std::unique_ptr<CTcpClientSocket> CreateClientSocket(int socket);
    // Stop's last step: closes every client (in id order, by its virtual Close) and empties the
    // map. Called with the client-map lock held and the service thread ended.
    virtual void CloseClients();
    std::map<int32_t, std::unique_ptr<CTcpClientSocket>>& Clients() { return m_clients; }

private:
    void ServiceLoop();
    void AcceptPending();
    // Ends the service thread's wait (Stop).
    void Wake();
    void CloseWakeFd();

    EventCallback m_callback;
    std::map<int32_t, std::unique_ptr<CTcpClientSocket>> m_clients;
    platform::CriticalSection m_lock;
    size_t m_maxClients = kDefaultMaxClients;
    std::atomic<int> m_running{0};
    std::atomic<int> m_ended{1};
    int m_wakeFd = -1; // eventfd written by Stop
    platform::Thread m_thread;
};
