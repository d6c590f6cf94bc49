/*
 * Hands each message to an optional tap, kept in an atomic pointer, and then to the daily log.
 */
#include "core/rpc_log.h"

#include <atomic>

#include "platform/daily_log.h"

namespace {
std::atomic<RpcLogTap> g_tap{nullptr};
} // namespace

void SetRpcLogTap(RpcLogTap tap)
{
    g_tap.store(tap);
}

int WriteRpcLog(std::string_view message)
{
    if (const RpcLogTap tap = g_tap.load())
        tap(message);
    return platform::WriteDailyLog("Rpc", message);
}
