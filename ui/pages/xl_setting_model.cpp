/*
 * Holds editable copies of a workbook linkage's sheets and writes them back in one go. Load copies
 * the sheets and fields, the page's edits then touch only those copies, and Store puts them into
 * the linkage. Each copy remembers in origin which linkage sheet it came from, and RemapItems uses
 * that to carry items and conditions along when positions shift. RebuildFromMarkers replaces the
 * list after the user rearranged the workbook itself, passing the origins on so that the next
 * Store still finds each sheet's items.
 */
#include "ui/pages/xl_setting_model.h"

#include <algorithm>
#include <climits>
#include <map>

#include "core/time_name.h"
#include "bridges/sheetbridge/sheet_bridge.h"
#include "linkages/excel/excel_version.h"
#include "linkages/excel/sheet_range.h"
#include "linkages/excel/xl_rpc.h"

namespace {

std::string GroupName(int number)
{
    return "Sheet" + std::to_string(number);
}

// The number of a condition group "Sheet<n>"; 0 for any other name.
int GroupNumber(const std::string& name)
{
    if (name.size() <= 5 || name.compare(0, 5, "Sheet") != 0)
        return 0;
    int number = 0;
    for (size_t i = 5; i < name.size(); ++i) {
        // A single character that is no digit makes the whole name foreign. The limit is tested
        // before the next digit is added, so number stays far below the int range: "Sheet12" gives
        // 1, then 12.
        if (name[i] < '0' || name[i] > '9' || number > 100000)
            return 0;
        number = number * 10 + (name[i] - '0');
    }
    return number;
}

} // namespace

const long long XLSettingModel::kMaxRangeCells = SHEET_BRIDGE_MAX_CELLS;

// The constructor and destructor are defined here because the header only declares CSheetRange,
// and destroying the unique_ptr in an Entry needs the complete type.
XLSettingModel::XLSettingModel() = default;
XLSettingModel::~XLSettingModel() = default;

CSheetRange* XLSettingModel::Sheet(int index) const
{
    return index >= 0 && index < SheetCount() ? m_sheets[static_cast<size_t>(index)].sheet.get() : nullptr;
}

void XLSettingModel::SetCurrent(int index)
{
    if (index >= 0 && index < SheetCount())
        m_current = index;
}

void XLSettingModel::Load()
{
    m_sheets.clear();
    m_current = 0;
    if (!m_linkage)
        return;
    // Deep copies, so an edit that is abandoned leaves the linkage's sheets alone. The origin is
    // the one-based number that items and condition groups use.
    for (int i = 0; i < m_linkage->GetSheetRangeCount(); ++i)
        m_sheets.push_back({std::make_unique<CSheetRange>(*m_linkage->GetSheet(i)), i + 1});
    m_values.logSheetCond = m_linkage->GetLogSheetCond();
    m_values.sheetNameFormat = m_linkage->GetSheetNameFormat();
    m_values.maxSheets = m_linkage->GetXLMaxSheets();
    m_values.appendSheetCond = m_linkage->GetAppendSheetCond();
    m_values.runTimeVisible = m_linkage->GetXLRunTimeVisible() != 0;
    m_values.clearNextCycle = m_linkage->GetXLClearNextCycle() != 0;
    m_values.csvOutput = m_linkage->GetXLEnableCSVOutput() != 0;
}

void XLSettingModel::RemapItems()
{
    // Old number -> new number, or 0 for a sheet that is gone.
    std::map<int, int> moved;
    // Every linkage sheet starts as gone, and the surviving copies then overwrite their entry.
    // With three sheets and the second removed, the map ends as 1 to 1, 2 to 0 and 3 to 2.
    for (int origin = 1; origin <= m_linkage->GetSheetRangeCount(); ++origin)
        moved[origin] = 0;
    for (int i = 0; i < SheetCount(); ++i)
        if (const int origin = m_sheets[static_cast<size_t>(i)].origin; origin > 0)
            moved[origin] = i + 1;
    // Numbers the linkage never had a sheet for are left as they are.
    auto target = [&moved](int number) {
        const auto at = moved.find(number);
        return at == moved.end() ? number : at->second;
    };

    for (CCRpc::CellPosition pos = m_linkage->GetLogMemHeadPosition(); pos;) {
        // GetNextLogMem moves pos on, so the cell's own position is kept first; the cell can then
        // be removed while pos already stands on the next one.
        const CCRpc::CellPosition here = pos;
        MEMCELL* cell = m_linkage->GetNextLogMem(pos);
        const int to = target(cell->TargetIndex);
        if (to == 0)
            m_linkage->RemoveLogMemAt(here, true);
        else
            cell->TargetIndex = to;
    }
    for (CCRpc::CellPosition pos = m_linkage->GetLogCondHeadPosition(); pos;) {
        const CCRpc::CellPosition here = pos;
        MEMCELL* cell = m_linkage->GetNextLogCond(pos);
        const int from = GroupNumber(cell->TableName);
        if (from == 0)
            continue;
        const int to = target(from);
        if (to == 0)
            m_linkage->RemoveLogCondAt(here, true);
        else
            cell->TableName = GroupName(to);
    }
}

void XLSettingModel::Store()
{
    if (!m_linkage)
        return;
    // Has to run while the linkage still holds its old sheets, because it counts them to know
    // which numbers existed. The CSV images below are taken from those same sheets, so
    // RemoveAllSheets comes after both.
    RemapItems();
    // A sheet that stays keeps its CSV image: rows a failed save left in no file wait in it for
    // the next save, whatever the pages changed.
    std::vector<std::unique_ptr<CSheetRange>> sheets;
    for (const Entry& entry : m_sheets) {
        sheets.push_back(std::make_unique<CSheetRange>(*entry.sheet));
        if (entry.origin > 0 && entry.origin <= m_linkage->GetSheetRangeCount())
            sheets.back()->TakeCsvImage(*m_linkage->GetSheet(entry.origin - 1));
    }
    m_linkage->RemoveAllSheets();
    for (size_t i = 0; i < sheets.size(); ++i) {
        m_linkage->AddSheet(std::move(sheets[i]));
        // The copies now match the linkage's new numbering, so a second Store without changes maps
        // each number to itself.
        m_sheets[i].origin = static_cast<int>(i) + 1;
    }
    m_linkage->SetLogSheetCond(EffectiveLogSheetCond());
    m_linkage->SetSheetNameFormat(std::clamp(m_values.sheetNameFormat, 0, 2));
    m_linkage->SetAppendSheetCond(std::clamp(m_values.appendSheetCond, 0, 2));
    m_linkage->SetXLMaxSheets(ClampMaxSheets(m_values.maxSheets));
    m_linkage->SetXLRunTimeVisible(m_values.runTimeVisible ? 1 : 0);
    m_linkage->SetXLClearNextCycle(m_values.clearNextCycle ? 1 : 0);
    m_linkage->SetXLEnableCSVOutput(CsvAllowed() && m_values.csvOutput ? 1 : 0);
}

XLSheetInput XLSettingModel::InputOf(int index) const
{
    XLSheetInput input;
    if (const CSheetRange* sheet = Sheet(index)) {
        XLMakeCellName(sheet->LogAreaLeft, sheet->LogAreaTop, input.start);
        XLMakeCellName(sheet->LogAreaRight, sheet->LogAreaBottom, input.end);
        input.stamp = sheet->HasTimeStamp != 0;
        input.layout = sheet->LogMethod;
    }
    return input;
}

// The sheet's copy is written only after every check has passed, so a refused input leaves the
// earlier range in place. The layout is used for the checks alone; SetLayout is what stores it.
XLCheck XLSettingModel::StoreSheet(int index, const XLSheetInput& input)
{
    int left = 0, top = 0, right = 0, bottom = 0;
    if (input.start.size() > kMaxCellNameLength || XLParseCellName(input.start, left, top) != 1)
        return {kTextBadCellName, input.start};
    if (input.end.size() > kMaxCellNameLength || XLParseCellName(input.end, right, bottom) != 1)
        return {kTextBadCellName, input.end};
    if (right < left || bottom < top)
        return {kTextBeginAfterEnd, {}};
    // The workbook cannot hold a range of more cells than that.
    if (static_cast<long long>(right - left + 1) * (bottom - top + 1) > kMaxRangeCells)
        return {kTextBadCellName, input.start + ":" + input.end};
    // The stamp takes the column left of the range, or for Multi-Horizontal the row above it. A
    // range from A1 has neither, so the result also asks the page to clear the stamp.
    if (input.stamp && input.layout == kMultiVertical && left == 1)
        return {kTextBadStampColumn, {}, true};
    if (input.stamp && input.layout == kMultiHorizontal && top == 1)
        return {kTextBadStampRow, {}, true};
    if (CSheetRange* sheet = Sheet(index)) {
        sheet->LogAreaLeft = left;
        sheet->LogAreaTop = top;
        sheet->LogAreaRight = right;
        sheet->LogAreaBottom = bottom;
        sheet->HasTimeStamp = input.stamp && LayoutTakesStamp(input.layout) ? 1 : 0;
    }
    return {};
}

void XLSettingModel::SetLayout(int index, int layout)
{
    CSheetRange* sheet = Sheet(index);
    if (!sheet)
        return;
    sheet->LogMethod = std::clamp(layout, 0, 4);
    if (!LayoutTakesStamp(sheet->LogMethod))
        sheet->HasTimeStamp = 0;
}

XLCheck XLSettingModel::Validate() const
{
    for (int i = 0; i < SheetCount(); ++i) {
        const CSheetRange& sheet = *Sheet(i);
        // A sheet with a stamp is checked even when it does not log. The first bad sheet ends the
        // search, and its one-based number goes into the argument.
        if (sheet.HasTimeStamp == 1 &&
            (sheet.TimeStampFormat.empty() || sheet.TimeStampFormat.size() > kMaxStampFormatLength ||
             !IsValidTimePattern(sheet.TimeStampFormat)))
            return {kTextBadStampFormat, std::to_string(i + 1)};
    }
    const bool logs = std::any_of(m_sheets.begin(), m_sheets.end(),
                                  [](const Entry& entry) { return entry.sheet->LogEnable == 1; });
    if (!logs)
        return {kTextNoSheetLogs, {}};
    return {};
}

int XLSettingModel::AddSheet()
{
    m_sheets.push_back({std::make_unique<CSheetRange>(), 0});
    m_current = SheetCount() - 1;
    return m_current;
}

int XLSettingModel::RemoveSheet(int index)
{
    if (index < 0 || index >= SheetCount())
        return m_current;
    m_sheets.erase(m_sheets.begin() + index);
    // The sheet that slid into the gap becomes current, or the new last one when the end was cut:
    // removing index 2 of three sheets makes index 1 current.
    if (m_sheets.empty())
        m_current = 0;
    else if (index >= SheetCount())
        m_current = SheetCount() - 1;
    else
        m_current = index;
    return m_current;
}

std::string XLSettingModel::TabLabel(int index)
{
    return "Sheet" + std::to_string(index + 1) + std::string(8, ' ');
}

int XLSettingModel::EffectiveLogSheetCond() const
{
    const int cond = std::clamp(m_values.logSheetCond, 0, 2);
    // "Add a new sheet" falls back to "Repeat" unless there is exactly one sheet. The stored
    // choice itself is not changed here.
    return cond == 1 && !CanAddNewSheet() ? 0 : cond;
}

int XLSettingModel::ClampMaxSheets(long long value)
{
    return static_cast<int>(std::clamp<long long>(value, kMinSheets, kMaxSheets));
}

void XLSettingModel::RebuildFromMarkers(const std::vector<std::optional<std::string>>& markers)
{
    std::vector<Entry> old = std::move(m_sheets);
    m_sheets.clear();
    for (const std::optional<std::string>& marker : markers) {
        if (!marker || marker->empty()) {
            m_sheets.push_back({std::make_unique<CSheetRange>(), 0});
            continue;
        }
        if ((*marker)[0] != '#' || marker->size() < 2 || (*marker)[1] < '0' || (*marker)[1] > '9')
            continue;
        long long n = 0;
        // Reading stops at the first character that is no digit, and the bound on n keeps a very
        // long number from overflowing.
        for (size_t i = 1; i < marker->size() && (*marker)[i] >= '0' && (*marker)[i] <= '9' && n < INT_MAX; ++i)
            n = n * 10 + ((*marker)[i] - '0');
        // A sheet copied in the workbook carries the same marker: the copy takes the settings,
        // but the items and conditions stay with the first.
        if (n >= 1 && n <= static_cast<long long>(old.size())) {
            // The settings are copied rather than moved because a later marker may name the same
            // sheet. With two loaded sheets, the markers "#2", none, "#2" give the origins 2, 0,
            // 0: the next Store moves the second sheet's items to sheet 1 and drops those of the
            // first.
            Entry& from = old[static_cast<size_t>(n - 1)];
            m_sheets.push_back({std::make_unique<CSheetRange>(*from.sheet), from.origin});
            from.origin = 0;
        } else {
            m_sheets.push_back({std::make_unique<CSheetRange>(), 0});
        }
    }
    m_current = 0;
}
