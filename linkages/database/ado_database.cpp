#include "linkages/database/ado_database.h"

#include "core/text_helpers.h"
#include "linkages/database/odbc_connection.h"
#include "platform/dynamic_library.h"

#include <odbcinst.h>

#include <algorithm>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>

namespace {

// A value of the driver manager's odbc.ini or odbcinst.ini; empty when there is none.
std::string ProfileValue(const std::string& section, const char* key, const char* file)
{
    std::vector<char> value(static_cast<size_t>(std::numeric_limits<SQLSMALLINT>::max()) + 1);
    const int length =
        SQLGetPrivateProfileString(section.c_str(), key, "", value.data(), static_cast<int>(value.size()), file);
    return std::string(value.data(), static_cast<size_t>(std::clamp(length, 0, static_cast<int>(value.size()) - 1)));
}

// The value libpq takes for `key` in a text of its settings ("k=v k='v w'"): the last one given,
// quoted or not, with its backslash escapes read; empty when there is none.
std::string LibpqSetting(std::string_view text, std::string_view key)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    std::string found;
    size_t i = 0;
    const auto skipBlanks = [&] {
        while (i < text.size() && blank(text[i]))
            ++i;
    };
    for (skipBlanks(); i < text.size(); skipBlanks()) {
        const size_t start = i;
        while (i < text.size() && !blank(text[i]) && text[i] != '=')
            ++i;
        const std::string_view name = text.substr(start, i - start);
        skipBlanks();
        if (i == text.size() || text[i] != '=')
            break; // libpq refuses such a text, and so the connect
        ++i;
        skipBlanks();
        const bool quoted = i < text.size() && text[i] == '\'';
        i += quoted ? 1 : 0;
        std::string value;
        for (; i < text.size() && !(quoted ? text[i] == '\'' : blank(text[i])); ++i) {
            if (text[i] == '\\' && i + 1 < text.size())
                ++i;
            value += text[i];
        }
        i += quoted && i < text.size() ? 1 : 0;
        if (name == key)
            found = std::move(value);
    }
    return found;
}

// What a read-only session's connection string adds: the PostgreSQL driver starts the session
// with the catalog's schema alone on its path, so neither the driver's own queries at the connect
// nor the set-up below reach a function or operator a user's schema put before the catalog's.
// The driver takes one pqopt, the string's before the data source's: the data source's own libpq
// settings (TLS, time-outs) go in with it, and its server options before the path, which the
// last one given sets. Other drivers ignore the setting.
std::string ReadOnlyConnectOptions(std::string_view connection)
{
    std::string own;
    if (connection.size() > 4 && AsciiLower(std::string(connection.substr(0, 4))) == "dsn=") {
        const std::string dsn(connection.substr(4, connection.find(';') - 4));
        own = ProfileValue(dsn, "pqopt", "odbc.ini");
    }
    std::string serverOptions = LibpqSetting(own, "options");
    serverOptions.append(serverOptions.empty() ? "" : " ").append("-csearch_path=pg_catalog");
    std::string options = own.empty() ? "" : own + " ";
    options += "options='";
    for (char c : serverOptions)
        options.append(c == '\'' || c == '\\' ? "\\" : "").push_back(c);
    options += "'";
    // In a braced value of the string a closing brace is written twice.
    std::string out = ";pqopt={";
    for (char c : options)
        out.append(c == '}' ? "}" : "").push_back(c);
    return out + "}";
}

// The value of `key` (case aside) in a connection string, its braces taken off; empty when the
// string has none.
std::string ConnectionAttribute(std::string_view connection, std::string_view key)
{
    const std::string wanted = AsciiLower(std::string(key));
    size_t i = 0;
    while (i < connection.size()) {
        const size_t equals = connection.find('=', i);
        if (equals == std::string_view::npos)
            break;
        const std::string name = AsciiLower(std::string(connection.substr(i, equals - i)));
        std::string value;
        i = equals + 1;
        if (i < connection.size() && connection[i] == '{') {
            // In a braced value a closing brace is written twice.
            for (++i; i < connection.size(); ++i) {
                if (connection[i] == '}' && !(i + 1 < connection.size() && connection[i + 1] == '}'))
                    break;
                i += connection[i] == '}' ? 1 : 0;
                value += connection[i];
            }
            i = std::min(connection.find(';', i), connection.size());
        } else {
            const size_t end = std::min(connection.find(';', i), connection.size());
            value = connection.substr(i, end - i);
            i = end;
        }
        if (name == wanted)
            return value;
        ++i;
    }
    return {};
}

// Whether a connection string reaches psqlODBC: its driver (the string's, else its data
// source's) is named for PostgreSQL or is the library psqlODBC installs.
bool ReachesPsqlOdbc(std::string_view connection)
{
    std::string driver = ConnectionAttribute(connection, "DRIVER");
    if (driver.empty()) {
        const std::string dsn = ConnectionAttribute(connection, "DSN");
        if (!dsn.empty())
            driver = ProfileValue(dsn, "Driver", "odbc.ini");
    }
    if (driver.empty())
        return false;
    const std::string library =
        driver.find('/') == std::string::npos ? ProfileValue(driver, "Driver", "odbcinst.ini") : driver;
    return AsciiLower(driver).find("postgres") != std::string::npos ||
           AsciiLower(library).find("psqlodbc") != std::string::npos;
}

// psqlODBC sets LC_CTYPE from the environment at each connect and then reads the name setlocale
// handed back, which the next set, on any thread, frees: its connects go one at a time.
std::mutex& PsqlOdbcConnectLock()
{
    static std::mutex lock;
    return lock;
}

// The statements that make a session read-only on engines whose drivers ignore the access mode;
// none for other engines. On PostgreSQL the path the role would have had follows the catalog's
// schema (the role's setting in this database, the role's, the database's, else the server's
// default), found by qualified calls only.
std::vector<std::string> ReadOnlySessionStatements(std::string dbms)
{
    dbms = AsciiLower(dbms);
    if (dbms.find("sqlite") != std::string::npos)
        return {"PRAGMA query_only = 1"};
    if (dbms.find("postgres") != std::string::npos)
        return {"SELECT pg_catalog.set_config('search_path', pg_catalog.concat('pg_catalog, ', COALESCE(("
                "SELECT pg_catalog.substr(e.v, 13) FROM pg_catalog.pg_db_role_setting s CROSS JOIN "
                "pg_catalog.unnest(s.setconfig) AS e(v) WHERE pg_catalog.starts_with(e.v, 'search_path=') AND "
                "(s.setrole OPERATOR(pg_catalog.=) '0'::pg_catalog.oid OR s.setrole OPERATOR(pg_catalog.=) (SELECT "
                "r.oid FROM pg_catalog.pg_roles r WHERE r.rolname OPERATOR(pg_catalog.=) SESSION_USER)) AND "
                "(s.setdatabase OPERATOR(pg_catalog.=) '0'::pg_catalog.oid OR s.setdatabase OPERATOR(pg_catalog.=) "
                "(SELECT d.oid FROM pg_catalog.pg_database d WHERE d.datname OPERATOR(pg_catalog.=) "
                "pg_catalog.current_database())) ORDER BY s.setrole OPERATOR(pg_catalog.=) '0'::pg_catalog.oid, "
                "s.setdatabase OPERATOR(pg_catalog.=) '0'::pg_catalog.oid LIMIT 1), (SELECT g.boot_val FROM "
                "pg_catalog.pg_settings g WHERE g.name OPERATOR(pg_catalog.=) 'search_path'::pg_catalog.text))), "
                "false)",
                "SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY"};
    if (dbms.find("mysql") != std::string::npos || dbms.find("mariadb") != std::string::npos)
        return {"SET SESSION TRANSACTION READ ONLY"};
    return {};
}

// Whether a text holds a character a connection string's syntax uses (';', '{', '}', '=') or a
// control character.
bool HoldsStringSyntax(std::string_view text)
{
    for (char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == ';' || c == '{' || c == '}' || c == '=' || u < 0x20 || u == 0x7f)
            return true;
    }
    return false;
}

// Whether a user name or password can stand in a connection string: nothing of the string's
// syntax and no space at either end (which drivers trim). Braces do not carry the syntax across:
// the SQLite driver reads none and splits at every ';', and psqlODBC keeps them in a user name.
bool IsPlainAttributeValue(std::string_view value)
{
    if (!value.empty() && (value.front() == ' ' || value.back() == ' '))
        return false;
    return !HoldsStringSyntax(value);
}

} // namespace

bool IsSafeDataSourceName(std::string_view dsn)
{
    return !HoldsStringSyntax(dsn);
}

bool IsSafeCredential(std::string_view value)
{
    return value.size() <= kMaxCredentialLength && value.find('\0') == std::string_view::npos;
}

CADODatabase::CADODatabase() : m_connection(std::make_shared<OdbcConnection>()) {}

CADODatabase::~CADODatabase()
{
    Close();
}

int CADODatabase::Open(std::string_view connection, std::string_view user, std::string_view password)
{
    if (IsOpen())
        Close();
    if (!connection.empty())
        m_connectionString = connection;
    if (!IsPlainAttributeValue(user) || !IsPlainAttributeValue(password))
        Refuse("The user name or the password holds characters a connection string would read as settings; it is "
               "not put into one.");
    // The user and password go beside the kept text, so no error text ever shows the password.
    std::string full = m_connectionString;
    if (!user.empty())
        full.append(";UID=").append(user);
    // psqlODBC reads an unbraced password as URL text ("a+b" would log in as "a b", "a%41b" as
    // "aAb"); braced, every driver here takes it as it stands. A plain value holds no brace.
    if (!password.empty())
        full.append(";PWD={").append(password).append("}");
    if (m_readOnly)
        full.append(ReadOnlyConnectOptions(m_connectionString));
    if (full.size() > static_cast<size_t>(std::numeric_limits<SQLSMALLINT>::max()))
        Refuse("The connection string is longer than the ODBC driver manager takes; it is not used.");
    return Connect([&full](void* dbc) {
        SQLCHAR out[1024];
        SQLSMALLINT outLength = 0;
        return SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(full.data()),
                                static_cast<SQLSMALLINT>(full.size()), out, sizeof out, &outLength,
                                SQL_DRIVER_NOPROMPT);
    });
}

int CADODatabase::Connect(const std::function<short(void*)>& call)
{
    if (!m_connection->Allocate())
        ThrowComError(kAdoErrorOutOfMemory, SQL_HANDLE_DBC, SQL_NULL_HANDLE);
    SQLHDBC dbc = m_connection->Handle();
    m_connection->ApplyConnectTimeouts();
    // The access mode stays on the handle from one connect to the next, so a later read-write
    // Open puts it back.
    if (m_readOnly || m_accessModeSet) {
        const SQLULEN mode = m_readOnly ? SQL_MODE_READ_ONLY : SQL_MODE_READ_WRITE;
        SQLSetConnectAttr(dbc, SQL_ATTR_ACCESS_MODE, reinterpret_cast<SQLPOINTER>(mode), 0);
        m_accessModeSet = m_readOnly;
    }
    SQLRETURN result;
    {
        // Another psqlODBC connect holds it at most as long as its watch lets that connect last.
        std::unique_lock<std::mutex> oneAtATime(PsqlOdbcConnectLock(), std::defer_lock);
        if (ReachesPsqlOdbc(m_connectionString))
            oneAtATime.lock();
        OdbcConnection::Watch watch(*m_connection, OdbcConnection::WaitKind::kLogin);
        result = call(dbc);
    }
    // Drivers report notes (a changed database context, a default setting) as success with
    // information; the connection is open all the same.
    if (!OdbcSucceeded(result))
        ThrowComError(m_connection->Diagnose(SQL_HANDLE_DBC, dbc, kAdoErrorFailed));
    m_connection->SetConnected(true);
    m_inTransaction = false;
    if (m_readOnly) {
        try {
            for (const std::string& statement : ReadOnlySessionStatements(m_connection->GetInfoText(SQL_DBMS_NAME)))
                Execute(statement);
        } catch (const CADOException&) {
            // A session that may still write is not handed out as a read-only one.
            Close();
            throw;
        }
    }
    // The driver manager unloads a driver with its last connection and loads it again with the
    // next; kept loaded, a driver's lasting state stays valid and its frames stay nameable.
    platform::DynamicLibrary::KeepLoadedModulesResident();
    return 1;
}

int CADODatabase::OpenDataSource(std::string_view dsn, std::string_view user, std::string_view password,
                                 std::string_view driverOptions)
{
    if (IsOpen())
        Close();
    m_connectionString.clear();
    if (!IsSafeDataSourceName(dsn))
        Refuse("The data source name holds ';', '{', '}', '=' or a control character; it is not used.");
    // "DSN=" alone names the driver manager's default data source, which the linkage never
    // chose (a SQLite default would even make a database file in the working folder).
    if (dsn.empty())
        Refuse("No data source is chosen.", "IM002");
    if (dsn.size() > kMaxDataSourceNameLength)
        Refuse("The data source name is longer than the 32 bytes the ODBC driver manager takes; it is not used.");
    if (!IsSafeCredential(user) || !IsSafeCredential(password))
        Refuse("The user name or the password holds a NUL character or is too long; it is not used.");
    std::string connection = "DSN=";
    connection.append(dsn);
    // A log-in each part of which the driver manager takes may still be past what one string
    // holds; it goes apart then too.
    const size_t stringLength = connection.size() + 1 + driverOptions.size() + 5 + user.size() + 7 + password.size() +
                                (m_readOnly ? ReadOnlyConnectOptions(connection).size() : 0);
    if (IsPlainAttributeValue(user) && IsPlainAttributeValue(password) &&
        stringLength <= static_cast<size_t>(std::numeric_limits<SQLSMALLINT>::max())) {
        if (!driverOptions.empty())
            connection.append(";").append(driverOptions);
        return Open(connection, user, password);
    }
    // A user name or password that a connection string would read as settings goes to the
    // driver as values of their own, which every driver takes as they stand. The driver then
    // takes its other settings from the data source alone.
    m_connectionString = connection;
    const std::string name(dsn), uid(user), pwd(password);
    return Connect([&](void* dbc) {
        return SQLConnect(dbc, const_cast<SQLCHAR*>(reinterpret_cast<const SQLCHAR*>(name.data())),
                          static_cast<SQLSMALLINT>(name.size()),
                          uid.empty() ? nullptr : const_cast<SQLCHAR*>(reinterpret_cast<const SQLCHAR*>(uid.data())),
                          static_cast<SQLSMALLINT>(uid.size()),
                          pwd.empty() ? nullptr : const_cast<SQLCHAR*>(reinterpret_cast<const SQLCHAR*>(pwd.data())),
                          static_cast<SQLSMALLINT>(pwd.size()));
    });
}

void CADODatabase::Refuse(std::string description, std::string state)
{
    OdbcDiagnostic refusal;
    refusal.code = kAdoErrorFailed;
    if (!state.empty()) {
        refusal.state = state;
        refusal.records.push_back({state, 0});
    }
    refusal.description = std::move(description);
    ThrowComError(std::move(refusal));
}

bool CADODatabase::IsOpen() const
{
    return m_connection && m_connection->IsConnected();
}

void CADODatabase::Close()
{
    m_prepared.clear(); // the statement handles go with the session
    // A session with a transaction open refuses to end: its work is undone first.
    if (m_inTransaction) {
        try {
            RollbackTrans();
        } catch (const CADOException&) {
            m_inTransaction = false;
        }
    }
    if (IsOpen())
        m_connection->Disconnect();
}

int CADODatabase::BeginTrans()
{
    if (!IsOpen())
        ThrowComError(kAdoErrorClosed, SQL_HANDLE_DBC, SQL_NULL_HANDLE);
    SQLHDBC dbc = m_connection->Handle();
    if (!OdbcSucceeded(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0)))
        ThrowComError(m_connection->Diagnose(SQL_HANDLE_DBC, dbc, kAdoErrorFailed));
    m_inTransaction = true;
    return 1;
}

int CADODatabase::RollbackTrans()
{
    return EndTrans(SQL_ROLLBACK);
}

int CADODatabase::CommitTrans()
{
    return EndTrans(SQL_COMMIT);
}

int CADODatabase::EndTrans(short completion)
{
    if (!IsOpen())
        ThrowComError(kAdoErrorClosed, SQL_HANDLE_DBC, SQL_NULL_HANDLE);
    SQLHDBC dbc = m_connection->Handle();
    SQLRETURN result;
    {
        OdbcConnection::Watch watch(*m_connection, OdbcConnection::WaitKind::kQuery);
        result = SQLEndTran(SQL_HANDLE_DBC, dbc, completion);
    }
    if (!OdbcSucceeded(result))
        ThrowComError(m_connection->Diagnose(SQL_HANDLE_DBC, dbc, kAdoErrorFailed));
    m_inTransaction = false;
    if (!OdbcSucceeded(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0)))
        ThrowComError(m_connection->Diagnose(SQL_HANDLE_DBC, dbc, kAdoErrorFailed));
    return 1;
}

int CADODatabase::Execute(std::string_view sql)
{
    m_recordsAffected = 0;
    if (!IsOpen())
        ThrowComError(kAdoErrorClosed, SQL_HANDLE_DBC, SQL_NULL_HANDLE);
    SQLHSTMT statement = m_connection->ExecuteStatement();
    if (statement == SQL_NULL_HSTMT)
        ThrowComError(kAdoErrorFailed, SQL_HANDLE_DBC, m_connection->Handle());
    std::string text(sql);
    m_connection->ApplyQueryTimeout(statement);
    SQLRETURN result;
    {
        OdbcConnection::Watch watch(*m_connection, OdbcConnection::WaitKind::kQuery);
        result = SQLExecDirect(statement, reinterpret_cast<SQLCHAR*>(text.data()), static_cast<SQLINTEGER>(text.size()));
    }
    // An UPDATE or DELETE that touches no row answers "no data": a success with 0 rows.
    if (result == SQL_NO_DATA) {
        SQLFreeStmt(statement, SQL_CLOSE);
        return 1;
    }
    if (!OdbcSucceeded(result)) {
        OdbcDiagnostic diagnostic = m_connection->Diagnose(SQL_HANDLE_STMT, statement, kAdoErrorFailed);
        SQLFreeStmt(statement, SQL_CLOSE);
        ThrowComError(std::move(diagnostic));
    }
    SQLLEN rows = 0;
    if (OdbcSucceeded(SQLRowCount(statement, &rows)) && rows > 0)
        m_recordsAffected = rows;
    SQLFreeStmt(statement, SQL_CLOSE);
    return 1;
}

int CADODatabase::ExecuteWithParameters(const CADOStatement& statement)
{
    bool refused = false;
    return ExecutePrepared({&statement}, refused);
}

int CADODatabase::ExecuteForEach(const std::vector<const CADOStatement*>& statements)
{
    bool refused = false;
    if (statements.empty() || ExecutePrepared(statements, refused) == 1)
        return 1;
    // The driver takes no arrays of values: one execution each, on the same preparation.
    long long rows = 0;
    for (const CADOStatement* statement : statements) {
        ExecuteWithParameters(*statement);
        rows += m_recordsAffected;
    }
    m_recordsAffected = rows;
    return 1;
}

int CADODatabase::ExecutePrepared(const std::vector<const CADOStatement*>& statements, bool& refused)
{
    m_recordsAffected = 0;
    refused = false;
    if (!IsOpen())
        ThrowComError(kAdoErrorClosed, SQL_HANDLE_DBC, SQL_NULL_HANDLE);
    const std::string& sql = statements.front()->sql;
    // The handle that holds this text prepared, or one for it. Rows sent together have a handle
    // of their own: psqlODBC sends an array of values one row per answer on a handle that once
    // executed a single row.
    const bool many = statements.size() > 1;
    auto kept = std::find_if(m_prepared.begin(), m_prepared.end(),
                             [&sql, many](const Prepared& prepared) { return prepared.sql == sql && prepared.many == many; });
    if (kept == m_prepared.end())
        kept = std::find_if(m_prepared.begin(), m_prepared.end(), [](const Prepared& prepared) { return prepared.sql.empty(); });
    if (kept == m_prepared.end()) {
        if (m_prepared.size() < kPreparedTexts) {
            kept = m_prepared.insert(m_prepared.end(), Prepared{});
        } else {
            kept = m_prepared.begin() + static_cast<std::ptrdiff_t>(m_preparedReused++ % kPreparedTexts);
            kept->sql.clear();
        }
    }
    kept->many = many;
    SQLHSTMT handle = m_connection->ExecuteStatement(static_cast<size_t>(kept - m_prepared.begin()) + 1);
    if (handle == SQL_NULL_HSTMT)
        ThrowComError(kAdoErrorFailed, SQL_HANDLE_DBC, m_connection->Handle());
    OdbcDiagnostic diagnostic;
    // The time-out stays on the handle with its prepared statement; setting it for every row
    // cost psqlODBC a round trip to the server each time.
    const bool samePrepared = !kept->sql.empty() && kept->timeout == m_connection->QueryTimeout();
    if (!samePrepared)
        m_connection->ApplyQueryTimeout(handle);
    SQLRETURN result;
    {
        OdbcConnection::Watch watch(*m_connection, OdbcConnection::WaitKind::kQuery);
        result = SQL_SUCCESS;
        if (!samePrepared) {
            kept->sql.clear();
            kept->timeout = m_connection->QueryTimeout();
            result = PrepareStatement(handle, sql, diagnostic);
            if (OdbcSucceeded(result))
                kept->sql = sql;
        }
        if (OdbcSucceeded(result))
            result = statements.size() == 1 ? BindAndExecute(handle, *statements.front(), diagnostic)
                                            : BindAndExecuteAll(handle, statements, diagnostic, refused);
    }
    if (refused)
        return 0;
    if (result == SQL_NO_DATA) {
        SQLFreeStmt(handle, SQL_CLOSE);
        return 1;
    }
    if (!OdbcSucceeded(result)) {
        // Prepared again next time: what failed may have been the prepared statement itself.
        kept->sql.clear();
        m_connection->NoteTimeout(diagnostic);
        ThrowComError(std::move(diagnostic));
    }
    SQLLEN rows = 0;
    if (OdbcSucceeded(SQLRowCount(handle, &rows)) && rows > 0)
        m_recordsAffected = rows;
    SQLFreeStmt(handle, SQL_CLOSE);
    return 1;
}

void CADODatabase::SetConnectionTimeout(int seconds)
{
    m_connection->SetLoginTimeout(seconds);
}

int CADODatabase::GetConnectionTimeout() const
{
    return m_connection->LoginTimeout();
}

void CADODatabase::SetCommandTimeout(int seconds)
{
    m_connection->SetQueryTimeout(seconds);
}

int CADODatabase::GetCommandTimeout() const
{
    return m_connection->QueryTimeout();
}

void CADODatabase::CutShortCalls(bool on)
{
    m_connection->CutShortCalls(on);
}

bool CADODatabase::CancelRunning()
{
    return m_connection->CancelRunning();
}

bool CADODatabase::IsReadingRows() const
{
    return m_connection->IsReading();
}

std::string CADODatabase::GetDbmsName() const
{
    return IsOpen() ? m_connection->GetInfoText(SQL_DBMS_NAME) : std::string();
}

bool CADODatabase::RollbackUndoesEveryRow() const
{
    const std::string dbms = AsciiLower(GetDbmsName());
    return dbms.find("sqlite") != std::string::npos || dbms.find("postgres") != std::string::npos;
}

std::string CADODatabase::GetIdentifierQuote() const
{
    if (!IsOpen())
        return {};
    std::string quote = m_connection->GetInfoText(SQL_IDENTIFIER_QUOTE_CHAR);
    return quote == " " ? std::string() : quote;
}

void CADODatabase::ThrowComError(uint32_t code, short handleType, void* handle)
{
    ThrowComError(ReadDiagnostic(handleType, handle, code));
}

void CADODatabase::ThrowComError(OdbcDiagnostic diagnostic)
{
    if (diagnostic.description.empty())
        diagnostic.description = DescribeCode(diagnostic.code);
    m_lastErrorDescription = diagnostic.description;
    m_lastErrorText = "Connection String = " + m_connectionString + "\n" + FormatErrorText("CADODataBase", diagnostic);
    m_lastError = diagnostic.code;
    throw CADOException(diagnostic.code, diagnostic.description, std::move(diagnostic.records));
}
