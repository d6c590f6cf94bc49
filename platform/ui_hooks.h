// The engine's only way up to the user: message boxes, the wait cursor and pumping messages.
#pragma once
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

// Message box flags (the Windows values, so callers can combine them as the dialogs did).
enum MessageFlags : unsigned {
    kMbOk = 0x0,
    kMbOkCancel = 0x1,
    kMbYesNoCancel = 0x3,
    kMbYesNo = 0x4,
    kMbIconError = 0x10,
    kMbIconQuestion = 0x20,
    kMbIconWarning = 0x30,
    kMbIconInformation = 0x40,
    kMbTopmost = 0x40000,
};

// Button results.
enum MessageResult : int { kIdOk = 1, kIdCancel = 2, kIdYes = 6, kIdNo = 7 };

class UiHooks {
public:
    virtual ~UiHooks() = default;
    // Shows a message and returns the button chosen; the default answers with the first
    // button of the set (OK or Yes) after writing the text to stderr.
    virtual int ShowMessage(const std::string& text, const std::string& caption, unsigned flags);
    // Lets the user-interface thread handle its queue while it waits for a worker.
    virtual void PumpMessages() {}
    virtual void SetWaitCursor(bool /*on*/) {}

    static int DefaultAnswer(unsigned flags);
};

// The installed hooks, as callers reach them: each message box is counted while it is open.
UiHooks& Ui();
// Installs the process-wide hooks (nullptr puts the default back). The installer keeps ownership.
void InstallUiHooks(UiHooks* hooks);

// Message boxes shown through Ui() and not answered yet, on any thread.
int OpenMessageBoxes();
// Runs `callback` once no box is open: at once when none is, else on the thread that answers
// the last one, right after it was answered and before its caller goes on.
void WhenMessageBoxesAnswered(std::function<void()> callback);

// Records every call so tests can assert on what the user would have seen.
class RecordingUiHooks : public UiHooks {
public:
    struct Message {
        std::string text;
        std::string caption;
        unsigned flags;
    };

    int ShowMessage(const std::string& text, const std::string& caption, unsigned flags) override;
    void PumpMessages() override;
    void SetWaitCursor(bool on) override;

    // Answers given in order to the next boxes; the default answer once they run out.
    void QueueAnswer(int answer);
    std::vector<Message> Messages() const;
    size_t MessageCount() const;
    void Clear();
    int PumpCount() const;
    int WaitCursorDepth() const;

private:
    mutable std::mutex mutex_;
    std::vector<Message> messages_;
    std::vector<int> answers_;
    int pumps_ = 0;
    int waitDepth_ = 0;
};

// Installs hooks for the lifetime of a scope.
class ScopedUiHooks {
public:
    explicit ScopedUiHooks(UiHooks& hooks) { InstallUiHooks(&hooks); }
    ~ScopedUiHooks() { InstallUiHooks(nullptr); }
    ScopedUiHooks(const ScopedUiHooks&) = delete;
    ScopedUiHooks& operator=(const ScopedUiHooks&) = delete;
};

// Shows the wait cursor for a scope.
class WaitCursor {
public:
    WaitCursor() { Ui().SetWaitCursor(true); }
    ~WaitCursor() { Ui().SetWaitCursor(false); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

} // namespace platform
