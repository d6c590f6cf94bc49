// A data source's name goes into the connection string in one place, and only when it cannot
// carry settings of its own: a name from a project file that would make the driver load a
// library, open another database file or log in at another port is refused, by the project's
// open (naming the linkage) and by every connect, and nothing is loaded or touched.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "linkage/project.h"
#include "linkages/database/ado_database.h"
#include "linkages/database/ado_recordset.h"
#include "linkages/database/db_rpc.h"
#include "platform/ui_hooks.h"
#include "tests/linkages/database/database_test_support.h"
#include "tests/support/silent_proxy.h"

namespace {

namespace fs = std::filesystem;

class HostileDataSourceName : public ::testing::TestWithParam<testsupport::Backend> {
protected:
    void SetUp() override
    {
        std::string why;
        switch (GetParam()) {
        case testsupport::Backend::Sqlite:
            dsn = env.AddSqliteDsn("name");
            break;
        case testsupport::Backend::Postgres:
            // Over TCP, so that a PORT the name adds would reach a loopback port.
            if (!testsupport::SharedPostgres().available)
                GTEST_SKIP() << "PostgreSQL tests skipped: " << testsupport::SharedPostgres().reason;
            proxy = std::make_unique<testsupport::SilentProxy>(testsupport::OdbcTestEnv::PostgresSocket());
            dbtest::StartProxyDsn(env, *proxy, dsn);
            break;
        case testsupport::Backend::MariaDb:
            dsn = env.AddMariaDbDsn(why, "name");
            if (dsn.empty())
                GTEST_SKIP() << "MariaDB tests skipped: " << why;
            break;
        }
        listener = testsupport::ListenOnLoopback(8, port);
        ASSERT_GE(listener, 0);
        marker = env.Folder() / "loaded.mark";
        otherFile = env.Folder() / "other.db";
    }
    void TearDown() override
    {
        if (listener >= 0)
            close(listener);
    }

    std::vector<std::string> HostileNames() const
    {
        const std::string p = std::to_string(port);
        return {dsn + ";LoadExt=" TELVIUM_LOAD_MARKER_LIBRARY,
                dsn + ";Database=" + otherFile.string(),
                dsn + ";PORT=" + p,
                dsn + ";SERVER=127.0.0.1;PORT=" + p,
                dsn + ";DRIVER=" TELVIUM_LOAD_MARKER_LIBRARY,
                dsn + "{x}",
                dsn + "\n"};
    }
    // Whether anything reached the listening port.
    bool PortTouched() const
    {
        pollfd waiting{listener, POLLIN, 0};
        return poll(&waiting, 1, 0) > 0;
    }
    void ExpectNothingTouched(const std::string& name) const
    {
        EXPECT_FALSE(fs::exists(marker)) << name;
        EXPECT_FALSE(fs::exists(otherFile)) << name;
        EXPECT_FALSE(PortTouched()) << name;
    }

    testsupport::OdbcTestEnv env;
    std::unique_ptr<testsupport::SilentProxy> proxy;
    std::string dsn;
    int listener = -1;
    uint16_t port = 0;
    fs::path marker, otherFile;
};
INSTANTIATE_TEST_SUITE_P(Backends, HostileDataSourceName,
                         ::testing::Values(testsupport::Backend::Sqlite, testsupport::Backend::Postgres,
                                           testsupport::Backend::MariaDb),
                         dbtest::BackendName);

TEST_P(HostileDataSourceName, EveryConnectRefusesItBeforeTheDriverSeesIt)
{
    testsupport::ScopedEnv mark("TELVIUM_LOAD_MARKER", marker.string());
    for (const std::string& name : HostileNames()) {
        EXPECT_FALSE(IsSafeDataSourceName(name)) << name;
        CADODatabase db;
        db.SetConnectionTimeout(5);
        EXPECT_THROW(db.OpenDataSource(name, "user", "secret"), CADOException) << name;
        EXPECT_FALSE(db.IsOpen());
        // The pages' schema read and the run connect through the same step.
        CDBRpc::SchemaRequest request;
        request.dsn = name;
        request.listTables = true;
        request.connectionTimeout = 5;
        EXPECT_FALSE(CDBRpc::ReadSchema(request).read) << name;
        ExpectNothingTouched(name);
    }
    // The name itself still connects.
    CADODatabase db;
    EXPECT_EQ(db.OpenDataSource(dsn, {}, {}), 1);
}

// The fixture sees what a hostile name does when it does reach the driver.
TEST_P(HostileDataSourceName, ARawConnectionStringShowsWhatTheNamesWouldDo)
{
    testsupport::ScopedEnv mark("TELVIUM_LOAD_MARKER", marker.string());
    CADODatabase db;
    db.SetConnectionTimeout(5);
    if (GetParam() == testsupport::Backend::Sqlite) {
        try {
            db.Open("DSN=" + dsn + ";LoadExt=" TELVIUM_LOAD_MARKER_LIBRARY);
        } catch (const CADOException&) {
        }
        EXPECT_TRUE(fs::exists(marker));
    } else if (GetParam() == testsupport::Backend::Postgres) {
        try {
            db.Open("DSN=" + dsn + ";PORT=" + std::to_string(port));
        } catch (const CADOException&) {
        }
        EXPECT_TRUE(PortTouched());
    } else {
        GTEST_SKIP() << "nothing to show on this data source";
    }
}

// A user name or password holding what a connection string reads as settings reaches the driver
// as a value of its own: nothing is loaded or touched by the connect, the schema read or the
// run's connect, with or without the browser's driver options.
TEST_P(HostileDataSourceName, AUserNameOrPasswordCarriesNoSettings)
{
    testsupport::ScopedEnv mark("TELVIUM_LOAD_MARKER", marker.string());
    const std::string p = std::to_string(port);
    const std::vector<std::string> hostile = {"x;LoadExt=" TELVIUM_LOAD_MARKER_LIBRARY ";y",
                                              "x;Database=" + otherFile.string() + ";y",
                                              "x;PORT=" + p + ";y",
                                              "x;SERVER=127.0.0.1;PORT=" + p + ";y",
                                              "x;DRIVER=" TELVIUM_LOAD_MARKER_LIBRARY ";y",
                                              "x};LoadExt=" TELVIUM_LOAD_MARKER_LIBRARY ";{y",
                                              " x\t;LoadExt=" TELVIUM_LOAD_MARKER_LIBRARY};
    for (const std::string& text : hostile) {
        for (const auto& [user, password] : {std::pair<std::string, std::string>{text, ""}, {"user", text}}) {
            SCOPED_TRACE("user [" + user + "] password [" + password + "]");
            for (const char* options : {"", "UseDeclareFetch=1;Fetch=1000;StepAPI=1"}) {
                CADODatabase db;
                db.SetConnectionTimeout(5);
                try {
                    db.OpenDataSource(dsn, user, password, options);
                } catch (const CADOException&) {
                    // A log-in the server refuses; SQLite takes any.
                }
                EXPECT_EQ(db.GetConnectionString().find(text), std::string::npos);
                ExpectNothingTouched(user + password);
            }
            CDBRpc::SchemaRequest request;
            request.dsn = dsn;
            request.uid = user;
            request.pwd = password;
            request.listTables = true;
            request.connectionTimeout = 5;
            CDBRpc::ReadSchema(request);
            ExpectNothingTouched(user + password);
            CDBRpc linkage;
            linkage.SetDsn(dsn);
            linkage.SetUid(user);
            linkage.SetPwd(password);
            std::string error, reason;
            linkage.ConnectQuietly(error, reason);
            linkage.Close();
            ExpectNothingTouched(user + password);
        }
    }
}

// The same characters in a real log-in: PostgreSQL takes a role whose name holds them (braces
// around it would have become part of the name), MariaDB a user and password that hold them.
// Log-ins a connection string would carry as they stand (escapes and signs some drivers decode
// in a string, a backslash at the end, a brace at one end, non-ASCII) reach the server
// unchanged too.
TEST_P(HostileDataSourceName, ALogInHoldingConnectionStringCharactersLogsIn)
{
    if (GetParam() == testsupport::Backend::Sqlite)
        GTEST_SKIP() << "SQLite has no log-in";
    const std::string id = std::to_string(getpid());
    const std::vector<std::pair<std::string, std::string>> logIns = {
        {"tel;v=i{u}m " + id, "p;w=d}{ LoadExt=x;"},
        {"tel+v%41m\\" + id, "p+w%3Bd%7B\\"},
        {"t\xc3\xa9lvium" + id, "p\xc3\xa4ss"},
        {"t\xc3\xa9l;v=" + id, "p\xc3\xa4;s=s"},
        {"{tel" + id, "}"},
        {"tel" + id + "}", "{pw"},
    };
    for (const auto& [user, password] : logIns) {
        SCOPED_TRACE("user [" + user + "] password [" + password + "]");
        std::string create, dropUser, current;
        // MariaDB's string literals read a backslash as an escape.
        const auto literal = [this](std::string text) {
            if (GetParam() == testsupport::Backend::MariaDb)
                for (size_t at = text.find('\\'); at != std::string::npos; at = text.find('\\', at + 2))
                    text.insert(at, 1, '\\');
            return text;
        };
        if (GetParam() == testsupport::Backend::Postgres) {
            create = "CREATE ROLE \"" + user + "\" LOGIN PASSWORD '" + password + "'";
            dropUser = "DROP ROLE IF EXISTS \"" + user + "\"";
            current = "SELECT current_user";
        } else {
            create = "CREATE USER '" + literal(user) + "'@'localhost' IDENTIFIED BY '" + literal(password) + "'";
            dropUser = "DROP USER IF EXISTS '" + literal(user) + "'@'localhost'";
            current = "SELECT current_user()";
        }
        testsupport::OdbcTestEnv::Run(dsn, dropUser);
        ASSERT_EQ(testsupport::OdbcTestEnv::Run(dsn, create), "");
        if (GetParam() == testsupport::Backend::MariaDb) { // the data source names a database
            ASSERT_EQ(testsupport::OdbcTestEnv::Run(dsn, "GRANT SELECT ON *.* TO '" + literal(user) + "'@'localhost'"), "");
        }
        try {
            CADODatabase db;
            ASSERT_EQ(db.OpenDataSource(dsn, user, password), 1);
            CADORecordset rows(db);
            ASSERT_EQ(rows.Open(current, CADORecordset::ModeQueryText), 1);
            std::string name;
            rows.GetFieldTextAt(0, name);
            EXPECT_EQ(name.substr(0, user.size()), user);
            EXPECT_EQ(db.GetConnectionString().find(password), std::string::npos);
        } catch (const CADOException& e) {
            ADD_FAILURE() << e.GetErrorMessage();
        }
        if (GetParam() == testsupport::Backend::MariaDb) {
            // The password is checked as it stands.
            CADODatabase db;
            EXPECT_THROW(db.OpenDataSource(dsn, user, password + "x"), CADOException);
        }
        testsupport::OdbcTestEnv::Run(dsn, dropUser);
    }
}

// A password logs in exactly as typed against a server that checks it (PostgreSQL's
// scram-sha-256, MariaDB's own): signs some drivers decode in a connection string ('+', '%'),
// the string's syntax, braces, non-ASCII and a long token, through the connect with and without
// the browser's driver options, the pages' schema read and the run's connect. A look-alike of
// the password (what a decoded text would become) does not log in.
TEST_P(HostileDataSourceName, EveryPasswordLogsInAsTyped)
{
    if (GetParam() == testsupport::Backend::Sqlite)
        GTEST_SKIP() << "SQLite has no log-in";
    const bool postgres = GetParam() == testsupport::Backend::Postgres;
    const std::string& group = testsupport::SharedPostgres().passwordRole;
    if (postgres) {
        ASSERT_FALSE(group.empty()) << "the PostgreSQL fixture names no role that logs in with a password";
        // Made once for the shared server, whichever test process comes first.
        ASSERT_EQ(testsupport::OdbcTestEnv::Run(dsn, "DO $$BEGIN CREATE ROLE " + group +
                                                         " NOLOGIN; EXCEPTION WHEN duplicate_object OR "
                                                         "unique_violation THEN NULL; END$$"),
                  "");
    }
    std::string token;
    for (int i = 0; i < 120; ++i)
        token += "Ab+c%2Fd/e=" ;
    const struct {
        std::string stored, typed;
        bool logsIn;
    } cases[] = {
        {"a+b", "a+b", true},
        {"a%b", "a%b", true},
        {"a%41b", "a%41b", true},
        {"a b", "a b", true},
        {"a;b", "a;b", true},
        {"a}b", "a}b", true},
        {"{ab}", "{ab}", true},
        {"a=b", "a=b", true},
        {"ab\\", "ab\\", true},
        {"p\xc3\xa4%20ss\xe2\x82\xac", "p\xc3\xa4%20ss\xe2\x82\xac", true},
        {token, token, true},
        // What a decoding driver would have made of the typed text.
        {"a b", "a+b", false},
        {"aAb", "a%41b", false},
        {"a+b", "a+b ", false},
    };
    const auto literal = [postgres](std::string text) {
        // MariaDB's string literals read a backslash as an escape.
        if (!postgres)
            for (size_t at = text.find('\\'); at != std::string::npos; at = text.find('\\', at + 2))
                text.insert(at, 1, '\\');
        return text;
    };
    int index = 0;
    for (const auto& c : cases) {
        const std::string user = "pw" + std::to_string(getpid()) + "_" + std::to_string(index++);
        SCOPED_TRACE("stored [" + c.stored + "] typed [" + c.typed + "]");
        const std::string account = postgres ? "\"" + user + "\"" : "'" + user + "'@'localhost'";
        const std::string dropUser = postgres ? "DROP ROLE IF EXISTS " + account : "DROP USER IF EXISTS " + account;
        testsupport::OdbcTestEnv::Run(dsn, dropUser);
        ASSERT_EQ(testsupport::OdbcTestEnv::Run(
                      dsn, postgres ? "CREATE ROLE " + account + " LOGIN PASSWORD '" + c.stored + "' IN ROLE " + group
                                    : "CREATE USER " + account + " IDENTIFIED BY '" + literal(c.stored) + "'"),
                  "");
        if (!postgres) { // the data source names a database
            ASSERT_EQ(testsupport::OdbcTestEnv::Run(dsn, "GRANT SELECT ON *.* TO " + account), "");
        }
        for (const char* options : {"", "UseDeclareFetch=1;Fetch=100;StepAPI=1"}) {
            SCOPED_TRACE(options);
            CADODatabase db;
            db.SetConnectionTimeout(5);
            try {
                ASSERT_EQ(db.OpenDataSource(dsn, user, c.typed, options), 1);
                EXPECT_TRUE(c.logsIn) << "a look-alike of the password logged in";
                CADORecordset rows(db);
                ASSERT_EQ(rows.Open(postgres ? "SELECT current_user" : "SELECT current_user()",
                                    CADORecordset::ModeQueryText),
                          1);
                std::string name;
                rows.GetFieldTextAt(0, name);
                EXPECT_EQ(name.substr(0, user.size()), user);
            } catch (const CADOException& e) {
                EXPECT_FALSE(c.logsIn) << e.GetErrorMessage();
            }
        }
        CDBRpc::SchemaRequest request;
        request.dsn = dsn;
        request.uid = user;
        request.pwd = c.typed;
        request.listTables = true;
        request.connectionTimeout = 5;
        EXPECT_EQ(CDBRpc::ReadSchema(request).connected, c.logsIn);
        CDBRpc linkage;
        linkage.SetDsn(dsn);
        linkage.SetUid(user);
        linkage.SetPwd(c.typed);
        std::string error, reason;
        EXPECT_EQ(linkage.ConnectQuietly(error, reason) == 1, c.logsIn) << error << reason;
        linkage.Close();
        testsupport::OdbcTestEnv::Run(dsn, dropUser);
    }
}

TEST_P(HostileDataSourceName, AProjectFileNamingItIsNotOpened)
{
    testsupport::ScopedEnv mark("TELVIUM_LOAD_MARKER", marker.string());
    const int registered = RegisterDatabaseLinkageKind();
    platform::RecordingUiHooks ui;
    platform::ScopedUiHooks scopedUi(ui);
    for (const std::string& name : HostileNames()) {
        if (name.back() == '\n')
            continue; // a line end ends the key's line in the file: not a name a file can hold
        const fs::path path = env.Folder() / "hostile.tdx";
        {
            CProject writer;
            auto linkage = std::make_unique<CDBRpc>();
            linkage->ResetDefaultTable();
            linkage->SetLinkageName("Oven log");
            linkage->SetDsn(name);
            writer.AddLinkage(std::move(linkage));
            ASSERT_EQ(writer.SaveProject(path, true), 1);
        }
        CProject project;
        const size_t before = ui.MessageCount();
        EXPECT_EQ(project.OpenProject(path), 0) << name;
        EXPECT_EQ(project.GetLinkageCount(), 0) << name;
        ASSERT_EQ(ui.MessageCount(), before + 1) << name;
        const std::string text = ui.Messages().back().text;
        EXPECT_NE(text.find("linkage \"Oven log\""), std::string::npos) << text;
        EXPECT_NE(text.find("The project is not opened."), std::string::npos) << text;
        ExpectNothingTouched(name);
    }
    // The same file with the plain name opens.
    const fs::path path = env.Folder() / "plain.tdx";
    {
        CProject writer;
        auto linkage = std::make_unique<CDBRpc>();
        linkage->ResetDefaultTable();
        linkage->SetDsn(dsn);
        writer.AddLinkage(std::move(linkage));
        ASSERT_EQ(writer.SaveProject(path, true), 1);
    }
    CProject project;
    EXPECT_EQ(project.OpenProject(path), 1);
    if (registered)
        UnregisterLinkageKind("DATABASE");
}

} // namespace

namespace {

// No name at all is no data source: "DSN=" alone would let the driver manager pick one the
// linkage never chose (the SQLite driver then made a database file in the working folder).
TEST(NoDataSourceName, IsRefusedBeforeAnyDriverIsAsked)
{
    testsupport::OdbcTestEnv env;
    env.AddSqliteDsn("chosen");
    testsupport::TempDir work;
    const fs::path before = fs::current_path();
    fs::current_path(work.path());
    CADODatabase db;
    try {
        db.OpenDataSource("", {}, {});
        ADD_FAILURE() << "an empty name connected";
    } catch (const CADOException& e) {
        EXPECT_EQ(DescribeConnectFailure(e), DescribeConnectFailure(CADOException(0, "", {{"IM002", 0}})));
    }
    CDBRpc::SchemaRequest request;
    request.listTables = true;
    EXPECT_FALSE(CDBRpc::ReadSchema(request).connected);
    fs::current_path(before);
    EXPECT_TRUE(fs::is_empty(work.path()));
}

} // namespace

namespace {

// A name longer than the driver manager takes is refused before it: one of 65,536 bytes would
// wrap the string's 16-bit length to "DSN=" alone, the default data source (the SQLite driver
// then made a file named "DSN=" in the working folder). Refusals say which linkage.
TEST(OverlongDataSourceName, IsRefusedBeforeAnyDriverIsAsked)
{
    testsupport::OdbcTestEnv env;
    env.AddSqliteDsn("chosen");
    testsupport::TempDir work;
    const fs::path before = fs::current_path();
    fs::current_path(work.path());
    for (const size_t length : {kMaxDataSourceNameLength + 1, size_t{65536}, size_t{65536 + 5}}) {
        const std::string name(length, 'd');
        CADODatabase db;
        EXPECT_THROW(db.OpenDataSource(name, {}, {}), CADOException) << length;
        CDBRpc linkage;
        linkage.SetLinkageName("Oven log");
        linkage.SetDsn(name);
        std::string error, reason;
        EXPECT_EQ(linkage.ConnectQuietly(error, reason), 0);
        EXPECT_NE(error.find("linkage \"Oven log\""), std::string::npos) << error;
        EXPECT_NE(linkage.RefusedSetting().find("linkage \"Oven log\""), std::string::npos);
    }
    // The driver manager counts bytes: eleven three-byte characters are too many, sixteen
    // two-byte ones are not, and the refusal says bytes, not characters.
    std::string wide, fits;
    for (int i = 0; i < 11; ++i)
        wide += "\xe2\x82\xac";
    for (int i = 0; i < 16; ++i)
        fits += "\xc3\xa9";
    const std::string refused = CDBRpc::ConnectSettingRefusal("Oven log", wide, {}, {});
    EXPECT_NE(refused.find("32 bytes"), std::string::npos) << refused;
    EXPECT_EQ(CDBRpc::ConnectSettingRefusal("Oven log", fits, {}, {}), "");
    fs::current_path(before);
    EXPECT_TRUE(fs::is_empty(work.path()));
}

// A user name and password each within what the driver manager takes, but together past what
// one connection string holds, still connect.
TEST(LongLogIn, ConnectsWhenTheStringCouldNotHoldIt)
{
    testsupport::OdbcTestEnv env;
    const std::string dsn = env.AddSqliteDsn("long");
    const std::string user(20000, 'u'), password(20000, 'p');
    CADODatabase db;
    try {
        EXPECT_EQ(db.OpenDataSource(dsn, user, password, "StepAPI=1"), 1);
    } catch (const CADOException& e) {
        ADD_FAILURE() << e.GetErrorMessage();
    }
}

// What no connect can carry, or no name at all, is told naming the linkage; a linkage still
// without a data source opens.
TEST(ConnectSettingRefusal, NamesTheLinkage)
{
    const std::string ok(kMaxDataSourceNameLength, 'd');
    struct Case {
        std::string dsn, uid, pwd;
        bool refusedAtRun, refusedAtOpen;
    };
    const std::vector<Case> cases = {
        {ok, "user", "p;w=d}{ ", false, false},
        {"", "", "", true, false},
        {std::string("a\0b", 3), "", "", true, true},
        {ok, std::string("us\0er", 6), "", true, true},
        {ok, "", std::string(kMaxCredentialLength + 1, 'p'), true, true},
    };
    for (const Case& c : cases) {
        const std::string atRun = CDBRpc::ConnectSettingRefusal("Oven log", c.dsn, c.uid, c.pwd);
        EXPECT_EQ(!atRun.empty(), c.refusedAtRun) << c.dsn.size() << " " << atRun;
        if (!atRun.empty()) {
            EXPECT_NE(atRun.find("linkage \"Oven log\""), std::string::npos) << atRun;
        }
        CDBRpc linkage;
        linkage.SetLinkageName("Oven log");
        linkage.SetDsn(c.dsn);
        linkage.SetUid(c.uid);
        linkage.SetPwd(c.pwd);
        EXPECT_EQ(!linkage.RefusedSetting().empty(), c.refusedAtOpen) << c.dsn.size();
        if (c.refusedAtRun) {
            std::string error, reason;
            EXPECT_EQ(linkage.ConnectQuietly(error, reason), 0);
            EXPECT_EQ(error, atRun);
        }
    }
}

} // namespace
