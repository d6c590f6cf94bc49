// The database layer on real data sources: connecting, statements and their row counts,
// reading values of every kind whole, column schemas by exact table name, and the errors.
#include <gtest/gtest.h>

#include <sql.h>

#include <thread>

#include "linkages/database/ado_database.h"
#include "linkages/database/ado_recordset.h"
#include "platform/thread.h"
#include "tests/linkages/database/database_test_support.h"

namespace {

using dbtest::DataSourceTest;

class AdoWrapper : public DataSourceTest {};
DATABASE_TEST_SUITE(AdoWrapper);

TEST_P(AdoWrapper, StatementsCountTheRowsTheyTouch)
{
    CADODatabase db;
    ASSERT_EQ(db.Open(connection), 1);
    EXPECT_TRUE(db.IsOpen());
    EXPECT_EQ(db.GetConnectionString(), connection);
    EXPECT_EQ(db.Execute("CREATE TABLE t (id INTEGER, name VARCHAR(20))"), 1);
    for (int i = 0; i < 3; ++i)
        db.Execute("INSERT INTO t VALUES (" + std::to_string(i) + ", 'x')");
    EXPECT_EQ(db.GetRecordsAffected(), 1);
    db.Execute("UPDATE t SET name = 'y'");
    EXPECT_EQ(db.GetRecordsAffected(), 3);
    // No row matches: the driver answers "no data", which is a success with 0 rows.
    EXPECT_EQ(db.Execute("UPDATE t SET name = 'z' WHERE id = 99"), 1);
    EXPECT_EQ(db.GetRecordsAffected(), 0);

    // Opening an open database closes it and connects again.
    ASSERT_EQ(db.Open(connection), 1);
    db.Execute("DELETE FROM t WHERE id = 0");
    EXPECT_EQ(db.GetRecordsAffected(), 1);
    db.Close();
    EXPECT_FALSE(db.IsOpen());
}

TEST_P(AdoWrapper, ErrorsThrowWithTheirTexts)
{
    CADODatabase never;
    // An empty text on a database never opened connects with the empty text and fails.
    EXPECT_THROW(never.Open(""), CADOException);
    EXPECT_EQ(never.GetLastErrorText().rfind("Connection String = \nCADODataBase Error\n\tCode = 80004005", 0), 0u)
        << never.GetLastErrorText();
    try {
        never.Open("DSN=no_such_source", "user", "secret");
        FAIL() << "no exception";
    } catch (const CADOException& e) {
        EXPECT_EQ(e.GetError(), kAdoErrorFailed);
        EXPECT_FALSE(e.GetErrorMessage().empty());
    }
    EXPECT_EQ(never.GetConnectionString(), "DSN=no_such_source");
    EXPECT_EQ(never.GetLastErrorText().find("secret"), std::string::npos);
    EXPECT_FALSE(never.IsOpen());

    CADODatabase db;
    ASSERT_EQ(db.Open(connection), 1);
    EXPECT_THROW(db.Execute("INSERT INTO missing_table VALUES (1)"), CADOException);
    EXPECT_EQ(db.GetRecordsAffected(), 0);
    EXPECT_NE(db.GetLastErrorText().find("\tDescription = "), std::string::npos);

    CADORecordset rs(db);
    EXPECT_THROW(rs.Open("SELECT * FROM missing_table", CADORecordset::ModeQueryText), CADOException);
    EXPECT_EQ(rs.GetLastErrorText().rfind("Query = SELECT * FROM missing_table\nCADORecordset Error", 0), 0u);
}

TEST_P(AdoWrapper, ValuesReadWholeByTheirType)
{
    Sql("CREATE TABLE v (id INTEGER, small SMALLINT, big BIGINT, amount NUMERIC(20,2), ratio DOUBLE PRECISION, "
        "flag BOOLEAN, stamp TIMESTAMP, name VARCHAR(40))");
    // SQLite keeps decimals as doubles; PostgreSQL keeps every digit, and so must the reader.
    const std::string amount = IsPostgres() ? "123456789012345678.50" : "1234567.50";
    Sql("INSERT INTO v VALUES (-7, 12, 9000000000123, " + amount + ", 0.5, TRUE, '2024-02-03 04:05:06', "
        "'Stra\xC3\x9F" "e \xE6\xB8\xA9')");
    Sql("INSERT INTO v VALUES (NULL, NULL, NULL, NULL, NULL, FALSE, NULL, NULL)");

    CADODatabase db;
    ASSERT_EQ(db.Open(connection), 1);
    CADORecordset rs(db);
    ASSERT_EQ(rs.Open("SELECT * FROM v ORDER BY id", CADORecordset::ModeQueryText), 1);
    EXPECT_EQ(rs.GetRecordCount(), 2);
    EXPECT_EQ(rs.GetFieldCount(), 8);
    // Rows come back in the order asked for; NULLs first in SQLite and last in PostgreSQL.
    if (!IsPostgres())
        rs.MoveNext();

    std::string text;
    int number = 0;
    const struct {
        const char* field;
        std::string text;
    } cases[] = {
        {"id", "-7"},
        {"small", "12"},
        {"big", "9000000000123"},
        {"amount", IsPostgres() ? "123456789012345678.5" : "1234567.5"},
        {"ratio", "0.5"},
        {"stamp", "2024-02-03 04:05:06"},
        {"name", "Stra\xC3\x9F" "e \xE6\xB8\xA9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        ASSERT_EQ(rs.GetFieldText(c.field, text), 1);
        EXPECT_EQ(text, c.text);
    }
    // Field names are found whatever their letter case; a date takes the caller's format.
    ASSERT_EQ(rs.GetFieldText("STAMP", text, "%d.%m.%Y"), 1);
    EXPECT_EQ(text, "03.02.2024");
    ASSERT_EQ(rs.GetFieldIntValue("id", number), 1);
    EXPECT_EQ(number, -7);
    // A 64-bit value that an int cannot hold is refused, not cut to its low bits.
    number = 5;
    EXPECT_EQ(rs.GetFieldIntValue("big", number), 0);
    EXPECT_EQ(number, 5);
    ASSERT_EQ(rs.GetFieldText("flag", text), 1);
    // psqlODBC hands booleans over as the characters "1" and "0".
    EXPECT_EQ(text, IsPostgres() ? "1" : "T");

    rs.Move(IsPostgres() ? 1 : -1);
    ASSERT_FALSE(rs.IsEof());
    text = "left";
    ASSERT_EQ(rs.GetFieldText("name", text), 1);
    EXPECT_EQ(text, "");
    ASSERT_EQ(rs.GetFieldIntValue("big", number), 1);
    EXPECT_EQ(number, 0);

    EXPECT_THROW(rs.GetFieldText("no_such_field", text), CADOException);
    rs.MoveLast();
    rs.MoveNext();
    EXPECT_TRUE(rs.IsEof());
    EXPECT_THROW(rs.GetFieldText("name", text), CADOException);
}

TEST_P(AdoWrapper, OpenModesDecideHowTheSourceIsRead)
{
    Sql("CREATE TABLE m (id INTEGER)");
    Sql("INSERT INTO m VALUES (1)");
    Sql("INSERT INTO m VALUES (2)");
    CADODatabase db;
    ASSERT_EQ(db.Open(connection), 1);
    CADORecordset rs(db);
    EXPECT_EQ(rs.Open("m", CADORecordset::ModeTableName), 1);
    EXPECT_EQ(rs.GetRecordCount(), 2);
    // Leading blanks go; the mode alone decides, so a statement opened as a table fails.
    EXPECT_THROW(rs.Open("  SELECT id FROM m", CADORecordset::ModeTableName), CADOException);
    EXPECT_EQ(rs.GetQuery(), "SELECT id FROM m");
    EXPECT_EQ(rs.Open("", CADORecordset::ModeQueryText), 1); // reopens the kept text
    EXPECT_EQ(rs.GetRecordCount(), 2);
    CADOFieldInfo info;
    ASSERT_EQ(rs.GetFieldInfoAt(0, info), 1);
    EXPECT_EQ(info.m_strName, "id");
    EXPECT_EQ(info.m_nType, SQL_INTEGER);
    EXPECT_THROW(rs.GetFieldInfoAt(5, info), CADOException);
    EXPECT_EQ(rs.Open("SELECT id FROM m", 4), 0);
    EXPECT_FALSE(rs.IsOpen());
    EXPECT_EQ(rs.Open("SELECT id FROM m WHERE id > 5", CADORecordset::ModeQueryText), 1);
    EXPECT_EQ(rs.GetRecordCount(), 0);
    EXPECT_TRUE(rs.IsEof());
    EXPECT_EQ(rs.OpenSchema(kAdoSchemaTables), 1);
    EXPECT_GE(rs.GetRecordCount(), 1);
    // Closing the database closes what was opened on it.
    db.Close();
    EXPECT_FALSE(rs.IsOpen());
}

TEST_P(AdoWrapper, ColumnSchemaMatchesTheTableNameExactly)
{
    Sql("CREATE TABLE log_1 (id INTEGER, val VARCHAR(10), stamp TIMESTAMP)");
    Sql("CREATE TABLE logx1 (other INTEGER)");
    CADODatabase db;
    ASSERT_EQ(db.Open(connection), 1);
    CADORecordset rs(db);
    ASSERT_EQ(rs.OpenColumnSchema("log_1"), 1);
    EXPECT_EQ(rs.GetQuery(), "log_1");
    std::vector<std::string> names;
    for (rs.MoveFirst(); !rs.IsEof(); rs.MoveNext()) {
        std::string name;
        int type = 0;
        rs.GetFieldText("COLUMN_NAME", name);
        rs.GetFieldIntValue("DATA_TYPE", type);
        names.push_back(name);
        EXPECT_NE(type, 0) << name;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"id", "val", "stamp"}));
    // '_' is no wildcard here, and a table that is not there has no columns.
    EXPECT_EQ(rs.OpenColumnSchema("log%1"), 0);
    EXPECT_EQ(rs.OpenColumnSchema("missing"), 0);
    EXPECT_EQ(rs.OpenColumnSchema("logx1"), 1);
    EXPECT_EQ(rs.GetRecordCount(), 1);
}

// Where the program's window runs, a call that waits on the server refuses that thread (in
// builds with assertions), so a test that reaches one fails there; another thread and the query
// browser's scope are let through.
TEST(AdoWindowThread, ACallThatWaitsOnTheServerAbortsOnTheWindowsThread)
{
#ifdef NDEBUG
    GTEST_SKIP() << "the check is in builds with assertions";
#endif
    testsupport::OdbcTestEnv env;
    const std::string dsn = "DSN=" + env.AddSqliteDsn("window");
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            platform::SetWindowThread(platform::CurrentThreadId());
            CADODatabase db;
            db.Open(dsn);
        },
        "database log-in call on the window's thread");

    platform::SetWindowThread(platform::CurrentThreadId());
    int opened = 0;
    std::thread([&] {
        CADODatabase db;
        opened = db.Open(dsn);
    }).join();
    EXPECT_EQ(opened, 1);
    platform::SetWindowThread(0);
}

TEST(AdoStatement, LogTextShowsTheMarkersAndEachValueOnOneLine)
{
    CADOStatement statement;
    statement.sql = "UPDATE t SET a = ?, b = ? WHERE k = ?";
    EXPECT_EQ(statement.LogText(), statement.sql);
    statement.AddText("O'Brien\\");
    statement.AddNull();
    statement.AddText("cr\r\nlf\x7f");
    EXPECT_EQ(statement.LogText(), "UPDATE t SET a = ?, b = ? WHERE k = ? with ('O''Brien\\\\', NULL, 'cr\\x0D\\x0Alf\\x7F')");
}

// Values bound to markers, on all three data sources: every text arrives whole and a WHERE on it
// finds exactly its row, whatever characters it holds.
class AdoWrapperParameters : public DataSourceTest {};
DATABASE_TEST_SUITE_WITH_MARIADB(AdoWrapperParameters);

// Rows of one text sent together (an array of values where the driver takes one): every text
// and NULL arrives whole in its own row; in a transaction a row the data source refuses leaves
// none of them; texts sent in turn each keep their preparation.
TEST_P(AdoWrapperParameters, RowsSentTogetherArriveWholeOrNotAtAll)
{
    Sql("CREATE TABLE q (id INTEGER NOT NULL, v VARCHAR(1023))");
    Sql("CREATE TABLE r (id INTEGER NOT NULL)");
    CADODatabase db;
    ASSERT_EQ(db.Open(connection), 1);
    std::vector<std::string> texts = dbtest::HostileTexts(1023);
    texts.push_back("");
    std::vector<CADOStatement> rows;
    for (size_t i = 0; i < texts.size(); ++i) {
        rows.push_back({"INSERT INTO q (id, v) VALUES (?, ?)", {}});
        rows.back().AddText(std::to_string(i));
        rows.back().AddText(texts[i]);
    }
    rows.push_back({"INSERT INTO q (id, v) VALUES (?, ?)", {}});
    rows.back().AddText(std::to_string(texts.size()));
    rows.back().AddNull();
    std::vector<const CADOStatement*> all;
    for (const CADOStatement& row : rows)
        all.push_back(&row);
    const auto count = [&db](const char* table) {
        CADORecordset rs(db);
        rs.Open(std::string("SELECT id FROM ") + table, CADORecordset::ModeQueryText);
        return rs.GetRecordCount();
    };
    // Texts in turn: q's rows, r's row, q's rows again.
    CADOStatement other{"INSERT INTO r (id) VALUES (?)", {}};
    other.AddText("1");
    ASSERT_EQ(db.BeginTrans(), 1);
    ASSERT_EQ(db.ExecuteForEach(all), 1);
    ASSERT_EQ(db.CommitTrans(), 1);
    EXPECT_FALSE(db.InTransaction());
    ASSERT_EQ(db.ExecuteForEach({&other}), 1);
    ASSERT_EQ(db.ExecuteForEach({all.begin(), all.begin() + 2}), 1);
    EXPECT_EQ(count("q"), static_cast<int>(rows.size() + 2));
    EXPECT_EQ(count("r"), 1);
    for (size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(texts[i]);
        CADORecordset rs(db);
        CADOStatement select{"SELECT v FROM q WHERE id = ?", {}};
        select.AddText(std::to_string(i));
        ASSERT_EQ(rs.OpenWithParameters(select), 1);
        ASSERT_EQ(rs.GetRecordCount(), i < 2 ? 2 : 1);
        std::string v;
        rs.GetFieldText("v", v);
        EXPECT_EQ(v, texts[i]);
    }
    CADORecordset nulls(db);
    ASSERT_EQ(nulls.Open("SELECT id FROM q WHERE v IS NULL", CADORecordset::ModeQueryText), 1);
    EXPECT_EQ(nulls.GetRecordCount(), 1);

    // A refused row in the middle: in a transaction none of the rows stays.
    std::vector<CADOStatement> refused(3, CADOStatement{"INSERT INTO r (id) VALUES (?)", {}});
    refused[0].AddText("2");
    refused[1].AddNull();
    refused[2].AddText("3");
    ASSERT_EQ(db.BeginTrans(), 1);
    EXPECT_THROW(db.ExecuteForEach({&refused[0], &refused[1], &refused[2]}), CADOException);
    ASSERT_EQ(db.RollbackTrans(), 1);
    EXPECT_EQ(count("r"), 1);
    // The text is prepared again after the failure and takes rows as before.
    refused[1].parameters[0] = {"4"};
    ASSERT_EQ(db.ExecuteForEach({&refused[0], &refused[1], &refused[2]}), 1);
    EXPECT_EQ(count("r"), 4);
}

TEST_P(AdoWrapperParameters, BoundTextsArriveWholeAndFindExactlyTheirRow)
{
    Sql("CREATE TABLE p (id INTEGER, v VARCHAR(1023), n INTEGER, t TIMESTAMP NULL)");
    CADODatabase db;
    ASSERT_EQ(db.Open(connection), 1);
    std::vector<std::string> texts = dbtest::HostileTexts(1023);
    texts.push_back("");
    texts.push_back("Stra\xC3\x9F" "e \xE6\xB8\xA9");
    for (size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(texts[i]);
        // Numbers and time stamps go as texts too; the data source converts them as it did
        // quoted literals.
        CADOStatement insert{"INSERT INTO p (id, v, n, t) VALUES (?, ?, ?, ?)", {}};
        insert.AddText(std::to_string(i));
        insert.AddText(texts[i]);
        insert.AddText("-42");
        insert.AddText("2026-12-09 09:16:45");
        ASSERT_EQ(db.ExecuteWithParameters(insert), 1);
        EXPECT_EQ(db.GetRecordsAffected(), 1);
    }
    for (size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(texts[i]);
        CADORecordset rs(db);
        CADOStatement select{"SELECT id, v, n, t FROM p WHERE v = ?", {}};
        select.AddText(texts[i]);
        ASSERT_EQ(rs.OpenWithParameters(select), 1);
        ASSERT_EQ(rs.GetRecordCount(), 1);
        std::string id, v, n, t;
        rs.GetFieldText("id", id);
        rs.GetFieldText("v", v);
        rs.GetFieldText("n", n);
        rs.GetFieldText("t", t);
        EXPECT_EQ(id, std::to_string(i));
        EXPECT_EQ(v, texts[i]);
        EXPECT_EQ(n, "-42");
        EXPECT_EQ(t, "2026-12-09 09:16:45");
    }

    // NULL is bound as no value; an UPDATE that matches nothing counts 0.
    CADOStatement update{"UPDATE p SET n = ?, t = ? WHERE v = ?", {}};
    update.AddNull();
    update.AddNull();
    update.AddText("C:\\");
    ASSERT_EQ(db.ExecuteWithParameters(update), 1);
    EXPECT_EQ(db.GetRecordsAffected(), 1);
    update.parameters.back().text = "no such text";
    ASSERT_EQ(db.ExecuteWithParameters(update), 1);
    EXPECT_EQ(db.GetRecordsAffected(), 0);
    CADORecordset rs(db);
    ASSERT_EQ(rs.Open("SELECT v FROM p WHERE n IS NULL AND t IS NULL", CADORecordset::ModeQueryText), 1);
    ASSERT_EQ(rs.GetRecordCount(), 1);
    std::string v;
    rs.GetFieldText("v", v);
    EXPECT_EQ(v, "C:\\");

    // Fewer values than markers is an error of the data source; the connection's statement
    // handle serves the next statements all the same.
    CADOStatement missing{"UPDATE p SET n = ? WHERE v = ?", {}};
    missing.AddText("1");
    EXPECT_THROW(db.ExecuteWithParameters(missing), CADOException);
    EXPECT_EQ(db.GetRecordsAffected(), 0);
    CADOStatement select{"SELECT id FROM p WHERE v = ? AND id = ?", {}};
    select.AddText("1\\");
    EXPECT_THROW(rs.OpenWithParameters(select), CADOException);
    EXPECT_EQ(rs.GetQuery(), select.sql);
    missing.AddText("1\\");
    ASSERT_EQ(db.ExecuteWithParameters(missing), 1);
    EXPECT_EQ(db.GetRecordsAffected(), 1);
    ASSERT_EQ(db.Execute("DELETE FROM p WHERE n = 1"), 1);
    EXPECT_EQ(db.GetRecordsAffected(), 1);

    // A text stays prepared between calls, but never stands in for a statement run on the handle
    // in between, nor outlives its session.
    CADOStatement again{"INSERT INTO p (id, v, n) VALUES (?, ?, ?)", {}};
    again.AddText("100");
    again.AddText("again");
    again.AddText("7");
    auto count = [&] {
        CADORecordset rows(db);
        rows.Open("SELECT id FROM p WHERE n = 7", CADORecordset::ModeQueryText);
        return rows.GetRecordCount();
    };
    ASSERT_EQ(db.ExecuteWithParameters(again), 1);
    ASSERT_EQ(db.Execute("DELETE FROM p WHERE n = 7"), 1);
    EXPECT_EQ(db.GetRecordsAffected(), 1);
    ASSERT_EQ(db.ExecuteWithParameters(again), 1);
    EXPECT_EQ(db.GetRecordsAffected(), 1);
    ASSERT_EQ(db.Open(connection), 1);
    ASSERT_EQ(db.ExecuteWithParameters(again), 1);
    ASSERT_EQ(db.ExecuteWithParameters(again), 1);
    EXPECT_EQ(count(), 3);
}

} // namespace

// Rows sent together with one refused are written again one by one only where the rollback took
// back those before it; a table without transactions (MyISAM on MariaDB) keeps them, and writing
// them again would double them.
TEST_P(AdoWrapperParameters, ARollbackSaidToUndoEveryRowLeavesNoneOfARefusedBatch)
{
    Sql(std::string("CREATE TABLE m (id INTEGER NOT NULL)") + (IsMariaDb() ? " ENGINE=MyISAM" : ""));
    CADODatabase db;
    ASSERT_EQ(db.Open(connection), 1);
    std::vector<CADOStatement> rows(3, CADOStatement{"INSERT INTO m (id) VALUES (?)", {}});
    rows[0].AddText("2");
    rows[1].AddNull();
    rows[2].AddText("3");
    ASSERT_EQ(db.BeginTrans(), 1);
    EXPECT_THROW(db.ExecuteForEach({&rows[0], &rows[1], &rows[2]}), CADOException);
    ASSERT_EQ(db.RollbackTrans(), 1);
    CADORecordset rs(db);
    ASSERT_EQ(rs.Open("SELECT id FROM m", CADORecordset::ModeQueryText), 1);
    const bool undone = rs.GetRecordCount() == 0;
    EXPECT_EQ(db.RollbackUndoesEveryRow(), undone);
    EXPECT_EQ(undone, !IsMariaDb());
}
