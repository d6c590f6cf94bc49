// EndSessionSignals: SIGTERM and SIGINT, this platform's "the session ends", delivered to the
// user-interface thread. The handler only writes one byte into a pipe; a socket notifier reads it.
#pragma once
#include <QObject>
#include <QSocketNotifier>
#include <memory>

class EndSessionSignals : public QObject {
    Q_OBJECT
public:
    explicit EndSessionSignals(QObject* parent = nullptr);
    // Puts the previous handlers back.
    ~EndSessionSignals() override;
    bool IsInstalled() const { return m_installed; }

signals:
    void endSessionRequested();

private:
    void OnReadable();

    int m_fds[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> m_notifier;
    bool m_installed = false;
};
