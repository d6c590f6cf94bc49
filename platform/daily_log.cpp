#include "platform/daily_log.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <locale.h>
#include <mutex>
#include <unistd.h>

#include "platform/daily_log_keeper.h"
#include "platform/folders.h"
#include "platform/text_encoding.h"
#include "platform/thread.h"

namespace fs = std::filesystem;

namespace platform {

namespace {
std::mutex g_logMutex;
// The date of the last line written (year * 10000 + month * 100 + day), 0 before the first.
int g_lastDay = 0;
// DailyLogsWritten's record, under g_logMutex.
std::map<std::string, uint32_t> g_written;
} // namespace

std::mutex& DailyLogWriteMutex() { return g_logMutex; }

std::map<std::string, uint32_t> DailyLogsWritten()
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    return g_written;
}

void ForgetDailyLogsGone()
{
    // Under the writer's lock: a line written meanwhile would otherwise lose its record.
    std::lock_guard<std::mutex> lock(g_logMutex);
    std::error_code ec;
    for (auto it = g_written.begin(); it != g_written.end();) {
        if (fs::exists(fs::symlink_status(it->first, ec)) || fs::exists(fs::symlink_status(it->first + ".gz", ec)))
            ++it;
        else
            it = g_written.erase(it);
    }
}

fs::path DailyLogPath(std::string_view suffix, const SystemTime& t)
{
    fs::path folder = UserFolder();
    if (folder.empty())
        return {};
    char name[64];
    std::snprintf(name, sizeof name, "Telvium_%02d_%02d_%04d_", t.wMonth, t.wDay, t.wYear);
    return folder / (std::string(name) + std::string(suffix) + ".log");
}

std::string FormatLogLine(int threadId, const SystemTime& t, std::string_view message)
{
    std::tm tm{};
    tm.tm_year = t.wYear - 1900;
    tm.tm_mon = t.wMonth - 1;
    tm.tm_mday = t.wDay;
    tm.tm_hour = t.wHour;
    tm.tm_min = t.wMinute;
    tm.tm_sec = t.wSecond;
    tm.tm_wday = t.wDayOfWeek;
    // The ctime form, in the C locale whatever the GUI set: 'Wed Dec 09 09:16:45'.
    static locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    char when[32] = {0};
    if (cLocale)
        strftime_l(when, sizeof when, "%a %b %d %H:%M:%S", &tm, cLocale);
    else
        std::strftime(when, sizeof when, "%a %b %d %H:%M:%S", &tm);
    char head[64];
    std::snprintf(head, sizeof head, "%5d, %.19s.%hu, ", threadId, when, t.wMilliseconds);
    std::string line(head);
    line.append(message);
    line.append("\r\n");
    return line;
}

int WriteDailyLog(std::string_view suffix, std::string_view message)
{
    const std::string text = Utf8ToAnsi(message);
    const int threadId = CurrentThreadId();

    // The time is taken under the lock, so lines go in their time order and, once a line of a
    // new day is written, no line is added to an older day's file (which the keeper may be
    // compressing).
    std::lock_guard<std::mutex> lock(g_logMutex);
    SystemTime now = LocalTime();
    fs::path path = DailyLogPath(suffix, now);
    if (path.empty())
        return 0;
    const int day = now.wYear * 10000 + now.wMonth * 100 + now.wDay;
    if (g_lastDay != 0 && day != g_lastDay)
        NotifyDailyLogKeepers();
    g_lastDay = day;
    std::string line = FormatLogLine(threadId, now, text);

    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return 0;
    g_written[path.string()] = TickCount();
    const char* p = line.data();
    size_t left = line.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ::close(fd);
            return 0;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    ::close(fd);
    return 1;
}

} // namespace platform
