// A desktop for the window tests that need a real window manager: an X server (Xvfb) on a display
// it picks itself and a window manager (openbox) on it, and what the window manager says about
// the windows there (their stacking, the active window, the keyboard focus). Both programs are
// ended when the session goes.
#pragma once
#include <string>
#include <sys/types.h>
#include <vector>

typedef struct _XDisplay Display;

namespace testsupport {

class WindowManagerSession {
public:
    WindowManagerSession() = default;
    ~WindowManagerSession();
    WindowManagerSession(const WindowManagerSession&) = delete;
    WindowManagerSession& operator=(const WindowManagerSession&) = delete;

    // Starts both and waits, at most `timeoutMs`, until the window manager runs: false with the
    // reason (a program missing, one that does not start).
    bool Start(std::string& reason, int timeoutMs = 20000);
    // ":N", for DISPLAY.
    const std::string& DisplayName() const { return m_displayName; }

    // The window manager's client windows, bottom to top (_NET_CLIENT_LIST_STACKING).
    std::vector<unsigned long> Stacking();
    // The client windows shown on the screen (mapped, not iconified), bottom to top.
    std::vector<unsigned long> MappedStacking();
    // The window the window manager made active (_NET_ACTIVE_WINDOW); 0 for none.
    unsigned long ActiveWindow();
    // The window that has the keyboard focus, or the client window the focus is inside of.
    unsigned long FocusWindow();
    bool IsMapped(unsigned long window);
    // Returns once the window manager has handled every request the X server had before the call
    // (it answers a frame-extents request in turn); false when it does not within the bound.
    bool Sync(int timeoutMs = 10000);

private:
    std::vector<unsigned long> WindowList(const char* property);
    void Stop();

    pid_t m_server = -1;
    pid_t m_manager = -1;
    Display* m_display = nullptr;
    std::string m_displayName;
};

} // namespace testsupport
