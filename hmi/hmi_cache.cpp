// CHmi: the items a linkage adds, the read blocks built from them, the items' places in the block
// buffers and the items' own requests.
#include "hmi/hmi.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "hmi/node_text.h"

namespace {

// No driver table comes near this; a longer one is taken as this many entries.
constexpr int kMaxTableEntries = 1024;

std::vector<DeviceTableEntry> ReadDeviceTable(const platform::DynamicLibrary& driver, const char* tableExport,
                                              const char* lengthExport)
{
    std::vector<DeviceTableEntry> table;
    const auto getTable = driver.Function<PFN_GetWordDeviceTable>(tableExport);
    const auto getLength = driver.Function<PFN_GetWordDeviceTableLength>(lengthExport);
    if (!getTable || !getLength)
        return table;
    const PLCDEVICEENTRY* entries = getTable();
    const int length = std::min(getLength(), kMaxTableEntries);
    if (!entries || length <= 0)
        return table;
    for (int i = 0; i < length; ++i)
        table.push_back({static_cast<uint8_t>(entries[i].code), static_cast<uint8_t>(entries[i].unitFactor),
                         static_cast<uint8_t>(entries[i].elementFactor)});
    return table;
}

tagXCell* ItemAt(const std::vector<std::unique_ptr<tagXCell>>& items, int index)
{
    if (index < 0 || index >= static_cast<int>(items.size()))
        return nullptr;
    return items[static_cast<size_t>(index)].get();
}

// Takes the item into the list with a fresh token.
tagXCell* Adopt(std::vector<std::unique_ptr<tagXCell>>& items, std::unique_ptr<tagXCell> item)
{
    if (!item)
        return nullptr;
    item->token = NextItemToken();
    items.push_back(std::move(item));
    return items.back().get();
}

} // namespace

platform::CriticalSection& TriggerLock()
{
    static platform::CriticalSection lock;
    return lock;
}

tagXCell* CHmi::AddMemoryItem(std::unique_ptr<tagXCell> item) { return Adopt(m_memoryItems, std::move(item)); }

tagXCell* CHmi::AddItem(std::unique_ptr<tagXCell> item)
{
    // The trigger handler walks the condition items under the trigger lock, also while a run
    // still starts: they join the list under it.
    std::lock_guard<platform::CriticalSection> lock(TriggerLock());
    return Adopt(m_conditionItems, std::move(item));
}

tagXCell* CHmi::GetMemoryItem(int index) const { return ItemAt(m_memoryItems, index); }

tagXCell* CHmi::GetConditionItem(int index) const { return ItemAt(m_conditionItems, index); }

tagXCell* CHmi::GetNextItem(int& position) const
{
    tagXCell* item = ItemAt(m_conditionItems, position);
    if (!item) {
        position = -1;
        return nullptr;
    }
    ++position;
    if (position >= static_cast<int>(m_conditionItems.size()))
        position = -1;
    return item;
}

int CHmi::FetchOptimizeTables()
{
    m_controllerTables.clear();
    for (const auto& entry : m_controllers) {
        ControllerTables tables;
        tables.portNr = entry->PortNr;
        if (entry->HasDriver()) {
            const platform::DynamicLibrary& driver = *entry->driver;
            tables.words = ReadDeviceTable(driver, PLCDRV_GET_WORD_DEVICE_TABLE, PLCDRV_GET_WORD_DEVICE_TABLE_LENGTH);
            tables.bits = ReadDeviceTable(driver, PLCDRV_GET_BIT_DEVICE_TABLE, PLCDRV_GET_BIT_DEVICE_TABLE_LENGTH);
            if (const auto optimize = driver.Function<PFN_GetOptimizeTable>(PLCDRV_GET_OPTIMIZE_TABLE))
                for (int i = 0; i < static_cast<int>(tables.optimize.size()); ++i)
                    tables.optimize[static_cast<size_t>(i)] = static_cast<uint8_t>(optimize(i));
        }
        m_controllerTables.push_back(std::move(tables));
    }
    return 1;
}

bool CHmi::MayJoinMemoryBlock(const tagXCell& item) const
{
    return m_optEnable == 1 && item.header && item.header->command == kRpcReadBlock &&
           !IsEdgeCondition(item.conditionKind) && item.packet.size() >= kBlockRequestSize &&
           (item.packet[0] & kMemoryRecordFlag) != 0;
}

void CHmi::RegisterItems(std::vector<std::unique_ptr<tagXCell>>& items)
{
    for (auto& owned : items) {
        tagXCell* item = owned.get();
        // Items with a request of their own (write items, and those the linkage meant to be read
        // alone) and items without an address take no part; the HMI's own memory, which the
        // linkages give a request of its own, may still be read in a block, and keeps its
        // request when none takes it.
        const bool ownRead = item->header != nullptr;
        if (item->activeFlag != 1 || (ownRead && !MayJoinMemoryBlock(*item)) || item->place ||
            EqualsNoCase(item->address, kNoAddress))
            continue;
        const uint32_t count = item->count & 0xFFFF;
        if (count == 0 || (ownRead && count > kMaxBlockUnits))
            continue;
        ItemRegistration registration;
        registration.item = item;
        if (count > kMaxBlockUnits) {
            // The request's count is one byte: such an item cannot be read at all.
            LogF("%15s, Item %s refused: %u units are more than one request reads", IpText(), item->address.c_str(),
                 count);
            m_registrations.push_back(std::move(registration));
            continue;
        }
        const int controller = FindAddressController(item->address, item->dataType);
        if (controller == 0) {
            // Its PLC is not on this HMI: no other controller is read in its place.
            LogMissingController(item->address, item->dataType);
            m_registrations.push_back(std::move(registration));
            continue;
        }
        std::string text = item->address;
        std::string record;
        uint8_t kind = 0;
        if (GetAddrData(text, controller - 1, item->dataType, static_cast<int>(count), record, kind, 0) > 0) {
            item->addressKind = kind;
            AddressUse use;
            use.record.assign(record.begin(), record.end());
            use.typePlusOne = static_cast<uint8_t>(item->dataType + 1);
            use.count = static_cast<uint16_t>(count);
            registration.use = std::move(use);
        } else if (ownRead) {
            continue; // read alone, as the linkage made it
        } else {
            LogF("%15s, Address %s cannot be converted", IpText(), item->address.c_str());
        }
        m_registrations.push_back(std::move(registration));
    }
}

void CHmi::PlaceItems(std::vector<std::unique_ptr<tagXCell>>& items)
{
    for (auto& owned : items) {
        tagXCell* item = owned.get();
        const auto it = std::find_if(m_registrations.begin(), m_registrations.end(),
                                     [item](const ItemRegistration& r) { return r.item == item; });
        // An item that could not be converted keeps its text and gets no request; the rest go on.
        if (it == m_registrations.end() || !it->use)
            continue;
        AddressUse& use = *it->use;
        std::optional<CachePlace> memoryPlace;
        if (!IsEdgeCondition(item->conditionKind)) {
            use.place = PlaceAddress(m_blocks, m_controllerTables, use);
            if (!use.place)
                use.place = memoryPlace = PlaceMemoryAddress(m_blocks, use);
        }
        if (memoryPlace) {
            // Read through its block; the item keeps its address text and its own request, which
            // name its address to the log and to the tests and tools that look at the HMI.
            item->place = memoryPlace;
            if (!item->header && !InitCacheItem(*item, kRpcReadBlock, use.record.data(), use.record.size(), use.count))
                LogF("%15s, Address %s has no request", IpText(), item->address.c_str());
        } else if (item->header) {
            // Its own request, made by the linkage, stays.
        } else if (use.place) {
            item->place = use.place;
            item->address = PlaceText(*use.place);
        } else if (!InitCacheItem(*item, kRpcReadBlock, use.record.data(), use.record.size(), use.count)) {
            LogF("%15s, Address %s has no request", IpText(), item->address.c_str());
        }
    }
}

int CHmi::BuildCache()
{
    FreeReadBlocks();
    FetchOptimizeTables();
    m_registrations.clear();
    RegisterItems(m_memoryItems);
    RegisterItems(m_conditionItems);

    // Edge conditions are reported by the HMI itself: they never take room in a block.
    std::vector<const AddressUse*> uses;
    for (const ItemRegistration& r : m_registrations)
        if (r.use && !IsEdgeCondition(r.item->conditionKind))
            uses.push_back(&*r.use);
    m_blocks = BuildReadBlocks(m_controllerTables, uses, m_optLimit);
    // Without optimised reads every item of the HMI's own memory is read alone too.
    if (m_optEnable == 1)
        AddMemoryBlocks(m_blocks, uses);

    PlaceItems(m_memoryItems);
    PlaceItems(m_conditionItems);

    // The controllers' blocks, then the HMI's own memory's, one after the other in the buffer.
    const auto makeRequests = [](const std::vector<ReadBlock>& blocks, const std::vector<MemoryBlock>& memory,
                                 std::vector<tagRpcCache>& requests, std::vector<uint16_t>& buffer) {
        size_t words = 0;
        for (const ReadBlock& block : blocks) {
            requests.push_back(MakeBlockRequest(block));
            words += block.length;
        }
        for (const MemoryBlock& block : memory) {
            requests.push_back(MakeMemoryBlockRequest(block));
            words += block.length;
        }
        buffer.assign(words, 0);
    };
    makeRequests(m_blocks.wordBlocks, m_blocks.memoryWordBlocks, m_wordRequests, m_wordBlockBuffer);
    makeRequests(m_blocks.bitBlocks, m_blocks.memoryBitBlocks, m_bitRequests, m_bitBlockBuffer);
    return 1;
}

void CHmi::FreeReadBlocks()
{
    m_wordBlockBuffer.clear();
    m_wordBlockBuffer.shrink_to_fit();
    m_bitBlockBuffer.clear();
    m_bitBlockBuffer.shrink_to_fit();
    m_wordRequests.clear();
    m_bitRequests.clear();
    m_controllerTables.clear();
    m_registrations.clear();
    m_blocks = ReadBlockPlan{};
}

void CHmi::FreeCache()
{
    // No worker may still walk the items: the reader reads them, and a reconnect thread that
    // has logged in registers the edge conditions from them.
    EndReader();
    ReapReconnectThread();
    FreeReadBlocks();
    m_memoryItems.clear();
    // The trigger handler finds and marks condition items under the trigger lock: they leave the
    // list under it, and are deleted once no handler can reach them.
    std::vector<std::unique_ptr<tagXCell>> conditions;
    {
        std::lock_guard<platform::CriticalSection> lock(TriggerLock());
        conditions.swap(m_conditionItems);
    }
}

int CHmi::InitCacheItem(tagXCell& item, uint32_t command, const uint8_t* record, size_t length, uint32_t count)
{
    item.header.reset();
    item.packet.clear();
    if (length > kAddressRecordSize || (length > 0 && !record) || count > 0xFF)
        return 0;
    const uint32_t valueBytes = item.dataType != kCellBit ? count * 2 : 1;
    const uint32_t payload = static_cast<uint32_t>(kBlockRequestSize) + (command == kRpcWriteBlock ? valueBytes : 0);
    item.header = std::make_unique<RPCHEADER>(BuildRpcHeader(command, 0, valueBytes, 0, payload));
    item.packet.assign(payload, 0);
    if (length > 0)
        std::memcpy(item.packet.data(), record, length);
    item.packet[20] = item.dataType != kCellBit ? kUnitWords : kUnitBits;
    item.packet[23] = static_cast<uint8_t>(count);
    return 1;
}

namespace {

bool RequestAt(const std::vector<tagRpcCache>& requests, int index, const RPCHEADER*& header, const uint8_t*& packet,
               uint32_t& offset)
{
    if (index < 0 || index >= static_cast<int>(requests.size()))
        return false;
    const tagRpcCache& r = requests[static_cast<size_t>(index)];
    header = &r.header;
    packet = r.packet.data();
    offset = r.offset;
    return true;
}

} // namespace

bool CHmi::GetWordReadRequest(int index, const RPCHEADER*& header, const uint8_t*& packet, uint32_t& offset) const
{
    return RequestAt(m_wordRequests, index, header, packet, offset);
}

bool CHmi::GetBitReadRequest(int index, const RPCHEADER*& header, const uint8_t*& packet, uint32_t& offset) const
{
    return RequestAt(m_bitRequests, index, header, packet, offset);
}
