// CXLRpc: the run: the start, the workbook's item cells, the sheets' schedule, the logging
// pass that pokes values into the cells, the full-area rules, the tick's job, Pause and Stop.
#include <algorithm>
#include <utility>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "core/rpc_log.h"
#include "core/text_helpers.h"
#include "core/time_name.h"
#include "core/value_format.h"
#include "hmi/rpc_message.h"
#include "linkage/read_item_parser.h"
#include "linkages/excel/xl_rpc.h"
#include "platform/clock.h"
#include "platform/ui_hooks.h"

namespace {

constexpr int kShowWindow = 5;
constexpr int kHideWindow = 0;
constexpr uint32_t kFailureNoticeTimeoutMs = 1000;
constexpr int kVersionText = 230;
constexpr int kExcelClosedText = 182;
constexpr int kDdeConnectText = 183;
constexpr int kTransactionTimeoutText = 200;

std::time_t Now()
{
    return platform::ToTimeT(platform::LocalTime());
}

std::string TextOr(LinkageRunContext& context, int id, const char* fallback)
{
    std::string text = context.LoadText(id);
    return text.empty() ? fallback : text;
}

// A value as the sheet takes it: a number formatted with the project's decimal point goes in
// with a full stop, so that the sheet holds a number, not a text.
std::string SheetValueText(const std::string& text)
{
    const char point = DecimalPointSeparator();
    if (point == '.' || text.find(point) == std::string::npos)
        return text;
    std::string number = text;
    std::replace(number.begin(), number.end(), point, '.');
    double value = 0;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    return ec == std::errc() && end == number.data() + number.size() && std::isfinite(value) ? number : text;
}

void ShowError(const std::string& text)
{
    platform::Ui().ShowMessage(text, "Error", platform::kMbIconError | platform::kMbTopmost);
}

} // namespace

// ---- Start --------------------------------------------------------------------------------------

int CXLRpc::OpenWorkbook()
{
    std::error_code ec;
    if (m_WorkbookPath.empty() || !std::filesystem::exists(m_WorkbookPath, ec))
        return 0;
    if (Attach(m_WorkbookPath.c_str(), nullptr, 0) != 1)
        return 0;
    const bool one = GetSheetRangeCount() == 1;
    for (int n = 1; n <= GetSheetRangeCount(); ++n) {
        CSheetRange& s = *m_sheets[static_cast<size_t>(n - 1)];
        if (!one && s.LogEnable != 1)
            continue;
        s.AreaFull = 0;
        SheetSelect(n);
        RangeClear(s.LogAreaLeft, s.LogAreaTop, s.LogAreaRight, s.LogAreaBottom);
        if (s.HasTimeStamp && s.LogMethod == 2 && s.LogAreaLeft > 1)
            RangeSetItem(s.LogAreaLeft - 1, s.LogAreaTop, s.TimeStampFormat);
        if (s.HasTimeStamp && s.LogMethod == 3 && s.LogAreaTop > 1)
            RangeSetItem(s.LogAreaLeft, s.LogAreaTop - 1, s.TimeStampFormat);
        for (int i = 0; i < GetLogMemCount(); ++i) {
            const MEMCELL* item = GetLogMem(i);
            if (one || item->TargetIndex == n)
                RangeSetItem(item->Number1, item->Number2, item->Descriptor);
        }
    }
    SheetSelect(1);
    return 1;
}

int CXLRpc::PrepareSheets()
{
    ReleaseMemory();
    uint32_t offset = 0;
    size_t total = 0;
    for (int n = 1; n <= GetSheetRangeCount(); ++n) {
        CSheetRange& s = *m_sheets[static_cast<size_t>(n - 1)];
        SheetSelect(n);
        s.Hmis.clear();
        int right = s.LogAreaLeft, bottom = s.LogAreaTop;
        switch (s.LogMethod) {
        case 2: right = s.LogAreaRight; break;
        case 3: bottom = s.LogAreaBottom; break;
        case 4: right = s.LogAreaRight; bottom = s.LogAreaBottom; break;
        default: break;
        }
        for (int row = s.LogAreaTop; row <= bottom; ++row) {
            for (int column = s.LogAreaLeft; column <= right; ++column) {
                std::string text;
                RangeGetItem(column, row, text);
                if (text.empty())
                    continue;
                CHmi* hmi = nullptr;
                std::unique_ptr<tagXCell> cell = ParseReadItem(*this, text, hmi);
                if (!cell || !hmi)
                    continue;
                char name[48];
                std::snprintf(name, sizeof name, CellItemFormat().c_str(), row, column);
                cell->cellName = name;
                cell->wordIndex = offset;
                cell->ownNumber = n;
                const uint32_t words = CellWordCount(*cell);
                offset += words;
                total += words;
                m_places[cell.get()] = ItemPlace{n, column, row, s.LogAreaRight, s.LogAreaBottom, 0};
                hmi->AddMemoryItem(std::move(cell));
                s.AddHmi(hmi);
            }
        }
    }
    total += AddConditionItems(*this);
    if (total == 0)
        return 0;
    if (!BuildCachesAndBuffer(total))
        return 0;
    SheetGetName(1, m_BaseSheetName);
    SetModified(0);
    MakeOutputFileName();
    return 1;
}

void CXLRpc::ReadTemplateCells()
{
    SheetSelect(1);
    for (auto& owned : m_sheets) {
        CSheetRange& s = *owned;
        s.TemplateCells.clear();
        for (int column = 1; column <= s.LogAreaRight; ++column)
            for (int row = 1; row <= s.LogAreaBottom; ++row) {
                const bool inArea = column >= s.LogAreaLeft && row >= s.LogAreaTop;
                if (inArea)
                    continue;
                std::string text;
                RangeGetItem(column, row, text);
                if (!text.empty())
                    s.TemplateCells[(static_cast<uint32_t>(column) << 16) | static_cast<uint32_t>(row)] = text;
            }
        if (SheetGetNext() < 1)
            break;
    }
    SheetSelect(1);
}

void CXLRpc::RestartSheetTimers()
{
    const uint32_t tick = platform::TickCount();
    const std::time_t now = Now();
    for (auto& sheet : m_sheets) {
        sheet->LastTick = tick;
        sheet->PeriodTime = sheet->PassTime = now;
    }
}

void CXLRpc::ResumeSheets()
{
    RestartSheetTimers();
    // A pass still due takes the new stamp, and so values read from now on.
    ResumeJobs(m_sheets);
}

void CXLRpc::ShowExcel(int visible)
{
    ShowExcelWindow(visible == 1 ? kShowWindow : kHideWindow);
}

void CXLRpc::ShowUnsupportedVersion(LinkageRunContext& context) const
{
    std::string text = TextOr(context, kVersionText,
                              "The excel version of the Telvium project file does not support for current PC! "
                              "Please install newer excel version (%s)");
    const size_t at = text.find("%s");
    if (at != std::string::npos)
        text.replace(at, 2, GetOfficeVersionName(m_ExcelVersion));
    platform::Ui().ShowMessage(text, "Error", platform::kMbIconError);
}

int CXLRpc::LoadWorkbook(LinkageRunContext& context)
{
    if (!IsExcelVersionSupported()) {
        ShowUnsupportedVersion(context);
        return 0;
    }
    DdeDisconnectExcel();
    if (AppIsVisible())
        Abort();
    if (!OpenWorkbook()) {
        ShowError("The working workbook of the Excel linkage \"" + GetLinkageName() + "\" cannot be opened: " +
                  m_WorkbookPath);
        return 0;
    }
    PrepareSheets();
    SheetSelect(1);
    ShowExcel(m_XLRunTimeVisible);
    return 1;
}

void CXLRpc::SetShownAtRun(int shown)
{
    m_XLRunTimeVisible = shown;
    ShowExcel(shown);
}

int CXLRpc::StartRun(LinkageRunContext& context)
{
    if (!IsExcelVersionSupported()) {
        ShowUnsupportedVersion(context);
        return 0;
    }
    m_saveErrorShown = false;
    m_stateTaken = false;
    // The workbook is opened afresh: what the last run logged was saved when it stopped.
    m_unsavedRows = false;
    m_rowsInNoFile = 0;
    if (AppIsVisible())
        Abort();
    // The images and CSV files of the last run lived on past its Stop for the end-of-session
    // save; this run's files are new ones.
    for (auto& sheet : m_sheets) {
        sheet->FreeCsvCells();
        sheet->RestartCsvFile({});
        sheet->WorkbookSheet = 0;
    }
    // A run without its workbook or without a single item would do nothing: it does not start.
    if (!OpenWorkbook()) {
        ShowError("The working workbook of the Excel linkage \"" + GetLinkageName() + "\" cannot be opened: " +
                  m_WorkbookPath);
        return 0;
    }
    if (!PrepareSheets()) {
        Abort();
        ShowError("No cell of the workbook of the Excel linkage \"" + GetLinkageName() +
                  "\" defines an item that can be read.");
        return 0;
    }
    if (GetSheetRangeCount() == 1) {
        const int count = SheetGetCount();
        if (count > 1) {
            if (!context.ConfirmDataDeletion()) {
                Abort();
                return 0;
            }
            for (int i = count; i >= 2; --i)
                SheetDelete(i);
        }
        MarkSheetName(1);
    } else {
        MarkAllSheetNames();
    }
    SheetSelect(1);
    EnableCloseButton(0);
    SheetProtect(1);
    std::string first;
    SheetGetName(1, first);
    DdeConnectExcel(first);

    context.StartRunCount(*this);
    LinkageRunState& state = context.RunState(*this);
    state.lastSaveTime = Now();
    state.savePeriodMinutes = static_cast<int>(SavePeriodSeconds() / 60);
    ShowExcel(m_XLRunTimeVisible);
    SheetUnprotect(1);

    for (auto& [cell, place] : m_places)
        place.fill = 0;
    const uint32_t tick = platform::TickCount();
    for (int n = 1; n <= GetSheetRangeCount(); ++n) {
        CSheetRange& s = *m_sheets[static_cast<size_t>(n - 1)];
        s.LastTick = tick;
        SheetGetName(n, s.SheetName);
        s.WorkbookSheet = n;
        s.AreaFull = 0;
        StartJob(s.AsJob(), (s.SheetTrgMethod & kSheetPeriodic) != 0);
    }
    // A step of the clock while no run was is no step of this run's schedule.
    SeeClock();
    if (context.CheckHmiFirmware(*this) != 1)
        return 0;
    context.SetRunning();
    RestartSheetTimers();
    if (m_XLEnableCSVOutput) {
        ReadTemplateCells();
        for (auto& sheet : m_sheets)
            sheet->CreateCsvCells();
        // Named after the sheets' running names, as the workbook's sheets are saved.
        AssignCsvPaths();
    }
    LoadStateFile(context.GetProjectName());
    m_stateTaken = true;
    state.lastFixedSaveDay = -1;
    context.StartLinkageTimer(*this);
    return 1;
}

// ---- Schedule -----------------------------------------------------------------------------------

void CXLRpc::CheckSchedule()
{
    WatchClock(Now());
    bool anyNear = false;
    for (int n = 1; n <= GetSheetRangeCount(); ++n) {
        CSheetRange& s = *m_sheets[static_cast<size_t>(n - 1)];
        if (s.LogEnable == 1)
            anyNear = StepSchedule(s.AsJob(), ScheduleOf(s, n), Now(), m_sheetLock) || anyNear;
    }
    EndScheduleCheck(m_sheets, anyNear);
}

CCRpc::JobSchedule CXLRpc::ScheduleOf(const CSheetRange& sheet, int number)
{
    return {sheet.SheetTrgMethod, sheet.SheetScanTime, "Sheet" + std::to_string(number),
            "Sheet [" + sheet.SheetName + "]"};
}

int64_t CXLRpc::MsUntilDue()
{
    const platform::SystemTime local = platform::LocalTime();
    const std::time_t now = platform::ToTimeT(local);
    // The automatic saves are looked at each second: their rules are in whole seconds.
    int64_t ms = m_AutoSave || m_FixedAutoSave ? 1000 - local.wMilliseconds : kNothingTimed;
    for (int n = 1; n <= GetSheetRangeCount(); ++n) {
        CSheetRange& sheet = *m_sheets[static_cast<size_t>(n - 1)];
        if (sheet.LogEnable != 1)
            continue;
        const int64_t step = MsUntilJobStep(sheet.AsJob(), ScheduleOf(sheet, n), now, local.wMilliseconds);
        if (step == 0)
            return 0;
        ms = SoonerStep(ms, step);
    }
    return ms;
}

void CXLRpc::TellOpenSkips()
{
    for (int n = 1; n <= GetSheetRangeCount(); ++n) {
        CSheetRange& s = *m_sheets[static_cast<size_t>(n - 1)];
        if (s.LogEnable == 1)
            TellJobOpenSkips(s.AsJob(), ScheduleOf(s, n));
    }
}

void CXLRpc::ForEachJob(const std::function<void(ScheduledJob)>& step)
{
    for (auto& sheet : m_sheets)
        if (sheet->LogEnable == 1)
            step(sheet->AsJob());
}

int CXLRpc::IsScheduleNear()
{
    const uint32_t tick = platform::TickCount();
    int any = 0;
    for (auto& sheet : m_sheets) {
        if ((sheet->SheetTrgMethod & kSheetPeriodic) &&
            tick - sheet->LastTick >= static_cast<uint32_t>(sheet->SheetScanTime) - 1000u) {
            platform::CriticalSectionLock lock(m_sheetLock);
            for (CHmi* hmi : sheet->Hmis)
                hmi->SetUseCache(1);
            any = 1;
        }
    }
    return any;
}

int CXLRpc::CanStartRead()
{
    return CanStartJobReads(m_sheets);
}

void CXLRpc::UpdateReadiness()
{
    UpdateJobsReadiness(m_sheets);
}

int CXLRpc::IsReadyToWrite()
{
    UpdateReadiness();
    for (const auto& s : m_sheets) {
        if (!s->IsDue())
            continue;
        // Every pass, a period's as an edge's, takes reads done for it: none still writing the
        // buffer, none unanswered, none started too early for it.
        if (s->ReadyFlag == 1)
            return 1;
    }
    return 0;
}

void CXLRpc::ResetTrigger(std::string_view name)
{
    const std::string sheetName(name);
    CCRpc::ResetTrigger(sheetName);
    for (int n = 1; n <= GetSheetRangeCount(); ++n)
        if ("Sheet" + std::to_string(n) == sheetName)
            EndDue(m_sheets[static_cast<size_t>(n - 1)]->AsJob(), m_sheetLock);
}

// ---- Logging pass -------------------------------------------------------------------------------

std::vector<CXLRpc::PassItem> CXLRpc::PassItems(int sheet) const
{
    std::vector<PassItem> items;
    for (int i = 0; i < GetHmiCount(); ++i) {
        CHmi* hmi = GetHmi(i);
        if (!hmi)
            continue;
        for (int k = 0; k < hmi->GetMemoryItemCount(); ++k) {
            tagXCell* cell = hmi->GetMemoryItem(k);
            const auto place = m_places.find(cell);
            if (!cell || cell->condition || place == m_places.end())
                continue;
            if (sheet == 0 || place->second.sheet == sheet)
                items.push_back({hmi, cell});
        }
    }
    return items;
}

int CXLRpc::GetFillPosition(const tagXCell* cell) const
{
    const auto place = m_places.find(cell);
    return place == m_places.end() ? -1 : place->second.fill;
}

std::string CXLRpc::ItemText(const tagXCell& cell, const uint16_t* words, size_t wordCount, const CHmi& hmi,
                             bool refused) const
{
    if (hmi.GetEnableConnect() == 0)
        return hmi.GetDefaultValue();
    const size_t count = CellWordCount(cell);
    // A value the buffer does not hold whole, or one the HMI refused to read, is written as no
    // value: the words are an older read's.
    if (!words || count == 0 || cell.wordIndex > wordCount || count > wordCount - cell.wordIndex || refused)
        return {};
    const uint16_t* value = words + cell.wordIndex;
    std::vector<uint8_t> bytes(count * 2);
    for (size_t i = 0; i < count; ++i) {
        bytes[2 * i] = static_cast<uint8_t>(value[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<uint8_t>(value[i] >> 8);
    }
    const bool two = count >= 2;
    const uint32_t number = two ? (value[0] | (static_cast<uint32_t>(value[1]) << 16)) : value[0];
    std::string text, out;
    char buffer[32];
    switch (cell.conditionKind) {
    case kFormatBcd:
        if (!BcdToText(bytes.data(), two ? 4 : 2, text))
            return "?";
        InsertDecimalPoint(text, cell.digits, cell.decimals, out);
        return out;
    case kFormatSigned:
        text = two ? std::to_string(static_cast<int32_t>(number)) : std::to_string(static_cast<int16_t>(value[0]));
        InsertDecimalPoint(text, cell.digits, cell.decimals, out);
        return out;
    case kFormatHex:
        std::snprintf(buffer, sizeof buffer, two ? "%8" PRIx32 : "%4" PRIx32, number);
        text = buffer;
        InsertDecimalPoint(text, cell.digits, cell.decimals, out);
        return AsciiUpper(out);
    case kFormatFloating:
        FloatToText(bytes.data(), std::min<size_t>(bytes.size(), 4), out, cell.digits, cell.decimals);
        return out;
    case kFormatChar:
        BytesToText(bytes.data(), bytes.size(), out);
        return out;
    case kFormatUnsigned:
    default:
        InsertDecimalPoint(text = std::to_string(number), cell.digits, cell.decimals, out);
        return out;
    }
}

int CXLRpc::Poke(int column, int row, const std::string& text)
{
    char item[48];
    std::snprintf(item, sizeof item, CellItemFormat().c_str(), row, column);
    return DdePoke(DdeInstance(), DdeConversation(), item, text);
}

int CXLRpc::PokeItemValues(const PassItem& item, CSheetRange& sheet, int sheetNumber, const uint16_t* words,
                           size_t wordCount)
{
    ItemPlace& place = m_places[item.cell];
    const std::string text = ItemText(*item.cell, words, wordCount, *item.hmi, RowItemRefused(sheet.AsJob(), *item.cell));
    const int rows = std::max(place.bottom - place.row + 1, 1);
    const int columns = std::max(place.right - place.column + 1, 1);
    const int p = place.fill;
    int row = place.row, column = place.column;
    bool full = true;
    switch (sheet.LogMethod) {
    case 0: row += p % rows; column += p / rows; full = p + 1 >= rows * columns; break;
    case 1: row += p / columns; column += p % columns; full = p + 1 >= rows * columns; break;
    case 2: row += p; full = p + 1 >= rows; break;
    case 3: column += p; full = p + 1 >= columns; break;
    default: break;
    }
    if (sheet.LogMethod >= 0 && sheet.LogMethod <= 3)
        place.fill = full ? 0 : p + 1;
    if (full)
        sheet.AreaFull = 1;
    if (Poke(column, row, SheetValueText(text)) != 1) {
        char name[48];
        std::snprintf(name, sizeof name, CellItemFormat().c_str(), row, column);
        WriteRpcLog("DDEPoke Failure[Sheet" + std::to_string(sheetNumber) + "][" + name + "][" + text + "]");
        return kPassDdePoke;
    }
    m_unsavedRows = true;
    // The CSV image keeps the text as poked: "0.5" and "0042" stay what they are.
    if (m_XLEnableCSVOutput)
        sheet.SetCsvCell(column - 1, row - 1, text);
    return kPassDone;
}

int CXLRpc::WriteTimeStamp(CSheetRange& sheet, int sheetNumber)
{
    std::string text;
    ExpandTimeNameAt(sheet.TimeStampFormat, text, platform::FromTimeT(sheet.PassTime));
    const std::vector<PassItem> items = PassItems(sheetNumber);
    // Without an item there is no row (or column) to stamp.
    if (items.empty())
        return kPassDone;
    const ItemPlace& ref = m_places[items.front().cell];
    int column = 0, row = 0;
    if (sheet.LogMethod == 2) {
        column = sheet.LogAreaLeft - 1;
        row = ref.row + ref.fill;
    } else if (sheet.LogMethod == 3) {
        row = sheet.LogAreaTop - 1;
        column = ref.column + ref.fill;
    } else {
        return kPassDone;
    }
    if (column < 1 || row < 1)
        return kPassDone;
    if (Poke(column, row, text) != 1)
        return kPassDdePoke;
    if (m_XLEnableCSVOutput)
        sheet.SetCsvCell(column - 1, row - 1, text);
    return kPassDone;
}

void CXLRpc::ClearLogArea(const CSheetRange& s, int workbookSheet, bool fromThereToLast)
{
    if (m_XLClearNextCycle != 1)
        return;
    // The time stamps' column or row beside the area is cleared with it.
    int left = s.LogAreaLeft, top = s.LogAreaTop;
    if (s.HasTimeStamp && s.LogMethod == 2 && left > 1)
        --left;
    if (s.HasTimeStamp && s.LogMethod == 3 && top > 1)
        --top;
    const int last = fromThereToLast ? SheetGetCount() : workbookSheet;
    for (int i = workbookSheet; i <= last; ++i)
        SheetClear(i, left, top, s.LogAreaRight, s.LogAreaBottom);
}

void CXLRpc::ClearSheetArea(int workbookSheet, int listIndex)
{
    CSheetRange* s = GetSheetRangeCount() == 1 ? GetSheet(0) : GetSheet(listIndex);
    if (!s)
        return;
    ClearLogArea(*s, workbookSheet, false);
    StartSheetCsv(*s, workbookSheet);
}

void CXLRpc::ClearAllSheetAreas()
{
    const int active = std::max(SheetGetActiveIndex(), 1);
    CSheetRange* s = GetSheetRangeCount() == 1 ? GetSheet(0) : GetSheet(active - 1);
    if (!s)
        return;
    ClearLogArea(*s, 1, true);
    // A new cycle over the sheets: the image starts over, as a sheet's does when its area is
    // cleared.
    StartSheetCsv(*s, active);
}

bool CXLRpc::StartsPass(CSheetRange& s)
{
    if (s.TriggerState == kSheetTriggered) {
        if (!s.ReadyFlag)
            return false;
        s.PassTime = Now();
        return true;
    }
    if (s.ReadyFlag == 0)
        return false;
    s.FirstPass = 0;
    return true;
}

int CXLRpc::WriteLogData(const uint16_t* words, size_t wordCount)
{
    CSheetRange* s = GetSheet(0);
    // A reader writes its HMI's words of the buffer until its read is done: no pass reads them
    // before, nor those of an HMI away; the sheet stays due for a later tick.
    if (GetSheetRangeCount() == 1 && s && HoldsRowBack(s->AsJob()))
        return kPassDone;
    if (!AppIsVisible() && m_XLRunTimeVisible == 1)
        return kPassExcelClosed;
    if (GetSheetRangeCount() > 1)
        return WriteLogDataMultiSheet(words, wordCount);
    if (!s || !s->IsDue())
        return kPassDone;
    if (!StartsPass(*s))
        return kPassDone;
    const int active = std::max(SheetGetActiveIndex(), 1);
    if (s->AreaFull && (m_LogSheetCond == 0 || m_LogSheetCond == 2)) {
        if (const int r = SaveFullCycle(); r < 0)
            return r;
        ClearSheetArea(active, 0);
        s->AreaFull = 0;
        // The rows of the next cycle go to a file of their own: the saved ones stay where they are.
        MakeOutputFileName();
    }
    if (s->HasTimeStamp)
        if (const int r = WriteTimeStamp(*s, 1); r < 0)
            return r;
    const std::vector<uint16_t> rowWords = RowWords(s->AsJob(), words, wordCount);
    for (const PassItem& item : PassItems(0))
        if (const int r = PokeItemValues(item, *s, 1, rowWords.empty() ? nullptr : rowWords.data(), rowWords.size());
            r < 0)
            return r;
    // A row that reached no file is a failed save: the run stops before more rows go nowhere.
    const bool csvWritten = WriteLoggedCsvRows(*s);
    CountRowInNoFile(csvWritten);
    EndJobRow(s->AsJob(), "Sheet1", m_sheetLock);
    if (!csvWritten)
        return kPassSaveFailed;
    if (m_LogSheetCond == 1 && s->AreaFull) {
        DdeDisconnectExcel();
        if (SheetGetCount() < m_XLMaxSheets) {
            SheetCopy(1);
            const int index = SheetGetNext();
            MarkSheetName(index);
            std::string name;
            SheetGetName(index, name);
            ClearSheetArea(index, 0);
            if (DdeConnectExcel(name) != 1)
                return kPassDdeConnect;
        } else if (m_AppendSheetCond == 0) {
            s->AreaFull = 0;
            return SaveWorkbook() == kSaveFailed ? kPassSaveFailed : kPassStop;
        } else {
            int index = SheetGetNext();
            // Past the last sheet the walk starts again at sheet 1.
            if (index < 1) {
                index = 1;
                SheetSelect(1);
            }
            std::string name;
            SheetGetName(index, name);
            if (DdeConnectExcel(name) != 1)
                return kPassDdeConnect;
            if (index == 1) {
                // Sheets whose save failed keep their rows: they are not cleared for a new file.
                if (SaveWorkbook() == kSaveFailed)
                    return kPassSaveFailed;
                ClearAllSheetAreas();
                // The rows overwritten from here on stay in the file just saved.
                MakeOutputFileName();
            } else if (!StartSheetCsv(*s, index)) {
                return kPassSaveFailed;
            }
        }
        s->AreaFull = 0;
    } else if (m_LogSheetCond == 2 && s->AreaFull) {
        if (SaveWorkbook() == kSaveFailed)
            return kPassSaveFailed;
    }
    return kPassDone;
}

void CXLRpc::CountRowInNoFile(bool csvWritten)
{
    // Until the workbook is saved, a row is on disk only in its CSV file.
    if (!m_XLEnableCSVOutput || !csvWritten)
        ++m_rowsInNoFile;
}

int CXLRpc::SaveFullCycle()
{
    // A sheet that starts over keeps its rows in a workbook as they are in their CSV file.
    // ("Add a new file" saved them when the area filled.)
    if (m_LogSheetCond == 0 && m_unsavedRows && SaveWorkbook() == kSaveFailed)
        return kPassSaveFailed;
    return kPassDone;
}

int CXLRpc::WriteLogDataMultiSheet(const uint16_t* words, size_t wordCount)
{
    for (int n = 1; n <= GetSheetRangeCount(); ++n) {
        CSheetRange& s = *m_sheets[static_cast<size_t>(n - 1)];
        // Only the sheet's own HMIs hold it back: other sheets' HMIs write other words.
        if (s.LogEnable != 1 || !s.IsDue() || HoldsRowBack(s.AsJob()))
            continue;
        if (!StartsPass(s))
            continue;
        WriteRpcLog("[" + s.SheetName + "]Ready to Write Data\n");
        if (DdeConnectExcel(s.SheetName) != 1)
            return kPassDdeConnect;
        if (s.AreaFull && (m_LogSheetCond == 0 || m_LogSheetCond == 2)) {
            if (const int r = SaveFullCycle(); r < 0)
                return r;
            ClearSheetArea(n, n - 1);
            s.AreaFull = 0;
            MakeOutputFileName();
        }
        if (s.HasTimeStamp)
            if (const int r = WriteTimeStamp(s, n); r < 0)
                return r;
        const std::vector<uint16_t> rowWords = RowWords(s.AsJob(), words, wordCount);
        for (const PassItem& item : PassItems(n))
            if (const int r = PokeItemValues(item, s, n, rowWords.empty() ? nullptr : rowWords.data(),
                                             rowWords.size());
                r < 0)
                return r;
        const bool csvWritten = WriteLoggedCsvRows(s);
        CountRowInNoFile(csvWritten);
        DdeDisconnectExcel();
        EndJobRow(s.AsJob(), "Sheet" + std::to_string(n), m_sheetLock);
        if (!csvWritten)
            return kPassSaveFailed;
    }
    if (m_LogSheetCond == 2) {
        for (const auto& s : m_sheets)
            if (s->LogEnable == 1 && s->AreaFull)
                return SaveWorkbook() == kSaveFailed ? kPassSaveFailed : kPassDone;
    }
    return kPassDone;
}

void CXLRpc::NotifyHmisOfFailure()
{
    for (int i = 0; i < GetHmiCount(); ++i) {
        CHmi* hmi = GetHmi(i);
        if (hmi && hmi->IsDisconnected() == 0 && hmi->GetEnableConnect() == 1)
            hmi->GetRpcClient().Call(kRpcWriteFailure, 0, nullptr, nullptr, nullptr, kFailureNoticeTimeoutMs);
    }
}

// ---- The tick's job, Pause, Stop ----------------------------------------------------------------

TickOutcome CXLRpc::RunJob(LinkageRunContext& context)
{
    WriteRpcLog("Data Ready");
    FinishCacheReads();
    const int r = WriteLogData(GetWordBuffer(), GetWordBufferSize());
    if (r < 0 && r != kPassSaveFailed) {
        NotifyHmisOfFailure();
        WriteRpcLog("Excel Write Failure: " + std::to_string(r));
    }
    switch (r) {
    case kPassStop:
        context.StopRun();
        return TickOutcome::kEnd;
    case kPassSaveFailed:
        StopAfterFailedSave(context);
        return TickOutcome::kEnd;
    case kPassExcelClosed:
        context.StopRun();
        ShowError(TextOr(context, kExcelClosedText,
                         "The procedure over because the EXCEL application has been closed."));
        return TickOutcome::kEnd;
    case kPassDdeConnect:
        context.StopRun();
        ShowError(TextOr(context, kDdeConnectText, "The Excel attempt to establish a conversation has failed."));
        return TickOutcome::kEnd;
    case kPassDdePoke: {
        WriteRpcLog(TextOr(context, kTransactionTimeoutText, "Excel transaction timout !!"));
        context.PauseRun();
        const std::string text = "Please cancel input status then click close button to exit.";
        int button = context.ShowPromptPopup("Wizard", text, false);
        while (button == platform::kIdOk && DdeRequestFailed())
            button = context.ShowPromptPopup("Wizard", text, true);
        context.StopRun();
        return TickOutcome::kEnd;
    }
    default:
        return TickOutcome::kGoOn;
    }
}

void CXLRpc::PauseRun(LinkageRunContext& context)
{
    m_XLRunTimeVisible = 0;
    context.SetExcelVisibleMark(false);
    ShowExcel(0);
}

void CXLRpc::StopRun(LinkageRunContext& context)
{
    if (AppIsVisible()) {
        ShowCommandBars(1);
        EnableCloseButton(1);
        EnableWarning(1);
    }
    DdeDisconnectExcel();
    RestartSheetTimers();
    // Every end of a run comes through here (Stop, Exit, the window's close, the end of the
    // session): the rows logged so far go to disk before the workbook can be closed unsaved.
    // The run is stopping already; a failed save is only told.
    if (SaveLoggedRows() == kSaveFailed)
        ShowSaveError();
    // A run refused before it took the state (its HMI check, another linkage, the trigger server)
    // would write the fresh workbook and the first positions over the last run's.
    if (m_FollowLastPos == 1 && std::exchange(m_stateTaken, false))
        SaveStateFile(context.GetProjectName());
    // The CSV files end with their images whole. The images stay until the next Run: the
    // end-of-session save comes after this Stop and writes them.
    for (auto& sheet : m_sheets)
        CompleteCsvFile(*sheet);
}

void CXLRpc::OnEndSession(const std::string& projectName)
{
    if (m_EndsessionSave != 1)
        return;
    if (SaveLoggedRows() == kSaveFailed)
        ShowSaveError();
    SaveStateFile(projectName);
    Abort();
}
