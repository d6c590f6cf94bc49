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

// Binds every value of the statement as text to its marker on an ODBC statement handle and
// executes the statement; the driver's result code (an SQLRETURN), and on a failure what the
// driver said in `diagnostic`. The values are unbound again before it returns; the rows or the
// row count, if any, are left on the handle for the caller to read.
short BindAndExecute(void* handle, const CADOStatement& statement, OdbcDiagnostic& diagnostic);
