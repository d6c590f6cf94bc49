// What a database-logging linkage reads and when, edited in the program and run: a column added
// on the address tab with its address chosen in the address-entry dialog, a 2 s period added and
// the stored "=1" trigger turned to a rising edge on the condition tab; saved, opened again and
// run against a simulated HMI into SQLite: the new column carries the HMI's value and a rising
// bit writes one row.
#include <QTest>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <memory>
#include <string>
#include <vector>

#include "app/main_frame.h"
#include "app/project_tree.h"
#include "app/register_kinds.h"
#include "run/telvium_app.h"
#include "app/telvium_view.h"
#include "hmi/rpc_message.h"
#include "linkage/read_item_parser.h"
#include "linkages/database/tableset.h"
#include "platform/clock.h"
#include "platform/ui_hooks.h"
#include "tests/linkages/database/logging_test_support.h"
#include "tests/support/odbc_test_env.h"
#include "tests/support/test_support.h"
#include "tests/ui/controls/qt_test_app.h"
#include "tools/hmisim/hmi_simulator.h"
#include "ui/controls/grid_ctrl.h"
#include "ui/controls/tab_ctrl_sp.h"
#include "ui/pages/address_tab_page.h"
#include "ui/pages/condition_tab_page.h"
#include "ui/pages/input_edit_dialog.h"
#include "ui/pages/main_tab_page.h"

namespace {

constexpr const char* kPassword = "1234";
constexpr uint32_t kWaitMs = 10000;

void Pump()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

class AddressRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterLinkageKinds();
        sim.SetPassword(kPassword);
        ASSERT_TRUE(sim.Start(0, "127.0.0.1"));
        dsn = odbc.AddSqliteDsn("addresses");
        ASSERT_EQ(testsupport::OdbcTestEnv::Run(
                      dsn, "CREATE TABLE \"Events\" (\"Stamp\" VARCHAR(40), \"Counter1\" INTEGER, \"Level\" REAL)"),
                  "");
        CDBRpc line;
        line.SetLinkageName("Line");
        line.SetActiveFlag(1);
        line.SetDbType(kDbTypeBrackets);
        line.SetDsn(dsn);
        auto hmi = std::make_unique<CHmi>();
        hmi->SetName("HMI1");
        hmi->SetIPAddress("127.0.0.1");
        hmi->SetPort(sim.Port());
        hmi->SetPassword(kPassword);
        line.AddHmi(std::move(hmi));
        dbtest::AddTable(line, "Events", kTrgTrigger);
        dbtest::AddItem(line, "HMI1", "Events", 1, "HMI1:W[UNSIGNED%5.0|$100]");
        dbtest::AddCondition(line, "HMI1", "Events", "HMI1:B[Falling edge|$M10.0]=1");
        CTelviumApp writer;
        writer.AddLinkage(std::make_unique<CDBRpc>(line));
        path = (dir / "addresses.tdx").string();
        ASSERT_EQ(writer.Project().SaveProject(path, true), 1);
    }
    void TearDown() override
    {
        frame.reset();
        app.CloseProjectLinkages();
        sim.Stop();
    }

    CDBRpc& Line() { return *dynamic_cast<CDBRpc*>(app.GetLinkage(0)); }
    CMainTabPage& Hub() { return *frame->View().Hub(); }
    void ClickTab(int tab)
    {
        CTabCtrlSP& strip = *Hub().TabStrip();
        QTest::mouseClick(&strip, Qt::LeftButton, Qt::NoModifier, strip.TabRect(tab).center());
        Pump();
    }
    std::string LastText() const { return ui.Messages().empty() ? std::string() : ui.Messages().back().text; }
    static void Choose(CGridCtrl& grid, int row, int column, const std::string& text)
    {
        grid.SetCurrentCell(row, column);
        grid.ComboSelectionChanged(true, text);
    }

    // The address-entry dialog as the user fills it: internal word memory "$", address 100, Enter.
    bool EnterWord(QWidget* parent, AddressEntryRequest& request)
    {
        CInputEditDialog dialog(parent);
        dialog.SetHmi(request.hmi);
        dialog.SetInitialAddress(request.mode, request.address, request.wordFirst);
        dialog.SetController(request.controller);
        dialog.Prepare();
        dialog.show();
        dialogShown = true;
        EXPECT_TRUE(dialog.KindButton(AddressEntryModel::kInternalWord)->isChecked());
        dialog.DeviceCombo()->setCurrentText(QStringLiteral("$"));
        QTest::keyClicks(dialog.AddressEdit(), QStringLiteral("100"));
        dialog.OnEnter();
        if (dialog.result() != QDialog::Accepted)
            return false;
        request.Take(dialog.Model());
        return true;
    }

    void Edit()
    {
        frame = std::make_unique<CMainFrame>(app);
        frame->show();
        ASSERT_TRUE(frame->OpenProjectFile(path));
        frame->GetProjectTree()->SelectLinkage("Line");
        ASSERT_NE(frame->View().Hub(), nullptr);
        ASSERT_TRUE(testsupport::SchemaAnswered(frame->View().Hub()));
        PageDialogs dialogs = PageDialogs::Defaults();
        dialogs.editAddress = [this](QWidget* parent, AddressEntryRequest& request) { return EnterWord(parent, request); };
        dialogs.scanTime = [](QWidget*, long long& ms) {
            ms = 2000;
            return true;
        };
        frame->View().SetPageDialogs(dialogs);

        // The address tab: a row for Level, its address from the dialog, Signed 4.1.
        ClickTab(2);
        ASSERT_EQ(Hub().CurrentTab(), 2) << LastText();
        auto* address = dynamic_cast<CAddressTabPage*>(Hub().GetPage(2));
        ASSERT_NE(address, nullptr);
        CGridCtrl& grid = *address->Grid();
        ASSERT_EQ(grid.GetRowCount(), 1);
        EXPECT_EQ(grid.GetCell(0, CAddressTabPage::kDbField)->text, "Counter1");
        address->AddAction()->trigger();
        ASSERT_EQ(grid.GetRowCount(), 2);
        Choose(grid, 1, CAddressTabPage::kDbField, "Level");
        grid.SetCurrentCell(1, CAddressTabPage::kDbAddress);
        grid.EditorButtonClicked();
        ASSERT_TRUE(dialogShown);
        EXPECT_EQ(grid.GetCell(1, CAddressTabPage::kDbAddress)->text, "$100");
        EXPECT_EQ(grid.GetCell(1, CAddressTabPage::kDbUnit)->text, "Word");
        EXPECT_EQ(grid.GetCell(1, CAddressTabPage::kDbController)->text, "Internal Memory");
        Choose(grid, 1, CAddressTabPage::kDbFormat, "Signed");
        Choose(grid, 1, CAddressTabPage::kDbInteger, "4");
        Choose(grid, 1, CAddressTabPage::kDbFraction, "1");

        // The condition tab: the stored trigger turned to a rising edge, a 2 s period added.
        ClickTab(3);
        ASSERT_EQ(Hub().CurrentTab(), 3) << LastText();
        auto* condition = dynamic_cast<CConditionTabPage*>(Hub().GetPage(3));
        ASSERT_NE(condition, nullptr);
        CGridCtrl& rows = *condition->Grid();
        ASSERT_EQ(rows.GetRowCount(), 1);
        EXPECT_EQ(rows.GetCell(0, CConditionTabPage::kColDetail)->text, "$M10.0");
        Choose(rows, 0, CConditionTabPage::kColFormat, "Rising edge");
        condition->AddAction()->trigger();
        ASSERT_EQ(rows.GetRowCount(), 2);
        Choose(rows, 1, CConditionTabPage::kColType, "Const");
        EXPECT_EQ(rows.GetCell(1, CConditionTabPage::kColDetail)->text, "5s");
        rows.SetCurrentCell(1, CConditionTabPage::kColDetail);
        rows.EditorButtonClicked();
        EXPECT_EQ(rows.GetCell(1, CConditionTabPage::kColDetail)->text, "2s");

        ASSERT_TRUE(frame->OnFileSave()) << LastText();
        frame->OnFileClose();
        ASSERT_EQ(app.GetLinkageCount(), 0);
    }

    void CheckReopened()
    {
        ASSERT_TRUE(frame->OpenProjectFile(path));
        CDBRpc& line = Line();
        std::vector<std::string> items;
        for (int i = 0; i < line.GetLogMemCount(); ++i)
            items.push_back(line.GetLogMem(i)->Descriptor + "|" + line.GetLogMem(i)->TableName + "|" +
                            std::to_string(line.GetLogMem(i)->TargetIndex));
        EXPECT_EQ(items, (std::vector<std::string>{"HMI1:W[UNSIGNED%5.0|$100]|Events|1", "HMI1:W[SIGNED%4.1|$100]|Events|2"}));
        ASSERT_EQ(line.GetLogCondCount(), 1);
        EXPECT_EQ(line.GetLogCond(0)->Descriptor, "HMI1:B[Rising edge|$M10.0]=1");
        EXPECT_EQ(line.GetTableset(0)->GetTrgMethod(), 0x30);
        EXPECT_EQ(line.GetTableset(0)->GetScanTime(), 2000);
    }

    // The rows once the linkage's writer thread has written those it was given.
    std::vector<std::vector<std::string>> Rows()
    {
        EXPECT_TRUE(Line().WaitRowsWritten(kWaitMs));
        return dbtest::QueryRows("DSN=" + dsn, "SELECT \"Counter1\", \"Level\" FROM \"Events\"");
    }
    void Tick(platform::FakeClock& clock)
    {
        clock.Advance(100);
        ASSERT_TRUE(frame->Timers().Fire(CRunControl::TimerIdOf(kLinkageDatabase)));
        for (int h = 0; h < Line().GetHmiCount(); ++h)
            if (Line().GetHmi(h)->IsCacheReading())
                Line().GetHmi(h)->WaitCacheReady(kWaitMs);
    }

    void RunIt()
    {
        CHmi* node = nullptr;
        std::unique_ptr<tagXCell> cell = ParseReadItem(Line(), Line().GetLogMem(1)->Descriptor, node);
        ASSERT_TRUE(cell && cell->packet.size() >= kAddressRecordSize);
        const uint8_t bytes[2] = {123, 0};
        sim.Memory().Write(MakeAddressRecord(std::span(cell->packet.data(), kAddressRecordSize)), bytes);

        platform::FakeClock clock;
        platform::ScopedClock scopedClock(clock);
        app.SetLocalHostPortNum(testsupport::FreeTcpPort());
        frame->Run().SetServerAddress("127.0.0.1");
        app.SetAutorun(1);
        frame->Action(CMainFrame::kFileRun)->trigger();
        ASSERT_TRUE(frame->Run().IsRunning()) << LastText();
        ASSERT_EQ(sim.Edges().Registrations().size(), 1u);

        // The period's first row.
        std::vector<std::vector<std::string>> rows;
        for (int tick = 0; tick < 40 && rows.empty(); ++tick) {
            ASSERT_NO_FATAL_FAILURE(Tick(clock));
            rows = Rows();
        }
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0][0], "123");
        EXPECT_DOUBLE_EQ(std::stod(rows[0][1]), 12.3);

        // The bit rises: one row more, well before the next period.
        tagXCell* edge = Line().GetHmi(0)->GetConditionItem(0);
        ASSERT_NE(edge, nullptr);
        sim.Memory().WriteBits(MakeAddressRecord(std::span<const uint8_t>(edge->packet.data(), kAddressRecordSize)),
                               std::vector<uint8_t>{1});
        ASSERT_TRUE(sim.Edges().WaitForTriggers(1, kWaitMs));
        Pump();
        for (int tick = 0; tick < 4; ++tick) {
            ASSERT_NO_FATAL_FAILURE(Tick(clock));
            Pump();
        }
        EXPECT_EQ(Rows().size(), 2u);
        frame->OnStop();
        EXPECT_FALSE(frame->Run().IsRunning());
    }

    platform::RecordingUiHooks ui;
    platform::ScopedUiHooks scopedUi{ui};
    testsupport::TempDir dir;
    testsupport::OdbcTestEnv odbc;
    hmisim::HmiSimulator sim;
    std::string dsn;
    std::string path;
    CTelviumApp app;
    std::unique_ptr<CMainFrame> frame;
    bool dialogShown = false;
};

// An address typed into its cell is the row's address, with the unit and controller the dialog
// would give it; a typed address the node refuses is said when the tab is left.
TEST_F(AddressRoad, AnAddressTypedIntoItsCellIsTakenAndChecked)
{
    frame = std::make_unique<CMainFrame>(app);
    frame->show();
    ASSERT_TRUE(frame->OpenProjectFile(path));
    frame->GetProjectTree()->SelectLinkage("Line");
    ASSERT_TRUE(testsupport::SchemaAnswered(frame->View().Hub()));
    ClickTab(2);
    auto* address = dynamic_cast<CAddressTabPage*>(Hub().GetPage(2));
    ASSERT_NE(address, nullptr);
    CGridCtrl& grid = *address->Grid();
    address->AddAction()->trigger();
    ASSERT_EQ(grid.GetRowCount(), 2);
    Choose(grid, 1, CAddressTabPage::kDbField, "Level");

    const auto type = [&](const QString& text) {
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::NoModifier,
                          grid.GetCellRect(1, CAddressTabPage::kDbAddress).center());
        auto* editor = qobject_cast<QLineEdit*>(grid.OpenEditor());
        ASSERT_NE(editor, nullptr);
        EXPECT_FALSE(editor->isReadOnly());
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
    };
    ASSERT_NO_FATAL_FAILURE(type(QStringLiteral("$200")));
    EXPECT_EQ(grid.GetCell(1, CAddressTabPage::kDbAddress)->text, "$200");
    EXPECT_EQ(grid.GetCell(1, CAddressTabPage::kDbUnit)->text, "Word");
    EXPECT_EQ(grid.GetCell(1, CAddressTabPage::kDbController)->text, "Internal Memory");
    int column = -1, row = -1;
    grid.GetCurrentCell(column, row);
    EXPECT_EQ(column, CAddressTabPage::kDbFormat) << "Enter moves right";
    ASSERT_TRUE(frame->OnFileSave()) << LastText();
    std::vector<std::string> items;
    for (int i = 0; i < Line().GetLogMemCount(); ++i)
        items.push_back(Line().GetLogMem(i)->Descriptor);
    EXPECT_EQ(items, (std::vector<std::string>{"HMI1:W[UNSIGNED%5.0|$100]", "HMI1:W[UNSIGNED%4.0|$200]"}));

    ASSERT_NO_FATAL_FAILURE(type(QStringLiteral("Q")));
    EXPECT_EQ(grid.GetCell(1, CAddressTabPage::kDbAddress)->text, "Q");
    ui.Clear();
    EXPECT_FALSE(Hub().Validate());
    EXPECT_FALSE(ui.Messages().empty());
}

TEST_F(AddressRoad, AColumnAndATriggerAddedInThePagesAreLoggedAfterReopen)
{
    ASSERT_NO_FATAL_FAILURE(Edit());
    ASSERT_NO_FATAL_FAILURE(CheckReopened());
    ASSERT_NO_FATAL_FAILURE(RunIt());
    Pump();
}

} // namespace
