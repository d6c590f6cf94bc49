/*
 * Exercises the platform layer that the rest of the program builds on: events, thread ids, the
 * clock, the daily log, code page conversion, shared libraries, folders and message box hooks.
 * Tests that need a fixed time or scripted answers install a fake for one scope, with ScopedClock
 * or ScopedUiHooks, and the code under test reaches it through the ordinary functions such as
 * TickCount or Ui. The code page and its environment variable are shared by the whole process, so
 * tests that change them finish by clearing them. The threaded tests join their workers before
 * they read what those workers produced.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/clock.h"
#include "platform/daily_log.h"
#include "platform/dynamic_library.h"
#include "platform/event.h"
#include "platform/folders.h"
#include "platform/text_encoding.h"
#include "platform/thread.h"
#include "platform/ui_hooks.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using namespace platform;

TEST(Event, ManualAndAutoReset)
{
    // The first argument chooses manual reset and the second the initial state: this event starts
    // unset, while the auto-reset one further down starts set and so satisfies one wait without a
    // Set.
    Event manual(true, false);
    EXPECT_FALSE(manual.Wait(0));
    manual.Set();
    EXPECT_TRUE(manual.Wait(0));
    EXPECT_TRUE(manual.IsSet()); // a manual event stays set
    manual.Reset();
    EXPECT_FALSE(manual.IsSet());

    Event autoReset(false, true);
    EXPECT_TRUE(autoReset.Wait(0));
    EXPECT_FALSE(autoReset.Wait(0)); // the wait that saw it reset it
}

TEST(Event, WakesWaiterOnOtherThread)
{
    // Both ways of setting: under the lock, and after it for an event that outlives its waiters.
    for (const bool outside : {false, true}) {
        SCOPED_TRACE(outside ? "set outside the lock" : "set under the lock");
        // The worker uses both events by reference, so they are declared before it and outlive it.
        // The first is auto-reset, so that its state after the wait can be checked; the second
        // stays set once the worker has passed the wait.
        Event go(false, false), done(true, false);
        Thread worker;
        ASSERT_TRUE(worker.Start([&] {
            go.Wait();
            done.Set();
        }));
        // This holds however the threads are scheduled: the worker cannot reach its Set on this
        // event before the other one has been set below.
        EXPECT_FALSE(done.Wait(0));
        if (outside)
            go.SetOutsideLock();
        else
            go.Set();
        EXPECT_TRUE(done.Wait(kInfinite));
        // Joining inside the loop body ends the worker's use of both events before they go out of
        // scope, which is the condition for setting outside the lock.
        worker.Join();
        EXPECT_FALSE(worker.Joinable());
        EXPECT_FALSE(go.IsSet()) << "the auto-reset event was reset by the wait that saw it";
    }
}

// The id is what the kernel calls the thread (the watchdog reads /proc/self/task/<id>): on
// every thread, and in a forked child after its parent's thread already asked.
TEST(Thread, CurrentThreadIdIsTheKernelsIdOnEveryThreadAndAfterAFork)
{
    const int main = CurrentThreadId();
    EXPECT_EQ(main, static_cast<int>(::syscall(SYS_gettid)));
    // A second call on the same thread must agree with the first, whether the id is asked for
    // again or remembered.
    EXPECT_EQ(CurrentThreadId(), main);
    int other = 0, otherKernel = 0;
    // The join orders the worker's writes before the reads below, so plain ints are enough here.
    std::thread([&] {
        other = CurrentThreadId();
        otherKernel = static_cast<int>(::syscall(SYS_gettid));
    }).join();
    EXPECT_EQ(other, otherKernel);
    EXPECT_NE(other, main);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // Only the forking thread exists in the child, and its kernel id equals the child's process
    // id, so getpid gives the expected value without going through the code under test. _exit
    // skips exit handlers and the flushing of stdio buffers copied from the parent, so the child
    // does not print or tear down anything a second time.
    if (child == 0)
        ::_exit(CurrentThreadId() == static_cast<int>(::getpid()) ? 0 : 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The exit code means something only after a normal exit, so WIFEXITED is tested first; a
    // child killed by a signal fails here too.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child kept its parent's id";
    EXPECT_EQ(CurrentThreadId(), main);
}

TEST(Clock, FakeClockDrivesTickAndTime)
{
    // Both values start just short of a turnover. The tick is 0x100 below its 32-bit limit, so
    // advancing 0x200 leaves 0x100. The same 0x200 is 512 ms, which takes 23:59:59.900 to
    // 00:00:00.412 on the first day of the next year.
    FakeClock fake(0xFFFFFF00u, MakeTime(2026, 12, 31, 23, 59, 59, 900));
    ScopedClock scope(fake);
    EXPECT_EQ(TickCount(), 0xFFFFFF00u);
    fake.Advance(0x200); // the tick wraps like the Windows one
    EXPECT_EQ(TickCount(), 0x100u);
    SystemTime t = LocalTime();
    EXPECT_EQ(t.wYear, 2027);
    EXPECT_EQ(t.wMonth, 1);
    EXPECT_EQ(t.wDay, 1);
    EXPECT_EQ(t.wDayOfWeek, 5); // Friday
    EXPECT_EQ(t.wMilliseconds, (900 + 0x200) % 1000);
}

TEST(Clock, MakeTimeWeekdays)
{
    EXPECT_EQ(MakeTime(2026, 12, 9).wDayOfWeek, 3); // Wednesday
    // Weekdays count from Sunday as 0, so this Tuesday is 2. The date is the leap day of a century
    // year, which exists only because 2000 is divisible by 400.
    EXPECT_EQ(MakeTime(2000, 2, 29).wDayOfWeek, 2);
    EXPECT_EQ(MakeTime(1970, 1, 1).wDayOfWeek, 4);
}

TEST(DailyLog, LineFormat)
{
    SystemTime t = MakeTime(2026, 12, 9, 9, 16, 45, 7);
    // The leading number is padded to five columns, so 42 gets three blanks while the six digits
    // of 123456 are written in full. Milliseconds are not padded with zeros: 7 ms appears as ".7",
    // not ".007".
    EXPECT_EQ(FormatLogLine(42, t, "Run Excel logging ..."), "   42, Wed Dec 09 09:16:45.7, Run Excel logging ...\r\n");
    EXPECT_EQ(FormatLogLine(123456, MakeTime(2026, 1, 2, 3, 4, 5, 999), "x"), "123456, Fri Jan 02 03:04:05.999, x\r\n");
}

TEST(DailyLog, AppendsAndRollsOverAtMidnight)
{
    // Starting 500 ms before midnight and advancing 600 ms puts the third line at 00:00:00.100 on
    // December 10, so it must open the file of the new day.
    FakeClock fake(1000, MakeTime(2026, 12, 9, 23, 59, 59, 500));
    ScopedClock scope(fake);
    ASSERT_EQ(WriteDailyLog("Rpc", "first"), 1);
    ASSERT_EQ(WriteDailyLog("Rpc", "second"), 1);
    fake.Advance(600);
    ASSERT_EQ(WriteDailyLog("Rpc", "next day"), 1);

    // The file name carries month, day and year in that order, followed by the name passed to
    // WriteDailyLog.
    fs::path day1 = UserFolder() / "Telvium_12_09_2026_Rpc.log";
    fs::path day2 = UserFolder() / "Telvium_12_10_2026_Rpc.log";
    std::string a = testsupport::ReadFile(day1);
    std::string b = testsupport::ReadFile(day2);
    EXPECT_NE(a.find("Wed Dec 09 23:59:59.500, first\r\n"), std::string::npos);
    EXPECT_NE(a.find(", second\r\n"), std::string::npos);
    EXPECT_EQ(a.find("next day"), std::string::npos);
    EXPECT_NE(b.find("Thu Dec 10 00:00:00.100, next day\r\n"), std::string::npos);
    EXPECT_EQ(UserFolder(), testsupport::ProcessHome() / "data" / "Tovra Industrial Automation" / "QZM Telvium" / "1.00.21");
}

TEST(DailyLog, ConcurrentWritersLoseNoLine)
{
    constexpr int kThreads = 8, kLines = 200;
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([i] {
            for (int k = 0; k < kLines; ++k)
                WriteDailyLog("Concurrent", "thread " + std::to_string(i) + " line " + std::to_string(k));
        });
    for (auto& t : threads)
        t.join();
    std::string text = testsupport::ReadFile(DailyLogPath("Concurrent", LocalTime()));
    size_t lines = 0;
    // Stepping on by two moves past the CR LF just found, so each line end is counted once. A lost
    // line, or one whose CR LF was split by another writer, would bring the count below 8 * 200 =
    // 1600.
    for (size_t p = 0; (p = text.find("\r\n", p)) != std::string::npos; p += 2)
        ++lines;
    EXPECT_EQ(lines, static_cast<size_t>(kThreads * kLines));
}

TEST(TextEncoding, CodePageRoundTrips)
{
    SetCodePage("");
    unsetenv("TELVIUM_CODEPAGE");
    const std::string text = "Temp\xC3\xA9rature \xE2\x82\xAC 5"; // "Température € 5"
    struct Case {
        const char* codePage;
        // In CP1252 the two UTF-8 bytes C3 A9 become the single byte E9, and the three bytes E2 82
        // AC become 80. Under UTF-8 the bytes stay as they are.
        std::string ansi;
    } cases[] = {
        {"UTF-8", text},
        {"CP1252", "Temp\xE9rature \x80 5"},
    };
    for (const auto& c : cases) {
        SetCodePage(c.codePage);
        EXPECT_EQ(Utf8ToAnsi(text), c.ansi) << c.codePage;
        EXPECT_EQ(AnsiToUtf8(c.ansi), text) << c.codePage;
    }
    SetCodePage("CP1252");
    // The literal is split because "b" is a hex digit and would otherwise be taken into the \xAD
    // escape. The three bytes are one character and so give one question mark, not three.
    EXPECT_EQ(Utf8ToAnsi("a\xE4\xB8\xAD" "b"), "a?b"); // not in the code page
    // The environment is read at start (here: when the override is cleared), not for every text.
    setenv("TELVIUM_CODEPAGE", "CP950", 1);
    SetCodePage("");
    EXPECT_EQ(CodePage(), "CP950");
    EXPECT_EQ(AnsiToUtf8(Utf8ToAnsi("\xE4\xB8\xAD")), "\xE4\xB8\xAD");
    setenv("TELVIUM_CODEPAGE", "CP1252", 1);
    // Changing the variable alone has no effect; the new value would be seen only at the next
    // SetCodePage("").
    EXPECT_EQ(CodePage(), "CP950");
    EXPECT_EQ(Utf8ToAnsi("\xE4\xB8\xAD").size(), 2u); // still the two bytes of CP950
    // The variable has to go before the override is cleared, because clearing reads it; in the
    // other order CP1252 would stay in force for later tests.
    unsetenv("TELVIUM_CODEPAGE");
    SetCodePage("");
    EXPECT_EQ(Utf8ToAnsi("bad \xFF byte"), "bad ? byte");
}

TEST(TextEncoding, SevenBitTextIsConvertedWhereTheCodePageHasOtherCharactersForIt)
{
    // Most code pages keep 7-bit bytes as they are, and such text is passed through; these do not.
    SetCodePage("SHIFT_JIS");
    EXPECT_FALSE(PassesUnconverted("C:\\x"));
    EXPECT_EQ(AnsiToUtf8("C:\\x"), "C:\xC2\xA5x"); // 0x5C is the yen sign
    SetCodePage("CP037");
    // In this EBCDIC code page even letters and digits have other codes: A is C1 and 1 is F1.
    EXPECT_EQ(Utf8ToAnsi("A1"), "\xC1\xF1");
    EXPECT_EQ(AnsiToUtf8("\xC1\xF1"), "A1");
    SetCodePage("CP1252");
    EXPECT_TRUE(PassesUnconverted("C:\\x ~"));
    EXPECT_FALSE(PassesUnconverted("Caf\xC3\xA9"));
    // The one character outside 7 bits shrinks from two bytes to one, and the long plain tail
    // after it must still come out unchanged.
    EXPECT_EQ(Utf8ToAnsi("Caf\xC3\xA9 and more than eight bytes"), "Caf\xE9 and more than eight bytes");
    SetCodePage("");
}

TEST(TextEncoding, ThreadsConvertWithTheirOwnConverters)
{
    // Each thread keeps converters of its own; threads converting at once must not share one.
    SetCodePage("CP1252");
    std::vector<std::thread> threads;
    // The workers only count mismatches, atomically, and the total is checked once after all have
    // been joined.
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&wrong] {
            for (int k = 0; k < 500; ++k)
                if (Utf8ToAnsi("Temp\xC3\xA9rature \xE2\x82\xAC") != "Temp\xE9rature \x80" ||
                    AnsiToUtf8("\xE9\x80") != "\xC3\xA9\xE2\x82\xAC")
                    ++wrong;
        });
    for (auto& t : threads)
        t.join();
    SetCodePage("");
    EXPECT_EQ(wrong.load(), 0);
}

TEST(TextEncoding, Utf16LittleEndian)
{
    std::u16string wide = Utf8ToUtf16("A\xC3\xA9\xF0\x9F\x98\x80");
    // The four bytes F0 9F 98 80 are U+1F600, which UTF-16 stores as D83D DE00: 1 + 1 + 2 units.
    ASSERT_EQ(wide.size(), 4u); // A, é, and a surrogate pair
    EXPECT_EQ(Utf16ToUtf8(wide), "A\xC3\xA9\xF0\x9F\x98\x80");
    std::string bytes = EncodeUtf16LE(u"\r\n");
    // The length is given because the expected bytes contain zeros; without it the string would
    // end after the CR.
    EXPECT_EQ(bytes, std::string("\r\0\n\0", 4));
    std::u16string back = u"untouched";
    // Three bytes are not a whole number of 16-bit units, so decoding is refused and the output
    // keeps its old content.
    EXPECT_FALSE(DecodeUtf16LE(std::string("abc"), back));
    EXPECT_EQ(back, u"untouched");
    ASSERT_TRUE(DecodeUtf16LE(bytes, back));
    EXPECT_EQ(back, u"\r\n");
}

TEST(DynamicLibrary, DllNamesMapToSharedObjects)
{
    // The extension is matched without regard to case and the directory is kept; a name already
    // ending in .so passes through unchanged.
    EXPECT_EQ(DynamicLibrary::NativeName("/opt/t/Controller/Drv.DLL"), fs::path("/opt/t/Controller/Drv.so"));
    EXPECT_EQ(DynamicLibrary::NativeName("lib.so"), fs::path("lib.so"));
    DynamicLibrary lib;
    // A failed load leaves an error text and an object that answers nullptr for every symbol asked
    // here, yet the same object can load another library afterwards.
    EXPECT_FALSE(lib.Load("/nonexistent/none.dll"));
    EXPECT_FALSE(lib.LastError().empty());
    EXPECT_EQ(lib.Symbol("x"), nullptr);
    ASSERT_TRUE(lib.Load("libm.so.6"));
    EXPECT_NE(lib.Symbol("cos"), nullptr);
    EXPECT_EQ(lib.Symbol("no_such_export"), nullptr);
}

// Frames of a module unloaded before exit can no longer be named, so a leak report (or a crash
// late in the exit) could not say whose code it was: loaded modules stay until the process ends.
TEST(DynamicLibrary, ModulesStayLoadedAfterTheirLastUserCloses)
{
    const char* ours = "libBrokenLocale.so.1";
    {
        DynamicLibrary lib;
        ASSERT_TRUE(lib.Load(ours)) << lib.LastError();
        lib.Free();
    }
    // RTLD_NOLOAD returns a handle only when the library is already in the process, so this probe
    // cannot pass by loading it again.
    EXPECT_NE(dlopen(ours, RTLD_LAZY | RTLD_NOLOAD), nullptr) << "a library we loaded was unloaded";

    // A library someone else loads and closes, as the ODBC driver manager does with a driver.
    const char* theirs = "libanl.so.1";
    void* handle = dlopen(theirs, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    // This has to run while the handle is still open: after dlclose the library might already be
    // gone, and there would be nothing left to keep.
    DynamicLibrary::KeepLoadedModulesResident();
    dlclose(handle);
    EXPECT_NE(dlopen(theirs, RTLD_LAZY | RTLD_NOLOAD), nullptr) << "a library loaded by others was unloaded";
}

TEST(Folders, TempAndProgramFolders)
{
    fs::path tmp = PrivateTempFolder();
    ASSERT_FALSE(tmp.empty());
    EXPECT_TRUE(fs::is_directory(tmp));
    EXPECT_EQ(PrivateTempFolder(), tmp);
    EXPECT_FALSE(ProgramFolder().empty());
}

TEST(UiHooks, RecorderSeesMessagesAndAnswers)
{
    RecordingUiHooks rec;
    ScopedUiHooks scope(rec);
    // The queued answer serves the first box only; the second finds the queue empty and gets
    // kIdOk.
    rec.QueueAnswer(kIdNo);
    EXPECT_EQ(Ui().ShowMessage("Save?", "Question", kMbYesNo | kMbIconQuestion), kIdNo);
    EXPECT_EQ(Ui().ShowMessage("Done", "Telvium", kMbOk), kIdOk);
    {
        WaitCursor wait;
        EXPECT_EQ(rec.WaitCursorDepth(), 1);
    }
    EXPECT_EQ(rec.WaitCursorDepth(), 0);
    auto msgs = rec.Messages();
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(msgs[0].caption, "Question");
    EXPECT_EQ(msgs[1].text, "Done");
}

// Boxes whose answer opens another box, as a caller may ask again after an answer.
class NestingUiHooks : public RecordingUiHooks {
public:
    // Notes how many boxes are open on entry; for "outer" it also registers a waiter and opens a
    // second box before answering. The count already includes the current box when this runs, so
    // the two entries are 1 and 2.
    int ShowMessage(const std::string& text, const std::string& caption, unsigned flags) override
    {
        opened.push_back(OpenMessageBoxes());
        if (text == "outer") {
            WhenMessageBoxesAnswered([this] { answered.push_back(OpenMessageBoxes()); });
            // Goes through Ui() as any caller would, so that the inner box is counted as open too.
            Ui().ShowMessage("inner", caption, flags);
            // The inner box is closed by now but the outer one is not, so the waiter must not have
            // run and the size must be 0.
            inner = answered.size();
        }
        return RecordingUiHooks::ShowMessage(text, caption, flags);
    }
    std::vector<int> opened;
    std::vector<int> answered;
    // Starts at a value that a passing run does not produce, so a nested branch that was never
    // reached cannot be mistaken for 0.
    size_t inner = 99;
};

TEST(UiHooks, WaitersRunOnlyOnceEveryOpenBoxWasAnswered)
{
    NestingUiHooks rec;
    ScopedUiHooks scope(rec);
    EXPECT_EQ(OpenMessageBoxes(), 0);
    bool atOnce = false;
    WhenMessageBoxesAnswered([&] { atOnce = true; });
    EXPECT_TRUE(atOnce) << "no box open: at once";
    Ui().ShowMessage("outer", "Telvium", kMbOk);
    EXPECT_EQ(rec.opened, (std::vector<int>{1, 2}));
    EXPECT_EQ(rec.inner, 0u) << "the inner box's answer leaves the outer one open";
    // The single entry is 0: the waiter ran once, after the outer box had stopped counting as
    // open.
    EXPECT_EQ(rec.answered, (std::vector<int>{0}));
    EXPECT_EQ(OpenMessageBoxes(), 0);
}
