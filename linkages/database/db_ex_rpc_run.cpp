// CDBExRpc: the run. Request records fall due periodically or by their HMI's trigger; each due
// record of a connected HMI is served as soon as its HMI's read is in: its key (and table name)
// from the word buffer, then a SELECT written into HMI words or an UPDATE from HMI words, and
// the handshake words written back. The statements run on the linkage's writer thread; the panels
// are written on the window's thread before and after.
#include <algorithm>
#include <mutex>

#include "core/rpc_log.h"
#include "core/value_format.h"
#include "core/text_helpers.h"
#include "hmi/node_text.h"
#include "hmi/rpc_message.h"
#include "linkage/item_descriptor.h"
#include "linkages/database/db_ex_rpc.h"
#include "linkages/database/db_messages.h"
#include "platform/clock.h"
#include "platform/text_encoding.h"
#include "platform/ui_hooks.h"

namespace {

constexpr const char* kQueryTarget = "Query Target";
constexpr const char* kQueryResult = "Query Result";
constexpr const char* kUpdateResult = "Update Result";
constexpr uint32_t kWriteTimeoutMs = 5000;
// A write item counts its words in one byte.
constexpr int kMaxWriteWords = 255;

// An HMI whose requests can be served now: connected and taking part.
bool CanServe(const CHmi* hmi)
{
    return hmi && hmi->GetEnableConnect() == 1 && !hmi->IsDisconnected();
}

// The ANSI bytes of the longest head of a UTF-8 text that fits `room` bytes, never cutting a
// character in two.
std::string AnsiHeadWithin(const std::string& text, size_t room)
{
    // Every character takes at least one byte: no more than `room` of them can fit.
    std::string head = CutCharacters(text, room);
    std::string ansi = platform::Utf8ToAnsi(head);
    while (ansi.size() > room && !head.empty()) {
        size_t at = head.size() - 1;
        while (at > 0 && (static_cast<unsigned char>(head[at]) & 0xC0) == 0x80)
            --at;
        head.resize(at);
        ansi = platform::Utf8ToAnsi(head);
    }
    return ansi;
}

} // namespace

int CDBExRpc::PrepareRun()
{
    // A project made in code has no records yet; each HMI without one gets the defaults.
    HmiPosition position = GetHmiHeadPosition();
    while (position) {
        CHmi* hmi = GetNextHmi(position);
        const bool has = std::any_of(m_stations.begin(), m_stations.end(),
                                     [hmi](const auto& record) { return record->GetHmi() == hmi; });
        if (hmi && !has)
            AddStationSet(std::make_unique<CStationSet>(hmi));
    }
    m_activeDirection = 0;
    m_batch.reset();
    return CDBRpc::PrepareRun();
}

void CDBExRpc::StampStations()
{
    const uint32_t now = platform::TickCount();
    for (auto& record : m_stations) {
        record->lastTick = now;
        if (record->flags & kStationPeriodic) {
            platform::CriticalSectionLock lock(GetLock());
            record->EventFor(kDirectionQuery)->Set();
            if (CHmi* hmi = record->GetHmi())
                hmi->SetUseCache(1);
        }
    }
}

void CDBExRpc::ScanStations(int direction)
{
    const uint32_t now = platform::TickCount();
    for (auto& record : m_stations) {
        bool due = false;
        if ((record->flags & kStationPeriodic) && now - record->lastTick >= record->interval) {
            due = true;
            record->lastTick = now;
        }
        if ((record->flags & kStationTrigger) && IsTriggerSetFor(record->GetHmiName(), direction))
            due = true;
        if (!due)
            continue;
        platform::CriticalSectionLock lock(GetLock());
        CHmi* hmi = record->GetHmi();
        if (!hmi || !hmi->IsDisconnected())
            record->EventFor(direction)->Set();
        if (hmi)
            hmi->SetUseCache(1);
    }
}

int CDBExRpc::IsTriggerSetFor(std::string_view hmiName, int direction)
{
    std::lock_guard<platform::CriticalSection> lock(TriggerLock());
    const bool noneSet = ForEachConditionNamed(
        hmiName, [](ConditionRecord& record, bool edge) { return !IsTriggerMarked(record, edge); }, direction);
    return noneSet ? 0 : 1;
}

void CDBExRpc::ResetDirectionTrigger(std::string_view hmiName, int direction)
{
    std::lock_guard<platform::CriticalSection> lock(TriggerLock());
    ForEachConditionNamed(
        hmiName,
        [](ConditionRecord& record, bool edge) {
            ConsumeTrigger(record, edge);
            return true;
        },
        direction);
}

int CDBExRpc::NeedConnectFor(int direction)
{
    // Each panel's request on its own: one due record of a connected HMI is enough; a
    // disconnected or idle panel keeps nobody else waiting.
    for (auto& record : m_stations)
        if (record->EventFor(direction)->IsSet() && CanServe(record->GetHmi()))
            return 1;
    return 0;
}

bool CDBExRpc::IsStationReady(CStationSet& record, int direction)
{
    CHmi* hmi = record.GetHmi();
    return record.EventFor(direction)->IsSet() && CanServe(hmi) && hmi->IsCacheReady();
}

TickOutcome CDBExRpc::Tick(LinkageRunContext& context)
{
    // Requests under way keep the connection and their direction until they are answered.
    if (m_batch)
        return TickOutcome::kGoOn;
    // The panels of the active direction went away before their reads came in: it lets go, so
    // the other direction is not blocked until they come back.
    if (m_activeDirection != 0 && NeedConnectFor(m_activeDirection) != 1)
        m_activeDirection = 0;
    for (int direction : {kDirectionQuery, kDirectionUpdate}) {
        ScanStations(direction);
        if (NeedConnectFor(direction) != 1 || (m_activeDirection != 0 && m_activeDirection != direction))
            continue;
        m_activeDirection = direction;
        if (StartCacheReads() == -1) {
            FinishCacheReads();
            // Nobody to serve: the direction does not hold the other one back.
            m_activeDirection = 0;
            continue;
        }
        // The records whose reads are in are picked before the reads are reaped; a record
        // whose read still runs waits for a later tick.
        std::vector<CStationSet*> ready;
        for (auto& record : m_stations)
            if (IsStationReady(*record, direction))
                ready.push_back(record.get());
        if (ready.empty())
            continue;
        FinishCacheReads();
        if (!IsOpen())
            continue;
        std::shared_ptr<RequestBatch> batch = TakeRequests(ready, direction);
        m_batch = batch;
        // A data source that keeps a statement waiting holds up only this linkage's thread.
        if (QueueOnWriter([this, batch] {
                RunRequests(*batch);
                batch->done.store(true, std::memory_order_release);
            }))
            return TickOutcome::kGoOn;
        // Without the writer thread the requests are served in the tick.
        RunRequests(*batch);
        batch->done.store(true, std::memory_order_release);
        return Reap(context);
    }
    return TickOutcome::kGoOn;
}

TickOutcome CDBExRpc::Reap(LinkageRunContext& context)
{
    if (!m_batch || !m_batch->done.load(std::memory_order_acquire))
        return TickOutcome::kGoOn;
    const std::shared_ptr<RequestBatch> batch = std::move(m_batch);
    m_batch.reset();
    if (AnswerRequests(*batch) > 0)
        return TickOutcome::kGoOn;
    // This linkage ends alone; the boxes come once the tick has returned.
    if (!batch->error.empty())
        context.ShowAfterTick(batch->error, "Error", platform::kMbIconError);
    context.ShowAfterTick(kTextSqlCommandFail, "Error", platform::kMbIconError | platform::kMbTopmost);
    context.EndLinkage(*this, batch->error.empty() ? std::string(kTextSqlCommandFail) : batch->error);
    return TickOutcome::kEnd;
}

void CDBExRpc::StopRequests(uint32_t ms)
{
    StopWriter(ms, "request", "not answered");
    m_batch.reset();
}

// ---- Requests -----------------------------------------------------------------------------------

std::string CDBExRpc::ItemText(const tagXCell& item)
{
    const uint16_t* words = GetWordBuffer();
    const size_t size = GetWordBufferSize();
    std::string text;
    if (!words || item.wordIndex >= size)
        return text;
    const size_t count = std::min<size_t>(CellWordCount(item), size - item.wordIndex);
    BytesToText(words + item.wordIndex, count * 2, text);
    return CutCharacters(text, kMaxRequestText);
}

void CDBExRpc::ReadRequestTexts(CStationSet& record, std::string& key, std::string& tableName)
{
    key.clear();
    tableName.clear();
    const CHmi* hmi = record.GetHmi();
    for (int i = 0; hmi && i < hmi->GetMemoryItemCount(); ++i) {
        const tagXCell* item = hmi->GetMemoryItem(i);
        if (!item || item->condition || !item->name.empty() || item->ownNumber != kAddrKey)
            continue;
        if (item->index == 0)
            key = ItemText(*item);
        else if (item->index == 1)
            tableName = ItemText(*item);
    }
}

std::vector<CTableset*> CDBExRpc::RequestTables(const std::string& tableName) const
{
    std::vector<CTableset*> tables;
    if (m_hasTableName == 1) {
        if (CTableset* table = FindTableset(tableName))
            tables.push_back(table);
        return tables;
    }
    for (int i = 0; i < GetTablesetCount(); ++i)
        if (CTableset* table = GetTableset(i))
            tables.push_back(table);
    return tables;
}

std::shared_ptr<CDBExRpc::RequestBatch> CDBExRpc::TakeRequests(const std::vector<CStationSet*>& records, int direction)
{
    const bool query = direction == kDirectionQuery;
    auto batch = std::make_shared<RequestBatch>();
    batch->direction = direction;
    for (CStationSet* record : records) {
        StationRequest& station = batch->stations.emplace_back();
        station.record = record;
        if (!record->GetHmi())
            continue;
        // The result words start at 0: a query clears both, an update only its own.
        for (int i = 0; i < GetTablesetCount(); ++i) {
            const CTableset* table = GetTableset(i);
            if (query && table && table->HasQueryResult())
                if (const ADDRDATA* row = FindResultRow(table, kQueryResult))
                    WriteResultWord(*record, *row, 0);
            if (table && table->HasUpdateResult())
                if (const ADDRDATA* row = FindResultRow(table, kUpdateResult))
                    WriteResultWord(*record, *row, 0);
        }
        std::string key, tableName;
        ReadRequestTexts(*record, key, tableName);
        for (CTableset* table : RequestTables(tableName)) {
            TableRequest& request = station.tables.emplace_back();
            request.table = table;
            request.statement = query ? BuildSelect(*table, key, request.columns) : BuildUpdate(*table, *record, key);
        }
    }
    return batch;
}

void CDBExRpc::RunRequests(RequestBatch& batch)
{
    for (StationRequest& station : batch.stations)
        for (TableRequest& request : station.tables) {
            if (batch.direction == kDirectionQuery)
                RunQuery(request, batch.error);
            else
                RunUpdate(request, batch.error);
            if (request.result == 0)
                return;
        }
}

void CDBExRpc::RunQuery(TableRequest& request, std::string& error)
{
    request.result = 0;
    if (request.statement.empty())
        return;
    std::vector<std::string> values;
    int found = 0;
    try {
        CADORecordset recordset(GetDatabase());
        if (recordset.OpenWithParameters(request.statement) != 1)
            return;
        for (; !recordset.IsEof() && found < 2; recordset.MoveNext(), ++found) {
            values.assign(static_cast<size_t>(recordset.GetFieldCount()), std::string());
            for (int i = 0; i < recordset.GetFieldCount(); ++i)
                recordset.GetFieldTextAt(static_cast<int16_t>(i), values[static_cast<size_t>(i)]);
        }
        recordset.Close();
    } catch (const CADOException& e) {
        error = e.GetErrorMessage();
        return;
    }
    // No row or several rows: nothing is written and the panel is told so.
    request.result = found == 1 ? 2 : 1;
    if (found == 1)
        request.values = std::move(values);
}

void CDBExRpc::RunUpdate(TableRequest& request, std::string& error)
{
    request.result = 1;
    if (request.statement.empty())
        return;
    try {
        GetDatabase().ExecuteWithParameters(request.statement);
    } catch (const CADOException& e) {
        error = e.GetErrorMessage();
        request.result = 0;
        return;
    }
    request.result = GetDatabase().GetRecordsAffected() > 0 ? 2 : 1;
}

int CDBExRpc::AnswerRequests(const RequestBatch& batch)
{
    const bool query = batch.direction == kDirectionQuery;
    for (const StationRequest& station : batch.stations) {
        for (const TableRequest& request : station.tables) {
            const int done = query ? AnswerQuery(*station.record, request, batch.error)
                                   : AnswerUpdate(*station.record, request, batch.error);
            if (done == 0) {
                FinishAllStations(batch.direction);
                return 0;
            }
        }
        FinishStation(station.record->GetHmiName(), batch.direction);
    }
    return 1;
}

int CDBExRpc::AnswerQuery(CStationSet& record, const TableRequest& request, const std::string& error)
{
    if (request.result == 0 && !error.empty())
        WriteRpcLog("Database Query Failure [SQL:" + request.statement.LogText() + "]");
    if (request.result == 2)
        for (size_t i = 0; i < request.values.size() && i < request.columns.size(); ++i)
            WriteFieldText(record, *request.columns[i], request.values[i]);
    if (request.table->HasQueryResult())
        if (const ADDRDATA* row = FindResultRow(request.table, kQueryResult))
            WriteResultWord(record, *row, request.result == 2 ? 1 : 2);
    return request.result;
}

CADOStatement CDBExRpc::BuildSelect(const CTableset& table, const std::string& key,
                                    std::vector<const ADDRDATA*>& rows) const
{
    rows.clear();
    std::string sql = "SELECT ", quoted;
    for (const auto& row : m_addrData) {
        if (row->TableName != table.TableName || row->Type != kAddrColumn)
            continue;
        if (!rows.empty())
            sql += ',';
        QuoteIdentifier(quoted, row->ItemName);
        sql += quoted;
        rows.push_back(row.get());
    }
    if (rows.empty())
        return {};
    QuoteIdentifier(quoted, table.TableName);
    sql += " FROM " + quoted + " WHERE ";
    QuoteIdentifier(quoted, table.GetQueryItemField());
    // The key is bound: no character of it can end a literal and widen the WHERE clause.
    CADOStatement statement;
    statement.sql = sql + quoted + " = ?";
    statement.AddText(key);
    return statement;
}

CADOStatement CDBExRpc::BuildUpdate(const CTableset& table, CStationSet& record, const std::string& key)
{
    // The values and the key from the HMI are bound, never pasted into the text.
    CADOStatement statement;
    const CHmi* hmi = record.GetHmi();
    std::string sets, quoted, column;
    for (int i = 0; hmi && i < hmi->GetMemoryItemCount(); ++i) {
        const tagXCell* item = hmi->GetMemoryItem(i);
        if (!item || item->condition || item->name != table.TableName || item->ownNumber != kAddrColumn)
            continue;
        column.clear();
        if (GetColumnNameAt(table.TableName, static_cast<int>(item->index), column) != 1 || column.empty())
            continue;
        if (!sets.empty())
            sets += ',';
        QuoteIdentifier(quoted, column);
        sets += quoted + " = ?";
        statement.AddText(ItemText(*item));
    }
    // Nothing to set: no statement (an empty SET list is no valid UPDATE).
    if (sets.empty())
        return {};
    QuoteIdentifier(quoted, table.TableName);
    std::string sql = "UPDATE " + quoted + " SET " + sets + " WHERE ";
    QuoteIdentifier(quoted, table.GetQueryItemField());
    statement.sql = sql + quoted + " = ?";
    statement.AddText(key);
    return statement;
}

int CDBExRpc::AnswerUpdate(CStationSet& record, const TableRequest& request, const std::string& error)
{
    const CTableset& table = *request.table;
    const ADDRDATA* row = FindResultRow(&table, kUpdateResult);
    const bool report = row && table.HasUpdateResult();
    if (request.statement.empty()) {
        WriteRpcLog("Database Update of table " + table.TableName + " has no column to set");
        if (report)
            WriteResultWord(record, *row, 2);
        return 1;
    }
    if (request.result == 0) {
        if (!error.empty())
            WriteRpcLog("Database Update Failure [SQL:" + request.statement.LogText() + "]");
        if (report)
            WriteResultWord(record, *row, 2);
        return 0;
    }
    if (!row)
        return 1;
    if (table.HasUpdateResult())
        WriteResultWord(record, *row, 1);
    return request.result;
}

const ADDRDATA* CDBExRpc::FindResultRow(const CTableset* table, std::string_view name) const
{
    if (!table)
        return nullptr;
    for (const auto& row : m_addrData)
        if (row->TableName == table->TableName && row->Type == kAddrResult && row->ItemName != kNoAddress &&
            row->ItemName == name)
            return row.get();
    return nullptr;
}

int CDBExRpc::RowController(const ADDRDATA& row)
{
    return EqualsNoCase(row.Controller, CHmi::kInternalMemory) ? 0 : (row.Link & 0xFF);
}

int CDBExRpc::WriteController(const CHmi& hmi, const ADDRDATA& row)
{
    // The answer goes to the controller the row's request is read from: the same address part
    // as the row's read item, never the first controller whose driver takes the bare text.
    return hmi.FindAddressController(ItemAddressPart(hmi, RowController(row), row.Address), kCellWord);
}

int CDBExRpc::RowTargetIndex(const ADDRDATA& row) const
{
    if (row.Type == kAddrColumn) {
        const CTableset* table = FindTableset(row.TableName);
        return table ? table->FindColumnIndex(row.ItemName) : -1;
    }
    return row.ItemName == kQueryTarget || row.ItemName == kQueryResult ? 0 : 1;
}

const MEMCELL* CDBExRpc::RowItem(const CHmi& hmi, const ADDRDATA& row) const
{
    const int index = RowTargetIndex(row);
    for (int i = 0; i < GetLogMemCount(); ++i) {
        const MEMCELL* cell = GetLogMem(i);
        if (cell && cell->HmiName == hmi.GetName() && cell->Number1 == row.Type && cell->TableName == row.TableName &&
            cell->TargetIndex == index)
            return cell;
    }
    return nullptr;
}

std::string CDBExRpc::RowItemAddress(const CHmi& hmi, const ADDRDATA& row) const
{
    if (const MEMCELL* cell = RowItem(hmi, row)) {
        const std::string& text = cell->Descriptor;
        const size_t open = text.find('[');
        const size_t bar = open == std::string::npos ? open : text.find('|', open);
        const size_t close = text.rfind(']');
        if (bar != std::string::npos && close != std::string::npos && close > bar)
            return text.substr(bar + 1, close - bar - 1);
    }
    return ItemAddressPart(hmi, RowController(row), row.Address);
}

std::unique_ptr<tagXCell> CDBExRpc::BuildWriteItem(CStationSet& record, const ADDRDATA& row)
{
    const CHmi* hmi = record.GetHmi();
    return hmi ? BuildWriteItemAt(record, row, RowItemAddress(*hmi, row)) : nullptr;
}

std::unique_ptr<tagXCell> CDBExRpc::BuildWriteItemAt(CStationSet& record, const ADDRDATA& row, const std::string& part)
{
    CHmi* hmi = record.GetHmi();
    if (!hmi || row.Address == kNoAddress)
        return nullptr;
    std::string text = part, address;
    // A controller the HMI no longer has is told once, when the row's read item is refused.
    const int controller = hmi->FindAddressController(text, kCellWord);
    if (controller == 0)
        return nullptr;
    // The count sizes the packet: it is checked before use.
    const int count = TextToInt(row.ReadCount);
    if (count < 1 || count > kMaxWriteWords)
        return nullptr;
    uint8_t kind = 0;
    if (hmi->GetAddrData(text, controller - 1, kCellWord, count, address, kind, 0) == 0)
        return nullptr;
    auto item = std::make_unique<tagXCell>();
    InitCacheItemStruct(*item);
    item->digits = 1;
    item->decimals = 1;
    item->dataType = kCellWord;
    item->conditionKind = kFormatChar;
    item->addressKind = kind;
    item->count = static_cast<uint32_t>(count);
    if (!hmi->InitCacheItem(*item, kRpcWriteBlock, reinterpret_cast<const uint8_t*>(address.data()), address.size(),
                            static_cast<uint32_t>(count)))
        return nullptr;
    return item;
}

int CDBExRpc::WriteFieldText(CStationSet& record, const ADDRDATA& row, const std::string& text)
{
    std::unique_ptr<tagXCell> item = BuildWriteItem(record, row);
    if (!item)
        return -1;
    // ReadCount counts words: the text fills at most their bytes.
    const size_t room = item->packet.size() - kBlockRequestSize;
    const std::string ansi = AnsiHeadWithin(text, room);
    std::copy_n(ansi.begin(), ansi.size(), item->packet.begin() + kBlockRequestSize);
    return record.GetHmi()->GetRpcClient().CallInto(*item->header, item->packet, nullptr, 0, kWriteTimeoutMs);
}

int CDBExRpc::WriteResultWord(CStationSet& record, const ADDRDATA& row, uint16_t value)
{
    std::unique_ptr<tagXCell> item = BuildWriteItem(record, row);
    if (!item)
        return -1;
    item->packet[kBlockRequestSize] = static_cast<uint8_t>(value);
    item->packet[kBlockRequestSize + 1] = static_cast<uint8_t>(value >> 8);
    return record.GetHmi()->GetRpcClient().CallInto(*item->header, item->packet, nullptr, 0, kWriteTimeoutMs);
}

void CDBExRpc::FinishStation(std::string_view hmiName, int direction)
{
    // Only this direction's trigger is taken: a pending request of the other direction stays.
    ResetDirectionTrigger(hmiName, direction);
    for (auto& record : m_stations) {
        if (record->GetHmiName() != hmiName)
            continue;
        platform::CriticalSectionLock lock(GetLock());
        if (CHmi* hmi = record->GetHmi())
            hmi->SetUseCache(0);
        record->EventFor(direction)->Reset();
    }
    m_activeDirection = 0;
}

void CDBExRpc::FinishAllStations(int direction)
{
    std::vector<std::string> names;
    for (auto& record : m_stations)
        names.push_back(record->GetHmiName());
    for (const std::string& name : names)
        FinishStation(name, direction);
}

// ---- Run control ------------------------------------------------------------------------------

namespace {

int RunDatabaseExLinkage(CCRpc& linkage, LinkageRunContext& context)
{
    auto& ex = static_cast<CDBExRpc&>(linkage);
    ex.PrepareRun();
    if (ex.OpenForRun(&context) != 1)
        return 0;
    // Without its thread the requests are served in the ticks, as they can be.
    if (!ex.StartWriter(context.WorkerNotice(linkage)))
        WriteRpcLog("Database [" + ex.GetDsn() + "]: no writer thread, the requests are served in the ticks");
    context.StartRunCount(linkage);
    ex.StampStations();
    return context.StartRunning(linkage);
}

} // namespace

LinkageRunEntry DatabaseExRunEntry()
{
    LinkageRunEntry entry;
    entry.run = RunDatabaseExLinkage;
    entry.tick = [](CCRpc& linkage, LinkageRunContext& context) { return static_cast<CDBExRpc&>(linkage).Tick(context); };
    entry.reap = [](CCRpc& linkage, LinkageRunContext& context) { return static_cast<CDBExRpc&>(linkage).Reap(context); };
    entry.resume = [](CCRpc& linkage, LinkageRunContext&) { static_cast<CDBExRpc&>(linkage).StampStations(); };
    entry.requestStop = [](CCRpc& linkage, LinkageRunContext&) { static_cast<CDBExRpc&>(linkage).RequestWriterStop(); };
    entry.stop = [](CCRpc& linkage, LinkageRunContext& context) {
        auto& ex = static_cast<CDBExRpc&>(linkage);
        ex.StopRequests(context.StopTimeLeftMs());
        ex.StampStations();
        ex.Close();
    };
    return entry;
}

int RegisterDatabaseExLinkageRun()
{
    return RegisterLinkageRun(kLinkageDatabaseEx, DatabaseExRunEntry());
}
