// An alarm linkage edited in the program's window: statements added on two HMIs through the
// address dialog, the first HMI removed on the node page, the project saved and opened again with
// every statement still on its own HMI and read cells prepared; the address book edited on the
// mail server page is on disk after the program's exit. And the alarm wizard through its handler.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTest>
#include <QTreeWidget>
#include <deque>

#include "app/telvium_shell.h"
#include "app/telvium_view.h"
#include "linkage/project.h"
#include "linkages/alarm/ad_rpc.h"
#include "platform/clock.h"
#include "platform/daily_log.h"
#include "tests/app/frame/frame_fixture.h"
#include "tests/ui/pages/page_test_support.h"
#include "ui/controls/grid_ctrl.h"
#include "ui/controls/tab_ctrl_sp.h"
#include "ui/pages/address_entry_model.h"
#include "ui/pages/alarm_address_tab_page.h"
#include "ui/pages/alarm_output_tab_page.h"
#include "ui/pages/alarm_setting_tab_page.h"
#include "ui/pages/alarm_wizard_dialog.h"
#include "ui/pages/main_tab_page.h"
#include "ui/pages/node_tab_page.h"

namespace frametest {
namespace {

namespace fs = std::filesystem;

using pagetest::Conditions;

void Type(CGridCtrl& grid, int row, int column, const std::string& text)
{
    grid.SetCurrentCell(row, column);
    grid.EditorTextChanged(text);
}

class AlarmPages : public ::testing::Test {
protected:
    platform::RecordingUiHooks ui;
    platform::ScopedUiHooks scopedUi{ui};
};

TEST_F(AlarmPages, StatementsStayOnTheirHmiAfterANodeIsRemovedAndTheBookOutlivesTheProgram)
{
    testsupport::TempDir dir;
    const fs::path project = dir / "plant.tdx";
    fs::copy_file(fs::path(TELVIUM_PROJECT_FIXTURE_DIR) / "project_alarm.tdx", project);
    {
        CTelviumShell shell;
        shell.SetSingleInstanceCheck(false);
        ASSERT_TRUE(shell.InitInstance({}));
        CMainFrame& frame = *shell.Frame();
        ASSERT_TRUE(frame.OpenProjectFile(project.string()));
        auto& alarm = dynamic_cast<CADRpc&>(*shell.App().GetLinkage(0));
        ASSERT_EQ(alarm.GetHmiNames(), "Press|Mixer|Oven");
        ASSERT_EQ(frame.View().CurrentLinkage(), &alarm);
        CMainTabPage& hub = *frame.View().Hub();
        hub.resize(900, 500);

        // The address dialog answers from the test: the address and kind the user chose.
        std::deque<std::pair<std::string, bool>> answers = {{"$300", true}, {"$M5.0", false}};
        std::vector<AddressEntryRequest> asked;
        PageDialogs dialogs;
        dialogs.editAddress = [&](QWidget*, AddressEntryRequest& ask) {
            asked.push_back(ask);
            if (answers.empty())
                return false;
            ask.result = answers.front().first;
            ask.word = answers.front().second;
            ask.resultController = 0;
            answers.pop_front();
            return true;
        };
        std::vector<AddressBookEntry> bookShown;
        dialogs.editMail = [&](QWidget*, const std::vector<AddressBookEntry>& book, PageDialogs::MailTexts& mail) {
            bookShown = book;
            EXPECT_EQ(mail.subject, "Stuck");
            mail.to = "Ann";
            mail.message = "Mixer stuck";
            return true;
        };
        frame.View().SetPageDialogs(dialogs);

        // The mail server page: the server and a book entry.
        ClickTab(hub, 1);
        ASSERT_EQ(hub.CurrentTab(), 1);
        auto* setting = dynamic_cast<CAlarmSettingTabPage*>(hub.GetPage(1));
        ASSERT_NE(setting, nullptr);
        EXPECT_EQ(setting->ServerEdit()->text(), QStringLiteral("smtp.plant.local"));
        EXPECT_EQ(setting->PortSpin()->value(), 587);
        setting->PasswordEdit()->setText(QStringLiteral("S3cret-pw"));
        setting->AddButton()->click();
        Type(*setting->Grid(), 0, CAlarmSettingTabPage::kColName, "Ann");
        Type(*setting->Grid(), 0, CAlarmSettingTabPage::kColAddress, "ann@plant.local");

        // The statement page: one more statement on Press, one on Mixer, none on Oven.
        ClickTab(hub, 2);
        ASSERT_EQ(hub.CurrentTab(), 2);
        EXPECT_EQ(shell.App().GetAddressBookCount(), 1) << "leaving the mail page stored the book";
        auto* statements = dynamic_cast<CAlarmAddressTabPage*>(hub.GetPage(2));
        ASSERT_NE(statements, nullptr);
        CGridCtrl& grid = *statements->Grid();
        ASSERT_EQ(statements->HmiTabs()->count(), 3);
        ASSERT_EQ(grid.GetRowCount(), 2);
        statements->AddButton()->click();
        ASSERT_EQ(grid.GetRowCount(), 3);
        PressCellButton(grid, 2, CAlarmAddressTabPage::kColAddress);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].hmi, alarm.GetHmi(0));
        EXPECT_EQ(asked[0].address, "None");
        EXPECT_EQ(grid.GetCell(2, CAlarmAddressTabPage::kColAddress)->text, "$300");
        Type(grid, 2, CAlarmAddressTabPage::kColSubject, "Pressure high");

        statements->HmiTabs()->setCurrentIndex(1);
        ASSERT_EQ(grid.GetRowCount(), 1);
        statements->AddButton()->click();
        PressCellButton(grid, 1, CAlarmAddressTabPage::kColAddress);
        EXPECT_EQ(asked.back().hmi, alarm.GetHmi(1));
        EXPECT_EQ(grid.GetCell(1, CAlarmAddressTabPage::kColFormat)->text, "Level");
        EXPECT_EQ(grid.GetCell(1, CAlarmAddressTabPage::kColFormat)->option, "Level|Rising edge|Falling edge");
        Type(grid, 1, CAlarmAddressTabPage::kColSubject, "Stuck");
        PressCellButton(grid, 1, CAlarmAddressTabPage::kColMail);
        EXPECT_EQ(grid.GetCell(1, CAlarmAddressTabPage::kColMail)->text, "Ann");
        ASSERT_EQ(bookShown.size(), 1u);
        EXPECT_EQ(bookShown[0].name, "Ann");

        statements->HmiTabs()->setCurrentIndex(2);
        ui.Clear();
        statements->AddButton()->click();
        EXPECT_EQ(grid.GetRowCount(), 0);
        ASSERT_EQ(ui.MessageCount(), 1u);
        EXPECT_EQ(ui.Messages()[0].text, AlarmStatementModel::kNoLanguageText);

        // The node page removes Press (answered Yes); the statement page follows the new list.
        ClickTab(hub, 0);
        ASSERT_EQ(hub.CurrentTab(), 0);
        CNodeTabPage& node = *hub.NodePage();
        node.Grid()->SetCurrentCell(0, NodePageModel::kColName);
        node.RemoveAction()->trigger();
        ASSERT_EQ(alarm.GetHmiNames(), "Mixer|Oven");
        ClickTab(hub, 2);
        ASSERT_EQ(hub.CurrentTab(), 2);
        ASSERT_EQ(statements->HmiTabs()->count(), 2);
        EXPECT_EQ(statements->HmiTabs()->tabText(0), QStringLiteral("Mixer"));
        EXPECT_EQ(grid.GetRowCount(), 2);
        EXPECT_EQ(grid.GetCell(1, CAlarmAddressTabPage::kColAddress)->text, "$M5.0");

        // The output page lists the HMIs left and the languages of the one chosen.
        auto* output = dynamic_cast<CAlarmOutputTabPage*>(hub.GetPage(3));
        ASSERT_NE(output, nullptr);
        ClickTab(hub, 3);
        EXPECT_EQ(output->HmiTabs()->count(), 2);
        output->HmiTabs()->setCurrentIndex(1);
        EXPECT_FALSE(output->LanguageCombo()->isEnabled());
        EXPECT_EQ(output->List()->GetRowCount(), 0);

        ui.Clear();
        ASSERT_TRUE(frame.OnFileSave());
        EXPECT_TRUE(ui.Messages().empty()) << ui.Messages()[0].text;
        shell.ExitInstance(0);
    }

    // Opened again: Mixer keeps its two statements and their conditions; Press's are gone.
    CProject reopened;
    ASSERT_EQ(reopened.OpenProject(project), 1);
    auto& alarm = dynamic_cast<CADRpc&>(*reopened.GetLinkage(0));
    ASSERT_EQ(alarm.GetHmiNames(), "Mixer|Oven");
    ASSERT_EQ(alarm.GetAlarmsetCount(), 2);
    const CAlarmset& mixer = *alarm.GetAlarmset(0);
    ASSERT_EQ(mixer.GetStatementCount(), 2);
    EXPECT_EQ(*mixer.GetAddress(0), "$200");
    EXPECT_EQ(*mixer.GetAddress(1), "$M5.0");
    EXPECT_EQ(*mixer.GetSubject(1, 0), "Stuck");
    EXPECT_EQ(*mixer.GetNotify(1, kNotifyTo), "Ann");
    EXPECT_EQ(*mixer.GetMessage(1), "Mixer stuck");
    EXPECT_EQ(alarm.GetAlarmset(1)->GetStatementCount(), 0);
    EXPECT_EQ(Conditions(alarm), (std::vector<std::string>{"Mixer|Mixer:W[$200|Signed]!=0|0",
                                                           "Mixer|Mixer:B[$M5.0|Level]=0|1"}));
    EXPECT_EQ(alarm.GetMailServerName(), "smtp.plant.local");
    EXPECT_EQ(alarm.GetMailUserPassword(), "S3cret-pw");
    // Run's preparation: a read cell per condition on Mixer.
    EXPECT_EQ(alarm.PrepareRun(), 1);
    EXPECT_EQ(alarm.FindHmi("Mixer")->GetConditionItemCount(), 2);
    alarm.ReleaseMemory();

    // The book the page stored is on disk after the exit.
    std::vector<AddressBookEntry> book;
    ASSERT_EQ(LoadAddressBookFile(book), 1);
    ASSERT_EQ(book.size(), 1u);
    EXPECT_EQ(book[0].name, "Ann");
    EXPECT_EQ(book[0].address, "ann@plant.local");

    // The mail password is in the project only: no log of the program holds it.
    const fs::path rpcLog = platform::DailyLogPath("Rpc", platform::LocalTime());
    EXPECT_TRUE(fs::exists(rpcLog)) << "the exit is logged";
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(rpcLog.parent_path(), error)) {
        if (!entry.is_regular_file())
            continue;
        EXPECT_EQ(testsupport::ReadFile(entry.path()).find("S3cret-pw"), std::string::npos) << entry.path();
    }
}

class AlarmWizard : public FrameFixture {};

TEST_F(AlarmWizard, TheHandlerAddsAnActiveLinkageWithOneSetPerHmiAndRefusesATakenName)
{
    CFrameLinkage* line = AddLinkage("Line", 0);
    line->Add("Packer", "127.0.0.3", 12348);
    ShowProject();
    // "Detect Alarm" stays out of every menu.
    EXPECT_EQ(frame->Action(CMainFrame::kWizardAlarm), nullptr);

    PageDialogs dialogs;
    int nodes = 0;
    dialogs.addNode = [&nodes](QWidget*) {
        auto hmi = std::make_unique<CHmi>();
        hmi->SetName(nodes == 0 ? "Press" : "Mixer");
        hmi->SetIPAddress(nodes == 0 ? "127.0.0.1" : "127.0.0.2");
        hmi->SetPort(12348);
        ++nodes;
        return hmi;
    };
    frame->View().SetPageDialogs(dialogs);

    int runs = 0;
    frame->SetWizardRunner([&](QDialog& shown) {
        ++runs;
        auto& wizard = dynamic_cast<CAlarmWizardDialog&>(shown);
        EXPECT_EQ(wizard.NameEdit()->text(), QStringLiteral("Alarm2"));
        EXPECT_EQ(wizard.NameEdit()->maxLength(), 32);
        if (runs == 1)
            return false; // Cancel
        // Without a node the node page refuses; a taken name is refused first.
        ui.Clear();
        EXPECT_FALSE(wizard.OnOK());
        wizard.NameEdit()->setText(QStringLiteral("Line"));
        EXPECT_FALSE(wizard.OnOK());
        EXPECT_EQ(ui.Messages().back().text, "Duplicated Linkage Name. The Linkage Name has been registered");
        wizard.NameEdit()->setText(QStringLiteral("Plant alarms"));
        wizard.NodePage()->AddAction()->trigger();
        wizard.NodePage()->AddAction()->trigger();
        EXPECT_EQ(app.GetLinkageCount(), 1) << "nothing is added while the wizard stays";
        return wizard.OnOK();
    });
    frame->OnWizardAlarm();
    EXPECT_EQ(app.GetLinkageCount(), 1);
    EXPECT_EQ(app.GetPendingLinkage(), nullptr);
    frame->OnWizardAlarm();
    ASSERT_EQ(app.GetLinkageCount(), 2);
    auto* added = dynamic_cast<CADRpc*>(app.GetLinkage(1));
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->GetLinkageName(), "Plant alarms");
    EXPECT_EQ(added->GetHmiNames(), "Press|Mixer");
    EXPECT_EQ(added->GetAlarmsetCount(), 2);
    EXPECT_EQ(added->GetMailServerPort(), 25);
    EXPECT_EQ(added->GetActiveFlag(), 1) << "no other linkage was active";
    EXPECT_EQ(app.GetPendingLinkage(), nullptr);
    // The tree and the view show it.
    EXPECT_EQ(frame->View().CurrentLinkage(), added);
    EXPECT_EQ(Tree().Root()->childCount(), 2);
    EXPECT_NE(dynamic_cast<CAlarmAddressTabPage*>(frame->View().Hub()->GetPage(2)), nullptr);
}

} // namespace
} // namespace frametest
