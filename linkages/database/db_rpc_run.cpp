// CDBRpc: the run: connection and column schemas, the schedule slots of the tick, the INSERT
// built from the word buffer, the failure paths, and the start and stop steps.
#include <algorithm>
#include <utility>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <vector>

#include "core/rpc_log.h"
#include "core/text_helpers.h"
#include "core/time_name.h"
#include "linkages/database/db_messages.h"
#include "linkages/database/db_rpc.h"
#include "platform/call_watchdog.h"
#include "platform/clock.h"
#include "platform/ui_hooks.h"

namespace {

void Enclose(std::string& out, std::string_view identifier, char open, char close)
{
    out.clear();
    out += open;
    for (char c : identifier) {
        out += c;
        if (c == close)
            out += close;
    }
    out += close;
}

// How long an idle writer is given to see its stop and end.
constexpr uint32_t kIdleWriterEndMs = 1000;
// How often a stop that waits for a writer still answering looks at it.
constexpr uint32_t kWriterLookMs = 50;

void ShowError(const std::string& text, unsigned extraFlags = 0)
{
    platform::Ui().ShowMessage(text, "Error", platform::kMbIconError | extraFlags);
}

// The fixed-point form of a number text with the cell's digits and decimals.
std::string FixedPoint(std::string text, const tagXCell& cell)
{
    std::string out;
    InsertDecimalPoint(text, cell.digits, cell.decimals, out);
    return out;
}

} // namespace

void CDBRpc::ShowDatabaseError(const std::string& text)
{
    ShowError(text);
}

// ---- Connection -------------------------------------------------------------------------------

int CDBRpc::Connect()
{
    std::string error, reason;
    if (ConnectQuietly(error, reason))
        return 1;
    if (!error.empty())
        ShowError(error);
    return 0;
}

int CDBRpc::ConnectQuietly(std::string& error, std::string& reason)
{
    error.clear();
    reason.clear();
    if (m_database.IsOpen())
        m_database.Close();
    if (std::string refused = ConnectSettingRefusal(GetLinkageName(), m_dsn, m_uid, m_pwd); !refused.empty()) {
        error = std::move(refused);
        reason = m_dsn.empty() ? "no data source is chosen" : "the settings cannot be used";
        return 0;
    }
    try {
        if (!m_database.OpenDataSource(m_dsn, m_uid, m_pwd)) {
            reason = "the data source did not connect";
            return 0;
        }
    } catch (const CADOException& e) {
        error = e.GetErrorMessage();
        reason = DescribeConnectFailure(e);
        return 0;
    }
    m_identifierQuote = m_database.GetIdentifierQuote();
    ReleaseRecordsets();
    for (auto& table : m_tables) {
        auto recordset = std::make_unique<CADORecordset>(m_database);
        try {
            if (recordset->OpenColumnSchema(table->TableName) != 1) {
                ReleaseRecordsets();
                m_database.Close();
                reason = "the data source has no table " + table->TableName;
                return 0;
            }
        } catch (const CADOException& e) {
            ReleaseRecordsets();
            m_database.Close();
            error = e.GetErrorMessage();
            reason = DescribeConnectFailure(e);
            return 0;
        }
        m_recordsets.push_back(std::move(recordset));
    }
    return 1;
}

void CDBRpc::Close()
{
    ReleaseRecordsets();
    m_database.Close();
    m_database.CutShortCalls(false);
}

int CDBRpc::GetColumnNameAt(std::string_view tableName, int index, std::string& out)
{
    const int i = FindTableIndex(tableName);
    if (i < 0 || static_cast<size_t>(i) >= m_recordsets.size() || !m_recordsets[static_cast<size_t>(i)])
        return 0;
    CADORecordset& schema = *m_recordsets[static_cast<size_t>(i)];
    schema.MoveFirst();
    if (index >= 0 && index < schema.GetRecordCount()) {
        schema.Move(index);
        schema.GetFieldText("COLUMN_NAME", out);
    }
    schema.MoveFirst();
    return 1;
}

int CDBRpc::CheckColumns()
{
    if (!m_database.IsOpen())
        return 0;
    CellPosition position = GetLogMemHeadPosition();
    while (position) {
        const MEMCELL* item = GetNextLogMem(position);
        if (!item)
            continue;
        const CTableset* table = FindTableset(item->TableName);
        if (!table)
            continue;
        std::string name;
        try {
            GetColumnNameAt(item->TableName, item->TargetIndex, name);
        } catch (const CADOException&) {
            name.clear(); // a schema row that cannot be read names no column
        }
        for (const CTableset::FIELDENTRY& field : table->Fields) {
            if (field.Type == 1 && field.Column == name)
                return 1;
        }
    }
    return 0;
}

namespace {

// A bare name is read as one name only as far as it is a plain word.
bool IsPlainWord(std::string_view identifier)
{
    return !identifier.empty() && !IsAsciiDigit(identifier[0]) &&
           std::all_of(identifier.begin(), identifier.end(), [](char c) { return IsAsciiLetterOrDigit(c) || c == '_'; });
}

} // namespace

std::string QuoteIdentifierAs(int dbType, std::string_view dataSourceQuote, std::string_view identifier)
{
    // No engine reads a NUL inside a name; the statement would end there.
    if (identifier.find('\0') != std::string_view::npos)
        return {};
    std::string out;
    if (dbType == kDbTypeBrackets) {
        // SQLite ends a bracketed name at its first ']' and has no way to write one inside.
        if (identifier.find(']') != std::string_view::npos)
            return {};
        out = "[" + std::string(identifier) + "]";
    } else if (dbType == kDbTypeBackTicks) {
        Enclose(out, identifier, '`', '`');
    } else if (dataSourceQuote.size() == 1 && dataSourceQuote[0] != ' ') {
        // Other data sources (PostgreSQL among them) take their own quote character, so names
        // keep their letter case as the data source reported them.
        Enclose(out, identifier, dataSourceQuote[0], dataSourceQuote[0]);
    } else {
        // A data source without a quote character has only bare names.
        if (!IsPlainWord(identifier))
            return {};
        out.assign(identifier);
    }
    return out;
}

std::string UnquotableNameText(std::string_view linkageName, std::string_view name)
{
    return "The name \"" + std::string(name) + "\" of linkage \"" + std::string(linkageName) +
           "\" cannot be written so that the data source reads it as one name; rename it in the data source or "
           "choose another.";
}

void CDBRpc::ForEachItemColumn(const std::function<bool(const tagXCell&, const std::string& column)>& step)
{
    HmiPosition position = GetHmiHeadPosition();
    while (position) {
        const CHmi* hmi = GetNextHmi(position);
        if (!hmi || hmi->GetEnableConnect() == 0)
            continue;
        for (int i = 0; i < hmi->GetMemoryItemCount(); ++i) {
            const tagXCell* cell = hmi->GetMemoryItem(i);
            std::string column;
            if (cell && !cell->condition && GetColumnNameAt(cell->name, static_cast<int>(cell->index), column) &&
                !step(*cell, column))
                return;
        }
    }
}

std::string CDBRpc::UnquotableName()
{
    const auto unquotable = [this](std::string_view name) {
        return QuoteIdentifierAs(m_dbType, m_identifierQuote, name).empty();
    };
    for (const auto& table : m_tables) {
        if (unquotable(table->TableName))
            return table->TableName;
        for (const CTableset::FIELDENTRY& field : table->Fields)
            if (field.Type == 1 && unquotable(field.Column))
                return field.Column;
    }
    std::string found;
    ForEachItemColumn([&](const tagXCell&, const std::string& column) {
        if (unquotable(column))
            found = column;
        return found.empty();
    });
    return found;
}

void CDBRpc::QuoteIdentifier(std::string& out, std::string_view identifier) const
{
    out = QuoteIdentifierAs(m_dbType, m_identifierQuote, identifier);
}

// ---- Start and stop ---------------------------------------------------------------------------

void CDBRpc::SignalPeriodicTables()
{
    for (auto& table : m_tables)
        StartJob(table->AsJob(), (table->TrgMethod & kTrgPeriodic) != 0);
    // A step of the clock while no run was is no step of this run's schedule.
    SeeClock();
}

void CDBRpc::RestartTimers()
{
    const std::time_t now = CurrentTimeSeconds();
    const uint32_t tick = platform::TickCount();
    for (auto& table : m_tables) {
        table->LastTick = tick;
        table->LastStamp = now;
        table->RecordTime = now;
    }
}

void CDBRpc::Resume()
{
    RestartTimers();
    // A row still due takes the new stamp, and so values read from now on.
    ResumeJobs(m_tables);
}

int CDBRpc::StartLogging(LinkageRunContext* context)
{
    ResetWriteFailure(); // a failure of an earlier run ends nothing of this one
    PrepareRun();
    if (OpenForRun(context) != 1)
        return 0;
    SignalPeriodicTables();
    RestartTimers();
    return 1;
}

int CDBRpc::OpenForRun(LinkageRunContext* context)
{
    int connected = 0;
    int duplicated = 0;
    std::string error, reason, unquotable;
    auto open = [&] {
        connected = ConnectQuietly(error, reason);
        if (connected) {
            duplicated = CheckColumns();
            unquotable = UnquotableName();
        }
    };
    if (!context) {
        open();
    } else {
        // A silent data source must not hold the window: the connect waits on a thread of its
        // own, and Cancel shuts down the sockets that thread waits on, so it ends at once.
        std::atomic<int> worker{0};
        const bool finished = context->RunWithProgress(
            "Connecting to the data source " + m_dsn + " ...",
            [&] {
                worker = platform::CurrentThreadId();
                open();
            },
            [&worker] {
                if (const int id = worker.load())
                    platform::ShutDownSocketsWaitedOn(id);
            });
        if (!finished) {
            Close();
            WriteRpcLog("Connect cancelled: DSN[" + m_dsn + "]");
            return 0;
        }
    }
    if (!connected) {
        if (!error.empty())
            ShowError(error);
        std::vector<char> text(std::char_traits<char>::length(kTextConnectDsnFail) + m_dsn.size() + 1);
        std::snprintf(text.data(), text.size(), kTextConnectDsnFail, m_dsn.c_str());
        WriteRpcLog("Connect failure: DSN[" + m_dsn + "]: " + reason);
        ShowError(std::string(text.data()) + "\n(" + m_dsn + ": " + reason + ")");
        return 0;
    }
    if (duplicated == 1) {
        ShowError(kTextTimeStampDuplicated, platform::kMbTopmost);
        Close();
        return 0;
    }
    // A name the statements cannot quote would fail at the first row with the engine's bare
    // syntax error.
    if (!unquotable.empty()) {
        Close();
        WriteRpcLog("Connect failure: DSN[" + m_dsn + "]: the name " + unquotable + " cannot be quoted");
        ShowError(UnquotableNameText(GetLinkageName(), unquotable));
        return 0;
    }
    return 1;
}

int CDBRpc::WriteRows(const uint16_t* words, size_t wordCount)
{
    // While the writer runs, the connection is its own: not even asked whether it is open.
    return m_writer.IsStarted() || IsOpen() ? InsertRecords(words, wordCount) : 1;
}

void CDBRpc::ShowInsertFailure()
{
    ShowError(kTextSqlCommandFail, platform::kMbTopmost);
}

void CDBRpc::StopLogging(uint32_t writerMs, const WorkerWait& moving)
{
    RestartTimers();
    StopWriter(writerMs, "row", "not written", moving);
    Close();
}

// ---- The writer thread ----------------------------------------------------------------------------

bool CDBRpc::StartWriter(std::function<void()> done)
{
    m_queueFull = false;
    m_queueFullNotice = false;
    m_queueFullTold = false;
    m_lagTold = false;
    return m_writer.Start(std::move(done));
}

void CDBRpc::ResetWriteFailure()
{
    std::lock_guard<std::mutex> lock(m_failureMutex);
    m_writeFailed = false;
    m_failureTaken = false;
    m_failure = {};
    m_cutWhy = {};
    m_writing = false;
    m_queuedRows.clear();
    m_unwritten = {};
}

void CDBRpc::StopWriter(uint32_t ms, std::string_view what, std::string_view notDone, const WorkerWait& moving)
{
    if (!m_writer.IsStarted())
        return;
    m_writer.RequestStop();
    // An idle writer ends at once; only one still writing is held to the stop's time.
    bool ended = m_writer.WaitEnded(m_writer.Pending() == 0 ? std::max<uint32_t>(ms, kIdleWriterEndMs) : ms);
    bool cancelled = false;
    // A data source that still answers is let finish: its rows are lost only if the user says so.
    if (!ended && moving && m_writer.MsSinceProgress() < kSilentAtStopMs) {
        std::atomic<bool> stopWaiting{false};
        const size_t waiting = m_writer.Pending();
        const bool finished = moving(
            "Writing the " + std::to_string(waiting) + " " + std::string(what) + (waiting == 1 ? "" : "s") +
                " still waiting for the data source " + m_dsn + " ...",
            [this, &stopWaiting] {
                while (!stopWaiting && !m_writer.WaitEnded(kWriterLookMs))
                    if (m_writer.MsSinceProgress() >= kSilentAtStopMs)
                        return;
            },
            [&stopWaiting] { stopWaiting = true; });
        ended = m_writer.WaitEnded(0);
        cancelled = !finished && !ended;
    }
    if (!ended) {
        // A data source that stopped answering would hold the stop for the call's whole
        // time-out: the call is ended now and the rows behind it are given up.
        const size_t dropped = m_writer.Pending();
        const std::string_view why = cancelled ? kRowsCancelledAtStop : kRowsAtStop;
        {
            std::lock_guard<std::mutex> lock(m_failureMutex);
            m_cutWhy = why;
            GiveUpQueuedRowsLocked(why);
        }
        m_database.CutShortCalls(true);
        const std::string count = std::to_string(dropped) + " " + std::string(what) + (dropped == 1 ? "" : "s") + " " +
                                  std::string(notDone);
        WriteRpcLog("Database [" + m_dsn + "] " +
                    (cancelled ? "still answered, but the wait at the stop was cancelled: "
                               : "did not answer by the stop: ") +
                    count);
    }
    m_writer.Join();
}

bool CDBRpc::TakeWriteFailure(WriteFailure& out)
{
    std::lock_guard<std::mutex> lock(m_failureMutex);
    if (!m_writeFailed || m_failureTaken)
        return false;
    m_failureTaken = true;
    out = m_failure;
    return true;
}

void CDBRpc::NoteWriteFailure(const CADOException& e, const CADOStatement& statement)
{
    if (m_writeFailed)
        return;
    m_writeFailed = true;
    m_failure = {e.GetErrorMessage(), statement.LogText()};
}

void CDBRpc::GiveUpQueuedRows(std::string_view why)
{
    std::lock_guard<std::mutex> lock(m_failureMutex);
    GiveUpQueuedRowsLocked(why);
}

void CDBRpc::GiveUpQueuedRowsLocked(std::string_view why)
{
    // A job the writer has taken but not begun finds its row gone and writes nothing.
    m_writer.DropQueued();
    for (const QueuedRow& row : m_queuedRows)
        m_unwritten.Add(row.table, why, row.stamp);
    m_queuedRows.clear();
}

std::string CDBRpc::TakeLagNotice()
{
    if (m_lagTold || !m_writer.IsStarted())
        return {};
    uint32_t oldest = 0;
    size_t waiting = 0;
    {
        std::lock_guard<std::mutex> lock(m_failureMutex);
        waiting = m_queuedRows.size() + (m_writing ? m_writingRows : 0);
        if (m_writing)
            oldest = m_writingSinceTick;
        else if (!m_queuedRows.empty())
            oldest = m_queuedRows.front().queuedTick;
        else
            return {};
    }
    const uint32_t lag = platform::TickCount() - oldest;
    if (lag < kLagToldMs)
        return {};
    m_lagTold = true;
    const std::string text = "Database [" + m_dsn + "] falls behind: its rows reach it " + std::to_string(lag / 1000) +
                             " s after they are taken, and " + std::to_string(waiting) +
                             (waiting == 1 ? " row waits" : " rows wait") +
                             ". They are written as it answers; a row is lost only if it stops answering.";
    WriteRpcLog(text);
    return text;
}

std::vector<UnwrittenRows::Count> CDBRpc::TakeUnwrittenRows(std::string_view why)
{
    std::vector<UnwrittenRows::Count> taken;
    {
        std::lock_guard<std::mutex> lock(m_failureMutex);
        taken = m_unwritten.Take(why);
    }
    for (const UnwrittenRows::Count& count : taken)
        WriteRpcLog("Database [" + m_dsn + "]: " + UnwrittenRows::LogText(count));
    return taken;
}

bool CDBRpc::TakeQueueFullNotice()
{
    const bool notice = m_queueFullNotice;
    m_queueFullNotice = false;
    return notice;
}

void CDBRpc::WriteQueuedRow(uint64_t id)
{
    std::vector<QueuedRow> batch;
    {
        std::lock_guard<std::mutex> lock(m_failureMutex);
        if (std::none_of(m_queuedRows.begin(), m_queuedRows.end(), [id](const QueuedRow& row) { return row.id == id; }))
            return; // written with a row before it, or given up and counted already
        // Every row waiting goes now: a data source that answers slowly takes all of them at the
        // cost of one row.
        batch.assign(std::make_move_iterator(m_queuedRows.begin()), std::make_move_iterator(m_queuedRows.end()));
        m_queuedRows.clear();
        m_writing = true;
        m_writingSinceTick = batch.front().queuedTick;
        m_writingRows = batch.size();
    }
    // Each table's rows together, the tables in the order of their first rows.
    std::vector<bool> done(batch.size(), false);
    for (size_t first = 0; first < batch.size(); ++first) {
        if (done[first])
            continue;
        std::vector<const QueuedRow*> rows;
        for (size_t i = first; i < batch.size(); ++i)
            if (!done[i] && batch[i].table == batch[first].table && batch[i].statement.sql == batch[first].statement.sql) {
                rows.push_back(&batch[i]);
                done[i] = true;
            }
        WriteTableRows(rows);
    }
    std::lock_guard<std::mutex> lock(m_failureMutex);
    m_writing = false;
}

void CDBRpc::WriteTableRows(const std::vector<const QueuedRow*>& rows)
{
    {
        std::lock_guard<std::mutex> lock(m_failureMutex);
        // The rows behind a failed one are not written: the failure ends the linkage (or the
        // stop gave them up).
        if (m_writeFailed) {
            for (const QueuedRow* row : rows)
                m_unwritten.Add(row->table, m_cutWhy.empty() ? kRowsBehindFailure : m_cutWhy, row->stamp);
            return;
        }
    }
    // Where a rollback may leave rows in (a table without transactions), a refused row would have
    // the rows before it written twice by the one-by-one retry: the rows go one by one from the start.
    if (rows.size() == 1 || !m_database.RollbackUndoesEveryRow()) {
        for (const QueuedRow* row : rows)
            WriteOneRow(*row);
        return;
    }
    std::vector<const CADOStatement*> statements;
    for (const QueuedRow* row : rows)
        statements.push_back(&row->statement);
    try {
        m_database.BeginTrans();
        m_database.ExecuteForEach(statements);
        m_writer.NoteProgress();
        m_database.CommitTrans();
        m_writer.NoteProgress();
        return;
    } catch (const CADOException& e) {
        m_writer.NoteProgress();
        try {
            if (m_database.InTransaction())
                m_database.RollbackTrans();
        } catch (const CADOException&) {
            // A lost connection has undone the transaction itself.
        }
        std::lock_guard<std::mutex> lock(m_failureMutex);
        // Cut short at the stop, or timed out: the connection is gone, none of the rows went in.
        if (!m_cutWhy.empty() || e.GetError() == kAdoErrorTimeout) {
            NoteWriteFailure(e, *statements.front());
            for (size_t i = 0; i < rows.size(); ++i)
                m_unwritten.Add(rows[i]->table,
                                !m_cutWhy.empty() ? m_cutWhy : i == 0 ? kRowFailed : kRowsBehindFailure,
                                rows[i]->stamp);
            return;
        }
    }
    // The data source refused one of them: each again on its own, so that the rows before it
    // are written and it is the one told of.
    for (const QueuedRow* row : rows)
        WriteOneRow(*row);
}

void CDBRpc::WriteOneRow(const QueuedRow& row)
{
    {
        std::lock_guard<std::mutex> lock(m_failureMutex);
        if (m_writeFailed) {
            m_unwritten.Add(row.table, m_cutWhy.empty() ? kRowsBehindFailure : m_cutWhy, row.stamp);
            return;
        }
    }
    try {
        m_database.ExecuteWithParameters(row.statement);
        m_writer.NoteProgress();
    } catch (const CADOException& e) {
        m_writer.NoteProgress();
        std::lock_guard<std::mutex> lock(m_failureMutex);
        NoteWriteFailure(e, row.statement);
        m_unwritten.Add(row.table, m_cutWhy.empty() ? kRowFailed : m_cutWhy, row.stamp);
    }
}

// ---- Schedule -----------------------------------------------------------------------------------

void CDBRpc::CheckSchedule()
{
    WatchClock(CurrentTimeSeconds());
    bool anyNear = false;
    for (auto& table : m_tables)
        anyNear = StepSchedule(table->AsJob(), ScheduleOf(*table), CurrentTimeSeconds(), m_lock) || anyNear;
    EndScheduleCheck(m_tables, anyNear);
}

CCRpc::JobSchedule CDBRpc::ScheduleOf(const CTableset& table)
{
    return {table.TrgMethod, table.ScanTime, table.TableName, "Table [" + table.TableName + "]"};
}

int64_t CDBRpc::MsUntilDue()
{
    const platform::SystemTime local = platform::LocalTime();
    const std::time_t now = platform::ToTimeT(local);
    int64_t ms = kNothingTimed;
    for (const auto& table : m_tables) {
        const int64_t step = MsUntilJobStep(table->AsJob(), ScheduleOf(*table), now, local.wMilliseconds);
        if (step == 0)
            return 0;
        ms = SoonerStep(ms, step);
    }
    return ms;
}

void CDBRpc::TellOpenSkips()
{
    for (auto& table : m_tables)
        TellJobOpenSkips(table->AsJob(), ScheduleOf(*table));
}

void CDBRpc::ForEachJob(const std::function<void(ScheduledJob)>& step)
{
    for (auto& table : m_tables)
        step(table->AsJob());
}

int CDBRpc::IsScheduleNear()
{
    const uint32_t tick = platform::TickCount();
    for (const auto& table : m_tables) {
        if ((table->TrgMethod & kTrgPeriodic) &&
            tick - table->LastTick >= static_cast<uint32_t>(table->ScanTime) - 1000u)
            return 1;
    }
    return 0;
}

int CDBRpc::CanStartRead()
{
    return CanStartJobReads(m_tables);
}

void CDBRpc::UpdateReadiness()
{
    UpdateJobsReadiness(m_tables);
}

int CDBRpc::IsReadyToWrite()
{
    UpdateReadiness();
    for (const auto& table : m_tables) {
        if (!table->IsSignalled())
            continue;
        // Every row, a period's as an edge's, takes reads done for it: none still writing the
        // buffer, none unanswered, none started too early for it.
        if (table->Ready == 1)
            return 1;
    }
    return 0;
}

void CDBRpc::ResetTrigger(std::string_view tableName)
{
    const std::string name(tableName); // the caller may pass a table's own name
    CCRpc::ResetTrigger(name);
    for (auto& table : m_tables)
        if (table->TableName == name)
            EndDue(table->AsJob(), m_lock);
}

// ---- Insert -------------------------------------------------------------------------------------

CADOParameter CDBRpc::CellValue(const tagXCell& cell, const uint16_t* words, size_t wordCount, bool refused) const
{
    const CADOParameter none{{}, true};
    const size_t count = CellWordCount(cell);
    // A value the buffer does not hold whole, or one the HMI refused to read, is written as no
    // value: the words are an older read's.
    if (!words || count == 0 || cell.wordIndex > wordCount || count > wordCount - cell.wordIndex || refused)
        return none;
    const uint16_t* value = words + cell.wordIndex;
    std::vector<uint8_t> bytes(count * 2);
    for (size_t i = 0; i < count; ++i) {
        bytes[2 * i] = static_cast<uint8_t>(value[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<uint8_t>(value[i] >> 8);
    }
    const bool two = count >= 2;
    const uint32_t number = two ? (value[0] | (static_cast<uint32_t>(value[1]) << 16)) : value[0];
    std::string text;
    switch (cell.conditionKind) {
    case kFormatBcd:
        // A digit above 9 is no BCD value: the column gets no value rather than a made-up one.
        if (!BcdToText(bytes.data(), two ? 4 : 2, text))
            return none;
        return {FixedPoint(text, cell)};
    case kFormatSigned:
        text = two ? std::to_string(static_cast<int32_t>(number)) : std::to_string(static_cast<int16_t>(value[0]));
        return {FixedPoint(text, cell)};
    case kFormatUnsigned:
        return {FixedPoint(std::to_string(number), cell)};
    case kFormatHex: {
        char hex[16];
        std::snprintf(hex, sizeof hex, two ? "%08" PRIX32 : "%04" PRIX32, number);
        return {hex};
    }
    case kFormatFloating:
        FloatToText(bytes.data(), bytes.size(), text, cell.digits, cell.decimals);
        return {text};
    case kFormatChar:
        BytesToText(bytes.data(), bytes.size(), text);
        return {text};
    default:
        return none;
    }
}

CADOStatement CDBRpc::BuildInsertStatement(CTableset& table, const uint16_t* words, size_t wordCount)
{
    // Every value is bound, never pasted: a text from the HMI stays data on every data source.
    CADOStatement statement;
    std::string columns, markers, quoted;
    auto add = [&](std::string_view column, CADOParameter value) {
        if (!columns.empty()) {
            columns += ',';
            markers += ',';
        }
        QuoteIdentifier(quoted, column);
        columns += quoted;
        markers += '?';
        statement.parameters.push_back(std::move(value));
    };
    const platform::SystemTime stamp = platform::FromTimeT(table.RecordTime);
    for (const CTableset::FIELDENTRY& field : table.Fields) {
        if (field.Type != 1)
            continue;
        std::string text;
        ExpandTimeNameAt(field.Format, text, stamp);
        add(field.Column, {text});
    }
    ForEachItemColumn([&](const tagXCell& cell, const std::string& column) {
        if (cell.name == table.TableName)
            add(column, CellValue(cell, words, wordCount, RowItemRefused(table.AsJob(), cell)));
        return true;
    });
    if (columns.empty())
        return {};
    std::string name;
    // The bracket kind leaves a plain table name bare; any other name from the project file is
    // quoted, so it cannot carry SQL of its own into the statement.
    if (m_dbType == kDbTypeBrackets && IsPlainWord(table.TableName))
        name = table.TableName;
    else
        QuoteIdentifier(name, table.TableName);
    statement.sql = "INSERT INTO " + name + "(" + columns + ") VALUES(" + markers + ")";
    return statement;
}

int CDBRpc::InsertRecords(const uint16_t* words, size_t wordCount)
{
    for (size_t i = 0; i < m_tables.size(); ++i) {
        CTableset& table = *m_tables[i];
        if (!table.IsSignalled())
            continue;
        // A reader writes its HMI's words of the buffer until its read is done: while one of the
        // table's own HMIs still reads, or is away, no row is taken from them; the table stays
        // due for a later tick. Other tables' HMIs write other words and hold nothing back.
        if (HoldsRowBack(table.AsJob()))
            continue;
        if (table.Ready == 0)
            continue;
        if (table.Mode == kTrgTrigger)
            table.RecordTime = CurrentTimeSeconds();
        else
            table.FirstRecord = 0;
        CADOStatement statement;
        try {
            const std::vector<uint16_t> rowWords = RowWords(table.AsJob(), words, wordCount);
            statement = BuildInsertStatement(table, rowWords.empty() ? nullptr : rowWords.data(), rowWords.size());
            if (!statement.empty() && !m_writer.IsStarted())
                m_database.ExecuteWithParameters(statement);
        } catch (const CADOException& e) {
            {
                std::lock_guard<std::mutex> lock(m_failureMutex);
                NoteWriteFailure(e, statement);
                m_unwritten.Add(table.TableName, kRowFailed, table.RecordTime);
            }
            EndJobRow(table.AsJob(), table.TableName, m_lock);
            return 0;
        }
        if (!statement.empty() && m_writer.IsStarted())
            QueueRow(table, statement);
        EndJobRow(table.AsJob(), table.TableName, m_lock);
    }
    // The statements hold their values: the buffer is free for the next reads.
    StartReadsAfterRows();
    return 1;
}

void CDBRpc::QueueRow(const CTableset& table, const CADOStatement& statement)
{
    // The row's values are taken now; the writer writes it when the rows before it are. Its
    // table and stamp wait beside it, so that a row given up is counted by them.
    const uint64_t id = ++m_nextRowId;
    {
        std::lock_guard<std::mutex> lock(m_failureMutex);
        m_queuedRows.push_back({id, table.TableName, table.RecordTime, statement, platform::TickCount()});
    }
    if (m_writer.Queue([this, id] { WriteQueuedRow(id); })) {
        if (m_queueFull) {
            m_queueFull = false;
            TakeUnwrittenRows(kRowsQueueFull);
        }
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_failureMutex);
        std::erase_if(m_queuedRows, [id](const QueuedRow& row) { return row.id == id; });
        m_unwritten.Add(table.TableName, kRowsQueueFull, table.RecordTime);
    }
    if (!m_queueFull) {
        m_queueFull = true;
        WriteRpcLog("Database [" + m_dsn + "] keeps " + std::to_string(m_writer.MaxQueued()) +
                    " rows waiting: the rows that come until it has written some are dropped");
        if (!m_queueFullTold)
            m_queueFullNotice = m_queueFullTold = true;
    }
}
