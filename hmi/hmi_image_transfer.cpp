// CHmi: the binding of the image-transfer library, its request chain and the HMI's screen images.
#include "hmi/hmi.h"

#include <cstring>

#include "hmi/wait_deadline.h"
#include "platform/folders.h"
#include "platform/text_encoding.h"
#include "platform/ui_hooks.h"

// One transfer as the library holds it. The library reads the chain and the connection block
// until its callback, and the callback touches nothing else, so a transfer whose node went can
// still end safely.
struct CHmi::ImageTransferRun {
    std::mutex lock;
    std::vector<std::unique_ptr<IMAGEREQUEST>> chain;
    std::string ipText; // the text the connection block points at
    IMAGECONNECTION connection;
    std::string nodeName;
    void* handle = nullptr;
    platform::Event done{true, false};
};

namespace {

constexpr const char* kTransferErrorsText = "Some errors happen during transferring for hmi";
constexpr const char* kConnectionErrorsText = "Some connection errors happen during transferring for hmi";
// How long a node that goes waits for the library to end a running transfer.
constexpr uint32_t kTransferStopWaitMs = 5000;
constexpr uint32_t kPumpSliceMs = 10;

// Transfers whose library never called back, with their libraries: the library may still read
// the chain and run its own code, so neither is freed while the process runs.
struct AbandonedTransfers {
    std::mutex lock;
    std::vector<std::shared_ptr<void>> transfers;
    std::vector<platform::DynamicLibrary> libraries;
};

AbandonedTransfers& Abandoned()
{
    static auto* abandoned = new AbandonedTransfers; // never destroyed, not even at exit
    return *abandoned;
}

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

bool CHmi::IsImageTransferDone() const
{
    std::lock_guard<std::mutex> lock(m_imageLock);
    return !m_imageRun || m_imageRun->done.IsSet();
}

bool CHmi::WaitImageTransferDone(uint32_t ms)
{
    std::shared_ptr<ImageTransferRun> run;
    {
        std::lock_guard<std::mutex> lock(m_imageLock);
        run = m_imageRun;
    }
    return !run || run->done.Wait(ms);
}

void* CHmi::StartImageTransfer()
{
    std::unique_lock<std::mutex> lock(m_imageLock);
    if (m_imageRun && !m_imageRun->done.IsSet()) {
        std::lock_guard<std::mutex> runLock(m_imageRun->lock);
        return m_imageRun->handle;
    }
    if (!m_imageStart) {
        // Nothing can fetch the images: the requests are dropped and no transfer counts as running.
        m_imageChain.clear();
        m_imageRun.reset();
        return nullptr;
    }
    auto run = std::make_shared<ImageTransferRun>();
    run->chain = std::move(m_imageChain);
    m_imageChain.clear();
    run->ipText = platform::Utf8ToAnsi(m_ipAddress);
    std::strncpy(run->connection.interfaceName, "ETHERNET", sizeof run->connection.interfaceName - 1);
    run->connection.reserved = -1;
    run->connection.ipAddress = run->ipText.c_str();
    run->connection.port = kImageTransferPort;
    run->nodeName = m_name;
    IMAGEREQUEST* first = run->chain.empty() ? nullptr : run->chain.front().get();
    const PFN_hmFullTransfer start = m_imageStart;
    m_imageRun = run;
    // The library may report the end at once, on this thread or its own.
    lock.unlock();
    void* handle = start(&run->connection, first, &CHmi::ImageTransferCallback, run.get());
    std::lock_guard<std::mutex> runLock(run->lock);
    if (!run->done.IsSet())
        run->handle = handle;
    return handle;
}

int CHmi::StopImageTransfer()
{
    std::unique_lock<std::mutex> lock(m_imageLock);
    if (!m_imageStop || !m_imageRun || m_imageRun->done.IsSet())
        return 1;
    void* handle;
    {
        std::lock_guard<std::mutex> runLock(m_imageRun->lock);
        handle = m_imageRun->handle;
    }
    if (!handle)
        return 1;
    const PFN_hmStopFullTransferStop stop = m_imageStop;
    lock.unlock();
    stop(handle);
    return 1;
}

void CHmi::ImageTransferCallback(int status, void* transfer)
{
    auto* run = static_cast<ImageTransferRun*>(transfer);
    if (!run || status < kImageTransferDone || status > kImageTransferStopped)
        return;
    std::string name;
    {
        std::lock_guard<std::mutex> lock(run->lock);
        run->handle = nullptr;
        run->chain.clear();
        name = run->nodeName;
    }
    run->done.Set();
    const char* text = status == kImageTransferErrors            ? kTransferErrorsText
                       : status == kImageTransferConnectionErrors ? kConnectionErrorsText
                                                                  : nullptr;
    if (text)
        platform::Ui().ShowMessage(std::string(text) + ":" + name, "Error", platform::kMbOk | platform::kMbIconError);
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
    size_t count = m_imageChain.size();
    if (m_imageRun) {
        std::lock_guard<std::mutex> runLock(m_imageRun->lock);
        count += m_imageRun->chain.size();
    }
    return static_cast<int>(count);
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
    m_realImages.clear();
    std::shared_ptr<ImageTransferRun> run;
    {
        std::lock_guard<std::mutex> lock(m_imageLock);
        run = m_imageRun;
        m_imageChain.clear();
    }
    // A running transfer is stopped and given a while to end.
    if (run && !run->done.IsSet()) {
        StopImageTransfer();
        const WaitDeadline deadline(kTransferStopWaitMs);
        while (!run->done.Wait(kPumpSliceMs) && !deadline.Passed())
            platform::Ui().PumpMessages();
    }
    {
        std::lock_guard<std::mutex> lock(m_imageLock);
        m_imageRun.reset();
        m_imageStart = nullptr;
        m_imageStop = nullptr;
    }
    if (run && !run->done.IsSet()) {
        // The library still holds the chain and may run its own code at any time: unloading it
        // or freeing what it reads would crash the process later, so both stay.
        LogF("%15s, Image transfer did not end: its requests and the library are left loaded", IpText());
        AbandonedTransfers& abandoned = Abandoned();
        std::lock_guard<std::mutex> lock(abandoned.lock);
        abandoned.transfers.push_back(std::move(run));
        if (m_imageLibrary.IsLoaded())
            abandoned.libraries.push_back(std::move(m_imageLibrary));
        return;
    }
    m_imageLibrary.Free();
}
