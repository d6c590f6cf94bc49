// CADRpc: construction and copy, the alarm sets, and the read cells its log conditions give at Run.
#include "linkages/alarm/ad_rpc.h"

#include "hmi/rpc_message.h"

CADRpc::CADRpc()
{
    SetKind(kLinkageAlarm);
    SetLinkageName(kDefaultLinkageName);
}

// Delegating to the default constructor sets the linkage kind first. The HMIs are copied before
// AlignAlarmsets runs, because it sizes the set list by this object's own HMI count.
CADRpc::CADRpc(const CADRpc& other) : CADRpc()
{
    SetModified(other.IsModified());
    SetActiveFlag(other.GetActiveFlag());
    SetLinkageName(other.GetLinkageName());
    m_mailServerName = other.m_mailServerName;
    m_mailServerPort = other.m_mailServerPort;
    m_mailUserName = other.m_mailUserName;
    m_mailUserPassword = other.m_mailUserPassword;
    CopyHmisAndItems(other);
    for (const auto& set : other.m_alarmsets)
        m_alarmsets.push_back(std::make_unique<CAlarmset>(*set));
    AlignAlarmsets();
}

CADRpc::~CADRpc()
{
    RemoveAllAlarmsets();
    RemoveAllAlarmRecords();
}

CAlarmset* CADRpc::GetAlarmset(int index) const
{
    return index >= 0 && index < GetAlarmsetCount() ? m_alarmsets[static_cast<size_t>(index)].get() : nullptr;
}

CAlarmset* CADRpc::AddAlarmset(std::unique_ptr<CAlarmset> set)
{
    if (!set)
        set = std::make_unique<CAlarmset>();
    m_alarmsets.push_back(std::move(set));
    return m_alarmsets.back().get();
}

void CADRpc::RemoveAlarmsetAt(int index)
{
    if (index >= 0 && index < GetAlarmsetCount())
        m_alarmsets.erase(m_alarmsets.begin() + index);
}

void CADRpc::AlignAlarmsets()
{
    const auto hmis = static_cast<size_t>(GetHmiCount());
    // The reader's current set may be among those that go.
    if (m_alarmsets.size() > hmis)
        m_readSet = nullptr;
    // With three sets and two HMIs the third set is destroyed; with one set and three HMIs two
    // null pointers are added, which the loop below replaces with empty sets.
    m_alarmsets.resize(hmis);
    for (auto& set : m_alarmsets)
        if (!set)
            set = std::make_unique<CAlarmset>();
}

void CADRpc::ReleaseMemory()
{
    CCRpc::ReleaseMemory();
    RemoveAllAlarmRecords();
}

std::unique_ptr<tagXCell> CADRpc::ParseAlarmAddress(std::string_view descriptor, CHmi*& hmi) const
{
    DescriptorShape shape;
    hmi = SplitItemDescriptor(descriptor, shape);
    if (!hmi)
        return nullptr;
    const std::string& inside = shape.inside;
    // The statement page writes the address first and the format after the "|".
    std::string address = inside, format = "UNSIGNED";
    // For "D100|Unsigned" the bar is at 4, so the address becomes "D100" and the format
    // "Unsigned". Without a bar the whole text is the address and the format stays UNSIGNED.
    if (const size_t bar = inside.find('|'); bar != std::string::npos) {
        address = inside.substr(0, bar);
        format = inside.substr(bar + 1);
    }

    const int count = shape.word ? shape.words : 1;
    std::string record;
    std::unique_ptr<tagXCell> cell = MakeReadCell(*hmi, address, shape.word, count, ItemFormatCode(format), record);
    if (!cell)
        return nullptr;
    const uint8_t kind = cell->addressKind;
    const bool edge = IsEdgeCondition(cell->conditionKind);
    // Edge cells are registered by a request of their own, and HMI memory and registers are read
    // alone; the others keep their address text for the read blocks.
    if (edge || kind == 0 || kind == 4) {
        if (!hmi->InitCacheItem(*cell, kRpcReadBlock, reinterpret_cast<const uint8_t*>(record.data()), record.size(),
                                static_cast<uint32_t>(count)))
            return nullptr;
    }
    AttachCondition(*cell, shape);
    return cell;
}

int CADRpc::PrepareRun()
{
    // Frees what an earlier run left, so that preparing again does not add a second batch of cells
    // to the HMIs.
    ReleaseMemory();
    size_t total = 0;
    CellPosition position = GetLogCondHeadPosition();
    while (position) {
        // This call moves the position on, so the skips below pass over one entry without stalling
        // the loop.
        const MEMCELL* item = GetNextLogCond(position);
        if (!item)
            continue;
        CHmi* hmi = nullptr;
        std::unique_ptr<tagXCell> cell = ParseAlarmAddress(item->Descriptor, hmi);
        if (!cell || !hmi)
            continue;
        // The running total is the next free word of the buffer: cells of 1, 2 and 1 words get
        // wordIndex 0, 1 and 3 and leave the total at 4. A condition that gave no cell takes no
        // words.
        cell->wordIndex = static_cast<uint32_t>(total);
        cell->index = static_cast<uint32_t>(item->TargetIndex);
        // Counted before the cell is handed to the HMI, since the move leaves this pointer null.
        const uint32_t words = CellWordCount(*cell);
        hmi->AddItem(std::move(cell));
        total += words;
    }
    if (total == 0)
        return 0;
    if (!BuildCachesAndBuffer(total))
        return 0;
    SetModified(0);
    return 1;
}
