// Time synchronisation at Run and on timer 300: from the PC's clock or from one HMI's, which
// also sets the PC clock through the injected setter (the machine's clock is never touched).
#include <cerrno>
#include <functional>

#include "tests/run/run_fixture.h"

namespace runtest {
namespace {

using hmisim::HmiSimulator;

// Sets up time synchronisation on top of the run fixture and judges it from outside: by the clock
// requests each simulator received and by the times the recording setter kept.
class TimeSync : public RunFixture {
protected:
    // The clock records that were sent to the simulator (command 30 with parameter 1 = 1).
    static std::vector<platform::SystemTime> SetsOn(const HmiSimulator& sim)
    {
        std::vector<platform::SystemTime> out;
        for (const auto& request : sim.RequestsFor(kRpcClock)) {
            platform::SystemTime t;
            // A set whose payload does not decode is left out, so a malformed record shows up as a
            // missing one in the tests' counts.
            if (request.header.param1 == 1 && DecodeClockRecord(request.payload, &t))
                out.push_back(t);
        }
        return out;
    }
    // Clock requests with parameter 1 = 0 are the reads; they share the command with the sets, so
    // the parameter alone tells them apart.
    static size_t ReadsOn(const HmiSimulator& sim)
    {
        size_t n = 0;
        for (const auto& request : sim.RequestsFor(kRpcClock))
            n += request.header.param1 == 0 ? 1 : 0;
        return n;
    }
    // Compares down to the second and includes the day of the week. Milliseconds are ignored here;
    // the HMI source test checks them on their own.
    static bool SameTime(const platform::SystemTime& a, const platform::SystemTime& b)
    {
        return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDay == b.wDay && a.wHour == b.wHour &&
               a.wMinute == b.wMinute && a.wSecond == b.wSecond && a.wDayOfWeek == b.wDayOfWeek;
    }
    // `timing` is a bit set: 1 synchronises at Run, 2 starts the timer, 3 does both. The default
    // names select the PC's clock as the source. Call it before RunLinkages.
    void Enable(int timing, const std::string& linkage = "Telvium", const std::string& hmi = "PC")
    {
        app.Options().NeedSynchro = 1;
        app.Options().SyncTiming = timing;
        app.SetSyncFromRpc(linkage);
        app.SetSyncFromHMI(hmi);
    }
};

TEST_F(TimeSync, FromThePcEveryHmiOfTheActiveLinkagesGetsThePcTime)
{
    HmiSimulator& a = StartSim();
    HmiSimulator& b = StartSim();
    CRunTestLinkage* line = AddLinkage("Line", kLinkageDatabase);
    AddHmi(*line, "Press", a);
    CRunTestLinkage* pack = AddLinkage("Pack", kLinkageExcel);
    AddHmi(*pack, "Press", a); // the same HMI in two linkages is sent the time twice
    AddHmi(*pack, "Mixer", b);
    // The last argument makes this linkage inactive, so its HMI must see no clock request at all,
    // not even a read.
    CRunTestLinkage* idle = AddLinkage("Idle", kLinkageRecipe, 0);
    HmiSimulator& c = StartSim();
    AddHmi(*idle, "Oven", c);
    Enable(3);
    // The arguments are days, hours and minutes: 0, 0, 1 gives the 60000 ms expected of the timer
    // below.
    app.SetSyncTime(0, 0, 1);
    CRunControl& control = MakeRun();

    control.RunLinkages();
    ASSERT_TRUE(control.IsRunning());
    const platform::SystemTime now = platform::LocalTime();
    // Sizes are asserted before any element is indexed, because an empty vector has no [0] to
    // read.
    ASSERT_EQ(SetsOn(a).size(), 2u);
    ASSERT_EQ(SetsOn(b).size(), 1u);
    EXPECT_TRUE(SameTime(SetsOn(a)[0], now));
    EXPECT_TRUE(SameTime(SetsOn(b)[0], now));
    EXPECT_TRUE(c.RequestsFor(kRpcClock).empty());
    // With the PC as the source its own clock must not be written.
    EXPECT_TRUE(setter.times.empty());
    EXPECT_EQ(timers.Period(CRunControl::kSyncTimerId), 60000u);

    // Timer 300 sends the time again, also while paused; Stop kills it.
    clock.Advance(60000);
    ASSERT_TRUE(timers.Fire(CRunControl::kSyncTimerId));
    ASSERT_EQ(SetsOn(b).size(), 2u);
    // Only the minute field is compared, without a carry, so the test clock has to start before
    // minute 59.
    EXPECT_EQ(SetsOn(b)[1].wMinute, now.wMinute + 1);
    control.OnPause();
    EXPECT_TRUE(timers.IsSet(CRunControl::kSyncTimerId));
    control.OnStop();
    EXPECT_FALSE(timers.IsSet(CRunControl::kSyncTimerId));
}

TEST_F(TimeSync, FromAnHmiTheSourceIsNotSentItsOwnTimeAndThePcClockIsSet)
{
    HmiSimulator& source = StartSim();
    HmiSimulator& other = StartSim();
    HmiSimulator& namesake = StartSim();
    CRunTestLinkage* line = AddLinkage("Line", kLinkageDatabase);
    AddHmi(*line, "Src", source);
    AddHmi(*line, "Other", other);
    CRunTestLinkage* pack = AddLinkage("Pack", kLinkageExcel);
    AddHmi(*pack, "Src", namesake); // same name, another linkage: it is sent the time
    const platform::SystemTime hmiTime = platform::MakeTime(2027, 3, 4, 5, 6, 7);
    source.SetClock(hmiTime);
    Enable(1, "Line", "Src");
    CRunControl& control = MakeRun();

    control.RunLinkages();
    ASSERT_TRUE(control.IsRunning());
    // Read once before the linkages start and again by the pass that follows them.
    EXPECT_EQ(ReadsOn(source), 2u);
    EXPECT_TRUE(SetsOn(source).empty());
    ASSERT_EQ(SetsOn(other).size(), 1u);
    ASSERT_EQ(SetsOn(namesake).size(), 1u);
    EXPECT_TRUE(SameTime(SetsOn(other)[0], hmiTime));
    EXPECT_TRUE(SameTime(SetsOn(namesake)[0], hmiTime));
    // Two reads of the source lead to just one setting of the PC clock.
    ASSERT_EQ(setter.times.size(), 1u);
    EXPECT_TRUE(SameTime(setter.times[0], hmiTime));
    EXPECT_EQ(setter.times[0].wMilliseconds, 0);
    // Timing 1 lacks the timer bit, so nothing repeats after Run.
    EXPECT_FALSE(timers.IsSet(CRunControl::kSyncTimerId));
    control.OnStop();

    // A clock that may not be set is logged.
    setter.result = EPERM;
    // The setter still records the time but now returns EPERM; that error number supplies the text
    // at the end of the logged line.
    control.RunLinkages();
    EXPECT_TRUE(Has(RpcLog(), ", Setting the PC clock failed: Operation not permitted\r\n"));
    control.OnStop();
}

// A pass whose source gives no whole clock record must not send the one read before: hours old
// by then, it would set every clock back.
TEST_F(TimeSync, APassWhoseSourceReadFailsSendsNothingAndLeavesThePcClock)
{
    HmiSimulator& source = StartSim();
    HmiSimulator& other = StartSim();
    CRunTestLinkage* line = AddLinkage("Line", kLinkageDatabase);
    AddHmi(*line, "Src", source);
    AddHmi(*line, "Other", other);
    source.SetClock(platform::MakeTime(2027, 3, 4, 5, 6, 7));
    Enable(2, "Line", "Src");
    app.SetSyncTime(0, 1, 0);
    CRunControl& control = MakeRun();

    // Each case spoils the source's next clock read in its own way. A refusal and a lost
    // connection are logged alike, while a short record is logged with its length, here 6 bytes.
    const struct {
        const char* name;
        std::function<void()> spoil;
        const char* logged;
    } cases[] = {
        {"answered without a clock", [&] { source.InjectFault({hmisim::FaultKind::RefuseAddress, kRpcClock}); },
         "HMI[Src] did not answer the clock read"},
        {"the connection lost in the reply", [&] { source.InjectFault({hmisim::FaultKind::CloseMidReply, kRpcClock}); },
         "HMI[Src] did not answer the clock read"},
        {"a clock record cut short", // last: the handler stays
         [&] { source.SetHandler(kRpcClock, [](const hmisim::Request&, hmisim::Reply& reply) { reply.payload.assign(6, 1); }); },
         "HMI[Src] answered the clock read with 6 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        control.RunLinkages();
        ASSERT_TRUE(control.IsRunning());
        ASSERT_TRUE(timers.Fire(CRunControl::kSyncTimerId)); // a good pass first
        // The simulators and the setter outlive the loop, so their counts add up over the cases.
        // The baseline is taken after the good pass, and the failed pass must leave both counts
        // unchanged.
        const size_t sent = SetsOn(other).size();
        const size_t set = setter.times.size();
        ASSERT_GT(sent, 0u);
        ASSERT_GT(set, 0u);

        c.spoil();
        // Remembering the log's length lets the check below see only what the failed pass wrote.
        const size_t logged = RpcLog().size();
        // The timer is fired by hand and does not need this; moving the clock an hour makes the
        // time from the good pass stale.
        clock.Advance(3600000);
        ASSERT_TRUE(timers.Fire(CRunControl::kSyncTimerId));
        EXPECT_EQ(SetsOn(other).size(), sent);
        EXPECT_EQ(setter.times.size(), set);
        // One line says why.
        const std::string added = RpcLog().substr(logged);
        EXPECT_EQ(std::count(added.begin(), added.end(), '\n'), 1) << added;
        EXPECT_TRUE(Has(added, std::string(", Clock synchronisation skipped: ") + c.logged + "\r\n")) << added;
        control.OnStop();
    }
}

TEST_F(TimeSync, NothingIsSentWhenOffOrWhenTheSourceWasNeverRead)
{
    // LineOnPress fills the pointer, so the reference may be bound only after that call.
    HmiSimulator* sim = nullptr;
    LineOnPress(sim);
    HmiSimulator& a = *sim;
    CRunControl& control = MakeRun();

    const struct {
        const char* name;
        int need;
        int timing;
        const char* linkage;
        const char* hmi;
    } cases[] = {
        {"off, even with both bits", 0, 3, "Telvium", "PC"},
        {"a source linkage that does not exist", 1, 1, "Nope", "Press"},
        {"a source HMI that does not exist", 1, 1, "Line", "Nope"},
        {"need set to another value than 1", 2, 3, "Telvium", "PC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Enable(c.timing, c.linkage, c.hmi);
        // Must follow Enable, which sets NeedSynchro to 1 and would overwrite the case's value.
        app.Options().NeedSynchro = c.need;
        control.RunLinkages();
        ASSERT_TRUE(control.IsRunning());
        EXPECT_TRUE(SetsOn(a).empty());
        EXPECT_TRUE(setter.times.empty());
        EXPECT_FALSE(timers.IsSet(CRunControl::kSyncTimerId));
        // Fire returns false without doing anything when the timer is not set, so the direct call
        // after it makes sure a pass is really tried.
        timers.Fire(CRunControl::kSyncTimerId);
        control.SynchronizeClocks();
        EXPECT_TRUE(SetsOn(a).empty());
        control.OnStop();
    }

    // Periods that no timer can have: 0, and one past 32 bits (25 days).
    for (int day : {0, 25}) {
        SCOPED_TRACE(day);
        // Restores NeedSynchro to 1 after the last case left it at 2, with the PC as source, so
        // the period is the only thing left to keep the timer from starting.
        Enable(2);
        app.SetSyncTime(day, 0, 0);
        control.RunLinkages();
        EXPECT_FALSE(timers.IsSet(CRunControl::kSyncTimerId));
        control.OnStop();
    }
    // 25 days are 25 * 86400000 = 2160000000 ms, above 2147483647, the largest signed 32-bit
    // value.
    EXPECT_TRUE(Has(RpcLog(), ", Clock synchronisation period of 2160000000 ms starts no timer\r\n"));
    // 24 * 86400000 + 20 * 3600000 + 31 * 60000 = 2147460000, which is 23647 below that value; one
    // more minute would pass it.
    app.SetSyncTime(24, 20, 31); // 2147460000 ms still fits
    control.RunLinkages();
    EXPECT_EQ(timers.Period(CRunControl::kSyncTimerId), 2147460000u);
    control.OnStop();
}

} // namespace
} // namespace runtest
