// A recipe project run by run control against a simulated HMI: the recipe file goes into the
// HMI at start, is changed there, and comes back in the file of the next import.
#include <gtest/gtest.h>

#include "linkage/linkage_registry.h"
#include "linkages/transfer/recipe_data.h"
#include "linkages/transfer/recipe_rpc.h"
#include "tests/app/run/run_fixture.h"
#include "tests/linkages/transfer/recipe_test_support.h"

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
    auto node = std::make_unique<CHmi>();
    node->SetName("Oven");
    node->SetIPAddress("127.0.0.1");
    node->SetPort(sim.Port());
    node->SetPassword(runtest::kPassword);
    recipe->AddHmi(std::move(node));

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

TEST_F(RecipeEndToEnd, AnUnreadableExportTextStopsTheRun)
{
    hmisim::HmiSimulator& sim = StartSim();
    auto owned = std::make_unique<CRARpc>();
    owned->SetActiveFlag(1);
    CHmi* hmi = owned->AddHmi(std::make_unique<CHmi>());
    hmi->SetName("Oven");
    hmi->SetIPAddress("127.0.0.1");
    hmi->SetPort(sim.Port());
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
