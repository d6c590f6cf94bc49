// CCRpc: construction, common settings lines, operators, the HMI list and the item lists.
#include "linkage/ccrpc.h"

#include <algorithm>
#include <climits>
#include <mutex>

#include "linkage/hmi_scheme.h"
#include "linkage/skipped_periods.h"
#include "core/rpc_log.h"
#include "core/settings_text.h"
#include "core/text_helpers.h"
#include "platform/clock.h"

CCRpc::CCRpc() = default;

CCRpc::~CCRpc()
{
    // The HMIs go first: their cache threads write into the word buffer until they are stopped.
    RemoveAllHmis();
    RemoveAllLogMem();
    RemoveAllLogCond();
    m_wordBuffer.clear();
}

void CCRpc::ReadSetting(TextCursor& /*cursor*/, std::string_view key, std::string_view value)
{
    if (key == "LinkageName")
        m_linkageName = value;
    else if (key == "ActiveFlag")
        m_activeFlag = TextToInt(value);
    else if (key == "KeepLogin")
        m_keepLogin = TextToInt(value);
    else if (key == "RetryHour")
        m_retryHour = TextToInt(value);
    else if (key == "RetryMinute")
        m_retryMinute = TextToInt(value);
    else if (key == "RetrySecond")
        m_retrySecond = TextToInt(value);
}

int CCRpc::WriteSettings(std::FILE* file)
{
    // A name too long for one line is cut rather than lost with the whole line.
    int ok = WriteKeyLine(file, "ActiveFlag", m_activeFlag);
    ok &= WriteKeyLine(file, "LinkageName", m_linkageName);
    ok &= WriteKeyLine(file, "KeepLogin", m_keepLogin);
    ok &= WriteKeyLine(file, "RetryHour", m_retryHour);
    ok &= WriteKeyLine(file, "RetryMinute", m_retryMinute);
    ok &= WriteKeyLine(file, "RetrySecond", m_retrySecond);
    return ok;
}

int CCRpc::IsHmiUsed(std::string_view /*hmiName*/)
{
    return 1;
}

uint32_t CCRpc::GetRetryInterval() const
{
    const long long seconds = std::max(m_retryHour, 0) * 3600LL + std::max(m_retryMinute, 0) * 60LL +
                              std::max(m_retrySecond, 0);
    return static_cast<uint32_t>(std::min<long long>(seconds, UINT32_MAX));
}

std::string CCRpc::GetOperatorList()
{
    std::string list;
    for (std::string_view op : kOperators) {
        if (!list.empty())
            list += '|';
        list += op;
    }
    return list;
}

std::string_view CCRpc::GetOperator(int index)
{
    if (index < 0 || index >= static_cast<int>(kOperators.size()))
        return {};
    return kOperators[static_cast<size_t>(index)];
}

uint16_t* CCRpc::AllocateWordBuffer(size_t words)
{
    m_wordBuffer.assign(words, 0);
    return GetWordBuffer();
}

bool CCRpc::BuildCachesAndBuffer(size_t words)
{
    for (int i = 0; i < GetHmiCount(); ++i)
        if (CHmi* hmi = GetHmi(i))
            hmi->BuildCache();
    return AllocateWordBuffer(words) != nullptr;
}

bool CCRpc::AskHmisToRead(const std::vector<CHmi*>& hmis)
{
    bool allConnected = true;
    for (CHmi* hmi : hmis) {
        if (hmi->IsDisconnected() == 1)
            allConnected = false;
        else
            hmi->SetUseCache(1);
    }
    return allConnected;
}

CCRpc::PeriodStep CCRpc::StepPeriod(int scanMs, std::time_t now, std::time_t& anchor)
{
    // Below 1 ms the remainder below would divide by zero.
    const int64_t scan = scanMs > 0 ? scanMs : 1;
    // The clock was set back past the anchor: the period starts again from the new time, as a
    // step forward makes the job due at once, rather than waiting for the old time to come back.
    if (now < anchor)
        anchor = now;
    const int64_t elapsed = static_cast<int64_t>(now - anchor);
    PeriodStep step;
    if (elapsed * 1000 >= scan) {
        // Each period that fell due is one, however late the step: the anchor moves on by whole
        // periods and keeps the schedule's phase.
        const int64_t period = PeriodSeconds(scanMs);
        const int64_t count = std::max<int64_t>(elapsed / period, 1);
        step.dueCount = static_cast<int>(std::min<int64_t>(count, INT_MAX));
        step.due = true;
        anchor += static_cast<std::time_t>(count * period);
        if (anchor > now)
            anchor = now;
    }
    // Near the next due time, from the anchor as it stands now: a read started as a period falls
    // due is no read ahead of the next one, which would hold it for a whole period. The bound is
    // unsigned: below 1000 ms it wraps, and the job is never near.
    const int64_t sinceAnchor = static_cast<int64_t>(now - anchor) * 1000;
    step.near = sinceAnchor >= static_cast<int64_t>(static_cast<uint32_t>(scan) - 1000u);
    return step;
}

int64_t CCRpc::MsUntilPeriodStep(int scanMs, std::time_t anchor, std::time_t now, int nowMs)
{
    const int64_t scan = scanMs > 0 ? scanMs : 1;
    anchor = std::min(anchor, now); // as StepPeriod takes a clock set back

    // The first whole second after the anchor at which the elapsed time reaches `threshold`.
    const auto secondReaching = [anchor](int64_t threshold) {
        return static_cast<int64_t>(anchor) + (threshold <= 0 ? 0 : (threshold + 999) / 1000);
    };
    int64_t at = secondReaching(scan);
    // Near is the last second before due; below 1000 ms StepPeriod's bound wraps and never says it.
    if (scan >= 1000) {
        const int64_t nearAt = secondReaching(scan - 1000);
        if (static_cast<int64_t>(now) < nearAt)
            at = nearAt;
    }
    const int64_t ms = (at - static_cast<int64_t>(now)) * 1000 - nowMs;
    return ms > 0 ? ms : 0;
}

void CCRpc::SeeClock()
{
    m_clockSeen = platform::ToTimeT(platform::LocalTime());
    m_clockSeenTick = platform::TickCount();
    m_clockSeenSet = true;
}

bool CCRpc::WatchClock(std::time_t now)
{
    m_clockStepped = false;
    m_nearHmis.clear(); // each check starts here
    const uint32_t tick = platform::TickCount();
    if (m_clockSeenSet) {
        // What the tick count says passed since, against what the clock says: less than a second
        // apart (both clock readings lose their fraction of a second) unless the clock was set.
        const int64_t backMs = (static_cast<int64_t>(m_clockSeen) - static_cast<int64_t>(now)) * 1000 +
                               static_cast<uint32_t>(tick - m_clockSeenTick);
        if (backMs >= kClockStepMs)
            WriteRpcLog("Linkage [" + GetLinkageName() + "]: the PC clock went back by " +
                        std::to_string((backMs + 500) / 1000) + " s; its periods start again from the new time");
        m_clockStepped = backMs >= kClockStepMs || -backMs >= kClockStepMs;
        if (-backMs >= kClockStepMs)
            WriteRpcLog("Linkage [" + GetLinkageName() + "]: the PC clock went forward by " +
                        std::to_string((-backMs + 500) / 1000) + " s; its periods are due at once and go on from the new time");
    }
    m_clockSeen = now;
    m_clockSeenTick = tick;
    m_clockSeenSet = true;
    return m_clockStepped;
}

void CCRpc::SkipWhileAway(ScheduledJob job, std::string_view triggerName, int due, platform::CriticalSection& lock)
{
    // The most marks one look takes off.
    constexpr int kMaxSkippedTriggers = 0x10000;
    const bool wasDue = job.IsDue();
    // The read of an HMI another job is due on stays: that job's own check judges it.
    if (due || wasDue)
        for (CHmi* hmi : job.hmis)
            if ((hmi->IsCacheReady() || hmi->IsCacheStale()) && !OtherJobDueOn(*hmi, job, false))
                hmi->StopCacheThread();
    if (due > 0)
        job.skipped.Count(job.hmis, due); // the anchor has moved on: these periods get no row
    if (wasDue) {
        // The row the job waits for cannot be read whole any more. A period's is counted here; a
        // trigger's mark is still on its items and is counted with the others below. A period
        // taken up behind it has no read either.
        if (job.state != kJobTriggered)
            job.skipped.Count(job.hmis, job.nextDue ? 2 : 1);
        EndDue(job, lock);
    }
    int edges = 0;
    for (; IsTriggerSet(triggerName) == 1 && edges < kMaxSkippedTriggers; ++edges)
        CCRpc::ResetTrigger(triggerName);
    if (edges > 0)
        job.skippedTriggers.Count(job.hmis, edges);
}

bool CCRpc::AnyAway(const std::vector<CHmi*>& hmis)
{
    return std::any_of(hmis.begin(), hmis.end(), [](const CHmi* hmi) { return hmi->IsDisconnected() == 1; });
}

bool CCRpc::HoldsRowBack(const std::vector<CHmi*>& hmis)
{
    return AnyAway(hmis) ||
           std::any_of(hmis.begin(), hmis.end(), [](const CHmi* hmi) { return hmi->IsCacheReading(); });
}

bool CCRpc::HoldsRowBack(ScheduledJob job)
{
    return AnyAway(job.hmis) || std::any_of(job.hmis.begin(), job.hmis.end(), [&job](const CHmi* hmi) {
               return hmi->IsCacheReading() && !job.triggerReads.Holds(*hmi);
           });
}

void CCRpc::HoldAnsweredReads(ScheduledJob job)
{
    // A period's row once its window is set; an edge's once its edge was noted (its held reads
    // are judged by when they were answered as the others are).
    if (!job.IsDue() ||
        !(job.state == kJobTriggered ? job.triggerReads.IsSet() : job.triggerReads.HasWindow()))
        return;
    for (CHmi* hmi : job.hmis)
        if (TakesPart(*hmi) && !hmi->IsDisconnected() && hmi->IsCacheReady() && job.triggerReads.IsForRow(*hmi))
            job.triggerReads.Hold(*hmi, GetWordBuffer(), GetWordBufferSize());
}

std::vector<uint16_t> CCRpc::RowWords(ScheduledJob job, const uint16_t* words, size_t count)
{
    std::vector<uint16_t> row(words ? count : 0);
    // A row is taken once none of its HMIs still reads for it (HoldsRowBack): their readers are
    // done with these words, and the reader's end is what publishes them to this thread.
    for (const CHmi* hmi : job.hmis) {
        if (!hmi || job.triggerReads.Holds(*hmi))
            continue;
        for (int i = 0; i < hmi->GetMemoryItemCount(); ++i) {
            const tagXCell* item = hmi->GetMemoryItem(i);
            if (!item)
                continue;
            for (size_t w = item->wordIndex; w < row.size() && w < item->wordIndex + size_t{CellWordCount(*item)}; ++w)
                row[w] = words[w];
        }
    }
    job.triggerReads.PutHeldWords(row);
    return row;
}

bool CCRpc::OtherJobDueOn(const CHmi& hmi, const ScheduledJob& self, bool forRow)
{
    bool found = false;
    ForEachJob([&](ScheduledJob other) {
        if (found || other.due == self.due || !other.IsDue() ||
            std::find(other.hmis.begin(), other.hmis.end(), &hmi) == other.hmis.end())
            return;
        found = !forRow || (other.triggerReads.IsForRow(hmi) && !other.triggerReads.Holds(hmi));
    });
    return found;
}

void CCRpc::TellSkipped(const std::string& job, const std::vector<CHmi*>& hmis, SkippedPeriods& periods,
                        SkippedPeriods& triggers, bool runEnds, int periodMs)
{
    for (auto [skipped, what] : {std::pair{&periods, "period"}, std::pair{&triggers, "trigger"}})
        if (skipped->GetCount() > 0)
            if (const std::string line = skipped->TakeReport(job, hmis, what, runEnds, periodMs); !line.empty())
                WriteRpcLog(line);
}

bool CCRpc::StepSchedule(ScheduledJob job, const JobSchedule& schedule, std::time_t now,
                         platform::CriticalSection& lock)
{
    int dueCount = 0;
    bool near = false, trig = false;
    if (schedule.method & kJobPeriodic) {
        const PeriodStep step = StepPeriod(schedule.scanMs, now, job.periodBase);
        // The periods a step of the clock jumped over never passed: the one it lands in is due.
        dueCount = m_clockStepped ? std::min(step.dueCount, 1) : step.dueCount;
        near = step.near;
    }
    const bool due = dueCount > 0;
    if (schedule.method & kJobTriggered)
        trig = IsTriggerSet(schedule.triggerName) == 1;
    const int periodMs = PeriodSeconds(schedule.scanMs) * 1000;
    for (const std::string& notice : {job.skipped.TakeSlowNotice(schedule.label, periodMs),
                                      job.skippedTriggers.TakeSlowNotice(schedule.label, periodMs)})
        if (!notice.empty())
            m_scheduleNotice += (m_scheduleNotice.empty() ? "" : "\n") + notice;
    // The HMIs are back, none is still late with an answer nor still too slow for the period: the
    // periods and triggers they missed are told once.
    if (!StillLate(job) && !job.skipped.StillSlow(periodMs) && !job.skippedTriggers.StillSlow(periodMs))
        TellSkipped(schedule.label, job.hmis, job.skipped, job.skippedTriggers, false, periodMs);
    // A job already due looks again each time: one of its HMIs may have gone meanwhile.
    if (near)
        m_nearHmis.insert(m_nearHmis.end(), job.hmis.begin(), job.hmis.end());
    if (!due && !trig && !near && !(job.IsDue() && AnyAway(job.hmis)))
        return false;
    platform::CriticalSectionLock locked(lock);
    const bool wasDue = job.IsDue();
    const bool wasTrigger = wasDue && job.state == kJobTriggered;
    // What was read before a step of the clock was read for no period after it.
    if (m_clockStepped) {
        job.triggerReads.Note(job.hmis);
        // A period's row due takes the first reads asked from now on: its window is on the clock
        // from before the step.
        if (wasDue && !wasTrigger)
            ServeReadsFrom(job, platform::LocalTimeMs());
    }
    // A period's row due since the start or the Resume takes the first reads asked from its
    // stamp on, within its period; not one asked after the next period fell due.
    if (wasDue && !wasTrigger && !job.triggerReads.HasWindow())
        ServeReadsFrom(job, static_cast<int64_t>(job.stampTime) * 1000);
    if (!AskHmisToRead(job.hmis)) {
        SkipWhileAway(job, schedule.triggerName, dueCount, lock);
        return near;
    }
    if (due) {
        StepDuePeriods(job, dueCount, wasDue && !wasTrigger);
        // The period a step of the clock lands in is due at once: its reads are the first asked
        // from now on (its window would otherwise lie before the step, and it would never have one).
        if (m_clockStepped && !job.nextDue && job.stampTime == job.periodBase)
            ServeReadsFrom(job, static_cast<int64_t>(job.stampTime) * 1000);
    }
    // A period that fell due takes the job over from the edge it served: that edge's row is
    // no longer being served, and the period's window stays.
    if (trig)
        SkipOvertakenEdges(job, schedule.triggerName, wasTrigger && !due);
    if (due || trig)
        job.due->Set();
    job.state = ServesTrigger(wasDue, wasTrigger, due, trig) ? kJobTriggered : kJobPeriodic;
    if (job.state == kJobTriggered && job.IsDue() && !wasTrigger)
        job.triggerReads.Note(job.hmis);
    return near;
}

void CCRpc::StepDuePeriods(ScheduledJob job, int dueCount, bool rowWaits)
{
    const std::time_t period = PeriodSeconds(job.scanMs);
    const auto dueAt = [&](int i) { return job.periodBase - static_cast<std::time_t>(dueCount - 1 - i) * period; };
    // The run's first row was asked no read yet (no tick came since the start): its period is the
    // one its first reads are asked in, so a run started late in a second keeps its first row.
    // One that held its reads (a period was taken up behind it) and lost them is no such row.
    if (rowWaits && job.first && !job.nextDue && !job.triggerReads.HoldsAny() &&
        std::none_of(job.hmis.begin(), job.hmis.end(), [](const CHmi* hmi) { return hmi->HasReadOutstanding(); })) {
        // The start's period, and those after it but the last, passed without a read asked in
        // them: each is counted, none folded into the period the reads are asked in.
        job.skipped.CountLate({}, dueCount);
        job.stampTime = job.periodBase;
        ServeReadsFrom(job, static_cast<int64_t>(job.stampTime) * 1000);
        return;
    }
    int i = 0;
    if (!rowWaits)
        ServePeriod(job, dueAt(i++));
    for (; i < dueCount; ++i) {
        // The periods between the second and the last have no read of their own whatever the
        // row before them holds: they are counted together.
        if (i >= 2 && i < dueCount - 1) {
            const int between = dueCount - 1 - i;
            job.skipped.CountLate(LateHmis(job), between);
            i += between - 1;
            continue;
        }
        StepLatePeriod(job, dueAt(i));
    }
}

void CCRpc::ServePeriod(ScheduledJob job, std::time_t dueAt)
{
    // The row due since the start is over (written, or counted): this one is a period's like any.
    job.first = 0;
    job.stampTime = dueAt;
    const int64_t periodMs = static_cast<int64_t>(PeriodSeconds(job.scanMs)) * 1000;
    const int64_t dueMs = static_cast<int64_t>(dueAt) * 1000;
    // From the second its read ahead starts in: a read asked earlier, for another job's row or
    // edge, is older than the row may hold, whatever the period.
    job.triggerReads.SetWindow(job.hmis, dueMs - 1000, dueMs + periodMs - 1000, dueMs + periodMs);
}

void CCRpc::StepLatePeriod(ScheduledJob job, std::time_t dueAt)
{
    // The period taken up behind the row before had no read of its own: that row is still to be
    // written, or still waits for an answer that is slow to come.
    if (job.nextDue) {
        job.skipped.CountLate(LateHmis(job));
        job.nextDue = false;
    }
    // Its reads are in, or asked for in its window and still under way: the row is written from
    // them under its own stamp, and this period is taken up after it.
    if (HoldsReadsFor(job)) {
        job.nextDue = true;
        return;
    }
    if (WaitsForReadsUnderWay(job)) {
        // A panel still reading for the row was asked nothing in this period's window. Once that
        // window has closed (a period of a second closes as it falls due) the period can have no
        // row: it is counted now, and the others, read for it, are read again for the period
        // after it, in that one's window, whether the row waited for is written or given up.
        const int64_t untilMs = (static_cast<int64_t>(dueAt) + PeriodSeconds(job.scanMs) - 1) * 1000;
        if (platform::LocalTimeMs() >= untilMs) {
            job.skipped.CountLate(LateHmis(job));
            job.triggerReads.DropReadsAskedBefore(untilMs);
            return;
        }
        job.nextDue = true;
        return;
    }
    // Its reads were not asked in time: it holds no values of its own period, and those of this
    // one are read in its window. A late read still under way is left to end; the others' are
    // reaped and read again.
    job.skipped.CountLate(LateHmis(job));
    ServePeriod(job, dueAt);
    job.ready = 0;
}

void CCRpc::ServeReadsFrom(ScheduledJob job, int64_t fromMs)
{
    // Answered within a period of the first ask that is the row's (its stamp, or the first ask
    // after a step of the clock): a step back leaves the stamp ahead of the clock, and a hung
    // panel's answer would have until then.
    const int64_t periodMs = static_cast<int64_t>(PeriodSeconds(job.scanMs)) * 1000;
    job.triggerReads.SetWindow(job.hmis, fromMs, fromMs + periodMs, fromMs + periodMs);
}

bool CCRpc::WaitsForReadsUnderWay(ScheduledJob job)
{
    bool underWay = false;
    for (CHmi* hmi : job.hmis) {
        if (!TakesPart(*hmi))
            continue;
        if (hmi->IsDisconnected())
            return false;
        if (job.triggerReads.Holds(*hmi))
            continue;
        if (!job.triggerReads.IsForRow(*hmi))
            return false;
        if (hmi->IsCacheReading())
            underWay = true;
        else if (!hmi->IsCacheReady())
            return false;
    }
    return underWay;
}

int CCRpc::PendingMarks(std::string_view triggerName)
{
    int most = 0;
    std::lock_guard<platform::CriticalSection> lock(TriggerLock());
    ForEachConditionNamed(triggerName, [&most](ConditionRecord& record, bool edge) {
        if (edge)
            most = std::max(most, static_cast<int>(record.edgeCounter.load()));
        return true;
    });
    return most;
}

int64_t CCRpc::NextMarkMs(std::string_view triggerName)
{
    int64_t next = INT64_MAX;
    std::lock_guard<platform::CriticalSection> lock(TriggerLock());
    ForEachConditionNamed(triggerName, [&next](ConditionRecord& record, bool edge) {
        if (edge && record.markMs.size() >= 2)
            next = std::min(next, record.markMs[1]);
        return true;
    });
    return next;
}

bool CCRpc::ReadsAnsweredBy(ScheduledJob job, int64_t ms)
{
    return std::none_of(job.hmis.begin(), job.hmis.end(), [this, ms, &job](CHmi* hmi) {
        const int64_t end = job.triggerReads.Holds(*hmi) ? job.triggerReads.HeldEndMs(*hmi) : hmi->GetCacheReadEndMs();
        return TakesPart(*hmi) && (end < 0 || end > ms);
    });
}

void CCRpc::SkipOvertakenEdges(ScheduledJob job, std::string_view triggerName, bool wasTrigger)
{
    const int marks = PendingMarks(triggerName);
    if (marks <= 1)
        return;
    // The row being served keeps its reads only when they were answered by the next edge: an
    // answer that came after it holds values of the next edge's time, not of its own.
    const bool servedKeepsRow = wasTrigger && HoldsReadsFor(job) && ReadsAnsweredBy(job, NextMarkMs(triggerName));
    const int overtaken = marks - 1 - (servedKeepsRow ? 1 : 0);
    if (overtaken <= 0)
        return;
    for (int i = 0; i < overtaken; ++i)
        CCRpc::ResetTrigger(triggerName);
    job.skippedTriggers.CountLate(LateHmis(job), overtaken);
    if (wasTrigger && !servedKeepsRow) {
        job.triggerReads.Note(job.hmis);
        job.ready = 0;
    }
}

std::vector<CHmi*> CCRpc::LateHmis(ScheduledJob job)
{
    // An HMI no read was asked of (no tick came to start one) is not late: it is named only when
    // it is away, its read is still under way or went unanswered, or came too early for the row.
    // One whose reads take a period or more is named too, its read for the row in or not: the
    // others' reads for the row could not wait that long.
    const int64_t periodMs = static_cast<int64_t>(PeriodSeconds(job.scanMs)) * 1000;
    std::vector<CHmi*> late;
    for (CHmi* hmi : job.hmis)
        if (TakesPart(*hmi) && (hmi->IsDisconnected() ||
                                (!job.triggerReads.Holds(*hmi) &&
                                 (hmi->IsCacheReading() || hmi->IsCacheStale() ||
                                  (hmi->IsCacheReady() && !job.triggerReads.IsForRow(*hmi)))) ||
                                hmi->GetLastReadLengthMs() >= periodMs))
            late.push_back(hmi);
    return late;
}

bool CCRpc::StillLate(ScheduledJob job)
{
    return std::any_of(job.hmis.begin(), job.hmis.end(), [&job](const CHmi* hmi) {
        return hmi->IsCacheReading() && job.triggerReads.IsOlderRead(*hmi);
    });
}

bool CCRpc::HoldsReadsFor(ScheduledJob job)
{
    return std::none_of(job.hmis.begin(), job.hmis.end(), [this, &job](CHmi* hmi) {
        return TakesPart(*hmi) &&
               (hmi->IsDisconnected() ||
                (!job.triggerReads.Holds(*hmi) && (!hmi->IsCacheReady() || !job.triggerReads.IsForRow(*hmi))));
    });
}

void CCRpc::StartReadsAfterRows()
{
    if (CanStartRead() != 1 && m_nearHmis.empty())
        return;
    // A job near its period had its HMIs asked to read ahead at the check; a row's end of its due
    // state since may have taken that back.
    for (CHmi* hmi : m_nearHmis)
        hmi->SetUseCache(1);
    StartCacheReads();
}

void CCRpc::StartJob(ScheduledJob job, bool periodic)
{
    job.first = 1;
    job.nextDue = false;
    job.state = kJobPeriodic;
    job.ready = 0;
    // A read asked before the start is of the run before: no row of this run takes it.
    job.triggerReads.Note(job.hmis);
    job.skipped.Clear();
    job.skippedTriggers.Clear();
    job.due->Reset();
    if (periodic) {
        job.due->Set();
        for (CHmi* hmi : job.hmis)
            hmi->SetUseCache(1);
    }
}

void CCRpc::ResumeJob(ScheduledJob job)
{
    if (!job.IsDue() || job.state == kJobTriggered)
        return;
    if (job.nextDue) {
        job.skipped.CountLate({});
        job.nextDue = false;
    }
    job.triggerReads.Note(job.hmis);
    job.ready = 0;
}

void CCRpc::TellJobOpenSkips(ScheduledJob job, const JobSchedule& schedule)
{
    // A linkage that ends itself is told before its line; its Stop tells no more.
    if (!job.skipped.TakeRunEnd())
        return;
    const std::vector<CHmi*> late = LateHmis(job);
    if (job.IsDue() && job.state != kJobTriggered)
        job.skipped.CountLate(late, job.nextDue ? 2 : 1);
    if (schedule.method & kJobTriggered) {
        constexpr int kMaxSkippedTriggers = 0x10000;
        int edges = 0;
        for (; IsTriggerSet(schedule.triggerName) == 1 && edges < kMaxSkippedTriggers; ++edges)
            CCRpc::ResetTrigger(schedule.triggerName);
        if (edges > 0)
            job.skippedTriggers.CountLate(late, edges);
    }
    TellSkipped(schedule.label, job.hmis, job.skipped, job.skippedTriggers, true,
                PeriodSeconds(schedule.scanMs) * 1000);
}

void CCRpc::EndJobCheck(ScheduledJob job)
{
    if (job.IsDue() && job.triggerReads.IsSet())
        job.triggerReads.ReapOlderReads([this, &job](const CHmi& hmi) { return OtherJobDueOn(hmi, job, true); });
}

int64_t CCRpc::MsUntilJobStep(ScheduledJob job, const JobSchedule& schedule, std::time_t now, int nowMs)
{
    // A due job waits for its reads or its HMIs: the regular ticks see to it.
    if (job.IsDue())
        return 0;
    if (!(schedule.method & kJobPeriodic))
        return kNothingTimed;
    // In the period's last second the reads run ahead of the row: one that is neither held nor
    // under way is started by the next regular tick.
    std::time_t anchor = job.periodBase;
    if (StepPeriod(schedule.scanMs, now, anchor).near && !ReadsHeldOrUnderWay(job.hmis))
        return 0;
    return MsUntilPeriodStep(schedule.scanMs, job.periodBase, now, nowMs);
}

bool CCRpc::CanReadFor(ScheduledJob job)
{
    return job.IsDue() && std::none_of(job.hmis.begin(), job.hmis.end(), [this](CHmi* hmi) {
               return TakesPart(*hmi) && hmi->IsDisconnected() == 1;
           });
}

void CCRpc::UpdateJobReadiness(ScheduledJob job)
{
    if (!job.IsDue()) {
        job.ready = 0;
        return;
    }
    HoldAnsweredReads(job);
    job.ready = HoldsReadsFor(job) ? 1 : 0;
}

void CCRpc::EndDue(ScheduledJob job, platform::CriticalSection& lock)
{
    platform::CriticalSectionLock locked(lock);
    for (CHmi* hmi : job.hmis)
        if (!OtherJobDueOn(*hmi, job, false))
            hmi->SetUseCache(0);
    job.due->Reset();
    job.state = kJobPeriodic;
    job.ready = 0;
    job.nextDue = false;
    job.first = 0; // the row due since the start, if it still was, is over
    job.triggerReads.Clear();
}

void CCRpc::EndJobRow(ScheduledJob job, std::string_view triggerName, platform::CriticalSection& lock)
{
    // A period's row takes no trigger: one that came while it waited, or with it, gets a row of
    // its own values next.
    if (job.state == kJobTriggered) {
        ResetTrigger(triggerName);
    } else if (job.nextDue) {
        // The period that fell due while this row was still to be written: its stamp is the
        // anchor's, and its reads are those asked in its window that this row did not take: a
        // panel whose read the row held may already be read again for it. The others' are
        // started after this row (once the tick's rows are done where the kind starts them, else
        // by the next tick, which comes at once: a due job keeps the ticks regular).
        platform::CriticalSectionLock locked(lock);
        job.nextDue = false;
        job.ready = 0;
        job.triggerReads.NoteTaken(job.hmis);
        ServePeriod(job, job.periodBase);
    } else {
        EndDue(job, lock);
    }
}

void CCRpc::CopyHmisAndItems(const CCRpc& other)
{
    for (int i = 0; i < other.GetHmiCount(); ++i)
        if (const CHmi* hmi = other.GetHmi(i))
            AddHmi(std::make_unique<CHmi>(*hmi));
    CellPosition position = other.GetLogMemHeadPosition();
    while (position)
        if (const MEMCELL* cell = other.GetNextLogMem(position))
            AddLogMem(std::make_unique<MEMCELL>(*cell));
    position = other.GetLogCondHeadPosition();
    while (position) {
        if (const MEMCELL* cell = other.GetNextLogCond(position)) {
            auto copy = std::make_unique<MEMCELL>(*cell);
            copy->Number1 = copy->Number2 = 0;
            AddLogCond(std::move(copy));
        }
    }
}

CHmi* CCRpc::AddHmi(std::unique_ptr<CHmi> hmi)
{
    return m_hmis.AddTail(std::move(hmi));
}

CHmi* CCRpc::FindHmi(std::string_view name) const
{
    HmiPosition position = GetHmiHeadPosition();
    while (position) {
        CHmi* hmi = GetNextHmi(position);
        if (hmi && hmi->GetName() == name)
            return hmi;
    }
    return nullptr;
}

void CCRpc::RemoveHmi(const CHmi* hmi)
{
    m_hmis.Detach(m_hmis.Find(hmi));
}

void CCRpc::RemoveHmiAt(int index)
{
    m_hmis.Detach(m_hmis.FindIndex(index));
}

std::string CCRpc::GetHmiNames() const
{
    std::string names;
    bool first = true;
    HmiPosition position = GetHmiHeadPosition();
    while (position) {
        const CHmi* hmi = GetNextHmi(position);
        if (!hmi)
            continue;
        if (!first)
            names += '|';
        names += hmi->GetName();
        first = false;
    }
    return names;
}

int CCRpc::IsFirstHmiOfName(const CHmi* hmi) const
{
    if (!hmi)
        return -1;
    HmiPosition position = GetHmiHeadPosition();
    bool earlier = false;
    while (position) {
        const CHmi* other = GetNextHmi(position);
        if (other == hmi)
            return earlier ? 0 : 1;
        if (other && other->GetName() == hmi->GetName())
            earlier = true;
    }
    return -1;
}

int CCRpc::SplitHmiAddress(std::string_view descriptor, std::string& hmiName, std::string& rest) const
{
    if (m_hmis.IsEmpty())
        return -1;
    const size_t colon = descriptor.find(':');
    if (colon == std::string_view::npos) {
        const CHmi* only = GetFirstHmi();
        if (GetHmiCount() != 1 || !only)
            return -1;
        hmiName = only->GetName();
        rest.assign(descriptor);
        return 0;
    }
    const std::string_view name = descriptor.substr(0, colon);
    if (CountCharacters(name) > kMaxHmiNameLength)
        return -1;
    int index = 0;
    HmiPosition position = GetHmiHeadPosition();
    while (position) {
        const CHmi* hmi = GetNextHmi(position);
        if (hmi && hmi->GetName() == name) {
            hmiName.assign(name);
            rest.assign(descriptor.substr(colon + 1));
            return index;
        }
        ++index;
    }
    return -1;
}

CHmi* CCRpc::SplitItemDescriptor(std::string_view descriptor, DescriptorShape& shape) const
{
    std::string hmiName, rest;
    if (SplitHmiAddress(descriptor, hmiName, rest) < 0)
        return nullptr;
    CHmi* hmi = FindHmi(hmiName);
    return hmi && SplitDescriptorShape(rest, shape) ? hmi : nullptr;
}

std::unique_ptr<tagXCell> CCRpc::MakeReadCell(const CHmi& hmi, const std::string& address, bool word, int count,
                                              uint8_t format, std::string& record)
{
    const uint8_t dataType = word ? kCellWord : kCellBit;
    const int controller = hmi.FindAddressController(address, dataType);
    if (controller < 1) {
        hmi.LogMissingController(address, dataType);
        return nullptr;
    }
    std::string text = address;
    uint8_t kind = 0;
    record.clear();
    if (hmi.GetAddrData(text, controller - 1, dataType, count, record, kind, 0) == 0) {
        hmi.LogGoneTag(address);
        return nullptr;
    }
    auto cell = std::make_unique<tagXCell>();
    InitCacheItemStruct(*cell);
    cell->activeFlag = 1;
    cell->cellName = "R1C1";
    cell->conditionKind = format;
    cell->dataType = dataType;
    cell->addressKind = kind;
    cell->count = static_cast<uint32_t>(count);
    cell->address = address;
    return cell;
}

void CCRpc::AttachCondition(tagXCell& cell, const DescriptorShape& shape)
{
    if (shape.op.empty() && !IsEdgeCondition(cell.conditionKind))
        return;
    cell.condition = std::make_unique<ConditionRecord>();
    cell.condition->op = shape.op;
    cell.condition->value = shape.value;
    cell.condition->setFlag = 1;
    cell.condition->edgeCounter = 0;
}

std::unique_ptr<MEMCELL> CCRpc::RemoveLogMemAt(CellPosition position, bool destroy)
{
    std::unique_ptr<MEMCELL> cell = m_logMem.Detach(position);
    if (destroy)
        cell.reset();
    return cell;
}

std::unique_ptr<MEMCELL> CCRpc::RemoveLogCondAt(CellPosition position, bool destroy)
{
    std::unique_ptr<MEMCELL> cell = m_logCond.Detach(position);
    if (destroy)
        cell.reset();
    return cell;
}

int CCRpc::WriteLogItems(std::FILE* file, const LogItemKeys& keys) const
{
    auto line = [&](const std::string& name, auto value) { return WriteKeyLine(file, name, value, keys.lineLimit); };
    int ok = 1;
    int k = 0;
    CellPosition position = GetLogMemHeadPosition();
    while (position) {
        const MEMCELL* cell = GetNextLogMem(position);
        if (!cell)
            continue;
        ok &= line(IndexedKey("LogMemTargetIndex", k), static_cast<long long>(cell->TargetIndex));
        ok &= WriteWideBlock(file, IndexedKey(keys.memTable, k), cell->TableName);
        ok &= line(IndexedKey("LogMemHMI", k), std::string_view(cell->HmiName));
        ok &= WriteMemExtras(file, k, *cell);
        ok &= line(IndexedKey("LogMem", k), std::string_view(cell->Descriptor));
        ++k;
    }
    k = 0;
    position = GetLogCondHeadPosition();
    while (position) {
        const MEMCELL* cell = GetNextLogCond(position);
        if (!cell)
            continue;
        ok &= keys.condTableAsBlock ? WriteWideBlock(file, IndexedKey(keys.condTable, k), cell->TableName)
                                    : line(IndexedKey(keys.condTable, k), std::string_view(cell->TableName));
        ok &= line(IndexedKey("LogCondHMI", k), std::string_view(cell->HmiName));
        ok &= WriteCondExtras(file, k, *cell);
        ok &= line(IndexedKey("LogCond", k), std::string_view(cell->Descriptor));
        ++k;
    }
    return ok;
}

int CCRpc::WriteHmiSchemes(std::FILE* file) const
{
    int ok = 1;
    bool any = false;
    HmiPosition position = GetHmiHeadPosition();
    while (position) {
        if (const CHmi* hmi = GetNextHmi(position)) {
            ok &= WriteHmiScheme(file, *hmi);
            any = true;
        }
    }
    return any ? ok : 0;
}
