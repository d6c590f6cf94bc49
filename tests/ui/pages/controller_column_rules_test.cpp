// The Controller cell of every grid that shows one: where two controllers of a row's HMI share a
// model it names the row's one as the address dialog does ("COM3 - Modbus ASCII"), where the
// model is the HMI's only one of its name the model's name as before, and a row whose text names
// a controller the HMI lacks says so instead of showing another controller's name.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hmi/hmi.h"
#include "hmi/image_transfer.h"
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

// The node "HMI" with one serial controller of the shipped model on each of `ports`.
void AddNode(CCRpc& linkage, const std::vector<int>& ports)
{
    CHmi* hmi = pagetest::AddNode(linkage, "HMI");
    for (const int port : ports)
        hmi->AddController(hmitest::Entry(hmitest::kModbusSection, hmitest::kModbusModel, "COM" + std::to_string(port),
                                          static_cast<uint32_t>(port), 0, 1));
}

// A page's Controller cell for a row stored with the address part `part` ("3#"), its HMI holding
// controllers on `ports`.
using ShownCell = std::function<std::string(const std::vector<int>& ports, const std::string& part)>;

std::string LoggedRow(const std::vector<int>& ports, const std::string& part)
{
    CDBRpc line;
    AddNode(line, ports);
    auto table = std::make_unique<CTableset>();
    table->SetTableName("T");
    table->AddColumn("A", 4);
    line.AddTableset(std::move(table));
    line.AddLogMem(Cell("HMI", "T", "HMI:W[UNSIGNED%4.0|" + part + "1@D100]"));
    AddressPageModel page;
    page.SetLinkage(&line);
    page.Load();
    return page.Rows().empty() ? "no row" : page.ControllerCell(page.Rows()[0]);
}

std::string LoggingTrigger(const std::vector<int>& ports, const std::string& part)
{
    CDBRpc line;
    AddNode(line, ports);
    auto table = std::make_unique<CTableset>();
    table->SetTableName("T");
    table->SetTrgMethod(0x10);
    line.AddTableset(std::move(table));
    line.AddLogCond(Cell("HMI", "T", "HMI:B[Rising edge|" + part + "1@O5]"));
    ConditionPageModel page;
    page.SetLinkage(&line);
    page.Load();
    for (int i = 0; i < page.RowCountOfTab(); ++i)
        if (const ConditionRow* row = page.RowOfTab(i); row->mode != ConditionPageModel::kConst)
            return page.ControllerCell(*row);
    return "no row";
}

std::string ExchangeKey(const std::vector<int>& ports, const std::string& part)
{
    CDBExRpc linkage;
    AddNode(linkage, ports);
    pagetest::AddOrders(linkage);
    linkage.AddLogMem(Cell("HMI", "", "HMI:W4[CHAR|" + part + "1@D100]", 0, kAddrKey));
    DbExAddressModel page;
    page.SetLinkage(&linkage);
    page.Load();
    return page.ControllerCell(page.Rows(DbExAddressModel::Grid::kCommon)[0]);
}

std::string ExchangeTrigger(const std::vector<int>& ports, const std::string& part)
{
    CDBExRpc linkage;
    AddNode(linkage, ports);
    linkage.AddLogCond(Cell("HMI", "HMI", "HMI:B[Rising edge|" + part + "1@O5]", 0, kDirectionQuery));
    DbExConditionModel page;
    page.SetLinkage(&linkage);
    page.Load();
    return page.ShownCount() == 0 ? "no row" : page.ControllerCell(page.Row(0));
}

std::string RecipeTrigger(const std::vector<int>& ports, const std::string& part)
{
    testsupport::TempDir temp;
    CRARpc recipe;
    AddNode(recipe, ports);
    pagetest::AddRecipeTrigger(recipe, temp.path().string(), part);
    RecipeConditionModel page;
    page.SetLinkage(&recipe);
    page.Load();
    return page.Rows().empty() ? "no row" : page.ControllerCell(page.Rows()[0]);
}

std::string RecipeFileName(const std::vector<int>& ports, const std::string& part)
{
    testsupport::TempDir temp;
    CRARpc recipe;
    AddNode(recipe, ports);
    pagetest::AddRecipeFileName(recipe, "HMI", temp.path().string(), part)->Controller = hmitest::kModbusModel;
    RecipeSettingModel page;
    page.SetLinkage(&recipe);
    page.Load();
    return page.Imports().empty() ? "no row" : page.ControllerCell(*page.Imports()[0]);
}

std::string ImageFolderName(const std::vector<int>& ports, const std::string& part)
{
    testsupport::TempDir temp;
    CITRpc image;
    AddNode(image, ports);
    pagetest::AddImageFolderName(image, *image.FindHmi("HMI"), temp.path().string(), part, hmitest::kModbusModel);
    ImageTransferModel page;
    page.SetLinkage(&image);
    page.Load();
    return page.Rows().empty() ? "no row" : page.ControllerCell(page.Rows()[0]);
}

using ControllerColumnRules = pagetest::ShippedDriverTest;

TEST_F(ControllerColumnRules, EveryGridTellsControllersOfOneModelApart)
{
    const std::string model = hmitest::kModbusModel;
    const struct {
        const char* page;
        ShownCell shown;
    } pages[] = {{"logged row", LoggedRow},         {"logging trigger", LoggingTrigger},
                 {"exchange key", ExchangeKey},     {"exchange trigger", ExchangeTrigger},
                 {"recipe trigger", RecipeTrigger}, {"recipe file name", RecipeFileName},
                 {"image folder name", ImageFolderName}};
    const struct {
        std::vector<int> ports;
        const char* part;
        std::string expected;
    } cases[] = {
        {{1, 3}, "3#", "COM3 - " + model},
        {{1, 3}, "1#", "COM1 - " + model},
        // The PLC picked on COM2 moved to COM3: neither COM1's nor COM3's name.
        {{1, 3}, "2#", "No controller 2"},
        {{1}, "1#", model},
        {{1}, "2#", "No controller 2"},
    };
    for (const auto& page : pages)
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(page.page) + " on COM" + std::to_string(c.ports.back()) + ", " + c.part);
            EXPECT_EQ(page.shown(c.ports, c.part), c.expected);
        }
}

// A serial controller in front of two network PLCs of one driver: the PLCs are told apart by the
// names the dialog gives them, the serial one, the only one of its model, keeps its model's name.
TEST_F(ControllerColumnRules, NetworkPlcsOfOneDriverAreToldApartBehindASerialOne)
{
    CHmi hmi;
    hmi.AddController(hmitest::Entry(hmitest::kModbusSection, hmitest::kModbusModel, "COM1", 1, 0, 1));
    hmi.AddController(hmitest::Entry(hmitest::kQSection, hmitest::kQModel, "PLC1", 1025, 128, 0));
    hmi.AddController(hmitest::Entry(hmitest::kQSection, hmitest::kQModel, "PLC2", 1026, 129, 0));
    const std::string q = hmitest::kQModel;
    const struct {
        int controller;
        std::string expected;
    } cases[] = {{1, hmitest::kModbusModel}, {2, "PLC1 - " + q}, {3, "PLC2 - " + q}, {0, "Internal Memory"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.controller);
        const std::string shown = c.controller == 0 ? "Internal Memory" : c.controller == 1 ? hmitest::kModbusModel : q;
        EXPECT_EQ(ControllerCellText(hmi, c.controller, "0@D-100", 1, shown), c.expected);
    }
    // The dialog's list names them alike.
    AddressEntryModel dialog;
    dialog.SetHmi(&hmi);
    const std::vector<std::string> links = dialog.LinkItems();
    ASSERT_EQ(links.size(), 5u);
    EXPECT_EQ(links[4], "PLC2 - " + q);
}

} // namespace
