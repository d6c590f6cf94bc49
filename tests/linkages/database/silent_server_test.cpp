// The database layer against a PostgreSQL server that goes silent behind a proxy while the
// connection stays up: every call ends with a time-out error instead of waiting for ever, a
// log-in ends within the log-in time-out, and a statement the live server takes too long over
// is cancelled while the connection stays usable. Times are printed, never asserted.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>

#include "linkages/database/ado_database.h"
#include "linkages/database/ado_recordset.h"
#include "tests/support/odbc_test_env.h"
#include "tests/support/silent_proxy.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

class SilentServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        direct = env.AddPostgresDsn(why);
        if (direct.empty())
            GTEST_SKIP() << "PostgreSQL tests skipped: " << why;
        ASSERT_EQ(testsupport::OdbcTestEnv::Run(direct, "CREATE TABLE t (id INTEGER)"), "");
    }
    // A proxy of its own in front of the server and a data source through it.
    std::string NewProxy()
    {
        proxies.push_back(std::make_unique<testsupport::SilentProxy>(testsupport::OdbcTestEnv::PostgresSocket()));
        EXPECT_TRUE(proxies.back()->Start());
        return "DSN=" + env.AddPostgresDsnVia(why, proxies.back()->Port());
    }
    // Time-outs of a second, so a test waits seconds rather than the program's 15 and 30.
    static void ShortTimeouts(CADODatabase& db)
    {
        db.SetConnectionTimeout(1);
        db.SetCommandTimeout(1);
    }

    testsupport::OdbcTestEnv env;
    std::string why;
    std::string direct; // straight to the server, for the test's own statements
    std::vector<std::unique_ptr<testsupport::SilentProxy>> proxies;
};

TEST_F(SilentServer, EveryCallOnASilentConnectionEndsWithATimeOut)
{
    EXPECT_EQ(CADODatabase().GetConnectionTimeout(), 15);
    EXPECT_EQ(CADODatabase().GetCommandTimeout(), 30);
    struct Case {
        const char* call;
        std::function<void(CADODatabase&)> run; // throws
    };
    const Case cases[] = {
        {"Execute", [](CADODatabase& db) { db.Execute("INSERT INTO t VALUES (1)"); }},
        {"query", [](CADODatabase& db) { CADORecordset(db).Open("SELECT * FROM t", CADORecordset::ModeQueryText); }},
        {"column schema", [](CADODatabase& db) { CADORecordset(db).OpenColumnSchema("t"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        CADODatabase db;
        ShortTimeouts(db);
        ASSERT_EQ(db.Open(NewProxy()), 1);
        db.Execute("SELECT 1"); // the connection answers while the proxy forwards
        proxies.back()->GoSilent();
        const Clock::time_point start = Clock::now();
        try {
            c.run(db);
            ADD_FAILURE() << "no exception";
        } catch (const CADOException& e) {
            EXPECT_EQ(e.GetError(), kAdoErrorTimeout);
            EXPECT_EQ(e.GetErrorMessage().rfind("Query timeout expired", 0), 0u) << e.GetErrorMessage();
        }
        std::printf("[ figure ] %s on a silent server failed after %.2f s (command time-out 1 s)\n", c.call,
                    SecondsSince(start));
        EXPECT_FALSE(proxies.back()->GaveUp()) << "the call waited until the proxy closed the connection";
        // The lost connection closes without waiting on the server.
        db.Close();
        EXPECT_FALSE(db.IsOpen());
    }
    CADODatabase db;
    ShortTimeouts(db);
    ASSERT_EQ(db.Open(NewProxy()), 1);
    proxies.back()->GoSilent();
    EXPECT_THROW(db.Execute("INSERT INTO t VALUES (2)"), CADOException);
    EXPECT_NE(db.GetLastErrorText().find("Code = 80040e31\n\tCode meaning = SQLSTATE HYT00"), std::string::npos)
        << db.GetLastErrorText();
}

TEST_F(SilentServer, ALogInToASilentServerEndsWithinTheLogInTimeOut)
{
    const std::string connection = NewProxy();
    proxies.back()->GoSilent();
    CADODatabase db;
    ShortTimeouts(db);
    const Clock::time_point start = Clock::now();
    EXPECT_THROW(db.Open(connection), CADOException);
    std::printf("[ figure ] a log-in to a silent server failed after %.2f s (log-in time-out 1 s)\n",
                SecondsSince(start));
    EXPECT_FALSE(db.IsOpen());
    EXPECT_FALSE(proxies.back()->GaveUp()) << "the log-in waited until the proxy closed the connection";
}

TEST_F(SilentServer, AStatementTheServerTakesTooLongOverIsCancelledAndTheConnectionStays)
{
    CADODatabase db;
    ShortTimeouts(db);
    ASSERT_EQ(db.Open("DSN=" + direct), 1);
    const Clock::time_point start = Clock::now();
    EXPECT_THROW(db.Execute("SELECT pg_sleep(10)"), CADOException);
    std::printf("[ figure ] a 10 s statement failed after %.2f s (command time-out 1 s)\n", SecondsSince(start));
    EXPECT_NE(db.GetLastError(), kAdoErrorTimeout) << "the server, not the watchdog, ends it";
    db.Execute("INSERT INTO t VALUES (3)");
    EXPECT_EQ(db.GetRecordsAffected(), 1);
}

} // namespace
