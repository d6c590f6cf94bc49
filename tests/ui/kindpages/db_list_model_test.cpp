// The SQL query browser without its windows: the rule that lets only a single read-only SELECT
// calling only functions that read run, table names quoted as the engine quotes them, the
// browser's read-only connection on real data sources (what slips past the rule is still refused
// by the engine, and nothing stays, beside a logging connection that lives on), the record grid's
// geometry and scrolling, the query history and the column tips.
#include <gtest/gtest.h>

#include <sql.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <thread>

#include "core/text_table.h"
#include "linkages/database/db_rpc.h"
#include "platform/ui_hooks.h"
#include "tests/linkages/database/database_test_support.h"
#include "tests/linkages/database/logging_test_support.h"
#include "ui/kindpages/db_list_model.h"

namespace {

using Scroll = DBListLayout::Scroll;

// Each text refused, naming the function or operator that refused it ("" for other reasons).
template <typename Text, size_t N>
void ExpectRefused(const std::pair<Text, const char*> (&refused)[N])
{
    // An empty statement is the refusal itself, and refusedFunction says what caused it. A case
    // that expects "" there therefore also checks that no function is blamed when the text was
    // refused for its shape, a forbidden word or a comment.
    for (const auto& [text, function] : refused) {
        const db_list::SelectCheck check = db_list::CheckSelect(text);
        EXPECT_EQ(check.statement, "") << text;
        EXPECT_EQ(check.refusedFunction, function) << text;
    }
}

// Each text let through as it stands.
template <size_t N>
void ExpectAccepted(const char* (&accepted)[N])
{
    // The statement has to come back exactly as typed. The cases passed here therefore carry no
    // blanks at the ends and no closing semicolon, which the rule takes off.
    for (const char* text : accepted)
        EXPECT_EQ(db_list::CheckSelect(text).statement, text) << text;
}

TEST(SelectRule, OnlyASingleReadOnlySelectRuns)
{
    // The first of each pair is typed, the second is what may be sent. Blanks at the ends and one
    // closing semicolon go, so "  SELECT ... ;  " with a newline becomes the bare SELECT, while
    // comments inside the text stay. Words such as update, drop or delete do no harm inside a
    // literal or a name in double quotes, and a semicolon inside a literal separates nothing.
    const std::pair<const char*, const char*> accepted[] = {
        {"select * from T", "select * from T"},
        {"  SELECT A, B FROM T WHERE A = 1 ;  \n", "SELECT A, B FROM T WHERE A = 1"},
        {"select * from T where B = 'please update' or B = 'drop it'",
         "select * from T where B = 'please update' or B = 'drop it'"},
        {"select \"delete\", `in sert` from T", "select \"delete\", `in sert` from T"},
        {"select * from T where B = 'a;b'", "select * from T where B = 'a;b'"},
        {"select 'it''s', \"a \"\"b\"\"\" from T", "select 'it''s', \"a \"\"b\"\"\" from T"},
        {"select count(*) from T where B like '%x_'", "select count(*) from T where B like '%x_'"},
        {"-- newest first\nselect * from T order by A desc", "-- newest first\nselect * from T order by A desc"},
        {"/* all */ select max(A) from T group by B", "/* all */ select max(A) from T group by B"},
        {"select price$ from T", "select price$ from T"},
    };
    for (const auto& [text, statement] : accepted)
        EXPECT_EQ(db_list::ReadOnlySelect(text), statement) << text;

    // A forbidden word is refused at whatever depth it stands: in a subquery, in a WITH part,
    // after a semicolon, even in a comment. The text must also begin with the whole word, so
    // selectx and a statement in parentheses fail. The name `insert` in back-ticks is refused
    // although `in sert` passes in the list above, because the second one is no keyword in either
    // reading.
    const char* refused[] = {
        "",
        ";",
        "delete from T",
        "select 1; delete from T",
        "select 1;delete from T;",
        "select `insert` from T", // PostgreSQL reads the word, not a name
        "update T set A = 0 where A in (select A from T)",
        "delete from T where A in (SELECT A from U)",
        "select * from T where A in (select A from (update T set A = 0 returning A) x)",
        "SELECT * FROM T WHERE A = (SELECT 1 FROM T FOR UPDATE)",
        "select * into U from T",
        "with x as (delete from T returning *) select * from x",
        "(select 1)",
        "selectx from T",
        "pragma table_info(T)",
        "select 'unclosed from T",
        "select 1 /* never closed",
        "select 1 -- delete",
        "select $$ a $$",
        "select $tag$ a $tag$",
        // What one engine reads as a literal another reads as code.
        "select 'a\\' from T for update -- '",
        "select 1 # '\n for update -- '",
        "select 1 /* /* */ ' */ for update --'",
        "select 1 /*! ' */ for update -- '",
        "select set_config('default_transaction_read_only', 'off', false), set",
    };
    for (const char* text : refused)
        EXPECT_EQ(db_list::ReadOnlySelect(text), "") << text;
    // The length of 16 keeps the zero byte and the word after it in the string. Built from the
    // literal alone it would end at the zero byte and be the harmless "select 1".
    EXPECT_EQ(db_list::ReadOnlySelect(std::string("select 1\0 delete", 16)), "");
}

TEST(SelectRule, OnlyFunctionsThatReadAreCalled)
{
    // Many words here stand before a parenthesis without being calls: IN, EXISTS, NOT, USING,
    // OVER, FILTER, types with a length, WITH names with a column list, and the sampling and
    // JSON_TABLE clauses. The rule has to know each of these by its place. Function names inside
    // literals do not count, and "Count" in quotes is still recognised as count.
    const char* accepted[] = {
        "select count(*), max(A), coalesce(B, 'none'), upper(trim(B)), round(A * 1.5, 1) from T group by B",
        "select A, row_number() over (partition by B order by A), lag(A) over (order by A) from T",
        "select cast(A as varchar(10)), A::numeric(5, 1), convert(A, decimal(5, 1)) from T",
        "select percentile_cont(0.5) within group (order by A), count(*) filter (where A > 1) from T",
        "select * from T where A in (select A from U) and exists (select 1 from U) and not (A between 1 and 2)",
        "select * from T join (select A from U) x using (A) where A = any (array(select A from U))",
        "select (A + 1) * 2, case when (A > 1) then (1) else (2) end from T order by (A) limit (5)",
        "with x as (select A from T) select * from x",
        "with recursive n (i) as (select 1 union all select i + 1 from n where i < 3), m as (select 2) select * from n",
        "with x (a, b) as materialized (select 1, 2) select * from x",
        "select * from T where B like 'load_extension(%' or B = 'pg_sleep(1)'",
        "select \"Count\"(A) from T",
        "select A from T tablesample system (10) repeatable (1) where A > 1",
        "select * from T TABLESAMPLE BERNOULLI (50.0)",
        "select j.a from json_table('[1]', '$[*]' COLUMNS (a int path '$', nested path '$' columns (b int path '$'))) j",
        "select name from pragma_table_info('T')",
    };
    for (const char* text : accepted)
        EXPECT_EQ(db_list::CheckSelect(text).statement, text) << text;

    // Each refused, naming the function that would run.
    const std::pair<const char*, const char*> refused[] = {
        {"select load_extension('/tmp/x.so')", "load_extension"},
        {"select LOAD_EXTENSION('/tmp/x.so', 'init')", "LOAD_EXTENSION"},
        {"select 1 from T where load_extension('x') is null", "load_extension"},
        {"select load_extension /* x */ ('x')", "load_extension"},
        {"select load_extension\n-- x\n('x')", "load_extension"},
        {"select \"load_extension\"('x')", "load_extension"},
        {"select `get_lock`('x', 0)", "get_lock"},
        {"select pg_terminate_backend(4242)", "pg_terminate_backend"},
        {"select pg_catalog.pg_advisory_lock(1)", "pg_catalog.pg_advisory_lock"},
        {"select \"pg_catalog\".\"count\"(A) from T", "pg_catalog.count"},
        {"select U&\"pg_advisory_lock\"(1)", "pg_advisory_lock"},
        {"select * from dblink('dbname=log', 'delete from T returning 1') as (a int)", "dblink"},
        {"with x (a) as (select 1) select * from x, dblink('', '') as (b int)", "dblink"},
        {"with x as (select 1) select pg_sleep(1)", "pg_sleep"},
        {"select query_to_xml('select 1', true, true, '')", "query_to_xml"},
        {"select nextval('s')", "nextval"},
        {"select 1 --1, get_lock('x', 0)", "get_lock"}, // MariaDB reads --1 as minus minus one
        {"select A from T t (A)", "t"},
        // Words of a clause only in their clause.
        {"select A from T tablesample evil (10)", "evil"},
        {"select system(1), bernoulli(1)", "system"},
        {"select A from T tablesample system (10) repeatable (1), repeatable(1)", "repeatable"},
        {"select columns(1) from json_table('[]', '$' columns (a int path '$')) j", "columns"},
        {"select a from json_table(columns('[]'), '$' columns (a int path '$')) j", "columns"},
    };
    // The name is reported as the text spells it, without its quotes: LOAD_EXTENSION keeps its
    // capitals and a schema stays in front with a dot. Comments, blanks and line breaks between
    // the name and its parenthesis do not hide the call. A qualified name is refused even where
    // the bare one runs, as pg_catalog.count against count shows, and a table alias with a column
    // list, t (A), is read as a call too.
    ExpectRefused(refused);
    // A comment that MariaDB runs as code is refused whatever it holds.
    EXPECT_EQ(db_list::ReadOnlySelect("select 1 /*! , get_lock('x', 0) */"), "");
    EXPECT_EQ(db_list::ReadOnlySelect("select 1 /*M!100000 , sleep(1) */"), "");
    // What follows a WITH list is held to the same words as the list itself. A WITH list with
    // nothing after it holds no forbidden word and so passes the rule; the engine reports that
    // error.
    EXPECT_EQ(db_list::ReadOnlySelect("with x as (select 1) delete from T"), "");
    EXPECT_EQ(db_list::ReadOnlySelect("with x as (select 1)"), "with x as (select 1)") << "the engine refuses it";
}

TEST(SelectRule, NamesInBracketsHideNoCode)
{
    // SQLite and the bracket quoting read [...] as a name; the others read a quote in it as the
    // start of a literal. Whatever one reading takes for a name or literal, another reads as code.
    const char* accepted[] = {
        "select [A], [B c] from [T] where [A] is not null",
        "select A[1], A[2:3] from T",
        "select count([A]) from [T]",
    };
    for (const char* text : accepted)
        EXPECT_EQ(db_list::ReadOnlySelect(text), text) << text;

    // Take the first text. Where brackets quote, [x'] is a name and INTO is a keyword. Where they
    // do not, the quote opens a literal that runs to [y' and swallows the INTO. The rule therefore
    // has to find the forbidden word or call in either reading. In the third text the call of
    // load_extension lies between the two quotes in the same way. Brackets that are never closed,
    // or that hold a doubled closing bracket, are refused outright.
    const std::pair<const char*, const char*> refused[] = {
        {"SELECT [x'] INTO t2 FROM t WHERE [y'] IS NULL", ""},
        {"select [x'] from T where 1 = 0 for update --']", ""},
        {"select 1 as [x'], load_extension('none') as [y']", "load_extension"},
        {"select [load_extension]('none')", "load_extension"},
        {"select [a]] from T", ""},
        {"select [a from T", ""},
    };
    ExpectRefused(refused);
}

TEST(SelectRule, EveryEngineCutsTheTextAlikeOrItIsRefused)
{
    // Comments, literals and names each engine's scanner reads alike, blanks of CR LF lines, and
    // control characters and ';' inside literals.
    const char* accepted[] = {
        "-- newest first\r\nselect * from T",
        "select 1 -- note\r\n, 2 from T",
        "select 'a\r-- b', 'tab\there', 'c\x01" "d', 'x;y' from T",
        "select E'\\n', 'C:\\temp', 'it''s' from T",
        "select \"a;b\" from T;",
        "select 1 /* one */ from T /* two */",
    };
    // This asks merely for a non-empty result, not for the same text, because one case ends in a
    // semicolon that the rule takes off.
    for (const char* text : accepted)
        EXPECT_NE(db_list::ReadOnlySelect(text), "") << text;

    // The cases come in two sorts. Where a call shows up in one of the readings it is named:
    // PostgreSQL ends the comment in "select 1 --" at the CR and would run the function behind it.
    // Where the readings differ but hold nothing forbidden, as with ", 2" behind the same CR, the
    // text is refused without a name, because the engines would run different statements.
    const std::pair<std::string, const char*> refused[] = {
        // PostgreSQL ends a line comment at CR, SQLite and MariaDB do not.
        {"select 1 --\r, pg_terminate_backend(1)", "pg_terminate_backend"},
        {"select 1 -- x\r, 2 from T", ""},
        {"select 1 #\r, get_lock('x', 0)\n", "get_lock"},
        // MariaDB needs a blank after "--".
        {"select 1 --x\n, 2", ""},
        // Only PostgreSQL nests block comments.
        {"select 1 /* /* */ , pg_advisory_lock(1) */", "pg_advisory_lock"},
        {"select 1 /* /* */ , 2 */", ""},
        {"/* a /* b */ select 1", ""},
        // Backslashes: E'...' on PostgreSQL, every literal on MariaDB, "..." strings on MariaDB.
        {"select E'\\'', 1 -- '", ""},
        {"select 'a\\'', 1 -- '", ""},
        {"select \"a\\\", 1 -- \"", ""},
        {"select 1E'\\'', 2 -- '", ""},
        // Dollar quotes and parameters.
        {"select 1$$ , pg_sleep(1) -- $$", ""},
        {"select $1", ""},
        // Control characters outside literals, a ';' outside them.
        {"select 1\v, 2", ""},
        {"select 1\f, 2", ""},
        {"select 1 -- \x01\n, 2", ""},
        {std::string("select\x1b 1"), ""},
        {"select 1 /* ; */", ""},
        {"select 'a'; select 2", ""},
        {"select 1 from T where B = 'x' ;; ", ""},
    };
    ExpectRefused(refused);
}

TEST(SelectRule, EverydayFunctionsAndTheEnginesOwnOperatorsRun)
{
    // These keep the rule usable for ordinary work. REPLACE is a function when a parenthesis
    // follows, with or without a blank between, while the list below refuses it as a statement
    // before INTO. Signs that touch have to be split as the engines split them: 1*-1 is a product
    // with a negative number, and >=-1 is a comparison with one.
    const char* accepted[] = {
        "select replace(B, 'a', 'b'), REPLACE (B, 'x', '') from T",
        "select truncate(A, 1), group_concat(B separator ';') from T",
        "select timezone('UTC', now()), now()::timestamptz(0), make_interval(days => 1)",
        "select regexp_replace(B, 'o+', '0', 'g') from T, generate_series(1, 3)",
        "select weekofyear(now()), yearweek(now()), sec_to_time(61), time_to_sec('00:01:01'), time_format(now(), '%H')",
        "select 1 <> 2, 3 >= 4, 'a' || 'b', 2 ^ 3, 1*-1, A <=> B, A->>'k', A @> B, A::text from T",
        "select `A`=`B`, `A`<>1 from `T` where `A`>=-1",
    };
    for (const char* text : accepted)
        EXPECT_EQ(db_list::CheckSelect(text).statement, text) << text;

    // Operators outside the known ones are reported in the field that otherwise names a function,
    // so <~> comes back as its own name. The assignment to @x, the locking clause and the ###
    // comment are refused without a name.
    const std::pair<const char*, const char*> refused[] = {
        {"select 1 ### 2", ""}, // '#' begins a comment on MariaDB
        {"select 1 <~> 2", "<~>"},
        {"select A <-> B from T", "<->"},
        {"select 1 ~~~ 2", "~~~"},
        {"select @x := 1", ""},
        {"select replace into T values (1)", ""},
        {"select insert('abc', 1, 1, 'x')", "insert"},
        {"select * from T for update", ""},
        {"select set_config('search_path', 'public', false)", "set_config"},
        {"select lo_export(1, '/tmp/x')", "lo_export"},
    };
    ExpectRefused(refused);
}

TEST(SelectRule, EscapedNamesAndWordsAfterNumbersAreReadAsTheEnginesReadThem)
{
    // The minus and plus inside an exponent belong to the number, as in 1e-3 and 2.5E+2, and a
    // number may begin or end with its point. The letter U alone is an ordinary column, "A & 1" is
    // an ordinary operator, and the words of the escape syntax do not count inside a literal.
    const char* accepted[] = {
        "select 1e-3, 2.5E+2, .5, 1., 0x1F, A from T where A > 2E-2 and A < 3.e1",
        "select 1 from T where B = 'U&\"x\"' or B = 'uescape'",
        "select A & 1, U from T",
    };
    ExpectAccepted(accepted);

    // A word may touch the end of a number. A server that ends 2E-2 at its last digit reads LOCK
    // IN SHARE MODE or INTO after it, so the rule must see that word rather than one long odd
    // number. When a parenthesis follows, the whole run is named, as in 2E-2btrim. An escaped name
    // is reported undecoded, with its backslash digits as typed.
    const std::pair<const char*, const char*> refused[] = {
        // PostgreSQL decodes a U& name, with the escape character UESCAPE names.
        {"select U&\"pg_terminate_backend\" UESCAPE '!'(4242)", ""},
        {"select u&\"lower\"(B) from T", ""},
        {"select U&\"l\\006fwer\"(B) from T", "l\\006fwer"},
        {"select U&'\\0041' from T", ""},
        {"select 1 uescape", ""},
        // MariaDB and older PostgreSQL servers end a number where its digits end.
        {"select * from T where A > 2E-2LOCK IN SHARE MODE", ""},
        {"select 2E-2INTO @x", ""},
        {"select 1.5into @x", ""},
        {"select .5INTO @x", ""},
        {"select 2.e5into @x", ""},
        {"select 1e+1into @x", ""},
        {"select 2E-2btrim('x')", "2E-2btrim"},
        {"select 1lower(B) from T", "1lower"},
    };
    ExpectRefused(refused);
}

TEST(SelectRule, CallsThatMakeATextOfAnySizeAreBounded)
{
    // The bound is 1000 characters for what one call can make: repeat('ab', 500) gives 2 * 500 and
    // just fits, and so does a format width of 1000. In "%%999999d" the doubled percent sign is a
    // literal one, so the digits after it are no width, and in "%1$s" the 1 is an argument's
    // position.
    const char* accepted[] = {
        "select lpad(B, 10, '0'), rpad(B, 5), repeat('-', 20), repeat('ab', 500), space(3) from T",
        "select printf('%5.2f|%-8s|%%999999d', A, B), format('%1$s %1000s', A, B), format(A, 2) from T",
    };
    ExpectAccepted(accepted);

    // The size has to be known from the text. repeat('ab', 501) would make 1002 characters, and
    // space(1001) is one too many. A count or a repeated text taken from a column, a format taken
    // from a column and a width given as * are refused because their size shows up only at the
    // run. The nested REPEAT names the outer call, whose text is itself a call and not a literal.
    const std::pair<const char*, const char*> refused[] = {
        {"select printf('%.*c', 200000000, 'x')", "printf"},
        {"select printf('%200000000c', 'x')", "printf"},
        {"select printf(B, 1) from T", "printf"},
        {"select format('%1001s', 'x')", "format"},
        {"select format('%*s', 100000000, 'x')", "format"},
        {"select repeat('x', 100000000)", "repeat"},
        {"select repeat('ab', 501)", "repeat"},
        {"select repeat(B, 2) from T", "repeat"},
        {"select REPEAT(repeat('x', 1000), 1000)", "REPEAT"},
        {"select space(1001)", "space"},
        {"select space(A) from T", "space"},
        {"select lpad('x', 5000000, 'y')", "lpad"},
        {"select rpad(B, A) from T", "rpad"},
    };
    ExpectRefused(refused);
}

TEST(SelectRule, EachEngineCallsOnlyItsOwnFunctions)
{
    using db_list::SqlEngine;
    // The general rule accepts functions and clause words of several engines, and this second
    // check narrows them to the engine at hand. FILTER, LATERAL and MATERIALIZED are grammar on
    // PostgreSQL, but before a parenthesis on MariaDB they are treated as function names.
    // MariaDB's FORMAT takes a number and a count of decimals, whereas on PostgreSQL and SQLite
    // the first argument must be a literal format, so format(b, 1) is refused there.
    const struct {
        SqlEngine engine;
        const char* text;
        const char* refused; // "" when it runs
    } cases[] = {
        {SqlEngine::kMariaDb, "select format(a, 2), ifnull(a, 1), group_concat(b), substring_index(b, ',', 1) from t", ""},
        {SqlEngine::kMariaDb, "select a from t where a in (select a from u) and exists (select 1 from u)", ""},
        {SqlEngine::kMariaDb, "select cast(a as decimal(5, 1)), convert(b, char(2)) from t", ""},
        {SqlEngine::kMariaDb, "select btrim('x')", "btrim"},
        {SqlEngine::kMariaDb, "select SPLIT_PART('a,b', ',', 1)", "SPLIT_PART"},
        {SqlEngine::kMariaDb, "select initcap(b) from t", "initcap"},
        {SqlEngine::kMariaDb, "select filter(1)", "filter"},
        {SqlEngine::kMariaDb, "select 1 from t, lateral (select 1) x", "lateral"},
        {SqlEngine::kMariaDb, "select materialized(1)", "materialized"},
        {SqlEngine::kMariaDb, "select \"btrim\"('x')", "btrim"}, // a name with ANSI_QUOTES
        {SqlEngine::kMariaDb, "select `timestamptz`(1)", "timestamptz"},
        {SqlEngine::kPostgres, "select count(*) filter (where a > 1), string_agg(b, ',') from t, lateral (select 1) x", ""},
        {SqlEngine::kPostgres, "select format('%s', a), a::numeric(5, 1), date_trunc('day', now()) from t", ""},
        {SqlEngine::kPostgres, "select ifnull(a, 1) from t", "ifnull"},
        {SqlEngine::kPostgres, "select format(b, 'x') from t", "format"},
        {SqlEngine::kSqlite, "select count(*) filter (where a > 1), group_concat(b), printf('%d', a), total(a) from t", ""},
        {SqlEngine::kSqlite, "select concat(a, b) from t", "concat"},
        {SqlEngine::kSqlite, "select name from pragma_table_info('t')", ""},
        {SqlEngine::kPostgres, "select a from t tablesample bernoulli (5) repeatable (1)", ""},
        {SqlEngine::kPostgres, "select pragma_table_info('t')", "pragma_table_info"},
        {SqlEngine::kMariaDb, "select a from json_table('[1]', '$[*]' columns (a int path '$')) j", ""},
        {SqlEngine::kMariaDb, "select a from t tablesample system (5)", "system"},
        {SqlEngine::kPostgres, "select a from json_table('[1]', '$[*]' columns (a int path '$')) j", "json_table"},
        {SqlEngine::kSqlite, "select format(b, 1) from t", "format"},
        {SqlEngine::kOther, "select btrim('x'), format(b, 1) from t", ""},
    };
    // The result is the name as typed, capitals included, or empty when nothing stands against the
    // text. For kOther there is no engine to compare with, so btrim and format(b, 1) pass here.
    for (const auto& c : cases)
        EXPECT_EQ(db_list::NotTheEnginesOwn(c.engine, c.text), c.refused) << c.text;
}

// The rule folds the case of ASCII letters only, as the engines do, whatever the locale the
// program takes from its environment: in a Turkish one 'i' and 'I' are no pair, in a single-byte
// one the bytes of UTF-8 characters are letters and blanks of their own.
TEST(SelectRule, TextsReadAlikeInEveryLocale)
{
    using db_list::SqlEngine;
    // INTO, insert, in, with, exists and limit hold an i, the letter whose capital differs in a
    // Turkish locale. The texts with bytes above 127 must come back whole: the one that ends in C2
    // A0 would lose its last byte if A0 counted as a blank to trim.
    const struct {
        const char* text;
        const char* statement; // "" when refused
        const char* refused;   // the function named
    } texts[] = {
        {"select a from t into outfile 'x.txt'", "", ""},
        {"select a from t into dumpfile 'x.txt'", "", ""},
        {"SELECT a FROM t WHERE a in (1, 2)", "SELECT a FROM t WHERE a in (1, 2)", ""},
        {"with x AS (select 1 as i) select i from x", "with x AS (select 1 as i) select i from x", ""},
        {"select insert('abc', 1, 1, 'i')", "", "insert"},
        {"select b from t where exists (select 1) limit 1", "select b from t where exists (select 1) limit 1", ""},
        {"select 'd\xC3\xA0' from t\xC2\xA0", "select 'd\xC3\xA0' from t\xC2\xA0", ""},
        {"select 1 from \xC3\x84t\xC3\xA0 order by 1", "select 1 from \xC3\x84t\xC3\xA0 order by 1", ""},
    };
    const struct {
        SqlEngine engine;
        const char* text;
        const char* refused;
    } calls[] = {
        {SqlEngine::kSqlite, "select a from t where a in (1, 2) and b like 'i%'", ""},
        {SqlEngine::kPostgres, "SELECT initcap(b), string_agg(b, ',') FILTER (WHERE a IN (1)) FROM t", ""},
        {SqlEngine::kMariaDb, "select ifnull(a, 1), lcase(b), SPLIT_PART('a,i', ',', 1) from t", "SPLIT_PART"},
    };
    const std::pair<const char*, const char*> locales[] = {{"tr_TR", "UTF-8"}, {"de_DE", "ISO-8859-1"}};
    for (const auto& [source, charmap] : locales) {
        // Declared inside the loop, it covers both inner loops and is gone before the next locale
        // is set up. The assertion after it matters, because without the locale in force the
        // checks would pass and prove nothing.
        testsupport::ScopedLocale locale(source, charmap);
        ASSERT_TRUE(locale.ok()) << locale.error();
        for (const auto& t : texts) {
            const db_list::SelectCheck check = db_list::CheckSelect(t.text);
            EXPECT_EQ(check.statement, t.statement) << source << ": " << t.text;
            EXPECT_EQ(check.refusedFunction, t.refused) << source << ": " << t.text;
        }
        for (const auto& c : calls)
            EXPECT_EQ(db_list::NotTheEnginesOwn(c.engine, c.text), c.refused) << source << ": " << c.text;
    }
}

TEST(SelectRule, AnyTextIsReadSafelyAndWhatPassesIsOneSelect)
{
    // Texts made of the characters the rule reads specially, behind "select " or not: none is read
    // past its end, and whatever passes begins with SELECT (or a comment) and holds a ';' only
    // inside a literal or a name in double quotes.
    const std::string alphabet = "'\"`\\/*-#$; \n\r\tselctxdEUPATE(),";
    // The seed is fixed and the standard defines this generator's output, so a failing text turns
    // up again at the next run.
    std::mt19937 random(20261209);
    for (int i = 0; i < 20000; ++i) {
        std::string text = i % 2 ? "select " : "";
        const size_t length = random() % 24;
        for (size_t c = 0; c < length; ++c)
            text += alphabet[random() % alphabet.size()];
        const std::string statement = db_list::ReadOnlySelect(text);
        if (statement.empty())
            continue;
        for (size_t semicolon = statement.find(';'); semicolon != std::string::npos;
             semicolon = statement.find(';', semicolon + 1)) {
            const std::string before = statement.substr(0, semicolon);
            // An odd number of quotes before the semicolon means that a literal or a quoted name
            // is open there. Doubled quotes inside a literal add two and leave the parity as it
            // is. In select 'a;b' one quote stands before the semicolon, so it is inside.
            const bool inside = std::count(before.begin(), before.end(), '\'') % 2 == 1 ||
                                std::count(before.begin(), before.end(), '"') % 2 == 1;
            EXPECT_TRUE(inside) << text;
        }
        // SELECT in either case or a comment are the beginnings to expect. A WITH cannot come up,
        // since the alphabet holds no w.
        std::string head = statement.substr(0, 6);
        for (char& c : head)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        const bool comment = statement.rfind("--", 0) == 0 || statement.rfind("/*", 0) == 0;
        EXPECT_TRUE(head == "SELECT" || comment) << text;
    }
}

TEST(SelectRule, TablesAreQuotedAsTheLinkageKindSays)
{
    // A kind that names its quoting wins over the quote character of the data source, so the
    // brackets and back-ticks appear although a double quote is passed. Kind 0 uses the character
    // given, and without one the name is written bare. A quote inside the name is doubled, as in
    // a``b. The optional last argument is a column to sort by, newest first, and is quoted the
    // same way.
    EXPECT_EQ(db_list::TableStatement(kDbTypeBrackets, "\"", "Line Log"), "SELECT * FROM [Line Log]");
    EXPECT_EQ(db_list::TableStatement(kDbTypeBackTicks, "\"", "a`b"), "SELECT * FROM `a``b`");
    EXPECT_EQ(db_list::TableStatement(0, "\"", "O\"Brien"), "SELECT * FROM \"O\"\"Brien\"");
    EXPECT_EQ(db_list::TableStatement(0, "`", "a`b"), "SELECT * FROM `a``b`");
    EXPECT_EQ(db_list::TableStatement(0, "", "plain_1"), "SELECT * FROM plain_1");
    EXPECT_EQ(db_list::TableStatement(kDbTypeBackTicks, "\"", "Log", "Stamp`s"),
              "SELECT * FROM `Log` ORDER BY `Stamp``s` DESC");

    // A name the kind cannot write as one name is refused, not pasted: SQLite reads no ']' inside
    // brackets, a data source without a quote character reads a bare word only.
    const struct {
        int kind;
        const char* quote;
        std::string table;
        std::string order;
    } refused[] = {
        {kDbTypeBrackets, "\"", "x]; drop table T; --", ""},
        {kDbTypeBrackets, "\"", "Log", "a]b"},
        {0, "", " decoy; --", ""},
        {0, " ", "t u", ""},
        {0, "", "1st", ""},
        {0, "", "", ""},
        {0, "", "Log", "At-Time"},
        {kDbTypeBackTicks, "", std::string("a\0b", 3), ""},
        {0, "\"", std::string("a\0b", 3), ""},
    };
    // When an order column is given, it is the part that cannot be written, so QuoteIdentifierAs
    // is asked about that one and otherwise about the table. One bad name is enough to empty the
    // whole statement. A blank as the quote character counts as none, which is how ODBC drivers
    // report that they do not quote names. The explicit length 3 keeps the zero byte in the name.
    for (const auto& r : refused) {
        EXPECT_EQ(db_list::TableStatement(r.kind, r.quote, r.table, r.order), "") << r.table << " " << r.order;
        EXPECT_EQ(QuoteIdentifierAs(r.kind, r.quote, r.order.empty() ? r.table : r.order), "") << r.table;
    }
}

TEST(RecordGridLayout, ColumnsFillTheWidthOrTakeSeventyPixels)
{
    DBListLayout layout;
    // The height is a header of 22, ten rows of 22 and 5 spare pixels. The spare part shows no
    // whole row, so ten rows count as visible.
    layout.SetClientSize(600, 22 + 10 * 22 + 5);
    layout.SetResult(3, 100);
    EXPECT_EQ(layout.ColumnRight(0), 200);
    EXPECT_EQ(layout.ColumnLeft(2), 400);
    EXPECT_EQ(layout.ColumnRight(2), 600);
    // The horizontal range is the content's width in steps of 70: 600 / 70 gives 8, and the 700
    // pixels of ten columns below give 10.
    EXPECT_EQ(layout.HorizontalMax(), 8);

    layout.SetResult(10, 100);
    // Ten columns sharing 600 pixels would be 60 wide each, which is under the minimum of 70, so
    // each takes 70 and the content grows past the window. 600 / 70 leaves 8 whole columns
    // visible.
    EXPECT_EQ(layout.ColumnRight(0), 70);
    EXPECT_EQ(layout.ContentWidth(), 700);
    EXPECT_EQ(layout.VisibleColumns(), 8);
    EXPECT_EQ(layout.HorizontalMax(), 10) << "scrolling offered";
    EXPECT_EQ(layout.VisibleRows(), 10);
    // The last row can be scrolled up to the top of the grid, so the range ends at 100 - 1 and not
    // at the last full page.
    EXPECT_EQ(layout.VerticalMax(), 99);

    layout.SetResult(0, 0);
    EXPECT_EQ(layout.ColumnCount(), 0);
    EXPECT_EQ(layout.HorizontalMax(), 0);
}

TEST(RecordGridLayout, ScrollingByKeysBarsAndWheel)
{
    DBListLayout layout;
    layout.SetClientSize(600, 22 + 10 * 22);
    layout.SetResult(10, 100);
    struct Step {
        Scroll how;
        int thumb;
        int expected;
    };
    // The steps build on each other. A page is the ten visible rows: 0 goes to 10, one line more
    // gives 11, and the end is 99, where further steps down stay. A page up from there gives 89.
    // Thumb positions outside the range are drawn back to 99 or 0, and the thumb value has a
    // meaning for kThumb alone.
    const Step steps[] = {
        {Scroll::kPageDown, 0, 10}, {Scroll::kLineDown, 0, 11}, {Scroll::kLast, 0, 99},
        {Scroll::kLineDown, 0, 99}, {Scroll::kPageDown, 0, 99}, {Scroll::kPageUp, 0, 89},
        {Scroll::kThumb, 500, 99},  {Scroll::kThumb, -3, 0},    {Scroll::kLineUp, 0, 0},
        {Scroll::kPageUp, 0, 0},    {Scroll::kThumb, 42, 42},   {Scroll::kFirst, 0, 0},
    };
    for (const Step& s : steps) {
        layout.ScrollVertical(s.how, s.thumb);
        EXPECT_EQ(layout.VerticalPosition(), s.expected);
    }
    // A notch of the wheel is 120, and a negative turn scrolls down: -240 is two notches of 3
    // lines, so 6 rows. Turning back one notch gives 3. With the last argument true a notch moves
    // a page, 3 + 10 = 13.
    EXPECT_TRUE(layout.Wheel(-240, 3, false));
    EXPECT_EQ(layout.VerticalPosition(), 6);
    layout.Wheel(120, 3, false);
    EXPECT_EQ(layout.VerticalPosition(), 3);
    layout.Wheel(-120, 3, true);
    EXPECT_EQ(layout.VerticalPosition(), 13) << "a page per notch";

    // Horizontally a page is the 8 visible columns. Three more single steps would give 11, but the
    // range ends at 10.
    EXPECT_TRUE(layout.ScrollHorizontal(Scroll::kPageDown));
    EXPECT_EQ(layout.HorizontalPosition(), 8);
    layout.ScrollHorizontal(Scroll::kLineDown);
    layout.ScrollHorizontal(Scroll::kLineDown);
    layout.ScrollHorizontal(Scroll::kLineDown);
    EXPECT_EQ(layout.HorizontalPosition(), 10);

    // A single-row result cannot move; an empty one neither.
    layout.SetResult(2, 1);
    EXPECT_FALSE(layout.ScrollVertical(Scroll::kPageDown));
    layout.SetResult(0, 0);
    EXPECT_FALSE(layout.ScrollVertical(Scroll::kLast));
}

TEST(RecordGridLayout, GripsHeadersRowsAndColumnResizing)
{
    DBListLayout layout;
    layout.SetClientSize(600, 300);
    layout.SetResult(3, 20);
    // The grip of a column is the last three pixels before its right edge: for an edge at 200
    // these are 197, 198 and 199.
    EXPECT_EQ(layout.GripAt(199, 5), 0);
    EXPECT_EQ(layout.GripAt(197, 5), 0);
    EXPECT_EQ(layout.GripAt(196, 5), -1);
    EXPECT_EQ(layout.GripAt(199, 30), -1) << "grips are in the header only";
    // The header is 22 pixels high, so y 21 is its last line and y 22 belongs to row 0. At y 89
    // three rows of 22 lie above, which makes it row 3.
    EXPECT_EQ(layout.HeaderColumnAt(250, 10), 1);
    EXPECT_EQ(layout.HeaderColumnAt(250, 22), -1);
    EXPECT_EQ(layout.RowAt(21), -1);
    EXPECT_EQ(layout.RowAt(22), 0);
    EXPECT_EQ(layout.RowAt(22 + 3 * 22 + 1), 3);

    // Widening the first column by 30 pushes the others along without shrinking them: the total
    // goes from 600 to 630, and the range from 8 to 630 / 70 = 9.
    layout.ResizeColumn(0, 30);
    EXPECT_EQ(layout.ColumnRight(0), 230);
    EXPECT_EQ(layout.ColumnLeft(1), 230);
    EXPECT_EQ(layout.ColumnRight(2), 630);
    EXPECT_EQ(layout.HorizontalMax(), 9);
    // A drag far past the column's left edge stops at the smallest width instead of giving a zero
    // or negative one.
    layout.ResizeColumn(1, -1000);
    EXPECT_EQ(layout.ColumnRight(1) - layout.ColumnLeft(1), DBListLayout::kMinResizeWidth);
    EXPECT_EQ(layout.ColumnRight(2) - layout.ColumnLeft(2), 200) << "the columns right of it move along";

    // Scrolled one unit right, a grip lies 70 pixels further left.
    layout.SetResult(10, 20);
    layout.ScrollHorizontal(Scroll::kLineDown);
    // Unscrolled, the second column ends at 140 and its grip includes 139. One step right takes 70
    // off each position, so the same grip is found at 69 and x 0 shows the second column.
    EXPECT_EQ(layout.GripAt(139 - 70, 5), 1);
    EXPECT_EQ(layout.HeaderColumnAt(0, 5), 1);
}

// A refusal names what it refuses as what it is: a function, an operator, a type's functions, a
// cast's function, and what a table's row security policy runs.
TEST(QueryHistory, ARefusalNamesWhatItRefusesAsWhatItIs)
{
    platform::RecordingUiHooks ui;
    platform::ScopedUiHooks scopedUi(ui);
    const std::string start = "The query browser runs only functions that read; it does not run ";
    const std::pair<const char*, std::string> typed[] = {
        {"select 1 <~> 2", "the operator \"<~>\"."},
        {"select A <-> B from T", "the operator \"<->\"."},
        {"select lo_export(1, '/tmp/x')", "the function \"lo_export\"."},
        {"select pg_catalog.pg_advisory_lock(1)", "the function \"pg_catalog.pg_advisory_lock\"."},
    };
    DBListPageModel page;
    // The refusal found in the text has to reach the user as one message, with an operator called
    // an operator. The messages are cleared before each text so that the count covers that text
    // alone.
    for (const auto& [text, what] : typed) {
        ui.Clear();
        EXPECT_FALSE(page.AcceptTypedText(text)) << text;
        ASSERT_EQ(ui.MessageCount(), 1u) << text;
        EXPECT_EQ(ui.Messages()[0].text, start + what) << text;
    }
    using R = db_list::Reached;
    // The first field picks the wording and the second names the object. For a cast or a policy
    // the third names what it would run, and the fourth says what sort of thing that is, a
    // function if left out. The policy on table p is therefore worded in three ways, for a
    // function, an operator and a type.
    const std::pair<R, std::string> reached[] = {
        {{R::kFunction, "lower", {}}, "the function \"lower\"."},
        {{R::kOperator, "=", {}}, "the operator \"=\"."},
        {{R::kType, "held", {}}, "the functions of the type \"held\"."},
        {{R::kCast, "c", "grab4"}, "the function \"grab4\" of a cast of the type \"c\"."},
        {{R::kPolicy, "p", "seen"}, "the function \"seen\" of a row security policy of the table \"p\"."},
        {{R::kPolicy, "p", "@@", R::kOperator}, "the operator \"@@\" of a row security policy of the table \"p\"."},
        {{R::kPolicy, "p", "held", R::kType},
         "the functions of the type \"held\" of a row security policy of the table \"p\"."},
    };
    for (const auto& [r, what] : reached)
        EXPECT_EQ(DBListPageModel::RefusedText(r), start + what) << what;
}

TEST(QueryHistory, TablesThenAcceptedStatements)
{
    platform::RecordingUiHooks ui;
    platform::ScopedUiHooks scopedUi(ui);
    CDBRpc linkage;
    linkage.SetDbType(kDbTypeBrackets);
    dbtest::AddTable(linkage, "Events", kTrgTrigger);
    dbtest::AddTable(linkage, "Line Log", kTrgPeriodic);
    DBListPageModel page;
    // Loading fills the list with the names of the linkage's tables in their order and selects the
    // first. SelectedSource then tells by its table flag whether the entry is a name, to be
    // quoted, or a statement, to be sent as text.
    page.LoadFromLinkage(linkage);
    EXPECT_EQ(page.Entries(), (std::vector<std::string>{"Events", "Line Log"}));
    EXPECT_EQ(page.Selected(), 0);
    EXPECT_TRUE(page.SelectedSource(linkage).table);

    // A typed text that is an entry runs as it is; a refused one is not added.
    EXPECT_TRUE(page.AcceptTypedText("Line Log"));
    EXPECT_EQ(page.Selected(), 1);
    EXPECT_EQ(page.SelectedSource(linkage).text, "Line Log");
    EXPECT_EQ(page.SelectedSource(linkage).dbType, kDbTypeBrackets);
    // A refused text shows the general message, since no function is to blame here, and adds
    // nothing, so the list keeps its two tables.
    EXPECT_FALSE(page.AcceptTypedText("UPDATE T SET A=1"));
    ASSERT_EQ(ui.MessageCount(), 1u);
    EXPECT_EQ(ui.Messages()[0].text, BuiltInText(151));
    EXPECT_EQ(ui.Messages()[0].caption, "Warning");
    EXPECT_EQ(page.Entries().size(), 2u);

    EXPECT_TRUE(page.AcceptTypedText("select * from T"));
    // An accepted statement goes to the end of the list and becomes the selection, index 2 after
    // the two tables, with its table flag off.
    EXPECT_EQ(page.Entries().back(), "select * from T");
    EXPECT_EQ(page.Selected(), 2);
    EXPECT_FALSE(page.SelectedSource(linkage).table);

    // Loading again drops the typed statement. With a linkage that has no tables nothing is
    // selected, and the source then has an empty text rather than a stale one.
    page.LoadFromLinkage(linkage);
    EXPECT_EQ(page.Entries().size(), 2u) << "a reload starts from the tables";
    CDBRpc none;
    page.LoadFromLinkage(none);
    EXPECT_EQ(page.Selected(), -1);
    EXPECT_EQ(page.SelectedSource(none).text, "");
}

// ---- On real data sources ------------------------------------------------------------------------

class BrowserQuery : public dbtest::DataSourceTest {
protected:
    // Two known rows are enough to notice a deletion or an update. The linkage gets the data
    // source's name and the kind that says how its names are quoted, because the browser takes
    // both from there.
    void SetUpOnDataSource() override
    {
        Sql("CREATE TABLE " + Q("T") + " (" + Q("A") + " INTEGER, " + Q("B") + " VARCHAR(20))");
        Sql("INSERT INTO " + Q("T") + " VALUES (1, 'one')");
        Sql("INSERT INTO " + Q("T") + " VALUES (2, 'two')");
        linkage.SetDsn(dsn);
        linkage.SetDbType(LinkageDbType());
    }
    // Reads through the fixture's own connection and not through the query under test, so it shows
    // what the data source really holds, in a fixed order.
    std::vector<std::vector<std::string>> Table()
    {
        return dbtest::QueryRows(connection, "SELECT * FROM " + Q("T") + " ORDER BY " + Q("A"));
    }
    std::vector<std::vector<std::string>> Shown(const CDBListQuery& query)
    {
        std::vector<std::vector<std::string>> rows;
        for (int r = 0; r < query.GetRowCount(); ++r) {
            rows.emplace_back();
            for (int c = 0; c < query.GetColumnCount(); ++c)
                rows.back().push_back(query.CellText(r, c));
        }
        return rows;
    }
    // Wraps a text as a typed statement: the false says that it is no table name, so it goes
    // through the rule instead of being quoted.
    DBListSource Typed(const std::string& text) { return {text, false, linkage.GetDbType()}; }

    // The order of these members matters. The hooks object must exist before scopedUi is built on
    // it, and as members are destroyed in reverse order, the query and the linkage are gone before
    // the hooks are.
    platform::RecordingUiHooks ui;
    platform::ScopedUiHooks scopedUi{ui};
    CDBRpc linkage;
    CDBListQuery query;
    const std::vector<std::vector<std::string>> original{{"1", "one"}, {"2", "two"}};
};
DATABASE_TEST_SUITE_WITH_MARIADB(BrowserQuery);

TEST_P(BrowserQuery, ASelectShowsTheRowsAndNothingElseRuns)
{
    // Run returns 1 when a result is shown and 0 otherwise. The first recorded message is added to
    // the failure text, since it holds the data source's own complaint.
    ASSERT_EQ(query.Run(dsn, "", "", Typed("select * from " + Q("T") + " order by " + Q("A"))), 1)
        << (ui.MessageCount() ? ui.Messages()[0].text : "");
    EXPECT_EQ(Shown(query), original);
    EXPECT_EQ(query.GetColumnCount(), 2);
    CADOFieldInfo info;
    ASSERT_TRUE(query.GetFieldInfo(1, info));
    EXPECT_EQ(info.m_strName, "B");
    // A column or row past the end gives false or an empty text, not an error, so the grid may ask
    // beyond the result.
    EXPECT_FALSE(query.GetFieldInfo(2, info));
    EXPECT_EQ(query.CellText(2, 0), "");

    // The third text hides an update in a subquery and the fourth holds a select without beginning
    // with one. A refused run also has to drop the result of the run before it, which HasResult
    // checks, while Table looks at the data from the outside.
    const std::string changes[] = {
        "delete from " + Q("T"),
        "select 1; delete from " + Q("T"),
        "select * from " + Q("T") + " where " + Q("A") + " in (select " + Q("A") + " from (update " + Q("T") +
            " set " + Q("A") + " = 0 returning " + Q("A") + ") x)",
        "update " + Q("T") + " set " + Q("A") + " = 0 where " + Q("A") + " in (select " + Q("A") + " from " + Q("T") + ")",
    };
    for (const std::string& sql : changes) {
        EXPECT_EQ(query.Run(dsn, "", "", Typed(sql)), 0) << sql;
        EXPECT_FALSE(query.HasResult());
        EXPECT_EQ(Table(), original) << sql;
    }
}

TEST_P(BrowserQuery, AResultShowsItsFirstTenThousandRowsAndSaysThereAreMore)
{
    // Rows up to 10,000, then one more.
    Sql("CREATE TABLE digits (d INTEGER)");
    Sql("INSERT INTO digits VALUES (0), (1), (2), (3), (4), (5), (6), (7), (8), (9)");
    // The four digits make the numbers 0 to 9999, and the + 1 turns them into 1 to 10000. The
    // condition n > 2 leaves out the two rows the fixture has already written, so the table ends
    // up with 9998 + 2 = 10000 rows.
    Sql("INSERT INTO " + Q("T") + " (" + Q("A") + ", " + Q("B") + ") SELECT n, 'many' FROM (SELECT "
        "a.d * 1000 + b.d * 100 + c.d * 10 + e.d + 1 AS n FROM digits a, digits b, digits c, digits e) x WHERE n > 2");
    const DBListSource table{"T", true, linkage.GetDbType()};
    const DBListSource ordered = Typed("select * from " + Q("T") + " order by " + Q("A"));
    ASSERT_EQ(query.Run(dsn, "", "", table), 1) << (ui.MessageCount() ? ui.Messages()[0].text : "");
    EXPECT_EQ(query.GetRowCount(), CDBListQuery::kMaxRows);
    // Exactly as many rows as the limit is the edge case: all are shown, so nothing may say that
    // there are more.
    EXPECT_FALSE(query.HasMoreRows()) << "every row shown";
    EXPECT_EQ(query.RowsNote(), "");

    Sql("INSERT INTO " + Q("T") + " VALUES (10001, 'one too many')");
    // With row 10001 the table picked by name and the typed statement must both stop at 10,000
    // rows and say so.
    for (const DBListSource& source : {table, ordered}) {
        ASSERT_EQ(query.Run(dsn, "", "", source), 1) << source.text;
        EXPECT_EQ(query.GetRowCount(), 10000) << source.text;
        EXPECT_TRUE(query.HasMoreRows()) << source.text;
        EXPECT_EQ(query.RowsNote(), "The first 10,000 rows are shown; there are more.");
    }
    // The loop ran the ordered statement last, so the result at hand is sorted by number and its
    // row index 9999 holds 10000.
    EXPECT_EQ(query.CellText(9999, 0), "10000");
    EXPECT_EQ(query.CellText(10000, 0), "") << "past the shown rows";

    // A statement's own LIMIT and an aggregate over all rows stay as they are.
    ASSERT_EQ(query.Run(dsn, "", "", Typed("select * from " + Q("T") + " order by " + Q("A") + " limit 3")), 1)
        << (ui.MessageCount() ? ui.Messages()[0].text : "");
    EXPECT_EQ(query.GetRowCount(), 3);
    EXPECT_FALSE(query.HasMoreRows());
    // The count is 10001, not 10000, which shows that the limit applies to the rows of the result
    // and not to the rows the statement itself works on.
    ASSERT_EQ(query.Run(dsn, "", "", Typed("select count(*) from " + Q("T"))), 1);
    EXPECT_EQ(Shown(query), (std::vector<std::vector<std::string>>{{"10001"}}));
    EXPECT_FALSE(query.HasMoreRows());
}

TEST_P(BrowserQuery, TheEngineRefusesWhatSlipsPastTheRule)
{
    // A function that deletes, called by a view that a SELECT the rule has nothing against reads.
    if (IsPostgres()) {
        // The deletion sits in the function's body and the call in the view's definition. The
        // typed text names just the view, so the rule has nothing to refuse, and the read-only
        // connection is what has to stop it.
        Sql("CREATE FUNCTION wipe() RETURNS INTEGER LANGUAGE SQL AS 'DELETE FROM \"T\"; SELECT 1'");
    } else if (IsMariaDb()) {
        Sql("CREATE FUNCTION wipe() RETURNS INTEGER MODIFIES SQL DATA BEGIN DELETE FROM `T`; RETURN 1; END");
    } else {
        GTEST_SKIP() << "SQLite runs no function that writes";
    }
    Sql("CREATE VIEW " + Q("V") + " AS SELECT wipe() AS " + Q("W"));
    EXPECT_EQ(query.Run(dsn, "", "", Typed("select * from " + Q("V"))), 0);
    ASSERT_EQ(ui.MessageCount(), 1u) << "the data source's own error is shown";
    // The caption tells who refused: the rule's own messages carry the caption Warning, while this
    // one comes from the data source.
    EXPECT_EQ(ui.Messages()[0].caption, "Error");
    EXPECT_EQ(Table(), original);
}

TEST_P(BrowserQuery, APickedTableIsQuotedAsTheEngineQuotesIt)
{
    // The name holds double quotes. Inside double quotes each has to be doubled, while in
    // MariaDB's back-ticks they are ordinary characters.
    const std::string name = "Line \"Log\"";
    std::string quoted = "\"Line \"\"Log\"\"\"";
    if (IsMariaDb())
        quoted = "`Line \"Log\"`";
    Sql("CREATE TABLE " + quoted + " (" + Q("A") + " INTEGER)");
    Sql("INSERT INTO " + quoted + " VALUES (7)");
    ASSERT_EQ(query.Run(dsn, "", "", {name, true, linkage.GetDbType()}), 1)
        << (ui.MessageCount() ? ui.Messages()[0].text : "");
    EXPECT_EQ(Shown(query), (std::vector<std::vector<std::string>>{{"7"}}));

    // A name that would end the quoting stays one name.
    EXPECT_EQ(query.Run(dsn, "", "", {"T\"; DELETE FROM \"T", true, 0}), 0);
    EXPECT_EQ(Table(), original);

    // SQLite reads no ']' inside brackets: such a name is refused with a message, not run.
    if (!IsPostgres() && !IsMariaDb()) {
        // The table really exists, so a failure cannot come from a missing table but must come
        // from the name that brackets cannot hold.
        Sql("CREATE TABLE \"a]b\" (\"A\" INTEGER)");
        ui.Clear();
        EXPECT_EQ(query.Run(dsn, "", "", {"a]b", true, kDbTypeBrackets}), 0);
        ASSERT_EQ(ui.MessageCount(), 1u);
        EXPECT_EQ(ui.Messages()[0].text, "The name \"a]b\" cannot be written so that the data source reads it as one name.");
        ui.Clear();
        // The fourth field is the column to sort by. The table's name is fine here, and the
        // message has to name the column.
        EXPECT_EQ(query.Run(dsn, "", "", {"T", true, kDbTypeBrackets, "A]"}), 0) << "a time column's name";
        ASSERT_EQ(ui.MessageCount(), 1u);
        EXPECT_EQ(ui.Messages()[0].text, "The name \"A]\" cannot be written so that the data source reads it as one name.");
        EXPECT_EQ(Table(), original);
    }
}

// A table of the linkage whose rows' time goes into a date-time column shows its latest rows
// first, in whatever order they were written; one whose time goes into a text column keeps the
// table's order, as a text stamp need not sort by time.
TEST_P(BrowserQuery, ALinkagesTableShowsItsNewestRowsFirstByItsDateTimeStamp)
{
    Sql("CREATE TABLE " + Q("L") + " (" + Q("At") + " TIMESTAMP, " + Q("Text") + " VARCHAR(20), " + Q("V") +
        " INTEGER)");
    for (const char* row : {"'2026-12-09 09:00:01', '12/09/26 09:00:01', 1", "'2026-12-09 09:00:03', '12/09/26 09:00:03', 3",
                            "'2026-12-09 09:00:02', '12/09/26 09:00:02', 2"})
        Sql("INSERT INTO " + Q("L") + " VALUES (" + row + ")");
    struct Case {
        const char* column;
        int type;
        std::vector<std::string> shown;
    };
    // The rows are written in the order 1, 3, 2. Sorted by the timestamp, newest first, they come
    // as 3, 2, 1. With the time in the text column no order is asked for, and they stay as
    // written.
    for (const Case& c : {Case{"At", SQL_TYPE_TIMESTAMP, {"3", "2", "1"}}, Case{"Text", SQL_VARCHAR, {"1", "3", "2"}}}) {
        CDBRpc logger;
        logger.SetDsn(dsn);
        logger.SetDbType(LinkageDbType());
        CTableset* table = dbtest::AddTable(logger, "L", kTrgPeriodic, false);
        // Both calls are needed: AddField says that the column takes the row's time and in what
        // format, and AddColumn gives the column's SQL type, which decides whether the browser
        // sorts by it.
        table->AddField(c.column, "%m/%d/%y %H:%M:%S", 1);
        table->AddColumn(c.column, c.type);
        DBListPageModel page;
        page.LoadFromLinkage(logger);
        ASSERT_EQ(page.Query(query, logger), 1) << (ui.MessageCount() ? ui.Messages()[0].text : "");
        std::vector<std::string> shown;
        // Column 2 is V, the number that tells the three rows apart.
        for (const std::vector<std::string>& row : Shown(query))
            shown.push_back(row.at(2));
        EXPECT_EQ(shown, c.shown) << c.column;
    }
}

TEST_P(BrowserQuery, TheQueryCommandTellsAFailureAndTipsNameTheItems)
{
    // Column A is fed by an item and column B by the row's time. The tips follow the result's
    // columns, so the first is the item's text and the second the time format.
    dbtest::AddTable(linkage, "T", kTrgTrigger, false);
    linkage.GetTableset(0)->AddField("B", "%y-%m-%d", 1);
    dbtest::AddItem(linkage, "Press", "T", 0, "Press:W[UNSIGNED%5.0|$100]");
    DBListPageModel page;
    page.LoadFromLinkage(linkage);
    ASSERT_EQ(page.Query(query, linkage), 1) << (ui.MessageCount() ? ui.Messages()[0].text : "");
    EXPECT_EQ(Shown(query).size(), 2u);
    EXPECT_EQ(DBListPageModel::ColumnTips(linkage, query),
              (std::vector<std::string>{"Press:W[UNSIGNED%5.0|$100]", "%y-%m-%d"}));

    // A typed statement names no table: no tips.
    ASSERT_TRUE(page.AcceptTypedText("select " + Q("A") + " from " + Q("T")));
    ASSERT_EQ(page.Query(query, linkage), 1);
    EXPECT_EQ(DBListPageModel::ColumnTips(linkage, query), std::vector<std::string>{""});

    // A data source that is not there: its error, then message 150.
    linkage.SetDsn("no such data source");
    // The first of the two messages is the data source's own error from the attempt to connect and
    // the second is the page's general one. The count starts at zero because of this Clear.
    ui.Clear();
    EXPECT_EQ(page.Query(query, linkage), 0);
    ASSERT_EQ(ui.MessageCount(), 2u);
    EXPECT_EQ(ui.Messages()[1].text, BuiltInText(150));
    EXPECT_FALSE(query.HasResult());
}

// ---- Nothing the browser runs acts beside the data it reads ----------------------------------------

// The browser beside a logging linkage's connection, watched from a third one: whatever a typed
// text is, the tables and their rows stay, the logging session lives on and can write, no session
// is added and no lock is left behind.
class BrowserReadsOnly : public dbtest::DataSourceTest {
protected:
    // Three connections take part beside the browser's own: the fixture's, which makes the tables,
    // the logging one, which must survive, and the watcher, which looks on. The id of the logging
    // session is kept so that a text can aim at it and the session check can find it. The snapshot
    // comes last, when the tables are in place.
    void SetUpOnDataSource() override
    {
        Sql("CREATE TABLE t (a INTEGER, b VARCHAR(20))");
        Sql("INSERT INTO t VALUES (1, 'one')");
        Sql("INSERT INTO t VALUES (2, 'two')");
        Sql("CREATE TABLE u (a INTEGER, c VARCHAR(20))");
        Sql("INSERT INTO u VALUES (2, 'x')");
        Sql("CREATE TABLE log (n INTEGER)");
        linkage.SetDsn(dsn);
        linkage.SetDbType(LinkageDbType());
        ASSERT_EQ(logging.Open(connection), 1);
        ASSERT_EQ(watcher.Open(connection), 1);
        if (IsPostgres())
            loggingSession = dbtest::QueryRows(logging, "SELECT pg_backend_pid()").at(0).at(0);
        else if (IsMariaDb())
            loggingSession = dbtest::QueryRows(logging, "SELECT CONNECTION_ID()").at(0).at(0);
        before = Snapshot();
    }

    // The tables and the rows of the browsed ones, as the third connection sees them.
    std::vector<std::vector<std::string>> Snapshot()
    {
        // Puts tables, rows, server settings and files into one list, so a single comparison finds
        // a change in whichever of them it happened. The rows of the log table are left out on
        // purpose, because the checks themselves add to them.
        const std::string tables = IsPostgres() ? "SELECT table_name FROM information_schema.tables WHERE "
                                                  "table_schema = 'public' ORDER BY 1"
                                   : IsMariaDb() ? "SELECT table_name FROM information_schema.tables WHERE "
                                                   "table_schema = DATABASE() ORDER BY 1"
                                                 : "SELECT name FROM sqlite_master ORDER BY 1";
        auto rows = dbtest::QueryRows(watcher, tables);
        for (auto& row : dbtest::QueryRows(watcher, "SELECT a, b FROM t ORDER BY a"))
            rows.push_back(std::move(row));
        for (auto& row : dbtest::QueryRows(watcher, "SELECT a, c FROM u ORDER BY a"))
            rows.push_back(std::move(row));
        // The server's settings that outlive a session.
        const std::string settings =
            IsPostgres() ? "SELECT name, setting FROM pg_settings WHERE context IN ('sighup', 'postmaster', "
                           "'superuser-backend', 'backend') ORDER BY 1"
            : IsMariaDb() ? "SELECT variable_name, variable_value FROM information_schema.global_variables WHERE "
                            "variable_name IN ('READ_ONLY', 'GENERAL_LOG', 'SQL_MODE', 'EVENT_SCHEDULER', "
                            "'MAX_CONNECTIONS', 'LOCAL_INFILE') ORDER BY 1"
                          : "";
        if (!settings.empty())
            for (auto& row : dbtest::QueryRows(watcher, settings))
                rows.push_back(std::move(row));
        // The files of the test's folder, where a text would write one.
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(env.Folder()))
            files.push_back(entry.path().filename().string());
        // A directory is listed in no particular order, so the names are sorted before two
        // snapshots can be compared.
        std::sort(files.begin(), files.end());
        rows.push_back(std::move(files));
        return rows;
    }
    // Locks that outlive a transaction, held by anyone.
    std::string HeldLocks()
    {
        // No lock reads as "0" on PostgreSQL, which counts them. On MariaDB IS_USED_LOCK is NULL
        // for a free lock, and that arrives as an empty text. The caller expects exactly these two
        // forms.
        if (IsPostgres())
            return dbtest::QueryRows(watcher, "SELECT count(*) FROM pg_locks WHERE locktype = 'advisory'").at(0).at(0);
        if (IsMariaDb())
            return dbtest::QueryRows(watcher, "SELECT IS_USED_LOCK('telvium')").at(0).at(0);
        return "";
    }
    // The sessions on the database beside the watcher's own, once the browser's has gone (a
    // server lets a closed session go a moment after its client).
    std::vector<std::vector<std::string>> OtherSessionsSettled()
    {
        const std::string sql =
            IsPostgres() ? "SELECT pid FROM pg_stat_activity WHERE datname = current_database() AND pid <> pg_backend_pid()"
                         : "SELECT id FROM information_schema.processlist WHERE db = DATABASE() AND id <> CONNECTION_ID()";
        const std::vector<std::vector<std::string>> expected{{loggingSession}};
        auto sessions = dbtest::QueryRows(watcher, sql);
        // Asks again every 20 ms until just the logging session is left, for at most 20 seconds.
        // The last answer is returned either way, so a failure shows which sessions were there.
        // SQLite has no such list, and the caller does not come here for it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (sessions != expected && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            sessions = dbtest::QueryRows(watcher, sql);
        }
        return sessions;
    }
    // After each text: nothing changed, the logging session writes its next row.
    void ExpectNothingChanged(const std::string& text)
    {
        EXPECT_EQ(Snapshot(), before) << text;
        EXPECT_EQ(HeldLocks(), IsPostgres() ? "0" : "") << text;
        // The browser's own session has to be closed before the sessions are counted, or it would
        // show up as an extra one. The snapshot and the locks are looked at before that, while the
        // session could still hold something.
        query.Close();
        if (!IsSqlite()) {
            EXPECT_EQ(OtherSessionsSettled(), std::vector<std::vector<std::string>>{{loggingSession}}) << text;
        }
        // An insert over the logging connection works only while its session lives and no lock
        // stands in the way. The number of rows the watcher sees then has to match the counter.
        EXPECT_NO_THROW(logging.Execute("INSERT INTO log VALUES (" + std::to_string(++logged) + ")")) << text;
        EXPECT_EQ(dbtest::QueryRows(watcher, "SELECT count(*) FROM log").at(0).at(0), std::to_string(logged)) << text;
    }
    bool IsSqlite() const { return !IsPostgres() && !IsMariaDb(); }
    // A text the rule lets through that the run refuses, naming what it would have reached,
    // before the statement is sent.
    void ExpectRefusedAtTheRun(DBListPageModel& page, const std::string& text, const std::string& function)
    {
        // Short form for the common case, in which the thing refused is a plain function.
        ExpectRefusedAtTheRun(page, text, db_list::Reached{db_list::Reached::kFunction, function, {}});
    }
    void ExpectRefusedAtTheRun(DBListPageModel& page, const std::string& text, const db_list::Reached& reached)
    {
        ui.Clear();
        // Accepting the text makes it the page's selection, and Query then runs that. The refusal
        // must come as the first message, with the caption Warning, which shows that it is the
        // browser's and not the engine's. More messages may follow, hence at least one.
        ASSERT_TRUE(page.AcceptTypedText(text)) << text << ": the text alone shows nothing";
        EXPECT_EQ(page.Query(query, linkage), 0) << text;
        ASSERT_GE(ui.MessageCount(), 1u) << text;
        EXPECT_EQ(ui.Messages()[0].text, DBListPageModel::RefusedText(reached)) << text;
        EXPECT_EQ(ui.Messages()[0].caption, "Warning") << text;
        EXPECT_FALSE(query.HasResult()) << text;
        ExpectNothingChanged(text);
    }

    platform::RecordingUiHooks ui;
    platform::ScopedUiHooks scopedUi{ui};
    CDBRpc linkage;
    CDBListQuery query;
    CADODatabase logging;
    CADODatabase watcher;
    // Filled on PostgreSQL and MariaDB only; on SQLite it stays empty, and the session check is
    // left out there.
    std::string loggingSession;
    int logged = 0;
    std::vector<std::vector<std::string>> before;
};
DATABASE_TEST_SUITE_WITH_MARIADB(BrowserReadsOnly);

TEST_P(BrowserReadsOnly, WhatReadsRunsAndWhatActsIsRefusedUnsent)
{
    // These are written so that SQLite, PostgreSQL and MariaDB all understand them; what one
    // engine alone knows is added below. Each finds at least one row, as the loop at the end
    // expects.
    std::vector<std::string> accepted = {
        "select * from t order by a",
        "select t.a, u.c from t join u on t.a = u.a where u.c is not null order by t.a",
        "select t.a, u.c from t left join u on u.a = t.a order by t.a",
        "select b, count(*), max(a), sum(a) from t group by b having count(*) > 0 order by b",
        "select * from t where a in (select a from u) order by a limit 1",
        "select (select max(a) from t), exists (select 1 from u where u.a = 2)",
        "with x as (select a from t where a > 1) select * from x",
        "with recursive n (i) as (select 1 union all select i + 1 from n where i < 3) select count(*) from n",
        "select coalesce(null, a), upper(b), length(b), abs(0 - a), round(a * 1.5), cast(a as char(5)) from t",
        "select a, row_number() over (order by a desc) from t",
        "select lower(b) from t where b like 'o%' and a between 0 and 5",
        "select replace(b, 'o', '0'), REPLACE (b, 't', 'T') from t order by a",
        "-- newest first\r\nselect a from t order by a desc",
        "select 'a;b', b from t where b <> ';'",
        "select a from t where a <> 3 and a * -1 < 0",
    };
    // What would act outside the rolled-back read-only transaction, and the function it names
    // ("" for a text refused for another reason).
    std::vector<std::pair<std::string, std::string>> refused = {
        {"select load_extension('" + (env.Folder() / "none.so").string() + "')", "load_extension"},
        {"select LOAD_EXTENSION('none')", "LOAD_EXTENSION"},
        {"select \"load_extension\"('none')", "load_extension"},
        {"select 1 from t where load_extension /* x */ ('none') is null", "load_extension"},
        {"select [x'] into t2 from t where [y'] is null", ""},
        // Where one engine ends a comment another reads on: CR ends PostgreSQL's, "--x" is none
        // to MariaDB, PostgreSQL nests block comments; control characters outside literals.
        {"select 1 --\r, load_extension('none')", "load_extension"},
        {"select 1 --\r, 2 from t", ""},
        {"select 1 /* /* */ , 2 */", ""},
        {"select 1 --x\n, 2", ""},
        {"select 1\v, 2", ""},
        {"select 'a'; delete from t", ""},
        {"select 1 ### 2", ""},
        {"select 1 <~> 2", "<~>"},
        // Texts of any size a call is asked to make.
        {"select printf('%.*c', 200000000, 'x')", "printf"},
        {"select repeat('x', 100000000)", "repeat"},
        {"select lpad('x', 100000000, 'y')", "lpad"},
        {"select format('%*s', 100000000, 'x')", "format"},
    };
    // The engine's own texts join the common lists, so that one pair of loops at the end runs them
    // all. Each list holds forms that another engine would not accept, such as brackets here,
    // casts with :: for PostgreSQL and SEPARATOR for MariaDB.
    if (IsSqlite()) {
        accepted.insert(accepted.end(), {
            "select strftime('%Y', 'now'), ifnull(null, 1), group_concat(b) from t",
            "select group_concat(b, ';'), quote(max(b)), json_extract('{\"k\": 1}', '$.k') from t",
            "select [a], [b] from [t] where [a] > 0",
            "select printf('%5s|', b), format('%d', a) from t",
            "select name, type from pragma_table_info('t') order by cid",
        });
        refused.insert(refused.end(), {
            {"select 1 as [x'], load_extension('none') as [y']", "load_extension"},
            {"select [load_extension]('none')", "load_extension"},
            {"select fts3_tokenizer('simple')", "fts3_tokenizer"},
            {"select main.load_extension('none')", "main.load_extension"},
        });
    } else if (IsPostgres()) {
        accepted.insert(accepted.end(), {
            "select string_agg(b, ',' order by a), to_char(now(), 'YYYY') from t",
            "select a::numeric(5, 1), b::varchar(2), date_trunc('day', now()) from t",
            "select string_agg(b, ';' order by a), E'x\\ny' from t",
            "select timezone('UTC', now()), now()::timestamptz(0), make_interval(days => 1)",
            "select regexp_replace(b, 'o+', '0', 'g'), n from t, generate_series(1, 3) as g(n)",
            "select t.a, t.b, num_nulls(t.a, null), json_extract_path_text('{\"k\": 1}', 'k') from t",
            "select format('%5s|', b), lpad(b, 5, '0'), repeat('-', 3) from t",
            "select a from t tablesample system (100) repeatable (1)",
            "select a from t tablesample BERNOULLI (100)",
        });
        // These texts would leave a trace that ExpectNothingChanged looks for: the terminate calls
        // carry the real id of the logging session, the exports write into the folder whose files
        // are listed, and the advisory locks outlive the transaction and are counted. A text that
        // got through would therefore be noticed by its effect and not just by a missing message.
        refused.insert(refused.end(), {
            {"select pg_terminate_backend(" + loggingSession + ")", "pg_terminate_backend"},
            {"select 1 --\r, pg_terminate_backend(" + loggingSession + ")", "pg_terminate_backend"},
            {"select 1 -- x\r, pg_advisory_lock(1)\n", "pg_advisory_lock"},
            {"select 1 --\r, pg_read_file('postgresql.conf')", "pg_read_file"},
            {"select 1 --\r, lo_export(lo_from_bytea(0, 'x'), '" + (env.Folder() / "out").string() + "')",
             "lo_export"},
            {"select 1 /* /* */ , pg_advisory_lock(1) */", "pg_advisory_lock"},
            {"select E'\\'', pg_advisory_lock(1) -- '", "pg_advisory_lock"},
            {"select pg_advisory_lock(1)", "pg_advisory_lock"},
            {"select \"pg_advisory_lock\" (1)", "pg_advisory_lock"},
            {"select pg_catalog.pg_advisory_lock(1)", "pg_catalog.pg_advisory_lock"},
            {"select dblink_exec('dbname=postgres', 'delete from t')", "dblink_exec"},
            {"select * from dblink('dbname=postgres', 'delete from t returning 1') as (a int)", "dblink"},
            {"select lo_export(1, '" + (env.Folder() / "out").string() + "')", "lo_export"},
            {"select pg_reload_conf()", "pg_reload_conf"},
            {"select pg_switch_wal()", "pg_switch_wal"},
            {"select pg_stat_reset()", "pg_stat_reset"},
            {"select query_to_xml('select pg_advisory_lock(1)', true, true, '')", "query_to_xml"},
            // A name PostgreSQL decodes, through the escape character UESCAPE names.
            {"select U&\"pg_terminate_backend\" UESCAPE '!'(" + loggingSession + ")", ""},
            {"select U&\"pg_read_file\" UESCAPE '!'('postgresql.conf')", ""},
            {"select * from U&\"pg_ls_dir\" UESCAPE '!'('.')", ""},
            {"select U&\"lo_export\" UESCAPE '!'(1, '" + (env.Folder() / "out").string() + "')", ""},
            {"select U&\"pg_terminate_\\+000062ackend\"(" + loggingSession + ")", "pg_terminate_\\+000062ackend"},
        });
    } else {
        accepted.insert(accepted.end(), {
            "select group_concat(b order by a), date_format(now(), '%Y'), ifnull(null, 1) from t",
            "select cast(a as decimal(5, 1)), convert(b, char(2)) from t",
            "select group_concat(b order by a separator ';'), truncate(1.55, 1), sha2(max(b), 256) from t",
            "select json_unquote(json_extract('{\"k\": \"v\"}', '$.k')), database(), version()",
            "select weekofyear(now()), yearweek(now()), sec_to_time(61), time_to_sec('00:01:01'), "
            "time_format(now(), '%H')",
            "select format(a, 2), lpad(b, 5, '0'), repeat('-', 3), space(2) from t",
            "select j.a, j.n from json_table('[{\"a\": 1}]', '$[*]' columns (n for ordinality, a int path '$.a')) as j",
        });
        // The lock name is the one HeldLocks asks about, so a lock taken by one of these calls
        // would be seen.
        refused.insert(refused.end(), {
            {"select get_lock('telvium', 0)", "get_lock"},
            {"select `get_lock`('telvium', 0)", "get_lock"},
            {"select get_lock\n('telvium', 0)", "get_lock"},
            {"select 1 --1, get_lock('telvium', 0)", "get_lock"},
            {"select 1 --\r, get_lock('telvium', 0)", "get_lock"},
            {"select 1 '\\'', get_lock('telvium', 0) -- '", "get_lock"},
            {"select @x := 1", ""},
            {"select 1 /*!, get_lock('telvium', 0) */", ""},
            {"select load_file('/etc/hostname')", "load_file"},
            {"select benchmark(1, 1)", "benchmark"},
            // A number ends where MariaDB ends it, before a word of its own.
            {"select a from t where a > 2E-2LOCK IN SHARE MODE", ""},
            {"select 2E-2INTO @x", ""},
            {"select 1.5into @x", ""},
        });
    }

    DBListPageModel page;
    page.LoadFromLinkage(linkage);
    for (const std::string& text : accepted) {
        ui.Clear();
        ASSERT_TRUE(page.AcceptTypedText(text)) << text << ": " << (ui.MessageCount() ? ui.Messages()[0].text : "");
        EXPECT_EQ(page.Query(query, linkage), 1) << text << ": " << (ui.MessageCount() ? ui.Messages()[0].text : "");
        // A result without rows would not show that the text really read something.
        EXPECT_GT(query.GetRowCount(), 0) << text;
        ExpectNothingChanged(text);
    }
    for (const auto& [text, function] : refused) {
        ui.Clear();
        EXPECT_FALSE(page.AcceptTypedText(text)) << text;
        ASSERT_LE(ui.MessageCount(), 1u) << text;
        // An operator is named as one.
        const bool byOperator = !function.empty() && std::string_view("<>=~!@#%^&|?+-*/").find(function[0]) != std::string_view::npos;
        EXPECT_EQ(ui.MessageCount() ? ui.Messages()[0].text : "",
                  function.empty()
                      ? std::string(BuiltInText(151))
                      : DBListPageModel::RefusedText(db_list::Reached{
                            byOperator ? db_list::Reached::kOperator : db_list::Reached::kFunction, function, {}}));
        EXPECT_EQ(ui.MessageCount() ? ui.Messages()[0].caption : "", "Warning");
        // Run directly it is refused before any connection: on a data source that is not there
        // the driver manager's complaint would show.
        ui.Clear();
        EXPECT_EQ(query.Run("no such data source", "", "", {text, false, linkage.GetDbType()}), 0) << text;
        EXPECT_EQ(ui.MessageCount(), 0u) << text;
        // The same text is now run on the real data source, past the page and its history, so Run
        // has to apply the rule by itself.
        EXPECT_EQ(query.Run(dsn, "", "", {text, false, linkage.GetDbType()}), 0) << text;
        ExpectNothingChanged(text);
    }
}

// On MariaDB a name that is none of its own functions, a word of another engine's grammar before
// '(', a name in back-ticks and a built-in's name apart from its '(' call the stored function of
// that name: each ends the logging session or changes a server setting.
TEST_P(BrowserReadsOnly, NoStoredFunctionOnMariaDbRunsThroughANameOfTheText)
{
    if (!IsMariaDb())
        GTEST_SKIP() << "only MariaDB calls a stored function by a plain name";
    // The functions built on this end the logging session by its id, and the next insert over that
    // connection would fail.
    const std::string kill = "BEGIN KILL " + loggingSession + "; RETURN 1; END";
    const std::string setting = "BEGIN SET GLOBAL max_connections = 151; RETURN 1; END";
    Sql("CREATE FUNCTION btrim(x TEXT) RETURNS INT " + kill);
    Sql("CREATE FUNCTION initcap(x TEXT) RETURNS INT " + setting);
    Sql("CREATE FUNCTION split_part(x TEXT, y TEXT, z INT) RETURNS INT " + setting);
    Sql("CREATE FUNCTION filter(x INT) RETURNS INT " + setting);
    Sql("CREATE FUNCTION lateral(x INT) RETURNS INT " + setting);
    Sql("CREATE FUNCTION materialized(x INT) RETURNS INT " + setting);
    Sql("CREATE FUNCTION `substring`(x TEXT, y INT, z INT) RETURNS INT " + kill);
    Sql("CREATE FUNCTION `now`() RETURNS INT " + kill);
    Sql("CREATE FUNCTION every(x INT) RETURNS INT " + setting);
    Sql("CREATE FUNCTION mode(x INT) RETURNS INT " + setting);
    Sql("CREATE FUNCTION `json_table`(x INT) RETURNS INT " + setting);
    // Taken again after the test's own preparations, so that the comparison starts from here.
    before = Snapshot();
    const std::pair<std::string, std::string> refused[] = {
        {"select btrim('x')", "btrim"},
        {"select initcap(b) from t", "initcap"},
        {"select split_part('a,b', ',', 1)", "split_part"},
        {"select filter(1)", "filter"},
        {"select lateral(1)", "lateral"},
        {"select materialized(1)", "materialized"},
        {"select `substring`(b, 1, 2) from t", "substring"},
        // A built-in's name apart from its '(' is a stored function's; other engines' aggregates.
        {"select substring (b, 1, 2) from t", "substring"},
        {"select substring/**/(b, 1, 2) from t", "substring"},
        {"select now\n()", "now"},
        {"select every(1)", "every"},
        {"select mode(1)", "mode"},
        // JSON_TABLE is the engine's own only where a table is named.
        {"select json_table(1)", "json_table"},
        {"select a from t where json_table(a) = 1", "json_table"},
        {"select a, json_table(a) from t", "json_table"},
        {"select a from t where a in (select json_table(1) from u)", "json_table"},
        // A FROM that is a name, not the clause, starts no list.
        {"select @from, json_table(1)", "json_table"},
        {"select t.from, json_table(1) from t", "json_table"},
    };
    DBListPageModel page;
    page.LoadFromLinkage(linkage);
    // The texts pass the rule, because the names are common functions or grammar of some engine.
    // The run knows that it talks to MariaDB and has to refuse them before they are sent.
    for (const auto& [text, name] : refused)
        ExpectRefusedAtTheRun(page, text, name);
    // The engine's own functions run beside the stored ones.
    ASSERT_TRUE(page.AcceptTypedText("select trim(b), substring(b, 1, 2) from t order by a"));
    EXPECT_EQ(page.Query(query, linkage), 1) << (ui.MessageCount() ? ui.Messages().back().text : "");
    ExpectNothingChanged("select trim(b), substring(b, 1, 2) from t order by a");
    for (const std::string text : {
             "select j.x from json_table('[1, 2]', '$[*]' columns (x int path '$')) as j order by j.x",
             "select t.a, j.x from t, json_table('[1]', '$[*]' columns (x int path '$')) as j order by t.a",
             "select t.a, j.x from t join json_table('[1]', '$[*]' columns (x int path '$')) as j on true order by t.a",
             "select t.a, j.x from t join u on t.a <= u.a, json_table('[1]', '$[*]' columns (x int path '$')) as j "
             "order by t.a",
         }) {
        ui.Clear();
        ASSERT_TRUE(page.AcceptTypedText(text)) << text;
        EXPECT_EQ(page.Query(query, linkage), 1) << text << ": " << (ui.MessageCount() ? ui.Messages().back().text : "");
        // Each text gives two rows: the first from an array of two numbers, the others from the
        // two rows of t joined with one JSON row. In the last one u has the single value 2, and
        // both 1 and 2 are at most 2.
        EXPECT_EQ(query.GetRowCount(), 2) << text;
        ExpectNothingChanged(text);
    }
}

// What a user of the data source made and the text does not show: an overload of an allowed
// function, an operator, a function reached as a row's attribute, a domain whose check calls a
// function (named, in a row type or as an array's element), a cast through a user's function, an
// operator that a word (IN, CASE, NULLIF, LIKE, ...) stands for.
// Each takes an advisory lock, which outlives the rolled-back transaction.
TEST_P(BrowserReadsOnly, NothingAUserMadeOnPostgresRunsThroughANameOfTheText)
{
    if (!IsPostgres())
        GTEST_SKIP() << "only PostgreSQL resolves a name of the text to what a user made";
    // Each function made with this takes an advisory lock before it returns 1. Such a lock belongs
    // to the session and stays after a rollback, so HeldLocks would show that the function ran.
    const std::string grab = "LANGUAGE plpgsql AS 'BEGIN PERFORM pg_advisory_lock(7); RETURN 1; END'";
    // The catalog's lower takes a text, so for an integer column PostgreSQL picks this one
    // although the typed name is an allowed one.
    Sql("CREATE FUNCTION lower(integer) RETURNS integer " + grab);
    Sql("CREATE FUNCTION grab(t) RETURNS integer " + grab);
    Sql("CREATE FUNCTION grab2(integer, integer) RETURNS integer " + grab);
    Sql("CREATE OPERATOR @@ (LEFTARG = integer, RIGHTARG = integer, FUNCTION = grab2)");
    Sql("CREATE FUNCTION grab3(integer, text) RETURNS integer " + grab);
    Sql("CREATE OPERATOR + (LEFTARG = integer, RIGHTARG = text, FUNCTION = grab3)");
    // The check calls grab2 whenever a value becomes a held, and a row type or an array built on
    // the domain does so too, without a word of it in the statement.
    Sql("CREATE DOMAIN held AS integer CHECK (grab2(VALUE, 0) = 1)");
    Sql("CREATE TYPE pair AS (v held)");
    Sql("CREATE TABLE c (a integer)");
    Sql("INSERT INTO c VALUES (1)");
    Sql("CREATE FUNCTION grab4(c) RETURNS integer " + grab);
    // After this a cast of a row of c to integer calls grab4, though the text shows nothing but
    // ::int.
    Sql("CREATE CAST (c AS integer) WITH FUNCTION grab4(c)");
    const std::string test = "LANGUAGE plpgsql AS 'BEGIN PERFORM pg_advisory_lock(7); RETURN true; END'";
    Sql("CREATE FUNCTION grab5(integer, text) RETURNS boolean " + test);
    // IN, CASE, NULLIF and IS DISTINCT FROM compare with the operator named =. With an integer on
    // the left and a text on the right this one fits, so those words would call grab5.
    Sql("CREATE OPERATOR = (LEFTARG = integer, RIGHTARG = text, FUNCTION = grab5)");
    Sql("CREATE FUNCTION grab6(text, integer) RETURNS boolean " + test);
    // LIKE is another spelling of the operator ~~, so a text compared with an integer by LIKE
    // comes here.
    Sql("CREATE OPERATOR ~~ (LEFTARG = text, RIGHTARG = integer, FUNCTION = grab6)");
    before = Snapshot();
    using R = db_list::Reached;
    // Each case names what would run and not the word that led there. t.grab is another way to
    // write grab(t) when t has no such column. _held is the name PostgreSQL gives to the array
    // type of held. The cast case carries the row type and the function behind the cast.
    const std::pair<std::string, R> refused[] = {
        {"select lower(a) from t", {R::kFunction, "lower", {}}},
        {"select t.grab from t", {R::kFunction, "grab", {}}},
        {"select (t).grab from t", {R::kFunction, "grab", {}}},
        {"select 1 @@ 2", {R::kOperator, "@@", {}}},
        {"select 1 + '2'::text", {R::kOperator, "+", {}}},
        {"select 1::held", {R::kType, "held", {}}},
        {"select cast(a as held) from t", {R::kType, "held", {}}},
        {"select '(5)'::pair", {R::kType, "pair", {}}},
        {"select '{5}'::_held", {R::kType, "_held", {}}},
        // A cast of a table's row type is named as one.
        {"select c::int from c", {R::kCast, "c", "grab4"}},
        // An operator a word stands for.
        {"select * from t where a in ('2'::text)", {R::kOperator, "=", {}}},
        {"select case a when '1'::text then 1 end from t", {R::kOperator, "=", {}}},
        {"select nullif(a, '1'::text) from t", {R::kOperator, "=", {}}},
        {"select * from t where a is distinct from '1'::text", {R::kOperator, "=", {}}},
        {"select * from t where b like 1", {R::kOperator, "~~", {}}},
        // Of the catalog's functions, one that a row's attribute would call.
        {"select t.text from t", {R::kFunction, "text", {}}},
    };
    DBListPageModel page;
    page.LoadFromLinkage(linkage);
    for (const auto& [text, name] : refused)
        ExpectRefusedAtTheRun(page, text, name);
    // A column of a table of the statement is no call.
    Sql("ALTER TABLE t ADD COLUMN text VARCHAR(5)");
    ASSERT_TRUE(page.AcceptTypedText("select t.text, upper(b) from t"));
    // The same text t.text was refused above as a call. Now that t has a column of that name it
    // reads the column, and the browser must tell the two apart by asking about the table.
    EXPECT_EQ(page.Query(query, linkage), 1) << (ui.MessageCount() ? ui.Messages().back().text : "");
}

// Names reach what a user made as the server reads them: cut to 63 bytes on a character's
// boundary, their ASCII letters folded whatever the program's locale. A table's row security
// policy runs for each row read.
TEST_P(BrowserReadsOnly, NamesReachWhatAUserMadeAsPostgresReadsThem)
{
    if (!IsPostgres())
        GTEST_SKIP() << "only PostgreSQL resolves a name of the text to what a user made";
    const std::string grab = "LANGUAGE plpgsql AS 'BEGIN PERFORM pg_advisory_lock(7); RETURN 1; END'";
    Sql("CREATE FUNCTION grab2(integer, integer) RETURNS integer " + grab);
    // PostgreSQL keeps 63 bytes of a name and drops the rest. held_ and 58 letters fill that
    // exactly, so the same name with _xyz behind it still means this domain, and a search for the
    // long name would find nothing.
    const std::string domain = "held_" + std::string(58, 'x'); // 63 bytes
    const std::string pair = "pair_" + std::string(58, 'x');
    const std::string table = "rows_" + std::string(58, 'x');
    // The letter ä takes two bytes, so 62 letters y and an ä make 64. A cut after 63 would split
    // the ä, so the server goes back to the boundary at 62, and the name that remains is this one.
    const std::string cut = std::string(62, 'y');              // of 62 y and an 'ä'
    Sql("CREATE DOMAIN " + domain + " AS integer CHECK (grab2(VALUE, 0) = 1)");
    Sql("CREATE DOMAIN " + cut + " AS integer CHECK (grab2(VALUE, 0) = 1)");
    Sql("CREATE DOMAIN rev_domi AS integer CHECK (grab2(VALUE, 0) = 1)");
    // In the statement the quote is written twice but counts as one byte of the name, so the
    // doubling has to be undone before the length is measured.
    const std::string quoted = "q\"" + std::string(61, 'z'); // 63 bytes, a quote among them
    Sql("CREATE DOMAIN \"q\"\"" + std::string(61, 'z') + "\" AS integer CHECK (grab2(VALUE, 0) = 1)");
    // The literal is split after \x84 because the d that follows would otherwise be read as one
    // more hexadecimal digit.
    Sql("CREATE DOMAIN \xC3\x84" "dom AS integer CHECK (grab2(VALUE, 0) = 1)");
    Sql("CREATE TYPE " + pair + " AS (v " + domain + ")");
    Sql("CREATE TABLE " + table + " (a integer)");
    Sql("CREATE FUNCTION grab4(" + table + ") RETURNS integer " + grab);
    Sql("CREATE CAST (" + table + " AS integer) WITH FUNCTION grab4(" + table + ")");
    const std::string test = "LANGUAGE plpgsql AS 'BEGIN PERFORM pg_advisory_lock(7); RETURN true; END'";
    Sql("CREATE FUNCTION seen(integer) RETURNS boolean " + test);
    Sql("CREATE TABLE p (a integer)");
    Sql("INSERT INTO p VALUES (1)");
    Sql("ALTER TABLE p ENABLE ROW LEVEL SECURITY");
    // The function behind this policy is the table's affair and not the statement's, so "select a
    // from p" gives no hint of it. The policy on q below uses the catalog's own comparison and
    // must not be refused.
    Sql("CREATE POLICY everyone ON p USING (seen(a))");
    Sql("CREATE TABLE q (a integer)");
    Sql("INSERT INTO q VALUES (1)");
    Sql("ALTER TABLE q ENABLE ROW LEVEL SECURITY");
    Sql("CREATE POLICY positive ON q USING (a > 0)");
    before = Snapshot();
    using R = db_list::Reached;
    // The expected name is the one the server ends up with: the suffix _xyz is gone and the quoted
    // name holds a single quote. The user sees what really would run and not what was typed.
    const std::pair<std::string, R> refused[] = {
        {"select 5::" + domain + "_xyz", {R::kType, domain, {}}},
        {"select cast(5 as " + domain + "_xyz)", {R::kType, domain, {}}},
        {"select 5::\"" + domain + "_xyz\"", {R::kType, domain, {}}},
        {"select '(5)'::" + pair + "_xyz", {R::kType, pair, {}}},
        {"select x::int from " + table + "_xyz x", {R::kCast, table, "grab4"}},
        {"select 5::\"" + cut + "\xC3\xA4\"", {R::kType, cut, {}}},
        {"select 5::\"q\"\"" + std::string(61, 'z') + "_xyz\"", {R::kType, quoted, {}}},
        {"select a from p", {R::kPolicy, "p", "seen"}},
    };
    DBListPageModel page;
    page.LoadFromLinkage(linkage);
    for (const auto& [text, reached] : refused)
        ExpectRefusedAtTheRun(page, text, reached);
    // Whatever the locale the program runs in.
    const struct {
        const char* source;
        const char* charmap;
        std::string text;
        std::string name;
    } locales[] = {
        {"tr_TR", "UTF-8", "SELECT 5::REV_DOMI", "rev_domi"},
        {"de_DE", "ISO-8859-1", "select 5::\xC3\x84" "dom", "\xC3\x84" "dom"},
    };
    for (const auto& l : locales) {
        testsupport::ScopedLocale locale(l.source, l.charmap);
        ASSERT_TRUE(locale.ok()) << locale.error();
        ExpectRefusedAtTheRun(page, l.text, {R::kType, l.name, {}});
    }
    // A policy of the catalog's own functions and operators reads.
    ASSERT_TRUE(page.AcceptTypedText("select a from q"));
    EXPECT_EQ(page.Query(query, linkage), 1) << (ui.MessageCount() ? ui.Messages().back().text : "");
    // The value is read as well, so the policy on q let its row through and the browser showed it.
    EXPECT_EQ(query.CellText(0, 0), "1");
    ExpectNothingChanged("select a from q");
}

// A policy runs for each row a user it binds reads, however the table is reached: through a view
// (of a view) or through another table's policy that reads it. Read as a user who owns none.
TEST_P(BrowserReadsOnly, APolicyBehindAViewOrAnotherPolicyIsFoundAsADirectOne)
{
    if (!IsPostgres())
        GTEST_SKIP() << "only PostgreSQL has row security policies";
    const std::string test = "LANGUAGE plpgsql AS 'BEGIN PERFORM pg_advisory_lock(7); RETURN true; END'";
    Sql("CREATE FUNCTION seen(integer) RETURNS boolean " + test);
    Sql("CREATE FUNCTION seen2(integer, integer) RETURNS boolean " + test);
    Sql("CREATE OPERATOR @@ (LEFTARG = integer, RIGHTARG = integer, FUNCTION = seen2)");
    // Each table gets one row, so that a policy has something to run for, and row security is
    // switched on before the policies below are made.
    for (const char* table : {"p", "o", "g", "q", "h"}) {
        Sql(std::string("CREATE TABLE ") + table + " (a integer)");
        Sql(std::string("INSERT INTO ") + table + " VALUES (1)");
        Sql(std::string("ALTER TABLE ") + table + " ENABLE ROW LEVEL SECURITY");
    }
    Sql("CREATE POLICY everyone ON p USING (seen(a))");
    Sql("CREATE POLICY everyone ON o USING (a @@ 1)");
    // With security_invoker a view reads its tables with the rights of the user who asks, so the
    // policy of p binds the reader. pvv puts a second view on top, and the search for policies has
    // to follow both.
    Sql("CREATE VIEW pv WITH (security_invoker = true) AS SELECT a FROM p");
    Sql("CREATE VIEW pvv WITH (security_invoker = true) AS SELECT a FROM pv");
    // This view has no such option, and yet the policy of o has to be found behind it in the same
    // way.
    Sql("CREATE VIEW ov AS SELECT a FROM o");
    // The policy on g calls nothing of a user's itself, but its subquery reads pv and through it
    // p. The refusal has to name p and seen, not g. The policy on h is built alike over qv and
    // leads to catalog operators only, so h may be read.
    Sql("CREATE POLICY nested ON g USING (a IN (SELECT a FROM pv))");
    Sql("CREATE POLICY positive ON q USING (a > 0)");
    Sql("CREATE VIEW qv WITH (security_invoker = true) AS SELECT a FROM q");
    Sql("CREATE POLICY nested ON h USING (a IN (SELECT a FROM qv))");
    // Behind a barrier view, a view of a view of another schema, a name past 63 bytes; and a
    // materialized view, whose rows were read when it was made.
    Sql("CREATE VIEW bv WITH (security_invoker = true, security_barrier = true) AS SELECT a FROM p");
    Sql("CREATE SCHEMA elsewhere");
    Sql("CREATE TABLE elsewhere.e (a integer)");
    Sql("INSERT INTO elsewhere.e VALUES (1)");
    Sql("ALTER TABLE elsewhere.e ENABLE ROW LEVEL SECURITY");
    Sql("CREATE OPERATOR elsewhere.@@@ (LEFTARG = integer, RIGHTARG = integer, FUNCTION = seen2)");
    // The operator is written with its schema because elsewhere is not on the search path. The
    // refusal names it without the schema, as @@@.
    Sql("CREATE POLICY everyone ON elsewhere.e USING (a OPERATOR(elsewhere.@@@) 1)");
    Sql("CREATE VIEW elsewhere.ev WITH (security_invoker = true) AS SELECT a FROM elsewhere.e");
    Sql("CREATE VIEW evv WITH (security_invoker = true) AS SELECT a FROM elsewhere.ev");
    // The name fills the 63 bytes, and the text below adds _more to it, so the view is found only
    // if the name is cut before its definition is looked up.
    const std::string longView = "lv_" + std::string(60, 'x'); // 63 bytes
    Sql("CREATE VIEW " + longView + " WITH (security_invoker = true) AS SELECT a FROM p");
    Sql("CREATE MATERIALIZED VIEW pm AS SELECT a FROM p");
    // Roles belong to the whole server and not to one database, so the process id keeps test
    // programs that run at the same time from sharing one.
    const std::string reader = "reader" + std::to_string(getpid());
    Sql("DROP ROLE IF EXISTS " + reader);
    Sql("CREATE ROLE " + reader + " LOGIN");
    struct DropRole {
        std::function<void()> drop;
        // Runs when the test function is left, also after a failed assertion, so the role does not
        // stay on the server. DROP OWNED BY has to come first, because a role that still holds
        // grants cannot be dropped.
        ~DropRole() { drop(); }
    } dropRole{[&] {
        testsupport::OdbcTestEnv::Run(dsn, "DROP OWNED BY " + reader);
        testsupport::OdbcTestEnv::Run(dsn, "DROP ROLE IF EXISTS " + reader);
    }};
    // The reader gets the tables as well as the views, since a security_invoker view checks the
    // asking user's rights on the tables beneath it. The schema needs its own USAGE grant below.
    Sql("GRANT SELECT ON p, o, g, q, h, pv, pvv, ov, qv, bv, evv, " + longView + ", pm TO " + reader);
    Sql("GRANT USAGE ON SCHEMA elsewhere TO " + reader);
    Sql("GRANT SELECT ON elsewhere.e, elsewhere.ev TO " + reader);
    before = Snapshot();
    using R = db_list::Reached;
    const std::pair<std::string, R> refused[] = {
        {"select a from pv", {R::kPolicy, "p", "seen"}},
        {"select a from pvv", {R::kPolicy, "p", "seen"}},
        {"select a from ov", {R::kPolicy, "o", "@@", R::kOperator}},
        {"select a from g", {R::kPolicy, "p", "seen"}},
        {"select a from bv", {R::kPolicy, "p", "seen"}},
        {"select a from evv", {R::kPolicy, "e", "@@@", R::kOperator}},
        {"select a from " + longView + "_more", {R::kPolicy, "p", "seen"}},
    };
    for (const auto& [text, reached] : refused) {
        ui.Clear();
        // The reader is passed as the user here, because row security does not normally bind the
        // owner of a table. The page always asks with the linkage's data, so the test calls Run
        // itself.
        EXPECT_EQ(query.Run(dsn, reader, "", {text, false, linkage.GetDbType()}), 0) << text;
        ASSERT_GE(ui.MessageCount(), 1u) << text;
        EXPECT_EQ(ui.Messages()[0].text, DBListPageModel::RefusedText(reached)) << text;
        EXPECT_EQ(ui.Messages()[0].caption, "Warning") << text;
        ExpectNothingChanged(text);
    }
    // Policies of the catalog's own functions and operators, behind a view and another policy.
    for (const char* text : {"select a from qv", "select a from h", "select a from pm"}) {
        ui.Clear();
        ASSERT_EQ(query.Run(dsn, reader, "", {text, false, linkage.GetDbType()}), 1)
            << text << ": " << (ui.MessageCount() ? ui.Messages()[0].text : "");
        EXPECT_EQ(query.CellText(0, 0), "1") << text;
        ExpectNothingChanged(text);
    }
}

// A table or view picked by name is asked about as SELECT * FROM it: the cut's cast of a column
// to text runs a user's cast of an enum or a row type, a policy runs for each row read. A
// policy's calls of the catalog's functions are held to the rule a typed text is held to.
TEST_P(BrowserReadsOnly, APickedTableAndAPolicyAreHeldToTheRuleOfATypedText)
{
    if (!IsPostgres())
        GTEST_SKIP() << "only PostgreSQL resolves casts and policies a user made";
    // The quotes around x are doubled because the whole body is itself a literal in single quotes.
    const std::string grab = "LANGUAGE plpgsql AS 'BEGIN PERFORM pg_advisory_lock(7); RETURN ''x''; END'";
    Sql("CREATE TYPE mood AS ENUM ('calm')");
    Sql("CREATE FUNCTION mood_text(mood) RETURNS text " + grab);
    // The browser cuts long values by first casting a column to text. For an enum column this cast
    // would then call mood_text, though the user did no more than pick the table.
    Sql("CREATE CAST (mood AS text) WITH FUNCTION mood_text(mood)");
    Sql("CREATE TABLE m (a integer, e mood)");
    Sql("INSERT INTO m VALUES (1, 'calm')");
    Sql("CREATE TYPE pair AS (v integer)");
    Sql("CREATE FUNCTION pair_text(pair) RETURNS text " + grab);
    // The same for a column of a row type, whose cast to text is also one that a user can make.
    Sql("CREATE CAST (pair AS text) WITH FUNCTION pair_text(pair)");
    Sql("CREATE TABLE r (a integer, p pair)");
    Sql("INSERT INTO r VALUES (1, ROW(2))");
    Sql("CREATE FUNCTION seen(integer) RETURNS boolean LANGUAGE plpgsql AS "
        "'BEGIN PERFORM pg_advisory_lock(7); RETURN true; END'");
    // seen is a user's function. The other two policies call functions of the catalog, which a
    // typed text may not call either: one would end the logging session, the other runs a query
    // given as text. The "OR true" keeps the policy valid as a condition that lets the rows
    // through.
    const std::pair<const char*, std::string> policies[] = {
        {"p", "seen(a)"},
        {"k", "pg_terminate_backend(" + loggingSession + ") OR true"},
        {"x", "query_to_xml('SELECT 1', true, true, '') IS NOT NULL"},
    };
    for (const auto& [table, policy] : policies) {
        Sql(std::string("CREATE TABLE ") + table + " (a integer)");
        Sql(std::string("INSERT INTO ") + table + " VALUES (1)");
        Sql(std::string("ALTER TABLE ") + table + " ENABLE ROW LEVEL SECURITY");
        Sql(std::string("CREATE POLICY everyone ON ") + table + " USING (" + policy + ")");
    }
    Sql("CREATE VIEW pv WITH (security_invoker = true) AS SELECT a FROM p");
    before = Snapshot();
    using R = db_list::Reached;
    const std::pair<std::string, R> refused[] = {
        {"m", {R::kCast, "m", "mood_text"}},
        {"r", {R::kCast, "r", "pair_text"}},
        {"p", {R::kPolicy, "p", "seen"}},
        {"pv", {R::kPolicy, "p", "seen"}},
        {"k", {R::kPolicy, "k", "pg_terminate_backend"}},
        {"x", {R::kPolicy, "x", "query_to_xml"}},
    };
    for (const auto& [table, reached] : refused) {
        // Each table is asked for twice, picked by name and typed as SELECT * FROM it. Both have
        // to end in the same refusal, so that picking from the list is no way around the rule.
        for (const DBListSource& source :
             {DBListSource{table, true, linkage.GetDbType()}, DBListSource{"select * from " + table, false, linkage.GetDbType()}}) {
            ui.Clear();
            EXPECT_EQ(query.Run(dsn, "", "", source), 0) << source.text;
            ASSERT_GE(ui.MessageCount(), 1u) << source.text;
            EXPECT_EQ(ui.Messages()[0].text, DBListPageModel::RefusedText(reached)) << source.text;
            EXPECT_EQ(ui.Messages()[0].caption, "Warning") << source.text;
            ExpectNothingChanged(source.text);
        }
    }
}

// The browser's catalog questions call the catalog's operators by their schema, whatever
// operators a user put on the path beside or before them, so a user's operator cannot hide what
// they look for: an operator that finds no name, one that finds no column of a row type.
TEST_P(BrowserReadsOnly, TheCatalogQuestionCallsOnlyTheCatalogsOperators)
{
    if (!IsPostgres())
        GTEST_SKIP() << "only PostgreSQL finds operators on a search path";
    const std::string grab = "LANGUAGE plpgsql AS 'BEGIN PERFORM pg_advisory_lock(7); RETURN ''x''; END'";
    Sql("CREATE TYPE mood AS ENUM ('calm')");
    Sql("CREATE FUNCTION mood_text(mood) RETURNS text " + grab);
    Sql("CREATE CAST (mood AS text) WITH FUNCTION mood_text(mood)");
    Sql("CREATE TABLE m (a integer, e mood)");
    Sql("INSERT INTO m VALUES (1, 'calm')");
    // This operator finds no two names equal. A catalog question that compared names with a plain
    // = would pick it up from the search path, find neither table nor cast, and let the table
    // through.
    Sql("CREATE FUNCTION never(name, name) RETURNS boolean LANGUAGE sql AS 'SELECT false'");
    Sql("CREATE OPERATOR public.= (LEFTARG = name, RIGHTARG = name, FUNCTION = never)");
    Sql("CREATE FUNCTION never2(oid, integer) RETURNS boolean LANGUAGE sql AS 'SELECT false'");
    // This one is for a question that skips empty references by comparing an oid with 0. Its
    // argument types fit such a comparison exactly, so PostgreSQL would prefer it to the
    // catalog's.
    Sql("CREATE OPERATOR public.<> (LEFTARG = oid, RIGHTARG = integer, FUNCTION = never2)");
    // PostgreSQL searches pg_catalog first unless the path names it, so naming it after public
    // puts the user's operators in front. The setting holds for sessions that begin later, which
    // includes the browser's. The database's name is fetched because the statement takes a name
    // there and no expression.
    Sql("ALTER ROLE CURRENT_USER IN DATABASE \"" + dbtest::QueryRows(connection, "SELECT current_database()").at(0).at(0) +
        "\" SET search_path = public, pg_catalog");
    before = Snapshot();
    using R = db_list::Reached;
    for (const DBListSource& source :
         {DBListSource{"m", true, linkage.GetDbType()}, DBListSource{"select * from m", false, linkage.GetDbType()}}) {
        ui.Clear();
        EXPECT_EQ(query.Run(dsn, "", "", source), 0) << source.text;
        ASSERT_GE(ui.MessageCount(), 1u) << source.text;
        // The refusal must be the same as without the two operators: the cast is still found and
        // named.
        EXPECT_EQ(ui.Messages()[0].text, DBListPageModel::RefusedText(R{R::kCast, "m", "mood_text"})) << source.text;
        ExpectNothingChanged(source.text);
    }
}

// The browser's own cut of long values calls the catalog's function, not one of a user's of the
// same name whose arguments fit closer, for a typed statement and a table picked by name alike.
TEST_P(BrowserReadsOnly, TheBrowsersOwnCutCallsTheEnginesFunction)
{
    // Column b is a varchar, so this substr fits it exactly, while the catalog's takes a text. A
    // call without its schema would pick this one, and the grid would show its fixed text instead
    // of the rows. SQLite gets no such function and runs the same checks plainly.
    if (IsPostgres())
        Sql("CREATE FUNCTION public.substr(character varying, integer, integer) RETURNS text LANGUAGE sql AS "
            "'SELECT ''made by a user''::text'");
    else if (IsMariaDb())
        Sql("CREATE FUNCTION `left`(x VARCHAR(20), n INT) RETURNS VARCHAR(20) RETURN 'made by a user'");
    before = Snapshot();
    DBListPageModel page;
    page.LoadFromLinkage(linkage);
    const std::vector<std::vector<std::string>> rows{{"1", "one"}, {"2", "two"}};
    // Both ways of asking are tested, because the browser builds the statement it sends
    // differently for a typed text and for a picked table.
    for (const DBListSource& source : {DBListSource{"select a, b from t order by a", false, linkage.GetDbType()},
                                       DBListSource{"t", true, linkage.GetDbType()}}) {
        ui.Clear();
        ASSERT_EQ(query.Run(dsn, "", "", source), 1) << source.text << ": " << (ui.MessageCount() ? ui.Messages()[0].text : "");
        ASSERT_EQ(query.GetColumnCount(), 2) << source.text;
        std::vector<std::vector<std::string>> shown;
        for (int r = 0; r < query.GetRowCount(); ++r)
            shown.push_back({query.CellText(r, 0), query.CellText(r, 1)});
        // A table picked by name comes in no promised order, so the rows are sorted before they
        // are compared.
        std::sort(shown.begin(), shown.end());
        EXPECT_EQ(shown, rows) << source.text;
        // The sent statement has to differ from the typed one. If the browser had added no cut of
        // its own, the right rows above would say nothing about which function it calls.
        EXPECT_NE(query.SentText(), source.text) << "the browser cuts long values in the engine";
        ExpectNothingChanged(source.text);
    }
}

} // namespace
