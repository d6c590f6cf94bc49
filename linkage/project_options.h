// The project-wide options that a project file carries in its [Application] section; the
// application object owns one record of them.
#pragma once
#include <cstdint>
#include <string>

struct ProjectOptions {
    uint16_t LocalHostPortNum = 12348;  // TCP port of our own RPC server
    int NeedSynchro = 0;                // HMI time synchronisation on (1) or off (0)
    std::string SyncFromRpc = "Telvium"; // the linkage that supplies the time source
    std::string SyncFromHMI = "PC";     // the time source: "PC" or an HMI name
    int SyncTiming = 1;                 // bit 0: once at Run, bit 1: periodically
    int SyncDay = 0;                    // period of periodic synchronisation
    int SyncHour = 12;
    int SyncMinute = 0;
    char CSVSeparator = ',';            // a byte of the file code page
    char DecimalPointSeparator = '.';   // a byte of the file code page
};
