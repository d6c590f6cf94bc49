// The bounds on SQLite sessions, on the engine the SQLite driver loads into this process: they hold
// on the session the scope's thread opened and on it alone, and what other sessions of the process
// hold in the engine's heap (a logging linkage's, an HMI query's, on their own threads) neither
// ends the bounded session's statements nor leaves them room.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <thread>

#include "linkages/database/sqlite_session_bounds.h"

namespace {

constexpr int kMaxBytes = 8 << 20;
constexpr int64_t kMaxGrowth = 12 << 20;

sqlite3* OpenMemory()
{
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    return db;
}

// The code `sql`'s first step ends with, and its first value as text.
int Step(sqlite3* db, const std::string& sql, std::string* value = nullptr)
{
    sqlite3_stmt* statement = nullptr;
    int code = sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr);
    if (code != SQLITE_OK)
        return code;
    code = sqlite3_step(statement);
    if (code == SQLITE_ROW && value)
        *value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    sqlite3_finalize(statement);
    return code;
}

// A text doubled `steps` times: 2^steps bytes at the end, and the steps before it held beside.
std::string Doubling(int steps)
{
    return "WITH RECURSIVE r(n, s) AS (SELECT 1, 'x' UNION ALL SELECT n + 1, s || s FROM r WHERE n < " +
           std::to_string(steps) + ") SELECT max(length(s)) FROM r";
}

// A session another thread holds open, with a statement stepped onto a value of `bytes` bytes
// that stays in the engine's heap until Release().
class OtherSession {
public:
    void Hold(int bytes)
    {
        std::thread([&] {
            db = OpenMemory();
            ASSERT_EQ(sqlite3_prepare_v2(db, ("SELECT randomblob(" + std::to_string(bytes) + ")").c_str(), -1,
                                         &held, nullptr),
                      SQLITE_OK);
            ASSERT_EQ(sqlite3_step(held), SQLITE_ROW);
        }).join();
    }
    void Release()
    {
        std::thread([&] {
            sqlite3_finalize(held);
            sqlite3_close(db);
        }).join();
        held = nullptr;
        db = nullptr;
    }
    ~OtherSession()
    {
        if (db)
            Release();
    }
    sqlite3* db = nullptr;
    sqlite3_stmt* held = nullptr;
};

// A session another thread opens while the scope is open on this one has no bounds: its
// statements build what they build, and none is ended.
TEST(SqliteSessionBounds, OnlyTheSessionTheScopesThreadOpensIsBounded)
{
    sqlite3* bounded = nullptr;
    sqlite3* other = nullptr;
    {
        const SqliteSessionBounds bounds(kMaxBytes, kMaxGrowth);
        bounded = OpenMemory();
        std::thread([&] { other = OpenMemory(); }).join();
    }
    sqlite3* after = OpenMemory();
    EXPECT_EQ(sqlite3_limit(bounded, SQLITE_LIMIT_LENGTH, -1), kMaxBytes);
    for (sqlite3* free : {other, after}) {
        EXPECT_GT(sqlite3_limit(free, SQLITE_LIMIT_LENGTH, -1), kMaxBytes);
        std::string length;
        std::thread([&] { EXPECT_EQ(Step(free, Doubling(25), &length), SQLITE_ROW) << sqlite3_errmsg(free); }).join();
        EXPECT_EQ(length, "16777216");
    }
    EXPECT_EQ(Step(bounded, Doubling(22)), SQLITE_NOMEM);
    EXPECT_EQ(Step(bounded, Doubling(22)), SQLITE_NOMEM) << "ended again, not only once";
    for (sqlite3* db : {bounded, other, after})
        sqlite3_close(db);
}

// The bounded session's statements grow the heap by what they build themselves: what another
// session takes after the bounded one was opened (or frees) changes neither what it may run nor
// where it is ended.
TEST(SqliteSessionBounds, WhatOtherSessionsHoldIsNotTheBoundedSessions)
{
    const std::string small =
        "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 1000) SELECT count(*) FROM c";
    OtherSession before;
    before.Hold(16 << 20);
    sqlite3* bounded = nullptr;
    {
        const SqliteSessionBounds bounds(kMaxBytes, kMaxGrowth);
        bounded = OpenMemory();
    }
    // Taken after the open.
    OtherSession taken;
    taken.Hold(16 << 20);
    std::string value;
    EXPECT_EQ(Step(bounded, small, &value), SQLITE_ROW) << sqlite3_errmsg(bounded);
    EXPECT_EQ(value, "1000");
    EXPECT_EQ(Step(bounded, Doubling(21), &value), SQLITE_ROW) << sqlite3_errmsg(bounded);
    EXPECT_EQ(value, "1048576");
    // Freed after the open: the room is not the session's.
    taken.Release();
    before.Release();
    EXPECT_EQ(Step(bounded, Doubling(22)), SQLITE_NOMEM);
    EXPECT_EQ(Step(bounded, small, &value), SQLITE_ROW) << sqlite3_errmsg(bounded);
    sqlite3_close(bounded);
}

// A row of many long values is built within one step: its allocations are refused at the mark,
// so the heap never grows past it, and that statement alone fails; the session runs the next one,
// and once it is closed, its thread's sessions build such rows again.
TEST(SqliteSessionBounds, NoAllocationTakesTheSessionPastItsMark)
{
    std::string wide = "SELECT randomblob(2000000)";
    for (int c = 1; c < 20; ++c)
        wide += ", randomblob(2000000)";
    sqlite3* bounded = nullptr;
    {
        const SqliteSessionBounds bounds(kMaxBytes, kMaxGrowth);
        bounded = OpenMemory();
    }
    sqlite3_int64 before = 0, used = 0, peak = 0;
    ASSERT_EQ(sqlite3_status64(SQLITE_STATUS_MEMORY_USED, &before, &peak, 1), SQLITE_OK);
    EXPECT_EQ(Step(bounded, wide), SQLITE_NOMEM);
    ASSERT_EQ(sqlite3_status64(SQLITE_STATUS_MEMORY_USED, &used, &peak, 0), SQLITE_OK);
    EXPECT_LT(peak - before, kMaxGrowth) << "the heap grew past the mark";
    std::string value;
    EXPECT_EQ(Step(bounded, "SELECT length(randomblob(2000000))", &value), SQLITE_ROW) << sqlite3_errmsg(bounded);
    EXPECT_EQ(value, "2000000");
    sqlite3_close(bounded);
    sqlite3* free = OpenMemory();
    EXPECT_EQ(Step(free, wide), SQLITE_ROW) << sqlite3_errmsg(free);
    sqlite3_close(free);
}

} // namespace
