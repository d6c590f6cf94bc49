// An image-transfer linkage made the way its settings page makes it, from a node imported from an
// HMI project, run against a simulated HMI: the screen image lands in the folder the page chose.
#include <gtest/gtest.h>

#include "linkage/hmi_project_import.h"
#include "tests/hmi/hmi_test_support.h"
#include "tests/linkages/transfer/image_transfer_test_support.h"
#include "ui/pages/image_transfer_model.h"

using namespace imagetest;

namespace {

using ImagePageRun = ImageTransferFixture;

TEST_F(ImagePageRun, APageMadeExportOfAnImportedProjectsImageWritesItsFile)
{
    auto owned = std::make_unique<CITRpc>();
    owned->SetActiveFlag(1);
    linkage = owned.get();
    hmitest::ShippedList controllers;
    ASSERT_TRUE(controllers.loaded());
    // The node comes from the panel's own project, uploaded as the node page's dialog does.
    const std::string project = testsupport::ReadFile(fs::path(TELVIUM_FIXTURE_DIR) / "import_v3_03_block.qzb");
    sim.SetProject({project.begin(), project.end()}, "Line 1");
    auto node = std::make_unique<CHmi>();
    std::string panelName;
    ASSERT_EQ(UploadAndImportHmiProject("127.0.0.1", sim.Port(), kPassword, *node, panelName), 1)
        << (ui.Messages().empty() ? "" : ui.Messages().back().text);
    ASSERT_GT(node->GetRealImageInfoCount(), 0);
    node->SetName("Press");
    node->SetIPAddress("127.0.0.1");
    node->SetPort(sim.Port());
    node->SetPassword(kPassword);
    hmi = linkage->AddHmi(std::move(node));
    app.AddLinkage(std::move(owned));

    const fs::path folder = Folder("Screens");
    ImageTransferModel page;
    page.SetLinkage(linkage);
    page.Load();
    page.AddRow(folder.string());
    page.Rows()[0].Usage = 1;
    ASSERT_TRUE(page.Validate());
    page.Store();
    // The page made the one group, on its constant period.
    ASSERT_EQ(linkage->GetGroupCount(), 1);
    const CGroupset& group = *linkage->GetGroupAt(0);
    EXPECT_EQ(group.TrgMethod, kGroupPeriodic);
    const CRealImageInfo* first = hmi->GetHeadRealImageInfo();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(linkage->GetExportAt(kFixedExports, 0)->ScreenID, first->ScreenID);

    ASSERT_NO_FATAL_FAILURE(StartRun());
    CRunControl& control = *run;
    clock.Advance(static_cast<uint32_t>(group.ScanTime));
    TickRound();
    ASSERT_TRUE(hmi->WaitImageTransferDone(kWaitMs));
    const auto files = FilesIn(folder);
    ASSERT_EQ(files.size(), 1u);
    const std::vector<uint8_t> bytes = FileBytes(files[0]);
    EXPECT_TRUE(IsWholeBmp(bytes));
    EXPECT_EQ(bytes, images.Picture(static_cast<uint16_t>(first->ScreenID)));
    control.OnStop();
    EXPECT_FALSE(control.IsRunning());
}

} // namespace
