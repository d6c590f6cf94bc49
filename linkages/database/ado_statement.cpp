#include "linkages/database/ado_statement.h"

#include <algorithm>
#include <cstdio>

#include "linkages/database/ado_exception.h"
#include "linkages/database/odbc_connection.h"

std::string CADOStatement::LogText() const
{
    if (parameters.empty())
        return sql;
    std::string text = sql + " with (";
    for (size_t i = 0; i < parameters.size(); ++i) {
        if (i > 0)
            text += ", ";
        if (parameters[i].null) {
            text += "NULL";
            continue;
        }
        text += '\'';
        for (char c : parameters[i].text) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 0x20 || byte == 0x7F) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
                text += escaped;
            } else if (c == '\\') {
                text += "\\\\";
            } else {
                text += c;
                if (c == '\'')
                    text += '\'';
            }
        }
        text += '\'';
    }
    return text + ")";
}

namespace {

// Any later call on the handle clears what the driver said: it is read first. Closing the
// handle after a failure also keeps psqlODBC from losing memory on a session the server ended.
SQLRETURN Fail(SQLHSTMT handle, SQLRETURN result, OdbcDiagnostic& diagnostic)
{
    diagnostic = ReadDiagnostic(SQL_HANDLE_STMT, handle, kAdoErrorFailed);
    SQLFreeStmt(handle, SQL_RESET_PARAMS);
    SQLFreeStmt(handle, SQL_CLOSE);
    return result;
}

} // namespace

short PrepareStatement(void* handle, std::string_view sql, OdbcDiagnostic& diagnostic)
{
    SQLHSTMT hstmt = static_cast<SQLHSTMT>(handle);
    std::string text(sql);
    const SQLRETURN result =
        SQLPrepare(hstmt, reinterpret_cast<SQLCHAR*>(text.data()), static_cast<SQLINTEGER>(text.size()));
    return OdbcSucceeded(result) ? result : Fail(hstmt, result, diagnostic);
}

short BindAndExecute(void* handle, const CADOStatement& statement, OdbcDiagnostic& diagnostic)
{
    SQLHSTMT hstmt = static_cast<SQLHSTMT>(handle);
    // Every value goes as text, as a quoted literal did: the data source converts it to the
    // column's type (a number, a time stamp) the same way, so ordinary values give the same rows.
    // The lengths must live until the statement ran.
    std::vector<SQLLEN> lengths(statement.parameters.size());
    for (size_t i = 0; i < statement.parameters.size(); ++i) {
        const CADOParameter& parameter = statement.parameters[i];
        const SQLULEN size = std::max<SQLULEN>(parameter.text.size(), 1);
        lengths[i] = parameter.null ? SQL_NULL_DATA : static_cast<SQLLEN>(parameter.text.size());
        const SQLRETURN result =
            SQLBindParameter(hstmt, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, size,
                             0, const_cast<char*>(parameter.text.data()), static_cast<SQLLEN>(parameter.text.size()),
                             &lengths[i]);
        if (!OdbcSucceeded(result))
            return Fail(hstmt, result, diagnostic);
    }
    const SQLRETURN result = SQLExecute(hstmt);
    if (!OdbcSucceeded(result) && result != SQL_NO_DATA)
        return Fail(hstmt, result, diagnostic);
    // The bindings point into this call's values: none may outlive it. The rows and the row
    // count stay on the handle.
    SQLFreeStmt(hstmt, SQL_RESET_PARAMS);
    return result;
}
