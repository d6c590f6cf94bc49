// A stand-in of the image-transfer library: it records what it is given, and a transfer ends
// when the test calls FakeImageFinish or when it is stopped.
#include <cstring>
#include <mutex>

#include "tests/hmi/fake_modules/fake_image_transfer.h"

// Keeps the entry points visible to dlsym even when the library is built with hidden symbols.
#define FAKE_EXPORT __attribute__((visibility("default")))

namespace {

// Guards both g_state and g_callback.
std::mutex g_lock;
FakeImageState g_state;
// Belongs to the latest start and is not cleared on finishing, so a second finish calls it again.
IMAGETRANSFERCALLBACK g_callback = nullptr;

void Finish(int status)
{
    // Copied under the lock but called after its release, so a callback may enter the library
    // again without deadlocking.
    IMAGETRANSFERCALLBACK callback;
    void* node;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        callback = g_callback;
        node = g_state.node;
    }
    if (callback)
        callback(status, node);
}

} // namespace

extern "C" {

#ifdef FAKE_HAS_START
FAKE_EXPORT void* hmFullTransfer(const IMAGECONNECTION* connection, IMAGEREQUEST* first,
                                 IMAGETRANSFERCALLBACK callback, void* node)
{
    std::lock_guard<std::mutex> lock(g_lock);
    ++g_state.starts;
    std::memcpy(g_state.interfaceName, connection->interfaceName, sizeof g_state.interfaceName);
    g_state.reserved = connection->reserved;
    // The last byte is never written and stays zero, so a cut-off address is still terminated.
    std::strncpy(g_state.ipAddress, connection->ipAddress, sizeof g_state.ipAddress - 1);
    g_state.port = connection->port;
    g_state.node = node;
    g_state.requests = 0;
    // Only the first 8 requests are recorded: a chain of 10 gives a count of 8.
    for (const IMAGEREQUEST* r = first; r && g_state.requests < 8; r = r->next, ++g_state.requests) {
        g_state.screenIds[g_state.requests] = r->screenId;
        g_state.elementCounts[g_state.requests] = r->elementCount;
        std::memcpy(g_state.paths[g_state.requests], r->path, sizeof r->path);
    }
    g_callback = callback;
    // A made-up, non-null handle that differs per start: 0x1001, then 0x1002. It must not be
    // dereferenced.
    g_state.lastHandle = reinterpret_cast<void*>(static_cast<uintptr_t>(0x1000 + g_state.starts));
    return g_state.lastHandle;
}
#endif

#ifdef FAKE_HAS_STOP
FAKE_EXPORT int hmStopFullTransferStop(void* handle)
{
    {
        // This scope must end before Finish, which takes the same non-recursive mutex.
        std::lock_guard<std::mutex> lock(g_lock);
        ++g_state.stops;
        g_state.stoppedHandle = handle;
    }
    // A stopped transfer reports its end at once.
    Finish(kImageTransferStopped);
    return 1;
}
#endif

// The function shares its name with the struct; in its own parameter list the name still means the
// type.
FAKE_EXPORT void FakeImageState(FakeImageState* out)
{
    std::lock_guard<std::mutex> lock(g_lock);
    *out = g_state;
}

FAKE_EXPORT void FakeImageFinish(int status) { Finish(status); }

} // extern "C"
