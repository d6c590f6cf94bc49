// Bounds on the SQLite sessions a thread opens while a scope lasts. The SQLite driver runs the
// engine inside this process, so what a statement builds is this program's memory; the engine's
// own heap limits count every connection of the process (the logging linkages' too) and fail
// their allocations alike, so the bounds are set on the one session instead: no text, blob or row
// it builds may pass `maxBytes`, and a statement that would make one ends with SQLite's "string or
// blob too big" (code 18); and no allocation the engine makes on the opening thread (where the
// session's statements run) while the session is open may grow its heap past `maxHeapGrowth` over
// what it was when the session was opened: the statement that asked fails there, alone, with
// SQLite's "out of memory" (code 7). The growth counted is what the engine's work on that thread
// took, so what the process's other sessions take or free on their threads meanwhile is not the
// session's. (Where the engine's allocator could not be wrapped, the process's heap is looked at
// between two steps instead, and a statement past the mark is interrupted, code 9.)
#pragma once

#include <cstdint>

class SqliteSessionBounds {
public:
    // The SQLite error code of a statement that passed the length bound.
    static constexpr int kTooBigCode = 18;
    // The SQLite error code of a statement ended at the heap bound.
    static constexpr int kOutOfMemoryCode = 7;
    // The SQLite error code of a statement cancelled, or ended at the heap bound between steps.
    static constexpr int kInterruptedCode = 9;

    SqliteSessionBounds(int maxBytes, int64_t maxHeapGrowth);
    ~SqliteSessionBounds();
    SqliteSessionBounds(const SqliteSessionBounds&) = delete;
    SqliteSessionBounds& operator=(const SqliteSessionBounds&) = delete;
};
