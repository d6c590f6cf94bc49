// The per-day trigger log ("Telvium_MM_DD_YYYY_TriggerCB.log" in the per-user folder).
#pragma once
#include <string_view>

// Appends one line with the message (UTF-8); 1 when written, 0 when the folder or file could not
// be had. Safe from any thread.
int WriteTriggerLog(std::string_view message);
