// CCRpc: what the linkage does to its HMIs while a project runs: trigger marks, freeing the
// caches, and the loops that start, reap and stop the HMIs' worker threads for the ticks.
#include "linkage/ccrpc.h"

#include <algorithm>
#include <mutex>

#include "hmi/rpc_message.h"
#include "hmi/wait_deadline.h"
#include "platform/clock.h"

namespace {

// The most marks an item keeps waiting; far more than any tick rate can fall behind.
constexpr int32_t kMaxPendingMarks = 0x7FFF;

constexpr uint32_t kReleaseTimeoutMs = 5000;

} // namespace

void MarkTrigger(tagXCell& item)
{
    if (!item.condition)
        return;
    std::lock_guard<platform::CriticalSection> lock(TriggerLock());
    ConditionRecord& record = *item.condition;
    // Counted, not just set: an edge that comes while the job of the one before still runs
    // survives that job's reset and runs the job once more.
    const int32_t pending = record.edgeCounter.load();
    if (pending < kMaxPendingMarks) {
        record.edgeCounter.store(pending + 1);
        record.markMs.push_back(platform::LocalTimeMs());
    }
    record.setFlag.store(1);
}

bool CCRpc::ForEachConditionNamed(std::string_view itemName,
                                  const std::function<bool(ConditionRecord&, bool edge)>& step,
                                  std::optional<int> ownNumber)
{
    HmiPosition position = GetHmiHeadPosition();
    while (position) {
        const CHmi* hmi = GetNextHmi(position);
        int at = hmi ? hmi->GetFirstItem() : -1;
        while (at >= 0) {
            tagXCell* item = hmi->GetNextItem(at);
            if (item && item->condition && item->name == itemName &&
                (!ownNumber || item->ownNumber == *ownNumber) &&
                !step(*item->condition, IsEdgeCondition(item->conditionKind)))
                return false;
        }
    }
    return true;
}

bool IsTriggerMarked(const ConditionRecord& record, bool edge)
{
    return edge ? record.edgeCounter.load() != 0 : record.setFlag.load() == 1;
}

void ConsumeTrigger(ConditionRecord& record, bool edge)
{
    if (edge) {
        int32_t pending = record.edgeCounter.load();
        if (pending != 0) {
            record.edgeCounter.store(--pending);
            if (!record.markMs.empty())
                record.markMs.pop_front();
        }
        if (pending != 0)
            return; // more marks wait: the item stays set
    }
    record.setFlag.store(0);
}

int CCRpc::IsTriggerSet(std::string_view itemName)
{
    std::lock_guard<platform::CriticalSection> lock(TriggerLock());
    const bool noneSet = ForEachConditionNamed(
        itemName, [](ConditionRecord& record, bool edge) { return !IsTriggerMarked(record, edge); });
    return noneSet ? 0 : 1;
}

void CCRpc::ResetTrigger(std::string_view itemName)
{
    std::lock_guard<platform::CriticalSection> lock(TriggerLock());
    ForEachConditionNamed(itemName, [](ConditionRecord& record, bool edge) {
        ConsumeTrigger(record, edge);
        return true;
    });
}

void CCRpc::ReleaseMemory()
{
    HmiPosition position = GetHmiHeadPosition();
    while (position)
        if (CHmi* hmi = GetNextHmi(position))
            hmi->FreeCache();
    m_wordBuffer.clear();
    m_wordBuffer.shrink_to_fit();
}

bool CCRpc::TakesPart(CHmi& hmi)
{
    return IsHmiUsed(hmi.GetName()) == 1 && hmi.GetEnableConnect() == 1;
}

bool CCRpc::ForEachTakingPart(const std::function<bool(CHmi&)>& step)
{
    HmiPosition position = GetHmiHeadPosition();
    while (position) {
        CHmi* hmi = GetNextHmi(position);
        if (hmi && TakesPart(*hmi) && !step(*hmi))
            return false;
    }
    return true;
}

int CCRpc::StartCacheReads()
{
    ForEachTakingPart([this](CHmi& hmi) {
        if (!hmi.IsDisconnected() && !hmi.IsCacheReady()) {
            // A read that ended without fresh data (a read got no answer) is not the job's data:
            // it is reaped and the HMI read again.
            if (hmi.IsCacheStale())
                hmi.StopCacheThread();
            hmi.SetValueBuffer(GetWordBuffer(), GetWordBufferSize());
            hmi.StartCacheThread();
        }
        return true;
    });
    const bool noneConnected = ForEachTakingPart([](CHmi& hmi) { return hmi.IsDisconnected() != 0; });
    return noneConnected ? -1 : 1;
}

void CCRpc::FinishCacheReads()
{
    ForEachTakingPart([](CHmi& hmi) {
        if (hmi.IsCacheReady() || hmi.IsCacheStale())
            hmi.StopCacheThread();
        return true;
    });
}

int CCRpc::KeepAliveHmis()
{
    ForEachTakingPart([this](CHmi& hmi) {
        if (!hmi.IsDisconnected()) {
            hmi.UpdatePromptWindow(1, 1);
            // An attempt that reconnected keeps its handle until the next disconnection, but
            // not its thread.
            hmi.JoinFinishedReconnect();
            return true;
        }
        if (hmi.IsDisconnectedFor(kReconnectDelaySeconds))
            hmi.StartReconnectThread();
        // Looked at without waiting: the tick never waits for the network.
        if (hmi.IsReconnectDone())
            hmi.StopReconnectThread();
        if (m_keepLogin == 1 && hmi.IsRetryDue(GetRetryInterval()) && hmi.IsDisconnected())
            hmi.UpdatePromptWindow(1, 0);
        return true;
    });
    return 1;
}

bool CCRpc::ReadsHeldOrUnderWay(const std::vector<CHmi*>& hmis)
{
    return std::all_of(hmis.begin(), hmis.end(), [this](CHmi* hmi) {
        return !TakesPart(*hmi) || hmi->IsDisconnected() || hmi->IsCacheReady() || hmi->IsCacheReading();
    });
}

uint32_t CCRpc::TickDelayMs(uint32_t regularMs, uint32_t restMs)
{
    if (GetLogLimited() != 0)
        return regularMs;
    const bool atRest = ForEachTakingPart([](CHmi& hmi) { return !hmi.IsDisconnected() && !hmi.IsCacheReading(); });
    if (!atRest || CanStartRead() == 1)
        return regularMs;
    const int64_t ms = MsUntilDue();
    if (ms == kNothingTimed)
        return restMs;
    return static_cast<uint32_t>(std::clamp<int64_t>(ms, regularMs, restMs));
}

void CCRpc::StopReconnects()
{
    ForEachTakingPart([](CHmi& hmi) {
        hmi.StopReconnectThread();
        return true;
    });
}

int CCRpc::StartKeepAlives()
{
    const bool all = ForEachTakingPart([](CHmi& hmi) { return !hmi.IsDisconnected() && hmi.StartKeepAliveThread(); });
    return all ? 1 : -1;
}

void CCRpc::RequestKeepAliveStops()
{
    ForEachTakingPart([](CHmi& hmi) {
        hmi.RequestKeepAliveStop();
        return true;
    });
}

void CCRpc::StopKeepAlives()
{
    RequestKeepAliveStops();
    ForEachTakingPart([](CHmi& hmi) {
        hmi.StopKeepAliveThread();
        return true;
    });
}

void CCRpc::CloseHmis(int index)
{
    CloseHmis(index, WaitDeadline(kReleaseTimeoutMs));
}

void CCRpc::CloseHmis(int index, const WaitDeadline& deadline)
{
    std::vector<CHmi*> nodes;
    if (index >= 0) {
        CHmi* hmi = GetHmi(index);
        if (hmi && hmi->GetEnableConnect() == 1)
            nodes.push_back(hmi);
    }
    if (nodes.empty()) {
        HmiPosition position = GetHmiHeadPosition();
        while (position) {
            CHmi* hmi = GetNextHmi(position);
            if (hmi && hmi->GetEnableConnect() == 1)
                nodes.push_back(hmi);
        }
    }
    CHmi::CloseNodes(nodes, deadline);
}
