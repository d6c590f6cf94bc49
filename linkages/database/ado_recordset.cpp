/*
 * Runs a query or a catalog call on a shared ODBC connection and reads its rows into memory, where
 * fields are then looked up without asking the driver again. The opening calls close first, get a
 * statement handle from NewStatement, execute under a time-out watch and pass the handle to
 * ReadResult, which fetches row by row and value by value. The handle is freed when the opening
 * call ends, so moves and field reads work on m_rows and m_current alone. Errors go through
 * ThrowComError, which records them before it throws.
 */
#include "linkages/database/ado_recordset.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <utility>

#include "core/text_helpers.h"
#include "linkages/database/ado_database.h"
#include "linkages/database/odbc_connection.h"
#include "platform/text_encoding.h"

namespace {

// Frees a statement handle on every way out.
struct StatementGuard {
    SQLHSTMT handle = SQL_NULL_HSTMT;
    ~StatementGuard()
    {
        if (handle != SQL_NULL_HSTMT)
            SQLFreeHandle(SQL_HANDLE_STMT, handle);
    }
};

// Offers a statement to CancelRunning for a scope; declared after the handle's guard, so the
// offer ends before the handle is freed.
struct RunningStatement {
    OdbcConnection& connection;
    RunningStatement(OdbcConnection& c, SQLHSTMT handle) : connection(c) { connection.SetRunning(handle); }
    ~RunningStatement() { connection.SetRunning(SQL_NULL_HSTMT); }
    RunningStatement(const RunningStatement&) = delete;
    RunningStatement& operator=(const RunningStatement&) = delete;
};

bool SameNameIgnoringCase(std::string_view a, std::string_view b)
{
    return EqualsAsciiNoCase(a, b);
}

std::string_view TrimLeadingSpace(std::string_view text)
{
    while (!text.empty() && IsAsciiSpace(text.front()))
        text.remove_prefix(1);
    return text;
}

// What a read of one value may take, and whether it is to stop.
struct ValueBounds {
    size_t bytes = 0; // kept of a text or binary value; 0: all
    // May be null, which means no stopping. It is looked at between driver calls, so it does not
    // interrupt a call under way.
    const std::atomic<bool>* stop = nullptr;
    bool Stopping() const { return stop && stop->load(); }
};

enum class ReadOutcome { kRead, kFailed, kStopped };

// Reads a text column in pieces: a first one of 4 KB, then each as large as the driver says is
// left (else twice the last), so a value's time grows with its size, not with its square. `wide`
// reads UTF-16 and converts it. A value longer than the bound keeps its first bytes and is marked
// cut; the rest is left unread.
ReadOutcome ReadText(SQLHSTMT statement, SQLUSMALLINT column, bool wide, CADOValue& value, const ValueBounds& bounds)
{
    constexpr size_t kFirstPiece = 4096;
    const SQLSMALLINT target = wide ? SQL_C_WCHAR : SQL_C_CHAR;
    const size_t unit = wide ? sizeof(SQLWCHAR) : 1; // a character unit, and the terminator's size
    // Rounded down to whole units but never below one: for 2-byte units a bound of 7 keeps 6 bytes
    // and a bound of 1 keeps 2.
    const size_t cap = bounds.bytes > 0 ? std::max(bounds.bytes / unit * unit, unit) : SIZE_MAX;
    char first[kFirstPiece + sizeof(SQLWCHAR)];
    std::string bytes;
    size_t piece = std::min(kFirstPiece, cap);
    bool cut = false;
    for (;;) {
        if (bounds.Stopping())
            return ReadOutcome::kStopped;
        // The first piece goes to the stack, so a short value's text takes only its own length.
        const size_t offset = bytes.size();
        // Grown before its address is taken, since a resize may move the buffer. The extra unit
        // holds the terminator the driver writes, and the resize after the read drops it again.
        if (offset > 0)
            bytes.resize(offset + piece + unit);
        char* into = offset > 0 ? bytes.data() + offset : first;
        SQLLEN indicator = 0;
        const SQLRETURN result =
            SQLGetData(statement, column, target, into, static_cast<SQLLEN>(piece + unit), &indicator);
        // Nothing was left after the last piece, so the bytes gathered so far are the whole value.
        if (result == SQL_NO_DATA) {
            bytes.resize(offset);
            break;
        }
        if (!OdbcSucceeded(result))
            return ReadOutcome::kFailed;
        // Must come before the length is worked out: the NULL mark is a negative number and would
        // otherwise pass for an empty text.
        if (indicator == SQL_NULL_DATA) {
            value.type = kVtNull;
            return ReadOutcome::kRead;
        }
        // The indicator tells what was left before this call, not what was written. For a value of
        // 10000 bytes the first call reports 10000 and writes 4096, so 5904 are left for the
        // second, which reports 5904 and ends the loop.
        const bool truncated = indicator == SQL_NO_TOTAL || indicator > static_cast<SQLLEN>(piece);
        const size_t got = truncated ? piece : static_cast<size_t>(std::max<SQLLEN>(indicator, 0));
        if (offset > 0)
            bytes.resize(offset + got);
        else
            bytes.assign(first, got);
        if (result == SQL_SUCCESS || !truncated)
            break;
        // Reached only when the driver holds more than was read, so a value exactly as long as the
        // bound is not marked cut.
        if (bytes.size() >= cap) {
            cut = true;
            break;
        }
        const size_t left = indicator == SQL_NO_TOTAL ? piece * 2 : static_cast<size_t>(indicator) - got;
        // The next piece never passes the bound: with a bound of 5000 and 4096 bytes read, 5904
        // left become a piece of 904. It stays a whole number of units, so no UTF-16 unit is split
        // between two pieces.
        piece = std::max(std::min(left, cap - bytes.size()) / unit * unit, unit);
    }
    value.type = kVtBstr;
    value.cut = cut;
    if (wide) {
        std::u16string units(bytes.size() / 2, u'\0');
        // Units are put together low byte first: the bytes 0x41 0x00 give 'A'.
        for (size_t i = 0; i < units.size(); ++i)
            units[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                             (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
        // A cut never leaves half a pair.
        if (cut && !units.empty() && units.back() >= 0xD800 && units.back() < 0xDC00)
            units.pop_back();
        value.text = platform::Utf16ToUtf8(units);
    } else {
        // ReadResult counts a text's capacity against its memory budget, so room left over from
        // the pieces is given back first.
        bytes.shrink_to_fit();
        value.text = std::move(bytes);
    }
    return ReadOutcome::kRead;
}

// Reads one value by the column's SQL type into the variant type its callers know.
ReadOutcome ReadValue(SQLHSTMT statement, SQLUSMALLINT column, short sqlType, CADOValue& value,
                      const ValueBounds& bounds)
{
    if (bounds.Stopping())
        return ReadOutcome::kStopped;
    constexpr ReadOutcome kFailed = ReadOutcome::kFailed, kRead = ReadOutcome::kRead;
    SQLLEN indicator = 0;
    switch (sqlType) {
    case SQL_BIT:
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT: {
        // Fetched as 64 bits whatever the declared type, and the variant type is then widened to
        // fit the number: 40000 in a SMALLINT column becomes kVtI4, and 3000000000 in an INTEGER
        // column becomes kVtI8.
        SQLBIGINT number = 0;
        if (!OdbcSucceeded(SQLGetData(statement, column, SQL_C_SBIGINT, &number, sizeof number, &indicator)))
            return kFailed;
        if (indicator == SQL_NULL_DATA) {
            value.type = kVtNull;
            return kRead;
        }
        value.integer = number;
        if (sqlType == SQL_BIT) {
            value.type = kVtBool;
            // Any nonzero bit is stored as -1, the one value ValueToText shows as 'T'.
            value.integer = number ? -1 : 0;
        } else if (sqlType == SQL_BIGINT || number < INT_MIN || number > INT_MAX) {
            value.type = kVtI8;
        } else {
            value.type = sqlType == SQL_INTEGER ? kVtI4 : kVtI2;
            if (value.type == kVtI2 && (number < SHRT_MIN || number > SHRT_MAX))
                value.type = kVtI4;
        }
        return kRead;
    }
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE: {
        double number = 0;
        if (!OdbcSucceeded(SQLGetData(statement, column, SQL_C_DOUBLE, &number, sizeof number, &indicator)))
            return kFailed;
        value.type = indicator == SQL_NULL_DATA ? kVtNull : sqlType == SQL_REAL ? kVtR4 : kVtR8;
        value.real = number;
        return kRead;
    }
    // The byte bound is passed as 0 here, because the first digits of a number alone would read as
    // another number. The stop flag still counts.
    case SQL_NUMERIC:
    case SQL_DECIMAL:
        // Read as the data source's own digits, so no value loses precision or digits.
        if (const ReadOutcome read = ReadText(statement, column, false, value, {0, bounds.stop}); read != kRead)
            return read;
        if (value.type == kVtBstr)
            value.type = kVtDecimal;
        return kRead;
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
    case SQL_TYPE_TIMESTAMP:
    case SQL_DATE:
    case SQL_TIME:
    case SQL_TIMESTAMP: {
        SQL_TIMESTAMP_STRUCT stamp{};
        const SQLRETURN result = SQLGetData(statement, column, SQL_C_TYPE_TIMESTAMP, &stamp, sizeof stamp, &indicator);
        value.type = kVtDate;
        if (OdbcSucceeded(result) && indicator == SQL_NULL_DATA) {
            value.type = kVtNull;
        } else if (OdbcSucceeded(result)) {
            value.date = {stamp.year, stamp.month, stamp.day, stamp.hour, stamp.minute, stamp.second, true};
        }
        // A stored text that is no date reads as an invalid date, not as an error.
        return kRead;
    }
    // Asked for as characters, for which ODBC gives two hexadecimal digits a byte; the bound
    // counts those digits, so 100 keeps the first 50 bytes.
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY: {
        if (const ReadOutcome read = ReadText(statement, column, false, value, bounds); read != kRead)
            return read;
        if (value.type == kVtBstr)
            value.type = kVtBinary;
        return kRead;
    }
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
        return ReadText(statement, column, true, value, bounds);
    // A type not listed above is read in the character form its driver gives.
    default:
        return ReadText(statement, column, false, value, bounds);
    }
}

} // namespace

// Shares the connection and keeps no reference to the database, so the connection object lives on
// for this recordset even when the database object is gone.
CADORecordset::CADORecordset(CADODatabase& database) : m_connection(database.GetActiveConnection()) {}

CADORecordset::~CADORecordset()
{
    Close();
}

int CADORecordset::Open(std::string_view source, int mode)
{
    return OpenOnConnection(m_connection, source, mode);
}

// Returns 1 with the rows read, and 0 with the recordset closed for an unknown mode or a statement
// that gives no rows. An empty source runs the query kept from before.
int CADORecordset::OpenOnConnection(const std::shared_ptr<OdbcConnection>& connection, std::string_view source,
                                    int mode)
{
    Close();
    if (!source.empty())
        m_query = source;
    // A connection already held wins; the one passed in serves only a recordset that has none.
    if (!m_connection)
        m_connection = connection;
    m_query = std::string(TrimLeadingSpace(m_query));
    std::string text;
    switch (mode) {
    case ModeAnyText:
    case ModeQueryText:
        text = m_query;
        break;
    case ModeTableName:
        text = "SELECT * FROM " + m_query;
        break;
    case ModeStoredProcedure:
        text = "{call " + m_query + "}";
        break;
    default:
        return 0;
    }
    // NewStatement throws when the connection is null or closed, so it has to come before the
    // lines that dereference m_connection.
    StatementGuard statement{static_cast<SQLHSTMT>(NewStatement())};
    // Lives until the return, so reading the rows falls under this watch as well;
    // OpenWithParameters ends its watch after the execute.
    OdbcConnection::Watch watch(*m_connection, OdbcConnection::WaitKind::kQuery);
    SQLRETURN result;
    {
        // Only the execute may be cancelled: a driver's cancel frees the rows a read still reads.
        RunningStatement running(*m_connection, statement.handle);
        result = SQLExecDirect(statement.handle, reinterpret_cast<SQLCHAR*>(text.data()),
                               static_cast<SQLINTEGER>(text.size()));
    }
    // What ODBC gives for an UPDATE or DELETE that touched no row: not an error, but nothing to
    // open either.
    if (result == SQL_NO_DATA)
        return 0;
    if (!OdbcSucceeded(result))
        ThrowComError(m_connection->Diagnose(SQL_HANDLE_STMT, statement.handle, kAdoErrorFailed));
    SQLSMALLINT columns = 0;
    SQLNumResultCols(statement.handle, &columns);
    if (columns <= 0)
        return 0; // a statement that gives no rows leaves the recordset closed
    ReadResult(statement.handle);
    return IsOpen() ? 1 : 0;
}

// Prepares the text and then binds the values and executes, with the same return values as
// OpenOnConnection. The text is run as it stands, without a mode.
int CADORecordset::OpenWithParameters(const CADOStatement& statement)
{
    Close();
    m_query = std::string(TrimLeadingSpace(statement.sql));
    StatementGuard handle{static_cast<SQLHSTMT>(NewStatement())};
    OdbcDiagnostic diagnostic;
    SQLRETURN result;
    {
        OdbcConnection::Watch watch(*m_connection, OdbcConnection::WaitKind::kQuery);
        result = PrepareStatement(handle.handle, m_query, diagnostic);
        if (OdbcSucceeded(result))
            result = BindAndExecute(handle.handle, statement, diagnostic);
    }
    if (result == SQL_NO_DATA)
        return 0;
    if (!OdbcSucceeded(result)) {
        // The two helpers hand the error back in `diagnostic`, so it is not read from the handle
        // again; the connection is told of it before the throw.
        m_connection->NoteTimeout(diagnostic);
        ThrowComError(std::move(diagnostic));
    }
    SQLSMALLINT columns = 0;
    SQLNumResultCols(handle.handle, &columns);
    if (columns <= 0)
        return 0;
    ReadResult(handle.handle);
    return IsOpen() ? 1 : 0;
}

// Lists the tables or the columns of the whole catalog, with no filter. Another schema number, or
// any schemaId, throws as not implemented, and the recordset is closed by then.
int CADORecordset::OpenSchema(int schema, std::string_view schemaId)
{
    Close();
    if (!schemaId.empty() || (schema != kAdoSchemaTables && schema != kAdoSchemaColumns))
        ThrowCode(kAdoErrorNotImplemented);
    StatementGuard statement{static_cast<SQLHSTMT>(NewStatement())};
    OdbcConnection::Watch watch(*m_connection, OdbcConnection::WaitKind::kQuery);
    const SQLRETURN result = schema == kAdoSchemaTables
                                 ? SQLTables(statement.handle, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0)
                                 : SQLColumns(statement.handle, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0);
    if (!OdbcSucceeded(result))
        ThrowComError(m_connection->Diagnose(SQL_HANDLE_STMT, statement.handle, kAdoErrorFailed));
    ReadResult(statement.handle);
    // Gives 1 for an empty catalog too, unlike OpenColumnSchema, which gives 0 when no row is
    // left.
    return 1;
}

int CADORecordset::OpenColumnSchema(std::string_view tableName)
{
    Close();
    // Kept as the query so that an error's text names the table.
    m_query = tableName;
    StatementGuard statement{static_cast<SQLHSTMT>(NewStatement())};
    OdbcConnection::Watch watch(*m_connection, OdbcConnection::WaitKind::kQuery);
    // The catalog takes a LIKE pattern: '_' and '%' of the name are escaped, and the rows are
    // then filtered by the exact name, so "Log_1" never reads the columns of "LogX1".
    const std::string escape = m_connection->GetInfoText(SQL_SEARCH_PATTERN_ESCAPE);
    std::string pattern;
    for (char c : tableName) {
        // With '\' as the escape, "Log_1" is sent as "Log\_1", and a '\' in the name is doubled. A
        // driver without an escape gets the name as it is, and the filter below alone removes the
        // other tables.
        if (!escape.empty() && (c == '_' || c == '%' || escape.find(c) != std::string::npos))
            pattern += escape;
        pattern += c;
    }
    const SQLRETURN result =
        SQLColumns(statement.handle, nullptr, 0, nullptr, 0, reinterpret_cast<SQLCHAR*>(pattern.data()),
                   static_cast<SQLSMALLINT>(pattern.size()), nullptr, 0);
    if (!OdbcSucceeded(result))
        ThrowComError(m_connection->Diagnose(SQL_HANDLE_STMT, statement.handle, kAdoErrorFailed));
    ReadResult(statement.handle);
    // Columns 1 to 3 are TABLE_CAT, TABLE_SCHEM and TABLE_NAME. Only the first schema that has
    // the table counts, so a name in two schemas does not give the columns twice.
    std::string catalog, schema;
    bool first = true;
    std::vector<Row> kept;
    for (Row& row : m_rows) {
        // The size test guards the indexes used below. The name must match in case as well.
        if (row.size() < 4 || row[2].text != tableName)
            continue;
        if (first) {
            catalog = row[0].text;
            schema = row[1].text;
            first = false;
        } else if (row[0].text != catalog || row[1].text != schema) {
            continue;
        }
        kept.push_back(std::move(row));
    }
    // The kept rows were moved out of the old list, which now holds emptied rows among the
    // rejected ones, so it is replaced as a whole.
    m_rows = std::move(kept);
    m_current = 0;
    return GetRecordCount() != 0 ? 1 : 0;
}

bool CADORecordset::IsConnectionOpen() const
{
    return m_connection && m_connection->IsConnected();
}

// Losing the connection closes the recordset for its readers, even though the rows are still in
// memory.
bool CADORecordset::IsOpen() const
{
    return m_open && IsConnectionOpen();
}

// Drops the result but keeps the connection and the query, so Open with an empty source can run it
// again. A pending edit is cancelled first, while its columns and rows still exist.
void CADORecordset::Close()
{
    if (m_editState != 0)
        CancelUpdate();
    m_open = false;
    m_moreRecords = false;
    m_columns.clear();
    m_rows.clear();
    m_current = 0;
}

// Stops one past the last row, where there is no current record.
void CADORecordset::MoveNext()
{
    if (m_current < m_rows.size())
        ++m_current;
}

void CADORecordset::Move(long records)
{
    // Worked out in signed 64 bits, so a step back past the start cannot wrap. With 10 rows and
    // the position at 3, Move(-5) goes to 0 and Move(20) to 10, just past the last row.
    const long long target = static_cast<long long>(m_current) + records;
    m_current = static_cast<size_t>(std::clamp<long long>(target, 0, static_cast<long long>(m_rows.size())));
}

// Counts the rows held, which a record limit or the memory budget may have kept below what the
// query would give.
int CADORecordset::GetRecordCount()
{
    return static_cast<int>(std::min<size_t>(m_rows.size(), INT_MAX));
}

// Returns 0 only for a value that is no number or does not fit; an unknown name or a missing
// current record throws instead. NULL gives 1 with the value 0.
int CADORecordset::GetFieldIntValue(std::string_view fieldName, int& value)
{
    return ValueToInt(FieldByName(fieldName), value) ? 1 : 0;
}

int CADORecordset::GetFieldText(std::string_view fieldName, std::string& text, std::string dateFormat)
{
    return ValueToText(FieldByName(fieldName), text, dateFormat) ? 1 : 0;
}

int CADORecordset::GetFieldTextAt(int16_t index, std::string& text, std::string dateFormat)
{
    return ValueToText(FieldAt(index), text, dateFormat) ? 1 : 0;
}

// Moves a text out instead of copying it, so a large value is not held twice. The field is empty
// afterwards: a second read of the same text or binary field gives "". Other types are converted
// and stay as they were.
int CADORecordset::TakeFieldTextAt(int16_t index, std::string& text, bool& cut)
{
    // Casting const away is allowed because the reference points into m_rows, whose elements are
    // not const.
    CADOValue& value = const_cast<CADOValue&>(FieldAt(index));
    cut = value.cut;
    // Binary values have to be taken here, as ValueToText refuses their type.
    if (value.type == kVtBstr || value.type == kVtBinary) {
        text = std::move(value.text);
        // A moved-from string has no promised content, so it is emptied outright.
        value.text = std::string();
        return 1;
    }
    return ValueToText(value, text, {}) ? 1 : 0;
}

// A bad index gives an empty description where GetFieldInfoAt throws. A name that did not fit its
// buffer comes back empty, so a cut name is not taken for the column's real one.
CADORecordset::ColumnDescription CADORecordset::DescribeColumnAt(int index) const
{
    if (index < 0 || static_cast<size_t>(index) >= m_columns.size())
        return {};
    const Column& column = m_columns[static_cast<size_t>(index)];
    return {column.nameWhole ? column.name : std::string(), column.sqlType, column.typeName, column.size};
}

int CADORecordset::GetFieldInfoAt(int16_t index, CADOFieldInfo& info)
{
    info = CADOFieldInfo{};
    if (index < 0 || static_cast<size_t>(index) >= m_columns.size())
        ThrowCode(kAdoErrorItemNotFound);
    const Column& column = m_columns[static_cast<size_t>(index)];
    // The name is cut at a character boundary.
    size_t characters = 0, end = 0;
    // Counts UTF-8 characters, not bytes: a byte of the form 10xxxxxx continues the character
    // before it and is taken along. A name of 29 two-byte characters therefore keeps all of its 58
    // bytes.
    while (end < column.name.size() && characters < CADOFieldInfo::kNameMax) {
        ++end;
        while (end < column.name.size() && (static_cast<unsigned char>(column.name[end]) & 0xC0) == 0x80)
            ++end;
        ++characters;
    }
    info.m_strName = column.name.substr(0, end);
    info.m_nType = column.sqlType;
    info.m_lDefinedSize = column.size;
    // The size is that of the stored text, so integers, floating-point numbers and dates give 0,
    // as does NULL.
    if (!IsEof())
        info.m_lSize = static_cast<long>(m_rows[m_current][static_cast<size_t>(index)].text.size());
    return 1;
}

// Gathers columns and rows in locals and moves them into the members at the end. The callers have
// closed the recordset before, so an error or a stop midway leaves it closed, with no half-read
// rows.
void CADORecordset::ReadResult(void* handle)
{
    SQLHSTMT statement = static_cast<SQLHSTMT>(handle);
    SQLSMALLINT count = 0;
    if (!OdbcSucceeded(SQLNumResultCols(statement, &count)))
        ThrowComError(m_connection->Diagnose(SQL_HANDLE_STMT, statement, kAdoErrorFailed));
    std::vector<Column> columns(static_cast<size_t>(std::max<SQLSMALLINT>(count, 0)));
    for (SQLUSMALLINT i = 1; i <= columns.size(); ++i) {
        SQLCHAR name[256] = {};
        SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        if (!OdbcSucceeded(SQLDescribeCol(statement, i, name, sizeof name, &nameLength, &type, &size, &digits, &nullable)))
            ThrowComError(m_connection->Diagnose(SQL_HANDLE_STMT, statement, kAdoErrorFailed));
        // The driver's size may be wider than a long and is capped. The name counts as whole up to
        // 255 bytes, as the buffer of 256 also holds the terminator.
        columns[i - 1] = {reinterpret_cast<const char*>(name), type, static_cast<long>(std::min<SQLULEN>(size, LONG_MAX)),
                          nameLength >= 0 && static_cast<size_t>(nameLength) < sizeof name, {}};
        SQLCHAR typeName[128] = {};
        SQLSMALLINT typeNameLength = 0;
        // The type's name is optional: when the driver cannot give it, it stays empty and the read
        // goes on.
        if (OdbcSucceeded(SQLColAttribute(statement, i, SQL_DESC_TYPE_NAME, typeName, sizeof typeName, &typeNameLength,
                                          nullptr)))
            columns[i - 1].typeName = reinterpret_cast<const char*>(typeName);
    }
    std::vector<Row> rows;
    bool more = false;
    m_cutAtBudget = false;
    const ValueBounds bounds{m_bounds.valueBytes, m_bounds.stop};
    // Marks the read as one the connection's cancel leaves alone, for the scope.
    struct Reading {
        OdbcConnection& connection;
        explicit Reading(OdbcConnection& c) : connection(c) { connection.SetReading(true); }
        ~Reading() { connection.SetReading(false); }
    } reading(*m_connection);
    // Uses the SQLSTATE ODBC has for a cancelled operation, so a stop between two driver calls
    // carries the state of a cancelled call.
    const auto stopped = [&] {
        ThrowComError(OdbcDiagnostic{kAdoErrorFailed, "HY008", "Operation canceled", {{"HY008", 0}}});
    };
    size_t held = 0;
    size_t longestRow = 0; // of the rows read, as held here
    for (;;) {
        if (bounds.Stopping())
            stopped();
        const SQLRETURN result = SQLFetch(statement);
        if (result == SQL_NO_DATA)
            break;
        if (!OdbcSucceeded(result))
            ThrowComError(m_connection->Diagnose(SQL_HANDLE_STMT, statement, kAdoErrorFailed));
        // Tested after the fetch, so `more` is set only when a further record exists: with a limit
        // of 100 and exactly 100 rows, the next fetch finds no data and it stays false.
        if (m_maxRecords > 0 && rows.size() == static_cast<size_t>(m_maxRecords)) {
            // A record past the limit: the rest are left unread. (The statement's maximum-rows
            // attribute is not used: one driver adds a LIMIT clause to the text for it, which
            // breaks a statement that has its own.)
            more = true;
            break;
        }
        Row row(columns.size());
        // An estimate of the row's memory: the row, a slot for each value and, added below, the
        // room its texts take.
        size_t rowBytes = sizeof(Row) + columns.size() * sizeof(CADOValue);
        // Columns are read from left to right because many ODBC drivers let SQLGetData only move
        // forward within a row.
        for (SQLUSMALLINT i = 1; i <= columns.size(); ++i) {
            const ReadOutcome read = ReadValue(statement, i, columns[i - 1].sqlType, row[i - 1], bounds);
            if (read == ReadOutcome::kStopped)
                stopped();
            if (read == ReadOutcome::kFailed)
                ThrowComError(m_connection->Diagnose(SQL_HANDLE_STMT, statement, kAdoErrorFailed));
            rowBytes += row[i - 1].text.capacity();
        }
        longestRow = std::max(longestRow, rowBytes);
        // Allows for rows the driver itself buffers, each taken to be as long as the longest seen:
        // 100 driver rows and a longest row of 2000 bytes count as 200000.
        const size_t driverHolds = m_bounds.driverRows * longestRow;
        // With a budget of 1000, no driver rows and rows of 400 bytes, the third would make 1200
        // and is dropped, leaving two. The first row is kept whatever its size, so a record larger
        // than the budget can still be read.
        if (m_bounds.budgetBytes > 0 && held + rowBytes + driverHolds > m_bounds.budgetBytes && !rows.empty()) {
            more = true;
            m_cutAtBudget = true;
            break;
        }
        held += rowBytes;
        rows.push_back(std::move(row));
    }
    m_columns = std::move(columns);
    m_rows = std::move(rows);
    m_moreRecords = more;
    m_current = 0;
    m_open = true;
}

// Where two columns share a name, as a join can give, the first one wins; the other is reached by
// its index only.
const CADOValue& CADORecordset::FieldByName(std::string_view name)
{
    for (size_t i = 0; i < m_columns.size(); ++i) {
        if (SameNameIgnoringCase(m_columns[i].name, name))
            return FieldAt(static_cast<int>(i));
    }
    ThrowCode(kAdoErrorItemNotFound);
}

// Each check throws its own code, and together they keep the indexing below in range. The
// reference points into m_rows and does not outlive a Close or the next opening.
const CADOValue& CADORecordset::FieldAt(int index)
{
    if (!IsOpen())
        ThrowCode(kAdoErrorClosed);
    if (index < 0 || static_cast<size_t>(index) >= m_columns.size())
        ThrowCode(kAdoErrorItemNotFound);
    if (IsEof())
        ThrowCode(kAdoErrorNoCurrentRecord);
    return m_rows[m_current][static_cast<size_t>(index)];
}

// The caller owns the handle and puts it in a StatementGuard at once. The query time-out is set
// here, so it holds for every statement of a recordset.
void* CADORecordset::NewStatement()
{
    if (!IsConnectionOpen())
        ThrowCode(kAdoErrorClosed);
    SQLHSTMT statement = SQL_NULL_HSTMT;
    // No statement handle exists after a failed allocation, so the error is read from the
    // connection's handle.
    if (!OdbcSucceeded(SQLAllocHandle(SQL_HANDLE_STMT, m_connection->Handle(), &statement)))
        ThrowComError(ReadDiagnostic(SQL_HANDLE_DBC, m_connection->Handle(), kAdoErrorOutOfMemory));
    m_connection->ApplyQueryTimeout(statement);
    return statement;
}

// For errors of the recordset's own: the description is left empty and ThrowComError fills it in
// from the code.
void CADORecordset::ThrowCode(uint32_t code)
{
    ThrowComError(OdbcDiagnostic{code, {}, {}, {}});
}

// Stores the text and the code before throwing, so they can still be asked for after the catch.
// The query goes into the stored text only, not into the exception's message. The records are
// moved away last, after the text has been formatted from them.
void CADORecordset::ThrowComError(OdbcDiagnostic diagnostic)
{
    if (diagnostic.description.empty())
        diagnostic.description = DescribeCode(diagnostic.code);
    m_lastErrorText = "Query = " + m_query + "\n" + FormatErrorText("CADORecordset", diagnostic);
    m_lastError = diagnostic.code;
    throw CADOException(diagnostic.code, diagnostic.description, std::move(diagnostic.records));
}
