#include "ui/pages/sheet_window_host.h"

#include <QApplication>
#include <QEvent>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <utility>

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

// Raises a window and gives it the keys once the window system shows it: a window manager
// drops a request made before it mapped the window, and leaves a new window under the active
// one (a modal dialog, the maximised main window).
class FrontWhenShown : public QObject {
public:
    static void Request(QWidget& window)
    {
        QWindow* handle = window.windowHandle();
        if (!handle || handle->isExposed()) {
            window.raise();
            window.activateWindow();
            return;
        }
        if (!handle->findChild<FrontWhenShown*>(QString(), Qt::FindDirectChildrenOnly))
            new FrontWhenShown(window, *handle);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Expose && watched == parent() && static_cast<QWindow*>(parent())->isExposed()) {
            if (m_window && m_window->isVisible()) {
                m_window->raise();
                m_window->activateWindow();
            }
            deleteLater();
        }
        return false;
    }

private:
    FrontWhenShown(QWidget& window, QWindow& handle) : QObject(&handle), m_window(&window)
    {
        handle.installEventFilter(this);
    }

    QPointer<QWidget> m_window;
};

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
        if (before)
            window->raise();
        else
            FrontWhenShown::Request(*window);
        break;
    }
    return before;
}

namespace {

// Gives a lent window back to the window it belonged to when its dialog hides or goes.
class WindowLoan : public QObject {
public:
    WindowLoan(CSheetWindow& window, QWidget& dialog)
        : QObject(&dialog), m_window(&window), m_owner(window.windowHandle()->transientParent())
    {
        dialog.installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Hide && watched == parent()) {
            GiveBack();
            deleteLater();
        }
        // The dialog coming up takes the focus and stands over the windows it holds: the lent
        // window, which the user is asked to work in, comes in front of them with the keys once
        // the window system has shown the dialog.
        // The window manager may give the dialog the keys after the window asked for them (it
        // sees the dialog mapped after the request): the first time the dialog becomes active,
        // the window asks again.
        if (watched == parent() && (event->type() == QEvent::Show ||
                                    (event->type() == QEvent::WindowActivate && std::exchange(m_firstActivation, false))))
            QTimer::singleShot(0, this, [this] {
                if (m_window && m_window->isVisible())
                    FrontWhenShown::Request(*m_window);
            });
        return false;
    }
    ~WindowLoan() override { GiveBack(); }

private:
    void GiveBack()
    {
        if (m_window && m_window->windowHandle() &&
            m_window->windowHandle()->transientParent() == static_cast<QWidget*>(parent())->windowHandle())
            m_window->windowHandle()->setTransientParent(m_owner);
        m_window = nullptr;
    }

    QPointer<CSheetWindow> m_window;
    QPointer<QWindow> m_owner;
    bool m_firstActivation = true;
};

} // namespace

void CSheetWindowHost::LendTo(CSheetWindow& window, QWidget* dialog)
{
    if (dialog && dialog != &window && !window.isAncestorOf(dialog)) {
        // A window that belongs to the modal dialog (its transient) is not blocked by it and is
        // kept in front of it by the window manager. The window stays where it is among the
        // program's widgets: moving a shown window to another parent unmaps and maps it again,
        // which a window manager may leave unmapped.
        dialog->winId();
        window.winId();
        QWindow* handle = window.windowHandle();
        if (handle && dialog->windowHandle() && handle->transientParent() != dialog->windowHandle()) {
            new WindowLoan(window, *dialog);
            handle->setTransientParent(dialog->windowHandle());
        }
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
