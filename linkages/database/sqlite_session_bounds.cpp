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

// The heap mark a session may not pass travels as the handler's argument itself, so it needs no
// object that would have to outlive the session.
int PastHeapMark(void* mark)
{
    return sqlite3_memory_used() > static_cast<sqlite3_int64>(reinterpret_cast<intptr_t>(mark)) ? 1 : 0;
}

// Called by the engine for every session any code of the process opens.
int BoundSession(sqlite3* db, const char** /*error*/, const void* /*api*/)
{
    if (t_maxBytes > 0)
        sqlite3_limit(db, SQLITE_LIMIT_LENGTH, t_maxBytes);
    if (t_maxHeapGrowth > 0) {
        const sqlite3_int64 mark = sqlite3_memory_used() + t_maxHeapGrowth;
        sqlite3_progress_handler(db, kStepsBetweenLooks, &PastHeapMark, reinterpret_cast<void*>(static_cast<intptr_t>(mark)));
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
