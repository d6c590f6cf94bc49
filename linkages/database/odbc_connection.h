// OdbcConnection: one unixODBC environment and connection, shared by a database object and the
// recordsets opened on it; and the diagnostics the layer turns into its error texts.
#pragma once
#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <string>
#include <string_view>

// What the driver manager and the driver said about a failed call.
struct OdbcDiagnostic {
    uint32_t code = 0;       // the layer's error code (kAdoError...)
    std::string state;       // SQLSTATE of the first record, "" when none
    std::string description; // every record's message, one per line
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
    void SetConnected(bool connected) { m_connected = connected; }
    // Ends the session (statements first); the handles stay for the next connect.
    void Disconnect();

    // A statement handle kept for statements that return no rows; nullptr when none can be had.
    SQLHSTMT ExecuteStatement();
    // A text item of SQLGetInfo; "" when the driver has none.
    std::string GetInfoText(SQLUSMALLINT item) const;

private:
    SQLHENV m_env = SQL_NULL_HENV;
    SQLHDBC m_dbc = SQL_NULL_HDBC;
    SQLHSTMT m_execute = SQL_NULL_HSTMT;
    bool m_connected = false;
};
