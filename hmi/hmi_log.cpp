// CHmi: the node's daily diagnostic log.
#include "hmi/hmi.h"

#include <algorithm>
#include <cstdarg>

#include "hmi/node_text.h"
#include "platform/daily_log.h"

namespace {
// A line holds at most this many bytes of message.
constexpr size_t kLogMessageMax = 1023;
} // namespace

int CHmi::WriteLog(std::string_view message) const
{
    std::string line(message);
    TruncateText(line, kLogMessageMax);
    // The IP text names the file; it must not lead the path out of the per-user folder.
    std::string suffix = m_ipAddress;
    std::replace(suffix.begin(), suffix.end(), '/', '_');
    return platform::WriteDailyLog(suffix, line);
}

void CHmi::LogF(const char* format, ...) const
{
    char text[kLogMessageMax + 1];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    WriteLog(text);
}
