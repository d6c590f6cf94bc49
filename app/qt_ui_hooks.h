// QtUiHooks: the engine's message boxes, wait cursor and message pumping on Qt.
#pragma once
#include <QObject>

#include "platform/ui_hooks.h"

class QtUiHooks : public platform::UiHooks {
public:
    // A call from a worker thread is shown by the user-interface thread, which it waits for.
    int ShowMessage(const std::string& text, const std::string& caption, unsigned flags) override;
    void PumpMessages() override;
    void SetWaitCursor(bool on) override;
};

// Once the session ends nobody is there to answer: while this lives, every box and modal dialog
// that is open closes as its Cancel (else No, else OK) would, and one opened later is answered so
// at once, so no question holds the program past its end. Made on the user-interface thread.
class SessionEndAnswers : public QObject {
public:
    SessionEndAnswers();
    ~SessionEndAnswers() override;
    SessionEndAnswers(const SessionEndAnswers&) = delete;
    SessionEndAnswers& operator=(const SessionEndAnswers&) = delete;

    static bool Active();
    // The answer a box of these flags gets when nobody is there.
    static int Answer(unsigned flags);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
