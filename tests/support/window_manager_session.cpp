/*
 * Runs an X server and a window manager as child processes and asks the server what the window
 * manager has published about its windows. Start goes step by step against one deadline: Xvfb
 * reports its display number through a pipe, the display is opened, openbox is spawned on it, and
 * its check property is awaited. The queries use that same connection and come back empty, 0 or
 * false while it is not open. Start and Sync also take events off its queue and drop them. A
 * failed step of Start and the destructor both clean up through Stop.
 */
#include "tests/support/window_manager_session.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testsupport {
namespace {

using Clock = std::chrono::steady_clock;

// Clamped at 0 because poll takes a negative timeout as no limit: a deadline passed 5 ms ago has
// to give 0, as -5 would wait forever.
int RemainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

bool OnPath(const char* program)
{
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= folders.size()) {
        // The last folder has no ':' after it, so npos is cut to the string's size:
        // "/usr/bin:/bin" gives the ranges 0-8 and 9-13, then `start` becomes 14 and the loop
        // ends. An empty entry is skipped.
        const size_t end = std::min(folders.find(':', start), folders.size());
        const std::string candidate = folders.substr(start, end - start) + "/" + program;
        if (end > start && access(candidate.c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// The program started with its output dropped, the environment plus `extra`; -1 on failure. It
// ends with the test process however that ends (a crash, a sanitizer's report, a fatal message):
// a server left behind would hold its display and run on after the test.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extra)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        // Compared up to and including the '=', so an extra "DISPLAY=:7" drops an inherited
        // "DISPLAY=:0" but not a variable whose name merely begins the same way.
        for (const std::string& x : extra)
            replaced |= entry.compare(0, x.find('=') + 1, x, 0, x.find('=') + 1) == 0;
        if (!replaced)
            env.push_back(entry);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    // The pointers refer to the strings in `argv` and `env`, which must not change from here on.
    // All of it is built before the fork: another thread may hold the allocator's lock at that
    // moment, and the child could then hang on an allocation.
    std::vector<char*> args, envp;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    // Taken before the fork so that the child can tell whether its parent died before the death
    // signal was set, in which case the signal would not come. Linux ties that signal to the
    // thread that forked, so Start belongs on a thread that outlives the session.
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    // The child: only calls safe between fork and exec.
    if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent)
        _exit(127);
    const int in = open("/dev/null", O_RDONLY);
    const int out = open("/dev/null", O_WRONLY);
    if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0)
        _exit(127);
    execvpe(args[0], args.data(), envp.data());
    _exit(127);
}

// Waits without a time bound until the program is reaped. Values of 0 and below must not reach
// kill, which takes 0 as the whole process group and -1 as every process it may signal. Setting
// `pid` to -1 makes a second call do nothing.
void End(pid_t& pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    pid = -1;
}

// False makes the server create a name it does not know yet, so the check property can be asked
// for before openbox has used it.
Atom AtomOf(Display* display, const char* name)
{
    return XInternAtom(display, name, False);
}

} // namespace

WindowManagerSession::~WindowManagerSession()
{
    Stop();
}

// The connection is closed while the server still runs, as Xlib by default ends the process when
// it finds its server gone. The window manager goes before the server it depends on. Works after
// any stage of Start, since what was not started is still null or -1.
void WindowManagerSession::Stop()
{
    if (m_display) {
        XCloseDisplay(m_display);
        m_display = nullptr;
    }
    End(m_manager);
    End(m_server);
}

bool WindowManagerSession::Start(std::string& reason, int timeoutMs)
{
    for (const char* program : {"Xvfb", "openbox"})
        if (!OnPath(program)) {
            reason = std::string(program) + " is not installed (scripts/packages.txt lists it)";
            return false;
        }
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // The server picks a free display and writes its number into the pipe.
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        reason = std::string("no pipe: ") + std::strerror(errno);
        return false;
    }
    // Only the read end is closed on exec; Xvfb gets the write end's number as an argument and
    // must find it open.
    fcntl(pipeFds[0], F_SETFD, FD_CLOEXEC);
    m_server = Spawn({"Xvfb", "-displayfd", std::to_string(pipeFds[1]), "-screen", "0", "1280x1024x24", "-nolisten",
                      "tcp", "-noreset"},
                     {});
    // With the test's own copy closed, a server that dies early ends the pipe at once instead of
    // using up the timeout.
    close(pipeFds[1]);
    std::string number;
    // The number counts only with its line end: "12\n" becomes ":12", while a "1" cut off by the
    // deadline is not taken for display 1.
    while (m_server > 0 && (number.empty() || number.back() != '\n')) {
        pollfd wait{pipeFds[0], POLLIN, 0};
        if (poll(&wait, 1, RemainingMs(deadline)) <= 0)
            break;
        char c = 0;
        if (read(pipeFds[0], &c, 1) != 1)
            break;
        number += c;
    }
    close(pipeFds[0]);
    if (number.empty() || number.back() != '\n') {
        reason = "Xvfb did not start";
        Stop();
        return false;
    }
    number.pop_back();
    m_displayName = ":" + number;
    m_display = XOpenDisplay(m_displayName.c_str());
    if (!m_display) {
        reason = "cannot open the display " + m_displayName;
        Stop();
        return false;
    }
    const Window root = DefaultRootWindow(m_display);
    // Selected and synced before openbox starts, so that its write to the root window wakes the
    // poll below.
    XSelectInput(m_display, root, PropertyChangeMask | SubstructureNotifyMask);
    XSync(m_display, False);
    m_manager = Spawn({"openbox", "--sm-disable"}, {"DISPLAY=" + m_displayName});
    if (m_manager <= 0) {
        reason = "openbox did not start";
        Stop();
        return false;
    }
    // The window manager runs once it names its check window on the root window.
    const Atom check = AtomOf(m_display, "_NET_SUPPORTING_WM_CHECK");
    for (;;) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const bool named = XGetWindowProperty(m_display, root, check, 0, 1, False, XA_WINDOW, &type, &format, &count,
                                              &after, &data) == Success &&
                           count == 1;
        if (data)
            XFree(data);
        if (named)
            return true;
        // A poll that merely times out is not yet the failure: the property is read once more, and
        // only then does the spent deadline end the loop.
        pollfd wait{ConnectionNumber(m_display), POLLIN, 0};
        if (RemainingMs(deadline) == 0 || poll(&wait, 1, RemainingMs(deadline)) < 0) {
            reason = "openbox did not take the display within " + std::to_string(timeoutMs) + " ms";
            Stop();
            return false;
        }
        while (XPending(m_display) > 0) {
            XEvent event;
            XNextEvent(m_display, &event);
        }
    }
}

std::vector<unsigned long> WindowManagerSession::WindowList(const char* property)
{
    std::vector<unsigned long> windows;
    if (!m_display)
        return windows;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The 4096 counts 32-bit units, so at most that many windows are read. A missing property or
    // one of another type gives no items and thus an empty list.
    if (XGetWindowProperty(m_display, DefaultRootWindow(m_display), AtomOf(m_display, property), 0, 4096, False,
                           XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
        data && format == 32) {
        // Xlib hands out format 32 items as C longs, 8 bytes each on 64-bit Linux, so reading them
        // as uint32_t would split every id.
        const auto* ids = reinterpret_cast<const unsigned long*>(data);
        windows.assign(ids, ids + count);
    }
    if (data)
        XFree(data);
    return windows;
}

std::vector<unsigned long> WindowManagerSession::Stacking()
{
    return WindowList("_NET_CLIENT_LIST_STACKING");
}

std::vector<unsigned long> WindowManagerSession::MappedStacking()
{
    std::vector<unsigned long> mapped;
    for (unsigned long window : Stacking())
        if (IsMapped(window))
            mapped.push_back(window);
    return mapped;
}

unsigned long WindowManagerSession::ActiveWindow()
{
    const std::vector<unsigned long> active = WindowList("_NET_ACTIVE_WINDOW");
    return active.empty() ? 0 : active.front();
}

bool WindowManagerSession::IsMapped(unsigned long window)
{
    if (!m_display)
        return false;
    XWindowAttributes attributes;
    // IsViewable also requires every ancestor to be mapped, so a window inside a hidden frame does
    // not count.
    return XGetWindowAttributes(m_display, window, &attributes) != 0 && attributes.map_state == IsViewable;
}

bool WindowManagerSession::Sync(int timeoutMs)
{
    if (!m_display)
        return false;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const Window root = DefaultRootWindow(m_display);
    // A fresh window for each call, left unmapped; the request is about it, so its property change
    // is the answer to wait for.
    const Window probe = XCreateSimpleWindow(m_display, root, 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(m_display, probe, PropertyChangeMask);
    const Atom extents = AtomOf(m_display, "_NET_FRAME_EXTENTS");
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = probe;
    request.xclient.message_type = AtomOf(m_display, "_NET_REQUEST_FRAME_EXTENTS");
    request.xclient.format = 32;
    XSendEvent(m_display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
    XFlush(m_display);
    bool answered = false;
    while (!answered) {
        // The queue is emptied before polling, since Xlib may already have read the answer off the
        // socket, which would then stay quiet.
        while (!answered && XPending(m_display) > 0) {
            XEvent event;
            XNextEvent(m_display, &event);
            answered = event.type == PropertyNotify && event.xproperty.window == probe && event.xproperty.atom == extents;
        }
        if (answered)
            break;
        pollfd wait{ConnectionNumber(m_display), POLLIN, 0};
        if (RemainingMs(deadline) == 0 || poll(&wait, 1, RemainingMs(deadline)) <= 0)
            break;
    }
    XDestroyWindow(m_display, probe);
    XFlush(m_display);
    return answered;
}

unsigned long WindowManagerSession::FocusWindow()
{
    if (!m_display)
        return 0;
    Window focus = None;
    int revert = 0;
    XGetInputFocus(m_display, &focus, &revert);
    // The focus may be on a window inside a client window: the client it belongs to.
    const std::vector<unsigned long> clients = Stacking();
    // Climbs from the focus to the first client: with the focus on a text field inside client 20,
    // the field is not listed, its parent 20 is, and 20 is returned. None and PointerRoot are no
    // windows to climb from and are returned as they are.
    for (Window at = focus; at != None && at != PointerRoot;) {
        for (unsigned long client : clients)
            if (client == at)
                return client;
        Window root = None, parent = None;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(m_display, at, &root, &parent, &children, &count))
            break;
        if (children)
            XFree(children);
        if (parent == root)
            break;
        at = parent;
    }
    return focus;
}

} // namespace testsupport
