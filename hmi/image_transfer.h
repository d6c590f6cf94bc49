// The image-transfer library's interface as the HMI node binds it (records, callback, exports),
// and CRealImageInfo, an HMI screen image description.
#pragma once
#include <cstdint>

// The library's file name in the program folder (looked up as .so here).
inline constexpr const char* kImageTransferLibrary = "PanelImageLink.dll";
inline constexpr const char* kImageTransferStartExport = "hmFullTransfer";
inline constexpr const char* kImageTransferStopExport = "hmStopFullTransferStop";

// Status codes of the callback; every one ends the transfer.
enum ImageTransferStatus : int {
    kImageTransferDone = 1,
    kImageTransferErrors = 2,
    kImageTransferConnectionErrors = 3,
    kImageTransferStopped = 4,
};

extern "C" {

// One image to fetch; the linkage builds a chain of them and the node owns it once queued.
// (264 bytes on the 32-bit layout the records came from; the next pointer makes it wider here.)
struct IMAGEREQUEST {
    uint16_t screenId = 0;
    uint16_t elementCount = 0;
    char path[256] = {};     // target file, ANSI, zero-terminated
    IMAGEREQUEST* next = nullptr;
};

// Where the library finds the HMI.
struct IMAGECONNECTION {
    char interfaceName[12] = {}; // "ETHERNET"
    int32_t reserved = -1;
    const char* ipAddress = nullptr; // ANSI, zero-terminated
    uint16_t port = 12347;
    uint16_t spare = 0;
};

typedef void (*IMAGETRANSFERCALLBACK)(int status, void* node);
// Starts a transfer of the chain; the handle identifies it, and the callback comes once when it ends.
typedef void* (*PFN_hmFullTransfer)(const IMAGECONNECTION* connection, IMAGEREQUEST* first,
                                    IMAGETRANSFERCALLBACK callback, void* node);
typedef int (*PFN_hmStopFullTransferStop)(void* handle);

} // extern "C"

// The port the library reaches an HMI's image service on.
inline constexpr uint16_t kImageTransferPort = 12347;

// One screen image of an HMI as the project describes it.
struct CRealImageInfo {
    int32_t ScreenID = 0;
    int32_t ImageID = 0;
    int32_t ElementCount = 0;
};
