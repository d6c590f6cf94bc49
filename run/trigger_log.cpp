/*
 * Hands trigger messages to the platform's daily log writer under one fixed tag and returns its
 * result unchanged.
 */
#include "run/trigger_log.h"

#include "platform/daily_log.h"

int WriteTriggerLog(std::string_view message)
{
    return platform::WriteDailyLog("TriggerCB", message);
}
