// Connects to PostgreSQL on several threads at once, as two pages' reads of a data source or a
// page's read beside a logging linkage do. psqlODBC sets the C library's LC_CTYPE from the
// environment at each connect and reads the name it gets back, which a set on another thread
// frees: the address sanitizer stops the process at such a read.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "linkages/database/ado_database.h"
#include "tests/support/odbc_test_env.h"

namespace {

TEST(ConcurrentConnect, PostgresConnectsOnSeveralThreadsAtOnce)
{
    testsupport::OdbcTestEnv env;
    std::string why;
    const std::string dsn = env.AddPostgresDsn(why, "many");
    if (dsn.empty())
        GTEST_SKIP() << "PostgreSQL tests skipped: " << why;
    const testsupport::PostgresServer& server = testsupport::SharedPostgres();
    // Half the threads go through a data source, half through a driver named in the string.
    const std::string direct = "DRIVER={PostgreSQL Unicode};Servername=" + server.socketFolder + ";Port=" +
                               server.port + ";Database=postgres;Username=" + server.user;
    // Enough connects that, without the fix, a set lands in another connect's read nearly always.
    constexpr int kThreads = 8;
    constexpr int kConnects = 120;
    std::vector<std::string> failures(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kConnects && failures[t].empty(); ++i) {
                try {
                    CADODatabase db;
                    if (t % 2 == 0)
                        db.OpenDataSource(dsn, "", "");
                    else
                        db.Open(direct);
                    db.Close();
                } catch (const CADOException& e) {
                    failures[t] = e.GetErrorMessage();
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(failures[t], "") << "thread " << t;
}

} // namespace
