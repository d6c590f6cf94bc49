#include "platform/ui_hooks.h"

#include <atomic>
#include <cstdio>

namespace platform {

namespace {
UiHooks g_default;
std::atomic<UiHooks*> g_hooks{nullptr};
} // namespace

int UiHooks::DefaultAnswer(unsigned flags)
{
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
    UiHooks* h = g_hooks.load();
    return h ? *h : g_default;
}

void InstallUiHooks(UiHooks* hooks) { g_hooks.store(hooks); }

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
