/*
 * Answers time queries from the kernel's clocks unless an installed ClockSource takes over, which
 * then supplies both tick and calendar time. Calendar conversions go through mktime and
 * localtime_r, so they follow the process's time zone. Setting the machine's time uses a separate
 * replaceable pointer. Neither pointer owns its object, which must outlive its installation and
 * any call still using it.
 */
#include "platform/clock.h"

#include <cerrno>
#include <chrono>
#include <time.h>

namespace platform {

namespace {

std::atomic<ClockSource*> g_clock{nullptr};

class RealClockSetter : public SystemClockSetter {
public:
    int SetLocalTime(const SystemTime& t) override
    {
        timespec ts{};
        ts.tv_sec = ToTimeT(t);
        ts.tv_nsec = static_cast<long>(t.wMilliseconds) * 1000000L;
        // mktime reports failure as -1, so the genuine instant one second before the epoch is
        // refused too.
        if (ts.tv_sec == static_cast<std::time_t>(-1))
            return EINVAL;
        return clock_settime(CLOCK_REALTIME, &ts) == 0 ? 0 : errno;
    }
};

RealClockSetter g_realSetter;
std::atomic<SystemClockSetter*> g_setter{nullptr};

} // namespace

uint32_t TickCount()
{
    // One load serves both the test and the call, so a concurrent uninstall cannot make the
    // pointer null in between.
    if (ClockSource* c = g_clock.load())
        return c->Tick();
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Summed in 64 bits, then cut to the low 32 bits: 4294967296 ms reads as 0.
    uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
}

SystemTime LocalTime()
{
    if (ClockSource* c = g_clock.load())
        return c->Now();
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return FromTimeT(ts.tv_sec, static_cast<uint16_t>(ts.tv_nsec / 1000000L));
}

int64_t LocalTimeMs()
{
    const SystemTime now = LocalTime();
    return static_cast<int64_t>(ToTimeT(now)) * 1000 + now.wMilliseconds;
}

std::time_t ToTimeT(const SystemTime& t)
{
    std::tm tm{};
    tm.tm_year = t.wYear - 1900;
    tm.tm_mon = t.wMonth - 1;
    tm.tm_mday = t.wDay;
    tm.tm_hour = t.wHour;
    tm.tm_min = t.wMinute;
    tm.tm_sec = t.wSecond;
    // A negative value lets mktime work out whether daylight saving time applies.
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

SystemTime FromTimeT(std::time_t seconds, uint16_t milliseconds)
{
    std::tm tm{};
    localtime_r(&seconds, &tm);
    SystemTime t;
    t.wYear = static_cast<uint16_t>(tm.tm_year + 1900);
    t.wMonth = static_cast<uint16_t>(tm.tm_mon + 1);
    t.wDayOfWeek = static_cast<uint16_t>(tm.tm_wday);
    t.wDay = static_cast<uint16_t>(tm.tm_mday);
    t.wHour = static_cast<uint16_t>(tm.tm_hour);
    t.wMinute = static_cast<uint16_t>(tm.tm_min);
    t.wSecond = static_cast<uint16_t>(tm.tm_sec);
    t.wMilliseconds = milliseconds;
    return t;
}

SystemTime MakeTime(int year, int month, int day, int hour, int minute, int second, int ms)
{
    SystemTime t;
    t.wYear = static_cast<uint16_t>(year);
    t.wMonth = static_cast<uint16_t>(month);
    t.wDay = static_cast<uint16_t>(day);
    t.wHour = static_cast<uint16_t>(hour);
    t.wMinute = static_cast<uint16_t>(minute);
    t.wSecond = static_cast<uint16_t>(second);
    t.wMilliseconds = static_cast<uint16_t>(ms);
    // Sakamoto's weekday rule, independent of the time zone.
    static const int offsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    // January and February count with the previous year, so a leap day shifts only the dates after
    // it. 9 December 2026 gives 2026 + 506 - 20 + 5 + 4 + 9 = 2530, and 2530 % 7 = 3, Wednesday.
    int y = month < 3 ? year - 1 : year;
    int m = (month >= 1 && month <= 12) ? month : 1;
    t.wDayOfWeek = static_cast<uint16_t>((y + y / 4 - y / 100 + y / 400 + offsets[m - 1] + day) % 7);
    return t;
}

void InstallClock(ClockSource* clock) { g_clock.store(clock); }

bool IsClockInstalled() { return g_clock.load() != nullptr; }

FakeClock::FakeClock(uint32_t tick, SystemTime now) : tick_(tick)
{
    SetNow(now);
}

SystemTime FakeClock::Now()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return FromTimeT(seconds_, static_cast<uint16_t>(millis_));
}

void FakeClock::Advance(uint32_t ms)
{
    tick_.fetch_add(ms);
    std::lock_guard<std::mutex> lock(mutex_);
    // With millis_ at 900, advancing 250 makes 1150: one second is carried and 150 stays.
    uint64_t total = millis_ + static_cast<uint64_t>(ms);
    seconds_ += static_cast<std::time_t>(total / 1000u);
    millis_ = static_cast<uint32_t>(total % 1000u);
}

// Leaves the tick alone, so a test can move the calendar without elapsed time changing; the
// weekday passed in is ignored.
void FakeClock::SetNow(const SystemTime& now)
{
    std::lock_guard<std::mutex> lock(mutex_);
    seconds_ = ToTimeT(now);
    millis_ = now.wMilliseconds % 1000u;
}

SystemClockSetter& ClockSetter()
{
    SystemClockSetter* s = g_setter.load();
    return s ? *s : g_realSetter;
}

void InstallClockSetter(SystemClockSetter* setter) { g_setter.store(setter); }

} // namespace platform
