/*
 * Carries a signal from the handler to the Qt event loop through a socket pair: the handler writes
 * to one end, the notifier watches the other, and OnReadable empties it before emitting. The write
 * end and the replaced handlers are globals, so the code serves one object at a time.
 */
#include "app/end_session_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace {

std::atomic<int> g_writeFd{-1};
struct sigaction g_oldTerm {};
struct sigaction g_oldInt {};

extern "C" void OnEndSignal(int)
{
    // Only async-signal-safe calls here; errno is the interrupted code's.
    const int saved = errno;
    const int fd = g_writeFd.load();
    if (fd >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = saved;
}

} // namespace

EndSessionSignals::EndSessionSignals(QObject* parent) : QObject(parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, m_fds) != 0)
        return;
    // A full pipe must never block the handler; one pending byte is enough.
    ::fcntl(m_fds[0], F_SETFL, O_NONBLOCK);
    ::fcntl(m_fds[1], F_SETFL, O_NONBLOCK);
    // Published before the handlers are installed, so the first signal already finds an end to
    // write to.
    g_writeFd.store(m_fds[1]);
    m_notifier = std::make_unique<QSocketNotifier>(m_fds[0], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { OnReadable(); });
    struct sigaction action {};
    action.sa_handler = OnEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    m_installed = ::sigaction(SIGTERM, &action, &g_oldTerm) == 0 && ::sigaction(SIGINT, &action, &g_oldInt) == 0;
}

EndSessionSignals::~EndSessionSignals()
{
    if (m_installed) {
        ::sigaction(SIGTERM, &g_oldTerm, nullptr);
        ::sigaction(SIGINT, &g_oldInt, nullptr);
    }
    g_writeFd.store(-1);
    // The notifier goes before the descriptor it watches is closed.
    m_notifier.reset();
    for (int fd : m_fds)
        if (fd >= 0)
            ::close(fd);
}

void EndSessionSignals::OnReadable()
{
    char buffer[16];
    bool any = false;
    // Signals that pile up become one emit: 20 waiting bytes are read as 16 and 4, then the empty
    // non-blocking socket ends the loop.
    while (::read(m_fds[0], buffer, sizeof buffer) > 0)
        any = true;
    if (any)
        emit endSessionRequested();
}
