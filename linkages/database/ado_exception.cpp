/*
 * Carries a failure of the data source as a message, a code and its records' codes, and turns a
 * failed connect into one short reason. The tests for that reason run in a fixed order and the
 * first match wins; an error that matches none gets the general wording at the end.
 */
#include "linkages/database/ado_exception.h"

#include <cctype>
#include <string_view>
#include <utility>

#include "platform/text_encoding.h"

CADOException::CADOException(uint32_t code, std::string_view description, std::vector<AdoDiagnosticCode> records)
    : m_message(platform::AnsiToUtf8(platform::Utf8ToAnsi(description))), m_code(code), m_records(std::move(records))
{
}

namespace {

// An error without records gives false, so it falls through to the next reason.
bool AnyRecord(const CADOException& e, bool (*matches)(const AdoDiagnosticCode&))
{
    for (const AdoDiagnosticCode& record : e.GetRecords())
        if (matches(record))
            return true;
    return false;
}

// Only the head's length is compared, so "28" matches "28000"; a shorter or empty state is
// unequal.
bool StateStarts(const AdoDiagnosticCode& record, std::string_view head)
{
    return record.state.compare(0, head.size(), head) == 0;
}

} // namespace

std::string DescribeConnectFailure(const CADOException& e)
{
    // The code is tested besides the states, since an error of the layer's own can be a time-out
    // without any record.
    if (e.GetError() == kAdoErrorTimeout ||
        AnyRecord(e, [](const AdoDiagnosticCode& r) { return r.state == "HYT00" || r.state == "HYT01"; }))
        return "no answer within the time-out";
    if (AnyRecord(e, [](const AdoDiagnosticCode& r) { return r.state == "IM002"; }))
        return "no data source of that name";
    // Invalid authorization (28xxx); MariaDB's "access denied" numbers.
    if (AnyRecord(e, [](const AdoDiagnosticCode& r) {
            return StateStarts(r, "28") || r.native == 1044 || r.native == 1045 || r.native == 1698;
        }))
        return "the log-in was refused";
    // MariaDB's "can't connect" numbers. (psqlODBC gives one code, 08001, for every failed
    // connect, refused or not: that is the generic reason.)
    if (AnyRecord(e, [](const AdoDiagnosticCode& r) { return r.native == 2002 || r.native == 2003 || r.native == 2005; }))
        return "the connection was refused";
    return "the data source refused the connection";
}
