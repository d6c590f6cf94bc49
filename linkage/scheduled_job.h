// ScheduledJob: a view of the run state of one logged job (a database table, a workbook sheet)
// that a period or a trigger makes due. Each kind keeps that state in members of its own names;
// the linkage's schedule check, its readiness and the end of a row or pass work on this view.
#pragma once
#include <ctime>
#include <vector>

#include "linkage/skipped_periods.h"
#include "linkage/trigger_read_floor.h"
#include "platform/event.h"

class CHmi;

// Trigger methods of a job (flags of its settings) and why it is due (its state).
inline constexpr int kJobPeriodic = 0x10;
inline constexpr int kJobTriggered = 0x20;

struct ScheduledJob {
    bool IsDue() const { return due && due->IsSet(); }

    const std::vector<CHmi*>& hmis; // the HMIs whose items feed the job (owned by the linkage)
    platform::Event* due;           // set while the job is due; nullptr only for a reader's default record
    std::time_t& periodBase;        // anchor of the periodic schedule (whole seconds)
    std::time_t& stampTime;         // the time of the next row's (pass's) time stamps
    int& state;                     // why the event is set: kJobPeriodic or kJobTriggered
    int& ready;                     // all its HMIs connected and read
    // The next period fell due while the row before it, its reads in, was still to be written:
    // that row keeps its stamp, and this period is taken up right after it.
    bool& nextDue;
    TriggerReadFloor& triggerReads; // reads too old for the row being served (its trigger's, or a
                                    // period's after one whose reads came too late)
    SkippedPeriods& skipped;        // periods that fell due while one of its HMIs was away
    SkippedPeriods& skippedTriggers; // triggers that came while one of its HMIs was away
    int scanMs;                      // its period
    int& first;                      // until its first period's row after a start
};
