// CXLRpc: construction, the sheet list and the "[Excel]" section of the project file.
#include "linkages/excel/xl_rpc.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <system_error>

#include "core/file_helpers.h"
#include "core/rpc_log.h"
#include "core/settings_text.h"
#include "core/text_helpers.h"
#include "linkages/excel/excel_version.h"
#include "platform/ui_hooks.h"

// Holds the settings of an Excel linkage and moves them to and from the "[Excel]" section of a
// project file. ResetSettings prepares the pending fields; ReadSettingChecked then takes one key
// at a time, gathers a row's values in those fields and adds the sheet, cell or condition when the
// row's closing key arrives. WriteSettings puts the keys out in the order this reading depends on,
// followed by the template workbook as a raw block and the HMI schemes. The sheet getters answer
// from m_sheets, with a fallback value for an index outside the list.
CXLRpc::CXLRpc()
{
    SetKind(kLinkageExcel);
    SetLinkageName("Excel");
    SetModified(0);
    SetLogTimes(1);
}

// Both bases are default-constructed rather than copied, so the new object starts with its own
// library and DDE state and shares no conversation with the source. What it needs from the bases
// is carried over through setters in the body. The pending fields and m_places are not copied.
// m_WorkbookPath is copied as text only, so both objects name the same template file.
CXLRpc::CXLRpc(const CXLRpc& other)
    : CCRpc(),
      CXLAutomation(),
      m_BaseSheetName(other.m_BaseSheetName),
      m_SheetNameFormat(other.m_SheetNameFormat),
      m_LogSheetCond(other.m_LogSheetCond),
      m_AppendSheetCond(other.m_AppendSheetCond),
      m_XLMaxSheets(other.m_XLMaxSheets),
      m_XLRunTimeVisible(other.m_XLRunTimeVisible),
      m_XLClearNextCycle(other.m_XLClearNextCycle),
      m_XLEnableCSVOutput(other.m_XLEnableCSVOutput),
      m_OutputFilePath(other.m_OutputFilePath),
      m_OutputFileName(other.m_OutputFileName),
      m_WorkbookPath(other.m_WorkbookPath),
      m_FollowLastPos(other.m_FollowLastPos),
      m_EndsessionSave(other.m_EndsessionSave),
      m_DuringSave(other.m_DuringSave),
      m_AutoSave(other.m_AutoSave),
      m_SaveCycleDay(other.m_SaveCycleDay),
      m_SaveCycleHour(other.m_SaveCycleHour),
      m_SaveCycleMinute(other.m_SaveCycleMinute),
      m_SaveCycleSecond(other.m_SaveCycleSecond),
      m_FixedAutoSave(other.m_FixedAutoSave),
      m_SaveFixedCycleHour(other.m_SaveFixedCycleHour),
      m_SaveFixedCycleMinute(other.m_SaveFixedCycleMinute),
      m_SaveFixedCycleSecond(other.m_SaveFixedCycleSecond),
      m_OverWriteSaveFile(other.m_OverWriteSaveFile),
      m_ExcelVersion(other.m_ExcelVersion),
      m_outputPath(other.m_outputPath)
{
    SetKind(kLinkageExcel);
    SetModified(other.IsModified());
    SetActiveFlag(other.GetActiveFlag());
    SetLinkageName(other.GetLinkageName());
    SetLogTimes(other.GetLogTimes());
    SetLogLimited(other.GetLogLimited());
    // Only the slot number is taken over from the automation side.
    SetHandle(other.GetHandle());
    // HMIs, sheets, cells and conditions are copied object by object, because each linkage owns
    // its own through unique_ptr. An empty HMI place is skipped, which moves the later HMIs down
    // by one index in the copy.
    for (int i = 0; i < other.GetHmiCount(); ++i)
        if (const CHmi* hmi = other.GetHmi(i))
            AddHmi(std::make_unique<CHmi>(*hmi));
    // The dereference needs no null check as long as sheets enter the list through AddSheet, which
    // refuses null, or through this loop.
    for (const auto& sheet : other.m_sheets)
        m_sheets.push_back(std::make_unique<CSheetRange>(*sheet));
    // Cells are copied field by field; a MEMCELL field not named here keeps its default in the
    // copy. A new field that must survive copying has to be added here, and in the loop below if
    // conditions use it.
    for (int i = 0; i < other.GetLogMemCount(); ++i) {
        const MEMCELL* cell = other.GetLogMem(i);
        auto copy = std::make_unique<MEMCELL>();
        copy->HmiName = cell->HmiName;
        copy->Descriptor = cell->Descriptor;
        copy->Number1 = cell->Number1;
        copy->Number2 = cell->Number2;
        copy->TargetIndex = cell->TargetIndex;
        AddLogMem(std::move(copy));
    }
    // A condition is tied to its sheet by TableName, where a logged cell uses TargetIndex with a
    // column and row, so the two loops copy different fields.
    for (int i = 0; i < other.GetLogCondCount(); ++i) {
        const MEMCELL* cell = other.GetLogCond(i);
        auto copy = std::make_unique<MEMCELL>();
        copy->HmiName = cell->HmiName;
        copy->Descriptor = cell->Descriptor;
        copy->TableName = cell->TableName;
        AddLogCond(std::move(copy));
    }
}

CXLRpc::~CXLRpc()
{
    // The HMIs' items point into nothing of ours, but their places do: drop those first.
    m_places.clear();
    m_sheets.clear();
    // This runs while the CXLAutomation part, which holds the conversation handles, is still
    // alive; base destructors follow only after this body.
    DdeDisconnectExcel();
}

// Drops what belongs to a run and leaves the settings alone: m_outputPath is cleared, while
// m_OutputFilePath and m_OutputFileName, which are written to the project, stay. The sheet list is
// not touched here either.
void CXLRpc::ReleaseMemory()
{
    CCRpc::ReleaseMemory();
    m_places.clear();
    m_outputPath.clear();
    m_duplicate = 1;
    // LogTimes is the user's setting and the run's tick budget: a run must not reset it.
}

// ---- Sheets -------------------------------------------------------------------------------------

CSheetRange* CXLRpc::AddSheet(std::unique_ptr<CSheetRange> sheet)
{
    if (!sheet)
        return nullptr;
    m_sheets.push_back(std::move(sheet));
    return m_sheets.back().get();
}

// The index counts from 0. Any index outside the list, negative ones included, gives nullptr, and
// the other sheet getters build on that instead of checking the range themselves.
CSheetRange* CXLRpc::GetSheet(int index) const
{
    return index >= 0 && index < GetSheetRangeCount() ? m_sheets[static_cast<size_t>(index)].get() : nullptr;
}

// For a missing sheet the answer is 2, the same method ResetSettings gives a new row. Unlike
// GetSheetLogMethod, this ignores LogEnable.
int CXLRpc::GetSheetLogMethodAt(int index) const
{
    const CSheetRange* sheet = GetSheet(index);
    return sheet ? sheet->LogMethod : 2;
}

// The four outputs are left as they were when the sheet does not exist, so a caller must set them
// beforehand or check the index.
void CXLRpc::GetSheetAreaAt(int index, int& left, int& top, int& right, int& bottom) const
{
    if (const CSheetRange* sheet = GetSheet(index)) {
        left = sheet->LogAreaLeft;
        top = sheet->LogAreaTop;
        right = sheet->LogAreaRight;
        bottom = sheet->LogAreaBottom;
    }
}

int CXLRpc::GetSheetHasTimeStampAt(int index) const
{
    const CSheetRange* sheet = GetSheet(index);
    return sheet ? sheet->HasTimeStamp : 0;
}

std::string CXLRpc::GetSheetTimeStampFormatAt(int index) const
{
    const CSheetRange* sheet = GetSheet(index);
    return sheet ? sheet->TimeStampFormat : std::string();
}

// Here n counts from 1: n = 1 reads m_sheets[0], and n = 0 becomes index -1 and finds nothing.
// Both a missing sheet and one whose LogEnable is not 1 give -1, so a caller cannot tell the two
// apart.
int CXLRpc::GetSheetLogMethod(int n) const
{
    const CSheetRange* sheet = GetSheet(n - 1);
    return sheet && sheet->LogEnable == 1 ? sheet->LogMethod : -1;
}

// The argument is Excel's major version number, not a year. Numbers without a case, such as 7 or
// 13, get the default text.
std::string CXLRpc::GetOfficeVersionName(int version)
{
    switch (version) {
    case 6: return "Office 95";
    case 8: return "Office 97";
    case 9: return "Office 2000";
    case 10: return "Office XP";
    case 11: return "Office 2003";
    case 12: return "Office 2007";
    case 14: return "Office 2010";
    default: return "Unknow Version";
    }
}

// A stored version of 0 means no requirement, and the installed version is then not even looked
// up. Otherwise the installed one must be at least as high: with 12 stored, 14 gives 1 and 11
// gives 0.
int CXLRpc::IsExcelVersionSupported() const
{
    return m_ExcelVersion == 0 || GetInstalledExcelVersion() >= m_ExcelVersion ? 1 : 0;
}

// ---- Section ------------------------------------------------------------------------------------

void CXLRpc::ResetSettings()
{
    // The pending fields carry values from one key to the next, so they need a known start before
    // a section is read. Otherwise the first row could inherit values from a section read earlier.
    m_pendingSheetIndex = 1;
    // Zero marks "no cell given yet"; the LogMem key adds nothing while either number is 0.
    m_pendingMemColumn = m_pendingMemRow = 0;
    m_pendingMemHmi.clear();
    m_pendingCondHmi.clear();
    m_pendingCondSheet = "Sheet1";
    m_pendingSheet.LogEnable = 1;
    m_pendingSheet.LogMethod = 2;
    m_pendingSheet.LogAreaLeft = m_pendingSheet.LogAreaTop = m_pendingSheet.LogAreaRight =
        m_pendingSheet.LogAreaBottom = 1;
    m_pendingSheet.HasTimeStamp = 0;
    m_pendingSheet.TimeStampFormat.clear();
    m_pendingSheet.SheetScanTime = 500;
}

// Drops the result of the checked version. A caller that has to know about a damaged workbook
// block must call ReadSettingChecked itself.
void CXLRpc::ReadSetting(TextCursor& cursor, std::string_view key, std::string_view value)
{
    ReadSettingChecked(cursor, key, value);
}

LinkageRead CXLRpc::ReadSettingChecked(TextCursor& cursor, std::string_view key, std::string_view value)
{
    // The base class is offered every key first, whether or not a branch below also handles it.
    CCRpc::ReadSetting(cursor, key, value);
    // The conversion runs for every key, so TextToInt also receives plain text such as paths. Only
    // the branch that matches decides whether number or text is used.
    const int number = TextToInt(value);
    const std::string text(value);
    CSheetRange& p = m_pendingSheet;
    // Row keys by prefix, the longer ones before "LogMem" and "LogCond".
    if (StartsWith(key, "LogMethod")) p.LogMethod = number;
    else if (StartsWith(key, "LogEnable")) p.LogEnable = number;
    else if (StartsWith(key, "LogAreaLeft")) p.LogAreaLeft = number;
    else if (StartsWith(key, "LogAreaTop")) p.LogAreaTop = number;
    else if (StartsWith(key, "LogAreaRight")) p.LogAreaRight = number;
    else if (StartsWith(key, "LogAreaBottom")) p.LogAreaBottom = number;
    else if (StartsWith(key, "SheetScanTime")) p.SheetScanTime = number;
    else if (StartsWith(key, "SheetTrgMethod")) p.SheetTrgMethod = number;
    else if (StartsWith(key, "HasTimeStamp")) p.HasTimeStamp = number;
    else if (StartsWith(key, "TimeStampFormat")) {
        // TimeStampFormat closes a sheet row: the pending sheet is copied into the list at this
        // point. The pending values are not reset afterwards, so a key absent from the next row
        // keeps the value of the row before.
        p.TimeStampFormat = text;
        AddSheet(std::make_unique<CSheetRange>(p));
    } else if (StartsWith(key, "LogMemSheetIndex")) m_pendingSheetIndex = number;
    else if (StartsWith(key, "LogMemCol")) m_pendingMemColumn = number;
    else if (StartsWith(key, "LogMemRow")) m_pendingMemRow = number;
    else if (StartsWith(key, "LogMemHMI")) m_pendingMemHmi = text;
    else if (StartsWith(key, "LogMem")) {
        // LogMem closes a cell row. With sheet index 2, column 3 and row 5 read before it, the new
        // cell gets TargetIndex 2, Number1 3 and Number2 5. If the column or row is still 0, the
        // address is dropped without an error.
        if (m_pendingMemColumn != 0 && m_pendingMemRow != 0) {
            auto cell = std::make_unique<MEMCELL>();
            cell->TargetIndex = m_pendingSheetIndex;
            cell->Number1 = m_pendingMemColumn;
            cell->Number2 = m_pendingMemRow;
            cell->HmiName = m_pendingMemHmi;
            ConvertAddressText(value, cell->Descriptor);
            AddLogMem(std::move(cell));
        }
        // Column and row go back to 0 even when no cell was added, so each cell must bring its own
        // position. The sheet index and HMI name carry on to the next row.
        m_pendingMemColumn = m_pendingMemRow = 0;
    } else if (StartsWith(key, "LogCondCol") || StartsWith(key, "LogCondRow")) {
        // Conditions have no cell.
    } else if (StartsWith(key, "LogCondSheet")) m_pendingCondSheet = text;
    else if (StartsWith(key, "LogCondHMI")) m_pendingCondHmi = text;
    else if (StartsWith(key, "LogCond")) {
        // LogCond closes a condition row, using the sheet and HMI names read before it. Both names
        // stay pending, and no position is required.
        auto cell = std::make_unique<MEMCELL>();
        cell->TableName = m_pendingCondSheet;
        cell->HmiName = m_pendingCondHmi;
        ConvertAddressText(value, cell->Descriptor);
        AddLogCond(std::move(cell));
    }
    else if (key == "LogSheetCond") m_LogSheetCond = number;
    else if (key == "SheetNameFormat") m_SheetNameFormat = number;
    else if (key == "AppendSheetCond") m_AppendSheetCond = number;
    else if (key == "XLRunTimeVisible") m_XLRunTimeVisible = number;
    else if (key == "XLClearNextCycle") m_XLClearNextCycle = number;
    else if (key == "XLEnableCSVOutput") m_XLEnableCSVOutput = number;
    else if (key == "LogLimited") SetLogLimited(number);
    else if (key == "LogTimes") SetLogTimes(number);
    else if (key == "XLMaxSheets") m_XLMaxSheets = number;
    else if (key == "AutoSave") m_AutoSave = number;
    else if (key == "FixedAutoSave") m_FixedAutoSave = number;
    else if (key == "OutputFilePath") m_OutputFilePath = text;
    else if (key == "OutputFileName") m_OutputFileName = text;
    else if (key == "FollowLastPos") m_FollowLastPos = number;
    else if (key == "EndsessionSave") m_EndsessionSave = number;
    else if (key == "OverWriteSaveFile") m_OverWriteSaveFile = number;
    else if (key == "SaveCycleDay") m_SaveCycleDay = number;
    else if (key == "SaveCycleHour") m_SaveCycleHour = number;
    else if (key == "SaveCycleMinute") m_SaveCycleMinute = number;
    else if (key == "SaveCycleSecond") m_SaveCycleSecond = number;
    else if (key == "SaveFixedCycleHour") m_SaveFixedCycleHour = number;
    else if (key == "SaveFixedCycleMinute") m_SaveFixedCycleMinute = number;
    else if (key == "SaveFixedCycleSecond") m_SaveFixedCycleSecond = number;
    else if (key == "DuringSave") m_DuringSave = number;
    else if (key == "ExcelVersion") m_ExcelVersion = number;
    else if (key == "TrgMethod") {
        // One value is spread over the sheets: 0 makes them periodic, 1 triggered, and any other
        // number changes nothing. The loop reaches only sheets already in the list; rows read
        // later keep their own SheetTrgMethod.
        if (number == 0 || number == 1)
            for (auto& sheet : m_sheets)
                sheet->SheetTrgMethod = number == 0 ? kSheetPeriodic : kSheetTriggered;
    } else if (key == "XLSize") {
        // The block's length is checked against the text before anything is taken from it.
        if (number < 0 || static_cast<size_t>(number) + 2 > cursor.Remaining())
            return LinkageRead::kDamaged;
        // The test above counts the two bytes behind the block as well, so a size of 100 needs 102
        // bytes left. Its check for negative numbers has to come first: -1 cast to size_t and
        // increased by 2 would wrap round to 1 and pass.
        std::string_view bytes;
        cursor.Take(static_cast<size_t>(number), bytes);
        // The cursor belongs to the caller, so it must end up behind the block and its two closing
        // bytes. Otherwise workbook bytes would be read as further settings.
        cursor.Skip(2);
        std::filesystem::path path = WriteTempFile("Template", ".xlsx", bytes);
        if (path.empty())
            return LinkageRead::kDamaged;
        // The previous workbook is removed only if it lies in the same folder as the new temporary
        // file; a template kept elsewhere is left alone. This happens after the new file was
        // written, so a failed write keeps the old path and file. A failed removal is ignored
        // through ec.
        if (!m_WorkbookPath.empty() && std::filesystem::path(m_WorkbookPath).parent_path() == path.parent_path()) {
            std::error_code ec;
            std::filesystem::remove(m_WorkbookPath, ec); // an earlier copy of ours
        }
        m_WorkbookPath = path.string();
    }
    // Unknown keys and skipped rows also end here as kOk; only the workbook block can report
    // kDamaged.
    return LinkageRead::kOk;
}

// Returns 0 on failure. The template is read completely before the first line is written, so an
// unreadable template leaves the project file without any part of this section.
int CXLRpc::WriteSettings(std::FILE* file)
{
    // The template goes into the section; without it the saved project would be useless.
    std::string workbook;
    {
        // Clearing errno keeps a value left by an earlier call from being taken for the result of
        // this open. It is copied straight after the open because later calls may change it.
        errno = 0;
        std::ifstream in(m_WorkbookPath, std::ios::binary);
        const int openError = errno;
        if (m_WorkbookPath.empty() || !in) {
            const std::string reason = m_WorkbookPath.empty()
                                           ? std::string("no template workbook was chosen")
                                           : m_WorkbookPath + " (" + std::system_category().message(openError) + ")";
            const std::string text = "The template workbook of the Excel linkage \"" + GetLinkageName() +
                                     "\" cannot be read: " + reason + ". The project is not saved.";
            WriteRpcLog(text);
            platform::Ui().ShowMessage(text, "Error", platform::kMbIconError);
            return 0;
        }
        // Stream buffer iterators copy every byte as it is, where formatted reading would skip
        // whitespace and spoil a binary workbook.
        workbook.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (in.bad())
            return 0;
    }
    // With &= every write is still attempted after a failure, and a single 0 keeps ok at 0 to the
    // end. This is a bitwise AND, so the helpers should return just 0 or 1.
    int ok = WriteFileLine(file, "[Excel]");
    ok &= CCRpc::WriteSettings(file);
    // A stored 0 is written as the installed version, while the member itself stays 0. With 14
    // installed the file says 14, and after loading it the linkage requires at least 14.
    ok &= WriteKeyLine(file, "ExcelVersion", m_ExcelVersion ? m_ExcelVersion : GetInstalledExcelVersion());
    for (int n = 0; n < GetSheetRangeCount(); ++n) {
        const CSheetRange& s = *m_sheets[static_cast<size_t>(n)];
        ok &= WriteKeyLine(file, IndexedKey("LogEnable", n), s.LogEnable);
        ok &= WriteKeyLine(file, IndexedKey("LogMethod", n), s.LogMethod);
        ok &= WriteKeyLine(file, IndexedKey("LogAreaLeft", n), s.LogAreaLeft);
        ok &= WriteKeyLine(file, IndexedKey("LogAreaTop", n), s.LogAreaTop);
        ok &= WriteKeyLine(file, IndexedKey("LogAreaRight", n), s.LogAreaRight);
        ok &= WriteKeyLine(file, IndexedKey("LogAreaBottom", n), s.LogAreaBottom);
        ok &= WriteKeyLine(file, IndexedKey("SheetScanTime", n), s.SheetScanTime);
        ok &= WriteKeyLine(file, IndexedKey("SheetTrgMethod", n), s.SheetTrgMethod);
        ok &= WriteKeyLine(file, IndexedKey("HasTimeStamp", n), s.HasTimeStamp);
        // This key must stay last in the row, because reading it adds the sheet. A key written
        // after it would be applied to the next sheet instead.
        ok &= WriteKeyLine(file, IndexedKey("TimeStampFormat", n), s.TimeStampFormat);
    }
    ok &= WriteKeyLine(file, "LogSheetCond", m_LogSheetCond);
    ok &= WriteKeyLine(file, "SheetNameFormat", m_SheetNameFormat);
    ok &= WriteKeyLine(file, "AppendSheetCond", m_AppendSheetCond);
    ok &= WriteKeyLine(file, "XLRunTimeVisible", m_XLRunTimeVisible);
    ok &= WriteKeyLine(file, "XLClearNextCycle", m_XLClearNextCycle);
    ok &= WriteKeyLine(file, "XLEnableCSVOutput", m_XLEnableCSVOutput);
    ok &= WriteKeyLine(file, "LogLimited", GetLogLimited());
    ok &= WriteKeyLine(file, "LogTimes", GetLogTimes());
    ok &= WriteKeyLine(file, "XLMaxSheets", m_XLMaxSheets);
    for (int n = 0; n < GetLogMemCount(); ++n) {
        const MEMCELL* c = GetLogMem(n);
        ok &= WriteKeyLine(file, IndexedKey("LogMemSheetIndex", n), c->TargetIndex);
        ok &= WriteKeyLine(file, IndexedKey("LogMemCol", n), c->Number1);
        ok &= WriteKeyLine(file, IndexedKey("LogMemRow", n), c->Number2);
        ok &= WriteKeyLine(file, IndexedKey("LogMemHMI", n), c->HmiName);
        // The address comes last for the same reason: sheet index, column, row and HMI must
        // already be pending when it is read.
        ok &= WriteKeyLine(file, IndexedKey("LogMem", n), c->Descriptor);
    }
    for (int n = 0; n < GetLogCondCount(); ++n) {
        const MEMCELL* c = GetLogCond(n);
        // Reading passes over the column and row of a condition, so these two numbers do not come
        // back on loading.
        ok &= WriteKeyLine(file, IndexedKey("LogCondCol", n), c->Number1);
        ok &= WriteKeyLine(file, IndexedKey("LogCondRow", n), c->Number2);
        ok &= WriteKeyLine(file, IndexedKey("LogCondSheet", n), c->TableName);
        ok &= WriteKeyLine(file, IndexedKey("LogCondHMI", n), c->HmiName);
        ok &= WriteKeyLine(file, IndexedKey("LogCond", n), c->Descriptor);
    }
    ok &= WriteKeyLine(file, "AutoSave", m_AutoSave);
    ok &= WriteKeyLine(file, "FixedAutoSave", m_FixedAutoSave);
    ok &= WriteKeyLine(file, "OutputFilePath", m_OutputFilePath);
    ok &= WriteKeyLine(file, "OutputFileName", m_OutputFileName);
    ok &= WriteKeyLine(file, "FollowLastPos", m_FollowLastPos);
    ok &= WriteKeyLine(file, "EndsessionSave", m_EndsessionSave);
    ok &= WriteKeyLine(file, "OverWriteSaveFile", m_OverWriteSaveFile);
    ok &= WriteKeyLine(file, "SaveCycleDay", m_SaveCycleDay);
    ok &= WriteKeyLine(file, "SaveCycleHour", m_SaveCycleHour);
    ok &= WriteKeyLine(file, "SaveCycleMinute", m_SaveCycleMinute);
    ok &= WriteKeyLine(file, "SaveCycleSecond", m_SaveCycleSecond);
    ok &= WriteKeyLine(file, "SaveFixedCycleHour", m_SaveFixedCycleHour);
    ok &= WriteKeyLine(file, "SaveFixedCycleMinute", m_SaveFixedCycleMinute);
    ok &= WriteKeyLine(file, "SaveFixedCycleSecond", m_SaveFixedCycleSecond);
    ok &= WriteKeyLine(file, "DuringSave", m_DuringSave);
    // The size must directly precede the block, since the reader takes that many bytes from where
    // its cursor then stands. It afterwards skips exactly two bytes, so whatever WriteRawBlock
    // puts behind the data has to match that length.
    ok &= WriteKeyLine(file, "XLSize", static_cast<long long>(workbook.size()));
    ok &= WriteRawBlock(file, workbook.data(), workbook.size());
    // The schemes are written in any case, but their result counts only if the linkage has an HMI.
    const int schemes = WriteHmiSchemes(file);
    return GetHmiCount() > 0 ? (ok & schemes) : ok;
}
