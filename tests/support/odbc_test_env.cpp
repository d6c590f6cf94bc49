/*
 * Gives tests ODBC data sources on SQLite, PostgreSQL and MariaDB by writing the driver manager's
 * two ini files and pointing the environment at them. Servers are not started here: a state folder
 * tells where one listens or why there is none, and is read once per process. An OdbcTestEnv sets
 * up the shared files, then appends a section under a fresh name for each data source; on a server
 * it first makes one database of its own, which its destructor drops. Open, Execute and Run return
 * error text, empty on success.
 */
#include "tests/support/odbc_test_env.h"

#include <dlfcn.h>
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <ostream>

namespace fs = std::filesystem;

namespace testsupport {

namespace {

// A missing or empty file gives an empty string, and the line end is not part of the result.
std::string FirstLine(const fs::path& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// Takes the first record only, as SQLSTATE and message, for example "42P01 relation does not
// exist". It must be called before the handle is freed, since the record goes with it.
std::string Diagnostic(SQLSMALLINT type, SQLHANDLE handle)
{
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLCHAR message[1024] = {};
    SQLSMALLINT length = 0;
    if (SQLGetDiagRec(type, handle, 1, state, &native, message, sizeof message, &length) != SQL_SUCCESS)
        return "unknown ODBC error";
    return std::string(reinterpret_cast<char*>(state)) + " " + reinterpret_cast<char*>(message);
}

// The driver manager unloads a driver with its last connection, and what a driver keeps for its
// whole life would then show as leaked: kept loaded, those blocks stay reachable.
void KeepDriversLoaded()
{
    // The static runs this once, even with several threads. RTLD_NODELETE keeps each library
    // mapped after the driver manager closes it, so the handles need not be stored. A driver that
    // does not open is passed over here.
    static const bool kept = [] {
        dlopen(TELVIUM_SQLITE_ODBC_DRIVER, RTLD_NOW | RTLD_NODELETE);
        dlopen(TELVIUM_POSTGRES_ODBC_DRIVER, RTLD_NOW | RTLD_NODELETE);
        dlopen(TELVIUM_MARIADB_ODBC_DRIVER, RTLD_NOW | RTLD_NODELETE);
        return true;
    }();
    (void)kept;
}

// unixODBC caches what it read of the data-source files for 20 seconds by section and key,
// whichever file ODBCINI names: every data source gets a name never used before in the process.
std::string UniqueName(const std::string& base)
{
    static std::atomic<int> counter{0};
    // One counter serves all bases, so the numbers have gaps per base: "pg_admin_0", then
    // "telvium_4711_1", then "log_2". Being atomic, it gives two threads different numbers.
    return base + "_" + std::to_string(counter++);
}

} // namespace

const char* BackendName(Backend backend)
{
    switch (backend) {
    case Backend::Sqlite: return "SQLite";
    case Backend::Postgres: return "PostgreSQL";
    case Backend::MariaDb: return "MariaDB";
    }
    return "unknown";
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Backend; failures then show the name instead of raw bytes.
void PrintTo(Backend backend, std::ostream* out)
{
    *out << BackendName(backend);
}

namespace {

// The state folder that a fixture's server left (the variable names another one: the benchmarks
// start their own server), or nothing with the reason: the fixture's skip note, or no server.
std::optional<fs::path> ServerState(const char* variable, const fs::path& built, const char* server,
                                    std::string& reason)
{
    const char* override = std::getenv(variable);
    // A variable set to an empty text counts as not set.
    const fs::path state = override && *override ? fs::path(override) : built;
    // A skip note wins over a socket file, so its reason is reported even when both are there.
    if (fs::exists(state / "skip")) {
        reason = FirstLine(state / "skip");
        return std::nullopt;
    }
    if (!fs::exists(state / "socket")) {
        reason = std::string("the ") + server + " fixture has not started a server (run the tests through ctest)";
        return std::nullopt;
    }
    return state;
}

} // namespace

const PostgresServer& SharedPostgres()
{
    // Filled on first use and kept, an unavailable server included: one that starts later is not
    // noticed by this process. When there is no state, ServerState has put the reason into the
    // result.
    static const PostgresServer server = [] {
        PostgresServer s;
        if (const auto state = ServerState("TELVIUM_PG_STATE", TELVIUM_PG_STATE, "PostgreSQL", s.reason)) {
            s.available = true;
            s.socketFolder = FirstLine(*state / "socket");
            s.port = FirstLine(*state / "port");
            s.user = FirstLine(*state / "user");
            s.passwordRole = FirstLine(*state / "password_role");
        }
        return s;
    }();
    return server;
}

const MariaDbServer& SharedMariaDb()
{
    static const MariaDbServer server = [] {
        MariaDbServer s;
        if (const auto state = ServerState("TELVIUM_MARIADB_STATE", TELVIUM_MARIADB_STATE, "MariaDB", s.reason)) {
            s.available = true;
            // This line goes to the driver as the socket itself, whereas PostgreSQL's names a
            // folder that is completed with the port.
            s.socket = FirstLine(*state / "socket");
            s.user = FirstLine(*state / "user");
        }
        return s;
    }();
    return server;
}

OdbcTestEnv::OdbcTestEnv()
{
    KeepDriversLoaded();
    // The driver manager reads ODBCSYSINI and ODBCINI once per process, so every object of the
    // process shares the two files: the driver file is written once, data sources are appended.
    static const fs::path ini = [] {
        // Values already in the environment are used, and the files they name are written below,
        // so they must belong to the tests. Both variables are set before this code makes its
        // first ODBC call, because later changes would go unread.
        const char* sys = std::getenv("ODBCSYSINI");
        const char* user = std::getenv("ODBCINI");
        fs::path folder = sys && *sys ? fs::path(sys) : ProcessHome();
        fs::path userFile = user && *user ? fs::path(user) : folder / "odbc.ini";
        setenv("ODBCSYSINI", folder.c_str(), 1);
        setenv("ODBCINI", userFile.c_str(), 1);
        // The section names are what the data sources refer to in their Driver lines; renaming one
        // here means changing it there too.
        WriteFile(folder / "odbcinst.ini", std::string("[SQLite3]\nDescription=SQLite3 ODBC Driver\nDriver=") +
                                               TELVIUM_SQLITE_ODBC_DRIVER +
                                               "\n\n[PostgreSQL Unicode]\nDescription=PostgreSQL ODBC driver "
                                               "(Unicode version)\nDriver=" +
                                               TELVIUM_POSTGRES_ODBC_DRIVER +
                                               "\n\n[MariaDB]\nDescription=MariaDB Connector/ODBC\nDriver=" +
                                               TELVIUM_MARIADB_ODBC_DRIVER + "\n");
        WriteFile(userFile, "");
        return userFile;
    }();
    iniFile_ = ini;
}

// The names are set only once CREATE DATABASE has succeeded, so nothing is dropped that this
// object did not make. Errors are ignored here.
OdbcTestEnv::~OdbcTestEnv()
{
    if (!database_.empty()) {
        // Sessions left on the database would keep it from being dropped.
        Run(adminDsn_, "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '" + database_ +
                           "' AND pid <> pg_backend_pid()");
        // A call of its own: PostgreSQL refuses DROP DATABASE inside a transaction block, which
        // several statements sent as one string would form. The administrative source is connected
        // to "postgres", as a session cannot drop its own database.
        Run(adminDsn_, "DROP DATABASE IF EXISTS " + database_);
    }
    if (!myDatabase_.empty())
        Run(myAdminDsn_, "DROP DATABASE IF EXISTS " + myDatabase_);
}

void OdbcTestEnv::AppendDsn(const std::string& text)
{
    // The stream closes on return, so the section is in the file before anyone connects by its
    // name.
    std::ofstream out(iniFile_, std::ios::app);
    out << text << "\n";
}

// Only the section is written, not the database file. With the base "log" and the counter at 3,
// the source is "log_3" and its file "log_3.db" in this object's folder.
std::string OdbcTestEnv::AddSqliteDsn(const std::string& base, fs::path* file, int busyTimeoutMs)
{
    const std::string dsn = UniqueName(base);
    const fs::path path = folder_ / (dsn + ".db");
    AppendDsn("[" + dsn + "]\nDriver=SQLite3\nDatabase=" + path.string() + "\nTimeout=" + std::to_string(busyTimeoutMs) +
              "\n");
    if (file)
        *file = path;
    return dsn;
}

bool OdbcTestEnv::MakePostgresDatabase(std::string& why)
{
    const PostgresServer& server = SharedPostgres();
    if (!server.available) {
        why = server.reason;
        return false;
    }
    // One database per object: later data sources share it and see each other's tables.
    if (!database_.empty())
        return true;
    adminDsn_ = UniqueName("pg_admin");
    AppendDsn("[" + adminDsn_ + "]\nDriver=PostgreSQL Unicode\nServername=" + server.socketFolder + "\nPort=" +
              server.port + "\nUsername=" + server.user + "\nDatabase=postgres\n");
    // The process id keeps apart test processes that share a server, the counter the objects
    // within one. The name is all lower case, so PostgreSQL's folding of unquoted names leaves it
    // equal to the datname the destructor compares with.
    const std::string name = UniqueName("telvium_" + std::to_string(getpid()));
    const std::string made = Run(adminDsn_, "CREATE DATABASE " + name);
    if (!made.empty()) {
        why = "cannot make a test database: " + made;
        return false;
    }
    // Stored only after success, so a failed attempt is tried again under new names by the next
    // call.
    database_ = name;
    return true;
}

std::string OdbcTestEnv::AddPostgresDsn(std::string& why, const std::string& base, const std::string& settings)
{
    if (!MakePostgresDatabase(why))
        return "";
    const PostgresServer& server = SharedPostgres();
    const std::string dsn = UniqueName(base);
    // The settings go in unchanged at the end of the section, so they must be whole "key=value"
    // lines.
    AppendDsn("[" + dsn + "]\nDriver=PostgreSQL Unicode\nServername=" + server.socketFolder + "\nPort=" + server.port +
              "\nUsername=" + server.user + "\nDatabase=" + database_ + "\n" + settings);
    return dsn;
}

std::string OdbcTestEnv::AddMariaDbDsn(std::string& why, const std::string& base)
{
    const MariaDbServer& server = SharedMariaDb();
    if (!server.available) {
        why = server.reason;
        return "";
    }
    const std::string common = "Driver=MariaDB\nSOCKET=" + server.socket + "\nUSER=" + server.user + "\n";
    if (myDatabase_.empty()) {
        myAdminDsn_ = UniqueName("my_admin");
        // This source names no database, since the one to be made does not exist yet; the sources
        // handed to tests add a DATABASE line to the same common part.
        AppendDsn("[" + myAdminDsn_ + "]\n" + common);
        const std::string name = UniqueName("telvium_" + std::to_string(getpid()));
        const std::string made = Run(myAdminDsn_, "CREATE DATABASE " + name);
        if (!made.empty()) {
            why = "cannot make a test database: " + made;
            return "";
        }
        myDatabase_ = name;
    }
    const std::string dsn = UniqueName(base);
    AppendDsn("[" + dsn + "]\n" + common + "DATABASE=" + myDatabase_ + "\n");
    return dsn;
}

// The returned source connects over TCP to the given loopback port, while the database is still
// made through the server's socket. Nothing has to listen on the port until the source is used.
std::string OdbcTestEnv::AddPostgresDsnVia(std::string& why, uint16_t port, const std::string& base)
{
    if (!MakePostgresDatabase(why))
        return "";
    const std::string dsn = UniqueName(base);
    AppendDsn("[" + dsn + "]\nDriver=PostgreSQL Unicode\nServername=127.0.0.1\nPort=" + std::to_string(port) +
              "\nUsername=" + SharedPostgres().user + "\nDatabase=" + database_ + "\n");
    return dsn;
}

std::string OdbcTestEnv::PostgresSocket()
{
    const PostgresServer& server = SharedPostgres();
    // PostgreSQL names its socket after the port: folder "/tmp/pg" and port 5432 give
    // "/tmp/pg/.s.PGSQL.5432".
    return server.available ? server.socketFolder + "/.s.PGSQL." + server.port : "";
}

std::string OdbcTestEnv::Run(const std::string& dsn, const std::string& sql)
{
    // Opened for this one statement, so no session setting carries over to the next call.
    HeldOdbcConnection connection;
    std::string error = connection.Open(dsn);
    return error.empty() ? connection.Execute(sql) : error;
}

std::string HeldOdbcConnection::Open(const std::string& dsn)
{
    // Lets an object be opened again without leaking the handles of its earlier connection.
    Close();
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    // The version has to be set before a connection handle can be allocated from the environment.
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    // A buffer of its own, because the ODBC call takes a pointer to non-const text.
    // SQL_DRIVER_NOPROMPT makes missing details an error instead of a dialog.
    std::string connect = "DSN=" + dsn;
    const SQLRETURN result = SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(connect.data()), SQL_NTS,
                                              nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(result)) {
        std::string error = Diagnostic(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
        return error;
    }
    // The members are set only after a successful connect, so a non-null dbc_ means connected;
    // Execute and Close rely on that.
    env_ = env;
    dbc_ = dbc;
    return {};
}

std::string HeldOdbcConnection::Execute(const std::string& sql)
{
    if (!dbc_)
        return "not connected";
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt);
    std::string text = sql;
    std::string error;
    const SQLRETURN result = SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS);
    // SQL_NO_DATA is what an UPDATE or DELETE that matches no row returns, so it is not taken for
    // an error.
    if (!SQL_SUCCEEDED(result) && result != SQL_NO_DATA)
        error = Diagnostic(SQL_HANDLE_STMT, stmt);
    // Freed after the diagnostic is read; any result set goes with it, so queries are run for
    // their effect or error only.
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return error;
}

void HeldOdbcConnection::Close()
{
    // ODBC wants this order: disconnect, free the connection, then its environment. The nulls set
    // at the end make a second call do nothing.
    if (dbc_) {
        SQLDisconnect(dbc_);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    }
    if (env_)
        SQLFreeHandle(SQL_HANDLE_ENV, env_);
    dbc_ = nullptr;
    env_ = nullptr;
}

} // namespace testsupport
