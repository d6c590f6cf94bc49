// The cost of the database-logging linkage's write (the INSERT built from the word buffer and
// executed through the database layer, its values bound) against two bare loops of the same
// INSERT on the same data source: the text prepared once (SQLPrepare) and then bound and executed
// per row (SQLBindParameter, SQLExecute), the loop it is measured against, and its text with the
// values pasted in, executed directly (SQLExecDirect); a SQLite file and a PostgreSQL database,
// rows/s and the ratios.
//
//   db_write [rows] [postgres]      (10000 rows each by default; "postgres": PostgreSQL alone)
// PostgreSQL is reached through the server that TELVIUM_PG_STATE names (bench/db_write.sh
// starts one); without it only SQLite is measured.
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "linkages/database/db_rpc.h"
#include "tests/support/odbc_test_env.h"

namespace {

using Clock = std::chrono::steady_clock;

// This thread's CPU time: the client's own work per row, which the server's scheduling on a busy
// machine does not blur as it does the rows per second.
double ThreadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

constexpr int kRounds = 10; // the two loops take turns, so drift of the machine hits both
const char* kCreate = "CREATE TABLE \"Bench\" (\"Stamp\" VARCHAR(40), \"Counter\" INTEGER, \"Delta\" INTEGER, "
                      "\"Speed\" VARCHAR(20), \"Label\" VARCHAR(60))";

struct RawConnection {
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    bool Open(const std::string& dsn)
    {
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
        std::string text = "DSN=" + dsn;
        if (!SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS, nullptr, 0,
                                            nullptr, SQL_DRIVER_NOPROMPT)))
            return false;
        return SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt));
    }
    // Prepared once, then bound and executed for every row, as the linkage does.
    std::string prepared;
    bool Execute(const CADOStatement& statement)
    {
        if (prepared != statement.sql) {
            prepared = statement.sql;
            if (!SQL_SUCCEEDED(SQLPrepare(stmt, reinterpret_cast<SQLCHAR*>(prepared.data()),
                                          static_cast<SQLINTEGER>(prepared.size()))))
                return false;
        }
        std::vector<SQLLEN> lengths(statement.parameters.size());
        for (size_t i = 0; i < statement.parameters.size(); ++i) {
            const CADOParameter& p = statement.parameters[i];
            lengths[i] = p.null ? SQL_NULL_DATA : static_cast<SQLLEN>(p.text.size());
            SQLBindParameter(stmt, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR,
                             std::max<SQLULEN>(p.text.size(), 1), 0, const_cast<char*>(p.text.data()),
                             static_cast<SQLLEN>(p.text.size()), &lengths[i]);
        }
        const SQLRETURN r = SQLExecute(stmt);
        SQLFreeStmt(stmt, SQL_RESET_PARAMS);
        SQLFreeStmt(stmt, SQL_CLOSE);
        return SQL_SUCCEEDED(r);
    }
    // The values pasted into the text (quotes doubled) and the text executed directly, as a
    // program without markers would.
    bool ExecuteText(const CADOStatement& statement)
    {
        std::string text;
        size_t next = 0;
        for (char c : statement.sql) {
            if (c != '?' || next >= statement.parameters.size()) {
                text += c;
                continue;
            }
            const CADOParameter& p = statement.parameters[next++];
            if (p.null) {
                text += "NULL";
                continue;
            }
            text += '\'';
            for (char v : p.text)
                text.append(v == '\'' ? 2 : 1, v);
            text += '\'';
        }
        const SQLRETURN r = SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(text.data()), static_cast<SQLINTEGER>(text.size()));
        SQLFreeStmt(stmt, SQL_CLOSE);
        return SQL_SUCCEEDED(r);
    }
    ~RawConnection()
    {
        if (stmt)
            SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        if (dbc) {
            SQLDisconnect(dbc);
            SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        }
        if (env)
            SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
};

void AddItem(CDBRpc& link, int column, const std::string& descriptor)
{
    auto cell = std::make_unique<MEMCELL>();
    cell->HmiName = "Press";
    cell->TableName = "Bench";
    cell->TargetIndex = column;
    cell->Descriptor = descriptor;
    link.AddLogMem(std::move(cell));
}

bool Measure(const char* name, const std::string& dsn, int dbType, int rows)
{
    if (const std::string error = testsupport::OdbcTestEnv::Run(dsn, kCreate); !error.empty()) {
        std::fprintf(stderr, "%s: %s\n", name, error.c_str());
        return false;
    }
    CDBRpc link;
    link.SetDsn(dsn);
    link.SetDbType(dbType);
    auto hmi = std::make_unique<CHmi>();
    hmi->SetName("Press");
    link.AddHmi(std::move(hmi));
    auto table = std::make_unique<CTableset>();
    table->SetTableName("Bench");
    table->AddField("Stamp", "%y-%m-%d %H:%M:%S", 1);
    CTableset* bench = link.AddTableset(std::move(table));
    AddItem(link, 1, "Press:W[UNSIGNED%5.0|$100]");
    AddItem(link, 2, "Press:W[SIGNED%5.0|$101]");
    AddItem(link, 3, "Press:W2[FLOATING%6.2|$102]");
    AddItem(link, 4, "Press:W8[CHAR%4.0|$104]");
    if (link.PrepareRun() != 1 || link.Connect() != 1) {
        std::fprintf(stderr, "%s: the linkage cannot prepare or connect\n", name);
        return false;
    }
    uint16_t* words = link.GetWordBuffer();
    const size_t count = link.GetWordBufferSize();
    words[0] = 1234;
    words[1] = 0xFFFB;
    const float speed = 12.5f;
    std::memcpy(&words[2], &speed, 4);
    std::memcpy(&words[4], "Line 3 o'clock", 14);
    const CADOStatement sql = link.BuildInsertStatement(*bench, words, count);

    RawConnection raw, rawText;
    if (!raw.Open(dsn) || !rawText.Open(dsn)) {
        std::fprintf(stderr, "%s: no raw connection\n", name);
        return false;
    }
    Clock::duration linkageTime{}, rawTime{}, textTime{};
    double linkageCpu = 0, rawCpu = 0;
    const int perRound = rows / kRounds;
    auto linkageLoop = [&]() {
        const auto start = Clock::now();
        const double cpu = ThreadCpuSeconds();
        for (int i = 0; i < perRound; ++i) {
            // What a tick finds when the table is due: its event set, a periodic row.
            bench->Event->Set();
            bench->Mode = kTrgPeriodic;
            bench->FirstRecord = 0;
            if (link.InsertRecords(words, count) != 1)
                return false;
        }
        linkageTime += Clock::now() - start;
        linkageCpu += ThreadCpuSeconds() - cpu;
        return true;
    };
    auto rawLoop = [&]() {
        const auto start = Clock::now();
        const double cpu = ThreadCpuSeconds();
        for (int i = 0; i < perRound; ++i) {
            if (!raw.Execute(sql))
                return false;
        }
        rawTime += Clock::now() - start;
        rawCpu += ThreadCpuSeconds() - cpu;
        return true;
    };
    auto textLoop = [&]() {
        const auto start = Clock::now();
        for (int i = 0; i < perRound; ++i) {
            if (!rawText.ExecuteText(sql))
                return false;
        }
        textTime += Clock::now() - start;
        return true;
    };
    for (int round = 0; round < kRounds; ++round) {
        // The loops take turns going first, so none always meets a warm server.
        const bool ok = round % 3 == 0   ? linkageLoop() && rawLoop() && textLoop()
                        : round % 3 == 1 ? rawLoop() && textLoop() && linkageLoop()
                                         : textLoop() && linkageLoop() && rawLoop();
        if (!ok) {
            std::fprintf(stderr, "%s: an INSERT failed\n", name);
            return false;
        }
    }
    const int done = perRound * kRounds;
    const double linkageRate = done / std::chrono::duration<double>(linkageTime).count();
    const double rawRate = done / std::chrono::duration<double>(rawTime).count();
    const double textRate = done / std::chrono::duration<double>(textTime).count();
    std::printf("%-10s rows %6d   linkage %9.0f rows/s   raw prepared SQLExecute %9.0f rows/s   ratio %.3f (target >= "
                "1.0: %s)   raw text SQLExecDirect %9.0f rows/s   ratio %.3f\n",
                name, done, linkageRate, rawRate, linkageRate / rawRate, linkageRate >= rawRate ? "met" : "NOT met",
                textRate, linkageRate / textRate);
    std::printf("%-10s client CPU per row: linkage %.1f us, raw prepared loop %.1f us (the linkage's own work %.1f us)\n",
                name, linkageCpu / done * 1e6, rawCpu / done * 1e6, (linkageCpu - rawCpu) / done * 1e6);
    link.Close();
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const int rows = argc > 1 ? std::max(std::atoi(argv[1]), kRounds) : 10000;
    // SQLite's rows wait for the disk's flush: on a busy disk its loops take minutes.
    const bool postgresOnly = argc > 2 && std::strcmp(argv[2], "postgres") == 0;
    testsupport::OdbcTestEnv env;
    bool ok = postgresOnly || Measure("SQLite", env.AddSqliteDsn("bench"), kDbTypeBrackets, rows);
    std::string why;
    const std::string pg = env.AddPostgresDsn(why, "bench");
    if (pg.empty())
        std::printf("PostgreSQL not measured: %s\n", why.c_str());
    else
        ok = Measure("PostgreSQL", pg, 0, rows) && ok;
    return ok ? 0 : 1;
}
