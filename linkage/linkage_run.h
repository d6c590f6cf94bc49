// What a linkage kind gives run control and what run control lends it while a project runs: the
// kind's runner, the job of its tick and its pause, resume and stop steps, and the services of run
// control those call. Run control dispatches by kind code and never includes a kind's folder; a
// kind never includes run control, only this.
#pragma once
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

class CCRpc;

// The run state that run control keeps for each running linkage.
struct LinkageRunState {
    // Ticks left for a linkage whose LogLimited is set; each tick spends one, and the tick that
    // takes it below 0 ends the run. Each linkage has its own.
    int budget = 1;
    // Set by StartRunCount; the Excel tick measures its periodic save from it.
    std::time_t startTime = 0;
    // The Excel tick's save bookkeeping.
    std::time_t lastSaveTime = 0;
    int savePeriodMinutes = 0;
    int lastFixedSaveDay = -1;
};

// Services of run control for the kinds' runners and ticks. All on the user-interface thread.
class LinkageRunContext {
public:
    virtual ~LinkageRunContext() = default;

    // The text of a string id in the current language.
    virtual std::string LoadText(int id) = 0;
    virtual std::string GetProjectName() = 0;
    // The separator of the CSV files the run reads and writes (the application's option).
    virtual char CsvSeparator() = 0;

    // Asks every HMI of the linkage that may connect for its firmware, registers their edge
    // conditions and does the kind's own HMI steps. 1 when every HMI passed; 0 after the message
    // (if any) was shown.
    virtual int CheckHmiFirmware(CCRpc& linkage) = 0;
    // The run-count budget from the linkage's LogTimes and its start time now.
    virtual void StartRunCount(CCRpc& linkage) = 0;
    virtual LinkageRunState& RunState(CCRpc& linkage) = 0;
    // The run counts as running from now on.
    virtual void SetRunning() = 0;
    // Starts the 100 ms timer of the linkage's kind.
    virtual void StartLinkageTimer(CCRpc& linkage) = 0;
    // The end of a runner that has prepared the linkage: its HMIs checked (CheckHmiFirmware),
    // the run counted as running and the linkage's timer started. 1, or 0 when an HMI failed.
    int StartRunning(CCRpc& linkage)
    {
        if (CheckHmiFirmware(linkage) != 1)
            return 0;
        SetRunning();
        StartLinkageTimer(linkage);
        return 1;
    }
    // Stops the whole run.
    virtual void StopRun() = 0;
    // Ends this linkage alone, for `reason` (written to the log); the others go on. When it was
    // the last one running, the whole run stops. True when others go on.
    virtual bool EndLinkage(CCRpc& linkage, const std::string& reason) = 0;
    // A message box shown once the tick at work has returned, never from inside it, so that a
    // Stop clicked meanwhile is not held up behind it.
    virtual void ShowAfterTick(const std::string& text, const std::string& caption, unsigned flags) = 0;
    // What a worker thread of the linkage calls, from its own thread, when it has finished
    // something: a tick of the linkage's kind comes as soon as the window's thread is free.
    virtual std::function<void()> WorkerNotice(CCRpc& linkage) = 0;
    // In a stop step: what is left of the stop's one deadline, in milliseconds.
    virtual uint32_t StopTimeLeftMs() = 0;
    // The session ends (the program was asked to end): nobody is left to answer a wait's Cancel.
    virtual bool SessionEnds() { return false; }
    // The Pause command: pauses a running project, resumes a paused one.
    virtual void PauseRun() = 0;

    // Modal questions a run may ask. The recipe translation dialog: false when cancelled.
    virtual bool ShowRecipeTranslation(CCRpc& linkage) = 0;
    // The question whether the workbook's other sheets may be deleted: true for Yes.
    virtual bool ConfirmDataDeletion() = 0;
    // The prompt pop-up (title, text; slide-in or not); the button that closed it.
    virtual int ShowPromptPopup(const std::string& title, const std::string& text, bool slide) = 0;
    // The check mark of the tray's "Excel Visible" command.
    virtual void SetExcelVisibleMark(bool visible) = 0;

    // Runs `work` on a worker thread while the window shows `text` with Cancel and goes on
    // handling its messages; `work` must touch nothing that the window's thread uses meanwhile.
    // Once the user cancelled, `cancel` is called on this thread at every look until the work
    // has ended (it makes the work end early). True when the work ended uncancelled. Without a
    // window the work runs here.
    virtual bool RunWithProgress(const std::string& /*text*/, const std::function<void()>& work,
                                 const std::function<void()>& /*cancel*/)
    {
        work();
        return true;
    }
};

// What a tick's job leaves for the rest of the tick.
enum class TickOutcome {
    kGoOn,   // the keep-alive pass follows
    kEnd,    // the tick ends here (the job stopped the run); the idle event is signalled
};

// A kind's part in a run. Every member may be empty.
struct LinkageRunEntry {
    // Run, for every active linkage of the kind before the HMI password question: 1 goes on, 0
    // ends the Run before anything started.
    std::function<int(CCRpc&, LinkageRunContext&)> beforeRun;
    // The runner: prepares the linkage, checks its HMIs (CheckHmiFirmware), sets its timer.
    // 1 started, 0 refused. A runner whose preparation fails shows why and returns 0; it never
    // reports a linkage that will do nothing as started.
    std::function<int(CCRpc&, LinkageRunContext&)> run;
    // Tick step before the schedule check (the Excel automatic saves).
    std::function<void(CCRpc&, LinkageRunContext&)> beforeSchedule;
    // The job, once the data the tick started reading has been reaped.
    std::function<TickOutcome(CCRpc&, LinkageRunContext&)> job;
    // A whole tick of the kind's own in place of the common budget, schedule, read and job
    // steps (database exchange). Run control still does the idle event and the keep-alive pass.
    std::function<TickOutcome(CCRpc&, LinkageRunContext&)> tick;
    // First in every tick, prompt ones too: takes what the linkage's worker thread finished
    // since. kEnd when the linkage or the run ended.
    std::function<TickOutcome(CCRpc&, LinkageRunContext&)> reap;
    // Stop, before any linkage is stopped: the linkage's worker threads are asked to end, so
    // that all of them wind down within the stop's one deadline together.
    std::function<void(CCRpc&, LinkageRunContext&)> requestStop;
    // Pause (after the reads were reaped), Resume (before the timers start again), Stop (after
    // the keep-alive threads stopped and the HMIs closed).
    std::function<void(CCRpc&, LinkageRunContext&)> pause;
    std::function<void(CCRpc&, LinkageRunContext&)> resume;
    std::function<void(CCRpc&, LinkageRunContext&)> stop;
    // Once every linkage of the Run has started, before the first tick: the kind's periods start
    // now (a later linkage's start may have waited on a slow panel meanwhile).
    std::function<void(CCRpc&, LinkageRunContext&)> ticksBegin;
    // The session ends (the program is asked to end while it runs): after Stop, what the kind
    // keeps of the run (the workbook's end-of-session save).
    std::function<void(CCRpc&, LinkageRunContext&)> endSession;
    // Once no run is left, before the linkage goes (Exit, another project) or a new run starts:
    // rows a save has not taken yet are saved once more. What is still in no file, in words for
    // the user ("" when nothing is).
    std::function<std::string(CCRpc&)> saveBeforeExit;
    // The user let those rows go: no later save or question counts them again.
    std::function<void(CCRpc&)> dropUnsavedRows;
    // The application's services over all linkages of the kind (the Excel bridge): end the
    // linkage's workbook, given its 0-based place in the project as the workbook handle; and
    // whether its application window is visible.
    std::function<void(CCRpc&, int place)> abortWorkbook;
    std::function<int(CCRpc&)> isApplicationVisible;
    // The tray's "Excel Visible": the linkage's setting that shows its application window while
    // the project runs, and the switch of that setting, which shows or hides the window.
    std::function<int(CCRpc&)> isShownAtRun;
    std::function<void(CCRpc&, int shown)> setShownAtRun;
    // The tray's "Load": opens the linkage's workbook in its application as Run prepares it. 1
    // done; 0 after the message that says why not.
    std::function<int(CCRpc&, LinkageRunContext&)> loadApplication;
};
