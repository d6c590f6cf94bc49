// The schedule's rules, checked after every step of many random runs and of the timings that
// broke them before (schedule_model.h says which rules).
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

#include "tests/linkage/schedule_model.h"

namespace {

using schedmodel::Model;
using schedmodel::Setup;
using Answer = Model::Answer;

struct Broken : std::runtime_error {
    using std::runtime_error::runtime_error;
};

Model::Fail Throw()
{
    return [](const std::string& what) { throw Broken(what); };
}

// Answers the panels' reads, then ticks: a healthy panel read on time.
void Healthy(Model& model)
{
    model.AnswerRead(0, Answer::kWhole);
    model.AnswerRead(1, Answer::kWhole);
    model.Tick();
}

// Regular ticks every 250 ms for `ms`, the press answering at once and the oven as `oven` says.
void RunFor(Model& model, int ms, const std::function<void(Model&)>& oven = {})
{
    for (int t = 0; t < ms; t += 250) {
        model.Advance(250);
        model.AnswerRead(0, Answer::kWhole);
        if (oven)
            oven(model);
        else
            model.AnswerRead(1, Answer::kWhole);
        model.Tick();
    }
}

TEST(ScheduleProperties, RandomRunsKeepEveryRule)
{
    std::mt19937 random(72);
    for (int run = 0; run < 400; ++run) {
        std::vector<uint8_t> input(4 + 2 * 150);
        for (uint8_t& byte : input)
            byte = static_cast<uint8_t>(random());
        // Most steps move time a little: long runs of ticks, as a running program has them.
        for (size_t i = 5; i < input.size(); i += 2)
            if (random() % 3 != 0)
                input[i] = static_cast<uint8_t>(input[i] % 16);
        try {
            Model model(schedmodel::SetupOf(input), Throw());
            schedmodel::Play(model, input);
        } catch (const Broken& broken) {
            std::string bytes;
            for (uint8_t byte : input)
                bytes += std::to_string(byte) + ",";
            FAIL() << "run " << run << ": " << broken.what() << "\n  input: " << bytes;
        }
    }
}

// A tick several periods late, also the run's first tick: each period between is counted, none
// folded into another.
TEST(ScheduleProperties, ATickPeriodsLateFoldsNoPeriod)
{
    for (const bool first : {false, true})
        for (const int lateMs : {2000, 4340, 7400, 12000}) {
            SCOPED_TRACE(testing::Message() << lateMs << (first ? " first tick" : ""));
            Model model({.pressOnlyScanMs = 2000, .bothScanMs = 1000, .bothOnEdge = false}, Throw());
            EXPECT_NO_THROW({
                if (!first)
                    RunFor(model, 6000);
                model.Advance(static_cast<uint32_t>(lateMs));
                Healthy(model);
                RunFor(model, 6000);
                model.Stop();
            });
        }
}

// Replies `replyMs` apart: the oven answers a read in two blocks, each that long after the last.
std::function<void(Model&)> SlowOven(int replyMs)
{
    auto since = std::make_shared<int>(0);
    auto firstBlock = std::make_shared<bool>(false);
    auto read = std::make_shared<uint32_t>(0);
    return [=](Model& m) {
        // A read that ended, or the next one started in the tick that had its answer: its time
        // starts again.
        if (!m.Oven().IsCacheReading() || m.Oven().GetCacheReadNumber() != *read) {
            *since = 0;
            *firstBlock = false;
            *read = m.Oven().GetCacheReadNumber();
            if (!m.Oven().IsCacheReading())
                return;
        }
        *since += 250;
        if (!*firstBlock && *since >= replyMs) {
            m.AnswerRead(1, Answer::kFirstBlock);
            *firstBlock = true;
        } else if (*firstBlock && *since >= 2 * replyMs) {
            m.AnswerRead(1, Answer::kSecondBlock);
        }
    };
}

// A panel that answers every read, only slowly (two blocks): its rows, also those of a job it
// shares with a healthy panel, hold its own reads; what it cannot serve is counted and told as
// too slow, never as away; and the healthy panel's own job keeps every row.
TEST(ScheduleProperties, ASlowPanelGetsRowsOfItsOwnReads)
{
    for (const int replyMs : {300, 600, 1200}) {
        SCOPED_TRACE(replyMs);
        Model model({.pressOnlyScanMs = 1000, .bothScanMs = 2000, .bothOnEdge = false, .ovenOnlyScanMs = 2000},
                    Throw());
        EXPECT_NO_THROW({
            RunFor(model, 30000, SlowOven(replyMs));
            model.Stop();
        });
        EXPECT_GT(model.Rows("OvenOnly"), 0);
        // A read longer than the period: the shared job's rows would need the healthy panel's
        // read of the same window held until the slow one answers (it is read again each second).
        if (2 * replyMs < 2000) {
            EXPECT_GT(model.Rows("Both"), 0);
        }
        EXPECT_EQ(model.Rows("PressOnly"), 31);
        for (const std::string& line : model.Lines())
            EXPECT_EQ(line.find("was away"), std::string::npos) << line;
    }
}

// The job shared with a healthy panel, its period shorter than the slow panel's read: the
// periods it misses are told with the slow panel's reason, also those whose slow read was in
// while the healthy panel's had already been read again for its own job.
TEST(ScheduleProperties, ASharedJobsMissedPeriodsAreToldAsTooSlow)
{
    for (const auto& [periodMs, replyMs] : {std::pair{1000, 600}, std::pair{1000, 1200}, std::pair{2000, 1200}}) {
        SCOPED_TRACE(testing::Message() << periodMs << " ms period, " << replyMs << " ms per reply");
        Model model({.pressOnlyScanMs = 1000, .bothScanMs = periodMs, .bothOnEdge = false}, Throw());
        EXPECT_NO_THROW({
            RunFor(model, 30000, SlowOven(replyMs));
            model.Stop();
        });
        EXPECT_EQ(model.Rows("PressOnly"), 31);
        int lines = 0;
        for (const std::string& line : model.Lines()) {
            if (line.rfind("Table [Both]: ", 0) != 0)
                continue;
            ++lines;
            EXPECT_NE(line.find("] answers too slowly for the " + std::to_string(periodMs / 1000) +
                                " s period: one read takes "),
                      std::string::npos)
                << line;
            EXPECT_EQ(line.find("no values were read"), std::string::npos) << line;
        }
        EXPECT_GE(lines, 1);
    }
}

// The run's first row waits for a slow panel: it takes no read of the healthy panel asked after
// its period ended (the row stamped with the start held a read asked 2.25 s after it).
TEST(ScheduleProperties, TheFirstRowTakesNoReadAskedAfterItsPeriod)
{
    Model model({.pressOnlyScanMs = 1000, .bothScanMs = 2000, .bothOnEdge = false}, Throw());
    EXPECT_NO_THROW({
        RunFor(model, 10000, SlowOven(1200));
        model.Stop();
    });
}

// An edge while the oven hangs, then a second edge, then the oven answers: no row holds a read
// from before its edge or after the next one, and both edges are a row or told.
TEST(ScheduleProperties, EdgesWhileAPanelHangs)
{
    Model model({.pressOnlyScanMs = 2000, .bothScanMs = 0, .bothOnEdge = true}, Throw());
    EXPECT_NO_THROW({
        RunFor(model, 3000);
        model.Edge();
        RunFor(model, 1000, [](Model&) {});
        model.Edge();
        RunFor(model, 3500, [](Model&) {});
        RunFor(model, 3000);
        model.Stop();
    });
    EXPECT_EQ(model.TriggerRows("Both") + model.ToldTriggers("Both"), 2);
}

// A read under way at Pause, answered after the Resume, and steps of the clock back and forward
// with a row due: the row takes no read asked after the step for a period before it, the period
// the step lands in gets its row, and a step during a Pause folds no period after the Resume.
TEST(ScheduleProperties, ReadsAcrossPauseAndClockSteps)
{
    for (const int step : {-30, -3, 3, 30}) {
        SCOPED_TRACE(step);
        Model model({.pressOnlyScanMs = 1000, .bothScanMs = 2000, .bothOnEdge = true}, Throw());
        EXPECT_NO_THROW({
            RunFor(model, 3000);
            model.Advance(900);
            model.Tick(); // reads started
            model.Pause();
            model.Advance(5000);
            model.Resume();
            model.Advance(300);
            model.AnswerRead(0, Answer::kWhole);
            model.AnswerRead(1, Answer::kWhole);
            model.Tick();
            RunFor(model, 2000);
            model.Advance(800);
            model.Tick();
            model.StepClock(step);
            model.Edge();
            Healthy(model);
            RunFor(model, 4000);
            model.Pause();
            model.StepClock(step);
            model.Advance(1000);
            model.Resume();
            model.Advance(3300);
            Healthy(model);
            RunFor(model, 3000);
            model.Stop();
        });
        EXPECT_GE(model.Rows("Both"), 6);
    }
}

// A step of the clock forward between rows: the period it lands in is due at once and gets its
// row from the reads asked after the step; nothing is skipped.
TEST(ScheduleProperties, ThePeriodAClockStepLandsInGetsItsRow)
{
    for (const int step : {3, 30}) {
        SCOPED_TRACE(step);
        Model model({.pressOnlyScanMs = 1000, .bothScanMs = 2000, .bothOnEdge = false}, Throw());
        EXPECT_NO_THROW({
            RunFor(model, 3000);
            model.StepClock(step);
            RunFor(model, 4000);
            model.Stop();
        });
        EXPECT_EQ(model.Told("PressOnly") + model.Told("Both"), 0);
    }
}

// A step of the clock during a Pause, and the first tick after the Resume late by periods: each
// of those periods is a row or counted (the step is no step of the running schedule).
TEST(ScheduleProperties, AClockStepDuringAPauseFoldsNoPeriodAfterTheResume)
{
    for (const int step : {-40, 40}) {
        SCOPED_TRACE(step);
        Model model({.pressOnlyScanMs = 1000, .bothScanMs = 2000, .bothOnEdge = false}, Throw());
        EXPECT_NO_THROW({
            RunFor(model, 3000);
            model.Pause();
            model.StepClock(step);
            model.Advance(2000);
            model.Resume();
            model.Advance(4300);
            Healthy(model);
            RunFor(model, 3000);
            model.Stop();
        });
    }
}

// A late tick with a row taken up behind the one before, the oven away: each period's row is
// written once (two rows stamped with the same second came from one period).
TEST(ScheduleProperties, APeriodTakenUpBehindARowIsWrittenOnce)
{
    Model model({.pressOnlyScanMs = 3000, .bothScanMs = 2000, .bothOnEdge = false, .ovenOnlyScanMs = 2000}, Throw());
    EXPECT_NO_THROW({
        model.Advance(2240);
        model.Tick();
        model.AnswerRead(1, Answer::kWhole);
        model.Advance(5100);
        model.SetAway(1, true);
        model.Advance(1488);
        for (int i = 0; i < 4; ++i) {
            model.AnswerRead(0, Answer::kWhole);
            model.Tick();
            model.Advance(248);
        }
        RunFor(model, 4000, [](Model&) {});
        model.Stop();
    });
}

} // namespace
