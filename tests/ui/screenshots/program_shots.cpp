/*
 * Fills the program's windows, pages, dialogs and menus with sample data and hands them one by one
 * to a save callback, together with the name of the picture. ProgramShots is the way in: it starts
 * two simulated HMIs, opens the main window on a project that points at them, runs and stops that
 * project, and then calls a helper for each area of the program. The helpers build their own
 * linkages, data sources and temporary folders, so they share only the callback. A failed shot
 * makes the final result false but lets the later shots go on, while a failed set-up step returns
 * false from its function at once. Objects are declared in the order they depend on each other,
 * because pages and wizards work on linkages that must outlive them.
 */
#include "tests/support/loopback_discovery.h"
#include "tests/ui/screenshots/program_shots.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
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
#include "app/telvium_view.h"
#include "app/sync_tree_combo.h"
#include "app/trigger_warning_dialog.h"
#include "app/project_tree.h"
#include "linkage/linkage_registry.h"
#include "tests/run/run_test_support.h"
#include "tests/linkage/test_linkage.h"
#include "tests/support/test_support.h"
#include "tools/hmisim/discovery_responder.h"
#include "tools/hmisim/hmi_simulator.h"
#include "ui/controls/grid_ctrl.h"
#include "ui/controls/tab_ctrl_sp.h"
#include "ui/pages/prompt_selection_dialog.h"
#include "ui/pages/sheet_window.h"
#include "ui/pages/sheet_window_host.h"
#include "linkages/excel/xl_automation.h"
#include "linkage/project.h"
#include "linkages/alarm/ad_rpc.h"
#include "ui/pages/alarm_address_tab_page.h"
#include "ui/pages/alarm_mail_dialogs.h"
#include "ui/pages/alarm_wizard_dialog.h"
#include "ui/pages/logging_wizard_dialog.h"
#include "linkages/database/db_ex_rpc.h"
#include "tests/support/odbc_test_env.h"
#include "tests/ui/pages/page_test_support.h"
#include "ui/pages/db_ex_address_tab_page.h"
#include "ui/pages/db_ex_condition_tab_page.h"
#include "linkages/database/db_rpc.h"
#include "linkages/database/tableset.h"
#include "linkages/excel/sheet_range.h"
#include "linkages/excel/xl_rpc.h"
#include "ui/pages/address_tab_page.h"
#include "ui/pages/condition_tab_page.h"
#include "ui/pages/input_edit_dialog.h"
#include "ui/pages/ip_setup_dialog.h"
#include "ui/pages/odbc_setting_tab_page.h"
#include "ui/pages/main_tab_page.h"
#include "ui/pages/node_tab_page.h"
#include "ui/pages/page_host.h"
#include "hmi/image_transfer.h"
#include "linkages/transfer/image_transfer_rpc.h"
#include "linkages/transfer/recipe_rpc.h"
#include "ui/pages/img_transfer_setting_tab_page.h"
#include "ui/pages/translate_rcp_dialog.h"
#include <QComboBox>
#include <cstdio>
#include <filesystem>

#include "core/controller_list.h"
#include "platform/folders.h"

namespace {

// Given both to the simulators and to the nodes of the active linkages in ProgramShots, so the two
// sides hold the same value when the project runs.
constexpr const char* kPassword = "1234";

// A runner that starts a linkage the way the logging kinds do, without their own work.
void RegisterShotKinds()
{
    // These are the kinds of the two linkages that ProgramShots makes active. Its third one, a
    // recipe linkage, is added as inactive and gets no runner here.
    for (int kind : {kLinkageDatabase, kLinkageExcel}) {
        LinkageRunEntry entry;
        entry.run = runtest::StartLikeALogger;
        RegisterLinkageRun(kind, std::move(entry));
    }
}

// The settings hub of a linkage of every kind, on its node page; the database linkage's also on
// its Setting tab, over a data source of its own.
bool HubShots(const std::function<bool(QWidget&, const QString&)>& save)
{
    // Pairs a linkage code with the last part of the picture's name: "excel" gives
    // settings_hub_excel.
    struct Kind {
        int code;
        const char* name;
    };
    const Kind kinds[] = {{kLinkageExcel, "excel"},         {kLinkageDatabase, "database"},
                          {kLinkageAlarm, "alarm"},         {kLinkageRecipe, "recipe"},
                          {kLinkageImageTransfer, "image"}, {kLinkageDatabaseEx, "exchange"}};
    // Declared ahead of the loop so that the data source's environment is destroyed only after the
    // last hub that reads from it.
    testsupport::OdbcTestEnv odbc;
    const std::string dsn = odbc.AddSqliteDsn("hub");
    testsupport::OdbcTestEnv::Run(dsn, "CREATE TABLE Production (Stamp TIMESTAMP, Counter INTEGER)");
    PageHost host;
    bool ok = true;
    for (const Kind& kind : kinds) {
        // The database Setting tab is the real page only for a real database linkage.
        std::unique_ptr<CCRpc> owned;
        if (kind.code == kLinkageDatabase) {
            auto database = std::make_unique<CDBRpc>();
            database->SetDsn(dsn);
            database->SetUid("operator");
            owned = std::move(database);
        } else {
            owned = std::make_unique<CTestLinkage>(kind.code);
        }
        CCRpc& linkage = *owned;
        // Passes on what AddHmi returns, so a caller can go on setting up the node after the
        // linkage has taken ownership of it, as the Oven line does. The lambda holds a reference
        // to this pass's linkage and must not outlive it.
        auto add = [&linkage](const char* name, const char* ip, uint16_t port) {
            auto hmi = std::make_unique<CHmi>();
            hmi->SetName(name);
            hmi->SetIPAddress(ip);
            hmi->SetPort(port);
            return linkage.AddHmi(std::move(hmi));
        };
        add("Press", "192.168.1.20", 12348);
        // The middle node has its connect switch at 0, which gives the node page both states to
        // show.
        add("Oven", "192.168.1.21", 12348)->SetEnableConnect(0);
        add("Packer", "192.168.1.22", 12350);
        // Declared after the linkage, so it is destroyed first; the hub is given only a plain
        // pointer to it.
        CMainTabPage hub(host);
        hub.AttachLinkage(&linkage);
        // The wait that follows ends at once for a hub that reads no schema. For one that does, it
        // handles events in slices of up to 50 ms and gives up after 30 seconds, so a data source
        // that never answers delays the shots but does not hang them.
        hub.Create();
        // The data source's tables come through the event loop, as when the user opens it.
        for (QDeadlineTimer until(30000); hub.IsReadingSchema() && !until.hasExpired();)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        hub.resize(900, 360);
        // A row chosen, as after a click.
        hub.NodePage()->Grid()->SetCurrentCell(0, NodePageModel::kColName);
        // save stands to the left of && so that it runs even when ok is already false. The other
        // way round, the first failure would suppress the shots that follow.
        ok = save(hub, QStringLiteral("settings_hub_") + QString::fromLatin1(kind.name)) && ok;
        if (kind.code == kLinkageDatabase) {
            // A tab is chosen in two steps throughout: the strip's item first, then the hub's
            // handler, called directly and not left to an event.
            hub.TabStrip()->SelectItem(1);
            hub.OnSelectTab();
            ok = save(hub, QStringLiteral("settings_hub_database_setting_tab")) && ok;
        }
    }
    return ok;
}

// The recipe tabs, the image-transfer tab in both modes and the recipe file converter.
bool RecipeImageShots(const std::function<bool(QWidget&, const QString&)>& save)
{
    PageHost host;
    bool ok = true;
    // Lives until the function returns, so the folders named in the import, export and image rows
    // last as long as the pages that show them.
    testsupport::TempDir dir;
    std::filesystem::create_directories(dir / "recipes");
    // The files go into the folder that the export records below name as theirs. Two of the names
    // have a second dot before the extension.
    for (const char* name : {"dough.a.csv", "dough.b.csv", "glaze.csv"})
        testsupport::WriteFile(dir / "recipes" / name, "RCP16-1.0\r\n2,1,\r\n7,9,\r\n");

    CRARpc recipe;
    auto oven = std::make_unique<CHmi>();
    oven->SetName("Oven");
    oven->SetIPAddress("192.168.1.21");
    recipe.AddHmi(std::move(oven));
    // Import and export records refer to their HMI by name, here "Oven", the node added just
    // above.
    CRecipeImportItem* import = recipe.AddImportItemRecord("Dough", 16, "Oven", "Dough_%H%M", dir.path().string());
    import->Usage = 1;
    import->Format = "CSV";
    import->ScanTime = 2000;
    recipe.SetExportMode(2);
    for (const char* name : {"Export16(1)", "Export32(1)", "ExportEnhance(1)"})
        recipe.AddExportItemRecord(name, 16, "Oven", (dir / "recipes").string());
    // Only the first of the three export records is switched on and given an address, so the grid
    // shows a filled row beside rows left at their defaults.
    recipe.GetExportItem(0)->Usage = 1;
    recipe.GetExportItem(0)->Address = "$100";
    recipe.GetExportItem(0)->ReadCount = 8;
    recipe.GetExportItem(0)->Controller = "Internal Memory";
    {
        CMainTabPage hub(host);
        hub.AttachLinkage(&recipe);
        hub.Create();
        hub.resize(1000, 520);
        // Tab 0 is left out because HubShots takes the node page for the recipe kind.
        for (int tab : {1, 2}) {
            hub.TabStrip()->SelectItem(tab);
            hub.OnSelectTab();
            ok = save(hub, tab == 1 ? QStringLiteral("settings_hub_recipe_setting_tab")
                                    : QStringLiteral("settings_hub_recipe_condition_tab")) &&
                 ok;
        }
    }
    {
        // The separator passed here is the comma, the same one the sample recipe files use between
        // their values.
        CTranslateRcpDialog converter({&recipe}, ',');
        // The state of the first cell is written straight into the grid's data, without a click.
        converter.Grid()->GetCell(0, 0)->option = "1";
        ok = save(converter, QStringLiteral("recipe_converter")) && ok;
    }

    CITRpc image;
    auto panel = std::make_unique<CHmi>();
    panel->SetName("Press");
    panel->SetIPAddress("192.168.1.20");
    // Screen 3 gets pictures 1 and 2 and screen 7 gets picture 1. The export rows below both use
    // screen 3, with picture 1 for the fixed list and picture 2 for the variable one, so both name
    // a picture the panel has.
    for (auto [screen, picture] : {std::pair{3, 1}, std::pair{3, 2}, std::pair{7, 1}}) {
        auto info = std::make_unique<CRealImageInfo>();
        info->ScreenID = screen;
        info->ImageID = picture;
        panel->AddRealImageInfo(std::move(info));
    }
    image.AddHmi(std::move(panel));
    // One row goes into each list. The fixed row has the address "None" and no controller; the
    // variable row has $200 in the internal memory.
    for (int list : {kFixedExports, kVariableExports}) {
        auto row = std::make_unique<CImageExport>();
        row->Usage = 1;
        row->HMIName = "Press";
        row->ScreenID = 3;
        row->ImageID = list == kFixedExports ? 1 : 2;
        row->PathName = (dir / "screens").string();
        row->Address = list == kFixedExports ? "None" : "$200";
        row->Controller = list == kFixedExports ? "" : "Internal Memory";
        row->ReadCount = 4;
        image.AddExport(list, std::move(row));
    }
    {
        CMainTabPage hub(host);
        hub.AttachLinkage(&image);
        hub.Create();
        hub.resize(1000, 360);
        hub.TabStrip()->SelectItem(1);
        hub.OnSelectTab();
        // The cast is unchecked, so it relies on tab 1 of an image-transfer hub being this page
        // class. If the order of the tabs changes, this index and the one selected above must
        // change with it.
        auto* page = static_cast<CImgTransferSettingTabPage*>(hub.GetPage(1));
        ok = save(hub, QStringLiteral("settings_hub_image_fixed")) && ok;
        // The first shot shows the mode the page opens in; index 1 switches the same page to the
        // variable list for the second.
        page->ModeCombo()->setCurrentIndex(1);
        ok = save(hub, QStringLiteral("settings_hub_image_variance")) && ok;
    }
    return ok;
}

// An alarm linkage's pages with statements on two HMIs, the mail dialogs and the wizard.
bool AlarmShots(const std::function<bool(QWidget&, const QString&)>& save)
{
    CADRpc linkage;
    linkage.SetLinkageName("Plant alarms");
    linkage.SetMailServerName("smtp.plant.local");
    linkage.SetMailUserName("alarm");
    linkage.SetMailUserPassword("secret");
    // Press gets two languages and Mixer one, so the texts of a statement on Press come in pairs.
    for (const char* name : {"Press", "Mixer"}) {
        auto hmi = std::make_unique<CHmi>();
        hmi->SetName(name);
        hmi->SetIPAddress(std::string(name) == "Press" ? "192.168.1.20" : "192.168.1.21");
        hmi->AddLanguageName("English");
        if (std::string(name) == "Press")
            hmi->AddLanguageName("Deutsch");
        linkage.AddHmi(std::move(hmi));
    }
    // Called once both HMIs are in the linkage and before a set is fetched. Set 0 is then used as
    // the one of Press, the HMI added first.
    linkage.AlignAlarmsets();
    CAlarmset& press = *linkage.GetAlarmset(0);
    // The first list holds one text per language, in the order the languages were added to Press.
    // The second holds three recipient lists, with names split by semicolons; the names are those
    // of the address book stored below.
    press.AddStatement("$100", 1, "Signed", ">=", "120", "Internal Memory", {"Pressure high", "Druck hoch"},
                       {"Ann;Bob", "", "Cy"}, 1);
    // An edge needs no comparison, so the operator and the value are empty. The second language
    // has no text, which shows a statement that is only partly translated.
    press.AddStatement("$M10.0", 0, "Rising edge", "", "", "Internal Memory", {"Door open", ""}, {"Ann", "", ""}, 1);
    // A row with nothing filled in: no address, no controller, no texts and no recipients, and 0
    // where the other two statements end in 1.
    press.AddStatement("None", 1, "Unsigned", "=", "0", "", {"", ""}, {"", "", ""}, 0);
    PageHost host;
    // Stored before the hub and the mail dialogs are built, as the dialogs take their names from
    // host.AddressBook().
    host.StoreAddressBook({{"Ann", "ann@plant.local"}, {"Bob", "bob@plant.local"}, {"Cy", "cy@plant.local"}});
    bool ok = true;
    {
        CMainTabPage hub(host);
        hub.AttachLinkage(&linkage);
        hub.Create();
        hub.resize(900, 420);
        // Indexed by tab number. Slot 0 is an unused filler, because the loop starts at 1 and the
        // node page is shot in HubShots.
        const char* names[] = {"", "settings_alarm_mail_server", "settings_alarm_statements", "settings_alarm_output"};
        for (int tab = 1; tab < 4; ++tab) {
            hub.TabStrip()->SelectItem(tab);
            hub.OnSelectTab();
            if (tab == 2)
                static_cast<CAlarmAddressTabPage*>(hub.GetPage(2))->Grid()->SetCurrentCell(0, 2);
            ok = save(hub, QString::fromLatin1(names[tab])) && ok;
        }
    }
    CAlarmMailSettingDialog mail(host.AddressBook());
    // The first statement's text and its three recipient lists, followed by a message of two
    // lines.
    mail.SetTexts({"Pressure high", "Ann;Bob", "", "Cy", "The press is over pressure.\nStop the line."});
    ok = save(mail, QStringLiteral("alarm_mail_dialog")) && ok;
    CAlarmMailSelectDialog picker(host.AddressBook());
    picker.SetLists("Ann;Bob", "", "Cy");
    ok = save(picker, QStringLiteral("alarm_mail_picker")) && ok;
    CProject project;
    CADRpc scratch;
    // The wizard works on a linkage of its own that holds a copy of the Press node, so nothing it
    // does reaches the linkage built above. Project and scratch are declared before the wizard and
    // so outlive it.
    scratch.AddHmi(std::make_unique<CHmi>(*linkage.GetHmi(0)));
    CAlarmWizardDialog wizard(host, project);
    wizard.SetLinkage(&scratch);
    ok = save(wizard, QStringLiteral("alarm_wizard")) && ok;
    return ok;
}

// The screen as a user sees it: the windows from the lowest to the topmost, each where it is;
// a pop-up in its shape and at its alpha.
QPixmap Screen(const std::vector<QWidget*>& windows)
{
    // Only the size of the display is used, while the windows are painted at their own pos(). The
    // picture therefore matches a display whose top left corner is at 0,0.
    const QRect display = QGuiApplication::primaryScreen()->geometry();
    QPixmap canvas(display.size());
    // A plain desktop colour for the parts that no window covers.
    canvas.fill(QColor(0x3A, 0x6E, 0xA5));
    QPainter painter(&canvas);
    for (QWidget* window : windows) {
        // Saved and restored for each window, so the clip and the opacity of a shaped pop-up do
        // not carry over to the next one.
        painter.save();
        // An empty mask means an ordinary rectangular window, and clipping to it would paint
        // nothing. A real mask is in the window's own coordinates and has to be moved to the
        // window's place on the canvas.
        if (!window->mask().isEmpty())
            painter.setClipRegion(window->mask().translated(window->pos()));
        painter.setOpacity(window->windowOpacity());
        // grab() renders the widget itself, without the window manager's frame and without the
        // window's alpha, which is why the painter's opacity is set first.
        painter.drawPixmap(window->pos(), window->grab());
        painter.restore();
    }
    return canvas;
}

// The workbook wizard's template step with a workbook of the user's picked with "...", and the
// range selected in the sheet window, which stands over the wizard while the prompt waits in the
// screen's corner.
bool WorkbookTemplateShots(const std::function<bool(QWidget&, const QString&)>& save, CProject& project,
                           std::unique_ptr<CHmi> hmi)
{
    // Declared first so that the folder with the workbook is removed only after the wizard and its
    // linkage are gone.
    testsupport::TempDir folder;
    const std::string templ = (folder.path() / "Line 4.xlsx").string();
    {
        // The workbook is written inside its own block, so the object that made it is destroyed
        // before the wizard opens the file.
        CXLAutomation maker;
        maker.SetHandle(31);
        if (maker.Attach(nullptr, "Data", 0) != 1)
            return false;
        maker.RangeSetItem(1, 1, "Line 4 - press");
        maker.RangeSetItem(1, 2, "Time");
        maker.RangeSetItem(2, 2, "Flow");
        maker.RangeSetItem(3, 2, "Temp");
        const bool made = maker.Save(templ) == 1;
        // Called before the result of Save is looked at, so it happens on the failing path as
        // well.
        maker.Abort();
        if (!made)
            return false;
    }
    // The program's own host: it draws the steps' pictures.
    CTelviumView host;
    // Starts from the real dialogs and replaces the ones that would wait for a user, since nobody
    // is there to answer them.
    PageDialogs dialogs = PageDialogs::Defaults();
    dialogs.chooseWorkbook = [&templ](QWidget*, const std::string&) { return templ; };
    // The layout prompt closed at once: the picked workbook is the template as it is.
    dialogs.layoutPrompt = [](QWidget*, CPromptDialog&) { return false; };
    host.SetPageDialogs(dialogs);
    // Has to exist before the selection button is clicked, because the prompt's callback looks in
    // it for the sheet window.
    CSheetWindowHost windows;
    CXLRpc scratch;
    scratch.ResetSettings();
    // Takes ownership of the node the caller passed in; hmi is empty from here on.
    scratch.AddHmi(std::move(hmi));
    CLoggingWizardDialog wizard(host, project, scratch);
    wizard.setWindowModality(Qt::ApplicationModal);
    wizard.show();
    // The position counts here, as Screen later paints the wizard at its pos().
    wizard.move(QGuiApplication::primaryScreen()->geometry().center() - wizard.rect().center());
    // Two steps lead from the welcome page over the linkage page to the template page, which holds
    // the radio button clicked next.
    wizard.OnNext();
    wizard.OnNext();
    // The existing-file choice is made first, then its browse button is pressed; that runs
    // chooseWorkbook, which answers with the workbook written above.
    wizard.ExistingFileRadio()->click();
    wizard.ExistingFileBrowseButton()->click();
    bool ok = save(wizard, QStringLiteral("wizard_excel_template_picked"));
    wizard.OnNext();
    // The range page comes right after the template step. Any other page class there gives null,
    // and the function ends, since the steps that follow need this page's selection button.
    auto* settings = dynamic_cast<CXLSettingTabPage*>(wizard.PageAt(CLoggingWizardDialog::kTemplateStep + 1));
    if (!settings)
        return false;
    ok = save(wizard, QStringLiteral("wizard_excel_range")) && ok;
    // Becomes true only inside the prompt's callback. If the click never opens the prompt, or no
    // sheet window is found, it stays false and so does the function's result.
    bool shown = false;
    // Stands in for the prompt that would wait for the user. It captures the local variables by
    // reference, so it may run only while this function is active, as it does during the click
    // below.
    dialogs.selectionPrompt = [&](QWidget*, CPromptSelectionDialog& prompt) {
        prompt.show();
        // The slide-in is driven by hand, eleven ticks in a row, instead of waiting for the timer.
        for (int tick = 0; tick < 11; ++tick)
            prompt.OnSlideTimer();
        if (windows.Windows().empty())
            return false;
        CSheetWindow* window = windows.Windows().back();
        // From 2,3 to 3,3 is two cells, which is why the memory step further down has two rows to
        // fill.
        scratch.SetSelection(2, 3, 3, 3);
        window->Refresh();
        // Called by hand after the selection has been set, so the prompt picks up the new range
        // before the picture is taken.
        prompt.OnSelectionTimer();
        QApplication::processEvents();
        QLabel screen;
        // The order is from bottom to top: the wizard, the sheet window over it, the prompt above
        // both. The label only carries the composed picture, because save takes a widget.
        screen.setPixmap(Screen({&wizard, window, &prompt}));
        screen.resize(screen.pixmap().size());
        shown = save(screen, QStringLiteral("wizard_excel_sheet_window"));
        prompt.hide();
        return true;
    };
    // Handed over a second time because selectionPrompt was filled in after the first call.
    host.SetPageDialogs(dialogs);
    settings->GetSelectionButton()->click();
    // The steps after the range: a word of the HMI typed into each of the range's two cells.
    wizard.OnNext();
    if (auto* address = dynamic_cast<CAddressTabPage*>(wizard.PageAt(CLoggingWizardDialog::kTemplateStep + 2))) {
        CGridCtrl& grid = *address->Grid();
        // Stops at two rows or at the end of the grid, whichever comes first, so a shorter grid is
        // never indexed past its last row.
        for (int row = 0; row < grid.GetRowCount() && row < 2; ++row) {
            grid.SetCurrentCell(row, CAddressTabPage::kXlAddress);
            // Follows the order of a user's actions: cell chosen, text typed, focus leaving the
            // editor. Row 0 gets $100 and row 1 gets $101.
            grid.EditorTextChanged(row == 0 ? "$100" : "$101");
            grid.EditorFocusLost();
        }
    }
    ok = save(wizard, QStringLiteral("wizard_excel_memory")) && ok;
    for (const char* step : {"wizard_excel_circumstance", "wizard_excel_log_setting"}) {
        wizard.OnNext();
        ok = save(wizard, QString::fromLatin1(step)) && ok;
    }
    wizard.hide();
    // ok covers the wizard's own pages and shown covers the composed screen; both must hold.
    return ok && shown;
}

// The logging wizards' steps as a new user meets them: the database wizard from its welcome to
// its condition step over a SQLite data source, the workbook wizard's welcome and template steps.
bool WizardShots(const std::function<bool(QWidget&, const QString&)>& save)
{
    testsupport::OdbcTestEnv odbc;
    const std::string dsn = odbc.AddSqliteDsn("wizard_shots");
    testsupport::OdbcTestEnv::Run(dsn, "CREATE TABLE Counts (Counter INTEGER, Level REAL)");
    // The program's own host: it draws the steps' pictures.
    CTelviumView host;
    CProject project;
    bool ok = true;
    // Makes a new node on each call, because a linkage takes ownership of the node it is given.
    auto press = [] {
        auto hmi = std::make_unique<CHmi>();
        hmi->SetName("Press");
        hmi->SetIPAddress("192.168.1.20");
        return hmi;
    };
    {
        CDBRpc scratch;
        scratch.AddHmi(press());
        CLoggingWizardDialog wizard(host, project, scratch);
        ok = save(wizard, QStringLiteral("wizard_odbc_welcome")) && ok;
        wizard.OnNext();
        ok = save(wizard, QStringLiteral("wizard_odbc_linkage")) && ok;
        wizard.OnNext();
        if (auto* setting = dynamic_cast<CODBCSettingTabPage*>(wizard.PageAt(2))) {
            // findText gives -1 when the name is not in the list, and setting that index clears
            // the choice. The order of the calls matters: the table box is searched for "Counts"
            // only after OnLoadTables has run for the chosen data source.
            setting->DataSourceBox()->setCurrentIndex(setting->DataSourceBox()->findText(QString::fromStdString(dsn)));
            setting->OnDataSourceChanged(QString::fromStdString(dsn));
            setting->OnLoadTables();
            setting->TableBox()->setCurrentIndex(setting->TableBox()->findText(QStringLiteral("Counts")));
            setting->OnAddTable();
        }
        ok = save(wizard, QStringLiteral("wizard_odbc_data_source")) && ok;
        wizard.OnNext();
        // The addresses as the address-entry dialog would leave them.
        for (const char* descriptor : {"Press:W[UNSIGNED%5.0|$100]", "Press:W[SIGNED%4.1|$101]"}) {
            auto cell = std::make_unique<MEMCELL>();
            cell->HmiName = "Press";
            cell->Descriptor = descriptor;
            cell->TableName = "Counts";
            // "Press:W[" is eight characters long, so position 8 holds the first letter of the
            // data type. 'U' of UNSIGNED gives index 0; 'S' of SIGNED gives 1. A change to the
            // prefix would move that position.
            cell->TargetIndex = descriptor[8] == 'U' ? 0 : 1;
            scratch.AddLogMem(std::move(cell));
        }
        // OnNext has already brought the wizard to this page, so it is loaded again to pick up the
        // cells just added to the linkage directly.
        if (HubPage* memory = wizard.PageAt(3))
            memory->Load(true);
        ok = save(wizard, QStringLiteral("wizard_odbc_memory")) && ok;
        wizard.OnNext();
        ok = save(wizard, QStringLiteral("wizard_odbc_circumstance")) && ok;
    }
    {
        // The second wizard gets a fresh linkage, so nothing entered in the database wizard shows
        // up here.
        CXLRpc scratch;
        scratch.ResetSettings();
        scratch.AddHmi(press());
        CLoggingWizardDialog wizard(host, project, scratch);
        ok = save(wizard, QStringLiteral("wizard_excel_welcome")) && ok;
        wizard.OnNext();
        ok = save(wizard, QStringLiteral("wizard_excel_linkage")) && ok;
        wizard.OnNext();
        ok = save(wizard, QStringLiteral("wizard_excel_template")) && ok;
    }
    ok = WorkbookTemplateShots(save, project, press()) && ok;
    return ok;
}

// The database pages over a SQLite data source: the settings of a logging linkage with a
// time-stamp row on a TIMESTAMP column, and the three pages of an exchange linkage.
bool DatabasePageShots(const std::function<bool(QWidget&, const QString&)>& save)
{
    testsupport::OdbcTestEnv odbc;
    const std::string dsn = odbc.AddSqliteDsn("shots");
    testsupport::OdbcTestEnv::Run(dsn, "CREATE TABLE Production (Stamp TIMESTAMP, Counter INTEGER, Note VARCHAR(20))");
    testsupport::OdbcTestEnv::Run(dsn, "CREATE TABLE Orders (Code VARCHAR(20), Qty VARCHAR(20), Name VARCHAR(40))");
    PageHost host;
    bool ok = true;

    CDBRpc logging;
    logging.SetDsn(dsn);
    logging.SetUid("operator");
    logging.SetPwd("secret");
    logging.SetDbType(3);
    {
        CODBCSettingTabPage page(host);
        page.SetLinkage(&logging);
        page.Load(true);
        page.TableBox()->setCurrentIndex(page.TableBox()->findText(QStringLiteral("Production")));
        page.OnAddTable();
        page.OnAddTimeStamp();
        // The cell is made current first because ComboSelectionChanged is told the text but not
        // the cell. ToggleCheckCell names its cell and needs no such step.
        page.Grid()->SetCurrentCell(1, CODBCSettingTabPage::kColField);
        page.Grid()->ComboSelectionChanged(true, "Note");
        page.Grid()->ToggleCheckCell(0, CODBCSettingTabPage::kColStamp);
        page.resize(640, 460);
        ok = save(page, QStringLiteral("database_setting_page")) && ok;
    }

    CDBExRpc exchange;
    exchange.SetDsn(dsn);
    for (const char* name : {"Press", "Mixer"}) {
        auto hmi = std::make_unique<CHmi>();
        hmi->SetName(name);
        exchange.AddHmi(std::move(hmi));
    }
    {
        CODBCSettingTabPage page(host);
        page.SetLinkage(&exchange);
        page.Load(true);
        // The table list has to be loaded before "Orders" can be found in the box.
        page.OnLoadTables();
        page.TableBox()->setCurrentIndex(page.TableBox()->findText(QStringLiteral("Orders")));
        page.OnAddTable();
        page.resize(640, 460);
        ok = save(page, QStringLiteral("exchange_setting_page")) && ok;
        // Writes the page's state to the exchange linkage before the page is destroyed, as the
        // address and condition pages below work on the same linkage. The logging page above is
        // not stored because its linkage is not used again.
        page.Store();
    }
    {
        CDBExAddressTabPage page(host);
        page.SetLinkage(&exchange);
        // One row for each case the page has to show: two keys, which belong to no table, then two
        // results and a column of Orders.
        const struct {
            const char* table;
            const char* item;
            const char* address;
            const char* count;
            int type;
        } rows[] = {{"", "Query Target", "$100", "16", kAddrKey},  {"", "Table Name", "None", "1", kAddrKey},
                    {"Orders", "Query Result", "$200", "1", kAddrResult}, {"Orders", "Update Result", "$201", "1", kAddrResult},
                    {"Orders", "Qty", "$300", "4", kAddrColumn}};
        // The "Table Name" row has the address "None" and so gets an empty controller; the four
        // others get the internal memory.
        for (const auto& row : rows)
            exchange.AddAddrData({row.table, row.item, row.address, row.count,
                                  std::string(row.address) == "None" ? "" : "Internal Memory", row.type, 0});
        // Loaded only now, when all the rows are in the linkage.
        page.Load(true);
        page.ExpandBox()->click();
        page.resize(720, 520);
        ok = save(page, QStringLiteral("exchange_address_page")) && ok;
    }
    {
        CDBExConditionTabPage page(host);
        page.SetLinkage(&exchange);
        page.Load(true);
        // The first condition has index 0 and is given a trigger address. The second, added below,
        // has index 1 and becomes a "Const" one with a period of 2000.
        page.OnAddCondition();
        page.Model().SetTriggerAddress(0, "$M10.0", 0, false);
        page.OnAddCondition();
        page.Model().SetKind(1, "Const");
        page.Model().SetPeriod(1, 2000);
        // The edits above went straight to the model, so the handler for the first station is
        // called before the shot to bring the page in line with them.
        page.OnStationTabChange(0);
        page.resize(640, 360);
        ok = save(page, QStringLiteral("exchange_condition_page")) && ok;
    }
    return ok;
}

// Builds a cell for the HMI named "Press", so a linkage that receives one needs a node of that
// name. Database cells name a table and an index and leave column and row at 0. Workbook cells
// pass an empty table and a position: the arguments "", 1, 2, 3 mean column 2, row 3.
std::unique_ptr<MEMCELL> Item(const std::string& descriptor, const std::string& table, int index, int column = 0,
                              int row = 0)
{
    auto cell = std::make_unique<MEMCELL>();
    cell->HmiName = "Press";
    cell->Descriptor = descriptor;
    cell->TableName = table;
    cell->TargetIndex = index;
    cell->Number1 = column;
    cell->Number2 = row;
    return cell;
}

// The address-entry dialog, the address tab of a database and of a workbook linkage and the
// condition tab, with rows as a user leaves them.
bool AddressShots(const std::function<bool(QWidget&, const QString&)>& save)
{
    bool ok = true;
    CHmi press;
    press.SetName("Press");
    {
        CInputEditDialog dialog;
        dialog.SetHmi(&press);
        dialog.SetInitialAddress(0xFD000025, "$100", 1);
        // Comes after the HMI and the address are set, since the dialog is prepared from both.
        dialog.Prepare();
        ok = save(dialog, QStringLiteral("address_entry_dialog")) && ok;
    }
    PageHost host;
    CDBRpc line;
    line.SetLinkageName("Line");
    auto hmi = std::make_unique<CHmi>();
    hmi->SetName("Press");
    line.AddHmi(std::move(hmi));
    for (const char* name : {"Events", "Shift"}) {
        auto table = std::make_unique<CTableset>();
        table->SetTableName(name);
        for (const char* column : {"Stamp", "Counter", "Level", "Alarm"})
            table->AddColumn(column, 4);
        // The first letter tells the two tables apart: Events gets 0x30 with a scan time of 2000,
        // Shift gets 0x10 with 90000. A new table name starting with E would take the settings of
        // Events.
        table->SetTrgMethod(name[0] == 'E' ? 0x30 : 0x10);
        table->SetScanTime(name[0] == 'E' ? 2000 : 90000);
        line.AddTableset(std::move(table));
    }
    line.AddLogMem(Item("Press:W[UNSIGNED%5.0|$100]", "Events", 1));
    line.AddLogMem(Item("Press:W[SIGNED%4.1|$101]", "Events", 2));
    line.AddLogMem(Item("Press:B[UNSIGNED%0.0|$M10.0]", "Events", 3));
    line.AddLogMem(Item("Press:W2[FLOATING%5.2|$200]", "Shift", 1));
    // Both conditions belong to Events. Shift has none, so the condition tab also has a table
    // without any.
    line.AddLogCond(Item("Press:B[Rising edge|$M10.0]=1", "Events", 0));
    line.AddLogCond(Item("Press:B[Falling edge|$M10.1]", "Events", 0));
    {
        CAddressTabPage page(host);
        page.SetLinkage(&line);
        page.Load(true);
        page.resize(900, 300);
        ok = save(page, QStringLiteral("address_page_database")) && ok;
    }
    {
        CConditionTabPage page(host);
        page.SetLinkage(&line);
        page.Load(true);
        page.resize(700, 300);
        ok = save(page, QStringLiteral("condition_page_database")) && ok;
    }
    CXLRpc book;
    book.SetLinkageName("Book");
    auto node = std::make_unique<CHmi>();
    node->SetName("Press");
    book.AddHmi(std::move(node));
    auto sheet = std::make_unique<CSheetRange>();
    sheet->LogMethod = 2;
    // The area covers columns 2 to 5 and rows 3 to 20.
    sheet->LogAreaLeft = 2, sheet->LogAreaTop = 3, sheet->LogAreaRight = 5, sheet->LogAreaBottom = 20;
    book.AddSheet(std::move(sheet));
    // The two words go to columns 2 and 4 of row 3, the top row of the area. Columns 3 and 5 stay
    // without an address.
    book.AddLogMem(Item("Press:W[UNSIGNED%5.0|$100]", "", 1, 2, 3));
    book.AddLogMem(Item("Press:W[SIGNED%3.1|$101]", "", 1, 4, 3));
    {
        CAddressTabPage page(host);
        page.SetLinkage(&book);
        page.Load(true);
        page.resize(900, 300);
        ok = save(page, QStringLiteral("address_page_workbook")) && ok;
    }
    return ok;
}

// Rows of an HMI with its serial model on COM1 and COM2 and one row on COM3, which the HMI no
// longer has: the logging and exchange address tabs name each row's port, and the address dialog
// opened on the COM3 row says its controller is gone.
bool TwinControllerShots(const std::function<bool(QWidget&, const QString&)>& save)
{
    // The program folder's controller list, loaded here where nothing before loaded it.
    const std::filesystem::path controllers = platform::ProgramFolder() / "Controller";
    // Read before anything is loaded, since it decides both whether to load the list here and
    // whether to free it at the end.
    const bool loaded = GetControllerList() != nullptr;
    // The driver file is required even when the list is already in memory. The load is tried only
    // when the list is not there yet, and 1 means success. A return from here comes before the
    // guard below exists, so nothing is freed on this path.
    if (!std::filesystem::exists(controllers / "drv_modbus_ascii.so") ||
        (!loaded && LoadControllerList(controllers / std::string(kControllerListFile)) != 1)) {
        std::fprintf(stderr, "the serial driver or the controller list is missing from %s\n", controllers.c_str());
        return false;
    }
    // Frees the controller list on each way out that follows, but only if this function loaded it;
    // keep is true when the list was there before. The guard is declared ahead of the linkages and
    // pages, so they are destroyed first and the list outlives them.
    struct Unload {
        bool keep;
        ~Unload()
        {
            if (!keep)
                FreeControllerList();
        }
    } unload{loaded};
    bool ok = true;
    PageHost host;
    CDBRpc line;
    line.SetLinkageName("Line");
    // Owned by the linkage; the plain pointer is kept for the address dialog below.
    CHmi* press = pagetest::AddTwinNode(line, "Press");
    auto table = std::make_unique<CTableset>();
    table->SetTableName("Events");
    for (const char* column : {"Counter", "Level", "Speed", "Alarm"})
        table->AddColumn(column, 4);
    line.AddTableset(std::move(table));
    // The figure before # is the port, so this row sits on COM3. The rows below include D100
    // twice, as 1#1@D100 and 2#1@D100, which differ in nothing but the port.
    const char* gone = "Press:W[UNSIGNED%5.0|3#1@D700]";
    line.AddLogMem(Item("Press:W[UNSIGNED%5.0|1#1@D100]", "Events", 1));
    line.AddLogMem(Item("Press:W[SIGNED%4.1|2#1@D100]", "Events", 2));
    line.AddLogMem(Item("Press:W[UNSIGNED%5.0|2#1@D120]", "Events", 3));
    line.AddLogMem(Item(gone, "Events", 4));
    {
        CAddressTabPage page(host);
        page.SetLinkage(&line);
        page.Load(true);
        page.resize(900, 300);
        ok = save(page, QStringLiteral("address_page_database_twin_controllers")) && ok;
    }
    {
        CInputEditDialog dialog;
        dialog.SetHmi(press);
        // The address of the COM3 row, without the HMI name and the format around it, as the
        // dialog takes the mode as a separate argument.
        dialog.SetInitialAddress(AddressEntryModel::kWordReadMode, "3#1@D700", 1);
        dialog.Prepare();
        ok = save(dialog, QStringLiteral("address_entry_dialog_gone_controller")) && ok;
    }

    CDBExRpc exchange;
    pagetest::AddTwinNode(exchange, "Press");
    ADDRDATA key = pagetest::AddOrders(exchange, false);
    // The low part is the port: 1 here and 2 for the "Table Name" row, the same figure that stands
    // before # in the log cell added with each of them.
    key.Link = 1 | 0x10000;
    exchange.AddAddrData(key);
    exchange.AddLogMem(pagetest::Cell("Press", "", "Press:W4[CHAR|1#1@D100]", 0, kAddrKey));
    // Copied after Link was set, so the fields not assigned again here keep the key's values.
    ADDRDATA name = key;
    name.ItemName = "Table Name";
    name.Address = "1@D120";
    name.Link = 2 | 0x10000;
    exchange.AddAddrData(name);
    exchange.AddLogMem(pagetest::Cell("Press", "", "Press:W4[CHAR|2#1@D120]", 1, kAddrKey));
    ADDRDATA qty = key;
    qty.TableName = "Orders";
    qty.ItemName = "Qty";
    qty.Address = "1@D300";
    qty.Type = kAddrColumn;
    exchange.AddAddrData(qty);
    // This cell names port 3, the one the HMI lacks. Its index starts again at 0 because it is the
    // first of the column type; the two key cells have 0 and 1.
    exchange.AddLogMem(pagetest::Cell("Press", "Orders", "Press:W4[CHAR|3#1@D300]", 0, kAddrColumn));
    {
        CDBExAddressTabPage page(host);
        page.SetLinkage(&exchange);
        page.Load(true);
        page.ExpandBox()->click();
        page.resize(720, 520);
        ok = save(page, QStringLiteral("exchange_address_page_twin_controllers")) && ok;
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
    // The two sheets differ so that the picture tells which one is shown: the first ends at column
    // 5 without a time stamp, the second at column 6 with one.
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
        // Only Oven has a default value, so the list shows a filled and an empty one.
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
    // Index 1 is the second sheet's tab. If the page were of another class the step would be
    // skipped and the shot still taken.
    if (auto* settings = dynamic_cast<CXLSettingTabPage*>(hub.GetPage(1)))
        settings->Tabs()->setCurrentIndex(1);
    bool ok = save(hub, QStringLiteral("settings_hub_excel_setting_tab"));
    // The Output tab is shot in a lower window than the Setting tab.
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
        // Two different loopback addresses keep the two simulated HMIs apart in the search
        // results.
        id.address = i == 0 ? "127.0.0.2" : "127.0.0.3";
        id.name = names[i];
        id.model = "QZ-10";
        id.port = i == 0 ? 12348 : 0;
        if (!responder.AddHmi(id))
            return false;
    }
    // Port 0 leaves the choice of a free port to the system; the dialog is pointed at it through
    // responder.Port() below.
    if (!responder.Start(0))
        return false;
    CIPSetupDialog dialog;
    dialog.SetDiscoveryOptions(testsupport::LoopbackDiscovery(responder.Port()));
    dialog.SetSearchTime(500);
    dialog.SetSelectedIp("192.168.1.20");
    dialog.show();
    QEventLoop loop;
    // Connected before the click, since the search may end at any time after it. Quitting a loop
    // that is not running has no effect, so a search already over when the click returns must be
    // caught by the IsSearching check; otherwise exec would wait for the timer.
    QObject::connect(&dialog, &CIPSetupDialog::searchFinished, &loop, &QEventLoop::quit);
    // Ends the wait after ten seconds if the search never reports its end.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    dialog.SearchCheck()->click();
    if (dialog.IsSearching())
        loop.exec();
    dialog.SearchList()->selectRow(1);
    // The picture is saved first, so it exists for inspection even when the count is not two and
    // the function reports failure.
    return save(dialog, QStringLiteral("hmi_search_dialog")) && dialog.GetNeighborCount() == 2;
}

} // namespace

// Returns true only when the shots and the checks between them all succeeded. The order of the
// blocks matters: the empty main window is shot before the recent files are written to the
// settings store, and the project is opened and run after that.
bool ProgramShots(const std::function<bool(QWidget&, const QString&)>& save)
{
    // Has to come before OnFileRun further down, which starts the active linkages.
    RegisterShotKinds();
    // The simulators are declared before the application object and so outlive it and the nodes
    // that connect to them.
    hmisim::HmiSimulator press;
    hmisim::HmiSimulator oven;
    for (hmisim::HmiSimulator* sim : {&press, &oven}) {
        sim->SetPassword(kPassword);
        if (!sim->Start())
            return false;
    }
    CTelviumApp app;
    CTestLinkage* line = runtest::AddAppLinkage(app, "PressLine", kLinkageDatabase, 1);
    // Both active linkages talk to the Press simulator on its real port, while Oven belongs to
    // this linkage only.
    line->Add("Press", "127.0.0.1", press.Port())->SetPassword(kPassword);
    line->Add("Oven", "127.0.0.1", oven.Port())->SetPassword(kPassword);
    CTestLinkage* book = runtest::AddAppLinkage(app, "ShiftReport", kLinkageExcel, 1);
    book->Add("Press", "127.0.0.1", press.Port())->SetPassword(kPassword);
    runtest::AddAppLinkage(app, "Spare", kLinkageRecipe, 0)->Add("Packer", "127.0.0.1", press.Port());
    app.SetProjectPath("/home/operator/plant.tdx");
    // A free port is taken so that the run does not collide with another program on the machine.
    app.SetLocalHostPortNum(testsupport::FreeTcpPort());

    bool ok = true;
    {
        // As Run opens it: the rows wait for the user's passwords.
        CAuthorDialog dialog(app);
        ok = save(dialog, QStringLiteral("password_dialog")) && ok;
    }
    {
        CScanTimeDialog dialog(&app);
        // Read as milliseconds this is 1 h, 2 min, 3 s and 4 ms, so each part of the time shows a
        // different digit.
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
        // A separate application object keeps the new-project dialog away from the project that is
        // opened later.
        CTelviumApp empty;
        CNewProjectDialog dialog(empty);
        dialog.NameEdit()->setText(QStringLiteral("plant"));
        dialog.LocationEdit()->setText(QStringLiteral("/home/operator/plant"));
        ok = save(dialog, QStringLiteral("new_project_dialog")) && ok;
    }
    {
        CSyncTreeComboBox combo(app);
        // The names are those of a linkage and a node added to app above; they are set before the
        // tree is filled.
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
        // The keys count from 1, so File1 holds recent[0]. The array has four entries, so
        // kRecentFileCount must not be larger than that.
        for (int i = 0; i < CMainFrame::kRecentFileCount; ++i)
            settings.setValue(QStringLiteral("File%1").arg(i + 1), QString::fromLatin1(recent[i]));
    }
    // Created after the block above has closed, when QSettings has been destroyed and its values
    // written. It is held by a pointer so that it can be destroyed before the simulators stop.
    auto frame = std::make_unique<CMainFrame>(app);
    frame->showMaximized();
    frame->OpenDocument();
    if (QMenu* file = frame->menuBar()->actions().value(0)->menu()) {
        // Brings the enabled and checked states of the commands up to date before the menu is
        // drawn.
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
    // A run that did not start makes the result false, but the window is still shot, which shows
    // the state it was left in.
    ok = frame->Run().IsRunning() && ok;
    ok = save(*frame, QStringLiteral("main_window_running")) && ok;

    QMenu& tray = *frame->TrayMenu();
    // Qt emits this signal when a menu pops up. It is emitted by hand here so that whatever is
    // connected to it runs before the shot.
    emit tray.aboutToShow();
    ok = save(tray, QStringLiteral("tray_menu_running")) && ok;
    tray.hide();

    CMessageDialog& messages = *frame->MessageWindow();
    // Entered directly instead of coming from the run, so the window shows plant addresses and not
    // the loopback ones in use.
    messages.UpdateHmiList(0, 0, "Press", "192.168.1.20", 12348);
    messages.UpdateHmiList(0, 0, "Press", "192.168.1.20", 12348);
    messages.UpdateHmiList(1, 0, "Oven", "192.168.1.21", 12348);
    ok = save(messages, QStringLiteral("runtime_messages")) && ok;

    // The order is fixed: the run stops, the window goes, and only then do the simulators end, so
    // the linkages never lose their peers while running.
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
        // Six kinds in two states make twelve linkages. The suffix keeps the two names of a kind
        // apart, as in "Alarm" and "Alarm (inactive)".
        for (const auto& [kind, name] : names) {
            for (int active : {1, 0})
                runtest::AddAppLinkage(kinds, std::string(name) + (active ? "" : " (inactive)"), kind, active)
                    ->Add(std::string("HMI ") + name, "127.0.0.1", 12348);
        }
        CMainFrame window(kinds);
        window.showMaximized();
        // Only the pane is saved, though the whole window is shown so that the pane has its usual
        // size.
        ok = save(*window.ProjectPane(), QStringLiteral("project_pane_kinds")) && ok;
    }
    // The helpers use nothing from the application or the window above, and each one runs even if
    // those before it failed.
    ok = HubShots(save) && ok;
    ok = RecipeImageShots(save) && ok;
    ok = AlarmShots(save) && ok;
    ok = WizardShots(save) && ok;
    ok = DatabasePageShots(save) && ok;
    ok = WorkbookShots(save) && ok;
    ok = SearchShot(save) && ok;
    ok = AddressShots(save) && ok;
    ok = TwinControllerShots(save) && ok;

    CAboutDlg about;
    ok = save(about, QStringLiteral("about_box")) && ok;
    CProgressDialog busy;
    ok = save(busy, QStringLiteral("busy_window")) && ok;
    return ok;
}
