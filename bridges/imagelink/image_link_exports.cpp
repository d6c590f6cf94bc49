// The exports of the stand-in image-transfer library, as the HMI node binds them.
#include "bridges/imagelink/image_link_transfer.h"

using imagelink::ImageLinkTransfer;

namespace {

// A library unloaded while one of its threads still ran would crash the program: at unload the
// running transfers are stopped and their threads waited for.
constexpr uint32_t kUnloadWaitMs = 10000;

__attribute__((destructor)) void StopTransfersAtUnload()
{
    ImageLinkTransfer::StopAll(kUnloadWaitMs);
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) void* hmFullTransfer(const IMAGECONNECTION* connection, IMAGEREQUEST* first,
                                                             IMAGETRANSFERCALLBACK callback, void* node)
{
    if (!connection || !callback)
        return nullptr;
    auto* transfer = new ImageLinkTransfer(*connection, first, callback, node);
    if (!transfer->Start()) {
        delete transfer;
        callback(kImageTransferConnectionErrors, node);
        return nullptr;
    }
    return transfer;
}

__attribute__((visibility("default"))) int hmStopFullTransferStop(void* handle)
{
    // A handle whose transfer has already ended names nothing any more.
    auto* transfer = static_cast<ImageLinkTransfer*>(handle);
    return ImageLinkTransfer::StopLive(transfer) ? 1 : 0;
}

} // extern "C"
