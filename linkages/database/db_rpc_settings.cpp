// CDBRpc: the "[DATABASE]" section of the project file and its registration with the reader.
#include <cstdio>

#include "core/rpc_log.h"
#include "core/settings_text.h"
#include "core/text_helpers.h"
#include "linkages/database/db_rpc.h"

namespace {

// What the time-stamp and column keys leave for the entry they complete. They are held once for
// the whole program, as the files were written to be read: an entry takes the last values seen.
struct PendingEntries {
    int fieldType = 0;
    std::string fieldColumn;
    int columnType = 0;
};

PendingEntries& Pending()
{
    static PendingEntries pending;
    return pending;
}

} // namespace

void CDBRpc::ResetDefaultTable()
{
    m_pendingTargetIndex = 1;
    m_pendingMemHmi.clear();
    m_pendingMemTable.clear();
    m_pendingCondHmi.clear();
    m_pendingCondTable.clear();
    m_defaultTable.ResetAsDefault();
}

CTableset& CDBRpc::TableForIndex(int index)
{
    if (CTableset* table = GetTableset(index))
        return *table;
    return *AddTableset(std::make_unique<CTableset>());
}

void CDBRpc::ReadSetting(TextCursor& cursor, std::string_view key, std::string_view value)
{
    ReadSettingChecked(cursor, key, value);
}

LinkageRead CDBRpc::ReadSettingChecked(TextCursor& cursor, std::string_view key, std::string_view value)
{
    CCRpc::ReadSetting(cursor, key, value);
    PendingEntries& pending = Pending();
    std::string block;
    // A raw block that the text does not hold is damage: nothing of it is taken.
    auto readBlock = [&]() { return ReadWideBlock(cursor, value, block); };

    if (key == "ODBC_DSN") {
        m_dsn = value;
    } else if (key == "ODBC_UID") {
        m_uid = value;
    } else if (key == "ODBC_PWD") {
        m_pwd = value;
    } else if (key == "ODBC_UIDLen" || key == "ODBC_PWDLen") {
        // A log-in that no line holds whole (a long access token, a line break in it).
        if (!readBlock())
            return LinkageRead::kDamaged;
        (key == "ODBC_UIDLen" ? m_uid : m_pwd) = block;
    } else if (key == "DB_TYPE") {
        m_dbType = TextToInt(value);
    } else if (StartsWith(key, "DB_TableNameLen")) {
        if (!readBlock())
            return LinkageRead::kDamaged;
        TableForIndex(KeyIndex(key, "DB_TableNameLen")).TableName = block;
    } else if (StartsWith(key, "TableScanTime")) {
        TableForIndex(KeyIndex(key, "TableScanTime")).ScanTime = TextToInt(value);
    } else if (StartsWith(key, "TableTrgMethod")) {
        TableForIndex(KeyIndex(key, "TableTrgMethod")).TrgMethod = TextToInt(value);
    } else if (StartsWith(key, "HasTimeStamp")) {
        pending.fieldType = TextToInt(value);
    } else if (StartsWith(key, "TimeStampFieldNameLen")) {
        if (!readBlock())
            return LinkageRead::kDamaged;
        pending.fieldColumn = block;
    } else if (StartsWith(key, "TimeStampFormat")) {
        if (CTableset* table = GetTableset(KeyIndex(key, "TimeStampFormat")))
            table->AddField(pending.fieldColumn, value, pending.fieldType);
    } else if (key == "DB_FieldType") {
        pending.columnType = TextToInt(value);
    } else if (StartsWith(key, "DB_FieldNameLen")) {
        if (!readBlock())
            return LinkageRead::kDamaged;
        TableForIndex(KeyIndex(key, "DB_FieldNameLen")).AddColumn(block, pending.columnType);
    } else if (key == "TrgMethod") {
        // Older files kept one trigger method for every table.
        const int old = TextToInt(value);
        if (old == 0 || old == 1) {
            for (auto& table : m_tables)
                table->TrgMethod = old == 0 ? kTrgPeriodic : kTrgTrigger;
        }
    } else if (StartsWith(key, "LogMemTargetIndex")) {
        m_pendingTargetIndex = TextToInt(value);
    } else if (StartsWith(key, "LogMemHMI")) {
        m_pendingMemHmi = value;
    } else if (StartsWith(key, "LogMemTableNameLen")) {
        if (!readBlock())
            return LinkageRead::kDamaged;
        m_pendingMemTable = block;
    } else if (StartsWith(key, "LogMem")) {
        auto cell = std::make_unique<MEMCELL>();
        cell->TargetIndex = m_pendingTargetIndex;
        cell->TableName = m_pendingMemTable;
        cell->HmiName = m_pendingMemHmi;
        ConvertAddressText(value, cell->Descriptor);
        AddLogMem(std::move(cell));
    } else if (StartsWith(key, "LogCondTable")) {
        m_pendingCondTable = value;
    } else if (StartsWith(key, "LogCondHMI")) {
        m_pendingCondHmi = value;
    } else if (StartsWith(key, "LogCond")) {
        // The name goes into a key line of its own when saved: it takes what that line holds.
        if (m_pendingCondTable.empty() && GetTableset(0))
            m_pendingCondTable = KeyLineValue(GetTableset(0)->TableName);
        auto cell = std::make_unique<MEMCELL>();
        cell->TableName = m_pendingCondTable;
        cell->HmiName = m_pendingCondHmi;
        ConvertAddressText(value, cell->Descriptor);
        AddLogCond(std::move(cell));
    }
    return LinkageRead::kOk;
}

void CDBRpc::OnLoaded()
{
    // The section's condition lines follow its tables, and a condition without a table name
    // takes the first table's: what a condition line read before any table would have got.
    const CTableset* first = GetTableset(0);
    if (!first)
        return;
    CellPosition position = GetLogCondHeadPosition();
    while (position)
        if (MEMCELL* cell = GetNextLogCond(position); cell && cell->TableName.empty())
            cell->TableName = KeyLineValue(first->TableName);
}

std::string CDBRpc::UnsafeDataSourceText(std::string_view linkageName)
{
    std::string text = "The data source name of linkage \"";
    text.append(linkageName);
    text.append("\" holds ';', '{', '}', '=' or a control character, with which it could give the ODBC driver "
                "settings of its own; it is not used.");
    return text;
}

std::string CDBRpc::ConnectSettingRefusal(std::string_view linkageName, std::string_view dsn, std::string_view uid,
                                          std::string_view pwd, bool nameNeeded)
{
    const std::string linkage = "linkage \"" + std::string(linkageName) + "\"";
    if (!IsSafeDataSourceName(dsn))
        return UnsafeDataSourceText(linkageName);
    if (dsn.size() > kMaxDataSourceNameLength)
        return "The data source name of " + linkage + " is longer than the " +
               std::to_string(kMaxDataSourceNameLength) +
               " bytes the ODBC driver manager takes (a character past ASCII takes two to four); it is not used.";
    if (uid.size() > kMaxCredentialLength || pwd.size() > kMaxCredentialLength)
        return "The user name or the password of " + linkage + " is longer than the " +
               std::to_string(kMaxCredentialLength) + " bytes the ODBC driver manager takes; it is not used.";
    if (!IsSafeCredential(uid) || !IsSafeCredential(pwd))
        return "The user name or the password of " + linkage + " holds a NUL character; it is not used.";
    if (dsn.empty() && nameNeeded)
        return "No data source is chosen for " + linkage + ".";
    return {};
}

std::string CDBRpc::RefusedSetting() const
{
    // A linkage whose data source is still to be chosen opens; its connect says so.
    return ConnectSettingRefusal(GetLinkageName(), m_dsn, m_uid, m_pwd, false);
}

int CDBRpc::WriteSettings(std::FILE* file)
{
    int ok = WriteFileLine(file, SectionLine(SectionName()));
    ok &= CCRpc::WriteSettings(file);
    ok &= WriteKeyLine(file, "ODBC_DSN", m_dsn);
    // A log-in that could not be used is not saved as if it could (the page refuses it first).
    if (!IsSafeCredential(m_uid) || !IsSafeCredential(m_pwd)) {
        WriteRpcLog(ConnectSettingRefusal(GetLinkageName(), m_dsn, m_uid, m_pwd, false));
        return 0;
    }
    ok &= WriteKeyLineOrBlock(file, "ODBC_UID", "ODBC_UIDLen", m_uid);
    ok &= WriteKeyLineOrBlock(file, "ODBC_PWD", "ODBC_PWDLen", m_pwd);
    ok &= WriteKeyLine(file, "DB_TYPE", m_dbType);
    for (int i = 0; i < GetTablesetCount(); ++i) {
        const CTableset& table = *m_tables[static_cast<size_t>(i)];
        ok &= WriteWideBlock(file, IndexedKey("DB_TableNameLen", i), table.TableName);
        ok &= WriteKeyLine(file, IndexedKey("TableScanTime", i), table.ScanTime);
        ok &= WriteKeyLine(file, IndexedKey("TableTrgMethod", i), table.TrgMethod);
        for (const CTableset::FIELDENTRY& field : table.Fields) {
            // This key's number is padded with blanks, not zeros, as stored files have it.
            char key[32];
            std::snprintf(key, sizeof key, "HasTimeStamp%5d", i);
            ok &= WriteKeyLine(file, key, field.Type);
            ok &= WriteWideBlock(file, IndexedKey("TimeStampFieldNameLen", i), field.Column);
            ok &= WriteKeyLine(file, IndexedKey("TimeStampFormat", i), field.Format);
        }
        for (const CTableset::COLUMNENTRY& column : table.Columns) {
            if (WritesColumnTypes())
                ok &= WriteKeyLine(file, "DB_FieldType", column.Type);
            ok &= WriteWideBlock(file, IndexedKey("DB_FieldNameLen", i), column.Name);
        }
        ok &= WriteTableExtras(file, i, table);
    }
    ok &= WriteLinkageExtras(file);
    ok &= WriteKeyLine(file, "LogLimited", 0);
    ok &= WriteKeyLine(file, "LogTimes", GetLogTimes());
    ok &= WriteLogItems(file);
    ok &= WriteTrailer(file);
    // The writer goes on past a failed line; the result says whether every line was written.
    const int schemes = WriteHmiSchemes(file);
    return GetHmiCount() > 0 ? (ok & schemes) : ok;
}

int RegisterDatabaseLinkageKind()
{
    return RegisterLinkageKind({std::string(CDBRpc::kSectionName),
                                [](int /*place*/) {
                                    auto linkage = std::make_unique<CDBRpc>();
                                    linkage->ResetDefaultTable();
                                    return std::unique_ptr<CCRpc>(std::move(linkage));
                                },
                                [](CCRpc& linkage, TextCursor& cursor, std::string_view key, std::string_view value) {
                                    return static_cast<CDBRpc&>(linkage).ReadSettingChecked(cursor, key, value);
                                }});
}
