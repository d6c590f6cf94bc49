// Two controllers of one driver on one HMI (a serial model on COM1 and COM2) read the same address
// texts: only the controller number a row holds tells them apart. The pages keep that number from
// the project file through their check and store, take the one picked in the dialog, and the
// exchange answers through the controller the row's request is read from.
#include <gtest/gtest.h>

#include <memory>
#include <tuple>
#include <string>
#include <vector>

#include "hmi/hmi.h"
#include "hmi/image_transfer.h"
#include "linkage/read_item_parser.h"
#include "linkages/database/db_ex_rpc.h"
#include "linkages/database/db_rpc.h"
#include "linkages/database/station_set.h"
#include "linkages/transfer/image_transfer_rpc.h"
#include "linkages/transfer/recipe_rpc.h"
#include "tests/support/test_support.h"
#include "tests/ui/pages/page_test_support.h"
#include "ui/pages/address_entry_model.h"
#include "ui/pages/address_page_model.h"
#include "ui/pages/condition_page_model.h"
#include "ui/pages/db_ex_address_model.h"
#include "ui/pages/db_ex_condition_model.h"
#include "ui/pages/image_transfer_model.h"
#include "ui/pages/recipe_condition_model.h"
#include "ui/pages/recipe_setting_model.h"

namespace {

using pagetest::Cell;

class ControllerRules : public pagetest::ShippedDriverTest {
protected:
    testsupport::TempDir temp;
};

// A trigger's tag on both ports: "Start" is COM1's O5 and COM2's O6.
void AddStartOnBothPorts(CHmi& hmi)
{
    pagetest::AddTags(hmi, {{"Start", "{COM1}1@O5"}, {"Start", "{COM2}1@O6"}});
}

TEST_F(ControllerRules, ExchangeAnswersThroughTheControllerTheRowIsReadFrom)
{
    CDBExRpc linkage;
    CHmi& hmi = *pagetest::AddTwinNode(linkage, "HMI");
    auto write = [&](const std::string& address, int link, const std::string& controller) {
        ADDRDATA row;
        row.ItemName = "Query Result";
        row.Address = address;
        row.ReadCount = "1";
        row.Controller = controller;
        row.Link = link;
        CStationSet record(&hmi);
        std::unique_ptr<tagXCell> item = linkage.BuildWriteItem(record, row);
        EXPECT_NE(item, nullptr) << address << " on " << link;
        return item ? item->packet : std::vector<uint8_t>{};
    };
    // The same text on each controller; the port part written out as the read item has it.
    const std::vector<uint8_t> first = write("1@D100", 1 | 0x10000, hmitest::kModbusModel);
    const std::vector<uint8_t> second = write("1@D100", 2 | 0x10000, hmitest::kModbusModel);
    EXPECT_NE(first, second);
    EXPECT_EQ(first, write("1#1@D100", 0, ""));
    EXPECT_EQ(second, write("2#1@D100", 0, ""));
    // HMI memory belongs to no controller, whatever number the row carries.
    EXPECT_EQ(write("$100", 2, "Internal Memory"), write("$100", 0, "Internal Memory"));

    ADDRDATA row;
    row.Address = "1@D100";
    row.Controller = hmitest::kModbusModel;
    row.Link = 2 | 0x10000;
    EXPECT_EQ(CDBExRpc::WriteController(hmi, row), 2);
}

TEST_F(ControllerRules, ExchangeRowsKeepTheirControllerThroughCheckAndStore)
{
    CDBExRpc linkage;
    CHmi& hmi = *pagetest::AddTwinNode(linkage, "HMI");
    const ADDRDATA key = pagetest::AddOrders(linkage);
    ADDRDATA qty = key;
    qty.TableName = "Orders";
    qty.ItemName = "Qty";
    qty.Type = kAddrColumn;
    qty.Address = "1@D200";
    linkage.AddAddrData(qty);

    DbExAddressModel page;
    page.SetLinkage(&linkage);
    page.Load();
    EXPECT_EQ(DbExAddressModel::ShownController(page.Rows(DbExAddressModel::Grid::kCommon)[0]), 2);
    ASSERT_TRUE(page.Validate()) << testsupport::MessageTexts(ui).back();
    page.Store();
    EXPECT_EQ(pagetest::MemoryDescriptors(linkage), (std::vector<std::string>{"HMI:W4[CHAR|2#1@D100]", "HMI:W4[CHAR|2#1@D200]"}));
    for (int i = 0; i < linkage.GetAddrDataCount(); ++i) {
        if (const ADDRDATA& row = *linkage.GetAddrData(i); row.Address != "None") {
            EXPECT_EQ(CDBExRpc::WriteController(hmi, row), 2) << row.ItemName;
        }
    }
}

TEST_F(ControllerRules, RecipeTriggerKeepsItsControllerAndTakesThePickedOne)
{
    CRARpc recipe;
    pagetest::AddTwinNode(recipe, "HMI");
    pagetest::AddRecipeTrigger(recipe, temp.path().string(), "2#");
    RecipeConditionModel page;
    page.SetLinkage(&recipe);

    // Loaded, checked and stored without an edit: written as it was read.
    page.Load();
    ASSERT_EQ(page.Rows().size(), 1u);
    EXPECT_EQ(page.Rows()[0].controllerNumber, 2);
    ASSERT_TRUE(page.Validate());
    page.Store();
    EXPECT_EQ(pagetest::Conditions(recipe), std::vector<std::string>{"HMI|HMI:B[Rising edge|2#1@O5]|0"});

    // Picked on each controller in turn.
    for (int controller : {1, 2}) {
        ASSERT_TRUE(page.SetTriggerAddress(0, "1@O6", controller));
        EXPECT_EQ(page.Rows()[0].controllerNumber, controller);
        ASSERT_TRUE(page.Validate());
        page.Store();
        EXPECT_EQ(pagetest::Conditions(recipe), std::vector<std::string>{"HMI|HMI:B[Rising edge|" +
                                                                          std::to_string(controller) + "#1@O6]|0"});
    }
}

// The dialog lists, under each link, the tags of that controller's port only, for two network
// PLCs of one driver and two serial ones of one driver alike, and the node's own under "Internal
// Memory"; never a tag whose name reads another controller's memory.
TEST_F(ControllerRules, TheDialogListsEachControllersTagsUnderItsOwnLink)
{
    if (!hmitest::HasModule("drv_q_ethernet.so"))
        GTEST_SKIP() << "drv_q_ethernet.so is not built";
    CHmi hmi;
    hmi.AddController(hmitest::Entry(hmitest::kQSection, hmitest::kQModel, "PLC1", 1025, 128, 0));
    hmi.AddController(hmitest::Entry(hmitest::kQSection, hmitest::kQModel, "PLC2", 1026, 129, 0));
    pagetest::AddTwinControllers(hmi);
    pagetest::AddTags(hmi, {{"Level", "$100"}, {"North", "{PLC1}0@D-100"}, {"South", "{PLC2}0@D-100"},
                            {"East", "{COM1}1@D100"}, {"West", "{COM2}1@D100"}, {"Pump", "{COM1}1@D200"},
                            {"pump", "{COM2}1@D200"}});
    // A name two controllers' tags share is offered under each, as that port's own tag.
    const std::vector<std::vector<std::string>> expected = {
        {"", "Level"}, {}, {"", "North"}, {"", "South"}, {"", "East", "Pump"}, {"", "West", "pump"}};
    AddressEntryModel dialog;
    AddressEntryRequest request;
    request.hmi = &hmi;
    request.mode = AddressEntryModel::kAllowPlcWord | AddressEntryModel::kAllowInternalWord | AddressEntryModel::kAllowTags;
    request.Prepare(dialog);
    ASSERT_EQ(dialog.LinkItems().size(), expected.size());
    for (int link = 0; link < static_cast<int>(expected.size()); ++link) {
        SCOPED_TRACE(dialog.LinkItems()[static_cast<size_t>(link)]);
        dialog.SelectLink(link);
        if (link != 1) {
            EXPECT_EQ(dialog.Tags(), expected[static_cast<size_t>(link)]);
        }
    }
}

// One tag name on both ports ("Speed": COM1's D100 and COM2's D200): a
// row's tag is its own controller's, whether stored, typed into its cell or opened in the dialog,
// and is stored with that controller where the bare name reads the other, so the run reads that
// port's address; typed on a row of neither, the name is refused naming it.
TEST_F(ControllerRules, ATagNameOnTwoPortsIsTheTagOfTheRowsController)
{
    CDBRpc line;
    CHmi& hmi = *pagetest::AddTwinNode(line, "HMI");
    pagetest::AddTags(hmi, {{"Speed", "{COM1}1@D100"}, {"speed", "{COM2}1@D200"}});
    auto table = std::make_unique<CTableset>();
    table->SetTableName("T");
    for (const char* column : {"A", "B", "C", "D"})
        table->AddColumn(column, 4);
    line.AddLogMem(Cell("HMI", "T", "HMI:W[UNSIGNED%4.0|2#1@D500]"));
    line.AddLogMem(Cell("HMI", "T", "HMI:W[UNSIGNED%4.0|2#Speed]"));
    line.AddLogMem(Cell("HMI", "T", "HMI:W[UNSIGNED%4.0|1#1@D500]"));
    for (int i = 0; i < 3; ++i)
        line.GetLogMem(i)->TargetIndex = i;
    line.AddTableset(std::move(table));
    AddressPageModel page;
    page.SetLinkage(&line);
    page.Load();
    page.AddRow();
    ASSERT_EQ(page.Rows().size(), 4u);
    page.Rows()[3].field = "D";
    EXPECT_EQ(page.Rows()[1].address, "Speed");
    EXPECT_EQ(page.Rows()[1].controllerNo, 2);

    // Typed on a row of COM2 the row stays on COM2; on a new row the name is COM1's or COM2's.
    ASSERT_TRUE(page.ApplyTypedAddress(0, "Speed"));
    EXPECT_EQ(page.Rows()[0].controllerNo, 2);
    ASSERT_TRUE(page.ApplyTypedAddress(2, "Speed"));
    EXPECT_EQ(page.Rows()[2].controllerNo, 1);
    EXPECT_FALSE(page.ApplyTypedAddress(3, "Speed"));
    EXPECT_EQ(testsupport::MessageTexts(ui),
              std::vector<std::string>{"Tag Speed is on more than one controller (COM1, COM2). Pick the row's "
                                       "controller first."});

    // The dialog opened on each row shows that port's tag and address.
    for (auto [row, link, number] : {std::tuple{0, 3, "200"}, std::tuple{2, 2, "100"}}) {
        SCOPED_TRACE(row);
        AddressEntryRequest request;
        ASSERT_TRUE(page.PrepareEdit(row, request));
        AddressEntryModel dialog;
        request.Prepare(dialog);
        EXPECT_EQ(dialog.LinkIndex(), link);
        EXPECT_EQ(dialog.PickedTag(), "Speed");
        EXPECT_EQ(dialog.Address(), number);
        ASSERT_TRUE(dialog.Enter());
        EXPECT_EQ(dialog.GetController(), link - 1);
        dialog.PickTag("Speed");
        EXPECT_EQ(dialog.Address(), number);
    }

    ASSERT_TRUE(page.Validate()) << testsupport::MessageTexts(ui).back();
    page.Store();
    EXPECT_EQ(pagetest::MemoryDescriptors(line),
              (std::vector<std::string>{"HMI:W[UNSIGNED%4.0|2#Speed]", "HMI:W[UNSIGNED%4.0|2#Speed]",
                                        "HMI:W[UNSIGNED%4.0|Speed]"}));

    // The run reads the stored tag from its port's address.
    auto record = [&](const std::string& address) {
        std::string text = address, out;
        uint8_t kind = 0;
        const int controller = hmi.FindAddressController(address, 1);
        EXPECT_GT(hmi.GetAddrData(text, controller - 1, 1, 1, out, kind, 0), 0) << address;
        return std::pair{controller, out};
    };
    EXPECT_EQ(record("2#Speed"), record("2#1@D200"));
    EXPECT_EQ(record("Speed"), record("1#1@D100"));
    EXPECT_EQ(record("1#Speed"), record("1#1@D100"));
    EXPECT_NE(record("2#1@D200"), record("1#1@D100"));
}

// A trigger's tag on both ports ("Start": COM1's O5 and COM2's O6) typed into the Detail cell of
// a trigger on COM2 stays COM2's, and is stored so the run reads COM2's bit.
TEST_F(ControllerRules, ATriggerTagOnTwoPortsStaysOnTheRowsController)
{
    CDBRpc line;
    CHmi& hmi = *pagetest::AddTwinNode(line, "HMI");
    AddStartOnBothPorts(hmi);
    auto table = std::make_unique<CTableset>();
    table->SetTableName("T");
    table->SetTrgMethod(kTrgTrigger);
    line.AddTableset(std::move(table));
    line.AddLogCond(Cell("HMI", "T", "HMI:B[Rising edge|2#1@O7]"));
    ConditionPageModel page;
    page.SetLinkage(&line);
    page.Load();
    int trigger = -1;
    for (int i = 0; i < page.RowCountOfTab(); ++i)
        if (page.RowOfTab(i)->mode == ConditionPageModel::kTrigger)
            trigger = i;
    ASSERT_GE(trigger, 0);
    ASSERT_TRUE(page.ApplyTypedDetail(trigger, "Start")) << testsupport::MessageTexts(ui).back();
    EXPECT_EQ(page.RowOfTab(trigger)->itemData & 0xFF, 2u);
    ASSERT_TRUE(page.Validate());
    page.SaveTriggers();
    ASSERT_EQ(line.GetLogCondCount(), 1);
    EXPECT_EQ(line.GetLogCond(0)->Descriptor, "HMI:B[Rising edge|2#Start]");
}

// The same on the recipe condition page: a trigger tag on both ports typed into the Detail cell
// of a trigger on COM2 stays COM2's.
TEST_F(ControllerRules, ARecipeTriggerTagOnTwoPortsStaysOnTheRowsController)
{
    CRARpc recipe;
    CHmi& hmi = *pagetest::AddTwinNode(recipe, "HMI");
    AddStartOnBothPorts(hmi);
    pagetest::AddRecipeTrigger(recipe, temp.path().string(), "2#");
    RecipeConditionModel page;
    page.SetLinkage(&recipe);
    page.Load();
    ASSERT_EQ(page.Rows().size(), 1u);
    page.TakeTypedTrigger(0, "Start");
    EXPECT_EQ(page.Rows()[0].controllerNumber, 2);
    ASSERT_TRUE(page.Validate());
    page.Store();
    EXPECT_EQ(pagetest::Conditions(recipe), std::vector<std::string>{"HMI|HMI:B[Rising edge|2#Start]|0"});
}

// A bit of a serial controller behind a network one: the controller search looks it up as a bit.
TEST_F(ControllerRules, ATriggerBitOfTheSecondControllerIsFoundAsABit)
{
    REQUIRE_MODULE("drv_q_ethernet.so");
    CRARpc recipe;
    CHmi* hmi = pagetest::AddNode(recipe, "HMI");
    pagetest::AddControllersAndTags(*hmi); // network "PLC1" first, serial "COM1" on port 1 second
    CRecipeImportItem* item = recipe.AddImportItemRecord("R", kRecipe16, "HMI", "r", temp.path().string());
    item->Usage = 1;
    EXPECT_EQ(ItemController(*hmi, "1@O5", 0), 2);
    RecipeConditionModel page;
    page.SetLinkage(&recipe);
    page.Load();
    page.SetType(0, true);
    // A row that knows no controller yet finds it by the bit.
    ASSERT_TRUE(page.SetTriggerAddress(0, "1@O5", 0));
    EXPECT_EQ(page.Rows()[0].controllerNumber, 2);
    EXPECT_EQ(page.Rows()[0].controller, hmitest::kModbusModel);
    ASSERT_TRUE(page.Validate()) << testsupport::MessageTexts(ui).back();
    page.Store();
    EXPECT_EQ(pagetest::Conditions(recipe), std::vector<std::string>{"HMI|HMI:B[Rising edge|1#1@O5]|0"});
}

TEST_F(ControllerRules, RecipeFileNamesKeepTheirControllerAndTakeThePickedOne)
{
    CRARpc recipe;
    pagetest::AddTwinNode(recipe, "HMI");
    pagetest::AddRecipeFileName(recipe, "HMI", temp.path().string(), "2#");
    RecipeSettingModel page;
    page.SetLinkage(&recipe);

    page.Load();
    ASSERT_EQ(page.Imports().size(), 1u);
    EXPECT_EQ(page.Imports()[0]->ControllerNumber, 2);
    ASSERT_TRUE(page.Validate()) << testsupport::MessageTexts(ui).back();
    page.Store();
    EXPECT_EQ(pagetest::MemoryDescriptors(recipe), std::vector<std::string>{"HMI:W4[CHAR|2#1@D100]"});

    for (int controller : {1, 2}) {
        ASSERT_TRUE(page.SetRowAddress(true, 0, "1@D300", controller));
        ASSERT_TRUE(page.Validate());
        page.Store();
        EXPECT_EQ(pagetest::MemoryDescriptors(recipe),
                  std::vector<std::string>{"HMI:W4[CHAR|" + std::to_string(controller) + "#1@D300]"});
    }
}

TEST_F(ControllerRules, ImageFolderNamesKeepTheirControllerAndTakeThePickedOne)
{
    CITRpc image;
    pagetest::AddImageFolderName(image, *pagetest::AddTwinNode(image, "Panel"), temp.path().string(), "2#");
    ImageTransferModel page;
    page.SetLinkage(&image);

    page.Load();
    ASSERT_EQ(page.Rows().size(), 1u);
    EXPECT_EQ(page.Rows()[0].ControllerNumber, 2);
    ASSERT_TRUE(page.Validate()) << testsupport::MessageTexts(ui).back();
    page.Store();
    EXPECT_EQ(pagetest::MemoryDescriptors(image), std::vector<std::string>{"Panel:W2[CHAR|2#1@D100]"});

    for (int controller : {1, 2}) {
        ASSERT_TRUE(page.SetRowAddress(0, "1@D300", controller));
        ASSERT_TRUE(page.Validate());
        page.Store();
        EXPECT_EQ(pagetest::MemoryDescriptors(image),
                  std::vector<std::string>{"Panel:W2[CHAR|" + std::to_string(controller) + "#1@D300]"});
    }
}

// One answer per text: what the address dialog gives for an exchange trigger the page takes or
// refuses at once (a register is a word, never a bit), what it takes Next takes as well, and what
// the dialog refuses Next refuses.
TEST_F(ControllerRules, ExchangeTriggerTakesWhatTheDialogTakes)
{
    const struct {
        const char* text;
        bool taken;
    } cases[] = {{"time_year", false}, {"TIME_YEAR", false}, {"$M10.0", true},
                 {"1@O5", true},       {"1@D100", false},    {"CTRL100.1", false}};
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        CDBExRpc linkage;
        CHmi& hmi = *pagetest::AddTwinNode(linkage, "HMI");
        DbExConditionModel page;
        page.SetLinkage(&linkage);
        page.Load();
        page.AddCondition();
        AddressEntryRequest request;
        request.hmi = &hmi;
        request.mode = DbExConditionModel::kTriggerMode;
        request.address = text;
        AddressEntryModel dialog;
        request.Prepare(dialog);
        const bool took = dialog.Enter();
        bool taken = false;
        if (took) {
            request.Take(dialog);
            const int controller = request.tag || request.addressClass == 1 ? request.resultController : 0;
            taken = page.TakeDialogAddress(0, request.result, controller);
        } else {
            page.Row(0).detail = text; // as a project file brings it
        }
        EXPECT_EQ(taken, expected);
        ui.Clear();
        // A row the page refused keeps no address, which Next passes.
        EXPECT_EQ(page.Validate(), took || page.Row(0).detail == "None") << page.Row(0).detail;
    }
}

// A file-name address typed with its own controller part is stored as it was checked: that part
// names the controller, and the item reads what passed Next.
TEST_F(ControllerRules, TypedFileNamesWithAControllerPartAreStoredAsChecked)
{
    const struct {
        const char* typed;
        const char* stored;
    } cases[] = {
        {"1#1@D100", "HMI:W[CHAR|1#1@D100]"},
        {"2#1@D100", "HMI:W[CHAR|2#1@D100]"},
        {"COM2#1@D100", "HMI:W[CHAR|2#1@D100]"},
        {"com2#1@D100", "HMI:W[CHAR|2#1@D100]"},
        {"1@D100", "HMI:W[CHAR|1#1@D100]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        CRARpc recipe;
        pagetest::AddTwinNode(recipe, "HMI");
        CRecipeImportItem* in = recipe.AddImportItemRecord("In", kRecipe16, "HMI", "r", temp.path().string());
        in->Usage = 1;
        recipe.SetImportMode(RecipeSettingModel::kVariable);
        RecipeSettingModel page;
        page.SetLinkage(&recipe);
        page.Load();
        page.Imports()[0]->Address = c.typed; // as the cell's text is taken
        ASSERT_TRUE(page.Validate()) << testsupport::MessageTexts(ui).back();
        page.Store();
        EXPECT_EQ(pagetest::MemoryDescriptors(recipe), std::vector<std::string>{c.stored});
        CHmi* named = nullptr;
        EXPECT_NE(ParseReadItem(recipe, recipe.GetLogMem(0)->Descriptor, named), nullptr);
    }
}

} // namespace

// A text without a controller part typed into a new row is the first controller's whose driver
// reads it: behind a serial controller that does not, the network PLC that does.
TEST_F(ControllerRules, ATypedTextWithoutControllerPartIsReadByTheFirstControllerThatReadsIt)
{
    REQUIRE_MODULE("drv_q_ethernet.so");
    CHmi hmi;
    hmi.AddController(hmitest::Entry(hmitest::kModbusSection, hmitest::kModbusModel, "COM1", 1, 0, 1));
    hmi.AddController(hmitest::Entry(hmitest::kQSection, hmitest::kQModel, "PLC1", 1025, 128, 0));
    hmi.AddController(hmitest::Entry(hmitest::kQSection, hmitest::kQModel, "PLC2", 1026, 129, 0));
    for (const char* text : {"0@D-100", "D-100"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(hmi.FindAddressController(text, 1), 2);
        AddressEntryRequest request;
        request.hmi = &hmi;
        request.mode = 0xFB000023;
        request.wordFirst = 1;
        ASSERT_TRUE(request.TakeTypedReadable(text)) << testsupport::MessageTexts(ui).back();
        EXPECT_EQ(request.resultController & 0xFF, 2);
        EXPECT_EQ(request.result, "0@D-100");
    }
}

// A typed text whose controller part names a controller the HMI lacks is refused naming that
// controller, not as an illegal address.
TEST_F(ControllerRules, ATypedTextNamingAMissingControllerIsRefusedNamingIt)
{
    CHmi hmi;
    hmi.SetName("Press");
    hmi.AddController(hmitest::Entry(hmitest::kModbusSection, hmitest::kModbusModel, "COM1", 1, 0, 1));
    hmi.AddController(hmitest::Entry(hmitest::kModbusSection, hmitest::kModbusModel, "COM3", 3, 0, 1));
    for (auto [text, part] : {std::pair{"COM2#1@D100", "COM2"}, std::pair{"2#1@D100", "2"}}) {
        SCOPED_TRACE(text);
        AddressEntryRequest request;
        request.hmi = &hmi;
        request.mode = 0xFB000023;
        request.wordFirst = 1;
        ui.Clear();
        EXPECT_FALSE(request.TakeTypedReadable(text));
        ASSERT_EQ(ui.MessageCount(), 1u);
        EXPECT_EQ(ui.Messages().back().text, std::string("HMI Press has no controller ") + part + ".");
    }
}

// A tag deleted from the row's port after the project was made ("Speed" picked on COM2, only
// COM1's left): the row is not moved to COM1 at Next or at the store, and the run does not read
// COM1's memory for it; the row is refused until it is picked again.
TEST_F(ControllerRules, ATagGoneFromTheRowsPortIsNotTakenFromAnotherPort)
{
    CDBRpc line;
    CHmi& hmi = *pagetest::AddTwinNode(line, "HMI");
    pagetest::AddTags(hmi, {{"Speed", "{COM1}1@D100"}});
    auto table = std::make_unique<CTableset>();
    table->SetTableName("T");
    table->AddColumn("A", 4);
    line.AddTableset(std::move(table));
    line.AddLogMem(Cell("HMI", "T", "HMI:W[UNSIGNED%4.0|2#Speed]"));
    AddressPageModel page;
    page.SetLinkage(&line);
    page.Load();
    ASSERT_EQ(page.Rows().size(), 1u);
    EXPECT_EQ(page.Rows()[0].controllerNo, 2);
    EXPECT_FALSE(page.Validate());
    page.Store();
    EXPECT_EQ(pagetest::MemoryDescriptors(line), std::vector<std::string>{"HMI:W[UNSIGNED%4.0|2#Speed]"});

    std::string text = "2#Speed", out;
    uint8_t kind = 0;
    const int controller = hmi.FindAddressController(text, 1);
    EXPECT_NE(controller, 1);
    EXPECT_EQ(hmi.GetAddrData(text, controller - 1, 1, 1, out, kind, 0), 0);

    // A trigger whose bit tag left COM2 likewise.
    CTagItem* list = hmi.GetNewVerTagItem();
    list->Add({"Start", "{COM1}1@O5", "", 1});
    auto triggered = std::make_unique<CTableset>();
    triggered->SetTableName("U");
    triggered->SetTrgMethod(kTrgTrigger);
    line.AddTableset(std::move(triggered));
    line.AddLogCond(Cell("HMI", "U", "HMI:B[Rising edge|2#Start]"));
    ConditionPageModel conditions;
    conditions.SetLinkage(&line);
    conditions.Load();
    EXPECT_FALSE(conditions.Validate());
    conditions.SaveTriggers();
    ASSERT_EQ(line.GetLogCondCount(), 1);
    EXPECT_EQ(line.GetLogCond(0)->Descriptor, "HMI:B[Rising edge|2#Start]");
}
