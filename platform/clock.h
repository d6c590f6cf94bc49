// Tick count and local time, with an installable clock so tests drive time instead of waiting.
#pragma once
#include <atomic>
#include <cstdint>
#include <ctime>
#include <mutex>

namespace platform {

// Local calendar time with milliseconds (the fields of the Windows SYSTEMTIME).
struct SystemTime {
    uint16_t wYear = 1970;
    uint16_t wMonth = 1;        // 1-12
    uint16_t wDayOfWeek = 4;    // 0 = Sunday
    uint16_t wDay = 1;          // 1-31
    uint16_t wHour = 0;
    uint16_t wMinute = 0;
    uint16_t wSecond = 0;
    uint16_t wMilliseconds = 0;
};

// Milliseconds since an arbitrary start; wraps after 49.7 days like the Windows tick.
uint32_t TickCount();
SystemTime LocalTime();

// Conversions between local calendar time and seconds since the epoch.
std::time_t ToTimeT(const SystemTime& t);
SystemTime FromTimeT(std::time_t seconds, uint16_t milliseconds = 0);
// The local time in milliseconds since the epoch (ToTimeT's seconds and the milliseconds).
int64_t LocalTimeMs();
// The weekday is derived from the date (for times built by hand).
SystemTime MakeTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int ms = 0);

class ClockSource {
public:
    virtual ~ClockSource() = default;
    virtual uint32_t Tick() = 0;
    virtual SystemTime Now() = 0;
};

// Installs a clock for the whole process (nullptr puts the real clock back).
void InstallClock(ClockSource* clock);
// True while an installed clock stands in for the real one (its tick may jump at any time).
bool IsClockInstalled();

// A clock that moves only when told to; safe to read from any thread.
class FakeClock : public ClockSource {
public:
    explicit FakeClock(uint32_t tick = 1000, SystemTime now = MakeTime(2026, 12, 9, 9, 16, 45, 0));
    uint32_t Tick() override { return tick_.load(); }
    SystemTime Now() override;
    void SetTick(uint32_t tick) { tick_.store(tick); }
    // Advances the tick and the calendar time together.
    void Advance(uint32_t ms);
    void SetNow(const SystemTime& now);

private:
    std::atomic<uint32_t> tick_;
    std::mutex mutex_;
    std::time_t seconds_;
    uint32_t millis_;
};

// Installs a clock for the lifetime of a scope (tests).
class ScopedClock {
public:
    explicit ScopedClock(ClockSource& clock) { InstallClock(&clock); }
    ~ScopedClock() { InstallClock(nullptr); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;
};

// Setting the machine's clock (time synchronisation). Tests install a fake and never touch
// the real clock.
class SystemClockSetter {
public:
    virtual ~SystemClockSetter() = default;
    // 0 on success, else an errno value (EPERM when the process may not set the clock).
    virtual int SetLocalTime(const SystemTime& t) = 0;
};

SystemClockSetter& ClockSetter();
void InstallClockSetter(SystemClockSetter* setter);

} // namespace platform
