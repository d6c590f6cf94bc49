// A database-exchange project configured in the program and run: a project holding only its two
// HMIs is opened, its data source, table and key column chosen on the Setting tab, the key,
// result and column addresses on the Address tab, query and update triggers for one HMI and a
// periodic query for the other on the Condition tab; saved, opened again and run against the
// simulated HMIs into a SQLite table. The read counts typed on the Address tab are words: a key
// or a value that fills more than half its words is taken whole.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QCheckBox>
#include <QListWidget>
#include <QTabBar>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "app/main_frame.h"
#include "app/project_tree.h"
#include "app/register_kinds.h"
#include "run/telvium_app.h"
#include "app/telvium_view.h"
#include "hmi/cache_item.h"
#include "hmi/rpc_message.h"
#include "linkages/database/db_ex_rpc.h"
#include "platform/clock.h"
#include "platform/ui_hooks.h"
#include "tests/app/frame/database_frame_fixture.h"
#include "tests/support/odbc_test_env.h"
#include "tests/support/test_support.h"
#include "tools/hmisim/hmi_simulator.h"
#include "ui/controls/grid_ctrl.h"
#include "ui/controls/tab_ctrl_sp.h"
#include "ui/pages/db_ex_address_tab_page.h"
#include "ui/pages/db_ex_condition_tab_page.h"
#include "ui/pages/main_tab_page.h"
#include "ui/pages/odbc_setting_tab_page.h"

namespace frametest {
namespace {

// Drives one exchange project through its whole life as a chain in which each step works on what
// the one before left. SetUp makes the table and a bare project file; OpenHub opens it and
// replaces the pages' dialogs with hooks; Configure fills the pages, saves and closes;
// CheckReopened loads the file again and compares the linkage with what was typed; RunIt runs that
// loaded linkage. The address hook takes its answers from nextAddresses and notes the requested
// mode in modes. During the run the test acts as the operator, writing keys and bits into
// simulator memory and polling the result words until a tick has served them.
constexpr const char* kQueryBit = "$M10.0";
constexpr const char* kUpdateBit = "$M10.1";
constexpr const char* kKey = "$100";
constexpr const char* kResult = "$200";
// The update has a result word apart from the query's, so a 1 left by an earlier query cannot be
// taken for a finished update.
constexpr const char* kUpdateResult = "$201";
constexpr const char* kQty = "$300";
constexpr const char* kName = "$310";

class ExchangeRoad : public DatabaseRoad {
protected:
    void SetUp() override
    {
        RegisterLinkageKinds();
        AddDsn("exchange");
        Sql("CREATE TABLE \"Orders\" (\"Code\" VARCHAR(20), \"Qty\" VARCHAR(20), \"Name\" VARCHAR(40))");
        // LONGKEY1 is exactly the first 8 characters of LONGKEY12345. A lookup that cut the long
        // key would therefore find a row, but with Head instead of Whole, and RunIt tells the two
        // apart by that name.
        Sql("INSERT INTO \"Orders\" VALUES ('A100', '12', 'Bolt'), ('B200', '7', 'Nut'), "
            "('LONGKEY1', '1', 'Head'), ('LONGKEY12345', '2', 'Whole')");
        // The project as a wizard leaves it: a name and the HMIs, nothing else.
        auto exchange = std::make_unique<CDBExRpc>();
        exchange->SetLinkageName("Recipes");
        exchange->SetActiveFlag(1);
        // The order fixes the indices used below: Press is HMI 0 and Mixer is HMI 1, both in the
        // linkage and in Sim(), because one simulator is started for each as it is added.
        for (const char* name : {"Press", "Mixer"})
            exchange->AddHmi(testsupport::LoopbackHmi(name, StartSim().Port(), kPassword));
        path = (dir / "exchange.tdx").string();
        ASSERT_EQ(SaveProjectFile(path, std::move(exchange)), 1);
        ShowFrame();
    }

    // Looked up anew at each call, because Configure closes the project and CheckReopened loads
    // another linkage object. A reference kept across the close would dangle. Linkage 0 must be
    // the exchange.
    CDBExRpc& Exchange() { return *dynamic_cast<CDBExRpc*>(app.GetLinkage(0)); }
    hmisim::HmiSimulator& Sim(int hmi) { return *sims.at(static_cast<size_t>(hmi)); }
    void OpenHub()
    {
        ASSERT_TRUE(frame->OpenProjectFile(path));
        frame->GetProjectTree()->SelectLinkage("Recipes");
        ASSERT_NE(frame->View().Hub(), nullptr);
        ASSERT_EQ(Hub().PageCount(), 4);
        PageDialogs dialogs = PageDialogs::Defaults();
        // Stands in for the modal address dialog. The mode is noted before the queue is looked at,
        // so a call that ends as a cancel is counted too.
        dialogs.enterAddress = [this](QWidget*, const CHmi&, std::string& address, int& controller, uint32_t mode) {
            controller = 0;
            modes.push_back(mode);
            // An empty queue answers like a cancelled dialog, so an edit the test did not prepare
            // gets no address.
            if (nextAddresses.empty())
                return false;
            address = nextAddresses.front();
            nextAddresses.erase(nextAddresses.begin());
            return true;
        };
        dialogs.scanTime = [](QWidget*, long long& ms) {
            ms = 1000;
            return true;
        };
        frame->View().SetPageDialogs(dialogs);
    }
    // Tab 0 is the main page, 1 Setting, 2 Address and 3 Condition. The check is an EXPECT because
    // a fatal gtest assertion needs a function returning void; the caller must name the page type
    // the tab really holds.
    template <typename Page> Page& PageAt(int tab)
    {
        auto* page = dynamic_cast<Page*>(Hub().GetPage(tab));
        EXPECT_NE(page, nullptr);
        return *page;
    }
    // Fills one row in two ways: the address goes through the dialog hook, which takes the single
    // queued answer, and the count is put into its cell as text. Assigning the queue drops any
    // answer left from before.
    void Address(CDBExAddressTabPage& page, DbExAddressModel::Grid grid, int row, const char* address, const char* count)
    {
        nextAddresses = {address};
        page.EditAddressCell(grid, row);
        page.GridOf(grid)->SetCellText(CDBExAddressTabPage::kColCount, row, count);
    }

    void Configure()
    {
        // Setting: the data source from the machine's list, its table, the key column.
        ASSERT_TRUE(ClickTab(1));
        auto& setting = PageAt<CODBCSettingTabPage>(1);
        // findText gives -1 for a missing name, and setting that as the index would merely clear
        // the box, so the entry is required first.
        ASSERT_GE(setting.DataSourceBox()->findText(QString::fromStdString(dsn)), 0);
        setting.DataSourceBox()->setCurrentIndex(setting.DataSourceBox()->findText(QString::fromStdString(dsn)));
        setting.OnDataSourceChanged(QString::fromStdString(dsn));
        setting.ProductBox()->setCurrentIndex(2);
        setting.OnLoadTables();
        ASSERT_GE(setting.TableBox()->findText(QStringLiteral("Orders")), 0);
        setting.TableBox()->setCurrentIndex(setting.TableBox()->findText(QStringLiteral("Orders")));
        setting.OnAddTable();
        ASSERT_EQ(setting.Grid()->GetRowCount(), 1);
        // Nothing here picks the key column: adding the table has already put its first column,
        // Code, in the row.
        EXPECT_EQ(setting.Grid()->GetCell(0, CODBCSettingTabPage::kColExField)->text, "Code");

        // Address: the key, the query's result word, the two columns (expanded from the table).
        ASSERT_TRUE(ClickTab(2));
        auto& address = PageAt<CDBExAddressTabPage>(2);
        ASSERT_EQ(address.Tabs()->count(), 1);
        Address(address, DbExAddressModel::Grid::kCommon, 0, kKey, "8");
        Address(address, DbExAddressModel::Grid::kResult, 0, kResult, "1");
        Address(address, DbExAddressModel::Grid::kResult, 1, kUpdateResult, "1");
        // Expanding gives one row for each table column: Code, Qty and Name.
        address.ExpandBox()->click();
        ASSERT_EQ(address.GridOf(DbExAddressModel::Grid::kField)->GetRowCount(), 3);
        // The key column needs no address of its own.
        address.GridOf(DbExAddressModel::Grid::kField)->SelectRow(0);
        // Removes the selected row 0, Code. The others move up, so Qty is row 0 and Name row 1 in
        // the edits that follow.
        address.OnDeleteField();
        ASSERT_EQ(address.GridOf(DbExAddressModel::Grid::kField)->GetCell(0, CDBExAddressTabPage::kColItem)->text, "Qty");
        Address(address, DbExAddressModel::Grid::kField, 0, kQty, "4");
        Address(address, DbExAddressModel::Grid::kField, 1, kName, "8");
        // Every cell asks the dialog for a word the run can read.
        EXPECT_EQ(modes, std::vector<uint32_t>(5, DbExAddressModel::kAddressMode));
        // Emptied so that the check on the Condition tab counts its own two trigger dialogs and
        // not the five address dialogs before them.
        modes.clear();

        // Condition: Press asks and updates by its bits, Mixer asks every second.
        ASSERT_TRUE(ClickTab(3));
        auto& condition = PageAt<CDBExConditionTabPage>(3);
        ASSERT_EQ(condition.Tabs()->count(), 2);
        condition.OnAddCondition();
        nextAddresses = {kQueryBit};
        condition.EditDetail(0);
        EXPECT_EQ(condition.Grid()->GetCell(0, CDBExConditionTabPage::kColDetail)->text, kQueryBit);
        condition.OnAddCondition();
        // The combo change carries no row of its own, so the cell it is meant for is made current
        // first. Row 0 needs no such step, as a new row is already a query trigger.
        condition.Grid()->SetCurrentCell(1, CDBExConditionTabPage::kColAction);
        condition.Grid()->ComboSelectionChanged(true, "Update");
        nextAddresses = {kUpdateBit};
        condition.EditDetail(1);
        EXPECT_EQ(condition.Grid()->GetCell(1, CDBExConditionTabPage::kColDetail)->text, kUpdateBit);
        EXPECT_EQ(modes, std::vector<uint32_t>(2, DbExConditionModel::kTriggerMode));
        condition.Tabs()->setCurrentIndex(1);
        condition.OnAddCondition();
        condition.Grid()->SetCurrentCell(0, CDBExConditionTabPage::kColType);
        condition.Grid()->ComboSelectionChanged(true, "Const");
        EXPECT_EQ(condition.Grid()->GetCell(0, CDBExConditionTabPage::kColDetail)->text, "5s");
        // A Const row asks the scanTime hook instead of the address hook. Its 1000 ms turns the
        // default 5s into 1s, and nothing is taken from nextAddresses.
        condition.EditDetail(0);
        EXPECT_EQ(condition.Grid()->GetCell(0, CDBExConditionTabPage::kColDetail)->text, "1s");
        ASSERT_TRUE(ClickTab(0));
        ASSERT_TRUE(frame->OnFileSave()) << LastText();
        // Closing drops the linkage in memory, so what CheckReopened sees can only come from the
        // saved file.
        frame->OnFileClose();
        ASSERT_EQ(app.GetLinkageCount(), 0);
    }

    void CheckReopened()
    {
        ASSERT_NO_FATAL_FAILURE(OpenHub());
        CDBExRpc& exchange = Exchange();
        EXPECT_EQ(exchange.GetDsn(), dsn);
        ASSERT_EQ(exchange.GetTablesetCount(), 1);
        EXPECT_EQ(exchange.GetTableset(0)->GetQueryItemField(), "Code");
        const std::vector<std::string> items = CellTexts(exchange, DescriptorOf);
        // The addresses were typed once but stand here for both HMIs, five cells each: key, query
        // result, update result, Qty, Name. A count of 1 is left out of the text, so the result
        // words read W while the 8-word key reads W8.
        EXPECT_EQ(items, (std::vector<std::string>{"Press:W8[CHAR|$100]", "Press:W[CHAR|$200]", "Press:W[CHAR|$201]",
                                                   "Press:W4[CHAR|$300]", "Press:W8[CHAR|$310]", "Mixer:W8[CHAR|$100]",
                                                   "Mixer:W[CHAR|$200]", "Mixer:W[CHAR|$201]", "Mixer:W4[CHAR|$300]",
                                                   "Mixer:W8[CHAR|$310]"}));
        // Three conditions were added, but only the two bit triggers become log conditions;
        // Mixer's periodic row lives in its station set.
        ASSERT_EQ(exchange.GetLogCondCount(), 2);
        EXPECT_EQ(exchange.GetLogCond(0)->Descriptor, "Press:B[Rising edge|$M10.0]");
        EXPECT_EQ(exchange.GetLogCond(1)->Descriptor, "Press:B[Rising edge|$M10.1]");
        ASSERT_EQ(exchange.GetStationSetCount(), 2);
        EXPECT_EQ(exchange.GetStationSet(0)->flags, kStationTrigger);
        // Mixer carries the trigger flag as well, although no bit was given for it; the periodic
        // flag and the interval are what its Const row adds.
        EXPECT_EQ(exchange.GetStationSet(1)->flags, kStationTrigger | kStationPeriodic);
        EXPECT_EQ(exchange.GetStationSet(1)->interval, 1000u);
        // The page shows the periodic row again.
        ASSERT_TRUE(ClickTab(3));
        auto& condition = PageAt<CDBExConditionTabPage>(3);
        condition.Tabs()->setCurrentIndex(1);
        ASSERT_EQ(condition.Grid()->GetRowCount(), 1);
        EXPECT_EQ(condition.Grid()->GetCell(0, CDBExConditionTabPage::kColType)->text, "Const");
        ASSERT_TRUE(ClickTab(0));
    }

    // Turns an address as typed into the record the simulator's memory is accessed by, using the
    // reopened linkage's own HMI, so a project must be open. FindAddressController counts from 1
    // and GetAddrData from 0, hence the minus one.
    AddressRecord At(int hmi, const std::string& address, uint8_t type, int count)
    {
        const CHmi& node = *Exchange().GetHmi(hmi);
        std::string text = address, record;
        uint8_t kind = 0;
        const int controller = node.FindAddressController(address, type);
        EXPECT_GT(node.GetAddrData(text, controller - 1, type, count, record, kind, 0), 0) << address;
        return MakeAddressRecord(std::span(reinterpret_cast<const uint8_t*>(record.data()), record.size()));
    }
    void WriteText(int hmi, const std::string& address, const std::string& text, int words)
    {
        // The whole field is written, padded with zeros: A100 in 8 words is 4 characters and 12
        // zero bytes. Without the padding, B200 written over LONGKEY12345 would keep the old tail.
        // Longer text is cut at the field's end.
        std::vector<uint8_t> bytes(static_cast<size_t>(words) * 2, 0);
        std::copy_n(text.begin(), std::min(text.size(), bytes.size()), bytes.begin());
        Sim(hmi).Memory().Write(At(hmi, address, kCellWord, words), bytes);
    }
    std::string ReadText(int hmi, const std::string& address, int words)
    {
        std::string text;
        // Zero bytes are skipped wherever they stand, so 7 in a 4-word field comes back as one
        // character without its 7 bytes of padding.
        for (uint8_t b : Sim(hmi).Memory().Read(At(hmi, address, kCellWord, words), static_cast<size_t>(words) * 2))
            if (b != 0)
                text += static_cast<char>(b);
        return text;
    }
    int Word(int hmi, const std::string& address)
    {
        const std::vector<uint8_t> bytes = Sim(hmi).Memory().Read(At(hmi, address, kCellWord, 1), 2);
        // Low byte first: bytes 1 and 0 give 1. A failed read gives -1, which is not 0, so it ends
        // a polling loop and then fails the comparison with 1.
        return bytes.size() == 2 ? bytes[0] | bytes[1] << 8 : -1;
    }
    void SetWord(int hmi, const std::string& address, uint16_t value)
    {
        Sim(hmi).Memory().Write(At(hmi, address, kCellWord, 1),
                                  std::vector<uint8_t>{static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)});
    }

    void RunIt()
    {
        // Mixer's key has to be in place before the run starts, because its query waits for no
        // trigger.
        WriteText(1, kKey, "B200", 8);
        platform::FakeClock clock;
        platform::ScopedClock scopedClock(clock);
        ASSERT_TRUE(StartRun());
        // One registration for each of Press's two bits; Mixer has none.
        EXPECT_EQ(Sim(0).Edges().Registrations().size(), 2u);
        auto tick = [&] {
            if (!Tick(clock, kLinkageDatabaseEx, Exchange(), 100))
                return false;
            // The requests the tick handed to the linkage's thread are answered by the next one.
            if (Exchange().HasRequestsUnderWay()) {
                EXPECT_TRUE(Exchange().WaitRowsWritten(kWaitMs));
            }
            return true;
        };
        // The periodic HMI is served without a trigger.
        for (int i = 0; i < 20 && Word(1, kResult) == 0; ++i)
            ASSERT_TRUE(tick());
        EXPECT_EQ(Word(1, kResult), 1);
        EXPECT_EQ(ReadText(1, kQty, 4), "7");
        EXPECT_EQ(ReadText(1, kName, 8), "Nut");
        // Press asks by the rise of its bit.
        EXPECT_EQ(Word(0, kResult), 0);
        WriteText(0, kKey, "A100", 8);
        Sim(0).Memory().WriteBits(At(0, kQueryBit, kCellBit, 1), std::vector<uint8_t>{1});
        // The bit stays up until the simulator has counted the edge, and is lowered afterwards so
        // that the next write of 1 is a rise again.
        ASSERT_TRUE(Sim(0).Edges().WaitForTriggers(1, kWaitMs));
        Sim(0).Memory().WriteBits(At(0, kQueryBit, kCellBit, 1), std::vector<uint8_t>{0});
        for (int i = 0; i < 20 && Word(0, kResult) == 0; ++i)
            ASSERT_TRUE(tick());
        EXPECT_EQ(Word(0, kResult), 1);
        EXPECT_EQ(ReadText(0, kQty, 4), "12");
        EXPECT_EQ(ReadText(0, kName, 8), "Bolt");

        // A 12-character key in the key's 8 words is looked up whole, not as its first 8.
        auto raise = [&](const char* bit, size_t edges) {
            Sim(0).Memory().WriteBits(At(0, bit, kCellBit, 1), std::vector<uint8_t>{1});
            // The count is the total since the start, not per call: the first query made 1, so the
            // calls below pass 2 and 3. A failure here leaves only the lambda, which is why its
            // callers wrap it in ASSERT_NO_FATAL_FAILURE.
            ASSERT_TRUE(Sim(0).Edges().WaitForTriggers(edges, kWaitMs));
            Sim(0).Memory().WriteBits(At(0, bit, kCellBit, 1), std::vector<uint8_t>{0});
        };
        WriteText(0, kKey, "LONGKEY12345", 8);
        // The first query left a 1 here. Unless it is cleared, the loop below would end at once
        // and the checks would read the old answer.
        SetWord(0, kResult, 0);
        ASSERT_NO_FATAL_FAILURE(raise(kQueryBit, 2));
        for (int i = 0; i < 20 && Word(0, kResult) == 0; ++i)
            ASSERT_TRUE(tick());
        EXPECT_EQ(Word(0, kResult), 1);
        EXPECT_EQ(ReadText(0, kName, 8), "Whole");
        // A 12-character value in the column's 8 words is stored whole; Mixer reads it back.
        WriteText(0, kKey, "B200", 8);
        WriteText(0, kName, "LONGNAME1234", 8);
        ASSERT_NO_FATAL_FAILURE(raise(kUpdateBit, 3));
        for (int i = 0; i < 20 && Word(0, kUpdateResult) == 0; ++i)
            ASSERT_TRUE(tick());
        EXPECT_EQ(Word(0, kUpdateResult), 1);
        // Cleared only after the update has reported its result, so the next 1 belongs to a later
        // periodic query. Mixer's key is still B200, the row Press has just changed.
        SetWord(1, kResult, 0);
        for (int i = 0; i < 20 && Word(1, kResult) == 0; ++i)
            ASSERT_TRUE(tick());
        EXPECT_EQ(Word(1, kResult), 1);
        EXPECT_EQ(ReadText(1, kName, 8), "LONGNAME1234");
        frame->OnStop();
        EXPECT_FALSE(frame->Run().IsRunning());
    }

    std::string path;
    std::vector<std::string> nextAddresses;
    std::vector<uint32_t> modes; // of every address dialog asked for
};

TEST_F(ExchangeRoad, ConfiguredInThePagesSavedReopenedAndRun)
{
    // Each helper's fatal assertion returns only from that helper, so the wrapper is needed to end
    // the test before the next step works on a half-made project.
    ASSERT_NO_FATAL_FAILURE(OpenHub());
    ASSERT_NO_FATAL_FAILURE(Configure());
    ASSERT_NO_FATAL_FAILURE(CheckReopened());
    ASSERT_NO_FATAL_FAILURE(RunIt());
    Pump();
}

} // namespace
} // namespace frametest
