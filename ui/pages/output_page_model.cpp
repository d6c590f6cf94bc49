/*
 * Carries a workbook linkage's output settings between the linkage and a plain OutputValues, and
 * checks them before a run depends on them. A page calls Load to fill its controls, then Validate
 * on the edited values and Store once they pass; Store itself checks nothing. The linkage pointer
 * is the only state, and a null one gives default values, ignored stores and no position record.
 */
#include "ui/pages/output_page_model.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "core/file_helpers.h"
#include "core/time_name.h"
#include "hmi/hmi.h"
#include "linkages/excel/xl_rpc.h"

namespace fs = std::filesystem;

OutputValues OutputPageModel::Load() const
{
    OutputValues v;
    if (!m_linkage)
        return v;
    const CXLRpc& x = *m_linkage;
    v.location = x.GetOutputFilePath();
    v.reportName = x.GetOutputFileName();
    v.autoSave = x.GetAutoSave() != 0;
    v.period = {x.GetSaveCycleDay(), x.GetSaveCycleHour(), x.GetSaveCycleMinute(), x.GetSaveCycleSecond()};
    v.fixedAutoSave = x.GetFixedAutoSave() != 0;
    v.fixed = {0, x.GetSaveFixedCycleHour(), x.GetSaveFixedCycleMinute(), x.GetSaveFixedCycleSecond()};
    // These three flags count as set only at exactly 1, while the two automatic saves above take
    // any nonzero value.
    v.overwrite = x.GetOverWriteSaveFile() == 1;
    v.saveAtPowerOff = x.GetEndsessionSave() == 1;
    v.followLastPosition = x.GetFollowLastPos() == 1;
    // An index without an HMI adds no row, so a row's position can differ from the HMI's index;
    // Store goes by name instead.
    for (int i = 0; i < x.GetHmiCount(); ++i)
        if (const CHmi* hmi = x.GetHmi(i))
            v.defaults.emplace_back(hmi->GetName(), hmi->GetDefaultValue());
    return v;
}

void OutputPageModel::Store(const OutputValues& v) const
{
    if (!m_linkage)
        return;
    CXLRpc& x = *m_linkage;
    x.SetOutputFilePath(v.location);
    x.SetOutputFileName(v.reportName);
    x.SetFollowLastPos(v.followLastPosition ? 1 : 0);
    x.SetEndsessionSave(v.saveAtPowerOff ? 1 : 0);
    x.SetAutoSave(v.autoSave ? 1 : 0);
    x.SetSaveCycleDay(v.period.day);
    x.SetSaveCycleHour(v.period.hour);
    x.SetSaveCycleMinute(v.period.minute);
    x.SetSaveCycleSecond(v.period.second);
    x.SetFixedAutoSave(v.fixedAutoSave ? 1 : 0);
    x.SetSaveFixedCycleHour(v.fixed.hour);
    x.SetSaveFixedCycleMinute(v.fixed.minute);
    x.SetSaveFixedCycleSecond(v.fixed.second);
    x.SetOverWriteSaveFile(v.overwrite ? 1 : 0);
    // A row whose HMI has gone since the page was filled is skipped.
    for (const auto& [name, text] : v.defaults)
        if (CHmi* hmi = x.FindHmi(name))
            hmi->SetDefaultValue(text);
}

OutputCheck OutputPageModel::CheckLocation(const std::string& location, const std::function<bool()>& create)
{
    if (location.empty())
        return {kTextBadOutputPath, {}};
    // With an error code passed in, exists() reports trouble without throwing; a path that cannot
    // be queried counts as missing.
    std::error_code ec;
    if (!fs::exists(location, ec)) {
        // A null `create` counts as a No, so a caller can refuse a missing folder without asking.
        if (!create || !create())
            return {kTextBadOutputPath, {}};
        if (!CreateDirectoryChain(location))
            return {kTextCreatePathFailed, {}};
    }
    if (!fs::is_directory(location, ec))
        return {kTextBadOutputPath, {}};
    // The run saves new files there: a folder that takes none would lose the rows at the first save.
    if (!FolderTakesNewFiles(location))
        return {0, std::system_category().message(errno)};
    return {};
}

bool OutputPageModel::ReportNameValid(const std::string& name)
{
    // size() counts bytes, not characters: 22 characters of three UTF-8 bytes each make 66 and are
    // refused.
    return !name.empty() && name.size() <= kMaxReportNameLength && IsValidTimePattern(name) &&
           name.find_first_of("/\\:*?<>|") == std::string::npos;
}

OutputCheck OutputPageModel::Validate(const OutputValues& values, const std::function<bool()>& create) const
{
    // An OutputCheck converts to true when it passed, so the first refusal is returned and the
    // later checks do not run.
    if (OutputCheck check = CheckLocation(values.location, create); !check)
        return check;
    if (!ReportNameValid(values.reportName))
        return {kTextBadReportName, {}};
    // The seconds do not count: a period of seconds alone would save on nearly every tick.
    if (values.autoSave && !values.period.IsValidPeriod())
        return {kTextZeroSavePeriod, {}};
    return {};
}

bool OutputPageModel::HasPositionRecord(const std::string& projectName) const
{
    std::error_code ec;
    return m_linkage && fs::exists(m_linkage->StateFilePath(projectName, ".dat"), ec);
}

std::vector<std::string> OutputPageModel::ClearPositionRecord(const std::string& projectName) const
{
    std::vector<std::string> left;
    if (!m_linkage)
        return left;
    m_linkage->DeleteStateFiles(projectName);
    // Success is judged by what is still on disk after the deletion; a file that was never there
    // counts as deleted.
    for (const char* extension : {".dat", ".xls"}) {
        const fs::path path = m_linkage->StateFilePath(projectName, extension);
        std::error_code ec;
        if (fs::exists(path, ec))
            left.push_back(path.string());
    }
    return left;
}
