// CCRpc: the base of every linkage (one data job between HMIs and the PC): its name, kind and
// run flags, its HMI nodes and item lists, the trigger tests, the word buffer the HMIs' cache
// reads fill, its common settings lines and the loops that drive its HMIs' worker threads.
#pragma once
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

#include "core/settings_text.h"
#include "hmi/hmi.h"
#include "linkage/item_descriptor.h"
#include "linkage/scheduled_job.h"
#include "core/ptr_list.h"
#include "core/text_cursor.h"
#include "core/value_format.h"
#include "platform/event.h"
#include "platform/thread.h"

// Kind codes of the linkages; the per-kind timer id is 99 + the code.
enum LinkageKind : int {
    kLinkageExcel = 1,
    kLinkageDatabase = 2,
    kLinkageAlarm = 3,
    kLinkageRecipe = 4,
    kLinkageImageTransfer = 5,
    kLinkageDatabaseEx = 6,
};

// Marks a condition item as triggered, under the trigger lock: one more mark for the linkage's
// trigger test to see and its reset to take off.
void MarkTrigger(tagXCell& item);
// Takes one mark off a condition item (an edge's pending count, or the level flag); the caller
// holds the trigger lock.
void ConsumeTrigger(ConditionRecord& record, bool edge);
// Whether a condition item is set; the caller holds the trigger lock.
bool IsTriggerMarked(const ConditionRecord& record, bool edge);

// How a kind names the table-name keys of its item lines, and how long its lines may be. The
// defaults are the logging kinds'; the recipe kind names them by symbol, its condition's as a raw
// block, and holds its lines to 259 bytes.
struct LogItemKeys {
    const char* memTable = "LogMemTableNameLen";
    const char* condTable = "LogCondTable";
    bool condTableAsBlock = false;
    size_t lineLimit = kMaxLineLength;
};

class CCRpc {
public:
    using HmiList = PtrList<CHmi>;
    using CellList = PtrList<MEMCELL>;
    using HmiPosition = HmiList::Position;
    using CellPosition = CellList::Position;

    // The comparison operators; their order is the descriptor readers' search order and the order
    // the pages list them in.
    static constexpr std::array<std::string_view, 6> kOperators = {">=", "<=", "!=", ">", "=", "<"};
    static constexpr std::string_view kDefaultLinkageName = "Logging";
    // An HMI is reconnected once it has been disconnected this long.
    static constexpr uint32_t kReconnectDelaySeconds = 20;

    CCRpc();
    virtual ~CCRpc();
    CCRpc(const CCRpc&) = delete;
    CCRpc& operator=(const CCRpc&) = delete;

    // ---- Operations the project files and the ticks drive (in this order for every kind) ------
    // Once for every linkage after the whole project file was read.
    virtual void OnLoaded() {}
    // Why a setting the file gave may not be used, in words for the user that name the linkage;
    // empty when all may. Asked after the whole file was read, before OnLoaded: a refused
    // setting refuses the file.
    virtual std::string RefusedSetting() const { return {}; }
    // One 'key=value' line of the linkage's section; the cursor stands just after the line so an
    // override can take a raw block that the key announces. The base applies its six keys.
    virtual void ReadSetting(TextCursor& cursor, std::string_view key, std::string_view value);
    // The base writes its six common lines; a kind writes its section head and own lines around
    // them and ends with WriteHmiSchemes. 1, or 0 when a write failed.
    virtual int WriteSettings(std::FILE* file);
    virtual void Reserved() {}
    // Frees each HMI's cache, then the word buffer. Never while a cache read runs.
    virtual void ReleaseMemory();
    // Whether the HMI loops act on the HMI of this name (1 for every name here).
    virtual int IsHmiUsed(std::string_view hmiName);
    // 1 when a condition item of that name is marked on one of the HMIs.
    virtual int IsTriggerSet(std::string_view itemName);
    // Takes one mark off every condition item of that name.
    virtual void ResetTrigger(std::string_view itemName);
    // The tick's first step: mark the due jobs.
    virtual void CheckSchedule() {}
    // After a schedule check: what the window is to show once, such as a panel found too slow
    // for a job's period; empty for nothing. Taken once.
    std::string TakeScheduleNotice() { return std::exchange(m_scheduleNotice, {}); }
    virtual int IsScheduleNear() { return 1; }
    // The tick starts the cache reads only on 1.
    virtual int CanStartRead() { return 1; }
    // The tick writes out only on 1; overrides call UpdateReadiness first.
    virtual int IsReadyToWrite() { return 1; }
    virtual void UpdateReadiness() {}
    // Milliseconds until the schedule's next step (a period near or due, a timed save): 0 when
    // something is due now or the kind cannot tell, kNothingTimed when nothing is timed at all.
    virtual int64_t MsUntilDue() { return 0; }
    static constexpr int64_t kNothingTimed = -1;
    // The run ends (Stop, the window's close, Exit, the session's end, the linkage ending itself):
    // the periods and triggers its jobs skipped and have not told yet are told now, also while an
    // HMI is still away, before the linkage's last line. What is told is not told again.
    virtual void TellOpenSkips() {}

    // ---- Identity and flags -----------------------------------------------------------------
    int GetKind() const { return m_kind; }
    // Manual-reset; set while no tick works on the linkage.
    platform::Event& GetEventHandle() { return m_idleEvent; }
    int GetActiveFlag() const { return m_activeFlag; }
    void SetActiveFlag(int flag) { m_activeFlag = flag; }
    int IsModified() const { return m_modified; }
    void SetModified(int flag) { m_modified = flag; }
    const std::string& GetLinkageName() const { return m_linkageName; }
    void SetLinkageName(std::string_view name) { m_linkageName = name; }
    int GetLogTimes() const { return m_logTimes; }
    void SetLogTimes(int times) { m_logTimes = times; }
    int GetLogLimited() const { return m_logLimited; }
    void SetLogLimited(int limited) { m_logLimited = limited; }
    int GetKeepLogin() const { return m_keepLogin; }
    void SetKeepLogin(int keep) { m_keepLogin = keep; }
    int GetRetryHour() const { return m_retryHour; }
    void SetRetryHour(int hours) { m_retryHour = hours; }
    int GetRetryMinute() const { return m_retryMinute; }
    void SetRetryMinute(int minutes) { m_retryMinute = minutes; }
    int GetRetrySecond() const { return m_retrySecond; }
    void SetRetrySecond(int seconds) { m_retrySecond = seconds; }
    // Hours x 3600 + minutes x 60 + seconds; negative settings count as 0.
    uint32_t GetRetryInterval() const;
    // The version number of the project file the linkage was read from (0 for a new one).
    uint32_t GetFileVersion() const { return m_fileVersion; }
    void SetFileVersion(uint32_t version) { m_fileVersion = version; }

    // ---- Operators --------------------------------------------------------------------------
    // ">=|<=|!=|>|=|<".
    static std::string GetOperatorList();
    // The operator at an index of kOperators; empty outside.
    static std::string_view GetOperator(int index);

    // ---- Word buffer ------------------------------------------------------------------------
    // The words the HMIs' cache reads fill; nullptr when none is allocated.
    uint16_t* GetWordBuffer() { return m_wordBuffer.empty() ? nullptr : m_wordBuffer.data(); }
    size_t GetWordBufferSize() const { return m_wordBuffer.size(); }

    // ---- HMI list (0-based indexes, list order) ---------------------------------------------
    // The linkage owns the node from now on; an empty entry is kept as one. Gives the node.
    CHmi* AddHmi(std::unique_ptr<CHmi> hmi);
    CHmi* GetHmi(int index) const { return m_hmis.GetAtIndex(index); }
    // The first node whose name equals `name` exactly.
    CHmi* FindHmi(std::string_view name) const;
    int GetHmiIndex(const CHmi* hmi) const { return m_hmis.IndexOf(hmi); }
    void RemoveHmi(const CHmi* hmi);
    void RemoveHmiAt(int index);
    void RemoveAllHmis() { m_hmis.RemoveAll(); }
    // The names joined by '|' in list order.
    std::string GetHmiNames() const;
    // 1 when no earlier node has the same name, 0 when one has, -1 for a node not in the list.
    int IsFirstHmiOfName(const CHmi* hmi) const;
    int GetHmiCount() const { return m_hmis.GetCount(); }
    // The head of the list; nullptr when the list is empty.
    CHmi* GetFirstHmi() const { return m_hmis.GetAtIndex(0); }
    HmiPosition GetHmiHeadPosition() const { return m_hmis.GetHeadPosition(); }
    CHmi* GetNextHmi(HmiPosition& position) const { return m_hmis.GetNext(position); }

    // Splits a descriptor into the name of one of the linkage's HMIs and the rest, and gives
    // that HMI's index. A descriptor without ':' belongs to the only HMI of a one-HMI linkage
    // (index 0, the rest being the whole text). -1, outputs untouched, when the linkage has no
    // HMI, the ':' is missing with several HMIs, the name part has more than kMaxHmiNameLength
    // characters, or no HMI has that name.
    int SplitHmiAddress(std::string_view descriptor, std::string& hmiName, std::string& rest) const;
    // The HMI a descriptor names and the shape of the rest (SplitDescriptorShape); nullptr when
    // no HMI of the linkage is named or the rest has no shape a reader takes.
    CHmi* SplitItemDescriptor(std::string_view descriptor, DescriptorShape& shape) const;
    // The read cell of an address of `hmi` as every kind starts it: active, named "R1C1", with
    // its format code, data type, count and address kind. `record` gets the address record the
    // HMI's controller made of the address. nullptr when no controller takes the address.
    static std::unique_ptr<tagXCell> MakeReadCell(const CHmi& hmi, const std::string& address, bool word, int count,
                                                  uint8_t format, std::string& record);
    // Gives a cell with a comparison, and every edge cell, its condition record (set flag 1).
    static void AttachCondition(tagXCell& cell, const DescriptorShape& shape);
    // A descriptor read from this linkage's project file in the current layout.
    void ConvertAddressText(std::string_view descriptor, std::string& out) const
    {
        ::ConvertAddressText(m_fileVersion, descriptor, out);
    }

    // ---- Item lists (log memory: what is read; log conditions: what triggers) -----------------
    MEMCELL* AddLogMem(std::unique_ptr<MEMCELL> cell) { return m_logMem.AddTail(std::move(cell)); }
    MEMCELL* AddLogCond(std::unique_ptr<MEMCELL> cell) { return m_logCond.AddTail(std::move(cell)); }
    MEMCELL* GetLogMem(int index) const { return m_logMem.GetAtIndex(index); }
    MEMCELL* GetLogCond(int index) const { return m_logCond.GetAtIndex(index); }
    MEMCELL* GetLogMemAt(CellPosition position) const { return m_logMem.GetAt(position); }
    MEMCELL* GetLogCondAt(CellPosition position) const { return m_logCond.GetAt(position); }
    CellPosition FindLogMemIndex(int index) const { return m_logMem.FindIndex(index); }
    CellPosition FindLogCondIndex(int index) const { return m_logCond.FindIndex(index); }
    // Takes the cell at the position out of the list. With `destroy` it is deleted; without, it
    // is handed back to the caller.
    std::unique_ptr<MEMCELL> RemoveLogMemAt(CellPosition position, bool destroy);
    std::unique_ptr<MEMCELL> RemoveLogCondAt(CellPosition position, bool destroy);
    void RemoveAllLogMem() { m_logMem.RemoveAll(); }
    void RemoveAllLogCond() { m_logCond.RemoveAll(); }
    int GetLogMemCount() const { return m_logMem.GetCount(); }
    int GetLogCondCount() const { return m_logCond.GetCount(); }
    CellPosition GetLogMemHeadPosition() const { return m_logMem.GetHeadPosition(); }
    CellPosition GetLogCondHeadPosition() const { return m_logCond.GetHeadPosition(); }
    MEMCELL* GetNextLogMem(CellPosition& position) const { return m_logMem.GetNext(position); }
    MEMCELL* GetNextLogCond(CellPosition& position) const { return m_logCond.GetNext(position); }

    // ---- [HMIScheme] sections ---------------------------------------------------------------
    // One section per HMI in list order. 0 for a linkage without HMIs or when a write failed.
    int WriteHmiSchemes(std::FILE* file) const;
    // The item lines of the log-memory list ("LogMemTargetIndex", "LogMemTableNameLen" with its
    // raw block, "LogMemHMI", "LogMem") and of the log-condition list ("LogCondTable",
    // "LogCondHMI", "LogCond"), numbered from 0 in list order, each item's own keys of a kind
    // before its descriptor line. 1, or 0 when a write failed.
    int WriteLogItems(std::FILE* file, const LogItemKeys& keys = {}) const;
    // A kind's own keys of item `k` of the log-memory or log-condition list. 1 when written.
    virtual int WriteMemExtras(std::FILE*, int /*k*/, const MEMCELL&) const { return 1; }
    virtual int WriteCondExtras(std::FILE*, int /*k*/, const MEMCELL&) const { return 1; }

    // ---- HMI loops: each acts on the HMIs that IsHmiUsed names and that may connect -----------
    // Starts the cache read of every such HMI that is connected and not yet ready (a read that
    // ended without fresh data is read again). 1 when one of them is connected, -1 when none is
    // (the tick then reaps instead).
    int StartCacheReads();
    // Reaps the cache reads that are ready, and those that ended without fresh data; reads still
    // running are left to a later tick.
    void FinishCacheReads();
    // Starts reconnects of HMIs disconnected for 20 s, reaps finished ones, and with KeepLogin
    // lists HMIs that stay disconnected in the prompt window once per retry interval. 1.
    int KeepAliveHmis();
    // How long the next tick may wait: `regularMs` while a run-count budget counts the ticks,
    // an HMI is disconnected or reading, or a job is due; else until the schedule's next step,
    // at least `regularMs` and at most `restMs` (also when nothing is timed). Triggers, the end
    // of a read and a lost connection ask for a tick of their own meanwhile.
    uint32_t TickDelayMs(uint32_t regularMs, uint32_t restMs);
    void StopReconnects();
    // -1 at the first HMI that is disconnected or whose keep-alive thread does not start
    // (threads started before stay running); 1 after the last.
    int StartKeepAlives();
    // Tells every keep-alive thread to end, without waiting.
    void RequestKeepAliveStops();
    // Tells them all, then waits for each: they wind down side by side.
    void StopKeepAlives();
    // Releases the HMIs at the end of a run: the HMI at `index` when it exists and may connect,
    // else every HMI that may connect; all of them under one time-out (CHmi::CloseNodes).
    void CloseHmis(int index);
    // The same under the deadline of a stop that releases other linkages' HMIs too.
    void CloseHmis(int index, const WaitDeadline& deadline);

    // ---- Value formatting (no linkage state; see linkage/value_format.h) ---------------------
    static int BytesToText(const void* bytes, size_t count, std::string& out) { return ::BytesToText(bytes, count, out); }
    static int IsValidName(const void* bytes, size_t count, std::string& out) { return ::IsValidName(bytes, count, out); }
    static int BcdToText(const void* bytes, size_t length, std::string& out) { return ::BcdToText(bytes, length, out); }
    static int FloatToText(const void* bytes, size_t length, std::string& out, int digits, int decimals)
    {
        return ::FloatToText(bytes, length, out, digits, decimals);
    }
    static int InsertDecimalPoint(std::string& text, int digits, int decimals, std::string& out)
    {
        return ::InsertDecimalPoint(text, digits, decimals, out);
    }
    static bool CompareByOperator(std::string_view op, uint32_t item, uint32_t reference, int type)
    {
        return ::CompareByOperator(op, item, reference, type);
    }

protected:
    // Each kind's constructor sets its code.
    void SetKind(int kind) { m_kind = kind; }
    // What a kind's copy takes of the base: an independent copy of every HMI, every log-memory
    // item and every log condition (whose two numbers start again at 0).
    void CopyHmisAndItems(const CCRpc& other);
    // A zeroed buffer of `words` words in place of any earlier one (after ReleaseMemory).
    uint16_t* AllocateWordBuffer(size_t words);
    // The end of every kind's preparation: each HMI builds its read blocks from the items it was
    // given, and the word buffer of `words` words is made. False when the buffer cannot be made.
    bool BuildCachesAndBuffer(size_t words);
    // A due job's HMIs: every connected one is asked to read; true when none is disconnected.
    static bool AskHmisToRead(const std::vector<CHmi*>& hmis);

    // The HMIs the loops and the kinds' jobs act on: used by the linkage and allowed to connect.
    bool TakesPart(CHmi& hmi);
    // One step of a periodic schedule at `now`: due once `scanMs` passed since `anchor` (which
    // then moves on by whole periods, keeping the schedule's phase in whole seconds, and each
    // period that fell due is counted), near within the last second before the next due time so
    // the reads can start ahead. A scan time below 1 ms counts as 1 ms.
    struct PeriodStep {
        bool due = false;
        bool near = false;
        // How many periods fell due since the last step (the anchor is the last one's due time):
        // a tick several periods late still sees each of them.
        int dueCount = 0;
    };
    // A period in whole seconds, as the schedule's anchor keeps it: at least one.
    static int PeriodSeconds(int scanMs) { return scanMs > 1000 ? (scanMs + 999) / 1000 : 1; }
    static PeriodStep StepPeriod(int scanMs, std::time_t now, std::time_t& anchor);
    // Milliseconds from `now` (seconds and the milliseconds into that second) until StepPeriod
    // with this anchor first says near or, once it says near, due; 0 when that is now.
    static int64_t MsUntilPeriodStep(int scanMs, std::time_t anchor, std::time_t now, int nowMs);
    // Whether a due job serves its trigger now. A period's row that already waits for its read is
    // written first, from that read, and a period that falls due is served before a trigger: the
    // trigger stays set and gets a row of its own, from a read after its edge, once nothing else
    // waits. `wasTrigger`: the job was due for its trigger before this check.
    static bool ServesTrigger(bool wasDue, bool wasTrigger, bool due, bool trig)
    {
        return trig && !due && (!wasDue || wasTrigger);
    }
    // Each schedule check tells the time it runs on: a step of the PC clock back or forward (set
    // by hand or a time server, summer time) is told in one line of the run log, with how far.
    // StepPeriod itself starts the periods again from the new time after a step back, and makes
    // them due at once after a step forward.
    // Gives whether the clock was stepped since the check before: the periods it jumped over
    // never passed, and are neither rows nor counted.
    bool WatchClock(std::time_t now);
    // A job's check while one of its HMIs is away (AskHmisToRead gave false): nothing is read
    // for its rows. A period that fell due (`due`) is counted as skipped, and so is the row the
    // job was due for, whose due state ends; what the others read ahead for them belongs to no
    // row and is reaped, so that no row after the outage takes it for its own. An edge's row
    // needs all its HMIs read after the edge: every mark of `triggerName`, also one whose row
    // was still to be written, is taken off and counted, not kept for a read long after it.
    void SkipWhileAway(ScheduledJob job, std::string_view triggerName, int due, platform::CriticalSection& lock);
    // A row holds values read for its own stamp. A period falls due while the job still waits for
    // the row of the period before: with its reads in, that row is written first under its own
    // stamp and this period is taken up right after it (EndJobRow), its reads started by the next
    // tick; with a read still unanswered, that row is skipped and counted, and this period is
    // served from reads started from now on.
    // A row whose reads are still under way, asked for in its own window, waits for them: a panel
    // that answers slowly still gets its rows. The period that fell due then has no read of that
    // panel in its window: once its window has closed it is counted at once, and the others are
    // read again for the period after it. `dueAt` is the due time of the period that fell due.
    void StepLatePeriod(ScheduledJob job, std::time_t dueAt);
    // The `dueCount` periods that fell due at this check, the last at the anchor: each is served,
    // or taken up behind the row before, or counted. `rowWaits`: a period's row was still due.
    void StepDuePeriods(ScheduledJob job, int dueCount, bool rowWaits);
    // The job's row serves the period due at `dueAt`: its stamp, and the window its reads are
    // asked in (from a second before its due time, when its read ahead starts, to a second
    // before the next one's).
    static void ServePeriod(ScheduledJob job, std::time_t dueAt);
    // The row due since the start or the Resume (stamped with it), the run's first row, or the
    // row due at a step of the clock: its reads are the first asked from `fromMs` (local time; its
    // stamp, or the step) on, within one period.
    static void ServeReadsFrom(ScheduledJob job, int64_t fromMs);
    // Every HMI (taking part) holds its read for the row or has it under way, one at least the
    // latter: the row waits for the answer.
    bool WaitsForReadsUnderWay(ScheduledJob job);
    // An edge's row holds values read after it and before the same trigger's next edge. Edges
    // whose next edge has come have no such row, unless the one being served has its reads in,
    // answered before the next edge came (its row is written this tick): they are taken off and
    // counted, and the latest is served from reads started after it. `wasTrigger`: the job was
    // serving its trigger.
    void SkipOvertakenEdges(ScheduledJob job, std::string_view triggerName, bool wasTrigger);
    // The most marks an edge item of that name holds: the edges that came and have no row yet.
    int PendingMarks(std::string_view triggerName);
    // When the edge after the one being served came (local ms), the earliest over the items of
    // that name; INT64_MAX while none came.
    int64_t NextMarkMs(std::string_view triggerName);
    // Every HMI of the job (taking part) had its current read answered by `ms` (local time).
    bool ReadsAnsweredBy(ScheduledJob job, int64_t ms);
    // The HMIs (taking part) whose read for the job's row is late: away, or their read not done,
    // not answered, or started too early for it; not one whose read was never started.
    std::vector<CHmi*> LateHmis(ScheduledJob job);
    // Whether an HMI of the job still reads for a row that was skipped: its answer is late.
    static bool StillLate(ScheduledJob job);
    // Every HMI of the job (taking part) is connected and holds a read done for its row.
    bool HoldsReadsFor(ScheduledJob job);
    // Whether one of these HMIs is away (disconnected, or silent past its time-out).
    static bool AnyAway(const std::vector<CHmi*>& hmis);
    // Whether a job's row waits: one of its HMIs still writes its words of the buffer, or is
    // away and has nothing read for it (the next schedule check skips that row).
    static bool HoldsRowBack(const std::vector<CHmi*>& hmis);
    // The same for the job's row, whose held HMIs' words are its own copy: such an HMI read
    // again for another job holds nothing back.
    static bool HoldsRowBack(ScheduledJob job);
    // A row that waits (a period's or an edge's) keeps the words of each HMI whose read for it
    // has answered (TriggerReadFloor::Hold): the healthy panels' reads are not lost to their
    // other jobs' reads while a slower panel's read for the row is still under way.
    void HoldAnsweredReads(ScheduledJob job);
    // The words the job's row is written from, laid out as `words` (the linkage's buffer,
    // `count` long): its HMIs' items only, each held HMI's as its read for the row left them.
    // The other words stay 0: other HMIs' readers may be writing them meanwhile, and a held
    // HMI's reader may be reading for another job.
    static std::vector<uint16_t> RowWords(ScheduledJob job, const uint16_t* words, size_t count);
    // Whether the job's row gets no value for the item: the HMI refused it on the last read, and
    // the row has no read of its own held for it (a held read refused nothing).
    static bool RowItemRefused(ScheduledJob job, const tagXCell& item)
    {
        return item.refused.load() && !job.triggerReads.HoldsItem(item);
    }
    // Each of the kind's logged jobs. A job's schedule leaves alone what another job due on the
    // same HMI still needs: its read for that job's row and its use-cache flag.
    virtual void ForEachJob(const std::function<void(ScheduledJob)>& /*step*/) {}
    // Whether another job than `self` is due with the HMI among its own; with `forRow`, only
    // one whose row the HMI's current read is for.
    bool OtherJobDueOn(const CHmi& hmi, const ScheduledJob& self, bool forRow);
    // Once a job's HMIs are all back: one run-log line for the periods and one for the triggers it
    // skipped while they were away (`job`, such as "Table [Log]"). `runEnds`: told now, whether
    // they are back or not.
    static void TellSkipped(const std::string& job, const std::vector<CHmi*>& hmis, SkippedPeriods& periods,
                            SkippedPeriods& triggers, bool runEnds = false, int periodMs = 0);
    // What a logged job's schedule check takes of its settings.
    struct JobSchedule {
        int method = 0;          // kJobPeriodic and/or kJobTriggered
        int scanMs = 0;
        std::string triggerName; // the name of its condition items
        std::string label;       // its name in the run log, such as "Table [Log]"
    };
    // One job's step of the schedule check at `now`: its period and its trigger are tested, its
    // skipped ones told once its HMIs are back; a due job has its HMIs asked to read and, with all
    // of them there, its event set (under `lock`), else SkipWhileAway; its state says why it is
    // due. Gives whether its period is near, so that the reads start ahead.
    bool StepSchedule(ScheduledJob job, const JobSchedule& schedule, std::time_t now, platform::CriticalSection& lock);
    // After a tick's rows: a job still due (a period taken up behind its row, or a row that
    // waits), or whose period is near, has its reads started now, after the rows, as the next
    // tick would start them. A tick that comes a whole period late would otherwise start them
    // after that period's due time, and a read ahead reaped with the rows after it.
    void StartReadsAfterRows();
    // At Resume the kinds stamp a period's row still due with the Resume's time: what was read for
    // it before the Pause, or is still being read, is too old for it. A period taken up behind it
    // would share that stamp: it is counted as skipped.
    static void ResumeJob(ScheduledJob job);
    // The run starts: nothing of the run before is due, waits or is counted for the job (an edge
    // told as skipped at its Stop gets no row in this run); a periodic job is due at once, for
    // the row stamped with the start.
    static void StartJob(ScheduledJob job, bool periodic);
    // The periods start again from the Resume's time: a step of the clock during the Pause is
    // no step the next check folds the periods after the Resume for.
    template <class Jobs>
    void ResumeJobs(const Jobs& jobs)
    {
        for (const auto& job : jobs)
            ResumeJob(job->AsJob());
        SeeClock();
    }
    // The clock as the next check compares it with: now.
    void SeeClock();
    // The run ends: the row the job was still due for, and the edges still waiting, are counted
    // as skipped (no read will come for them), and every count still open is told, whether or
    // not its HMIs are back. Once per run: a second call tells nothing.
    void TellJobOpenSkips(ScheduledJob job, const JobSchedule& schedule);
    // The end of a schedule check over all the jobs: a job due for its trigger has the reads from
    // before the trigger reaped, and with a period near the cache reads start.
    template <class Jobs>
    void EndScheduleCheck(const Jobs& jobs, bool anyNear)
    {
        // A row whose reads are in is written this tick: the reads it holds are not reaped for
        // another job's trigger before it (the row's tick reaps them after it, and the others
        // read again from then on).
        const bool rowReady = std::any_of(jobs.begin(), jobs.end(), [this](const auto& job) {
            const ScheduledJob view = job->AsJob();
            return view.IsDue() && HoldsReadsFor(view);
        });
        for (const auto& job : jobs)
            HoldAnsweredReads(job->AsJob());
        if (!rowReady)
            for (const auto& job : jobs)
                EndJobCheck(job->AsJob());
        if (anyNear)
            StartCacheReads();
    }
    // Milliseconds until the job's next schedule step as MsUntilDue counts it (`now` and the
    // milliseconds into it): 0 while it is due or its reads are to start, kNothingTimed without a
    // period.
    int64_t MsUntilJobStep(ScheduledJob job, const JobSchedule& schedule, std::time_t now, int nowMs);
    // The sooner of two such steps (kNothingTimed: none).
    static int64_t SoonerStep(int64_t a, int64_t b)
    {
        return a == kNothingTimed ? b : b == kNothingTimed ? a : std::min(a, b);
    }
    // CanStartRead over the jobs: 1 when a due one has all its HMIs (taking part) connected.
    template <class Jobs>
    int CanStartJobReads(const Jobs& jobs)
    {
        const auto canRead = [this](const auto& job) { return CanReadFor(job->AsJob()); };
        return std::any_of(jobs.begin(), jobs.end(), canRead) ? 1 : 0;
    }
    // UpdateReadiness over the jobs: ready, a due one whose HMIs (taking part) are all connected
    // and hold a read that is not too old for the trigger being served.
    template <class Jobs>
    void UpdateJobsReadiness(const Jobs& jobs)
    {
        for (const auto& job : jobs)
            UpdateJobReadiness(job->AsJob());
    }
    // The job's due state ends (under `lock`): its HMIs stop serving from their cache, unless
    // another job is due on them, and it waits for its period again.
    void EndDue(ScheduledJob job, platform::CriticalSection& lock);
    // After a due job's row: a period's ends the due state, or takes up the next period that fell
    // due meanwhile; a trigger's takes its mark off (ResetTrigger), and one that came while it
    // waited, or with it, gets a row of its own.
    void EndJobRow(ScheduledJob job, std::string_view triggerName, platform::CriticalSection& lock);
    // Walks the condition items of that name (and, when given, of that own number) on every HMI
    // in list order until `step` gives false; false then, else true. The caller holds the
    // trigger lock.
    bool ForEachConditionNamed(std::string_view itemName, const std::function<bool(ConditionRecord&, bool edge)>& step,
                               std::optional<int> ownNumber = std::nullopt);
    // One job's part of CanStartJobReads, UpdateJobsReadiness and EndScheduleCheck.
    bool CanReadFor(ScheduledJob job);
    void UpdateJobReadiness(ScheduledJob job);
    void EndJobCheck(ScheduledJob job);
    // Whether every connected one of these HMIs (taking part) holds a read or has one under way.
    bool ReadsHeldOrUnderWay(const std::vector<CHmi*>& hmis);

private:
    // Walks those HMIs in list order until `step` gives false; false then, else true.
    bool ForEachTakingPart(const std::function<bool(CHmi&)>& step);

    int m_kind = 0;
    platform::Event m_idleEvent{true, false};
    int m_activeFlag = 0;
    int m_modified = 0;
    std::string m_linkageName{kDefaultLinkageName};
    int m_logTimes = 0;
    int m_logLimited = 0;
    CellList m_logMem;
    CellList m_logCond;
    HmiList m_hmis;
    std::vector<uint16_t> m_wordBuffer;
    int m_keepLogin = 1;
    int m_retryHour = 0;
    int m_retryMinute = 0;
    int m_retrySecond = 15;
    uint32_t m_fileVersion = 0;
    // The clock and tick count at the last schedule check, for WatchClock.
    static constexpr int64_t kClockStepMs = 2000;
    std::time_t m_clockSeen = 0;
    uint32_t m_clockSeenTick = 0;
    bool m_clockSeenSet = false;
    bool m_clockStepped = false; // at the last WatchClock
    std::string m_scheduleNotice; // for TakeScheduleNotice
    // The HMIs of the jobs whose period was near at the last schedule check: their reads ahead
    // go on after another job's row.
    std::vector<CHmi*> m_nearHmis;
};
