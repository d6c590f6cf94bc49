/*
 * Holds the process-wide window host in an atomic pointer, without owning it.
 */
#include "platform/sheet_window.h"

#include <atomic>

namespace platform {
namespace {

std::atomic<SheetWindowHost*> g_host{nullptr};

} // namespace

void SetSheetWindowHost(SheetWindowHost* host)
{
    g_host.store(host);
}

SheetWindowHost* GetSheetWindowHost()
{
    return g_host.load();
}

int ShowSheetWindow(void* window, int showCommand)
{
    // Read once, so check and call use the same host.
    SheetWindowHost* host = GetSheetWindowHost();
    return host && window ? host->ShowWindow(window, showCommand) : 0;
}

} // namespace platform
