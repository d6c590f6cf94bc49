// CXLRpc: output workbook and CSV names, the save, the running names of sheets, the state file
// that lets a later run resume, and the tick's automatic saves.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <system_error>

#include "core/file_helpers.h"
#include "core/rpc_log.h"
#include "core/settings_text.h"
#include "core/text_helpers.h"
#include "core/time_name.h"
#include "linkages/excel/excel_version.h"
#include "linkages/excel/xl_rpc.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/text_encoding.h"
#include "platform/ui_hooks.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRunningMark = "||";
// Duplicate numbers tried before a name is given up as taken.
constexpr int kMaxDuplicates = 9999;

// "(01)", "(02)" ...: the duplicate number of a name.
std::string DuplicateMark(int n)
{
    char mark[24];
    std::snprintf(mark, sizeof mark, "(%02d)", n);
    return mark;
}

std::string Unmarked(std::string name)
{
    if (name.starts_with(kRunningMark))
        name.erase(0, kRunningMark.size());
    return name;
}

bool EndsWithNoCase(std::string_view text, std::string_view tail)
{
    if (text.size() <= tail.size())
        return false;
    text.remove_prefix(text.size() - tail.size());
    return EqualsAsciiNoCase(text, tail);
}

bool Exists(const fs::path& path)
{
    std::error_code ec;
    return fs::exists(path, ec);
}

} // namespace

// ---- Output names -------------------------------------------------------------------------------

void CXLRpc::MakeOutputFileName()
{
    std::string name;
    ExpandTimeName(m_OutputFileName, name);
    if (!m_OutputFilePath.empty() && m_OutputFilePath.back() != '/' && m_OutputFilePath.back() != '\\')
        m_OutputFilePath += '/';
    // The bridge writes workbook packages only, so the name says so whatever the project asks:
    // an older version or a name of its own ending in the old extension.
    bool oldFormat = m_ExcelVersion > 0 && m_ExcelVersion <= 11;
    for (std::string_view own : {".xlsx", ".xls"})
        if (EndsWithNoCase(name, own)) {
            oldFormat = oldFormat || own == ".xls";
            name.erase(name.size() - own.size());
            break;
        }
    if (oldFormat && !m_oldFormatTold) {
        m_oldFormatTold = true;
        WriteRpcLog("[" + GetLinkageName() + "] The project asks for the old .xls format; its workbooks are written as .xlsx\n");
    }
    const std::string extension = "xlsx";
    const std::string base = m_OutputFilePath + name;
    m_outputPath = base + "." + extension;
    if (!Exists(m_outputPath)) {
        m_duplicate = 1;
    } else {
        // The next free duplicate name: a save never replaces a file it was not asked to.
        for (; m_duplicate <= kMaxDuplicates; ++m_duplicate) {
            m_outputPath = base + DuplicateMark(m_duplicate) + "." + extension;
            if (!Exists(m_outputPath))
                break;
        }
        ++m_duplicate;
    }
    if (m_XLEnableCSVOutput)
        AssignCsvPaths();
}

std::string CXLRpc::NextFreeOutputPath() const
{
    const fs::path current(m_outputPath);
    std::string stem = current.stem().string();
    // A numbered name is numbered on, not numbered twice.
    if (stem.size() > 4 && stem.back() == ')' && stem[stem.size() - 4] == '(' &&
        IsAsciiDigit(stem[stem.size() - 3]) && IsAsciiDigit(stem[stem.size() - 2]))
        stem.erase(stem.size() - 4);
    for (int n = 1; n <= kMaxDuplicates; ++n) {
        const fs::path path = current.parent_path() / (stem + DuplicateMark(n) + current.extension().string());
        if (!Exists(path))
            return path.string();
    }
    return {};
}

// ---- CSV files ----------------------------------------------------------------------------------

std::string CXLRpc::CsvPathFor(const CSheetRange& sheet, int workbookSheet)
{
    // Without an output folder nothing is saved, CSV files included.
    if (m_OutputFilePath.empty() || m_outputPath.empty())
        return {};
    std::string sheetName;
    SheetGetName(workbookSheet, sheetName);
    sheetName = Unmarked(sheetName);
    const std::string base = m_outputPath.substr(0, m_outputPath.rfind('.')) + "_" + sheetName;
    std::string path = base + ".csv";
    for (int n = 1; path != sheet.CsvPath && Exists(path) && n <= kMaxDuplicates; ++n)
        path = base + DuplicateMark(n) + ".csv";
    return path;
}

void CXLRpc::AssignCsvPaths()
{
    for (int k = 1; k <= GetSheetRangeCount(); ++k) {
        CSheetRange& sheet = *m_sheets[static_cast<size_t>(k - 1)];
        const std::string path = CsvPathFor(sheet, sheet.WorkbookSheet > 0 ? sheet.WorkbookSheet : k);
        if (path == sheet.CsvPath)
            continue;
        if (sheet.CsvFileStarted())
            MoveCsvFile(sheet, path);
        else
            sheet.RestartCsvFile(path);
    }
}

void CXLRpc::MoveCsvFile(CSheetRange& sheet, const std::string& path)
{
    const std::string old = sheet.CsvPath;
    const std::optional<std::string> saved = sheet.CsvSavedText;
    sheet.RestartCsvFile(path);
    if (path.empty())
        return;
    // The rows reach the new file before the old one gives them up: on a failure they stay
    // in both.
    if (!sheet.WriteLoggedCsvRows()) {
        LogCsvFailure(sheet);
        return;
    }
    if (saved) {
        if (!ReplaceFileContents(old, *saved))
            WriteRpcLog("CSV File Write Fail!:[" + old + "]\n");
    } else {
        // No workbook was saved with that file: its rows are all in the new one.
        std::error_code ec;
        fs::remove(old, ec);
    }
}

bool CXLRpc::StartSheetCsv(CSheetRange& sheet, int workbookSheet)
{
    if (!m_XLEnableCSVOutput || !sheet.HasCsvCells())
        return true;
    const bool completed = CompleteCsvFile(sheet);
    sheet.ClearCsvCells();
    sheet.WorkbookSheet = workbookSheet;
    sheet.RestartCsvFile({});
    sheet.RestartCsvFile(CsvPathFor(sheet, workbookSheet));
    return completed;
}

bool CXLRpc::WriteLoggedCsvRows(CSheetRange& sheet)
{
    if (!m_XLEnableCSVOutput || sheet.WriteLoggedCsvRows())
        return true;
    LogCsvFailure(sheet);
    return false;
}

bool CXLRpc::CompleteCsvFile(CSheetRange& sheet)
{
    if (!m_XLEnableCSVOutput || sheet.CompleteCsvFile())
        return true;
    LogCsvFailure(sheet);
    return false;
}

void CXLRpc::LogCsvFailure(CSheetRange& sheet)
{
    // Once per file until it can be written again: a pass every second must not flood the log.
    if (sheet.CsvFailureLogged)
        return;
    sheet.CsvFailureLogged = true;
    WriteRpcLog("CSV File Write Fail!:[" + sheet.CsvPath + "]\n");
}

// ---- Save ---------------------------------------------------------------------------------------

int CXLRpc::CheckOutputFolder()
{
    if (m_OutputFilePath.empty() || FolderTakesNewFiles(m_OutputFilePath))
        return 1;
    const std::string reason = errno == ENOENT ? "it does not exist" : std::system_category().message(errno);
    platform::Ui().ShowMessage("The output folder \"" + m_OutputFilePath + "\" of the Excel linkage \"" +
                                   GetLinkageName() + "\" cannot take the output files (" + reason +
                                   "). The run is not started.",
                               "Error", platform::kMbIconError | platform::kMbTopmost);
    return 0;
}

int CXLRpc::SaveBookTo(const fs::path& path)
{
    // The running marker is the program's own: the file the user opens has the plain names,
    // one sheet or many; the running workbook keeps its names.
    const int active = SheetGetActiveIndex();
    const std::vector<std::string> names = UnmarkSheetNames();
    // The bridge writes a new file beside the target, which then takes the target's place: a
    // failed save leaves the earlier file as it was.
    const fs::path temp = path.parent_path() / (".~" + path.filename().string());
    int saved = Save(temp.string()) == 1 ? 1 : 0;
    std::error_code ec;
    if (saved) {
        fs::rename(temp, path, ec);
        saved = ec ? 0 : 1;
    }
    if (!saved)
        fs::remove(temp, ec);
    for (size_t i = 0; i < names.size(); ++i) {
        std::string now;
        SheetGetName(static_cast<int>(i) + 1, now);
        if (now != names[i])
            SheetSetName(static_cast<int>(i) + 1, names[i]);
    }
    SheetSelect(active > 0 ? active : 1);
    return saved;
}

int CXLRpc::SaveWorkbook()
{
    if (m_OutputFilePath.empty() || m_outputPath.empty())
        return 1;
    // A CSV file that cannot take its rows fails the save like the workbook: the rows stay in
    // the image, and the next save writes them.
    bool csvFailed = false;
    if (m_XLEnableCSVOutput) {
        for (const auto& sheet : m_sheets)
            if (!sheet->CsvPath.empty() && sheet->HasCsvCells() && !sheet->SaveCsvFile()) {
                LogCsvFailure(*sheet);
                csvFailed = true;
            }
        // Every row is in a CSV file now, whatever becomes of the workbook.
        if (!csvFailed)
            m_rowsInNoFile = 0;
    }
    if (!Exists(m_outputPath)) {
        WriteRpcLog("File does not exist!:[" + m_outputPath + "]\n");
    } else if (!CanOpenExclusively(m_outputPath)) {
        // Another program holds the file (or it is read-only): it stays as it is, and the rows
        // go to a file of their own instead of being dropped.
        WriteRpcLog("File can not be written!:[" + m_outputPath + "]\n");
        const std::string next = NextFreeOutputPath();
        if (next.empty()) {
            WriteRpcLog("XL Save File Fail!(In Catch):[" + m_outputPath + "]\n");
            return kSaveFailed;
        }
        m_outputPath = next;
        WriteRpcLog("File does not exist!:[" + m_outputPath + "]\n");
    }
    // The bridge tells a failed save by its result alone, so every failed save takes the way
    // of a failing bridge: the run is stopped and the user told, and the rows stay in the
    // workbook for the next save.
    if (!SaveBookTo(m_outputPath)) {
        WriteRpcLog("XL Save File Fail!(In Catch):[" + m_outputPath + "]\n");
        return kSaveFailed;
    }
    if (csvFailed)
        return kSaveFailed;
    m_unsavedRows = false;
    m_rowsInNoFile = 0;
    m_saveErrorShown = false;
    if (m_XLEnableCSVOutput)
        for (const auto& sheet : m_sheets)
            if (!sheet->CsvPath.empty() && sheet->HasCsvCells())
                sheet->CsvSavedText = sheet->CsvText();
    return 1;
}

void CXLRpc::ShowSaveError()
{
    if (m_saveErrorShown)
        return;
    m_saveErrorShown = true;
    platform::Ui().ShowMessage("Excel Save Error!! The Telvium would be stopped!", "Error",
                               platform::kMbIconError | platform::kMbTopmost);
}

void CXLRpc::StopAfterFailedSave(LinkageRunContext& context)
{
    context.StopRun();
    ShowSaveError();
}

std::string CXLRpc::SaveBeforeExit()
{
    if (!m_unsavedRows || SaveLoggedRows() != kSaveFailed)
        return {};
    std::string text;
    if (m_rowsInNoFile > 0) {
        text = std::to_string(m_rowsInNoFile) + (m_rowsInNoFile == 1 ? " row" : " rows") + " of the Excel linkage \"" +
               GetLinkageName() + "\" " + (m_rowsInNoFile == 1 ? "is" : "are") + " in no file: " +
               (m_rowsInNoFile == 1 ? "it was" : "they were") + " to go to " + m_outputPath;
        if (m_XLEnableCSVOutput)
            text += " and its CSV files";
    } else {
        text = "The rows the Excel linkage \"" + GetLinkageName() +
               "\" logged since its last save are in its CSV files only: the workbook " + m_outputPath +
               " could not be saved";
    }
    return text + ".";
}

int CXLRpc::SaveLoggedRows()
{
    // A run that logged nothing leaves no file: its workbook holds only the item definitions.
    return m_unsavedRows ? SaveWorkbook() : 1;
}

// ---- Running names ------------------------------------------------------------------------------

void CXLRpc::MarkSheetName(int n)
{
    static const char* const kFormats[] = {"%d", "(%d)", "%d)"};
    const int style = m_SheetNameFormat >= 0 && m_SheetNameFormat <= 2 ? m_SheetNameFormat : 0;
    char number[24];
    std::snprintf(number, sizeof number, kFormats[style], n);
    SheetSetName(n, std::string(kRunningMark) + m_BaseSheetName + number);
}

void CXLRpc::MarkAllSheetNames()
{
    const int count = SheetGetCount();
    if (count < 2)
        return;
    const int active = SheetGetActiveIndex();
    for (int i = 1; i <= count; ++i) {
        std::string name;
        SheetGetName(i, name);
        if (!name.starts_with(kRunningMark))
            SheetSetName(i, std::string(kRunningMark) + name);
    }
    SheetSelect(active > 0 ? active : 1);
}

std::vector<std::string> CXLRpc::UnmarkSheetNames()
{
    std::vector<std::string> names;
    const int count = SheetGetCount();
    for (int i = 1; i <= count; ++i) {
        std::string name;
        SheetGetName(i, name);
        if (name.starts_with(kRunningMark))
            SheetSetName(i, Unmarked(name));
        names.push_back(std::move(name));
    }
    return names;
}

// ---- State file ---------------------------------------------------------------------------------

fs::path CXLRpc::StateFilePath(const std::string& projectName, const char* extension) const
{
    return platform::UserFolder() / "Excel" / (projectName + "_" + GetLinkageName() + extension);
}

int CXLRpc::SaveStateFile(const std::string& projectName)
{
    if (m_FollowLastPos != 1 && !m_AutoSave && !m_FixedAutoSave)
        return 0;
    const fs::path state = StateFilePath(projectName, ".dat");
    const fs::path copy = StateFilePath(projectName, ".xls");
    if (!CreateDirectoryChain(state.parent_path()))
        return 0;
    const int saved = SaveBookTo(copy);
    if (!saved) {
        WriteRpcLog("XL Save File Fail!:[" + copy.string() + "]\n");
        return 0;
    }
    std::string text = "[System]\r\n";
    if (m_LogSheetCond == 1)
        text += "ActiveSheetIndex=" + std::to_string(SheetGetActiveIndex()) + "\r\n";
    text += "OutputFileName=" + platform::Utf8ToAnsi(copy.string()) + "\r\n";
    for (int k = 1; k <= GetSheetRangeCount(); ++k) {
        text += "[Sheet]\r\n";
        for (const PassItem& item : PassItems(k))
            text += "LogIndex=" + std::to_string(GetFillPosition(item.cell)) + "\r\n";
    }
    text += "[END]\r\n";
    return ReplaceFileContents(state, text);
}

int CXLRpc::LoadStateFile(const std::string& projectName)
{
    if (m_FollowLastPos != 1)
        return 0;
    const fs::path state = StateFilePath(projectName, ".dat");
    std::string text;
    {
        std::ifstream in(state, std::ios::binary);
        if (!in)
            return 0;
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Read it whole first: positions that do not fit the sheets' areas are never used.
    int activeSheet = 0;
    std::string bookPath;
    std::map<const tagXCell*, int> positions;
    int sheet = 0;
    std::vector<PassItem> lined;
    size_t next = 0;
    bool valid = true;
    TextCursor cursor(text);
    std::string line, key, value;
    while (ReadCrLfLine(cursor, line) == LineRead::kLine) {
        if (IsSectionLine(line)) {
            if (line == "[END]")
                break;
            if (line == "[Sheet]") {
                ++sheet;
                lined = PassItems(sheet);
                next = 0;
            }
            continue;
        }
        SplitKeyValue(line, key, value);
        if (key == "LogIndex") {
            const int fill = TextToInt(value);
            if (sheet < 1 || next >= lined.size()) {
                valid = false;
                break;
            }
            const tagXCell* cell = lined[next++].cell;
            const ItemPlace& place = m_places.at(cell);
            const CSheetRange* range = GetSheet(sheet - 1);
            const int rows = place.bottom - place.row + 1, columns = place.right - place.column + 1;
            int size = 1;
            switch (range ? range->LogMethod : 4) {
            case 0:
            case 1: size = rows * columns; break;
            case 2: size = rows; break;
            case 3: size = columns; break;
            default: size = 1; break;
            }
            if (fill < 0 || fill >= size) {
                valid = false;
                break;
            }
            positions[cell] = fill;
        } else if (key == "ActiveSheetIndex") {
            activeSheet = TextToInt(value);
        } else if (key == "OutputFileName") {
            bookPath = platform::AnsiToUtf8(value);
        }
    }
    if (!valid) {
        WriteRpcLog("State file ignored: a position outside the log area:[" + state.string() + "]\n");
        return 0;
    }
    for (const auto& [cell, fill] : positions)
        m_places[cell].fill = fill;
    if (!bookPath.empty() && Exists(bookPath)) {
        DdeDisconnectExcel();
        Abort();
        if (Attach(bookPath.c_str(), nullptr, 0) == 1) {
            if (m_XLEnableCSVOutput) {
                for (int k = 1; k <= GetSheetRangeCount(); ++k) {
                    CSheetRange& s = *m_sheets[static_cast<size_t>(k - 1)];
                    // A one-sheet linkage goes on in the sheet that was active.
                    s.WorkbookSheet = GetSheetRangeCount() == 1 && activeSheet > 0 ? activeSheet : k;
                    SheetSelect(s.WorkbookSheet);
                    int left = s.LogAreaLeft, top = s.LogAreaTop;
                    if (s.HasTimeStamp && s.LogMethod == 2)
                        --left;
                    if (s.HasTimeStamp && s.LogMethod == 3)
                        --top;
                    for (int c = std::max(left, 1); c <= s.LogAreaRight; ++c)
                        for (int r = std::max(top, 1); r <= s.LogAreaBottom; ++r) {
                            std::string cellText;
                            RangeGetItem(c, r, cellText);
                            if (!cellText.empty())
                                s.SetCsvCell(c - 1, r - 1, cellText);
                        }
                }
            }
            if (GetSheetRangeCount() == 1)
                MarkSheetName(1);
            else
                MarkAllSheetNames();
            SheetSelect(1);
            EnableCloseButton(0);
            SheetProtect(1);
            std::string name;
            SheetGetName(1, name);
            DdeConnectExcel(name);
            ShowExcel(m_XLRunTimeVisible);
            SheetUnprotect(1);
            for (int k = 1; k <= GetSheetRangeCount(); ++k) {
                std::string sheetName;
                SheetGetName(k, sheetName);
                m_sheets[static_cast<size_t>(k - 1)]->SheetName = sheetName;
            }
            if (activeSheet > 0) {
                SheetSelect(activeSheet);
                std::string active;
                SheetGetName(activeSheet, active);
                DdeConnectExcel(active);
            }
            // The rows read back go to this run's CSV files, named after their sheets.
            if (m_XLEnableCSVOutput)
                AssignCsvPaths();
        }
    }
    return 1;
}

void CXLRpc::DeleteStateFiles(const std::string& projectName)
{
    std::error_code ec;
    fs::remove(StateFilePath(projectName, ".dat"), ec);
    fs::remove(StateFilePath(projectName, ".xls"), ec);
}

// ---- Automatic saves ----------------------------------------------------------------------------

int64_t CXLRpc::SavePeriodSeconds() const
{
    const int64_t seconds = int64_t{m_SaveCycleDay} * 86400 + int64_t{m_SaveCycleHour} * 3600 +
                            int64_t{m_SaveCycleMinute} * 60 + m_SaveCycleSecond;
    return seconds > 0 ? seconds : 0;
}

void CXLRpc::AutoSaveTick(LinkageRunContext& context)
{
    LinkageRunState& state = context.RunState(*this);
    const platform::SystemTime nowTime = platform::LocalTime();
    const std::time_t now = platform::ToTimeT(nowTime);
    // One automatic save; false when it failed and the run stops.
    auto save = [&](const char* logLine) {
        if (!m_OverWriteSaveFile)
            MakeOutputFileName();
        if (SaveWorkbook() == kSaveFailed) {
            StopAfterFailedSave(context);
            return false;
        }
        SaveStateFile(context.GetProjectName());
        WriteRpcLog(logLine);
        return true;
    };
    bool saved = false;
    if (m_AutoSave) {
        state.lastSaveTime = now;
        // A period of 0 would save on every tick: it saves never.
        const int64_t period = SavePeriodSeconds();
        if (period > 0 && now - state.startTime >= period) {
            state.startTime = now;
            if (!save("PeriodAutoSave"))
                return;
            saved = true;
        }
    }
    if (m_FixedAutoSave && !saved) {
        const platform::SystemTime fixed =
            platform::MakeTime(nowTime.wYear, nowTime.wMonth, nowTime.wDay, std::clamp(m_SaveFixedCycleHour, 0, 23),
                               std::clamp(m_SaveFixedCycleMinute, 0, 59), std::clamp(m_SaveFixedCycleSecond, 0, 59));
        if (nowTime.wDay != state.lastFixedSaveDay && now > platform::ToTimeT(fixed)) {
            if (!save("FixedAutoSave"))
                return;
            state.lastFixedSaveDay = nowTime.wDay;
        }
    }
}
