// CDBRpc: the read cells of its log items and the word buffer they are read into.
#include "linkage/read_item_parser.h"
#include "linkages/database/db_rpc.h"

// Hands back null when the parser gives no cell; PrepareRun then skips the item.
std::unique_ptr<tagXCell> CDBRpc::ParseItemDescriptor(std::string_view descriptor, CHmi*& hmi)
{
    std::unique_ptr<tagXCell> cell = ParseReadItem(*this, descriptor, hmi);
    if (cell)
        cell->cellName = "R1C1";
    return cell;
}

// Rebuilds the run's cells from the log items and gives each to its HMI; 0 means there are no
// words to read or the buffer was not built.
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
        // Only kept items advance the offset, so skipped ones leave no gap: cells of 2, 1 and 2
        // words start at 0, 2 and 3.
        cell->wordIndex = offset;
        // ForEachItemColumn later looks up the column name at this row of the table's schema.
        cell->index = static_cast<uint32_t>(item->TargetIndex);
        cell->name = item->TableName;
        cell->ownNumber = item->Number1; // the exchange's row type
        // Counted before the move, which leaves the pointer null.
        const uint32_t words = CellWordCount(*cell);
        hmi->AddMemoryItem(std::move(cell));
        offset += words;
        total += words;
        if (CTableset* table = FindTableset(item->TableName))
            table->AddHmi(hmi);
    }

    total += AddConditionItems(*this);
    if (total == 0)
        return 0;

    if (!BuildCachesAndBuffer(total))
        return 0;
    SetModified(0);
    return 1;
}
