#include "linkages/database/ado_statement.h"

#include <algorithm>
#include <cstdio>
#include <vector>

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

short BindAndExecuteAll(void* handle, const std::vector<const CADOStatement*>& statements, OdbcDiagnostic& diagnostic,
                        bool& refused)
{
    SQLHSTMT hstmt = static_cast<SQLHSTMT>(handle);
    refused = false;
    const size_t sets = statements.size();
    const size_t markers = sets == 0 ? 0 : statements[0]->parameters.size();
    for (const CADOStatement* statement : statements)
        if (statement->parameters.size() != markers) {
            diagnostic = {kAdoErrorFailed, {}, "The rows of one statement have different numbers of values.", {}};
            return SQL_ERROR;
        }
    // Column-wise arrays: one buffer per marker, each value in a slot as wide as its widest.
    std::vector<std::vector<char>> values(markers);
    std::vector<std::vector<SQLLEN>> lengths(markers, std::vector<SQLLEN>(sets));
    std::vector<SQLLEN> widths(markers, 1);
    for (size_t m = 0; m < markers; ++m) {
        for (const CADOStatement* statement : statements)
            widths[m] = std::max<SQLLEN>(widths[m], static_cast<SQLLEN>(statement->parameters[m].text.size()));
        values[m].assign(static_cast<size_t>(widths[m]) * sets, '\0');
        for (size_t row = 0; row < sets; ++row) {
            const CADOParameter& parameter = statements[row]->parameters[m];
            std::copy(parameter.text.begin(), parameter.text.end(),
                      values[m].begin() + static_cast<std::ptrdiff_t>(row * static_cast<size_t>(widths[m])));
            lengths[m][row] = parameter.null ? SQL_NULL_DATA : static_cast<SQLLEN>(parameter.text.size());
        }
    }
    std::vector<SQLUSMALLINT> status(sets, SQL_PARAM_UNUSED);
    SQLULEN processed = 0;
    // The attributes point into this call's buffers: none may outlive it.
    const auto reset = [hstmt] {
        SQLFreeStmt(hstmt, SQL_RESET_PARAMS);
        SQLSetStmtAttr(hstmt, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(1)), 0);
        SQLSetStmtAttr(hstmt, SQL_ATTR_PARAM_STATUS_PTR, nullptr, 0);
        SQLSetStmtAttr(hstmt, SQL_ATTR_PARAMS_PROCESSED_PTR, nullptr, 0);
    };
    if (!OdbcSucceeded(SQLSetStmtAttr(hstmt, SQL_ATTR_PARAM_BIND_TYPE, SQL_PARAM_BIND_BY_COLUMN, 0)) ||
        !OdbcSucceeded(SQLSetStmtAttr(hstmt, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(sets)), 0)) ||
        !OdbcSucceeded(SQLSetStmtAttr(hstmt, SQL_ATTR_PARAM_STATUS_PTR, status.data(), 0)) ||
        !OdbcSucceeded(SQLSetStmtAttr(hstmt, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0))) {
        refused = true;
        reset();
        return SQL_ERROR;
    }
    // A driver without arrays may take the size as a hint and keep 1 (it says "option value
    // changed"): it would write the first row alone.
    SQLULEN taken = 0;
    if (!OdbcSucceeded(SQLGetStmtAttr(hstmt, SQL_ATTR_PARAMSET_SIZE, &taken, 0, nullptr)) || taken != sets) {
        refused = true;
        reset();
        return SQL_ERROR;
    }
    for (size_t m = 0; m < markers; ++m) {
        const SQLRETURN result = SQLBindParameter(hstmt, static_cast<SQLUSMALLINT>(m + 1), SQL_PARAM_INPUT, SQL_C_CHAR,
                                                  SQL_VARCHAR, static_cast<SQLULEN>(widths[m]), 0, values[m].data(),
                                                  widths[m], lengths[m].data());
        if (!OdbcSucceeded(result)) {
            Fail(hstmt, result, diagnostic);
            reset();
            return result;
        }
    }
    SQLRETURN result = SQLExecute(hstmt);
    // A driver may answer success and mark a set as failed.
    if (OdbcSucceeded(result) &&
        std::find(status.begin(), status.end(), static_cast<SQLUSMALLINT>(SQL_PARAM_ERROR)) != status.end())
        result = SQL_ERROR;
    if (!OdbcSucceeded(result) && result != SQL_NO_DATA) {
        Fail(hstmt, result, diagnostic);
        reset();
        return result;
    }
    reset();
    return result;
}
