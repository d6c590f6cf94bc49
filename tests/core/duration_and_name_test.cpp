/*
 * Checks duration text, time-pattern names and the RPC day log against tables of exact strings.
 * Durations are formatted, parsed, then sent through both to show they agree. Patterns are
 * expanded either at a time passed in or at the current time; for the latter, and for the log, a
 * fake clock is installed for the length of the test, so dates and milliseconds are predictable.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/duration_text.h"
#include "core/rpc_log.h"
#include "core/time_name.h"
#include "platform/daily_log.h"
#include "platform/thread.h"
#include "tests/support/test_support.h"

using platform::MakeTime;

TEST(DurationText, FormatLeavesZeroPartsOut)
{
    // Hours are the largest unit and never roll into days: 90061001 is 25 * 3600000 + 60000 + 1000
    // + 1. The last case is the largest uint32_t.
    struct Case {
        uint32_t ms;
        const char* text;
    } cases[] = {
        {3600000, "1h"},          {61001, "1m:1s:1ms"},       {0, ""},
        {5000, "5s"},             {250, "250ms"},             {5400000, "1h:30m"},
        {3600001, "1h:1ms"},      {90061001, "25h:1m:1s:1ms"},
        {4294967295u, "1193h:2m:47s:295ms"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatDuration(c.ms), c.text) << c.ms;
}

TEST(DurationText, ParseSetsOnlyTheNamedUnits)
{
    struct Case {
        const char* text;
        int h, m, s, ms;
    } cases[] = {
        {"2h:15m", 2, 15, -1, -1},
        {"500ms", -1, -1, -1, 500},
        {"1h:30m:5s:250ms", 1, 30, 5, 250},
        {"5s:7s", -1, -1, 7, -1},     // named twice: the last wins
        {"", -1, -1, -1, -1},
        {"12:xyz", -1, -1, -1, -1},   // pieces without a unit are ignored
        {"ms", -1, -1, -1, 0},        // no digits give 0
        {"3m:4ms", -1, 3, -1, 4},
    };
    for (const auto& c : cases) {
        // Starting at -1 tells a unit the parser left alone from one it set to 0, as "ms" does.
        int h = -1, m = -1, s = -1, ms = -1;
        ParseDuration(c.text, h, m, s, ms);
        EXPECT_EQ(h, c.h) << c.text;
        EXPECT_EQ(m, c.m) << c.text;
        EXPECT_EQ(s, c.s) << c.text;
        EXPECT_EQ(ms, c.ms) << c.text;
    }
    // What the formatter writes comes back.
    for (uint32_t value : {61001u, 5400000u, 90061001u, 999u}) {
        // These start at 0 because the formatter drops zero parts and the parser then leaves them
        // unset: 5400000 becomes "1h:30m", and -1 in s and ms would spoil the sum.
        int h = 0, m = 0, s = 0, ms = 0;
        ParseDuration(FormatDuration(value), h, m, s, ms);
        EXPECT_EQ(static_cast<uint32_t>(h) * 3600000 + m * 60000 + s * 1000 + ms, value);
    }
}

TEST(TimeName, ValidPatterns)
{
    // There is no escape for a percent sign, so "50%%" is invalid, while text without any
    // placeholder, even empty, is valid.
    struct Case {
        const char* pattern;
        bool valid;
    } cases[] = {
        {"Data_%y%m%d", true}, {"Log%H%M%S", true}, {"plain", true}, {"", true},
        {"Data_%Y", false},    {"50%%", false},     {"end%", false}, {"%D", false},
        {"%y%", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsValidTimePattern(c.pattern), c.valid) << c.pattern;
}

TEST(TimeName, ExpandsPlaceholdersAndKeepsLongLiterals)
{
    const auto at = MakeTime(2026, 12, 9, 9, 5, 7);
    const std::string longRun(300, 'L');
    struct Case {
        std::string pattern;
        std::string out;
    } cases[] = {
        {"Log_%y-%m-%d_%H%M", "Log_2026-12-09_0905"},
        {"%S", "07"},
        {"no placeholder", "no placeholder"},
        {"", ""},
        {longRun + "%y" + longRun + "%d" + longRun, longRun + "2026" + longRun + "09" + longRun},
        {"A%Yb", "A%Yb"},   // not a placeholder: left as it is
        {"tail%", "tail%"},
        {"%%d", "%%d"},
    };
    for (const auto& c : cases) {
        // The old content must be replaced even when the pattern is empty.
        std::string out = "old";
        ExpandTimeNameAt(c.pattern, out, at);
        EXPECT_EQ(out, c.out) << c.pattern.substr(0, 40);
    }
}

TEST(TimeName, ExpandUsesTheCurrentLocalTime)
{
    platform::FakeClock clock(1000, MakeTime(2027, 1, 2, 23, 59, 58));
    platform::ScopedClock scope(clock);
    std::string out;
    ExpandTimeName("R%y%m%d%H%M%S", out);
    EXPECT_EQ(out, "R20270102235958");
}

TEST(RpcLog, CreatesTheDayFileThenAppends)
{
    platform::FakeClock clock(1000, MakeTime(2026, 12, 9, 9, 16, 45, 7));
    platform::ScopedClock scope(clock);
    const auto path = platform::DailyLogPath("Rpc", clock.Now());
    ASSERT_EQ(path.filename(), "Telvium_12_09_2026_Rpc.log");
    // The whole file is compared below, so lines from an earlier run would break the match.
    std::filesystem::remove(path);

    EXPECT_EQ(WriteRpcLog("Run Excel logging ..."), 1);
    clock.Advance(1500);
    EXPECT_EQ(WriteRpcLog("Logging Stop"), 1);
    const int tid = platform::CurrentThreadId();
    char expected[200];
    // Milliseconds are not zero-padded: 7 prints as "45.7", and 1500 ms later 45.007 s has become
    // "46.507".
    std::snprintf(expected, sizeof expected,
                  "%5d, Wed Dec 09 09:16:45.7, Run Excel logging ...\r\n"
                  "%5d, Wed Dec 09 09:16:46.507, Logging Stop\r\n",
                  tid, tid);
    EXPECT_EQ(testsupport::ReadFile(path), expected);
}
