// The SQL query browser of a database-logging linkage without its windows: which typed text may
// run (one SELECT that only reads), the statement a picked table runs (its name quoted as the
// data source quotes it), the browser's own read-only connection whose work is rolled back once
// the rows are read, the record grid's geometry and scrolling, and the page's query history.
#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "linkages/database/ado_database.h"
#include "linkages/database/ado_recordset.h"
#include "linkages/database/db_rpc.h"
#include "platform/event.h"


namespace db_list {

// The statement to run for a typed text when it is a single statement that can only read: the
// text without surrounding blanks and without one closing ';'. The text is read as each engine's
// scanner reads it (SQLite; PostgreSQL with and without standard strings; MariaDB in its default
// mode, with ANSI_QUOTES and without backslash escapes): their comments ("--" and '#' to the line
// end, at CR too on PostgreSQL, "-- " needing a blank on MariaDB, nested block comments on
// PostgreSQL), literals (backslash escapes, E'...') and quoted names ("...", back-ticks,
// brackets). Refused (empty) when two readings cut it differently into literals, comments and
// code, when it leaves one open, has a comment MariaDB runs as code, a '$' that starts a token
// (a dollar-quoted literal), a control character other than TAB, CR and LF outside a literal, a
// ';' outside a literal, or when a reading finds no SELECT or WITH at its start, a word that
// writes or changes a session (INSERT, UPDATE, DELETE, INTO, CREATE, DROP, SET, PRAGMA, ...) that
// is no call (also after a number, as in "2E-2LOCK"), ":=", a call of a function that is not one
// of those that only read, a call that makes a text of any size it is given (space, lpad, rpad
// and repeat without a small count written in the text, printf and format with a width taken
// from an argument or above the bound), an operator that is not one of the engines' own, or a
// name or literal of PostgreSQL's U& form, or UESCAPE. A word followed by '(' is a call, but
// for the method of a TABLESAMPLE (SYSTEM, BERNOULLI) and its REPEATABLE, and the COLUMNS of a
// JSON_TABLE. Letters are folded as the engines fold them, in ASCII only, whatever the locale.
struct SelectCheck {
    std::string statement;       // empty when refused
    std::string refusedFunction; // the function or operator that refused it; empty for other reasons
    bool refusedOperator = false; // refusedFunction is an operator
};
SelectCheck CheckSelect(std::string_view text);
std::string ReadOnlySelect(std::string_view text);

// What a statement would run that a user of the data source made, as the refusal names it.
struct Reached {
    enum Kind {
        kFunction, // `name` is the function
        kOperator, // `name` is the operator
        kType,     // the functions of the type `name` (a domain's check, a base or range type's)
        kCast,     // the function `runs` of a cast of the type `name`
        kPolicy,   // `runs` (of the kind runsKind) of a row security policy of the table `name`
    } kind = kFunction;
    std::string name; // empty when nothing is reached
    std::string runs;
    Kind runsKind = kFunction; // of a policy: what `runs` is, a function, operator or type
};

// On a PostgreSQL session, for a statement CheckSelect let through, with its names cut to 63
// bytes as the server cuts them: what reaches a function, operator, type or cast a user made in
// a schema other than the catalog's: an overload of an allowed function, a user's operator, a
// type named or made part of a named one (a row type's columns, an array's elements, a domain's
// base type) that is a domain with a check or a user's base or range type, a cast through a
// user's function from a reached type or to a named one, a user's operator written or stood for
// by a word (IN, CASE, NULLIF, DISTINCT, USING, NATURAL, BETWEEN, LIKE, ILIKE, SIMILAR), a
// function, operator or such a type of a user's that a row security policy uses, of a named table
// with row-level security or of one a named view or another such policy reads, a function such
// a policy calls that a typed text could not (NotTheEnginesOwn), or a function that x.f would
// call on a row x where no table of the statement has a column f. Nothing when
// there is none; the statement (as a function) when the catalog cannot be asked.
Reached PostgresObjectReached(CADODatabase& database, std::string_view statement);

// The engines whose own functions the browser knows.
enum class SqlEngine { kSqlite, kPostgres, kMariaDb, kOther };

// On a session of `engine`, for a statement CheckSelect let through: the name of a function it
// calls that is not one of that engine's own (on MariaDB the words LATERAL, FILTER, ARRAY,
// ILIKE, MATERIALIZED and SETS before '(' are such calls, and JSON_TABLE anywhere but as a table
// reference after FROM, a JOIN or a FROM list's comma), or of printf() or format() with a
// format that is no literal where the format is a text; empty when there is none, and on any
// other engine.
std::string NotTheEnginesOwn(SqlEngine engine, std::string_view statement);

// On a MariaDB session, for a statement CheckSelect let through: a name before '(' of it (a word
// other than MariaDB's own functions, one with a blank or a comment before its '(', or a name in
// back-ticks or double quotes) of which the session's database holds a stored routine;
// empty when there is none. As for PostgresObjectReached, a catalog that cannot be asked counts
// as a routine reached (the statement is returned).
std::string MariaDbRoutineReached(CADODatabase& database, std::string_view statement);

// The statement that shows a whole table: SELECT * FROM the name quoted for the linkage's
// database kind (brackets, back-ticks, or the data source's own quote character); with a
// `newestFirst` column, ordered by it, latest first. Empty when a name cannot be quoted for the
// kind (QuoteIdentifierAs).
std::string TableStatement(int dbType, std::string_view dataSourceQuote, std::string_view table,
                           std::string_view newestFirst = {});

} // namespace db_list

// What a query runs: a table of the linkage by name, or a typed statement.
struct DBListSource {
    std::string text;
    bool table = false;
    int dbType = 0; // the linkage's database kind, for quoting a table's name
    // A table's column of the rows' own times, whose latest rows come first; empty: the table's
    // order.
    std::string newestFirst = {};
};

// Runs `work` off the calling thread and waits for it: in the program behind the busy window
// with Cancel while the window goes on, calling `cancel` on the waiting thread once the user
// cancelled, until the work has ended. True when the work ended uncancelled.
using DatabaseWait = CDBRpc::WorkerWait;
// The plain wait: the work on a thread of its own, joined; no Cancel.
bool JoinDatabaseWork(const std::string& text, const std::function<void()>& work, const std::function<void()>& cancel);

// The browser's connection and result. Every run opens the data source read-only, runs the
// statement in a transaction, reads at most kMaxRows rows and one more (which only says there are
// more), rolls the transaction back and closes, so nothing the statement might have done stays
// and the rows shown need no connection. The drivers are asked to hand rows over in blocks rather
// than read a whole result first, and a table picked by name asks the engine for no more rows
// than that; each value is read in pieces and cut, and the values held are bounded. The run ends
// its statement at its time-out, or at Cancel, on the server too: a statement being executed
// through the driver's cancel, a read between two values, and a call that does neither within a
// grace by its connection cut.
class CDBListQuery {
public:
    // A result shows at most this many rows; the grid says when there are more.
    static constexpr int kMaxRows = 10000;
    // A value shows at most this many bytes of its text (more than a grid cell's line shows),
    // then kCutMark; the rest is never read.
    static constexpr size_t kMaxValueBytes = 4000;
    static constexpr const char* kCutMark = "\u2026";
    // The values of a result held at most: the rows stop before the one that would pass it, and
    // the grid says where.
    static constexpr size_t kMaxResultBytes = 16u << 20;
    // SQLite runs inside the program, and its driver holds the rows it computed, in the engine's
    // heap, until the statement closes, beside the browser's copy of them: the engine ends the
    // rows at a quarter of the budget, the browser's session may grow the engine's heap (those
    // rows among it) by no more than the rest of the budget while a statement runs, so the heap
    // and the copy together keep to the budget, and the session makes no value longer than half
    // of it.
    static constexpr size_t kMaxSqliteRowsBytes = kMaxResultBytes / 4;
    static constexpr size_t kMaxSqliteHeapBytes = kMaxResultBytes - kMaxSqliteRowsBytes;
    static constexpr size_t kMaxSqliteValueBytes = kMaxResultBytes / 2;
    // What the driver is asked for on the browser's connection: results in blocks through a
    // cursor, not read whole at the execute (each driver takes its own key and ignores the rest).
    // Blocks of 100 rows: a driver that holds a block's values whole holds no more of them. The
    // PostgreSQL driver describes a text column of no declared length (varchar, json, arrays,
    // rows, xml) at MaxVarcharSize: at the characters kept of a value, which the budget counts.
    static constexpr const char* kDriverOptions = "UseDeclareFetch=1;Fetch=100;StepAPI=1;MaxVarcharSize=4001";
    // The rows of the block a driver that takes those options holds while it hands them over,
    // beside the browser's copy; the copy leaves room for them in the budget.
    static constexpr size_t kDriverBlockRows = 100;

    CDBListQuery() = default;
    ~CDBListQuery();
    CDBListQuery(const CDBListQuery&) = delete;
    CDBListQuery& operator=(const CDBListQuery&) = delete;

    // Seconds a run's statement may take (the connection's query time-out, 30 unless set).
    void SetTimeout(int seconds) { m_timeoutSeconds = seconds; }
    int Timeout() const { return m_timeoutSeconds; }

    // 1 with the rows; 0 when the data source could not be opened or the statement gave no rows
    // (a data source's error text has then been shown in an "Error" box) or the typed text is not
    // a read-only SELECT. A failed run leaves no result.
    int Run(const std::string& dsn, const std::string& uid, const std::string& pwd, const DBListSource& source);
    // The same without the box, for a worker thread: the text it would show is FailureText()
    // ("" when there is none to show: the text was refused, or the run was cancelled).
    int RunQuietly(const std::string& dsn, const std::string& uid, const std::string& pwd, const DBListSource& source);
    const std::string& FailureText() const { return m_failure; }
    // What FailureText() starts with when the statement was ended because it made a value (a
    // text, a blob or a row) past kMaxSqliteValueBytes, which SQLite's session of the browser may not.
    static std::string TooLargeText();
    // What FailureText() starts with when SQLite's session of the browser was ended as its
    // statement grew the engine's heap past kMaxSqliteHeapBytes.
    static std::string EngineMemoryText();
    // The bytes the values of the result take as held (their texts' room).
    size_t HeldBytes() const;
    // FailureText() in its box: a "Warning" for a statement refused before it ran, else an "Error".
    void ShowFailure() const;
    // From another thread while a run works: its connect or statement ends at once (the engine
    // is told to stop it) and the run fails without a text. Repeat it until the run has ended:
    // a call may be made only just after it.
    void Cancel();
    bool WasCancelled() const { return m_cancelled; }
    // From another thread while a run works: whether it is reading its result's rows.
    bool IsReadingRows() const { return m_database.IsReadingRows(); }
    // Whether the last run's statement was ended by its time-out.
    bool TimedOut() const { return m_timedOut; }
    void Close();
    // The result and state of a run made on another object (while this one's result was still
    // being shown): taken over whole, on the thread that shows it.
    void TakeResult(CDBListQuery& run);

    bool HasResult() const { return m_hasResult; }
    // The text of the last run and the statement it became.
    const std::string& QueryText() const { return m_queryText; }
    const std::string& Statement() const { return m_statement; }
    // The text the last run gave the engine: the statement, or the statement wrapped so the
    // engine cuts long values and stops one row past the cap.
    const std::string& SentText() const { return m_sentText; }
    int GetColumnCount() const { return static_cast<int>(m_fields.size()); }
    int GetRowCount() const { return static_cast<int>(m_cells.size()); }
    // Whether the result had rows past the ones shown, and what the page says of it ("" when
    // every row is shown): past the row cap, or past the memory the browser holds.
    bool HasMoreRows() const { return m_moreRows; }
    bool CutAtBudget() const { return m_cutAtBudget; }
    // The rows the last run asked the engine for at most: kMaxRows, or on MariaDB, whose driver
    // reads every row before the first is handed over, as many as the budget holds at the
    // longest the statement's columns may be.
    int RowLimit() const { return m_rowLimit; }
    std::string RowsNote() const;
    // The field of a result column (name and type); false without a result or out of range.
    bool GetFieldInfo(int column, CADOFieldInfo& info) const;
    // A value as text; "" out of range.
    std::string CellText(int row, int column) const;

private:
    int Execute(const std::string& dsn, const std::string& uid, const std::string& pwd, const DBListSource& source);
    // The text that reads `statement`'s rows (at most one past the cap) with the engine cutting
    // each value that is not a number, a truth value or a date a little past what is kept, so no
    // driver receives a value whole. The SQLite and MariaDB drivers read every row before the
    // first is handed over: on SQLite the engine ends the rows one past its share of the budget, on MariaDB
    // at m_rowLimit, which it sets;
    // "" when the columns cannot be described or named, and the statement is then read as it is.
    // `picked`: the statement is "SELECT * FROM <table> ..." as the program built it.
    std::string CutLongValues(const std::string& dbms, const std::string& statement, bool picked, int dbType);
    // How many rows of a SQLite statement that gives each row's bytes fit kMaxSqliteRowsBytes,
    // with the first past it.
    size_t RowsThatFit(const std::string& sizes);
    // On the run's canceller thread: ends the statement under way, on the server too.
    void EndStatement(platform::Event& finished);

    CADODatabase m_database;
    int m_timeoutSeconds = 30;
    std::string m_queryText;
    std::string m_statement;
    std::string m_failure;
    bool m_failureIsWarning = false;
    std::vector<CADOFieldInfo> m_fields;
    std::vector<std::vector<std::string>> m_cells;
    std::string m_sentText;
    bool m_hasResult = false;
    bool m_moreRows = false;
    bool m_cutAtBudget = false;
    int m_rowLimit = kMaxRows;
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_ending{false}; // the canceller ends the run: a read stops between values
    std::atomic<bool> m_timedOut{false};
    std::atomic<bool> m_finished{false};
    platform::Event m_wake; // Cancel, or the run's end
};

// The record grid's geometry and scroll positions, in pixels of the window's client area.
class DBListLayout {
public:
    static constexpr int kHeaderHeight = 22;
    static constexpr int kRowHeight = 22;
    static constexpr int kScrollUnit = 70;    // one horizontal step, and the narrowest filled column
    static constexpr int kTextInset = 5;
    static constexpr int kGripWidth = 3;      // the resize grip at a header's right end
    static constexpr int kMinResizeWidth = 10; // no resize makes a column narrower

    enum class Scroll { kLineUp, kLineDown, kPageUp, kPageDown, kThumb, kFirst, kLast };

    void SetClientSize(int width, int height);
    int ClientWidth() const { return m_width; }
    int ClientHeight() const { return m_height; }
    // A new result: its column count laid out over the client width (the columns fill it when
    // each gets more than 69 pixels, else each is 70) and its row count; both positions 0.
    void SetResult(int columns, int rows);
    void Clear() { SetResult(0, 0); }

    int ColumnCount() const { return static_cast<int>(m_rights.size()); }
    int RowCount() const { return m_rows; }
    int ColumnLeft(int column) const;
    int ColumnRight(int column) const;
    int ContentWidth() const { return m_rights.empty() ? 0 : m_rights.back(); }

    int VisibleRows() const;
    int VisibleColumns() const;
    int VerticalMax() const { return m_rows > 0 ? m_rows - 1 : 0; }
    int HorizontalMax() const;
    int VerticalPosition() const { return m_vpos; }
    int HorizontalPosition() const { return m_hpos; }
    // Moves a position; true when it changed. kThumb takes `thumb`, clamped to the range.
    bool ScrollVertical(Scroll how, int thumb = 0);
    bool ScrollHorizontal(Scroll how, int thumb = 0);
    // The wheel: one page per notch when the system says so, else (|delta| / 120) x lines single
    // rows, up for a positive delta, down otherwise.
    bool Wheel(int delta, int linesPerNotch, bool pagePerNotch);

    // The column whose resize grip holds a point of the window (header only), or -1.
    int GripAt(int x, int y) const;
    // The column whose header holds a point of the window, or -1.
    int HeaderColumnAt(int x, int y) const;
    // The body row (0 for the first visible one) that holds a window y, or -1.
    int RowAt(int y) const;
    // Moves the column's right edge, and every column right of it, by `dx` pixels.
    void ResizeColumn(int column, int dx);

private:
    int m_width = 0;
    int m_height = 0;
    int m_rows = 0;
    int m_vpos = 0;
    int m_hpos = 0;
    std::vector<int> m_rights; // the right edge of each column; the first starts at 0
};

// The page's query combo: the linkage's tables, then the statements typed and accepted, and which
// one is chosen.
class DBListPageModel {
public:
    static constexpr int kOnlySelectText = 151;
    static constexpr int kOpenFailText = 150;

    // The message texts in the program's language; the built-in English ones when not given.
    std::function<std::string(int id)> loadText;

    // The combo emptied and filled with the linkage's table names in their order; entry 0 chosen.
    void LoadFromLinkage(const CDBRpc& linkage);
    void LoadFromTables(std::vector<std::string> tables);
    const std::vector<std::string>& Entries() const { return m_entries; }
    int Selected() const { return m_selected; }
    void Select(int index);
    // Enter with a typed text: an entry runs as it is; any other text must be a read-only SELECT
    // (else message 151, or for a function that may not run a text naming it, in a "Warning" box
    // and false) and is added to the entries and chosen.
    bool AcceptTypedText(std::string_view text);
    // What the chosen entry (entry 0 when none is) runs; an empty text when there is none. A
    // table of the linkage whose rows' time goes into a date-time column is shown newest first:
    // those are the rows a user looks for, and the first ones shown of a long table.
    DBListSource SelectedSource(const CDBRpc& linkage) const;
    // The Query command: runs the chosen entry with the linkage's data source, user and password
    // through `wait` (the query's calls are never made on the calling thread; Cancel ends the
    // statement). On failure message 150 in an "Error" box follows what the query showed; a
    // cancelled query shows nothing. 1 / 0.
    int Query(CDBListQuery& query, const CDBRpc& linkage, const DatabaseWait& wait = JoinDatabaseWork) const;
    // One tip per result column: the descriptor of the linkage's item that writes the column when
    // a table is shown by name, else that table's time-stamp field format of that column's name,
    // else empty.
    static std::vector<std::string> ColumnTips(const CDBRpc& linkage, const CDBListQuery& query);
    // What the browser says of a typed text that calls a function that may not run, or reaches
    // something else that does.
    static std::string RefusedFunctionText(std::string_view function);
    static std::string RefusedText(const db_list::Reached& reached);
    // What the browser says of a text the rule refused as it calls a function or operator.
    static std::string RefusedText(const db_list::SelectCheck& check);

private:
    std::string TextOf(int id) const;

    std::vector<std::string> m_tables;
    std::vector<std::string> m_entries;
    int m_selected = -1;
};
