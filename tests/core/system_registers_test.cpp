/*
 * Checks the table that maps system register names to their numbers. One test compares it entry by
 * entry with a full list and makes sure that the gaps in the numbering stay empty. The others
 * check that lookup is by exact case and that concurrent callers all get the same table object.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "core/system_registers.h"

TEST(SystemRegisters, TableHoldsEveryNameWithItsNumber)
{
    const std::vector<std::pair<std::string, int32_t>> expected = {
        {"TP_STATUS", 0},     {"TP_X", 1},         {"TP_Y", 2},           {"TIME_YEAR", 3},
        {"TIME_MONTH", 4},    {"TIME_DAY", 5},     {"TIME_HOUR", 6},      {"TIME_MINUTE", 7},
        {"TIME_SECOND", 8},   {"BATTERY_VOLTAGE", 9}, {"NET_IP1", 10},    {"NET_IP2", 11},
        {"NET_IP3", 12},      {"NET_IP4", 13},     {"SUBMASK_IP1", 16},   {"SUBMASK_IP2", 17},
        {"SUBMASK_IP3", 18},  {"SUBMASK_IP4", 19}, {"GWAY_IP1", 22},      {"GWAY_IP2", 23},
        {"GWAY_IP3", 24},     {"GWAY_IP4", 25},    {"SD_STATUS", 28},     {"USB_STATUS", 29},
        {"GSTATION_NUM", 65280},
    };
    const SystemRegisterTable& table = GetSystemRegisterTable();
    // Equal sizes together with every expected name being found leave no room for an additional
    // entry.
    ASSERT_EQ(table.size(), expected.size());
    for (const auto& [name, number] : expected) {
        auto it = table.find(name);
        ASSERT_NE(it, table.end()) << name;
        EXPECT_EQ(it->second, number) << name;
    }
    std::set<int32_t> numbers;
    for (const auto& entry : table)
        numbers.insert(entry.second);
    // These numbers lie in the gaps between the named groups, such as 14 and 15 between NET_IP4
    // and SUBMASK_IP1, or just after USB_STATUS.
    for (int32_t unnamed : {14, 15, 20, 21, 26, 27, 30})
        EXPECT_EQ(numbers.count(unnamed), 0u) << unnamed;
}

TEST(SystemRegisters, DirectLookupIsCaseSensitive)
{
    const SystemRegisterTable& table = GetSystemRegisterTable();
    EXPECT_EQ(table.count("net_ip4"), 0u);
    EXPECT_EQ(table.count("Tp_X"), 0u);
    EXPECT_EQ(table.count("TP_X"), 1u);
}

TEST(SystemRegisters, EveryThreadSeesTheSameTable)
{
    std::vector<const SystemRegisterTable*> seen(8, nullptr);
    std::vector<std::thread> threads;
    // Each thread writes only its own element of a vector that is already at full size, so no lock
    // is needed; the joins below come before the first read.
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = &GetSystemRegisterTable(); });
    for (auto& t : threads)
        t.join();
    for (const auto* table : seen)
        EXPECT_EQ(table, &GetSystemRegisterTable());
}
