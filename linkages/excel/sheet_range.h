// CSheetRange: one logged sheet of the Excel linkage: its log area and layout, its schedule and
// trigger state during a run, and the CSV image of the sheet.
#pragma once
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "linkage/skipped_periods.h"
#include "linkage/trigger_read_floor.h"
#include "platform/event.h"

class CHmi;

// Trigger methods and states of a sheet.
inline constexpr int kSheetPeriodic = 0x10;
inline constexpr int kSheetTriggered = 0x20;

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
    void CreateCsvCells();
    void LoadCsvCells();
    // 0-based column and row; a place outside the image is ignored.
    void SetCsvCell(int column, int row, const std::string& text);
    void ClearCsvCells();
    void FreeCsvCells() { CsvCells.clear(); }
    bool HasCsvCells() const { return !CsvCells.empty(); }
    // The image as CSV text: rows 1 to LogAreaBottom, CR LF after each, cells separated by a
    // comma; a cell holding a comma, quote or line break is quoted (quotes doubled). 1 / 0.
    int WriteCsvFile(const std::string& path) const;
    std::string CsvText() const;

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
    TriggerReadFloor TriggerReads; // reads too old for the pass of the trigger being served
    SkippedPeriods Skipped;        // periods that fell due while one of its HMIs was away
    std::vector<std::vector<std::string>> CsvCells; // [column][row]
    std::string CsvPath;
    std::map<uint32_t, std::string> TemplateCells; // (column << 16) | row

    bool IsDue() const { return DueEvent->IsSet(); }
};
