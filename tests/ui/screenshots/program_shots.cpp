#include "tests/ui/screenshots/program_shots.h"

#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QStatusBar>
#include <QTableWidget>
#include <memory>

#include "app/about_dlg.h"
#include "app/author_dialog.h"
#include "linkages/excel/xl_rpc.h"
#include "ui/pages/auto_save_dialogs.h"
#include "ui/pages/xl_setting_tab_page.h"
#include "ui/controls/tab_ctrl_xp.h"
#include "app/main_frame.h"
#include "app/message_dialog.h"
#include "app/new_project_dialog.h"
#include "app/progress_dialog.h"
#include "app/scan_time_dialog.h"
#include "app/select_ip_dialog.h"
#include "app/sync_tree_combo.h"
#include "app/trigger_warning_dialog.h"
#include "app/project_tree.h"
#include "linkage/linkage_registry.h"
#include "tests/app/run/run_test_support.h"
#include "tests/linkage/test_linkage.h"
#include "tests/support/test_support.h"
#include "tools/hmisim/discovery_responder.h"
#include "tools/hmisim/hmi_simulator.h"
#include "ui/controls/grid_ctrl.h"
#include "ui/controls/tab_ctrl_sp.h"
#include "ui/pages/ip_setup_dialog.h"
#include "ui/pages/main_tab_page.h"
#include "ui/pages/node_tab_page.h"
#include "ui/pages/page_host.h"

namespace {

constexpr const char* kPassword = "1234";

// A runner that starts a linkage the way the logging kinds do, without their own work.
void RegisterShotKinds()
{
    for (int kind : {kLinkageDatabase, kLinkageExcel}) {
        LinkageRunEntry entry;
        entry.run = runtest::StartLikeALogger;
        RegisterLinkageRun(kind, std::move(entry));
    }
}

CTestLinkage* AddLinkage(CTelviumApp& app, const std::string& name, int kind, int active)
{
    auto linkage = std::make_unique<CTestLinkage>(kind);
    linkage->SetLinkageName(name);
    linkage->SetActiveFlag(active);
    CTestLinkage* raw = linkage.get();
    app.AddLinkage(std::move(linkage));
    return raw;
}

// The settings hub of a linkage of every kind, on its node page; one with a page still to come.
bool HubShots(const std::function<bool(QWidget&, const QString&)>& save)
{
    struct Kind {
        int code;
        const char* name;
    };
    const Kind kinds[] = {{kLinkageExcel, "excel"},         {kLinkageDatabase, "database"},
                          {kLinkageAlarm, "alarm"},         {kLinkageRecipe, "recipe"},
                          {kLinkageImageTransfer, "image"}, {kLinkageDatabaseEx, "exchange"}};
    PageHost host;
    bool ok = true;
    for (const Kind& kind : kinds) {
        CTestLinkage linkage(kind.code);
        linkage.Add("Press", "192.168.1.20", 12348);
        linkage.Add("Oven", "192.168.1.21", 12348)->SetEnableConnect(0);
        linkage.Add("Packer", "192.168.1.22", 12350);
        CMainTabPage hub(host);
        hub.AttachLinkage(&linkage);
        hub.Create();
        hub.resize(900, 360);
        // A row chosen, as after a click.
        hub.NodePage()->Grid()->SetCurrentCell(0, NodePageModel::kColName);
        ok = save(hub, QStringLiteral("settings_hub_") + QString::fromLatin1(kind.name)) && ok;
        if (kind.code == kLinkageDatabase) {
            hub.TabStrip()->SelectItem(1);
            hub.OnSelectTab();
            ok = save(hub, QStringLiteral("settings_hub_database_setting_tab")) && ok;
        }
    }
    return ok;
}

// The workbook linkage's Setting tab (the second of two sheets shown, stamped) and Output tab.
bool WorkbookShots(const std::function<bool(QWidget&, const QString&)>& save)
{
    CXLRpc linkage;
    linkage.SetLinkageName("Line 4");
    linkage.SetWorkbookPath("/home/operator/templates/line4.xlsx");
    linkage.SetOutputFilePath("/srv/telvium/line4");
    linkage.SetOutputFileName("Line4_%y%m%d");
    linkage.SetAutoSave(1);
    linkage.SetXLRunTimeVisible(1);
    for (int n = 0; n < 2; ++n) {
        auto sheet = std::make_unique<CSheetRange>();
        sheet->LogAreaLeft = 2;
        sheet->LogAreaTop = 3;
        sheet->LogAreaRight = 5 + n;
        sheet->LogAreaBottom = 200;
        sheet->HasTimeStamp = n;
        linkage.AddSheet(std::move(sheet));
    }
    int host = 20;
    for (const char* name : {"Press", "Oven"}) {
        auto hmi = std::make_unique<CHmi>();
        hmi->SetName(name);
        hmi->SetIPAddress("192.168.1." + std::to_string(host++));
        hmi->SetPort(12348);
        hmi->SetDefaultValue(std::string(name) == "Oven" ? "offline" : "");
        linkage.AddHmi(std::move(hmi));
    }
    PageHost pages;
    CMainTabPage hub(pages);
    hub.AttachLinkage(&linkage);
    hub.Create();
    hub.resize(900, 760);
    hub.TabStrip()->SelectItem(1);
    hub.OnSelectTab();
    if (auto* settings = dynamic_cast<CXLSettingTabPage*>(hub.GetPage(1)))
        settings->Tabs()->setCurrentIndex(1);
    bool ok = save(hub, QStringLiteral("settings_hub_excel_setting_tab"));
    hub.resize(900, 560);
    hub.TabStrip()->SelectItem(4);
    hub.OnSelectTab();
    ok = save(hub, QStringLiteral("settings_hub_excel_output_tab")) && ok;

    // One sheet that adds a sheet when full: the sub-group of that choice.
    CXLRpc single;
    single.SetLinkageName("Line 5");
    single.SetLogSheetCond(1);
    single.SetAppendSheetCond(1);
    single.SetSheetNameFormat(1);
    single.AddSheet(std::make_unique<CSheetRange>());
    auto hmi = std::make_unique<CHmi>();
    hmi->SetName("Press");
    hmi->SetIPAddress("192.168.1.20");
    hmi->SetPort(12348);
    single.AddHmi(std::move(hmi));
    CMainTabPage one(pages);
    one.AttachLinkage(&single);
    one.Create();
    one.resize(900, 760);
    one.TabStrip()->SelectItem(1);
    one.OnSelectTab();
    ok = save(one, QStringLiteral("settings_hub_excel_setting_new_sheets")) && ok;
    return ok;
}

// The HMI search with the answers of two simulated HMIs (over loopback), one chosen.
bool SearchShot(const std::function<bool(QWidget&, const QString&)>& save)
{
    hmisim::DiscoveryResponder responder;
    const char* names[] = {"Press", "Oven"};
    for (int i = 0; i < 2; ++i) {
        hmisim::DiscoveryIdentity id;
        id.address = i == 0 ? "127.0.0.2" : "127.0.0.3";
        id.name = names[i];
        id.model = "QZ-10";
        id.port = i == 0 ? 12348 : 0;
        if (!responder.AddHmi(id))
            return false;
    }
    if (!responder.Start(0))
        return false;
    CIPSetupDialog dialog;
    HmiDiscoveryOptions options;
    options.target = "127.0.0.1";
    options.probePort = responder.Port();
    options.localPort = testsupport::FreeUdpPort();
    options.localAddresses = {"127.0.0.1"};
    dialog.SetDiscoveryOptions(options);
    dialog.SetSearchTime(500);
    dialog.SetSelectedIp("192.168.1.20");
    dialog.show();
    QEventLoop loop;
    QObject::connect(&dialog, &CIPSetupDialog::searchFinished, &loop, &QEventLoop::quit);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    dialog.SearchCheck()->click();
    if (dialog.IsSearching())
        loop.exec();
    dialog.SearchList()->selectRow(1);
    return save(dialog, QStringLiteral("hmi_search_dialog")) && dialog.GetNeighborCount() == 2;
}

} // namespace

bool ProgramShots(const std::function<bool(QWidget&, const QString&)>& save)
{
    RegisterShotKinds();
    hmisim::HmiSimulator press;
    hmisim::HmiSimulator oven;
    for (hmisim::HmiSimulator* sim : {&press, &oven}) {
        sim->SetPassword(kPassword);
        if (!sim->Start())
            return false;
    }
    CTelviumApp app;
    CTestLinkage* line = AddLinkage(app, "PressLine", kLinkageDatabase, 1);
    line->Add("Press", "127.0.0.1", press.Port())->SetPassword(kPassword);
    line->Add("Oven", "127.0.0.1", oven.Port())->SetPassword(kPassword);
    CTestLinkage* book = AddLinkage(app, "ShiftReport", kLinkageExcel, 1);
    book->Add("Press", "127.0.0.1", press.Port())->SetPassword(kPassword);
    AddLinkage(app, "Spare", kLinkageRecipe, 0)->Add("Packer", "127.0.0.1", press.Port());
    app.SetProjectPath("/home/operator/plant.tdx");
    app.SetLocalHostPortNum(testsupport::FreeTcpPort());

    bool ok = true;
    {
        CAuthorDialog dialog(app);
        dialog.SetRowPassword(0, kPassword);
        dialog.SetRowPassword(1, kPassword);
        ok = save(dialog, QStringLiteral("password_dialog")) && ok;
    }
    {
        CScanTimeDialog dialog(&app);
        dialog.SetTime(3723004);
        ok = save(dialog, QStringLiteral("scan_time_dialog")) && ok;
    }
    {
        CSelectIpAddrDialog dialog;
        dialog.SetAddresses("192.168.1.10", "10.0.0.7");
        ok = save(dialog, QStringLiteral("select_ip_dialog")) && ok;
    }
    {
        CAutoSaveFixedDlg fixed;
        fixed.EnableAutoSave(true);
        fixed.SetHour(18);
        ok = save(fixed, QStringLiteral("auto_save_fixed")) && ok;
        CAutoSavePeriodDlg period;
        ok = save(period, QStringLiteral("auto_save_period")) && ok;
    }
    {
        CTelviumApp empty;
        CNewProjectDialog dialog(empty);
        dialog.NameEdit()->setText(QStringLiteral("plant"));
        dialog.LocationEdit()->setText(QStringLiteral("/home/operator/plant"));
        ok = save(dialog, QStringLiteral("new_project_dialog")) && ok;
    }
    {
        CSyncTreeComboBox combo(app);
        combo.SetSelection("PressLine", "Oven");
        combo.FillTree();
        combo.SetItemImage(5);
        combo.resize(200, 24);
        ok = save(combo, QStringLiteral("sync_tree_combo")) && ok;
    }
    {
        CTriggerWarningDialog dialog(&app);
        dialog.SetText("Press");
        ok = save(dialog, QStringLiteral("trigger_warning_dialog")) && ok;
    }

    {
        // The main window as the program starts it: from the settings store as it is (the
        // screenshot program starts with an empty one), maximised, no project yet.
        CTelviumApp empty;
        CMainFrame start(empty);
        start.showMaximized();
        ok = save(start, QStringLiteral("main_window")) && ok;
    }
    {
        // A user who has worked with projects before: the start-up reads the recent-file list.
        QSettings settings(CMainFrame::kSettingsOrganisation, CMainFrame::kSettingsApplication);
        settings.beginGroup(QString::fromLatin1(CMainFrame::kRecentFileSection));
        const char* recent[] = {"/home/operator/plant.tdx", "/home/operator/line2/press.tdx",
                                "/home/operator/oven.tdx", "/media/usb/backup/plant.tdx"};
        for (int i = 0; i < CMainFrame::kRecentFileCount; ++i)
            settings.setValue(QStringLiteral("File%1").arg(i + 1), QString::fromLatin1(recent[i]));
    }
    auto frame = std::make_unique<CMainFrame>(app);
    frame->showMaximized();
    frame->OpenDocument();
    if (QMenu* file = frame->menuBar()->actions().value(0)->menu()) {
        frame->UpdateCommandStates();
        ok = save(*file, QStringLiteral("file_menu")) && ok;
        file->hide();
    }
    ok = save(*frame, QStringLiteral("main_window_project")) && ok;

    frame->Run().SetServerAddress("127.0.0.1");
    app.SetAutorun(1); // the stored passwords answer the password question
    frame->OnFileRun();
    // Run sends the window to the notification area; it is shown here as the settings show it.
    frame->showMaximized();
    frame->statusBar()->showMessage(frame->Run().IsRunning() ? QStringLiteral("Running") : QStringLiteral("Not running"));
    ok = frame->Run().IsRunning() && ok;
    ok = save(*frame, QStringLiteral("main_window_running")) && ok;

    QMenu& tray = *frame->TrayMenu();
    emit tray.aboutToShow();
    ok = save(tray, QStringLiteral("tray_menu_running")) && ok;
    tray.hide();

    CMessageDialog& messages = *frame->MessageWindow();
    messages.UpdateHmiList(0, 0, "Press", "192.168.1.20", 12348);
    messages.UpdateHmiList(0, 0, "Press", "192.168.1.20", 12348);
    messages.UpdateHmiList(1, 0, "Oven", "192.168.1.21", 12348);
    ok = save(messages, QStringLiteral("runtime_messages")) && ok;

    frame->OnStop();
    frame.reset();
    press.Stop();
    oven.Stop();

    {
        // The project pane with a linkage of every kind, active and not.
        CTelviumApp kinds;
        const std::pair<int, const char*> names[] = {{kLinkageExcel, "Workbook"},   {kLinkageDatabase, "Database"},
                                                     {kLinkageAlarm, "Alarm"},      {kLinkageRecipe, "Recipe"},
                                                     {kLinkageImageTransfer, "Images"}, {kLinkageDatabaseEx, "Exchange"}};
        for (const auto& [kind, name] : names) {
            for (int active : {1, 0})
                AddLinkage(kinds, std::string(name) + (active ? "" : " (inactive)"), kind, active)
                    ->Add(std::string("HMI ") + name, "127.0.0.1", 12348);
        }
        CMainFrame window(kinds);
        window.showMaximized();
        ok = save(*window.ProjectPane(), QStringLiteral("project_pane_kinds")) && ok;
    }
    ok = HubShots(save) && ok;
    ok = WorkbookShots(save) && ok;
    ok = SearchShot(save) && ok;

    CAboutDlg about;
    ok = save(about, QStringLiteral("about_box")) && ok;
    CProgressDialog busy;
    ok = save(busy, QStringLiteral("busy_window")) && ok;
    return ok;
}
