// The machine's data-source list and the time-stamp columns of real data sources.
#include <gtest/gtest.h>

#include <algorithm>

#include "linkages/database/db_rpc.h"
#include "linkages/database/odbc_data_sources.h"
#include "tests/linkages/database/database_test_support.h"

namespace {

class DataSourceList : public dbtest::DataSourceTest {};

TEST_P(DataSourceList, HoldsTheTestDataSourcesWhole)
{
    // A name and a description far longer than the 32 characters ODBC names are said to take.
    const std::string longName = env.AddSqliteDsn("a_data_source_name_well_beyond_thirty_two_characters");
    std::vector<std::string> names, descriptions;
    ASSERT_EQ(EnumOdbcDataSources(names, descriptions), 1);
    ASSERT_EQ(names.size(), descriptions.size());
    for (const std::string& wanted : {dsn, longName})
        EXPECT_NE(std::find(names.begin(), names.end(), wanted), names.end()) << wanted;
}

TEST_P(DataSourceList, TimestampColumnsAreKnownByTheirType)
{
    const std::string stamp = IsMariaDb() ? "DATETIME" : "TIMESTAMP";
    Sql("CREATE TABLE stamps (id INTEGER, taken " + stamp + ", note VARCHAR(20), day DATE)");
    CDBRpc linkage;
    linkage.SetDsn(dsn);
    auto table = std::make_unique<CTableset>();
    table->SetTableName("stamps");
    linkage.AddTableset(std::move(table));
    ASSERT_EQ(linkage.LoadTableColumns(), 1);
    const CTableset* read = linkage.GetTableset(0);
    ASSERT_EQ(read->GetColumnCount(), 4);
    const bool expected[] = {false, true, false, false};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(IsTimestampColumnType(read->GetColumnTypeAt(i)), expected[i])
            << *read->GetColumnNameAt(i) << " type " << read->GetColumnTypeAt(i);
    // The code older projects stored for a date-time column.
    EXPECT_TRUE(IsTimestampColumnType(135));
}

DATABASE_TEST_SUITE_WITH_MARIADB(DataSourceList);

} // namespace
