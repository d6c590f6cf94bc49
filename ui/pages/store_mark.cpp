#include "ui/pages/store_mark.h"

#include "core/memory_file.h"
#include "linkage/ccrpc.h"

namespace {

bool SettingsText(CCRpc& linkage, std::string& text)
{
    MemoryFile memory;
    return memory.File() && linkage.WriteSettings(memory.File()) == 1 && memory.Take(text);
}

} // namespace

StoreMark::StoreMark(CCRpc& linkage) : m_linkage(linkage)
{
    m_readable = SettingsText(linkage, m_before);
}

bool StoreMark::Mark()
{
    std::string after;
    // Settings that could not be compared count as changed: an edit is never lost from Exit's question.
    if (m_readable && SettingsText(m_linkage, after) && after == m_before)
        return false;
    m_linkage.SetModified(1);
    return true;
}
