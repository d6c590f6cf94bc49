// CSheetRange: one logged sheet of the Excel linkage: its log area and layout, its schedule and
// trigger state during a run, and the CSV image of the sheet.
#pragma once
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "linkage/scheduled_job.h"
#include "linkage/skipped_periods.h"
#include "linkage/trigger_read_floor.h"
#include "platform/event.h"

class CHmi;

// Trigger methods and states of a sheet.
inline constexpr int kSheetPeriodic = kJobPeriodic;
inline constexpr int kSheetTriggered = kJobTriggered;

class CSheetRange {
public:
    CSheetRange();
    // The settings and template cells; a fresh run state and event, no CSV image.
    CSheetRange(const CSheetRange& other);
    CSheetRange& operator=(const CSheetRange&) = delete;
    ~CSheetRange() = default;
    // Equal settings: LogEnable, LogMethod and the area.
    bool operator==(const CSheetRange& other) const;

    void SetScanTime(int ms) { SheetScanTime = ms; }
    int GetScanTime() const { return SheetScanTime; }
    void SetTrgMethod(int method) { SheetTrgMethod = method; }
    int GetTrgMethod() const { return SheetTrgMethod; }
    void AddHmi(CHmi* hmi);

    // ---- CSV image: LogAreaRight columns of LogAreaBottom rows, template cells loaded ---------
    // A new image starts a new CSV file: nothing of it is in CsvPath yet.
    void CreateCsvCells();
    void LoadCsvCells();
    // 0-based column and row; a place outside the image is ignored.
    void SetCsvCell(int column, int row, const std::string& text);
    void ClearCsvCells();
    void FreeCsvCells();
    bool HasCsvCells() const { return !CsvCells.empty(); }
    // The image as CSV text: rows 1 to LogAreaBottom, CR LF after each, cells separated by a
    // comma; a cell holding a comma, quote or line break is quoted (quotes doubled). 1 / 0.
    int WriteCsvFile(const std::string& path) const;
    std::string CsvText() const;

    // ---- The image's CSV file (CsvPath) while the run logs ----------------------------------
    // The file holds the image's rows from the first down to the last one logged, so that a
    // crash loses no logged row; it ends with exactly CsvText(). Rows below the ones the file
    // holds are appended; a change above them writes the file anew.
    // Brings the file up to the rows logged so far. 1, also when there was nothing to write.
    int WriteLoggedCsvRows();
    // The whole image into the file (a save). 1 / 0.
    int SaveCsvFile();
    // The file made whole (CsvText()) when the run wrote some of it: before the image starts
    // over or the run ends. 1, also when there was nothing to complete.
    int CompleteCsvFile();
    // Whether the run wrote rows of the image into CsvPath.
    bool CsvFileStarted() const { return CsvFileRows > 0 || CsvFileBroken; }
    // Points the image at a file it has not written (the rows logged so far go there with the
    // next write).
    void RestartCsvFile(const std::string& path);
    // Takes the image and what the run wrote of its file from the sheet whose settings this one
    // replaces, so the rows a failed save left still reach the file with the next save.
    void TakeCsvImage(CSheetRange& other);
    size_t CsvRowCount() const { return CsvCells.empty() ? 0 : CsvCells[0].size(); }

    std::vector<CHmi*> Hmis;
    int LogEnable = 1;
    int LogMethod = 2;
    int LogAreaLeft = 1, LogAreaTop = 1, LogAreaRight = 1, LogAreaBottom = 1;
    int HasTimeStamp = 0;
    std::string TimeStampFormat{"%m/%d/%y %H:%M"};
    int TriggerState = kSheetPeriodic;
    int ReadyFlag = 0;
    std::time_t PeriodTime = 0;
    std::time_t PassTime = 0;
    int SheetScanTime = 5000;
    int SheetTrgMethod = kSheetPeriodic;
    uint32_t LastTick = 0;
    std::string SheetName;
    std::unique_ptr<platform::Event> DueEvent;
    int AreaFull = 0;
    int FirstPass = 1;
    bool NextPeriodDue = false;     // the next period waits for the pass before it
    TriggerReadFloor TriggerReads;  // reads too old for the pass being served
    SkippedPeriods Skipped;         // periods that fell due while one of its HMIs was away
    SkippedPeriods SkippedTriggers; // triggers that came while one of its HMIs was away
    std::vector<std::vector<std::string>> CsvCells; // [column][row]
    std::string CsvPath;
    // The workbook sheet whose cells the image holds (a one-sheet linkage moves on to copies).
    int WorkbookSheet = 0;
    // What the run has written to CsvPath: its first CsvFileRows rows; CsvChangedFrom is the
    // first row changed since (npos: none) and CsvLoggedRows the rows down to the last one
    // logged into the image. A write that failed part-way leaves CsvFileBroken: the next write
    // makes the file anew.
    size_t CsvFileRows = 0;
    size_t CsvChangedFrom = std::string::npos;
    size_t CsvLoggedRows = 0;
    bool CsvFileBroken = false;
    // The CSV text of the image at the last save that wrote the workbook too: what the saved
    // workbook holds of the sheet.
    std::optional<std::string> CsvSavedText;
    // A failed write of the file is logged once until a write succeeds again.
    bool CsvFailureLogged = false;
    std::map<uint32_t, std::string> TemplateCells; // (column << 16) | row

    bool IsDue() const { return DueEvent->IsSet(); }
    // Its run state as the linkage's schedule check and pass end take it.
    ScheduledJob AsJob()
    {
        return {Hmis, DueEvent.get(), PeriodTime, PassTime, TriggerState, ReadyFlag, NextPeriodDue,
                TriggerReads, Skipped, SkippedTriggers, SheetScanTime, FirstPass};
    }

private:
    // The CSV text of rows [first, end).
    std::string CsvRows(size_t first, size_t end) const;
    // Makes the file hold rows [0, end) of the image. 1 / 0.
    int WriteCsvRows(size_t end);
};
