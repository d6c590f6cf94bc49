// The query browser's peak memory and time on a large result against a result of the size it
// shows: a table of `rows` rows (3,000,000 by default) and one of 10,000, each read as a typed
// SELECT and as a table picked by name, on PostgreSQL and MariaDB; and, for comparison, the
// same large SELECT read as the browser read it before (the driver's defaults, the rows cut only
// by the recordset). Each figure comes from a process of its own (the peak resident size,
// getrusage), so one read's memory does not hide another's.
//
//   browser_memory [rows]
// The servers are the ones TELVIUM_PG_STATE and TELVIUM_MARIADB_STATE name
// (bench/browser_memory.sh starts them); a server that is not there is left out.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "linkages/database/ado_database.h"
#include "linkages/database/ado_recordset.h"
#include "tests/support/odbc_test_env.h"
#include "ui/kindpages/db_list_model.h"

namespace {

long PeakKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// One read in this process: "typed", "table" or "before"; prints "<peak kB> <seconds> <rows>".
int Child(const std::string& dsn, const std::string& how, const std::string& table, int dbType)
{
    const auto start = std::chrono::steady_clock::now();
    int rows = 0;
    if (how == "before") {
        CADODatabase db;
        db.SetReadOnly(true);
        CADORecordset result(db);
        result.SetMaxRecords(CDBListQuery::kMaxRows);
        try {
            db.OpenDataSource(dsn, {}, {});
            db.BeginTrans();
            result.Open("SELECT * FROM " + table, CADORecordset::ModeQueryText);
            db.RollbackTrans();
        } catch (const CADOException& e) {
            std::fprintf(stderr, "%s\n", e.GetErrorMessage().c_str());
            return 1;
        }
        rows = result.GetRecordCount();
    } else {
        CDBListQuery query;
        const DBListSource source = how == "table" ? DBListSource{table, true, dbType}
                                                   : DBListSource{"SELECT * FROM " + table, false, dbType};
        if (query.RunQuietly(dsn, {}, {}, source) != 1) {
            std::fprintf(stderr, "%s\n", query.FailureText().c_str());
            return 1;
        }
        rows = query.GetRowCount();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%ld %.2f %d\n", PeakKb(), seconds, rows);
    return 0;
}

struct Figure {
    long kb = 0;
    double seconds = 0;
    int rows = 0;
};

Figure Measure(const std::string& dsn, const std::string& how, const std::string& table, int dbType)
{
    // popen goes through the shell: the program is named by its own path.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string command = "'" + self + "' --child '" + dsn + "' " + how + " " + table + " " +
                                std::to_string(dbType);
    Figure figure;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        if (std::fscanf(pipe, "%ld %lf %d", &figure.kb, &figure.seconds, &figure.rows) != 3)
            figure = {};
        pclose(pipe);
    }
    return figure;
}

void Fill(const std::string& dsn, bool postgres, const char* table, long rows)
{
    using testsupport::OdbcTestEnv;
    OdbcTestEnv::Run(dsn, std::string("CREATE TABLE ") + table + " (A INTEGER, B VARCHAR(40), C DOUBLE PRECISION)");
    const std::string n = std::to_string(rows);
    const std::string fill =
        postgres ? std::string("INSERT INTO ") + table +
                       " SELECT g, 'row number ' || g, g * 0.5 FROM generate_series(1, " + n + ") g"
                 : std::string("INSERT INTO ") + table + " SELECT seq, CONCAT('row number ', seq), seq * 0.5 FROM seq_1_to_" + n;
    const std::string error = OdbcTestEnv::Run(dsn, fill);
    if (!error.empty())
        std::fprintf(stderr, "%s\n", error.c_str());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 6 && std::strcmp(argv[1], "--child") == 0)
        return Child(argv[2], argv[3], argv[4], std::atoi(argv[5]));
    const long rows = argc > 1 ? std::atol(argv[1]) : 3000000;
    testsupport::OdbcTestEnv env;
    std::printf("browser memory: peak resident kB (seconds) of one read, %ld rows against %d\n", rows,
                CDBListQuery::kMaxRows);
    for (const bool postgres : {true, false}) {
        std::string why;
        const std::string dsn = postgres ? env.AddPostgresDsn(why, "bench") : env.AddMariaDbDsn(why, "bench");
        const char* engine = postgres ? "PostgreSQL" : "MariaDB";
        if (dsn.empty()) {
            std::printf("%s: left out (%s)\n", engine, why.c_str());
            continue;
        }
        Fill(dsn, postgres, "big", rows);
        Fill(dsn, postgres, "small", CDBListQuery::kMaxRows);
        const int dbType = postgres ? 0 : 2;
        const Figure small = Measure(dsn, "typed", "small", dbType);
        const Figure typed = Measure(dsn, "typed", "big", dbType);
        const Figure table = Measure(dsn, "table", "big", dbType);
        const Figure before = Measure(dsn, "before", "big", dbType);
        auto line = [&](const char* what, const Figure& f) {
            std::printf("  %-34s %8ld kB %7.2f s %6d rows  %.2fx\n", what, f.kb, f.seconds, f.rows,
                        small.kb ? static_cast<double>(f.kb) / static_cast<double>(small.kb) : 0.0);
        };
        std::printf("%s\n", engine);
        line("typed SELECT, 10,000 rows", small);
        line("typed SELECT, large table", typed);
        line("table picked by name, large", table);
        line("large SELECT read as before", before);
    }
    return 0;
}
