// CADORecordset: the rows of a query, a table, a stored procedure or a catalog schema, read
// from the data source when opened (whole, or within the bounds set) and walked in memory.
// Errors of the data source, and reads of a field that is not there, throw CADOException.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "linkages/database/ado_exception.h"
#include "linkages/database/ado_field.h"
#include "linkages/database/ado_statement.h"

class CADODatabase;
class OdbcConnection;
struct OdbcDiagnostic;

// Catalog schemas that OpenSchema knows.
inline constexpr int kAdoSchemaColumns = 4;
inline constexpr int kAdoSchemaTables = 20;

class CADORecordset {
public:
    enum OpenMode : int { ModeAnyText = 0, ModeQueryText = 1, ModeTableName = 2, ModeStoredProcedure = 3 };

    explicit CADORecordset(CADODatabase& database);
    CADORecordset(const CADORecordset&) = delete;
    CADORecordset& operator=(const CADORecordset&) = delete;
    virtual ~CADORecordset();

    // Opens the source by the mode: a statement (0, 1), every row of a table (2), a stored
    // procedure (3). An empty source reopens the last one. TRUE when rows are open; FALSE for
    // another mode or a statement that gives no rows; throws on an error of the data source.
    int Open(std::string_view source, int mode);
    int OpenOnConnection(const std::shared_ptr<OdbcConnection>& connection, std::string_view source, int mode);
    // Opens the rows of a query whose values are bound to its "?" markers. TRUE when rows are
    // open, FALSE for a statement that gives none; throws on an error of the data source.
    int OpenWithParameters(const CADOStatement& statement);
    // A catalog schema (kAdoSchemaTables, kAdoSchemaColumns) without restrictions. TRUE; throws
    // for another schema or an error.
    int OpenSchema(int schema, std::string_view schemaId = {});
    // The columns of one table, one row per column in the table's order ("COLUMN_NAME",
    // "DATA_TYPE", ...). The name is matched exactly, not as a pattern. TRUE when the table has
    // columns, FALSE when the data source knows none.
    int OpenColumnSchema(std::string_view tableName);

    bool IsConnectionOpen() const;
    bool IsOpen() const;
    void Close();
    void CancelUpdate() { m_editState = 0; }

    bool IsEof() const { return !m_open || m_current >= m_rows.size(); }
    void MoveFirst() { m_current = 0; }
    void MoveNext();
    void MoveLast() { m_current = m_rows.empty() ? 0 : m_rows.size() - 1; }
    // Moves by that many records from the current one, stopping at the first and past the last.
    void Move(long records);
    int GetRecordCount();
    // Reads at most that many records at the next open (0: all); HasMoreRecords then tells
    // whether the source had more than were read.
    void SetMaxRecords(int count) { m_maxRecords = count > 0 ? count : 0; }
    bool HasMoreRecords() const { return m_moreRecords; }
    int GetFieldCount() const { return static_cast<int>(m_columns.size()); }

    // Bounds of the reads of the next opens, for a reader that shows rows rather than uses them
    // (0: none): each text or binary value keeps at most `valueBytes` of its bytes (the rest is
    // left unread and the value marked cut); the rows stop, as past SetMaxRecords, before the
    // one that would take the values held past `budgetBytes`; and once `*stop` is set the read
    // throws between two values or pieces of one. The driver is never asked to cancel a read.
    // `driverRows`: the rows the driver holds at a time while it hands them over, beside the
    // values held here; each counts as the longest row read so far against the budget.
    struct ReadBounds {
        size_t valueBytes = 0;
        size_t budgetBytes = 0;
        const std::atomic<bool>* stop = nullptr;
        size_t driverRows = 0;
    };
    void SetReadBounds(const ReadBounds& bounds) { m_bounds = bounds; }
    // Whether the last open stopped at the budget (HasMoreRecords is then true too).
    bool StoppedAtBudget() const { return m_cutAtBudget; }

    // The field of the current record by name (letter case ignored) or by index.
    int GetFieldIntValue(std::string_view fieldName, int& value);
    int GetFieldText(std::string_view fieldName, std::string& text, std::string dateFormat = {});
    int GetFieldTextAt(int16_t index, std::string& text, std::string dateFormat = {});
    int GetFieldInfoAt(int16_t index, CADOFieldInfo& info);
    // The field of the current record as text, a text value moved out of the record (which
    // then holds none), and whether the read cut it.
    int TakeFieldTextAt(int16_t index, std::string& text, bool& cut);
    // A result column as the data source describes it: its whole name ("" when too long to be
    // read whole), its SQL type, the data source's own name of its type ("" when not given) and
    // its size (characters of a text, bytes of a binary value, digits of a number).
    struct ColumnDescription {
        std::string name;
        short sqlType = 0;
        std::string typeName;
        long size = 0;
    };
    ColumnDescription DescribeColumnAt(int index) const;

    std::string GetQuery() const { return m_query; }
    const std::string& GetLastErrorText() const { return m_lastErrorText; }
    uint32_t GetLastError() const { return m_lastError; }

private:
    struct Column {
        std::string name;
        short sqlType = 0;
        long size = 0;
        bool nameWhole = true;
        std::string typeName;
    };
    using Row = std::vector<CADOValue>;

    // Reads every row of a statement's result into the recordset and frees the statement.
    void ReadResult(void* statement);
    const CADOValue& FieldByName(std::string_view name);
    const CADOValue& FieldAt(int index);
    [[noreturn]] void ThrowComError(OdbcDiagnostic diagnostic);
    [[noreturn]] void ThrowCode(uint32_t code);
    // A statement handle on the connection; throws when none can be had.
    void* NewStatement();

    std::shared_ptr<OdbcConnection> m_connection;
    std::vector<Column> m_columns;
    std::vector<Row> m_rows;
    size_t m_current = 0;
    bool m_open = false;
    int m_maxRecords = 0;
    bool m_moreRecords = false;
    ReadBounds m_bounds;
    bool m_cutAtBudget = false;
    int m_editState = 0;
    std::string m_query;
    std::string m_lastErrorText;
    uint32_t m_lastError = 0;
};
