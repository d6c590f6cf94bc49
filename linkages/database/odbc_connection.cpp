/*
 * Keeps one ODBC session's calls within their time-outs and turns their failures into error texts.
 * A caller allocates the handles, puts the connect time-outs on them, connects and reports this
 * through SetConnected; until then no statement handle is given out. A Watch around a waiting call
 * arms the watchdog and records the kind and length of the wait. Diagnose then reads the driver's
 * records and uses what the Watch recorded to tell a time-out from another failure. CancelRunning
 * may come from another thread, so the running handle is kept under a lock.
 */
#include "linkages/database/odbc_connection.h"

#include <cstdio>
#include <cstdlib>

#include "linkages/database/ado_exception.h"
#include "platform/thread.h"

namespace {
// A count rather than a flag, so that scopes may nest; being thread-local, an allowance made on
// one thread lets nothing through on another.
thread_local int t_windowThreadAllowed = 0;
}

void OdbcConnection::AllowOnWindowThread(bool on)
{
    t_windowThreadAllowed += on ? 1 : -1;
}

OdbcDiagnostic ReadDiagnostic(SQLSMALLINT handleType, SQLHANDLE handle, uint32_t code)
{
    OdbcDiagnostic diagnostic;
    diagnostic.code = code;
    if (handle == SQL_NULL_HANDLE)
        return diagnostic;
    // Records are numbered from 1 and read until the driver manager has no more. A message over
    // 1023 characters is cut but still counts as success, so it is kept and the loop goes on.
    for (SQLSMALLINT record = 1;; ++record) {
        SQLCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLCHAR message[1024] = {};
        SQLSMALLINT length = 0;
        const SQLRETURN result =
            SQLGetDiagRec(handleType, handle, record, state, &native, message, sizeof message, &length);
        if (!OdbcSucceeded(result))
            break;
        if (diagnostic.state.empty())
            diagnostic.state = reinterpret_cast<const char*>(state);
        diagnostic.records.push_back({reinterpret_cast<const char*>(state), static_cast<long>(native)});
        if (!diagnostic.description.empty())
            diagnostic.description += '\n';
        diagnostic.description += reinterpret_cast<const char*>(message);
    }
    return diagnostic;
}

std::string DescribeCode(uint32_t code)
{
    switch (code) {
    case kAdoErrorOutOfMemory: return "Out of memory";
    case kAdoErrorNotImplemented: return "The operation is not supported";
    case kAdoErrorItemNotFound: return "Item cannot be found in the collection corresponding to the requested name or ordinal.";
    case kAdoErrorNoCurrentRecord: return "Either BOF or EOF is True, or the current record has been deleted.";
    case kAdoErrorClosed: return "Operation is not allowed when the object is closed.";
    case kAdoErrorTimeout: return "Query timeout expired";
    default: return "Unspecified error";
    }
}

std::string FormatErrorText(std::string_view head, const OdbcDiagnostic& diagnostic)
{
    const std::string meaning =
        diagnostic.state.empty() ? "Unspecified error" : "SQLSTATE " + diagnostic.state;
    char code[16];
    std::snprintf(code, sizeof code, "%08lx", static_cast<unsigned long>(diagnostic.code));
    std::string text(head);
    text += " Error\n\tCode = ";
    text += code;
    text += "\n\tCode meaning = " + meaning + "\n\tSource = ODBC\n\tDescription = " + diagnostic.description + "\n";
    return text;
}

OdbcConnection::~OdbcConnection()
{
    // The order matters: ODBC refuses to free a connection handle with an open session, or an
    // environment that still has a connection.
    Disconnect();
    if (m_dbc != SQL_NULL_HDBC)
        SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
    if (m_env != SQL_NULL_HENV)
        SQLFreeHandle(SQL_HANDLE_ENV, m_env);
}

bool OdbcConnection::Allocate()
{
    if (m_env == SQL_NULL_HENV) {
        if (!OdbcSucceeded(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_env)))
            return false;
        // The version must be set before a connection handle is allocated, as the driver manager
        // refuses one in an environment without it.
        SQLSetEnvAttr(m_env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    }
    if (m_dbc == SQL_NULL_HDBC && !OdbcSucceeded(SQLAllocHandle(SQL_HANDLE_DBC, m_env, &m_dbc))) {
        m_dbc = SQL_NULL_HDBC;
        return false;
    }
    return true;
}

// Read a failed call's diagnostics before calling this: on an open session the watch here replaces
// the kind and duration that NoteTimeout judges by.
void OdbcConnection::Disconnect()
{
    for (SQLHSTMT handle : m_executes)
        if (handle != SQL_NULL_HSTMT)
            SQLFreeHandle(SQL_HANDLE_STMT, handle);
    // Emptied so that ExecuteStatement allocates anew after the next connect rather than handing
    // out a freed handle.
    m_executes.clear();
    if (m_connected) {
        // Ending a session sends the server a goodbye; it must not wait on a silent one. Stop
        // still ends the run's sessions on the window's thread, once their writers have ended
        // (a writer cut short has lost its connection already), so the goodbye is let through
        // the window-thread check.
        AllowOnWindowThread(true);
        {
            Watch watch(*this, WaitKind::kQuery);
            SQLDisconnect(m_dbc);
        }
        AllowOnWindowThread(false);
    }
    m_connected = false;
}

SQLHSTMT OdbcConnection::ExecuteStatement(size_t slot)
{
    if (!m_connected)
        return SQL_NULL_HSTMT;
    if (slot >= m_executes.size())
        m_executes.resize(slot + 1, SQL_NULL_HSTMT);
    // Taken after the resize, which may move the elements. Slot 2 asked for first makes three
    // entries, of which 0 and 1 stay null until used.
    SQLHSTMT& handle = m_executes[slot];
    if (handle == SQL_NULL_HSTMT && !OdbcSucceeded(SQLAllocHandle(SQL_HANDLE_STMT, m_dbc, &handle)))
        handle = SQL_NULL_HSTMT;
    return handle;
}

void OdbcConnection::SetRunning(SQLHSTMT statement)
{
    std::lock_guard lock(m_runningLock);
    m_running = statement;
}

bool OdbcConnection::CancelRunning()
{
    std::lock_guard lock(m_runningLock);
    if (m_running == SQL_NULL_HSTMT)
        return false;
    // The lock is held through SQLCancel, so SetRunning(null), which must come before the handle
    // is freed, waits until the cancel has returned.
    SQLCancel(m_running);
    return true;
}

void OdbcConnection::ApplyConnectTimeouts()
{
    // A driver that does not know an attribute answers with an error record, which is no
    // reason to refuse the connect.
    SQLSetConnectAttr(m_dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(m_loginTimeout)),
                      0);
    SQLSetConnectAttr(m_dbc, SQL_ATTR_CONNECTION_TIMEOUT,
                      reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(m_queryTimeout)), 0);
}

void OdbcConnection::ApplyQueryTimeout(SQLHSTMT statement) const
{
    SQLSetStmtAttr(statement, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(m_queryTimeout)),
                   0);
}

OdbcConnection::Watch::Watch(OdbcConnection& connection, WaitKind kind)
    : m_connection(connection), m_start(std::chrono::steady_clock::now())
{
#ifndef NDEBUG
    if (t_windowThreadAllowed == 0 && platform::OnWindowThread()) {
        std::fprintf(stderr, "a database %s call on the window's thread\n", kind == WaitKind::kLogin ? "log-in" : "query");
        std::abort();
    }
#endif
    const int seconds = kind == WaitKind::kLogin ? connection.m_loginTimeout : connection.m_queryTimeout;
    connection.m_watchKind = kind;
    // With 30 seconds the watchdog is set to 30 * 1000 + 2000 = 32000 ms; with 0 it is not started
    // and m_watched becomes false.
    if (seconds > 0)
        m_watching = connection.m_watchdog.Begin(static_cast<uint32_t>(seconds) * 1000u + kOdbcWatchGraceMs);
    connection.m_watched = m_watching;
}

OdbcConnection::Watch::~Watch()
{
    m_connection.m_watchLasted =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_start);
    if (m_watching)
        m_connection.m_watchdog.End();
}

OdbcDiagnostic OdbcConnection::Diagnose(SQLSMALLINT handleType, SQLHANDLE handle, uint32_t code)
{
    OdbcDiagnostic diagnostic = ReadDiagnostic(handleType, handle, code);
    NoteTimeout(diagnostic);
    return diagnostic;
}

void OdbcConnection::NoteTimeout(OdbcDiagnostic& diagnostic)
{
    // With a log-in time-out of 15, a connect that failed after 15.2 s counts as timed out, and
    // one refused after 3 s keeps the driver's own records unless the watchdog expired.
    const bool loginRanOut = m_watchKind == WaitKind::kLogin && m_loginTimeout > 0 &&
                             m_watchLasted >= std::chrono::seconds(m_loginTimeout);
    if (!loginRanOut && (!m_watched || !m_watchdog.Expired()))
        return;
    diagnostic.code = kAdoErrorTimeout;
    diagnostic.state = "HYT00";
    diagnostic.records.insert(diagnostic.records.begin(), AdoDiagnosticCode{"HYT00", 0});
    std::string description = m_watchKind == WaitKind::kLogin ? "Login timeout expired" : "Query timeout expired";
    if (!diagnostic.description.empty())
        description += "\n" + diagnostic.description;
    diagnostic.description = std::move(description);
}

std::string OdbcConnection::GetInfoText(SQLUSMALLINT item) const
{
    if (!m_connected)
        return {};
    // The item must be one that yields text; an answer over 63 characters is cut.
    char text[64] = {};
    SQLSMALLINT length = 0;
    if (!OdbcSucceeded(SQLGetInfo(m_dbc, item, text, sizeof text, &length)))
        return {};
    return text;
}
