// The recipe road offscreen: two recipe linkages made from Wizard > Recipe Access and edited in
// their settings tabs (a fixed CSV import on a 2 s period, variable exports from one folder), the
// first run against a simulated HMI. Run shows the converter once, which converts the folder's
// CSV files without two of them sharing a binary file, and the import writes the HMI's recipe.
// Each run reads and writes its CSV files with the separator chosen in Options.
#include <algorithm>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QTest>
#include <QTimer>

#include "run/run_control.h"
#include "app/telvium_view.h"
#include "linkages/transfer/recipe_file.h"
#include "linkages/transfer/recipe_rpc.h"
#include "platform/clock.h"
#include "tests/app/frame/frame_fixture.h"
#include "tests/linkages/transfer/recipe_test_support.h"
#include "ui/controls/grid_ctrl.h"
#include "ui/controls/tab_ctrl_sp.h"
#include "ui/pages/main_tab_page.h"
#include "ui/pages/node_tab_page.h"
#include "ui/pages/recipe_condition_tab_page.h"
#include "ui/pages/recipe_setting_tab_page.h"
#include "ui/pages/translate_rcp_dialog.h"

namespace {

namespace fs = std::filesystem;
using Field = CRecipeSettingTabPage::Field;
constexpr const char* kRecipe16Text = "RCP16-1.0\r\n2,1,\r\n7,9,\r\n";

class RecipeRoad : public frametest::FrameFixture {
protected:
    void SetUp() override
    {
        FrameFixture::SetUp();
        ASSERT_TRUE(recipeKind.Added());
    }
    // A new recipe linkage from the Wizard menu with the simulator's HMI, its settings tab shown.
    CRARpc& NewRecipeLinkage(hmisim::HmiSimulator& sim)
    {
        const int before = app.GetLinkageCount();
        frame->Action(CMainFrame::kWizardRecipe)->trigger();
        EXPECT_EQ(app.GetLinkageCount(), before + 1);
        auto& recipe = dynamic_cast<CRARpc&>(*app.GetLinkage(before));
        EXPECT_EQ(recipe.GetLinkageName(), "Recipe" + std::to_string(before + 1));
        EXPECT_EQ(Hub().Linkage(), &recipe);
        nextNodePort = sim.Port();
        Hub().NodePage()->OnAddNode();
        EXPECT_EQ(recipe.GetHmiCount(), 1);
        EXPECT_TRUE(ClickTab(1));
        return recipe;
    }
    CRecipeSettingTabPage& Settings() { return dynamic_cast<CRecipeSettingTabPage&>(*Hub().GetPage(1)); }
    CRecipeConditionTabPage& Condition() { return dynamic_cast<CRecipeConditionTabPage&>(*Hub().GetPage(2)); }
    static void SetCell(CRecipeSettingTabPage& page, bool import, int row, Field field, const std::string& text)
    {
        CGridCtrl& grid = import ? *page.ImportGrid() : *page.ExportGrid();
        const int column = page.ColumnOf(import, field);
        ASSERT_GE(column, 0);
        if (field == Field::kUsage)
            grid.GetCell(row, column)->option = text;
        else
            grid.SetCellText(column, row, text);
    }
    // A variable export of the first row, reading its file name at `address`, from the folder.
    static void UseVariableExport(CRecipeSettingTabPage& page, const std::string& address, const fs::path& folder)
    {
        page.ExportMode()->setCurrentIndex(1);
        ASSERT_EQ(page.ExportGrid()->GetRowCount(), 3);
        SetCell(page, false, 0, Field::kUsage, "1");
        SetCell(page, false, 0, Field::kAddress, address);
        SetCell(page, false, 0, Field::kCount, "8");
        SetCell(page, false, 0, Field::kPath, folder.string());
    }

    // The page dialogs with Add Node answering the simulator's HMI.
    PageDialogs NodeDialogs()
    {
        PageDialogs dialogs;
        dialogs.addNode = [this](QWidget*) { return testsupport::LoopbackHmi("Oven", nextNodePort, frametest::kPassword); };
        return dialogs;
    }

    testsupport::ScopedLinkageKind recipeKind{RegisterRecipeLinkageKind, CRARpc::kSectionName, kLinkageRecipe};
    uint16_t nextNodePort = 0;
};

TEST_F(RecipeRoad, MenuMadeLinkagesConvertOnceAtRunAndImportTheHmisRecipe)
{
    hmisim::HmiSimulator& sim = StartSim();
    const auto table = recipetest::Table16(2, 2, {1, 2, 3, 4});
    sim.Recipes().SetTable(hmisim::RecipeKind::k16, 0, table);
    const fs::path in = dir / "in";
    const fs::path out = dir / "out";
    fs::create_directories(in);
    fs::create_directories(out);
    testsupport::WriteFile(out / "a.b.csv", kRecipe16Text);
    testsupport::WriteFile(out / "a.c.csv", "RCP16-1.0\r\n1,1,\r\n5,\r\n");

    ShowProject();
    PageDialogs dialogs = NodeDialogs();
    frame->View().SetPageDialogs(dialogs);

    // The first linkage imports its 16-bit recipe into a CSV file every 2 s and sends files whose
    // names the HMI gives.
    CRARpc& first = NewRecipeLinkage(sim);
    EXPECT_EQ(first.GetActiveFlag(), 1);
    CRecipeSettingTabPage& settings = Settings();
    ASSERT_EQ(settings.ImportGrid()->GetRowCount(), 3);
    SetCell(settings, true, 0, Field::kUsage, "1");
    SetCell(settings, true, 0, Field::kPattern, "dough");
    SetCell(settings, true, 0, Field::kFormat, "CSV");
    SetCell(settings, true, 0, Field::kPath, in.string());
    UseVariableExport(settings, "$100", out);
    ASSERT_TRUE(ClickTab(2));
    CRecipeConditionTabPage& condition = Condition();
    ASSERT_EQ(condition.Grid()->GetRowCount(), 2);
    EXPECT_EQ(condition.Grid()->GetCell(0, RecipeConditionModel::kColName)->text, "Import16(1)");
    condition.Grid()->SetCellText(RecipeConditionModel::kColDetail, 0, "2s");

    // The second sends from the same folder.
    CRARpc& second = NewRecipeLinkage(sim);
    EXPECT_EQ(first.GetImportItem(0)->ScanTime, 2000);
    EXPECT_EQ(first.GetImportItem(0)->Format, "CSV");
    EXPECT_EQ(first.GetExportMode(), 2);
    // One active linkage of a kind runs; the converter lists the files of every recipe linkage.
    EXPECT_EQ(second.GetActiveFlag(), 0);
    UseVariableExport(Settings(), "$200", out);

    // Run: the converter is shown once, each file of the shared folder listed once; every file is
    // ticked and converted.
    std::vector<int> shownRows;
    QTimer closer;
    closer.setInterval(0);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<CTranslateRcpDialog*>(widget); dialog && dialog->isVisible()) {
                shownRows.push_back(dialog->Grid()->GetRowCount());
                dialog->TranslateAll()->setChecked(true);
                dialog->OnTranslateAll();
                dialog->accept();
            }
    });
    closer.start();
    platform::FakeClock clock;
    platform::ScopedClock scopedClock(clock);
    const ::testing::AssertionResult started = StartRun();
    closer.stop();
    ASSERT_TRUE(started);
    EXPECT_EQ(shownRows, std::vector<int>{2});
    EXPECT_EQ(testsupport::ReadFile(out / "a.b.rcp"), std::string("\x02\x00\x01\x00\x07\x00\x09\x00", 8));
    EXPECT_EQ(testsupport::ReadFile(out / "a.c.rcp"), std::string("\x01\x00\x01\x00\x05\x00", 6));
    EXPECT_FALSE(fs::exists(out / "a.rcp"));

    // The import runs on its period and writes what the HMI holds.
    const fs::path written = in / "dough.csv";
    for (int tick = 0; tick < 20 && !fs::exists(written); ++tick) {
        ASSERT_TRUE(Tick(clock, kLinkageRecipe, first, 1000));
        frametest::WaitReads(second);
    }
    ASSERT_TRUE(fs::exists(written)) << LastText();
    std::vector<uint8_t> binary;
    ASSERT_TRUE(ConvertRecipeText(testsupport::ReadFile(written), ',', binary));
    EXPECT_EQ(binary, table);
    frame->OnStop();
    EXPECT_FALSE(frame->Run().IsRunning());
}

// The separator chosen in Options is the one each run reads its fixed CSV exports with and writes
// its CSV imports with.
TEST_F(RecipeRoad, EachRunUsesTheOptionsCsvSeparator)
{
    hmisim::HmiSimulator& sim = StartSim();
    const auto table = recipetest::Table16(2, 2, {1, 2, 3, 4});
    sim.Recipes().SetTable(hmisim::RecipeKind::k16, 0, table);
    const fs::path in = dir / "in";
    fs::create_directories(in);
    const fs::path fixed = dir / "fixed.csv";
    auto recipeText = [](char separator) {
        std::string text = kRecipe16Text;
        std::replace(text.begin(), text.end(), ',', separator);
        return text;
    };
    app.Options().CSVSeparator = ';';
    testsupport::WriteFile(fixed, recipeText(';'));

    ShowProject();
    PageDialogs dialogs = NodeDialogs();
    dialogs.pickFile = [&](QWidget*, const std::string&) { return fixed.string(); };
    frame->View().SetPageDialogs(dialogs);
    CRARpc& recipe = NewRecipeLinkage(sim);
    CRecipeSettingTabPage& settings = Settings();
    SetCell(settings, true, 0, Field::kUsage, "1");
    SetCell(settings, true, 0, Field::kPattern, "dough");
    SetCell(settings, true, 0, Field::kFormat, "CSV");
    SetCell(settings, true, 0, Field::kPath, in.string());
    settings.ExportMode()->setCurrentIndex(0);
    const int fixedRow = settings.ExportGrid()->GetRowCount();
    settings.OnAddExportItem();
    ASSERT_EQ(settings.ExportGrid()->GetRowCount(), fixedRow + 1) << LastText();
    SetCell(settings, false, fixedRow, Field::kUsage, "1");
    ASSERT_TRUE(ClickTab(2));
    Condition().Grid()->SetCellText(RecipeConditionModel::kColDetail, 0, "2s");
    ASSERT_TRUE(ClickTab(0));

    platform::FakeClock clock;
    platform::ScopedClock scopedClock(clock);
    app.SetLocalHostPortNum(testsupport::FreeTcpPort());
    frame->Run().SetServerAddress("127.0.0.1");
    for (char separator : {';', '\t'}) {
        SCOPED_TRACE(separator == ';' ? "semicolon" : "tab");
        // Options changed between runs; the fixed file follows it.
        app.Options().CSVSeparator = separator;
        testsupport::WriteFile(fixed, recipeText(separator));
        const fs::path written = in / "dough.csv";
        fs::remove(written);
        app.SetAutorun(1);
        frame->Action(CMainFrame::kFileRun)->trigger();
        ASSERT_TRUE(frame->Run().IsRunning()) << LastText();
        ASSERT_EQ(recipe.GetExportItem(fixedRow)->PathName, fixed.string());
        EXPECT_EQ(testsupport::ReadFile(recipe.GetExportItem(fixedRow)->RcpFileName),
                  std::string("\x02\x00\x01\x00\x07\x00\x09\x00", 8));

        for (int tick = 0; tick < 20 && !fs::exists(written); ++tick)
            ASSERT_TRUE(Tick(clock, kLinkageRecipe, recipe, 1000));
        ASSERT_TRUE(fs::exists(written)) << LastText();
        const std::string text = testsupport::ReadFile(written);
        EXPECT_NE(text.find(separator), std::string::npos) << text;
        EXPECT_EQ(text.find(','), std::string::npos) << text;
        std::vector<uint8_t> binary;
        ASSERT_TRUE(ConvertRecipeText(text, separator, binary));
        EXPECT_EQ(binary, sim.Recipes().Table(hmisim::RecipeKind::k16, 0));
        frame->OnStop();
        ASSERT_FALSE(frame->Run().IsRunning());
    }
}

} // namespace
