// A stand-in of the image-transfer library that takes its time: a transfer runs on the library's
// own thread, reads its request chain only when the test lets it go, and pays no heed to a stop;
// its callback comes after that, from that thread.
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "tests/hmi/fake_modules/fake_image_transfer.h"

#define FAKE_EXPORT __attribute__((visibility("default")))

namespace {

std::mutex g_lock;
std::condition_variable g_changed;
bool g_released = false;
std::thread g_transfer;
SlowImageState g_state;

void RunTransfer(IMAGEREQUEST* first, IMAGETRANSFERCALLBACK callback, void* node)
{
    {
        std::unique_lock<std::mutex> lock(g_lock);
        g_changed.wait(lock, [] { return g_released; });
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
    if (g_transfer.joinable())
        return nullptr; // one transfer at a time
    g_released = false;
    ++g_state.starts;
    g_transfer = std::thread(RunTransfer, first, callback, node);
    return reinterpret_cast<void*>(static_cast<uintptr_t>(0x5000 + g_state.starts));
}

FAKE_EXPORT int hmStopFullTransferStop(void* /*handle*/)
{
    std::lock_guard<std::mutex> lock(g_lock);
    ++g_state.stops;
    return 1;
}

// Lets the running transfer go on to read its chain and call back.
FAKE_EXPORT void SlowImageRelease()
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_released = true;
    g_changed.notify_all();
}

// Waits until the transfer's thread has ended, then tells what the library saw.
FAKE_EXPORT void SlowImageJoin(SlowImageState* out)
{
    std::thread transfer;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        transfer = std::move(g_transfer);
    }
    if (transfer.joinable())
        transfer.join();
    std::lock_guard<std::mutex> lock(g_lock);
    *out = g_state;
}

} // extern "C"
