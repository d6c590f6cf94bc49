// CDBExRpc: the database-exchange linkage. An HMI asks, periodically or by a trigger bit, for a
// database row by a key it wrote into its memory: a query writes the row's columns into HMI
// words, an update writes HMI words into the row, and "Query Result" / "Update Result" words
// tell the panel how it went. It takes the connection, tables, quoting and the item parser of
// the database-logging linkage.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "linkages/database/db_rpc.h"
#include "linkages/database/station_set.h"

// One row of the exchange's address page.
struct ADDRDATA {
    std::string TableName;
    std::string ItemName;   // Type 0 "Query Target" / "Table Name"; Type 1 "Query Result" / "Update Result"; Type 2 a column
    std::string Address;    // HMI address text, or "None"
    std::string ReadCount;  // HMI words, decimal text
    std::string Controller; // as the page shows it
    int Type = 0;           // 0 key or table-name item, 1 result item, 2 column item
    int Link = 0;           // controller number the row is read and answered through
};

inline constexpr int kAddrKey = 0;
inline constexpr int kAddrResult = 1;
inline constexpr int kAddrColumn = 2;

class CDBExRpc : public CDBRpc {
public:
    static constexpr std::string_view kSectionName = "DATABASEEX";
    // Texts read from HMI memory hold at most this many characters.
    static constexpr size_t kMaxRequestText = 1023;

    CDBExRpc();
    CDBExRpc(const CDBExRpc& other);
    CDBExRpc& operator=(const CDBExRpc&) = delete;
    ~CDBExRpc() override;

    // ---- Records and settings ("[DATABASEEX]") ------------------------------------------------
    void ResetDefaults();
    void ReadSetting(TextCursor& cursor, std::string_view key, std::string_view value) override;
    LinkageRead ReadSettingChecked(TextCursor& cursor, std::string_view key, std::string_view value);
    void OnLoaded() override
    {
        CDBRpc::OnLoaded();
        BuildRequests();
    }
    int IsHmiUsed(std::string_view) override { return 1; }

    int GetHasTableName() const { return m_hasTableName; }
    void SetHasTableName(int value) { m_hasTableName = value; }
    ADDRDATA* AddAddrData(const ADDRDATA& row);
    void RemoveAllAddrData() { m_addrData.clear(); }
    int GetAddrDataCount() const { return static_cast<int>(m_addrData.size()); }
    const ADDRDATA* GetAddrData(int index) const;
    CStationSet* AddStationSet(std::unique_ptr<CStationSet> record);
    void RemoveAllStationSets() { m_stations.clear(); }
    CStationSet* GetStationSet(int index) const;
    int GetStationSetCount() const { return static_cast<int>(m_stations.size()); }
    // One request record per HMI, in list order: with the interval and modes the project file
    // gave for that HMI's name, else the defaults. The file's records are used once.
    void BuildRequests();
    int GetActiveDirection() const { return m_activeDirection; }
    void SetActiveDirection(int direction) { m_activeDirection = direction; }

    // ---- Run ----------------------------------------------------------------------------------
    int PrepareRun();
    void StampStations();
    void ScanStations(int direction);
    int IsTriggerSetFor(std::string_view hmiName, int direction);
    // 1 when a due record of the direction has an HMI that can be served now.
    int NeedConnectFor(int direction);
    // 1 when the record's request of the direction is due and its HMI's read is in.
    bool IsStationReady(CStationSet& record, int direction);
    const ADDRDATA* FindResultRow(const CTableset* table, std::string_view name) const;
    int WriteFieldText(CStationSet& record, const ADDRDATA& row, const std::string& text);
    int WriteResultWord(CStationSet& record, const ADDRDATA& row, uint16_t value);
    // The write item of a row's answer, through the controller of the row's read item as stored
    // (RowItemAddress): a row is read and answered through one PLC whatever the list's order.
    std::unique_ptr<tagXCell> BuildWriteItem(CStationSet& record, const ADDRDATA& row);
    // The same through the address part `part` ("2#1@D100"); nullptr when its controller is gone.
    std::unique_ptr<tagXCell> BuildWriteItemAt(CStationSet& record, const ADDRDATA& row, const std::string& part);
    // The row's read item of the HMI as stored (same type, table and target index), or nullptr.
    const MEMCELL* RowItem(const CHmi& hmi, const ADDRDATA& row) const;
    // The address part the row's read item of the HMI was stored with; without one, the row's
    // controller part in front of its address.
    std::string RowItemAddress(const CHmi& hmi, const ADDRDATA& row) const;
    // Where a row's item goes: 0 the query target or result, 1 the table name or update result,
    // a column its index in the table; -1 a column the table does not have.
    int RowTargetIndex(const ADDRDATA& row) const;
    // The controller a row is read and answered through (0 the HMI's own memory, whose address
    // part carries no controller).
    static int RowController(const ADDRDATA& row);
    // The controller BuildWriteItem writes a row's answer through (0 when no entry could be read).
    static int WriteController(const CHmi& hmi, const ADDRDATA& row);
    void FinishStation(std::string_view hmiName, int direction);
    void FinishAllStations(int direction);
    // The exchange's tick: both directions, queries first. The requests of a direction that can
    // be served are handed to the writer thread; nothing more is taken until they are answered.
    TickOutcome Tick(LinkageRunContext& context);
    // First in every tick: the panels get the answers of the requests the writer thread has
    // run. kEnd when a request failed (the linkage ended).
    TickOutcome Reap(LinkageRunContext& context);
    // Requests handed to the writer thread and not answered yet.
    bool HasRequestsUnderWay() const { return m_batch != nullptr; }
    // Stop: the writer thread ended within `ms`, the requests not answered given up.
    void StopRequests(uint32_t ms);
    // The statements, the key and the values from the HMI bound to their "?" markers; empty
    // when there is nothing to send.
    CADOStatement BuildSelect(const CTableset& table, const std::string& key, std::vector<const ADDRDATA*>& rows) const;
    CADOStatement BuildUpdate(const CTableset& table, CStationSet& record, const std::string& key);

protected:
    int WriteTableExtras(std::FILE* file, int index, const CTableset& table) override;
    int WriteLinkageExtras(std::FILE* file) override;
    int WriteMemExtras(std::FILE* file, int k, const MEMCELL& cell) const override;
    int WriteCondExtras(std::FILE* file, int k, const MEMCELL& cell) const override;
    int WriteTrailer(std::FILE* file) override;
    std::string_view SectionName() const override { return kSectionName; }
    bool WritesColumnTypes() const override { return false; }

private:
    // One table's request of a panel: its statement, made on the window's thread; its outcome,
    // filled on the writer thread.
    struct TableRequest {
        CTableset* table = nullptr;
        CADOStatement statement;
        std::vector<const ADDRDATA*> columns; // a query's, in the order of the SELECT
        // A query: 0 error, 1 no row or several rows, 2 one row (its values). An update: 0 error,
        // 1 ran (no row changed or nothing to set), 2 a row changed.
        int result = 0;
        std::vector<std::string> values;
    };
    struct StationRequest {
        CStationSet* record = nullptr;
        std::vector<TableRequest> tables;
    };
    // The requests of one direction taken in one tick.
    struct RequestBatch {
        int direction = 0;
        std::vector<StationRequest> stations;
        std::string error; // the driver's, of the request that failed
        std::atomic<bool> done{false};
    };
    // On the window's thread: the result words cleared and the statements made from the word
    // buffer, for the records picked (each due in the direction, its read in).
    std::shared_ptr<RequestBatch> TakeRequests(const std::vector<CStationSet*>& records, int direction);
    // On the writer thread: the statements in order, up to the first that fails.
    void RunRequests(RequestBatch& batch);
    void RunQuery(TableRequest& request, std::string& error);
    void RunUpdate(TableRequest& request, std::string& error);
    // On the window's thread: the answers written to the panels and the requests finished. 1, or
    // 0 after a database failure (every request of the direction is then finished).
    int AnswerRequests(const RequestBatch& batch);
    int AnswerQuery(CStationSet& record, const TableRequest& request, const std::string& error);
    int AnswerUpdate(CStationSet& record, const TableRequest& request, const std::string& error);
    // The key and table-name texts of the record's HMI from the word buffer.
    void ReadRequestTexts(CStationSet& record, std::string& key, std::string& tableName);
    // The tables a request works on.
    std::vector<CTableset*> RequestTables(const std::string& tableName) const;
    std::string ItemText(const tagXCell& item);
    void ResetDirectionTrigger(std::string_view hmiName, int direction);

    int m_hasTableName = 0;
    // The requests on the writer thread, until answered.
    std::shared_ptr<RequestBatch> m_batch;
    std::vector<std::unique_ptr<ADDRDATA>> m_addrData;
    std::vector<std::unique_ptr<CStationSet>> m_stations;
    int m_activeDirection = 0;
    int m_pendingTriggerAction = 0;
    int m_pendingMemType = 0;
    ADDRDATA m_pendingAddrData;
    // The request records the project file holds, by HMI name, until BuildRequests.
    struct SavedStation {
        std::string hmi;
        uint32_t interval = kStationDefaultInterval;
        uint32_t flags = kStationTrigger;
    };
    SavedStation m_pendingStation;
    std::vector<SavedStation> m_savedStations;
};

// Registers the "[DATABASEEX]" section with the project reader. 1 when registered now.
int RegisterDatabaseExLinkageKind();
LinkageRunEntry DatabaseExRunEntry();
// Registers the runner, tick, resume and stop steps under kind code 6. 1 when registered now.
int RegisterDatabaseExLinkageRun();
