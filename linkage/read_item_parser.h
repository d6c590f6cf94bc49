// The one reader of item descriptors into read cells, shared by every logging kind: the HMI it
// names, the format with digits and decimals, the word count, the driver's address record and,
// for conditions and edges, the comparison.
#pragma once
#include <cstddef>
#include <memory>
#include <string_view>

#include "hmi/cache_item.h"

class CCRpc;
class CHmi;

// The read cell of one descriptor of `linkage`, or nullptr when it cannot be read, names no HMI
// of the linkage or its address is refused by the HMI's driver; `hmi` gets the HMI it names (or
// nullptr). The cell name is left for the kind to set. With `countsBytes` the number after the
// unit letter counts bytes (the cell takes half as many words, rounded up).
std::unique_ptr<tagXCell> ParseReadItem(const CCRpc& linkage, std::string_view descriptor, CHmi*& hmi,
                                        bool countsBytes = false);

// Parses every condition item of the linkage onto the HMI it names, numbered from 0, named by the
// item's table or sheet name, their word offsets counting from 0 of their own (condition values
// stay with the HMI), their own number the item's first number. Items that cannot be read are
// left out. Gives the words they take.
size_t AddConditionItems(CCRpc& linkage, bool countsBytes = false);
