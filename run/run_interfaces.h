// The small interfaces through which run control reaches the user interface: the timers of the
// frame, the modal questions a run asks and the frame's windows. The GUI implements them with Qt;
// tests drive them by hand. Message boxes go through platform/ui_hooks.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CCRpc;
class CHmi;
class HmiPromptWindow;

// The frame's window timers: a timer calls `fire` with its id every period until killed.
class RunTimerService {
public:
    virtual ~RunTimerService() = default;
    // Starts or restarts the timer of that id.
    virtual void SetTimer(int id, uint32_t periodMs, std::function<void(int id)> fire) = 0;
    // Nothing for a timer that does not run.
    virtual void KillTimer(int id) = 0;
    // Runs `work` on the timers' thread as soon as it is free; callable from any thread. False
    // when the service has no such queue: the work is then not done, and what it was for waits
    // for the next expiry of a timer.
    virtual bool Post(std::function<void()> /*work*/) { return false; }
};

// The modal questions of a run. The defaults ask nothing (or answer through the UI hooks), so
// a project can run without a window.
class RunQuestions {
public:
    virtual ~RunQuestions() = default;
    // The HMI password dialog over every HMI of the active linkages: it connects each and logs in
    // with the password entered for it. False when cancelled. The default connects and logs in
    // every HMI that may connect with its stored password.
    virtual bool AskHmiPasswords(const std::vector<CHmi*>& hmis);
    // The recipe translation dialog; false when cancelled. The default goes on as after OK with
    // no file chosen and writes that to the RPC log.
    virtual bool ShowRecipeTranslation(CCRpc& linkage);
    // Yes / No question (string 108): whether the workbook's other sheets may be deleted.
    virtual bool ConfirmDataDeletion(const std::string& text);
    // The prompt pop-up; the button that closed it (1 OK). The default answers OK.
    virtual int ShowPromptPopup(const std::string& title, const std::string& text, bool slide);
};

// The frame as run control sees it. The defaults do nothing.
class RunWindow {
public:
    virtual ~RunWindow() = default;
    // Hides the frame and sends it to the notification area (Run).
    virtual void HideToTray() {}
    // The busy window that Stop shows while it works.
    virtual void ShowBusyWindow(bool /*show*/) {}
    // The busy window with `text` and a Cancel button while Run waits for a worker, and whether
    // Cancel was clicked since it was shown.
    virtual void ShowProgress(const std::string& /*text*/, bool /*show*/) {}
    virtual bool IsProgressCancelled() { return false; }
    // The runtime message window (hidden at Stop); the HMIs of a run report to it.
    virtual void ShowRuntimeMessages(bool /*show*/) {}
    virtual HmiPromptWindow* RuntimeMessageWindow() { return nullptr; }
    // Whether the frame is on the screen (the tray's Setting command is offered only when not).
    virtual bool IsFrameVisible() { return false; }
    // The check mark of the tray's "Excel Visible" command.
    virtual void SetExcelVisibleMark(bool /*visible*/) {}
    // Commands that waited for a tick were carried out: the menus and buttons show their states
    // anew.
    virtual void UpdateCommandStates() {}
    // A run started, paused, resumed or ended.
    virtual void RunStateChanged() {}
};
