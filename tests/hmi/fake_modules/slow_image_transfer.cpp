// A stand-in of the image-transfer library that takes its time: each transfer runs on a thread of
// the library's own, reads its request chain only when the test lets it go, and pays no heed to a
// stop; its callback comes after that, from that thread. Many nodes may have one running at once.
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/hmi/fake_modules/fake_image_transfer.h"

#define FAKE_EXPORT __attribute__((visibility("default")))

namespace {

std::mutex g_lock;
std::condition_variable g_changed;
// Each release lets go every transfer started before it.
uint64_t g_releases = 0;
std::vector<std::thread> g_transfers;
SlowImageState g_state;

void RunTransfer(IMAGEREQUEST* first, IMAGETRANSFERCALLBACK callback, void* node, uint64_t startedAfter)
{
    {
        std::unique_lock<std::mutex> lock(g_lock);
        g_changed.wait(lock, [startedAfter] { return g_releases > startedAfter; });
    }
    // The chain is read only now, as a library busy with a long transfer would.
    int requests = 0;
    char lastPath[sizeof first->path] = {};
    for (const IMAGEREQUEST* r = first; r; r = r->next, ++requests)
        std::memcpy(lastPath, r->path, sizeof lastPath);
    {
        std::lock_guard<std::mutex> lock(g_lock);
        g_state.requestsRead = requests;
        std::memcpy(g_state.lastPath, lastPath, sizeof g_state.lastPath);
        ++g_state.callbacks;
    }
    callback(kImageTransferDone, node);
}

} // namespace

extern "C" {

FAKE_EXPORT void* hmFullTransfer(const IMAGECONNECTION* /*connection*/, IMAGEREQUEST* first,
                                 IMAGETRANSFERCALLBACK callback, void* node)
{
    std::lock_guard<std::mutex> lock(g_lock);
    ++g_state.starts;
    g_transfers.emplace_back(RunTransfer, first, callback, node, g_releases);
    return reinterpret_cast<void*>(static_cast<uintptr_t>(0x5000 + g_state.starts));
}

FAKE_EXPORT int hmStopFullTransferStop(void* /*handle*/)
{
    std::lock_guard<std::mutex> lock(g_lock);
    ++g_state.stops;
    return 1;
}

// Lets the running transfers go on to read their chains and call back.
FAKE_EXPORT void SlowImageRelease()
{
    std::lock_guard<std::mutex> lock(g_lock);
    ++g_releases;
    g_changed.notify_all();
}

// Waits until the transfers' threads have ended, then tells what the library saw.
FAKE_EXPORT void SlowImageJoin(SlowImageState* out)
{
    std::vector<std::thread> transfers;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        transfers.swap(g_transfers);
    }
    for (std::thread& transfer : transfers)
        transfer.join();
    std::lock_guard<std::mutex> lock(g_lock);
    *out = g_state;
}

} // extern "C"
