// The linkage base: common settings, operators, the HMI list, the item lists and the split of
// descriptors into HMI name and rest.
#include <gtest/gtest.h>

#include "linkage/ccrpc.h"
#include "core/memory_file.h"
#include "tests/linkage/test_linkage.h"

namespace {

std::string SettingsText(CCRpc& linkage)
{
    MemoryFile file;
    EXPECT_EQ(linkage.WriteSettings(file.File()), 1);
    std::string text;
    EXPECT_TRUE(file.Contents(text));
    return text;
}

std::unique_ptr<MEMCELL> Cell(const std::string& descriptor)
{
    auto cell = std::make_unique<MEMCELL>();
    cell->Descriptor = descriptor;
    return cell;
}

} // namespace

TEST(LinkageBase, FreshLinkageWritesItsDefaults)
{
    CTestLinkage linkage(kLinkageExcel);
    EXPECT_EQ(linkage.GetKind(), 1);
    EXPECT_FALSE(linkage.GetEventHandle().IsSet());
    EXPECT_EQ(linkage.GetWordBuffer(), nullptr);
    EXPECT_EQ(linkage.GetRetryInterval(), 15u);
    EXPECT_EQ(SettingsText(linkage), "ActiveFlag=0\r\nLinkageName=Logging\r\nKeepLogin=1\r\nRetryHour=0\r\n"
                                     "RetryMinute=0\r\nRetrySecond=15\r\n");
    EXPECT_EQ(CCRpc::GetOperatorList(), ">=|<=|!=|>|=|<");
    EXPECT_EQ(CCRpc::GetOperator(3), ">");
    EXPECT_EQ(CCRpc::GetOperator(6), "");
}

TEST(LinkageBase, ReadSettingTakesTheSixKeysExactly)
{
    CTestLinkage linkage;
    TextCursor cursor;
    const struct {
        const char* key;
        const char* value;
    } lines[] = {
        {"LinkageName", "Line A"}, {"ActiveFlag", "1"},  {"KeepLogin", "0"},      {"RetryHour", "2"},
        {"RetryMinute", "3"},      {"RetrySecond", "4"}, {"linkagename", "other"}, {"ActiveFlag2", "7"},
        {"Unknown", "9"},
    };
    for (const auto& line : lines)
        linkage.ReadSetting(cursor, line.key, line.value);
    EXPECT_EQ(linkage.GetLinkageName(), "Line A");
    EXPECT_EQ(linkage.GetRetryInterval(), 2u * 3600 + 3 * 60 + 4);
    EXPECT_EQ(SettingsText(linkage), "ActiveFlag=1\r\nLinkageName=Line A\r\nKeepLogin=0\r\nRetryHour=2\r\n"
                                     "RetryMinute=3\r\nRetrySecond=4\r\n");

    // Numbers are read like the settings readers read them: no digits give 0.
    linkage.ReadSetting(cursor, "RetrySecond", "abc");
    linkage.ReadSetting(cursor, "RetryMinute", "-5");
    EXPECT_EQ(linkage.GetRetrySecond(), 0);
    EXPECT_EQ(linkage.GetRetryInterval(), 2u * 3600); // a negative part counts as nothing
}

TEST(LinkageBase, HmiListByNameIndexAndPosition)
{
    CTestLinkage linkage;
    EXPECT_EQ(linkage.GetHmiNames(), "");
    EXPECT_EQ(linkage.GetHmi(0), nullptr);
    EXPECT_EQ(linkage.GetFirstHmi(), nullptr);
    CHmi stranger;
    EXPECT_EQ(linkage.IsFirstHmiOfName(&stranger), -1);
    EXPECT_EQ(linkage.IsFirstHmiOfName(nullptr), -1);

    CHmi* a = linkage.Add("Press");
    CHmi* b = linkage.Add("Mixer");
    CHmi* c = linkage.Add("Press");
    EXPECT_EQ(linkage.GetHmiNames(), "Press|Mixer|Press");
    EXPECT_EQ(linkage.FindHmi("Press"), a);
    EXPECT_EQ(linkage.FindHmi("press"), nullptr);
    EXPECT_EQ(linkage.IsFirstHmiOfName(a), 1);
    EXPECT_EQ(linkage.IsFirstHmiOfName(b), 1);
    EXPECT_EQ(linkage.IsFirstHmiOfName(c), 0);
    EXPECT_EQ(linkage.IsFirstHmiOfName(&stranger), -1);
    EXPECT_EQ(linkage.GetHmiIndex(c), 2);
    EXPECT_EQ(linkage.GetHmiIndex(&stranger), -1);

    // An empty entry is kept in the numbering but adds no name.
    linkage.AddHmi(nullptr);
    CHmi* d = linkage.Add("Oven");
    EXPECT_EQ(linkage.GetHmiCount(), 5);
    EXPECT_EQ(linkage.GetHmiNames(), "Press|Mixer|Press|Oven");
    EXPECT_EQ(linkage.GetHmiIndex(d), 4);

    std::string walked;
    CCRpc::HmiPosition position = linkage.GetHmiHeadPosition();
    while (position) {
        const CHmi* hmi = linkage.GetNextHmi(position);
        walked += hmi ? hmi->GetName() : std::string("-");
        walked += ' ';
    }
    EXPECT_EQ(walked, "Press Mixer Press - Oven ");

    linkage.RemoveHmi(a);
    linkage.RemoveHmiAt(2);
    linkage.RemoveHmiAt(9);
    linkage.RemoveHmi(&stranger);
    EXPECT_EQ(linkage.GetHmiNames(), "Mixer|Press|Oven");
    EXPECT_EQ(linkage.IsFirstHmiOfName(c), 1);
    linkage.RemoveAllHmis();
    EXPECT_EQ(linkage.GetHmiCount(), 0);
}

TEST(LinkageBase, ItemListsOwnTheirCellsUnlessHandedBack)
{
    CTestLinkage linkage;
    for (const char* d : {"A:W[SIGNED%4.0|$1]", "A:W[SIGNED%4.0|$2]", "A:W[SIGNED%4.0|$3]"})
        linkage.AddLogMem(Cell(d));
    linkage.AddLogCond(Cell("A:B[RISING EDGE|$0.1]"));
    EXPECT_EQ(linkage.GetLogMemCount(), 3);
    EXPECT_EQ(linkage.GetLogCondCount(), 1);
    EXPECT_EQ(linkage.GetLogMem(1)->Descriptor, "A:W[SIGNED%4.0|$2]");
    EXPECT_EQ(linkage.GetLogMem(3), nullptr);
    EXPECT_EQ(linkage.GetLogMem(-1), nullptr);
    EXPECT_FALSE(linkage.FindLogMemIndex(3));
    EXPECT_EQ(linkage.GetLogMemAt(CCRpc::CellPosition()), nullptr);

    // Without delete the cell comes back to the caller; with it the cell is gone.
    std::unique_ptr<MEMCELL> kept = linkage.RemoveLogMemAt(linkage.FindLogMemIndex(0), false);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->Descriptor, "A:W[SIGNED%4.0|$1]");
    EXPECT_EQ(linkage.RemoveLogMemAt(linkage.FindLogMemIndex(1), true), nullptr);
    EXPECT_EQ(linkage.RemoveLogMemAt(CCRpc::CellPosition(), true), nullptr);
    EXPECT_EQ(linkage.GetLogMemCount(), 1);

    // A position stays valid while other cells are removed around it.
    linkage.AddLogMem(std::move(kept));
    linkage.AddLogMem(Cell("A:W[SIGNED%4.0|$4]"));
    CCRpc::CellPosition last = linkage.FindLogMemIndex(2);
    linkage.RemoveLogMemAt(linkage.FindLogMemIndex(0), true);
    EXPECT_EQ(linkage.GetLogMemAt(last)->Descriptor, "A:W[SIGNED%4.0|$4]");

    std::string walked;
    CCRpc::CellPosition position = linkage.GetLogMemHeadPosition();
    while (position)
        walked += linkage.GetNextLogMem(position)->Descriptor + " ";
    EXPECT_EQ(walked, "A:W[SIGNED%4.0|$1] A:W[SIGNED%4.0|$4] ");

    linkage.RemoveAllLogMem();
    linkage.RemoveAllLogCond();
    EXPECT_EQ(linkage.GetLogMemCount() + linkage.GetLogCondCount(), 0);
    EXPECT_FALSE(linkage.GetLogCondHeadPosition());
}

TEST(LinkageBase, SplitHmiAddressFindsTheHmi)
{
    CTestLinkage none;
    std::string name = "untouched", rest = "untouched";
    EXPECT_EQ(none.SplitHmiAddress("Press:W[HEX%4.0|5]", name, rest), -1);

    CTestLinkage one;
    one.Add("Press");
    EXPECT_EQ(one.SplitHmiAddress("W[UNSIGNED%4.0|100]", name, rest), 0);
    EXPECT_EQ(name, "Press");
    EXPECT_EQ(rest, "W[UNSIGNED%4.0|100]");

    const std::string name32(32, 'N'), name33(33, 'N');
    CTestLinkage two;
    two.Add("Press1");
    two.AddHmi(nullptr); // an empty entry still counts as an index
    two.Add("Press2");
    two.Add(name32);
    two.Add("Pr\xC3\xA9ss"); // 5 characters in 6 bytes
    const struct {
        std::string descriptor;
        int result;
        const char* rest;
    } cases[] = {
        {"Press2:W[HEX%4.0|5]", 2, "W[HEX%4.0|5]"},
        {"Press1:B[UNSIGNED%4.0|1:2#M7]>=1", 0, "B[UNSIGNED%4.0|1:2#M7]>=1"},
        {"W[HEX%4.0|5]", -1, nullptr},
        {"Press3:W[HEX%4.0|5]", -1, nullptr},
        {"press1:W[HEX%4.0|5]", -1, nullptr},
        {name32 + ":W[HEX%4.0|5]", 3, "W[HEX%4.0|5]"},
        {name33 + ":W[HEX%4.0|5]", -1, nullptr},
        {"Pr\xC3\xA9ss:W", 4, "W"},
        {":W[HEX%4.0|5]", -1, nullptr},
    };
    for (const auto& c : cases) {
        name = rest = "untouched";
        EXPECT_EQ(two.SplitHmiAddress(c.descriptor, name, rest), c.result) << c.descriptor;
        EXPECT_EQ(rest, c.rest ? c.rest : "untouched") << c.descriptor;
        if (c.result >= 0)
            EXPECT_EQ(name, c.descriptor.substr(0, c.descriptor.find(':')));
        else
            EXPECT_EQ(name, "untouched");
    }
}

TEST(LinkageBase, ConvertAddressTextFollowsTheLinkagesFileVersion)
{
    CTestLinkage linkage;
    std::string out;
    linkage.SetFileVersion(65540);
    linkage.ConvertAddressText("Press:[100]", out);
    EXPECT_EQ(out, "Press:W[UNSIGNED%4.0|100]");
    linkage.SetFileVersion(65541);
    linkage.ConvertAddressText("Press:[100]", out);
    EXPECT_EQ(out, "Press:[100]");
}

// The wait a tick may sleep until a periodic schedule's next step agrees with the step itself:
// at the point it gives, StepPeriod says near (or due, once it said near) for the first time, and
// at every earlier whole second of the wait it says what it said at the start.
// The schedule steps are the kinds' own; the test reaches them as a kind does.
struct Schedule : CCRpc {
    using CCRpc::MsUntilPeriodStep;
    using CCRpc::PeriodStep;
    using CCRpc::StepPeriod;
};

TEST(LinkageBase, TheWaitUntilAPeriodsNextStepEndsWhereTheStepComes)
{
    struct Case {
        int scanMs;
        std::time_t sinceAnchor;
        int nowMs;
        int64_t expected;
    };
    const Case cases[] = {
        {1000, 0, 0, 1000},   // a 1 s period is always near: the wait is for due
        {1000, 0, 400, 600},
        {5000, 0, 0, 4000},   // near in its last second
        {5000, 3, 250, 750},
        {5000, 4, 250, 750},  // near now: the wait is for due
        {5000, 5, 0, 0},      // due now
        {500, 0, 0, 1000},    // below 1 s never near; due in whole seconds
        {1500, 0, 900, 100},  // near after 0.5 s, which is the next whole second
        {1500, 1, 0, 1000},
        {0, 0, 10, 990},      // 0 counts as 1 ms
    };
    const std::time_t anchor = 1'800'000'000;
    for (const Case& c : cases) {
        SCOPED_TRACE("scan " + std::to_string(c.scanMs) + " at +" + std::to_string(c.sinceAnchor) + " s " +
                     std::to_string(c.nowMs) + " ms");
        const std::time_t now = anchor + c.sinceAnchor;
        const int64_t wait = Schedule::MsUntilPeriodStep(c.scanMs, anchor, now, c.nowMs);
        EXPECT_EQ(wait, c.expected);
        std::time_t probe = anchor;
        const Schedule::PeriodStep start = Schedule::StepPeriod(c.scanMs, now, probe);
        const std::time_t stepAt = now + (c.nowMs + wait) / 1000;
        for (std::time_t t = now; t < stepAt; ++t) {
            probe = anchor;
            const Schedule::PeriodStep step = Schedule::StepPeriod(c.scanMs, t, probe);
            EXPECT_EQ(step.near, start.near) << "at +" << (t - anchor) << " s";
            EXPECT_EQ(step.due, start.due) << "at +" << (t - anchor) << " s";
        }
        probe = anchor;
        const Schedule::PeriodStep step = Schedule::StepPeriod(c.scanMs, stepAt, probe);
        EXPECT_TRUE(step.due || (step.near && !start.near)) << "nothing comes at the end of the wait";
    }
}
