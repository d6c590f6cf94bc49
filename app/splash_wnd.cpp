/*
 * Keeps at most one splash window, held in g_splash. ShowSplash makes it; its constructor starts a
 * timer and filters the whole application's events, and the timer or a key or button press then
 * leads to CloseSplash.
 */
#include "app/splash_wnd.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QScreen>

#include "app/pictures.h"

namespace {

bool g_enabled = false;
CSplashWnd* g_splash = nullptr;

} // namespace

void CSplashWnd::SetEnabled(bool enabled)
{
    g_enabled = enabled;
}

CSplashWnd* CSplashWnd::Current()
{
    return g_splash;
}

void CSplashWnd::ShowSplash(QWidget* parent)
{
    if (!g_enabled || g_splash)
        return;
    const QPixmap picture = pictures::FromProgramFolder(QStringLiteral("TelviumSplsh.bmp"));
    if (picture.isNull())
        return;
    g_splash = new CSplashWnd(picture, parent);
    g_splash->show();
}

void CSplashWnd::CloseSplash()
{
    if (!g_splash)
        return;
    CSplashWnd* splash = g_splash;
    // Cleared first, so a further CloseSplash finds nothing to do. The window is deleted later
    // because this call can come from its own timer or event filter.
    g_splash = nullptr;
    splash->hide();
    splash->deleteLater();
}

CSplashWnd::CSplashWnd(const QPixmap& picture, QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), m_picture(picture)
{
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFixedSize(picture.size());
    const QRect over = parent && parent->isVisible() ? parent->geometry()
                                                     : (screen() ? screen()->geometry() : QRect(0, 0, 0, 0));
    // For example, a 400x300 picture over a 1000x800 area at 0,0 gives 499 - 199 and 399 - 149, so
    // it moves to 300,250.
    move(over.center() - rect().center());
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [] { CloseSplash(); });
    m_timer.start(2000);
    qApp->installEventFilter(this);
}

CSplashWnd::~CSplashWnd()
{
    qApp->removeEventFilter(this);
    // A parent can delete the splash without CloseSplash; the pointer must not outlive it.
    if (g_splash == this)
        g_splash = nullptr;
}

void CSplashWnd::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_picture);
}

bool CSplashWnd::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::NonClientAreaMouseButtonPress:
        // Between CloseSplash and the deferred deletion the filter is still installed; input then
        // passes through.
        if (g_splash == this) {
            CloseSplash();
            return true;
        }
        break;
    default: break;
    }
    return QWidget::eventFilter(watched, event);
}
