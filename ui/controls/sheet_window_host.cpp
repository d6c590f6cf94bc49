/*
 * Keeps the list of open sheet windows and carries out the bridge's calls on them. A window is
 * known outside by an opaque handle, and each call first looks that handle up in the list, so a
 * null, closed or foreign one ends in no action or a zero or false result. Opening appends to the
 * list. Closing takes the window out at once but leaves its deletion to the event loop, with a
 * guarded pointer kept so that the destructor can delete it if the loop has not.
 */
#include "ui/controls/sheet_window_host.h"

#include <algorithm>

#include "ui/controls/sheet_window.h"

namespace {

// These commands have their own case in ShowWindow; any other value takes its default branch.
constexpr int kSwHide = 0;
constexpr int kSwShowMaximized = 3;
constexpr int kSwMinimize = 6;
constexpr int kSwShowMinimized = 2;
constexpr int kSwShowMinNoActive = 7;

// Handles given out and handles compared both pass through here. The step to QWidget* fixes which
// address is used, since a base class may sit at a different address from the whole object.
void* HandleOf(CSheetWindow* window)
{
    return static_cast<void*>(static_cast<QWidget*>(window));
}

} // namespace

CSheetWindowHost::CSheetWindowHost()
{
    platform::SetSheetWindowHost(this);
}

CSheetWindowHost::~CSheetWindowHost()
{
    // A host installed after this one stays in place.
    if (platform::GetSheetWindowHost() == this)
        platform::SetSheetWindowHost(nullptr);
    std::vector<CSheetWindow*> windows;
    // With the member list emptied first, a call that comes back here while the windows go finds
    // nothing, and the loop's own list cannot change under it.
    windows.swap(m_windows);
    for (CSheetWindow* window : windows) {
        // The workbook stays with the bridge; it only forgets the window.
        window->Abandon();
        delete window;
    }
    // Entries the event loop has already deleted read as null, and deleting null does nothing.
    for (const QPointer<CSheetWindow>& closed : m_closed)
        delete closed.data();
}

CSheetWindow* CSheetWindowHost::WindowOf(void* handle)
{
    // Null when no host is installed or when it is of another class.
    auto* host = dynamic_cast<CSheetWindowHost*>(platform::GetSheetWindowHost());
    return host ? host->Find(handle) : nullptr;
}

std::vector<CSheetWindow*> CSheetWindowHost::Windows() const
{
    return m_windows;
}

CSheetWindow* CSheetWindowHost::Find(void* handle) const
{
    if (!handle)
        return nullptr;
    // Compares addresses only; the handle itself is not dereferenced, so a stale one does no harm
    // here.
    auto it = std::find_if(m_windows.begin(), m_windows.end(), [handle](CSheetWindow* w) { return HandleOf(w) == handle; });
    return it == m_windows.end() ? nullptr : *it;
}

void* CSheetWindowHost::OpenWindow(platform::SheetWindowSource& source, const std::string& title)
{
    auto* window = new CSheetWindow(source, QString::fromStdString(title));
    m_windows.push_back(window);
    return HandleOf(window);
}

void CSheetWindowHost::CloseWindow(void* handle)
{
    CSheetWindow* window = Find(handle);
    if (!window)
        return;
    // Out of the list before the steps below, so a call they set off with this handle finds no
    // window.
    m_windows.erase(std::find(m_windows.begin(), m_windows.end(), window));
    window->Detach();
    window->hide();
    // The call may come from inside one of the window's own dialogs; it goes when they are done.
    window->deleteLater();
    // Drops the entries whose window is gone by now; otherwise the list would grow with each
    // close.
    m_closed.erase(std::remove_if(m_closed.begin(), m_closed.end(), [](const auto& p) { return p.isNull(); }),
                   m_closed.end());
    m_closed.emplace_back(window);
}

int CSheetWindowHost::ShowWindow(void* handle, int showCommand)
{
    CSheetWindow* window = Find(handle);
    if (!window)
        return 0;
    // Read before the command runs: as with the Win32 call, the result is the earlier visibility,
    // so hiding a visible window returns 1.
    const int before = window->isVisible() ? 1 : 0;
    switch (showCommand) {
    case kSwHide:
        window->hide();
        break;
    case kSwShowMaximized:
        window->showMaximized();
        break;
    case kSwShowMinimized:
    case kSwMinimize:
    case kSwShowMinNoActive:
        window->showMinimized();
        break;
    // A plain show() would leave a minimized window minimized, hence showNormal() for that case.
    default:
        if (window->isMinimized())
            window->showNormal();
        else
            window->show();
        window->raise();
        break;
    }
    return before;
}

bool CSheetWindowHost::IsWindowVisible(void* handle)
{
    CSheetWindow* window = Find(handle);
    return window && window->isVisible();
}

void CSheetWindowHost::SetFeatures(void* handle, unsigned features)
{
    if (CSheetWindow* window = Find(handle))
        window->SetFeatures(features);
}

bool CSheetWindowHost::IsEditing(void* handle)
{
    CSheetWindow* window = Find(handle);
    return window && window->IsEditing();
}

void CSheetWindowHost::WorkbookChanged(void* handle)
{
    if (CSheetWindow* window = Find(handle))
        window->WorkbookChanged();
}
