// CITRpc: construction, copy, and the export, group and HMI lists.
#include "linkages/transfer/image_transfer_rpc.h"

CITRpc::CITRpc()
{
    SetKind(kLinkageImageTransfer);
    SetLinkageName(kDefaultLinkageName);
    SetModified(0);
    SetLogLimited(0);
}

// Delegates to the default constructor and then copies through the accessors of the source, so
// members not named here, such as the reader's pending texts and m_working, start at their
// defaults. Nodes, cells, exports and groups are new objects; the two linkages share none of them.
CITRpc::CITRpc(const CITRpc& other) : CITRpc()
{
    SetKind(other.GetKind());
    SetLinkageName(other.GetLinkageName());
    m_exportMode = other.m_exportMode;
    SetModified(other.IsModified());
    SetLogLimited(other.GetLogLimited());
    HmiPosition hmiPosition = other.GetHmiHeadPosition();
    while (hmiPosition) {
        const CHmi* hmi = other.GetNextHmi(hmiPosition);
        if (!hmi)
            continue;
        CHmi* copy = AddHmi(std::make_unique<CHmi>(*hmi));
        // The node's copy starts without screen-image records; without them no export of the
        // copy would find its element count.
        int position = hmi->GetRealImageHeadPosition();
        while (position >= 0)
            if (const CRealImageInfo* info = hmi->GetNextRealImageInfo(position))
                copy->AddRealImageInfo(std::make_unique<CRealImageInfo>(*info));
    }
    for (const auto& item : other.m_fixedExports)
        m_fixedExports.push_back(std::make_unique<CImageExport>(*item));
    for (const auto& item : other.m_variableExports)
        m_variableExports.push_back(std::make_unique<CImageExport>(*item));
    CellPosition position = other.GetLogMemHeadPosition();
    while (position)
        if (const MEMCELL* cell = other.GetNextLogMem(position))
            AddLogMem(std::make_unique<MEMCELL>(*cell));
    // Condition items keep their group names, so the copy's triggers still serve their groups.
    position = other.GetLogCondHeadPosition();
    while (position) {
        const MEMCELL* cell = other.GetNextLogCond(position);
        if (!cell)
            continue;
        auto copy = std::make_unique<MEMCELL>(*cell);
        // PrepareRun numbers the condition cells with a counter of its own and does not read this
        // field.
        copy->TargetIndex = 0;
        AddLogCond(std::move(copy));
    }
    // The copied groups still point to the HMI nodes of the source. PrepareRun empties these lists
    // and refills them with this linkage's own nodes, so they mean nothing before it has run.
    for (const auto& group : other.m_groups)
        m_groups.push_back(std::make_unique<CGroupset>(*group));
}

CITRpc::~CITRpc() = default;

CImageExport* CITRpc::GetExportAt(int list, int index) const
{
    const auto& items = Exports(list);
    return index >= 0 && index < static_cast<int>(items.size()) ? items[static_cast<size_t>(index)].get() : nullptr;
}

void CITRpc::AddExport(int list, std::unique_ptr<CImageExport> item)
{
    if (item)
        Exports(list).push_back(std::move(item));
}

CGroupset* CITRpc::GetGroupAt(int index) const
{
    return index >= 0 && index < static_cast<int>(m_groups.size()) ? m_groups[static_cast<size_t>(index)].get()
                                                                     : nullptr;
}

CGroupset* CITRpc::FindGroup(std::string_view name) const
{
    // With duplicate names the first group wins.
    for (const auto& group : m_groups)
        if (group->Name == name)
            return group.get();
    return nullptr;
}

CGroupset& CITRpc::GroupForIndex(int index)
{
    // An index outside the list appends just one group, not enough to reach that index: with two
    // groups, index 7 yields the group at index 2, and a second call with 7 appends another.
    // Callers should therefore fill groups in ascending order from 0.
    if (CGroupset* group = GetGroupAt(index))
        return *group;
    m_groups.push_back(std::make_unique<CGroupset>());
    return *m_groups.back();
}

int CITRpc::IsHmiUsed(std::string_view hmiName)
{
    // Both lists count, whatever the export mode is, but an export that is not in use does not.
    for (const auto* list : {&m_fixedExports, &m_variableExports})
        for (const auto& item : *list)
            if (item->HMIName == hmiName && item->Usage == 1)
                return 1;
    return 0;
}

void CITRpc::RenameHmi(std::string_view oldName, std::string_view newName)
{
    for (auto* list : {&m_fixedExports, &m_variableExports})
        for (auto& item : *list)
            if (item->HMIName == oldName) {
                item->HMIName = newName;
                // The variable exports find their read items by key, which the items follow.
                if (!item->Key.empty())
                    item->Key = RenameKeyHmi(item->Key, newName);
            }
}

std::string CITRpc::RenameKeyHmi(std::string_view key, std::string_view hmiName)
{
    // For "Group1,Panel1,S=3,E=4" and the new name "Panel2", the commas found are at 6 and 13; the
    // result joins "Group1,", "Panel2" and ",S=3,E=4". With a single comma, all text after it is
    // replaced.
    const size_t first = key.find(',');
    if (first == std::string_view::npos)
        return std::string(hmiName);
    const size_t second = key.find(',', first + 1);
    std::string out(key.substr(0, first + 1));
    out += hmiName;
    if (second != std::string_view::npos)
        out += key.substr(second);
    return out;
}

void CITRpc::RemoveExportsWithoutHmi()
{
    // Erasing destroys the exports, so pointers taken from GetExportAt before this call may dangle
    // afterwards.
    for (auto* list : {&m_fixedExports, &m_variableExports})
        std::erase_if(*list, [this](const std::unique_ptr<CImageExport>& item) { return !FindHmi(item->HMIName); });
}
