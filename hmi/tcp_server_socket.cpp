#include "hmi/tcp_server_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <vector>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// One counter for every server of the process.
std::mutex g_idMutex;
int32_t g_idCounter = 0;

} // namespace

CTcpServerSocket::~CTcpServerSocket()
{
    Stop();
}

int CTcpServerSocket::Listen(uint16_t port, const char* address, EventCallback callback)
{
    if (!OpenSocket(SOCK_STREAM))
        return 0;
    const int fd = m_socket.load();
    // Run, Stop, Run on the same port must work at once, whatever is in TIME_WAIT.
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr;
    if (!MakeAddress(port, address, false, &addr))
        return 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        SetLastError(errno);
        return 0;
    }
    const int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        SetLastError(errno);
        return 0;
    }
    m_callback = std::move(callback);
    return StartService();
}

int CTcpServerSocket::StartService()
{
    if (m_ended.load() == 0)
        return 1;
    m_running.store(1);
    if (::listen(m_socket.load(), 10) != 0) {
        SetLastError(errno);
        m_running.store(0);
        return 0;
    }
    // The service thread sleeps in poll() until a socket has something; Stop wakes it here.
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wakeFd < 0) {
        SetLastError(errno);
        m_running.store(0);
        return 0;
    }
    m_ended.store(0);
    if (!m_thread.Start([this] { ServiceLoop(); })) {
        m_running.store(0);
        m_ended.store(1);
        CloseWakeFd();
        return 0;
    }
    return 1;
}

void CTcpServerSocket::Wake()
{
    const uint64_t one = 1;
    if (m_wakeFd >= 0)
        while (::write(m_wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
        }
}

void CTcpServerSocket::CloseWakeFd()
{
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
    m_wakeFd = -1;
}

void CTcpServerSocket::StopService()
{
    if (m_ended.load() != 0 && !m_thread.Joinable())
        return;
    m_running.store(0);
    Wake();
    m_thread.Join();
    m_ended.store(1);
    CloseWakeFd();
}

void CTcpServerSocket::Stop()
{
    StopService();
    const int fd = m_socket.load();
    if (fd >= 0) {
        ::shutdown(fd, SHUT_RD);
        CloseHandle();
    }
    std::lock_guard<platform::CriticalSection> lock(m_lock);
    CloseClients();
}

void CTcpServerSocket::CloseClients()
{
    for (auto it = m_clients.begin(); it != m_clients.end(); it = m_clients.erase(it))
        it->second->Close();
}

void CTcpServerSocket::ServiceLoop()
{
    // One poll() over the wake-up, the listening socket and every client: a request is served
    // as soon as it arrives, and an idle server costs no wake-ups at all.
    std::vector<pollfd> fds;
    std::vector<int32_t> ids;
    while (m_running.load()) {
        fds.assign({pollfd{m_wakeFd, POLLIN, 0}, pollfd{m_socket.load(), POLLIN, 0}});
        ids.clear();
        {
            std::lock_guard<platform::CriticalSection> lock(m_lock);
            for (const auto& [id, client] : m_clients) {
                fds.push_back(pollfd{client->Handle(), POLLIN, 0});
                ids.push_back(id);
            }
        }
        // No time-out: Stop wakes the wait through the wake-up descriptor.
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            // Out of memory for the wait, or the like: wait for Stop a while rather than spin.
            SetLastError(errno);
            ::poll(fds.data(), 1, static_cast<int>(kPassMs));
            continue;
        }
        if (!m_running.load())
            break;
        // Connections first: a request that came with its connection (an HMI's trigger request
        // does) is then served in the next turn, at once.
        if (fds[1].revents != 0)
            AcceptPending();
        std::lock_guard<platform::CriticalSection> lock(m_lock);
        // Looked at again under the lock: requests that came while it was waited for are served
        // with the others, in client id order.
        if (!ids.empty() && ::poll(fds.data() + 2, ids.size(), 0) < 0)
            continue;
        for (size_t i = 0; i < ids.size(); ++i) {
            const int32_t id = ids[i];
            auto it = m_clients.find(id);
            if (it == m_clients.end())
                continue;
            // A client with nothing to tell is left alone, unless a handler closed its socket.
            if (fds[i + 2].revents == 0 && it->second->Handle() >= 0)
                continue;
            if (it->second->BytesAvailable() != 0)
                Notify(kEventData, id);
            // OnEvent may have removed or replaced entries; look the client up again.
            it = m_clients.find(id);
            if (it == m_clients.end() || it->second->IsClosed() == 0)
                continue;
            Notify(kEventClosed, id);
            it = m_clients.find(id);
            if (it == m_clients.end())
                continue;
            it->second->Close();
            m_clients.erase(it);
        }
    }
    m_ended.store(1);
}

void CTcpServerSocket::AcceptPending()
{
    // Bounded per pass, so a flood of connects cannot keep the service thread from its clients.
    for (size_t taken = 0; taken <= m_maxClients; ++taken) {
        const int s = ::accept4(m_socket.load(), nullptr, nullptr, SOCK_CLOEXEC);
        if (s < 0) {
            if (errno == EINTR)
                continue;
            SetLastError(errno);
            return;
        }
        bool full;
        {
            std::lock_guard<platform::CriticalSection> lock(m_lock);
            full = m_clients.size() >= m_maxClients;
        }
        if (full) {
            // Closed at once rather than left in the backlog: the peer learns now, not after
            // its own time-out, and holds no descriptor of ours.
            ::close(s);
            continue;
        }
        const int32_t id = AddClient(s);
        if (id > 0)
            Notify(kEventAccepted, id);
    }
}

CTcpClientSocket* CTcpServerSocket::FindClient(int32_t id)
{
    std::lock_guard<platform::CriticalSection> lock(m_lock);
    auto it = m_clients.find(id);
    return it == m_clients.end() ? nullptr : it->second.get();
}

int32_t CTcpServerSocket::AddClient(int socket)
{
    std::lock_guard<platform::CriticalSection> lock(m_lock);
    const int32_t id = NextClientId();
    if (id < 0) {
        ::close(socket);
        return -1;
    }
    m_clients[id] = CreateClientSocket(socket);
    return id;
}

int32_t CTcpServerSocket::NextClientId()
{
    std::lock_guard<platform::CriticalSection> lock(m_lock);
    if (m_clients.size() >= static_cast<size_t>(kMaxClientId))
        return -1;
    std::lock_guard<std::mutex> idLock(g_idMutex);
    do {
        g_idCounter = g_idCounter >= kMaxClientId ? 1 : g_idCounter + 1;
    } while (m_clients.count(g_idCounter) != 0);
    return g_idCounter;
}

void CTcpServerSocket::SetClientIdCounter(int32_t value)
{
    std::lock_guard<std::mutex> idLock(g_idMutex);
    g_idCounter = value;
}

void CTcpServerSocket::Notify(int event, int32_t id)
{
    if (m_callback)
        m_callback(this, event, id);
    OnEvent(event, id);
}

void CTcpServerSocket::OnEvent(int, int32_t) {}

std::unique_ptr<CTcpClientSocket> CTcpServerSocket::CreateClientSocket(int socket)
{
    auto client = std::make_unique<CTcpClientSocket>();
    client->Attach(socket);
    return client;
}
