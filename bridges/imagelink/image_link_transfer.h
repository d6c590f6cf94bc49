// ImageLinkTransfer: one transfer of the stand-in image-transfer library: fetches each requested
// screen image from the HMI's image service on a thread of its own, writes it to its folder and
// reports the end once through the caller's callback.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "hmi/image_transfer.h"

namespace imagelink {

class ImageLinkTransfer {
public:
    struct Item {
        uint16_t screenId = 0;
        uint16_t elementCount = 0;
        std::string path; // a folder (the file is named here) or a file path
    };

    // Copies the connection and the chain: the caller frees its chain when the callback comes.
    ImageLinkTransfer(const IMAGECONNECTION& connection, const IMAGEREQUEST* first, IMAGETRANSFERCALLBACK callback,
                      void* node);

    // Starts the thread, which deletes the transfer after the callback. False when no thread
    // could be started (nothing was called back then; the caller deletes the transfer).
    bool Start();
    // Asks the transfer to end; the callback then reports kImageTransferStopped.
    void RequestStop();

    // Asks the transfer to end when it has not yet called back; false for a handle that names
    // no running transfer (any more).
    static bool StopLive(ImageLinkTransfer* transfer);
    // Stops every live transfer and waits up to `ms` for their threads to leave the library.
    static void StopAll(uint32_t ms);

private:
    void Run();
    int FetchAll();
    // 0 stored, kImageTransferErrors refused or not stored, kImageTransferConnectionErrors link
    // lost, kImageTransferStopped asked to stop.
    int FetchOne(int fd, const Item& item);
    bool SendAll(int fd, const uint8_t* bytes, size_t length);
    // Reads exactly `length` bytes; false on stop, close, error or a long silence.
    bool ReadAll(int fd, uint8_t* bytes, size_t length);
    int Connect();

    std::string m_ip;
    uint16_t m_port;
    std::vector<Item> m_items;
    IMAGETRANSFERCALLBACK m_callback;
    void* m_node;
    std::atomic<bool> m_stop{false};
    std::mutex m_fdLock;
    int m_fd = -1;
};

} // namespace imagelink
