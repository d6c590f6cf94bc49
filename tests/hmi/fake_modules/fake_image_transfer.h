// What the test stand-in of the image-transfer library saw, and the calls that steer it.
#pragma once
#include <cstdint>

#include "hmi/image_transfer.h"

struct FakeImageState {
    int starts = 0;
    int stops = 0;
    void* lastHandle = nullptr;
    void* stoppedHandle = nullptr;
    char interfaceName[12] = {};
    int32_t reserved = 0;
    char ipAddress[64] = {};
    uint16_t port = 0;
    void* node = nullptr;
    int requests = 0;
    uint16_t screenIds[8] = {};
    uint16_t elementCounts[8] = {};
    char paths[8][256] = {};
};

extern "C" {
typedef void (*PFN_FakeImageState)(FakeImageState* out);
// Ends the running transfer through the callback the library was given.
typedef void (*PFN_FakeImageFinish)(int status);
}

inline constexpr const char* kFakeImageStateExport = "FakeImageState";
inline constexpr const char* kFakeImageFinishExport = "FakeImageFinish";

// What the slow stand-in saw: transfers started, stops asked for, callbacks made, and the chain
// as its transfer read it.
struct SlowImageState {
    int starts = 0;
    int stops = 0;
    int callbacks = 0;
    int requestsRead = 0;
    char lastPath[256] = {};
};

extern "C" {
typedef void (*PFN_SlowImageRelease)();
typedef void (*PFN_SlowImageJoin)(SlowImageState* out);
}

inline constexpr const char* kSlowImageReleaseExport = "SlowImageRelease";
inline constexpr const char* kSlowImageJoinExport = "SlowImageJoin";
