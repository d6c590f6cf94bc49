// A recipe project run by run control against a simulated HMI: the recipe file goes into the
// HMI at start, is changed there, and comes back in the file of the next import.
#include <gtest/gtest.h>

#include "hmi/rpc_message.h"
#include "linkage/linkage_registry.h"
#include "linkages/transfer/recipe_data.h"
#include "linkages/transfer/recipe_rpc.h"
#include "tests/run/run_fixture.h"
#include "tests/linkages/transfer/recipe_test_support.h"
#include "tests/support/linkage_items.h"

using namespace recipetest;
using hmisim::RecipeKind;

namespace {

class RecipeEndToEnd : public runtest::RunFixture {
protected:
    void SetUp() override
    {
        RunFixture::SetUp();
        ASSERT_EQ(RegisterRecipeLinkageKind(), 1);
    }
    void TearDown() override
    {
        RunFixture::TearDown();
        UnregisterLinkageKind(CRARpc::kSectionName);
        UnregisterLinkageRun(kLinkageRecipe);
    }
    testsupport::TempDir dir;
};

} // namespace

TEST_F(RecipeEndToEnd, ExportChangeInTheHmiImportBack)
{
    hmisim::HmiSimulator& sim = StartSim();
    auto owned = std::make_unique<CRARpc>();
    CRARpc* recipe = owned.get();
    recipe->SetActiveFlag(1);
    recipe->AddHmi(linktest::LoopbackHmi("Oven", sim.Port(), runtest::kPassword));

    // The export runs once at start; the import on its period.
    testsupport::WriteFile(dir / "dough.csv", "RCP32-1.0\r\n"
                                              "\"2\",\"2\",\"6\",\"1\",\"2\"\r\n\"1\",\"2\",\r\n\"3\",\"4\",\r\n\r\n");
    CRecipeExportItem* out = recipe->AddExportItemRecord("Send", 32, "Oven", (dir / "dough.csv").string());
    out->Usage = 1;
    out->AutoRun = 1;
    out->TrgMethod = 0x20;
    CRecipeImportItem* in = recipe->AddImportItemRecord("Fetch", 32, "Oven", "back", dir.path().string());
    in->Usage = 1;
    in->Format = "CSV";
    in->ScanTime = 5000;
    app.AddLinkage(std::move(owned));

    CRunControl& control = MakeRun();
    control.RunLinkages();
    ASSERT_TRUE(control.IsRunning());
    const std::string temp = out->RcpFileName;
    EXPECT_TRUE(std::filesystem::exists(temp));
    Tick(kLinkageRecipe);
    const auto sent = Table32(2, 2, 6, 1, 2, {1, 2, 3, 4});
    ASSERT_EQ(sim.Recipes().Table(RecipeKind::k32, 1), sent);
    EXPECT_FALSE(std::filesystem::exists(dir / "back.csv"));

    // The operator changes one value on the panel.
    sim.Recipes().SetTable(RecipeKind::k32, 1, Table32(2, 2, 6, 1, 2, {1, 2, 3, static_cast<uint32_t>(-40)}));
    clock.Advance(5000);
    Tick(kLinkageRecipe);
    EXPECT_EQ(testsupport::ReadFile(dir / "back.csv"),
              "RCP32-1.0\r\n\"2\",\"2\",\"6\",\"1\",\"2\"\r\n\"1\",\"2\",\r\n\"3\",\"-40\",\r\n\r\n");

    control.OnStop();
    EXPECT_FALSE(std::filesystem::exists(temp));
    EXPECT_TRUE(ui.Messages().empty());
}

// Stop and Run clicked while an import pumps between its pieces wait until the tick has returned:
// the tick's other imports still read the file names from the word buffer that Run would make
// anew, and every piece still comes over the connection that Stop would close.
TEST_F(RecipeEndToEnd, StopAndRunClickedBetweenThePiecesOfAnImportWaitForTheTick)
{
    hmisim::HmiSimulator& sim = StartSim();
    std::vector<uint16_t> values(2000);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<uint16_t>(i * 7 + 1);
    const std::vector<uint8_t> table = Table16(100, 20, values); // two pieces and a bit
    sim.Recipes().SetTable(RecipeKind::k16, 0, table);
    auto owned = std::make_unique<CRARpc>();
    CRARpc* recipe = owned.get();
    recipe->SetActiveFlag(1);
    recipe->SetImportMode(2);
    CHmi* hmi = recipe->AddHmi(linktest::LoopbackHmi("Oven", sim.Port(), runtest::kPassword));
    // Two imports once at start, each into the file its HMI names.
    for (const auto& [item, address] : {std::pair{"First", "$110"}, std::pair{"Second", "$120"}}) {
        linktest::AddMemoryItem(*recipe, "Oven", item, 0, std::string("Oven:W8[CHAR%16.0|") + address + "]");
        CRecipeImportItem* in = recipe->AddImportItemRecord(item, 16, "Oven", "unused", dir.path().string());
        in->Usage = 1;
        in->AutoRun = 1;
        in->TrgMethod = 0x20;
    }
    app.AddLinkage(std::move(owned));
    CRunControl& control = MakeRun();
    control.RunLinkages();
    ASSERT_TRUE(control.IsRunning());
    ASSERT_EQ(hmi->GetMemoryItemCount(), 2);
    for (int i = 0; i < 2; ++i) {
        const tagXCell* cell = hmi->GetMemoryItem(i);
        ASSERT_GE(cell->packet.size(), kAddressRecordSize);
        std::string name = "Batch" + std::to_string(i + 1);
        name.resize(16, '\0');
        sim.Memory().Write(MakeAddressRecord(std::span(cell->packet.data(), kAddressRecordSize)),
                           std::vector<uint8_t>(name.begin(), name.end()));
    }

    bool clicked = false;
    ui.AtNextPump([&] {
        clicked = true;
        control.OnStop();
        control.OnTrayRun();
    });
    for (int i = 0; i < 3 && !clicked; ++i)
        Tick(kLinkageRecipe);
    ASSERT_TRUE(clicked);
    EXPECT_EQ(testsupport::ReadFile(dir / "Batch1.rcp"), Text(table));
    EXPECT_EQ(testsupport::ReadFile(dir / "Batch2.rcp"), Text(table));
    // Both clicks were carried out when the tick returned, in their order.
    EXPECT_TRUE(control.IsRunning());
    EXPECT_TRUE(timers.IsSet(CRunControl::TimerIdOf(kLinkageRecipe)));
    const std::string log = RpcLog();
    const size_t stop = log.find(", Logging Stop\r\n");
    ASSERT_NE(stop, std::string::npos);
    EXPECT_NE(log.find(", Run Recipe access ...\r\n", stop), std::string::npos);
    EXPECT_FALSE(Has(log, "FAILURE"));
    EXPECT_EQ(hmi->IsDisconnected(), 0u);
    control.OnStop();
    EXPECT_TRUE(ui.Messages().empty());
}

TEST_F(RecipeEndToEnd, AnUnreadableExportTextStopsTheRun)
{
    hmisim::HmiSimulator& sim = StartSim();
    auto owned = std::make_unique<CRARpc>();
    owned->SetActiveFlag(1);
    owned->AddHmi(linktest::LoopbackHmi("Oven", sim.Port()));
    CRecipeExportItem* out = owned->AddExportItemRecord("Send", 16, "Oven", (dir / "missing.csv").string());
    out->Usage = 1;
    app.AddLinkage(std::move(owned));
    MakeRun().RunLinkages();
    EXPECT_FALSE(run->IsRunning());
    ASSERT_EQ(ui.Messages().size(), 1u);
    EXPECT_EQ(ui.Messages()[0].caption, "Error");
}

TEST_F(RecipeEndToEnd, TranslationQuestionDefaultsToOkAndSaysSo)
{
    RunQuestions questions;
    CRARpc recipe;
    EXPECT_TRUE(questions.ShowRecipeTranslation(recipe));
    EXPECT_TRUE(Has(RpcLog(), "no converter dialog, OK with no file chosen"));
}
