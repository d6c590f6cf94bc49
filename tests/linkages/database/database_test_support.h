// The two real data sources every database test runs on: a SQLite file and a database of its
// own on the fixture's PostgreSQL server (skipped, with the reason, only when that server's
// programs are not installed).
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "tests/support/odbc_test_env.h"

namespace dbtest {

enum class Backend { Sqlite, Postgres };

inline std::string BackendName(const ::testing::TestParamInfo<Backend>& info)
{
    return info.param == Backend::Sqlite ? "SQLite" : "PostgreSQL";
}

class DataSourceTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override
    {
        if (GetParam() == Backend::Sqlite) {
            dsn = env.AddSqliteDsn("log");
        } else {
            std::string why;
            dsn = env.AddPostgresDsn(why, "log");
            if (dsn.empty())
                GTEST_SKIP() << "PostgreSQL tests skipped: " << why;
        }
        connection = "DSN=" + dsn;
    }
    bool IsPostgres() const { return GetParam() == Backend::Postgres; }
    // Runs SQL over the test's own connection; fails the test on an error.
    void Sql(const std::string& sql) { ASSERT_EQ(testsupport::OdbcTestEnv::Run(dsn, sql), "") << sql; }

    testsupport::OdbcTestEnv env;
    std::string dsn;        // the test's data source
    std::string connection; // "DSN=<dsn>"
};

#define DATABASE_TEST_SUITE(suite)                                                                             \
    INSTANTIATE_TEST_SUITE_P(Backends, suite, ::testing::Values(dbtest::Backend::Sqlite, dbtest::Backend::Postgres), \
                             dbtest::BackendName)

} // namespace dbtest
