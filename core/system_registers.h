// The fixed table of HMI system registers: names that an address text may use instead of memory.
#pragma once
#include <cstdint>
#include <map>
#include <string>

// Name (as stored, upper case) to register number. Ordered by name; a direct lookup is
// case-sensitive, callers that ignore case walk the map themselves.
using SystemRegisterTable = std::map<std::string, int32_t>;

// The process-wide table, built on first use and never changed afterwards; safe to read from
// any thread.
const SystemRegisterTable& GetSystemRegisterTable();
