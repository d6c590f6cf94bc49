// CDBRpc: the tables' column lists read from the data source over a connection of their own.
#include "linkages/database/db_rpc.h"
#include "platform/ui_hooks.h"

int CDBRpc::LoadTableColumns()
{
    return ReadTableColumns(false);
}

int CDBRpc::ReloadTableColumns()
{
    return ReadTableColumns(true);
}

int CDBRpc::ReadTableColumns(bool reload)
{
    auto showError = [](const CADOException& e) {
        platform::Ui().ShowMessage(e.GetErrorMessage(), "Error", platform::kMbIconError);
    };
    CADODatabase database;
    for (auto& owned : m_tables) {
        CTableset& table = *owned;
        if (!reload && table.GetColumnCount() > 0)
            continue;
        if (!database.IsOpen()) {
            try {
                if (!database.Open("DSN=" + m_dsn, m_uid, m_pwd))
                    return 0;
            } catch (const CADOException& e) {
                showError(e);
                return 0;
            }
        }
        if (table.TableName.empty())
            continue;
        CADORecordset schema(database);
        try {
            if (schema.OpenColumnSchema(table.TableName) != 1) {
                database.Close();
                return 0;
            }
            // The rows are read from memory, but a field that is not there still throws: that
            // is reported like a schema that cannot be opened, and the table keeps its list.
            std::vector<CTableset::COLUMNENTRY> columns;
            for (; !schema.IsEof(); schema.MoveNext()) {
                CTableset::COLUMNENTRY column;
                schema.GetFieldText("COLUMN_NAME", column.Name);
                schema.GetFieldIntValue("DATA_TYPE", column.Type);
                columns.push_back(std::move(column));
            }
            if (reload)
                table.ClearColumns();
            for (auto& column : columns)
                table.AddColumn(column.Name, column.Type);
        } catch (const CADOException& e) {
            database.Close();
            showError(e);
            return 0;
        }
    }
    return 1;
}
