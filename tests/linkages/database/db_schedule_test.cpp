// The schedule of the database-logging tables on the test clock: when a periodic table falls
// due, how its anchor keeps the phase, and how a fired trigger marks its table.
#include <gtest/gtest.h>

#include "linkages/database/db_rpc.h"
#include "platform/clock.h"

namespace {

struct Schedule : ::testing::Test {
    CTableset* Add(int scanTime, int method = kTrgPeriodic)
    {
        auto table = std::make_unique<CTableset>();
        table->SetTableName(std::string(1, 'T').append(std::to_string(link.GetTablesetCount())));
        table->SetScanTime(scanTime);
        table->SetTrgMethod(method);
        return link.AddTableset(std::move(table));
    }
    // Ticks every 100 ms until the table falls due; the milliseconds that took.
    int MsUntilDue(CTableset& table, int limit = 20000)
    {
        for (int ms = 0; ms <= limit; ms += 100) {
            link.CheckSchedule();
            if (table.IsSignalled())
                return ms;
            clock.Advance(100);
        }
        return -1;
    }

    platform::FakeClock clock{1000, platform::MakeTime(2026, 12, 9, 9, 16, 45)};
    platform::ScopedClock scoped{clock};
    CDBRpc link;
};

TEST_F(Schedule, PeriodicTablesFallDueOnTheirPhase)
{
    CTableset* table = Add(5000);
    link.RestartTimers();
    const std::time_t start = table->LastStamp;
    EXPECT_EQ(MsUntilDue(*table), 5000);
    EXPECT_EQ(table->LastStamp, start + 5);
    EXPECT_EQ(table->RecordTime, table->LastStamp);
    EXPECT_EQ(table->Mode, kTrgPeriodic);
    link.ResetTrigger(table->GetTableName());
    EXPECT_FALSE(table->IsSignalled());

    // A late tick (6 s after the anchor) keeps the phase: the anchor goes to now - 1 s.
    clock.Advance(6000);
    link.CheckSchedule();
    EXPECT_TRUE(table->IsSignalled());
    EXPECT_EQ(table->LastStamp, start + 10);
    link.ResetTrigger(table->GetTableName());
    EXPECT_EQ(MsUntilDue(*table), 4000);
}

TEST_F(Schedule, ShortAndBrokenScanTimes)
{
    // The anchor has whole seconds: 500 ms falls due once a second.
    CTableset* fast = Add(500);
    // A scan time that is no period at all must not stop the schedule.
    CTableset* zero = Add(0);
    link.RestartTimers();
    EXPECT_EQ(MsUntilDue(*fast), 1000);
    link.ResetTrigger(fast->GetTableName());
    EXPECT_EQ(MsUntilDue(*fast), 1000);
    EXPECT_TRUE(zero->IsSignalled());
    EXPECT_EQ(link.IsScheduleNear(), 0); // below 1000 ms never near
}

TEST_F(Schedule, StartSignalsPeriodicTablesAndTriggersMarkTheirOwn)
{
    CTableset* periodic = Add(5000);
    CTableset* triggered = Add(5000, kTrgTrigger);
    auto hmi = std::make_unique<CHmi>();
    hmi->SetName("Press");
    CHmi* press = link.AddHmi(std::move(hmi));
    auto cell = std::make_unique<tagXCell>();
    cell->name = triggered->GetTableName();
    cell->conditionKind = kConditionRising;
    cell->condition = std::make_unique<ConditionRecord>();
    cell->condition->setFlag = 0;
    tagXCell* edge = press->AddItem(std::move(cell));

    link.SignalPeriodicTables();
    link.RestartTimers();
    EXPECT_TRUE(periodic->IsSignalled());
    EXPECT_FALSE(triggered->IsSignalled());
    EXPECT_EQ(periodic->FirstRecord, 1);

    MarkTrigger(*edge);
    link.CheckSchedule();
    EXPECT_TRUE(triggered->IsSignalled());
    EXPECT_EQ(triggered->Mode, kTrgTrigger);
    link.ResetTrigger(triggered->GetTableName());
    EXPECT_FALSE(triggered->IsSignalled());
    EXPECT_EQ(link.IsTriggerSet(triggered->GetTableName()), 0);
    // A periodic table is untouched by another table's reset.
    EXPECT_TRUE(periodic->IsSignalled());
}

} // namespace
