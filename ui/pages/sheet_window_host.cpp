#include "ui/pages/sheet_window_host.h"

#include <QApplication>
#include <QEvent>
#include <QScreen>
#include <QStyle>
#include <algorithm>

#include "ui/pages/sheet_window.h"

namespace {

constexpr int kSwHide = 0;
constexpr int kSwShowMaximized = 3;
constexpr int kSwMinimize = 6;
constexpr int kSwShowMinimized = 2;
constexpr int kSwShowMinNoActive = 7;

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
    if (platform::GetSheetWindowHost() == this)
        platform::SetSheetWindowHost(nullptr);
    std::vector<CSheetWindow*> windows;
    windows.swap(m_windows);
    for (CSheetWindow* window : windows) {
        // The workbook stays with the bridge; it only forgets the window.
        window->Abandon();
        delete window;
    }
    for (const QPointer<CSheetWindow>& closed : m_closed)
        delete closed.data();
}

CSheetWindow* CSheetWindowHost::WindowOf(void* handle)
{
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
    auto it = std::find_if(m_windows.begin(), m_windows.end(), [handle](CSheetWindow* w) { return HandleOf(w) == handle; });
    return it == m_windows.end() ? nullptr : *it;
}

void* CSheetWindowHost::OpenWindow(platform::SheetWindowSource& source, const std::string& title)
{
    auto* window = new CSheetWindow(source, QString::fromStdString(title));
    m_windows.push_back(window);
    // A window that went with a dialog it was lent to is no window of the workbook's any more.
    QObject::connect(window, &QObject::destroyed, [this, window, &source] {
        const auto it = std::find(m_windows.begin(), m_windows.end(), window);
        if (it == m_windows.end())
            return;
        m_windows.erase(it);
        source.WindowDestroyed();
    });
    return HandleOf(window);
}

void CSheetWindowHost::CloseWindow(void* handle)
{
    CSheetWindow* window = Find(handle);
    if (!window)
        return;
    m_windows.erase(std::find(m_windows.begin(), m_windows.end(), window));
    window->Detach();
    window->hide();
    // The call may come from inside one of the window's own dialogs; it goes when they are done.
    window->deleteLater();
    m_closed.erase(std::remove_if(m_closed.begin(), m_closed.end(), [](const auto& p) { return p.isNull(); }),
                   m_closed.end());
    m_closed.emplace_back(window);
}

int CSheetWindowHost::ShowWindow(void* handle, int showCommand)
{
    CSheetWindow* window = Find(handle);
    if (!window)
        return 0;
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
    default:
        LendTo(*window, QApplication::activeModalWidget());
        if (window->isMinimized())
            window->showNormal();
        else
            window->show();
        // Once more with the frame the window system gave it.
        FitOnScreen(*window, window->parentWidget());
        // In front of the wizard or the main window; a window coming up takes the keys (one shown
        // already, as a run's new file shows it again, leaves them where the user is).
        window->raise();
        if (!before)
            window->activateWindow();
        break;
    }
    return before;
}

namespace {

// Gives a lent window back to the owner it had when its dialog hides or goes.
class WindowLoan : public QObject {
public:
    WindowLoan(CSheetWindow& window, QWidget& dialog)
        : QObject(&dialog), m_window(&window), m_owner(window.parentWidget())
    {
        dialog.installEventFilter(this);
    }
    CSheetWindow* Window() const { return m_window; }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Hide && watched == parent()) {
            GiveBack();
            deleteLater();
        }
        return false;
    }
    ~WindowLoan() override { GiveBack(); }

private:
    void GiveBack()
    {
        if (!m_window || m_window->parentWidget() != parent())
            return;
        const bool shown = m_window->isVisible();
        m_window->setParent(m_owner, m_window->windowFlags() | Qt::Window);
        if (shown)
            m_window->show();
        m_window = nullptr;
    }

    QPointer<CSheetWindow> m_window;
    QPointer<QWidget> m_owner;
};

} // namespace

void CSheetWindowHost::LendTo(CSheetWindow& window, QWidget* dialog)
{
    if (dialog && dialog != &window && window.parentWidget() != dialog && !window.isAncestorOf(dialog)) {
        const bool shown = window.isVisible();
        new WindowLoan(window, *dialog);
        // A window of the modal dialog's own is not blocked by it and stays in front of it.
        window.setParent(dialog, window.windowFlags() | Qt::Window);
        if (shown)
            window.show();
    }
    FitOnScreen(window, dialog);
}

void CSheetWindowHost::LendVisibleWindowsTo(void* dialog)
{
    for (CSheetWindow* window : m_windows)
        if (window->isVisible())
            LendTo(*window, static_cast<QWidget*>(dialog));
}

void CSheetWindowHost::FitOnScreen(CSheetWindow& window, const QWidget* near)
{
    const QScreen* screen = near ? near->screen() : window.screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // The frame's edges as the window system draws them. Before the first showing there is none
    // yet, and a window placed at the screen's top would get its title bar above the screen: room
    // for the style's title bar is kept until the window system tells the real frame.
    const QRect inner = window.geometry(), outer = window.frameGeometry();
    QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                   outer.bottom() - inner.bottom());
    if (frame.isNull())
        frame.setTop(window.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &window));
    const QRect room = screen->availableGeometry().marginsRemoved(frame);
    QRect wanted = inner;
    wanted.setSize(wanted.size().boundedTo(room.size()));
    // A hidden window comes up over the dialog it belongs to; one never placed before, in the
    // screen's middle.
    if (near && !window.isVisible())
        wanted.moveCenter(near->frameGeometry().center());
    else if (!window.isVisible() && !window.testAttribute(Qt::WA_Moved))
        wanted.moveCenter(room.center());
    wanted.moveLeft(std::clamp(wanted.left(), room.left(), room.right() - wanted.width() + 1));
    wanted.moveTop(std::clamp(wanted.top(), room.top(), room.bottom() - wanted.height() + 1));
    window.setGeometry(wanted);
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
