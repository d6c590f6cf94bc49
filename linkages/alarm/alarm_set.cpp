// CAlarmset: its statements and their field accessors.
#include "linkages/alarm/alarm_set.h"

namespace {

// The sign is tested before the cast, since -1 as a size_t would be a huge index. The pointer
// leads into the list itself, so it lasts only until the list is resized or destroyed.
template <typename List> const std::string* EntryAt(const List& list, int index)
{
    return index >= 0 && index < static_cast<int>(list.size()) ? &list[static_cast<size_t>(index)] : nullptr;
}

template <typename List> int ReplaceEntry(List& list, int index, std::string_view text)
{
    if (index < 0 || index >= static_cast<int>(list.size()))
        return 0;
    list[static_cast<size_t>(index)] = text;
    return 1;
}

} // namespace

int CAlarmset::AddStatement(std::string_view address, uint8_t memSize, std::string_view format, std::string_view op,
                            std::string_view value, std::string_view controller,
                            const std::vector<std::string>& subjects, const std::vector<std::string>& notify,
                            int32_t enable)
{
    // SetSubject and SetNotify replace entries but never append, so a list that started empty
    // could not be filled through them.
    if (subjects.empty() || notify.empty())
        return 0;
    // Message, ControllerNo and ReadItem are not parameters and keep the struct's defaults here.
    ALARMSTATEMENT statement;
    statement.MemSize = memSize;
    statement.Address = address;
    statement.Format = format;
    statement.Operator = op;
    statement.Value = value;
    statement.Controller = controller;
    statement.Enable = enable;
    statement.Subjects = subjects;
    statement.Notify = notify;
    // Growing the vector may move every statement, so pointers obtained earlier from GetStatement
    // or the text getters must not be used after an add.
    m_statements.push_back(std::move(statement));
    return 1;
}

int CAlarmset::RemoveStatement(int i)
{
    if (!GetStatement(i))
        return 0;
    // Later statements move down one: with three statements, removing 1 makes the old 2 the new 1.
    // A loop that removes several must therefore run from the highest index down.
    m_statements.erase(m_statements.begin() + i);
    return 1;
}

ALARMSTATEMENT* CAlarmset::GetStatement(int i)
{
    return i >= 0 && i < GetStatementCount() ? &m_statements[static_cast<size_t>(i)] : nullptr;
}

const ALARMSTATEMENT* CAlarmset::GetStatement(int i) const
{
    return i >= 0 && i < GetStatementCount() ? &m_statements[static_cast<size_t>(i)] : nullptr;
}

uint8_t CAlarmset::GetMemSize(int i) const
{
    const ALARMSTATEMENT* s = GetStatement(i);
    // The fallback 1 equals the struct's default, so a caller cannot tell a missing statement from
    // a word-sized one by this value.
    return s ? s->MemSize : 1;
}

void CAlarmset::SetMemSize(int i, uint8_t size)
{
    if (ALARMSTATEMENT* s = GetStatement(i))
        s->MemSize = size;
}

int32_t CAlarmset::GetEnable(int i) const
{
    const ALARMSTATEMENT* s = GetStatement(i);
    return s ? s->Enable : 0;
}

void CAlarmset::SetEnable(int i, int32_t enable)
{
    if (ALARMSTATEMENT* s = GetStatement(i))
        s->Enable = enable;
}

// The member pointer picks the string, so one bounds check serves all the inline text getters.
const std::string* CAlarmset::TextField(int i, std::string ALARMSTATEMENT::*field) const
{
    const ALARMSTATEMENT* s = GetStatement(i);
    return s ? &(s->*field) : nullptr;
}

void CAlarmset::SetTextField(int i, std::string ALARMSTATEMENT::*field, std::string_view text)
{
    if (ALARMSTATEMENT* s = GetStatement(i))
        s->*field = text;
}

const std::string* CAlarmset::GetSubject(int i, int j) const
{
    const ALARMSTATEMENT* s = GetStatement(i);
    return s ? EntryAt(s->Subjects, j) : nullptr;
}

int CAlarmset::SetSubject(int i, int j, std::string_view text)
{
    ALARMSTATEMENT* s = GetStatement(i);
    return s ? ReplaceEntry(s->Subjects, j, text) : 0;
}

int CAlarmset::GetSubjectCount(int i) const
{
    const ALARMSTATEMENT* s = GetStatement(i);
    return s ? static_cast<int>(s->Subjects.size()) : 0;
}

const std::string* CAlarmset::GetNotify(int i, int k) const
{
    const ALARMSTATEMENT* s = GetStatement(i);
    // With a Notify list of one entry, k = 0 gives its text and k = 1 gives nullptr, just as a
    // missing statement does.
    return s ? EntryAt(s->Notify, k) : nullptr;
}

int CAlarmset::SetNotify(int i, int k, std::string_view text)
{
    ALARMSTATEMENT* s = GetStatement(i);
    return s ? ReplaceEntry(s->Notify, k, text) : 0;
}

int CAlarmset::GetNotifyCount(int i) const
{
    const ALARMSTATEMENT* s = GetStatement(i);
    // This is the length given to AddStatement, which need not be kNotifyListCount.
    return s ? static_cast<int>(s->Notify.size()) : 0;
}
