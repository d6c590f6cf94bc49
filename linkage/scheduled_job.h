// ScheduledJob: the run state of one logged job (a database table, a workbook sheet) that a
// period or a trigger makes due, as the linkage's schedule check and its row or pass keep it.
#pragma once
#include <ctime>
#include <memory>
#include <vector>

#include "linkage/skipped_periods.h"
#include "linkage/trigger_read_floor.h"
#include "platform/event.h"

class CHmi;

// Trigger methods of a job (flags of its settings) and why it is due (its Mode).
inline constexpr int kJobPeriodic = 0x10;
inline constexpr int kJobTriggered = 0x20;

class ScheduledJob {
public:
    // The periodic schedule starts at `anchor`; the next stamps take `stamp`.
    ScheduledJob(std::time_t anchor, std::time_t stamp) : LastStamp(anchor), RecordTime(stamp) {}
    explicit ScheduledJob(std::time_t anchor) : ScheduledJob(anchor, anchor) {}
    ScheduledJob(const ScheduledJob&) = delete;
    ScheduledJob& operator=(const ScheduledJob&) = delete;

    bool IsDue() const { return Event && Event->IsSet(); }

    std::vector<CHmi*> Hmis;         // the HMIs whose items feed the job (owned by the linkage)
    // Set while the job is due; nullptr only for a reader's default record.
    std::unique_ptr<platform::Event> Event = std::make_unique<platform::Event>(true, false);
    std::time_t LastStamp = 0;       // anchor of the periodic schedule (whole seconds)
    std::time_t RecordTime = 0;      // the time of the next row's (pass's) time stamps
    int Mode = kJobPeriodic;         // why the event is set: periodic or trigger
    int Ready = 0;                   // all its HMIs connected and read
    TriggerReadFloor TriggerReads;   // reads too old for the row of the trigger being served
    SkippedPeriods Skipped;          // periods that fell due while one of its HMIs was away
    SkippedPeriods SkippedTriggers;  // triggers that came while one of its HMIs was away
};
