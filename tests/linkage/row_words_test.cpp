// The words a job's row is written from: its own HMIs' items, never the rest of the linkage's
// buffer, which other HMIs' readers write while the row is taken on the window's thread.
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "linkage/ccrpc.h"
#include "tests/linkage/test_linkage.h"

namespace {

class RowLinkage : public CTestLinkage {
public:
    using CCRpc::RowWords;

    // A panel with one two-word item at `wordIndex` of the buffer.
    CHmi* AddPanel(const std::string& name, uint32_t wordIndex)
    {
        CHmi* hmi = Add(name);
        auto item = std::make_unique<tagXCell>();
        InitCacheItemStruct(*item);
        item->count = 2;
        item->wordIndex = wordIndex;
        hmi->AddMemoryItem(std::move(item));
        return hmi;
    }
};

// A job's run state, as a kind keeps it.
struct JobState {
    std::vector<CHmi*> hmis;
    platform::Event event{true, false};
    std::time_t periodBase = 0, stampTime = 0;
    int state = kJobPeriodic, ready = 0, first = 0;
    bool nextDue = false;
    TriggerReadFloor reads;
    SkippedPeriods skipped, skippedTriggers;

    ScheduledJob AsJob()
    {
        return {hmis, &event, periodBase, stampTime, state, ready, nextDue, reads, skipped, skippedTriggers, 1000, first};
    }
};

TEST(RowWords, ARowTakesOnlyItsOwnHmisWordsAndTheHeldReadsForIt)
{
    RowLinkage linkage;
    CHmi* press = linkage.AddPanel("Press", 0);
    CHmi* oven = linkage.AddPanel("Oven", 2);
    CHmi* dryer = linkage.AddPanel("Dryer", 4);
    uint16_t* words = linkage.Allocate(6);
    ASSERT_NE(words, nullptr);
    const auto fill = [words](std::vector<uint16_t> values) { std::copy(values.begin(), values.end(), words); };

    // The press's own job: the oven's and the dryer's words are other readers' and stay 0.
    fill({1, 2, 3, 4, 5, 6});
    JobState pressOnly;
    pressOnly.hmis = {press};
    EXPECT_EQ(RowLinkage::RowWords(pressOnly.AsJob(), words, 6), (std::vector<uint16_t>{1, 2, 0, 0, 0, 0}));

    // A job of press and oven whose oven read for the row is held while the oven reads again for
    // another job: the row takes the held words, not the buffer's, and still nothing of the dryer.
    JobState both;
    both.hmis = {press, oven};
    both.reads.Hold(*oven, words, 6);
    fill({11, 12, 13, 14, 15, 16});
    EXPECT_EQ(RowLinkage::RowWords(both.AsJob(), words, 6), (std::vector<uint16_t>{11, 12, 3, 4, 0, 0}));

    // No buffer: an empty row, whatever the count says.
    EXPECT_TRUE(RowLinkage::RowWords(both.AsJob(), nullptr, 6).empty());
    (void)dryer;
}

// The oven's reader fills its words of the buffer while the press's row is taken on another
// thread, with nothing between them: the row reads none of the oven's words, so the two never
// touch the same memory (the ThreadSanitizer run of the tests reports a row that copies the whole
// buffer).
TEST(RowWords, ARowIsTakenWhileAnotherHmisReaderFillsItsWords)
{
    RowLinkage linkage;
    CHmi* press = linkage.AddPanel("Press", 0);
    linkage.AddPanel("Oven", 2);
    uint16_t* words = linkage.Allocate(4);
    ASSERT_NE(words, nullptr);
    words[0] = 7;
    words[1] = 8;
    JobState pressOnly;
    pressOnly.hmis = {press};
    std::thread ovenReader([words] {
        for (uint16_t value = 1; value <= 100; ++value) {
            words[2] = value;
            words[3] = value;
        }
    });
    for (int row = 0; row < 100; ++row)
        EXPECT_EQ(RowLinkage::RowWords(pressOnly.AsJob(), words, 4), (std::vector<uint16_t>{7, 8, 0, 0}));
    ovenReader.join();
}

} // namespace
