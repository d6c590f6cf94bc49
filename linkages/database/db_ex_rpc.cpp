// CDBExRpc: construction, its address rows and request records, and the "[DATABASEEX]" section.
#include "linkages/database/db_ex_rpc.h"

#include <cstdio>

#include "core/settings_text.h"
#include "core/text_helpers.h"

// Keeps the settings of the exchange linkage and carries them between project file and memory.
// While a section is read, ReadSettingChecked gathers values in pending members until a finish key
// or the base reader completes a record, so the order of the keys matters. ResetDefaults clears
// the pending station and row numbers before a read. After loading, OnLoaded calls BuildRequests,
// which turns the station records saved by HMI name into live records, one per HMI. WriteTrailer
// writes address and station records back in the order the reader needs.
CDBExRpc::CDBExRpc()
{
    SetKind(kLinkageDatabaseEx);
    SetKeepLogin(0);
}

// Address rows and request records are owned through pointers, so each is duplicated. Requests
// under way, the active direction and half-read settings are not taken over; the copy starts with
// their defaults.
CDBExRpc::CDBExRpc(const CDBExRpc& other) : CDBRpc(other), m_hasTableName(other.m_hasTableName)
{
    SetKind(kLinkageDatabaseEx);
    SetKeepLogin(0);
    for (const auto& row : other.m_addrData)
        AddAddrData(*row);
    // The records follow the copied HMIs, which are new objects of this linkage.
    for (const auto& record : other.m_stations) {
        auto copy = std::make_unique<CStationSet>(*record);
        copy->SetHmi(record->GetHmi() ? FindHmi(record->GetHmi()->GetName()) : nullptr);
        m_stations.push_back(std::move(copy));
    }
}

CDBExRpc::~CDBExRpc()
{
    RemoveAllAddrData();
    RemoveAllStationSets();
}

void CDBExRpc::ResetDefaults()
{
    ResetDefaultTable();
    m_pendingStation = SavedStation{};
    m_savedStations.clear();
    m_pendingTriggerAction = 0;
    m_pendingMemType = 0;
}

// Stores a copy of the row in its own heap object, so the returned pointer stays valid while the
// list grows. BuildSelect hands out such pointers and AnswerQuery still uses them after the
// statement has run; RemoveAllAddrData ends them.
ADDRDATA* CDBExRpc::AddAddrData(const ADDRDATA& row)
{
    m_addrData.push_back(std::make_unique<ADDRDATA>(row));
    return m_addrData.back().get();
}

const ADDRDATA* CDBExRpc::GetAddrData(int index) const
{
    return index >= 0 && index < GetAddrDataCount() ? m_addrData[static_cast<size_t>(index)].get() : nullptr;
}

// Takes ownership. The returned pointer holds until RemoveAllStationSets, which BuildRequests also
// calls.
CStationSet* CDBExRpc::AddStationSet(std::unique_ptr<CStationSet> record)
{
    m_stations.push_back(std::move(record));
    return m_stations.back().get();
}

CStationSet* CDBExRpc::GetStationSet(int index) const
{
    return index >= 0 && index < GetStationSetCount() ? m_stations[static_cast<size_t>(index)].get() : nullptr;
}

// Starts the live list afresh, so record pointers obtained earlier are invalid afterwards. Saved
// records whose name matches no HMI are dropped, and a second call without a new read gives each
// HMI the defaults.
void CDBExRpc::BuildRequests()
{
    RemoveAllStationSets();
    HmiPosition position = GetHmiHeadPosition();
    while (position)
        if (CHmi* hmi = GetNextHmi(position)) {
            CStationSet* record = AddStationSet(std::make_unique<CStationSet>(hmi));
            for (const SavedStation& saved : m_savedStations)
                if (saved.hmi == hmi->GetName()) {
                    record->interval = saved.interval;
                    record->flags = saved.flags;
                    // The first saved record of a name wins; later ones with the same name are
                    // ignored.
                    break;
                }
        }
    m_savedStations.clear();
}

// ---- Section --------------------------------------------------------------------------------

void CDBExRpc::ReadSetting(TextCursor& cursor, std::string_view key, std::string_view value)
{
    // This override cannot return a result, so the one from the checked reader is dropped here.
    ReadSettingChecked(cursor, key, value);
}

// Handles the keys of this kind itself and passes the rest to the base reader. Keys with a number
// are matched by their prefix; for the table keys the number picks the table, and a line whose
// table is not found is skipped without an error.
LinkageRead CDBExRpc::ReadSettingChecked(TextCursor& cursor, std::string_view key, std::string_view value)
{
    auto existing = [&](std::string_view prefix) { return GetTableset(KeyIndex(key, prefix)); };
    if (StartsWith(key, "QueryItemFormat")) {
        if (CTableset* table = existing("QueryItemFormat"))
            table->SetQueryItemFormat(value);
    } else if (StartsWith(key, "QueryItemField")) {
        if (CTableset* table = existing("QueryItemField"))
            table->SetQueryItemField(value);
    } else if (StartsWith(key, "HasQueryResult")) {
        if (CTableset* table = existing("HasQueryResult"))
            table->SetHasQueryResult(TextToInt(value) != 0 ? 1 : 0);
    } else if (StartsWith(key, "HasUpdateResult")) {
        if (CTableset* table = existing("HasUpdateResult"))
            table->SetHasUpdateResult(TextToInt(value) != 0 ? 1 : 0);
    } else if (key == "HasTableName") {
        // Kept as read, but RequestTables takes only 1 as "the panel names the table": with 0 or 2
        // a request goes to every table.
        m_hasTableName = TextToInt(value);
    } else if (key == "DB_FieldType" || key == "LogLimited" || key == "LogTimes") {
        // Not part of this section: the columns are untyped and the run count keeps its default.
    } else if (StartsWith(key, "LogMemType")) {
        m_pendingMemType = TextToInt(value);
    } else if (StartsWith(key, "LogCondTriggerAction")) {
        m_pendingTriggerAction = TextToInt(value);
    } else if (StartsWith(key, "DBExAddrDataLink")) {
        m_pendingAddrData.Link = TextToInt(value);
    } else if (StartsWith(key, "DBExAddrDataType")) {
        m_pendingAddrData.Type = TextToInt(value);
    } else if (StartsWith(key, "DBExAddrDataAddress")) {
        m_pendingAddrData.Address = value;
    } else if (StartsWith(key, "DBExAddrDataController")) {
        m_pendingAddrData.Controller = value;
    } else if (StartsWith(key, "DBExAddrDataItemName")) {
        m_pendingAddrData.ItemName = value;
    } else if (StartsWith(key, "DBExAddrDataReadCount")) {
        m_pendingAddrData.ReadCount = value;
    } else if (StartsWith(key, "DBExAddrDataTableName")) {
        m_pendingAddrData.TableName = value;
    } else if (StartsWith(key, "DBExAddrDataFinish")) {
        // Stores a copy and leaves the pending row filled, so a field lasts until its own key
        // comes again. WriteTrailer writes all seven fields for each row, which replaces them all.
        AddAddrData(m_pendingAddrData);
    } else if (key == "DBExStationHmi") {
        // Starts a new record with default interval and flags, so this key must come before those
        // two; values read earlier would be lost.
        m_pendingStation = SavedStation{std::string(value)};
    } else if (key == "DBExStationInterval") {
        // A period of 0 ms would ask the HMI on every tick: such a record keeps the default.
        const int interval = TextToInt(value);
        m_pendingStation.interval = interval > 0 ? static_cast<uint32_t>(interval) : kStationDefaultInterval;
    } else if (key == "DBExStationFlags") {
        // Bits other than the two modes are dropped. With 0 left, ScanStations never finds the
        // record due.
        m_pendingStation.flags = static_cast<uint32_t>(TextToInt(value)) & (kStationPeriodic | kStationTrigger);
    } else if (key == "DBExStationFinish") {
        m_savedStations.push_back(m_pendingStation);
        m_pendingStation = SavedStation{};
    } else {
        // The keys both kinds share; a completed row gets this kind's number.
        const int memRows = GetLogMemCount(), condRows = GetLogCondCount();
        const LinkageRead result = CDBRpc::ReadSettingChecked(cursor, key, value);
        // The base reader decides which key completes a row; a grown list shows that it did. With
        // 3 rows before and 4 after, the row at index 3 gets the pending number, so LogMemType
        // must be read before the completing key. The condition rows below work the same way.
        if (GetLogMemCount() > memRows)
            GetLogMem(GetLogMemCount() - 1)->Number1 = m_pendingMemType;
        if (GetLogCondCount() > condRows)
            GetLogCond(GetLogCondCount() - 1)->Number1 = m_pendingTriggerAction;
        return result;
    }
    return LinkageRead::kOk;
}

// The results are joined with &= rather than &&, so the later lines are still written after one
// has returned 0, and that 0 stays in the result.
int CDBExRpc::WriteTableExtras(std::FILE* file, int index, const CTableset& table)
{
    int ok = WriteKeyLine(file, IndexedKey("HasQueryResult", index), table.HasQueryResult());
    ok &= WriteKeyLine(file, IndexedKey("HasUpdateResult", index), table.HasUpdateResult());
    ok &= WriteKeyLine(file, IndexedKey("QueryItemFormat", index), table.GetQueryItemFormat());
    ok &= WriteKeyLine(file, IndexedKey("QueryItemField", index), table.GetQueryItemField());
    return ok;
}

int CDBExRpc::WriteLinkageExtras(std::FILE* file)
{
    return WriteKeyLine(file, "HasTableName", m_hasTableName);
}

// Number1 of a memory row is compared with ADDRDATA::Type in RowItem: 2, for example, marks a
// column item. Without this line a reloaded row could not be matched to its address row.
int CDBExRpc::WriteMemExtras(std::FILE* file, int k, const MEMCELL& cell) const
{
    return WriteKeyLine(file, IndexedKey("LogMemType", k), cell.Number1);
}

int CDBExRpc::WriteCondExtras(std::FILE* file, int k, const MEMCELL& cell) const
{
    return WriteKeyLine(file, IndexedKey("LogCondTriggerAction", k), cell.Number1);
}

// Each record ends with its finish key, which makes the reader store it; the reader ignores that
// key's value.
int CDBExRpc::WriteTrailer(std::FILE* file)
{
    int ok = 1;
    for (const auto& row : m_addrData) {
        ok &= WriteKeyLine(file, "DBExAddrDataLink", row->Link);
        ok &= WriteKeyLine(file, "DBExAddrDataType", row->Type);
        ok &= WriteKeyLine(file, "DBExAddrDataAddress", row->Address);
        ok &= WriteKeyLine(file, "DBExAddrDataController", row->Controller);
        ok &= WriteKeyLine(file, "DBExAddrDataItemName", row->ItemName);
        ok &= WriteKeyLine(file, "DBExAddrDataReadCount", row->ReadCount);
        ok &= WriteKeyLine(file, "DBExAddrDataTableName", row->TableName);
        ok &= WriteKeyLine(file, "DBExAddrDataFinish", "Finish");
    }
    // Each HMI's request record, so a periodic exchange set on the condition page stays.
    for (const auto& record : m_stations) {
        // BuildRequests finds a saved record by HMI name, so one without an HMI could not be
        // assigned again.
        if (!record->GetHmi())
            continue;
        ok &= WriteKeyLine(file, "DBExStationHmi", record->GetHmiName());
        ok &= WriteKeyLine(file, "DBExStationInterval", static_cast<int>(record->interval));
        ok &= WriteKeyLine(file, "DBExStationFlags", static_cast<int>(record->flags));
        ok &= WriteKeyLine(file, "DBExStationFinish", "Finish");
    }
    return ok;
}

int RegisterDatabaseExLinkageKind()
{
    return RegisterLinkageKind({std::string(CDBExRpc::kSectionName),
                                [](int /*place*/) {
                                    // The constructor does not set up the default table, so
                                    // ResetDefaults must run before the section is read.
                                    auto linkage = std::make_unique<CDBExRpc>();
                                    linkage->ResetDefaults();
                                    return std::unique_ptr<CCRpc>(std::move(linkage));
                                },
                                [](CCRpc& linkage, TextCursor& cursor, std::string_view key, std::string_view value) {
                                    // The cast relies on the linkage having been made by the
                                    // factory above. The checked reader is called so that its
                                    // result reaches the project reader.
                                    return static_cast<CDBExRpc&>(linkage).ReadSettingChecked(cursor, key, value);
                                }});
}
