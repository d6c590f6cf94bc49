/*
 * Passes message boxes, pumping and the wait cursor from Ui() to the installed hooks, or to a
 * default that writes boxes to stderr. On the way each box is counted while it is open; when the
 * count falls back to zero, the callbacks left by WhenMessageBoxesAnswered run on the thread that
 * answered last. Count and callbacks share one mutex, which is not held while a box is shown or a
 * callback runs.
 */
#include "platform/ui_hooks.h"

#include <atomic>
#include <cstdio>

namespace platform {

namespace {
UiHooks g_default;
std::atomic<UiHooks*> g_hooks{nullptr};

// The boxes still open and what waits for them. Never destroyed: a worker thread may show and
// answer a box until the process ends, after the destructors of the globals ran.
struct OpenBoxes {
    std::mutex mutex;
    int count = 0;
    std::vector<std::function<void()>> whenAnswered;
};
OpenBoxes& Boxes()
{
    static OpenBoxes* const boxes = new OpenBoxes;
    return *boxes;
}

UiHooks& Installed()
{
    // Looked up at each call, so a box already open stays with the hooks it started on while later
    // calls use new ones.
    UiHooks* h = g_hooks.load();
    return h ? *h : g_default;
}

// The installed hooks behind a count of the boxes still open: whoever must not pull something
// from under a box's caller (the window's close) waits until the count is back at zero.
class CountingHooks : public UiHooks {
public:
    int ShowMessage(const std::string& text, const std::string& caption, unsigned flags) override
    {
        {
            std::lock_guard<std::mutex> lock(Boxes().mutex);
            ++Boxes().count;
        }
        struct Answered {
            ~Answered()
            {
                std::vector<std::function<void()>> due;
                {
                    std::lock_guard<std::mutex> lock(Boxes().mutex);
                    // With two boxes open the first answer takes the count from 2 to 1 and leaves
                    // the list alone; the second reaches 0 and swaps it out, so each callback runs
                    // once.
                    if (--Boxes().count == 0)
                        due.swap(Boxes().whenAnswered);
                }
                // Run after the lock is released, since a callback may ask OpenMessageBoxes() and
                // the mutex is not recursive. It must not throw: this is a destructor, so an
                // exception would end the program.
                for (auto& callback : due)
                    callback();
            }
        } answered;
        return Installed().ShowMessage(text, caption, flags);
    }
    void PumpMessages() override { Installed().PumpMessages(); }
    void SetWaitCursor(bool on) override { Installed().SetWaitCursor(on); }
};
} // namespace

int UiHooks::DefaultAnswer(unsigned flags)
{
    // The low four bits hold the button set: 0x24, kMbYesNo with kMbIconQuestion, gives 4 and so
    // kIdYes.
    switch (flags & 0xF) {
    case kMbYesNo:
    case kMbYesNoCancel:
        return kIdYes;
    default:
        return kIdOk;
    }
}

int UiHooks::ShowMessage(const std::string& text, const std::string& caption, unsigned flags)
{
    std::fprintf(stderr, "[%s] %s\n", caption.c_str(), text.c_str());
    return DefaultAnswer(flags);
}

UiHooks& Ui()
{
    static CountingHooks counting;
    return counting;
}

void InstallUiHooks(UiHooks* hooks) { g_hooks.store(hooks); }

int OpenMessageBoxes()
{
    std::lock_guard<std::mutex> lock(Boxes().mutex);
    return Boxes().count;
}

void WhenMessageBoxesAnswered(std::function<void()> callback)
{
    {
        // Test and insertion share one lock; otherwise the last box could be answered in between
        // and leave the callback waiting for a later one.
        std::lock_guard<std::mutex> lock(Boxes().mutex);
        if (Boxes().count > 0) {
            Boxes().whenAnswered.push_back(std::move(callback));
            return;
        }
    }
    callback();
}

int RecordingUiHooks::ShowMessage(const std::string& text, const std::string& caption, unsigned flags)
{
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back({text, caption, flags});
    if (!answers_.empty()) {
        int a = answers_.front();
        answers_.erase(answers_.begin());
        return a;
    }
    return DefaultAnswer(flags);
}

void RecordingUiHooks::PumpMessages()
{
    std::lock_guard<std::mutex> lock(mutex_);
    ++pumps_;
}

void RecordingUiHooks::SetWaitCursor(bool on)
{
    std::lock_guard<std::mutex> lock(mutex_);
    waitDepth_ += on ? 1 : -1;
}

void RecordingUiHooks::QueueAnswer(int answer)
{
    std::lock_guard<std::mutex> lock(mutex_);
    answers_.push_back(answer);
}

std::vector<RecordingUiHooks::Message> RecordingUiHooks::Messages() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
}

size_t RecordingUiHooks::MessageCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_.size();
}

void RecordingUiHooks::Clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.clear();
    answers_.clear();
    // waitDepth_ is kept: a WaitCursor still in scope will lower it later, and from a zeroed depth
    // that would end at -1.
    pumps_ = 0;
}

int RecordingUiHooks::PumpCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return pumps_;
}

int RecordingUiHooks::WaitCursorDepth() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return waitDepth_;
}

} // namespace platform
