// What the page tests share: a fixture that records message boxes, HMI nodes as a linkage holds
// them (one with two controllers of one serial driver), their tags, an image row, the items and
// conditions a linkage stored, and the address dialog of a row without one.
#pragma once
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "hmi/hmi.h"
#include "hmi/image_transfer.h"
#include "hmi/tag_item.h"
#include "linkage/ccrpc.h"
#include "linkages/database/db_ex_rpc.h"
#include "linkages/transfer/image_transfer_rpc.h"
#include "linkages/transfer/recipe_rpc.h"
#include "linkages/transfer/image_transfer_records.h"
#include "platform/ui_hooks.h"
#include "tests/hmi/hmi_test_support.h"
#include "tests/support/test_support.h"
#include "ui/pages/address_entry_model.h"
#include "ui/pages/image_transfer_model.h"
#include "ui/pages/recipe_setting_model.h"

namespace pagetest {

// A test whose message boxes are recorded in `ui` while it lives.
class UiTest : public ::testing::Test {
protected:
    platform::RecordingUiHooks ui;
    platform::ScopedUiHooks scoped{ui};
};

// A UiTest over the shipped controller list, skipped where the serial driver is not built.
class ShippedDriverTest : public UiTest {
protected:
    void SetUp() override
    {
        if (!hmitest::HasModule("drv_modbus_ascii.so"))
            GTEST_SKIP() << "drv_modbus_ascii.so is not built";
        ASSERT_TRUE(list.loaded());
    }
    hmitest::ShippedList list;
};

// An item as a linkage stores it: its HMI, the target it feeds (table, group, station), its
// descriptor, the target index and the per-kind number.
inline std::unique_ptr<MEMCELL> Cell(const std::string& hmi, const std::string& target, const std::string& descriptor,
                                     int index = 0, int number = 0)
{
    auto cell = std::make_unique<MEMCELL>();
    cell->HmiName = hmi;
    cell->TableName = target;
    cell->Descriptor = descriptor;
    cell->TargetIndex = index;
    cell->Number1 = number;
    return cell;
}

// The exchange's table "Orders" (a column "Qty") and, with `key`, its key row "Query Target": 4
// words at 1@D100 picked on controller 2 of the shipped serial model. The key row as added.
inline ADDRDATA AddOrders(CDBExRpc& linkage, bool key = true)
{
    auto table = std::make_unique<CTableset>();
    table->SetTableName("Orders");
    table->AddColumn("Qty", 12);
    linkage.AddTableset(std::move(table));
    ADDRDATA row;
    row.ItemName = "Query Target";
    row.Address = "1@D100";
    row.ReadCount = "4";
    row.Controller = hmitest::kModbusModel;
    row.Link = 2 | 0x10000;
    if (key)
        linkage.AddAddrData(row);
    return row;
}

inline std::unique_ptr<CHmi> Node(const std::string& name)
{
    auto hmi = std::make_unique<CHmi>();
    hmi->SetName(name);
    return hmi;
}

// A node of that name added to the linkage, which owns it.
inline CHmi* AddNode(CCRpc& linkage, const std::string& name)
{
    return linkage.AddHmi(Node(name));
}

// "<HMI name>|<descriptor>|<target index>" of each condition of the linkage, in list order.
inline std::vector<std::string> Conditions(const CCRpc& linkage)
{
    std::vector<std::string> out;
    auto position = linkage.GetLogCondHeadPosition();
    while (position)
        if (const MEMCELL* cell = linkage.GetNextLogCond(position))
            out.push_back(cell->HmiName + "|" + cell->Descriptor + "|" + std::to_string(cell->TargetIndex));
    return out;
}

// The serial model on COM1 (controller 1) and COM2 (controller 2): two controllers of one driver,
// whose address texts read alike, so only a row's controller number tells them apart.
inline void AddTwinControllers(CHmi& hmi)
{
    hmi.AddController(hmitest::Entry(hmitest::kModbusSection, hmitest::kModbusModel, "COM1", 1, 0, 1));
    hmi.AddController(hmitest::Entry(hmitest::kModbusSection, hmitest::kModbusModel, "COM2", 2, 0, 1));
}

// A node of that name with the twin controllers, added to the linkage.
inline CHmi* AddTwinNode(CCRpc& linkage, const std::string& name)
{
    CHmi* hmi = AddNode(linkage, name);
    AddTwinControllers(*hmi);
    return hmi;
}

// Image 10 of screen 3 on the node, and a row in use that saves it into `folder`, for the test
// to complete and add to its linkage.
inline std::unique_ptr<CImageExport> ImageOfScreen3(CHmi& hmi, const std::string& folder)
{
    auto info = std::make_unique<CRealImageInfo>();
    info->ScreenID = 3;
    info->ImageID = 10;
    hmi.AddRealImageInfo(std::move(info));
    auto row = std::make_unique<CImageExport>();
    row->Usage = 1;
    row->HMIName = hmi.GetName();
    row->ScreenID = 3;
    row->ImageID = 10;
    row->PathName = folder;
    return row;
}

// A recipe import "R" of the node "HMI" started by the rising edge of 1@O5, its condition stored
// with the address part `part` ("2#").
inline void AddRecipeTrigger(CRARpc& recipe, const std::string& folder, const std::string& part)
{
    CRecipeImportItem* item = recipe.AddImportItemRecord("R", kRecipe16, "HMI", "r", folder);
    item->Usage = 1;
    item->TrgMethod = kRecipeTrigger;
    recipe.AddLogCond(Cell("HMI", "R", "HMI:B[Rising edge|" + part + "1@O5]"));
}

// A file name of a recipe import "In" of the node `hmi`, read at 1@D100 (4 words), its item stored
// with the address part `part` ("2#"); in variable mode, saving into `folder`.
inline CRecipeImportItem* AddRecipeFileName(CRARpc& recipe, const std::string& hmi, const std::string& folder,
                                            const std::string& part)
{
    CRecipeImportItem* in = recipe.AddImportItemRecord("In", kRecipe16, hmi, "r", folder);
    in->Usage = 1;
    in->Address = "1@D100";
    in->ReadCount = 4;
    recipe.SetImportMode(RecipeSettingModel::kVariable);
    recipe.AddLogMem(Cell(hmi, "In", hmi + ":W4[CHAR|" + part + "1@D100]"));
    return in;
}

// The folder name of the image row of ImageOfScreen3, read at 1@D100 (2 words), its item stored
// with the address part `part`; in variable mode. `controller`: the controller text the row keeps.
inline void AddImageFolderName(CITRpc& image, CHmi& hmi, const std::string& folder, const std::string& part,
                               const std::string& controller = {})
{
    std::unique_ptr<CImageExport> row = ImageOfScreen3(hmi, folder);
    row->Address = "1@D100";
    row->ReadCount = 2;
    row->Controller = controller;
    row->Key = ImageTransferModel::KeyOf(*row);
    image.AddLogMem(Cell(hmi.GetName(), row->Key, hmi.GetName() + ":W2[CHAR|" + part + "1@D100]"));
    image.AddExport(kVariableExports, std::move(row));
    image.SetExportMode(ImageTransferModel::kVariable);
}

// The descriptors of the linkage's logged items, in list order.
inline std::vector<std::string> MemoryDescriptors(const CCRpc& linkage)
{
    std::vector<std::string> out;
    for (int i = 0; i < linkage.GetLogMemCount(); ++i)
        out.push_back(linkage.GetLogMem(i)->Descriptor);
    return out;
}

// The node's tag list: each name and the address it stands for.
inline void AddTags(CHmi& hmi, std::initializer_list<std::pair<const char*, const char*>> named)
{
    auto tags = std::make_unique<CTagItem>();
    for (auto [name, address] : named)
        tags->Add({name, address, "", 1});
    hmi.AddTagItem(CHmi::kNewVerTagKey, std::move(tags));
}

// Tags of the node: a word and a bit of HMI memory, and the same of the control block.
inline void AddTags(CHmi& hmi)
{
    AddTags(hmi, {{"Level", "$100"}, {"Flag", "$M1.0"}, {"Block", "CTRL100"}, {"BlockBit", "CTRL100.1"}});
}

// A network controller (1, "PLC1") and a serial one on port 1 (2, "COM1") on the node, with tags
// of HMI memory, of the control block and of each controller.
inline void AddControllersAndTags(CHmi& hmi)
{
    hmi.AddController(hmitest::Entry(hmitest::kQSection, hmitest::kQModel, "PLC1", 1025, 128, 0));
    hmi.AddController(hmitest::Entry(hmitest::kModbusSection, hmitest::kModbusModel, "COM1", 1, 0, 1));
    AddTags(hmi, {{"Level", "$100"}, {"Flag", "$M1.0"}, {"Block", "CTRL100"}, {"BlockBit", "CTRL100.1"},
                  {"Gauge", "{PLC1}0@D-100"}, {"Valve", "{COM1}1@D100"}, {"Coil", "{COM1}1@O5"}});
}

// The dialog a row with no address yet opens, its tag picked and confirmed: a tag standing for
// the control block, which no run reads, is refused there with the node's message.
inline void ExpectTagsOfANewRow(const AddressEntryRequest& request, platform::RecordingUiHooks& ui,
                         const std::vector<std::pair<const char*, bool>>& tags)
{
    EXPECT_EQ(request.address, "None");
    for (const auto& [tag, accepted] : tags) {
        SCOPED_TRACE(tag);
        AddressEntryModel dialog;
        request.Prepare(dialog);
        dialog.PickTag(tag);
        ui.Clear();
        EXPECT_EQ(dialog.Enter(), accepted);
        EXPECT_EQ(testsupport::MessageTexts(ui), accepted ? std::vector<std::string>{}
                                             : std::vector<std::string>{std::string(CHmi::kIllegalAddressText)});
    }
}

} // namespace pagetest
