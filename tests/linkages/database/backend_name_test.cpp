// What a run's list and its failures show of a database case: the data source's name, the same
// as the end of the case's own name.
#include <gtest/gtest.h>

#include <string>

#include "tests/linkages/database/database_test_support.h"

namespace {

class BackendNames : public ::testing::TestWithParam<dbtest::Backend> {};

TEST_P(BackendNames, TheParameterPrintsAsTheCaseIsNamed)
{
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    EXPECT_EQ(name.substr(name.rfind('/') + 1), ::testing::PrintToString(GetParam()));
}

DATABASE_TEST_SUITE_WITH_MARIADB(BackendNames);

} // namespace
