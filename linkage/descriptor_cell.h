// The read cell of one item descriptor (memory or condition) of a linkage: the HMI it names, its
// unit, count, format and address resolved by that HMI, and its comparison.
#pragma once
#include <memory>
#include <string_view>

#include "linkage/ccrpc.h"

// The new cell, or nullptr for a malformed descriptor (no such HMI, brackets misplaced, a word
// count out of range, an unknown controller, an address the driver refuses). `hmi` gets the HMI
// the descriptor names (nullptr when none).
std::unique_ptr<tagXCell> ParseDescriptorCell(const CCRpc& linkage, std::string_view descriptor, CHmi*& hmi);
