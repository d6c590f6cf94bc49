// What a database-logging linkage reads and when, edited in the program and run: a column added
// on the address tab with its address chosen in the address-entry dialog, a 2 s period added and
// the stored "=1" trigger turned to a rising edge on the condition tab; saved, opened again and
// run against a simulated HMI into SQLite: the new column carries the HMI's value and a rising
// bit writes one row.
#include <QTest>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTimer>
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
#include "tests/app/frame/database_frame_fixture.h"
#include "tests/linkages/database/logging_test_support.h"
#include "tests/support/odbc_test_env.h"
#include "tests/support/test_support.h"
#include "tests/ui/controls/qt_test_app.h"
#include "tests/ui/controls/window_thread_waits.h"
#include "tools/hmisim/hmi_simulator.h"
#include "ui/controls/grid_ctrl.h"
#include "ui/controls/tab_ctrl_sp.h"
#include "ui/pages/address_tab_page.h"
#include "ui/pages/condition_tab_page.h"
#include "ui/pages/input_edit_dialog.h"
#include "ui/pages/main_tab_page.h"
#include "ui/pages/odbc_setting_tab_page.h"

namespace frametest {
namespace {

class AddressRoad : public DatabaseRoad {
protected:
    void SetUp() override
    {
        RegisterLinkageKinds();
        hmisim::HmiSimulator& sim = StartSim();
        ASSERT_NO_FATAL_FAILURE(MakeSource());
        if (IsSkipped())
            return;
        Sql("CREATE TABLE \"Events\" (\"Stamp\" VARCHAR(40), \"Counter1\" INTEGER, \"Level\" DOUBLE PRECISION)");
        std::unique_ptr<CDBRpc> line = DbLinkage("Line");
        line->SetDsn(linkageDsn);
        line->SetDbType(dbType);
        line->AddHmi(testsupport::LoopbackHmi("HMI1", sim.Port(), kPassword));
        dbtest::AddTable(*line, "Events", kTrgTrigger);
        dbtest::AddItem(*line, "HMI1", "Events", 1, "HMI1:W[UNSIGNED%5.0|$100]");
        dbtest::AddCondition(*line, "HMI1", "Events", "HMI1:B[Falling edge|$M10.0]=1");
        path = (dir / "addresses.tdx").string();
        ASSERT_EQ(SaveProjectFile(path, std::move(line)), 1);
    }

    // The data source the table is made on (`dsn`) and the one the linkage names.
    virtual void MakeSource()
    {
        AddDsn("addresses");
        linkageDsn = dsn;
    }
    CDBRpc& Line() { return *dynamic_cast<CDBRpc*>(app.GetLinkage(0)); }
    // The project opened and "Line" shown, its tables and columns read.
    void OpenLine()
    {
        ShowFrame();
        ASSERT_TRUE(frame->OpenProjectFile(path));
        frame->GetProjectTree()->SelectLinkage("Line");
        ASSERT_NE(frame->View().Hub(), nullptr);
        ASSERT_TRUE(testsupport::SchemaAnswered(frame->View().Hub()));
    }

    void Edit()
    {
        ASSERT_NO_FATAL_FAILURE(OpenLine());
        ASSERT_NO_FATAL_FAILURE(EditPages());
    }
    // A column added on the address tab, the trigger and a period on the condition tab; saved
    // and closed.
    void EditPages()
    {
        PageDialogs dialogs = PageDialogs::Defaults();
        // The address-entry dialog as the user fills it: internal word memory "$", address 100.
        dialogs.editAddress = [this](QWidget* parent, AddressEntryRequest& request) {
            dialogShown = true;
            return EnterAddress(parent, request, QStringLiteral("$"), QStringLiteral("100"),
                                AddressEntryModel::kInternalWord);
        };
        dialogs.scanTime = [](QWidget*, long long& ms) {
            ms = 2000;
            return true;
        };
        frame->View().SetPageDialogs(dialogs);

        // The address tab: a row for Level, its address from the dialog, Signed 4.1.
        ASSERT_TRUE(ClickTab(2));
        auto* address = dynamic_cast<CAddressTabPage*>(Hub().GetPage(2));
        ASSERT_NE(address, nullptr);
        CGridCtrl& grid = *address->Grid();
        ASSERT_EQ(grid.GetRowCount(), 1);
        EXPECT_EQ(grid.GetCell(0, CAddressTabPage::kDbField)->text, "Counter1");
        address->AddAction()->trigger();
        ASSERT_EQ(grid.GetRowCount(), 2);
        Choose(grid, 1, CAddressTabPage::kDbField, "Level");
        PressCellButton(grid, 1, CAddressTabPage::kDbAddress);
        ASSERT_TRUE(dialogShown);
        EXPECT_EQ(grid.GetCell(1, CAddressTabPage::kDbAddress)->text, "$100");
        EXPECT_EQ(grid.GetCell(1, CAddressTabPage::kDbUnit)->text, "Word");
        EXPECT_EQ(grid.GetCell(1, CAddressTabPage::kDbController)->text, "Internal Memory");
        Choose(grid, 1, CAddressTabPage::kDbFormat, "Signed");
        Choose(grid, 1, CAddressTabPage::kDbInteger, "4");
        Choose(grid, 1, CAddressTabPage::kDbFraction, "1");

        // The condition tab: the stored trigger turned to a rising edge, a 2 s period added.
        ASSERT_TRUE(ClickTab(3));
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
        PressCellButton(rows, 1, CConditionTabPage::kColDetail);
        EXPECT_EQ(rows.GetCell(1, CConditionTabPage::kColDetail)->text, "2s");

        ASSERT_TRUE(frame->OnFileSave()) << LastText();
        frame->OnFileClose();
        ASSERT_EQ(app.GetLinkageCount(), 0);
    }

    void CheckReopened()
    {
        ASSERT_TRUE(frame->OpenProjectFile(path));
        CDBRpc& line = Line();
        const std::vector<std::string> items = CellTexts(line, [](const MEMCELL& cell) {
            return cell.Descriptor + "|" + cell.TableName + "|" + std::to_string(cell.TargetIndex);
        });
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
        return Query("SELECT \"Counter1\", \"Level\" FROM \"Events\"");
    }

    void RunIt()
    {
        hmisim::HmiSimulator& sim = *sims[0];
        ASSERT_NO_FATAL_FAILURE(testsupport::SetWord(sim, Line(), Line().GetLogMem(1)->Descriptor, 123));

        platform::FakeClock clock;
        platform::ScopedClock scopedClock(clock);
        ASSERT_TRUE(StartRun());
        ASSERT_EQ(sim.Edges().Registrations().size(), 1u);

        // The period's first row.
        std::vector<std::vector<std::string>> rows;
        for (int tick = 0; tick < 40 && rows.empty(); ++tick) {
            ASSERT_TRUE(Tick(clock, kLinkageDatabase, Line(), 100));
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
            ASSERT_TRUE(Tick(clock, kLinkageDatabase, Line(), 100));
            Pump();
        }
        EXPECT_EQ(Rows().size(), 2u);
        frame->OnStop();
        EXPECT_FALSE(frame->Run().IsRunning());
    }

    std::string path;
    std::string linkageDsn;
    int dbType = kDbTypeBrackets; // how the statements quote names
    bool dialogShown = false;
};

// An address typed into its cell is the row's address, with the unit and controller the dialog
// would give it; a typed address the dialog would refuse is refused as typing ends.
TEST_F(AddressRoad, AnAddressTypedIntoItsCellIsTakenAndChecked)
{
    ASSERT_NO_FATAL_FAILURE(OpenLine());
    ClickTab(2);
    auto* address = dynamic_cast<CAddressTabPage*>(Hub().GetPage(2));
    ASSERT_NE(address, nullptr);
    CGridCtrl& grid = *address->Grid();
    address->AddAction()->trigger();
    ASSERT_EQ(grid.GetRowCount(), 2);
    Choose(grid, 1, CAddressTabPage::kDbField, "Level");

    const auto type = [&](const QString& text) { TypeIntoCell(grid, 1, CAddressTabPage::kDbAddress, text); };
    ASSERT_NO_FATAL_FAILURE(type(QStringLiteral("$200")));
    EXPECT_EQ(grid.GetCell(1, CAddressTabPage::kDbAddress)->text, "$200");
    EXPECT_EQ(grid.GetCell(1, CAddressTabPage::kDbUnit)->text, "Word");
    EXPECT_EQ(grid.GetCell(1, CAddressTabPage::kDbController)->text, "Internal Memory");
    int column = -1, row = -1;
    grid.GetCurrentCell(column, row);
    EXPECT_EQ(column, CAddressTabPage::kDbFormat) << "Enter moves right";
    ASSERT_TRUE(frame->OnFileSave()) << LastText();
    const std::vector<std::string> items = CellTexts(Line(), DescriptorOf);
    EXPECT_EQ(items, (std::vector<std::string>{"HMI1:W[UNSIGNED%5.0|$100]", "HMI1:W[UNSIGNED%4.0|$200]"}));

    // What the dialog would refuse, or the run could not read, is refused as the editor closes,
    // with the dialog's message, and the cell shows the row's address again.
    for (const char* refused : {"Q", "RCP12345678", "CTRL100", "*$1.256"}) {
        SCOPED_TRACE(refused);
        ui.Clear();
        ASSERT_NO_FATAL_FAILURE(type(QString::fromLatin1(refused)));
        EXPECT_EQ(ui.Messages().size(), 1u);
        EXPECT_EQ(LastText(), CHmi::kIllegalAddressText);
        EXPECT_EQ(grid.GetCell(1, CAddressTabPage::kDbAddress)->text, "$200");
    }
    ui.Clear();
    EXPECT_TRUE(Hub().Validate()) << LastText();
}

TEST_F(AddressRoad, AColumnAndATriggerAddedInThePagesAreLoggedAfterReopen)
{
    ASSERT_NO_FATAL_FAILURE(Edit());
    ASSERT_NO_FATAL_FAILURE(CheckReopened());
    ASSERT_NO_FATAL_FAILURE(RunIt());
    Pump();
}

// The same road with every address typed into its cell: what no run could read is refused as the
// typing ends, with the reason; what is taken is saved, opened again and read by the run.
TEST_F(AddressRoad, AddressesTypedIntoTheCellsAreLoggedAfterReopen)
{
    ASSERT_NO_FATAL_FAILURE(OpenLine());
    PageDialogs dialogs = PageDialogs::Defaults();
    dialogs.scanTime = [](QWidget*, long long& ms) {
        ms = 2000;
        return true;
    };
    frame->View().SetPageDialogs(dialogs);

    // Each text typed into the cell is refused with the dialog's message; the cell shows the row's
    // address again, then the last text is typed and taken.
    const auto type = [this](CGridCtrl& grid, int row, int column, std::vector<const char*> refused,
                             const char* taken) {
        const std::string own = grid.GetCell(row, column)->text;
        for (const char* text : refused) {
            SCOPED_TRACE(text);
            ui.Clear();
            ASSERT_NO_FATAL_FAILURE(TypeIntoCell(grid, row, column, QString::fromLatin1(text)));
            EXPECT_EQ(ui.Messages().size(), 1u);
            EXPECT_EQ(LastText(), CHmi::kIllegalAddressText);
            EXPECT_EQ(grid.GetCell(row, column)->text, own);
        }
        ui.Clear();
        ASSERT_NO_FATAL_FAILURE(TypeIntoCell(grid, row, column, QString::fromLatin1(taken)));
        EXPECT_TRUE(ui.Messages().empty()) << LastText();
        EXPECT_EQ(grid.GetCell(row, column)->text, taken);
    };

    ASSERT_TRUE(ClickTab(2));
    auto* address = dynamic_cast<CAddressTabPage*>(Hub().GetPage(2));
    ASSERT_NE(address, nullptr);
    CGridCtrl& grid = *address->Grid();
    address->AddAction()->trigger();
    ASSERT_EQ(grid.GetRowCount(), 2);
    Choose(grid, 1, CAddressTabPage::kDbField, "Level");
    // A number without its "$" and a "Var" text are no address a run reads.
    ASSERT_NO_FATAL_FAILURE(type(grid, 1, CAddressTabPage::kDbAddress, {"100", "Var100"}, "$100"));
    EXPECT_EQ(grid.GetCell(1, CAddressTabPage::kDbUnit)->text, "Word");
    Choose(grid, 1, CAddressTabPage::kDbFormat, "Signed");
    Choose(grid, 1, CAddressTabPage::kDbInteger, "4");
    Choose(grid, 1, CAddressTabPage::kDbFraction, "1");

    ASSERT_TRUE(ClickTab(3));
    auto* condition = dynamic_cast<CConditionTabPage*>(Hub().GetPage(3));
    ASSERT_NE(condition, nullptr);
    CGridCtrl& rows = *condition->Grid();
    ASSERT_EQ(rows.GetRowCount(), 1);
    ASSERT_NO_FATAL_FAILURE(type(rows, 0, CConditionTabPage::kColDetail,
                                 {"CTRL100.1", "*$65536.0", "$M10.16", "$123456.1"}, "$M11.0"));
    Choose(rows, 0, CConditionTabPage::kColFormat, "Rising edge");
    condition->AddAction()->trigger();
    ASSERT_EQ(rows.GetRowCount(), 2);
    Choose(rows, 1, CConditionTabPage::kColType, "Const");
    PressCellButton(rows, 1, CConditionTabPage::kColDetail);
    EXPECT_EQ(rows.GetCell(1, CConditionTabPage::kColDetail)->text, "2s");

    ASSERT_TRUE(frame->OnFileSave()) << LastText();
    frame->OnFileClose();
    ASSERT_EQ(app.GetLinkageCount(), 0);

    ASSERT_TRUE(frame->OpenProjectFile(path));
    const std::vector<std::string> items = CellTexts(Line(), DescriptorOf);
    EXPECT_EQ(items, (std::vector<std::string>{"HMI1:W[UNSIGNED%5.0|$100]", "HMI1:W[SIGNED%4.1|$100]"}));
    ASSERT_EQ(Line().GetLogCondCount(), 1);
    EXPECT_EQ(Line().GetLogCond(0)->Descriptor, "HMI1:B[Rising edge|$M11.0]=1");
    ASSERT_NO_FATAL_FAILURE(RunIt());
    Pump();
}

// The same road on a PostgreSQL server that is silent when the project opens: the open and the
// window wait for nothing, the user name typed on the Setting tab meanwhile outlives the answer
// that comes once the server is back, and the edits are saved, opened again and run.
class SilentAtOpenRoad : public AddressRoad {
protected:
    void MakeSource() override
    {
        dbType = 0; // the standard's quotes
        AddHeldPostgres(linkageDsn);
    }
};

TEST_F(SilentAtOpenRoad, EditedWhileTheServerWasSilentSavedReopenedAndRun)
{
    const QString user = QString::fromStdString(testsupport::SharedPostgres().user);
    proxy->GoSilent();
    ShowFrame();
    ASSERT_TRUE(frame->OpenProjectFile(path));
    ASSERT_TRUE(Hub().IsReadingSchema());
    bool answered = false;
    QTimer::singleShot(0, frame.get(), [&] { answered = true; });
    Pump();
    EXPECT_TRUE(answered) << "the window handles its events while the read waits";

    ASSERT_TRUE(ClickTab(1));
    auto* settings = dynamic_cast<CODBCSettingTabPage*>(Hub().GetPage(1));
    ASSERT_NE(settings, nullptr);
    settings->UserEdit()->setText(user);
    proxy->Resume();
    ASSERT_TRUE(testsupport::SchemaAnswered(frame->View().Hub()));
    EXPECT_EQ(settings->UserEdit()->text(), user) << "the answer kept what was typed";
    EXPECT_EQ(Line().FindTableset("Events")->GetColumnCount(), 3);
    EXPECT_TRUE(ui.Messages().empty()) << LastText();

    ASSERT_NO_FATAL_FAILURE(EditPages());
    ASSERT_NO_FATAL_FAILURE(CheckReopened());
    EXPECT_EQ(Line().GetUid(), user.toStdString());
    ASSERT_NO_FATAL_FAILURE(RunIt());
    Pump();
}

// The road on a SQLite file that another connection holds locked when the project opens: the
// user name typed on the Setting tab meanwhile is asked about at Close, and Yes saves it once the
// file is let go while the save waits for the read; the project is opened again with the name,
// edited, saved, opened and run.
class LockedAtOpenRoad : public AddressRoad {
protected:
    // A wait on the locked file lasts its whole busy time-out: far longer than a loaded machine
    // keeps the window's thread on the open's own work.
    static constexpr int kBusyTimeoutMs = 20000;
    static constexpr long long kNoWaitOnTheFileMs = kBusyTimeoutMs / 2;
    void MakeSource() override
    {
        dsn = odbc.AddSqliteDsn("addresses", nullptr, kBusyTimeoutMs);
        linkageDsn = dsn;
    }
};

TEST_F(LockedAtOpenRoad, ANameTypedWhileTheFileWasLockedIsAskedAboutSavedReopenedAndRun)
{
    testsupport::HeldOdbcConnection lock;
    ASSERT_EQ(lock.Open(dsn), "");
    ASSERT_EQ(lock.Execute("BEGIN EXCLUSIVE"), "");
    ShowFrame();
    testsupport::WindowThreadWaits waits;
    ASSERT_TRUE(frame->OpenProjectFile(path));
    ASSERT_TRUE(Hub().IsReadingSchema());
    EXPECT_LT(waits.LongestMs(), kNoWaitOnTheFileMs) << "the window waited on the locked file at the open";
    ASSERT_TRUE(ClickTab(1));
    auto* settings = dynamic_cast<CODBCSettingTabPage*>(Hub().GetPage(1));
    ASSERT_NE(settings, nullptr);
    QTest::keyClicks(settings->UserEdit(), QStringLiteral("operator"));

    ui.Clear();
    ui.QueueAnswer(platform::kIdYes);
    std::string released = "not let go";
    ui.AtNextPump([&] {
        released = lock.Execute("ROLLBACK");
        lock.Close();
    });
    frame->Action(CMainFrame::kFileClose)->trigger();
    ASSERT_FALSE(ui.Messages().empty()) << "closed without a question";
    EXPECT_EQ(ui.Messages()[0].text, app.LoadText(141));
    EXPECT_EQ(ui.Messages().size(), 1u) << LastText();
    EXPECT_EQ(released, "");
    ASSERT_EQ(app.GetLinkageCount(), 0) << LastText();
    EXPECT_LT(waits.LongestMs(), kNoWaitOnTheFileMs) << "the window waited on the locked file at the close";
    waits.Stop();

    ASSERT_TRUE(frame->OpenProjectFile(path));
    EXPECT_EQ(Line().GetUid(), "operator");
    ASSERT_TRUE(testsupport::SchemaAnswered(frame->View().Hub()));
    EXPECT_EQ(Line().FindTableset("Events")->GetColumnCount(), 3);
    EXPECT_FALSE(app.Project().IsModified());
    frame->OnFileClose();
    ASSERT_EQ(app.GetLinkageCount(), 0);

    ASSERT_NO_FATAL_FAILURE(Edit());
    ASSERT_NO_FATAL_FAILURE(CheckReopened());
    EXPECT_EQ(Line().GetUid(), "operator");
    ASSERT_NO_FATAL_FAILURE(RunIt());
    Pump();
}

} // namespace
} // namespace frametest
