// Items for the node's cache tests: an active memory item and a condition item.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "hmi/cache_item.h"

namespace hmitest {

inline std::unique_ptr<tagXCell> Item(const std::string& address, uint32_t count = 1, uint8_t dataType = kCellWord,
                                      uint32_t wordIndex = 0)
{
    auto item = std::make_unique<tagXCell>();
    item->address = address;
    item->count = count;
    item->dataType = dataType;
    item->wordIndex = wordIndex;
    item->activeFlag = 1;
    item->conditionKind = kFormatUnsigned;
    return item;
}

// A condition whose flag starts at neither outcome, so a test sees that a read set it.
inline std::unique_ptr<tagXCell> Condition(const std::string& address, uint8_t kind, const std::string& op = "",
                                           const std::string& value = "", uint8_t dataType = kCellBit,
                                           uint32_t count = 1)
{
    auto item = Item(address, count, dataType);
    item->conditionKind = kind;
    item->condition = std::make_unique<ConditionRecord>();
    item->condition->op = op;
    item->condition->value = value;
    item->condition->setFlag = 7;
    return item;
}

} // namespace hmitest
