/*
 * Edits a database linkage's settings on working copies. SetLinkage copies the tablesets, Load
 * fills the fields and rows from them, the edit methods change only this object, and Store writes
 * the result back. Rows refer to tables by name through FindTable, so a table and its rows have to
 * be dropped together. Reads of the data source go through ReadSource, which uses the page's own
 * dsn, uid and pwd, stored or not. Logging and exchange linkages share this path and part in how
 * rows are filled, checked and stored.
 */
#include "ui/pages/db_settings_model.h"

#include <algorithm>

#include "core/text_table.h"
#include "core/time_name.h"
#include "linkages/database/db_ex_rpc.h"
#include "linkages/database/odbc_connection.h"
#include "linkages/database/odbc_data_sources.h"
#include "platform/ui_hooks.h"

namespace {

// Trailing bars are stripped in a loop, so empty names at the end vanish too: "a", "b" gives
// "a|b", and "a", "" gives "a||" and then "a". An empty list gives an empty text.
std::string Join(const std::vector<std::string>& names)
{
    std::string out;
    for (const std::string& name : names)
        out += name + "|";
    while (!out.empty() && out.back() == '|')
        out.pop_back();
    return out;
}

void ShowError(const std::string& text)
{
    platform::Ui().ShowMessage(text, "Error", platform::kMbIconError);
}

} // namespace

DbSettingsModel::DbSettingsModel(TextSource texts) : m_texts(std::move(texts)) {}

DbSettingsModel::~DbSettingsModel() = default;

std::string DbSettingsModel::Text(int id) const
{
    return m_texts ? m_texts(id) : std::string(BuiltInText(id));
}

// Returns 0, the failure value of Validate and AddTable, so that they can show the text and leave
// in one statement.
int DbSettingsModel::Refuse(int id, const char* caption) const
{
    platform::Ui().ShowMessage(Text(id), caption, platform::kMbIconError);
    return 0;
}

bool DbSettingsModel::IsExchange() const
{
    return m_kind == kLinkageDatabaseEx;
}

// The handed-in table names survive when the same linkage is set again, as UpdateFromDatabase
// does, and are dropped for a different one. SetSourceTables therefore has to follow SetLinkage.
void DbSettingsModel::SetLinkage(CDBRpc* linkage)
{
    if (linkage != m_linkage)
        m_sourceTables.reset();
    m_linkage = linkage;
    m_kind = linkage ? linkage->GetKind() : 0;
    m_tables.clear();
    if (!linkage)
        return;
    for (int i = 0; i < linkage->GetTablesetCount(); ++i)
        if (const CTableset* table = linkage->GetTableset(i))
            m_tables.push_back(std::make_unique<CTableset>(*table));
}

void DbSettingsModel::ReadDataSources()
{
    m_dsnNames.clear();
    m_dsnDescriptions.clear();
    EnumOdbcDataSources(m_dsnNames, m_dsnDescriptions);
}

// Matches the exact name. The pointer belongs to m_tables and is good only until that table is
// erased or the copies are made anew.
CTableset* DbSettingsModel::FindTable(const std::string& name) const
{
    for (const auto& table : m_tables)
        if (table->GetTableName() == name)
            return table.get();
    return nullptr;
}

std::vector<std::string> DbSettingsModel::RegisteredTables() const
{
    std::vector<std::string> names;
    for (const auto& table : m_tables)
        names.push_back(table->GetTableName());
    std::sort(names.begin(), names.end());
    return names;
}

std::string DbSettingsModel::ColumnOptions(const std::string& name) const
{
    std::vector<std::string> names;
    if (const CTableset* table = FindTable(name))
        for (const auto& column : table->Columns)
            names.push_back(column.Name);
    return Join(names);
}

std::string DbSettingsModel::TableOptions() const
{
    std::vector<std::string> names;
    for (const auto& table : m_tables)
        names.push_back(table->GetTableName());
    return Join(names);
}

// Decides by column type whether the format is fixed. With keepDetail the row's format stays, as
// needed when filling from stored fields; without it the format is replaced by the default for
// that type.
void DbSettingsModel::ApplyStampRule(DbSettingsRow& row, bool keepDetail) const
{
    const CTableset* table = FindTable(row.table);
    row.detailFixed = table && IsTimestampColumnType(table->GetColumnTypeByName(row.field));
    if (!keepDetail)
        row.detail = row.detailFixed ? kStampFormat : kDefaultFormat;
}

// ---- Fill -----------------------------------------------------------------------------------

void DbSettingsModel::Load()
{
    // Without a linkage the lists end up empty, while dsn, uid, pwd and product keep their values.
    m_rows.clear();
    m_choices.clear();
    if (!m_linkage)
        return;
    dsn = m_linkage->GetDsn();
    uid = m_linkage->GetUid();
    pwd = m_linkage->GetPwd();
    const int type = m_linkage->GetDbType();
    // Turns the linkage's 1 to 3 into an index into kProducts: type 2 becomes 1, "MySQL". Other
    // values become -1, and Store adds the one back.
    product = type >= 1 && type <= 3 ? type - 1 : -1;
    // Rows have to exist before the table names are taken below, because TakeTableNames also
    // removes rows of tables the data source lacks.
    FillRows();
    if (!IsExchange()) {
        for (const auto& table : m_tables)
            if (const CTableset* stored = m_linkage->FindTableset(table->GetTableName())) {
                // The copy dates from SetLinkage, and the linkage may have been given other scan
                // settings since. Store replaces the linkage's tablesets with these copies, so
                // stale values here would overwrite the newer ones.
                table->SetScanTime(stored->GetScanTime());
                table->SetTrgMethod(stored->GetTrgMethod());
            }
        // A data source that cannot be read is said when the page is checked or a button needs
        // it, not on every fill (the hub has said it already when it opened).
        if (m_readsSourceAtLoad)
            LoadTablesFromDatabase(true);
        else if (m_sourceTables && m_sourceTablesDsn == dsn)
            TakeTableNames(*m_sourceTables);
    }
}

// An exchange table gives exactly one row, its query item. A logging table gives one row for each
// of its stored fields, so none if it has no fields.
void DbSettingsModel::FillRows()
{
    m_rows.clear();
    for (const auto& table : m_tables) {
        if (IsExchange()) {
            DbSettingsRow row;
            row.target = table->GetQueryItemFormat();
            row.table = table->GetTableName();
            row.field = table->GetQueryItemField();
            m_rows.push_back(row);
            continue;
        }
        for (const auto& entry : table->Fields) {
            DbSettingsRow row;
            row.stamp = entry.Type != 0;
            row.table = table->GetTableName();
            // A column the table no longer has shows as its first column.
            row.field = table->FindColumnIndex(entry.Column) >= 0 || table->Columns.empty() ? entry.Column
                                                                                           : table->Columns[0].Name;
            row.detail = entry.Format;
            // Keeps the format just read from the field; only detailFixed is worked out anew.
            ApplyStampRule(row, true);
            m_rows.push_back(row);
        }
    }
}

bool DbSettingsModel::ChangeDataSource(const std::string& newDsn)
{
    if (newDsn == dsn)
        return true;
    // The refusal comes before the question, so a name that cannot be used costs the user nothing.
    if (std::string refused = CDBRpc::ConnectSettingRefusal(m_linkage ? m_linkage->GetLinkageName() : std::string(),
                                                            newDsn, {}, {}, false);
        !refused.empty()) {
        ShowError(refused);
        return false;
    }
    // Changing from an empty dsn asks nothing and clears nothing.
    if (!dsn.empty()) {
        const int answer =
            platform::Ui().ShowMessage(Text(kDsnChangeText), "Warning", platform::kMbOkCancel | platform::kMbIconWarning);
        if (answer != platform::kIdOk)
            return false;
        // Everything cleared here belonged to the old data source. The emptied choice list also
        // makes Validate read the new source's tables for a logging linkage.
        uid.clear();
        pwd.clear();
        m_tables.clear();
        m_choices.clear();
        m_rows.clear();
    }
    dsn = newDsn;
    return true;
}

// ---- Schema reads ---------------------------------------------------------------------------

std::optional<CDBRpc::SchemaAnswer> DbSettingsModel::ReadSource(bool listTables, std::vector<std::string> tables) const
{
    CDBRpc::SchemaRequest request;
    if (m_linkage) {
        request = m_linkage->PrepareSchemaRead(true, false);
    } else {
        request.connectionTimeout = kOdbcLoginTimeout;
        request.commandTimeout = kOdbcQueryTimeout;
    }
    // The page's fields replace whatever the linkage prepared, since the user may be trying
    // settings that are not stored yet.
    request.dsn = dsn;
    request.uid = uid;
    request.pwd = pwd;
    request.listTables = listTables;
    request.tables = std::move(tables);
    return CDBRpc::ReadSchemaBehind(m_wait, request);
}

void DbSettingsModel::SayReadFailure(const CDBRpc::SchemaAnswer& answer) const
{
    if (!answer.error.empty())
        ShowError(answer.error);
    else if (!answer.connected)
        Refuse(kOpenFailText);
    else
        Refuse(kBadTableText); // a table the data source knows without columns opens nothing
}

int DbSettingsModel::ReadAllColumns(std::vector<std::vector<CTableset::COLUMNENTRY>>& lists)
{
    std::vector<std::string> names;
    for (const auto& table : m_tables)
        if (!table->GetTableName().empty())
            names.push_back(table->GetTableName());
    // One list for each working table, in the same order, so callers can use one index for both. A
    // table without a name keeps an empty list.
    lists.assign(m_tables.size(), {});
    if (names.empty())
        return 1;
    const std::optional<CDBRpc::SchemaAnswer> answer = ReadSource(false, names);
    if (!answer)
        return -1;
    if (!answer->read) {
        if (!answer->error.empty())
            ShowError(answer->error);
        return 0;
    }
    // The answer covers only the named tables, so it needs its own index. With tables "A", "" and
    // "B", lists[0] takes columns[0] and lists[2] takes columns[1].
    size_t next = 0;
    for (size_t i = 0; i < m_tables.size(); ++i)
        if (!m_tables[i]->GetTableName().empty())
            lists[i] = answer->columns[next++];
    return 1;
}

int DbSettingsModel::AddTable(const std::string& name)
{
    if (name.empty())
        return Refuse(kBadTableText);
    if (FindTable(name))
        return Refuse(kDuplicateTableText);
    // Nothing is registered until the read has succeeded, so a failed or cancelled read leaves
    // tables and rows alone.
    const std::optional<CDBRpc::SchemaAnswer> answer = ReadSource(false, {name});
    if (!answer)
        return 0;
    if (!answer->read) {
        SayReadFailure(*answer);
        return 0;
    }
    // One table was asked for, so the first column list is its own.
    const std::vector<CTableset::COLUMNENTRY>& columns = answer->columns.front();
    auto table = std::make_unique<CTableset>();
    table->SetTableName(name);
    for (const auto& column : columns)
        table->AddColumn(column.Name, column.Type);
    // The table must be in m_tables before the row is made, because ApplyStampRule looks it up
    // there by name to find the column's type.
    m_tables.push_back(std::move(table));
    DbSettingsRow row;
    row.table = name;
    row.field = columns.empty() ? std::string() : columns[0].Name;
    if (IsExchange())
        row.target = kQueryTarget;
    else
        ApplyStampRule(row, false);
    m_rows.push_back(row);
    return 1;
}

bool DbSettingsModel::DeleteTable(const std::string& name)
{
    auto it = std::find_if(m_tables.begin(), m_tables.end(), [&](const auto& t) { return t->GetTableName() == name; });
    if (it == m_tables.end())
        return false;
    std::erase_if(m_rows, [&](const DbSettingsRow& row) { return row.table == name; });
    m_tables.erase(it);
    return true;
}

bool DbSettingsModel::LoadTablesFromDatabase(bool quiet)
{
    // No message here even when not quiet; Validate has already refused an empty dsn with its own
    // text before it calls this.
    if (dsn.empty())
        return false;
    std::optional<CDBRpc::SchemaAnswer> answer = ReadSource(true, {});
    if (!answer)
        return false;
    if (!answer->read) {
        if (!quiet)
            SayReadFailure(*answer);
        return false;
    }
    TakeTableNames(std::move(answer->tableNames));
    return true;
}

// Remembers which dsn the names were read for. Load uses them only while the linkage still has
// that dsn, so one source's list cannot prune the tables of another.
void DbSettingsModel::SetSourceTables(std::vector<std::string> names)
{
    m_sourceTables = std::move(names);
    m_sourceTablesDsn = m_linkage ? m_linkage->GetDsn() : std::string();
}

void DbSettingsModel::TakeTableNames(std::vector<std::string> names)
{
    // A data source that lists no table at all is more likely unreadable than emptied.
    if (names.empty())
        return;
    // The binary search below needs sorted names, and the choice list gets the same order.
    std::sort(names.begin(), names.end());
    m_choices = names;
    auto known = [&](const std::string& name) { return std::binary_search(names.begin(), names.end(), name); };
    // Rows and tables are pruned by the same test, so no row is left pointing at a dropped table.
    // If the source lists "A" and "C" while "A" and "B" are registered, "B" goes with its rows.
    std::erase_if(m_rows, [&](const DbSettingsRow& row) { return !known(row.table); });
    std::erase_if(m_tables, [&](const auto& table) { return !known(table->GetTableName()); });
}

// The new row starts on the first table's first column, with the format that suits its type. It is
// refused while no table is registered, as there would be nothing to point at.
bool DbSettingsModel::AddTimeStamp()
{
    if (IsExchange() || m_tables.empty())
        return false;
    DbSettingsRow row;
    row.table = m_tables.front()->GetTableName();
    row.field = m_tables.front()->Columns.empty() ? std::string() : m_tables.front()->Columns[0].Name;
    ApplyStampRule(row, false);
    m_rows.push_back(row);
    return true;
}

bool DbSettingsModel::DeleteRow(int row)
{
    // An exchange row stands for its whole table, so it cannot be deleted alone; DeleteTable
    // removes both.
    if (IsExchange() || row < 0 || row >= static_cast<int>(m_rows.size()))
        return false;
    m_rows.erase(m_rows.begin() + row);
    return true;
}

void DbSettingsModel::SetRowTable(int index, const std::string& name)
{
    if (index < 0 || index >= static_cast<int>(m_rows.size()))
        return;
    DbSettingsRow& row = m_rows[static_cast<size_t>(index)];
    // A name that is not registered leaves the row unchanged, which keeps rows tied to working
    // tables.
    const CTableset* table = FindTable(name);
    if (!table)
        return;
    row.table = name;
    row.field = table->Columns.empty() ? std::string() : table->Columns[0].Name;
}

void DbSettingsModel::SetRowField(int index, const std::string& field)
{
    if (index < 0 || index >= static_cast<int>(m_rows.size()))
        return;
    DbSettingsRow& row = m_rows[static_cast<size_t>(index)];
    row.field = field;
    // Choosing a column resets the format, even one the user had typed, because the right default
    // depends on the new column's type.
    if (!IsExchange())
        ApplyStampRule(row, false);
}

int DbSettingsModel::ReloadColumnsFromDatabase()
{
    // Read every table first, so a failure leaves every list as it was.
    std::vector<std::vector<CTableset::COLUMNENTRY>> lists;
    if (const int read = ReadAllColumns(lists); read != 1)
        return read;
    for (size_t i = 0; i < m_tables.size(); ++i) {
        // Tables without a name were not read, so their columns are kept rather than cleared.
        if (m_tables[i]->GetTableName().empty())
            continue;
        m_tables[i]->ClearColumns();
        for (const auto& column : lists[i])
            m_tables[i]->AddColumn(column.Name, column.Type);
    }
    return 1;
}

int DbSettingsModel::CheckDatabaseChanges()
{
    std::vector<std::vector<CTableset::COLUMNENTRY>> lists;
    // A cancelled read gives 0 just like a failed one, so Validate stops in both cases.
    if (ReadAllColumns(lists) != 1)
        return 0;
    for (size_t t = 0; t < m_tables.size(); ++t) {
        const auto& table = m_tables[t];
        if (table->GetTableName().empty())
            continue;
        const std::vector<CTableset::COLUMNENTRY>& columns = lists[t];
        // Name by name: joined texts would take "AB","CD" for "A","BCD".
        if (columns.size() != table->Columns.size())
            return 1;
        // The order counts as well as the names: "A", "B" against "B", "A" is a change. Column
        // types are not compared.
        for (size_t i = 0; i < columns.size(); ++i)
            if (columns[i].Name != table->Columns[i].Name)
                return 1;
    }
    return 2;
}

bool DbSettingsModel::UpdateFromDatabase()
{
    if (const int read = ReloadColumnsFromDatabase(); read != 1) {
        // Only a failure is announced; after a cancel (-1) the method leaves without a message.
        if (read == 0)
            platform::Ui().ShowMessage(Text(kOpenFailText), "Warning", platform::kMbIconWarning);
        return false;
    }
    // Store has to run while the linkage still holds its old column lists, since items are matched
    // to the new ones through them. SetLinkage then takes fresh copies of the stored tablesets,
    // and Load rebuilds the rows from those.
    Store();
    SetLinkage(m_linkage);
    Load();
    return true;
}

// ---- Validate and store ---------------------------------------------------------------------

int DbSettingsModel::Validate()
{
    // With no linkage there is nothing to check, so the page passes.
    if (!m_linkage)
        return 1;
    if (dsn.empty())
        return Refuse(kNoDsnText);
    if (std::string refused = CDBRpc::ConnectSettingRefusal(m_linkage->GetLinkageName(), dsn, uid, pwd);
        !refused.empty()) {
        ShowError(refused);
        return 0;
    }
    // A logging page whose fill could not read the data source reads it now, saying why not.
    if (!IsExchange() && m_choices.empty() && !LoadTablesFromDatabase(false))
        return 0;
    // An exchange linkage opened from a file has its tables without the data source's list.
    if (IsExchange() ? m_tables.empty() : m_choices.empty())
        return Refuse(kNoTableText);
    if (IsExchange())
        return 1;
    // OK takes over the new columns before the checks go on; Cancel carries on with the lists the
    // page has.
    switch (CheckDatabaseChanges()) {
    case 0:
        return 0;
    case 1:
        if (platform::Ui().ShowMessage(Text(kChangedText), "Warning", platform::kMbOkCancel | platform::kMbIconWarning) ==
            platform::kIdOk)
            UpdateFromDatabase();
        break;
    default:
        break;
    }
    // Tested apart from the choice list: the source may offer tables while none is registered, and
    // the steps above may have pruned the last one.
    if (m_tables.empty())
        return Refuse(kAddTableText);
    // A name the chosen kind cannot quote is told now, not as the engine's syntax error at the
    // first row. (Which quote a data source of no named kind takes is known only once connected.)
    const int dbType = product >= 0 ? product + 1 : 0;
    // An empty result from QuoteIdentifierAs means the name cannot be quoted for this kind.
    const auto unquotable = [dbType](const std::string& name) { return QuoteIdentifierAs(dbType, "\"", name).empty(); };
    for (const auto& table : m_tables)
        if (unquotable(table->TableName)) {
            ShowError(UnquotableNameText(m_linkage->GetLinkageName(), table->TableName));
            return 0;
        }
    // Column names are tested only on ticked rows, whereas the format and duplicate checks below
    // take in unticked rows too.
    for (const DbSettingsRow& row : m_rows)
        if (row.stamp && unquotable(row.field)) {
            ShowError(UnquotableNameText(m_linkage->GetLinkageName(), row.field));
            return 0;
        }
    for (size_t i = 0; i < m_rows.size(); ++i) {
        const DbSettingsRow& row = m_rows[i];
        if (row.detail.empty() || !IsValidTimePattern(row.detail))
            return Refuse(kFormatText);
        // Compares each row with all others, so one column may appear once per table: "T1"/"A"
        // with "T1"/"B" passes, a second "T1"/"A" is refused.
        for (size_t j = 0; j < m_rows.size(); ++j)
            if (j != i && m_rows[j].table == row.table && m_rows[j].field == row.field)
                return Refuse(kDuplicateStampText);
    }
    return 1;
}

void DbSettingsModel::Store()
{
    if (!m_linkage)
        return;
    StoreMark mark(*m_linkage);
    m_linkage->SetDsn(dsn);
    m_linkage->SetUid(uid);
    m_linkage->SetPwd(pwd);
    m_linkage->SetDbType(product >= 0 ? product + 1 : 0);
    if (IsExchange())
        StoreExchange();
    else
        StoreLogging();
    mark.Mark();
}

void DbSettingsModel::StoreLogging()
{
    // The fields are rebuilt from the rows, so a row deleted on the page disappears from its table
    // here.
    for (auto& table : m_tables)
        table->Fields.clear();
    for (const DbSettingsRow& row : m_rows)
        if (CTableset* table = FindTable(row.table))
            table->AddField(row.field, row.detail, row.stamp ? 1 : 0);

    // Each item follows its column by name into the new column list; an item whose table or
    // column is gone goes, as the conditions of a gone table do.
    std::vector<CCRpc::CellPosition> removals;
    for (CCRpc::CellPosition position = m_linkage->GetLogMemHeadPosition(); position;) {
        // GetNextLogMem moves position on, so the item's own place is kept for a later removal.
        const CCRpc::CellPosition at = position;
        MEMCELL* item = m_linkage->GetNextLogMem(position);
        // The linkage's tableset still has the old columns and the working one the new. This walk
        // must come before RemoveAllTablesets, or the old names would be lost.
        const CTableset* current = m_linkage->FindTableset(item->TableName);
        const CTableset* working = FindTable(item->TableName);
        // A table whose columns have not been read yet: its items keep their places.
        if (current && working && current->GetColumnCount() == 0)
            continue;
        // Goes from old index to name to new index. With old columns "A", "B", "C" and new ones
        // "B", "C", an item at 2 is "C" and moves to 1; an item at 0 is "A", finds no column and
        // is removed.
        const std::string* column = current ? current->GetColumnNameAt(item->TargetIndex) : nullptr;
        const int index = column && working ? working->FindColumnIndex(*column) : -1;
        if (index < 0)
            removals.push_back(at);
        else
            item->TargetIndex = index;
    }
    // Removal waits until the walk is over, so the list does not change under the position being
    // followed.
    for (CCRpc::CellPosition position : removals)
        m_linkage->RemoveLogMemAt(position, true);

    m_linkage->RemoveAllTablesets();
    // The linkage gets copies, so the page can go on editing its own tables after a store.
    for (const auto& table : m_tables)
        m_linkage->AddTableset(std::make_unique<CTableset>(*table));

    removals.clear();
    for (CCRpc::CellPosition position = m_linkage->GetLogCondHeadPosition(); position;) {
        const CCRpc::CellPosition at = position;
        if (!FindTable(m_linkage->GetNextLogCond(position)->TableName))
            removals.push_back(at);
    }
    for (CCRpc::CellPosition position : removals)
        m_linkage->RemoveLogCondAt(position, true);
}

void DbSettingsModel::StoreExchange()
{
    // Old query items are cleared first, so a table left without a row ends up with none.
    for (auto& table : m_tables)
        table->ClearQueryItem();
    for (const DbSettingsRow& row : m_rows)
        if (CTableset* table = FindTable(row.table))
            table->SetQueryItem(row.target, row.field);
    m_linkage->RemoveAllTablesets();
    for (const auto& table : m_tables)
        m_linkage->AddTableset(std::make_unique<CTableset>(*table));

    // The result and field rows of a table gone go with it; the common rows stay.
    auto* exchange = dynamic_cast<CDBExRpc*>(m_linkage);
    // The tablesets are stored by now; only the address rows need the exchange type.
    if (!exchange)
        return;
    // The rows to keep are copied out before the linkage's list is emptied, then added again in
    // their old order. A kAddrKey row stays whatever its table name; others need a registered
    // table.
    std::vector<ADDRDATA> kept;
    for (int i = 0; i < exchange->GetAddrDataCount(); ++i) {
        const ADDRDATA* row = exchange->GetAddrData(i);
        if (row->Type == kAddrKey || FindTable(row->TableName))
            kept.push_back(*row);
    }
    exchange->RemoveAllAddrData();
    for (const ADDRDATA& row : kept)
        exchange->AddAddrData(row);
}
