// The stand-in image-transfer library as the node loads it: one callback per transfer, stop
// handles, and the chain it is given, against the simulator's image service.
#include <cstring>

#include "platform/dynamic_library.h"
#include "tests/linkages/transfer/image_transfer_test_support.h"

namespace imagetest {
namespace {

// What the library reported through the callback.
struct Reports {
    // Guards calls, since the callback may run on another thread than the waiting test.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<int, void*>> calls;

    // Static because the library takes a plain function pointer. The object is found through the
    // node pointer handed to start, which is recorded too so a test can check that it came back
    // unchanged.
    static void Callback(int status, void* node)
    {
        auto* self = static_cast<Reports*>(node);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->calls.emplace_back(status, node);
        self->changed.notify_all();
    }
    // Tests the count under the lock, so a callback that arrived before the wait is not missed.
    // Gives false when kWaitMs runs out first.
    bool WaitFor(size_t count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] { return calls.size() >= count; });
    }
};

class ImageLinkLibrary : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(library.Load(testsupport::BinDir() / "PanelImageLink.so")) << library.LastError();
        start = library.Function<PFN_hmFullTransfer>(kImageTransferStartExport);
        stop = library.Function<PFN_hmStopFullTransferStop>(kImageTransferStopExport);
        ASSERT_TRUE(start && stop);
        ASSERT_TRUE(images.Start());
        ::setenv(imagelink::kPortVariable, std::to_string(images.Port()).c_str(), 1);
        std::strncpy(connection.interfaceName, "ETHERNET", sizeof connection.interfaceName - 1);
        connection.ipAddress = "127.0.0.1";
    }
    void TearDown() override { images.Stop(); }

    // Appends a request for one element of the screen and links the previous one to it. After two
    // calls chain[0]->next is chain[1], and chain.front() is what a test passes to start.
    IMAGEREQUEST* Request(uint16_t screen, const fs::path& path)
    {
        chain.push_back(std::make_unique<IMAGEREQUEST>());
        IMAGEREQUEST* request = chain.back().get();
        request->screenId = screen;
        request->elementCount = 1;
        std::strncpy(request->path, path.c_str(), sizeof request->path - 1);
        if (chain.size() > 1)
            chain[chain.size() - 2]->next = request;
        return request;
    }

    // Must stay loaded as long as start and stop are used, since both point into it.
    platform::DynamicLibrary library;
    PFN_hmFullTransfer start = nullptr;
    PFN_hmStopFullTransferStop stop = nullptr;
    hmisim::ImageService images;
    IMAGECONNECTION connection;
    // Owns the requests; the next pointers between them are plain, so the list must be kept until
    // the transfer has ended.
    std::vector<std::unique_ptr<IMAGEREQUEST>> chain;
    Reports reports;
    testsupport::TempDir dir;
};

TEST_F(ImageLinkLibrary, OneCallbackPerTransferAndStaleHandlesNameNothing)
{
    Request(1, dir.path());
    Request(2, dir.path() / "named.bmp"); // a file path is taken as it stands
    void* handle = start(&connection, chain.front().get(), &Reports::Callback, &reports);
    ASSERT_NE(handle, nullptr);
    // Two requests travel in one chain, yet a single callback is expected.
    ASSERT_TRUE(reports.WaitFor(1));
    EXPECT_EQ(reports.calls[0], std::make_pair(static_cast<int>(kImageTransferDone), static_cast<void*>(&reports)));
    EXPECT_EQ(FileBytes(dir.path() / "named.bmp"), images.Picture(2));
    EXPECT_EQ(FilesIn(dir.path()).size(), 2u);
    // The transfer has ended: its handle stops nothing and brings no second callback.
    EXPECT_EQ(stop(handle), 0);

    // An empty chain ends at once; a chain that loops is walked once.
    ASSERT_NE(start(&connection, nullptr, &Reports::Callback, &reports), nullptr);
    ASSERT_TRUE(reports.WaitFor(2));
    EXPECT_EQ(reports.calls[1].first, kImageTransferDone);
    // Links the second request back to the first. A walk without an end check would never report.
    chain.back()->next = chain.front().get();
    ASSERT_NE(start(&connection, chain.front().get(), &Reports::Callback, &reports), nullptr);
    ASSERT_TRUE(reports.WaitFor(3));
    EXPECT_EQ(reports.calls[2].first, kImageTransferDone);
    // Two requests from the first chain, none from the empty one and two from the looped one make
    // four. The three transfers made one callback each.
    EXPECT_EQ(images.Requests().size(), 4u);
    EXPECT_EQ(reports.calls.size(), 3u);
}

TEST_F(ImageLinkLibrary, StopEndsASlowPictureWithoutAFile)
{
    images.InjectFault(3, hmisim::ImageFault::Slow);
    Request(3, dir.path());
    void* handle = start(&connection, chain.front().get(), &Reports::Callback, &reports);
    ASSERT_NE(handle, nullptr);
    // Waits until the service has the request, so that stop meets a transfer under way and returns
    // 1, unlike the 0 for an ended one.
    ASSERT_TRUE(images.WaitForRequests(1, kWaitMs));
    EXPECT_EQ(stop(handle), 1);
    ASSERT_TRUE(reports.WaitFor(1));
    EXPECT_EQ(reports.calls[0].first, kImageTransferStopped);
    EXPECT_TRUE(FilesIn(dir.path()).empty());
    // Lets go of the held picture before TearDown stops the service.
    images.ReleaseSlowImages();
}

} // namespace
} // namespace imagetest
