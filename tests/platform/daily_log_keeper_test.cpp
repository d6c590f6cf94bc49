// The daily logs' keeper: which names are the writer's own, one pass over a folder of many
// days and foreign files, a day compressed twice, a pass that cannot write, and the keeper's
// thread at start and at the first line of a new day.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <zlib.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/daily_log.h"
#include "platform/daily_log_keeper.h"
#include "platform/folders.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using namespace platform;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

// The whole content of a gzip file (every member), or "<unreadable>".
std::string Gunzip(const fs::path& path)
{
    gzFile gz = gzopen(path.c_str(), "rb");
    if (!gz)
        return "<unreadable>";
    std::string text;
    char buffer[4096];
    int n;
    while ((n = gzread(gz, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    const bool ok = n == 0;
    gzclose(gz);
    return ok ? text : "<unreadable>";
}

// Every entry of a folder (not below it): name -> "link:<target>", "dir" or the file's bytes.
std::map<std::string, std::string> Snapshot(const fs::path& folder)
{
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_symlink())
            entries[name] = "link:" + fs::read_symlink(entry.path()).string();
        else if (entry.is_directory())
            entries[name] = "dir";
        else
            entries[name] = ReadFile(entry.path());
    }
    return entries;
}

std::string LogText(const std::string& tag)
{
    std::string text;
    for (int i = 0; i < 200; ++i)
        text += "12345, Tue Dec 08 10:00:0" + std::to_string(i % 10) + ".1, " + tag + " line " + std::to_string(i) + "\r\n";
    return text;
}

const SystemTime kToday = MakeTime(2026, 12, 9, 10, 30);

// Sets when a file was last written (the entry itself, not what a link names).
void SetWritten(const fs::path& path, const SystemTime& when)
{
    const timespec times[2] = {{ToTimeT(when), 0}, {ToTimeT(when), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// The writer's name of a day's file, in any folder.
std::string DayFileName(const SystemTime& day, const std::string& suffix)
{
    char name[64];
    std::snprintf(name, sizeof name, "Telvium_%02d_%02d_%04d_", day.wMonth, day.wDay, day.wYear);
    return name + suffix;
}

SystemTime DaysBefore(const SystemTime& day, int days)
{
    return FromTimeT(ToTimeT(day) - static_cast<std::time_t>(days) * 86400);
}

// A small compressed log written on each of the kept days up to `today`: the days before them
// are then not among the newest days that have logs, which are kept whatever their age.
std::vector<fs::path> FillKeptDays(const fs::path& folder, const SystemTime& today)
{
    std::vector<fs::path> files;
    for (int d = 0; d < kDailyLogKeepDays; ++d) {
        files.push_back(folder / DayFileName(DaysBefore(today, d), "Fill.log.gz"));
        WriteFile(files.back(), "kept");
        SetWritten(files.back(), DaysBefore(today, d));
    }
    return files;
}

} // namespace

TEST(DailyLogKeeper, KnowsTheWritersOwnNamesByTheirDates)
{
    struct Case {
        const char* name;
        bool own;
        DailyLogForm form;
        int year, month, day;
    };
    const Case cases[] = {
        {"Telvium_12_09_2026_Rpc.log", true, DailyLogForm::kPlain, 2026, 12, 9},
        {"Telvium_12_09_2026_TriggerCB.log", true, DailyLogForm::kPlain, 2026, 12, 9},
        {"Telvium_01_31_2027_192.168.0.5.log", true, DailyLogForm::kPlain, 2027, 1, 31},
        {"Telvium_02_29_2024_Rpc.log.gz", true, DailyLogForm::kCompressed, 2024, 2, 29},
        {"Telvium_12_09_2026_Rpc.log.gz.tmp", true, DailyLogForm::kPartial, 2026, 12, 9},
        {"Telvium_12_09_2026_Rpc.log.gz.x7Kq2ZpA.tmp", true, DailyLogForm::kPartial, 2026, 12, 9},
        {"Telvium_12_09_2026_a.log.gz.tmp.log.gz.0000aaaa.tmp", true, DailyLogForm::kPartial, 2026, 12, 9},
        // An HMI address text may hold ".log": the name still ends as a plain file's does.
        {"Telvium_12_09_2026_a.log.gz.log", true, DailyLogForm::kPlain, 2026, 12, 9},
        {"Telvium_02_29_2025_Rpc.log", false, {}, 0, 0, 0}, // no such day
        {"Telvium_04_31_2026_Rpc.log", false, {}, 0, 0, 0},
        {"Telvium_13_01_2026_Rpc.log", false, {}, 0, 0, 0},
        {"Telvium_00_01_2026_Rpc.log", false, {}, 0, 0, 0},
        {"Telvium_12_00_2026_Rpc.log", false, {}, 0, 0, 0},
        {"Telvium_12_09_0000_Rpc.log", false, {}, 0, 0, 0},
        {"Telvium_1_09_2026_Rpc.log", false, {}, 0, 0, 0},
        {"Telvium_12_09_26_Rpc.log", false, {}, 0, 0, 0},
        {"Telvium_12-09-2026_Rpc.log", false, {}, 0, 0, 0},
        {"Telvium_1a_09_2026_Rpc.log", false, {}, 0, 0, 0},
        {"Telvium_12_09_2026_.log", false, {}, 0, 0, 0}, // no suffix
        {"Telvium_12_09_2026_Rpc.txt", false, {}, 0, 0, 0},
        {"Telvium_12_09_2026_Rpc.log.bak", false, {}, 0, 0, 0},
        {"Telvium_12_09_2026_Rpc.log.tmp", false, {}, 0, 0, 0},
        {"Telvium_12_09_2026_Rpc.log.gz.x7Kq2Zp.tmp", false, {}, 0, 0, 0},
        {"Telvium_12_09_2026_Rpc.log.gz.x7Kq2Zp-.tmp", false, {}, 0, 0, 0},
        {"Telvium_12_09_2026_.log.gz.x7Kq2ZpA.tmp", false, {}, 0, 0, 0},
        {"telvium_12_09_2026_Rpc.log", false, {}, 0, 0, 0},
        {"XTelvium_12_09_2026_Rpc.log", false, {}, 0, 0, 0},
        {"Telvium_12_09_2026", false, {}, 0, 0, 0},
        {"domain.log", false, {}, 0, 0, 0},
        {"Telvium.ini", false, {}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DailyLogName name;
        ASSERT_EQ(ParseDailyLogName(c.name, name), c.own);
        if (!c.own)
            continue;
        EXPECT_EQ(name.form, c.form);
        EXPECT_EQ(name.year, c.year);
        EXPECT_EQ(name.month, c.month);
        EXPECT_EQ(name.day, c.day);
    }
}

TEST(DailyLogKeeper, OnePassKeepsTheLastDaysCompressesFinishedOnesAndTouchesNothingElse)
{
    testsupport::TempDir folder, outside;
    // The writer's files: today, past days inside the kept 31, the 31st day back and older,
    // a future date, compressed files and an unfinished compression.
    const std::map<std::string, std::string> compressedToBe = {
        {"Telvium_12_08_2026_Rpc.log", LogText("yesterday")},
        {"Telvium_12_08_2026_192.168.0.5.log", LogText("panel")},
        {"Telvium_11_09_2026_TriggerCB.log", LogText("thirty days back")},
        {"Telvium_11_20_2026_Rpc.log", ""}, // an empty day
    };
    for (const auto& [name, text] : compressedToBe)
        WriteFile(folder / name, text);
    const std::map<std::string, std::string> keptAsTheyAre = {
        {"Telvium_12_09_2026_Rpc.log", LogText("today")},
        {"Telvium_12_10_2026_Rpc.log", LogText("future")},
        {"Telvium_11_21_2026_Rpc.log.gz", "compressed earlier"},
    };
    for (const auto& [name, text] : keptAsTheyAre)
        WriteFile(folder / name, text);
    for (const char* name : {"Telvium_11_08_2026_Rpc.log", "Telvium_11_08_2026_Rpc.log.gz",
                             "Telvium_12_01_2025_Rpc.log", "Telvium_02_29_2024_10.0.0.1.log",
                             "Telvium_12_05_2026_Rpc.log.gz.tmp", "Telvium_12_05_2026_Rpc.log.gz.x7Kq2ZpA.tmp"}) {
        WriteFile(folder / name, "to go");
        SetWritten(folder / name, MakeTime(2026, 11, 8, 23, 59));
    }
    // Everything else stays, old as its name may look: near misses, other files, a link to a
    // file outside, a link named like a compressed file, a folder with a log in it.
    for (const char* name : {"Telvium_02_29_2025_Rpc.log", "Telvium_13_01_2026_Rpc.log", "Telvium_1_09_2026_Rpc.log",
                             "Telvium_11_01_2020_.log", "Telvium_11_01_2020_Rpc.txt", "Telvium_11_01_2020_Rpc.log.bak",
                             "telvium_11_01_2020_Rpc.log", "Telvium_11_01_20_Rpc.log", "domain.log", "Telvium.ini"})
        WriteFile(folder / name, std::string("foreign ") + name);
    WriteFile(outside / "target.log", "not ours");
    fs::create_symlink(outside / "target.log", folder / "Telvium_11_01_2020_Link.log");
    fs::create_symlink(outside / "target.log", folder / "Telvium_12_07_2026_Rpc.log");
    WriteFile(folder / "Telvium_12_06_2026_Rpc.log", LogText("beside a link"));
    fs::create_symlink(outside / "target.log", folder / "Telvium_12_06_2026_Rpc.log.gz");
    fs::create_directory(folder / "Telvium_11_01_2020_Dir.log");
    WriteFile(folder / "Telvium_11_01_2020_Dir.log" / "Telvium_11_01_2020_Rpc.log", "below");
    FillKeptDays(folder.path(), kToday);
    const auto before = Snapshot(folder.path());

    const DailyLogTidyResult result = TidyDailyLogs(folder.path(), kToday);
    EXPECT_EQ(result.compressed, 4);
    EXPECT_EQ(result.removed, 6);
    EXPECT_EQ(result.failed, 1); // the day whose ".gz" name is taken by a link

    auto after = Snapshot(folder.path());
    for (const auto& [name, text] : compressedToBe) {
        SCOPED_TRACE(name);
        EXPECT_EQ(after.count(name), 0u);
        ASSERT_EQ(after.count(name + ".gz"), 1u);
        EXPECT_EQ(Gunzip(folder / (name + ".gz")), text);
        after.erase(name + ".gz");
    }
    // What is left is exactly what was there and is not the pass's to change, byte for byte.
    auto expected = before;
    for (const auto& [name, text] : compressedToBe)
        expected.erase(name);
    for (const char* name : {"Telvium_11_08_2026_Rpc.log", "Telvium_11_08_2026_Rpc.log.gz", "Telvium_12_01_2025_Rpc.log",
                             "Telvium_02_29_2024_10.0.0.1.log", "Telvium_12_05_2026_Rpc.log.gz.tmp",
                             "Telvium_12_05_2026_Rpc.log.gz.x7Kq2ZpA.tmp"})
        expected.erase(name);
    EXPECT_EQ(after, expected);
    EXPECT_EQ(ReadFile(outside / "target.log"), "not ours");
    EXPECT_EQ(ReadFile(folder / "Telvium_11_01_2020_Dir.log" / "Telvium_11_01_2020_Rpc.log"), "below");

    // A second pass on the same day has nothing to do but the one day it cannot do.
    const auto settled = Snapshot(folder.path());
    const DailyLogTidyResult again = TidyDailyLogs(folder.path(), kToday);
    EXPECT_EQ(again.compressed + again.removed, 0);
    EXPECT_EQ(Snapshot(folder.path()), settled);
}

TEST(DailyLogKeeper, AFileIsRemovedOnlyWhenItsNameAndItsLastWriteAreBothOld)
{
    // Today is 9 December 2026: the 31st day back, 8 November, is the first that goes.
    enum class Fate { kRemoved, kCompressed, kKept };
    struct Case {
        const char* name;
        SystemTime written;
        Fate fate;
    };
    const Case cases[] = {
        // Lines of today under a clock that had lost its date, or a year typed wrong.
        {"Telvium_01_01_2000_Rpc.log", MakeTime(2026, 12, 9, 10, 0), Fate::kCompressed},
        {"Telvium_12_09_2025_Rpc.log", MakeTime(2026, 12, 9, 10, 0), Fate::kCompressed},
        {"Telvium_01_01_2000_Panel.log.gz", MakeTime(2026, 12, 9, 10, 0), Fate::kKept},
        // Written on the last kept day, or later than today (the clock was set back since).
        {"Telvium_11_08_2026_Rpc.log", MakeTime(2026, 11, 9, 0, 0), Fate::kCompressed},
        {"Telvium_11_08_2026_Kept.log.gz", MakeTime(2026, 11, 9, 0, 0), Fate::kKept},
        {"Telvium_06_01_2026_Rpc.log", MakeTime(2027, 3, 1, 8, 0), Fate::kCompressed},
        // Both old.
        {"Telvium_11_08_2026_Old.log", MakeTime(2026, 11, 8, 23, 59), Fate::kRemoved},
        {"Telvium_11_08_2026_OldGz.log.gz", MakeTime(2026, 11, 8, 23, 59), Fate::kRemoved},
        {"Telvium_01_01_2000_Old.log", MakeTime(2000, 1, 1, 12, 0), Fate::kRemoved},
        // The name's day is kept: an old write time (a copy that kept it) changes nothing.
        {"Telvium_12_01_2026_Copy.log", MakeTime(2000, 1, 1, 12, 0), Fate::kCompressed},
        {"Telvium_12_01_2026_CopyGz.log.gz", MakeTime(2000, 1, 1, 12, 0), Fate::kKept},
    };
    testsupport::TempDir folder;
    for (const Case& c : cases) {
        WriteFile(folder / c.name, LogText(c.name));
        SetWritten(folder / c.name, c.written);
    }
    FillKeptDays(folder.path(), kToday);
    TidyDailyLogs(folder.path(), kToday);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = folder / c.name;
        switch (c.fate) {
        case Fate::kRemoved:
            EXPECT_FALSE(fs::exists(path));
            EXPECT_FALSE(fs::exists(path.string() + ".gz"));
            break;
        case Fate::kCompressed:
            EXPECT_FALSE(fs::exists(path));
            EXPECT_TRUE(Gunzip(path.string() + ".gz") == LogText(c.name));
            break;
        case Fate::kKept:
            EXPECT_TRUE(ReadFile(path) == LogText(c.name));
            break;
        }
    }
}

TEST(DailyLogKeeper, ACompressionWritesOnlyANewFileOfItsOwn)
{
    // Files of another owner linked in at the names a compression writes before it renames: the
    // name older versions used, and names of the form it uses now.
    testsupport::TempDir folder, outside;
    const std::string name = "Telvium_12_08_2026_Rpc.log";
    const std::vector<std::string> traps = {name + ".gz.tmp", name + ".gz.aaaaaaaa.tmp", name + ".gz.AAAAAAAA.tmp"};
    WriteFile(folder / name, LogText("yesterday"));
    WriteFile(outside / "theirs", "not ours");
    for (const std::string& trap : traps) {
        std::error_code error;
        fs::create_hard_link(outside / "theirs", folder / trap, error);
        if (error)
            GTEST_SKIP() << "no hard link from " << outside.path() << " to " << folder.path() << ": " << error.message();
    }
    fs::create_symlink(outside / "missing", folder / (name + ".gz.bbbbbbbb.tmp"));

    const DailyLogTidyResult result = TidyDailyLogs(folder.path(), kToday);
    EXPECT_EQ(result.compressed, 1);
    EXPECT_EQ(result.failed, 0);
    EXPECT_EQ(ReadFile(outside / "theirs"), "not ours");
    EXPECT_FALSE(fs::exists(outside / "missing"));
    EXPECT_EQ(Gunzip(folder / (name + ".gz")), LogText("yesterday"));
    struct stat st{};
    ASSERT_EQ(::stat((outside / "theirs").c_str(), &st), 0);
    // The links of yesterday's unfinished-looking names are gone; the other file stays whole.
    EXPECT_EQ(st.st_nlink, 1u);
}

TEST(DailyLogKeeper, ADayCompressedBeforeTakesItsLaterLinesAsAnotherMember)
{
    testsupport::TempDir folder;
    const std::string name = "Telvium_12_08_2026_Rpc.log";
    const std::string first = LogText("first"), late = LogText("after the clock went back");
    WriteFile(folder / name, first);
    ASSERT_EQ(TidyDailyLogs(folder.path(), kToday).compressed, 1);
    ASSERT_EQ(Gunzip(folder / (name + ".gz")), first);

    // Lines of that day again: they follow the compressed ones.
    WriteFile(folder / name, late);
    ASSERT_EQ(TidyDailyLogs(folder.path(), kToday).compressed, 1);
    EXPECT_FALSE(fs::exists(folder / name));
    EXPECT_EQ(Gunzip(folder / (name + ".gz")), first + late);

    // The program ended between writing the compressed file and removing the plain one: the
    // plain file is its last member already and is not added twice.
    const std::string compressed = ReadFile(folder / (name + ".gz"));
    WriteFile(folder / name, late);
    ASSERT_EQ(TidyDailyLogs(folder.path(), kToday).compressed, 1);
    EXPECT_FALSE(fs::exists(folder / name));
    EXPECT_EQ(ReadFile(folder / (name + ".gz")), compressed);
}

TEST(DailyLogKeeper, AFolderThatTakesNoNewFileKeepsEveryPlainDay)
{
    testsupport::TempDir folder;
    const std::string name = "Telvium_12_08_2026_Rpc.log";
    WriteFile(folder / name, LogText("kept"));
    testsupport::FolderLock lock(folder.path());
    if (!lock.Locked())
        GTEST_SKIP() << lock.Problem();
    const DailyLogTidyResult result = TidyDailyLogs(folder.path(), kToday);
    lock.Unlock();
    EXPECT_EQ(result.compressed, 0);
    EXPECT_EQ(result.failed, 1);
    EXPECT_EQ(ReadFile(folder / name), LogText("kept"));
    EXPECT_EQ(Snapshot(folder.path()).size(), 1u);
    // The failure is in the run log (of the per-user folder).
    EXPECT_NE(ReadFile(DailyLogPath("Rpc", LocalTime())).find("Daily log " + name + " not compressed"),
              std::string::npos);
}

TEST(DailyLogKeeper, PassesAtStartAndAtTheFirstLineOfANewDay)
{
    FakeClock fake(1000, MakeTime(2026, 12, 9, 23, 59, 59, 0));
    ScopedClock scope(fake);
    const fs::path folder = UserFolder();
    fs::create_directories(folder);
    const std::string old = "Telvium_11_01_2026_Rpc.log", yesterday = "Telvium_12_08_2026_10.0.0.7.log";
    WriteFile(folder / old, "old");
    SetWritten(folder / old, MakeTime(2026, 11, 1, 18, 0));
    WriteFile(folder / yesterday, LogText("yesterday"));
    const std::vector<fs::path> fill = FillKeptDays(folder, MakeTime(2026, 12, 9));

    // A line of today before the start: lines of the same day wake no pass.
    ASSERT_EQ(WriteDailyLog("Rpc", "late in the day"), 1);
    const fs::path today = DailyLogPath("Rpc", LocalTime());

    DailyLogKeeper keeper;
    ASSERT_TRUE(keeper.Start());
    ASSERT_TRUE(keeper.WaitForPasses(1, 10000));
    EXPECT_FALSE(fs::exists(folder / old));
    EXPECT_FALSE(fs::exists(folder / (old + ".gz")));
    EXPECT_EQ(Gunzip(folder / (yesterday + ".gz")), LogText("yesterday"));
    EXPECT_TRUE(fs::exists(today));

    // The first line after midnight wakes a pass, and the day that just ended is compressed
    // with every line written into it.
    fake.Advance(1500);
    ASSERT_EQ(WriteDailyLog("Rpc", "after midnight"), 1);
    ASSERT_TRUE(keeper.WaitForPasses(2, 10000));
    EXPECT_FALSE(fs::exists(today));
    const std::string compressed = Gunzip(today.string() + ".gz");
    EXPECT_NE(compressed.find("Wed Dec 09 23:59:59.0, late in the day\r\n"), std::string::npos) << compressed;
    EXPECT_EQ(compressed.find("after midnight"), std::string::npos);
    EXPECT_NE(ReadFile(DailyLogPath("Rpc", LocalTime())).find("after midnight"), std::string::npos);
    keeper.Stop();
    for (const fs::path& file : fill)
        fs::remove(file);
}

// A clock set a year ahead for one pass: both dates of every file look old, yet the newest days
// that have logs stay (compressed, as finished days are), and only the days before them go.
TEST(DailyLogKeeper, AClockSetAheadRemovesNothingOfTheRealLastDays)
{
    testsupport::TempDir folder;
    for (int d = 0; d <= 40; ++d) {
        const SystemTime day = DaysBefore(kToday, d);
        for (const char* suffix : {"Rpc.log", "10.0.0.7.log"}) {
            WriteFile(folder / DayFileName(day, suffix), LogText(suffix));
            SetWritten(folder / DayFileName(day, suffix), day);
        }
    }
    const DailyLogTidyResult result = TidyDailyLogs(folder.path(), FromTimeT(ToTimeT(kToday) + 365 * 86400));
    EXPECT_EQ(result.removed, 2 * 10);
    for (int d = 0; d <= 40; ++d) {
        SCOPED_TRACE(d);
        const fs::path plain = folder / DayFileName(DaysBefore(kToday, d), "Rpc.log");
        if (d < kDailyLogKeepDays)
            EXPECT_EQ(Gunzip(plain.string() + ".gz"), LogText("Rpc.log"));
        else
            EXPECT_FALSE(fs::exists(plain) || fs::exists(plain.string() + ".gz"));
    }
}

// What this process wrote goes no sooner than the tick count says it is old, whatever the dates
// say: its lines here came under a clock that stood two months back.
TEST(DailyLogKeeper, WhatThisProcessWroteStaysUntilTheTickCountSaysItIsOld)
{
    const SystemTime wrong = MakeTime(2026, 10, 1, 12, 0);
    FakeClock fake(1000, wrong);
    ScopedClock scope(fake);
    ASSERT_EQ(WriteDailyLog("Own", "a line under a wrong clock"), 1);
    const fs::path own = DailyLogPath("Own", wrong);
    SetWritten(own, wrong);
    const std::vector<fs::path> fill = FillKeptDays(UserFolder(), kToday);

    TidyDailyLogs(UserFolder(), kToday);
    ASSERT_TRUE(fs::exists(own.string() + ".gz")) << "compressed, not removed";
    SetWritten(own.string() + ".gz", wrong);
    fake.SetTick(1000 + static_cast<uint32_t>(kDailyLogKeepDays) * 86400u * 1000u);
    TidyDailyLogs(UserFolder(), kToday);
    EXPECT_FALSE(fs::exists(own) || fs::exists(own.string() + ".gz"));
    for (const fs::path& file : fill)
        fs::remove(file);
}
