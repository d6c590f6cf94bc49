// Bounds on the SQLite sessions a thread opens while a scope lasts. The SQLite driver runs the
// engine inside this process, so what a statement builds is this program's memory; the engine's
// own heap limits count every connection of the process (the logging linkages' too), so the
// bound is set on the one session instead: no text, blob or row it builds may pass `maxBytes`,
// and a statement that would make one ends with SQLite's "string or blob too big" (code 18).
#pragma once

class SqliteSessionBounds {
public:
    // The SQLite error code of a statement that passed the bound.
    static constexpr int kTooBigCode = 18;

    explicit SqliteSessionBounds(int maxBytes);
    ~SqliteSessionBounds();
    SqliteSessionBounds(const SqliteSessionBounds&) = delete;
    SqliteSessionBounds& operator=(const SqliteSessionBounds&) = delete;
};
