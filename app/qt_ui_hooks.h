// QtUiHooks: the engine's message boxes, wait cursor and message pumping on Qt.
#pragma once
#include "platform/ui_hooks.h"

class QtUiHooks : public platform::UiHooks {
public:
    // A call from a worker thread is shown by the user-interface thread, which it waits for.
    int ShowMessage(const std::string& text, const std::string& caption, unsigned flags) override;
    void PumpMessages() override;
    void SetWaitCursor(bool on) override;
};
