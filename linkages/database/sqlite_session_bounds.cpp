#include "linkages/database/sqlite_session_bounds.h"

#include <sqlite3.h>

#include <mutex>

namespace {

// The bound of the scope open on this thread (0: none). A driver opens its session on the thread
// that connects, inside the connect call.
thread_local int t_maxBytes = 0;

// Called by the engine for every session any code of the process opens.
int BoundSession(sqlite3* db, const char** /*error*/, const void* /*api*/)
{
    if (t_maxBytes > 0)
        sqlite3_limit(db, SQLITE_LIMIT_LENGTH, t_maxBytes);
    return SQLITE_OK;
}

} // namespace

SqliteSessionBounds::SqliteSessionBounds(int maxBytes)
{
    static std::once_flag registered;
    std::call_once(registered, [] {
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(reinterpret_cast<void*>(&BoundSession)));
    });
    t_maxBytes = maxBytes;
}

SqliteSessionBounds::~SqliteSessionBounds()
{
    t_maxBytes = 0;
}
