// CRunControl: Run, the kinds' runners and the firmware check, Pause / Resume, Stop and the ticks.
#include "run/run_control.h"

#include <array>
#include <atomic>
#include <cstring>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "core/text_table.h"
#include "hmi/wait_deadline.h"
#include "linkage/linkage_registry.h"
#include "core/rpc_log.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/text_encoding.h"
#include "platform/ui_hooks.h"

namespace {

constexpr int kFirmwareUnsupportedText = 261;
constexpr int kFirmwareTooOldText = 101;
constexpr int kDataDeletionText = 108;
constexpr const char* kHmiVersionExport = "GetHMIVersion";
constexpr const char* kFirmwareFile = "Firmware.bin";

// The export of the firmware-version module: the firmware file's 8-bit path, the HMI's model,
// and a text buffer of `textSize` bytes for the required version's text. The required version.
extern "C" {
using PFN_GetHMIVersion = uint32_t (*)(const char* firmwarePath, uint32_t model, char* text, uint32_t textSize);
}

bool IsActive(const CCRpc* linkage) { return linkage && linkage->GetActiveFlag() != 0; }

// The log line that Run writes after a kind's runner returned.
std::string RunnerLogLine(int kind)
{
    switch (kind) {
    case kLinkageExcel: return "Run Excel logging ...";
    case kLinkageDatabase: return "Run Database logging ...";
    case kLinkageAlarm: return "Run Alarm detect ...";
    case kLinkageRecipe: return "Run Recipe access ...";
    case kLinkageImageTransfer: return "Run Image Transfer ...";
    case kLinkageDatabaseEx: return "Run DatabaseEx logging ...";
    default: return "Run linkage kind " + std::to_string(kind) + " ...";
    }
}

template <typename Step> void ForEachActive(const CTelviumApp& app, Step step)
{
    auto position = app.GetLinkageHeadPosition();
    while (position)
        if (CCRpc* linkage = app.GetNextLinkage(position); IsActive(linkage))
            step(*linkage);
}

} // namespace

struct CRunControl::PromptTicks {
    std::mutex mutex;
    CRunControl* owner = nullptr; // null once run control is gone
    // A tick of the kind is queued: one at a time is enough, it sees everything that came.
    std::array<bool, kLinkageDatabaseEx + 1> pending{};
    // The kind's last tick had a job due that may wait for reads: only then does a read's end
    // ask for a tick (a periodic table's reads between its rows wait for nothing).
    std::array<std::atomic<bool>, kLinkageDatabaseEx + 1> awaitingReads{};
};

CRunControl::CRunControl(CTelviumApp& app, RunTimerService& timers, RunQuestions* questions, RunWindow* window)
    : m_app(app), m_timers(timers), m_questions(questions), m_window(window), m_prompt(std::make_shared<PromptTicks>())
{
    m_prompt->owner = this;
}

CRunControl::~CRunControl()
{
    {
        std::lock_guard<std::mutex> lock(m_prompt->mutex);
        m_prompt->owner = nullptr;
    }
    if (HasAnythingToStop())
        StopNow();
    m_server.Stop();
}

bool CRunControl::CanOpenSetting()
{
    return !IsPaused() && !IsRunning() && !IsAtWork() && m_shownFromTray == 0 && !Window().IsFrameVisible();
}

// ---- Commands and those that wait -----------------------------------------------------------------

void CRunControl::OnTrayRun() { Request(Command::kTrayRun); }

int CRunControl::RunLinkages()
{
    Request(Command::kRun);
    return 0;
}

void CRunControl::OnPause() { Request(IsPaused() ? Command::kResume : Command::kPause); }

void CRunControl::OnStop() { Request(Command::kStop); }

void CRunControl::EndSession() { Request(Command::kEndSession); }

void CRunControl::WhenIdle(std::function<void()> step) { Request(Command::kFrameStep, std::move(step)); }

void CRunControl::Request(Command command, std::function<void()> step)
{
    m_pending.push_back({command, IsAtWork(), std::move(step)});
    RunPendingCommands();
}

void CRunControl::RunPendingCommands()
{
    bool waited = false;
    while (!IsAtWork() && !m_pending.empty()) {
        const PendingCommand pending = std::move(m_pending.front());
        m_pending.pop_front();
        waited = waited || pending.waited;
        CarryOut(pending);
    }
    // The frame showed the states from before the commands that waited.
    if (waited)
        Window().UpdateCommandStates();
}

void CRunControl::CarryOut(const PendingCommand& pending)
{
    // The frame's own step may close the window, which stops the run through the commands: it
    // runs as the frame's event would have, not as a command.
    if (pending.command == Command::kFrameStep) {
        if (pending.step)
            pending.step();
        return;
    }
    CarryOutTelling([this, &pending] {
        switch (pending.command) {
        case Command::kTrayRun: TrayRunNow(); break;
        case Command::kRun: RunNow(); break;
        case Command::kPause: PauseNow(false); break;
        case Command::kResume: PauseNow(true); break;
        case Command::kStop:
            // A Stop that waited is for the run that was going at the click.
            if (!pending.waited || HasAnythingToStop())
                StopNow();
            break;
        case Command::kEndSession: EndSessionNow(pending.waited); break;
        case Command::kFrameStep: break;
        }
    });
}

void CRunControl::CarryOutTelling(const std::function<void()>& command)
{
    const auto state = [this] { return std::pair(IsRunning(), IsPaused()); };
    const auto before = state();
    ++m_commandDepth;
    command();
    --m_commandDepth;
    if (state() != before)
        Window().RunStateChanged();
}

void CRunControl::RequestFromLinkage(Command command)
{
    if (m_stopping)
        return;
    if (m_tickDepth > 1) {
        m_pending.push_back({command, true, {}});
        return;
    }
    CarryOutTelling([this, command] {
        switch (command) {
        case Command::kStop: StopNow(); break;
        case Command::kPause: PauseNow(false); break;
        case Command::kResume: PauseNow(true); break;
        default: break;
        }
    });
    RunPendingCommands();
}

bool CRunControl::IsStopPending() const
{
    for (const PendingCommand& pending : m_pending)
        if (pending.command == Command::kStop || pending.command == Command::kEndSession)
            return true;
    return false;
}

bool CRunControl::HasAnythingToStop() const
{
    return IsRunning() || IsPaused() || IsServerListening() || !m_timerPeriods.empty();
}

// ---- Run ----------------------------------------------------------------------------------------

void CRunControl::TrayRunNow()
{
    if (!CanTrayRun() || m_app.CheckRunRule() != 1)
        return;
    RunNow();
}

std::vector<CHmi*> CRunControl::ActiveHmis() const
{
    std::vector<CHmi*> hmis;
    ForEachActive(m_app, [&hmis](CCRpc& linkage) {
        auto position = linkage.GetHmiHeadPosition();
        while (position)
            if (CHmi* hmi = linkage.GetNextHmi(position))
                hmis.push_back(hmi);
    });
    return hmis;
}

bool CRunControl::RunBeforeQuestions()
{
    m_recipeTranslationShown = false;
    bool goOn = true;
    ForEachActive(m_app, [&](CCRpc& linkage) {
        if (!goOn)
            return;
        const LinkageRunEntry* entry = FindLinkageRun(linkage.GetKind());
        if (entry && entry->beforeRun && entry->beforeRun(linkage, *this) != 1)
            goOn = false;
    });
    return goOn;
}

void CRunControl::RunNow()
{
    // A second Run over a running project would start every thread twice; with nothing active
    // there is nothing to run and no server to start.
    if (IsRunning() || IsPaused() || !m_app.GetFirstActiveLinkage() || m_sessionEnding)
        return;
    WriteRpcLog(std::string("Run Version: ") + kRunVersion + "\n");
    // A workbook linkage starts its run on a new workbook: the last run's rows no save took go
    // to disk first, or the user lets them go.
    if (!SaveRowsBefore("Run"))
        return;
    if (!RunBeforeQuestions())
        return;
    const std::vector<CHmi*> hmis = ActiveHmis();
    if (!Questions().AskHmiPasswords(hmis))
        return;
    // A question answered for nobody as the session ends starts no run.
    if (m_sessionEnding) {
        WriteRpcLog("Run not started, the session ends");
        return;
    }

    m_shownFromTray = 0;
    m_minimizedToTray = 0;
    Window().HideToTray();
    HmiPromptWindow* prompt = Window().RuntimeMessageWindow();
    for (CHmi* hmi : hmis) {
        hmi->SetDisconnected(0);
        hmi->SetPromptWindow(prompt);
    }
    // The edge registrations of the runners name the project's port as the one to send to.
    CHmi::SetLocalHostPortNum(m_app.GetLocalHostPortNum());
    m_runStates.clear();
    m_ended.clear();
    ReadSyncSourceClock();

    // The server listens before any HMI is told of its edge conditions: an edge that comes while
    // a later linkage still starts is then marked and served by the first tick, not refused.
    if (std::string refusal; !StartServer(refusal)) {
        StopNow();
        platform::Ui().ShowMessage(refusal, "Error", platform::kMbOk | platform::kMbIconError | platform::kMbTopmost);
        return;
    }
    // No linkage ticks before every one of them has started: a refusal further on is shown while
    // a box's message loop delivers timer messages, and a linkage that logged meanwhile would
    // write rows for a run that is then not started.
    m_startingLinkages = true;
    m_startedTimers.clear();
    int result = 1;
    std::vector<CCRpc*> started;
    auto position = m_app.GetLinkageHeadPosition();
    while (position) {
        CCRpc* linkage = m_app.GetNextLinkage(position);
        if (!IsActive(linkage))
            continue;
        result = StartLinkage(*linkage);
        if (result == 1)
            started.push_back(linkage);
        if (result == 0) {
            WriteRpcLog("ITRun Failure");
            break;
        }
    }
    m_startingLinkages = false;
    const std::vector<int> startedTimers = std::exchange(m_startedTimers, {});
    if (result != 1) {
        StopNow();
        return;
    }
    // The periods start with the ticks: a linkage started while a later one still waited on a
    // slow panel would otherwise see its first periods pass before its first tick.
    for (CCRpc* linkage : started)
        if (const LinkageRunEntry* entry = FindLinkageRun(linkage->GetKind()); entry && entry->ticksBegin)
            entry->ticksBegin(*linkage, *this);
    StartSynchronisation();
    for (int id : startedTimers)
        SetTimer(id, kLinkageTimerMs);
    m_runStarted = true;
    m_app.SetImageTransferRunning(m_app.GetActiveLinkageOfKind(kLinkageImageTransfer) ? 1 : 0);
}

void CRunControl::SetReadDoneNotices(CCRpc& linkage, bool on)
{
    const int kind = linkage.GetKind();
    auto position = linkage.GetHmiHeadPosition();
    while (position) {
        if (CHmi* hmi = linkage.GetNextHmi(position)) {
            hmi->SetReadDoneNotice(on ? std::function<void()>([prompt = m_prompt, kind] {
                if (kind >= 0 && static_cast<size_t>(kind) < prompt->awaitingReads.size() &&
                    prompt->awaitingReads[static_cast<size_t>(kind)].load())
                    RequestPromptTick(prompt, kind);
            })
                                      : std::function<void()>());
            // A timer asleep while all was at rest wakes to see to the reconnect.
            hmi->SetDisconnectNotice(on ? std::function<void()>([prompt = m_prompt, kind] { RequestPromptTick(prompt, kind); })
                                        : std::function<void()>());
        }
    }
}

int CRunControl::StartLinkage(CCRpc& linkage)
{
    linkage.GetEventHandle().Set();
    m_runStates[&linkage] = LinkageRunState{};
    SetReadDoneNotices(linkage, true);
    if (linkage.StartKeepAlives() != 1) {
        ReportKeepAliveFailure(linkage);
        return -1;
    }
    const LinkageRunEntry* entry = FindLinkageRun(linkage.GetKind());
    int result = 0;
    if (entry && entry->run)
        result = entry->run(linkage, *this) == 1 ? 1 : 0;
    else
        WriteRpcLog("No runner for linkage kind " + std::to_string(linkage.GetKind()));
    WriteRpcLog(RunnerLogLine(linkage.GetKind()));
    return result;
}

void CRunControl::ReportKeepAliveFailure(CCRpc& linkage)
{
    WriteRpcLog("Keep alive start failure: " + linkage.GetLinkageName());
    auto position = linkage.GetHmiHeadPosition();
    while (position) {
        CHmi* hmi = linkage.GetNextHmi(position);
        if (!hmi || hmi->GetEnableConnect() != 1 || linkage.IsHmiUsed(hmi->GetName()) != 1)
            continue;
        WriteRpcLog("Keep alive start failure: HMI[" + hmi->GetName() + "][" + hmi->GetIPAddress() + "]");
        hmi->UpdatePromptWindow(1, 0);
    }
}

bool CRunControl::StartServer(std::string& refusal)
{
    const uint16_t port = m_app.GetLocalHostPortNum();
    const char* address = m_serverAddress.empty() ? nullptr : m_serverAddress.c_str();
    if (m_server.Start(port, address,
                       [this](uint32_t peer, RPCHEADER& header, const uint8_t* payload, uint32_t length,
                              std::vector<uint8_t>& reply) {
                           TriggerRequestHandler(peer, header, payload, length, reply);
                       }) == 1)
        return true;
    const int error = CSocketObject::LastError();
    m_server.Stop();
    // Without the server the HMIs' triggers would never arrive: the run does not go on silently.
    refusal = "The trigger server cannot listen on port " + std::to_string(port) + " (" +
              (error ? std::strerror(error) : "unknown error") +
              "). The HMIs' triggers cannot be received, so the run is stopped.";
    WriteRpcLog(refusal);
    return false;
}

bool CRunControl::RunWithProgress(const std::string& text, const std::function<void()>& work,
                                  const std::function<void()>& cancel)
{
    // Nobody is left to wait for once the session ends.
    if (m_sessionEnding) {
        WriteRpcLog("Not started, the session ends: " + text);
        return false;
    }
    struct Done {
        std::mutex mutex;
        std::condition_variable cond;
        bool done = false;
    } done;
    std::thread worker([&done, &work] {
        work();
        std::lock_guard<std::mutex> lock(done.mutex);
        done.done = true;
        done.cond.notify_all();
    });
    Window().ShowProgress(text, true);
    bool cancelled = false;
    for (;;) {
        // Commands clicked meanwhile wait for the Run at work, as they do behind a box.
        platform::Ui().PumpMessages();
        if (!cancelled && (Window().IsProgressCancelled() || m_sessionEnding)) {
            cancelled = true;
            std::string line = m_sessionEnding ? "Cancelled, the session ends: " : "Cancelled: ";
            WriteRpcLog(line.append(text));
        }
        if (cancelled && cancel)
            cancel();
        std::unique_lock<std::mutex> lock(done.mutex);
        if (done.cond.wait_for(lock, std::chrono::milliseconds(kProgressLookMs), [&done] { return done.done; }))
            break;
    }
    worker.join();
    Window().ShowProgress(text, false);
    return !cancelled;
}

bool CRunControl::WaitForWorker(const std::string& text, const std::function<void()>& work,
                                const std::function<void()>& cancel)
{
    ++m_commandDepth;
    Window().UpdateCommandStates();
    const bool finished = RunWithProgress(text, work, cancel);
    --m_commandDepth;
    Window().UpdateCommandStates();
    // The caller goes on with the pages it checked: what waited runs after it has returned.
    if (!m_pending.empty())
        m_timers.Post([this] { RunPendingCommands(); });
    return finished;
}

bool CRunControl::ConfirmDataDeletion()
{
    return Questions().ConfirmDataDeletion(m_app.LoadText(kDataDeletionText));
}

void CRunControl::StartRunCount(CCRpc& linkage)
{
    LinkageRunState& state = m_runStates[&linkage];
    state.budget = linkage.GetLogTimes();
    state.startTime = platform::ToTimeT(platform::LocalTime());
}

void CRunControl::StartLinkageTimer(CCRpc& linkage)
{
    const int id = TimerIdOf(linkage.GetKind());
    if (m_startingLinkages)
        m_startedTimers.push_back(id);
    else
        SetTimer(id, kLinkageTimerMs);
}

const LinkageRunState* CRunControl::FindRunState(const CCRpc& linkage) const
{
    const auto it = m_runStates.find(&linkage);
    return it == m_runStates.end() ? nullptr : &it->second;
}

// ---- Firmware check -----------------------------------------------------------------------------

int CRunControl::CheckHmiFirmware(CCRpc& linkage)
{
    const int kind = linkage.GetKind();
    auto position = linkage.GetHmiHeadPosition();
    while (position) {
        CHmi* hmi = linkage.GetNextHmi(position);
        if (!hmi || hmi->GetEnableConnect() != 1)
            continue;
        char text[kFirmwareTextSize] = "Higher";
        uint32_t model = 0;
        uint32_t version = 0;
        if (hmi->GetRpcClient().Call(kRpcFirmware, 0, &model, &version, nullptr, kFirmwareTimeout) < 0)
            return 0;
        const std::string ip = hmi->GetIPAddress();
        const unsigned flags = platform::kMbOk | platform::kMbIconError | platform::kMbTopmost;
        if (model == 0 || version == 0) {
            platform::Ui().ShowMessage(FormatText(m_app.LoadText(kFirmwareUnsupportedText), {ip}), "Telvium", flags);
            return 0;
        }
        uint32_t required = 0;
        if (const auto getVersion = m_app.GetHmiVersionModule().Function<PFN_GetHMIVersion>(kHmiVersionExport)) {
            const std::string path = platform::Utf8ToAnsi((platform::ProgramFolder() / kFirmwareFile).string());
            required = getVersion(path.c_str(), model, text, sizeof text);
            text[sizeof text - 1] = '\0';
        }
        if (version < required) {
            platform::Ui().ShowMessage(FormatText(m_app.LoadText(kFirmwareTooOldText), {ip, platform::AnsiToUtf8(text)}),
                                       "Telvium", flags);
            return 0;
        }
        if (kind != kLinkageAlarm && hmi->GetConditionItemCount() > 0)
            hmi->SendEdgeConditions();
        if (kind == kLinkageImageTransfer && hmi->LoadImageTransfer() != 1)
            return 0;
        if (kind == kLinkageDatabaseEx)
            linkage.SetKeepLogin(0);
    }
    return 1;
}

// ---- Pause, Resume, Stop --------------------------------------------------------------------------

void CRunControl::SetTimer(int id, uint32_t periodMs)
{
    m_timerPeriods[id] = periodMs;
    m_timers.SetTimer(id, periodMs, [this](int timerId) { LinkageTimerProc(timerId); });
}

void CRunControl::KillTimer(int id)
{
    m_timerPeriods.erase(id);
    m_timers.KillTimer(id);
}

int CRunControl::LoadApplication(CCRpc& linkage)
{
    const LinkageRunEntry* entry = FindLinkageRun(linkage.GetKind());
    if (!entry || !entry->loadApplication)
        return -1;
    return entry->loadApplication(linkage, *this);
}

void CRunControl::KillLinkageTimers()
{
    ForEachActive(m_app, [this](CCRpc& linkage) {
        if (linkage.GetKind() >= kLinkageExcel && linkage.GetKind() <= kLinkageDatabaseEx)
            KillTimer(TimerIdOf(linkage.GetKind()));
    });
    // Every linkage timer that runs goes, also one of a linkage whose flag changed meanwhile.
    std::vector<int> left;
    for (const auto& timer : m_timerPeriods)
        left.push_back(timer.first);
    for (int id : left)
        if (id != kSyncTimerId)
            KillTimer(id);
}

void CRunControl::SetLinkageTimers()
{
    ForEachActive(m_app, [this](CCRpc& linkage) {
        if (IsGoingOn(linkage) && linkage.GetKind() >= kLinkageExcel && linkage.GetKind() <= kLinkageDatabaseEx)
            SetTimer(TimerIdOf(linkage.GetKind()), kLinkageTimerMs);
    });
}

void CRunControl::PauseNow(bool resume)
{
    if (!CanPause() || IsPaused() != resume)
        return;
    if (!resume) {
        {
            std::lock_guard<platform::CriticalSection> lock(TriggerLock());
            m_ignoreTriggers = true;
            m_ignoredTriggers = 0;
        }
        KillLinkageTimers();
        m_running = 0;
        ForEachActive(m_app, [this](CCRpc& linkage) {
            linkage.FinishCacheReads();
            const LinkageRunEntry* entry = FindLinkageRun(linkage.GetKind());
            if (entry && entry->pause)
                entry->pause(linkage, *this);
        });
        m_paused = 1;
        WriteRpcLog("Logging Pause");
        return;
    }
    ForEachActive(m_app, [this](CCRpc& linkage) {
        const LinkageRunEntry* entry = FindLinkageRun(linkage.GetKind());
        if (entry && entry->resume)
            entry->resume(linkage, *this);
    });
    SetLinkageTimers();
    m_running = 1;
    m_paused = 0;
    WriteRpcLog("Logging Resume");
    EndIgnoringTriggers();
}

void CRunControl::EndIgnoringTriggers()
{
    int ignored = 0;
    {
        std::lock_guard<platform::CriticalSection> lock(TriggerLock());
        m_ignoreTriggers = false;
        ignored = m_ignoredTriggers;
        m_ignoredTriggers = 0;
    }
    if (ignored > 0)
        WriteRpcLog(std::to_string(ignored) + (ignored == 1 ? " trigger" : " triggers") + " ignored while paused");
}

void CRunControl::StopNow()
{
    // A kind's stop step or a tick inside the stop may ask again; the first stop finishes.
    if (m_stopping)
        return;
    m_stopping = true;
    const bool hasLinkages = m_app.GetLinkageCount() > 0;
    if (hasLinkages) {
        platform::Ui().SetWaitCursor(true);
        Window().ShowRuntimeMessages(false);
        Window().ShowBusyWindow(true);
    }
    KillTimer(kSyncTimerId);
    KillLinkageTimers();
    // Every HMI of every linkage waits within one deadline: its keep-alive thread and its close.
    const WaitDeadline deadline(kStopTimeoutMs);
    m_stopDeadline = &deadline;
    ForEachActive(m_app, [this](CCRpc& linkage) {
        if (!IsGoingOn(linkage))
            return;
        linkage.RequestKeepAliveStops();
        const LinkageRunEntry* entry = FindLinkageRun(linkage.GetKind());
        if (entry && entry->requestStop)
            entry->requestStop(linkage, *this);
    });
    const bool runStarted = std::exchange(m_runStarted, false);
    ForEachActive(m_app, [this, &deadline, runStarted](CCRpc& linkage) {
        if (IsGoingOn(linkage))
            StopLinkage(linkage, deadline, runStarted);
    });
    m_stopDeadline = nullptr;
    m_running = 0;
    m_paused = 0;
    m_server.Stop();
    EndIgnoringTriggers();
    if (hasLinkages) {
        Window().ShowBusyWindow(false);
        WriteRpcLog("Logging Stop");
        platform::Ui().SetWaitCursor(false);
    }
    m_stopping = false;
}

void CRunControl::StopLinkage(CCRpc& linkage, const WaitDeadline& deadline, bool runStarted)
{
    // A panel still away, a row still waiting: what the run skipped is told, as a return would.
    if (runStarted)
        linkage.TellOpenSkips();
    linkage.StopKeepAlives();
    linkage.CloseHmis(-1, deadline);
    // The readers have ended with the close: none is left to tell of a read.
    SetReadDoneNotices(linkage, false);
    const LinkageRunEntry* entry = FindLinkageRun(linkage.GetKind());
    if (entry && entry->stop)
        entry->stop(linkage, *this);
}

bool CRunControl::EndLinkage(CCRpc& linkage, const std::string& reason)
{
    if (m_stopping || m_runStates.count(&linkage) == 0 || !IsGoingOn(linkage))
        return false;
    linkage.TellOpenSkips();
    WriteRpcLog("Linkage [" + linkage.GetLinkageName() + "] stopped: " + reason);
    bool othersGoOn = false;
    ForEachActive(m_app, [&](CCRpc& other) {
        othersGoOn = othersGoOn || (&other != &linkage && IsGoingOn(other) && m_runStates.count(&other));
    });
    // The last one going: the run ends as a whole.
    if (!othersGoOn) {
        RequestFromLinkage(Command::kStop);
        return false;
    }
    m_ended.insert(&linkage);
    // Its kind's ticks serve only it (the first active linkage of the kind).
    if (m_app.GetActiveLinkageOfKind(linkage.GetKind()) == &linkage)
        KillTimer(TimerIdOf(linkage.GetKind()));
    const WaitDeadline deadline(kStopTimeoutMs);
    const WaitDeadline* outer = m_stopDeadline;
    m_stopDeadline = &deadline;
    linkage.RequestKeepAliveStops();
    if (const LinkageRunEntry* entry = FindLinkageRun(linkage.GetKind()); entry && entry->requestStop)
        entry->requestStop(linkage, *this);
    StopLinkage(linkage, deadline, true);
    m_stopDeadline = outer;
    // The window shows that the run goes on without it.
    Window().RunStateChanged();
    return true;
}

bool CRunControl::SaveRowsBefore(const std::string& command, CCRpc* only)
{
    std::vector<std::pair<CCRpc*, std::string>> left;
    const auto save = [&left](CCRpc& linkage) {
        const LinkageRunEntry* entry = FindLinkageRun(linkage.GetKind());
        if (!entry || !entry->saveBeforeExit)
            return;
        if (std::string text = entry->saveBeforeExit(linkage); !text.empty())
            left.emplace_back(&linkage, std::move(text));
    };
    if (only) {
        save(*only);
    } else {
        // Inactive ones too: a linkage made inactive after its save failed still holds the rows.
        auto position = m_app.GetLinkageHeadPosition();
        while (position)
            if (CCRpc* linkage = m_app.GetNextLinkage(position))
                save(*linkage);
    }
    if (left.empty())
        return true;
    std::string unsaved;
    for (const auto& [linkage, text] : left)
        unsaved += (unsaved.empty() ? "" : "\n") + text;
    const bool goOn = platform::Ui().ShowMessage(unsaved + "\n\n" + command +
                                                     " all the same? The rows are lost. Choose No, let the folder "
                                                     "take files again and choose " +
                                                     command + " once more to save them.",
                                                 "Question",
                                                 platform::kMbYesNo | platform::kMbIconWarning | platform::kMbTopmost) ==
                      platform::kIdYes;
    // Each linkage's count, so the log accounts for every row the answer lets go.
    for (const auto& [linkage, text] : left) {
        WriteRpcLog(command + (goOn ? " all the same, rows not saved are lost: " : " cancelled: ") + text);
        const LinkageRunEntry* entry = FindLinkageRun(linkage->GetKind());
        if (goOn && entry->dropUnsavedRows)
            entry->dropUnsavedRows(*linkage);
    }
    return goOn;
}

std::vector<std::string> CRunControl::EndedLinkageNames() const
{
    std::vector<std::string> names;
    if (!IsRunning() && !IsPaused())
        return names;
    ForEachActive(m_app, [&](CCRpc& linkage) {
        if (!IsGoingOn(linkage))
            names.push_back(linkage.GetLinkageName());
    });
    return names;
}

void CRunControl::ShowAfterTick(const std::string& text, const std::string& caption, unsigned flags)
{
    m_afterTick.push_back({text, caption, flags});
    if (m_tickDepth == 0)
        ShowMessagesAfterTicks();
}

void CRunControl::ShowMessagesAfterTicks()
{
    if (m_afterTick.empty() || m_tickDepth > 0)
        return;
    std::vector<AfterTickMessage> messages;
    messages.swap(m_afterTick);
    // One piece of work shows them all, in order: each posted alone, a later one would open
    // inside the earlier one's loop, on top of it.
    auto show = [messages] {
        for (const AfterTickMessage& message : messages)
            platform::Ui().ShowMessage(message.text, message.caption, message.flags);
    };
    if (!m_timers.Post(show))
        show();
}

std::function<void()> CRunControl::WorkerNotice(CCRpc& linkage)
{
    return [prompt = m_prompt, kind = linkage.GetKind()] { RequestPromptTick(prompt, kind); };
}

uint32_t CRunControl::StopTimeLeftMs()
{
    return m_stopDeadline ? m_stopDeadline->RemainingMs() : kStopTimeoutMs;
}

// ---- Ticks ----------------------------------------------------------------------------------------

void CRunControl::LinkageTimerProc(int timerId)
{
    if (timerId == kSyncTimerId) {
        SynchronizeClocks();
        return;
    }
    if (timerId >= TimerIdOf(kLinkageExcel) && timerId <= TimerIdOf(kLinkageDatabaseEx))
        OnLinkageTick(timerId - 99);
}

void CRunControl::OnLinkageTick(int kind)
{
    // The alarm kind runs without ticks. A timer that expired as the stop began is delivered by
    // the stop's busy window: no tick starts on a linkage the stop is taking down.
    if (kind == kLinkageAlarm || m_stopping)
        return;
    if (CCRpc* linkage = m_app.GetActiveLinkageOfKind(kind))
        RunAsTick(*linkage, kind, [this, linkage, kind] { TickLinkage(*linkage, kind); });
}

void CRunControl::RunAsTick(CCRpc& linkage, int kind, const std::function<void()>& work)
{
    // A tick of this linkage is still at work further up the stack (inside a modal box).
    platform::Event& idle = linkage.GetEventHandle();
    if (!idle.Wait(0))
        return;
    idle.Reset();
    ++m_tickDepth;
    work(); // sets the idle event again
    --m_tickDepth;
    if (m_app.GetActiveLinkageOfKind(kind) == &linkage)
        RearmLinkageTimer(linkage, FindLinkageRun(kind));
    // The commands that came while the tick pumped are carried out once no tick is left on the
    // stack. They may end the run or replace the project: nothing here touches the linkage after.
    RunPendingCommands();
    ShowMessagesAfterTicks();
}

void CRunControl::TickLinkage(CCRpc& linkage, int kind)
{
    platform::Event& idle = linkage.GetEventHandle();
    const LinkageRunEntry* entry = FindLinkageRun(kind);
    if (entry && entry->reap && entry->reap(linkage, *this) == TickOutcome::kEnd) {
        idle.Set();
        return;
    }
    const TickOutcome outcome = entry && entry->tick ? entry->tick(linkage, *this) : CommonTick(linkage, entry);
    if (outcome == TickOutcome::kEnd) {
        idle.Set();
        return;
    }
    if (linkage.KeepAliveHmis() == 0) {
        idle.Set();
        RequestFromLinkage(Command::kStop);
        return;
    }
    idle.Set();
}

void CRunControl::RearmLinkageTimer(CCRpc& linkage, const LinkageRunEntry* entry)
{
    const int id = TimerIdOf(linkage.GetKind());
    const auto it = m_timerPeriods.find(id);
    // Only a running timer of a running kind; a kind with a tick of its own keeps the regular one.
    if (it == m_timerPeriods.end() || !IsRunning() || m_stopping || IsStopPending())
        return;
    const uint32_t period = entry && entry->tick ? kLinkageTimerMs : linkage.TickDelayMs(kLinkageTimerMs, kRestTickMs);
    if (period != it->second)
        SetTimer(id, period);
}

void CRunControl::RequestPromptTick(int kind)
{
    RequestPromptTick(m_prompt, kind);
}

void CRunControl::RequestPromptTick(const std::shared_ptr<PromptTicks>& prompt, int kind)
{
    if (kind < 0 || static_cast<size_t>(kind) >= prompt->pending.size())
        return;
    std::lock_guard<std::mutex> lock(prompt->mutex);
    if (!prompt->owner || prompt->pending[static_cast<size_t>(kind)])
        return;
    prompt->pending[static_cast<size_t>(kind)] = prompt->owner->m_timers.Post([prompt, kind] {
        CRunControl* owner = nullptr;
        {
            std::lock_guard<std::mutex> inner(prompt->mutex);
            prompt->pending[static_cast<size_t>(kind)] = false;
            owner = prompt->owner;
        }
        if (owner)
            owner->OnPromptTick(kind);
    });
}

void CRunControl::OnPromptTick(int kind)
{
    // Only between the ticks of a running kind's timer: not while paused or stopping.
    if (!IsRunning() || m_stopping || IsStopPending() || kind == kLinkageAlarm || m_timerPeriods.count(TimerIdOf(kind)) == 0)
        return;
    CCRpc* linkage = m_app.GetActiveLinkageOfKind(kind);
    const LinkageRunEntry* entry = FindLinkageRun(kind);
    if (!linkage || (entry && entry->tick && !entry->reap))
        return;
    // Counted as a tick: a command arriving while its job pumps waits for it like any tick's; a
    // tick of the linkage at work further up the stack leaves it to the timer's next tick. A kind
    // with a tick of its own only takes what its worker finished.
    RunAsTick(*linkage, kind, [this, linkage, entry] {
        const bool ended = entry && entry->reap && entry->reap(*linkage, *this) == TickOutcome::kEnd;
        if (!ended && !(entry && entry->tick))
            ScheduleReadAndJob(*linkage, entry);
        linkage->GetEventHandle().Set();
    });
}

TickOutcome CRunControl::CommonTick(CCRpc& linkage, const LinkageRunEntry* entry)
{
    if (linkage.GetLogLimited() != 0) {
        LinkageRunState& state = m_runStates[&linkage];
        if (--state.budget < 0) {
            RequestFromLinkage(Command::kStop);
            return TickOutcome::kEnd;
        }
    }
    if (entry && entry->beforeSchedule) {
        entry->beforeSchedule(linkage, *this);
        // A step that stopped the run (a failed automatic save), or asked for a stop that waits
        // for the tick this one runs inside, leaves nothing to schedule.
        if (!IsRunning() || IsStopPending())
            return TickOutcome::kEnd;
    }
    return ScheduleReadAndJob(linkage, entry);
}

TickOutcome CRunControl::ScheduleReadAndJob(CCRpc& linkage, const LinkageRunEntry* entry)
{
    linkage.CheckSchedule();
    if (const std::string notice = linkage.TakeScheduleNotice(); !notice.empty())
        ShowAfterTick(notice, "Warning", platform::kMbIconWarning);
    const bool jobDue = linkage.CanStartRead() == 1;
    if (const size_t kind = static_cast<size_t>(linkage.GetKind()); kind < m_prompt->awaitingReads.size())
        m_prompt->awaitingReads[kind].store(jobDue);
    if (!jobDue)
        return TickOutcome::kGoOn;
    if (linkage.StartCacheReads() == -1) {
        linkage.FinishCacheReads();
        return TickOutcome::kGoOn;
    }
    if (linkage.IsReadyToWrite() == 1) {
        linkage.FinishCacheReads();
        if (entry && entry->job)
            return entry->job(linkage, *this);
    }
    return TickOutcome::kGoOn;
}

void CRunControl::EndSessionNow(bool waited)
{
    const bool wasRunning = IsRunning() || IsPaused();
    if (!waited || HasAnythingToStop())
        StopNow();
    if (!wasRunning)
        return;
    ForEachActive(m_app, [this](CCRpc& linkage) {
        const LinkageRunEntry* entry = FindLinkageRun(linkage.GetKind());
        if (entry && entry->endSession)
            entry->endSession(linkage, *this);
    });
}
