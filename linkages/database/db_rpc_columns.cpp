// CDBRpc: the tables' column lists read from the data source over a connection of their own.
#include "linkages/database/db_rpc.h"
#include "platform/call_watchdog.h"
#include "platform/ui_hooks.h"

#include <atomic>

namespace {

// The read of the schema behind the wait; the data source's error in a box.
int ReadColumnsNow(CDBRpc& linkage, bool reload, const CDBRpc::WorkerWait& wait)
{
    const CDBRpc::SchemaRequest request = linkage.PrepareSchemaRead(reload, false);
    if (request.tables.empty())
        return 1;
    const std::optional<CDBRpc::SchemaAnswer> read = CDBRpc::ReadSchemaBehind(wait, request);
    if (!read)
        return -1;
    const CDBRpc::SchemaAnswer& answer = *read;
    if (!answer.error.empty())
        platform::Ui().ShowMessage(answer.error, "Error", platform::kMbIconError);
    linkage.ApplySchemaRead(request, answer);
    return answer.read ? 1 : 0;
}

} // namespace

int CDBRpc::LoadTableColumns(const WorkerWait& wait)
{
    return ReadColumnsNow(*this, false, wait);
}

int CDBRpc::ReloadTableColumns(const WorkerWait& wait)
{
    return ReadColumnsNow(*this, true, wait);
}

std::optional<CDBRpc::SchemaAnswer> CDBRpc::ReadSchemaBehind(const WorkerWait& wait, const SchemaRequest& request)
{
    if (!wait)
        return ReadSchema(request);
    SchemaAnswer answer;
    std::atomic<int> worker{0};
    const bool finished = wait(
        "Reading the tables of the data source " + request.dsn + " ...",
        [&] {
            worker = platform::CurrentThreadId();
            answer = ReadSchema(request);
        },
        [&worker] {
            if (const int id = worker.load())
                platform::ShutDownSocketsWaitedOn(id);
        });
    if (!finished)
        return std::nullopt;
    return answer;
}

CDBRpc::SchemaRequest CDBRpc::PrepareSchemaRead(bool reload, bool listTables) const
{
    SchemaRequest request;
    request.dsn = m_dsn;
    request.uid = m_uid;
    request.pwd = m_pwd;
    request.connectionTimeout = m_database.GetConnectionTimeout();
    request.commandTimeout = m_database.GetCommandTimeout();
    request.listTables = listTables;
    request.reload = reload;
    for (const auto& table : m_tables)
        if (!table->TableName.empty() && (reload || table->GetColumnCount() == 0))
            request.tables.push_back(table->TableName);
    return request;
}

CDBRpc::SchemaAnswer CDBRpc::ReadSchema(const SchemaRequest& request)
{
    SchemaAnswer answer;
    CADODatabase database;
    database.SetConnectionTimeout(request.connectionTimeout);
    database.SetCommandTimeout(request.commandTimeout);
    try {
        if (!database.OpenDataSource(request.dsn, request.uid, request.pwd)) {
            answer.reason = "the data source did not connect";
            return answer;
        }
    } catch (const CADOException& e) {
        answer.error = e.GetErrorMessage();
        answer.reason = DescribeConnectFailure(e);
        return answer;
    }
    answer.connected = true;
    try {
        if (request.listTables)
            answer.tableNames = ReadTableNames(database);
        for (const std::string& name : request.tables) {
            // A field that is not there throws: that is reported like a schema that cannot be
            // opened.
            if (!ReadColumns(database, name, answer.columns.emplace_back())) {
                answer.reason = "the data source has no table " + name;
                answer.columns.clear();
                return answer;
            }
        }
    } catch (const CADOException& e) {
        answer.error = e.GetErrorMessage();
        answer.reason = DescribeConnectFailure(e);
        answer.columns.clear();
        return answer;
    }
    answer.read = true;
    return answer;
}

std::vector<std::string> CDBRpc::ReadTableNames(CADODatabase& database)
{
    std::vector<std::string> names;
    CADORecordset schema(database);
    schema.OpenSchema(kAdoSchemaTables);
    for (; !schema.IsEof(); schema.MoveNext())
        schema.GetFieldText("TABLE_NAME", names.emplace_back());
    return names;
}

bool CDBRpc::ReadColumns(CADODatabase& database, const std::string& table, std::vector<CTableset::COLUMNENTRY>& columns)
{
    CADORecordset schema(database);
    if (schema.OpenColumnSchema(table) != 1)
        return false;
    // The rows are read from memory.
    for (; !schema.IsEof(); schema.MoveNext()) {
        CTableset::COLUMNENTRY& column = columns.emplace_back();
        schema.GetFieldText("COLUMN_NAME", column.Name);
        schema.GetFieldIntValue("DATA_TYPE", column.Type);
    }
    return true;
}

void CDBRpc::ApplySchemaRead(const SchemaRequest& request, const SchemaAnswer& answer)
{
    // A failed read changes no table: every list stays as it was; nor does one of a data source
    // the linkage no longer uses.
    if (!answer.read || answer.columns.size() != request.tables.size() || request.dsn != m_dsn)
        return;
    for (size_t i = 0; i < request.tables.size(); ++i) {
        // The tables may have changed meanwhile: only one still of that name, and still without
        // columns unless the lists are replaced, takes what was read.
        CTableset* table = FindTableset(request.tables[i]);
        if (!table || (!request.reload && table->GetColumnCount() > 0))
            continue;
        table->ClearColumns();
        for (const auto& column : answer.columns[i])
            table->AddColumn(column.Name, column.Type);
    }
}
