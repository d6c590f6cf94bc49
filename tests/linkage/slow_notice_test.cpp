// What the window's box and the run log call a panel that misses its periods: too slow only from
// reads it answered, away only when it went (or a read of its is silent longer than any it
// answered), never both for one panel's trouble.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/linkage/schedule_model.h"

namespace {

using schedmodel::Model;
using Answer = Model::Answer;

struct Broken : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Ticks every 250 ms for `ms`: the press answers at once, the oven as `oven` says; what the
// window would show after each tick is added to `shown`.
void Ticks(Model& model, int ms, const std::function<void(Model&)>& oven, std::string& shown)
{
    for (int t = 0; t < ms; t += 250) {
        model.Advance(250);
        model.AnswerRead(0, Answer::kWhole);
        oven(model);
        model.Tick();
        shown += model.GetLinkage().TakeScheduleNotice();
    }
}

// The oven answers each read once it has taken the next of `delaysMs` (in turn, over and over).
std::function<void(Model&)> OvenAnswering(std::vector<int> delaysMs)
{
    auto next = std::make_shared<size_t>(0);
    return [delaysMs, next](Model& m) {
        if (!m.Oven().IsCacheReading() || m.Oven().GetCurrentReadLengthMs() < delaysMs[*next % delaysMs.size()])
            return;
        m.AnswerRead(1, Answer::kWhole);
        ++*next;
    };
}

void Silent(Model&) {}

Model::Fail Throw()
{
    return [](const std::string& what) { throw Broken(what); };
}

// A panel that answers at once goes silent and, past its time-out, away: the read under way is
// no pace of it. Neither the window nor the run log calls it too slow for the period (the log
// tells its periods as skipped while it was away), and a slow stretch later in the run, its
// reads answered in 1.2 s against the 1 s period, still gets its box.
TEST(SlowNotice, ASilentPanelIsNotShownAsTooSlowAndALaterSlowStretchIs)
{
    for (const int silentMs : {1500, 2500, 4500}) {
        SCOPED_TRACE(silentMs);
        Model model({.pressOnlyScanMs = 1000, .bothScanMs = 2000, .bothOnEdge = false, .ovenOnlyScanMs = 1000},
                    Throw());
        std::string shown;
        EXPECT_NO_THROW({
            Ticks(model, 3000, OvenAnswering({0}), shown);
            Ticks(model, silentMs, Silent, shown);
            model.SetAway(1, true);
            Ticks(model, 2000, Silent, shown);
            model.SetAway(1, false);
            Ticks(model, 3000, OvenAnswering({0}), shown);
        });
        EXPECT_EQ(shown, "");
        for (const std::string& line : model.Lines())
            EXPECT_EQ(line.find("answers too slowly"), std::string::npos) << line;

        EXPECT_NO_THROW({
            Ticks(model, 10000, OvenAnswering({1200}), shown);
            Ticks(model, 3000, OvenAnswering({0}), shown);
            model.Stop();
        });
        EXPECT_NE(shown.find("Table [OvenOnly]: HMI[Oven]"), std::string::npos) << shown;
        EXPECT_NE(shown.find("] answers too slowly for the 1 s period: one read takes 1."), std::string::npos)
            << shown;
    }
}

// A panel that answers every read, in anything from at once to 1.5 s, is never called away: not
// while its periods are told during the run, nor at the Stop while a reply is under way that
// takes longer than the one before it.
TEST(SlowNotice, APanelWhoseRepliesVaryIsNeverAway)
{
    for (const int periodMs : {1000, 2000}) {
        SCOPED_TRACE(periodMs);
        Model model({.pressOnlyScanMs = 1000, .bothScanMs = periodMs, .bothOnEdge = false, .ovenOnlyScanMs = periodMs},
                    Throw());
        std::string shown;
        EXPECT_NO_THROW({
            Ticks(model, 30000, OvenAnswering({250, 1500, 0, 750, 1250, 500, 1000, 0, 1500}), shown);
            // Replies at once, then one under way for 1.25 s at the Stop.
            Ticks(model, 1000, OvenAnswering({0}), shown);
            Ticks(model, 1250, Silent, shown);
            ASSERT_TRUE(model.Oven().IsCacheReading());
            model.Stop();
        });
        EXPECT_GT(model.Told("OvenOnly"), 0);
        for (const std::string& line : model.Lines())
            EXPECT_EQ(line.find("was away"), std::string::npos) << line;
        EXPECT_EQ(shown.find("away"), std::string::npos) << shown;
    }
}

} // namespace
