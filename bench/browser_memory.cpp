// The query browser's peak memory and time on a large result against a result of the size it
// shows: a table of `rows` rows (3,000,000 by default) and one of 10,000, each read as a typed
// SELECT and as a table picked by name, and a table of a few rows of very large values (SQLite
// and PostgreSQL 10 of 50 MB, MariaDB 30 of 16 MB), on SQLite, PostgreSQL and MariaDB; and, for
// comparison, the same large SELECT read as the browser read it before (the driver's defaults,
// the rows cut only by the recordset). Then results that are wide rather than long, and values the
// engine builds: 30 typed columns of 3,000 bytes over 10,001 rows, a table of 3,000 such rows
// picked by name, 100 typed columns of 1,000 bytes; on SQLite 28 nested hex('x') and a recursive
// text that doubles; on PostgreSQL 50 columns of char(10485760) and rows of large arrays; on
// MariaDB a statement that starts with WITH; on PostgreSQL tables of 100 and 200 columns of
// 4,000 characters of kinds whose length is declared nowhere; on SQLite also one row of 20
// stored texts of 5 MB, single stored values of 7 MB and just under 8 MB, 40 copies of the 7 MB
// value, 100 columns of 4 MB built by hex(), and logging tables of 1,000 and 2,000 columns.
// Each figure comes from a process of its own (the
// peak resident size, getrusage), so one read's memory does not hide another's; a read the
// browser ended says so.
//
//   browser_memory [rows [engine]]
// engine: "sqlite", "postgres" or "mariadb" for that engine's figures alone.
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

enum class Engine { kSqlite, kPostgres, kMariaDb };

// `count` columns c1, c2, ... each a literal of `bytes` bytes.
std::string LiteralColumns(int count, int bytes)
{
    const std::string literal = "'" + std::string(static_cast<size_t>(bytes), 'x') + "'";
    std::string list;
    for (int c = 1; c <= count; ++c)
        list += (c > 1 ? ", " : "") + literal + " AS c" + std::to_string(c);
    return list;
}

// The typed statement of a shape by its name, for the engine of `dbType`; "" for none.
std::string ShapeStatement(const std::string& shape, int dbType)
{
    const Engine engine = dbType == 0 ? Engine::kPostgres : dbType == 2 ? Engine::kMariaDb : Engine::kSqlite;
    if (shape == "wide30")
        return "SELECT " + LiteralColumns(30, 3000) + " FROM big";
    if (shape == "wide100")
        return "SELECT " + LiteralColumns(100, 1000) + " FROM big";
    if (shape == "hex28" && engine == Engine::kSqlite) {
        std::string text = "'x'";
        for (int i = 0; i < 28; ++i)
            text = "hex(" + text + ")";
        return "SELECT length(" + text + ")";
    }
    if (shape == "hex100" && engine == Engine::kSqlite) {
        // 100 columns of a 4 MB text each, built within one row.
        std::string text = "'x'";
        for (int i = 0; i < 22; ++i)
            text = "hex(" + text + ")";
        std::string list;
        for (int c = 1; c <= 100; ++c)
            list += (c > 1 ? ", " : "") + text + " AS c" + std::to_string(c);
        return "SELECT " + list;
    }
    if (shape == "copies40" && engine == Engine::kSqlite) {
        std::string list;
        for (int c = 1; c <= 40; ++c)
            list += (c > 1 ? ", " : "") + std::string("V AS c") + std::to_string(c);
        return "SELECT " + list + " FROM one7";
    }
    if (shape == "doubling" && engine == Engine::kSqlite)
        return "WITH RECURSIVE r(n, s) AS (SELECT 1, 'x' UNION ALL SELECT n + 1, s || s FROM r WHERE n < 40) "
               "SELECT n, length(s) FROM r";
    if (shape == "char50" && engine == Engine::kPostgres) {
        std::string list;
        for (int c = 1; c <= 50; ++c)
            list += (c > 1 ? ", " : "") + std::string("''::char(10485760) AS c") + std::to_string(c);
        return "SELECT " + list;
    }
    if (shape == "arrays" && engine == Engine::kPostgres)
        return "SELECT a, ARRAY(SELECT repeat('x', 1000) FROM generate_series(1, 1000)) AS v FROM small";
    if (shape == "with" && engine == Engine::kMariaDb)
        return "WITH w AS (SELECT a FROM big) SELECT a, " + LiteralColumns(8, 3000) + " FROM w";
    return {};
}

// One read in this process: "typed", "table", "before" or "shape"; prints "<peak kB> <seconds>
// <rows>", rows -1 when the browser ended the read (its text goes to the error output).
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
        const DBListSource source = how == "table"   ? DBListSource{table, true, dbType}
                                    : how == "shape" ? DBListSource{ShapeStatement(table, dbType), false, dbType}
                                                     : DBListSource{"SELECT * FROM " + table, false, dbType};
        if (query.RunQuietly(dsn, {}, {}, source) != 1) {
            // The text's first line and its end (the query it names may be long).
            const std::string& text = query.FailureText();
            std::fprintf(stderr, "%s: %s ... %s\n", table.c_str(), text.substr(0, text.find('\n')).c_str(),
                         text.substr(text.size() > 300 ? text.size() - 300 : 0).c_str());
            rows = -1;
        } else {
            rows = query.GetRowCount();
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%ld %.2f %d\n", PeakKb(), seconds, rows);
    return 0;
}

struct Figure {
    long kb = 0;
    double seconds = 0;
    int rows = 0; // -1: ended by the browser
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

void Report(const std::string& error)
{
    if (!error.empty())
        std::fprintf(stderr, "%s\n", error.c_str());
}

// `rows` rows of a number, a short text and a real.
void Fill(const std::string& dsn, Engine engine, const char* table, long rows)
{
    using testsupport::OdbcTestEnv;
    Report(OdbcTestEnv::Run(dsn, std::string("CREATE TABLE ") + table + " (A INTEGER, B VARCHAR(40), C DOUBLE PRECISION)"));
    const std::string n = std::to_string(rows), into = std::string("INSERT INTO ") + table;
    switch (engine) {
    case Engine::kPostgres:
        Report(OdbcTestEnv::Run(dsn, into + " SELECT g, 'row number ' || g, g * 0.5 FROM generate_series(1, " + n + ") g"));
        break;
    case Engine::kMariaDb:
        Report(OdbcTestEnv::Run(dsn, into + " SELECT seq, CONCAT('row number ', seq), seq * 0.5 FROM seq_1_to_" + n));
        break;
    case Engine::kSqlite:
        Report(OdbcTestEnv::Run(dsn, "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < " + n +
                                         ") " + into + " SELECT x, 'row number ' || x, x * 0.5 FROM c"));
        break;
    }
}

// `rows` rows of 30 texts of 3,000 bytes.
void FillWide(const std::string& dsn, Engine engine, const char* table, int rows)
{
    using testsupport::OdbcTestEnv;
    std::string columns;
    for (int c = 1; c <= 30; ++c)
        columns += ", c" + std::to_string(c) + (engine == Engine::kMariaDb ? " LONGTEXT" : " TEXT");
    Report(OdbcTestEnv::Run(dsn, std::string("CREATE TABLE ") + table + " (a INTEGER" + columns + ")"));
    Report(OdbcTestEnv::Run(dsn, std::string("INSERT INTO ") + table + " SELECT a, " + LiteralColumns(30, 3000) +
                                     " FROM small WHERE a <= " + std::to_string(rows)));
}

// `rows` rows of a number and a text of `bytes` bytes.
void FillLarge(const std::string& dsn, Engine engine, const char* table, int rows, int bytes)
{
    using testsupport::OdbcTestEnv;
    Report(OdbcTestEnv::Run(dsn, std::string("CREATE TABLE ") + table + " (A INTEGER, V " +
                                     (engine == Engine::kMariaDb ? "LONGTEXT)" : "TEXT)")));
    const std::string n = std::to_string(rows), size = std::to_string(bytes), into = std::string("INSERT INTO ") + table;
    switch (engine) {
    case Engine::kPostgres:
        Report(OdbcTestEnv::Run(dsn, into + " SELECT g, repeat('x', " + size + ") FROM generate_series(1, " + n + ") g"));
        break;
    case Engine::kMariaDb:
        Report(OdbcTestEnv::Run(dsn, into + " SELECT seq, repeat('x', " + size + ") FROM seq_1_to_" + n));
        break;
    case Engine::kSqlite:
        Report(OdbcTestEnv::Run(dsn, "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < " + n +
                                         ") " + into + " SELECT x, printf('%.*c', " + size + ", 'x') FROM c"));
        break;
    }
}

// SQLite: one row of a number and `count` texts of `bytes` bytes each (columns A, V, V2, ...).
void FillMany(const std::string& dsn, const char* table, int count, int bytes)
{
    using testsupport::OdbcTestEnv;
    std::string columns = "A INTEGER", values = "1";
    for (int c = 1; c <= count; ++c) {
        columns += std::string(", V") + (c > 1 ? std::to_string(c) : "") + " TEXT";
        values += ", printf('%.*c', " + std::to_string(bytes) + ", 'x')";
    }
    Report(OdbcTestEnv::Run(dsn, std::string("CREATE TABLE ") + table + " (" + columns + ")"));
    Report(OdbcTestEnv::Run(dsn, std::string("INSERT INTO ") + table + " VALUES (" + values + ")"));
}

// SQLite: a logging table of a time stamp and `count` - 1 numbers (texts of `bytes` when not 0),
// `rows` rows.
void FillWideLog(const std::string& dsn, const char* table, int count, int rows, int bytes = 0)
{
    using testsupport::OdbcTestEnv;
    std::string columns = "Stamp TIMESTAMP", values = "'2026-12-14 10:00:00'";
    for (int c = 2; c <= count; ++c) {
        columns += ", V" + std::to_string(c) + (bytes ? " TEXT" : " REAL");
        values += bytes ? ", printf('%.*c', " + std::to_string(bytes) + ", 'v')" : std::string(", x * 0.5");
    }
    Report(OdbcTestEnv::Run(dsn, std::string("CREATE TABLE ") + table + " (" + columns + ")"));
    Report(OdbcTestEnv::Run(dsn, "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < " +
                                     std::to_string(rows) + ") INSERT INTO " + table + " SELECT " + values + " FROM n"));
}

// On PostgreSQL, `rows` rows of `columns` values of 4,000 characters of kinds whose length is
// declared nowhere (varchar, json, jsonb, an array, a row type, xml), each kind in turn.
void FillUndeclared(const std::string& dsn, const std::string& table, int columns, int rows)
{
    using testsupport::OdbcTestEnv;
    const char* kinds[] = {"varchar", "json", "jsonb", "integer[]", "bench_pair", "xml"};
    const char* values[] = {"repeat('x', 4000)",           "to_json(repeat('x', 3998))",
                            "to_jsonb(repeat('x', 3998))", "array_fill(1, ARRAY[2000])",
                            "ROW(repeat('x', 3998))::bench_pair", "xmlelement(name a, repeat('x', 3993))"};
    Report(OdbcTestEnv::Run(dsn, "DO $$BEGIN CREATE TYPE bench_pair AS (v text); EXCEPTION WHEN duplicate_object "
                                 "THEN NULL; END$$"));
    std::string list, selected;
    for (int c = 0; c < columns; ++c) {
        list += ", c" + std::to_string(c + 1) + " " + kinds[c % 6];
        selected += std::string(", ") + values[c % 6];
    }
    Report(OdbcTestEnv::Run(dsn, "CREATE TABLE " + table + " (a INTEGER" + list + ")"));
    Report(OdbcTestEnv::Run(dsn, "INSERT INTO " + table + " SELECT a" + selected + " FROM small WHERE a <= " +
                                     std::to_string(rows)));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 6 && std::strcmp(argv[1], "--child") == 0)
        return Child(argv[2], argv[3], argv[4], std::atoi(argv[5]));
    const long rows = argc > 1 ? std::atol(argv[1]) : 3000000;
    const std::string only = argc > 2 ? argv[2] : "";
    testsupport::OdbcTestEnv env;
    std::printf("browser memory: peak resident kB (seconds) of one read, %ld rows against %d\n", rows,
                CDBListQuery::kMaxRows);
    for (const Engine engine : {Engine::kSqlite, Engine::kPostgres, Engine::kMariaDb}) {
        std::string why;
        const std::string dsn = engine == Engine::kPostgres ? env.AddPostgresDsn(why, "bench")
                                : engine == Engine::kMariaDb ? env.AddMariaDbDsn(why, "bench")
                                                             : env.AddSqliteDsn("bench");
        const char* name = engine == Engine::kPostgres ? "PostgreSQL" : engine == Engine::kMariaDb ? "MariaDB" : "SQLite";
        const char* key = engine == Engine::kPostgres ? "postgres" : engine == Engine::kMariaDb ? "mariadb" : "sqlite";
        if (!only.empty() && only != key)
            continue;
        if (dsn.empty()) {
            std::printf("%s: left out (%s)\n", name, why.c_str());
            continue;
        }
        Fill(dsn, engine, "big", rows);
        Fill(dsn, engine, "small", CDBListQuery::kMaxRows);
        const bool mariaDb = engine == Engine::kMariaDb;
        FillLarge(dsn, engine, "large", mariaDb ? 30 : 10, mariaDb ? 16000000 : 50000000);
        const int dbType = engine == Engine::kPostgres ? 0 : mariaDb ? 2 : 1;
        const Figure small = Measure(dsn, "typed", "small", dbType);
        const Figure typed = Measure(dsn, "typed", "big", dbType);
        const Figure table = Measure(dsn, "table", "big", dbType);
        const Figure largeTyped = Measure(dsn, "typed", "large", dbType);
        const Figure largeTable = Measure(dsn, "table", "large", dbType);
        const Figure before = Measure(dsn, "before", "big", dbType);
        FillWide(dsn, engine, "wide", 3000);
        auto line = [&](const char* what, const Figure& f) {
            std::printf("  %-44s %8ld kB %7.2f s %9s  %.2fx\n", what, f.kb, f.seconds,
                        f.rows < 0 ? "ended" : (std::to_string(f.rows) + " rows").c_str(),
                        small.kb ? static_cast<double>(f.kb) / static_cast<double>(small.kb) : 0.0);
        };
        std::printf("%s\n", name);
        line("typed SELECT, 10,000 rows", small);
        line("typed SELECT, large table", typed);
        line("table picked by name, large", table);
        line("typed SELECT, large values", largeTyped);
        line("table picked by name, large values", largeTable);
        line("large SELECT read as before", before);
        line("30 typed columns of 3,000 bytes", Measure(dsn, "shape", "wide30", dbType));
        line("table of 3,000 rows x 30 x 3,000 bytes, picked", Measure(dsn, "table", "wide", dbType));
        line("100 typed columns of 1,000 bytes", Measure(dsn, "shape", "wide100", dbType));
        if (engine == Engine::kSqlite) {
            FillMany(dsn, "many20", 20, 5000000);
            FillMany(dsn, "one7", 1, 7000000);
            FillMany(dsn, "one8", 1, 8388000);
            line("one row of 20 texts of 5 MB, picked", Measure(dsn, "table", "many20", dbType));
            line("one row of 20 texts of 5 MB, typed", Measure(dsn, "typed", "many20", dbType));
            line("one stored value of 7 MB, picked", Measure(dsn, "table", "one7", dbType));
            line("one stored value of 8,388,000 bytes, picked", Measure(dsn, "table", "one8", dbType));
            line("40 copies of one 7 MB value, typed", Measure(dsn, "shape", "copies40", dbType));
            line("100 columns of 4 MB built by hex()", Measure(dsn, "shape", "hex100", dbType));
            FillWideLog(dsn, "log1000", 1000, 100);
            FillWideLog(dsn, "log2000", 2000, 100);
            line("1,000-column table of 100 rows, picked", Measure(dsn, "table", "log1000", dbType));
            line("1,000-column table of 100 rows, typed", Measure(dsn, "typed", "log1000", dbType));
            line("2,000-column table of 100 rows, picked", Measure(dsn, "table", "log2000", dbType));
            line("2,000-column table of 100 rows, typed", Measure(dsn, "typed", "log2000", dbType));
            FillWideLog(dsn, "text1000", 1000, 20, 800);
            FillWideLog(dsn, "text2000", 2000, 20, 800);
            line("1,000 columns of 800-byte texts, 20 rows, picked", Measure(dsn, "table", "text1000", dbType));
            line("1,000 columns of 800-byte texts, 20 rows, typed", Measure(dsn, "typed", "text1000", dbType));
            line("2,000 columns of 800-byte texts, 20 rows, picked", Measure(dsn, "table", "text2000", dbType));
            line("2,000 columns of 800-byte texts, 20 rows, typed", Measure(dsn, "typed", "text2000", dbType));
        }
        if (engine == Engine::kPostgres) {
            // Described by the driver at 255 characters unless it is told otherwise.
            FillUndeclared(dsn, "undeclared100", 100, 150);
            FillUndeclared(dsn, "undeclared200", 200, 150);
            line("100 undeclared columns of 4,000, picked", Measure(dsn, "table", "undeclared100", dbType));
            line("100 undeclared columns of 4,000, typed", Measure(dsn, "typed", "undeclared100", dbType));
            line("200 undeclared columns of 4,000, picked", Measure(dsn, "table", "undeclared200", dbType));
            line("200 undeclared columns of 4,000, typed", Measure(dsn, "typed", "undeclared200", dbType));
        }
        for (const char* shape : {"hex28", "doubling", "char50", "arrays", "with"}) {
            if (!ShapeStatement(shape, dbType).empty())
                line(shape, Measure(dsn, "shape", shape, dbType));
        }
    }
    return 0;
}
