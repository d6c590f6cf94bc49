// The workbook linkage's "Output" tab without its window: where the output workbooks go and
// their name pattern, the automatic saves, resuming at the last position, each HMI's default
// cell text, and the position record the run keeps for resuming.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "run/shell_values.h"

class CXLRpc;

// The text ids the page shows.
enum OutputPageText : int {
    kTextBadOutputPath = 121,
    kTextZeroSavePeriod = 114,
    kTextBadReportName = 131,
    kTextPositionFound = 212,
    kTextPositionMissing = 213,
    kTextCreatePathFailed = 242,
};

struct OutputValues {
    std::string location;
    std::string reportName;
    bool autoSave = false;
    AutoSaveTime period;
    bool fixedAutoSave = false;
    AutoSaveTime fixed;  // the day is unused
    bool overwrite = false;
    bool saveAtPowerOff = false;
    bool followLastPosition = false;
    // One row per HMI of the linkage, in its order: the HMI's name and default cell text.
    std::vector<std::pair<std::string, std::string>> defaults;
};

// How a check ended: 0 passed, else the text id with the folder it names (an empty text id and a
// reason say a folder cannot take new files).
struct OutputCheck {
    int text = 0;
    std::string reason;
    explicit operator bool() const { return text == 0 && reason.empty(); }
};

class OutputPageModel {
public:
    static constexpr int kMaxLocationLength = 260;
    static constexpr int kMaxReportNameLength = 64;
    // The question before a missing output folder is made.
    static constexpr const char* kCreateQuestion = "The path is not exist !! Are you sure to create it (y/n) ?";

    void SetLinkage(CXLRpc* linkage) { m_linkage = linkage; }
    CXLRpc* Linkage() const { return m_linkage; }

    OutputValues Load() const;
    void Store(const OutputValues& values) const;

    // The output folder: set, a folder (made with every missing level when `create` says yes),
    // and one that takes a new file.
    static OutputCheck CheckLocation(const std::string& location, const std::function<bool()>& create);
    static bool ReportNameValid(const std::string& name);
    OutputCheck Validate(const OutputValues& values, const std::function<bool()>& create) const;

    // The position record of the linkage in the project: whether there is one, and deleting it
    // with the workbook copy kept beside it. The paths that could not be deleted.
    bool HasPositionRecord(const std::string& projectName) const;
    std::vector<std::string> ClearPositionRecord(const std::string& projectName) const;

private:
    CXLRpc* m_linkage = nullptr;
};
