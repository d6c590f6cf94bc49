// The query browser's rule on a typed text: it is read the way each engine's scanner reads it,
// every reading must cut it into the same literals, names, comments and code, and each reading
// must find one SELECT that calls only functions that read and uses only the engines' own
// operators. On a session, before the statement runs, it may call only the engine's own
// functions, and on PostgreSQL and MariaDB the catalog is asked whether a name of it reaches a
// function, operator, type or cast that a user of the data source made. The rule guards against
// mistakes; the linkage user's rights bound what a determined user can do.
#include <algorithm>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "core/text_helpers.h"
#include "linkages/database/ado_database.h"
#include "linkages/database/ado_recordset.h"
#include "ui/kindpages/db_list_model.h"

namespace db_list {

namespace {

// Words that write data, change the schema or the session, or run code, in the engines the
// browser meets. SELECT ... INTO makes a table, FOR UPDATE takes locks. Followed by '(' a word
// is a call instead, which the functions below judge (replace() and truncate() only read).
// UESCAPE makes PostgreSQL read a name's characters through escapes the rule does not decode.
constexpr std::string_view kRefusedWords[] = {
    "INSERT",   "UPDATE",  "DELETE",   "MERGE",    "UPSERT",  "REPLACE", "INTO",    "CREATE", "DROP",
    "ALTER",    "TRUNCATE", "RENAME",  "GRANT",    "REVOKE",  "EXEC",    "EXECUTE", "CALL",   "COPY",
    "ATTACH",   "DETACH",  "PRAGMA",   "VACUUM",   "REINDEX", "LOCK",    "COMMIT",  "ROLLBACK", "SAVEPOINT",
    "RELEASE",  "BEGIN",   "SET",      "RESET",    "LOAD",    "HANDLER", "OUTFILE", "DUMPFILE", "PREPARE",
    "UESCAPE",
};

// Words of the statement's own grammar that an opening parenthesis may follow without making a
// function call: sub-queries, lists, windows, groupings and type lengths.
constexpr std::string_view kGrammarWords[] = {
    "SELECT", "FROM",    "WHERE",  "HAVING",   "ON",        "USING", "JOIN",    "LATERAL", "IN",
    "EXISTS", "ANY",     "ALL",    "SOME",     "NOT",       "AND",   "OR",      "XOR",     "AS",
    "BY",     "OVER",    "FILTER", "GROUP",    "PARTITION", "UNION", "INTERSECT", "EXCEPT", "MINUS",
    "VALUES", "ROW",     "ARRAY",  "CASE",     "WHEN",      "THEN",  "ELSE",    "BETWEEN", "LIKE",
    "ILIKE",  "DISTINCT", "LIMIT", "OFFSET",   "MATERIALIZED", "VARYING", "ROLLUP", "CUBE", "SETS",
    "MATCH",  "AGAINST",
};
// Of those, the words MariaDB reads as a function's name before '(': it calls a stored one.
constexpr std::string_view kNoGrammarOfMariaDb[] = {"LATERAL", "FILTER", "ARRAY", "ILIKE", "MATERIALIZED", "SETS"};

// The functions a typed statement may call, by the engines that have them built in: they only
// read and compute (aggregates and window functions, text, numbers, dates and times,
// conversions, null handling), and the type names a length may follow. Anything else may act
// outside the rolled-back read-only transaction (take locks, end sessions, load code, write
// files, change the session's settings, sequences or random seed), or make memory at will
// (randomblob, zeroblob), so it does not run. On MariaDB and PostgreSQL a name that is no
// function of the engine's own calls one a user made, so on a session each engine calls only
// its own.
// Of every engine.
constexpr std::string_view kFunctionsOfEveryEngine[] = {
    "avg", "count", "max", "min", "sum", "row_number", "rank", "dense_rank", "percent_rank", "cume_dist",
    "ntile", "lag", "lead", "first_value", "last_value", "nth_value", "length", "lower", "upper", "trim",
    "ltrim", "rtrim", "substr", "substring", "left", "right", "char", "format", "replace", "json_object",
    "abs", "ceil", "ceiling", "floor", "round", "mod", "power", "pow", "sqrt", "exp", "ln", "log", "log10",
    "sign", "pi", "sin", "cos", "tan", "asin", "acos", "atan", "atan2", "degrees", "radians", "current_date",
    "current_time", "current_timestamp", "date", "time", "cast", "coalesce", "nullif", "decimal",
};
// Of SQLite and PostgreSQL.
constexpr std::string_view kFunctionsOfSqliteAndPostgres[] = {
    "json_array_length", "json_each", "trunc", "sinh", "cosh", "tanh", "random",
};
// Of SQLite and MariaDB.
constexpr std::string_view kFunctionsOfSqliteAndMariaDb[] = {
    "group_concat", "instr", "unicode", "hex", "soundex", "quote", "json_extract", "json_array", "json_type",
    "json_valid", "json", "log2", "datetime", "ifnull", "isnull",
};
// Of PostgreSQL and MariaDB.
constexpr std::string_view kFunctionsOfPostgresAndMariaDb[] = {
    "stddev", "stddev_pop", "stddev_samp", "variance", "var_pop", "var_samp", "bit_and", "bit_or", "bit_xor",
    "percentile_cont", "percentile_disc", "char_length", "character_length", "octet_length",
    "bit_length", "lpad", "rpad", "concat", "concat_ws", "position", "reverse", "repeat", "ascii", "chr",
    "md5", "regexp_replace", "regexp_substr", "regexp_instr", "encode", "decode", "div", "cot", "greatest",
    "least", "bit_count", "now", "localtime", "localtimestamp", "timestamp", "extract", "to_char", "convert",
    "version", "varchar", "nchar", "character", "dec", "numeric", "float", "bit", "interval",
};
// Of SQLite.
constexpr std::string_view kFunctionsOfSqlite[] = {
    "total", "json_group_array", "json_group_object", "printf", "glob", "likely", "unlikely", "likelihood",
    "json_tree", "julianday", "strftime", "unixepoch", "typeof", "iif", "pragma_table_info",
};
// Of PostgreSQL.
constexpr std::string_view kFunctionsOfPostgres[] = {
    "string_agg", "array_agg", "bool_and", "bool_or", "corr", "covar_pop", "covar_samp", "regr_avgx",
    "regr_avgy", "regr_count", "regr_intercept", "regr_r2", "regr_slope", "regr_sxx", "regr_sxy", "regr_syy",
    "json_agg", "jsonb_agg", "json_object_agg", "jsonb_object_agg", "grouping", "every", "mode", "btrim",
    "strpos", "initcap", "split_part", "translate", "to_hex", "overlay", "starts_with", "regexp_match",
    "regexp_matches", "regexp_count", "regexp_like", "regexp_split_to_array", "regexp_split_to_table", "string_to_array",
    "array_to_string", "string_to_table", "quote_ident", "quote_literal", "quote_nullable", "unistr",
    "sha224", "sha256", "sha384", "sha512", "unnest", "array_length", "cardinality", "array_position",
    "array_positions", "array_remove", "array_replace", "array_cat", "array_append", "array_prepend",
    "array_upper", "array_lower", "array_dims", "json_build_array", "json_build_object", "jsonb_build_array",
    "jsonb_build_object", "jsonb_array_elements", "json_array_elements", "jsonb_each", "to_json", "to_jsonb",
    "row_to_json", "json_typeof", "jsonb_typeof", "json_extract_path", "json_extract_path_text",
    "jsonb_extract_path", "jsonb_extract_path_text", "cbrt", "gcd", "lcm", "factorial", "width_bucket",
    "scale", "date_part", "date_trunc", "date_bin", "age", "to_date", "to_timestamp", "to_number",
    "make_date", "make_time", "make_timestamp", "make_timestamptz", "make_interval", "justify_days",
    "justify_hours", "justify_interval", "isfinite", "timezone", "timeofday", "clock_timestamp",
    "statement_timestamp", "transaction_timestamp", "generate_series", "num_nulls", "num_nonnulls",
    "current_database", "current_schema", "timestamptz", "timetz", "bpchar",
};
// Of MariaDB.
constexpr std::string_view kFunctionsOfMariaDb[] = {
    "std", "median", "json_arrayagg", "json_objectagg", "lengthb", "lcase", "ucase", "substring_index", "mid",
    "locate", "space", "ord", "sformat", "unhex", "bin", "oct", "conv", "strcmp", "field", "find_in_set",
    "elt", "to_base64", "from_base64", "natural_sort_key", "sha1", "sha2", "json_value", "json_unquote",
    "json_length", "json_keys", "json_contains", "json_search", "json_query", "truncate", "rand", "crc32",
    "date_format", "time_format", "str_to_date", "date_add", "date_sub", "adddate", "subdate", "datediff",
    "timestampdiff", "timestampadd", "year", "month", "day", "dayofmonth", "dayofweek", "dayofyear", "hour",
    "minute", "second", "microsecond", "week", "weekday", "weekofyear", "yearweek", "quarter", "last_day",
    "curdate", "curtime", "sysdate", "unix_timestamp", "from_unixtime", "timediff", "addtime", "subtime",
    "makedate", "maketime", "monthname", "dayname", "utc_timestamp", "utc_date", "utc_time", "sec_to_time",
    "time_to_sec", "to_days", "from_days", "to_seconds", "period_add", "period_diff", "add_months",
    "get_format", "convert_tz", "nvl", "nvl2", "if", "database", "nvarchar", "number", "binary", "varbinary",
    "json_table",
};

constexpr unsigned kOnSqlite = 1, kOnPostgres = 2, kOnMariaDb = 4;

// The engines of which a function (in lower case) is one of their own; none for any other name.
unsigned EnginesOf(std::string_view function)
{
    const std::pair<std::span<const std::string_view>, unsigned> lists[] = {
        {kFunctionsOfEveryEngine, kOnSqlite | kOnPostgres | kOnMariaDb},
        {kFunctionsOfSqliteAndPostgres, kOnSqlite | kOnPostgres},
        {kFunctionsOfSqliteAndMariaDb, kOnSqlite | kOnMariaDb},
        {kFunctionsOfPostgresAndMariaDb, kOnPostgres | kOnMariaDb},
        {kFunctionsOfSqlite, kOnSqlite},
        {kFunctionsOfPostgres, kOnPostgres},
        {kFunctionsOfMariaDb, kOnMariaDb},
    };
    for (const auto& [functions, engines] : lists)
        if (std::find(functions.begin(), functions.end(), function) != functions.end())
            return engines;
    return 0;
}

// The operators of the engines' own: arithmetic, comparison, text, bits, patterns, arrays and
// documents. Anything else on PostgreSQL would be an operator someone made.
constexpr std::string_view kEngineOperators[] = {
    "+",  "-",  "*",   "/",   "%",   "^",   "=",  "==", "<>",  "!=",  "<",   ">",   "<=",  ">=", "<=>",
    "||", "&&", "!",   "~",   "~*",  "!~",  "!~*", "~~", "!~~", "~~*", "!~~*", "&",  "|",   "#",  "<<",
    ">>", "->", "->>", "#>",  "#>>", "@>",  "<@", "?",  "?|",  "?&",  "@",   "@@",  "|/",  "||/", "-|-",
    "=>",
};

bool IsWordStart(char c)
{
    return IsAsciiLetter(c) || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

bool IsWordChar(char c)
{
    return IsWordStart(c) || IsAsciiDigit(c);
}

bool IsOperatorChar(char c)
{
    return std::string_view("+-*/<>=~!@#%^&|`?").find(c) != std::string_view::npos;
}

// A character no engine reads alike outside literals: every control character but TAB, CR, LF.
bool IsControl(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return (u < 0x20 && c != '\t' && c != '\n' && c != '\r') || u == 0x7f;
}

template <size_t N>
bool Holds(const std::string_view (&words)[N], std::string_view word)
{
    return std::find(std::begin(words), std::end(words), word) != std::end(words);
}

bool Refused(std::string_view word)
{
    return Holds(kRefusedWords, AsciiUpper(word));
}

// How one engine's scanner reads a text. MariaDB is read in its default mode, with ANSI_QUOTES
// and with NO_BACKSLASH_ESCAPES; PostgreSQL with standard strings and, as an old server may be
// set, without.
struct Dialect {
    bool quoteEscapes;       // a backslash escapes the next character in '...'
    bool doubleQuoteStrings; // "..." is a literal in which a backslash escapes
    bool escapeStrings;      // E'...' takes backslash escapes
    bool nestedComments;     // /* /* */ */ is one comment
    bool hashComments;       // '#' starts a line comment
    bool dashDashNeedsBlank; // "--" starts a comment only before a blank, a control character or the end
    bool crEndsLineComment;  // a line comment ends at CR as well as at LF
    bool bracketNames;       // [ ] quote a name, ending at the first ']'
};

constexpr Dialect kSqlite{false, false, false, false, false, false, false, true};
constexpr Dialect kPostgres{false, false, true, true, false, false, true, false};
constexpr Dialect kMariaDb{true, true, false, false, true, true, false, false};
constexpr Dialect kMariaDbAnsiQuotes{true, false, false, false, true, true, false, false};
constexpr Dialect kReadings[] = {
    kSqlite,
    kPostgres,
    {true, false, true, true, false, false, true, false},   // PostgreSQL without standard strings
    kMariaDb,
    kMariaDbAnsiQuotes,
    {false, false, false, false, true, true, false, false}, // MariaDB with NO_BACKSLASH_ESCAPES
};

// What a character of the text is to a reading: code, inside a literal or a name in double
// quotes (which one engine reads as a literal, another as a name), inside a comment, or a blank
// outside literals. Names in back-ticks and brackets are code: another engine reads their
// characters as code.
enum CharClass : char { kCode = 'c', kInert = 'l', kComment = 'm', kBlank = 'b' };

// A piece of the text as one dialect reads it. A quoted name's text is what stands between its
// quotes; the other kinds keep their text as written.
struct Token {
    enum Kind { kWord, kQuotedName, kLiteral, kOperator, kOther } kind;
    std::string_view text;
    // Of a word that begins with a number: the number's length, after which MariaDB and older
    // PostgreSQL servers may read a word of its own ("2E-2LOCK" is 2E-2 and LOCK).
    size_t number = 0;
};

struct Reading {
    std::vector<Token> tokens;
    std::string classes; // one CharClass a character
    bool refused = false;
    std::string function; // the function or operator a refusal names; empty for other reasons
    bool byOperator = false;
    bool unicodeEscapes = false; // a quote opened by U& (PostgreSQL decodes what it holds)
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

// The end of a quoted piece opened at `open` with `quote`: a doubled quote stays inside, a
// backslash escapes the next character when `escapes`. npos when it is never closed.
size_t QuotedEnd(std::string_view text, size_t open, char quote, bool escapes)
{
    size_t j = open + 1;
    while (j < text.size()) {
        if (escapes && text[j] == '\\') {
            j += 2;
            continue;
        }
        if (text[j] == quote) {
            if (j + 1 < text.size() && text[j + 1] == quote) {
                j += 2;
                continue;
            }
            return j;
        }
        ++j;
    }
    return std::string_view::npos;
}

// The length of the operator at the start of a run of operator characters, as PostgreSQL cuts
// it: a trailing + or - is an operator of its own unless the run holds a character only
// operators of its kind hold.
size_t OperatorLength(std::string_view run)
{
    size_t length = run.size();
    if (run.find_first_of("~!@#%^&|`?") == std::string_view::npos)
        while (length > 1 && (run[length - 1] == '+' || run[length - 1] == '-'))
            --length;
    return length;
}

// Whether a run of operator characters is made of the engines' own operators.
bool EnginesOwn(std::string_view run)
{
    while (!run.empty()) {
        const size_t length = OperatorLength(run);
        if (!Holds(kEngineOperators, run.substr(0, length)))
            return false;
        run.remove_prefix(length);
    }
    return true;
}

// The end of the number that starts at `i` as the engines read one: digits, a point and digits,
// and an exponent when its digits (after a sign or not) follow the E; `i` when none starts there.
size_t NumberEnd(std::string_view text, size_t i)
{
    auto digit = [text](size_t k) { return k < text.size() && IsAsciiDigit(text[k]); };
    size_t j = i;
    while (digit(j))
        ++j;
    if (j < text.size() && text[j] == '.' && (j > i || digit(j + 1))) {
        ++j;
        while (digit(j))
            ++j;
    }
    if (j == i)
        return i;
    if (j < text.size() && (text[j] == 'e' || text[j] == 'E')) {
        size_t k = j + 1;
        if (k < text.size() && (text[k] == '+' || text[k] == '-'))
            ++k;
        if (digit(k)) {
            j = k;
            while (digit(j))
                ++j;
        }
    }
    return j;
}

// Whether the quote at `quote` opens PostgreSQL's E'...': the word before it is E alone, or a
// number's digits and E (which older servers cut into the number and the prefix).
bool EscapePrefix(std::string_view text, size_t quote)
{
    if (quote == 0 || (text[quote - 1] != 'E' && text[quote - 1] != 'e'))
        return false;
    size_t start = quote - 1;
    while (start > 0 && (IsWordChar(text[start - 1]) || text[start - 1] == '$'))
        --start;
    const std::string_view before = text.substr(start, quote - 1 - start);
    return before.find_first_not_of("0123456789") == std::string_view::npos;
}

// Splits the text as the dialect reads it. Words inside comments are looked at too; words inside
// literals and quoted names are not. Refused already: a refused word in a comment, a literal,
// name or comment left open, a comment the engine runs as code, a '$' that starts a token (a
// dollar-quoted literal or a parameter), a control character outside a literal.
Reading Tokenize(std::string_view text, Dialect dialect)
{
    Reading r;
    r.classes.assign(text.size(), kCode);
    auto refuse = [&r] {
        r.refused = true;
        return r;
    };
    auto mark = [&r](size_t from, size_t to, CharClass cls) {
        std::fill(r.classes.begin() + static_cast<std::ptrdiff_t>(from), r.classes.begin() + static_cast<std::ptrdiff_t>(to), cls);
    };
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            ++i;
            continue;
        }
        if (c == '/' && next == '*') {
            // MariaDB and MySQL run what stands in /*! ... */ and /*M! ... */.
            if (text.substr(i).starts_with("/*!") || text.substr(i).starts_with("/*M!"))
                return refuse();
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
                return refuse();
            mark(i, j, kComment);
            i = j;
            continue;
        }
        const bool dashDash = c == '-' && next == '-' &&
                              (!dialect.dashDashNeedsBlank || i + 2 >= text.size() ||
                               static_cast<unsigned char>(text[i + 2]) <= ' ' || text[i + 2] == '\x7f');
        if (dashDash || (c == '#' && dialect.hashComments)) {
            size_t stop = i;
            while (stop < text.size() && text[stop] != '\n' && !(dialect.crEndsLineComment && text[stop] == '\r'))
                ++stop;
            if (RefusedWordIn(text.substr(i + 1, stop - i - 1)))
                return refuse();
            mark(i, stop, kComment);
            i = stop;
            continue;
        }
        if (c == '\'' || c == '"') {
            // A literal, or a name in double quotes: a doubled quote stays inside. PostgreSQL's
            // E'...' takes backslash escapes whatever its strings do otherwise.
            const bool prefixE = dialect.escapeStrings && EscapePrefix(text, i);
            const bool escapes = c == '\'' ? dialect.quoteEscapes || prefixE : dialect.doubleQuoteStrings;
            if (i >= 2 && text[i - 1] == '&' && (text[i - 2] == 'U' || text[i - 2] == 'u'))
                r.unicodeEscapes = true;
            const size_t close = QuotedEnd(text, i, c, escapes);
            if (close == std::string_view::npos)
                return refuse();
            if (c == '\'')
                r.tokens.push_back({Token::kLiteral, text.substr(i, close + 1 - i)});
            else
                r.tokens.push_back({Token::kQuotedName, text.substr(i + 1, close - i - 1)});
            mark(i, close + 1, kInert);
            i = close + 1;
            continue;
        }
        if (c == '`' && !dialect.escapeStrings) {
            // A name in back-ticks (PostgreSQL reads the character as an operator's instead).
            const size_t close = QuotedEnd(text, i, c, false);
            if (close == std::string_view::npos)
                return refuse();
            r.tokens.push_back({Token::kQuotedName, text.substr(i + 1, close - i - 1)});
            i = close + 1;
            continue;
        }
        if (c == '[' && dialect.bracketNames) {
            // The name ends at the first ']'. One engine reads "]]" as a ']' inside the name,
            // another as the end of the name: such a text is refused.
            const size_t close = text.find(']', i + 1);
            if (close == std::string_view::npos || (close + 1 < text.size() && text[close + 1] == ']'))
                return refuse();
            r.tokens.push_back({Token::kQuotedName, text.substr(i + 1, close - i - 1)});
            i = close + 1;
            continue;
        }
        if (IsControl(c) || c == '$')
            return refuse(); // a '$' here opens a dollar-quoted literal or names a parameter
        if (IsWordChar(c) || (c == '.' && NumberEnd(text, i) > i)) {
            // A word that begins with a letter may hold '$'; a number ends before one. A number
            // is read whole, its exponent's sign too, and the word characters after it with it.
            const bool name = IsWordStart(c);
            const size_t start = i;
            if (!name)
                i = NumberEnd(text, i);
            const size_t number = i - start;
            while (i < text.size() && (IsWordChar(text[i]) || (name && text[i] == '$')))
                ++i;
            r.tokens.push_back({Token::kWord, text.substr(start, i - start), number});
            continue;
        }
        if (IsOperatorChar(c)) {
            // As PostgreSQL cuts operators: up to a comment's start; a trailing + or - is an
            // operator of its own unless a character only operators of its kind hold is there.
            size_t end = i;
            while (end < text.size() && IsOperatorChar(text[end])) {
                if (end > i && (text.substr(end).starts_with("--") || text.substr(end).starts_with("/*")))
                    break;
                if ((text[end] == '`' && !dialect.escapeStrings) || (text[end] == '#' && dialect.hashComments))
                    break;
                ++end;
            }
            if (end == i)
                end = i + 1;
            const std::string_view op = text.substr(i, end - i);
            const size_t length = OperatorLength(op);
            r.tokens.push_back({Token::kOperator, op.substr(0, length)});
            i += length;
            continue;
        }
        r.tokens.push_back({Token::kOther, text.substr(i, 1)});
        ++i;
    }
    return r;
}

bool IsPunct(const Token& token, char c)
{
    return token.kind == Token::kOther && token.text.size() == 1 && token.text[0] == c;
}

bool IsWord(const Token& token, std::string_view upper)
{
    return token.kind == Token::kWord && AsciiUpper(token.text) == upper;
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

// Whether the name before the '(' at `open` is a word of a clause rather than a call: the
// method of PostgreSQL's TABLESAMPLE (SYSTEM or BERNOULLI, whose catalog entries the catalog is
// asked about as any name) and its REPEATABLE, and the COLUMNS of a JSON_TABLE.
bool ClauseWord(const std::vector<Token>& tokens, size_t open)
{
    if (open < 2 || tokens[open - 1].kind != Token::kWord)
        return false;
    const Token& name = tokens[open - 1];
    if (IsWord(name, "SYSTEM") || IsWord(name, "BERNOULLI"))
        return IsWord(tokens[open - 2], "TABLESAMPLE");
    if (IsWord(name, "REPEATABLE")) {
        // TABLESAMPLE method (...) REPEATABLE (...)
        if (!IsPunct(tokens[open - 2], ')'))
            return false;
        for (size_t m = open - 2; m-- > 1;)
            if (IsPunct(tokens[m], '(') && Closing(tokens, m) == open - 2)
                return (IsWord(tokens[m - 1], "SYSTEM") || IsWord(tokens[m - 1], "BERNOULLI")) && ClauseWord(tokens, m);
        return false;
    }
    // Right after the path, inside the parentheses of a JSON_TABLE call: elsewhere in them a
    // COLUMNS before '(' calls a stored function of that name.
    if (!IsWord(name, "COLUMNS") || (tokens[open - 2].kind != Token::kLiteral && tokens[open - 2].kind != Token::kQuotedName))
        return false;
    for (size_t m = open - 1; m-- > 1;)
        if (IsPunct(tokens[m], '(') && IsWord(tokens[m - 1], "JSON_TABLE") && Closing(tokens, m) > open)
            return true;
    return false;
}

// Words that start a clause other than a FROM list, as a walk back from a comma meets them. A
// join's ON or USING is part of the FROM list: a comma after its condition goes on with the list.
constexpr std::string_view kClausesBesideFrom[] = {
    "SELECT", "WHERE", "GROUP", "BY", "HAVING", "ORDER", "LIMIT", "OFFSET", "WINDOW",
    "VALUES", "RETURNING", "INTO", "SET", "UNION", "EXCEPT", "INTERSECT",
};

// Whether the name at `n` stands where MariaDB reads a table reference: right after FROM or a
// JOIN, or after a comma of a FROM list. There JSON_TABLE is the engine's own; before '('
// anywhere else it calls a stored function of that name.
bool TableReference(const std::vector<Token>& tokens, size_t n)
{
    if (n == 0)
        return false;
    // A word after '.' or '@' is a name (t.from, @from), whatever keyword it spells.
    const auto keyword = [&tokens](size_t k, std::string_view upper) {
        const bool named = k > 0 && (IsPunct(tokens[k - 1], '.') ||
                                     (tokens[k - 1].kind == Token::kOperator && tokens[k - 1].text.ends_with('@')));
        return !named && IsWord(tokens[k], upper);
    };
    if (keyword(n - 1, "FROM") || keyword(n - 1, "JOIN") || keyword(n - 1, "STRAIGHT_JOIN"))
        return true;
    const Token& before = tokens[n - 1];
    if (!IsPunct(before, ','))
        return false;
    int depth = 0;
    for (size_t k = n - 1; k-- > 0;) {
        if (IsPunct(tokens[k], ')')) {
            ++depth;
        } else if (IsPunct(tokens[k], '(')) {
            if (depth-- == 0)
                return false; // a list in parentheses: arguments, values, a sub-query's columns
        } else if (depth == 0 && tokens[k].kind == Token::kWord) {
            if (keyword(k, "FROM"))
                return true;
            if (Holds(kClausesBesideFrom, AsciiUpper(tokens[k].text)))
                return false;
        }
    }
    return false;
}

// Whether the call of the name at `n` is one of MariaDB's own functions as the engine reads it.
bool MariaDbOwnCall(const std::vector<Token>& tokens, size_t n)
{
    const std::string function = AsciiLower(tokens[n].text);
    return (EnginesOf(function) & kOnMariaDb) && (function != "json_table" || TableReference(tokens, n));
}

// The most characters a call that makes a text of the size it is given may make, written in the
// statement: a grid cell shows far less, and more only costs memory.
constexpr long kMaxMadeLength = 1000;

// The arguments of the call whose '(' is at `open`: the tokens between its top-level commas.
std::vector<std::span<const Token>> Arguments(const std::vector<Token>& tokens, size_t open)
{
    std::vector<std::span<const Token>> arguments;
    const size_t close = Closing(tokens, open);
    size_t start = open + 1;
    int depth = 0;
    for (size_t i = open + 1; i < close; ++i) {
        if (IsPunct(tokens[i], '(')) {
            ++depth;
        } else if (IsPunct(tokens[i], ')')) {
            --depth;
        } else if (depth == 0 && IsPunct(tokens[i], ',')) {
            arguments.emplace_back(tokens.data() + start, i - start);
            start = i + 1;
        }
    }
    if (close > start || !arguments.empty())
        arguments.emplace_back(tokens.data() + start, close - start);
    return arguments;
}

// Whether an argument is a whole number written in the statement, of at most `most`.
bool SmallCount(std::span<const Token> argument, long most)
{
    if (argument.size() != 1 || argument[0].kind != Token::kWord ||
        argument[0].text.find_first_not_of("0123456789") != std::string_view::npos)
        return false;
    long value = 0;
    for (const char digit : argument[0].text) {
        value = value * 10 + (digit - '0');
        if (value > most)
            return false;
    }
    return true;
}

bool IsLiteral(std::span<const Token> argument)
{
    return argument.size() == 1 && argument[0].kind == Token::kLiteral;
}

// Whether the conversions of a format text take no width or precision from an argument ('*')
// and none above the bound (a number before '$' picks an argument instead).
bool BoundedFormat(std::string_view format)
{
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%')
            continue;
        if (i + 1 < format.size() && format[i + 1] == '%') {
            ++i; // a '%' of the text
            continue;
        }
        size_t end = i + 1;
        while (end < format.size() && std::string_view("0123456789-+ #!,'.*$lh").find(format[end]) != std::string_view::npos)
            ++end;
        const std::string_view spec = format.substr(i + 1, end - i - 1);
        if (spec.find('*') != std::string_view::npos)
            return false;
        for (size_t d = 0; d < spec.size();) {
            if (!IsAsciiDigit(spec[d])) {
                ++d;
                continue;
            }
            long value = 0;
            size_t stop = d;
            for (; stop < spec.size() && IsAsciiDigit(spec[stop]); ++stop)
                value = std::min(value * 10 + (spec[stop] - '0'), kMaxMadeLength + 1);
            if (value > kMaxMadeLength && !(stop < spec.size() && spec[stop] == '$'))
                return false;
            d = stop;
        }
        i = end - 1;
    }
    return true;
}

// Whether a call of a function that makes a text of any size it is given (spaces, a repeated or
// padded text, a formatted one with a width) makes one of at most kMaxMadeLength characters: its
// size a number written in the statement, a repeated text a literal, a format a literal. Other
// functions make what their arguments hold. MariaDB's format() formats a number, its first
// argument no format; the engine's own check judges a format that is not a literal.
bool Bounded(const std::vector<Token>& tokens, size_t open, const std::string& function)
{
    if (function != "space" && function != "lpad" && function != "rpad" && function != "repeat" &&
        function != "printf" && function != "format")
        return true;
    const auto arguments = Arguments(tokens, open);
    if (function == "space")
        return arguments.size() == 1 && SmallCount(arguments[0], kMaxMadeLength);
    if (function == "lpad" || function == "rpad")
        return arguments.size() >= 2 && SmallCount(arguments[1], kMaxMadeLength);
    if (function == "repeat") {
        if (arguments.size() != 2 || !IsLiteral(arguments[0]))
            return false;
        const long length = std::max<long>(1, static_cast<long>(arguments[0][0].text.size()) - 2);
        return SmallCount(arguments[1], kMaxMadeLength / length);
    }
    if (arguments.empty() || !IsLiteral(arguments[0]))
        return function == "format";
    return BoundedFormat(arguments[0][0].text);
}

// Judges one reading's pieces; a refusal is kept in the reading, naming the function or operator
// when one is the reason.
void Judge(Reading& r)
{
    const std::vector<Token>& tokens = r.tokens;
    // One statement that reads: SELECT, or WITH and its named sub-queries before one.
    if (tokens.empty() || (!IsWord(tokens[0], "SELECT") && !IsWord(tokens[0], "WITH"))) {
        r.refused = true;
        return;
    }
    auto refuse = [&r](std::string function) {
        r.refused = true;
        r.function = std::move(function);
    };
    for (size_t i = 0; i < tokens.size(); ++i) {
        const bool call = i + 1 < tokens.size() && IsPunct(tokens[i + 1], '(');
        if (tokens[i].kind == Token::kWord && !call &&
            (Refused(tokens[i].text) || Refused(tokens[i].text.substr(tokens[i].number))))
            return refuse({});
        // MariaDB's ":=" gives a session's variable a value.
        if (IsPunct(tokens[i], ':') && i + 1 < tokens.size() && tokens[i + 1].kind == Token::kOperator &&
            tokens[i + 1].text.starts_with("=") && tokens[i].text.data() + 1 == tokens[i + 1].text.data())
            return refuse({});
    }
    std::vector<bool> columnList(tokens.size(), false);
    MarkWithColumnLists(tokens, columnList);
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i].kind == Token::kOperator) {
            // Back-ticks are names' quotes to the engines that read them, an operator's
            // characters only to PostgreSQL, whose catalog is asked about such a name.
            std::string op(tokens[i].text);
            op.erase(std::remove(op.begin(), op.end(), '`'), op.end());
            if (!EnginesOwn(op)) {
                r.byOperator = true;
                return refuse(std::string(tokens[i].text));
            }
            continue;
        }
        if (i == 0 || !IsPunct(tokens[i], '(') || columnList[i] || !IsName(tokens[i - 1]))
            continue;
        const Token& name = tokens[i - 1];
        const bool qualified = i >= 3 && IsPunct(tokens[i - 2], '.');
        const bool afterAs = i >= 2 && IsWord(tokens[i - 2], "AS");
        if (qualified) {
            // A function of a schema of its own may be anything the schema holds.
            return refuse(std::string(tokens[i - 3].text) + "." + std::string(name.text));
        }
        if (name.kind == Token::kWord && (Holds(kGrammarWords, AsciiUpper(name.text)) || afterAs || ClauseWord(tokens, i)))
            continue; // a sub-query, list or window; after AS a type's length or an alias's columns
        if (name.kind == Token::kQuotedName && afterAs)
            continue;
        if (EnginesOf(AsciiLower(name.text)) == 0 || !Bounded(tokens, i, AsciiLower(name.text)))
            return refuse(std::string(name.text));
    }
}

// A quoted name's text as the engine reads it: each doubled quote stands for one.
std::string Undoubled(std::string_view text, char quote)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        if (text[i] == quote && i + 1 < text.size() && text[i + 1] == quote)
            ++i;
    }
    return out;
}

std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && IsAsciiSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsAsciiSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// A text as a PostgreSQL literal, whatever its strings do with backslashes.
std::string PostgresLiteral(std::string_view text)
{
    std::string out = "E'";
    for (char c : text) {
        if (c == '\'' || c == '\\')
            out += c;
        out += c;
    }
    return out + "'";
}

std::string PostgresArray(const std::vector<std::string>& items)
{
    std::string out = "ARRAY[";
    for (size_t i = 0; i < items.size(); ++i)
        out += (i ? "," : "") + PostgresLiteral(items[i]);
    return out + "]::pg_catalog.text[]";
}

// The first row of a catalog query; none when it has none, `failed` (as a function) when the
// catalog could not be asked (what was to be found is then taken as found).
std::vector<std::string> FirstRow(CADODatabase& database, const std::string& sql, std::string_view failed)
{
    CADORecordset rows(database);
    if (!rows.Open(sql, CADORecordset::ModeQueryText))
        return {std::string(failed)};
    if (rows.GetRecordCount() == 0)
        return {};
    rows.MoveFirst();
    std::vector<std::string> row(static_cast<size_t>(rows.GetFieldCount()));
    for (size_t c = 0; c < row.size(); ++c)
        rows.GetFieldTextAt(static_cast<int16_t>(c), row[c]);
    return row;
}

// Every row of a catalog query; one row of `failed` alone when the catalog could not be asked.
std::vector<std::vector<std::string>> AllRows(CADODatabase& database, const std::string& sql, std::string_view failed)
{
    CADORecordset rows(database);
    if (!rows.Open(sql, CADORecordset::ModeQueryText))
        return {{std::string(failed)}};
    std::vector<std::vector<std::string>> all;
    for (rows.MoveFirst(); !rows.IsEof(); rows.MoveNext()) {
        std::vector<std::string>& row = all.emplace_back(static_cast<size_t>(rows.GetFieldCount()));
        for (size_t c = 0; c < row.size(); ++c)
            rows.GetFieldTextAt(static_cast<int16_t>(c), row[c]);
    }
    return all;
}

std::string FirstValue(CADODatabase& database, const std::string& sql, std::string_view failed)
{
    const std::vector<std::string> row = FirstRow(database, sql, failed);
    return row.empty() ? std::string() : row[0];
}

// What the first row of a catalog query of kind, name and what it runs names.
Reached FirstReached(CADODatabase& database, const std::string& sql, std::string_view failed)
{
    const std::vector<std::string> row = FirstRow(database, sql, failed);
    if (row.size() != 3)
        return {Reached::kFunction, row.empty() ? std::string() : row[0], {}};
    const std::pair<std::string_view, Reached::Kind> kinds[] = {
        {"type", Reached::kType}, {"cast", Reached::kCast}, {"operator", Reached::kOperator}};
    Reached reached{Reached::kFunction, row[1], row[2]};
    // "policy <what it runs>": a policy's function, operator or type.
    std::string_view kind = row[0];
    if (kind.starts_with("policy ")) {
        reached.kind = Reached::kPolicy;
        kind.remove_prefix(std::string_view("policy ").size());
    }
    for (const auto& [word, what] : kinds)
        if (kind == word)
            (reached.kind == Reached::kPolicy ? reached.runsKind : reached.kind) = what;
    return reached;
}

// The names a reading calls: every name before '(' but a WITH clause's column lists.
std::vector<size_t> CalledNames(const std::vector<Token>& tokens)
{
    std::vector<bool> columnList(tokens.size(), false);
    MarkWithColumnLists(tokens, columnList);
    std::vector<size_t> called;
    for (size_t i = 1; i < tokens.size(); ++i)
        if (IsPunct(tokens[i], '(') && !columnList[i] && IsName(tokens[i - 1]))
            called.push_back(i - 1);
    return called;
}

// A text as a MariaDB literal, whatever the session's mode does with quotes and backslashes.
std::string MariaDbLiteral(std::string_view text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out = "CONVERT(X'";
    for (const char c : text) {
        out += kHex[static_cast<unsigned char>(c) >> 4];
        out += kHex[static_cast<unsigned char>(c) & 0xf];
    }
    return out + "' USING utf8mb4)";
}

} // namespace

SelectCheck CheckSelect(std::string_view text)
{
    text = Trimmed(text);
    if (!text.empty() && text.back() == ';')
        text = Trimmed(text.substr(0, text.size() - 1));
    if (text.empty() || text.find('\0') != std::string_view::npos)
        return {};
    std::string classes;
    bool split = true;
    std::string misread; // an operator a reading refused, for a text the readings cut differently
    for (const Dialect& dialect : kReadings) {
        Reading reading = Tokenize(text, dialect);
        if (reading.refused)
            return {};
        Judge(reading);
        if (reading.refused && !reading.byOperator)
            return {{}, std::move(reading.function)};
        if (reading.refused)
            misread = reading.function;
        if (reading.unicodeEscapes)
            return {};
        // Every reading must cut the text alike: what one takes for a literal or a comment,
        // another must not read as code. A blank is a blank in code and comment alike (a
        // comment that ends at CR ends before the blanks of a CR LF).
        for (size_t i = 0; i < text.size(); ++i)
            if (reading.classes[i] != kInert && std::string_view(" \t\r\n").find(text[i]) != std::string_view::npos)
                reading.classes[i] = kBlank;
        if (classes.empty())
            classes = reading.classes;
        else if (reading.classes != classes)
            split = false;
    }
    // An operator only one reading sees is a piece of a comment or literal to another.
    if (!split || !misread.empty())
        return split ? SelectCheck{{}, misread, true} : SelectCheck{};
    for (size_t i = 0; i < text.size(); ++i)
        if (IsControl(text[i]) && classes[i] != kInert)
            return {};
    // A second statement needs a ';' outside the literals; one inside a literal is text.
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == ';' && classes[i] != kInert)
            return {};
    return {std::string(text), {}};
}

std::string ReadOnlySelect(std::string_view text)
{
    return CheckSelect(text).statement;
}

Reached PostgresObjectReached(CADODatabase& database, std::string_view statement)
{
    const Reading reading = Tokenize(statement, kPostgres);
    if (reading.refused)
        return {Reached::kFunction, std::string(statement), {}};
    // Names as PostgreSQL folds them; the operators as written.
    std::vector<std::string> names, operators, attributes;
    const std::vector<Token>& tokens = reading.tokens;
    for (size_t i = 0; i < tokens.size(); ++i) {
        const Token& token = tokens[i];
        if (token.kind == Token::kWord && IsWordStart(token.text[0]))
            names.push_back(AsciiLower(token.text));
        else if (token.kind == Token::kWord && token.number < token.text.size())
            names.push_back(AsciiLower(token.text.substr(token.number))); // an older server's word after a number
        else if (token.kind == Token::kQuotedName)
            names.push_back(Undoubled(token.text, '"'));
        else if (token.kind == Token::kOperator)
            operators.emplace_back(token.text);
        else
            continue;
        // x.f and (x).f call f(x) when x is a row and f no column of it.
        const bool afterDot = i >= 2 && IsPunct(tokens[i - 1], '.') && (IsName(tokens[i - 2]) || IsPunct(tokens[i - 2], ')'));
        const bool called = i + 1 < tokens.size() && IsPunct(tokens[i + 1], '(');
        if (afterDot && !called && token.kind != Token::kOperator)
            attributes.push_back(names.back());
    }
    // Words that PostgreSQL turns into an operator it finds by name on the path, as a written one.
    const std::pair<std::string_view, std::vector<std::string>> implied[] = {
        {"in", {"=", "<>"}},      {"case", {"="}},        {"nullif", {"="}},          {"distinct", {"=", "<>"}},
        {"using", {"="}},         {"natural", {"="}},     {"between", {"<=", ">=", "<", ">"}},
        {"like", {"~~", "!~~"}},  {"ilike", {"~~*", "!~~*"}}, {"similar", {"~", "!~"}},
    };
    for (const auto& [word, implies] : implied)
        if (std::find(names.begin(), names.end(), word) != names.end())
            operators.insert(operators.end(), implies.begin(), implies.end());
    if (names.empty() && operators.empty())
        return {};
    // The server cuts every name to 63 bytes on a character boundary of its encoding, as a cast
    // to its type name does: names are compared as the server reads them.
    const std::string nameList = PostgresArray(names) + "::pg_catalog.name[]";
    // The types a name of the statement reaches: the named ones, and what they are made of (a
    // row type's columns, an array's elements, a domain's base type, a range's subtype).
    const std::string reach =
        "WITH RECURSIVE reach(name, type, named) AS (SELECT typname::pg_catalog.text, oid, true FROM "
        "pg_catalog.pg_type WHERE "
        "typname OPERATOR(pg_catalog.=) ANY (" + nameList + ") UNION SELECT r.name, s.type, false FROM reach r JOIN "
        "pg_catalog.pg_type t ON t.oid OPERATOR(pg_catalog.=) r.type, LATERAL (SELECT a.atttypid FROM "
        "pg_catalog.pg_attribute a WHERE t.typrelid OPERATOR(pg_catalog.<>) 0 AND a.attrelid OPERATOR(pg_catalog.=) "
        "t.typrelid AND a.attnum OPERATOR(pg_catalog.>) 0 AND NOT a.attisdropped UNION ALL SELECT t.typelem WHERE "
        "t.typelem OPERATOR(pg_catalog.<>) 0 UNION ALL SELECT t.typbasetype WHERE t.typbasetype "
        "OPERATOR(pg_catalog.<>) 0 UNION ALL SELECT g.rngsubtype FROM "
        "pg_catalog.pg_range g WHERE g.rngtypid OPERATOR(pg_catalog.=) t.oid) s(type)) ";
    // The tables a read of a named one reads: the named ones, a view's tables and those a
    // policy's expression reads, as far as they lead. A materialized view's rows were read when
    // it was made: a read of it reads none of its tables.
    const std::string read =
        ", read(rel) AS (SELECT oid FROM pg_catalog.pg_class WHERE relname OPERATOR(pg_catalog.=) ANY (" + nameList +
        ") UNION SELECT s.rel FROM read r, LATERAL (SELECT d.refobjid FROM pg_catalog.pg_rewrite w JOIN "
        "pg_catalog.pg_class v ON v.oid OPERATOR(pg_catalog.=) w.ev_class AND v.relkind OPERATOR(pg_catalog.=) 'v' "
        "JOIN pg_catalog.pg_depend d ON d.classid OPERATOR(pg_catalog.=) "
        "'pg_catalog.pg_rewrite'::pg_catalog.regclass AND d.objid OPERATOR(pg_catalog.=) w.oid WHERE w.ev_class "
        "OPERATOR(pg_catalog.=) r.rel AND d.refclassid OPERATOR(pg_catalog.=) "
        "'pg_catalog.pg_class'::pg_catalog.regclass UNION ALL SELECT d.refobjid FROM pg_catalog.pg_policy y JOIN "
        "pg_catalog.pg_depend d ON d.classid OPERATOR(pg_catalog.=) 'pg_catalog.pg_policy'::pg_catalog.regclass AND "
        "d.objid OPERATOR(pg_catalog.=) y.oid WHERE y.polrelid OPERATOR(pg_catalog.=) r.rel AND d.refclassid "
        "OPERATOR(pg_catalog.=) 'pg_catalog.pg_class'::pg_catalog.regclass) "
        "s(rel)) ";
    // What a policy of such a table with row-level security is made of: each row a user the
    // policy binds reads runs it.
    const std::string uses =
        read + ", uses(relname, cls, obj) AS (SELECT c.relname::pg_catalog.text, d.refclassid, d.refobjid FROM read r "
        "JOIN pg_catalog.pg_class c ON c.oid OPERATOR(pg_catalog.=) r.rel JOIN pg_catalog.pg_policy y ON y.polrelid "
        "OPERATOR(pg_catalog.=) c.oid JOIN pg_catalog.pg_depend d ON d.classid OPERATOR(pg_catalog.=) "
        "'pg_catalog.pg_policy'::pg_catalog.regclass AND d.objid OPERATOR(pg_catalog.=) y.oid WHERE "
        "c.relrowsecurity) ";
    // A function, operator or type (a domain's check may call a function, as may a base type's or
    // a range's) of a schema of a user's, which a name of the statement could reach however the
    // path orders them, a cast through a user's function from a reached type or to a named one,
    // and a function, operator or type of a user's that the policy of a table read uses.
    const std::string typeMayRun =
        "t.typcategory OPERATOR(pg_catalog.<>) 'A' AND (t.typtype OPERATOR(pg_catalog.=) ANY "
        "('{b,r,m}'::pg_catalog.\"char\"[]) OR (t.typtype OPERATOR(pg_catalog.=) 'd' AND EXISTS (SELECT 1 FROM "
        "pg_catalog.pg_constraint k WHERE k.contypid OPERATOR(pg_catalog.=) t.oid)))";
    std::string sql =
        reach + uses + "SELECT o.kind, o.name, o.runs FROM (SELECT 'function' AS kind, proname::pg_catalog.text AS name, "
        "'' AS runs, "
        "pronamespace AS ns FROM pg_catalog.pg_proc WHERE proname OPERATOR(pg_catalog.=) ANY (" + nameList + ") "
        "UNION ALL SELECT 'type', r.name, '', t.typnamespace FROM reach r JOIN pg_catalog.pg_type t ON t.oid "
        "OPERATOR(pg_catalog.=) r.type "
        "WHERE " + typeMayRun + " "
        "UNION ALL SELECT 'cast', r.name, p.proname::pg_catalog.text, p.pronamespace FROM reach r JOIN "
        "pg_catalog.pg_cast c ON r.type OPERATOR(pg_catalog.=) c.castsource OR (r.named AND r.type "
        "OPERATOR(pg_catalog.=) c.casttarget) JOIN pg_catalog.pg_proc p ON p.oid OPERATOR(pg_catalog.=) c.castfunc "
        "UNION ALL SELECT 'operator', oprname::pg_catalog.text, '', oprnamespace FROM pg_catalog.pg_operator WHERE "
        "oprname::pg_catalog.text OPERATOR(pg_catalog.=) "
        "ANY (" + PostgresArray(operators) + ") "
        "UNION ALL SELECT 'policy function', u.relname, p.proname::pg_catalog.text, p.pronamespace FROM uses u JOIN "
        "pg_catalog.pg_proc p ON u.cls OPERATOR(pg_catalog.=) 'pg_catalog.pg_proc'::pg_catalog.regclass AND p.oid "
        "OPERATOR(pg_catalog.=) u.obj UNION ALL SELECT 'policy operator', u.relname, p.oprname::pg_catalog.text, "
        "p.oprnamespace FROM uses u JOIN pg_catalog.pg_operator p ON u.cls OPERATOR(pg_catalog.=) "
        "'pg_catalog.pg_operator'::pg_catalog.regclass AND p.oid OPERATOR(pg_catalog.=) u.obj UNION ALL SELECT "
        "'policy type', u.relname, t.typname::pg_catalog.text, t.typnamespace FROM uses u JOIN pg_catalog.pg_type t "
        "ON u.cls OPERATOR(pg_catalog.=) 'pg_catalog.pg_type'::pg_catalog.regclass AND t.oid OPERATOR(pg_catalog.=) "
        "u.obj "
        "WHERE " + typeMayRun +
        ") o JOIN pg_catalog.pg_namespace n ON n.oid OPERATOR(pg_catalog.=) o.ns WHERE n.nspname "
        "OPERATOR(pg_catalog.<>) ALL (ARRAY['pg_catalog', 'information_schema']::pg_catalog.name[]) "
        "LIMIT 1";
    Reached reached = FirstReached(database, sql, statement);
    if (!reached.name.empty())
        return reached;
    // A policy's own calls are held to the rule a typed text is held to: the catalog's functions
    // that act (end a session, run a text as a query) are the catalog's as much as the ones that
    // read, and the catalog keeps no record of a policy's use of them.
    const std::vector<std::vector<std::string>> policies = AllRows(
        database,
        "WITH RECURSIVE " + read.substr(2) + "SELECT c.relname::pg_catalog.text, pg_catalog.pg_get_expr(y.polqual, "
        "y.polrelid) FROM read r JOIN pg_catalog.pg_class c ON c.oid OPERATOR(pg_catalog.=) r.rel JOIN "
        "pg_catalog.pg_policy y ON y.polrelid OPERATOR(pg_catalog.=) c.oid WHERE c.relrowsecurity AND y.polqual IS "
        "NOT NULL",
        statement);
    for (const std::vector<std::string>& policy : policies) {
        if (policy.size() != 2)
            return {Reached::kFunction, policy.empty() ? std::string(statement) : policy[0], {}};
        if (std::string called = NotTheEnginesOwn(SqlEngine::kPostgres, "SELECT " + policy[1]); !called.empty())
            return {Reached::kPolicy, policy[0], std::move(called)};
    }
    if (attributes.empty())
        return reached;
    // Of the catalog's own functions, one that takes one row reached as x.f where no table of
    // the statement has a column f.
    sql = "SELECT 'function', a.name::pg_catalog.text, '' FROM pg_catalog.unnest(" + PostgresArray(attributes) +
          "::pg_catalog.name[]) AS a(name) WHERE EXISTS (SELECT 1 FROM pg_catalog.pg_proc p WHERE p.proname "
          "OPERATOR(pg_catalog.=) a.name AND p.pronargs OPERATOR(pg_catalog.>=) 1 AND p.pronargs "
          "OPERATOR(pg_catalog.-) p.pronargdefaults OPERATOR(pg_catalog.<=) 1) AND NOT EXISTS (SELECT 1 FROM "
          "pg_catalog.pg_attribute c JOIN pg_catalog.pg_class r ON r.oid OPERATOR(pg_catalog.=) c.attrelid WHERE "
          "c.attname OPERATOR(pg_catalog.=) a.name AND c.attnum OPERATOR(pg_catalog.>) 0 AND NOT "
          "c.attisdropped AND r.relname OPERATOR(pg_catalog.=) ANY (" + nameList + ")) LIMIT 1";
    return FirstReached(database, sql, statement);
}

std::string NotTheEnginesOwn(SqlEngine engine, std::string_view statement)
{
    const unsigned bit = engine == SqlEngine::kSqlite ? kOnSqlite
                         : engine == SqlEngine::kPostgres ? kOnPostgres
                         : engine == SqlEngine::kMariaDb ? kOnMariaDb
                                                         : 0;
    if (bit == 0)
        return {};
    // MariaDB reads "..." as a name in ANSI_QUOTES mode, a literal otherwise.
    const std::vector<Dialect> dialects = engine == SqlEngine::kSqlite     ? std::vector<Dialect>{kSqlite}
                                          : engine == SqlEngine::kPostgres ? std::vector<Dialect>{kPostgres}
                                                                           : std::vector<Dialect>{kMariaDb, kMariaDbAnsiQuotes};
    for (const Dialect& dialect : dialects) {
        const Reading reading = Tokenize(statement, dialect);
        if (reading.refused)
            return std::string(statement);
        const std::vector<Token>& tokens = reading.tokens;
        for (const size_t n : CalledNames(tokens)) {
            const Token& name = tokens[n];
            if (n >= 1 && IsWord(tokens[n - 1], "AS"))
                continue; // a type's length or an alias's columns
            const std::string upper = AsciiUpper(name.text);
            if (name.kind == Token::kWord && Holds(kGrammarWords, upper) &&
                !(engine == SqlEngine::kMariaDb && Holds(kNoGrammarOfMariaDb, upper)))
                continue;
            // TABLESAMPLE is PostgreSQL's, JSON_TABLE MariaDB's.
            const bool columns = IsWord(name, "COLUMNS");
            if (ClauseWord(tokens, n + 1) && (columns ? engine == SqlEngine::kMariaDb : engine == SqlEngine::kPostgres))
                continue;
            const std::string function = AsciiLower(name.text);
            if (!(EnginesOf(function) & bit) || (engine == SqlEngine::kMariaDb && !MariaDbOwnCall(tokens, n)))
                return std::string(name.text);
            // Elsewhere than on MariaDB a format is a text, which one of a value could make of
            // any width.
            if (engine != SqlEngine::kMariaDb && (function == "format" || function == "printf")) {
                const auto arguments = Arguments(tokens, n + 1);
                if (arguments.empty() || !IsLiteral(arguments[0]))
                    return std::string(name.text);
            }
        }
    }
    return {};
}

std::string MariaDbRoutineReached(CADODatabase& database, std::string_view statement)
{
    // Every name before '(' in either reading of "...", grammar words and quoted names too, but
    // a plain word of MariaDB's own functions right before its '(': a name it does not build in,
    // one in quotes (as `replace`) or one apart from its '(' calls the stored function of the
    // session's database of that name.
    std::vector<std::string> called;
    for (const Dialect& dialect : {kMariaDb, kMariaDbAnsiQuotes}) {
        const Reading reading = Tokenize(statement, dialect);
        if (reading.refused)
            return std::string(statement);
        for (const size_t n : CalledNames(reading.tokens)) {
            const Token& name = reading.tokens[n];
            // A built-in's name with a blank or a comment before its '(' is a stored function's
            // to MariaDB, outside its IGNORE_SPACE mode.
            const bool spaced = name.text.data() + name.text.size() != reading.tokens[n + 1].text.data();
            if (IsWord(name, "COLUMNS") && ClauseWord(reading.tokens, n + 1))
                continue;
            if (name.kind != Token::kWord || spaced || !MariaDbOwnCall(reading.tokens, n))
                called.push_back(MariaDbLiteral(AsciiLower(name.text)));
        }
    }
    if (called.empty())
        return {};
    std::string list;
    for (const std::string& name : called)
        list += (list.empty() ? "" : ", ") + name;
    return FirstValue(database,
                      "SELECT routine_name FROM information_schema.routines WHERE routine_schema = DATABASE() AND "
                      "LOWER(routine_name) IN (" + list + ") LIMIT 1",
                      statement);
}

} // namespace db_list
