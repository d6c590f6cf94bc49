// Bounds on the SQLite sessions a thread opens while a scope lasts. The SQLite driver runs the
// engine inside this process, so what a statement builds is this program's memory; the engine's
// own heap limits count every connection of the process (the logging linkages' too) and fail
// their allocations alike, so the bounds are set on the one session instead: no text, blob or row
// it builds may pass `maxBytes`, and a statement that would make one ends with SQLite's "string or
// blob too big" (code 18); and a statement of the session under which the engine's heap grows
// past `maxHeapGrowth` over what it was when the session was opened is ended between two of its
// steps (SQLite's "interrupted", code 9, which a cancel gives too). The growth counted is what
// the engine's work on the opening thread (where the session's statements run) took, so what the
// process's other sessions take or free on their threads meanwhile is not the session's.
#pragma once

#include <cstdint>

class SqliteSessionBounds {
public:
    // The SQLite error code of a statement that passed the length bound.
    static constexpr int kTooBigCode = 18;
    // The SQLite error code of a statement ended at the heap bound, or cancelled.
    static constexpr int kInterruptedCode = 9;

    SqliteSessionBounds(int maxBytes, int64_t maxHeapGrowth);
    ~SqliteSessionBounds();
    SqliteSessionBounds(const SqliteSessionBounds&) = delete;
    SqliteSessionBounds& operator=(const SqliteSessionBounds&) = delete;
};
