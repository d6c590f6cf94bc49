#include "linkages/database/sqlite_session_bounds.h"

#include <sqlite3.h>

#include <mutex>

namespace {

// The bounds of the scope open on this thread (0: none). A driver opens its session on the
// thread that connects, inside the connect call.
thread_local int t_maxBytes = 0;
thread_local int64_t t_maxHeapGrowth = 0;

// Steps of a statement between two looks at the heap: a step makes at most one value, which the
// length bound bounds.
constexpr int kStepsBetweenLooks = 4;

// The engine's heap as the sessions of this thread grew it: what the engine's allocations made on
// this thread hold, less what was freed on it. The process's total would count what the other
// sessions (the logging linkages', on their threads) take and free while a bounded statement runs,
// ending it for their rows or giving it their room.
thread_local int64_t t_heapBytes = 0;
sqlite3_mem_methods g_engineMemory{};

// The heap mark of the bounded session this thread opened, while it is open (0: none). An
// allocation of this thread that would pass it is refused: the engine then fails the statement
// that asked (SQLite's "out of memory"), and only it, before a value or a row is built past the
// mark. Looking between steps alone, a row of many long values is built whole first.
thread_local int64_t t_heapMark = 0;
thread_local const sqlite3* t_markedSession = nullptr;

bool PastMark(int64_t growth)
{
    return t_heapMark > 0 && growth > 0 && t_heapBytes + growth > t_heapMark;
}

void* CountedMalloc(int bytes)
{
    if (PastMark(g_engineMemory.xRoundup(bytes)))
        return nullptr;
    void* p = g_engineMemory.xMalloc(bytes);
    if (p)
        t_heapBytes += g_engineMemory.xSize(p);
    return p;
}

void CountedFree(void* p)
{
    t_heapBytes -= g_engineMemory.xSize(p);
    g_engineMemory.xFree(p);
}

void* CountedRealloc(void* p, int bytes)
{
    const int held = g_engineMemory.xSize(p);
    if (PastMark(static_cast<int64_t>(g_engineMemory.xRoundup(bytes)) - held))
        return nullptr;
    void* grown = g_engineMemory.xRealloc(p, bytes);
    if (grown)
        t_heapBytes += g_engineMemory.xSize(grown) - held;
    return grown;
}

int EngineSize(void* p) { return g_engineMemory.xSize(p); }
int EngineRoundup(int bytes) { return g_engineMemory.xRoundup(bytes); }
int EngineInit(void* data) { return g_engineMemory.xInit(data); }
void EngineShutdown(void* data) { g_engineMemory.xShutdown(data); }

// The engine's allocator is wrapped before the engine's first use in the process, which it
// allows only then; were it used already, the process's total is what is counted.
const bool g_countedByThread = [] {
    if (sqlite3_config(SQLITE_CONFIG_GETMALLOC, &g_engineMemory) != SQLITE_OK)
        return false;
    sqlite3_mem_methods counted{&CountedMalloc, &CountedFree,   &CountedRealloc,   &EngineSize,
                                &EngineRoundup, &EngineInit,    &EngineShutdown,   g_engineMemory.pAppData};
    return sqlite3_config(SQLITE_CONFIG_MALLOC, &counted) == SQLITE_OK;
}();

int64_t HeapHeld()
{
    return g_countedByThread ? t_heapBytes : static_cast<int64_t>(sqlite3_memory_used());
}

// The heap mark a session may not pass travels as the handler's argument itself, so it needs no
// object that would have to outlive the session.
int PastHeapMark(void* mark)
{
    return HeapHeld() > static_cast<int64_t>(reinterpret_cast<intptr_t>(mark)) ? 1 : 0;
}

// Ends the thread's mark with the session that set it: called as the session closes.
void EndMark(void* session)
{
    if (t_markedSession == session) {
        t_heapMark = 0;
        t_markedSession = nullptr;
    }
}

// Nothing: the function exists for its destructor, which the session's close calls.
void NoResult(sqlite3_context* context, int /*count*/, sqlite3_value** /*values*/)
{
    sqlite3_result_null(context);
}

// Called by the engine for every session any code of the process opens.
int BoundSession(sqlite3* db, const char** /*error*/, const void* /*api*/)
{
    if (t_maxBytes > 0)
        sqlite3_limit(db, SQLITE_LIMIT_LENGTH, t_maxBytes);
    if (t_maxHeapGrowth > 0) {
        // The pages the session keeps cached count in its growth: a few are enough for a read,
        // and the default 2 MB would leave a wide result's statement too little of the rest.
        sqlite3_exec(db, "PRAGMA cache_size = -256", nullptr, nullptr, nullptr);
        const int64_t mark = HeapHeld() + t_maxHeapGrowth;
        sqlite3_progress_handler(db, kStepsBetweenLooks, &PastHeapMark, reinterpret_cast<void*>(static_cast<intptr_t>(mark)));
        if (g_countedByThread &&
            sqlite3_create_function_v2(db, "telvium_session_mark", 0, SQLITE_UTF8 | SQLITE_DIRECTONLY, db, &NoResult,
                                       nullptr, nullptr, &EndMark) == SQLITE_OK) {
            t_heapMark = mark;
            t_markedSession = db;
        }
    }
    return SQLITE_OK;
}

} // namespace

SqliteSessionBounds::SqliteSessionBounds(int maxBytes, int64_t maxHeapGrowth)
{
    static std::once_flag registered;
    std::call_once(registered, [] {
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(reinterpret_cast<void*>(&BoundSession)));
    });
    t_maxBytes = maxBytes;
    t_maxHeapGrowth = maxHeapGrowth;
}

SqliteSessionBounds::~SqliteSessionBounds()
{
    t_maxBytes = 0;
    t_maxHeapGrowth = 0;
}
