// The real data sources the database tests run on: a SQLite file and a database of its own on
// the fixture's PostgreSQL server, and for the tests of values from HMIs also one on the
// fixture's MariaDB server, which reads a backslash in a literal as an escape (skipped, with the
// reason, only when a server's programs are not installed).
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/odbc_test_env.h"
#include "tests/support/silent_proxy.h"

namespace dbtest {

using testsupport::Backend;

// A case of a suite is named by its data source.
inline std::string BackendName(const ::testing::TestParamInfo<Backend>& info)
{
    return testsupport::BackendName(info.param);
}

// Texts a panel may hold that a statement with its values pasted in would misread: backslashes
// (an escape on MariaDB), quotes, comment and pattern characters, control characters, and a text
// as long as its column, `limit` bytes, ending in a backslash.
inline std::vector<std::string> HostileTexts(size_t limit)
{
    return {"1\\", "1\\' WHERE 1=1#", "C:\\", "\\", "\\'", "a\\0b", "O'Brien", "'", "''", "%", "_", "50%_off",
            "\"quoted\"", "`tick`", "x'); DROP TABLE t; --", "tab\there", "cr\rlf\n", "\x01\x1b\x7f",
            std::string(limit - 1, 'L') + "\\"};
}

// The fixture server's PostgreSQL database of the environment under a data source of its own
// that reaches the server through `proxy` (started here): `viaProxy`.
inline void StartProxyDsn(testsupport::OdbcTestEnv& env, testsupport::SilentProxy& proxy, std::string& viaProxy)
{
    ASSERT_TRUE(proxy.Start());
    std::string why;
    viaProxy = env.AddPostgresDsnVia(why, proxy.Port());
    ASSERT_FALSE(viaProxy.empty()) << why;
}

class DataSourceTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override
    {
        std::string why;
        switch (GetParam()) {
        case Backend::Sqlite:
            dsn = env.AddSqliteDsn("log");
            break;
        case Backend::Postgres:
            dsn = env.AddPostgresDsn(why, "log");
            if (dsn.empty())
                GTEST_SKIP() << "PostgreSQL tests skipped: " << why;
            break;
        case Backend::MariaDb:
            dsn = env.AddMariaDbDsn(why, "log");
            if (dsn.empty())
                GTEST_SKIP() << "MariaDB tests skipped: " << why;
            break;
        }
        connection = "DSN=" + dsn;
        SetUpOnDataSource();
    }
    // What a suite sets up once the data source is there (a skipped case gets none of it).
    virtual void SetUpOnDataSource() {}
    bool IsPostgres() const { return GetParam() == Backend::Postgres; }
    bool IsMariaDb() const { return GetParam() == Backend::MariaDb; }
    // An identifier quoted as the data source's own SQL takes it (MariaDB keeps back-ticks).
    std::string Q(const std::string& name) const { return IsMariaDb() ? "`" + name + "`" : "\"" + name + "\""; }
    // The linkage's database kind a user picks for the data source.
    int LinkageDbType() const { return IsMariaDb() ? 2 : IsPostgres() ? 0 : 1; }
    // A text as a literal of the test's own SQL: quotes doubled, and on MariaDB, which reads a
    // backslash as an escape, backslashes doubled too.
    std::string Literal(const std::string& text) const
    {
        std::string out = "'";
        for (char c : text) {
            if (c == '\'' || (c == '\\' && IsMariaDb()))
                out += c;
            out += c;
        }
        return out + "'";
    }
    // Runs SQL over the test's own connection; fails the test on an error.
    void Sql(const std::string& sql) { ASSERT_EQ(testsupport::OdbcTestEnv::Run(dsn, sql), "") << sql; }

    testsupport::OdbcTestEnv env;
    std::string dsn;        // the test's data source
    std::string connection; // "DSN=<dsn>"
};

#define DATABASE_TEST_SUITE(suite)                                                                             \
    INSTANTIATE_TEST_SUITE_P(Backends, suite, ::testing::Values(dbtest::Backend::Sqlite, dbtest::Backend::Postgres), \
                             dbtest::BackendName)

// The same on all three data sources, for the tests of values from HMIs.
#define DATABASE_TEST_SUITE_WITH_MARIADB(suite)                                                                \
    INSTANTIATE_TEST_SUITE_P(Backends, suite,                                                                  \
                             ::testing::Values(dbtest::Backend::Sqlite, dbtest::Backend::Postgres,              \
                                               dbtest::Backend::MariaDb),                                       \
                             dbtest::BackendName)

} // namespace dbtest
