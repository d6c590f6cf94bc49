#include "app/qt_run_timers.h"

#include <QCoreApplication>

QtRunTimers::~QtRunTimers()
{
    for (auto& [id, entry] : m_timers)
        delete entry.timer;
}

void QtRunTimers::SetTimer(int id, uint32_t periodMs, std::function<void(int)> fire)
{
    Entry& entry = m_timers[id];
    if (!entry.timer) {
        entry.timer = new QTimer;
        QObject::connect(entry.timer, &QTimer::timeout, entry.timer, [this, id] { Fire(id); });
    }
    entry.fire = std::move(fire);
    entry.timer->start(static_cast<int>(periodMs));
}

void QtRunTimers::KillTimer(int id)
{
    const auto it = m_timers.find(id);
    if (it == m_timers.end())
        return;
    // A tick may kill its own timer from inside its timeout signal: the QTimer goes later.
    it->second.timer->stop();
    it->second.timer->deleteLater();
    m_timers.erase(it);
}

bool QtRunTimers::Fire(int id)
{
    const auto it = m_timers.find(id);
    if (it == m_timers.end())
        return false;
    auto fire = it->second.fire; // the callback may kill or reset this timer
    if (fire)
        fire(id);
    return true;
}

bool QtRunTimers::Post(std::function<void()> work)
{
    return QMetaObject::invokeMethod(&m_context, std::move(work), Qt::QueuedConnection);
}

void QtRunTimers::RunPosted()
{
    QCoreApplication::sendPostedEvents(&m_context, QEvent::MetaCall);
}
