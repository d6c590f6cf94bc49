// CTableset: one database table that a database-logging linkage writes rows into: its name, its
// time-stamp columns, the columns the data source reported, its schedule and its run state.
#pragma once
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "linkage/scheduled_job.h"
#include "linkage/skipped_periods.h"
#include "linkage/trigger_read_floor.h"
#include "platform/event.h"

class CHmi;

// Trigger methods of a table (the same flag words in every kind of job).
inline constexpr int kTrgPeriodic = kJobPeriodic;
inline constexpr int kTrgTrigger = kJobTriggered;
inline constexpr int kDefaultScanTime = 5000;

class CTableset {
public:
    // One time-stamp column: Type 1 takes the row's time, expanded into Format.
    struct FIELDENTRY {
        FIELDENTRY(std::string column, std::string format, int type)
            : Type(type), Format(std::move(format)), Column(std::move(column))
        {
        }
        int Type = 0;
        std::string Format;
        std::string Column;
    };
    // One column as the data source reports it.
    struct COLUMNENTRY {
        std::string Name;
        int Type = 0;
    };

    CTableset();
    // A copy of the settings with an event of its own and a fresh run state (no HMIs).
    CTableset(const CTableset& other);
    CTableset& operator=(const CTableset&) = delete;
    ~CTableset();

    void SetTableName(std::string_view name) { TableName = name; }
    const std::string& GetTableName() const { return TableName; }
    int GetScanTime() const { return ScanTime; }
    void SetScanTime(int ms) { ScanTime = ms; }
    int GetTrgMethod() const { return TrgMethod; }
    void SetTrgMethod(int method) { TrgMethod = method; }

    // The HMIs whose items feed the table (owned by the linkage).
    CHmi* GetHmiAt(int index) const;
    int GetHmiCount() const { return static_cast<int>(Hmis.size()); }
    void ClearHmis() { Hmis.clear(); }
    void AddHmi(CHmi* hmi);

    void AddField(std::string_view column, std::string_view format, int type);
    int GetFieldCount() const { return static_cast<int>(Fields.size()); }
    int GetFieldTypeAt(int index) const;                  // 0 when missing
    const std::string* GetFieldFormatAt(int index) const; // nullptr when missing
    const std::string* GetFieldNameAt(int index) const;   // nullptr when missing
    int FindFieldIndex(std::string_view column) const;    // -1 when none

    void AddColumn(std::string_view name, int type);
    int GetColumnCount() const { return static_cast<int>(Columns.size()); }
    void ClearColumns() { Columns.clear(); }
    const std::string* GetColumnNameAt(int index) const; // nullptr when missing
    int GetColumnTypeAt(int index) const;                // -1 when missing
    int FindColumnIndex(std::string_view name) const;    // -1 when none
    int GetColumnTypeByName(std::string_view name) const; // -1 when none

    // The exchange linkage's query item.
    void SetQueryItem(std::string_view format, std::string_view field)
    {
        QueryItemFormat = format;
        QueryItemField = field;
    }
    void SetQueryItemFormat(std::string_view format) { QueryItemFormat = format; }
    void SetQueryItemField(std::string_view field) { QueryItemField = field; }
    const std::string& GetQueryItemFormat() const { return QueryItemFormat; }
    const std::string& GetQueryItemField() const { return QueryItemField; }
    void ClearQueryItem() { QueryItemFormat.clear(), QueryItemField.clear(); }
    int HasQueryResult() const { return m_hasQueryResult; }
    void SetHasQueryResult(int flag) { m_hasQueryResult = flag; }
    int HasUpdateResult() const { return m_hasUpdateResult; }
    void SetHasUpdateResult(int flag) { m_hasUpdateResult = flag; }

    // Signalled while a row of the table is due; nullptr only for the reader's default record.
    platform::Event* GetEvent() const { return Event.get(); }
    bool IsSignalled() const { return Event && Event->IsSet(); }
    // Back to the defaults of the reader's default record, without an event.
    void ResetAsDefault();
    // Its run state as the linkage's schedule check and row end take it.
    ScheduledJob AsJob()
    {
        return {Hmis,         Event.get(), LastStamp, RecordTime,      Mode,     Ready,
                NextPeriodDue, TriggerReads, Skipped, SkippedTriggers, ScanTime, FirstRecord};
    }

    std::vector<CHmi*> Hmis;
    std::string QueryItemFormat;
    std::string QueryItemField;
    std::string TableName;
    std::vector<FIELDENTRY> Fields;
    std::vector<COLUMNENTRY> Columns;
    int ScanTime = kDefaultScanTime;
    int TrgMethod = kTrgPeriodic;
    // Run state.
    uint32_t LastTick = 0;           // tick count at start and stop
    std::unique_ptr<platform::Event> Event;
    std::time_t LastStamp = 0;       // anchor of the periodic schedule (whole seconds)
    std::time_t RecordTime = 0;      // the time of the next row's time stamps
    int Mode = kTrgPeriodic;         // why the event is set: 16 periodic, 32 trigger
    int Ready = 0;                   // all its HMIs connected and read
    int FirstRecord = 1;             // until the first periodic row after a start
    bool NextPeriodDue = false;      // the next period waits for the row before it
    TriggerReadFloor TriggerReads;   // reads too old for the row being served
    SkippedPeriods Skipped;          // periods that fell due while one of its HMIs was away
    SkippedPeriods SkippedTriggers;  // triggers that came while one of its HMIs was away

private:
    int m_hasQueryResult = 0;
    int m_hasUpdateResult = 0;
};

// The current local time in whole seconds (the tables' anchors and row times).
std::time_t CurrentTimeSeconds();
