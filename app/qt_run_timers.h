// QtRunTimers: run control's frame timers as QTimers on the user-interface thread.
#pragma once
#include <QObject>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>

#include "run/run_interfaces.h"

class QtRunTimers : public RunTimerService {
public:
    QtRunTimers() = default;
    ~QtRunTimers() override;
    QtRunTimers(const QtRunTimers&) = delete;
    QtRunTimers& operator=(const QtRunTimers&) = delete;

    void SetTimer(int id, uint32_t periodMs, std::function<void(int id)> fire) override;
    void KillTimer(int id) override;
    // Queued to the user-interface thread; dropped if these timers go first.
    bool Post(std::function<void()> work) override;
    // The work posted so far, done now (the window's close, after which no event loop runs it).
    void RunPosted();

    bool IsSet(int id) const { return m_timers.count(id) != 0; }
    size_t Count() const { return m_timers.size(); }
    // One expiry now, as the timer itself would deliver it (tests); false when it is not set.
    bool Fire(int id);

private:
    struct Entry {
        QTimer* timer = nullptr;
        std::function<void(int)> fire;
    };
    std::map<int, Entry> m_timers;
    // The receiver of posted work: it lives on the user-interface thread and takes what is still
    // queued with it when it goes.
    QObject m_context;
};
