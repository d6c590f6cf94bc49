// Pieces of the run-control tests: timers fired by hand, a linkage kind that counts what the
// ticks did and reads HMI memory, its registration with run control, a clock setter that only
// records, and the process's thread and descriptor counts.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "run/run_control.h"
#include "hmi/cache_item.h"
#include "linkage/linkage_registry.h"
#include "platform/clock.h"
#include "platform/ui_hooks.h"
#include "run/telvium_app.h"
#include "tests/linkage/test_linkage.h"
#include "tests/support/test_support.h"

namespace runtest {

// The frame's timers, fired by the test.
class ManualTimers : public RunTimerService {
public:
    void SetTimer(int id, uint32_t periodMs, std::function<void(int)> fire) override
    {
        timers_[id] = {periodMs, std::move(fire)};
    }
    void KillTimer(int id) override { timers_.erase(id); }
    // Work posted from other threads is kept for RunPosted once AcceptPosts is on; without it
    // Post refuses, as a service without a queue does.
    bool Post(std::function<void()> work) override
    {
        std::lock_guard<std::mutex> lock(postMutex_);
        if (!acceptPosts_)
            return false;
        posted_.push_back(std::move(work));
        postArrived_.notify_all();
        return true;
    }
    void AcceptPosts(bool on)
    {
        std::lock_guard<std::mutex> lock(postMutex_);
        acceptPosts_ = on;
    }
    // Waits up to `ms` for posted work and runs what is there, on the test's thread as the
    // user-interface thread would; false when none came.
    bool RunPosted(uint32_t ms)
    {
        std::vector<std::function<void()>> work;
        {
            std::unique_lock<std::mutex> lock(postMutex_);
            if (!postArrived_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !posted_.empty(); }))
                return false;
            work.swap(posted_);
        }
        for (auto& w : work)
            w();
        return true;
    }

    bool IsSet(int id) const { return timers_.count(id) != 0; }
    uint32_t Period(int id) const { return IsSet(id) ? timers_.at(id).period : 0; }
    size_t Count() const { return timers_.size(); }
    // One expiry of the timer, as its window message would deliver it; false when it is not set.
    bool Fire(int id)
    {
        const auto it = timers_.find(id);
        if (it == timers_.end())
            return false;
        auto fire = it->second.fire; // the tick may kill its own timer
        fire(id);
        return true;
    }

private:
    struct Timer {
        uint32_t period;
        std::function<void(int)> fire;
    };
    std::map<int, Timer> timers_;
    std::mutex postMutex_;
    std::condition_variable postArrived_;
    bool acceptPosts_ = false;
    std::vector<std::function<void()>> posted_;
};

// A linkage of the tests: reads one word of each HMI into its word buffer, may have a rising
// edge on its first HMI, and counts its schedule checks, jobs and triggered jobs.
class CRunTestLinkage : public CTestLinkage {
public:
    explicit CRunTestLinkage(int kind = kLinkageDatabase) : CTestLinkage(kind) {}

    // Armed, the next look at an HMI by the loops marks it disconnected: what a connection lost
    // between Run's clearing of the flags and the keep-alive start looks like.
    int IsHmiUsed(std::string_view hmiName) override
    {
        if (dropOnKeepAlive) {
            dropOnKeepAlive = false;
            if (CHmi* hmi = FindHmi(hmiName))
                hmi->SetDisconnected(1);
        }
        return CTestLinkage::IsHmiUsed(hmiName);
    }

    void CheckSchedule() override
    {
        ++scheduleChecks;
        if (IsTriggerSet(kTriggerName)) {
            triggerDue = true;
            ResetTrigger(kTriggerName);
        }
    }
    // Ready once every connected HMI's read has come in, so the job never reads a buffer that a
    // read still fills.
    int IsReadyToWrite() override
    {
        for (int i = 0; i < GetHmiCount(); ++i) {
            CHmi* hmi = GetHmi(i);
            if (hmi->GetEnableConnect() == 1 && !hmi->IsDisconnected() && !hmi->IsCacheReady())
                return 0;
        }
        return 1;
    }

    // What a kind's preparation does: items on the HMIs, their read blocks, the word buffer.
    void PrepareRun()
    {
        ReleaseMemory();
        for (int i = 0; i < GetHmiCount(); ++i) {
            CHmi* hmi = GetHmi(i);
            auto item = std::make_unique<tagXCell>();
            item->address = "$100";
            item->count = 1;
            item->activeFlag = 1;
            item->wordIndex = static_cast<uint32_t>(i);
            hmi->AddMemoryItem(std::move(item));
            if (i == 0 && withEdge) {
                auto edge = std::make_unique<tagXCell>();
                edge->address = "$200.0";
                edge->count = 1;
                edge->activeFlag = 1;
                edge->dataType = kCellBit;
                edge->conditionKind = kConditionRising;
                edge->name = kTriggerName;
                edge->condition = std::make_unique<ConditionRecord>();
                edge->condition->setFlag = 0;
                hmi->AddItem(std::move(edge));
            }
            hmi->BuildCache();
            hmi->SetUseCache(1);
        }
        Allocate(static_cast<size_t>(GetHmiCount()) + 1);
    }

    static constexpr const char* kTriggerName = "Trig";
    bool withEdge = false;
    bool dropOnKeepAlive = false;
    bool refuseRun = false;
    int runs = 0;
    int scheduleChecks = 0;
    int jobs = 0;
    int triggeredJobs = 0;
    bool triggerDue = false;
    std::vector<uint16_t> lastValues;
    int pauses = 0;
    int resumes = 0;
    int stops = 0;
    // Runs inside the job when set; its outcome is the job's.
    std::function<TickOutcome(CRunTestLinkage&, LinkageRunContext&)> onJob;
};

// The end of a logging kind's runner: budget and start time, the HMIs' check, running, timer.
inline int StartLikeALogger(CCRpc& linkage, LinkageRunContext& context)
{
    context.StartRunCount(linkage);
    if (context.CheckHmiFirmware(linkage) != 1)
        return 0;
    context.SetRunning();
    context.StartLinkageTimer(linkage);
    return 1;
}

// Registers the test kind's part in a run under a kind code for a scope: a runner like the
// database logging one (preparation, budget, firmware, running, timer) and a job that copies the
// words it read.
class ScopedRunKind {
public:
    explicit ScopedRunKind(int kind) : kind_(kind)
    {
        LinkageRunEntry entry;
        entry.run = [](CCRpc& linkage, LinkageRunContext& context) {
            auto& test = static_cast<CRunTestLinkage&>(linkage);
            ++test.runs;
            if (test.refuseRun)
                return 0;
            test.PrepareRun();
            return StartLikeALogger(linkage, context);
        };
        entry.job = [](CCRpc& linkage, LinkageRunContext& context) {
            auto& test = static_cast<CRunTestLinkage&>(linkage);
            ++test.jobs;
            test.lastValues.assign(test.GetWordBuffer(), test.GetWordBuffer() + test.GetWordBufferSize());
            if (test.triggerDue) {
                ++test.triggeredJobs;
                test.triggerDue = false;
            }
            return test.onJob ? test.onJob(test, context) : TickOutcome::kGoOn;
        };
        entry.pause = [](CCRpc& linkage, LinkageRunContext&) { ++static_cast<CRunTestLinkage&>(linkage).pauses; };
        entry.resume = [](CCRpc& linkage, LinkageRunContext&) { ++static_cast<CRunTestLinkage&>(linkage).resumes; };
        entry.stop = [](CCRpc& linkage, LinkageRunContext&) { ++static_cast<CRunTestLinkage&>(linkage).stops; };
        registered_ = RegisterLinkageRun(kind, std::move(entry)) == 1;
    }
    ~ScopedRunKind()
    {
        if (registered_)
            UnregisterLinkageRun(kind_);
    }
    ScopedRunKind(const ScopedRunKind&) = delete;
    ScopedRunKind& operator=(const ScopedRunKind&) = delete;
    bool registered() const { return registered_; }

private:
    int kind_;
    bool registered_ = false;
};

// Records the times the PC clock would have been set to.
class RecordingClockSetter : public platform::SystemClockSetter {
public:
    int SetLocalTime(const platform::SystemTime& t) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        times.push_back(t);
        return result;
    }
    std::mutex mutex;
    std::vector<platform::SystemTime> times;
    int result = 0;
};

// A linkage of `kind` given to the application, which owns it.
template <class Linkage = CTestLinkage>
Linkage* AddAppLinkage(CTelviumApp& app, const std::string& name, int kind, int active = 1)
{
    auto linkage = std::make_unique<Linkage>(kind);
    linkage->SetLinkageName(name);
    linkage->SetActiveFlag(active);
    Linkage* raw = linkage.get();
    app.AddLinkage(std::move(linkage));
    return raw;
}

class ScopedClockSetter {
public:
    explicit ScopedClockSetter(platform::SystemClockSetter& setter) { platform::InstallClockSetter(&setter); }
    ~ScopedClockSetter() { platform::InstallClockSetter(nullptr); }
};

// The process's threads and open descriptors (the count's own descriptor left out).
inline int ThreadCount() { return testsupport::CountEntries("/proc/self/task"); }
inline int DescriptorCount() { return testsupport::CountEntries("/proc/self/fd") - 1; }

} // namespace runtest
