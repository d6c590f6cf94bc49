// The schedule's rules, checked after every step of many random runs and of the timings that
// broke them before (schedule_model.h says which rules).
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <vector>

#include "tests/linkage/schedule_model.h"

namespace {

using schedmodel::Model;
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

// A step of the clock either way during a Pause of a running job, then `goOn` (the first tick
// after it late by periods), a healthy tick and regular ticks; the model throws on a broken rule.
void StepTheClockInAPause(const std::function<void(Model&)>& goOn)
{
    for (const int step : {-40, 40}) {
        SCOPED_TRACE(step);
        Model model({.pressOnlyScanMs = 1000, .bothScanMs = 2000, .bothOnEdge = false}, Throw());
        EXPECT_NO_THROW({
            RunFor(model, 3000);
            model.Pause();
            model.StepClock(step);
            goOn(model);
            Healthy(model);
            RunFor(model, 3000);
            model.Stop();
        });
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

// Replies `replyMs` apart: the oven answers a read in two blocks, each that long after the last;
// called with the time that passed since the last call.
std::function<void(Model&, int ms)> SlowOvenAfter(int replyMs)
{
    auto since = std::make_shared<int>(0);
    auto firstBlock = std::make_shared<bool>(false);
    auto read = std::make_shared<uint32_t>(0);
    return [=](Model& m, int ms) {
        // A read that ended, or the next one started in the tick that had its answer: its time
        // starts again.
        if (!m.Oven().IsCacheReading() || m.Oven().GetCacheReadNumber() != *read) {
            *since = 0;
            *firstBlock = false;
            *read = m.Oven().GetCacheReadNumber();
            if (!m.Oven().IsCacheReading())
                return;
        }
        *since += ms;
        if (!*firstBlock && *since >= replyMs) {
            m.AnswerRead(1, Answer::kFirstBlock);
            *firstBlock = true;
        }
        if (*firstBlock && *since >= 2 * replyMs)
            m.AnswerRead(1, Answer::kSecondBlock);
    };
}

// Each panel answers each read that long after it was asked (one block), the press's reads out
// of step with the oven's (its first answered after `phaseMs`): called every 250 ms, before the
// tick. A panel given a negative time is left alone.
std::function<void(Model&)> SlowPanels(int pressMs, int ovenMs, int phaseMs)
{
    auto since = std::make_shared<std::array<int, 2>>(std::array<int, 2>{pressMs - phaseMs, 0});
    auto read = std::make_shared<std::array<uint32_t, 2>>();
    return [=](Model& m) {
        for (int panel = 0; panel < 2; ++panel) {
            if ((panel == 0 ? pressMs : ovenMs) < 0)
                continue;
            CHmi& hmi = m.Panel(panel);
            auto& elapsed = (*since)[static_cast<size_t>(panel)];
            auto& number = (*read)[static_cast<size_t>(panel)];
            if (number != 0 && (!hmi.IsCacheReading() || hmi.GetCacheReadNumber() != number)) {
                elapsed = 0;
                if (!hmi.IsCacheReading())
                    continue;
            }
            number = hmi.GetCacheReadNumber();
            elapsed += 250;
            if (elapsed >= (panel == 0 ? pressMs : ovenMs))
                m.AnswerRead(panel, Answer::kWhole);
        }
    };
}

// The same, called every 250 ms.
std::function<void(Model&)> SlowOven(int replyMs)
{
    auto oven = SlowOvenAfter(replyMs);
    return [oven](Model& m) { oven(m, 250); };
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
        // Also with a read longer than the period: the shared job's row keeps the healthy
        // panel's read of its window while that panel is read again each second for its own job.
        EXPECT_GE(3 * model.Rows("Both"), model.Rows("Both") + model.Told("Both"));
        EXPECT_EQ(model.Rows("PressOnly"), 31);
        for (const std::string& line : model.Lines())
            EXPECT_EQ(line.find("was away"), std::string::npos) << line;
    }
}

// The job shared with a healthy panel, its period shorter than the slow panel's read: it gets
// the rows the slow reads allow, and the periods it misses are told with the slow panel's
// reason, also those whose slow read was in while the healthy panel's had already been read
// again for its own job.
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
        // The rows the slow reads allow (a third of the periods at least, none before the
        // shared job kept the healthy panel's reads for its rows), the first among them.
        EXPECT_GE(3 * model.Rows("Both"), model.Rows("Both") + model.Told("Both"));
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

// A healthy press and a slow oven (300 ms to 2.5 s a block, two blocks a read) under random
// ticks (mostly regular, some late by up to five periods), the press now and then a tick late,
// and edges now and then, the jobs sharing the panels as the setup draws them: every rule holds
// after every step. Some runs also have the press slow (two slow panels on one job), the oven
// hung from the Run for seconds, a first tick late, a Stop and Run again (also between an edge's
// reads and its row), or an edge while paused.
TEST(ScheduleProperties, RandomRunsWithASlowPanelKeepEveryRule)
{
    std::mt19937 random(1200);
    const auto draw = [&random](uint32_t below) { return static_cast<int>(random() % below); };
    for (int run = 0; run < 150; ++run) {
        const int replyMs = std::array{300, 600, 900, 1200, 2500}[static_cast<size_t>(draw(5))];
        const schedmodel::Setup setup{.pressOnlyScanMs = 1000 * draw(3),
                                      .bothScanMs = 1000 * (1 + draw(2)),
                                      .bothOnEdge = draw(2) == 1,
                                      .ovenOnlyScanMs = 1000 * draw(3)};
        const bool pressSlow = draw(4) == 0;
        const int hungFromRunMs = draw(4) == 0 ? 1000 + draw(5000) : 0;
        const int firstTickLateMs = draw(4) == 0 ? draw(3000) : 0;
        const auto trace = testing::Message() << "run " << run << ", " << replyMs << " ms per reply"
                                              << (pressSlow ? ", press slow" : "") << ", hung from the Run "
                                              << hungFromRunMs << " ms, first tick late " << firstTickLateMs;
        try {
            Model model(setup, Throw());
            const auto oven = SlowOvenAfter(replyMs);
            const auto press = SlowPanels(replyMs, -1, draw(1000));
            model.Advance(static_cast<uint32_t>(firstTickLateMs));
            int sinceRunMs = firstTickLateMs;
            for (int step = 0; step < 200; ++step) {
                const int kind = draw(100);
                const int ms = kind < 80 ? 250 : kind < 95 ? 100 + draw(900) : 1000 + draw(4000);
                model.Advance(static_cast<uint32_t>(ms));
                sinceRunMs += ms;
                if (pressSlow)
                    press(model);
                else if (draw(4) != 0)
                    model.AnswerRead(0, Answer::kWhole);
                if (sinceRunMs >= hungFromRunMs)
                    oven(model, ms);
                if (draw(30) == 0)
                    model.Edge();
                model.Tick();
                if (draw(60) == 0) {
                    // A Stop, now and then right after an edge's reads were asked, and Run again.
                    if (draw(2) == 0) {
                        model.Edge();
                        model.Tick();
                    }
                    model.Stop();
                    model.Advance(static_cast<uint32_t>(draw(3000)));
                    model.Run();
                    sinceRunMs = 0;
                } else if (draw(80) == 0) {
                    model.Pause();
                    model.Advance(static_cast<uint32_t>(draw(3000)));
                    model.Edge(); // ignored while paused
                    model.Resume();
                }
            }
            model.Stop();
        } catch (const Broken& broken) {
            FAIL() << trace << ": " << broken.what();
        }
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


// A panel that answers at once hangs on a read for a while and then answers with what it holds
// when it goes on: that answer, a period or more after the row's time, feeds no period's row
// (the period is counted), however early the read was asked; once it answers at its pace again,
// its jobs get their rows again (the healthy panel's held read does not keep the two panels'
// reads a period apart).
TEST(ScheduleProperties, AHungPanelsLateAnswerFeedsNoRow)
{
    const schedmodel::Setup setups[] = {
        {.pressOnlyScanMs = 1000, .bothScanMs = 2000, .bothOnEdge = false, .ovenOnlyScanMs = 1000},
        {.pressOnlyScanMs = 0, .bothScanMs = 1000, .bothOnEdge = false},
    };
    for (const schedmodel::Setup& setup : setups)
        for (const int holdMs : {1250, 2900, 4500})
            for (const int phaseMs : {0, 100, 200}) {
                SCOPED_TRACE(testing::Message() << setup.bothScanMs << " ms shared job, held " << holdMs << " ms, "
                                                << phaseMs);
                Model model(setup, Throw());
                int rowsBack = 0;
                EXPECT_NO_THROW({
                    RunFor(model, 5000);
                    model.Advance(static_cast<uint32_t>(phaseMs));
                    model.Tick();
                    RunFor(model, holdMs, [](Model&) {});
                    RunFor(model, 1000);
                    const int rowsBefore = model.Rows("OvenOnly") + model.Rows("Both");
                    RunFor(model, 5000);
                    rowsBack = model.Rows("OvenOnly") + model.Rows("Both") - rowsBefore;
                    model.Stop();
                });
                EXPECT_GE(rowsBack, 4);
                if (setup.pressOnlyScanMs > 0) {
                    EXPECT_GE(model.Rows("PressOnly"), (11000 + holdMs) / 1000);
                }
                // A hang of over a period leaves a period that no answer in time can serve.
                if (holdMs > 2000) {
                    EXPECT_GT(model.Told("Both") + model.Told("OvenOnly"), 0);
                }
            }
}

// A read that ends without answer after a long silence (a panel gone quiet, a time-out) tells
// nothing of how long the panel takes to answer: the oven's next read, hung as long and then
// answered with what it holds then, feeds no row either.
TEST(ScheduleProperties, AReadWithoutAnswerSetsNoPace)
{
    for (const int silentMs : {2000, 5000}) {
        SCOPED_TRACE(silentMs);
        Model model({.pressOnlyScanMs = 1000, .bothScanMs = 0, .bothOnEdge = false, .ovenOnlyScanMs = 1000},
                    Throw());
        EXPECT_NO_THROW({
            RunFor(model, 3000);
            RunFor(model, silentMs, [](Model&) {});
            RunFor(model, 250, [](Model& m) { m.AnswerRead(1, Answer::kNone); });
            RunFor(model, silentMs - 250, [](Model&) {});
            RunFor(model, 3000);
            model.Stop();
        });
        EXPECT_EQ(model.Rows("PressOnly"), 1 + (6000 + 2 * silentMs) / 1000);
        EXPECT_GT(model.Told("OvenOnly"), 0);
    }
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

// The oven answers each read `paceMs` after it was asked (one block), but its `heldRead`-th read
// waits `heldMs` longer on its connection behind a keep-alive the oven answers slowly, and is
// answered at once when its request goes out (or, `atPace`, its request goes out `heldMs` after
// it was asked and is answered at the oven's pace after that): called every 250 ms, before the
// tick.
std::function<void(Model&)> OvenBehindKeepAlive(int paceMs, int heldMs, int heldRead, bool atPace = false)
{
    auto elapsed = std::make_shared<int>(0);
    auto read = std::make_shared<uint32_t>(0);
    auto reads = std::make_shared<int>(0);
    return [=](Model& m) {
        CHmi& oven = m.Oven();
        if (!oven.IsCacheReading())
            return;
        if (oven.GetCacheReadNumber() != *read) {
            *read = oven.GetCacheReadNumber();
            *elapsed = 0;
            ++*reads;
        }
        *elapsed += 250;
        const bool held = *reads == heldRead && heldMs > 0;
        if (held && atPace && *elapsed >= heldMs)
            m.SendHeldRequest(1);
        if (*elapsed >= paceMs + (held ? heldMs : 0))
            m.AnswerRead(1, Answer::kWhole, held && !atPace);
    };
}

// A read held behind a keep-alive holds the values of when its request went out: it feeds a row
// only when that moment is in the row's window, from a panel at once or at its slow pace, also
// when an edge came while it waited.
TEST(ScheduleProperties, AReadHeldBehindAKeepAliveIsOfWhenItsRequestWentOut)
{
    struct Case {
        int paceMs;
        int heldMs;
    };
    for (const bool edge : {false, true})
        for (const Case c : {Case{0, 500}, Case{0, 1250}, Case{0, 2250}, Case{1000, 250}, Case{1000, 500},
                             Case{1500, 500}, Case{2000, 250}}) {
            SCOPED_TRACE(testing::Message() << c.paceMs << " ms a read, held " << c.heldMs << " ms"
                                            << (edge ? ", an edge" : ""));
            // The same run with and without the held read: the wait costs the oven's jobs only
            // the periods whose reads it held up.
            std::array<int, 2> rows{};
            for (const int held : {0, 1}) {
                Model model({.pressOnlyScanMs = 2000, .bothScanMs = 1000, .bothOnEdge = edge, .ovenOnlyScanMs = 1000},
                            Throw());
                EXPECT_NO_THROW({
                    RunFor(model, 4000, OvenBehindKeepAlive(c.paceMs, 0, 0));
                    if (edge)
                        model.Edge();
                    RunFor(model, 8000, OvenBehindKeepAlive(c.paceMs, held * c.heldMs, 2));
                    model.Stop();
                });
                rows[static_cast<size_t>(held)] = model.Rows("OvenOnly");
                EXPECT_EQ(model.Rows("PressOnly"), 7);
            }
            EXPECT_GE(rows[1], rows[0] - 2);
        }
}

// A slow oven's read held behind a keep-alive it answers as slowly, then answered at its pace
// after its request went out: the wait is no time the oven took to answer. The row whose window
// the request went out in takes it as it takes the oven's other reads, and the rows after it go
// on: the held read costs no more than the period it was asked for.
TEST(ScheduleProperties, AReadHeldBehindAKeepAliveIsAsLongAsFromItsRequest)
{
    struct Case {
        int paceMs;
        int heldMs;
    };
    for (const Case c : {Case{1250, 1250}, Case{1250, 1500}, Case{1250, 1750}, Case{1500, 1250}, Case{1500, 1500}}) {
        SCOPED_TRACE(testing::Message() << c.paceMs << " ms a read, held " << c.heldMs << " ms");
        std::array<int, 2> rows{};
        for (const int held : {0, 1}) {
            Model model({.pressOnlyScanMs = 2000, .bothScanMs = 1000, .bothOnEdge = false, .ovenOnlyScanMs = 1000},
                        Throw());
            EXPECT_NO_THROW({
                RunFor(model, 4000, OvenBehindKeepAlive(c.paceMs, 0, 0));
                RunFor(model, 12000, OvenBehindKeepAlive(c.paceMs, held * c.heldMs, 2, true));
                model.Stop();
            });
            rows[static_cast<size_t>(held)] = model.Rows("OvenOnly");
        }
        EXPECT_GE(rows[1], rows[0] - 1);
    }
}

// An edge, a tick that asks its reads (answered or not yet), and Stop before its row: the edge is
// told at the Stop, and the next run, with no edge at all, writes no row for it.
TEST(ScheduleProperties, AnEdgeToldAtStopGetsNoRowInTheNextRun)
{
    for (const bool answered : {false, true}) {
        SCOPED_TRACE(answered ? "reads answered" : "reads under way");
        Model model({.pressOnlyScanMs = 2000, .bothScanMs = 0, .bothOnEdge = true}, Throw());
        EXPECT_NO_THROW({
            RunFor(model, 3000);
            model.Edge();
            model.Advance(100);
            model.Tick();
            if (answered) {
                model.AnswerRead(0, Answer::kWhole);
                model.AnswerRead(1, Answer::kWhole);
            }
            model.Stop();
            model.Advance(2000);
            model.Run();
            RunFor(model, 3000);
            model.Stop();
        });
        EXPECT_EQ(model.TriggerRows("Both"), 0);
        EXPECT_EQ(model.ToldTriggers("Both"), 1);
    }
}

// A step of the clock during a Pause, then Stop and Run again with a first tick periods late:
// the new run's periods start at its Run, each a row or counted (no step of its schedule).
TEST(ScheduleProperties, AClockStepBeforeARunFoldsNoPeriodOfIt)
{
    StepTheClockInAPause([](Model& model) {
        model.Stop();
        model.Run();
        model.Advance(5300);
    });
}

// Two slow panels on one job, the oven slower: while a period's row waits for the oven, the press
// (its read for the row held) is read again in the next period's window; once the row is written
// that read is the next period's, which gets its row when the oven's read was asked in time too.
TEST(ScheduleProperties, TwoSlowPanelsOnOneJobGetTheRowsTheirReadsAllow)
{
    for (const int phaseMs : {250, 500}) {
        SCOPED_TRACE(phaseMs);
        Model model({.pressOnlyScanMs = 0, .bothScanMs = 1000, .bothOnEdge = false}, Throw());
        const auto slow = SlowPanels(1000, 1500, phaseMs);
        EXPECT_NO_THROW({
            model.Advance(250);
            model.Tick();
            model.Advance(500);
            for (int t = 0; t < 30000; t += 250) {
                model.Advance(250);
                slow(model);
                model.Tick();
            }
            model.Stop();
        });
        // The oven is asked in two periods' windows of three.
        EXPECT_GE(model.Rows("Both"), 20);
    }
}

// A healthy press and a slow oven on one job, at the real tick of 100 ms: while a row waits for the
// oven, the press's read for it is kept and the press read again once, for the next period. That
// read stays until a row takes it or it is too old: the press is not read again at every tick,
// whatever the oven's pace.
TEST(ScheduleProperties, AHealthyPanelIsReadOnceAPeriodWhileTheRowWaitsForASlowOne)
{
    for (const int ovenMs : {700, 1500}) {
        SCOPED_TRACE(ovenMs);
        Model model({.pressOnlyScanMs = 0, .bothScanMs = 1000, .bothOnEdge = false}, Throw());
        constexpr int kSeconds = 20;
        EXPECT_NO_THROW({
            for (int t = 0; t < kSeconds * 1000; t += 100) {
                model.Advance(100);
                model.AnswerRead(0, Answer::kWhole);
                CHmi& oven = model.Oven();
                if (oven.IsCacheReading() && platform::LocalTimeMs() - oven.GetCacheReadStartMs() >= ovenMs)
                    model.AnswerRead(1, Answer::kWhole);
                model.Tick();
            }
            model.Stop();
        });
        // At most two reads a period: the one a row holds and the one after it.
        EXPECT_LE(static_cast<int>(model.Press().GetCacheReadNumber()), 2 * kSeconds);
        EXPECT_GE(2 * model.Rows("Both"), kSeconds - 2);
    }
}

// A healthy press and an oven answering 1.5 s after each request, one job at 1 s, ticks every
// 100 ms. One of the oven's requests waits behind a keep-alive (it goes out `heldMs` after the read
// was asked): the row its read was asked for is lost, and so is the period taken up behind it, but
// every period the oven's request went out in, early enough to be answered by the next due time,
// is a row, the first after the wait among them; the press is read in each such period.
TEST(ScheduleProperties, RowsGoOnAfterASlowPanelsRequestWaitedBehindAKeepAlive)
{
    constexpr int64_t kPaceMs = 1500;
    for (const int heldRead : {5, 6, 7})
        for (const int64_t heldMs : {1000, 1500, 1900}) {
            SCOPED_TRACE(testing::Message() << "read " << heldRead << " held " << heldMs << " ms");
            Model model({.pressOnlyScanMs = 0, .bothScanMs = 1000, .bothOnEdge = false}, Throw());
            const std::time_t first = platform::ToTimeT(platform::LocalTime());
            std::vector<std::pair<int64_t, int64_t>> sent; // the oven's requests: when they went out, and the answers
            uint32_t seen = 0;
            int reads = 0;
            std::optional<int64_t> sentMs;
            EXPECT_NO_THROW({
                for (int t = 0; t < 20000; t += 100) {
                    model.Advance(100);
                    model.AnswerRead(0, Answer::kWhole);
                    CHmi& oven = model.Oven();
                    const int64_t now = platform::LocalTimeMs();
                    if (oven.IsCacheReading() && oven.GetCacheReadNumber() != seen) {
                        seen = oven.GetCacheReadNumber();
                        sentMs.reset();
                        if (++reads != heldRead)
                            sentMs = oven.GetCacheReadStartMs();
                    }
                    if (oven.IsCacheReading() && !sentMs && now - oven.GetCacheReadStartMs() >= heldMs) {
                        model.SendHeldRequest(1);
                        sentMs = now;
                    }
                    if (oven.IsCacheReading() && sentMs && now - *sentMs >= kPaceMs) {
                        model.AnswerRead(1, Answer::kWhole);
                        sent.emplace_back(*sentMs, now);
                    }
                    model.Tick();
                }
                model.Stop();
            });
            const std::vector<std::time_t>& stamps = model.RowStamps("Both");
            std::string shown = "rows:";
            for (const std::time_t stamp : stamps)
                shown += " " + std::to_string(stamp - first);
            shown += "\noven requests:";
            for (const auto& [out, answered] : sent)
                shown += " " + std::to_string(out - first * 1000) + "-" + std::to_string(answered - first * 1000);
            SCOPED_TRACE(shown);
            ASSERT_GT(sent.size(), static_cast<size_t>(heldRead));
            bool afterWait = false;
            for (const auto& [out, answered] : sent) {
                // Its period is the next second; it is answered by the one after.
                const std::time_t period = static_cast<std::time_t>(out / 1000 + 1);
                if (answered >= static_cast<int64_t>(period + 1) * 1000 || period <= first + 1)
                    continue;
                afterWait = afterWait || out >= sent[static_cast<size_t>(heldRead - 1)].first;
                EXPECT_NE(std::find(stamps.begin(), stamps.end(), period), stamps.end())
                    << "no row " << period - first;
            }
            EXPECT_TRUE(afterWait);
        }
}

// An edge of the job both panels feed comes as the oven hangs (below its time-out): the press's
// read for the edge's row is kept for that row, and the press is read again for its own job,
// which keeps every period (2 s and 4 s) while the edge's row waits.
TEST(ScheduleProperties, AHealthyPanelsJobKeepsItsPeriodsWhileAnEdgesRowWaitsForAHungPanel)
{
    for (const int periodMs : {2000, 4000})
        for (const int phaseMs : {0, 500, 1000}) {
            SCOPED_TRACE(testing::Message() << periodMs << " ms period, edge at +" << phaseMs);
            Model model({.pressOnlyScanMs = periodMs, .bothScanMs = 0, .bothOnEdge = true}, Throw());
            EXPECT_NO_THROW({
                RunFor(model, 4000 + phaseMs);
                model.Edge();
                RunFor(model, 4500, [](Model&) {});
                RunFor(model, 8000 - phaseMs);
                model.Stop();
            });
            EXPECT_EQ(model.Told("PressOnly"), 0);
            EXPECT_EQ(model.Rows("PressOnly"), 1 + 16500 / periodMs);
            EXPECT_EQ(model.TriggerRows("Both") + model.ToldTriggers("Both"), 1);
        }
}

// An edge's row keeps the press's read, answered at once, while the oven's is under way; the press
// is read again meanwhile. The next edge comes once the oven has answered: the first edge's reads
// were all answered before it, and both edges get their rows.
TEST(ScheduleProperties, AnEdgesKeptReadIsJudgedByWhenItWasAnswered)
{
    Model model({.pressOnlyScanMs = 1000, .bothScanMs = 0, .bothOnEdge = true}, Throw());
    EXPECT_NO_THROW({
        RunFor(model, 3100);
        model.Edge();
        model.Tick(); // the edge's reads are asked
        model.Advance(100);
        model.AnswerRead(0, Answer::kWhole);
        model.Tick(); // the press's is kept, and the press read again
        model.Advance(400);
        model.AnswerRead(1, Answer::kWhole);
        model.Edge();
        model.Tick();
        RunFor(model, 3000);
        model.Stop();
    });
    EXPECT_EQ(model.TriggerRows("Both"), 2);
}

// The oven hangs from the Run and answers its first read seconds later: that answer, of the time
// it came, feeds not the start's row (counted), as the same hang after an answered read feeds
// no row.
TEST(ScheduleProperties, AHangFromTheRunFeedsNotTheFirstRow)
{
    for (const int hangMs : {4000, 5000, 8000}) {
        SCOPED_TRACE(hangMs);
        Model model({.pressOnlyScanMs = 2000, .bothScanMs = 0, .bothOnEdge = false, .ovenOnlyScanMs = 2000},
                    Throw());
        EXPECT_NO_THROW({
            RunFor(model, hangMs, [](Model&) {});
            RunFor(model, 4000);
            model.Stop();
        });
        EXPECT_GT(model.Told("OvenOnly"), 0);
    }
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

// A step of the clock, either way, with the run's first row due: the read asked after it that the
// oven hangs on is answered seconds later with what it holds then, which feeds no row (a step back
// leaves the row's stamp ahead of the clock, which gives no time to wait for).
TEST(ScheduleProperties, AHungAnswerAfterAClockStepFeedsNoRow)
{
    for (const int step : {-30, -3, 3, 30}) {
        SCOPED_TRACE(step);
        Model model({.pressOnlyScanMs = 1000, .bothScanMs = 0, .bothOnEdge = false, .ovenOnlyScanMs = 1000},
                    Throw());
        EXPECT_NO_THROW({
            model.Advance(250);
            model.Tick();
            model.StepClock(step);
            // The reads asked before the step are in, then read again for the row.
            model.Advance(250);
            Healthy(model);
            RunFor(model, 2500, [](Model&) {});
            RunFor(model, 3000);
            model.Stop();
        });
        EXPECT_GT(model.Told("OvenOnly"), 0);
    }
}

// A step of the clock forward while the panels' reads are under way: those reads took the time
// the tick says, not the step's, so the oven's next read, hung for 3 s and answered with what it
// holds then, is no usual pace and feeds no row.
TEST(ScheduleProperties, AClockStepDuringAReadSetsNoPace)
{
    for (const int step : {3, 30}) {
        SCOPED_TRACE(step);
        Model model({.pressOnlyScanMs = 1000, .bothScanMs = 0, .bothOnEdge = false, .ovenOnlyScanMs = 1000},
                    Throw());
        EXPECT_NO_THROW({
            RunFor(model, 3000);
            model.Advance(100);
            model.Tick();
            model.StepClock(step);
            model.Advance(150);
            Healthy(model);
            RunFor(model, 3000, [](Model&) {});
            RunFor(model, 3000);
            model.Stop();
        });
        EXPECT_GT(model.Told("OvenOnly"), 0);
    }
}

// A slow oven (half a second a read) goes away and comes back: its pace from before the outage
// still holds, so a hang on its first read after the return, answered with what it holds a
// period or more after the row's time, feeds no row; its rows come back afterwards.
TEST(ScheduleProperties, APanelsPaceHoldsAcrossAReconnect)
{
    for (const int awayMs : {1000, 3000})
        for (const int holdMs : {1250, 1750, 2900})
            for (const int phaseMs : {0, 100, 200}) {
                SCOPED_TRACE(testing::Message() << "away " << awayMs << " ms, held " << holdMs << " ms, " << phaseMs);
                Model model({.pressOnlyScanMs = 1000, .bothScanMs = 0, .bothOnEdge = false, .ovenOnlyScanMs = 1000},
                            Throw());
                int ticks = 0;
                const auto slow = [&ticks](Model& m) {
                    if (++ticks % 2 == 0)
                        m.AnswerRead(1, Answer::kWhole);
                };
                int rowsBack = 0;
                EXPECT_NO_THROW({
                    RunFor(model, 5000, slow);
                    model.SetAway(1, true);
                    RunFor(model, awayMs, [](Model&) {});
                    model.Advance(static_cast<uint32_t>(phaseMs));
                    model.SetAway(1, false);
                    model.Tick();
                    RunFor(model, holdMs, [](Model&) {});
                    ticks = 0;
                    RunFor(model, 1000, slow);
                    const int rowsBefore = model.Rows("OvenOnly");
                    RunFor(model, 5000, slow);
                    rowsBack = model.Rows("OvenOnly") - rowsBefore;
                    model.Stop();
                });
                EXPECT_GE(rowsBack, 4);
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

// The first reads hang, a period is counted, and the clock goes back 40 s before they are
// answered: the answered reads were asked before the step (their start now lies ahead of the
// clock) and hold no period's values; the panel is read again at once and the rows go on, not
// once the clock has caught up with the old time.
TEST(ScheduleProperties, ReadsAskedBeforeTheClockWentBackHoldUpNoRow)
{
    Model model({.pressOnlyScanMs = 2000, .bothScanMs = 0, .bothOnEdge = false}, Throw());
    EXPECT_NO_THROW({
        model.Advance(2977);
        model.Tick();
        model.Advance(3480);
        model.Tick();
        model.StepClock(-40);
        model.Tick();
        model.Advance(1855);
        RunFor(model, 2000);
    });
    const int rows = model.Rows("PressOnly");
    EXPECT_NO_THROW({
        RunFor(model, 10000);
        model.Stop();
    });
    EXPECT_GE(model.Rows("PressOnly") - rows, 4);
}

// A step of the clock during a Pause, and the first tick after the Resume late by periods: each
// of those periods is a row or counted (the step is no step of the running schedule).
TEST(ScheduleProperties, AClockStepDuringAPauseFoldsNoPeriodAfterTheResume)
{
    StepTheClockInAPause([](Model& model) {
        model.Advance(2000);
        model.Resume();
        model.Advance(4300);
    });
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


// The job serves an edge, its row waiting for the oven, when its period falls due with the next
// edge in one check: the period's row takes only reads asked in its own window, not one the oven
// was asked after that window, once the period was due.
TEST(ScheduleProperties, APeriodDueOverAWaitingEdgeKeepsItsWindow)
{
    for (const int hangMs : {1250, 1900}) {
        SCOPED_TRACE(hangMs);
        Model model({.pressOnlyScanMs = 0, .bothScanMs = 2000, .bothOnEdge = true}, Throw());
        EXPECT_NO_THROW({
            RunFor(model, 3000);
            model.Advance(100);
            model.Edge();
            model.Tick();
            RunFor(model, 750, [](Model&) {});
            model.Advance(250);
            model.AnswerRead(0, Answer::kWhole);
            model.Edge();
            model.Tick();
            RunFor(model, hangMs, [](Model&) {});
            RunFor(model, 4000);
            model.Stop();
        });
    }
}

// A Pause and Resume before the run's first row, its reads asked or not, the ticks after the
// Resume regular or the first one late: the period due at the Resume is a row or counted, never
// folded into a later one.
TEST(ScheduleProperties, APauseBeforeTheFirstRowLosesNoPeriod)
{
    struct Case {
        int tickBeforePauseMs; // -1: no tick before the Pause
        int resumeAfterMs;     // from the Pause
        int firstTickMs;       // after the Resume
    };
    for (const Case& c : {Case{-1, 1500, 250}, Case{-1, 2300, 900}, Case{100, 1800, 250}, Case{100, 2600, 700},
                          Case{400, 900, 1300}, Case{-1, 700, 2600}, Case{-1, 1300, 100}, Case{100, 1250, 100}}) {
        SCOPED_TRACE(testing::Message() << c.tickBeforePauseMs << " " << c.resumeAfterMs << " " << c.firstTickMs);
        Model model({.pressOnlyScanMs = 1000, .bothScanMs = 2000, .bothOnEdge = false}, Throw());
        EXPECT_NO_THROW({
            model.Advance(600);
            if (c.tickBeforePauseMs >= 0) {
                model.Advance(static_cast<uint32_t>(c.tickBeforePauseMs));
                model.Tick();
            }
            model.Pause();
            model.Advance(static_cast<uint32_t>(c.resumeAfterMs));
            model.Resume();
            model.Advance(static_cast<uint32_t>(c.firstTickMs));
            Healthy(model);
            RunFor(model, 4000);
            model.Stop();
        });
    }
}
