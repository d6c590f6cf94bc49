// One project of two linkages from Run through many ticks to Stop against two simulated HMIs,
// with an edge trigger on one of them, leaving no thread, socket or timer behind.
#include "tests/run/run_fixture.h"

namespace runtest {
namespace {

using hmisim::HmiSimulator;

class RunEndToEnd : public RunFixture {};

AddressRecord RecordOf(const tagXCell& item)
{
    return MakeAddressRecord(std::span<const uint8_t>(item.packet.data(), kAddressRecordSize));
}

TEST_F(RunEndToEnd, RunFiftyTicksWithATriggerThenStopLeavesNothingBehind)
{
    // The sanitizers' runtimes start helper threads of their own with the first threads.
    {
        HmiSimulator warmUp;
        ASSERT_TRUE(warmUp.Start());
    }
    const int threadsBefore = ThreadCount();
    const int descriptorsBefore = DescriptorCount();
    {
        HmiSimulator& press = StartSim();
        HmiSimulator& mixer = StartSim();
        CRunTestLinkage* linkage = AddLinkage("Line", kLinkageDatabase);
        CHmi* first = AddHmi(*linkage, "Press", press);
        CHmi* second = AddHmi(*linkage, "Mixer", mixer);
        linkage->withEdge = true;
        // A second linkage with an edge of its own on the other HMI: the trigger is not its.
        CRunTestLinkage* pack = AddLinkage("Pack", kLinkageExcel);
        AddHmi(*pack, "Mixer", mixer);
        pack->withEdge = true;
        CRunControl& control = MakeRun();

        control.RunLinkages();
        ASSERT_TRUE(control.IsRunning());
        // The edge was registered with the first HMI, naming our server's port.
        const auto registered = press.Edges().Registrations();
        ASSERT_EQ(registered.size(), 1u);
        EXPECT_EQ(registered[0].pcPort, app.GetLocalHostPortNum());
        ASSERT_EQ(mixer.Edges().Registrations().size(), 1u);
        EXPECT_EQ(mixer.Edges().Registrations()[0].token, pack->GetHmi(0)->GetConditionItem(0)->token);
        tagXCell* edge = first->GetConditionItem(0);
        ASSERT_NE(edge, nullptr);

        const int ticks = 60;
        int jobsBeforeTrigger = 0;
        for (int tick = 1; tick <= ticks; ++tick) {
            // Each HMI's word changes as the run goes on.
            const uint8_t value[2] = {static_cast<uint8_t>(tick), 0x10};
            for (auto [sim, hmi] : {std::pair{&press, first}, std::pair{&mixer, second}}) {
                std::string text = "$100", record;
                uint8_t kind = 0;
                ASSERT_GT(hmi->GetAddrData(text, 0, 1, 1, record, kind, 0), 0);
                sim->Memory().Write(
                    MakeAddressRecord(std::span(reinterpret_cast<const uint8_t*>(record.data()), record.size())),
                    value);
            }
            if (tick == 30) {
                // The bit rises on the HMI, which tells our server at once.
                jobsBeforeTrigger = linkage->jobs;
                EXPECT_EQ(linkage->triggeredJobs, 0);
                press.Memory().WriteBits(RecordOf(*edge), std::vector<uint8_t>{1});
                ASSERT_TRUE(press.Edges().WaitForTriggers(1, kWaitMs));
                EXPECT_GE(press.Edges().Triggers()[0].result, 0); // answered
                EXPECT_TRUE(linkage->IsTriggerSet(CRunTestLinkage::kTriggerName));
            }
            Tick(kLinkageDatabase);
            Tick(kLinkageExcel);
            clock.Advance(100);
            if (tick == 32) {
                // The next tick's schedule check took the mark; the job after the reads ran it.
                EXPECT_EQ(linkage->triggeredJobs, 1);
                EXPECT_FALSE(linkage->IsTriggerSet(CRunTestLinkage::kTriggerName));
            }
        }
        EXPECT_TRUE(control.IsRunning());
        EXPECT_EQ(linkage->scheduleChecks, ticks);
        // Reads start in one tick and are reaped with the job in the next, or in the same tick
        // when they were quick enough.
        EXPECT_GE(linkage->jobs, ticks / 2);
        EXPECT_LE(linkage->jobs, ticks);
        EXPECT_GT(linkage->jobs, jobsBeforeTrigger);
        EXPECT_EQ(linkage->triggeredJobs, 1);
        EXPECT_EQ(pack->scheduleChecks, ticks);
        EXPECT_GE(pack->jobs, ticks / 2);
        EXPECT_EQ(pack->triggeredJobs, 0);
        ASSERT_EQ(linkage->lastValues.size(), 3u);
        for (int i : {0, 1}) {
            EXPECT_EQ(linkage->lastValues[static_cast<size_t>(i)] & 0xFF00, 0x1000);
            EXPECT_GE(linkage->lastValues[static_cast<size_t>(i)] & 0xFF, ticks - 2);
        }
        EXPECT_GE(press.RequestsFor(kRpcReadBlock).size(), static_cast<size_t>(ticks / 2));
        const std::string triggers = TriggerLog();
        EXPECT_TRUE(Has(triggers, ", Receive Trigger (CommandHanlder) from 127.0.0.1\n\r\n"));
        EXPECT_TRUE(Has(triggers, ", [Press][Trig] Receive Trigger (ReceiveEdgeCondition)\n\r\n"));

        control.OnStop();
        EXPECT_FALSE(control.IsRunning());
        EXPECT_EQ(timers.Count(), 0u);
        EXPECT_FALSE(control.IsServerListening());
        EXPECT_FALSE(ServerAccepts());
        EXPECT_EQ(press.RequestsFor(kRpcEdgeRelease).size(), 1u);
        EXPECT_EQ(press.RequestsFor(kRpcCloseNotice).size(), 1u);
        EXPECT_EQ(mixer.RequestsFor(kRpcEdgeRelease).size(), 2u); // one connection per linkage
        EXPECT_EQ(mixer.RequestsFor(kRpcCloseNotice).size(), 2u);
        TearDown();
        sims.clear();
    }
    // Run control, the HMIs and the simulators are gone: every thread and descriptor with them.
    EXPECT_EQ(ThreadCount(), threadsBefore);
    EXPECT_EQ(DescriptorCount(), descriptorsBefore);
}

} // namespace
} // namespace runtest
