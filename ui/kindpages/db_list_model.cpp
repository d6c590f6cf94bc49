#include "ui/kindpages/db_list_model.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

#include "core/text_helpers.h"
#include "core/text_table.h"
#include "linkages/database/db_rpc.h"
#include "linkages/database/odbc_connection.h"
#include "linkages/database/odbc_data_sources.h"
#include "linkages/database/sqlite_session_bounds.h"
#include "platform/call_watchdog.h"
#include "platform/event.h"
#include "platform/ui_hooks.h"

namespace db_list {

std::string TableStatement(int dbType, std::string_view dataSourceQuote, std::string_view table,
                           std::string_view newestFirst)
{
    const std::string name = QuoteIdentifierAs(dbType, dataSourceQuote, table);
    const std::string order = newestFirst.empty() ? std::string() : QuoteIdentifierAs(dbType, dataSourceQuote, newestFirst);
    if (name.empty() || (!newestFirst.empty() && order.empty()))
        return {};
    std::string statement = "SELECT * FROM " + name;
    if (!order.empty())
        statement += " ORDER BY " + order + " DESC";
    return statement;
}

} // namespace db_list

// ---- CDBListQuery ------------------------------------------------------------------------------

namespace {

bool IsMariaDbEngine(const std::string& dbms)
{
    const std::string lower = AsciiLower(dbms);
    return lower.find("mysql") != std::string::npos || lower.find("mariadb") != std::string::npos;
}

bool IsPostgresEngine(const std::string& dbms)
{
    return AsciiLower(dbms).find("postgres") != std::string::npos;
}

bool IsSqliteEngine(const std::string& dbms)
{
    return AsciiLower(dbms).find("sqlite") != std::string::npos;
}

// Whether a text starts with a word, letter case aside (ASCII only, whatever the locale).
bool StartsWithWord(std::string_view text, std::string_view word)
{
    if (text.size() < word.size() || !EqualsAsciiNoCase(text.substr(0, word.size()), word))
        return false;
    if (text.size() == word.size())
        return true;
    const char next = text[word.size()];
    return !(IsAsciiLetterOrDigit(next) || next == '_' || next == '$' || static_cast<unsigned char>(next) >= 0x80);
}

// Whether a result column of that SQL type is a number, a truth value, a date or a time: a value
// of a bounded size, shown in its own form.
bool IsNumberDateOrTruth(short sqlType)
{
    switch (sqlType) {
    case SQL_BIT:
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT:
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_NUMERIC:
    case SQL_DECIMAL:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
    case SQL_TYPE_TIMESTAMP:
    case SQL_DATE:
    case SQL_TIME:
    case SQL_TIMESTAMP:
        return true;
    default:
        return false;
    }
}

// The bytes a value of a column takes at most as the MariaDB driver holds it once the engine cut
// it: a number, a truth value or a date as its text; a text of the column's size or of the
// characters kept, at up to four bytes each; bytes as many.
static_assert(CDBListQuery::kMaxValueBytes + 1 == 4001, "the driver options' MaxVarcharSize is the characters kept");

size_t LongestValueBytes(const CADORecordset::ColumnDescription& column, bool fixed)
{
    constexpr size_t kFixedValueBytes = 64;
    if (fixed)
        return kFixedValueBytes;
    const size_t kept = CDBListQuery::kMaxValueBytes + 1;
    const size_t units = column.size > 0 ? std::min(static_cast<size_t>(column.size), kept) : kept;
    const bool bytes = column.sqlType == SQL_BINARY || column.sqlType == SQL_VARBINARY ||
                       column.sqlType == SQL_LONGVARBINARY;
    return bytes ? units : 4 * units;
}

// "c1, c2, ..., cN": the names a wrap gives a statement's columns.
std::string ColumnNames(size_t count)
{
    std::string names;
    for (size_t c = 0; c < count; ++c)
        names += (c > 0 ? ", c" : "c") + std::to_string(c + 1);
    return names;
}

// "(t1 + t2 + ...)" over terms [begin, end), as a balanced tree: as deep as the count's logarithm.
std::string BalancedSum(const std::vector<std::string>& terms, size_t begin, size_t end)
{
    if (end - begin == 1)
        return terms[begin];
    const size_t middle = begin + (end - begin) / 2;
    return "(" + BalancedSum(terms, begin, middle) + " + " + BalancedSum(terms, middle, end) + ")";
}

// Whether the engine reads "LIMIT n" at a SELECT's end.
bool TakesLimitClause(const std::string& dbms)
{
    return IsMariaDbEngine(dbms) || IsPostgresEngine(dbms) || IsSqliteEngine(dbms);
}

// A value's text cut by the read: its last character whole, then the mark. The text is made
// anew at its new length: grown in place it would take twice its room, past what the budget
// counted.
void MarkCut(std::string& text)
{
    size_t end = text.size();
    size_t start = end;
    while (start > 0 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80)
        --start;
    if (start > 0) {
        const auto lead = static_cast<unsigned char>(text[start - 1]);
        const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        if (end - (start - 1) < length)
            end = start - 1;
    }
    std::string marked;
    marked.reserve(end + std::string_view(CDBListQuery::kCutMark).size());
    marked.append(text, 0, end).append(CDBListQuery::kCutMark);
    text = std::move(marked);
}

// SQLite undoes the transaction with a statement that ran out of memory (at the browser's heap
// bound); its driver still holds the transaction open and would neither undo it nor end the
// session: one is begun again for the driver to undo. The statement has let go of its memory.
void BeginAgainAfterOutOfMemory(CADODatabase& database, bool sqlite, const CADOException& e)
{
    const auto& records = e.GetRecords();
    if (!sqlite || !database.InTransaction() ||
        std::none_of(records.begin(), records.end(),
                     [](const AdoDiagnosticCode& r) { return r.native == SqliteSessionBounds::kOutOfMemoryCode; }))
        return;
    try {
        database.Execute("BEGIN");
    } catch (const CADOException&) {
    }
}

// 1234567 as "1,234,567".
std::string GroupedNumber(int number)
{
    std::string digits = std::to_string(number);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<size_t>(at), ",");
    return digits;
}

} // namespace

bool JoinDatabaseWork(const std::string& /*text*/, const std::function<void()>& work,
                      const std::function<void()>& /*cancel*/)
{
    std::thread worker(work);
    worker.join();
    return true;
}

CDBListQuery::~CDBListQuery()
{
    Close();
}

void CDBListQuery::Close()
{
    m_fields.clear();
    m_cells.clear();
    m_hasResult = false;
    m_moreRows = false;
    m_cutAtBudget = false;
    // A run always ends closed, on its own thread: nothing is left for this one.
    if (m_database.IsOpen())
        m_database.Close();
}

void CDBListQuery::TakeResult(CDBListQuery& run)
{
    Close();
    m_queryText = std::move(run.m_queryText);
    m_statement = std::move(run.m_statement);
    m_failure = std::move(run.m_failure);
    m_failureIsWarning = run.m_failureIsWarning;
    m_fields = std::move(run.m_fields);
    m_cells = std::move(run.m_cells);
    m_hasResult = run.m_hasResult;
    m_moreRows = run.m_moreRows;
    m_cutAtBudget = run.m_cutAtBudget;
    m_rowLimit = run.m_rowLimit;
    m_cancelled = run.m_cancelled.load();
    m_timedOut = run.m_timedOut.load();
    run.Close();
}

void CDBListQuery::ShowFailure() const
{
    if (m_failure.empty())
        return;
    if (m_failureIsWarning)
        platform::Ui().ShowMessage(m_failure, "Warning", platform::kMbIconWarning);
    else
        platform::Ui().ShowMessage(m_failure, "Error", platform::kMbIconError);
}

void CDBListQuery::Cancel()
{
    // Only a flag and a wake-up: asking the engine may itself wait on the server, which is the
    // run's own canceller thread's to do.
    m_cancelled = true;
    m_wake.Set();
}

void CDBListQuery::EndStatement(platform::Event& finished)
{
    // The engine is asked to stop a statement being executed, so the server stops it too and the
    // call ends once it has; asking is bounded, as the request goes to the same server. A read of
    // the rows is never cancelled under the reader: it stops between two values (m_ending). A
    // call that does neither, or does not end within the grace, has its connection cut.
    m_ending = true;
    bool asked = false;
    {
        platform::CallWatchdog bound;
        const bool bounded = bound.Begin(kOdbcWatchGraceMs);
        asked = m_database.CancelRunning();
        if (bounded)
            bound.End();
    }
    if (!(asked || m_database.IsReadingRows()) || !finished.Wait(kOdbcWatchGraceMs))
        m_database.CutShortCalls(true);
}

int CDBListQuery::Run(const std::string& dsn, const std::string& uid, const std::string& pwd,
                      const DBListSource& source)
{
    const int result = RunQuietly(dsn, uid, pwd, source);
    if (!result)
        ShowFailure();
    return result;
}

int CDBListQuery::RunQuietly(const std::string& dsn, const std::string& uid, const std::string& pwd,
                             const DBListSource& source)
{
    Close();
    m_database.CutShortCalls(false);
    m_cancelled = false;
    m_timedOut = false;
    m_ending = false;
    m_failure.clear();
    m_failureIsWarning = false;
    m_queryText = source.text;
    m_statement.clear();
    m_sentText.clear();
    m_rowLimit = kMaxRows;
    if (!source.table && (m_statement = db_list::ReadOnlySelect(source.text)).empty())
        return 0;
    // The time-out is kept here for every engine: not every driver applies a query time-out
    // to a statement that computes without waiting (SQLite).
    m_wake.Reset();
    m_finished = false;
    platform::Event finished;
    std::thread canceller([this, &finished] {
        const bool woken = m_wake.Wait(m_timeoutSeconds > 0 ? static_cast<uint32_t>(m_timeoutSeconds) * 1000u
                                                            : platform::kInfinite);
        if (m_finished)
            return;
        if (!woken)
            m_timedOut = true;
        // Asked again until the run has ended: a request made before the statement reached the
        // engine finds nothing to stop, and the statement would then run on unbounded.
        do
            EndStatement(finished);
        while (!finished.Wait(kOdbcWatchGraceMs));
    });
    const auto endRun = [&] {
        m_finished = true;
        finished.Set();
        m_wake.Set();
        canceller.join();
    };
    int result = 0;
    try {
        result = Execute(dsn, uid, pwd, source);
    } catch (...) {
        // The canceller is joined on every way out, or the thread object would end the program.
        endRun();
        throw;
    }
    endRun();
    m_database.Close();
    if (!result) {
        Close();
        if (m_cancelled)
            m_failure.clear();
        else if (m_timedOut)
            m_failure = "Query timeout expired\n" + m_failure;
    }
    return result;
}

int CDBListQuery::Execute(const std::string& dsn, const std::string& uid, const std::string& pwd,
                          const DBListSource& source)
{
    m_database.SetReadOnly(true);
    m_database.SetCommandTimeout(m_timeoutSeconds);
    CADORecordset result(m_database);
    result.SetMaxRecords(kMaxRows);
    result.SetReadBounds({kMaxValueBytes, kMaxResultBytes, &m_ending});
    std::string dbms;
    try {
        {
            // SQLite builds every value inside this program: no text, blob or row the browser's
            // session makes may pass half the budget of a whole result, nor may its statements
            // grow the engine's heap past its share.
            const SqliteSessionBounds bounds(static_cast<int>(kMaxSqliteValueBytes),
                                             static_cast<int64_t>(kMaxSqliteHeapBytes));
            m_database.OpenDataSource(dsn, uid, pwd, kDriverOptions);
        }
        dbms = m_database.GetDbmsName();
        if (IsSqliteEngine(dbms))
            result.SetReadBounds({kMaxValueBytes, kMaxSqliteRowsBytes, &m_ending});
        if (IsMariaDbEngine(dbms)) {
            // The server ends a statement the browser gave up on by itself, and hands over no
            // more rows than are shown: this driver reads a whole result before the first row.
            // Its limit is a backstop a little past the browser's own time-out, so the time-out
            // is told as one whichever ends the statement.
            const int serverLimit = m_timeoutSeconds > 0 ? m_timeoutSeconds + 2 : 0;
            m_database.Execute("SET SESSION max_statement_time = " + std::to_string(serverLimit));
            m_database.Execute("SET SESSION sql_select_limit = " + std::to_string(kMaxRows + 1));
        }
        if (source.table) {
            m_statement = db_list::TableStatement(source.dbType, m_database.GetIdentifierQuote(), source.text,
                                                  source.newestFirst);
            if (m_statement.empty()) {
                const std::string quote = m_database.GetIdentifierQuote();
                const std::string& name =
                    QuoteIdentifierAs(source.dbType, quote, source.text).empty() ? source.text : source.newestFirst;
                m_failure = "The name \"" + name + "\" cannot be written so that the data source reads it as one name.";
                return 0;
            }
            if (TakesLimitClause(dbms))
                m_statement += " LIMIT " + std::to_string(kMaxRows + 1);
        }
        // What a name could reach beyond the engine's own functions, no rule on the text can see:
        // another engine's function, and on PostgreSQL and MariaDB what a user made. A table
        // picked by name is asked about as SELECT * FROM it: its row type reaches its columns'
        // types, whose casts the cut below calls, and a policy of it runs for each row read.
        const db_list::SqlEngine engine = IsPostgresEngine(dbms)  ? db_list::SqlEngine::kPostgres
                                          : IsMariaDbEngine(dbms) ? db_list::SqlEngine::kMariaDb
                                          : IsSqliteEngine(dbms)  ? db_list::SqlEngine::kSqlite
                                                                  : db_list::SqlEngine::kOther;
        const std::string asked =
            source.table ? db_list::TableStatement(source.dbType, m_database.GetIdentifierQuote(), source.text, {})
                         : m_statement;
        db_list::Reached reached{db_list::Reached::kFunction, db_list::NotTheEnginesOwn(engine, asked), {}};
        if (reached.name.empty() && engine == db_list::SqlEngine::kPostgres)
            reached = db_list::PostgresObjectReached(m_database, asked);
        else if (reached.name.empty() && engine == db_list::SqlEngine::kMariaDb)
            reached.name = db_list::MariaDbRoutineReached(m_database, asked);
        if (!reached.name.empty()) {
            m_failure = DBListPageModel::RefusedText(reached);
            m_failureIsWarning = true;
            return 0;
        }
        if (m_cancelled)
            return 0;
        // In a transaction the SQLite driver computes the whole result in the execute, the one
        // call its cancel can stop safely (stepped, a statement computes in the fetches, which
        // it cannot): the engine is told to stop one row past the cap. A new line ends a comment
        // that closes the text.
        std::string text = m_statement;
        if (!source.table && IsSqliteEngine(dbms))
            text = "SELECT * FROM (\n" + m_statement + "\n) LIMIT " + std::to_string(kMaxRows + 1);
        std::string base = m_statement;
        if (source.table && TakesLimitClause(dbms))
            base.resize(base.size() - (" LIMIT " + std::to_string(kMaxRows + 1)).size());
        if (std::string cut = CutLongValues(dbms, base, source.table, source.dbType); !cut.empty())
            text = std::move(cut);
        if (m_cancelled || m_ending)
            return 0;
        m_sentText = text;
        result.SetMaxRecords(m_rowLimit);
        // The driver's block holds no more rows than the statement is asked for.
        if (IsPostgresEngine(dbms))
            result.SetReadBounds({kMaxValueBytes, kMaxResultBytes, &m_ending,
                                  std::min(kDriverBlockRows, static_cast<size_t>(m_rowLimit) + 1)});
        // Nothing the statement did is kept.
        m_database.BeginTrans();
        const int opened = result.Open(text, CADORecordset::ModeQueryText);
        m_database.RollbackTrans();
        if (!opened)
            return 0;
    } catch (const CADOException& e) {
        m_failure = !result.GetLastErrorText().empty() ? result.GetLastErrorText() : m_database.GetLastErrorText();
        const auto gave = [&e](int code) {
            return std::any_of(e.GetRecords().begin(), e.GetRecords().end(),
                               [code](const AdoDiagnosticCode& r) { return r.native == code; });
        };
        // A statement out of memory, or interrupted when the run did not end it, was ended at the
        // heap bound.
        result.Close();
        BeginAgainAfterOutOfMemory(m_database, IsSqliteEngine(dbms), e);
        if (IsSqliteEngine(dbms) && gave(SqliteSessionBounds::kTooBigCode))
            m_failure = TooLargeText() + "\n\n" + m_failure;
        else if (IsSqliteEngine(dbms) && (gave(SqliteSessionBounds::kOutOfMemoryCode) ||
                                          (!m_ending && gave(SqliteSessionBounds::kInterruptedCode))))
            m_failure = EngineMemoryText() + "\n\n" + m_failure;
        return 0;
    }
    // The rows as the grid shows them, so that no call on the data source is left for the window.
    m_fields.resize(static_cast<size_t>(result.GetFieldCount()));
    result.MoveFirst();
    for (int c = 0; c < result.GetFieldCount(); ++c)
        result.GetFieldInfoAt(static_cast<int16_t>(c), m_fields[static_cast<size_t>(c)]);
    m_cells.reserve(static_cast<size_t>(result.GetRecordCount()));
    for (; !result.IsEof(); result.MoveNext()) {
        std::vector<std::string>& row = m_cells.emplace_back(m_fields.size());
        for (size_t c = 0; c < row.size(); ++c) {
            bool cut = false;
            try {
                result.TakeFieldTextAt(static_cast<int16_t>(c), row[c], cut);
            } catch (const CADOException&) {
                row[c].clear();
            }
            if (cut)
                MarkCut(row[c]);
        }
    }
    m_moreRows = result.HasMoreRecords();
    // Rows that stopped at a limit the budget set stopped at the budget.
    m_cutAtBudget = result.StoppedAtBudget() || (m_moreRows && m_rowLimit < kMaxRows);
    m_hasResult = true;
    return 1;
}

std::string CDBListQuery::CutLongValues(const std::string& dbms, const std::string& statement, bool picked,
                                        int dbType)
{
    const bool postgres = IsPostgresEngine(dbms), mariadb = IsMariaDbEngine(dbms), sqlite = IsSqliteEngine(dbms);
    if (!postgres && !mariadb && !sqlite)
        return {};
    // A value cut one character past what is kept is still read as cut, and marked.
    const std::string length = std::to_string(kMaxValueBytes + 1);
    const std::string quote = mariadb ? "`" : "\"";
    const auto quoted = [&quote](const std::string& name) {
        std::string text = quote;
        for (char c : name)
            text += c == quote[0] ? quote + quote : std::string(1, c);
        return text + quote;
    };
    // The columns as the statement names and types them, read without rows. On MariaDB the
    // statement keeps its order only as a derived table with a limit of its own, and a derived
    // table takes neither a WITH in parentheses nor two columns of one name. A statement that
    // starts with WITH takes the limit at its end instead, unless it has one of its own, which
    // then keeps its order; one with two columns of one name is read as it is.
    enum class Form { kParenthesized, kLimitAtEnd, kOwnLimit };
    std::vector<Form> forms{Form::kParenthesized};
    if (mariadb && !picked)
        forms = StartsWithWord(statement, "WITH") ? std::vector<Form>{Form::kLimitAtEnd, Form::kOwnLimit}
                                                  : std::vector<Form>{Form::kParenthesized, Form::kLimitAtEnd, Form::kOwnLimit};
    const auto derived = [&statement](Form form, const std::string& limit) {
        if (form == Form::kParenthesized)
            return "((\n" + statement + "\n)" + limit + ")";
        return "(\n" + statement + "\n" + (form == Form::kLimitAtEnd ? limit : std::string()) + ")";
    };
    Form form = forms.front();
    CADORecordset described(m_database);
    std::vector<CADORecordset::ColumnDescription> columns;
    bool opened = false;
    for (const Form tried : forms) {
        std::string describe;
        if (picked)
            describe = statement + " LIMIT 0";
        else if (mariadb)
            describe = "WITH browser_rows AS " + derived(tried, " LIMIT 0") + " SELECT * FROM browser_rows LIMIT 0";
        else
            describe = "SELECT * FROM (\n" + statement + "\n) AS browser_rows LIMIT 0";
        try {
            m_database.BeginTrans();
            opened = described.Open(describe, CADORecordset::ModeQueryText) != 0;
            m_database.RollbackTrans();
        } catch (const CADOException& e) {
            // A statement that fails in every form fails again as it is, and says why there.
            described.Close();
            BeginAgainAfterOutOfMemory(m_database, sqlite, e);
            if (m_database.InTransaction())
                m_database.RollbackTrans();
            opened = false;
        }
        if (m_ending)
            return {};
        if (opened) {
            form = tried;
            break;
        }
    }
    if (!opened)
        return {};
    for (int c = 0; c < described.GetFieldCount(); ++c)
        columns.push_back(described.DescribeColumnAt(c));
    described.Close();
    if (columns.empty())
        return {};

    std::string list, cutList;
    std::vector<std::string> valueBytes; // per column, on SQLite
    size_t longestRow = 0; // the bytes a row's values may take at most, as the driver holds them
    for (size_t c = 0; c < columns.size(); ++c) {
        const CADORecordset::ColumnDescription& column = columns[c];
        if (column.name.empty())
            return {}; // a column the engine reads by no name it could be given again
        const std::string name =
            picked ? QuoteIdentifierAs(dbType, m_database.GetIdentifierQuote(), column.name) : quoted(column.name);
        if (name.empty())
            return {};
        const std::string from = picked ? name : "c" + std::to_string(c + 1);
        std::string value = from;
        const std::string type = AsciiLower(column.typeName);
        // A number, a truth value or a date keeps its own form; every other value is cut as text
        // or bytes. The PostgreSQL driver types many kinds as text (truth values too), and any
        // of them, char(n) and arrays among them, may be long. On PostgreSQL by the catalog's
        // names: a user's substr() of a closer signature on the path would be chosen before the
        // catalog's.
        // SQLite holds any value in a column of any declared type: every value is read as the
        // engine's text of it, which its driver would read as the declared type instead.
        const bool fixed = !sqlite && (IsNumberDateOrTruth(column.sqlType) || (postgres && type == "bool"));
        longestRow += LongestValueBytes(column, fixed);
        if (!fixed) {
            if (postgres && (type == "text" || type == "varchar" || type == "bytea"))
                value = "pg_catalog.substr(" + from + ", 1, " + length + ")";
            else if (postgres && (type == "bpchar" || type == "char"))
                // Cut to its length first: as text it would first lose its trailing blanks, all of them.
                value = "CAST(CAST(" + from + " AS char(" + length + ")) AS pg_catalog.text)";
            else if (postgres)
                value = "pg_catalog.substr(CAST(" + from + " AS pg_catalog.text), 1, " + length + ")";
            else if (sqlite)
                value = "substr(" + from + ", 1, " + length + ")";
            else if (column.sqlType != SQL_CHAR && column.sqlType != SQL_WCHAR && column.sqlType != SQL_BINARY)
                value = "LEFT(" + from + ", " + length + ")";
        }
        list += (c > 0 ? ", " : "") + value + " AS " + name;
        const std::string cutName = "c" + std::to_string(c + 1);
        cutList += (c > 0 ? ", " : "") + value + " AS " + cutName;
        // The bytes of the value as the driver holds it (its text).
        valueBytes.push_back("coalesce(length(CAST(" + cutName + " AS BLOB)), 0)");
    }
    // The MariaDB driver holds every row before the first is handed over, the PostgreSQL driver a
    // block of kDriverBlockRows at a time: no more rows are asked for than the budget holds at the
    // columns' longest, on PostgreSQL where such a block could pass it.
    const size_t budgetRows =
        std::clamp<size_t>(kMaxResultBytes / std::max<size_t>(longestRow, 1), 1, static_cast<size_t>(kMaxRows));
    if (mariadb || (postgres && budgetRows < kDriverBlockRows))
        m_rowLimit = static_cast<int>(budgetRows);
    const std::string limit = " LIMIT " + std::to_string(m_rowLimit + 1);
    if (sqlite) {
        // The driver computes the rows it hands over before the first is read: the rows that fit
        // the driver's share of the budget are counted first, from each row's bytes alone (its
        // cut values' text, and a little for holding each value), and the rows are then read up
        // to that count. A running total in the statement would hold the rows it sums, which
        // for a wide row of long values passes the engine's heap bound before one is shown. The
        // bytes of a row are summed as a balanced tree: the engine refuses an expression nested
        // deeper than 1,000, which a chain over a wide row's columns is.
        const std::string rowBytes =
            BalancedSum(valueBytes, 0, valueBytes.size()) + " + " + std::to_string(16 * columns.size());
        // The statement stays a common table, so one nested deep itself still parses, under a
        // name its text does not hold, so it hides none of its tables.
        std::string with, from;
        if (picked) {
            from = statement.substr(std::string_view("SELECT *").size());
        } else {
            std::string rows = "browser_rows";
            while (AsciiLower(statement).find(rows) != std::string::npos)
                rows += '_';
            with = "WITH " + rows + "(" + ColumnNames(columns.size()) + ") AS NOT MATERIALIZED (\n" + statement +
                   "\n) ";
            from = " FROM " + rows;
        }
        // The cut stays a step of its own (an offset keeps the engine from merging it into the
        // sum), so a long value is read once to be cut, not again for each use of its cut.
        const size_t fitting =
            RowsThatFit(with + "SELECT " + rowBytes + " FROM (SELECT " + cutList + from + limit + " OFFSET 0)");
        if (m_ending)
            return {};
        // The first row past the share is kept, so the read, which keeps to the same share, sees
        // there are more.
        return with + "SELECT " + list + from + " LIMIT " + std::to_string(fitting);
    }
    if (picked)
        return "SELECT " + list + statement.substr(std::string_view("SELECT *").size()) + limit;
    const std::string names = ColumnNames(columns.size());
    // A new line ends a comment that closes the statement.
    if (postgres)
        return "SELECT " + list + " FROM (\n" + statement + "\n) AS browser_rows(" + names + ")" + limit;
    return "WITH browser_rows(" + names + ") AS " + derived(form, limit) + " SELECT " + list + " FROM browser_rows" +
           limit;
}

size_t CDBListQuery::RowsThatFit(const std::string& sizes)
{
    // Each row's bytes, one number a row, read as they come; the rows end at the first whose
    // bytes before it pass the share.
    CADORecordset read(m_database);
    read.SetMaxRecords(m_rowLimit + 1);
    read.SetReadBounds({kMaxValueBytes, 0, &m_ending});
    m_database.BeginTrans();
    read.Open(sizes, CADORecordset::ModeQueryText);
    m_database.RollbackTrans();
    size_t fitting = 0, before = 0;
    for (read.MoveFirst(); !read.IsEof() && before <= kMaxSqliteRowsBytes; read.MoveNext(), ++fitting) {
        std::string bytes;
        read.GetFieldTextAt(0, bytes);
        before += static_cast<size_t>(std::strtoull(bytes.c_str(), nullptr, 10));
    }
    return fitting;
}

std::string CDBListQuery::TooLargeText()
{
    static_assert(kMaxSqliteValueBytes == 8u << 20, "the text names the bound");
    return "The statement was ended: it made or read a value of more than 8 MB, which the query browser does not "
           "let the engine hold.";
}

std::string CDBListQuery::EngineMemoryText()
{
    static_assert(kMaxSqliteHeapBytes == 12u << 20, "the text names the bound");
    return "The statement was ended: the engine took more than 12 MB of memory for it, which the query browser does "
           "not let it take.";
}

size_t CDBListQuery::HeldBytes() const
{
    size_t bytes = 0;
    for (const std::vector<std::string>& row : m_cells)
        for (const std::string& value : row)
            bytes += value.capacity();
    return bytes;
}

std::string CDBListQuery::RowsNote() const
{
    static_assert(kMaxRows == 10000, "the note names the limit");
    static_assert(kMaxResultBytes == 16u << 20, "the note names the budget");
    if (m_cutAtBudget && GetRowCount() == m_rowLimit && m_rowLimit < kMaxRows)
        return "The first " + GroupedNumber(GetRowCount()) +
               " rows are shown; there are more, and rows of values this long could pass the 16 MB the browser "
               "holds.";
    if (m_cutAtBudget)
        return "The first " + GroupedNumber(GetRowCount()) +
               " rows are shown; the rest would pass the 16 MB the browser holds.";
    return m_moreRows ? "The first 10,000 rows are shown; there are more." : "";
}

bool CDBListQuery::GetFieldInfo(int column, CADOFieldInfo& info) const
{
    if (!m_hasResult || column < 0 || column >= GetColumnCount())
        return false;
    info = m_fields[static_cast<size_t>(column)];
    return true;
}

std::string CDBListQuery::CellText(int row, int column) const
{
    if (!m_hasResult || row < 0 || row >= GetRowCount() || column < 0 || column >= GetColumnCount())
        return {};
    return m_cells[static_cast<size_t>(row)][static_cast<size_t>(column)];
}

// ---- DBListLayout --------------------------------------------------------------------------------

void DBListLayout::SetClientSize(int width, int height)
{
    m_width = std::max(width, 0);
    m_height = std::max(height, 0);
}

void DBListLayout::SetResult(int columns, int rows)
{
    m_rights.clear();
    const int count = std::max(columns, 0);
    const int width = count > 0 && m_width / count > kScrollUnit - 1 ? m_width / count : kScrollUnit;
    for (int c = 0; c < count; ++c)
        m_rights.push_back((c + 1) * width);
    m_rows = std::max(rows, 0);
    m_vpos = 0;
    m_hpos = 0;
}

int DBListLayout::ColumnLeft(int column) const
{
    if (column <= 0 || column > ColumnCount())
        return 0;
    return m_rights[static_cast<size_t>(column - 1)];
}

int DBListLayout::ColumnRight(int column) const
{
    if (column < 0 || column >= ColumnCount())
        return 0;
    return m_rights[static_cast<size_t>(column)];
}

int DBListLayout::VisibleRows() const
{
    return std::max((m_height - kHeaderHeight) / kRowHeight, 0);
}

int DBListLayout::VisibleColumns() const
{
    return m_width / kScrollUnit;
}

int DBListLayout::HorizontalMax() const
{
    return m_rights.empty() ? 0 : (ContentWidth() - ColumnLeft(0) + 1) / kScrollUnit;
}

namespace {

bool Move(int& position, DBListLayout::Scroll how, int thumb, int max, int page)
{
    const int old = position;
    switch (how) {
    case DBListLayout::Scroll::kLineUp:
        if (position > 0)
            --position;
        break;
    case DBListLayout::Scroll::kLineDown:
        if (position < max)
            ++position;
        break;
    case DBListLayout::Scroll::kPageUp: position = std::max(position - page, 0); break;
    case DBListLayout::Scroll::kPageDown: position = std::min(position + page, max); break;
    case DBListLayout::Scroll::kThumb: position = std::clamp(thumb, 0, max); break;
    case DBListLayout::Scroll::kFirst: position = 0; break;
    case DBListLayout::Scroll::kLast: position = max; break;
    }
    return position != old;
}

} // namespace

bool DBListLayout::ScrollVertical(Scroll how, int thumb)
{
    return Move(m_vpos, how, thumb, VerticalMax(), VisibleRows());
}

bool DBListLayout::ScrollHorizontal(Scroll how, int thumb)
{
    return Move(m_hpos, how, thumb, HorizontalMax(), VisibleColumns());
}

bool DBListLayout::Wheel(int delta, int linesPerNotch, bool pagePerNotch)
{
    if (pagePerNotch)
        return ScrollVertical(delta > 0 ? Scroll::kPageUp : Scroll::kPageDown);
    bool moved = false;
    const int steps = std::abs(delta) / 120 * std::max(linesPerNotch, 0);
    for (int i = 0; i < steps; ++i)
        moved = ScrollVertical(delta > 0 ? Scroll::kLineUp : Scroll::kLineDown) || moved;
    return moved;
}

int DBListLayout::GripAt(int x, int y) const
{
    if (y < 0 || y >= kHeaderHeight)
        return -1;
    const int shift = m_hpos * kScrollUnit;
    for (int c = 0; c < ColumnCount(); ++c) {
        const int right = ColumnRight(c) - shift;
        if (x >= right - kGripWidth && x < right)
            return c;
    }
    return -1;
}

int DBListLayout::HeaderColumnAt(int x, int y) const
{
    if (y < 0 || y >= kHeaderHeight)
        return -1;
    const int content = x + m_hpos * kScrollUnit;
    for (int c = 0; c < ColumnCount(); ++c)
        if (content >= ColumnLeft(c) && content < ColumnRight(c))
            return c;
    return -1;
}

int DBListLayout::RowAt(int y) const
{
    if (y < kHeaderHeight)
        return -1;
    const int row = (y - kHeaderHeight) / kRowHeight;
    return row < VisibleRows() ? row : -1;
}

void DBListLayout::ResizeColumn(int column, int dx)
{
    if (column < 0 || column >= ColumnCount())
        return;
    const int width = ColumnRight(column) - ColumnLeft(column);
    dx = std::max(dx, kMinResizeWidth - width);
    for (int c = column; c < ColumnCount(); ++c)
        m_rights[static_cast<size_t>(c)] += dx;
}

// ---- DBListPageModel -------------------------------------------------------------------------------

void DBListPageModel::LoadFromLinkage(const CDBRpc& linkage)
{
    std::vector<std::string> tables;
    for (int i = 0; i < linkage.GetTablesetCount(); ++i)
        if (const std::string* name = linkage.GetTableName(i))
            tables.push_back(*name);
    LoadFromTables(std::move(tables));
}

void DBListPageModel::LoadFromTables(std::vector<std::string> tables)
{
    m_tables = std::move(tables);
    m_entries = m_tables;
    m_selected = m_entries.empty() ? -1 : 0;
}

std::string DBListPageModel::TextOf(int id) const
{
    return loadText ? loadText(id) : std::string(BuiltInText(id));
}

void DBListPageModel::Select(int index)
{
    m_selected = index >= 0 && index < static_cast<int>(m_entries.size()) ? index : -1;
}

std::string DBListPageModel::RefusedFunctionText(std::string_view function)
{
    return RefusedText({db_list::Reached::kFunction, std::string(function), {}});
}

std::string DBListPageModel::RefusedText(const db_list::Reached& reached)
{
    using R = db_list::Reached;
    const auto quoted = [](const std::string& text) { return "\"" + text + "\""; };
    // What a function, an operator or a type's functions of that name are.
    const auto named = [&quoted](R::Kind kind, const std::string& name) {
        return kind == R::kOperator ? "the operator " + quoted(name)
               : kind == R::kType   ? "the functions of the type " + quoted(name)
                                    : "the function " + quoted(name);
    };
    std::string what;
    switch (reached.kind) {
    case R::kFunction:
    case R::kOperator:
    case R::kType: what = named(reached.kind, reached.name); break;
    case R::kCast: what = named(R::kFunction, reached.runs) + " of a cast of the type " + quoted(reached.name); break;
    case R::kPolicy:
        what = named(reached.runsKind, reached.runs) + " of a row security policy of the table " + quoted(reached.name);
        break;
    }
    return "The query browser runs only functions that read; it does not run " + what + ".";
}

std::string DBListPageModel::RefusedText(const db_list::SelectCheck& check)
{
    return RefusedText({check.refusedOperator ? db_list::Reached::kOperator : db_list::Reached::kFunction,
                        check.refusedFunction, {}});
}

bool DBListPageModel::AcceptTypedText(std::string_view text)
{
    const auto found = std::find(m_entries.begin(), m_entries.end(), text);
    if (found != m_entries.end()) {
        m_selected = static_cast<int>(found - m_entries.begin());
        return true;
    }
    const db_list::SelectCheck check = db_list::CheckSelect(text);
    if (check.statement.empty()) {
        platform::Ui().ShowMessage(check.refusedFunction.empty() ? TextOf(kOnlySelectText)
                                                                 : RefusedText(check),
                                   "Warning", platform::kMbIconWarning);
        return false;
    }
    m_entries.emplace_back(text);
    m_selected = static_cast<int>(m_entries.size()) - 1;
    return true;
}

DBListSource DBListPageModel::SelectedSource(const CDBRpc& linkage) const
{
    DBListSource source;
    if (m_entries.empty())
        return source;
    source.text = m_entries[static_cast<size_t>(m_selected >= 0 ? m_selected : 0)];
    // The linkage's own tables run by name, quoted; everything else is a statement typed earlier.
    source.table = std::find(m_tables.begin(), m_tables.end(), source.text) != m_tables.end();
    source.dbType = linkage.GetDbType();
    // Only a date-time column sorts by time whatever the stamp's format; a text stamp may not.
    if (const CTableset* table = source.table ? linkage.FindTableset(source.text) : nullptr)
        for (const CTableset::FIELDENTRY& field : table->Fields)
            if (field.Type == 1 && IsTimestampColumnType(table->GetColumnTypeByName(field.Column))) {
                source.newestFirst = field.Column;
                break;
            }
    return source;
}

int DBListPageModel::Query(CDBListQuery& query, const CDBRpc& linkage, const DatabaseWait& wait) const
{
    const DBListSource source = SelectedSource(linkage);
    const std::string dsn = linkage.GetDsn(), uid = linkage.GetUid(), pwd = linkage.GetPwd();
    // The run works on an object of its own, made, used and gone on the worker (its driver
    // handles with it), while the window goes on drawing the result it shows; the result is
    // handed over through `staged`, which the window does not read meanwhile.
    const int timeout = linkage.GetDatabase().GetCommandTimeout();
    std::mutex lock;
    CDBListQuery* running = nullptr;
    CDBListQuery staged;
    int result = 0;
    const bool finished = wait(
        "Querying the data source " + dsn + " ...",
        [&] {
            CDBListQuery run;
            run.SetTimeout(timeout);
            {
                std::lock_guard guard(lock);
                running = &run;
            }
            result = run.RunQuietly(dsn, uid, pwd, source);
            {
                std::lock_guard guard(lock);
                running = nullptr;
            }
            staged.TakeResult(run);
        },
        [&] {
            std::lock_guard guard(lock);
            if (running)
                running->Cancel();
        });
    query.TakeResult(staged);
    if (result == 1)
        return 1;
    if (!finished || query.WasCancelled())
        return 0;
    query.ShowFailure();
    platform::Ui().ShowMessage(TextOf(kOpenFailText), "Error", platform::kMbIconError);
    return 0;
}

std::vector<std::string> DBListPageModel::ColumnTips(const CDBRpc& linkage, const CDBListQuery& query)
{
    std::vector<std::string> tips;
    const std::string& table = query.QueryText();
    for (int c = 0; c < query.GetColumnCount(); ++c) {
        std::string tip;
        if (const std::string* descriptor = linkage.FindLogMemDescriptor(table, c)) {
            tip = *descriptor;
        } else if (CADOFieldInfo info; query.GetFieldInfo(c, info) && linkage.HasTableField(table, info.m_strName)) {
            const CTableset* found = linkage.FindTableset(table);
            const int field = found ? found->FindFieldIndex(info.m_strName) : -1;
            if (field >= 0)
                tip = found->Fields[static_cast<size_t>(field)].Format;
        }
        tips.push_back(std::move(tip));
    }
    return tips;
}
