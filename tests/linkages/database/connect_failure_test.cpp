// Why a connect failed is told from the drivers' SQLSTATEs and native codes, on each installed
// driver: a refused connection, a server that does not answer, a refused log-in, an unknown
// database and an unknown data source. Every text the driver sees names a database
// "passwords_28000" and, where it can, port 28000, which read like other reasons.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "linkages/database/ado_database.h"
#include "tests/linkages/database/database_test_support.h"
#include "tests/support/silent_proxy.h"

namespace {

constexpr const char* kRefused = "the connection was refused";
constexpr const char* kSilent = "no answer within the time-out";
constexpr const char* kLogin = "the log-in was refused";
constexpr const char* kNoDsn = "no data source of that name";
constexpr const char* kOther = "the data source refused the connection";

// A loopback port nothing listens on: 28000 when it is free (and then no other test process is
// handed it), else one handed out as to a server.
uint16_t ClosedPort()
{
    return testsupport::ClaimPort(28000) ? 28000 : testsupport::FreeTcpPort();
}

struct FailureCase {
    const char* what;
    std::string connection;
    const char* reason;
};

std::string Records(const CADOException& e)
{
    std::string out;
    for (const AdoDiagnosticCode& record : e.GetRecords())
        out += record.state + "/" + std::to_string(record.native) + " ";
    return out + e.GetErrorMessage();
}

class ConnectFailure : public ::testing::TestWithParam<testsupport::Backend> {
protected:
    std::vector<FailureCase> Cases()
    {
        const std::string closed = std::to_string(ClosedPort());
        std::vector<FailureCase> cases = {{"unknown data source", "DSN=passwords_28000", kNoDsn}};
        switch (GetParam()) {
        case testsupport::Backend::Sqlite:
            cases.push_back({"unknown database",
                             "DRIVER=SQLite3;NoCreat=1;Database=" + (env.Folder() / "passwords_28000.db").string(),
                             kOther});
            break;
        case testsupport::Backend::Postgres: {
            const testsupport::PostgresServer& server = testsupport::SharedPostgres();
            if (!server.available)
                return {};
            silent = std::make_unique<testsupport::SilentProxy>(testsupport::OdbcTestEnv::PostgresSocket());
            if (!silent->Start())
                return {};
            silent->GoSilent();
            const std::string driver = "DRIVER={PostgreSQL Unicode};Database=passwords_28000;";
            const std::string local = "Servername=" + server.socketFolder + ";Port=" + server.port + ";";
            // psqlODBC reports every failed connect with one SQLSTATE and native code (08001, 101):
            // only the time-out can be told apart, by the time the connect took.
            cases.push_back({"refused", driver + "Servername=127.0.0.1;Port=" + closed + ";Username=postgres", kOther});
            cases.push_back(
                {"silent", driver + "Servername=127.0.0.1;Port=" + std::to_string(silent->Port()) + ";Username=postgres",
                 kSilent});
            cases.push_back({"log-in refused", driver + local + "Username=passwords_28000", kOther});
            cases.push_back({"unknown database", driver + local + "Username=postgres", kOther});
            break;
        }
        case testsupport::Backend::MariaDb: {
            const testsupport::MariaDbServer& server = testsupport::SharedMariaDb();
            if (!server.available)
                return {};
            silent = std::make_unique<testsupport::SilentProxy>(server.socket);
            if (!silent->Start())
                return {};
            silent->GoSilent();
            const std::string driver = "DRIVER=MariaDB;DATABASE=passwords_28000;";
            const std::string local = "SOCKET=" + server.socket + ";";
            cases.push_back({"refused", driver + "SERVER=127.0.0.1;PORT=" + closed + ";USER=root", kRefused});
            cases.push_back(
                {"silent", driver + "SERVER=127.0.0.1;PORT=" + std::to_string(silent->Port()) + ";USER=root", kSilent});
            cases.push_back({"log-in refused", driver + local + "USER=passwords_28000;PASSWORD=wrong", kLogin});
            cases.push_back({"unknown database", driver + local + "USER=" + server.user, kOther});
            break;
        }
        }
        return cases;
    }

    testsupport::OdbcTestEnv env;
    std::unique_ptr<testsupport::SilentProxy> silent;
};
INSTANTIATE_TEST_SUITE_P(Backends, ConnectFailure,
                         ::testing::Values(testsupport::Backend::Sqlite, testsupport::Backend::Postgres,
                                           testsupport::Backend::MariaDb),
                         dbtest::BackendName);

TEST_P(ConnectFailure, TheReasonComesFromTheDiagnosticCodes)
{
    const std::vector<FailureCase> cases = Cases();
    if (cases.empty())
        GTEST_SKIP() << "the server is not there";
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.what);
        CADODatabase db;
        db.SetConnectionTimeout(1);
        try {
            db.Open(c.connection);
            ADD_FAILURE() << "connected: " << c.connection;
        } catch (const CADOException& e) {
            EXPECT_EQ(DescribeConnectFailure(e), c.reason) << Records(e);
        }
    }
}

} // namespace
