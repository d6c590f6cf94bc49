#include <gtest/gtest.h>

#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <functional>

#include "hmi/hmi.h"
#include "platform/clock.h"
#include "platform/daily_log.h"
#include "platform/folders.h"
#include "platform/ui_hooks.h"
#include "tests/hmi/fake_modules/fake_image_transfer.h"
#include "tests/support/test_support.h"

namespace {

// The node loads the library from the program folder: each test points it at one stand-in.
class ImageTransfer : public ::testing::Test {
protected:
    void TearDown() override { platform::SetProgramFolder(testsupport::BinDir()); }

    // Loads the stand-in of `folder` into the node, and the test's own handle on it.
    void Use(const char* folder)
    {
        const std::filesystem::path dir = std::filesystem::path(TELVIUM_FAKE_MODULE_DIR) / folder;
        platform::SetProgramFolder(dir);
        ASSERT_TRUE(fake.Load(dir / "PanelImageLink.so")) << fake.LastError();
        ASSERT_EQ(node.LoadImageTransfer(), 1);
    }
    FakeImageState State() const
    {
        FakeImageState state;
        fake.Function<PFN_FakeImageState>(kFakeImageStateExport)(&state);
        return state;
    }
    void Finish(int status) const { fake.Function<PFN_FakeImageFinish>(kFakeImageFinishExport)(status); }
    void Queue(uint16_t screen, uint16_t elements, const char* path)
    {
        auto request = std::make_unique<IMAGEREQUEST>();
        request->screenId = screen;
        request->elementCount = elements;
        std::strncpy(request->path, path, sizeof request->path - 1);
        node.QueueRealImageInfo(std::move(request));
    }

    platform::RecordingUiHooks ui;
    platform::ScopedUiHooks scopedUi{ui};
    platform::DynamicLibrary fake;
    CHmi node;
};

TEST_F(ImageTransfer, AMissingLibraryIsNotLoaded)
{
    testsupport::TempDir empty;
    platform::SetProgramFolder(empty.path());
    EXPECT_EQ(node.LoadImageTransfer(), 0);
    EXPECT_FALSE(node.IsImageTransferLoaded());
    EXPECT_TRUE(node.IsImageTransferDone());
}

TEST_F(ImageTransfer, StartHandsTheConnectionAndTheChainToTheLibrary)
{
    Use("full");
    EXPECT_EQ(node.LoadImageTransfer(), 1); // loaded once
    node.SetName("Press");
    node.SetIPAddress("192.168.1.5");
    Queue(3, 12, "/tmp/a.bmp");
    Queue(4, 1, "/tmp/b.jpg");
    EXPECT_EQ(node.GetQueuedImageCount(), 2);

    const FakeImageState before = State(); // the stand-in's counts run for the whole process
    void* handle = node.StartImageTransfer();
    EXPECT_NE(handle, nullptr);
    EXPECT_FALSE(node.IsImageTransferDone());
    FakeImageState seen = State();
    EXPECT_EQ(seen.starts, before.starts + 1);
    EXPECT_STREQ(seen.interfaceName, "ETHERNET");
    EXPECT_EQ(seen.reserved, -1);
    EXPECT_STREQ(seen.ipAddress, "192.168.1.5");
    EXPECT_EQ(seen.port, 12347);
    // The library gets a transfer of its own to hand back to the callback, never the node, which
    // may go before the library is done.
    EXPECT_NE(seen.node, nullptr);
    EXPECT_NE(seen.node, &node);
    ASSERT_EQ(seen.requests, 2);
    EXPECT_EQ(seen.screenIds[0], 3);
    EXPECT_EQ(seen.elementCounts[0], 12);
    EXPECT_STREQ(seen.paths[1], "/tmp/b.jpg");
    EXPECT_EQ(seen.lastHandle, handle);

    // A stop goes to the library with the handle; its callback ends the transfer quietly.
    EXPECT_EQ(node.StopImageTransfer(), 1);
    seen = State();
    EXPECT_EQ(seen.stops, before.stops + 1);
    EXPECT_EQ(seen.stoppedHandle, handle);
    EXPECT_TRUE(node.IsImageTransferDone());
    EXPECT_EQ(node.GetQueuedImageCount(), 0);
    EXPECT_EQ(ui.MessageCount(), 0u);
    // Nothing runs now: a second stop does not reach the library.
    node.StopImageTransfer();
    EXPECT_EQ(State().stops, before.stops + 1);
}

TEST_F(ImageTransfer, TheCallbackEndsTheTransferAndReportsErrors)
{
    Use("full");
    node.SetName("Press");
    struct Case {
        int status;
        bool ends;
        const char* message;
    } cases[] = {
        {1, true, nullptr},
        {4, true, nullptr},
        {2, true, "Some errors happen during transferring for hmi:Press"},
        {3, true, "Some connection errors happen during transferring for hmi:Press"},
        {7, false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        ui.Clear();
        Queue(1, 1, "x.bmp");
        node.StartImageTransfer();
        ASSERT_FALSE(node.IsImageTransferDone());
        Finish(c.status);
        EXPECT_EQ(node.IsImageTransferDone(), c.ends);
        EXPECT_EQ(node.GetQueuedImageCount(), c.ends ? 0 : 1);
        const auto messages = ui.Messages();
        ASSERT_EQ(messages.size(), c.message ? 1u : 0u);
        if (c.message) {
            EXPECT_EQ(messages[0].text, c.message);
            EXPECT_EQ(messages[0].caption, "Error");
            EXPECT_EQ(messages[0].flags, platform::kMbOk | platform::kMbIconError);
        }
        if (!c.ends)
            Finish(1);
    }
}

TEST_F(ImageTransfer, AMissingExportIsNeverCalled)
{
    // Without the stop function a stop does nothing; the transfer still ends by the callback.
    Use("start_only");
    Queue(1, 1, "x.bmp");
    ASSERT_NE(node.StartImageTransfer(), nullptr);
    EXPECT_EQ(node.StopImageTransfer(), 1);
    EXPECT_FALSE(node.IsImageTransferDone());
    Finish(1);
    EXPECT_TRUE(node.IsImageTransferDone());
}

TEST_F(ImageTransfer, WithoutTheStartFunctionNothingRuns)
{
    Use("stop_only");
    Queue(1, 1, "x.bmp");
    const int stopsBefore = State().stops;
    EXPECT_EQ(node.StartImageTransfer(), nullptr);
    EXPECT_TRUE(node.IsImageTransferDone());
    EXPECT_EQ(node.GetQueuedImageCount(), 0);
    EXPECT_EQ(node.StopImageTransfer(), 1);
    EXPECT_EQ(State().stops, stopsBefore);
}

TEST_F(ImageTransfer, ANodeThatGoesStopsItsRunningTransfer)
{
    Use("full");
    const int stopsBefore = State().stops;
    {
        CHmi other;
        ASSERT_EQ(other.LoadImageTransfer(), 1);
        auto request = std::make_unique<IMAGEREQUEST>();
        other.QueueRealImageInfo(std::move(request));
        ASSERT_NE(other.StartImageTransfer(), nullptr);
    }
    EXPECT_EQ(State().stops, stopsBefore + 1);
}

// The slow stand-in, steered through the test's own handle; the user interface's pump runs the
// test's step and moves the tick clock a second per turn.
class SlowImageTransfer : public ::testing::Test, public platform::UiHooks {
protected:
    void SetUp() override
    {
        platform::SetProgramFolder(Dir());
        ASSERT_TRUE(fake.Load(Library())) << fake.LastError();
        release = fake.Function<PFN_SlowImageRelease>(kSlowImageReleaseExport);
        join = fake.Function<PFN_SlowImageJoin>(kSlowImageJoinExport);
        ASSERT_TRUE(release && join);
        SlowImageState state;
        join(&state); // an earlier test's transfer has ended
        before = state;
    }
    void TearDown() override { platform::SetProgramFolder(testsupport::BinDir()); }
    void PumpMessages() override
    {
        ++pumps;
        clock.Advance(1000);
        if (onPump)
            onPump(pumps);
    }
    static std::filesystem::path Dir() { return std::filesystem::path(TELVIUM_FAKE_MODULE_DIR) / "slow"; }
    static std::filesystem::path Library() { return Dir() / "PanelImageLink.so"; }
    static bool StillMapped()
    {
        void* handle = dlopen(Library().c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (handle)
            dlclose(handle);
        return handle != nullptr;
    }
    // A node with a running transfer of two requests.
    std::unique_ptr<CHmi> Transferring()
    {
        auto node = std::make_unique<CHmi>();
        node->SetIPAddress("127.0.0.44");
        EXPECT_EQ(node->LoadImageTransfer(), 1);
        for (const char* path : {"first.bmp", "second.bmp"}) {
            auto request = std::make_unique<IMAGEREQUEST>();
            std::strncpy(request->path, path, sizeof request->path - 1);
            node->QueueRealImageInfo(std::move(request));
        }
        EXPECT_NE(node->StartImageTransfer(), nullptr);
        EXPECT_FALSE(node->IsImageTransferDone());
        return node;
    }

    platform::FakeClock clock;
    platform::ScopedClock scopedClock{clock};
    platform::ScopedUiHooks scopedUi{*this};
    platform::DynamicLibrary fake;
    PFN_SlowImageRelease release = nullptr;
    PFN_SlowImageJoin join = nullptr;
    SlowImageState before;
    int pumps = 0;
    std::function<void(int)> onPump;
};

TEST_F(SlowImageTransfer, ACallbackThatComesWhileTheNodeWaitsEndsTheTransferFirst)
{
    auto node = Transferring();
    onPump = [this](int turn) {
        if (turn == 1)
            release();
    };
    node.reset();
    SlowImageState state;
    join(&state);
    EXPECT_EQ(state.stops, before.stops + 1);
    EXPECT_EQ(state.callbacks, before.callbacks + 1);
    EXPECT_EQ(state.requestsRead, 2);
    EXPECT_STREQ(state.lastPath, "second.bmp");
}

TEST_F(SlowImageTransfer, ANodeThatGoesBeforeTheCallbackLeavesTheLibraryAndItsChainAlone)
{
    auto node = Transferring();
    fake.Free(); // from now on only the node holds the library
    node.reset(); // waits its while on the tick clock, then goes without the callback
    EXPECT_GE(pumps, 5);
    EXPECT_TRUE(StillMapped());

    // The library goes on with what it was given, and its late callback finds nothing freed.
    ASSERT_TRUE(fake.Load(Library()));
    release = fake.Function<PFN_SlowImageRelease>(kSlowImageReleaseExport);
    join = fake.Function<PFN_SlowImageJoin>(kSlowImageJoinExport);
    release();
    SlowImageState state;
    join(&state);
    EXPECT_EQ(state.callbacks, before.callbacks + 1);
    EXPECT_EQ(state.requestsRead, 2);
    EXPECT_STREQ(state.lastPath, "second.bmp");
    const std::string log = testsupport::ReadFile(platform::DailyLogPath("127.0.0.44", platform::LocalTime()));
    EXPECT_NE(log.find("left loaded"), std::string::npos) << log;
}

TEST(RealImageInfo, TheNodeKeepsAndFindsItsScreenImages)
{
    CHmi node;
    EXPECT_EQ(node.GetRealImageHeadPosition(), -1);
    EXPECT_EQ(node.GetHeadRealImageInfo(), nullptr);
    for (int i = 0; i < 3; ++i) {
        auto info = std::make_unique<CRealImageInfo>();
        info->ScreenID = 10 + i;
        info->ImageID = i;
        info->ElementCount = 100 + i;
        node.AddRealImageInfo(std::move(info));
    }
    ASSERT_NE(node.FindRealImageInfo(11, 1), nullptr);
    EXPECT_EQ(node.FindRealImageInfo(11, 1)->ElementCount, 101);
    EXPECT_EQ(node.FindRealImageInfo(11, 2), nullptr);
    int position = node.GetRealImageHeadPosition();
    int seen = 0;
    while (position >= 0)
        EXPECT_EQ(node.GetNextRealImageInfo(position)->ImageID, seen++);
    EXPECT_EQ(seen, 3);
    EXPECT_EQ(node.GetHeadRealImageInfo()->ScreenID, 10);

    // A copy starts without them.
    CHmi copy(node);
    EXPECT_EQ(copy.GetRealImageInfoCount(), 0);
}

} // namespace
