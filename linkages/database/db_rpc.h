// CDBRpc: the database-logging linkage. It reads HMI memory into its word buffer and writes one
// row into a table of an ODBC data source whenever the table falls due, periodically or on an
// HMI trigger. This header holds its tables and settings, the read items it prepares, and the
// run operations the run control drives (start, the tick's schedule slots and write, stop).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "linkage/ccrpc.h"
#include "linkage/linkage_registry.h"
#include "linkages/database/ado_database.h"
#include "linkages/database/ado_recordset.h"
#include "linkages/database/db_worker.h"
#include "linkages/database/tableset.h"
#include "linkages/database/unwritten_rows.h"
#include "platform/thread.h"

// Database kinds: how identifiers are quoted.
inline constexpr int kDbTypeBrackets = 1;  // [name]
inline constexpr int kDbTypeBackTicks = 2; // `name`

// An identifier quoted for a database kind: [x] for 1, `x` for 2, otherwise with the data
// source's own quote character `dataSourceQuote` (bare when it has none). A quote inside is
// doubled. Empty when the name cannot be written so that the engine reads it as this one name: a
// NUL in it, a ']' in brackets, or without a quote character anything but letters, digits and
// '_' (not first a digit).
std::string QuoteIdentifierAs(int dbType, std::string_view dataSourceQuote, std::string_view identifier);
// What the user is told of a table or column name of a linkage that its database kind cannot
// quote (QuoteIdentifierAs), before a statement would fail on it.
std::string UnquotableNameText(std::string_view linkageName, std::string_view name);

class CDBRpc : public CCRpc {
public:
    static constexpr std::string_view kSectionName = "DATABASE";
    static constexpr std::string_view kDefaultLinkageName = "ODBC";
    // A wait of the window for a worker: `work` runs off the window's thread behind a busy window
    // with Cancel, and once the user cancelled `cancel` makes it end early; false when cancelled.
    // Empty: the work runs on the calling thread.
    using WorkerWait = std::function<bool(const std::string& text, const std::function<void()>& work,
                                          const std::function<void()>& cancel)>;

    CDBRpc();
    // An independent copy of the settings, HMIs, tables and items; no connection, no buffer.
    CDBRpc(const CDBRpc& other);
    CDBRpc& operator=(const CDBRpc&) = delete;
    ~CDBRpc() override;

    // ---- Settings ([DATABASE] section) ------------------------------------------------------
    void ReadSetting(TextCursor& cursor, std::string_view key, std::string_view value) override;
    // As ReadSetting, telling a raw block that runs past the end of the text (a damaged file).
    LinkageRead ReadSettingChecked(TextCursor& cursor, std::string_view key, std::string_view value);
    // A condition read before the first table had its name takes that name now, as it would
    // when the saved file is read again.
    void OnLoaded() override;
    std::string RefusedSetting() const override;
    // What the user is told of a data source's name that a connection string would read as
    // settings of its own (IsSafeDataSourceName), naming the linkage.
    static std::string UnsafeDataSourceText(std::string_view linkageName);
    // Why a connect cannot take these settings, in words for the user that name the linkage: a
    // data-source name that is unsafe or longer than the driver manager takes, a user name or
    // password no connect can carry (IsSafeCredential), or no name when `nameNeeded`; empty when
    // it can.
    static std::string ConnectSettingRefusal(std::string_view linkageName, std::string_view dsn, std::string_view uid,
                                             std::string_view pwd, bool nameNeeded = true);
    int WriteSettings(std::FILE* file) override;
    // The reader's state and the default table record back to their start (before a section).
    void ResetDefaultTable();

    int GetDbType() const { return m_dbType; }
    void SetDbType(int type) { m_dbType = type; }
    const std::string& GetDsn() const { return m_dsn; }
    void SetDsn(std::string_view dsn) { m_dsn = dsn; }
    const std::string& GetUid() const { return m_uid; }
    void SetUid(std::string_view uid) { m_uid = uid; }
    const std::string& GetPwd() const { return m_pwd; }
    void SetPwd(std::string_view pwd) { m_pwd = pwd; }
    CADODatabase& GetDatabase() { return m_database; }
    const CADODatabase& GetDatabase() const { return m_database; }

    // ---- Tables (0-based list positions) ----------------------------------------------------
    CTableset* AddTableset(std::unique_ptr<CTableset> table);
    int GetTablesetCount() const { return static_cast<int>(m_tables.size()); }
    CTableset* GetTableset(int index) const;
    CTableset* FindTableset(std::string_view name) const;
    const std::string* GetTableName(int index) const;
    int FindTableIndex(std::string_view name) const;
    void RemoveAllTablesets();
    void ReleaseRecordsets();
    int HasTableField(std::string_view table, std::string_view column) const;
    // The descriptor of the first log-memory item of that table and target index; nullptr when
    // none or for a negative index.
    const std::string* FindLogMemDescriptor(std::string_view table, int targetIndex) const;

    // ---- Read items -------------------------------------------------------------------------
    // Registers every item on its HMI and allocates the word buffer. 1, or 0 when no item takes
    // a word.
    int PrepareRun();
    // The read cell of one descriptor, or nullptr; `hmi` gets the HMI it names (or nullptr).
    std::unique_ptr<tagXCell> ParseItemDescriptor(std::string_view descriptor, CHmi*& hmi);

    // ---- Run --------------------------------------------------------------------------------
    // Opens the data source and every table's column schema. 1, or 0 (an error was shown).
    int Connect();
    // The same without a box, so any thread may call it: 0 leaves the data source's own error
    // text in `error` ("" when it gave none) and why the data source could not be reached, in
    // words for the user, in `reason`.
    int ConnectQuietly(std::string& error, std::string& reason);
    // 1 when an item's column is also a time-stamp column of its table.
    int CheckColumns();
    // The first table or column name the run's statements use that the linkage's database kind
    // cannot quote on the open data source; empty when there is none.
    std::string UnquotableName();
    // Walks the logged items of the HMIs that connect, each with the column its table names for
    // it, until `step` gives false.
    void ForEachItemColumn(const std::function<bool(const tagXCell&, const std::string& column)>& step);
    void SignalPeriodicTables();
    void RestartTimers();
    // Resume: the periods start again from now, and a row still due waits for reads after it.
    void Resume();
    void CheckSchedule() override;
    int IsScheduleNear() override;
    int64_t MsUntilDue() override;
    void TellOpenSkips() override;
    void ForEachJob(const std::function<void(ScheduledJob)>& step) override;
    int CanStartRead() override;
    int IsReadyToWrite() override;
    void UpdateReadiness() override;
    void ResetTrigger(std::string_view tableName) override;
    bool IsOpen() const { return m_database.IsOpen(); }
    // Takes one row for every due table: queued for the writer thread when it runs, else
    // written now. 1, or 0 when a statement written now failed (TakeWriteFailure tells; the
    // later tables are not served).
    int InsertRecords(const uint16_t* words, size_t wordCount);

    // ---- The writer thread of a run ---------------------------------------------------------
    // The most rows that wait for the data source; a row beyond them is not written and counted.
    static constexpr size_t kMaxQueuedRows = 1000;
    // Why rows reached no table, as the log says it.
    static constexpr std::string_view kRowFailed = "its INSERT failed";
    static constexpr std::string_view kRowsBehindFailure = "queued behind a failed row";
    static constexpr std::string_view kRowsAtStop = "the data source did not answer by the stop";
    static constexpr std::string_view kRowsCancelledAtStop = "the wait for them at the stop was cancelled";
    static constexpr std::string_view kRowsQueueFull = "the queue of rows waiting was full";
    // Starts the thread that writes the run's rows over the open connection; from now on only
    // it uses the connection. `done` is called on it after each row. False when it cannot start.
    bool StartWriter(std::function<void()> done);
    // The queue's bound in place of kMaxQueuedRows, before the run starts (tests fill it fast).
    void SetRowQueueLimit(size_t rows) { m_writer.SetMaxQueued(rows); }
    size_t RowQueueLimit() const { return m_writer.MaxQueued(); }
    // The driver's error and the statement of a row that failed, once; false when none did.
    struct WriteFailure {
        std::string error;
        std::string statement; // as the log shows it
    };
    bool TakeWriteFailure(WriteFailure& out);
    // The rows still waiting for the writer are given up and counted as not written for `why`.
    void GiveUpQueuedRows(std::string_view why);
    // The rows counted as not written since the last take (of that cause alone when `why` is
    // given); each count is written to the run log.
    std::vector<UnwrittenRows::Count> TakeUnwrittenRows(std::string_view why = {});
    // True once in a run, after the queue first refused a row.
    bool TakeQueueFullNotice();
    // Rows queued or being written; waits until none is, up to `ms` (true when none is).
    size_t PendingRows() const { return m_writer.Pending(); }
    bool WaitRowsWritten(uint32_t ms) { return m_writer.WaitIdle(ms); }
    // The writer ends once the rows queued so far are written.
    void RequestWriterStop() { m_writer.RequestStop(); }
    // Waits up to `ms` for the writer to write its rows and end; then a call still under way is
    // cut short and the rows not written are dropped, the log counting them as `what`s
    // `notDone`. The thread is joined. Given `moving`, a writer that is still answering when `ms`
    // has passed is waited for behind it until it has written everything; only the wait's
    // Cancel, or a data source that gives no answer for kSilentAtStopMs, drops rows then.
    void StopWriter(uint32_t ms, std::string_view what = "row", std::string_view notDone = "not written",
                    const WorkerWait& moving = {});
    // How long a data source may give no answer before a stop takes it as silent.
    static constexpr uint32_t kSilentAtStopMs = 5000;
    // How long the oldest row may wait for the writer before the user is told that the data
    // source falls behind.
    static constexpr uint32_t kLagToldMs = 10000;
    // Once in a run, when the oldest row waiting has waited kLagToldMs: the text that tells the
    // user how far the data source is behind (also written to the run log); empty otherwise.
    std::string TakeLagNotice();
    void Close();
    // The name of the table's column at `index` as the data source reported it: TRUE (and `out`
    // unchanged past the last column) when the table has a schema, else FALSE.
    int GetColumnNameAt(std::string_view tableName, int index, std::string& out);
    // The identifier quoted for the database kind: [x] for 1, `x` for 2, otherwise with the data
    // source's own quote character (bare when it has none). A quote inside is doubled.
    void QuoteIdentifier(std::string& out, std::string_view identifier) const;
    // The INSERT of one table's row from the word buffer, each value bound to a "?"; empty when
    // the row has no column.
    CADOStatement BuildInsertStatement(CTableset& table, const uint16_t* words, size_t wordCount);

    // What the run control does around the operations above.
    // Start: PrepareRun, Connect (message 148 on failure), CheckColumns (message 158 and Close
    // on a hit), then the periodic tables are signalled and the timers restarted. 1 started.
    int StartLogging(LinkageRunContext* context = nullptr);
    // Connect (message 148, with the reason, on failure) and CheckColumns (message 158 and Close
    // on a hit). 1 open. With a run context both run on a worker thread while the window shows
    // the wait and offers Cancel; a cancelled connect is closed and gives 0 without a box.
    int OpenForRun(LinkageRunContext* context = nullptr);
    // A database error in a box: caption "Error", error icon.
    static void ShowDatabaseError(const std::string& text);
    // The tick's job after the cache reads were reaped: the insert when connected. A result of
    // 0 or less means a row failed (TakeWriteFailure).
    int WriteRows(const uint16_t* words, size_t wordCount);
    static void ShowInsertFailure();
    // Stop: the timers restarted, the writer stopped within `writerMs` (StopWriter, waiting behind
    // `moving` for a writer still answering), the connection closed.
    void StopLogging(uint32_t writerMs = 0, const WorkerWait& moving = {});

    // ---- Column lists from the data source ------------------------------------------------------
    // Fill the column list of every table that has none / of every table, each over a connection
    // of its own, behind the wait. 1 done, 0 stopped on a failure (an error was shown for a
    // data-source error), -1 cancelled (nothing changed).
    int LoadTableColumns(const WorkerWait& wait = {});
    int ReloadTableColumns(const WorkerWait& wait = {});

    // The same read in three steps, so that only the middle one waits for the data source and
    // may run on any thread: what to read is taken from the linkage, read over a connection of
    // its own (bounded by the linkage's time-outs, holding nothing of the linkage) and the
    // answer put back into the tables that still bear the names read.
    struct SchemaRequest {
        std::string dsn, uid, pwd;
        int connectionTimeout = 0;
        int commandTimeout = 0;
        std::vector<std::string> tables; // whose columns are read
        bool listTables = false;         // the data source's table names too
        bool reload = false;             // the tables' lists replaced, not only filled
    };
    struct SchemaAnswer {
        bool read = false;
        bool connected = false; // the connect succeeded (a later step may still have failed)
        std::string error;  // the data source's own text, "" when it gave none
        std::string reason; // why it could not be read, in words for the user
        std::vector<std::string> tableNames;
        std::vector<std::vector<CTableset::COLUMNENTRY>> columns; // one list per requested table
    };
    // Nothing to read when its tables are empty and it lists no tables.
    SchemaRequest PrepareSchemaRead(bool reload, bool listTables) const;
    static SchemaAnswer ReadSchema(const SchemaRequest& request);
    // ReadSchema behind the wait; Cancel shuts down the sockets the read waits on, so it ends at
    // once. None when the user cancelled.
    static std::optional<SchemaAnswer> ReadSchemaBehind(const WorkerWait& wait, const SchemaRequest& request);
    // The data source's table names; its error is thrown.
    static std::vector<std::string> ReadTableNames(CADODatabase& database);
    // The columns of one table, in their order; false when its column schema does not open (the
    // data source does not know it). A field that is not there throws.
    static bool ReadColumns(CADODatabase& database, const std::string& table,
                            std::vector<CTableset::COLUMNENTRY>& columns);
    void ApplySchemaRead(const SchemaRequest& request, const SchemaAnswer& answer);

    platform::CriticalSection& GetLock() { return m_lock; }

protected:
    // What a kind built on this one adds to the section; each returns 1 when every line was
    // written.
    virtual int WriteTableExtras(std::FILE*, int /*index*/, const CTableset&) { return 1; }
    virtual int WriteLinkageExtras(std::FILE*) { return 1; }
    virtual int WriteTrailer(std::FILE*) { return 1; }
    virtual std::string_view SectionName() const { return kSectionName; }
    virtual bool WritesColumnTypes() const { return true; }
    // The table at a settings index: the one there, or a new one appended.
    CTableset& TableForIndex(int index);
    // Queues other work on the writer thread behind what waits there; false when the thread does
    // not run or its queue is full.
    bool QueueOnWriter(std::function<void()> job) { return m_writer.IsStarted() && m_writer.Queue(std::move(job)); }

private:
    // What the schedule check takes of a table's settings.
    static JobSchedule ScheduleOf(const CTableset& table);
    struct QueuedRow;
    // On the writer thread: the queued row `id` and every row queued behind it, unless it was
    // written with a row before it or given up. Each table's rows go in one execution and one
    // transaction.
    void WriteQueuedRow(uint64_t id);
    // The rows of one table, in one transaction; where that fails, one by one, so that the row
    // the data source refuses is the one counted as failed.
    void WriteTableRows(const std::vector<const QueuedRow*>& rows);
    // One row on its own; counted as not written when it fails or a row before it failed.
    void WriteOneRow(const QueuedRow& row);
    // Under m_failureMutex.
    void NoteWriteFailure(const CADOException& e, const CADOStatement& statement);
    void GiveUpQueuedRowsLocked(std::string_view why);
    // Queues the table's row for the writer; a row the full queue refuses is counted.
    void QueueRow(const CTableset& table, const CADOStatement& statement);
    void ResetWriteFailure();
    // The value of one memory cell for the statement: its text, or NULL.
    CADOParameter CellValue(const tagXCell& cell, const uint16_t* words, size_t wordCount, bool refused) const;

    int m_dbType = kDbTypeBrackets;
    std::string m_dsn;
    std::string m_uid;
    std::string m_pwd;
    CADODatabase m_database;
    std::string m_identifierQuote; // the data source's, taken at Connect
    int m_pendingTargetIndex = 1;
    std::string m_pendingMemHmi, m_pendingMemTable, m_pendingCondHmi, m_pendingCondTable;
    CTableset m_defaultTable;
    std::vector<std::unique_ptr<CADORecordset>> m_recordsets; // one per table while connected
    std::vector<std::unique_ptr<CTableset>> m_tables;
    platform::CriticalSection m_lock;
    CDbWorker m_writer{kMaxQueuedRows};
    std::mutex m_failureMutex;
    bool m_writeFailed = false; // under m_failureMutex, with m_failure
    bool m_failureTaken = false;
    WriteFailure m_failure;
    // The rows queued for the writer that it has not begun, and the rows that reached no table;
    // under m_failureMutex, so that each row is counted once whichever thread gives it up.
    struct QueuedRow {
        uint64_t id = 0;
        std::string table;
        std::time_t stamp = 0;
        CADOStatement statement;
        uint32_t queuedTick = 0; // platform::TickCount() when queued
    };
    std::deque<QueuedRow> m_queuedRows;
    uint64_t m_nextRowId = 0;
    UnwrittenRows m_unwritten;
    // Why the rows still waiting were dropped at the stop; empty while none were.
    std::string_view m_cutWhy;
    // While the writer writes rows (m_writing): the queued tick of the oldest of them.
    uint32_t m_writingSinceTick = 0;
    size_t m_writingRows = 0; // and how many rows it writes
    bool m_writing = false;
    bool m_lagTold = false; // the window thread's
    // While the queue refuses rows; and whether the user was told of it in this run.
    bool m_queueFull = false;
    bool m_queueFullNotice = false;
    bool m_queueFullTold = false;
};

// Registers the "[DATABASE]" section with the project reader. 1 when registered now.
int RegisterDatabaseLinkageKind();
// The kind's runner, tick job, resume and stop steps for run control.
LinkageRunEntry DatabaseLoggingRunEntry();
// Registers them under kind code 2. 1 when registered now.
int RegisterDatabaseLinkageRun();
