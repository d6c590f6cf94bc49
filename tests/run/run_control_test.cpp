// Run, the firmware check, Pause / Resume / Stop and the ticks against simulated HMIs.
#include <arpa/inet.h>
#include <chrono>
#include <thread>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/event.h"
#include "platform/folders.h"
#include "tests/run/run_fixture.h"

namespace runtest {
namespace {

using hmisim::HmiSimulator;

class RunControl : public RunFixture {};

TEST_F(RunControl, RunStartsTheTimerTheServerAndLogsTheHmisInAndStopTakesAllDown)
{
    HmiSimulator& a = StartSim();
    HmiSimulator& b = StartSim();
    CRunTestLinkage* linkage = AddLinkage("Line", kLinkageDatabase);
    CHmi* first = AddHmi(*linkage, "Press", a);
    CHmi* second = AddHmi(*linkage, "Mixer", b);
    AddLinkage("Spare", kLinkageExcel, 0);
    CRunControl& control = MakeRun();
    EXPECT_TRUE(control.CanTrayRun());
    EXPECT_FALSE(control.CanStop());

    control.RunLinkages();
    EXPECT_EQ(questions.passwordQuestions, 1);
    EXPECT_EQ(questions.asked, 2u);
    EXPECT_EQ(window.hidden, 1);
    EXPECT_TRUE(control.IsRunning());
    EXPECT_EQ(timers.Count(), 1u);
    EXPECT_EQ(timers.Period(101), 100u);
    EXPECT_TRUE(control.IsServerListening());
    EXPECT_TRUE(ServerAccepts());
    EXPECT_EQ(CHmi::GetLocalHostPortNum(), app.GetLocalHostPortNum());
    for (HmiSimulator* sim : {&a, &b}) {
        EXPECT_EQ(sim->RequestsFor(kRpcLogin).size(), 1u);
        EXPECT_EQ(sim->RequestsFor(kRpcFirmware).size(), 1u);
    }
    EXPECT_EQ(first->GetPromptWindow(), &window.prompt);
    EXPECT_FALSE(first->IsDisconnected());
    EXPECT_FALSE(second->IsDisconnected());
    EXPECT_EQ(linkage->runs, 1);
    EXPECT_EQ(ui.MessageCount(), 0u);
    EXPECT_TRUE(control.CanStop());
    EXPECT_TRUE(control.CanPause());
    EXPECT_FALSE(control.CanTrayRun());
    EXPECT_FALSE(control.CanLoadOrExit());
    EXPECT_FALSE(control.CanOpenSetting());

    // A second Run while running starts nothing twice.
    control.OnTrayRun();
    EXPECT_EQ(linkage->runs, 1);

    control.OnStop();
    EXPECT_FALSE(control.IsRunning());
    EXPECT_EQ(timers.Count(), 0u);
    EXPECT_FALSE(control.IsServerListening());
    EXPECT_FALSE(ServerAccepts());
    EXPECT_EQ(linkage->stops, 1);
    EXPECT_EQ(window.busy, 1);
    EXPECT_FALSE(window.messagesShown);
    for (HmiSimulator* sim : {&a, &b}) {
        EXPECT_EQ(sim->RequestsFor(kRpcEdgeRelease).size(), 1u);
        EXPECT_TRUE(sim->WaitForClosedConnections(1, kWaitMs));
    }
    const std::string log = RpcLog();
    EXPECT_TRUE(Has(log, ", Run Version: 1.00.21.06\n\r\n"));
    EXPECT_TRUE(Has(log, ", Run Database logging ...\r\n"));
    EXPECT_TRUE(Has(log, ", Logging Stop\r\n"));
    EXPECT_TRUE(control.CanTrayRun());

    // Run, Stop, Run on the same port.
    control.OnTrayRun();
    EXPECT_TRUE(control.IsRunning());
    EXPECT_TRUE(ServerAccepts());
    control.OnStop();
}

TEST_F(RunControl, CancelledQuestionsAndRefusedRunnersLeaveNothingStarted)
{
    HmiSimulator* sim = nullptr;
    CRunTestLinkage* linkage = LineOnPress(sim);
    HmiSimulator& a = *sim;
    CRunControl& control = MakeRun();

    questions.cancelPasswords = true;
    control.RunLinkages();
    EXPECT_EQ(window.hidden, 0);
    EXPECT_EQ(linkage->runs, 0);
    EXPECT_FALSE(control.IsRunning());
    EXPECT_FALSE(control.IsServerListening());
    EXPECT_TRUE(a.Requests().empty());
    EXPECT_EQ(timers.Count(), 0u);

    // A kind that asks before the password question (the recipe translation) can end the Run.
    LinkageRunEntry asking;
    asking.beforeRun = [](CCRpc& l, LinkageRunContext& context) { return context.ShowRecipeTranslation(l) ? 1 : 0; };
    asking.run = [](CCRpc&, LinkageRunContext&) { return 1; };
    ASSERT_EQ(RegisterLinkageRun(kLinkageRecipe, asking), 1);
    AddLinkage("Recipe1", kLinkageRecipe);
    questions.cancelPasswords = false;
    questions.cancelTranslation = true;
    control.RunLinkages();
    EXPECT_EQ(questions.passwordQuestions, 1);
    EXPECT_FALSE(control.IsRunning());
    UnregisterLinkageRun(kLinkageRecipe);
    app.RemoveLinkage(app.FindLinkageByName("Recipe1"));

    // A refused runner: the pass ends, the linkages after it are not started, and Stop runs.
    linkage->refuseRun = true;
    CRunTestLinkage* later = AddLinkage("Later", kLinkageExcel);
    control.RunLinkages();
    EXPECT_EQ(linkage->runs, 1);
    EXPECT_EQ(later->runs, 0);
    EXPECT_FALSE(control.IsRunning());
    EXPECT_FALSE(control.IsServerListening());
    EXPECT_EQ(timers.Count(), 0u);
    EXPECT_EQ(linkage->stops, 1);
    EXPECT_TRUE(Has(RpcLog(), ", ITRun Failure\r\n"));

    // Nothing active: nothing runs and no server starts.
    linkage->SetActiveFlag(0);
    later->SetActiveFlag(0);
    control.RunLinkages();
    EXPECT_EQ(linkage->runs, 1);
    EXPECT_FALSE(control.IsServerListening());
}

TEST_F(RunControl, FirmwareCheckRefusesWithStrings261And101AndSkipsHmisThatMayNotConnect)
{
    HmiSimulator& a = StartSim();
    HmiSimulator& off = StartSim();
    CRunTestLinkage* linkage = AddLinkage("Line", kLinkageDatabase);
    AddHmi(*linkage, "Press", a);
    AddHmi(*linkage, "Oven", off)->SetEnableConnect(0);
    CRunControl& control = MakeRun();

    const struct {
        const char* name;
        uint32_t model;
        uint32_t version;
        bool versionModule;
        const char* message; // empty: the check passes
    } cases[] = {
        {"no version", 3, 0, false,
         "The HMI(IP:127.0.0.1) unsupport check version for Firmware ! Please exexute the \"Update Firmware Tool\" "
         "application to updrae the version of HMI."},
        {"no model", 0, 7, false, "The HMI(IP:127.0.0.1) unsupport check version"},
        {"any version without the module", 3, 1, false, ""},
        {"below the module's version", 2, 4, true,
         "The connected firmware version of HMI (IP:127.0.0.1) is lower than Telvium support version (Ver:5.00)  ! "
         "Please exexute the \"Update Firmware Tool\" application to updrae the version of HMI."},
        {"the module's version", 2, 5, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ui.Clear();
        a.SetFirmware(c.model, c.version);
        if (c.versionModule) {
            ASSERT_TRUE(app.LoadHmiVersionModule(std::filesystem::path(TELVIUM_RUN_FAKE_DIR) / "HmiVersion.so"));
        }
        control.RunLinkages();
        if (*c.message) {
            ASSERT_EQ(ui.MessageCount(), 1u);
            EXPECT_EQ(ui.Messages()[0].text.rfind(c.message, 0), 0u) << ui.Messages()[0].text;
            EXPECT_EQ(ui.Messages()[0].caption, "Telvium");
            EXPECT_EQ(ui.Messages()[0].flags, platform::kMbIconError | platform::kMbTopmost);
            EXPECT_FALSE(control.IsRunning());
            EXPECT_EQ(timers.Count(), 0u);
        } else {
            EXPECT_EQ(ui.MessageCount(), 0u);
            EXPECT_TRUE(control.IsRunning());
        }
        control.OnStop();
    }
    EXPECT_TRUE(off.Requests().empty());

    // The module was handed the firmware file of the program folder.
    platform::DynamicLibrary module;
    ASSERT_TRUE(module.Load(std::filesystem::path(TELVIUM_RUN_FAKE_DIR) / "HmiVersion.so"));
    const auto lastPath = module.Function<const char* (*)()>("LastFirmwarePath");
    ASSERT_NE(lastPath, nullptr);
    EXPECT_EQ(std::string(lastPath()), (platform::ProgramFolder() / "Firmware.bin").string());

    // An HMI that does not answer at all fails the check without a message.
    ui.Clear();
    a.Stop();
    control.RunLinkages();
    EXPECT_EQ(ui.MessageCount(), 0u);
    EXPECT_FALSE(control.IsRunning());
}

TEST_F(RunControl, AKeepAliveStartFailureSkipsOnlyThatLinkageUnlessItIsTheLast)
{
    HmiSimulator& a = StartSim();
    HmiSimulator& b = StartSim();
    CRunTestLinkage* first = AddLinkage("First", kLinkageExcel);
    AddHmi(*first, "Press", a);
    CRunTestLinkage* second = AddLinkage("Second", kLinkageDatabase);
    AddHmi(*second, "Mixer", b);
    CRunControl& control = MakeRun();

    first->dropOnKeepAlive = true;
    control.RunLinkages();
    EXPECT_EQ(first->runs, 0);
    EXPECT_EQ(second->runs, 1);
    EXPECT_FALSE(timers.IsSet(100));
    EXPECT_TRUE(timers.IsSet(101));
    EXPECT_TRUE(control.IsRunning());
    EXPECT_TRUE(control.IsServerListening());
    EXPECT_TRUE(Has(RpcLog(), ", Keep alive start failure: HMI[Press][127.0.0.1]\r\n"));
    const auto calls = window.prompt.Calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "1/0 Press 127.0.0.1:" + std::to_string(a.Port())), calls.end());
    control.OnStop();

    // The last linkage's failure decides: the run stops.
    second->dropOnKeepAlive = true;
    control.RunLinkages();
    EXPECT_EQ(first->runs, 1);
    EXPECT_EQ(second->runs, 1);
    EXPECT_FALSE(control.IsRunning());
    EXPECT_FALSE(control.IsServerListening());
    EXPECT_EQ(timers.Count(), 0u);
}

TEST_F(RunControl, PauseResumeAndStopInEveryState)
{
    HmiSimulator* sim = nullptr;
    CRunTestLinkage* linkage = LineOnPress(sim);
    CRunControl& control = MakeRun();

    // Idle: Pause does nothing, Stop is harmless.
    control.OnPause();
    EXPECT_FALSE(control.IsPaused());
    control.OnStop();
    EXPECT_FALSE(control.IsRunning());
    EXPECT_EQ(timers.Count(), 0u);

    control.RunLinkages();
    ASSERT_TRUE(control.IsRunning());
    Tick(kLinkageDatabase);
    Tick(kLinkageDatabase);
    const int checks = linkage->scheduleChecks;

    control.OnPause();
    EXPECT_TRUE(control.IsPaused());
    EXPECT_FALSE(control.IsRunning());
    EXPECT_EQ(timers.Count(), 0u);
    EXPECT_EQ(linkage->pauses, 1);
    EXPECT_TRUE(control.IsServerListening());
    EXPECT_TRUE(control.CanStop());
    EXPECT_FALSE(control.CanTrayRun());
    EXPECT_FALSE(timers.Fire(101));
    control.OnTrayRun(); // disabled while paused
    EXPECT_EQ(linkage->runs, 1);

    control.OnPause();
    EXPECT_FALSE(control.IsPaused());
    EXPECT_TRUE(control.IsRunning());
    EXPECT_EQ(linkage->resumes, 1);
    EXPECT_TRUE(timers.IsSet(101));
    Tick(kLinkageDatabase);
    EXPECT_EQ(linkage->scheduleChecks, checks + 1);

    // Stop while paused clears both flags; Run is offered again.
    control.OnPause();
    control.OnStop();
    EXPECT_FALSE(control.IsPaused());
    EXPECT_FALSE(control.IsRunning());
    EXPECT_FALSE(control.IsServerListening());
    EXPECT_EQ(timers.Count(), 0u);
    EXPECT_TRUE(control.CanTrayRun());
    control.OnStop(); // and once more
    const std::string log = RpcLog();
    EXPECT_TRUE(Has(log, ", Logging Pause\r\n"));
    EXPECT_TRUE(Has(log, ", Logging Resume\r\n"));

    // With an image-transfer linkage in the run, Pause is not offered and does nothing.
    AddLinkage("Images", kLinkageImageTransfer);
    control.RunLinkages();
    ASSERT_TRUE(control.IsRunning());
    EXPECT_EQ(app.GetImageTransferRunning(), 1);
    EXPECT_FALSE(control.CanPause());
    control.OnPause();
    EXPECT_FALSE(control.IsPaused());
    control.OnStop();
}

TEST_F(RunControl, EachLimitedLinkageEndsTheRunAfterItsOwnNumberOfTicks)
{
    HmiSimulator& a = StartSim();
    HmiSimulator& b = StartSim();
    CRunTestLinkage* three = AddLinkage("Three", kLinkageDatabase);
    AddHmi(*three, "Press", a);
    three->SetLogLimited(1);
    three->SetLogTimes(3);
    CRunControl& control = MakeRun();

    control.RunLinkages();
    for (int i = 0; i < 3; ++i)
        Tick(kLinkageDatabase);
    EXPECT_TRUE(control.IsRunning());
    EXPECT_EQ(three->scheduleChecks, 3);
    Tick(kLinkageDatabase);
    EXPECT_FALSE(control.IsRunning());
    EXPECT_EQ(three->scheduleChecks, 3); // the fourth tick stopped before anything else
    EXPECT_EQ(timers.Count(), 0u);
    EXPECT_TRUE(three->GetEventHandle().IsSet());

    // Two limited linkages: each spends its own budget, so the one with 2 ends the run at its
    // third tick although the other one set 5 after it.
    CRunTestLinkage* two = AddLinkage("Two", kLinkageExcel);
    app.RemoveLinkage(three);
    CRunTestLinkage* five = AddLinkage("Five", kLinkageDatabase);
    AddHmi(*two, "Press", a);
    AddHmi(*five, "Mixer", b);
    two->SetLogLimited(1);
    two->SetLogTimes(2);
    five->SetLogLimited(1);
    five->SetLogTimes(5);
    control.RunLinkages();
    ASSERT_TRUE(control.IsRunning());
    for (int i = 0; i < 2; ++i) {
        Tick(kLinkageExcel);
        Tick(kLinkageDatabase);
    }
    EXPECT_TRUE(control.IsRunning());
    EXPECT_EQ(control.FindRunState(*five)->budget, 3);
    Tick(kLinkageExcel);
    EXPECT_FALSE(control.IsRunning());
}

TEST_F(RunControl, ATickInsideAModalBoxOfTheSameLinkageDoesNothing)
{
    HmiSimulator* sim = nullptr;
    CRunTestLinkage* linkage = LineOnPress(sim);
    CRunControl& control = MakeRun();
    int nestedChecks = -1;
    linkage->onJob = [&](CRunTestLinkage& self, LinkageRunContext&) {
        // The box's message loop delivers the next timer message.
        platform::Ui().ShowMessage("busy", "Warning", platform::kMbOk);
        const int before = self.scheduleChecks;
        timers.Fire(101);
        nestedChecks = self.scheduleChecks - before;
        return TickOutcome::kGoOn;
    };

    control.RunLinkages();
    // The reads start in the first tick; the job runs once they are in.
    for (int i = 0; i < 2 && linkage->jobs == 0; ++i)
        Tick(kLinkageDatabase);
    ASSERT_EQ(linkage->jobs, 1);
    EXPECT_EQ(nestedChecks, 0);
    EXPECT_TRUE(linkage->GetEventHandle().IsSet());
    EXPECT_EQ(linkage->lastValues.size(), 2u);

    // A job that stops the run ends its tick there.
    linkage->onJob = [](CRunTestLinkage& self, LinkageRunContext& context) {
        context.StopRun();
        self.GetEventHandle().Set();
        platform::Ui().ShowMessage(context.LoadText(154), "Error", platform::kMbIconError | platform::kMbTopmost);
        return TickOutcome::kEnd;
    };
    Tick(kLinkageDatabase);
    Tick(kLinkageDatabase);
    EXPECT_FALSE(control.IsRunning());
    EXPECT_EQ(timers.Count(), 0u);
    EXPECT_EQ(ui.Messages().back().text.rfind("The exception will occur when executed the SQL Command !! \n", 0), 0u);
}

// The stop's busy window handles the events that came meanwhile, a timer that expired just
// before the Stop among them: no tick of a linkage starts once the stop has begun, neither a
// read nor a job, so nothing runs on a linkage the stop is taking down.
TEST_F(RunControl, ATimerThatExpiredAsTheStopBeganStartsNoTick)
{
    HmiSimulator* sim = nullptr;
    CRunTestLinkage* linkage = LineOnPress(sim);
    CRunControl& control = MakeRun();
    control.RunLinkages();
    for (int i = 0; i < 2 && linkage->jobs == 0; ++i)
        Tick(kLinkageDatabase);
    ASSERT_EQ(linkage->jobs, 1);

    int checksInTheStop = -1;
    bool fired = false;
    window.onBusyShown = [&] {
        const int before = linkage->scheduleChecks;
        fired = timers.Fire(CRunControl::TimerIdOf(kLinkageDatabase));
        checksInTheStop = linkage->scheduleChecks - before;
    };
    control.OnStop();
    EXPECT_TRUE(fired) << "the timer is still set as the busy window comes up";
    EXPECT_EQ(checksInTheStop, 0);
    EXPECT_EQ(linkage->jobs, 1);
    EXPECT_FALSE(control.IsRunning());
    EXPECT_EQ(timers.Count(), 0u);
    EXPECT_TRUE(linkage->GetEventHandle().IsSet());
}

TEST_F(RunControl, AServerThatCannotListenIsShownAndStopsTheRun)
{
    HmiSimulator* sim = nullptr;
    CRunTestLinkage* linkage = LineOnPress(sim);
    HmiSimulator& a = *sim;
    CRunControl& control = MakeRun();
    // Someone else holds the port.
    int holder = -1;
    ASSERT_NO_FATAL_FAILURE(HoldPort(app.GetLocalHostPortNum(), holder));

    control.RunLinkages();
    ::close(holder);
    ASSERT_EQ(ui.MessageCount(), 1u);
    EXPECT_TRUE(Has(ui.Messages()[0].text, "port " + std::to_string(app.GetLocalHostPortNum())));
    EXPECT_TRUE(Has(ui.Messages()[0].text, "Address already in use"));
    EXPECT_EQ(ui.Messages()[0].caption, "Error");
    EXPECT_FALSE(control.IsRunning());
    EXPECT_EQ(timers.Count(), 0u);
    // The server is started before the linkages: no runner ran, no HMI's firmware was checked
    // nor was it told of its edges; Stop took down what there was, as it does in any state.
    EXPECT_EQ(linkage->runs, 0);
    EXPECT_TRUE(a.RequestsFor(kRpcFirmware).empty());
    EXPECT_TRUE(a.Edges().Registrations().empty());
    EXPECT_EQ(linkage->stops, 1);
    EXPECT_TRUE(Has(RpcLog(), ", Logging Stop\r\n"));
}

// An HMI told of its edge conditions reports an edge at once. One that comes while a later
// linkage still starts (a slow panel's firmware check, a workbook to open) reaches a listening
// server: it is marked and served by the first tick, not refused and lost.
TEST_F(RunControl, AnEdgeWhileALaterLinkageStillStartsIsMarkedAndServedByTheFirstTick)
{
    HmiSimulator* sim = nullptr;
    CRunTestLinkage* line = LineOnPress(sim);
    line->withEdge = true;
    CHmi* press = line->GetHmi(0);
    bool sent = false;
    LinkageRunEntry slow;
    slow.run = [&](CCRpc&, LinkageRunContext&) {
        // The Press was told of its edge by the line's start; its bit rises now.
        const tagXCell* edge = press->GetConditionItem(0);
        if (!edge)
            return 0;
        sim->Memory().WriteBits(MakeAddressRecord(std::span<const uint8_t>(edge->packet.data(), kAddressRecordSize)),
                                std::vector<uint8_t>{1});
        sent = sim->Edges().WaitForTriggers(1, kWaitMs);
        return 1;
    };
    ASSERT_EQ(RegisterLinkageRun(kLinkageRecipe, slow), 1);
    struct Unregister {
        ~Unregister() { UnregisterLinkageRun(kLinkageRecipe); }
    } unregister;
    AddLinkage("Slow", kLinkageRecipe);
    CRunControl& control = MakeRun();

    control.RunLinkages();
    ASSERT_TRUE(control.IsRunning());
    ASSERT_TRUE(sent);
    EXPECT_GE(sim->Edges().Triggers()[0].result, 0); // answered, not refused
    EXPECT_TRUE(line->IsTriggerSet(CRunTestLinkage::kTriggerName));
    EXPECT_TRUE(Has(TriggerLog(), ", [Press][Trig] Receive Trigger (ReceiveEdgeCondition)\n\r\n"));
    Tick(kLinkageDatabase);
    Tick(kLinkageDatabase);
    EXPECT_EQ(line->triggeredJobs, 1);
    control.OnStop();
    EXPECT_FALSE(control.IsServerListening());
}

// A box's message loop delivers timer messages. A refusal of the Run is shown only when no
// linkage of it can tick any more: a linkage started before the refusal logs no row for a run
// that is then not started. Each box fires every linkage timer, as its loop would.
TEST_F(RunControl, NoLinkageTicksWhileARefusalOfTheRunIsShown)
{
    struct Seen {
        size_t timers;
        bool running;
        int checksWhileShown;
    };
    std::vector<Seen> seen;
    CRunControl* control = nullptr;
    CRunTestLinkage* line = nullptr;
    class TickingUi : public platform::RecordingUiHooks {
    public:
        int ShowMessage(const std::string& text, const std::string& caption, unsigned flags) override
        {
            if (onShow)
                onShow();
            return RecordingUiHooks::ShowMessage(text, caption, flags);
        }
        std::function<void()> onShow;
    } boxUi;
    platform::ScopedUiHooks scopedBoxUi{boxUi};
    boxUi.onShow = [&] {
        const int before = line->scheduleChecks;
        const size_t count = timers.Count();
        for (int kind = kLinkageExcel; kind <= kLinkageDatabaseEx; ++kind)
            timers.Fire(CRunControl::TimerIdOf(kind));
        seen.push_back({count, control->IsRunning(), line->scheduleChecks - before});
    };

    // A later linkage's runner refuses with a box.
    LinkageRunEntry refusing;
    refusing.run = [](CCRpc&, LinkageRunContext&) {
        platform::Ui().ShowMessage("The run is not started.", "Error", platform::kMbIconError);
        return 0;
    };
    ASSERT_EQ(RegisterLinkageRun(kLinkageRecipe, refusing), 1);
    HmiSimulator* sim = nullptr;
    line = LineOnPress(sim);
    AddLinkage("Refusing", kLinkageRecipe);
    control = &MakeRun();
    control->RunLinkages();
    UnregisterLinkageRun(kLinkageRecipe);
    app.RemoveLinkage(app.FindLinkageByName("Refusing"));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].timers, 0u);
    EXPECT_EQ(seen[0].checksWhileShown, 0);
    EXPECT_FALSE(control->IsRunning());
    EXPECT_EQ(line->jobs, 0);

    // The trigger server cannot listen: the run is down before the box says it stopped (no
    // linkage was started: the server comes first).
    int holder = -1;
    ASSERT_NO_FATAL_FAILURE(HoldPort(app.GetLocalHostPortNum(), holder));
    seen.clear();
    control->RunLinkages();
    ::close(holder);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(Has(boxUi.Messages().back().text, "cannot listen on port"));
    EXPECT_EQ(seen[0].timers, 0u);
    EXPECT_FALSE(seen[0].running);
    EXPECT_EQ(seen[0].checksWhileShown, 0);
    EXPECT_EQ(line->jobs, 0);
    EXPECT_EQ(line->runs, 1);
    EXPECT_EQ(line->stops, 2);
}

} // namespace
} // namespace runtest

namespace runtest {
namespace {

// A kind with a tick of its own (as the database exchange has) that asks the workbook question
// in its runner.
class OwnTick : public RunFixture {
protected:
    void SetUp() override
    {
        RunFixture::SetUp();
        LinkageRunEntry entry;
        entry.run = [](CCRpc& linkage, LinkageRunContext& context) {
            return context.ConfirmDataDeletion() ? StartLikeALogger(linkage, context) : 0;
        };
        entry.tick = [this](CCRpc& linkage, LinkageRunContext&) {
            ++ownTicks;
            idleDuringTick = linkage.GetEventHandle().IsSet();
            return TickOutcome::kGoOn;
        };
        ASSERT_EQ(RegisterLinkageRun(kLinkageDatabaseEx, entry), 1);
    }
    void TearDown() override
    {
        RunFixture::TearDown();
        UnregisterLinkageRun(kLinkageDatabaseEx);
    }
    int ownTicks = 0;
    bool idleDuringTick = true;
};

TEST_F(OwnTick, TheKindsTickReplacesTheCommonStepsAndItsQuestionsGoThroughRunControl)
{
    hmisim::HmiSimulator& a = StartSim();
    CRunTestLinkage* linkage = AddLinkage("Exchange", kLinkageDatabaseEx);
    AddHmi(*linkage, "Press", a);
    linkage->SetLogLimited(1);
    linkage->SetLogTimes(0);
    CRunControl& control = MakeRun();

    ui.QueueAnswer(platform::kIdNo);
    control.RunLinkages();
    EXPECT_FALSE(control.IsRunning());
    ASSERT_EQ(ui.MessageCount(), 1u);
    EXPECT_EQ(ui.Messages()[0].text, "The data should be deleted, Could you want to continue (y/n) ?");
    EXPECT_EQ(ui.Messages()[0].caption, "Question");
    EXPECT_EQ(ui.Messages()[0].flags, platform::kMbYesNo | platform::kMbIconQuestion | platform::kMbTopmost);
    EXPECT_TRUE(Has(RpcLog(), ", Run DatabaseEx logging ...\r\n"));

    ui.QueueAnswer(platform::kIdYes);
    control.RunLinkages();
    ASSERT_TRUE(control.IsRunning());
    EXPECT_TRUE(timers.IsSet(105));
    EXPECT_EQ(linkage->GetKeepLogin(), 0); // the exchange kind's HMIs are not listed as lost
    for (int i = 0; i < 3; ++i)
        Tick(kLinkageDatabaseEx);
    // No budget spent (LogTimes 0 would have stopped the first common tick), no schedule check.
    EXPECT_TRUE(control.IsRunning());
    EXPECT_EQ(ownTicks, 3);
    EXPECT_EQ(linkage->scheduleChecks, 0);
    EXPECT_FALSE(idleDuringTick);
    EXPECT_TRUE(linkage->GetEventHandle().IsSet());
    control.OnStop();

    // Without a runner for its kind a linkage is refused.
    UnregisterLinkageRun(kLinkageDatabaseEx);
    control.RunLinkages();
    EXPECT_FALSE(control.IsRunning());
    EXPECT_TRUE(Has(RpcLog(), ", No runner for linkage kind 6\r\n"));
    LinkageRunEntry none;
    RegisterLinkageRun(kLinkageDatabaseEx, none);
}

} // namespace
} // namespace runtest

namespace runtest {
namespace {

TEST_F(RunControl, AStopWhileAReconnectIsRegisteringEdgesWaitsForIt)
{
    hmisim::HmiSimulator* sim = nullptr;
    CRunTestLinkage* linkage = LineOnPress(sim);
    linkage->withEdge = true;
    CRunControl& control = MakeRun();
    control.RunLinkages();
    ASSERT_TRUE(control.IsRunning());
    CHmi* hmi = linkage->GetHmi(0);

    // The connection is found lost; 20 s later the tick's keep-alive pass reconnects, and the
    // HMI is slow to answer the edge records: the node is connected, its thread still busy.
    hmi->SetDisconnected(1);
    sim->InjectFault({hmisim::FaultKind::DelayReply, kRpcRisingByName, 300});
    const size_t seen = sim->RequestsFor(kRpcRisingByName).size();
    clock.Advance(20000);
    timers.Fire(101);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (sim->RequestsFor(kRpcRisingByName).size() == seen && std::chrono::steady_clock::now() < deadline)
        sim->WaitForRequests(sim->Requests().size() + 1, 100);
    ASSERT_EQ(sim->RequestsFor(kRpcRisingByName).size(), seen + 1);
    ASSERT_FALSE(hmi->IsDisconnected());

    control.OnStop();
    EXPECT_TRUE(hmi->IsReconnectDone(0));
    EXPECT_FALSE(control.IsServerListening());
    // The release went out on the reconnected connection after the records were answered.
    const auto requests = sim->Requests();
    const int connection = sim->RequestsFor(kRpcRisingByName).back().connection;
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().connection, connection);
    EXPECT_TRUE(requests.back().header.command == kRpcCloseNotice || requests.back().header.command == kRpcEdgeRelease);
}

} // namespace
} // namespace runtest

namespace runtest {
namespace {

// Stop with panels that take requests and never answer: the keep-alive threads are each inside a
// call to their panel, and every close notice goes unanswered. The keep-alives' stop and the
// close share one deadline of 5 s; waiting for each in turn took 5 s and then 5 s more. The test
// clock runs on beside the stop and stands just past 5 s until the stop returns, so one deadline
// ends it there and two in turn make the clock run on to twice that, however busy the machine.
// Every thread is joined and every connection closed.
TEST_F(RunControl, StopWithSilentPanelsEndsUnderOneDeadline)
{
    // The sanitizers' runtimes start helper threads of their own with the first threads.
    {
        HmiSimulator warmUp;
        ASSERT_TRUE(warmUp.Start());
    }
    const int threadsBefore = ThreadCount();
    constexpr int kPanels = 20;
    {
        HmiSimulator& sim = StartSim();
        CRunTestLinkage* linkage = AddLinkage("Line", kLinkageDatabase);
        for (int i = 0; i < kPanels; ++i)
            AddHmi(*linkage, "HMI" + std::to_string(i), sim);
        CRunControl& control = MakeRun();
        control.RunLinkages();
        ASSERT_TRUE(control.IsRunning());

        for (uint32_t command : {kRpcKeepAlive, kRpcEdgeRelease, kRpcCloseNotice})
            sim.SetHandler(command, [](const hmisim::Request&, hmisim::Reply& reply) { reply.send = false; });
        const size_t seen = sim.Requests().size();
        clock.Advance(5001);
        ASSERT_TRUE(sim.WaitForRequests(seen + kPanels, kWaitMs));
        ASSERT_EQ(sim.RequestsFor(kRpcKeepAlive).size(), static_cast<size_t>(kPanels));

        constexpr uint32_t kStepMs = 250;
        platform::Event stopped;
        uint32_t moved = 0;
        std::thread stepper([&] {
            bool held = false;
            while (!stopped.Wait(20)) {
                if (!held && moved > CRunControl::kStopTimeoutMs) {
                    held = true;
                    if (stopped.Wait(2000))
                        break;
                }
                clock.Advance(kStepMs);
                moved += kStepMs;
            }
        });
        control.OnStop();
        stopped.Set();
        stepper.join();
        EXPECT_LT(moved, 2 * CRunControl::kStopTimeoutMs);
        EXPECT_FALSE(control.IsRunning());
        for (int i = 0; i < kPanels; ++i)
            EXPECT_EQ(linkage->GetHmi(i)->GetRpcClient().Handle(), CSocketObject::kNoSocket) << i;
        EXPECT_TRUE(sim.WaitForClosedConnections(kPanels, kWaitMs));
        TearDown();
        sims.clear();
    }
    EXPECT_EQ(ThreadCount(), threadsBefore);
}

} // namespace
} // namespace runtest

namespace runtest {
namespace {

size_t CountOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// A click of the user as the frame hands it to run control: S Stop, R the tray's Run, F the File
// menu's Run, P Pause / Resume (whichever the menu offers), E the end of the session.
void Click(CRunControl& control, char click)
{
    switch (click) {
    case 'S': control.OnStop(); break;
    case 'R': control.OnTrayRun(); break;
    case 'F': control.RunLinkages(); break;
    case 'P': control.OnPause(); break;
    case 'E': control.EndSession(); break;
    default: FAIL() << "no click " << click;
    }
}

// A job that pumps (a transfer between its pieces) lets the user's clicks through. They wait
// until the tick has returned and are then carried out in the order they came: nothing the job
// holds is freed or changed under it, and no click is lost.
TEST_F(RunControl, CommandsClickedWhileATickPumpsWaitForItAndKeepTheirOrder)
{
    HmiSimulator* sim = nullptr;
    CRunTestLinkage* linkage = LineOnPress(sim);
    CRunControl& control = MakeRun();
    const struct {
        const char* clicks;
        bool jobPauses; // the job pauses the run before it pumps, as the workbook's tick does
        // Once the tick has returned:
        bool running, paused;
        int stops, runs, pauses, resumes; // added
        size_t stopLines;                 // "Logging Stop" lines added
    } cases[] = {
        {"SR", false, true, false, 1, 1, 0, 0, 1},
        {"SF", false, true, false, 1, 1, 0, 0, 1},
        {"RS", false, false, false, 1, 0, 0, 0, 1},
        {"SS", false, false, false, 1, 0, 0, 0, 1}, // a second click while the first waits
        {"SRS", false, false, false, 2, 1, 0, 0, 2},
        {"PS", false, false, false, 1, 0, 1, 0, 1},
        {"PP", false, false, true, 0, 0, 1, 0, 0}, // both clicks were on "Pause"
        {"P", true, true, false, 0, 0, 1, 1, 0},   // "Resume" of the job's own pause
        {"PS", true, false, false, 1, 0, 1, 1, 1},
        {"E", false, false, false, 1, 0, 0, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.clicks) + (c.jobPauses ? " after the job's own pause" : ""));
        if (!control.IsRunning()) {
            control.OnStop();
            control.RunLinkages();
        }
        ASSERT_TRUE(control.IsRunning());
        const int stops = linkage->stops, runs = linkage->runs, pauses = linkage->pauses;
        const int resumes = linkage->resumes, jobs = linkage->jobs;
        const size_t stopLines = CountOf(RpcLog(), ", Logging Stop\r\n");
        bool pumped = false;
        linkage->onJob = [&](CRunTestLinkage& self, LinkageRunContext& context) {
            if (c.jobPauses)
                context.PauseRun();
            const bool running = control.IsRunning(), paused = control.IsPaused(), timer = timers.IsSet(101);
            const uint16_t* words = self.GetWordBuffer();
            const size_t count = self.GetWordBufferSize();
            ui.AtNextPump([&] {
                for (const char* click = c.clicks; *click; ++click)
                    Click(control, *click);
            });
            platform::Ui().PumpMessages();
            pumped = true;
            // The job goes on with what it holds, as a transfer goes on with its next piece.
            EXPECT_EQ(std::vector<uint16_t>(words, words + count), self.lastValues);
            EXPECT_EQ(self.GetWordBuffer(), words);
            EXPECT_EQ(control.IsRunning(), running);
            EXPECT_EQ(control.IsPaused(), paused);
            EXPECT_EQ(timers.IsSet(101), timer);
            EXPECT_EQ(self.stops, stops);
            EXPECT_TRUE(control.IsServerListening());
            return TickOutcome::kGoOn;
        };
        for (int i = 0; i < 3 && linkage->jobs == jobs; ++i)
            Tick(kLinkageDatabase);
        linkage->onJob = nullptr;
        ASSERT_TRUE(pumped);
        EXPECT_EQ(control.IsRunning(), c.running);
        EXPECT_EQ(control.IsPaused(), c.paused);
        EXPECT_EQ(timers.IsSet(101), c.running);
        EXPECT_EQ(control.IsServerListening(), c.running || c.paused);
        EXPECT_EQ(linkage->stops - stops, c.stops);
        EXPECT_EQ(linkage->runs - runs, c.runs);
        EXPECT_EQ(linkage->pauses - pauses, c.pauses);
        EXPECT_EQ(linkage->resumes - resumes, c.resumes);
        EXPECT_EQ(CountOf(RpcLog(), ", Logging Stop\r\n") - stopLines, c.stopLines);
        EXPECT_TRUE(linkage->GetEventHandle().IsSet());
    }
    // A run started afterwards reads and writes as before.
    control.RunLinkages();
    ASSERT_TRUE(control.IsRunning());
    const int jobs = linkage->jobs;
    for (int i = 0; i < 3 && linkage->jobs == jobs; ++i)
        Tick(kLinkageDatabase);
    EXPECT_EQ(linkage->jobs, jobs + 1);
    EXPECT_TRUE(ui.Messages().empty());
}

// Ticks of different linkages nest when one pumps. A stop that the inner tick asks for waits until
// the outer one has returned, and the inner tick goes no further than its request.
TEST_F(RunControl, AStopAskedForByATickInsideAnotherTicksPumpWaitsForTheOuterTick)
{
    HmiSimulator& a = StartSim();
    CRunTestLinkage* outer = AddLinkage("Recipes", kLinkageExcel);
    AddHmi(*outer, "Press", a);
    CRunTestLinkage* inner = AddLinkage("Line", kLinkageDatabase);
    AddHmi(*inner, "Mixer", a);
    LinkageRunEntry entry = *FindLinkageRun(kLinkageDatabase);
    bool saveFails = false;
    entry.beforeSchedule = [&](CCRpc&, LinkageRunContext& context) {
        if (saveFails)
            context.StopRun(); // as a failed automatic save does
    };
    UnregisterLinkageRun(kLinkageDatabase);
    ASSERT_EQ(RegisterLinkageRun(kLinkageDatabase, entry), 1);
    CRunControl& control = MakeRun();

    const struct {
        const char* name;
        bool budget; // else the step before the schedule check
    } cases[] = {{"its budget is spent", true}, {"a failed save", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        inner->SetLogLimited(c.budget ? 1 : 0);
        inner->SetLogTimes(0);
        saveFails = !c.budget;
        control.RunLinkages();
        ASSERT_TRUE(control.IsRunning());
        const int outerStops = outer->stops, innerStops = inner->stops, jobs = outer->jobs;
        const int innerChecks = inner->scheduleChecks;
        const size_t stopLines = CountOf(RpcLog(), ", Logging Stop\r\n");
        outer->onJob = [&](CRunTestLinkage& self, LinkageRunContext&) {
            const uint16_t* words = self.GetWordBuffer();
            const size_t count = self.GetWordBufferSize();
            ui.AtNextPump([&] { timers.Fire(101); });
            platform::Ui().PumpMessages();
            EXPECT_EQ(inner->scheduleChecks, innerChecks);
            EXPECT_TRUE(control.IsRunning());
            EXPECT_TRUE(timers.IsSet(100));
            EXPECT_EQ(self.stops, outerStops);
            EXPECT_EQ(std::vector<uint16_t>(words, words + count), self.lastValues);
            return TickOutcome::kGoOn;
        };
        for (int i = 0; i < 3 && outer->jobs == jobs; ++i)
            Tick(kLinkageExcel);
        outer->onJob = nullptr;
        ASSERT_EQ(outer->jobs, jobs + 1);
        EXPECT_FALSE(control.IsRunning());
        EXPECT_EQ(timers.Count(), 0u);
        EXPECT_EQ(outer->stops, outerStops + 1);
        EXPECT_EQ(inner->stops, innerStops + 1);
        EXPECT_EQ(CountOf(RpcLog(), ", Logging Stop\r\n") - stopLines, 1u);
        EXPECT_TRUE(inner->GetEventHandle().IsSet());
        EXPECT_TRUE(outer->GetEventHandle().IsSet());
    }
}

} // namespace
} // namespace runtest
