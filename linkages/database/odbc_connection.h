// OdbcConnection: one unixODBC environment and connection, shared by a database object and the
// recordsets opened on it, with the time-outs of its calls; and the diagnostics the layer turns
// into its error texts.
#pragma once
#include <sql.h>
#include <sqlext.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "linkages/database/ado_exception.h"
#include "platform/call_watchdog.h"

// Seconds a log-in and one statement may take unless the owner sets others (0: no bound).
inline constexpr int kOdbcLoginTimeout = 15;
inline constexpr int kOdbcQueryTimeout = 30;
// How long a watched call may outlast its time-out before the watchdog ends it: a driver that
// keeps the time-out itself answers first and leaves the connection usable.
inline constexpr int kOdbcWatchGraceMs = 2000;

// What the driver manager and the driver said about a failed call.
struct OdbcDiagnostic {
    uint32_t code = 0;       // the layer's error code (kAdoError...)
    std::string state;       // SQLSTATE of the first record, "" when none
    std::string description; // every record's message, one per line
    std::vector<AdoDiagnosticCode> records; // every record's codes
};

// The records of a handle after a failed call; `code` when the handle has none to give.
OdbcDiagnostic ReadDiagnostic(SQLSMALLINT handleType, SQLHANDLE handle, uint32_t code);

// The text of one of the layer's own error codes, for errors no driver described.
std::string DescribeCode(uint32_t code);

// "<head> Error\n\tCode = %08lx\n\tCode meaning = %s\n\tSource = %s\n\tDescription = %s\n".
std::string FormatErrorText(std::string_view head, const OdbcDiagnostic& diagnostic);

inline bool OdbcSucceeded(SQLRETURN result)
{
    return result == SQL_SUCCESS || result == SQL_SUCCESS_WITH_INFO;
}

class OdbcConnection {
public:
    OdbcConnection() = default;
    ~OdbcConnection();
    OdbcConnection(const OdbcConnection&) = delete;
    OdbcConnection& operator=(const OdbcConnection&) = delete;

    // Allocates the environment and the connection handle when missing. False when out of memory.
    bool Allocate();
    SQLHENV Environment() const { return m_env; }
    SQLHDBC Handle() const { return m_dbc; }
    bool IsConnected() const { return m_connected; }
    void SetConnected(bool connected)
    {
        m_connected = connected;
        // A log-in that went through is no time-out for the calls after it.
        if (connected)
            m_watchLasted = {};
    }
    // Ends the session (statements first); the handles stay for the next connect.
    void Disconnect();

    // A statement handle kept for statements that return no rows, one per `slot` (so that each
    // of a few statements keeps its preparation); nullptr when none can be had.
    SQLHSTMT ExecuteStatement(size_t slot = 0);
    // A text item of SQLGetInfo; "" when the driver has none.
    std::string GetInfoText(SQLUSMALLINT item) const;

    // The time-outs, in seconds (0: no bound). The driver is asked to keep them: the log-in
    // time-out before each connect, the query time-out on every statement. Some drivers do not
    // bound a wait for a server that stops answering while the connection stays up (psqlODBC
    // waits for the answer for ever; its query time-out is a server setting, which a silent
    // server never applies), so every call that waits on the server is also watched, and one
    // that outlasts its time-out by kOdbcWatchGraceMs has its connection's socket shut down:
    // the call then fails on its own thread and the connection is lost.
    void SetLoginTimeout(int seconds) { m_loginTimeout = seconds; }
    int LoginTimeout() const { return m_loginTimeout; }
    void SetQueryTimeout(int seconds) { m_queryTimeout = seconds; }
    int QueryTimeout() const { return m_queryTimeout; }
    // From any thread: the call under way and every later one end as if their time-out had
    // passed (on), or keep their time-outs again (off).
    void CutShortCalls(bool on) { m_watchdog.CutShort(on); }
    // The statement handle a call is executing, for CancelRunning; cleared (null) before the
    // handle's rows are read or the handle is freed.
    void SetRunning(SQLHSTMT statement);
    // From any thread: asks the driver to stop the statement being executed (SQLCancel), which
    // then fails on its own thread. False when no statement is being executed. A result's rows
    // are never cancelled under a read: drivers free what the reading call still reads.
    bool CancelRunning();
    // Whether a call is reading a result's rows (a reader that stops between values by itself).
    void SetReading(bool reading) { m_reading = reading; }
    bool IsReading() const { return m_reading; }
    // Puts the log-in and connection time-outs on the connection handle (before a connect).
    void ApplyConnectTimeouts();
    // Puts the query time-out on a statement handle.
    void ApplyQueryTimeout(SQLHSTMT statement) const;

    enum class WaitKind { kLogin, kQuery };
    // Watches the calling thread's driver calls for the scope's life, bounded by the time-out
    // of its kind. In builds with assertions a watch on the window's thread aborts, naming its
    // kind: a call that waits on a server must never freeze the window.
    class Watch {
    public:
        Watch(OdbcConnection& connection, WaitKind kind);
        ~Watch();
        Watch(const Watch&) = delete;
        Watch& operator=(const Watch&) = delete;

    private:
        OdbcConnection& m_connection;
        bool m_watching = false;
        std::chrono::steady_clock::time_point m_start;
    };
    // The records of a handle after a failed call, made in a watch or just after one; when the
    // watch ran out, or a log-in failed only once its time-out had passed (a driver that keeps
    // that time-out itself reports it with the code of any failed connect), a time-out record
    // ("HYT00") leads, since the driver's own records then tell only of the lost connection.
    OdbcDiagnostic Diagnose(SQLSMALLINT handleType, SQLHANDLE handle, uint32_t code);
    // The same for records read already (by a call that read its own).
    void NoteTimeout(OdbcDiagnostic& diagnostic);
    // Scopes on the calling thread in which watches on the window's thread are let through.
    static void AllowOnWindowThread(bool on);

private:
    SQLHENV m_env = SQL_NULL_HENV;
    SQLHDBC m_dbc = SQL_NULL_HDBC;
    std::vector<SQLHSTMT> m_executes;
    bool m_connected = false;
    int m_loginTimeout = kOdbcLoginTimeout;
    int m_queryTimeout = kOdbcQueryTimeout;
    WaitKind m_watchKind = WaitKind::kQuery; // of the last watch
    bool m_watched = false;                   // whether the last watch ran (a time-out was set)
    std::chrono::milliseconds m_watchLasted{0}; // how long the last watched call took
    platform::CallWatchdog m_watchdog;
    std::mutex m_runningLock; // the running handle is not freed while it is being cancelled
    SQLHSTMT m_running = SQL_NULL_HSTMT;
    std::atomic<bool> m_reading{false};
};
