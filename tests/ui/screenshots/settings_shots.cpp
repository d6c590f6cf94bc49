/*
 * Sets up sample projects and takes pictures of the option dialog's pages, the shortcut dialog and
 * the query browser. The dialogs get an application object filled with made-up linkages; the
 * browser gets a real SQLite table reached through ODBC. Both groups hand their widgets to the
 * caller's save function and carry its result back, so a failed picture does not stop the rest.
 */
#include "tests/ui/screenshots/settings_shots.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <memory>

#include "app/make_shortcut_dialog.h"
#include "app/option_dialog.h"
#include "run/telvium_app.h"
#include "linkages/database/db_rpc.h"
#include "tests/linkage/test_linkage.h"
#include "tests/linkages/database/logging_test_support.h"
#include "tests/support/odbc_test_env.h"
#include "ui/controls/grid_ctrl.h"
#include "ui/kindpages/db_list_tab_page.h"

namespace {

// Builds a test linkage and gives it to the application, which then owns it. The plain pointer is
// taken before the move and is good only while the application keeps the linkage; callers use it
// at once to add an HMI.
CTestLinkage* Add(CTelviumApp& app, const std::string& name, int kind, int active, int keep)
{
    auto linkage = std::make_unique<CTestLinkage>(kind);
    linkage->SetLinkageName(name);
    linkage->SetActiveFlag(active);
    linkage->SetKeepLogin(keep);
    linkage->SetRetryMinute(1);
    linkage->SetRetrySecond(30);
    CTestLinkage* raw = linkage.get();
    app.AddLinkage(std::move(linkage));
    return raw;
}

bool OptionShots(const std::function<bool(QWidget&, const QString&)>& save)
{
    CTelviumApp app;
    app.SetProjectPath("/home/operator/plant.tdx");
    app.SetLanguage("English");
    Add(app, "ShiftReport", kLinkageExcel, 1, 1)->Add("Press")->SetPassword("1234");
    Add(app, "PressLine", kLinkageDatabase, 1, 1)->Add("Oven")->SetPassword("1234");
    Add(app, "Exchange", kLinkageDatabaseEx, 1, 0)->Add("Packer");
    Add(app, "Spare", kLinkageRecipe, 0, 0)->Add("Mixer");
    app.Options().NeedSynchro = 1;
    app.Options().SyncTiming = 3;
    app.SetSyncFromRpc("PressLine");
    app.SetSyncFromHMI("Oven");
    app.Options().CSVSeparator = ';';

    bool ok = true;
    const std::pair<const char*, const char*> pages[] = {
        {"Local Host", "option_dialog_local_host"},  {"Synchronize", "option_dialog_synchronize"},
        {"Disconnect", "option_dialog_disconnect"},  {"Language", "option_dialog_language"},
        {"CSV Separator", "option_dialog_csv"},      {"Decimal Point Separator", "option_dialog_decimal_point"},
    };
    for (const auto& [node, name] : pages) {
        // A new dialog for each page, so nothing carries over from the page before.
        COptionDialog dialog(app);
        dialog.SelectNode(QString::fromLatin1(node));
        ok = save(dialog, QString::fromLatin1(name)) && ok;
    }

    CMakeShortcutDialog shortcut(app);
    shortcut.SetRowPassword(1, "8765");
    ok = save(shortcut, QStringLiteral("make_shortcut_dialog")) && ok;
    return ok;
}

bool BrowserShot(const std::function<bool(QWidget&, const QString&)>& save)
{
    testsupport::OdbcTestEnv env;
    const std::string dsn = env.AddSqliteDsn("shots");
    std::string failed = testsupport::OdbcTestEnv::Run(
        dsn, "CREATE TABLE \"LineLog\" (\"Stamp\" VARCHAR(20), \"Counter\" INTEGER, \"Speed\" VARCHAR(10), \"Label\" VARCHAR(20))");
    // Stops at the first insert that fails, with its message left in failed. Row i holds the
    // counter 1200 + 7 * i, so the last of the 40 rows has 1480.
    for (int i = 1; i <= 40 && failed.empty(); ++i) {
        char row[160];
        std::snprintf(row, sizeof row,
                      "INSERT INTO \"LineLog\" VALUES ('26-12-09 09:%02d:%02d', %d, '%d.%02d', 'Batch %d')", 16 + i / 60,
                      i % 60, 1200 + i * 7, 12 + i % 5, i * 3 % 100, 4100 + i / 8);
        failed = testsupport::OdbcTestEnv::Run(dsn, row);
    }
    if (!failed.empty()) {
        std::fprintf(stderr, "query browser data: %s\n", failed.c_str());
        return false;
    }
    CDBRpc linkage;
    linkage.SetDsn(dsn);
    linkage.SetDbType(kDbTypeBrackets);
    dbtest::AddTable(linkage, "LineLog", kTrgPeriodic);
    dbtest::AddItem(linkage, "Press", "LineLog", 1, "Press:W[UNSIGNED%5.0|$100]");
    CDBListTabPage page;
    // The page gets only a pointer, so the linkage is declared first and outlives it.
    page.SetLinkage(&linkage);
    page.LoadFromLinkage();
    page.resize(640, 400);
    page.show();
    bool ok = page.OnQuery() == 1;
    page.Grid()->MoveFirst();
    ok = save(page, QStringLiteral("query_browser")) && ok;
    // The counter passes 1400 from row 29 on (1200 + 203 = 1403), which leaves 12 of the 40 rows.
    page.QueryCombo()->setEditText(QStringLiteral("select \"Counter\", \"Label\" from \"LineLog\" where \"Counter\" > 1400"));
    ok = page.OnEnter() && ok;
    ok = save(page, QStringLiteral("query_browser_select")) && ok;
    return ok;
}

} // namespace

// Both results are stored before they are combined, so the browser is pictured even when an option
// picture failed.
bool SettingsDialogShots(const std::function<bool(QWidget&, const QString&)>& save)
{
    const bool options = OptionShots(save);
    const bool browser = BrowserShot(save);
    return options && browser;
}
