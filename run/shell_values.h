// The values behind the shell's small dialogs, without the widgets: the scan-time duration,
// the auto-save period and the key filter of their time fields.
#pragma once
#include <string>

// A duration in hours, minutes, seconds and milliseconds, as the scan-time dialog edits it.
struct ScanTime {
    static constexpr int kMinimumMs = 500;
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
    int milliseconds = 0;

    void SetTime(long long ms);
    long long GetTime() const;
    // "1h:2m:3s:4ms"; zero parts are left out, all zero gives "".
    std::string FormatTime() const;
    // Each part within its spin's range and the whole at least kMinimumMs; a negative part
    // would otherwise cancel another and pass.
    bool IsValid() const;
};

// The auto-save fields: day, hour, minute, second, each within its spin's range.
struct AutoSaveTime {
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;

    long long PeriodMinutes() const { return day * 1440LL + hour * 60LL + minute; }
    bool FieldsInRange() const;
    // A period auto-save needs a period: 0 would save on every tick.
    bool IsValidPeriod() const { return FieldsInRange() && PeriodMinutes() > 0; }
};

// The keys a time field takes: digits (main or keypad), End, Home, the arrows and Backspace.
// Key codes are Qt's.
bool IsTimeFieldKey(int qtKey);

// The new-project dialog's paths: the location follows the name typed into the folder, and
// the project file is <location>/<name>.tdx.
namespace new_project {
// `folder`, a separator unless it already ends with one, then `name`.
std::string JoinPath(const std::string& folder, const std::string& name);
std::string ProjectFilePath(const std::string& location, const std::string& name);
// A new project needs a name that is one plain file name (no separator, not "." or "..");
// adding to the open project needs none.
bool NameAccepted(const std::string& name, bool addToCurrent);
} // namespace new_project
