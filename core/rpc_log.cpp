#include "core/rpc_log.h"

#include "platform/daily_log.h"

int WriteRpcLog(std::string_view message)
{
    return platform::WriteDailyLog("Rpc", message);
}
