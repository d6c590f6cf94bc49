// The linkage's schedule driven step by step and checked after each step. A small kind keeps its
// jobs' run state and calls the linkage base's schedule exactly where the database kind does (its
// check, readiness, rows, resume and the run's end; run control's tick around them); its HMIs'
// reads run on no thread and are answered by hand, and the clock moves only when told. The unit
// tests and the fuzz target play any timing through it: ticks late by periods, reads answered
// fast, slowly, in two blocks, behind a keep-alive or never, panels away, edges, Pause and
// Resume, clock steps, Stop.
//
// After each step it checks:
//   - every period that fell due by the last check, and every edge, is a row, is counted, or is
//     still waiting (the job's due row, the period behind it, an edge's mark), exactly once; at
//     the run's end each one is a row or told (with no slack for reads another job took away);
//   - each row holds, in the words it is written from (the buffer, with the words its job held
//     for it), for every HMI of its job the words of one whole read, answered with fresh
//     data before the row was written, started in the row's window: for a period's row from a
//     second before its stamp (when its read ahead starts) to a second before the next period's
//     due time (the run's first row, the row due at a Resume and the one a step of the clock
//     lands in, which had no read ahead: from its stamp to a period after it), and answered
//     before the next due time
//     unless at the panel's usual pace, known from its last answered read (a hung read's late
//     answer is of the time it came; for the row due across a step of the clock, within a
//     period of the first ask after it), for an edge's row asked after its edge and asked and
//     answered before the next edge;
//   - no two rows of one job share a period, and one read feeds at most one row of a job;
//   - a run's rows and counts are its own: no row holds a read asked before its Run, and each
//     run's periods and edges are accounted for by that run's rows and counts alone;
//   - what is told is told once: a count line is never empty, and the run's end tells the rest
//     and then nothing more.
// A broken rule ends the run through `fail` with what broke and the steps so far.
#pragma once
#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <span>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/rpc_log.h"
#include "linkage/ccrpc.h"
#include "platform/clock.h"

namespace schedmodel {

// A logged job's run state, as a kind keeps it (the database kind's table).
struct Job {
    std::string name; // also the name of its edge items
    int method = kJobPeriodic;
    int scanMs = 1000;
    std::vector<CHmi*> hmis;
    std::unique_ptr<platform::Event> event = std::make_unique<platform::Event>(true, false);
    std::time_t periodBase = 0;
    std::time_t stampTime = 0;
    int state = kJobPeriodic;
    int ready = 0;
    int first = 1;
    bool nextDue = false;
    TriggerReadFloor reads;
    SkippedPeriods skipped;
    SkippedPeriods skippedTriggers;

    ScheduledJob AsJob()
    {
        return {hmis,    event.get(), periodBase, stampTime,       state,  ready,
                nextDue, reads,       skipped,    skippedTriggers, scanMs, first};
    }
    bool IsDue() const { return event->IsSet(); }
};

inline std::time_t NowSeconds()
{
    return platform::ToTimeT(platform::LocalTime());
}

// The kind: the database kind's schedule glue, row for row, with the row handed to `onRow`.
class Linkage : public CCRpc {
public:
    Linkage() { SetKind(kLinkageDatabase); }

    // A panel of two words at `wordIndex` of the buffer (one item), read by hand.
    CHmi* AddPanel(const std::string& name, uint32_t wordIndex)
    {
        auto hmi = std::make_unique<CHmi>();
        hmi->SetName(name);
        hmi->SetIPAddress("127.0.0.1");
        hmi->SetReadsByHand(true);
        auto item = std::make_unique<tagXCell>();
        InitCacheItemStruct(*item);
        item->count = 2;
        item->wordIndex = wordIndex;
        hmi->AddMemoryItem(std::move(item));
        return AddHmi(std::move(hmi));
    }
    Job& AddJob(const std::string& name, int method, int scanMs, std::vector<CHmi*> hmis)
    {
        auto job = std::make_unique<Job>();
        job->name = name;
        job->method = method;
        job->scanMs = scanMs;
        job->hmis = std::move(hmis);
        m_jobs.push_back(std::move(job));
        return *m_jobs.back();
    }
    static tagXCell* AddEdgeItem(CHmi& hmi, const std::string& name)
    {
        auto cell = std::make_unique<tagXCell>();
        InitCacheItemStruct(*cell);
        cell->name = name;
        cell->conditionKind = kConditionRising;
        cell->condition = std::make_unique<ConditionRecord>();
        cell->condition->edgeCounter = 0;
        return hmi.AddItem(std::move(cell));
    }
    void AllocateWords(size_t words) { AllocateWordBuffer(words); }
    const std::vector<std::unique_ptr<Job>>& Jobs() const { return m_jobs; }

    // The run's start: every periodic job is due at once, stamped with the start.
    void Start()
    {
        for (auto& job : m_jobs)
            StartJob(job->AsJob(), (job->method & kJobPeriodic) != 0);
        SeeClock();
        RestartTimers();
    }
    void Resume()
    {
        RestartTimers();
        ResumeJobs(m_jobs);
    }
    void CheckSchedule() override
    {
        WatchClock(NowSeconds());
        bool anyNear = false;
        for (auto& job : m_jobs)
            anyNear = StepSchedule(job->AsJob(), ScheduleOf(*job), NowSeconds(), m_lock) || anyNear;
        EndScheduleCheck(m_jobs, anyNear);
    }
    int CanStartRead() override { return CanStartJobReads(m_jobs); }
    void UpdateReadiness() override { UpdateJobsReadiness(m_jobs); }
    int IsReadyToWrite() override
    {
        UpdateReadiness();
        for (const auto& job : m_jobs)
            if (job->IsDue() && job->ready == 1)
                return 1;
        return 0;
    }
    void ResetTrigger(std::string_view name) override
    {
        const std::string own(name);
        CCRpc::ResetTrigger(own);
        for (auto& job : m_jobs)
            if (job->name == own)
                EndDue(job->AsJob(), m_lock);
    }
    void TellOpenSkips() override
    {
        for (auto& job : m_jobs)
            TellJobOpenSkips(job->AsJob(), ScheduleOf(*job));
    }
    void ForEachJob(const std::function<void(ScheduledJob)>& step) override
    {
        for (auto& job : m_jobs)
            step(job->AsJob());
    }
    // The tick's rows, as the database kind writes them: each from its row's words.
    void WriteRows(const std::function<void(Job&, const std::vector<uint16_t>& words)>& onRow)
    {
        for (auto& job : m_jobs) {
            if (!job->IsDue() || HoldsRowBack(job->AsJob()) || job->ready == 0)
                continue;
            if (job->state == kJobTriggered)
                job->stampTime = NowSeconds();
            else
                job->first = 0;
            onRow(*job, RowWords(job->AsJob(), GetWordBuffer(), GetWordBufferSize()));
            EndJobRow(job->AsJob(), job->name, m_lock);
        }
        StartReadsAfterRows();
    }
    // The edge marks still waiting on the job's items.
    int PendingMarks(const Job& job) { return CCRpc::PendingMarks(job.name); }
    static int PeriodOf(const Job& job) { return PeriodSeconds(job.scanMs); }

private:
    void RestartTimers()
    {
        const std::time_t now = NowSeconds();
        for (auto& job : m_jobs) {
            job->periodBase = now;
            job->stampTime = now;
        }
    }
    static JobSchedule ScheduleOf(const Job& job)
    {
        return {job.method, job.scanMs, job.name, "Table [" + job.name + "]"};
    }

    std::vector<std::unique_ptr<Job>> m_jobs;
    platform::CriticalSection m_lock;
};

// The jobs of a run: "PressOnly" (the press, periodic), "Both" (press and oven; periodic and/or
// on the press's edge) and "OvenOnly" (the oven, periodic). A scan time of 0 leaves the job out
// (or, for "Both", makes it an edge's only).
struct Setup {
    int pressOnlyScanMs = 2000;
    int bothScanMs = 1000;
    bool bothOnEdge = true;
    int ovenOnlyScanMs = 0;
};

class Model {
public:
    using Fail = std::function<void(const std::string& what)>;

    Model(const Setup& setup, Fail fail)
        : m_clock(1000, platform::MakeTime(2026, 12, 9, 9, 16, 45, 0)), m_scoped(m_clock), m_fail(std::move(fail))
    {
        m_press = m_linkage.AddPanel("Press", 0);
        m_oven = m_linkage.AddPanel("Oven", 2);
        m_linkage.AllocateWords(4);
        if (setup.pressOnlyScanMs > 0)
            AddJob("PressOnly", kJobPeriodic, setup.pressOnlyScanMs, {m_press});
        if (setup.bothScanMs > 0 || setup.bothOnEdge) {
            const int method = (setup.bothScanMs > 0 ? kJobPeriodic : 0) | (setup.bothOnEdge ? kJobTriggered : 0);
            AddJob("Both", method, setup.bothScanMs > 0 ? setup.bothScanMs : 1000, {m_press, m_oven});
            if (setup.bothOnEdge)
                m_edgeItem = Linkage::AddEdgeItem(*m_press, "Both");
        }
        if (setup.ovenOnlyScanMs > 0)
            AddJob("OvenOnly", kJobPeriodic, setup.ovenOnlyScanMs, {m_oven});
        s_current = this;
        SetRpcLogTap(&Model::Tap);
        Run();
    }
    ~Model()
    {
        SetRpcLogTap(nullptr);
        s_current = nullptr;
    }
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    CHmi& Press() { return *m_press; }
    CHmi& Oven() { return *m_oven; }
    CHmi& Panel(int index) { return index == 0 ? *m_press : *m_oven; }
    Linkage& GetLinkage() { return m_linkage; }
    bool Running() const { return m_running; }
    bool Paused() const { return m_paused; }
    int Rows(const std::string& job) const { return SeenNamed(job).rows; }
    int TriggerRows(const std::string& job) const { return SeenNamed(job).edgeRows; }
    // The stamps of the job's period rows, in the order they were written.
    const std::vector<std::time_t>& RowStamps(const std::string& job) const { return SeenNamed(job).stamps; }
    int Told(const std::string& job) const { return SeenNamed(job).toldPeriods; }
    int ToldTriggers(const std::string& job) const { return SeenNamed(job).toldTriggers; }
    const std::vector<std::string>& Lines() const { return m_lines; }
    const std::string& Steps() const { return m_steps; }

    // ---- Steps ----------------------------------------------------------------------------------
    void Advance(uint32_t ms)
    {
        NoteReadStarts();
        m_clock.Advance(ms);
        Note("+" + std::to_string(ms) + "ms");
    }
    // The clock set by `seconds` (the tick count goes on as it was).
    void StepClock(int seconds)
    {
        if (!m_running)
            return;
        NoteReadStarts();
        const int64_t ms = platform::LocalTimeMs() + static_cast<int64_t>(seconds) * 1000;
        // Before the run's first check the schedule has no clock reading to compare a step with
        // (it takes one forward for time that passed): the steps come once it runs.
        // Two steps before a check may cancel out: the schedule sees the sum, if anything.
        if (!m_ticked || m_stepUnseen)
            return;
        // A step under 3 s may be taken for time passing: the periods since the last check are
        // then counted rather than folded.
        if (!m_paused && seconds > -3 && seconds < 3)
            for (auto& [job, seen] : m_seen)
                seen.stepSlack += StretchDueAt(*job, NowSeconds()) - StretchDue(*job);
        if (!m_paused)
            EndStretch();
        m_clock.SetNow(platform::FromTimeT(static_cast<std::time_t>(ms / 1000), static_cast<uint16_t>(ms % 1000)));
        // The periods go on from the new time (a step back) or in their old phase (forward, the
        // landing's period due at once): the count may differ from the new stretch's by one.
        if (!m_paused)
            NewStretch();
        // The step is seen at the next check: the periods until then are the step's. A step
        // during a Pause is none: the periods start again from the Resume.
        if (!m_paused) {
            m_stepUnseen = true;
            ++m_clockSteps;
            m_smallStep = m_smallStep || (seconds > -3 && seconds < 3);
        }
        for (auto& [job, seen] : m_seen) {
            seen.anyStamp = false;
            seen.stampAtStep = job->stampTime;
        }
        Note("clock" + std::to_string(seconds) + "s");
    }
    // One tick of the linkage's timer, as run control runs it.
    void Tick()
    {
        if (!m_running || m_paused)
            return;
        Note("tick");
        const bool smallStepSeen = m_stepUnseen && m_smallStep;
        const bool stepSeen = m_stepUnseen;
        if (std::exchange(m_stepUnseen, false)) {
            // A step under 3 s may be taken for time passing: the periods since it are then
            // counted rather than folded.
            if (std::exchange(m_smallStep, false))
                for (auto& [job, seen] : m_seen)
                    seen.stepSlack += StretchDueAt(*job, NowSeconds());
            NewStretch();
            // The reads asked so far were asked before the step; the row due takes the first
            // asked from now on.
            m_stepSeenMs = platform::LocalTimeMs();
            m_readsAtStep = {m_press->GetCacheReadNumber(), m_oven->GetCacheReadNumber()};
        }
        m_ticked = true;
        m_linkage.CheckSchedule();
        // The period a step of the clock lands in had no read ahead: its reads are the first
        // asked from the step on.
        // The row due at the Resume, or where a step landed, keeps that stamp until it is
        // written or counted; a stamp that came back after a step is another period's.
        for (auto& [job, seen] : m_seen) {
            seen.resumed = seen.resumed && job->stampTime == seen.resumeStamp;
            seen.landed = seen.landed && job->stampTime == seen.landStamp;
        }
        if (stepSeen)
            for (auto& [job, seen] : m_seen) {
                seen.landed = job->IsDue() && job->state != kJobTriggered;
                seen.landStamp = job->stampTime;
                seen.landedSmall = smallStepSeen;
            }
        m_lastCheck = NowSeconds();
        if (m_linkage.CanStartRead() == 1) {
            if (m_linkage.StartCacheReads() == -1) {
                m_linkage.FinishCacheReads();
            } else if (m_linkage.IsReadyToWrite() == 1) {
                m_linkage.FinishCacheReads();
                for (auto& [job, seen] : m_seen)
                    seen.firstRow = job->first != 0;
                m_linkage.WriteRows([this](Job& job, const std::vector<uint16_t>& words) { CheckRow(job, words); });
            }
        }
        CheckCounts(false);
    }
    // The read under way, held behind a keep-alive until now, sends its request: the panel
    // answers it (AnswerRead) with what it holds now, and its length runs from now.
    void SendHeldRequest(int panel)
    {
        CHmi& hmi = Panel(panel);
        if (!hmi.IsCacheReading())
            return;
        NoteReadStarts();
        ReadRecord& read = m_reads[{panel, hmi.GetCacheReadNumber()}];
        if (read.sentMs >= 0 || read.answered || !hmi.SendReadRequestByHand())
            return;
        read.sentMs = platform::LocalTimeMs();
        read.sentTick = m_clock.Tick();
        Note(std::string(panel == 0 ? "press" : "oven") + ":sent");
    }
    // The panel's read under way ends: its words (one block, or the second after the first) and
    // its fresh data, or no answer. Behind a keep-alive: its request waited on the connection
    // until now (a keep-alive the panel answered slowly), so the panel answers it with what it
    // holds now.
    enum class Answer { kWhole, kFirstBlock, kSecondBlock, kNone };
    void AnswerRead(int panel, Answer answer, bool behindKeepAlive = false)
    {
        CHmi& hmi = Panel(panel);
        if (!hmi.IsCacheReading())
            return;
        NoteReadStarts();
        const uint32_t number = hmi.GetCacheReadNumber();
        uint16_t* words = m_linkage.GetWordBuffer() + 2 * panel;
        const bool firstAnswer = m_reads.count({panel, number}) == 0 || !m_reads[{panel, number}].answered;
        ReadRecord& read = m_reads[{panel, number}];
        read.answered = true;
        if (firstAnswer && behindKeepAlive)
            SendHeldRequest(panel);
        // When the panel saw the request, whatever the read's stamp says.
        read.startMs = read.sentMs >= 0 ? read.sentMs : hmi.GetCacheReadStartMs();
        if (firstAnswer) {
            const auto last = m_lastLength.find(panel);
            read.priorMs = last == m_lastLength.end() ? -1 : last->second;
        }
        static const char* const kNames[] = {"whole", "block1", "block2", "none"};
        Note(std::string(panel == 0 ? "press" : "oven") + ":" + kNames[static_cast<int>(answer)]);
        switch (answer) {
        case Answer::kFirstBlock:
            words[0] = static_cast<uint16_t>(number);
            read.firstBlock = true;
            return; // the second block is still to come
        case Answer::kSecondBlock:
            if (!read.firstBlock)
                return;
            [[fallthrough]];
        case Answer::kWhole:
            words[0] = words[1] = static_cast<uint16_t>(number);
            read.fresh = true;
            read.endMs = platform::LocalTimeMs();
            read.lengthMs = LengthOf(read, panel, number);
            m_lastLength[panel] = read.lengthMs;
            hmi.AnswerReadByHand(true);
            return;
        case Answer::kNone:
            read.endMs = platform::LocalTimeMs();
            read.lengthMs = LengthOf(read, panel, number);
            hmi.AnswerReadByHand(false);
            return;
        }
    }
    // Reads start only in the schedule's steps, which take no time: each read under way began at
    // the tick the clock showed when it was first seen.
    void NoteReadStarts()
    {
        for (int panel = 0; panel < 2; ++panel) {
            const uint32_t number = Panel(panel).GetCacheReadNumber();
            if (number > 0)
                m_startTick.try_emplace({panel, number}, m_clock.Tick());
        }
    }
    // The panel goes away (a read under way ends without answer) or comes back.
    void SetAway(int panel, bool away)
    {
        CHmi& hmi = Panel(panel);
        if (away == (hmi.IsDisconnected() != 0))
            return;
        Note(std::string(panel == 0 ? "press" : "oven") + (away ? ":away" : ":back"));
        if (away) {
            if (hmi.IsCacheReading())
                AnswerRead(panel, Answer::kNone);
            hmi.SetDisconnected(1);
        } else {
            hmi.SetDisconnected(0);
        }
    }
    // The press's edge, as the trigger server marks it (ignored while the run is paused).
    void Edge()
    {
        if (!m_edgeItem || !m_running || m_paused)
            return;
        Note("edge");
        MarkTrigger(*m_edgeItem);
        // The reads asked so far are from before the edge: the next of each panel is after it.
        m_edges.push_back({m_press->GetCacheReadNumber(), m_oven->GetCacheReadNumber()});
        m_edgeMs.push_back(platform::LocalTimeMs());
        for (auto& [job, seen] : m_seen)
            if (job->method & kJobTriggered)
                ++seen.edges;
    }
    void Pause()
    {
        if (!m_running || m_paused)
            return;
        Note("pause");
        EndStretch();
        m_linkage.FinishCacheReads();
        m_paused = true;
    }
    void Resume()
    {
        if (!m_running || !m_paused)
            return;
        Note("resume");
        m_paused = false;
        m_stepUnseen = false;
        m_linkage.Resume();
        for (auto& [job, seen] : m_seen) {
            seen.resumed = job->IsDue() && job->state != kJobTriggered;
            seen.resumeStamp = job->stampTime;
        }
        NewStretch();
        NoteReadsAtStart();
        CheckCounts(false);
    }
    // Run (again, after a Stop): the run's rows and counts are its own periods' and edges'; an
    // edge of the run before is served by no row of this one.
    void Run()
    {
        if (m_running)
            return;
        Note(m_started ? "run" : "start");
        m_started = true;
        m_running = true;
        m_paused = false;
        m_ticked = false;
        m_stepUnseen = false;
        m_linkage.Start();
        // What this run's rows and counts are held to starts here: those of a run before are
        // no part of it, nor is a step of the clock in one.
        m_clockSteps = 0;
        m_smallStep = false;
        NoteReadStarts();
        m_runStartTick = m_clock.Tick();
        for (auto& [job, seen] : m_seen) {
            seen.atRun = {seen.due, seen.rows, seen.toldPeriods, seen.edges, seen.edgeRows, seen.toldTriggers};
            seen.stepSlack = 0;
            seen.resumed = seen.landed = false;
            if (job->method & kJobPeriodic)
                ++seen.due; // the start's row
            seen.lastEdgeServed = static_cast<int>(m_edges.size()) - 1;
            seen.anyStamp = false; // a run in the same second as the last one's row is its own
        }
        NewStretch();
        NoteReadsAtStart();
        CheckCounts(false);
    }
    // The run ends: every count is told, and a second end tells nothing more.
    void Stop()
    {
        if (!m_running)
            return;
        Note("stop");
        if (!m_paused)
            EndStretch();
        m_linkage.TellOpenSkips();
        const size_t told = m_lines.size();
        m_linkage.TellOpenSkips();
        if (m_lines.size() != told)
            Broke("the run's end was told twice: " + m_lines.back());
        m_running = false;
        CheckCounts(true);
    }

private:
    struct ReadRecord {
        int64_t startMs = 0;
        int64_t sentMs = -1; // a request held behind a keep-alive: when it went out
        uint32_t sentTick = 0; // the same on the steady tick
        bool answered = false; // AnswerRead has seen it (a block or all)
        int64_t endMs = -1;
        int64_t lengthMs = -1; // on the steady tick: a step of the clock is no time the read took
        int64_t priorMs = -1;  // the length of the panel's last answered read before (-1: none)
        bool fresh = false;
        bool firstBlock = false;
    };
    // How long the panel took to answer: from when it saw the request, not from when the read was
    // asked (a wait behind a keep-alive is no time it took).
    int64_t LengthOf(const ReadRecord& read, int panel, uint32_t number)
    {
        return m_clock.Tick() - (read.sentMs >= 0 ? read.sentTick : m_startTick[{panel, number}]);
    }
    struct Seen {
        int due = 0;        // periods that fell due by the last check, closed stretches
        int rows = 0;       // its periods' rows
        std::vector<std::time_t> stamps; // and their stamps
        int edges = 0;      // edges marked
        int edgeRows = 0;   // its edges' rows
        int toldPeriods = 0;
        int toldTriggers = 0;
        std::time_t lastStamp = 0; // of its last period's row since the clock was last set
        std::time_t stampAtStep = 0; // the stamp its due row had when the clock was last set
        bool anyStamp = false;
        bool firstRow = false;     // the job's row being written is the run's first
        bool resumed = false;      // a period's row was due at the last Resume, stamped with it
        std::time_t resumeStamp = 0;
        bool landed = false;       // a period's row is due where a step of the clock landed
        bool landedSmall = false;  // a step under 3 s, which the schedule may take for time passing
        std::time_t landStamp = 0;
        int lastEdgeServed = -1; // index into the edges
        std::map<int, uint32_t> lastRead; // per panel, the read its last row held
        // The counts as they stood at the run's start: due, rows, told periods, edges, edge rows,
        // told edges.
        std::array<int, 6> atRun{};
        int stepSlack = 0; // periods a small step of the clock in this run may have folded or not
    };

    void AddJob(const std::string& name, int method, int scanMs, std::vector<CHmi*> hmis)
    {
        Job& job = m_linkage.AddJob(name, method, scanMs, std::move(hmis));
        m_seen.emplace_back(&job, Seen{});
    }
    const Seen& SeenNamed(const std::string& name) const
    {
        for (const auto& [job, seen] : m_seen)
            if (job->name == name)
                return seen;
        static const Seen none;
        return none;
    }
    Seen& SeenOf(const Job& job)
    {
        for (auto& [each, seen] : m_seen)
            if (each == &job)
                return seen;
        return m_seen.front().second;
    }

    void Note(const std::string& step)
    {
        if (m_steps.size() < 16000)
            m_steps += step + " ";
    }
    void Broke(const std::string& what) { m_fail(what + "\n  steps: " + m_steps); }

    // The periods of the stretch running since the start or the Resume: they fall due at whole
    // periods from its first second; those the last check saw count.
    void NoteReadsAtStart()
    {
        for (CHmi* hmi : {m_press, m_oven})
            m_readsAtStart[hmi] = hmi->GetCacheReadNumber();
    }
    void NewStretch()
    {
        m_stretchStart = NowSeconds();
        m_lastCheck = m_stretchStart;
    }
    void EndStretch()
    {
        for (auto& [job, seen] : m_seen)
            seen.due += StretchDue(*job);
        m_lastCheck = m_stretchStart;
    }
    int StretchDue(const Job& job) const { return StretchDueAt(job, m_lastCheck); }
    int StretchDueAt(const Job& job, std::time_t check) const
    {
        if (!(job.method & kJobPeriodic) || check < m_stretchStart)
            return 0;
        return static_cast<int>((check - m_stretchStart) / Linkage::PeriodOf(job));
    }
    static bool AnyAway(const Job& job)
    {
        return std::any_of(job.hmis.begin(), job.hmis.end(), [](const CHmi* hmi) { return hmi->IsDisconnected(); });
    }

    static void Tap(std::string_view line)
    {
        if (s_current)
            s_current->OnLine(line);
    }
    void OnLine(std::string_view line)
    {
        m_lines.emplace_back(line);
        for (auto& [job, seen] : m_seen) {
            const std::string head = "Table [" + job->name + "]: ";
            if (line.substr(0, head.size()) != head)
                continue;
            const std::string_view rest = line.substr(head.size());
            const int count = std::atoi(std::string(rest.substr(0, rest.find(' '))).c_str());
            if (count <= 0)
                Broke("a count line without a count: " + std::string(line));
            if (rest.find(" period") != std::string_view::npos && rest.find(" period") < rest.find(" skipped"))
                seen.toldPeriods += count;
            else
                seen.toldTriggers += count;
        }
    }

    void CheckRow(Job& job, const std::vector<uint16_t>& rowWords)
    {
        Seen& seen = SeenOf(job);
        const int64_t now = platform::LocalTimeMs();
        const bool edgeRow = job.state == kJobTriggered;
        const std::string what = "row of " + job.name + (edgeRow ? " (edge)" : " (period)") + " stamped " +
                                 std::to_string(job.stampTime) + " at " + std::to_string(now);
        int64_t firstStart = INT64_MAX, lastStart = INT64_MIN;
        std::vector<ReadRecord> rowReads;
        std::map<int, uint32_t> numbers;
        for (CHmi* hmi : job.hmis) {
            const int panel = hmi == m_press ? 0 : 1;
            const uint16_t* words = rowWords.data() + 2 * panel;
            if (words[0] != words[1] || words[0] == 0)
                Broke(what + ": " + hmi->GetName() + "'s words are not of one whole read (" +
                      std::to_string(words[0]) + ", " + std::to_string(words[1]) + ")");
            const auto read = m_reads.find({panel, words[0]});
            if (read == m_reads.end() || !read->second.fresh)
                Broke(what + ": " + hmi->GetName() + "'s read " + std::to_string(words[0]) + " was not answered");
            if (seen.lastRead.count(panel) && seen.lastRead[panel] >= words[0])
                Broke(what + ": " + hmi->GetName() + "'s read " + std::to_string(words[0]) +
                      " fed an earlier row of the job");
            seen.lastRead[panel] = words[0];
            const auto asked = m_startTick.find({panel, words[0]});
            if (asked == m_startTick.end() || static_cast<int32_t>(asked->second - m_runStartTick) < 0)
                Broke(what + ": " + hmi->GetName() + "'s read " + std::to_string(words[0]) +
                      " was asked before the run started");
            numbers[panel] = words[0];
            firstStart = std::min(firstStart, read->second.startMs);
            lastStart = std::max(lastStart, read->second.startMs);
            rowReads.push_back(read->second);
        }
        if (!edgeRow) {
            ++seen.rows;
            seen.stamps.push_back(job.stampTime);
            // A row stamped before a step of the clock keeps that stamp; the clock says nothing of
            // when its reads were asked, and the rows after the step are compared with each other.
            const int64_t periodMs = static_cast<int64_t>(Linkage::PeriodOf(job)) * 1000;
            const int64_t stampMs = static_cast<int64_t>(job.stampTime) * 1000;
            if (m_clockSteps > 0 && job.stampTime == seen.stampAtStep) {
                // A step back left its stamp ahead of the clock: its reads asked after the step
                // (in the period from its first ask; a later period's row, its stamp the clock
                // reached again, asks its own two periods on at the earliest) are answered within
                // a period of that first ask, or at the panel's usual pace.
                for (const auto& [panel, number] : numbers) {
                    const ReadRecord& read = m_reads[{panel, number}];
                    if (stampMs >= m_stepSeenMs + 2 * periodMs && number > m_readsAtStep[static_cast<size_t>(panel)] &&
                        read.startMs < m_stepSeenMs + periodMs && read.endMs >= m_stepSeenMs + periodMs &&
                        read.priorMs >= 0 && read.lengthMs > read.priorMs + TriggerReadFloor::kSteadyReadSlackMs)
                        Broke(what + ": a read of " + std::to_string(read.lengthMs) + " ms answered " +
                              std::to_string(read.endMs - m_stepSeenMs) +
                              " ms after the first ask since a step of the clock, where the one before took " +
                              std::to_string(read.priorMs) + " ms");
                }
                return;
            }
            // From the second its read ahead starts in to a second before the next period's due
            // time; the row due since the start or the Resume, which had no read ahead, from its
            // stamp to a period after it.
            const bool fromStamp = seen.firstRow || (seen.resumed && job.stampTime == seen.resumeStamp) ||
                                   (seen.landed && job.stampTime == seen.landStamp);
            const int64_t fromMs = fromStamp ? stampMs : stampMs - 1000;
            // After a small step either window may be the row's.
            const bool eitherWindow = seen.landed && seen.landedSmall && job.stampTime == seen.landStamp;
            if (firstStart < (eitherWindow ? stampMs - 1000 : fromMs) || lastStart >= fromMs + periodMs)
                Broke(what + ": a read started at " + std::to_string(firstStart) + ".." + std::to_string(lastStart) +
                      ", outside its window");
            // A panel may answer with what it holds when it answers: a period or more past the
            // stamp only at its usual pace (no longer than its read before, and a little).
            for (const ReadRecord& read : rowReads)
                if (read.endMs >= stampMs + periodMs &&
                    read.priorMs >= 0 && read.lengthMs > read.priorMs + TriggerReadFloor::kSteadyReadSlackMs)
                    Broke(what + ": a read of " + std::to_string(read.lengthMs) + " ms answered at " +
                          std::to_string(read.endMs) + ", a period or more after its stamp, where the one before took " +
                          std::to_string(read.priorMs) + " ms");
            // A panel's first answer has no pace: within a period after (2 s at least), at the most.
            for (const ReadRecord& read : rowReads)
                if (read.priorMs < 0 &&
                    read.endMs >= stampMs + periodMs + std::max<int64_t>(periodMs, TriggerReadFloor::kFirstAnswerSlackMs))
                    Broke(what + ": the panel's first read answered at " + std::to_string(read.endMs) +
                          ", a hang's answer long after its stamp");
            if (seen.anyStamp && job.stampTime <= seen.lastStamp)
                Broke(what + ": shares its period with (or comes before) the row stamped " +
                      std::to_string(seen.lastStamp));
            seen.lastStamp = job.stampTime;
            seen.anyStamp = true;
            // The row due at the Resume or where a step landed is written: the next are periods'.
            seen.resumed = seen.landed = false;
            return;
        }
        ++seen.edgeRows;
        // The edge it serves: the latest its reads were all asked after that no row served yet;
        // its reads were all asked before the next edge.
        const auto after = [&numbers](const std::array<uint32_t, 2>& edge) {
            return std::all_of(numbers.begin(), numbers.end(), [&edge](auto read) { return read.second > edge[read.first]; });
        };
        int served = -1;
        for (int e = seen.lastEdgeServed + 1; e < static_cast<int>(m_edges.size()); ++e)
            if (after(m_edges[e]))
                served = e;
        if (served < 0)
            Broke(what + ": its reads were not all asked after an edge that no row served yet");
        // Asked, and answered, before the next edge: an answer after it holds values of its time.
        if (served + 1 < static_cast<int>(m_edges.size()))
            for (const auto& [panel, number] : numbers) {
                if (number > m_edges[served + 1][panel])
                    Broke(what + ": " + Panel(panel).GetName() + "'s read " + std::to_string(number) +
                          " was asked after the next edge");
                if (m_reads[{panel, number}].endMs > m_edgeMs[static_cast<size_t>(served) + 1])
                    Broke(what + ": " + Panel(panel).GetName() + "'s read " + std::to_string(number) +
                          " was answered after the next edge");
            }
        seen.lastEdgeServed = served;
    }

    // Each period and edge once: a row, counted, or still waiting. At the end: a row or told.
    void CheckCounts(bool end)
    {
        for (auto& [job, seen] : m_seen) {
            // This run's own: what came before its start is no part of it.
            const int due = seen.due - seen.atRun[0] + (m_running && !m_paused ? StretchDue(*job) : 0);
            const int rows = seen.rows - seen.atRun[1], toldPeriods = seen.toldPeriods - seen.atRun[2];
            const int edges = seen.edges - seen.atRun[3], edgeRows = seen.edgeRows - seen.atRun[4];
            const int toldTriggers = seen.toldTriggers - seen.atRun[5];
            const int waiting = (job->IsDue() && job->state != kJobTriggered ? 1 : 0) + (job->nextDue ? 1 : 0);
            const int open = job->skipped.GetCount();
            const int accounted = rows + toldPeriods + open + (end ? 0 : waiting);
            // A step of the clock folds the periods it jumped over (they never passed); the
            // period it lands in is due at once, and those after it may keep their old phase.
            if ((job->method & kJobPeriodic) &&
                (accounted > due + 2 * m_clockSteps + seen.stepSlack || accounted < due - 2 * m_clockSteps))
                Broke(job->name + ": " + std::to_string(due) + " periods fell due, but " + std::to_string(rows) +
                      " rows, " + std::to_string(toldPeriods) + " told, " + std::to_string(open) +
                      " counted and " + std::to_string(end ? 0 : waiting) + " waiting");
            if (job->method & kJobTriggered) {
                const int marks = m_linkage.PendingMarks(*job);
                const int edgesAccounted =
                    edgeRows + toldTriggers + job->skippedTriggers.GetCount() + (end ? 0 : marks);
                if (edgesAccounted != edges)
                    Broke(job->name + ": " + std::to_string(edges) + " edges, but " +
                          std::to_string(edgeRows) + " rows, " + std::to_string(toldTriggers) + " told, " +
                          std::to_string(job->skippedTriggers.GetCount()) + " counted and " +
                          std::to_string(end ? 0 : marks) + " waiting");
            }
            if (end && (open != 0 || job->skippedTriggers.GetCount() != 0))
                Broke(job->name + ": counts left untold at the run's end");
        }
    }

    platform::FakeClock m_clock;
    platform::ScopedClock m_scoped;
    Fail m_fail;
    Linkage m_linkage;
    CHmi* m_press = nullptr;
    CHmi* m_oven = nullptr;
    tagXCell* m_edgeItem = nullptr;
    std::vector<std::pair<Job*, Seen>> m_seen;
    std::map<std::pair<int, uint32_t>, ReadRecord> m_reads;
    std::map<int, int64_t> m_lastLength; // each panel's last answered read's length
    // When each read (panel, number) began on the steady tick, noted before time moves on.
    std::map<std::pair<int, uint32_t>, uint32_t> m_startTick;
    std::map<const CHmi*, uint32_t> m_readsAtStart; // the last read asked before the start or the Resume
    // Each edge with the number of each panel's last read asked before it.
    std::vector<std::array<uint32_t, 2>> m_edges;
    std::vector<int64_t> m_edgeMs; // when each came
    std::vector<std::string> m_lines;
    std::string m_steps;
    bool m_running = false;
    bool m_started = false;
    bool m_paused = false;
    int m_clockSteps = 0;     // in this run
    uint32_t m_runStartTick = 0;
    bool m_smallStep = false; // a step under 3 s not seen by a check yet
    bool m_ticked = false;
    bool m_stepUnseen = false;
    int64_t m_stepSeenMs = 0;                // when the schedule last saw a step of the clock
    std::array<uint32_t, 2> m_readsAtStep{}; // each panel's last read asked before it saw it
    std::time_t m_stretchStart = 0;
    std::time_t m_lastCheck = 0;
    static inline Model* s_current = nullptr;
};

// The setup and steps an input spells (the fuzz target's input, the property test's random
// bytes): four bytes of setup, then (step, argument) pairs; the run ends with Stop.
inline Setup SetupOf(std::span<const uint8_t> input)
{
    const auto at = [&input](size_t i) { return i < input.size() ? input[i] : 0; };
    Setup setup;
    // Periods of 1 to 3 s mostly, and some longer (their reads ahead start a second before).
    static constexpr int kScans[] = {0, 1000, 2000, 3000, 1000, 5000, 7000};
    setup.pressOnlyScanMs = kScans[at(0) % 7];
    setup.bothScanMs = kScans[at(1) % 4];
    setup.bothOnEdge = at(2) % 2 == 1;
    setup.ovenOnlyScanMs = kScans[at(3) % 6 == 5 ? 5 : at(3) % 3];
    return setup;
}

inline void Play(Model& model, std::span<const uint8_t> input)
{
    constexpr size_t kMostSteps = 2000;
    for (size_t i = 4; i + 1 < input.size() && i / 2 < kMostSteps; i += 2) {
        const uint8_t arg = input[i + 1];
        const int panel = arg & 1;
        switch (input[i] % 12) {
        case 0:
            model.Advance(arg * 20u);
            break;
        case 1:
            model.Advance(arg * 20u);
            model.Tick();
            break;
        case 2:
            model.Tick();
            break;
        case 3:
            model.AnswerRead(panel, Model::Answer::kWhole, (arg & 0x80) != 0);
            break;
        case 4:
            model.AnswerRead(panel, Model::Answer::kFirstBlock, (arg & 0x80) != 0);
            break;
        case 5:
            model.AnswerRead(panel, Model::Answer::kSecondBlock);
            break;
        case 6:
            model.AnswerRead(panel, Model::Answer::kNone);
            break;
        case 7:
            model.SetAway(panel, (arg & 2) != 0);
            break;
        case 8:
            model.Edge();
            break;
        case 9:
            if ((arg & 0x0E) == 0x0E) {
                model.Stop();
                model.Run();
            } else if (arg & 1)
                model.Pause();
            else
                model.Resume();
            break;
        case 10:
            // Steps of 3 s and more; now and then a smaller one, which the schedule tells apart
            // from time passing only by the clock's fraction of a second and may take for either.
            if ((arg & 0x70) == 0x70)
                model.StepClock((arg & 0x80) ? -1 - (arg & 1) : 1 + (arg & 1));
            else
                model.StepClock((arg & 0x80) ? -3 - (arg & 0x3F) : 3 + (arg & 0x3F));
            break;
        default:
            // A healthy stretch: a regular tick with every read answered just before it.
            model.Advance(arg * 4u);
            model.AnswerRead(0, Model::Answer::kWhole);
            model.AnswerRead(1, Model::Answer::kWhole);
            model.Tick();
            break;
        }
    }
    model.Stop();
}

} // namespace schedmodel
