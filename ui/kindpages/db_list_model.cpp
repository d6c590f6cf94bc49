#include "ui/kindpages/db_list_model.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <iterator>
#include <vector>

#include "core/text_table.h"
#include "linkages/database/db_rpc.h"
#include "linkages/database/odbc_data_sources.h"
#include "platform/ui_hooks.h"

namespace db_list {

namespace {

// Words that write data, change the schema or the session, or run code, in the engines the
// browser meets. SELECT ... INTO makes a table, FOR UPDATE takes locks.
constexpr std::string_view kRefusedWords[] = {
    "INSERT",   "UPDATE",  "DELETE",   "MERGE",    "UPSERT",  "REPLACE", "INTO",    "CREATE", "DROP",
    "ALTER",    "TRUNCATE", "RENAME",  "GRANT",    "REVOKE",  "EXEC",    "EXECUTE", "CALL",   "COPY",
    "ATTACH",   "DETACH",  "PRAGMA",   "VACUUM",   "REINDEX", "LOCK",    "COMMIT",  "ROLLBACK", "SAVEPOINT",
    "RELEASE",  "BEGIN",   "SET",      "RESET",    "LOAD",    "HANDLER", "OUTFILE", "DUMPFILE", "PREPARE",
};

// Words of the statement's own grammar that an opening parenthesis may follow without making a
// function call: sub-queries, lists, windows, groupings and type lengths.
constexpr std::string_view kGrammarWords[] = {
    "SELECT", "FROM",    "WHERE",  "HAVING",   "ON",        "USING", "JOIN",    "LATERAL", "IN",
    "EXISTS", "ANY",     "ALL",    "SOME",     "NOT",       "AND",   "OR",      "XOR",     "AS",
    "BY",     "OVER",    "FILTER", "GROUP",    "PARTITION", "UNION", "INTERSECT", "EXCEPT", "MINUS",
    "VALUES", "ROW",     "ARRAY",  "CASE",     "WHEN",      "THEN",  "ELSE",    "BETWEEN", "LIKE",
    "ILIKE",  "DISTINCT", "LIMIT", "OFFSET",   "MATERIALIZED", "VARYING", "ROLLUP", "CUBE", "SETS",
};

// The functions a typed statement may call: they only read and compute (aggregates and window
// functions, text, numbers, dates and times, conversions, null handling), the common ones of the
// engines the browser meets, and the type names a length may follow. Anything else may act
// outside the rolled-back read-only transaction (take locks, end sessions, load code, write
// files), so it does not run.
constexpr std::string_view kReadingFunctions[] = {
    // aggregates and window functions
    "avg", "count", "max", "min", "sum", "total", "group_concat", "string_agg", "array_agg", "stddev",
    "stddev_pop", "stddev_samp", "variance", "var_pop", "var_samp", "bit_and", "bit_or", "bit_xor", "bool_and",
    "bool_or", "every", "percentile_cont", "percentile_disc", "row_number", "rank", "dense_rank", "percent_rank",
    "cume_dist", "ntile", "lag", "lead", "first_value", "last_value", "nth_value", "grouping",
    // text
    "length", "char_length", "character_length", "octet_length", "bit_length", "lower", "upper", "lcase", "ucase",
    "trim", "ltrim", "rtrim", "btrim", "substr", "substring", "substring_index", "left", "right", "lpad", "rpad",
    "concat", "concat_ws", "position", "instr", "locate", "strpos", "reverse", "repeat", "space", "initcap",
    "ascii", "chr", "char", "unicode", "split_part", "translate", "format", "printf", "hex", "overlay",
    "starts_with", "md5",
    // numbers
    "abs", "ceil", "ceiling", "floor", "round", "trunc", "mod", "div", "power", "pow", "sqrt", "exp", "ln",
    "log", "log10", "log2", "sign", "pi", "sin", "cos", "tan", "asin", "acos", "atan", "atan2", "degrees",
    "radians", "random", "rand", "greatest", "least",
    // dates and times
    "now", "current_date", "current_time", "current_timestamp", "localtime", "localtimestamp", "date", "time",
    "datetime", "timestamp", "julianday", "strftime", "unixepoch", "date_part", "date_trunc", "extract", "age",
    "to_char", "to_date", "to_timestamp", "to_number", "make_date", "make_time", "make_timestamp", "date_format",
    "str_to_date", "date_add", "date_sub", "adddate", "subdate", "datediff", "timestampdiff", "timestampadd",
    "year", "month", "day", "dayofmonth", "dayofweek", "dayofyear", "hour", "minute", "second", "week",
    "weekday", "quarter", "last_day", "curdate", "curtime", "sysdate", "unix_timestamp", "from_unixtime",
    "timediff", "addtime", "subtime", "makedate", "maketime", "monthname", "dayname", "utc_timestamp",
    "utc_date", "utc_time", "clock_timestamp", "statement_timestamp", "transaction_timestamp", "convert_tz",
    // conversions and null handling
    "cast", "convert", "typeof", "coalesce", "ifnull", "nullif", "nvl", "isnull", "if", "iif",
    // type names with a length or precision
    "varchar", "nchar", "nvarchar", "character", "decimal", "dec", "numeric", "number", "float", "binary",
    "varbinary", "bit", "interval",
};

bool IsWordChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

std::string Upper(std::string_view word)
{
    std::string out(word);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::toupper(c); });
    return out;
}

std::string Lower(std::string_view word)
{
    std::string out(word);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

template <size_t N>
bool Holds(const std::string_view (&words)[N], const std::string& word)
{
    return std::find(std::begin(words), std::end(words), word) != std::end(words);
}

bool Refused(std::string_view word)
{
    return Holds(kRefusedWords, Upper(word));
}

// One way to read a text: whether a backslash escapes the next character inside literals (as
// MariaDB and MySQL do), whether block comments nest (as PostgreSQL does), whether '#' starts a
// line comment and whether "--" starts one only before a blank (both MariaDB and MySQL), and
// whether [ ] quote a name (SQLite and the bracket quoting of other engines; elsewhere they
// index arrays or are not read at all).
struct Dialect {
    bool backslashEscapes;
    bool nestedComments;
    bool hashComments;
    bool dashDashNeedsBlank;
    bool bracketNames;
};

// A piece of the text as one dialect reads it. A quoted name's text is what stands between its
// quotes; the other kinds keep their text as written.
struct Token {
    enum Kind { kWord, kQuotedName, kLiteral, kOther } kind;
    std::string_view text;
};

// Why a reading refused a text: the function it would call, or nothing for any other reason.
struct Refusal {
    std::string function;
};

bool RefusedWordIn(std::string_view comment)
{
    for (size_t w = 0; w < comment.size();) {
        if (!IsWordChar(comment[w])) {
            ++w;
            continue;
        }
        const size_t start = w;
        while (w < comment.size() && IsWordChar(comment[w]))
            ++w;
        if (Refused(comment.substr(start, w - start)))
            return true;
    }
    return false;
}

// Splits the text as the dialect reads it. Words inside comments are looked at too (a comment
// may be code to an engine that reads it otherwise); words inside literals and quoted names are
// not. False when the text is refused already: a refused word in a comment, a literal, name or
// comment left open, a comment the engine runs as code, or a '$' that could open a
// dollar-quoted literal.
bool Tokenize(std::string_view text, Dialect dialect, std::vector<Token>& tokens)
{
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        if (c == '/' && next == '*') {
            // MariaDB and MySQL run what stands in /*! ... */ and /*M! ... */.
            if (text.substr(i).starts_with("/*!") || text.substr(i).starts_with("/*M!"))
                return false;
            int depth = 1;
            size_t j = i + 2;
            while (j < text.size() && depth > 0) {
                if (text[j] == '*' && j + 1 < text.size() && text[j + 1] == '/') {
                    --depth;
                    j += 2;
                } else if (dialect.nestedComments && text[j] == '/' && j + 1 < text.size() && text[j + 1] == '*') {
                    ++depth;
                    j += 2;
                } else {
                    ++j;
                }
            }
            if (depth > 0 || RefusedWordIn(text.substr(i + 2, j - i - 2)))
                return false;
            i = j;
            continue;
        }
        const bool dashDash = c == '-' && next == '-' &&
                              (!dialect.dashDashNeedsBlank || i + 2 >= text.size() ||
                               static_cast<unsigned char>(text[i + 2]) <= ' ');
        if (dashDash || (c == '#' && dialect.hashComments)) {
            const size_t end = text.find('\n', i);
            const size_t stop = end == std::string_view::npos ? text.size() : end;
            if (RefusedWordIn(text.substr(i + 1, stop - i - 1)))
                return false;
            i = stop;
            continue;
        }
        if (c == '\'' || c == '"' || c == '`') {
            // A literal or a quoted name: a doubled quote stays inside; a backslash escapes in
            // the dialects that read it so, except in back-tick names.
            const bool escapes = dialect.backslashEscapes && c != '`';
            size_t j = i + 1;
            bool closed = false;
            while (j < text.size()) {
                if (escapes && text[j] == '\\') {
                    j += 2;
                    continue;
                }
                if (text[j] == c) {
                    if (j + 1 < text.size() && text[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    closed = true;
                    break;
                }
                ++j;
            }
            if (!closed)
                return false;
            if (c == '\'')
                tokens.push_back({Token::kLiteral, text.substr(i, j + 1 - i)});
            else
                tokens.push_back({Token::kQuotedName, text.substr(i + 1, j - i - 1)});
            i = j + 1;
            continue;
        }
        if (c == '[' && dialect.bracketNames) {
            // The name ends at the first ']'. One engine reads "]]" as a ']' inside the name,
            // another as the end of the name: such a text is refused.
            const size_t close = text.find(']', i + 1);
            if (close == std::string_view::npos || (close + 1 < text.size() && text[close + 1] == ']'))
                return false;
            tokens.push_back({Token::kQuotedName, text.substr(i + 1, close - i - 1)});
            i = close + 1;
            continue;
        }
        if (c == '$' && (i == 0 || !IsWordChar(text[i - 1])))
            return false; // could open a dollar-quoted literal
        if (IsWordChar(c)) {
            const size_t start = i;
            while (i < text.size() && (IsWordChar(text[i]) || text[i] == '$'))
                ++i;
            tokens.push_back({Token::kWord, text.substr(start, i - start)});
            continue;
        }
        tokens.push_back({Token::kOther, text.substr(i, 1)});
        ++i;
    }
    return true;
}

bool IsPunct(const Token& token, char c)
{
    return token.kind == Token::kOther && token.text.size() == 1 && token.text[0] == c;
}

bool IsWord(const Token& token, std::string_view upper)
{
    return token.kind == Token::kWord && Upper(token.text) == upper;
}

bool IsName(const Token& token)
{
    return token.kind == Token::kWord || token.kind == Token::kQuotedName;
}

// The index of the ')' that closes the '(' at `open`, or the token count when none does.
size_t Closing(const std::vector<Token>& tokens, size_t open)
{
    int depth = 0;
    for (size_t i = open; i < tokens.size(); ++i) {
        if (IsPunct(tokens[i], '('))
            ++depth;
        else if (IsPunct(tokens[i], ')') && --depth == 0)
            return i;
    }
    return tokens.size();
}

// Marks the '(' of each column list of a WITH clause's names ("WITH t (a, b) AS (...)"), which
// follow a name as a call would. Anything off that shape ends the walk, so what it leaves
// unmarked is read as a call.
void MarkWithColumnLists(const std::vector<Token>& tokens, std::vector<bool>& columnList)
{
    for (size_t with = 0; with < tokens.size(); ++with) {
        if (!IsWord(tokens[with], "WITH"))
            continue;
        size_t i = with + 1;
        if (i < tokens.size() && IsWord(tokens[i], "RECURSIVE"))
            ++i;
        while (i + 1 < tokens.size() && IsName(tokens[i])) {
            ++i;
            if (IsPunct(tokens[i], '(')) {
                const size_t close = Closing(tokens, i);
                if (close + 1 >= tokens.size() || !IsWord(tokens[close + 1], "AS"))
                    break;
                columnList[i] = true;
                i = close + 1;
            }
            if (!IsWord(tokens[i], "AS"))
                break;
            ++i;
            while (i < tokens.size() && (IsWord(tokens[i], "NOT") || IsWord(tokens[i], "MATERIALIZED")))
                ++i;
            if (i >= tokens.size() || !IsPunct(tokens[i], '('))
                break;
            i = Closing(tokens, i) + 1;
            if (i >= tokens.size() || !IsPunct(tokens[i], ','))
                break;
            ++i;
        }
    }
}

// Reads the text as one dialect does. False when the text is refused; `refusal` then names the
// function when a call is the reason.
bool PassesAs(std::string_view text, Dialect dialect, Refusal& refusal)
{
    std::vector<Token> tokens;
    if (!Tokenize(text, dialect, tokens) || tokens.empty())
        return false;
    // One statement that reads: SELECT, or WITH and its named sub-queries before one.
    if (!IsWord(tokens[0], "SELECT") && !IsWord(tokens[0], "WITH"))
        return false;
    for (const Token& token : tokens)
        if (token.kind == Token::kWord && Refused(token.text))
            return false;
    std::vector<bool> columnList(tokens.size(), false);
    MarkWithColumnLists(tokens, columnList);
    for (size_t i = 1; i < tokens.size(); ++i) {
        if (!IsPunct(tokens[i], '(') || columnList[i] || !IsName(tokens[i - 1]))
            continue;
        const Token& name = tokens[i - 1];
        const bool qualified = i >= 3 && IsPunct(tokens[i - 2], '.');
        const bool afterAs = i >= 2 && IsWord(tokens[i - 2], "AS");
        if (qualified) {
            // A function of a schema of its own may be anything the schema holds.
            refusal.function = std::string(tokens[i - 3].text) + "." + std::string(name.text);
            return false;
        }
        if (name.kind == Token::kWord && (Holds(kGrammarWords, Upper(name.text)) || afterAs))
            continue; // a sub-query, list or window; after AS a type's length or an alias's columns
        if (name.kind == Token::kQuotedName && afterAs)
            continue;
        if (!Holds(kReadingFunctions, Lower(name.text))) {
            refusal.function = std::string(name.text);
            return false;
        }
    }
    return true;
}

} // namespace

SelectCheck CheckSelect(std::string_view text)
{
    auto isBlank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    if (!text.empty() && text.back() == ';') {
        text.remove_suffix(1);
        while (!text.empty() && isBlank(text.back()))
            text.remove_suffix(1);
    }
    // A second statement needs a ';' wherever the engine reads it: none is taken, in a literal
    // or not.
    if (text.empty() || text.find(';') != std::string_view::npos || text.find('\0') != std::string_view::npos)
        return {};
    // A reading differs from another only where the text holds the character it reads otherwise.
    const auto holds = [text](std::string_view what) { return text.find(what) != std::string_view::npos; };
    const int differing = (holds("\\") ? 1 : 0) | (holds("/*") ? 2 : 0) | (holds("#") ? 4 : 0) |
                          (holds("--") ? 8 : 0) | (holds("[") ? 16 : 0);
    for (int bits = 0; bits < 32; ++bits) {
        if ((bits & ~differing) != 0)
            continue;
        const Dialect dialect{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0, (bits & 16) != 0};
        Refusal refusal;
        if (!PassesAs(text, dialect, refusal))
            return {{}, std::move(refusal.function)};
    }
    return {std::string(text), {}};
}

std::string ReadOnlySelect(std::string_view text)
{
    return CheckSelect(text).statement;
}

std::string TableStatement(int dbType, std::string_view dataSourceQuote, std::string_view table,
                           std::string_view newestFirst)
{
    std::string statement = "SELECT * FROM " + QuoteIdentifierAs(dbType, dataSourceQuote, table);
    if (!newestFirst.empty())
        statement += " ORDER BY " + QuoteIdentifierAs(dbType, dataSourceQuote, newestFirst) + " DESC";
    return statement;
}

} // namespace db_list

// ---- CDBListQuery ------------------------------------------------------------------------------

void CDBListQuery::Close()
{
    m_result.reset();
    m_rowCount = 0;
    m_moreRows = false;
    m_database.Close();
}

int CDBListQuery::Run(const std::string& dsn, const std::string& uid, const std::string& pwd,
                      const DBListSource& source)
{
    QueryBrowserOnWindowThread browserOnWindowThread;
    Close();
    m_queryText = source.text;
    m_statement.clear();
    if (!source.table && (m_statement = db_list::ReadOnlySelect(source.text)).empty())
        return 0;
    m_database.SetReadOnly(true);
    auto result = std::make_unique<CADORecordset>(m_database);
    result->SetMaxRecords(kMaxRows);
    try {
        m_database.Open("DSN=" + dsn, uid, pwd);
        if (source.table)
            m_statement = db_list::TableStatement(source.dbType, m_database.GetIdentifierQuote(), source.text,
                                                  source.newestFirst);
        m_database.BeginTrans();
        const int opened = result->Open(m_statement, CADORecordset::ModeQueryText);
        // The rows are read whole at the open; nothing the statement did is kept. The connection
        // stays open with the result, as the record grid shows it.
        m_database.RollbackTrans();
        if (!opened) {
            m_database.Close();
            return 0;
        }
    } catch (const CADOException&) {
        const std::string text = !result->GetLastErrorText().empty() ? result->GetLastErrorText()
                                                                     : m_database.GetLastErrorText();
        m_database.Close();
        platform::Ui().ShowMessage(text, "Error", platform::kMbIconError);
        return 0;
    }
    m_rowCount = result->GetRecordCount();
    m_moreRows = result->HasMoreRecords();
    result->MoveFirst();
    m_result = std::move(result);
    return 1;
}

std::string CDBListQuery::RowsNote() const
{
    static_assert(kMaxRows == 10000, "the note names the limit");
    return m_moreRows ? "The first 10,000 rows are shown; there are more." : "";
}

int CDBListQuery::GetColumnCount() const
{
    return m_result ? m_result->GetFieldCount() : 0;
}

bool CDBListQuery::GetFieldInfo(int column, CADOFieldInfo& info) const
{
    if (!m_result || column < 0 || column >= GetColumnCount())
        return false;
    return m_result->GetFieldInfoAt(static_cast<int16_t>(column), info) != 0;
}

std::string CDBListQuery::CellText(int row, int column) const
{
    if (!m_result || row < 0 || row >= m_rowCount || column < 0 || column >= GetColumnCount())
        return {};
    m_result->MoveFirst();
    m_result->Move(row);
    std::string text;
    try {
        m_result->GetFieldTextAt(static_cast<int16_t>(column), text);
    } catch (const CADOException&) {
        text.clear();
    }
    return text;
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
    return "The query browser runs only functions that read; it does not run the function \"" +
           std::string(function) + "\".";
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
                                                                 : RefusedFunctionText(check.refusedFunction),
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

int DBListPageModel::Query(CDBListQuery& query, const CDBRpc& linkage) const
{
    platform::WaitCursor wait;
    const DBListSource source = SelectedSource(linkage);
    if (query.Run(linkage.GetDsn(), linkage.GetUid(), linkage.GetPwd(), source) == 1)
        return 1;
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
