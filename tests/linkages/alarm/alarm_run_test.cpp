// A project holding an alarm linkage opens, runs through run control against a simulated HMI
// (its read cells prepared, the trigger server up, no firmware question, no timer) and stops,
// and saves again.
#include "linkages/alarm/ad_rpc.h"
#include "linkage/project_container.h"
#include "tests/run/run_fixture.h"

namespace runtest {
namespace {

class AlarmRun : public RunFixture {
protected:
    void SetUp() override
    {
        RunFixture::SetUp();
        RegisterAlarmLinkageKind();
        ASSERT_NE(FindLinkageRun(kLinkageAlarm), nullptr);
    }
};

TEST_F(AlarmRun, ProjectWithOnlyAnAlarmLinkageOpensRunsStopsAndSaves)
{
    hmisim::HmiSimulator& sim = StartSim();
    // A firmware check would refuse this HMI with a message: the alarm kind asks for none.
    sim.SetFirmware(0, 0);
    ASSERT_EQ(app.Project().OpenProject(std::filesystem::path(TELVIUM_FIXTURE_DIR) / "project_alarm.tdx"), 1);
    ASSERT_EQ(app.GetLinkageCount(), 1);
    auto& alarm = dynamic_cast<CADRpc&>(*app.GetLinkage(0));
    ASSERT_EQ(alarm.GetActiveFlag(), 1);
    alarm.SetLogTimes(9);
    CHmi* press = alarm.FindHmi("Press");
    ASSERT_NE(press, nullptr);
    press->SetPort(sim.Port());
    press->SetPassword(kPassword);
    // The fixture's other HMIs stay out of the run.
    alarm.FindHmi("Mixer")->SetEnableConnect(0);

    CRunControl& control = MakeRun();
    control.RunLinkages();
    EXPECT_TRUE(control.IsRunning());
    EXPECT_TRUE(control.IsServerListening());
    EXPECT_TRUE(ServerAccepts());
    // No timer of the kind; the fixture's project asks for periodic clock synchronisation.
    EXPECT_FALSE(timers.IsSet(CRunControl::TimerIdOf(kLinkageAlarm)));
    EXPECT_TRUE(timers.IsSet(CRunControl::kSyncTimerId));
    EXPECT_EQ(timers.Count(), 1u);
    EXPECT_EQ(ui.MessageCount(), 0u);
    EXPECT_TRUE(sim.RequestsFor(kRpcFirmware).empty());
    // The log conditions became read cells: the level bit on Press, the word on Mixer.
    ASSERT_EQ(press->GetConditionItemCount(), 1);
    EXPECT_EQ(press->GetConditionItem(0)->conditionKind, kConditionLevel);
    EXPECT_EQ(alarm.FindHmi("Mixer")->GetConditionItemCount(), 1);
    EXPECT_EQ(alarm.GetWordBufferSize(), 2u);
    EXPECT_TRUE(sim.Edges().Registrations().empty());
    const LinkageRunState* state = control.FindRunState(alarm);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->budget, 9);
    EXPECT_TRUE(Has(RpcLog(), "Run Alarm detect ..."));
    // Its timer, if one were fired, does nothing.
    control.LinkageTimerProc(CRunControl::TimerIdOf(kLinkageAlarm));

    // Pause and Resume: the resumed run sets the kind's timer, whose ticks do nothing.
    control.OnPause();
    EXPECT_TRUE(control.IsPaused());
    control.OnPause();
    EXPECT_TRUE(control.IsRunning());
    EXPECT_TRUE(timers.Fire(CRunControl::TimerIdOf(kLinkageAlarm)));

    control.OnStop();
    EXPECT_FALSE(control.IsRunning());
    EXPECT_FALSE(control.IsServerListening());
    EXPECT_FALSE(ServerAccepts());
    EXPECT_EQ(timers.Count(), 0u);
    EXPECT_TRUE(Has(RpcLog(), "Logging Stop"));
    EXPECT_EQ(ui.MessageCount(), 0u);

    // Saved after the run and opened again, the linkage is as it was.
    testsupport::TempDir dir;
    ASSERT_EQ(app.Project().SaveProject(dir / "after.tdx", true), 1);
    CProject again;
    ASSERT_EQ(again.OpenProject(dir / "after.tdx"), 1);
    auto& reread = dynamic_cast<CADRpc&>(*again.GetLinkage(0));
    EXPECT_EQ(reread.GetHmi(0)->GetPort(), sim.Port());
    ASSERT_EQ(reread.GetAlarmsetCount(), 3);
    EXPECT_EQ(reread.GetAlarmset(0)->GetStatementCount(), 2);
    EXPECT_EQ(reread.GetLogCondCount(), 2);
}

} // namespace
} // namespace runtest
