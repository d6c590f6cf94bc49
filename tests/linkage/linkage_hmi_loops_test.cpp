// The linkage's trigger tests against marks set from another thread, the release of its memory,
// and the HMI loops on HMIs that the linkage does not use, may not connect or cannot be reached.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/clock.h"
#include "tests/linkage/test_linkage.h"
#include "tests/support/test_support.h"

namespace {

tagXCell* AddCondition(CHmi& hmi, const std::string& name, uint8_t kind)
{
    auto item = std::make_unique<tagXCell>();
    item->name = name;
    item->conditionKind = kind;
    item->condition = std::make_unique<ConditionRecord>();
    item->condition->setFlag = 0;
    return hmi.AddItem(std::move(item));
}

} // namespace

TEST(LinkageTriggers, LevelAndEdgeItemsAreTestedAndResetByName)
{
    CTestLinkage linkage;
    CHmi* a = linkage.Add("A");
    linkage.AddHmi(nullptr);
    CHmi* b = linkage.Add("B");
    tagXCell* level = AddCondition(*a, "Level", kConditionLevel);
    tagXCell* rising = AddCondition(*a, "Edge", kConditionRising);
    tagXCell* falling = AddCondition(*b, "Edge", kConditionFalling);

    EXPECT_EQ(linkage.IsTriggerSet("Level"), 0);
    level->condition->setFlag = 1;
    EXPECT_EQ(linkage.IsTriggerSet("Level"), 1);
    EXPECT_EQ(linkage.IsTriggerSet("level"), 0);
    linkage.ResetTrigger("Level");
    EXPECT_EQ(level->condition->setFlag.load(), 0);

    // An edge item counts by its marks, not by its flag.
    rising->condition->setFlag = 1;
    EXPECT_EQ(linkage.IsTriggerSet("Edge"), 0);
    MarkTrigger(*falling);
    EXPECT_EQ(linkage.IsTriggerSet("Edge"), 1);
    linkage.ResetTrigger("Edge"); // every item of the name, on every HMI
    EXPECT_EQ(linkage.IsTriggerSet("Edge"), 0);
    EXPECT_EQ(rising->condition->setFlag.load(), 0);
    EXPECT_EQ(falling->condition->setFlag.load(), 0);

    // An edge that comes while the job of the one before runs is still there after its reset.
    MarkTrigger(*rising);
    ASSERT_EQ(linkage.IsTriggerSet("Edge"), 1);
    MarkTrigger(*rising);
    linkage.ResetTrigger("Edge");
    EXPECT_EQ(linkage.IsTriggerSet("Edge"), 1);
    EXPECT_EQ(rising->condition->setFlag.load(), 1);
    linkage.ResetTrigger("Edge");
    EXPECT_EQ(linkage.IsTriggerSet("Edge"), 0);
    linkage.ResetTrigger("Edge"); // nothing left to take: stays at 0
    EXPECT_EQ(rising->condition->edgeCounter.load(), 0);
}

TEST(LinkageTriggers, MarksFromTheServerThreadAreTakenOnceEach)
{
    CTestLinkage linkage;
    CHmi* hmi = linkage.Add("A");
    tagXCell* item = AddCondition(*hmi, "T", kConditionRising);
    AddCondition(*hmi, "Other", kConditionFalling);

    constexpr int kMarks = 20000;
    std::atomic<bool> done{false};
    std::thread server([&] {
        for (int i = 0; i < kMarks; ++i)
            MarkTrigger(*item);
        done = true;
    });
    // The tick: test, run the job, reset, while marks keep coming.
    int taken = 0;
    for (;;) {
        const bool finished = done.load();
        if (linkage.IsTriggerSet("T")) {
            ++taken;
            linkage.ResetTrigger("T");
        } else if (finished) {
            break;
        }
    }
    server.join();
    EXPECT_EQ(taken, kMarks);
    EXPECT_EQ(item->condition->setFlag.load(), 0);
}

TEST(LinkageTriggers, ReleaseMemoryFreesTheCachesAndTheWordBuffer)
{
    CTestLinkage linkage;
    CHmi* hmi = linkage.Add("A");
    AddCondition(*hmi, "T", kConditionLevel);
    hmi->AddMemoryItem(std::make_unique<tagXCell>());
    ASSERT_NE(linkage.Allocate(64), nullptr);
    EXPECT_EQ(linkage.GetWordBuffer()[63], 0);
    EXPECT_EQ(linkage.GetWordBufferSize(), 64u);

    linkage.ReleaseMemory();
    EXPECT_EQ(linkage.GetWordBuffer(), nullptr);
    EXPECT_EQ(hmi->GetConditionItemCount(), 0);
    EXPECT_EQ(hmi->GetMemoryItemCount(), 0);
}

// The trigger handler finds and marks an HMI's condition items under the trigger lock; freeing
// the cache takes the same lock, so the items never go while the handler holds them.
TEST(LinkageTriggers, FreeingTheCacheWaitsForTheTriggerLock)
{
    CTestLinkage linkage;
    CHmi* hmi = linkage.Add("A");
    for (int i = 0; i < 50; ++i)
        AddCondition(*hmi, std::string(1, 'T').append(std::to_string(i)), kConditionRising);

    std::atomic<bool> locked{false};
    std::atomic<bool> freeing{false};
    std::atomic<bool> freed{false};
    std::atomic<int> shortWalks{0};
    std::thread handler([&] {
        std::lock_guard<platform::CriticalSection> lock(TriggerLock());
        locked = true;
        while (!freeing.load())
            std::this_thread::yield();
        // The free has begun on the other thread: the items stay whole while the lock is held.
        for (int round = 0; round < 20000 && !freed.load(); ++round) {
            int walked = 0;
            for (int at = hmi->GetFirstItem(); at >= 0; ++walked)
                if (tagXCell* item = hmi->GetNextItem(at))
                    MarkTrigger(*item);
            if (walked != 50)
                ++shortWalks;
        }
    });
    while (!locked.load())
        std::this_thread::yield();
    std::thread stopping([&] {
        freeing = true;
        hmi->FreeCache();
        freed = true;
    });
    handler.join();
    stopping.join();
    EXPECT_EQ(shortWalks.load(), 0);
    EXPECT_EQ(hmi->GetConditionItemCount(), 0);
}

TEST(LinkageHmiLoops, DisabledUnusedAndDisconnectedHmis)
{
    platform::FakeClock clock;
    platform::ScopedClock scoped(clock);

    // Nothing may connect: no cache read starts, and there is no keep-alive to fail.
    CTestLinkage disabled;
    for (const char* name : {"A", "B"}) {
        CHmi* hmi = disabled.Add(name);
        hmi->SetEnableConnect(0);
        hmi->SetUseCache(1);
    }
    EXPECT_EQ(disabled.StartCacheReads(), -1);
    EXPECT_FALSE(disabled.GetHmi(0)->IsCacheReady());
    EXPECT_EQ(disabled.StartKeepAlives(), 1);
    disabled.StopKeepAlives();

    // Disconnected HMIs: no cache read; the keep-alive threads are refused at the first one.
    const uint16_t closedPort = testsupport::FreeTcpPort();
    CTestLinkage linkage;
    CHmi* used = linkage.Add("Used", "127.0.0.1", closedPort);
    CHmi* unused = linkage.Add("Unused", "127.0.0.1", closedPort);
    linkage.unused.insert("Unused");
    for (CHmi* hmi : {used, unused}) {
        hmi->SetUseCache(1);
        hmi->SetDisconnected(1);
    }
    EXPECT_EQ(linkage.StartCacheReads(), -1);
    EXPECT_EQ(linkage.StartKeepAlives(), -1);

    // After 20 s the used HMI gets a reconnect attempt, refused at once, which restarts its wait;
    // the unused one is left alone.
    clock.Advance(20000);
    EXPECT_EQ(linkage.KeepAliveHmis(), 1);
    used->IsReconnectDone(10000); // the attempt has ended (or was reaped by the pass)
    EXPECT_EQ(used->IsDisconnected(), 1u);
    EXPECT_FALSE(used->IsDisconnectedFor(1));
    EXPECT_TRUE(unused->IsDisconnectedFor(20));
    EXPECT_FALSE(unused->IsReconnectDone(0));
    linkage.StopReconnects();
    EXPECT_FALSE(used->IsReconnectDone(0)); // reaped
    linkage.CloseHmis(-1);
}
