// CADODatabase: one connection to an ODBC data source ("DSN=..." with a user and password), on
// which SQL statements run and recordsets open. Errors of the data source, and calls that
// outlast their time-out, throw CADOException.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "linkages/database/ado_exception.h"
#include "linkages/database/ado_statement.h"

class OdbcConnection;
struct OdbcDiagnostic;

// Whether a data source's name can go into a connection string as it stands: false when it
// holds ';', '{', '}', '=' or a control character, with which a name from a project file could
// add settings of its own to the string (a library for the driver to load, another database
// file, another server or port).
bool IsSafeDataSourceName(std::string_view dsn);
// The longest data-source name the ODBC driver manager takes (SQL_MAX_DSN_LENGTH); a longer one
// fails there, or wraps a length into another name.
inline constexpr size_t kMaxDataSourceNameLength = 32;
// Whether a user name or password can reach a driver at all: no NUL, which every road ends the
// value at, and no longer than an ODBC length holds.
inline constexpr size_t kMaxCredentialLength = 32767;
bool IsSafeCredential(std::string_view value);

class CADODatabase {
public:
    CADODatabase();
    CADODatabase(const CADODatabase&) = delete;
    CADODatabase& operator=(const CADODatabase&) = delete;
    virtual ~CADODatabase();

    // Connects (closing an open connection first). An empty connection text reuses the last one.
    // TRUE when connected; throws CADOException when the data source refuses, and before any
    // driver is asked when the user or password holds what the string would read as settings.
    int Open(std::string_view connection, std::string_view user = {}, std::string_view password = {});
    // Connects to a data source by name: the one way the program builds a connection string,
    // "DSN=<name>" and then `driverOptions` ("Key=value;..."), the user and the password. A
    // name that is not safe (IsSafeDataSourceName), none, one past kMaxDataSourceNameLength, or a
    // user or password that is not IsSafeCredential throws before anything is loaded. A user or
    // password holding ';', '{', '}', '=', a control character or a space at an end, or a log-in
    // too long for one string, goes to the driver apart from any string (SQLConnect), without
    // the driver options; any other password goes braced, which the drivers take literally.
    int OpenDataSource(std::string_view dsn, std::string_view user, std::string_view password,
                       std::string_view driverOptions = {});
    bool IsOpen() const;
    void Close();
    // Runs a statement that returns no rows and keeps its row count. TRUE; throws on an error
    // (the count then stays 0). A statement that touches no row counts 0.
    int Execute(std::string_view sql);
    long long GetRecordsAffected() const { return m_recordsAffected; }
    // The same for a statement whose values are bound to its "?" markers: TRUE and its row
    // count; throws on an error (the count then stays 0). The text stays prepared for the next
    // call with the same text (a table's INSERT is the same every row), each of up to
    // kPreparedTexts texts on a statement handle of its own, so tables written in turn keep theirs.
    int ExecuteWithParameters(const CADOStatement& statement);
    static constexpr size_t kPreparedTexts = 16;
    // The statements of one text (a table's rows) in one execution of its preparation, their
    // values sent together, where the driver takes arrays of values; one after the other where it
    // does not. TRUE; throws on the first error (in a transaction, nothing of them stays then).
    int ExecuteForEach(const std::vector<const CADOStatement*>& statements);

    // The connection that recordsets opened on this database share.
    std::shared_ptr<OdbcConnection> GetActiveConnection() const { return m_connection; }
    std::string GetConnectionString() const { return m_connectionString; }
    // Seconds a connect may take (15 unless set; 0: no bound). Taken at the next Open.
    void SetConnectionTimeout(int seconds);
    int GetConnectionTimeout() const;
    // Seconds one statement may take, here and in the recordsets opened on this database (30
    // unless set; 0: no bound). A statement that runs out throws; the connection is then lost.
    void SetCommandTimeout(int seconds);
    int GetCommandTimeout() const;
    // From any thread while another works on the connection: its call under way and every later
    // one fail at once as timed out (on), until switched off; the connection is lost by then.
    void CutShortCalls(bool on);

    // Asks for a connection that only reads, from the next Open on: the driver's read-only access
    // mode, and for the engines whose drivers take that as a hint only (SQLite, PostgreSQL,
    // MariaDB and MySQL) the session's own read-only setting, so a statement that would change
    // data fails. A session that cannot be made read-only fails the Open.
    void SetReadOnly(bool readOnly) { m_readOnly = readOnly; }
    bool IsReadOnly() const { return m_readOnly; }
    // A transaction on the open connection: BeginTrans turns automatic commits off, RollbackTrans
    // undoes what the statements since did and turns them on again, CommitTrans makes it lasting
    // and turns them on again. TRUE; throws on an error. Close rolls back a transaction still open.
    int BeginTrans();
    int RollbackTrans();
    int CommitTrans();
    bool InTransaction() const { return m_inTransaction; }

    // From any thread: the statement a recordset of this database is executing is asked to stop
    // (the driver's cancel: an interrupt on SQLite, a cancel request on PostgreSQL, KILL QUERY on
    // MariaDB); the call then fails on its own thread. False when no statement was executing.
    bool CancelRunning();
    // Whether a recordset of this database is reading a result's rows (which CancelRunning leaves
    // alone; the reader stops by itself between values once told through its bounds).
    bool IsReadingRows() const;
    // The engine's name as its driver gives it ("SQLite", "PostgreSQL", "MariaDB" ...); "" when
    // closed.
    std::string GetDbmsName() const;
    // Whether a rollback takes back every row written in its transaction. MariaDB's and MySQL's
    // tables may be of an engine without transactions (MyISAM, Aria), whose rows stay; so may an
    // engine the program does not know.
    bool RollbackUndoesEveryRow() const;

    // The character the data source quotes identifiers with ("\"" for most); "" when it has none
    // or the database is closed.
    std::string GetIdentifierQuote() const;

    // The full text, the description and the code of the last error.
    const std::string& GetLastErrorText() const { return m_lastErrorText; }
    const std::string& GetLastErrorDescription() const { return m_lastErrorDescription; }
    uint32_t GetLastError() const { return m_lastError; }

private:
    // Keeps the error's texts and throws it.
    [[noreturn]] void ThrowComError(uint32_t code, short handleType, void* handle);
    [[noreturn]] void ThrowComError(OdbcDiagnostic diagnostic);
    // Throws a refusal of the program's own, with an SQL state when it has one.
    [[noreturn]] void Refuse(std::string description, std::string state = {});
    // Allocates, sets the time-outs and access mode, makes the connect `call` (given the SQLHDBC,
    // giving the SQLRETURN) under the log-in watch and makes the session read-only when asked.
    int Connect(const std::function<short(void*)>& call);
    // The statements (of one text) on the handle that keeps that text prepared; 0 with `refused`
    // set, nothing executed, when there are several and the driver takes no arrays of values.
    int ExecutePrepared(const std::vector<const CADOStatement*>& statements, bool& refused);
    // Ends the transaction with SQL_COMMIT or SQL_ROLLBACK and turns automatic commits on.
    int EndTrans(short completion);

    std::shared_ptr<OdbcConnection> m_connection;
    std::string m_connectionString;
    std::string m_lastErrorText;
    std::string m_lastErrorDescription;
    uint32_t m_lastError = 0;
    long long m_recordsAffected = 0;
    // The texts prepared on the connection's statement handles 1.. (0 is Execute's), each with the
    // query time-out set on its handle when it was prepared.
    struct Prepared {
        std::string sql;
        int timeout = 0;
        bool many = false; // for several rows at once
    };
    std::vector<Prepared> m_prepared;
    size_t m_preparedReused = 0; // the next handle taken for a new text once all are in use
    bool m_readOnly = false;
    bool m_accessModeSet = false; // the handle carries a read-only access mode from an earlier Open
    bool m_inTransaction = false;
};
