// The one writer of the daily diagnostic logs (RPC log, per-HMI logs, trigger log).
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace platform {

// "Telvium_MM_DD_YYYY_<suffix>.log" in the per-user folder for the day of `t`.
std::filesystem::path DailyLogPath(std::string_view suffix, const SystemTime& t);

// "%5d, %.19s.%hu, %s\r\n": thread id, 'Wed Dec 09 09:16:45', milliseconds, the message
// (already in the file's code page).
std::string FormatLogLine(int threadId, const SystemTime& t, std::string_view message);

// Appends one line (message in UTF-8, written in the ANSI code page) to today's file with the
// given suffix, creating the file and its folder when missing. 1 when written, 0 when the
// folder or file could not be opened. Safe from any thread: no line is lost or torn.
// The first line of a new day wakes the daily log keepers (daily_log_keeper.h).
int WriteDailyLog(std::string_view suffix, std::string_view message);

// Held while a line is written; the keeper holds it to replace a finished day's file.
std::mutex& DailyLogWriteMutex();

// The files this process has written lines to (whole paths), each with the tick count of its
// last line: the tick count goes on whatever the clock is set to.
std::map<std::string, uint32_t> DailyLogsWritten();
// Forgets those of them of which neither the file nor its ".gz" is left (the keeper's pass).
void ForgetDailyLogsGone();

} // namespace platform
