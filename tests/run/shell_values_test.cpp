// The values behind the shell's small dialogs: scan-time split, text and range, the auto-save
// period, and the keys a time field takes.
#include "run/shell_values.h"

#include <gtest/gtest.h>

namespace {

TEST(ScanTime, SplitsJoinsAndFormats)
{
    struct Case {
        long long ms;
        int h, m, s, msPart;
        const char* text;
    } cases[] = {
        {3723004, 1, 2, 3, 4, "1h:2m:3s:4ms"},
        {60000, 0, 1, 0, 0, "1m"},
        {0, 0, 0, 0, 0, ""},
        {3600500, 1, 0, 0, 500, "1h:500ms"},
        {86400000, 24, 0, 0, 0, "24h"},
    };
    for (const Case& c : cases) {
        ScanTime t;
        t.SetTime(c.ms);
        EXPECT_EQ(t.hours, c.h) << c.ms;
        EXPECT_EQ(t.minutes, c.m) << c.ms;
        EXPECT_EQ(t.seconds, c.s) << c.ms;
        EXPECT_EQ(t.milliseconds, c.msPart) << c.ms;
        EXPECT_EQ(t.GetTime(), c.ms);
        EXPECT_EQ(t.FormatTime(), c.text) << c.ms;
    }
}

TEST(ScanTime, RefusesUnder500AndPartsOutOfRange)
{
    ScanTime t;
    t.milliseconds = 499;
    EXPECT_FALSE(t.IsValid());
    t.milliseconds = 500;
    EXPECT_TRUE(t.IsValid());
    // A negative part must not cancel a large one and pass.
    t = ScanTime{0, 1, -59, 0};
    EXPECT_EQ(t.GetTime(), 1000);
    EXPECT_FALSE(t.IsValid());
    t = ScanTime{25, 0, 0, 0};
    EXPECT_FALSE(t.IsValid());
}

TEST(AutoSaveTime, PeriodAndRanges)
{
    AutoSaveTime t{0, 0, 30, 30};
    EXPECT_EQ(t.PeriodMinutes(), 30);
    EXPECT_TRUE(t.IsValidPeriod());
    t = AutoSaveTime{2, 3, 4, 0};
    EXPECT_EQ(t.PeriodMinutes(), 2 * 1440 + 3 * 60 + 4);
    // Seconds alone give no period: saving on every tick is refused.
    EXPECT_FALSE((AutoSaveTime{0, 0, 0, 30}.IsValidPeriod()));
    EXPECT_FALSE((AutoSaveTime{32, 0, 0, 0}.IsValidPeriod()));
    EXPECT_FALSE((AutoSaveTime{0, -1, 90, 0}.IsValidPeriod()));
}

TEST(TimeFieldKeys, DigitsAndMovesOnly)
{
    for (int key : std::initializer_list<int>{'0', '5', '9', 0x01000010, 0x01000011, 0x01000012, 0x01000015, 0x01000003})
        EXPECT_TRUE(IsTimeFieldKey(key)) << key;
    for (int key : std::initializer_list<int>{'a', '-', '+', '.', 0x01000007 /* Delete */, 0x01000001 /* Tab */, ' '})
        EXPECT_FALSE(IsTimeFieldKey(key)) << key;
}

} // namespace

namespace {

TEST(NewProjectPaths, LocationFollowsTheNameAndTheFileIsNamedAfterIt)
{
    using namespace new_project;
    EXPECT_EQ(JoinPath("/home/op", "plant"), "/home/op/plant");
    EXPECT_EQ(JoinPath("/home/op/", "plant"), "/home/op/plant"); // no second separator
    EXPECT_EQ(ProjectFilePath("/home/op/plant", "plant"), "/home/op/plant/plant.tdx");
    EXPECT_EQ(ProjectFilePath("/home/op/plant/", "plant"), "/home/op/plant/plant.tdx");

    EXPECT_TRUE(NameAccepted("plant", false));
    EXPECT_TRUE(NameAccepted("", true));
    for (const char* name : {"", ".", "..", "a/b", "../x"})
        EXPECT_FALSE(NameAccepted(name, false)) << name;
}

} // namespace
