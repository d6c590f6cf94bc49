/*
 * Keeps the register names and numbers in a function-local static map and hands out a const
 * reference, so callers share one table.
 */
#include "core/system_registers.h"

// The map sorts by name, so the order of the list is free; a name listed twice would keep one
// number.
const SystemRegisterTable& GetSystemRegisterTable()
{
    // Register numbers 14, 15, 20, 21, 26 and 27 have no name; the station number sits far
    // above the others.
    static const SystemRegisterTable table = {
        {"TP_STATUS", 0},         {"TP_X", 1},          {"TP_Y", 2},
        {"TIME_YEAR", 3},         {"TIME_MONTH", 4},    {"TIME_DAY", 5},
        {"TIME_HOUR", 6},         {"TIME_MINUTE", 7},   {"TIME_SECOND", 8},
        {"BATTERY_VOLTAGE", 9},   {"NET_IP1", 10},      {"NET_IP2", 11},
        {"NET_IP3", 12},          {"NET_IP4", 13},      {"SUBMASK_IP1", 16},
        {"SUBMASK_IP2", 17},      {"SUBMASK_IP3", 18},  {"SUBMASK_IP4", 19},
        {"GWAY_IP1", 22},         {"GWAY_IP2", 23},     {"GWAY_IP3", 24},
        {"GWAY_IP4", 25},         {"SD_STATUS", 28},    {"USB_STATUS", 29},
        {"GSTATION_NUM", 0xFF00},
    };
    return table;
}
