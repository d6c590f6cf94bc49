// The window tests on the program's own linkage kinds over SQLite data sources: a data source of
// the test's own; and two database-logging linkages, "Line" on the table Events and "Shift" on
// Shifts, of one data source, in a project file that lists no columns, to open in the window.
#pragma once
#include <gtest/gtest.h>

#include <QComboBox>
#include <memory>
#include <string>
#include <vector>

#include "app/register_kinds.h"
#include "tests/app/frame/road_fixture.h"
#include "tests/linkages/database/logging_test_support.h"
#include "tests/support/odbc_test_env.h"
#include "tests/support/silent_proxy.h"
#include "tests/ui/controls/qt_test_app.h"

namespace frametest {

// The kinds it registers are the test's choice: all of the program's, or one alone.
class DatabaseRoad : public RoadFixture {
protected:
    // A SQLite data source of that name, made the test's `dsn`.
    void AddDsn(const std::string& name) { dsn = odbc.AddSqliteDsn(name); }
    void Sql(const std::string& sql) { ASSERT_EQ(testsupport::OdbcTestEnv::Run(dsn, sql), "") << sql; }
    // The rows of a query on a connection of its own.
    std::vector<std::vector<std::string>> Query(const std::string& sql) { return dbtest::QueryRows("DSN=" + dsn, sql); }
    // A database-logging linkage on the test's data source.
    std::unique_ptr<CDBRpc> DbLinkage(const std::string& name)
    {
        auto linkage = std::make_unique<CDBRpc>();
        linkage->SetLinkageName(name);
        linkage->SetActiveFlag(1);
        linkage->SetDbType(kDbTypeBrackets);
        linkage->SetDsn(dsn);
        return linkage;
    }

    // A PostgreSQL database made the test's `dsn`, and `reached` a data source on it through
    // the silent proxy, so the test decides when the server answers. Skips without the server.
    void AddHeldPostgres(std::string& reached)
    {
        if (!testsupport::SharedPostgres().available)
            GTEST_SKIP() << "PostgreSQL tests skipped: " << testsupport::SharedPostgres().reason;
        std::string why;
        dsn = odbc.AddPostgresDsn(why, "held");
        ASSERT_FALSE(dsn.empty()) << why;
        proxy = std::make_unique<testsupport::SilentProxy>(testsupport::OdbcTestEnv::PostgresSocket());
        ASSERT_TRUE(proxy->Start());
        reached = odbc.AddPostgresDsnVia(why, proxy->Port());
        ASSERT_FALSE(reached.empty()) << why;
    }

    testsupport::OdbcTestEnv odbc;
    std::string dsn;
    std::unique_ptr<testsupport::SilentProxy> proxy;
};

} // namespace frametest

namespace dbframe {

class TwoDatabaseLinkages : public frametest::DatabaseRoad {
protected:
    void SetUp() override
    {
        RegisterLinkageKinds();
        ASSERT_NO_FATAL_FAILURE(MakeSource());
        if (IsSkipped())
            return;
        Sql("CREATE TABLE \"Events\" (\"Stamp\" VARCHAR(40), \"Counter1\" INTEGER)");
        Sql("INSERT INTO \"Events\" VALUES ('first', 11)");
        Sql("INSERT INTO \"Events\" VALUES ('second', 22)");
        Sql("INSERT INTO \"Events\" VALUES ('third', 33)");
        Sql("CREATE TABLE \"Shifts\" (\"Stamp\" VARCHAR(40), \"Count\" INTEGER)");
        Sql("INSERT INTO \"Shifts\" VALUES ('early', 5)");
        path = (dir / "linkages.tdx").string();
        ASSERT_EQ(frametest::SaveProjectFile(
                      path, std::make_unique<CDBRpc>(dbtest::OneTableLinkage("Line", linkageDsn, "Events")),
                      std::make_unique<CDBRpc>(dbtest::OneTableLinkage("Shift", linkageDsn, "Shifts"))),
                  1);
    }
    // The data source the tables are made on (`dsn`) and the one the linkages name.
    virtual void MakeSource()
    {
        AddDsn("linkages");
        linkageDsn = dsn;
    }
    void OpenProject()
    {
        ShowFrame();
        ASSERT_TRUE(frame->OpenProjectFile(path));
        ASSERT_TRUE(SchemaAnswered());
    }

    // The shown linkage's tables and columns have come from the data source.
    bool SchemaAnswered() { return testsupport::SchemaAnswered(frame->View().Hub()); }
    static std::vector<std::string> ComboTexts(const QComboBox& combo)
    {
        std::vector<std::string> out;
        for (int i = 0; i < combo.count(); ++i)
            out.push_back(combo.itemText(i).toStdString());
        return out;
    }

    std::string path;
    std::string linkageDsn;
};

// The same linkages on a PostgreSQL database that they reach through the tests' silent proxy,
// so a test can hold the data source's answers (Hold) and let them go (Release) when it wants.
class HeldDatabaseLinkages : public TwoDatabaseLinkages {
protected:
    void MakeSource() override { AddHeldPostgres(linkageDsn); }
    void Hold() { proxy->GoSilent(); }
    void Release() { proxy->Resume(); }
    // The user name the server takes, as the user types it.
    static QString User() { return QString::fromStdString(testsupport::SharedPostgres().user); }
};

} // namespace dbframe
