#include "linkages/database/ado_exception.h"

#include <cctype>
#include <initializer_list>

#include "platform/text_encoding.h"

CADOException::CADOException(uint32_t code, std::string_view description)
    : m_message(platform::AnsiToUtf8(platform::Utf8ToAnsi(description))), m_code(code)
{
}

namespace {

bool Mentions(const std::string& text, std::initializer_list<const char*> parts)
{
    std::string lower(text);
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* part : parts)
        if (lower.find(part) != std::string::npos)
            return true;
    return false;
}

} // namespace

std::string DescribeConnectFailure(const CADOException& e)
{
    const std::string text = e.GetErrorMessage();
    if (e.GetError() == kAdoErrorTimeout || Mentions(text, {"timeout expired", "timed out"}))
        return "no answer within the time-out";
    if (Mentions(text, {"data source name not found", "im002"}))
        return "no data source of that name";
    if (Mentions(text, {"authentication failed", "access denied", "password", "role \"", "28000"}))
        return "the log-in was refused";
    if (Mentions(text, {"connection refused", "(111)", "could not connect", "can't connect"}))
        return "the connection was refused";
    return "the data source refused the connection";
}
