// CHmi: the binding of the image-transfer library, its request chain and the HMI's screen images.
#include "hmi/hmi.h"

#include <cstring>

#include "platform/folders.h"
#include "platform/text_encoding.h"
#include "platform/ui_hooks.h"

namespace {

constexpr const char* kTransferErrorsText = "Some errors happen during transferring for hmi";
constexpr const char* kConnectionErrorsText = "Some connection errors happen during transferring for hmi";
// How long a node that goes waits for the library to end a running transfer.
constexpr uint32_t kTransferStopWaitMs = 5000;
constexpr uint32_t kPumpSliceMs = 10;

} // namespace

int CHmi::LoadImageTransfer()
{
    if (m_imageLibrary.IsLoaded())
        return 1;
    if (!m_imageLibrary.Load(platform::ProgramFolder() / kImageTransferLibrary))
        return 0;
    std::lock_guard<std::mutex> lock(m_imageLock);
    m_imageStart = m_imageLibrary.Function<PFN_hmFullTransfer>(kImageTransferStartExport);
    m_imageStop = m_imageLibrary.Function<PFN_hmStopFullTransferStop>(kImageTransferStopExport);
    return 1;
}

void* CHmi::StartImageTransfer()
{
    std::unique_lock<std::mutex> lock(m_imageLock);
    if (m_imageTransfer)
        return m_imageTransfer;
    m_imageDone.Reset();
    if (!m_imageStart) {
        // Nothing can fetch the images: the requests are dropped and no transfer counts as running.
        lock.unlock();
        FinishImageTransfer();
        return nullptr;
    }
    m_imageIpText = platform::Utf8ToAnsi(m_ipAddress);
    m_imageConnection = IMAGECONNECTION{};
    std::strncpy(m_imageConnection.interfaceName, "ETHERNET", sizeof m_imageConnection.interfaceName - 1);
    m_imageConnection.reserved = -1;
    m_imageConnection.ipAddress = m_imageIpText.c_str();
    m_imageConnection.port = kImageTransferPort;
    IMAGEREQUEST* first = m_imageChain.empty() ? nullptr : m_imageChain.front().get();
    const PFN_hmFullTransfer start = m_imageStart;
    // The library may report the end at once, on this thread or its own.
    lock.unlock();
    void* handle = start(&m_imageConnection, first, &CHmi::ImageTransferCallback, this);
    lock.lock();
    if (!m_imageDone.IsSet())
        m_imageTransfer = handle;
    return handle;
}

int CHmi::StopImageTransfer()
{
    std::unique_lock<std::mutex> lock(m_imageLock);
    if (!m_imageStop || m_imageDone.IsSet() || !m_imageTransfer)
        return 1;
    const PFN_hmStopFullTransferStop stop = m_imageStop;
    void* handle = m_imageTransfer;
    lock.unlock();
    stop(handle);
    return 1;
}

void CHmi::FinishImageTransfer()
{
    std::lock_guard<std::mutex> lock(m_imageLock);
    m_imageTransfer = nullptr;
    m_imageChain.clear();
    m_imageDone.Set();
}

void CHmi::ImageTransferCallback(int status, void* node)
{
    auto* hmi = static_cast<CHmi*>(node);
    if (!hmi || status < kImageTransferDone || status > kImageTransferStopped)
        return;
    hmi->FinishImageTransfer();
    const char* text = status == kImageTransferErrors            ? kTransferErrorsText
                       : status == kImageTransferConnectionErrors ? kConnectionErrorsText
                                                                  : nullptr;
    if (text)
        platform::Ui().ShowMessage(std::string(text) + ":" + hmi->GetName(), "Error", platform::kMbOk | platform::kMbIconError);
}

void CHmi::QueueRealImageInfo(std::unique_ptr<IMAGEREQUEST> request)
{
    if (!request)
        return;
    std::lock_guard<std::mutex> lock(m_imageLock);
    request->next = nullptr;
    if (!m_imageChain.empty())
        m_imageChain.back()->next = request.get();
    m_imageChain.push_back(std::move(request));
}

int CHmi::GetQueuedImageCount() const
{
    std::lock_guard<std::mutex> lock(m_imageLock);
    return static_cast<int>(m_imageChain.size());
}

void CHmi::AddRealImageInfo(std::unique_ptr<CRealImageInfo> info)
{
    if (info)
        m_realImages.push_back(std::move(info));
}

CRealImageInfo* CHmi::FindRealImageInfo(int32_t screenId, int32_t imageId) const
{
    for (const auto& info : m_realImages)
        if (info->ScreenID == screenId && info->ImageID == imageId)
            return info.get();
    return nullptr;
}

CRealImageInfo* CHmi::GetNextRealImageInfo(int& position) const
{
    if (position < 0 || position >= static_cast<int>(m_realImages.size())) {
        position = -1;
        return nullptr;
    }
    CRealImageInfo* info = m_realImages[static_cast<size_t>(position)].get();
    ++position;
    if (position >= static_cast<int>(m_realImages.size()))
        position = -1;
    return info;
}

void CHmi::ReleaseImageTransfer()
{
    // The library must not call back into a node that is gone: a running transfer is stopped and
    // given a while to end.
    if (!m_imageDone.IsSet()) {
        StopImageTransfer();
        for (uint32_t waited = 0; !m_imageDone.Wait(kPumpSliceMs) && waited < kTransferStopWaitMs;
             waited += kPumpSliceMs)
            platform::Ui().PumpMessages();
    }
    m_realImages.clear();
    {
        std::lock_guard<std::mutex> lock(m_imageLock);
        m_imageChain.clear();
        m_imageTransfer = nullptr;
        m_imageStart = nullptr;
        m_imageStop = nullptr;
    }
    m_imageLibrary.Free();
}
