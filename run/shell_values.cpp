/*
 * Splits a millisecond count into the fields of a duration dialog and joins them again, tests the
 * fields against their ranges, filters the keys that may be typed into them, and builds and checks
 * new-project paths. The value checks change nothing and merely answer yes or no, so the caller
 * decides what happens to refused input. SetTime and GetTime are inverses for counts from 0 up.
 */
#include "run/shell_values.h"

namespace {

bool InRange(int v, int low, int high)
{
    return v >= low && v <= high;
}

} // namespace

void ScanTime::SetTime(long long ms)
{
    // A negative count becomes 0, as division and remainder would otherwise give negative parts.
    if (ms < 0)
        ms = 0;
    hours = static_cast<int>(ms / 3600000);
    minutes = static_cast<int>(ms % 3600000 / 60000);
    // 3723004 ms gives 1 h and 2 min; the remainder here is 3004, hence 3 s and 4 ms.
    const long long r = ms % 60000;
    seconds = static_cast<int>(r / 1000);
    milliseconds = static_cast<int>(r % 1000);
}

long long ScanTime::GetTime() const
{
    return hours * 3600000LL + minutes * 60000LL + seconds * 1000LL + milliseconds;
}

std::string ScanTime::FormatTime() const
{
    std::string text;
    if (hours)
        text += std::to_string(hours) + "h:";
    if (minutes)
        text += std::to_string(minutes) + "m:";
    if (seconds)
        text += std::to_string(seconds) + "s:";
    if (milliseconds)
        text += std::to_string(milliseconds) + "ms:";
    // Each part brought its own colon, so the last one goes: 90000 ms builds "1m:30s:" and returns
    // "1m:30s".
    if (!text.empty() && text.back() == ':')
        text.pop_back();
    return text;
}

bool ScanTime::IsValid() const
{
    return InRange(hours, 0, 24) && InRange(minutes, 0, 60) && InRange(seconds, 0, 60) &&
           InRange(milliseconds, 0, 999) && GetTime() >= kMinimumMs;
}

bool AutoSaveTime::FieldsInRange() const
{
    return InRange(day, 0, 31) && InRange(hour, 0, 24) && InRange(minute, 0, 60) && InRange(second, 0, 60);
}

bool IsTimeFieldKey(int qtKey)
{
    // Qt::Key_0..Key_9 are '0'..'9' whether from the main keys or the keypad.
    if (qtKey >= '0' && qtKey <= '9')
        return true;
    switch (qtKey) {
    case 0x01000011: // End
    case 0x01000010: // Home
    case 0x01000012: // Left
    case 0x01000013: // Up
    case 0x01000014: // Right
    case 0x01000015: // Down
    case 0x01000003: // Backspace
        return true;
    default:
        return false;
    }
}

namespace new_project {

std::string JoinPath(const std::string& folder, const std::string& name)
{
    // An empty folder gives the bare name, since a separator in front would make it a path from
    // the root.
    if (folder.empty() || folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

std::string ProjectFilePath(const std::string& location, const std::string& name)
{
    return JoinPath(location, name) + ".tdx";
}

bool NameAccepted(const std::string& name, bool addToCurrent)
{
    // The name is not looked at here, so even an empty one passes.
    if (addToCurrent)
        return true;
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

} // namespace new_project
