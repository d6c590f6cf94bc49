// One HMI with two controllers of one serial model, on COM1 and COM2, whose address texts read
// alike: every address of the exchange's pages is picked on COM2 through the address dialog,
// the project saved and opened again, and run against the simulated HMI. Each read, answer and
// trigger lands on COM2's memory; COM1's is never touched.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/project_tree.h"
#include "app/telvium_view.h"
#include "hmi/rpc_message.h"
#include "linkage/project_container.h"
#include "linkages/database/db_ex_rpc.h"
#include "platform/clock.h"
#include "tests/app/frame/database_frame_fixture.h"
#include "tests/support/test_support.h"
#include "tests/ui/pages/page_test_support.h"
#include "ui/controls/grid_ctrl.h"
#include "ui/pages/db_ex_address_tab_page.h"
#include "ui/pages/db_ex_condition_tab_page.h"
#include "ui/pages/main_tab_page.h"
#include "ui/pages/odbc_setting_tab_page.h"

namespace frametest {
namespace {

constexpr const char* kKey = "1@D100";
constexpr const char* kResult = "1@D200";
constexpr const char* kUpdateResult = "1@D201";
constexpr const char* kQty = "1@D300";
constexpr const char* kQueryBit = "1@O5";
constexpr int kPicked = 2;

class TwoControllersRoad : public DatabaseRoad {
protected:
    void SetUp() override
    {
        if (!hmitest::HasModule("drv_modbus_ascii.so"))
            GTEST_SKIP() << "drv_modbus_ascii.so is not built";
        ASSERT_TRUE(controllers.loaded());
        RegisterLinkageKinds();
        AddDsn("controllers");
        Sql("CREATE TABLE \"Orders\" (\"Code\" VARCHAR(20), \"Qty\" VARCHAR(20))");
        Sql("INSERT INTO \"Orders\" VALUES ('A100', '12'), ('B200', '7')");
        auto exchange = std::make_unique<CDBExRpc>();
        exchange->SetLinkageName("Orders");
        exchange->SetActiveFlag(1);
        CHmi* hmi = exchange->AddHmi(testsupport::LoopbackHmi("Press", StartSim().Port(), kPassword));
        pagetest::AddTwinControllers(*hmi);
        path = (dir / "controllers.tdx").string();
        ASSERT_EQ(SaveProjectFile(path, std::move(exchange)), 1);
        ShowFrame();
    }

    CDBExRpc& Exchange() { return *dynamic_cast<CDBExRpc*>(app.GetLinkage(0)); }
    template <typename Page> Page& PageAt(int tab)
    {
        auto* page = dynamic_cast<Page*>(Hub().GetPage(tab));
        EXPECT_NE(page, nullptr);
        return *page;
    }
    // The project opened, its linkage shown; the address dialog notes the controller it was
    // opened on and answers the next address, picked on COM2.
    void OpenHub()
    {
        ASSERT_TRUE(frame->OpenProjectFile(path));
        frame->GetProjectTree()->SelectLinkage("Orders");
        ASSERT_NE(frame->View().Hub(), nullptr);
        ASSERT_EQ(Hub().PageCount(), 4);
        PageDialogs dialogs = PageDialogs::Defaults();
        dialogs.enterAddress = [this](QWidget*, const CHmi&, std::string& address, int& controller, uint32_t) {
            opened.push_back(controller);
            if (nextAddresses.empty())
                return false;
            address = nextAddresses.front();
            nextAddresses.erase(nextAddresses.begin());
            controller = kPicked;
            return true;
        };
        frame->View().SetPageDialogs(dialogs);
    }
    void Pick(CDBExAddressTabPage& page, DbExAddressModel::Grid grid, int row, const char* address, const char* count)
    {
        nextAddresses = {address};
        page.EditAddressCell(grid, row);
        page.GridOf(grid)->SetCellText(CDBExAddressTabPage::kColCount, row, count);
        EXPECT_EQ(page.GridOf(grid)->GetCell(row, CDBExAddressTabPage::kColAddress)->text, address);
    }

    void Configure()
    {
        ASSERT_TRUE(ClickTab(1));
        auto& setting = PageAt<CODBCSettingTabPage>(1);
        const int source = setting.DataSourceBox()->findText(QString::fromStdString(dsn));
        ASSERT_GE(source, 0);
        setting.DataSourceBox()->setCurrentIndex(source);
        setting.OnDataSourceChanged(QString::fromStdString(dsn));
        setting.ProductBox()->setCurrentIndex(2);
        setting.OnLoadTables();
        const int table = setting.TableBox()->findText(QStringLiteral("Orders"));
        ASSERT_GE(table, 0);
        setting.TableBox()->setCurrentIndex(table);
        setting.OnAddTable();
        ASSERT_EQ(setting.Grid()->GetRowCount(), 1);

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
        // Each dialog opened on a row that had no controller yet.
        EXPECT_EQ(opened, std::vector<int>(5, 0));
        ASSERT_TRUE(ClickTab(0));
        ASSERT_TRUE(frame->OnFileSave()) << LastText();
        frame->OnFileClose();
        ASSERT_EQ(app.GetLinkageCount(), 0);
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
        std::string saved;
        ASSERT_EQ(ReadProjectFile(path, saved), 1);
        for (const char* text : {"2#1@D100", "2#1@D200", "2#1@D300", "2#1@O5"})
            EXPECT_NE(saved.find(text), std::string::npos) << text;
        EXPECT_EQ(saved.find("1#1@D"), std::string::npos);
    }

    // Opened again, each page's check and store walked through without an edit: the pages open
    // the dialog on COM2, and the save writes the file as it was.
    void CheckReopened()
    {
        ASSERT_NO_FATAL_FAILURE(OpenHub());
        ASSERT_NO_FATAL_FAILURE(ExpectOnThePickedController());
        const std::string before = testsupport::ReadFile(path);
        ASSERT_TRUE(ClickTab(2));
        auto& address = PageAt<CDBExAddressTabPage>(2);
        opened.clear();
        address.EditAddressCell(DbExAddressModel::Grid::kCommon, 0);
        address.EditAddressCell(DbExAddressModel::Grid::kField, 0);
        ASSERT_TRUE(ClickTab(3));
        PageAt<CDBExConditionTabPage>(3).EditDetail(0);
        EXPECT_EQ(opened, std::vector<int>(3, kPicked));
        ASSERT_TRUE(ClickTab(1));
        ASSERT_NO_FATAL_FAILURE(ExpectOnThePickedController());
        ASSERT_TRUE(ClickTab(0));
        ASSERT_TRUE(frame->OnFileSave()) << LastText();
        EXPECT_EQ(testsupport::ReadFile(path), before);
        ASSERT_NO_FATAL_FAILURE(ExpectOnThePickedController());
    }

    // The simulator's record of an address on controller `controller` (1 or 2).
    AddressRecord At(int controller, const std::string& address, uint8_t type, int count)
    {
        const CHmi& node = *Exchange().GetHmi(0);
        std::string text = address, record;
        uint8_t kind = 0;
        EXPECT_GT(node.GetAddrData(text, controller - 1, type, count, record, kind, 0), 0) << address;
        return MakeAddressRecord(std::span(reinterpret_cast<const uint8_t*>(record.data()), record.size()));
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
    // What the simulator holds behind the port of a controller (its record's first byte).
    std::map<AddressRecord, std::vector<uint8_t>> MemoryOf(int controller)
    {
        const uint8_t port = At(controller, kKey, kCellWord, 1)[0];
        std::map<AddressRecord, std::vector<uint8_t>> out;
        for (const auto& [record, bytes] : Memory().Snapshot())
            if (record[0] == port)
                out.emplace(record, bytes);
        return out;
    }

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
        for (int i = 0; i < 20 && Word(2, kResult) == 0; ++i) {
            ASSERT_TRUE(Tick(clock, kLinkageDatabaseEx, Exchange(), 100));
            if (Exchange().HasRequestsUnderWay()) {
                EXPECT_TRUE(Exchange().WaitRowsWritten(kWaitMs));
            }
        }
        // COM2's key was looked up and its answer written into COM2.
        EXPECT_EQ(Word(2, kResult), 1);
        EXPECT_EQ(ReadText(2, kQty, 4), "7");
        frame->OnStop();
        EXPECT_FALSE(frame->Run().IsRunning());
        EXPECT_EQ(MemoryOf(1), first);
        EXPECT_EQ(Word(1, kResult), 0);
        EXPECT_EQ(ReadText(1, kQty, 4), "");
    }

    hmitest::ShippedList controllers;
    std::string path;
    std::vector<std::string> nextAddresses;
    std::vector<int> opened; // the controller each address dialog was opened on
};

TEST_F(TwoControllersRoad, ExchangePickedOnTheSecondControllerSavedReopenedAndRun)
{
    ASSERT_NO_FATAL_FAILURE(OpenHub());
    ASSERT_NO_FATAL_FAILURE(Configure());
    ASSERT_NO_FATAL_FAILURE(CheckReopened());
    ASSERT_NO_FATAL_FAILURE(RunIt());
    Pump();
}

} // namespace
} // namespace frametest
