// ImageService: an HMI's image port for the image-transfer library: serves a small real BMP
// picture per screen id, records the requests, and injects faults (refusal, a connection that
// drops mid-image, a slow image, an oversized count) for the tests.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace hmisim {

enum class ImageFault {
    Refuse,       // status "refused", no picture
    DropMidImage, // the header and half the picture, then the connection is closed
    Slow,         // the header and half the picture, the rest once ReleaseSlowImages() or Stop()
    Oversize,     // a header announcing more bytes than any picture may have, then close
};

struct ImageRequestSeen {
    uint16_t screenId = 0;
    uint16_t elementCount = 0;
};

class ImageService {
public:
    static constexpr uint16_t kDefaultPort = 12347;

    ImageService() = default;
    ~ImageService();
    ImageService(const ImageService&) = delete;
    ImageService& operator=(const ImageService&) = delete;

    // Port 0 picks a free one; Port() tells which.
    bool Start(uint16_t port = 0, const std::string& address = "127.0.0.1");
    void Stop();
    uint16_t Port() const { return port_; }

    // The picture of a screen: the one set for it, else a generated BMP of its own colours.
    std::vector<uint8_t> Picture(uint16_t screenId) const;
    void SetPicture(uint16_t screenId, std::vector<uint8_t> bytes);
    // A 24-bit BMP of width x height whose pattern and colours depend on the screen id.
    static std::vector<uint8_t> MakeBmp(uint16_t screenId, int width = 64, int height = 48);

    // The fault applies to every request of the screen until ClearFaults().
    void InjectFault(uint16_t screenId, ImageFault fault);
    void ClearFaults();
    void ReleaseSlowImages();

    std::vector<ImageRequestSeen> Requests() const;
    // True once at least `count` requests came in (a slow image's request counts on arrival).
    bool WaitForRequests(size_t count, uint32_t timeoutMs) const;

private:
    void AcceptLoop();
    void Serve(int fd);
    bool Send(int fd, const uint8_t* bytes, size_t length);
    // False on close, error or stop.
    bool Receive(int fd, uint8_t* bytes, size_t length);

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::map<uint16_t, std::vector<uint8_t>> pictures_;
    std::map<uint16_t, ImageFault> faults_;
    std::vector<ImageRequestSeen> requests_;
    uint64_t releases_ = 0;
    bool stopping_ = false;
    int listenFd_ = -1;
    uint16_t port_ = 0;
    std::thread acceptThread_;
    std::vector<std::thread> connections_;
};

} // namespace hmisim
