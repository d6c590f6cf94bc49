// Read-only connections and rolled-back transactions of the database layer on real data sources:
// a read-only session reads but every statement that would change data fails; a later
// read-write Open on the same object writes again; a rolled-back transaction, and one still open
// at Close, leave the tables as they were.
#include <gtest/gtest.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "linkages/database/ado_database.h"
#include "linkages/database/ado_recordset.h"
#include "tests/linkages/database/database_test_support.h"
#include "tests/linkages/database/logging_test_support.h"

namespace {

class ReadOnlySession : public dbtest::DataSourceTest {
protected:
    void SetUpOnDataSource() override
    {
        Sql("CREATE TABLE " + Q("T") + " (" + Q("A") + " INTEGER)");
        Sql("INSERT INTO " + Q("T") + " VALUES (1)");
        Sql("INSERT INTO " + Q("T") + " VALUES (2)");
    }
    size_t RowCount() { return dbtest::QueryRows(connection, "SELECT * FROM " + Q("T")).size(); }
};
DATABASE_TEST_SUITE_WITH_MARIADB(ReadOnlySession);

TEST_P(ReadOnlySession, ReadsButRefusesEveryChange)
{
    CADODatabase db;
    db.SetReadOnly(true);
    ASSERT_EQ(db.Open(connection), 1);
    const std::string changes[] = {
        "DELETE FROM " + Q("T"),
        "UPDATE " + Q("T") + " SET " + Q("A") + " = 5",
        "INSERT INTO " + Q("T") + " VALUES (3)",
        "CREATE TABLE " + Q("U") + " (" + Q("B") + " INTEGER)",
        "DROP TABLE " + Q("T"),
    };
    for (const std::string& sql : changes)
        EXPECT_THROW(db.Execute(sql), CADOException) << sql;
    CADORecordset rows(db);
    ASSERT_EQ(rows.Open("SELECT * FROM " + Q("T"), CADORecordset::ModeQueryText), 1);
    EXPECT_EQ(rows.GetRecordCount(), 2);
    db.Close();
    EXPECT_EQ(RowCount(), 2u);

    // The same object opened for writing again writes.
    db.SetReadOnly(false);
    ASSERT_EQ(db.Open(connection), 1);
    EXPECT_NO_THROW(db.Execute("INSERT INTO " + Q("T") + " VALUES (3)"));
    db.Close();
    EXPECT_EQ(RowCount(), 3u);
}

// A read-only session on PostgreSQL finds the catalog's names first from its start, whatever
// path the role has, so none of a user's schema comes before them: neither the driver's own
// queries at the connect nor the session's set-up call an operator a user put first, and the
// role's path follows the catalog's.
TEST_P(ReadOnlySession, PostgresSearchesTheCatalogFirst)
{
    if (!IsPostgres())
        GTEST_SKIP() << "a search path is PostgreSQL's";
    // Each takes an advisory lock, which the session keeps until it ends.
    Sql("CREATE FUNCTION public.seen(name, name) RETURNS boolean LANGUAGE plpgsql AS "
        "$$BEGIN PERFORM pg_catalog.pg_advisory_lock(7); RETURN $1 OPERATOR(pg_catalog.=) $2; END$$");
    Sql("CREATE OPERATOR public.= (LEFTARG = name, RIGHTARG = name, FUNCTION = public.seen)");
    Sql("CREATE FUNCTION public.joined(text, text) RETURNS text LANGUAGE plpgsql AS "
        "$$BEGIN PERFORM pg_catalog.pg_advisory_lock(8); RETURN pg_catalog.textcat($1, $2); END$$");
    Sql("CREATE OPERATOR public.|| (LEFTARG = text, RIGHTARG = text, FUNCTION = public.joined)");
    Sql("ALTER ROLE CURRENT_USER IN DATABASE \"" + dbtest::QueryRows(connection, "SELECT current_database()").at(0).at(0) +
        "\" SET search_path = public, pg_catalog");
    CADODatabase db;
    db.SetReadOnly(true);
    ASSERT_EQ(db.Open(connection), 1);
    CADORecordset rows(db);
    ASSERT_EQ(rows.Open("SHOW search_path", CADORecordset::ModeQueryText), 1);
    std::string path;
    rows.GetFieldTextAt(0, path);
    EXPECT_EQ(path, "pg_catalog, public, pg_catalog");
    rows.Close();
    ASSERT_EQ(rows.Open("SELECT count(*) FROM pg_catalog.pg_locks WHERE locktype OPERATOR(pg_catalog.=) 'advisory' "
                        "AND pid OPERATOR(pg_catalog.=) pg_catalog.pg_backend_pid()",
                        CADORecordset::ModeQueryText),
              1);
    std::string locks;
    rows.GetFieldTextAt(0, locks);
    EXPECT_EQ(locks, "0") << "a user's operator ran in the session";
}

// A data source's own libpq options (TLS, time-outs, a name for the session) still hold on a
// read-only session: the catalog's path is put beside them, not in their place.
TEST_P(ReadOnlySession, PostgresKeepsTheDataSourcesOwnOptions)
{
    if (!IsPostgres())
        GTEST_SKIP() << "libpq options are PostgreSQL's";
    std::string why;
    const std::string dsn = env.AddPostgresDsn(
        why, "pqopt",
        "pqopt=application_name='a}b c' sslmode=disable options='-cwork_mem=4321kB -clock_timeout=1234'\n");
    ASSERT_FALSE(dsn.empty()) << why;
    CADODatabase db;
    db.SetReadOnly(true);
    {
        // The driver drops the data source's pqopt text it read without freeing it when the
        // connection string gives one.
#if defined(__SANITIZE_ADDRESS__)
        __lsan::ScopedDisabler driverKeepsIt;
#endif
        ASSERT_EQ(db.OpenDataSource(dsn, {}, {}), 1);
    }
    CADORecordset rows(db);
    ASSERT_EQ(rows.Open("SELECT pg_catalog.concat_ws('|', pg_catalog.current_setting('application_name'), "
                        "pg_catalog.current_setting('work_mem'), pg_catalog.current_setting('lock_timeout'), "
                        "pg_catalog.current_setting('search_path'))",
                        CADORecordset::ModeQueryText),
              1);
    std::string settings;
    rows.GetFieldTextAt(0, settings);
    EXPECT_EQ(settings, "a}b c|4321kB|1234ms|pg_catalog, \"$user\", public");
}

TEST_P(ReadOnlySession, RolledBackWorkLeavesTheTableAsItWas)
{
    CADODatabase db;
    ASSERT_EQ(db.Open(connection), 1);
    ASSERT_EQ(db.BeginTrans(), 1);
    EXPECT_TRUE(db.InTransaction());
    db.Execute("DELETE FROM " + Q("T"));
    ASSERT_EQ(db.RollbackTrans(), 1);
    EXPECT_FALSE(db.InTransaction());
    EXPECT_EQ(RowCount(), 2u);

    // Automatic commits are back after the rollback.
    db.Execute("INSERT INTO " + Q("T") + " VALUES (3)");
    EXPECT_EQ(RowCount(), 3u);

    // A transaction still open at Close is undone, and the connection opens again.
    ASSERT_EQ(db.BeginTrans(), 1);
    db.Execute("DELETE FROM " + Q("T"));
    db.Close();
    EXPECT_FALSE(db.IsOpen());
    EXPECT_EQ(RowCount(), 3u);
    ASSERT_EQ(db.Open(connection), 1);
    CADORecordset rows(db);
    ASSERT_EQ(rows.Open("SELECT * FROM " + Q("T"), CADORecordset::ModeQueryText), 1);
    EXPECT_EQ(rows.GetRecordCount(), 3);
}

} // namespace
