// The per-day diagnostic log of the run control and the linkages ("Telvium_MM_DD_YYYY_Rpc.log").
#pragma once
#include <string_view>

// Appends "%5d, %.19s.%hu, %s\r\n" with the message (UTF-8, written in the code page) to today's
// file in the per-user folder, creating it when missing. 1 when written, 0 when the folder or
// file could not be opened. Safe from any thread; never raises an error.
int WriteRpcLog(std::string_view message);

// Tests of the schedule: every line written from now on is handed to `tap` too (nullptr: none).
// Set while no other thread writes the log.
using RpcLogTap = void (*)(std::string_view message);
void SetRpcLogTap(RpcLogTap tap);
