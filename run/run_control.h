// CRunControl: turns the active linkages of the open project into a running system and takes it
// down again: Run with its questions and the kinds' runners, the firmware check of the HMIs,
// Pause / Resume, Stop, the per-kind 100 ms ticks, the program's RPC server with the HMIs'
// trigger requests, and time synchronisation. Everything but the trigger handler runs on the
// user-interface thread; the trigger handler runs on the server's thread.
#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "run/run_interfaces.h"
#include "run/telvium_app.h"
#include "hmi/rpc_message.h"
#include "hmi/rpc_server.h"
#include "linkage/linkage_run.h"

class CRunControl : private LinkageRunContext {
public:
    static constexpr int kSyncTimerId = 300;
    static constexpr uint32_t kLinkageTimerMs = 100;
    // The longest a kind's timer sleeps while its linkage is at rest with nothing timed sooner.
    static constexpr uint32_t kRestTickMs = 10000;
    static constexpr const char* kRunVersion = "1.00.21.06";
    static constexpr uint32_t kFirmwareTimeout = 5000;
    static constexpr uint32_t kClockTimeout = 5000;
    // How often the window's messages are handled while Run waits for a worker.
    static constexpr uint32_t kProgressLookMs = 50;
    // What Stop waits in all for the HMIs: their keep-alive threads and their release and close.
    static constexpr uint32_t kStopTimeoutMs = 5000;
    // The size of the text the firmware-version module may write, terminator included.
    static constexpr size_t kFirmwareTextSize = 64;

    // Timer id of a kind's ticks.
    static constexpr int TimerIdOf(int kind) { return 99 + kind; }

    // The questions and the window may be null: the defaults of their classes are used.
    CRunControl(CTelviumApp& app, RunTimerService& timers, RunQuestions* questions = nullptr,
                RunWindow* window = nullptr);
    // Stops a run that is still going, so no thread, timer or socket outlives run control.
    ~CRunControl();
    CRunControl(const CRunControl&) = delete;
    CRunControl& operator=(const CRunControl&) = delete;

    // ---- Commands -------------------------------------------------------------------------------
    // The user's commands. One that comes while a tick or another command is at work (its click
    // was handled by the message loop of a pump or a modal box further up the stack) waits until
    // that has returned and is then carried out, in the order the commands came: what the tick or
    // command works on is never stopped, freed or made anew under it.
    //
    // The tray's Run: the run rule, then the Run sequence. Nothing while a run is going or paused.
    void OnTrayRun();
    // The Run sequence (the File menu's Run calls it after the view's page was committed). 0.
    int RunLinkages();
    // Pauses a running project, resumes a paused one (whichever the menu offered at the click);
    // nothing in any other state.
    void OnPause();
    // Stops the run. Safe in every state; afterwards no linkage timer, worker thread of the run
    // or listening socket is left. A Stop that waited does nothing when the run has ended since.
    void OnStop();
    // The session ends while a project runs: Stop, then each active linkage's end-of-session step.
    void EndSession();
    // The session ends, whatever runs: from now on no wait on a worker starts (it reads as
    // cancelled at once), one under way is cancelled, and no run starts. For good.
    void SessionEnding() { m_sessionEnding = true; }
    bool IsSessionEnding() const { return m_sessionEnding; }
    // Whether a tick or a command is on the stack. Meanwhile nothing may replace the project or
    // free what its linkages hold, so nothing that does is offered.
    bool IsAtWork() const { return m_tickDepth > 0 || m_commandDepth > 0; }
    // A step of the frame's own that must not run while something is at work (the window's
    // close): now, or after the commands that wait before it.
    void WhenIdle(std::function<void()> step);
    // A wait of the window outside a run (the settings pages' reads of a data source): `work` on a
    // worker behind the busy window with Cancel, as Run's connect waits. It counts as at work, so
    // commands and the window's close that come meanwhile wait, and are carried out from the
    // event loop once the caller has returned. False when cancelled.
    bool WaitForWorker(const std::string& text, const std::function<void()>& work, const std::function<void()>& cancel);
    void KillLinkageTimers();
    void SetLinkageTimers();
    // The tray's Load for a linkage whose kind opens an application (the Excel workbook): 1
    // loaded, 0 not (its kind said why), -1 when the kind has no such step.
    int LoadApplication(CCRpc& linkage);

    // ---- Command states -----------------------------------------------------------------------
    bool IsRunning() const { return m_running != 0; }
    bool IsPaused() const { return m_paused != 0; }
    bool CanTrayRun() const { return !IsRunning() && !IsPaused() && m_app.GetLinkageCount() > 0; }
    bool CanStop() const { return IsRunning() || IsPaused(); }
    bool CanPause() const { return CanStop() && m_app.GetImageTransferRunning() == 0; }
    bool CanLoadOrExit() const { return !IsRunning() && !IsPaused() && !IsAtWork(); }
    bool CanOpenSetting();
    // The linkages a failure ended while the run goes on (none when nothing runs).
    std::vector<std::string> EndedLinkageNames() const;
    // Before the linkages or their rows go (Exit, Close, Open, Load, New, Run; `command` names
    // it to the user), once no run is left: the rows no save has taken yet are saved once more;
    // when some are still in no file, the user is asked whether to go on all the same, which
    // drops them. False when the command is to wait (the user would free the folder and try again).
    // Every linkage, active or not; with `only`, that linkage alone (it is being deleted).
    bool SaveRowsBefore(const std::string& command, CCRpc* only = nullptr);
    bool SaveRowsBeforeExit() { return SaveRowsBefore("Exit"); }
    int GetMinimizedToTray() const { return m_minimizedToTray; }
    void SetMinimizedToTray(int flag) { m_minimizedToTray = flag; }
    int GetShownFromTray() const { return m_shownFromTray; }
    void SetShownFromTray(int flag) { m_shownFromTray = flag; }

    // ---- Ticks ----------------------------------------------------------------------------------
    // The callback of every frame timer: the tick of the kind (ids 100 to 105 and others of the
    // form 99 + kind), or the clock synchronisation (300).
    void LinkageTimerProc(int timerId);
    // One tick of the first active linkage of the kind.
    void OnLinkageTick(int kind);
    // Asks for a tick of the kind between the timer's ticks, from any thread: a trigger came in,
    // or an HMI's read ended. It runs as soon as the user-interface thread is free (when the
    // timers can post work there), so a triggered read starts and its row is written without
    // waiting for the 100 ms tick. Such a tick spends no run-count budget, makes no automatic
    // save and no keep-alive pass, and is left out for kinds with a tick of their own.
    void RequestPromptTick(int kind);
    // The budget and start time of a linkage in this run (null when it is not part of it).
    const LinkageRunState* FindRunState(const CCRpc& linkage) const;

    // ---- Firmware -------------------------------------------------------------------------------
    int CheckHmiFirmware(CCRpc& linkage) override;

    // ---- Trigger requests (server thread) -------------------------------------------------------
    // `peer` is the address the request came from (network byte order). A request that gives the
    // sender's address is refused unless it is the peer's; one that gives a host name counts only
    // for HMIs whose address is the peer's (see OnReceiveTrigger).
    void TriggerRequestHandler(uint32_t peer, RPCHEADER& header, const uint8_t* payload, uint32_t length,
                               std::vector<uint8_t>& reply);
    // Marks every matching condition item of every active linkage's matching HMI. An HMI matches
    // only when the request came from its address: its configured address when that is a dotted
    // one, else the address its host name led the link to at its last connect. The number of
    // items marked. While the run is paused nothing is marked: the trigger is counted as ignored.
    int OnReceiveTrigger(std::string_view sender, uint16_t port, uint32_t token, uint8_t kind,
                         const uint8_t (&data)[kBlockRequestSize], uint32_t peer);
    // The server binds every local address unless a test names one.
    void SetServerAddress(std::string address) { m_serverAddress = std::move(address); }
    bool IsServerListening() const { return m_server.IsRunning(); }

    // ---- Time synchronisation -------------------------------------------------------------------
    // Refreshes the clock record from the source; false, with the reason in `why`, when no whole
    // record was read (the record then keeps what it held).
    bool ReadSyncSourceClock(std::string* why = nullptr);
    void SynchronizeClocks();
    // Whether the clock record holds a time that was read from the source.
    bool HasClockRecord() const { return m_clockRecordRead; }
    const std::array<uint8_t, kClockRecordSize>& GetClockRecord() const { return m_clockRecord; }

private:
    // ---- LinkageRunContext --------------------------------------------------------------------
    std::string LoadText(int id) override { return m_app.LoadText(id); }
    std::string GetProjectName() override { return m_app.GetProjectName(); }
    char CsvSeparator() override { return m_app.GetCSVSeparator(); }
    void StartRunCount(CCRpc& linkage) override;
    LinkageRunState& RunState(CCRpc& linkage) override { return m_runStates[&linkage]; }
    void SetRunning() override { m_running = 1; }
    void StartLinkageTimer(CCRpc& linkage) override;
    void StopRun() override { RequestFromLinkage(Command::kStop); }
    void PauseRun() override { RequestFromLinkage(IsPaused() ? Command::kResume : Command::kPause); }
    bool EndLinkage(CCRpc& linkage, const std::string& reason) override;
    void ShowAfterTick(const std::string& text, const std::string& caption, unsigned flags) override;
    std::function<void()> WorkerNotice(CCRpc& linkage) override;
    uint32_t StopTimeLeftMs() override;
    bool SessionEnds() override { return m_sessionEnding; }
    // The converter lists the files of every recipe linkage: one showing serves the whole Run.
    bool ShowRecipeTranslation(CCRpc& linkage) override
    {
        if (m_recipeTranslationShown)
            return true;
        m_recipeTranslationShown = true;
        return Questions().ShowRecipeTranslation(linkage);
    }
    bool ConfirmDataDeletion() override;
    int ShowPromptPopup(const std::string& title, const std::string& text, bool slide) override
    {
        return Questions().ShowPromptPopup(title, text, slide);
    }
    void SetExcelVisibleMark(bool visible) override { Window().SetExcelVisibleMark(visible); }
    bool RunWithProgress(const std::string& text, const std::function<void()>& work,
                         const std::function<void()>& cancel) override;

    RunQuestions& Questions() { return m_questions ? *m_questions : m_defaultQuestions; }
    RunWindow& Window() { return m_window ? *m_window : m_defaultWindow; }

    // The commands, and those that wait for the tick or command at work.
    enum class Command { kTrayRun, kRun, kPause, kResume, kStop, kEndSession, kFrameStep };
    struct PendingCommand {
        Command command;
        bool waited; // queued while something was at work
        std::function<void()> step; // kFrameStep
    };
    void Request(Command command, std::function<void()> step = {});
    void RunPendingCommands();
    void CarryOut(const PendingCommand& pending);
    // A linkage's own request (its tick's job, a runner, a stop step): carried out at once, as the
    // asking code expects, unless the asking tick runs inside another tick's pump; then it waits
    // for that tick like a click. Nothing while a stop is under way: that stop ends everything.
    void RequestFromLinkage(Command command);
    // Carries out a command and tells the window when running or paused changed.
    void CarryOutTelling(const std::function<void()>& command);
    // Whether a Stop (or the session's end) waits for the tick at work.
    bool IsStopPending() const;
    bool HasAnythingToStop() const;
    // The sequences themselves.
    void TrayRunNow();
    void RunNow();
    void PauseNow(bool resume);
    void StopNow();
    void EndSessionNow(bool waited);
    // One tick of the linkage whose idle event it holds, up to the keep-alive pass.
    void TickLinkage(CCRpc& linkage, int kind);
    // Runs `work` as a tick of the linkage unless one is at work further up the stack; then sets
    // the kind's timer and carries out the commands that waited.
    void RunAsTick(CCRpc& linkage, int kind, const std::function<void()>& work);
    // Sets the kind's running timer to the wait the linkage asks for after a tick.
    void RearmLinkageTimer(CCRpc& linkage, const LinkageRunEntry* entry);

    // Run steps.
    bool RunBeforeQuestions();
    std::vector<CHmi*> ActiveHmis() const;
    int StartLinkage(CCRpc& linkage);
    // Lists the HMIs whose keep-alive could not start, in the log and the runtime messages.
    void ReportKeepAliveFailure(CCRpc& linkage);
    // False, with the text that says why in `refusal`, when the server cannot listen.
    bool StartServer(std::string& refusal);
    void StartSynchronisation();
    // Triggers are served again (Resume, Stop); the count of those the pause let go is logged once.
    void EndIgnoringTriggers();
    // Stop steps.
    // `runStarted`: the run had started (every linkage and the server), so its jobs' open
    // counts are told; a start that failed has nothing of a run to tell.
    void StopLinkage(CCRpc& linkage, const WaitDeadline& deadline, bool runStarted);
    // A linkage of the run that has not been ended on its own.
    bool IsGoingOn(const CCRpc& linkage) const { return m_ended.count(&linkage) == 0; }
    // The boxes asked for during the ticks, once none is on the stack: posted to the window's
    // queue when it has one, else shown now.
    void ShowMessagesAfterTicks();
    void SetTimer(int id, uint32_t periodMs);
    void KillTimer(int id);
    // The common tick of a linkage whose idle event this tick holds.
    TickOutcome CommonTick(CCRpc& linkage, const LinkageRunEntry* entry);
    // Its schedule check, reads and job, which a prompt tick runs alone.
    TickOutcome ScheduleReadAndJob(CCRpc& linkage, const LinkageRunEntry* entry);
    // What the threads that ask for prompt ticks share with run control: it stays with the work
    // still queued, and asks for nothing once run control is gone.
    struct PromptTicks;
    static void RequestPromptTick(const std::shared_ptr<PromptTicks>& prompt, int kind);
    void OnPromptTick(int kind);
    // Lets the linkage's HMIs tell of each read that ended (or no longer, with `on` false).
    void SetReadDoneNotices(CCRpc& linkage, bool on);
    // Sends the clock record to one HMI.
    void SendClock(CHmi& hmi);

    CTelviumApp& m_app;
    RunTimerService& m_timers;
    RunQuestions* m_questions;
    bool m_recipeTranslationShown = false;
    RunWindow* m_window;
    RunQuestions m_defaultQuestions;
    RunWindow m_defaultWindow;

    int m_running = 0;
    int m_paused = 0;
    // While paused, the trigger handler marks nothing and counts the triggers it let go: a row
    // written after Resume would hold values read long after the edge. Both under the trigger lock.
    bool m_ignoreTriggers = false;
    int m_ignoredTriggers = 0;
    bool m_stopping = false;
    bool m_sessionEnding = false;
    // While Run starts the linkages, the timers their runners ask for wait here.
    bool m_startingLinkages = false;
    // From the end of a Run that started everything to its Stop.
    bool m_runStarted = false;
    std::vector<int> m_startedTimers;
    // Ticks and commands on the stack; the commands that came meanwhile, in order.
    int m_tickDepth = 0;
    int m_commandDepth = 0;
    std::deque<PendingCommand> m_pending;
    int m_minimizedToTray = 1;
    int m_shownFromTray = 0;
    std::map<const CCRpc*, LinkageRunState> m_runStates;
    // The linkages of this run that ended on their own while the others went on.
    std::set<const CCRpc*> m_ended;
    // The deadline of the stop under way, for the kinds' stop steps.
    const WaitDeadline* m_stopDeadline = nullptr;
    struct AfterTickMessage {
        std::string text, caption;
        unsigned flags;
    };
    std::vector<AfterTickMessage> m_afterTick;
    std::map<int, uint32_t> m_timerPeriods; // the running timers, by id, with their periods

    std::shared_ptr<PromptTicks> m_prompt;

    CRPCServer m_server;
    std::string m_serverAddress;

    std::array<uint8_t, kClockRecordSize> m_clockRecord{};
    bool m_clockRecordRead = false;
};
