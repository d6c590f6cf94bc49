// The recipe and image-transfer pages' rules without a window: the converter's file list and
// targets, the recipe condition rows and their store, the recipe item lists in both modes, and the
// image exports with their checks and store.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/text_table.h"
#include "hmi/hmi.h"
#include "hmi/image_transfer.h"
#include "linkages/transfer/image_transfer_rpc.h"
#include "linkages/transfer/recipe_data.h"
#include "linkages/transfer/recipe_file.h"
#include "linkages/transfer/recipe_rpc.h"
#include "platform/ui_hooks.h"
#include "tests/support/test_support.h"
#include "tests/ui/pages/page_test_support.h"
#include "ui/pages/image_transfer_model.h"
#include "ui/pages/recipe_condition_model.h"
#include "ui/pages/recipe_converter_model.h"
#include "ui/pages/recipe_setting_model.h"
#include "ui/pages/recipe_sheet_model.h"

namespace fs = std::filesystem;

namespace {

using pagetest::AddNode;
using testsupport::ReadFile;
using testsupport::WriteFile;

// Smallest sixteen-bit recipe text used here: a header, then length 2 and group 1, then the two
// values 7 and 9. Converted, it becomes four little-endian words, so 8 bytes; several checks below
// rely on that size.
constexpr const char* kRecipe16Text = "RCP16-1.0\r\n2,1,\r\n7,9,\r\n";

class RecipeImageRules : public pagetest::UiTest {
protected:
    // Joins each box's caption and text, as in "Error: ...", so one comparison covers both the
    // kind of message and its wording.
    std::vector<std::string> Texts() const { return testsupport::CaptionedTexts(ui); }
    // The linkage takes ownership of the item and the caller gets a plain pointer to it, to be
    // used only while the linkage still holds the item. Usage 1 marks the item as used and 0 as
    // not used.
    CRecipeExportItem* Export(CRARpc& recipe, const std::string& name, const fs::path& folder, int usage = 1)
    {
        auto item = std::make_unique<CRecipeExportItem>();
        item->Name = name;
        item->Usage = usage;
        item->PathName = folder.string();
        return recipe.AddExportItem(std::move(item));
    }
    // The converter over one used export item of `dir`, every file it lists checked.
    void ListEveryFile(RecipeConverterModel& model, CRARpc& recipe)
    {
        Export(recipe, "E", dir);
        model.List({&recipe});
        // Rows are listed unchecked, so without this step Convert would find nothing selected.
        model.CheckAll(true);
    }

    // Must stay declared before dir: members are initialised in the order they are declared, and
    // dir takes its path from this one.
    testsupport::TempDir temp;
    fs::path dir = temp.path();
};

// ---- The converter ----------------------------------------------------------------------------

TEST_F(RecipeImageRules, ConverterListsEachCsvOfTheUsedExportFoldersOnce)
{
    fs::create_directories(dir / "in");
    fs::create_directories(dir / "other");
    WriteFile(dir / "in" / "b.csv", kRecipe16Text);
    // The upper-case extension is deliberate: the listing has to accept CSV whatever its case.
    WriteFile(dir / "in" / "a.CSV", kRecipe16Text);
    WriteFile(dir / "in" / "notes.txt", "x");
    WriteFile(dir / "other" / "c.csv", kRecipe16Text);
    CRARpc first, second, third;
    Export(first, "E1", dir / "in");
    Export(second, "E2", dir / "in");          // the same folder from another linkage
    Export(third, "E3", dir / "other", 0);    // not used
    Export(third, "E4", dir / "missing");     // cannot be listed
    RecipeConverterModel model;
    model.List({&first, &second, &third});
    std::vector<std::string> listed;
    for (const RecipeConvertRow& row : model.Rows()) {
        EXPECT_FALSE(row.checked);
        listed.push_back(fs::path(row.source).filename().string());
    }
    // Five files and folders are ruled out or merged here: b.csv and a.CSV come up once although
    // two linkages name their folder, notes.txt has the wrong extension, c.csv belongs to an
    // unused item, and the missing folder adds nothing and stops nothing. The comparison also
    // fixes the order, a before b.
    EXPECT_EQ(listed, (std::vector<std::string>{"a.CSV", "b.csv"}));
}

TEST_F(RecipeImageRules, ConverterGivesEachSourceItsOwnTargetAndGoesOnAfterAFailure)
{
    // Only the last extension is replaced, so the dots inside a name survive.
    EXPECT_EQ(RecipeConverterModel::TargetOf("/x/a.b.csv"), "/x/a.b.rcp");
    EXPECT_EQ(RecipeConverterModel::TargetOf("/x/a.csv"), "/x/a.rcp");
    WriteFile(dir / "a.b.csv", kRecipe16Text);
    // A recipe of length 1 and group 1 with the single value 5, chosen so that its binary differs
    // in size from that of a.b.csv and a mix-up of the two targets would show.
    WriteFile(dir / "a.c.csv", "RCP16-1.0\r\n1,1,\r\n5,\r\n");
    WriteFile(dir / "bad.csv", "not a recipe");
    CRARpc recipe;
    RecipeConverterModel model;
    ListEveryFile(model, recipe);
    // With overwrite-all set no question is asked, so no answer is queued beforehand.
    const RecipeConverterModel::Outcome outcome = model.Convert(true, ',');
    EXPECT_EQ(outcome.converted, 2);
    EXPECT_EQ(outcome.failed, 1);
    // Handled counts the failed file too: 2 converted and 1 failed make 3, which shows that
    // bad.csv did not end the run.
    EXPECT_EQ(outcome.handled, 3);
    // Two files whose names part only after the first dot never share one binary file.
    EXPECT_EQ(ReadFile(dir / "a.b.rcp"), std::string("\x02\x00\x01\x00\x07\x00\x09\x00", 8));
    // The length is given because the bytes contain zeros; built from the literal alone, the
    // string would end after its first byte.
    EXPECT_EQ(ReadFile(dir / "a.c.rcp"), std::string("\x01\x00\x01\x00\x05\x00", 6));
    // This is the name both sources would get if they were cut at their first dot.
    EXPECT_FALSE(fs::exists(dir / "a.rcp"));
    EXPECT_EQ(Texts(), (std::vector<std::string>{"Error: The file [" + (dir / "bad.csv").string() +
                                                 "] can not be opened or parsed. Please check again. "}));
}

TEST_F(RecipeImageRules, ConverterAsksBeforeReplacingATargetUnlessOverwriteAll)
{
    WriteFile(dir / "a.csv", kRecipe16Text);
    WriteFile(dir / "a.rcp", "kept");
    CRARpc recipe;
    RecipeConverterModel model;
    ListEveryFile(model, recipe);
    // The answer has to be queued before Convert runs, since the question is put and answered
    // inside that call.
    ui.QueueAnswer(platform::kIdNo);
    int progressed = 0;
    RecipeConverterModel::Outcome outcome = model.Convert(false, ',', [&](int handled) { progressed = handled; });
    EXPECT_EQ(outcome.declined, 1);
    // A declined file still moves the progress on: the callback receives the number of files
    // handled, not the number converted.
    EXPECT_EQ(progressed, 1);
    EXPECT_EQ(ReadFile(dir / "a.rcp"), "kept");
    // Asserted rather than expected, because the next line indexes the first message.
    ASSERT_EQ(ui.MessageCount(), 1u);
    EXPECT_EQ(ui.Messages()[0].caption, "Warning");
    // The row is still checked after the refusal, so a second Convert takes up the same file
    // without listing or checking it again.
    ui.QueueAnswer(platform::kIdYes);
    outcome = model.Convert(false, ',');
    EXPECT_EQ(outcome.converted, 1);
    // The old content "kept" is 4 bytes long and the converted recipe 8, so the size alone proves
    // the replacement.
    EXPECT_EQ(ReadFile(dir / "a.rcp").size(), 8u);
}

// ---- The condition page -----------------------------------------------------------------------

class RecipeConditionRules : public RecipeImageRules {
protected:
    // Builds the cases the condition tests share: an import and an export with one name, an unused
    // export, and an export set to trigger though no condition exists for it. The page shows them
    // as row 0 for the import, row 1 for the export "Shared" and row 2 for "Orphan". Load is left
    // to the tests so that they can change the items first.
    void SetUp() override
    {
        RecipeImageRules::SetUp();
        AddNode(recipe, "HMI1");
        importItem = recipe.AddImportItemRecord("Shared", kRecipe16, "HMI1", "Recipe_%H%M", dir.string());
        importItem->Usage = 1;
        exportItem = Export(recipe, "Shared", dir);
        Export(recipe, "Idle", dir, 0);
        orphan = Export(recipe, "Orphan", dir);
        orphan->TrgMethod = kRecipeTrigger;
        orphan->ScanTime = 5000;
        model.SetLinkage(&recipe);
    }
    // Declared before the model, and so destroyed after it, because the model is given this
    // object's address in SetUp.
    CRARpc recipe;
    // This pointer and the two below refer to items the linkage owns. The tests read them after
    // Store, so they also rely on Store changing these items in place.
    CRecipeImportItem* importItem = nullptr;
    CRecipeExportItem* exportItem = nullptr;
    CRecipeExportItem* orphan = nullptr;
    RecipeConditionModel model;
};

TEST_F(RecipeConditionRules, RowsShowUsedItemsAndATriggerWithoutConditionAsItsPeriod)
{
    importItem->ScanTime = 2000;
    model.Load();
    // Three rows from four items: "Idle" is not used and gets none. The assertion guards the
    // indexing that follows.
    ASSERT_EQ(model.Rows().size(), 3u);
    EXPECT_TRUE(model.Rows()[0].import);
    EXPECT_EQ(model.Rows()[0].detail, "2s");
    EXPECT_FALSE(model.Rows()[1].import);
    // The item itself says trigger, but no condition carries its name, so the row falls back to a
    // period: 5000 ms shows as "5s".
    const RecipeConditionRow& lost = model.Rows()[2];
    EXPECT_EQ(lost.name, "Orphan");
    EXPECT_FALSE(lost.trigger);
    EXPECT_EQ(lost.detail, "5s");
    // Stored as it shows: periodic at its own period, never 0 ms.
    model.Store();
    EXPECT_EQ(orphan->TrgMethod, kRecipePeriodic);
    EXPECT_EQ(orphan->ScanTime, 5000);
}

TEST_F(RecipeConditionRules, StoreSetsSchedulesAndMakesTriggerConditions)
{
    model.Load();
    // The type is switched first and the address given afterwards; together they make row 0 a
    // complete trigger row that Validate can accept.
    model.SetType(0, true);
    ASSERT_TRUE(model.SetTriggerAddress(0, "$100.3", 0));
    EXPECT_EQ(model.Rows()[0].controller, "Internal Memory");
    // One minute and thirty seconds, stored below as 60000 + 30000 = 90000 ms.
    model.Rows()[1].detail = "1m:30s";
    model.Rows()[2].detail = "None"; // names no period: the item's own stays
    orphan->ScanTime = 200;          // and none runs faster than 500 ms
    ASSERT_TRUE(model.Validate());
    model.Store();
    ASSERT_EQ(recipe.GetLogCondCount(), 1);
    // The descriptor is put together from the HMI's name, B for a bit, the edge, and the address.
    EXPECT_EQ(recipe.GetLogCond(0)->Descriptor, "HMI1:B[Rising edge|$100.3]");
    // The condition is tied to its items by name. That is how the later Load finds it again, and
    // why an import and an export of one name share it.
    EXPECT_EQ(recipe.GetLogCond(0)->TableName, "Shared");
    // One name, two items: the last row of the name decides both.
    EXPECT_EQ(importItem->TrgMethod, kRecipePeriodic);
    // Row 0 was the trigger row, yet the import ends up periodic: row 1 has the same name, comes
    // later, and applies its 90000 ms to both items. The condition made for row 0 is still there.
    EXPECT_EQ(importItem->ScanTime, 90000);
    EXPECT_EQ(exportItem->ScanTime, 90000);
    EXPECT_EQ(orphan->TrgMethod, kRecipePeriodic);
    // The text "None" gives no period, so the item's 200 ms is taken and then raised to the 500 ms
    // minimum.
    EXPECT_EQ(orphan->ScanTime, 500);

    // Loaded again, the trigger shows with its address and edge.
    model.Rows().clear();
    // Store left the import periodic, so it is set back to trigger here. The condition named
    // "Shared" is still in the linkage, and Load needs both the method and the condition to show a
    // trigger row.
    importItem->TrgMethod = kRecipeTrigger;
    model.Load();
    EXPECT_TRUE(model.Rows()[0].trigger);
    EXPECT_EQ(model.Rows()[0].detail, "$100.3");
    EXPECT_EQ(model.Rows()[0].format, "Rising edge");
}

TEST_F(RecipeConditionRules, TriggerRowsNeedABitAddress)
{
    orphan->ScanTime = 7000;
    model.Load();
    // The row loaded as periodic, for want of a condition. Switching it to trigger drops the
    // period text and leaves "None" until an address is accepted.
    model.SetType(2, true);
    // Switched and stored without an address: no condition, the schedule as it was.
    EXPECT_FALSE(model.Validate());
    EXPECT_EQ(Texts().back(), "Error: The address is empty. At least, you must be registered one address.");
    model.Store();
    EXPECT_EQ(recipe.GetLogCondCount(), 0);
    // Store must not read the row's "None" as a period here; the 7000 ms set before Load has to
    // survive.
    EXPECT_EQ(orphan->ScanTime, 7000);
    EXPECT_EQ(orphan->TrgMethod, kRecipeTrigger);
    // A word address is refused and the row kept.
    EXPECT_FALSE(model.SetTriggerAddress(2, "$100", 0));
    EXPECT_EQ(Texts().back(), "Telvium: The $100 is word trigger address, the Telvium now is unsupport !");
    // The refused address leaves no trace in the row. "$100" lacks the bit part that "$100.3" has,
    // which is what makes it a word address.
    EXPECT_EQ(model.Rows()[2].detail, "None");
}

// ---- The settings page ------------------------------------------------------------------------

TEST_F(RecipeImageRules, VariableExportsArePerHmiAndKeptAcrossModeSwitches)
{
    CRARpc recipe;
    AddNode(recipe, "A");
    AddNode(recipe, "B");
    RecipeSettingModel model;
    model.SetLinkage(&recipe);
    model.Load();
    // Switching to the variable mode creates the rows: each of the two HMIs gets one export per
    // recipe kind, 2 x 3 = 6. The number in a name is the HMI's position, counted from 1.
    model.SetExportMode(RecipeSettingModel::kVariable);
    std::vector<std::string> names;
    for (const auto& item : model.Exports())
        names.push_back(item->Name + "/" + item->HMIName + "/" + std::to_string(item->Type));
    EXPECT_EQ(names, (std::vector<std::string>{"Export16(1)/A/16", "Export32(1)/A/32", "ExportEnhance(1)/A/65535",
                                               "Export16(2)/B/16", "Export32(2)/B/32", "ExportEnhance(2)/B/65535"}));
    // Edited through the model and not stored, so the value can come back only if the model keeps
    // the variable list while the fixed one is shown.
    model.Exports()[0]->Address = "$7";
    model.SetExportMode(RecipeSettingModel::kFixed);
    model.SetExportMode(RecipeSettingModel::kVariable);
    EXPECT_EQ(model.Exports()[0]->Address, "$7");
    // Adding and removing files are for the fixed mode only.
    EXPECT_FALSE(model.AddExportFile((dir / "x.rcp").string(), ','));
    // The refusal must also leave the list alone; an added file would make it seven.
    EXPECT_EQ(model.Exports().size(), 6u);
}

TEST_F(RecipeImageRules, SettingChecksRefuseInTheirOrder)
{
    CRARpc recipe;
    AddNode(recipe, "HMI");
    RecipeSettingModel model;
    model.SetLinkage(&recipe);
    model.Load();
    // Each HMI comes with its items, none used.
    ASSERT_EQ(model.Imports().size(), 3u);
    EXPECT_EQ(model.Imports()[0]->Name, "Import16(1)");
    ASSERT_EQ(model.Exports().size(), 3u);
    model.Imports()[0]->Name.clear();
    // With an empty name and a missing folder this row would break two checks if it were used;
    // being unused, it passes both.
    model.Imports()[0]->PathName = (dir / "missing").string(); // not used: passes
    EXPECT_TRUE(model.Validate());

    // One way of spoiling a fresh import item, with the one message it must bring.
    struct Case {
        const char* what;
        std::function<void(CRecipeImportItem&)> edit;
        const char* message;
    };
    // The folder is missing in all these cases, so the name and file name cases also prove that
    // those checks come before the folder check. The pattern "../Recipe_%H" has a usable time code
    // and is refused for its path part alone.
    const Case cases[] = {
        {"no name", [](CRecipeImportItem& i) { i.Usage = 1; i.Name.clear(); },
         "Import: The Recipe name is empty. Please check Recipe name."},
        {"bad pattern", [](CRecipeImportItem& i) { i.Usage = 1; i.FileName = "Recipe_%Q"; },
         "Import: Please check file name. The file name is invalidate."},
        {"pattern leaving the folder", [](CRecipeImportItem& i) { i.Usage = 1; i.FileName = "../Recipe_%H"; },
         "Import: Please check file name. The file name is invalidate."},
        {"no folder", [](CRecipeImportItem& i) { i.Usage = 1; i.Name = "R"; },
         "Import: Please check path name. The path name is invalidate."},
        {"name taken by an unused export", [](CRecipeImportItem& i) { i.Name = "Export4"; },
         "Backup: Duplicated Recipe Name. The Recipe Name has been registered"},
    };
    WriteFile(dir / "r.csv", kRecipe16Text);
    // The added file becomes the fourth export, index 3, after the three that came with the HMI.
    // Its name "Export4" is what the last case collides with.
    ASSERT_TRUE(model.AddExportFile((dir / "r.csv").string(), ','));
    // A used export without its file would stop the Run.
    model.Exports()[0]->Usage = 1;
    // Export 0 came with the HMI and names no file, hence the empty quotes in the message.
    EXPECT_FALSE(model.Validate());
    EXPECT_EQ(Texts().back(), "Telvium: The file  \"\"  does not exist ! \n\nPlease delete this item and then append the "
                              "correct path of recipe file.");
    model.Exports()[0]->Usage = 0;
    // The same check passes for the added export, because its file exists.
    model.Exports()[3]->Usage = 1;
    EXPECT_TRUE(model.Validate());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new item for each case, so that no edit carries over from the case before.
        model.Imports()[0] = std::make_unique<CRecipeImportItem>();
        auto& item = *model.Imports()[0];
        item.PathName = (dir / "missing").string();
        c.edit(item);
        ui.Clear();
        EXPECT_FALSE(model.Validate());
        // Exactly one message: Validate stops at the first rule broken and does not gather the
        // rest.
        ASSERT_EQ(ui.MessageCount(), 1u);
        EXPECT_EQ(Texts()[0], c.message);
    }
}

TEST_F(RecipeImageRules, SettingStoreWritesFileNameItemsOfUsedVariableRows)
{
    CRARpc recipe;
    AddNode(recipe, "HMI");
    recipe.AddImportItemRecord("R1", kRecipe16, "HMI", "Recipe_%H%M", dir.string());
    recipe.AddImportItemRecord("R2", kRecipe16, "HMI", "Recipe_%H%M", dir.string());
    recipe.AddImportItemRecord("R3", kRecipe16, "HMI", "Recipe_%H%M", dir.string());
    recipe.AddExportItemRecord("E", kRecipe16, "HMI", "");
    RecipeSettingModel model;
    model.SetLinkage(&recipe);
    model.Load();
    model.SetImportMode(RecipeSettingModel::kVariable);
    // Each row pairs an address with a read count, one for each form of the descriptor: 8 is
    // written as W8, 1 as a bare W without a number, and 300 is cut to the limit and written as
    // W255.
    const std::pair<const char*, int> rows[] = {{"$100", 8}, {"$200", 1}, {"$300", 300}};
    for (size_t i = 0; i < 3; ++i) {
        auto& item = *model.Imports()[i];
        item.Usage = 1;
        item.Address = rows[i].first;
        item.ReadCount = rows[i].second;
    }
    ASSERT_TRUE(model.Validate()) << (Texts().empty() ? "" : Texts()[0]);
    model.Store();
    ASSERT_EQ(recipe.GetLogMemCount(), 3);
    // The engine reads at most 255 words for one item.
    const char* expected[] = {"HMI:W8[CHAR|$100]", "HMI:W[CHAR|$200]", "HMI:W255[CHAR|$300]"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(recipe.GetLogMem(i)->Descriptor, expected[i]);
        // Memory items follow the order of the imports: the first carries the name "R1" and index
        // 0, the last "R3" and index 2.
        EXPECT_EQ(recipe.GetLogMem(i)->TableName, "R" + std::to_string(i + 1));
        EXPECT_EQ(recipe.GetLogMem(i)->TargetIndex, i);
    }
    EXPECT_EQ(recipe.GetImportMode(), 2);
    // The cut from 300 to 255 reaches the stored item too, not just the descriptor text, so the
    // two agree after Store.
    EXPECT_EQ(recipe.GetImportItem(2)->ReadCount, 255);
}

TEST_F(RecipeImageRules, AddedExportFilesAreRecognisedWithTheApplicationsSeparator)
{
    CRARpc recipe;
    AddNode(recipe, "HMI");
    RecipeSettingModel model;
    model.SetLinkage(&recipe);
    model.Load();
    WriteFile(dir / "semi.csv", "RCP16-1.0\r\n3;2;\r\n1;2;3;\r\n4;5;6;\r\n");
    ASSERT_TRUE(model.AddExportFile((dir / "semi.csv").string(), ';'));
    ASSERT_EQ(model.Exports().size(), 4u);
    // The three exports of the HMI come first, so the added file is at index 3 and is named by its
    // position counted from 1.
    const CRecipeExportItem& item = *model.Exports()[3];
    EXPECT_EQ(item.Name, "Export4");
    EXPECT_EQ(item.HMIName, "HMI");
    // Taken from the file's second line, "3;2;". The layout is read when the file is added; nobody
    // typed it in.
    EXPECT_EQ(RecipeSettingModel::LayoutTexts(item), (std::vector<std::string>{"Length(3), Group(2)"}));
    // Read with a comma, "3;2;" does not split into a length and a group, so the same file is
    // refused and the list keeps its four entries.
    EXPECT_FALSE(model.AddExportFile((dir / "semi.csv").string(), ','));
    EXPECT_EQ(ui.Messages().back().text, "The CSV file [" + (dir / "semi.csv").string() +
                                             "] parses error.\nDo you choose the correct csv separator in the "
                                             "option?.\nPlease check again.");
    EXPECT_EQ(model.Exports().size(), 4u);
}

// ---- The image-transfer page ------------------------------------------------------------------

class ImageRules : public RecipeImageRules {
protected:
    // One HMI with two pictures on screen 3 and one on screen 5. That is enough to tell the first
    // picture of a screen from the others, and a repeated screen from a new one.
    void SetUp() override
    {
        RecipeImageRules::SetUp();
        CHmi* hmi = AddNode(image, "Panel");
        for (auto [screen, picture] : {std::pair{3, 10}, std::pair{3, 11}, std::pair{5, 20}}) {
            auto info = std::make_unique<CRealImageInfo>();
            info->ScreenID = screen;
            info->ImageID = picture;
            hmi->AddRealImageInfo(std::move(info));
        }
        model.SetLinkage(&image);
    }
    CITRpc image;
    ImageTransferModel model;
};

TEST_F(ImageRules, RowsOfferTheHmisRealImages)
{
    model.Load();
    model.AddRow(dir.string());
    // A new row starts on the first registered image, screen 3 with picture 10, without any choice
    // by the user.
    const CImageExport& row = model.Rows()[0];
    EXPECT_EQ(row.HMIName, "Panel");
    EXPECT_EQ(row.ScreenID, 3);
    EXPECT_EQ(row.ImageID, 10);
    // Screen 3 has two pictures but is offered once.
    EXPECT_EQ(ImageTransferModel::ScreensOf(*image.GetHmi(0)), (std::vector<int>{3, 5}));
    // Changing the screen also has to change the picture, since picture 10 is not on screen 5; the
    // row moves to that screen's picture 20.
    model.SetRowScreen(0, 5);
    EXPECT_EQ(model.Rows()[0].ImageID, 20);
}

TEST_F(ImageRules, ChecksRefuseInTheirOrder)
{
    model.Load();
    // An empty list is refused with the same message as a list without a used row.
    EXPECT_FALSE(model.Validate());
    model.AddRow(dir.string());
    EXPECT_FALSE(model.Validate()); // a row, none used
    model.AddRow(dir.string());     // the same image, unused
    model.Rows()[0].Usage = 1;
    // The duplicate check counts unused rows as well: both rows stand for screen 3, picture 10,
    // and only the first is used.
    EXPECT_FALSE(model.Validate());
    // Moves the second row to screen 5, picture 20, which ends the duplication.
    model.SetRowScreen(1, 5);
    EXPECT_TRUE(model.Validate());
    // Switching to the other mode needs no used row there.
    model.SetMode(ImageTransferModel::kVariable);
    model.AddRow(dir.string());
    // Rows now refers to the variable list, so index 0 is the row just added and not the fixed row
    // edited above.
    model.Rows()[0].Usage = 1;
    EXPECT_FALSE(model.Validate());
    // Variable rows need a word address, the opposite of a recipe trigger: "$4.1" names a bit and
    // is turned down, "$40" is taken.
    EXPECT_FALSE(model.SetRowAddress(0, "$4.1", 0));
    ASSERT_TRUE(model.SetRowAddress(0, "$40", 0));
    EXPECT_EQ(model.Rows()[0].Controller, "Internal Memory");
    EXPECT_TRUE(model.Validate());
    // Five refusals, five messages, in the order of the calls above. The calls that succeeded
    // added nothing, and the item number in the address message counts from 1.
    EXPECT_EQ(Texts(), (std::vector<std::string>{
                           "Error: Please select one of the image lists", "Error: Please select one of the image lists",
                           "Error: The screen id and image id are duplicate!",
                           "Error: The address of item(1) is invalidated  !!",
                           "Warning: The address could not be accepted Bit size!"}));
}

TEST_F(ImageRules, StoreKeepsBothListsAndDropsRowsOfGoneHmisOnlyThen)
{
    auto stale = std::make_unique<CImageExport>();
    stale->HMIName = "Gone";
    image.AddExport(kFixedExports, std::move(stale));
    model.Load();
    // Filling the page leaves the linkage as it was.
    EXPECT_EQ(image.GetExportCount(kFixedExports), 1);
    model.AddRow(dir.string());
    // Index 0 is still the row of the missing HMI: the page shows it until Store, so the new row
    // comes second.
    model.Rows()[1].Usage = 1;
    model.SetMode(ImageTransferModel::kVariable);
    model.AddRow(dir.string());
    model.Rows()[0].Usage = 1;
    ASSERT_TRUE(model.SetRowAddress(0, "$40", 0));
    model.Rows()[0].ReadCount = 4;
    model.Store();
    // Store writes the fixed list although the variable mode is the one shown. One export remains
    // of two, the row for "Panel".
    ASSERT_EQ(image.GetExportCount(kFixedExports), 1);
    EXPECT_EQ(image.GetExportAt(kFixedExports, 0)->HMIName, "Panel");
    ASSERT_EQ(image.GetExportCount(kVariableExports), 1);
    // The key is built from the group, the HMI, the screen and the image. The memory item below
    // uses the same text as its table name, which links the two.
    EXPECT_EQ(image.GetExportAt(kVariableExports, 0)->Key, "Group1,Panel,S=3,E=10");
    ASSERT_EQ(image.GetLogMemCount(), 1);
    // The read count of 4 set on the row appears as W4.
    EXPECT_EQ(image.GetLogMem(0)->Descriptor, "Panel:W4[CHAR|$40]");
    EXPECT_EQ(image.GetLogMem(0)->TableName, "Group1,Panel,S=3,E=10");
    // The index is 1 for this first item, whereas the recipe imports above start at 0; the two
    // must not be treated alike.
    EXPECT_EQ(image.GetLogMem(0)->TargetIndex, 1);
    EXPECT_EQ(image.GetExportMode(), 2);
    ASSERT_EQ(image.GetGroupCount(), 1);
    EXPECT_EQ(image.GetGroupAt(0)->Name, "Group1");
    // Back in the fixed mode the memory items go; the group is not added twice.
    model.SetMode(ImageTransferModel::kFixed);
    // A second Store on the same linkage has to replace what the first one wrote, not add to it.
    // The variable export is kept even though its memory item goes, so switching the mode loses no
    // rows.
    model.Store();
    EXPECT_EQ(image.GetLogMemCount(), 0);
    EXPECT_EQ(image.GetExportCount(kVariableExports), 1);
    EXPECT_EQ(image.GetGroupCount(), 1);
}

} // namespace

// ---- Recipe editing on a sheet ----------------------------------------------------------------

namespace {

class RecipeSheetRules : public RecipeImageRules {
protected:
    // Makes an item that belongs to no linkage; the sheet functions need only its path and type.
    CRecipeExportItem Item(const fs::path& path, int type = kRecipe16)
    {
        CRecipeExportItem item;
        item.PathName = path.string();
        item.Type = type;
        return item;
    }
};

TEST_F(RecipeSheetRules, ABinaryRecipeIsLaidOutAndWrittenBackTheSame)
{
    // Eight little-endian words: length 3, group 2, then six values, the last being FF FF or
    // 65535. The explicit size of 16 keeps the zero bytes in the string.
    const std::string bytes("\x03\x00\x02\x00\x01\x00\x02\x00\x03\x00\x04\x00\x05\x00\xFF\xFF", 16);
    WriteFile(dir / "r.rcp", bytes);
    CRecipeExportItem item = Item(dir / "r.rcp");
    RecipeSheetCells cells;
    ASSERT_TRUE(RecipeSheetModel::Layout(item, cells));
    // The first row holds the length and group, and each group follows as a row of its own, 3
    // values wide here.
    EXPECT_EQ(cells, (RecipeSheetCells{{"3", "2"}, {"1", "2", "3"}, {"4", "5", "65535"}}));
    ASSERT_TRUE(RecipeSheetModel::Save(cells, item));
    EXPECT_EQ(ReadFile(dir / "r.rcp"), bytes);
    // The item started without any layout; after the save it carries length 3 and group 2 as found
    // on the sheet.
    EXPECT_EQ(item.LenGroups(), (std::vector<std::pair<int, int>>{{3, 2}}));

    cells[2][0] = "40";
    ASSERT_TRUE(RecipeSheetModel::Save(cells, item));
    // The edited cell is the fourth value. Its low byte is at 4 bytes of head + 3 values x 2 bytes
    // = 10.
    EXPECT_EQ(ReadFile(dir / "r.rcp")[10], 40);
    EXPECT_TRUE(ui.Messages().empty());
}

TEST_F(RecipeSheetRules, ASheetOfTheWrongSizeLeavesTheFileAndTheItem)
{
    const std::string bytes("\x03\x00\x01\x00\x01\x00\x02\x00\x03\x00", 10);
    WriteFile(dir / "r.rcp", bytes);
    CRecipeExportItem item = Item(dir / "r.rcp");
    // Gives the item a known layout, so that the check after the loop can tell an untouched item
    // from a rewritten one.
    item.AddLenGroup(3, 1);
    // With the first cell outside the size, the one the user is taken to.
    const std::pair<RecipeSheetCells, RecipeSheetCell> wrong[] = {
        {{{"3", "1"}, {"1", "2", "3", "4"}}, {4, 2}},   // a fourth value
        {{{"3", "1"}, {"1", "2", "3"}, {"7"}}, {1, 3}}, // a second group the first row does not count
        {{{"3", "1", "4"}, {"1", "2", "3"}}, {3, 1}},   // a third cell in the length and group row
    };
    for (const auto& [cells, outside] : wrong) {
        ui.Clear();
        RecipeSheetCell refused;
        EXPECT_FALSE(RecipeSheetModel::Save(cells, item, {}, &refused));
        EXPECT_EQ(Texts(), (std::vector<std::string>{
                               "Error: The recipe data is incorrect, please check the input Length and Group !!"}));
        EXPECT_EQ(refused, outside);
    }
    // Checked after all three refusals: the size is tested before anything is written to the file
    // or the item.
    EXPECT_EQ(ReadFile(dir / "r.rcp"), bytes);
    EXPECT_EQ(item.LenGroups(), (std::vector<std::pair<int, int>>{{3, 1}}));
    // One value per group fits, though the first row is two cells wide.
    ASSERT_TRUE(RecipeSheetModel::Save({{"1", "2"}, {"8"}, {"9"}}, item));
    // Length 1 and group 2 give one value on each of two rows. The width to check is therefore the
    // length for value rows and two cells for the first row.
    EXPECT_EQ(ReadFile(dir / "r.rcp"), std::string("\x01\x00\x02\x00\x08\x00\x09\x00", 8));
}

TEST_F(RecipeSheetRules, ARecipeTextTheImportWroteIsLaidOutWithoutQuotesAndSavedTheSame)
{
    // The import's writer makes the text from a binary recipe (and removes the binary).
    const std::string bytes("\x03\x00\x02\x00\x01\x00\x02\x00\x03\x00\x04\x00\x05\x00\xFF\xFF", 16);
    WriteFile(dir / "r.rcp", bytes);
    // Both paths name the binary file; the text ends up beside it as r.csv, which is read next.
    ASSERT_EQ(WriteRecipeCsv((dir / "r.rcp").string(), (dir / "r.rcp").string(), kRecipe16, ','), 1);
    const std::string written = ReadFile(dir / "r.csv");
    // Guards the test itself: without quotes in the written text, the layout below would prove
    // nothing about removing them.
    ASSERT_NE(written.find('"'), std::string::npos);
    CRecipeExportItem item = Item(dir / "r.csv");
    RecipeSheetCells cells;
    ASSERT_TRUE(RecipeSheetModel::Layout(item, cells));
    // One row more than a binary recipe gives: the header, then length and group, then two rows of
    // values.
    ASSERT_EQ(cells.size(), 4u);
    EXPECT_EQ(cells[0][0], "RCP16-1.0");
    EXPECT_EQ((RecipeSheetCells(cells.begin() + 1, cells.end())),
              (RecipeSheetCells{{"3", "2"}, {"1", "2", "3"}, {"4", "5", "65535"}}));
    ASSERT_TRUE(RecipeSheetModel::Save(cells, item));
    // The whole text has to match, quotes and separators included, so Save must write in the same
    // form as the import's writer.
    EXPECT_EQ(ReadFile(dir / "r.csv"), written);
    EXPECT_EQ(item.LenGroups(), (std::vector<std::pair<int, int>>{{3, 2}}));

    // An edited value reaches the binary recipe the converter makes of the text.
    cells[3][0] = "40";
    ASSERT_TRUE(RecipeSheetModel::Save(cells, item));
    // Goes on to the binary form, because that shows the edited cell as a value and not just as
    // text on the sheet.
    ASSERT_EQ(ConvertRecipeTextToBinary((dir / "r.csv").string(), (dir / "back.rcp").string(), ','), 1);
    std::string expected = bytes;
    expected[10] = 40;
    EXPECT_EQ(ReadFile(dir / "back.rcp"), expected);
    EXPECT_TRUE(ui.Messages().empty());
}

// A value the recipe cannot hold, or no number at all, is refused with the cell it is in; the
// file and the item stay as they were, a binary recipe and a recipe text alike.
TEST_F(RecipeSheetRules, AValueOutsideSixteenBitsIsRefusedNamingItsCell)
{
    const std::string bytes("\x02\x00\x02\x00\x01\x00\x02\x00\x03\x00\x04\x00", 12);
    WriteFile(dir / "r.rcp", bytes);
    // The same 2 x 2 recipe as a text, so that one table of cases serves both forms.
    WriteFile(dir / "r.rcp.csv", "RCP16-1.0\r\n2,2\r\n1,2\r\n3,4\r\n");
    const std::string text = ReadFile(dir / "r.rcp.csv");
    // Row and column count from 0 as indexes into the cells. The values cover both sides of the
    // range (65536 is the first too large, -1 the first too small), a fraction, a letter and a
    // number far too long.
    const struct {
        int row, column;
        const char* value;
        const char* cell; // on the binary recipe's sheet; the text's is one row lower
    } cases[] = {
        {1, 0, "70000", "A2"}, {1, 1, "-1", "B2"}, {2, 1, "99999", "B3"}, {2, 0, "65536", "A3"},
        {1, 0, "1.5", "A2"},   {2, 1, "x", "B3"},   {1, 1, "12345678901234", "B2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        for (const fs::path& path : {dir / "r.rcp", dir / "r.rcp.csv"}) {
            const bool csv = path.extension() == ".csv";
            CRecipeExportItem item = Item(path);
            item.AddLenGroup(2, 2);
            RecipeSheetCells cells;
            ASSERT_TRUE(RecipeSheetModel::Layout(item, cells));
            // A text's sheet starts with its header row, so the same value is one row further down
            // than on the binary sheet.
            cells[static_cast<size_t>(c.row + (csv ? 1 : 0))][static_cast<size_t>(c.column)] = c.value;
            ui.Clear();
            EXPECT_FALSE(RecipeSheetModel::Save(cells, item));
            // Moves the expected name down one row for a text, so "A2" becomes "A3". The
            // single-digit arithmetic is enough for sheets this small.
            const std::string cell = csv ? std::string(1, c.cell[0]) + std::to_string(c.cell[1] - '0' + 1) : c.cell;
            EXPECT_EQ(Texts(), (std::vector<std::string>{"Error: The recipe value (" + std::string(c.value) +
                                                         ") in cell " + cell +
                                                         " is incorrect, please input a number from 0 to 65535 !!"}));
            EXPECT_EQ(ReadFile(path), csv ? text : bytes);
            EXPECT_EQ(item.LenGroups(), (std::vector<std::pair<int, int>>{{2, 2}}));
        }
    }
}

// A recipe text is laid out with the values the converter reads from it and saved the same way,
// so opening and saving it unedited changes nothing a transfer sends: hand-written texts with
// short rows, empty fields, values past 16 bits and long numbers, and the recipe writer's own.
TEST_F(RecipeSheetRules, AnUneditedRecipeTextSendsTheSameAfterItsSave)
{
    // Includes a zero among the values, so that a real 0 is told apart from an empty field.
    const std::string writerBinary("\x03\x00\x02\x00\x01\x00\x00\x00\x03\x00\x04\x00\x05\x00\xFF\xFF", 16);
    WriteFile(dir / "w.rcp", writerBinary);
    ASSERT_EQ(WriteRecipeCsv((dir / "w.rcp").string(), (dir / "w.rcp").string(), kRecipe16, ','), 1);
    // A missing or empty field repeats the value before it in its row, and counts as 0 when it
    // opens the row: "1,2" becomes 1 2 2 and ",8" becomes 0 8 8. Numbers keep their low sixteen
    // bits: 70000 - 65536 = 4464, and -1 gives 65535. In the long-number case 1234567890123 leaves
    // 1227, while 16383 is what the first fourteen nines leave; all seventeen would leave 65535.
    const struct {
        std::string text;
        RecipeSheetCells values; // the rows after the header, length and group
    } cases[] = {
        {"RCP16-1.0\r\n3,2\r\n1,2\r\n4,5,6\r\n", {{"1", "2", "2"}, {"4", "5", "6"}}},
        {"RCP16-1.0\r\n3,2\r\n7,,9\r\n,8\r\n", {{"7", "7", "9"}, {"0", "8", "8"}}},
        {"RCP16-1.0\r\n2,1\r\n70000,-1\r\n", {{"4464", "65535"}}},
        {"RCP16-1.0\r\n3,1\r\n1234567890123,99999999999999999,\"12\"\r\n", {{"1227", "16383", "12"}}},
        {ReadFile(dir / "w.csv"), {{"1", "0", "3"}, {"4", "5", "65535"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        WriteFile(dir / "r.csv", c.text);
        std::vector<uint8_t> before, after;
        // Converted before the sheet touches the file, as the reference for the conversion after
        // the save.
        ASSERT_TRUE(ConvertRecipeText(c.text, ',', before));
        CRecipeExportItem item = Item(dir / "r.csv");
        RecipeSheetCells cells;
        ASSERT_TRUE(RecipeSheetModel::Layout(item, cells));
        // Two rows more than the values: the header, and the length and group.
        ASSERT_EQ(cells.size(), c.values.size() + 2);
        EXPECT_EQ(cells[0], std::vector<std::string>{"RCP16-1.0"});
        EXPECT_EQ(RecipeSheetCells(cells.begin() + 2, cells.end()), c.values);
        ASSERT_TRUE(RecipeSheetModel::Save(cells, item)) << (Texts().empty() ? "" : Texts().back());
        ASSERT_TRUE(ConvertRecipeText(ReadFile(dir / "r.csv"), ',', after));
        // The converted bytes are compared and not the texts, since Save rewrites a hand-written
        // text in the writer's own form.
        EXPECT_EQ(after, before);
    }
    EXPECT_TRUE(ui.Messages().empty());
}

// An emptied value cell, a short row, and a length or group cell that is no whole number the
// head can hold are refused naming the cell, on a binary recipe and a recipe text alike; the
// file and the item stay as they were.
TEST_F(RecipeSheetRules, AnEmptiedCellOrABadLengthOrGroupIsRefusedNamingTheCell)
{
    const std::string bytes("\x03\x00\x01\x00\x07\x00\x08\x00\x09\x00", 10);
    WriteFile(dir / "r.rcp", bytes);
    WriteFile(dir / "r.csv", "RCP16-1.0\r\n3,1\r\n7,8,9\r\n");
    const std::string text = ReadFile(dir / "r.csv");
    // The placeholder takes the cell's name, which differs between the binary sheet and the text's
    // sheet.
    const std::string value = "Error: The recipe value () in cell %s is incorrect, please input a number from 0 to 65535 !!";
    // An emptied cell is refused here although an empty field in a text file is filled in while
    // reading: once on the sheet, the values have to be complete. Length and group start at 1, so
    // "0" is refused for the length while it would do as a value, and "1.0" is refused because it
    // is not written as a whole number.
    const struct {
        int row, column; // on the binary recipe's sheet; the text's is one row lower
        const char* typed;
        std::string message; // its cell named as on the binary recipe's sheet
    } cases[] = {
        {1, 0, "", value},
        {1, 1, "", value},
        {1, 2, "", value}, // the row's last value: the sheet is narrower than its length
        {1, 1, " ", "Error: The recipe value ( ) in cell %s is incorrect, please input a number from 0 to 65535 !!"},
        {0, 0, "2x", "Error: The recipe length (2x) in cell %s is incorrect, please input a number from 1 to 65535 !!"},
        {0, 0, "", "Error: The recipe length () in cell %s is incorrect, please input a number from 1 to 65535 !!"},
        {0, 0, "0", "Error: The recipe length (0) in cell %s is incorrect, please input a number from 1 to 65535 !!"},
        {0, 1, "1.0", "Error: The recipe group (1.0) in cell %s is incorrect, please input a number from 1 to 65535 !!"},
        {0, 1, "65536", "Error: The recipe group (65536) in cell %s is incorrect, please input a number from 1 to 65535 !!"},
    };
    for (const auto& c : cases) {
        for (const fs::path& path : {dir / "r.rcp", dir / "r.csv"}) {
            const bool csv = path.extension() == ".csv";
            SCOPED_TRACE(std::string(c.typed) + " at " + std::to_string(c.row) + "," + std::to_string(c.column) +
                         (csv ? " (text)" : ""));
            CRecipeExportItem item = Item(path);
            item.AddLenGroup(3, 1);
            RecipeSheetCells cells;
            ASSERT_TRUE(RecipeSheetModel::Layout(item, cells));
            cells[static_cast<size_t>(c.row + (csv ? 1 : 0))][static_cast<size_t>(c.column)] = c.typed;
            ui.Clear();
            RecipeSheetCell refused;
            EXPECT_FALSE(RecipeSheetModel::Save(cells, item, {}, &refused));
            // Columns are named by counting on from A, which suffices for the three columns used
            // here.
            std::string cell(1, static_cast<char>('A' + c.column));
            cell += std::to_string(c.row + (csv ? 2 : 1));
            EXPECT_EQ(Texts(), std::vector<std::string>{FormatText(c.message, {cell})});
            // For the emptied cell at row 1, column 2 this is {3, 2} on the binary sheet, named
            // C2, and {3, 3} on the text's, named C3.
            EXPECT_EQ(refused, (RecipeSheetCell{c.column + 1, c.row + (csv ? 2 : 1)}));
            EXPECT_EQ(ReadFile(path), csv ? text : bytes);
            EXPECT_EQ(item.LenGroups(), (std::vector<std::pair<int, int>>{{3, 1}}));
        }
    }
    // A row typed short is refused at its first missing cell.
    CRecipeExportItem item = Item(dir / "r.rcp");
    ui.Clear();
    // The first row promises two groups of 3. The second group has one value in A3, so B3 is the
    // first cell missing.
    EXPECT_FALSE(RecipeSheetModel::Save({{"3", "2"}, {"9", "8", "7"}, {"7"}}, item));
    EXPECT_EQ(Texts(), std::vector<std::string>{FormatText(value, {"B3"})});
    EXPECT_EQ(ReadFile(dir / "r.rcp"), bytes);
}

TEST_F(RecipeSheetRules, ARecipeTextKeepsItsHeaderAndOnlySixteenBitRecipesWithCommasAreEdited)
{
    WriteFile(dir / "r.csv", "RCP16-1.0\r\n2,1,\r\n7,9,\r\n");
    CRecipeExportItem item = Item(dir / "r.csv");
    RecipeSheetCells cells;
    ASSERT_TRUE(RecipeSheetModel::Layout(item, cells));
    // The comma that ends each line of the file makes no extra empty cell on the sheet; otherwise
    // the rows would be too wide for length 2 when saved.
    EXPECT_EQ(cells, (RecipeSheetCells{{"RCP16-1.0"}, {"2", "1"}, {"7", "9"}}));
    cells[2][1] = "65535";
    ASSERT_TRUE(RecipeSheetModel::Save(cells, item));
    // Written back as the recipe import writes a recipe text.
    EXPECT_EQ(ReadFile(dir / "r.csv"), "RCP16-1.0,,,,\r\n\"2\",\"1\",\r\n\"7\",\"65535\",\r\n");

    EXPECT_TRUE(RecipeSheetModel::CanEdit(item, ','));
    // CanEdit judges by the item's type and the separator; neither e.rcp nor w.rcp exists on disk,
    // and the message is still the one about the type.
    EXPECT_FALSE(RecipeSheetModel::CanEdit(Item(dir / "e.rcp", kRecipeEnhanced), ','));
    EXPECT_FALSE(RecipeSheetModel::CanEdit(Item(dir / "w.rcp", kRecipe32), ','));
    EXPECT_FALSE(RecipeSheetModel::CanEdit(item, ';'));
    EXPECT_FALSE(RecipeSheetModel::Layout(Item(dir / "missing.rcp"), cells));
    // One message for each of the four refusals, in the order of the calls. CanEdit and Layout
    // report on their own, so a caller that adds its own message would show two.
    EXPECT_EQ(Texts(), (std::vector<std::string>{
                           "Error: This function only supports RCP 16bits", "Error: This function only supports RCP 16bits",
                           "Error: The function only supports for csv separator ','",
                           "Error: The file [" + (dir / "missing.rcp").string() +
                               "] can not be opened or parsed. Please check again. "}));
}

} // namespace
