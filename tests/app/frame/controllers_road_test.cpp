// One HMI with two controllers of one serial model, on COM1 and COM2, whose address texts read
// alike: every address of the exchange's pages (key, results, column, trigger), of the recipe
// pages (file names, triggers), of the image page (folder name) and of the logging pages (a
// column's address, the trigger) is picked on COM2 through the address dialog, the project
// saved and opened again (the pages open the dialog on COM2, and a save with no edit writes the
// same file), and run against the simulated HMI. Each read, answer, recipe, image and logged row
// follows COM2's memory; COM1's is never touched.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QTimer>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "app/project_tree.h"
#include "app/telvium_view.h"
#include "hmi/rpc_message.h"
#include "linkage/project_container.h"
#include "linkages/database/db_ex_rpc.h"
#include "linkages/transfer/image_transfer_rpc.h"
#include "linkages/transfer/recipe_rpc.h"
#include "bridges/imagelink/image_link_protocol.h"
#include "hmi/image_transfer.h"
#include "tools/hmisim/image_service.h"
#include "platform/clock.h"
#include "platform/daily_log.h"
#include "tests/app/frame/controllers_road_fixture.h"
#include "tests/linkages/database/logging_test_support.h"
#include "tests/linkages/transfer/recipe_test_support.h"
#include "tests/support/test_support.h"
#include "tests/ui/pages/page_test_support.h"
#include "ui/controls/grid_ctrl.h"
#include "ui/pages/address_tab_page.h"
#include "ui/pages/condition_tab_page.h"
#include "ui/pages/db_ex_address_tab_page.h"
#include "ui/pages/db_ex_condition_tab_page.h"
#include "ui/pages/img_transfer_setting_tab_page.h"
#include "ui/pages/main_tab_page.h"
#include "ui/pages/odbc_setting_tab_page.h"
#include "ui/pages/recipe_condition_tab_page.h"
#include "ui/pages/recipe_setting_tab_page.h"
#include "ui/pages/translate_rcp_dialog.h"

namespace frametest {
namespace {

constexpr const char* kKey = "1@D100";
constexpr const char* kResult = "1@D200";
constexpr const char* kUpdateResult = "1@D201";
constexpr const char* kQty = "1@D300";
constexpr const char* kQueryBit = "1@O5";
constexpr const char* kImportName = "1@D400";
constexpr const char* kExportName = "1@D500";
constexpr const char* kFolderName = "1@D600";
constexpr const char* kLogged = "1@D700";
constexpr const char* kLogBit = "1@O8";
constexpr const char* kImportBit = "1@O6";
constexpr const char* kExportBit = "1@O7";
constexpr int kPicked = 2;
namespace fs = std::filesystem;
using Field = CRecipeSettingTabPage::Field;

class TwoControllersRoad : public ControllersRoad {
protected:
    void SetUp() override
    {
        if (!hmitest::HasModule("drv_modbus_ascii.so"))
            GTEST_SKIP() << "drv_modbus_ascii.so is not built";
        ASSERT_NO_FATAL_FAILURE(Prepare("controllers.tdx"));
    }
    // A project of the linkage, its HMI "Press" on the simulator with the twin controllers.
    template <typename Linkage> void SaveProject(std::unique_ptr<Linkage> linkage, const std::string& name)
    {
        linkage->SetLinkageName(name);
        linkage->SetActiveFlag(1);
        CHmi* hmi = linkage->AddHmi(testsupport::LoopbackHmi("Press", StartSim().Port(), kPassword));
        pagetest::AddTwinControllers(*hmi);
        if (withMixer) {
            // A second panel on a simulator of its own, listing the same ports the other way round.
            CHmi* mixer = linkage->AddHmi(testsupport::LoopbackHmi("Mixer", StartSim().Port(), kPassword));
            mixer->AddController(hmitest::Entry(hmitest::kModbusSection, hmitest::kModbusModel, "COM2", 2, 0, 1));
            mixer->AddController(hmitest::Entry(hmitest::kModbusSection, hmitest::kModbusModel, "COM1", 1, 0, 1));
        }
        if constexpr (std::is_same_v<Linkage, CRARpc>) {
            linkage->SyncImportItems();
            linkage->SyncExportItems();
        }
        if constexpr (std::is_same_v<Linkage, CITRpc>) {
            AddImageExport(*linkage, *hmi);
        }
        linkageName = name;
        ASSERT_EQ(SaveProjectFile(path, std::move(linkage)), 1);
        ShowFrame();
    }

    // The project opened, its linkage shown; the address dialog notes the controller it was
    // opened on and answers the next address, picked on COM2.
    void OpenHub()
    {
        ASSERT_TRUE(frame->OpenProjectFile(path));
        frame->GetProjectTree()->SelectLinkage(linkageName);
        ASSERT_NE(frame->View().Hub(), nullptr);
        PageDialogs dialogs = PageDialogs::Defaults();
        dialogs.enterAddress = [this](QWidget*, const CHmi&, std::string& address, int& controller, uint32_t) {
            opened.push_back(controller);
            if (nextAddresses.empty())
                return false;
            address = nextAddresses.front();
            nextAddresses.erase(nextAddresses.begin());
            controller = pickOn;
            return true;
        };
        // The logging pages' dialog, picked on COM2 alike: a word, or a bit for a trigger.
        dialogs.editAddress = [this](QWidget*, AddressEntryRequest& request) {
            opened.push_back(request.controller);
            if (nextAddresses.empty())
                return false;
            request.result = nextAddresses.front();
            nextAddresses.erase(nextAddresses.begin());
            request.word = request.result.find("@O") == std::string::npos;
            request.resultController = kPicked;
            request.addressClass = 1;
            request.tag = false;
            return true;
        };
        frame->View().SetPageDialogs(dialogs);
    }
    void AnswerNext(const char* address) override { nextAddresses = {address}; }

    void Configure()
    {
        AddDsn("controllers");
        Sql("CREATE TABLE \"Orders\" (\"Code\" VARCHAR(20), \"Qty\" VARCHAR(20))");
        Sql("INSERT INTO \"Orders\" VALUES ('A100', '12'), ('B200', '7')");
        ASSERT_NO_FATAL_FAILURE(SaveProject(std::make_unique<CDBExRpc>(), "Orders"));
        ASSERT_NO_FATAL_FAILURE(OpenHub());
        ASSERT_NO_FATAL_FAILURE(AddOrdersTable());
        ASSERT_EQ(PageAt<CODBCSettingTabPage>(1).Grid()->GetRowCount(), 1);

        ASSERT_TRUE(ClickTab(2));
        auto& address = PageAt<CDBExAddressTabPage>(2);
        Pick(address, DbExAddressModel::Grid::kCommon, 0, kKey, "8");
        Pick(address, DbExAddressModel::Grid::kResult, 0, kResult, "1");
        Pick(address, DbExAddressModel::Grid::kResult, 1, kUpdateResult, "1");
        address.ExpandBox()->click();
        ASSERT_EQ(address.GridOf(DbExAddressModel::Grid::kField)->GetRowCount(), 2);
        address.GridOf(DbExAddressModel::Grid::kField)->SelectRow(0);
        address.OnDeleteField();
        Pick(address, DbExAddressModel::Grid::kField, 0, kQty, "4");

        ASSERT_TRUE(ClickTab(3));
        auto& condition = PageAt<CDBExConditionTabPage>(3);
        condition.OnAddCondition();
        nextAddresses = {kQueryBit};
        condition.EditDetail(0);
        EXPECT_EQ(condition.Grid()->GetCell(0, CDBExConditionTabPage::kColDetail)->text, kQueryBit);
        if (withMixer) {
            // Mixer's trigger on its COM2, the first of its list.
            condition.OnStationTabChange(1);
            condition.OnAddCondition();
            nextAddresses = {kQueryBit};
            pickOn = 1;
            condition.EditDetail(0);
            pickOn = kPicked;
            EXPECT_EQ(condition.Grid()->GetCell(0, CDBExConditionTabPage::kColController)->text,
                      std::string("COM2 - ") + hmitest::kModbusModel);
            condition.OnStationTabChange(0);
        }
        // Each dialog opened on a row that had no controller yet.
        EXPECT_EQ(opened, std::vector<int>(withMixer ? 6 : 5, 0));
        ASSERT_NO_FATAL_FAILURE(SaveAndClose());
    }

    // Every item and the trigger on COM2, in the file and in the linkage it opens into.
    void ExpectOnThePickedController()
    {
        CDBExRpc& exchange = Exchange();
        EXPECT_EQ(CellTexts(exchange, DescriptorOf),
                  (std::vector<std::string>{"Press:W8[CHAR|2#1@D100]", "Press:W[CHAR|2#1@D200]", "Press:W[CHAR|2#1@D201]",
                                            "Press:W4[CHAR|2#1@D300]"}));
        ASSERT_EQ(exchange.GetLogCondCount(), 1);
        EXPECT_EQ(exchange.GetLogCond(0)->Descriptor, "Press:B[Rising edge|2#1@O5]");
        for (int i = 0; i < exchange.GetAddrDataCount(); ++i)
            if (const ADDRDATA& row = *exchange.GetAddrData(i); row.Address != "None") {
                EXPECT_EQ(CDBExRpc::WriteController(*exchange.GetHmi(0), row), kPicked) << row.ItemName;
            }
        ASSERT_NO_FATAL_FAILURE(ExpectSavedOnThePickedController({kKey, kResult, kUpdateResult, kQty, kQueryBit}));
    }

    // Opened again, each page's check and store walked through by `walk` without an edit: the
    // pages open the dialog `dialogs` times, each on COM2, and the save writes the file as it
    // was; `expect` holds on opening, after the walk and after the save.
    void CheckReopenedWith(const std::function<void()>& expect, int dialogs, const std::function<void()>& walk)
    {
        ASSERT_NO_FATAL_FAILURE(OpenHub());
        ASSERT_NO_FATAL_FAILURE(expect());
        const std::string before = testsupport::ReadFile(path);
        opened.clear();
        ASSERT_NO_FATAL_FAILURE(walk());
        EXPECT_EQ(opened, std::vector<int>(dialogs, kPicked));
        ASSERT_TRUE(ClickTab(1));
        ASSERT_NO_FATAL_FAILURE(expect());
        ASSERT_NO_FATAL_FAILURE(SaveUnchanged(before));
        ASSERT_NO_FATAL_FAILURE(expect());
    }

    void CheckReopened()
    {
        CheckReopenedWith([this] { ExpectOnThePickedController(); }, 3, [this] {
            ASSERT_TRUE(ClickTab(2));
            auto& address = PageAt<CDBExAddressTabPage>(2);
            address.EditAddressCell(DbExAddressModel::Grid::kCommon, 0);
            address.EditAddressCell(DbExAddressModel::Grid::kField, 0);
            ASSERT_TRUE(ClickTab(3));
            PageAt<CDBExConditionTabPage>(3).EditDetail(0);
        });
    }

    // The simulator's record of an address on controller `controller` (1 or 2).
    AddressRecord At(int controller, const std::string& address, uint8_t type, int count)
    {
        return RecordOf(*app.GetLinkage(0)->GetHmi(0), controller - 1, address, type, count);
    }
    hmisim::SimMemory& Memory() { return sims.at(0)->Memory(); }
    void WriteText(int controller, const std::string& address, const std::string& text, int words)
    {
        std::vector<uint8_t> bytes(static_cast<size_t>(words) * 2, 0);
        std::copy_n(text.begin(), std::min(text.size(), bytes.size()), bytes.begin());
        Memory().Write(At(controller, address, kCellWord, words), bytes);
    }
    std::string ReadText(int controller, const std::string& address, int words)
    {
        std::string text;
        for (uint8_t b : Memory().Read(At(controller, address, kCellWord, words), static_cast<size_t>(words) * 2))
            if (b != 0)
                text += static_cast<char>(b);
        return text;
    }
    int Word(int controller, const std::string& address)
    {
        const std::vector<uint8_t> bytes = Memory().Read(At(controller, address, kCellWord, 1), 2);
        return bytes.size() == 2 ? bytes[0] | bytes[1] << 8 : -1;
    }
    // What a simulator holds behind the port of a controller of Press (its record's first byte):
    // the same port on every panel.
    std::map<AddressRecord, std::vector<uint8_t>> PortMemory(hmisim::HmiSimulator& sim, int controller)
    {
        const uint8_t port = At(controller, kKey, kCellWord, 1)[0];
        std::map<AddressRecord, std::vector<uint8_t>> out;
        for (const auto& [record, bytes] : sim.Memory().Snapshot())
            if (record[0] == port)
                out.emplace(record, bytes);
        return out;
    }
    std::map<AddressRecord, std::vector<uint8_t>> MemoryOf(int controller) { return PortMemory(*sims.at(0), controller); }

    void RunIt()
    {
        ASSERT_NE(At(1, kKey, kCellWord, 1), At(2, kKey, kCellWord, 1));
        // Each controller holds a key of its own; COM1's trigger bit stays down.
        WriteText(1, kKey, "A100", 8);
        WriteText(2, kKey, "B200", 8);
        const auto first = MemoryOf(1);
        platform::FakeClock clock;
        platform::ScopedClock scopedClock(clock);
        ASSERT_TRUE(StartRun());
        ASSERT_EQ(sims[0]->Edges().Registrations().size(), 1u);
        Memory().WriteBits(At(2, kQueryBit, kCellBit, 1), std::vector<uint8_t>{1});
        ASSERT_TRUE(sims[0]->Edges().WaitForTriggers(1, kWaitMs));
        Memory().WriteBits(At(2, kQueryBit, kCellBit, 1), std::vector<uint8_t>{0});
        ASSERT_NO_FATAL_FAILURE(TickExchangeUntil(clock, [this] { return Word(2, kResult) != 0; }));
        // COM2's key was looked up and its answer written into COM2.
        EXPECT_EQ(Word(2, kResult), 1);
        EXPECT_EQ(ReadText(2, kQty, 4), "7");
        StopRun();
        EXPECT_EQ(MemoryOf(1), first);
        EXPECT_EQ(Word(1, kResult), 0);
        EXPECT_EQ(ReadText(1, kQty, 4), "");
    }

    // Saved from the hub's first tab (each page checked and stored on the way) and closed.
    void SaveAndClose()
    {
        ASSERT_TRUE(ClickTab(0));
        ASSERT_TRUE(frame->OnFileSave()) << LastText();
        frame->OnFileClose();
        ASSERT_EQ(app.GetLinkageCount(), 0);
    }
    // Saved the same way with no edit: the file is written as it was.
    void SaveUnchanged(const std::string& before)
    {
        ASSERT_TRUE(ClickTab(0));
        ASSERT_TRUE(frame->OnFileSave()) << LastText();
        EXPECT_EQ(testsupport::ReadFile(path), before);
    }
    // The saved file holds each text on COM2 and none on COM1.
    void ExpectSavedOnThePickedController(const std::vector<std::string>& texts)
    {
        std::string saved;
        ASSERT_EQ(ReadProjectFile(path, saved), 1);
        for (const std::string& text : texts) {
            EXPECT_NE(saved.find("2#" + text), std::string::npos) << text;
            EXPECT_EQ(saved.find("1#" + text), std::string::npos) << text;
        }
    }
    // Raised and dropped again on COM2, the run's edge registration seeing the rise.
    void RaiseBit(const char* bit, size_t triggers)
    {
        Memory().WriteBits(At(kPicked, bit, kCellBit, 1), std::vector<uint8_t>{1});
        ASSERT_TRUE(sims[0]->Edges().WaitForTriggers(triggers, kWaitMs));
        Memory().WriteBits(At(kPicked, bit, kCellBit, 1), std::vector<uint8_t>{0});
    }

    void PickFileName(CRecipeSettingTabPage& page, bool import, const char* address)
    {
        CGridCtrl& grid = import ? *page.ImportGrid() : *page.ExportGrid();
        const int column = page.ColumnOf(import, Field::kAddress);
        nextAddresses = {address};
        PressCellButton(grid, 0, column);
        EXPECT_EQ(grid.GetCell(0, column)->text, address);
    }
    // A variable import and a variable export of 16-bit recipes, their file names read at words
    // of COM2 and each started by a bit of COM2.
    void ConfigureRecipe()
    {
        ASSERT_NO_FATAL_FAILURE(SaveProject(std::make_unique<CRARpc>(), "Recipes"));
        ASSERT_NO_FATAL_FAILURE(OpenHub());
        fs::create_directories(in);
        fs::create_directories(out);
        ASSERT_TRUE(ClickTab(1));
        auto& settings = PageAt<CRecipeSettingTabPage>(1);
        settings.ImportMode()->setCurrentIndex(1);
        settings.ExportMode()->setCurrentIndex(1);
        for (const bool import : {true, false}) {
            SetRecipeCell(settings, import, Field::kUsage, "1");
            SetRecipeCell(settings, import, Field::kPath, (import ? in : out).string());
            PickFileName(settings, import, import ? kImportName : kExportName);
            SetRecipeCell(settings, import, Field::kCount, "8");
        }
        ASSERT_TRUE(ClickTab(2));
        auto& condition = PageAt<CRecipeConditionTabPage>(2);
        ASSERT_EQ(condition.Grid()->GetRowCount(), 2);
        for (const int row : {0, 1}) {
            Choose(*condition.Grid(), row, RecipeConditionModel::kColType, "Trigger");
            nextAddresses = {row == 0 ? kImportBit : kExportBit};
            condition.EditDetail(row);
            EXPECT_EQ(condition.Grid()->GetCell(row, RecipeConditionModel::kColDetail)->text,
                      row == 0 ? kImportBit : kExportBit);
        }
        EXPECT_EQ(opened, std::vector<int>(4, 0));
        ASSERT_NO_FATAL_FAILURE(SaveAndClose());
    }
    void ExpectRecipeOnThePickedController()
    {
        EXPECT_EQ(CellTexts(Recipe(), DescriptorOf, DescriptorOf),
                  (std::vector<std::string>{"Press:W8[CHAR|2#1@D400]", "Press:W8[CHAR|2#1@D500]",
                                            "Press:B[Rising edge|2#1@O6]", "Press:B[Rising edge|2#1@O7]"}));
        ASSERT_NO_FATAL_FAILURE(ExpectSavedOnThePickedController({kImportName, kExportName, kImportBit, kExportBit}));
    }
    void CheckRecipeReopened()
    {
        CheckReopenedWith([this] { ExpectRecipeOnThePickedController(); }, 4, [this] {
            ASSERT_TRUE(ClickTab(1));
            auto& settings = PageAt<CRecipeSettingTabPage>(1);
            for (const bool import : {true, false})
                PressCellButton(import ? *settings.ImportGrid() : *settings.ExportGrid(), 0,
                                settings.ColumnOf(import, Field::kAddress));
            ASSERT_TRUE(ClickTab(2));
            for (const int row : {0, 1})
                PageAt<CRecipeConditionTabPage>(2).EditDetail(row);
        });
    }
    // Each controller names a file of its own: the import saves the panel's recipe under COM2's
    // name and the export sends the file COM2 names.
    void RunRecipe()
    {
        hmisim::HmiSimulator& sim = *sims[0];
        const std::vector<uint8_t> held = recipetest::Table16(1, 1, {333});
        sim.Recipes().SetTable(hmisim::RecipeKind::k16, 0, held);
        WriteText(1, kImportName, "First", 8);
        WriteText(kPicked, kImportName, "Second", 8);
        WriteText(1, kExportName, "One", 8);
        WriteText(kPicked, kExportName, "Two", 8);
        testsupport::WriteFile(out / "One.rcp", recipetest::Text(recipetest::Table16(1, 1, {111})));
        testsupport::WriteFile(out / "Two.rcp", recipetest::Text(recipetest::Table16(1, 1, {222})));
        const auto first = MemoryOf(1);
        platform::FakeClock clock;
        platform::ScopedClock scopedClock(clock);
        ASSERT_TRUE(ClosingTheConverter([this] { return StartRun(); }));
        ASSERT_EQ(sim.Edges().Registrations().size(), 2u);

        ASSERT_NO_FATAL_FAILURE(RaiseBit(kImportBit, 1));
        for (int i = 0; i < 20 && !fs::exists(in / "Second.rcp"); ++i)
            ASSERT_TRUE(Tick(clock, kLinkageRecipe, Recipe(), 1000));
        ASSERT_TRUE(fs::exists(in / "Second.rcp")) << LastText();
        EXPECT_EQ(recipetest::Bytes(testsupport::ReadFile(in / "Second.rcp")), held);
        EXPECT_FALSE(fs::exists(in / "First.rcp"));

        ASSERT_NO_FATAL_FAILURE(RaiseBit(kExportBit, 2));
        const std::vector<uint8_t> second = recipetest::Table16(1, 1, {222});
        for (int i = 0; i < 20 && sim.Recipes().Table(hmisim::RecipeKind::k16, 0) != second; ++i)
            ASSERT_TRUE(Tick(clock, kLinkageRecipe, Recipe(), 1000));
        EXPECT_EQ(sim.Recipes().Table(hmisim::RecipeKind::k16, 0), second);
        StopRun();
        EXPECT_EQ(MemoryOf(1), first);
    }

    void ExpectImageOnThePickedController()
    {
        EXPECT_EQ(CellTexts(Image(), DescriptorOf), std::vector<std::string>{"Press:W3[CHAR|2#1@D600]"});
        ASSERT_NO_FATAL_FAILURE(ExpectSavedOnThePickedController({kFolderName}));
    }

    CDBRpc& Logging() { return *dynamic_cast<CDBRpc*>(app.GetLinkage(0)); }
    // A data source of that name with the table Events, and the linkage "Line" logging `item` of
    // Press into it when `trigger` rises.
    std::unique_ptr<CDBRpc> EventsLine(const std::string& source, const std::string& item, const std::string& trigger)
    {
        AddDsn(source);
        Sql("CREATE TABLE \"Events\" (\"Stamp\" VARCHAR(40), \"Counter1\" INTEGER)");
        std::unique_ptr<CDBRpc> line = DbLinkage("Line");
        dbtest::AddTable(*line, "Events", kTrgTrigger);
        dbtest::AddItem(*line, "Press", "Events", 1, item);
        dbtest::AddCondition(*line, "Press", "Events", trigger);
        return line;
    }
    // A run in which COM2's trigger bit rises: the one row logged holds `counter`, and COM1's
    // memory is as it was. With `oneEdge`, the run is seen to have asked the panel for one edge.
    void RunToOneRow(const std::string& counter, bool oneEdge)
    {
        const auto first = MemoryOf(1);
        platform::FakeClock clock;
        platform::ScopedClock scopedClock(clock);
        ASSERT_TRUE(StartRun());
        if (oneEdge) {
            ASSERT_EQ(sims[0]->Edges().Registrations().size(), 1u);
        }
        ASSERT_NO_FATAL_FAILURE(RaiseBit(kLogBit, 1));
        std::vector<std::vector<std::string>> rows;
        for (int i = 0; i < 20 && rows.empty(); ++i) {
            ASSERT_TRUE(Tick(clock, kLinkageDatabase, Logging(), 100));
            EXPECT_TRUE(Logging().WaitRowsWritten(kWaitMs));
            rows = Query("SELECT \"Counter1\" FROM \"Events\"");
        }
        EXPECT_EQ(rows, (std::vector<std::vector<std::string>>{{counter}}));
        StopRun();
        EXPECT_EQ(MemoryOf(1), first);
    }

    std::string linkageName;
    std::vector<std::string> nextAddresses;
    int pickOn = kPicked;   // the controller the address dialog answers
    bool withMixer = false; // the exchange has a second HMI, "Mixer"
};

TEST_F(TwoControllersRoad, ExchangePickedOnTheSecondControllerSavedReopenedAndRun)
{
    ASSERT_NO_FATAL_FAILURE(Configure());
    ASSERT_NO_FATAL_FAILURE(CheckReopened());
    ASSERT_NO_FATAL_FAILURE(RunIt());
    Pump();
}

// Press lists [COM1, COM2], Mixer [COM2, COM1]: rows picked on Press's COM2 are read and answered
// through COM2 on both panels, after a save and a reopen; neither panel's COM1 is touched.
TEST_F(TwoControllersRoad, ExchangeOnTwoHmisListingThePortsInOtherOrdersFollowsThePickedPort)
{
    withMixer = true;
    ASSERT_NO_FATAL_FAILURE(Configure());
    ASSERT_NO_FATAL_FAILURE(OpenHub());
    const std::vector<std::string> onCom2 = {
        "Press:W8[CHAR|2#1@D100]", "Press:W[CHAR|2#1@D200]", "Press:W[CHAR|2#1@D201]", "Press:W4[CHAR|2#1@D300]",
        "Mixer:W8[CHAR|2#1@D100]", "Mixer:W[CHAR|2#1@D200]", "Mixer:W[CHAR|2#1@D201]", "Mixer:W4[CHAR|2#1@D300]",
        "Press:B[Rising edge|2#1@O5]", "Mixer:B[Rising edge|2#1@O5]"};
    EXPECT_EQ(CellTexts(Exchange(), DescriptorOf, DescriptorOf), onCom2);
    // Every page checked and stored again with no edit: the file as it was.
    const std::string before = testsupport::ReadFile(path);
    ASSERT_TRUE(ClickTab(2));
    ASSERT_TRUE(ClickTab(3));
    ASSERT_NO_FATAL_FAILURE(SaveUnchanged(before));
    EXPECT_EQ(CellTexts(Exchange(), DescriptorOf, DescriptorOf), onCom2);

    // Both panels hold a key on each port; the lookup of COM2's key answers into COM2.
    ASSERT_EQ(sims.size(), 2u);
    std::vector<std::map<AddressRecord, std::vector<uint8_t>>> com1;
    for (auto& sim : sims) {
        for (const auto& [controller, key] : {std::pair{1, "A100"}, std::pair{kPicked, "B200"}}) {
            std::vector<uint8_t> bytes(16, 0);
            std::copy_n(key, 4, bytes.begin());
            sim->Memory().Write(At(controller, kKey, kCellWord, 8), bytes);
        }
        com1.push_back(PortMemory(*sim, 1));
    }
    platform::FakeClock clock;
    platform::ScopedClock scopedClock(clock);
    ASSERT_TRUE(StartRun());
    for (size_t i = 0; i < sims.size(); ++i) {
        SCOPED_TRACE(i == 0 ? "Press" : "Mixer");
        hmisim::SimMemory& memory = sims[i]->Memory();
        ASSERT_EQ(sims[i]->Edges().Registrations().size(), 1u);
        memory.WriteBits(At(kPicked, kQueryBit, kCellBit, 1), std::vector<uint8_t>{1});
        ASSERT_TRUE(sims[i]->Edges().WaitForTriggers(1, kWaitMs));
        memory.WriteBits(At(kPicked, kQueryBit, kCellBit, 1), std::vector<uint8_t>{0});
        auto result = [&] { return memory.Read(At(kPicked, kResult, kCellWord, 1), 2); };
        ASSERT_NO_FATAL_FAILURE(TickExchangeUntil(clock, [&] { return result() != std::vector<uint8_t>{0, 0}; }));
        EXPECT_EQ(result(), (std::vector<uint8_t>{1, 0}));
        EXPECT_EQ(memory.Read(At(kPicked, kQty, kCellWord, 4), 8), (std::vector<uint8_t>{'7', 0, 0, 0, 0, 0, 0, 0}));
    }
    StopRun();
    for (size_t i = 0; i < sims.size(); ++i)
        EXPECT_EQ(PortMemory(*sims[i], 1), com1[i]) << i;
    Pump();
}

TEST_F(TwoControllersRoad, RecipePickedOnTheSecondControllerSavedReopenedAndRun)
{
    ASSERT_NO_FATAL_FAILURE(ConfigureRecipe());
    ASSERT_NO_FATAL_FAILURE(CheckRecipeReopened());
    ASSERT_NO_FATAL_FAILURE(RunRecipe());
    Pump();
}

TEST_F(TwoControllersRoad, ImageFolderPickedOnTheSecondControllerSavedReopenedAndRun)
{
    hmisim::ImageService images;
    ASSERT_TRUE(images.Start());
    ::setenv(imagelink::kPortVariable, std::to_string(images.Port()).c_str(), 1);
    ASSERT_NO_FATAL_FAILURE(SaveProject(std::make_unique<CITRpc>(), "Images"));
    ASSERT_NO_FATAL_FAILURE(OpenHub());
    ASSERT_TRUE(ClickTab(1));
    auto* page = &PageAt<CImgTransferSettingTabPage>(1);
    ASSERT_EQ(page->Grid()->GetRowCount(), 1);
    nextAddresses = {kFolderName};
    PressCellButton(*page->Grid(), 0, CImgTransferSettingTabPage::kColAddress);
    EXPECT_EQ(page->Grid()->GetCell(0, CImgTransferSettingTabPage::kColAddress)->text, kFolderName);
    page->Grid()->SetCellText(CImgTransferSettingTabPage::kColCount, 0, "3");
    ASSERT_NO_FATAL_FAILURE(SaveAndClose());

    // Reopened: on COM2, the dialog opens there, and a save without an edit writes the same file.
    ASSERT_NO_FATAL_FAILURE(OpenHub());
    ASSERT_NO_FATAL_FAILURE(ExpectImageOnThePickedController());
    const std::string before = testsupport::ReadFile(path);
    ASSERT_TRUE(ClickTab(1));
    page = &PageAt<CImgTransferSettingTabPage>(1);
    PressCellButton(*page->Grid(), 0, CImgTransferSettingTabPage::kColAddress);
    EXPECT_EQ(opened, (std::vector<int>{0, kPicked}));
    ASSERT_NO_FATAL_FAILURE(SaveUnchanged(before));
    ASSERT_NO_FATAL_FAILURE(ExpectImageOnThePickedController());

    // Run: the image goes into the folder COM2 names.
    fs::create_directories(out / "One");
    fs::create_directories(out / "Two");
    WriteText(1, kFolderName, "One", 3);
    WriteText(kPicked, kFolderName, "Two", 3);
    const auto first = MemoryOf(1);
    platform::FakeClock clock;
    platform::ScopedClock scopedClock(clock);
    ASSERT_TRUE(StartRun());
    CHmi& hmi = *Image().GetHmi(0);
    for (int i = 0; i < 20 && FilesWith(out / "Two", ".bmp").empty(); ++i) {
        ASSERT_TRUE(Tick(clock, kLinkageImageTransfer, Image(), 1000));
        ASSERT_TRUE(hmi.WaitImageTransferDone(kWaitMs));
    }
    EXPECT_EQ(FilesWith(out / "Two", ".bmp").size(), 1u) << LastText();
    EXPECT_TRUE(FilesWith(out / "One", ".bmp").empty());
    StopRun();
    EXPECT_EQ(MemoryOf(1), first);
    images.Stop();
    ::unsetenv(imagelink::kPortVariable);
    Pump();
}

// The logging pages: a column's address and the trigger picked on COM2 through the dialog.
TEST_F(TwoControllersRoad, LoggingPickedOnTheSecondControllerSavedReopenedAndRun)
{
    ASSERT_NO_FATAL_FAILURE(
        SaveProject(EventsLine("logging", "Press:W[UNSIGNED%5.0|$100]", "Press:B[Rising edge|$M10.0]"), "Line"));
    ASSERT_NO_FATAL_FAILURE(OpenHub());
    ASSERT_TRUE(testsupport::SchemaAnswered(frame->View().Hub()));
    auto edit = [&](bool pick) {
        ASSERT_TRUE(ClickTab(2));
        CGridCtrl& grid = *PageAt<CAddressTabPage>(2).Grid();
        if (pick)
            nextAddresses = {kLogged};
        PressCellButton(grid, 0, CAddressTabPage::kDbAddress);
        EXPECT_EQ(grid.GetCell(0, CAddressTabPage::kDbAddress)->text, kLogged);
        // Two controllers of one model: the cell tells them apart as the dialog does.
        EXPECT_EQ(grid.GetCell(0, CAddressTabPage::kDbController)->text, std::string("COM2 - ") + hmitest::kModbusModel);
        ASSERT_TRUE(ClickTab(3));
        CGridCtrl& rows = *PageAt<CConditionTabPage>(3).Grid();
        if (pick)
            nextAddresses = {kLogBit};
        PressCellButton(rows, 0, CConditionTabPage::kColDetail);
        EXPECT_EQ(rows.GetCell(0, CConditionTabPage::kColDetail)->text, kLogBit);
        EXPECT_EQ(rows.GetCell(0, CConditionTabPage::kColController)->text, std::string("COM2 - ") + hmitest::kModbusModel);
        ASSERT_TRUE(ClickTab(0));
        ASSERT_TRUE(frame->OnFileSave()) << LastText();
    };
    auto expectPicked = [&] {
        EXPECT_EQ(CellTexts(Logging(), DescriptorOf, DescriptorOf),
                  (std::vector<std::string>{"Press:W[UNSIGNED%4.0|2#1@D700]", "Press:B[Rising edge|2#1@O8]"}));
        ASSERT_NO_FATAL_FAILURE(ExpectSavedOnThePickedController({kLogged, kLogBit}));
    };
    ASSERT_NO_FATAL_FAILURE(edit(true));
    EXPECT_EQ(opened, (std::vector<int>{0, 0}));
    frame->OnFileClose();

    ASSERT_NO_FATAL_FAILURE(OpenHub());
    ASSERT_TRUE(testsupport::SchemaAnswered(frame->View().Hub()));
    ASSERT_NO_FATAL_FAILURE(expectPicked());
    const std::string before = testsupport::ReadFile(path);
    opened.clear();
    ASSERT_NO_FATAL_FAILURE(edit(false));
    EXPECT_EQ(opened, (std::vector<int>{kPicked, kPicked}));
    EXPECT_EQ(testsupport::ReadFile(path), before);
    ASSERT_NO_FATAL_FAILURE(expectPicked());

    // Run: COM2's bit writes a row of COM2's word, whole with the default 4 digits.
    Memory().Write(At(1, kLogged, kCellWord, 1), std::vector<uint8_t>{111, 0});
    Memory().Write(At(kPicked, kLogged, kCellWord, 1), std::vector<uint8_t>{0x9C, 0xFF});
    ASSERT_NO_FATAL_FAILURE(RunToOneRow("65436", true));
    Pump();
}

// A tag name the HMI has on both ports ("Speed": COM1's D100, COM2's D200) typed into the
// address cell of a row on COM2: the row stays on COM2, is saved with it, and the run logs COM2's
// D200; COM1 is never read in its place.
TEST_F(TwoControllersRoad, ATagOnBothPortsTypedOnARowOfTheSecondIsReadFromIt)
{
    std::unique_ptr<CDBRpc> line =
        EventsLine("tags", "Press:W[UNSIGNED%4.0|2#1@D700]", "Press:B[Rising edge|2#1@O8]");
    CHmi* hmi = line->AddHmi(testsupport::LoopbackHmi("Press", StartSim().Port(), kPassword));
    pagetest::AddTwinControllers(*hmi);
    pagetest::AddTags(*hmi, {{"Speed", "{COM1}1@D100"}, {"Speed", "{COM2}1@D200"}});
    linkageName = "Line";
    ASSERT_EQ(SaveProjectFile(path, std::move(line)), 1);
    ShowFrame();
    ASSERT_NO_FATAL_FAILURE(OpenHub());
    ASSERT_TRUE(testsupport::SchemaAnswered(frame->View().Hub()));
    ASSERT_TRUE(ClickTab(2));
    CGridCtrl& grid = *PageAt<CAddressTabPage>(2).Grid();
    ASSERT_NO_FATAL_FAILURE(TypeIntoCell(grid, 0, CAddressTabPage::kDbAddress, QStringLiteral("Speed")));
    EXPECT_EQ(grid.GetCell(0, CAddressTabPage::kDbAddress)->text, "Speed");
    EXPECT_EQ(LastText(), "");
    SaveAndClose();

    ASSERT_NO_FATAL_FAILURE(OpenHub());
    ASSERT_TRUE(testsupport::SchemaAnswered(frame->View().Hub()));
    EXPECT_EQ(CellTexts(Logging(), DescriptorOf, DescriptorOf),
              (std::vector<std::string>{"Press:W[UNSIGNED%4.0|2#Speed]", "Press:B[Rising edge|2#1@O8]"}));
    SaveUnchanged(testsupport::ReadFile(path));

    Memory().Write(At(1, "1@D100", kCellWord, 1), std::vector<uint8_t>{111, 0});
    Memory().Write(At(kPicked, "1@D200", kCellWord, 1), std::vector<uint8_t>{222, 0});
    ASSERT_NO_FATAL_FAILURE(RunToOneRow("222", false));
    Pump();
}

// The PLC picked on COM2 moved to COM3 since the project was saved: the logged word and the
// trigger still name COM2. No run reads them from COM1 in its place (no edge is asked for, no
// row logged of COM1's word), and each run tells the node's log once.
TEST_F(TwoControllersRoad, RowsWhosePlcMovedAreReadFromNoOtherAndToldOncePerRun)
{
    std::unique_ptr<CDBRpc> line =
        EventsLine("moved", "Press:W[UNSIGNED%4.0|2#1@D700]", "Press:B[Rising edge|2#1@O8]");
    CHmi* hmi = line->AddHmi(testsupport::LoopbackHmi("Press", StartSim().Port(), kPassword));
    hmi->AddController(hmitest::Entry(hmitest::kModbusSection, hmitest::kModbusModel, "COM1", 1, 0, 1));
    hmi->AddController(hmitest::Entry(hmitest::kModbusSection, hmitest::kModbusModel, "COM3", 3, 0, 1));
    linkageName = "Line";
    ASSERT_EQ(SaveProjectFile(path, std::move(line)), 1);
    ShowFrame();
    ASSERT_TRUE(frame->OpenProjectFile(path));

    platform::FakeClock clock;
    platform::ScopedClock scopedClock(clock);
    const std::string logPath = platform::DailyLogPath(Logging().GetHmi(0)->GetIPAddress(), platform::LocalTime());
    auto told = [&] {
        const std::string log = testsupport::ReadFile(logPath);
        size_t n = 0;
        for (const char* line : {"Item 2#1@D700 refused: controller 2 is not on this HMI",
                                 "Item 2#1@O8 refused: controller 2 is not on this HMI"})
            for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
                ++n;
        return n;
    };
    const size_t before = told();
    Memory().Write(At(1, kLogged, kCellWord, 1), std::vector<uint8_t>{111, 0});
    Memory().Write(At(2, kLogged, kCellWord, 1), std::vector<uint8_t>{222, 0});
    for (int run = 1; run <= 2; ++run) {
        // The trigger bit is up on both controllers while the run goes.
        Memory().WriteBits(At(1, kLogBit, kCellBit, 1), std::vector<uint8_t>{1});
        Memory().WriteBits(At(2, kLogBit, kCellBit, 1), std::vector<uint8_t>{1});
        const auto plcs = Memory().Snapshot();
        // The run as a project opened to run starts it, its pages not shown (shown, they refuse).
        PrepareRun();
        frame->Run().RunLinkages();
        ASSERT_TRUE(frame->Run().IsRunning()) << LastText();
        EXPECT_EQ(sims[0]->Edges().Registrations().size(), 0u);
        for (int i = 0; i < 5; ++i) {
            ASSERT_TRUE(Tick(clock, kLinkageDatabase, Logging(), 100));
            EXPECT_TRUE(Logging().WaitRowsWritten(kWaitMs));
        }
        StopRun();
        EXPECT_EQ(Memory().Snapshot(), plcs);
        Memory().WriteBits(At(1, kLogBit, kCellBit, 1), std::vector<uint8_t>{0});
        Memory().WriteBits(At(2, kLogBit, kCellBit, 1), std::vector<uint8_t>{0});
        EXPECT_EQ(Query("SELECT \"Counter1\" FROM \"Events\""), (std::vector<std::vector<std::string>>{}));
        EXPECT_EQ(told(), before + 2 * static_cast<size_t>(run)) << testsupport::ReadFile(logPath);
    }
    Pump();
}

} // namespace
} // namespace frametest
