// CDBRpc: the read cells of its log items and the word buffer they are read into.
#include "hmi/rpc_message.h"
#include "core/text_helpers.h"
#include "linkages/database/db_rpc.h"

std::unique_ptr<tagXCell> CDBRpc::ParseItemDescriptor(std::string_view descriptor, CHmi*& hmi)
{
    DescriptorShape shape;
    hmi = SplitItemDescriptor(descriptor, shape);
    if (!hmi)
        return nullptr;
    const std::string& inside = shape.inside;

    std::string format = "UNSIGNED", digits = "4", decimals = "0", address = inside;
    const size_t bar = inside.find('|');
    if (bar != std::string::npos) {
        const std::string head = inside.substr(0, bar);
        address = inside.substr(bar + 1);
        const size_t percent = head.find('%');
        if (percent == std::string::npos) {
            format = head;
        } else {
            format = head.substr(0, percent);
            const std::string spec = head.substr(percent + 1);
            const size_t point = spec.find('.');
            if (point != std::string::npos) {
                digits = spec.substr(0, point);
                decimals = spec.substr(point + 1);
            } else {
                digits = spec.substr(0, 1);
                decimals = spec.size() > 1 ? spec.substr(1, 1) : std::string();
            }
        }
    }

    const int count = shape.word ? shape.words : 1;
    std::string record;
    std::unique_ptr<tagXCell> cell = MakeReadCell(*hmi, address, shape.word, count, ItemFormatCode(format), record);
    if (!cell)
        return nullptr;
    cell->digits = TextToInt(digits);
    cell->decimals = TextToInt(decimals);
    const uint8_t kind = cell->addressKind;
    const bool edge = IsEdgeCondition(cell->conditionKind);
    // Edge cells are registered with the HMI by their own request; without optimised reads, and
    // for HMI memory and registers, every cell is read alone. Other cells go into read blocks.
    if (hmi->GetOptEnable() != 1 || edge || kind == 0 || kind == 4) {
        if (!hmi->InitCacheItem(*cell, kRpcReadBlock, reinterpret_cast<const uint8_t*>(record.data()), record.size(),
                                static_cast<uint32_t>(count)))
            return nullptr;
    }
    AttachCondition(*cell, shape);
    return cell;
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
