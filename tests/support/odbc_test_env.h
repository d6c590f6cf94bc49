// ODBC data sources for the database tests: the process's private odbcinst.ini / odbc.ini in the
// temp folder that ODBCSYSINI / ODBCINI point at, SQLite files in each test's temp folder, and
// databases of their own on the throw-away PostgreSQL and MariaDB servers that the ctest fixtures
// start.
#pragma once
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <string>

#include "tests/support/test_support.h"

namespace testsupport {

// The data sources a database test runs on, each one a case of its suite.
enum class Backend { Sqlite, Postgres, MariaDb };

// "SQLite", "PostgreSQL", "MariaDB": a case's name, and what the test runner prints of its
// parameter (PrintTo, found by the runner next to the type).
const char* BackendName(Backend backend);
void PrintTo(Backend backend, std::ostream* out);

// The fixture's PostgreSQL server (see postgres_fixture.sh).
struct PostgresServer {
    bool available = false;
    std::string reason; // why not, when not
    std::string socketFolder;
    std::string port;
    std::string user;
    // Members of this role log in with their password; every other role is trusted.
    std::string passwordRole;
};
const PostgresServer& SharedPostgres();

// The fixture's MariaDB server (see mariadb_fixture.sh).
struct MariaDbServer {
    bool available = false;
    std::string reason; // why not, when not
    std::string socket; // the server's socket file
    std::string user;
};
const MariaDbServer& SharedMariaDb();

// A plain ODBC connection of the test's own (not the code under test) that stays open until
// Close or its end, so what its statements hold lasts as long: a SQLite file locked with
// "BEGIN EXCLUSIVE" keeps every other connection's reads of it waiting until then.
class HeldOdbcConnection {
public:
    HeldOdbcConnection() = default;
    ~HeldOdbcConnection() { Close(); }
    HeldOdbcConnection(const HeldOdbcConnection&) = delete;
    HeldOdbcConnection& operator=(const HeldOdbcConnection&) = delete;

    // "" on success, else the driver's message.
    std::string Open(const std::string& dsn);
    std::string Execute(const std::string& sql);
    // Disconnects: what the connection held is let go.
    void Close();

private:
    void* env_ = nullptr;
    void* dbc_ = nullptr;
};

// The first object of a process writes the driver file with "[SQLite3]", "[PostgreSQL Unicode]"
// and "[MariaDB]" and an empty data-source file where ODBCSYSINI / ODBCINI point (setting them to the
// process's temp folder when unset); each object adds its own data sources to that file.
class OdbcTestEnv {
public:
    OdbcTestEnv();
    ~OdbcTestEnv();
    OdbcTestEnv(const OdbcTestEnv&) = delete;
    OdbcTestEnv& operator=(const OdbcTestEnv&) = delete;

    const std::filesystem::path& Folder() const { return folder_.path(); }
    // Data-source names are made unique in the process from `base` (the driver manager caches
    // what it read by name); the name is given back.
    // A data source on a SQLite file of the temp folder (made on first use); `file` gets its path.
    // A call that finds the file locked waits up to `busyTimeoutMs` for it.
    std::string AddSqliteDsn(const std::string& base = "sqlite", std::filesystem::path* file = nullptr,
                             int busyTimeoutMs = 2000);
    // A data source on a fresh database of the shared PostgreSQL server, dropped when the object
    // goes. "" with the reason in `why` when the server or the database is not there. `settings`
    // ("Key=value" lines) go into the data source as well.
    std::string AddPostgresDsn(std::string& why, const std::string& base = "pg", const std::string& settings = "");
    // The same on the shared MariaDB server.
    std::string AddMariaDbDsn(std::string& why, const std::string& base = "my");
    // A data source on the same database, reached over TCP at 127.0.0.1:`port` (a SilentProxy
    // in front of the server's socket, whose path PostgresSocket gives).
    std::string AddPostgresDsnVia(std::string& why, uint16_t port, const std::string& base = "pgtcp");
    static std::string PostgresSocket();
    // Runs statements on a data source with a plain ODBC connection of the test's own (not the
    // code under test); "" on success, else the driver's message.
    static std::string Run(const std::string& dsn, const std::string& sql);

private:
    void AppendDsn(const std::string& text);
    // Makes this object's database on the server when missing; false with the reason.
    bool MakePostgresDatabase(std::string& why);

    TempDir folder_;
    std::filesystem::path iniFile_;
    std::string database_; // the PostgreSQL database made for this object
    std::string adminDsn_; // a data source on its server's "postgres" database
    std::string myDatabase_; // the MariaDB database made for this object
    std::string myAdminDsn_; // a data source on the MariaDB server without a database
};

} // namespace testsupport
