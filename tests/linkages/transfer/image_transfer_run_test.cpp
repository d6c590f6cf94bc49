// The image-transfer linkage run end to end: run control drives the kind's runner and ticks, the
// HMI node hands the requests to the stand-in library, which fetches the simulated HMI's screen
// images into the group folders.
#include "tests/hmi/fake_modules/fake_image_transfer.h"
#include "tests/linkages/transfer/image_transfer_test_support.h"
#include "tests/support/linkage_items.h"

namespace imagetest {
namespace {

class ImageTransferRun : public ImageTransferFixture {};

TEST_F(ImageTransferRun, PeriodicGroupWritesTheScreenImagesIntoItsFolder)
{
    AddLinkage();
    AddImage(*hmi, 3, 1, 12);
    AddImage(*hmi, 7, 2, 4);
    AddGroup("Group1", kGroupPeriodic, 1000);
    const fs::path trends = Folder("Trends");
    const fs::path alarms = Folder("Alarms");
    AddExport(kFixedExports, "Group1", 3, 1, trends);
    AddExport(kFixedExports, "Group1", 7, 2, alarms);
    CImageExport& unused = AddExport(kFixedExports, "Group1", 9, 1, alarms);
    unused.Usage = 0;

    ASSERT_NO_FATAL_FAILURE(StartRun());
    CRunControl& control = *run;
    ASSERT_TRUE(hmi->IsImageTransferLoaded());
    // An image may be on its way at any moment: the run cannot be paused.
    EXPECT_FALSE(control.CanPause());
    control.OnPause();
    EXPECT_FALSE(control.IsPaused());

    clock.Advance(1000);
    TickRound();
    ASSERT_TRUE(hmi->WaitImageTransferDone(kWaitMs));
    const auto seen = images.Requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].screenId, 3);
    EXPECT_EQ(seen[0].elementCount, 12);
    EXPECT_EQ(seen[1].screenId, 7);
    EXPECT_EQ(seen[1].elementCount, 4);
    for (const auto& [folder, screen] : {std::pair{trends, 3}, std::pair{alarms, 7}}) {
        const auto files = FilesIn(folder);
        ASSERT_EQ(files.size(), 1u) << folder;
        EXPECT_EQ(files[0].extension(), ".bmp");
        const std::vector<uint8_t> bytes = FileBytes(files[0]);
        EXPECT_TRUE(IsWholeBmp(bytes));
        EXPECT_EQ(bytes, images.Picture(static_cast<uint16_t>(screen)));
    }
    EXPECT_TRUE(ui.Messages().empty());

    // The next period brings the next pictures.
    clock.Advance(1000);
    TickRound();
    ASSERT_TRUE(hmi->WaitImageTransferDone(kWaitMs));
    EXPECT_EQ(FilesIn(trends).size(), 2u);
    EXPECT_EQ(images.Requests().size(), 4u);

    control.OnStop();
    EXPECT_FALSE(control.IsRunning());
}

TEST_F(ImageTransferRun, TriggeredGroupFetchesOnTheRisingEdge)
{
    AddLinkage();
    AddImage(*hmi, 5, 1, 2);
    AddGroup("Batch", kGroupOnTrigger);
    const fs::path reports = Folder("Reports");
    AddExport(kFixedExports, "Batch", 5, 1, reports);
    linktest::AddConditionItem(*linkage, "Press", "Batch", "Press:B[RISING EDGE|$M10.0]");

    ASSERT_NO_FATAL_FAILURE(StartRun());
    CRunControl& control = *run;
    ASSERT_EQ(sim.Edges().Registrations().size(), 1u);
    // Without the edge nothing is fetched, however long the run goes.
    for (int i = 0; i < 5; ++i) {
        Tick();
        clock.Advance(1000);
    }
    EXPECT_TRUE(images.Requests().empty());

    tagXCell* edge = hmi->GetConditionItem(0);
    ASSERT_NE(edge, nullptr);
    sim.Memory().WriteBits(MakeAddressRecord(std::span(edge->packet.data(), kAddressRecordSize)),
                           std::vector<uint8_t>{1});
    ASSERT_TRUE(sim.Edges().WaitForTriggers(1, kWaitMs));
    TickRound();
    ASSERT_TRUE(hmi->WaitImageTransferDone(kWaitMs));
    const auto files = FilesIn(reports);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(FileBytes(files[0]), images.Picture(5));
    // The trigger was served once.
    EXPECT_FALSE(linkage->IsTriggerSet("Batch"));
    for (int i = 0; i < 5; ++i) {
        Tick();
        clock.Advance(1000);
    }
    EXPECT_EQ(images.Requests().size(), 1u);
    control.OnStop();
}

TEST_F(ImageTransferRun, FolderNameReadFromHmiMemory)
{
    AddLinkage();
    AddImage(*hmi, 2, 1, 6);
    AddGroup("Group1", kGroupPeriodic, 1000);
    const fs::path base = dir.path() / "Lines";
    fs::create_directories(base / "Line1");
    linkage->SetExportMode(kVariableExports);
    CImageExport& item = AddExport(kVariableExports, "Group1", 2, 1, base);
    item.Address = "$100";
    item.ReadCount = 6;
    // What the settings page makes of a variable export: a CHAR item keyed by the export.
    linktest::AddMemoryItem(*linkage, "Press", item.Key, 1, "Press:W6[CHAR|$100]");

    ASSERT_NO_FATAL_FAILURE(StartRun());
    CRunControl& control = *run;
    ASSERT_EQ(hmi->GetMemoryItemCount(), 1);
    std::string text = "$100", record;
    uint8_t kind = 0;
    ASSERT_GT(hmi->GetAddrData(text, 0, 1, 3, record, kind, 0), 0);
    const uint8_t name[6] = {'L', 'i', 'n', 'e', '1', 0};
    sim.Memory().Write(MakeAddressRecord(std::span(reinterpret_cast<const uint8_t*>(record.data()), record.size())),
                       name);

    clock.Advance(1000);
    TickRound();
    ASSERT_TRUE(hmi->WaitImageTransferDone(kWaitMs));
    const auto files = FilesIn(base / "Line1");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(FileBytes(files[0]), images.Picture(2));
    EXPECT_TRUE(FilesIn(base).empty());
    control.OnStop();
}

// A screen the HMI refuses, a connection that drops in the middle of a picture, a count beyond
// any picture's size, and no image service at all: the callback's status is shown, and no file
// (whole or partial) is left for the picture that did not come.
TEST_F(ImageTransferRun, FailedImagesAreReportedAndLeaveNoFile)
{
    struct Case {
        const char* name;
        std::function<void(hmisim::ImageService&)> spoil;
        const char* message; // empty: no message
        size_t filesOfScreen4;
    };
    const std::string errors = "Some errors happen during transferring for hmi:Press";
    const std::string connection = "Some connection errors happen during transferring for hmi:Press";
    const std::vector<Case> cases = {
        {"refused", [](auto& s) { s.InjectFault(4, hmisim::ImageFault::Refuse); }, "errors", 1},
        {"dropped", [](auto& s) { s.InjectFault(4, hmisim::ImageFault::DropMidImage); }, "connection", 0},
        {"oversized", [](auto& s) { s.InjectFault(4, hmisim::ImageFault::Oversize); }, "connection", 0},
        {"no service", [](auto& s) { s.Stop(); }, "connection", 0},
    };
    AddLinkage();
    AddImage(*hmi, 4, 1, 1);
    AddImage(*hmi, 8, 1, 1);
    AddGroup("Group1", kGroupPeriodic, 1000);
    const fs::path folder = Folder("Shots");
    // Screen 4 comes first; screen 8 after it shows whether the transfer went on.
    AddExport(kFixedExports, "Group1", 4, 1, folder);
    AddExport(kFixedExports, "Group1", 8, 1, folder);
    ASSERT_NO_FATAL_FAILURE(StartRun());
    CRunControl& control = *run;

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& file : FilesIn(folder))
            fs::remove(file);
        ui.ClearAll();
        c.spoil(images);
        clock.Advance(1000);
        TickRound();
        ASSERT_TRUE(hmi->WaitImageTransferDone(kWaitMs));
        ASSERT_TRUE(AwaitMessages(1));
        const auto texts = MessageTexts();
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0], std::string(c.message) == "errors" ? errors : connection);
        const auto files = FilesIn(folder);
        // A refusal leaves the transfer going: screen 8's picture is there, and only that one.
        EXPECT_EQ(files.size(), c.filesOfScreen4);
        for (const auto& file : files) {
            EXPECT_EQ(file.extension(), ".bmp");
            EXPECT_EQ(FileBytes(file), images.Picture(8));
        }
        images.ClearFaults();
    }
    control.OnStop();
}

TEST_F(ImageTransferRun, StopEndsASlowTransferPromptlyWithoutAFile)
{
    AddLinkage();
    AddImage(*hmi, 6, 1, 1);
    AddGroup("Group1", kGroupPeriodic, 1000);
    const fs::path folder = Folder("Slow");
    AddExport(kFixedExports, "Group1", 6, 1, folder);
    images.InjectFault(6, hmisim::ImageFault::Slow);
    ASSERT_NO_FATAL_FAILURE(StartRun());
    CRunControl& control = *run;
    clock.Advance(1000);
    TickRound();
    ASSERT_TRUE(images.WaitForRequests(1, kWaitMs));

    // The picture would never finish: Stop must end the transfer itself.
    control.OnStop();
    EXPECT_FALSE(control.IsRunning());
    EXPECT_TRUE(hmi->IsImageTransferDone());
    EXPECT_TRUE(FilesIn(folder).empty());
    EXPECT_TRUE(ui.Messages().empty()); // a stop is no error
}


constexpr const char* kSlowImageDir = TELVIUM_SLOW_IMAGE_DIR;

// The image-transfer library of panels whose transfers never end, however they are asked; each
// turn of the user interface's pump moves the tick clock a second.
class StuckImagePanels : public ::testing::Test, public platform::UiHooks {
protected:
    void SetUp() override
    {
        platform::SetProgramFolder(kSlowImageDir);
        ASSERT_TRUE(library.Load(fs::path(kSlowImageDir) / "PanelImageLink.so")) << library.LastError();
        release = library.Function<PFN_SlowImageRelease>(kSlowImageReleaseExport);
        join = library.Function<PFN_SlowImageJoin>(kSlowImageJoinExport);
        ASSERT_TRUE(release && join);
        join(&before);
    }
    void TearDown() override
    {
        // The panels end their transfers at last, so that the nodes can go.
        if (release && join) {
            release();
            SlowImageState state;
            join(&state);
        }
        platform::SetProgramFolder(testsupport::BinDir());
    }
    void PumpMessages() override
    {
        ++pumps;
        clock.Advance(1000);
    }

    platform::FakeClock clock;
    platform::ScopedClock scopedClock{clock};
    platform::ScopedUiHooks scopedUi{*this};
    platform::DynamicLibrary library;
    PFN_SlowImageRelease release = nullptr;
    PFN_SlowImageJoin join = nullptr;
    SlowImageState before;
    int pumps = 0;
};

// The stop asks every panel's transfer to end and then waits for them all under one deadline:
// four stuck panels cost it one wait, not four (a wait of its own for each was 4 x 5 s).
TEST_F(StuckImagePanels, TheStopWaitsForAllTheirTransfersUnderOneDeadline)
{
    constexpr int kPanels = 4;
    CITRpc linkage;
    for (int i = 0; i < kPanels; ++i) {
        auto node = std::make_unique<CHmi>();
        node->SetName("Panel" + std::to_string(i));
        node->SetIPAddress("127.0.0." + std::to_string(50 + i));
        CHmi* hmi = linkage.AddHmi(std::move(node));
        ASSERT_EQ(hmi->LoadImageTransfer(), 1);
        hmi->QueueRealImageInfo(std::make_unique<IMAGEREQUEST>());
        ASSERT_NE(hmi->StartImageTransfer(), nullptr);
    }

    linkage.StopImageTransfers();
    const uint32_t start = platform::TickCount();
    EXPECT_FALSE(linkage.WaitImageTransfersDone(5000));
    const uint32_t waited = platform::TickCount() - start;
    EXPECT_GE(waited, 5000u);
    EXPECT_LE(waited, 7000u);
    SlowImageState state;
    release();
    join(&state);
    EXPECT_EQ(state.stops, before.stops + kPanels);
    EXPECT_EQ(state.callbacks, before.callbacks + kPanels);
}

} // namespace
} // namespace imagetest
