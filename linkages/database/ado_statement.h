// CADOStatement: SQL text with a "?" for each value and the values bound to those markers in
// order. A bound value reaches the data source as data, never as SQL: whatever characters a text
// from an HMI holds (quotes, backslashes, which some databases read as escapes, comment signs),
// it cannot end its literal or change the statement.
#pragma once
#include <string>
#include <string_view>
#include <vector>

struct OdbcDiagnostic;

struct CADOParameter {
    std::string text;  // the value as text; the data source converts it to the column's type
    bool null = false; // SQL NULL instead of a text
};

struct CADOStatement {
    std::string sql;
    std::vector<CADOParameter> parameters;

    bool empty() const { return sql.empty(); }
    void AddText(std::string text) { parameters.push_back({std::move(text), false}); }
    void AddNull() { parameters.push_back({{}, true}); }
    // For the logs: the text as sent, then " with (" and the values in order, each quoted with
    // its quotes doubled (NULL bare), control characters and backslashes written as \xNN and \\,
    // so that a statement stays one line of its log.
    std::string LogText() const;
};

// The two steps of a statement with values on an ODBC statement handle; each gives the driver's
// result code (an SQLRETURN) and on a failure what the driver said in `diagnostic` (the handle
// is then closed). Prepare once; then bind and execute as often as needed: every value is bound
// as text to its marker, unbound again before the call returns, and the rows or the row count,
// if any, are left on the handle for the caller to read.
short PrepareStatement(void* handle, std::string_view sql, OdbcDiagnostic& diagnostic);
short BindAndExecute(void* handle, const CADOStatement& statement, OdbcDiagnostic& diagnostic);
// The values of several statements of the prepared text (each as many as it has markers) in one
// execution, as an array of parameter sets: the driver sends them together, so many rows cost
// one answer of the server. SQL_ERROR when a set failed; a driver that takes no array gives
// SQL_ERROR with `refused` set before anything was executed.
short BindAndExecuteAll(void* handle, const std::vector<const CADOStatement*>& statements, OdbcDiagnostic& diagnostic,
                        bool& refused);
