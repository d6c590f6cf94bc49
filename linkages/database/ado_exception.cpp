#include "linkages/database/ado_exception.h"

#include "platform/text_encoding.h"

CADOException::CADOException(uint32_t code, std::string_view description)
    : m_message(platform::AnsiToUtf8(platform::Utf8ToAnsi(description))), m_code(code)
{
}
