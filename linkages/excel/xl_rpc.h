// CXLRpc: the Excel-logging linkage. It logs HMI memory into the cells of a workbook laid out
// from a template kept inside the project, one CSheetRange per logged sheet, saves output
// workbooks (and CSV copies) by name pattern, on demand and by timer, and keeps a state file so
// that a later run resumes where the last one stopped.
#pragma once
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "linkage/ccrpc.h"
#include "linkage/linkage_registry.h"
#include "linkages/excel/sheet_range.h"
#include "linkages/excel/xl_automation.h"
#include "platform/thread.h"

class CXLRpc : public CCRpc, public CXLAutomation {
public:
    static constexpr std::string_view kSectionName = "Excel";
    // Results of a logging pass.
    static constexpr int kPassDone = 1;
    static constexpr int kPassStop = 0;
    static constexpr int kPassExcelClosed = -1;
    static constexpr int kPassDdeConnect = -2;
    static constexpr int kPassDdePoke = -4;
    // The workbook could not be saved (the box is the tick's to show): the run must stop.
    static constexpr int kPassSaveFailed = -5;
    // SaveWorkbook: the workbook could not be saved.
    static constexpr int kSaveFailed = -1;

    CXLRpc();
    // A working copy: settings, HMIs, sheets and items; no word buffer, duplicate counter 1.
    CXLRpc(const CXLRpc& other);
    CXLRpc& operator=(const CXLRpc&) = delete;
    ~CXLRpc() override;

    // ---- Settings ([Excel] section) ---------------------------------------------------------
    void ResetSettings();
    void ReadSetting(TextCursor& cursor, std::string_view key, std::string_view value) override;
    // As ReadSetting, telling a workbook block that runs past the end of the text.
    LinkageRead ReadSettingChecked(TextCursor& cursor, std::string_view key, std::string_view value);
    // 0, writing nothing, when the working workbook cannot be read (the project must not be
    // saved without its template); a message says why.
    int WriteSettings(std::FILE* file) override;
    void ReleaseMemory() override;

    // ---- Sheets (0-based) -------------------------------------------------------------------
    CSheetRange* AddSheet(std::unique_ptr<CSheetRange> sheet);
    CSheetRange* GetSheet(int index) const;
    void RemoveAllSheets() { m_sheets.clear(); }
    int GetSheetRangeCount() const { return static_cast<int>(m_sheets.size()); }
    int GetSheetLogMethodAt(int index) const;
    void GetSheetAreaAt(int index, int& left, int& top, int& right, int& bottom) const;
    int GetSheetHasTimeStampAt(int index) const;
    std::string GetSheetTimeStampFormatAt(int index) const;
    // The LogMethod of the n-th sheet (from 1) when it is enabled, else -1.
    int GetSheetLogMethod(int n) const;

    static std::string GetOfficeVersionName(int version);
    int IsExcelVersionSupported() const;

    // ---- Output files, state file, sheet names ----------------------------------------------
    void MakeOutputFileName();
    // Writes the CSV files and saves the workbook to the current output path; an output file
    // that another program holds (or that is read-only) is left as it is, and the workbook goes
    // to the next free numbered name instead, which becomes the current output path. 1 saved
    // (or nothing to save); kSaveFailed when the workbook or a CSV file could not be saved: the
    // failure is logged, the workbook, the images and their rows stay as they are for the next
    // save, and the caller stops the run and shows ShowSaveError.
    int SaveWorkbook();
    // The save every end of a run makes (Stop, and with it Exit, the window's close and the end
    // of the session): the rows logged since the last save go to the output workbook and its CSV
    // files. Nothing when no row waits. Results as SaveWorkbook's.
    int SaveLoggedRows();
    // The box of a failed save, once until a save succeeds or a run starts.
    void ShowSaveError();
    // Before the workbook goes or a run starts it afresh: the rows logged since the last save are
    // saved once more. What is still in no file and where it was to go, in words for the user;
    // "" when every row is on disk.
    std::string SaveBeforeExit();
    // The user chose to go on without the rows no save took.
    void DropUnsavedRows()
    {
        m_unsavedRows = false;
        m_rowsInNoFile = 0;
    }
    // The rows logged since the last save that reached no file either (no CSV file took them).
    int GetRowsInNoFile() const { return m_rowsInNoFile; }
    // 1 when the output folder exists and takes a new file (also when no folder is set); 0
    // after a message that names the folder.
    int CheckOutputFolder();
    int SaveStateFile(const std::string& projectName);
    int LoadStateFile(const std::string& projectName);
    void DeleteStateFiles(const std::string& projectName);
    std::filesystem::path StateFilePath(const std::string& projectName, const char* extension) const;
    void MarkSheetName(int n);
    void MarkAllSheetNames();
    // Takes the marker off every sheet; the names as they were.
    std::vector<std::string> UnmarkSheetNames();
    const std::string& GetOutputPath() const { return m_outputPath; }
    int GetDuplicateCounter() const { return m_duplicate; }

    // ---- Run --------------------------------------------------------------------------------
    // The whole runner: 1 started, 0 refused (it said why).
    int StartRun(LinkageRunContext& context);
    // The tray's Load: the workbook opened and its sheets prepared as for a run, sheet 1 selected,
    // its window shown as XLRunTimeVisible says. 1 done; 0 after the message that says why not.
    int LoadWorkbook(LinkageRunContext& context);
    // XLRunTimeVisible, and the workbook's window shown or hidden to match.
    void SetShownAtRun(int shown);
    int OpenWorkbook();
    int PrepareSheets();
    void ReadTemplateCells();
    void RestartSheetTimers();
    // Resume: the periods start again from now, and a pass still due waits for reads after it.
    void ResumeSheets();
    void ResetTrigger(std::string_view name) override;
    void CheckSchedule() override;
    int IsScheduleNear() override;
    int64_t MsUntilDue() override;
    void TellOpenSkips() override;
    void ForEachJob(const std::function<void(ScheduledJob)>& step) override;
    int CanStartRead() override;
    int IsReadyToWrite() override;
    void UpdateReadiness() override;
    int WriteLogData(const uint16_t* words, size_t wordCount);
    int WriteLogDataMultiSheet(const uint16_t* words, size_t wordCount);
    void ClearSheetArea(int workbookSheet, int listIndex);
    void ClearAllSheetAreas();
    // With XLClearNextCycle, the log area of `s` (and the time stamps beside it) cleared on that
    // workbook sheet, or on it and every sheet after it.
    void ClearLogArea(const CSheetRange& s, int workbookSheet, bool fromThereToLast);
    // Whether the due sheet's pass is written now: a trigger's once its HMIs hold reads after
    // the trigger (its stamps take the time now); a period's first one once they are all read,
    // the later ones at once.
    bool StartsPass(CSheetRange& s);
    void NotifyHmisOfFailure();
    // The tick's automatic saves (before the schedule check).
    void AutoSaveTick(LinkageRunContext& context);
    // The tick's job once the reads were reaped.
    TickOutcome RunJob(LinkageRunContext& context);
    void PauseRun(LinkageRunContext& context);
    void StopRun(LinkageRunContext& context);
    // When the session ends during a run (after the run was stopped, which saved its rows): with
    // EndsessionSave, the state file is saved and the workbook closed.
    void OnEndSession(const std::string& projectName);
    // The fill position of a prepared memory item (-1 for an item the linkage did not prepare).
    int GetFillPosition(const tagXCell* cell) const;
    // The value text of a prepared item from the words, as it is poked.
    std::string ItemText(const tagXCell& cell, const uint16_t* words, size_t wordCount, const CHmi& hmi,
                         bool refused) const;
    // The seconds between periodic saves; 0 means no periodic save.
    int64_t SavePeriodSeconds() const;

    // ---- Settings access --------------------------------------------------------------------
#define XL_SETTING(type, name) \
    type Get##name() const { return m_##name; } \
    void Set##name(type value) { m_##name = value; }
    XL_SETTING(int, SheetNameFormat)
    XL_SETTING(int, LogSheetCond)
    XL_SETTING(int, AppendSheetCond)
    XL_SETTING(int, XLMaxSheets)
    XL_SETTING(int, XLRunTimeVisible)
    XL_SETTING(int, XLClearNextCycle)
    XL_SETTING(int, XLEnableCSVOutput)
    XL_SETTING(int, FollowLastPos)
    XL_SETTING(int, EndsessionSave)
    XL_SETTING(int, DuringSave)
    XL_SETTING(int, AutoSave)
    XL_SETTING(int, SaveCycleDay)
    XL_SETTING(int, SaveCycleHour)
    XL_SETTING(int, SaveCycleMinute)
    XL_SETTING(int, SaveCycleSecond)
    XL_SETTING(int, FixedAutoSave)
    XL_SETTING(int, SaveFixedCycleHour)
    XL_SETTING(int, SaveFixedCycleMinute)
    XL_SETTING(int, SaveFixedCycleSecond)
    XL_SETTING(int, OverWriteSaveFile)
    XL_SETTING(int, ExcelVersion)
    XL_SETTING(std::string, BaseSheetName)
    XL_SETTING(std::string, OutputFilePath)
    XL_SETTING(std::string, OutputFileName)
    XL_SETTING(std::string, WorkbookPath)
#undef XL_SETTING

private:
    // What the schedule check takes of the settings of sheet `number` (its condition items are
    // named "Sheet<number>").
    static JobSchedule ScheduleOf(const CSheetRange& sheet, int number);
    // Where a prepared memory item writes.
    struct ItemPlace {
        int sheet = 1;          // 1-based sheet number
        int column = 0, row = 0;
        int right = 0, bottom = 0;
        int fill = 0;
    };
    struct PassItem {
        CHmi* hmi;
        tagXCell* cell;
    };
    // The prepared memory items without a condition part, in HMI and item order; of one sheet
    // (1-based) or of all with 0.
    std::vector<PassItem> PassItems(int sheet) const;
    int PokeItemValues(const PassItem& item, CSheetRange& sheet, int sheetNumber, const uint16_t* words,
                       size_t wordCount);
    int WriteTimeStamp(CSheetRange& sheet, int sheetNumber);
    int Poke(int column, int row, const std::string& text);
    void ShowExcel(int visible);
    // Message 230 with the office name of the workbook's version.
    void ShowUnsupportedVersion(LinkageRunContext& context) const;
    int SaveBookTo(const std::filesystem::path& path);
    // The next numbered output name that no file has yet; empty when there is none.
    std::string NextFreeOutputPath() const;
    // ---- CSV files (with XLEnableCSVOutput) --------------------------------------------------
    // The CSV path of a sheet's image for the current output name and the workbook sheet it
    // mirrors: a free name, or the image's own file.
    std::string CsvPathFor(const CSheetRange& sheet, int workbookSheet);
    // Gives every image the CSV path of the current output name; rows already written to an
    // image's earlier file move to the new one.
    void AssignCsvPaths();
    // The image's earlier file ends with what its workbook was saved with: the rows logged since
    // are in the new file alone.
    void MoveCsvFile(CSheetRange& sheet, const std::string& path);
    // The image starts over for that workbook sheet in a file of its own; the file of the rows
    // it held is completed first. False when that file could not be completed.
    bool StartSheetCsv(CSheetRange& sheet, int workbookSheet);
    // The rows logged into the image go to its file now. False when the file could not take
    // them: the image keeps them, and the next write makes the file anew.
    bool WriteLoggedCsvRows(CSheetRange& sheet);
    bool CompleteCsvFile(CSheetRange& sheet);
    void LogCsvFailure(CSheetRange& sheet);
    void StopAfterFailedSave(LinkageRunContext& context);
    // Before a full area of a repeating sheet starts over: its rows saved.
    int SaveFullCycle();
    // A pass's row counted among those in no file unless its CSV file took it.
    void CountRowInNoFile(bool csvWritten);

    std::string m_BaseSheetName{"Sheet"};
    int m_SheetNameFormat = 0;
    int m_LogSheetCond = 1;
    int m_AppendSheetCond = 0;
    int m_XLMaxSheets = 64;
    int m_XLRunTimeVisible = 0;
    int m_XLClearNextCycle = 1;
    int m_XLEnableCSVOutput = 0;
    std::string m_OutputFilePath;
    std::string m_OutputFileName{"Data_%H%M"};
    std::string m_WorkbookPath;
    int m_FollowLastPos = 0;
    int m_EndsessionSave = 0;
    int m_DuringSave = 0;
    int m_AutoSave = 0;
    int m_SaveCycleDay = 0, m_SaveCycleHour = 0, m_SaveCycleMinute = 30, m_SaveCycleSecond = 0;
    int m_FixedAutoSave = 0;
    int m_SaveFixedCycleHour = 0, m_SaveFixedCycleMinute = 0, m_SaveFixedCycleSecond = 0;
    int m_OverWriteSaveFile = 1;
    int m_ExcelVersion = 0;
    std::vector<std::unique_ptr<CSheetRange>> m_sheets;
    std::string m_outputPath;
    int m_duplicate = 1;
    // A row was logged that no save has written yet.
    bool m_unsavedRows = false;
    int m_rowsInNoFile = 0;
    bool m_saveErrorShown = false;
    // The run took the state file (or started afresh without it): its Stop saves the state. A
    // start refused before that leaves the last run's state file and copy as they were.
    bool m_stateTaken = false;
    // The old format a project asks for was logged as written in the new one.
    bool m_oldFormatTold = false;
    // The section reader's pending row.
    CSheetRange m_pendingSheet;
    int m_pendingSheetIndex = 1, m_pendingMemColumn = 0, m_pendingMemRow = 0;
    std::string m_pendingMemHmi, m_pendingCondHmi, m_pendingCondSheet{"Sheet1"};
    platform::CriticalSection m_sheetLock;
    std::unordered_map<const tagXCell*, ItemPlace> m_places;
};

// Registers the "[Excel]" section with the project reader, the kind's part in a run with run
// control, and the applier of projects of the older layout. 1 when registered now.
int RegisterExcelLinkageKind();
// The kind's part in a run alone (run control's runner, tick job, Pause, Resume, Stop).
LinkageRunEntry ExcelLinkageRunEntry();
int RegisterExcelLinkageRun();
