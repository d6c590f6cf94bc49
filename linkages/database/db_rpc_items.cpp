// CDBRpc: the read cells of its log items and the word buffer they are read into.
#include "linkage/descriptor_cell.h"
#include "linkages/database/db_rpc.h"

std::unique_ptr<tagXCell> CDBRpc::ParseItemDescriptor(std::string_view descriptor, CHmi*& hmi)
{
    return ParseDescriptorCell(*this, descriptor, hmi);
}

int CDBRpc::PrepareRun()
{
    ReleaseMemory();
    for (auto& table : m_tables)
        table->ClearHmis();

    uint32_t offset = 0;
    size_t total = 0;
    CellPosition position = GetLogMemHeadPosition();
    while (position) {
        const MEMCELL* item = GetNextLogMem(position);
        if (!item || item->Descriptor.find("None") != std::string::npos)
            continue;
        if (!FindHmi(item->HmiName))
            continue;
        CHmi* hmi = nullptr;
        std::unique_ptr<tagXCell> cell = ParseItemDescriptor(item->Descriptor, hmi);
        if (!cell || !hmi)
            continue;
        cell->wordIndex = offset;
        cell->index = static_cast<uint32_t>(item->TargetIndex);
        cell->name = item->TableName;
        const uint32_t words = CellWordCount(*cell);
        hmi->AddMemoryItem(std::move(cell));
        offset += words;
        total += words;
        if (CTableset* table = FindTableset(item->TableName))
            table->AddHmi(hmi);
    }

    uint32_t number = 0, conditionOffset = 0;
    position = GetLogCondHeadPosition();
    while (position) {
        const MEMCELL* item = GetNextLogCond(position);
        if (!item || item->Descriptor.empty())
            continue;
        CHmi* hmi = nullptr;
        std::unique_ptr<tagXCell> cell = ParseItemDescriptor(item->Descriptor, hmi);
        if (!cell || !hmi)
            continue;
        // Condition values stay with the HMI; their offsets count from 0 of their own.
        const uint32_t words = CellWordCount(*cell);
        cell->wordIndex = conditionOffset;
        cell->index = number++;
        cell->name = item->TableName;
        hmi->AddItem(std::move(cell));
        conditionOffset += words;
        total += words;
    }
    if (total == 0)
        return 0;

    HmiPosition hmiPosition = GetHmiHeadPosition();
    while (hmiPosition) {
        if (CHmi* hmi = GetNextHmi(hmiPosition))
            hmi->BuildCache();
    }
    if (!AllocateWordBuffer(total))
        return 0;
    SetModified(0);
    return 1;
}
