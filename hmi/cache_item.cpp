#include "hmi/cache_item.h"

void InitCacheItemStruct(tagXCell& item)
{
    item.wordIndex = 0;
    item.index = 0;
    item.name.clear();
    item.cellName.clear();
    item.header.reset();
    item.packet.clear();
    item.address = kNoAddress;
    item.place.reset();
    item.conditionKind = 0;
    item.dataType = kCellWord;
    item.addressKind = 0;
    item.activeFlag = 0;
    item.digits = 0;
    item.decimals = 0;
    item.count = 0;
    item.ownNumber = 0;
    item.condition.reset();
    item.token = 0;
}

uint32_t CellWordCount(const tagXCell& item)
{
    const uint32_t count = item.count & 0xFFFF;
    switch (item.dataType) {
    case kCellBit: return 1;
    case kCellDoubleWord: return count * 2;
    case kCellBytes: return (count + 1) / 2;
    default: return count;
    }
}

uint32_t NextItemToken()
{
    static std::atomic<uint32_t> counter{0};
    uint32_t token = ++counter;
    while (token == 0)
        token = ++counter;
    return token;
}
