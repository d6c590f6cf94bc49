// Keeps the daily logs from filling the disk: each finished day's file is compressed to
// "<name>.gz" and files older than kDailyLogKeepDays days are removed. Which day a file belongs
// to is read from its name, so a copied or touched file keeps its day; a file is removed only
// when its modification time is that old too, so a file written lately under a wrong date is
// kept. Both are judged by the clock, so what a clock set ahead cannot make go is kept apart
// from it: the newest kDailyLogKeepDays days that have logs, and what this process wrote within
// as many days by the tick count. Only regular files directly in the log folder whose names the
// writer makes are touched: links, folders and every other name are left alone.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <thread>

#include "platform/clock.h"

namespace platform {

// Days of logs kept, today included: a file dated 31 or more days before today goes.
inline constexpr int kDailyLogKeepDays = 31;

enum class DailyLogForm {
    kPlain,      // "Telvium_MM_DD_YYYY_<suffix>.log", as the writer makes it
    kCompressed, // the same + ".gz"
    kPartial,    // the same + ".gz.<8 letters or digits>.tmp" (older versions: + ".gz.tmp"): a
                 // compression that did not finish
};

struct DailyLogName {
    int year = 0;
    int month = 0;
    int day = 0;
    DailyLogForm form = DailyLogForm::kPlain;
};

// True when `name` is a daily log's file name with a real calendar date and a non-empty suffix.
bool ParseDailyLogName(std::string_view name, DailyLogName& out);

struct DailyLogTidyResult {
    int compressed = 0;
    int removed = 0;
    int failed = 0; // files that could not be compressed or removed (each logged); tried again next pass
};

// One pass over `folder` for the day `today`: files dated kDailyLogKeepDays or more days before
// today and last written that long ago are removed (but for those of the newest kept days that
// have logs among the files this process did not write, and those this process wrote within the
// kept days by the tick count), plain files of the other past days are
// compressed ("<name>.gz" written to a new file of a fresh name and renamed; the plain file
// removed only after that), unfinished compressions of past days are removed. Today's and later dates are left as they are. Passes of the process
// run one at a time. A set `stop` ends the pass between two blocks of a file, leaving that file
// plain.
DailyLogTidyResult TidyDailyLogs(const std::filesystem::path& folder, const SystemTime& today,
                                 const std::atomic<bool>* stop = nullptr);

// Runs TidyDailyLogs over the per-user folder on a thread of its own: once when started and
// again whenever the writer starts a new day's file (without lines nothing new needs keeping).
class DailyLogKeeper {
public:
    DailyLogKeeper() = default;
    ~DailyLogKeeper() { Stop(); }
    DailyLogKeeper(const DailyLogKeeper&) = delete;
    DailyLogKeeper& operator=(const DailyLogKeeper&) = delete;

    // False when already started or the thread could not be made.
    bool Start();
    // Ends a pass that is going (see TidyDailyLogs) and joins the thread.
    void Stop();
    // Waits up to `ms` until `count` passes have finished since the start.
    bool WaitForPasses(int count, uint32_t ms);

private:
    friend void NotifyDailyLogKeepers();
    void Wake();
    void Body();

    std::mutex mutex_;
    std::condition_variable cond_;
    bool wake_ = false;
    int passes_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Wakes every started keeper for a pass (the writer calls it at the first line of a new day).
void NotifyDailyLogKeepers();

} // namespace platform
