#include "platform/daily_log_keeper.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "platform/daily_log.h"
#include "platform/folders.h"

namespace fs = std::filesystem;

namespace platform {

namespace {

constexpr std::string_view kPrefix = "Telvium_";
constexpr std::string_view kPlainEnd = ".log";
constexpr std::string_view kCompressedEnd = ".log.gz";
constexpr std::string_view kPartialEnd = ".log.gz.tmp"; // as older versions named it
constexpr std::string_view kFreshPartialEnd = ".tmp";   // ".log.gz.<8 letters or digits>.tmp"
constexpr size_t kFreshPartLength = 8;
constexpr size_t kBlockSize = 64 * 1024;

std::mutex g_passMutex;
std::mutex g_keepersMutex;
std::vector<DailyLogKeeper*> g_keepers;

bool EndsWith(std::string_view text, std::string_view end)
{
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// Whether `rest` ends as a compression's fresh temporary name does: ".log.gz.", eight letters or
// digits, ".tmp".
bool IsFreshPartialEnd(std::string_view rest)
{
    if (!EndsWith(rest, kFreshPartialEnd))
        return false;
    rest.remove_suffix(kFreshPartialEnd.size());
    if (rest.size() < kFreshPartLength + 1)
        return false;
    for (char c : rest.substr(rest.size() - kFreshPartLength))
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    rest.remove_suffix(kFreshPartLength);
    return EndsWith(rest, std::string(kCompressedEnd) + ".");
}

bool ReadDigits(std::string_view text, int& value)
{
    if (text.empty())
        return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

int DaysInMonth(int year, int month)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

// Days since 1 January 1970 of a date of the proleptic Gregorian calendar.
long DayNumber(int year, int month, int day)
{
    const long y = year - (month <= 2 ? 1 : 0);
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yearOfEra = y - era * 400;
    const long dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

struct Fd {
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

std::string SystemReason(int error) { return std::strerror(error); }

bool WriteAll(int fd, const unsigned char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Reads up to `size` bytes; -1 on an error.
ssize_t ReadSome(int fd, unsigned char* data, size_t size)
{
    for (;;) {
        const ssize_t n = ::read(fd, data, size);
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

// The CRC-32 and the length (modulo 2^32) of the last gzip member, from the file's last 8 bytes.
bool ReadTrailer(int fd, uint32_t& crc, uint32_t& length)
{
    struct stat st{};
    unsigned char tail[8];
    if (::fstat(fd, &st) != 0 || st.st_size < 18 || ::pread(fd, tail, sizeof tail, st.st_size - 8) != 8)
        return false;
    crc = tail[0] | tail[1] << 8 | tail[2] << 16 | static_cast<uint32_t>(tail[3]) << 24;
    length = tail[4] | tail[5] << 8 | tail[6] << 16 | static_cast<uint32_t>(tail[7]) << 24;
    return true;
}

enum class Outcome {
    kDone,   // the plain file is in "<name>.gz" and gone
    kLeft,   // stopped, or the file grew meanwhile: left plain for the next pass
    kFailed, // `why` says what
};

Outcome Compress(const fs::path& log, const std::atomic<bool>* stop, std::string& why)
{
    const fs::path compressed = log.string() + ".gz";
    Fd in{::open(log.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
    struct stat st{};
    if (in.fd < 0 || ::fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = in.fd < 0 ? SystemReason(errno) : "not a regular file";
        return Outcome::kFailed;
    }
    // A fresh name, made here: a file or link already at a name we could have picked is never
    // written through.
    fs::path partial;
    Fd out{CreateUniqueFile(log.parent_path(), log.filename().string() + ".gz.", ".tmp", 0644, partial)};
    if (out.fd < 0) {
        why = SystemReason(errno);
        return Outcome::kFailed;
    }
    auto fail = [&](std::string reason) {
        why = std::move(reason);
        ::unlink(partial.c_str());
        return Outcome::kFailed;
    };
    std::vector<unsigned char> block(kBlockSize);

    // A compressed file of that day is there already when lines came after it was made (the
    // clock was set back) or when the program ended between making it and removing the plain
    // file. The plain file then becomes one more gzip member after it, unless it is that file's
    // last member already.
    bool hadCompressed = false;
    uint32_t lastCrc = 0, lastLength = 0;
    struct stat oldStat{};
    if (::lstat(compressed.c_str(), &oldStat) == 0 && !S_ISREG(oldStat.st_mode))
        return fail(compressed.filename().string() + " is not a regular file");
    Fd old{::open(compressed.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
    if (old.fd >= 0) {
        hadCompressed = ReadTrailer(old.fd, lastCrc, lastLength);
        for (;;) {
            const ssize_t n = ReadSome(old.fd, block.data(), block.size());
            if (n < 0 || !WriteAll(out.fd, block.data(), static_cast<size_t>(n)))
                return fail(SystemReason(errno));
            if (n == 0)
                break;
        }
    }

    const int gzFd = ::dup(out.fd);
    gzFile gz = gzFd >= 0 ? gzdopen(gzFd, "wb6") : nullptr;
    if (!gz) {
        if (gzFd >= 0)
            ::close(gzFd);
        return fail("cannot start the compression");
    }
    uLong crc = crc32(0, Z_NULL, 0);
    uint64_t length = 0;
    bool readError = false, writeError = false, stopped = false;
    for (;;) {
        const ssize_t n = ReadSome(in.fd, block.data(), block.size());
        if (n <= 0) {
            readError = n < 0;
            break;
        }
        crc = crc32(crc, block.data(), static_cast<uInt>(n));
        length += static_cast<uint64_t>(n);
        if (gzwrite(gz, block.data(), static_cast<unsigned>(n)) != n) {
            writeError = true;
            break;
        }
        if (stop && stop->load()) {
            stopped = true;
            break;
        }
    }
    const int closed = gzclose(gz);
    if (stopped) {
        ::unlink(partial.c_str());
        return Outcome::kLeft;
    }
    if (readError)
        return fail(SystemReason(errno));
    if (writeError || closed != Z_OK || ::fsync(out.fd) != 0)
        return fail("cannot write " + partial.filename().string());

    // Lines of a past day come only when the clock was set back; the file is then left whole
    // for the next pass. The check and the replacement hold the writer's lock, so no line can
    // come between them.
    std::lock_guard<std::mutex> lock(DailyLogWriteMutex());
    struct stat now{};
    if (::fstat(in.fd, &now) != 0 || static_cast<uint64_t>(now.st_size) != length) {
        ::unlink(partial.c_str());
        return Outcome::kLeft;
    }
    if (hadCompressed && lastCrc == static_cast<uint32_t>(crc) && lastLength == static_cast<uint32_t>(length)) {
        ::unlink(partial.c_str());
    } else if (::rename(partial.c_str(), compressed.c_str()) != 0) {
        return fail(SystemReason(errno));
    }
    if (::unlink(log.c_str()) != 0) {
        why = SystemReason(errno);
        return Outcome::kFailed;
    }
    return Outcome::kDone;
}

void LogFailure(const std::string& name, const std::string& what, const std::string& why)
{
    WriteDailyLog("Rpc", "Daily log " + name + " not " + what + ": " + why);
}

} // namespace

bool ParseDailyLogName(std::string_view name, DailyLogName& out)
{
    // "Telvium_" "MM_DD_YYYY_" <suffix> <end>
    constexpr size_t kDateEnd = kPrefix.size() + 11;
    if (name.size() <= kDateEnd || name.substr(0, kPrefix.size()) != kPrefix)
        return false;
    const std::string_view date = name.substr(kPrefix.size(), 11);
    DailyLogName parsed;
    if (date[2] != '_' || date[5] != '_' || date[10] != '_' || !ReadDigits(date.substr(0, 2), parsed.month) ||
        !ReadDigits(date.substr(3, 2), parsed.day) || !ReadDigits(date.substr(6, 4), parsed.year))
        return false;
    if (parsed.year < 1 || parsed.month < 1 || parsed.month > 12 || parsed.day < 1 ||
        parsed.day > DaysInMonth(parsed.year, parsed.month))
        return false;
    std::string_view rest = name.substr(kDateEnd);
    if (IsFreshPartialEnd(rest)) {
        parsed.form = DailyLogForm::kPartial;
        rest.remove_suffix(kCompressedEnd.size() + 1 + kFreshPartLength + kFreshPartialEnd.size());
    } else if (EndsWith(rest, kPartialEnd)) {
        parsed.form = DailyLogForm::kPartial;
        rest.remove_suffix(kPartialEnd.size());
    } else if (EndsWith(rest, kCompressedEnd)) {
        parsed.form = DailyLogForm::kCompressed;
        rest.remove_suffix(kCompressedEnd.size());
    } else if (EndsWith(rest, kPlainEnd)) {
        parsed.form = DailyLogForm::kPlain;
        rest.remove_suffix(kPlainEnd.size());
    } else {
        return false;
    }
    if (rest.empty())
        return false;
    out = parsed;
    return true;
}

DailyLogTidyResult TidyDailyLogs(const fs::path& folder, const SystemTime& today, const std::atomic<bool>* stop)
{
    std::lock_guard<std::mutex> pass(g_passMutex);
    DailyLogTidyResult result;
    struct Entry {
        fs::path path;
        DailyLogName name;
        long dayNumber = 0;        // of the date in the name
        long writtenDayNumber = 0; // of the day it was last written
        bool ours = false;         // this process wrote lines into it
        bool oursLately = false;   // within the kept days, by the tick count
    };
    // The clock judges both dates above, and a clock set wrong judges them wrong; what this
    // process wrote, and when by the tick count, no setting of the clock changes.
    const std::map<std::string, uint32_t> written = DailyLogsWritten();
    const uint32_t tick = TickCount();
    constexpr uint32_t kKeptMs = static_cast<uint32_t>(kDailyLogKeepDays) * 86400u * 1000u;
    std::vector<Entry> entries;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        DailyLogName name;
        if (!ParseDailyLogName(it->path().filename().string(), name))
            continue;
        // The entry itself, never what a link points at.
        struct stat st{};
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        const SystemTime lastWrite = FromTimeT(st.st_mtime);
        Entry entry{it->path(), name, DayNumber(name.year, name.month, name.day),
                    DayNumber(lastWrite.wYear, lastWrite.wMonth, lastWrite.wDay)};
        std::string plain = entry.path.string();
        if (name.form == DailyLogForm::kCompressed)
            plain.resize(plain.size() - 3); // ".gz"
        if (const auto ours = written.find(plain); ours != written.end() && name.form != DailyLogForm::kPartial) {
            entry.ours = true;
            entry.oursLately = static_cast<uint32_t>(tick - ours->second) < kKeptMs;
        }
        entries.push_back(std::move(entry));
    }
    // The newest kept number of days that have logs is kept whatever the clock says. Days this
    // process wrote take no place among them: lines written under a clock set ahead would
    // otherwise push out a day that is really recent, and its own days are kept by the tick.
    std::vector<long> days;
    for (const Entry& entry : entries)
        if (!entry.ours && entry.name.form != DailyLogForm::kPartial)
            days.push_back(entry.dayNumber);
    std::sort(days.begin(), days.end(), std::greater<long>());
    days.erase(std::unique(days.begin(), days.end()), days.end());
    const long oldestCounted = days.size() >= static_cast<size_t>(kDailyLogKeepDays)
                                   ? days[static_cast<size_t>(kDailyLogKeepDays) - 1]
                                   : std::numeric_limits<long>::min();
    // Oldest first, so a pass that is stopped has done the oldest days.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.dayNumber != b.dayNumber ? a.dayNumber < b.dayNumber : a.path < b.path;
    });

    const long todayNumber = DayNumber(today.wYear, today.wMonth, today.wDay);
    for (const Entry& entry : entries) {
        if (stop && stop->load())
            break;
        const long age = todayNumber - entry.dayNumber;
        const std::string fileName = entry.path.filename().string();
        // A date in the name alone may be wrong (a clock that was set wrong when the file was
        // started); a file written within the kept days holds lines still to be kept.
        const bool expired = age >= kDailyLogKeepDays && todayNumber - entry.writtenDayNumber >= kDailyLogKeepDays &&
                             !entry.oursLately && (entry.ours || entry.dayNumber < oldestCounted);
        if (expired || (age >= 1 && entry.name.form == DailyLogForm::kPartial)) {
            if (::unlink(entry.path.c_str()) == 0 || errno == ENOENT) {
                ++result.removed;
            } else {
                ++result.failed;
                LogFailure(fileName, "removed", SystemReason(errno));
            }
            continue;
        }
        if (age < 1 || entry.name.form != DailyLogForm::kPlain)
            continue;
        std::string why;
        switch (Compress(entry.path, stop, why)) {
        case Outcome::kDone:
            ++result.compressed;
            break;
        case Outcome::kLeft:
            break;
        case Outcome::kFailed:
            ++result.failed;
            LogFailure(fileName, "compressed", why);
            break;
        }
    }
    ForgetDailyLogsGone();
    return result;
}

void NotifyDailyLogKeepers()
{
    std::lock_guard<std::mutex> lock(g_keepersMutex);
    for (DailyLogKeeper* keeper : g_keepers)
        keeper->Wake();
}

bool DailyLogKeeper::Start()
{
    if (thread_.joinable())
        return false;
    stop_ = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        wake_ = true; // the pass at start
        passes_ = 0;
    }
    try {
        thread_ = std::thread([this] { Body(); });
    } catch (const std::system_error&) {
        return false;
    }
    std::lock_guard<std::mutex> lock(g_keepersMutex);
    g_keepers.push_back(this);
    return true;
}

void DailyLogKeeper::Stop()
{
    {
        std::lock_guard<std::mutex> lock(g_keepersMutex);
        g_keepers.erase(std::remove(g_keepers.begin(), g_keepers.end(), this), g_keepers.end());
    }
    if (!thread_.joinable())
        return;
    stop_ = true;
    Wake();
    thread_.join();
}

bool DailyLogKeeper::WaitForPasses(int count, uint32_t ms)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return cond_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return passes_ >= count; });
}

void DailyLogKeeper::Wake()
{
    std::lock_guard<std::mutex> lock(mutex_);
    wake_ = true;
    cond_.notify_all();
}

void DailyLogKeeper::Body()
{
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            cond_.wait(lock, [&] { return wake_ || stop_.load(); });
            if (stop_)
                return;
            wake_ = false;
        }
        const fs::path folder = UserFolder();
        if (!folder.empty())
            TidyDailyLogs(folder, LocalTime(), &stop_);
        std::lock_guard<std::mutex> lock(mutex_);
        ++passes_;
        cond_.notify_all();
    }
}

} // namespace platform
