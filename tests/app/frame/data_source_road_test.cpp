// A database-logging project's data source in the program: on its settings page a name that
// would carry settings of its own into the connection string is refused and the user name typed
// is kept, the browser reads the table behind the busy window, the project is saved, opened
// again and run against a simulated HMI into the data source. A project file that names a
// hostile data source, on each installed driver, is not opened, and nothing it names is loaded
// or touched; a user name or password that holds such settings loads and touches nothing either,
// and a real log-in holding those characters is typed, saved and run.
#include <poll.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/main_frame.h"
#include "app/project_tree.h"
#include "app/register_kinds.h"
#include "linkages/database/ado_database.h"
#include "platform/clock.h"
#include "tests/app/frame/database_frame_fixture.h"
#include "tests/linkages/database/logging_test_support.h"
#include "tests/support/silent_proxy.h"
#include "ui/kindpages/db_list_tab_page.h"
#include "ui/pages/main_tab_page.h"
#include "ui/pages/odbc_setting_tab_page.h"

namespace {

namespace fs = std::filesystem;
constexpr int kSettingTab = 1;
constexpr int kOutputTab = 4;

class DataSourceRoad : public frametest::DatabaseRoad {
protected:
    void SetUp() override
    {
        RegisterLinkageKinds();
        AddDsn("road");
        Sql("CREATE TABLE \"Periodic\" (\"Stamp\" VARCHAR(40), \"Counter1\" INTEGER)");
        path = (dir / "road.tdx").string();
    }
    // "Line" on the data source `name`: HMI1 on the simulator, its counter into Periodic every
    // second.
    void WriteProject(const std::string& name, uint16_t port, const std::string& uid = {}, const std::string& pwd = {},
                      int dbType = kDbTypeBrackets)
    {
        std::unique_ptr<CDBRpc> line = DbLinkage("Line");
        line->SetDsn(name);
        line->SetUid(uid);
        line->SetPwd(pwd);
        line->SetDbType(dbType);
        line->AddHmi(testsupport::LoopbackHmi("HMI1", port, frametest::kPassword));
        dbtest::AddTable(*line, "Periodic", kTrgPeriodic)->SetScanTime(1000);
        dbtest::AddItem(*line, "HMI1", "Periodic", 1, "HMI1:W[UNSIGNED%5.0|$100]");
        ASSERT_EQ(frametest::SaveProjectFile(path, std::move(line)), 1);
        app.CloseProjectLinkages();
    }
    CDBRpc& Line() { return *dynamic_cast<CDBRpc*>(app.GetLinkage(0)); }
    // The test's SQLite data source and one on each database server that is there.
    std::vector<std::string> InstalledDataSources()
    {
        std::vector<std::string> names = {dsn};
        std::string why;
        if (std::string pg = odbc.AddPostgresDsn(why, "road"); !pg.empty())
            names.push_back(pg);
        if (std::string my = odbc.AddMariaDbDsn(why, "road"); !my.empty())
            names.push_back(my);
        return names;
    }
    CODBCSettingTabPage& SettingPage() { return *dynamic_cast<CODBCSettingTabPage*>(Hub().GetPage(kSettingTab)); }

    std::string path;
};

TEST_F(DataSourceRoad, EditedOnItsPagesSavedReopenedAndRun)
{
    hmisim::HmiSimulator& sim = StartSim();
    ASSERT_NO_FATAL_FAILURE(WriteProject(dsn, sim.Port()));
    ShowFrame();
    ASSERT_TRUE(frame->OpenProjectFile(path)) << LastText();
    frame->GetProjectTree()->SelectLinkage("Line");
    ASSERT_TRUE(testsupport::SchemaAnswered(frame->View().Hub()));
    ASSERT_TRUE(ClickTab(kSettingTab));

    // A name with settings of its own is refused, typed or picked; the page keeps its own.
    const fs::path other = dir / "other.db";
    const QString hostile = QString::fromStdString(dsn + ";Database=" + other.string());
    SettingPage().DataSourceBox()->setEditText(hostile);
    SettingPage().OnDataSourceChanged(hostile);
    ASSERT_EQ(ui.MessageCount(), 1u);
    EXPECT_NE(LastText().find("linkage \"Line\""), std::string::npos) << LastText();
    EXPECT_EQ(SettingPage().DataSourceBox()->currentText().toStdString(), dsn);
    SettingPage().DataSourceBox()->setEditText(hostile);
    EXPECT_FALSE(ClickTab(kOutputTab));
    EXPECT_EQ(ui.MessageCount(), 2u);
    SettingPage().DataSourceBox()->setEditText(QString::fromStdString(dsn));
    // The user name typed is kept.
    QLineEdit* user = SettingPage().UserEdit();
    QTest::keyClicks(user, QStringLiteral("operator"));

    // The browser reads the table through the frame's wait.
    ASSERT_TRUE(ClickTab(kOutputTab)) << LastText();
    auto* browser = dynamic_cast<CDBListTabPage*>(Hub().GetPage(kOutputTab));
    ASSERT_NE(browser, nullptr);
    Sql("INSERT INTO \"Periodic\" VALUES ('before', 7)");
    EXPECT_EQ(browser->OnQuery(), 1) << LastText();
    EXPECT_EQ(browser->Grid()->Query().CellText(0, 1), "7");

    ASSERT_TRUE(frame->OnFileSave());
    frame->OnFileClose();
    ASSERT_FALSE(frame->IsDocumentOpen());
    EXPECT_FALSE(fs::exists(other));

    ASSERT_TRUE(frame->OpenProjectFile(path)) << LastText();
    ASSERT_EQ(app.GetLinkageCount(), 1);
    EXPECT_EQ(Line().GetDsn(), dsn);
    EXPECT_EQ(Line().GetUid(), "operator");

    testsupport::SetWord(sim, Line(), Line().GetLogMem(0)->Descriptor, 4242);
    platform::FakeClock clock;
    platform::ScopedClock scopedClock(clock);
    ASSERT_TRUE(StartRun());
    std::vector<std::vector<std::string>> rows;
    for (int tick = 0; tick < 40; ++tick) {
        ASSERT_TRUE(Tick(clock, kLinkageDatabase, Line(), 100));
        rows = Query("SELECT \"Counter1\" FROM \"Periodic\" WHERE \"Stamp\" <> 'before'");
        if (!rows.empty())
            break;
    }
    ASSERT_FALSE(rows.empty()) << LastText();
    EXPECT_EQ(rows[0][0], "4242");
    frame->OnStop();
    EXPECT_FALSE(frame->Run().IsRunning());
    frametest::Pump();
}

// With each installed driver: the names that would load a library, open another database file,
// or log in at another port.
TEST_F(DataSourceRoad, AProjectNamingAHostileDataSourceIsNotOpened)
{
    const fs::path marker = dir / "loaded.mark";
    testsupport::ScopedEnv mark("TELVIUM_LOAD_MARKER", marker.string());
    uint16_t port = 0;
    const int listener = testsupport::ListenOnLoopback(8, port);
    ASSERT_GE(listener, 0);
    const std::vector<std::string> names = InstalledDataSources();
    ShowFrame();
    for (const std::string& name : names) {
        const fs::path other = dir / (name + ".other");
        for (const std::string& hostile : {name + ";LoadExt=" TELVIUM_LOAD_MARKER_LIBRARY, name + ";Database=" + other.string(),
                                           name + ";PORT=" + std::to_string(port),
                                           name + ";SERVER=127.0.0.1;PORT=" + std::to_string(port)}) {
            SCOPED_TRACE(hostile);
            ASSERT_NO_FATAL_FAILURE(WriteProject(hostile, testsupport::FreeTcpPort()));
            ui.Clear();
            EXPECT_FALSE(frame->OpenProjectFile(path));
            EXPECT_FALSE(frame->IsDocumentOpen());
            ASSERT_EQ(ui.MessageCount(), 1u);
            EXPECT_NE(LastText().find("linkage \"Line\""), std::string::npos) << LastText();
            frametest::Pump();
            EXPECT_FALSE(fs::exists(marker));
            EXPECT_FALSE(fs::exists(other));
            pollfd waiting{listener, POLLIN, 0};
            EXPECT_EQ(poll(&waiting, 1, 0), 0) << "the port was reached";
        }
        // The name itself opens.
        ASSERT_NO_FATAL_FAILURE(WriteProject(name, testsupport::FreeTcpPort()));
        ui.Clear();
        EXPECT_TRUE(frame->OpenProjectFile(path)) << LastText();
        frame->OnFileClose();
    }
    close(listener);
}

// A project whose user name or password holds what a connection string reads as settings, with
// each installed driver: its open (the schema read connects), the browser and Run load nothing,
// make no file and reach no other port.
TEST_F(DataSourceRoad, AProjectWhoseLogInHoldsSettingsLoadsNothing)
{
    const fs::path marker = dir / "loaded.mark";
    testsupport::ScopedEnv mark("TELVIUM_LOAD_MARKER", marker.string());
    uint16_t port = 0;
    const int listener = testsupport::ListenOnLoopback(8, port);
    ASSERT_GE(listener, 0);
    const std::vector<std::string> names = InstalledDataSources();
    hmisim::HmiSimulator& sim = StartSim();
    ShowFrame();
    const fs::path other = dir / "other.db";
    for (const std::string& name : names) {
        for (const std::string& hostile : {std::string("x;LoadExt=" TELVIUM_LOAD_MARKER_LIBRARY ";y"), "x;Database=" + other.string() + ";y",
                                           "x;SERVER=127.0.0.1;PORT=" + std::to_string(port) + ";y"}) {
            for (const bool asPassword : {false, true}) {
                SCOPED_TRACE(name + (asPassword ? " password " : " user ") + hostile);
                ASSERT_NO_FATAL_FAILURE(WriteProject(name, sim.Port(), asPassword ? "user" : hostile,
                                                     asPassword ? hostile : ""));
                ui.Clear();
                ASSERT_TRUE(frame->OpenProjectFile(path)) << LastText();
                frame->GetProjectTree()->SelectLinkage("Line");
                ASSERT_TRUE(testsupport::SchemaAnswered(frame->View().Hub()));
                if (ClickTab(kOutputTab)) {
                    auto* browser = dynamic_cast<CDBListTabPage*>(Hub().GetPage(kOutputTab));
                    ASSERT_NE(browser, nullptr);
                    browser->OnQuery();
                }
                if (StartRun()) {
                    frame->OnStop();
                    frametest::Pump();
                }
                frame->OnFileClose();
                frametest::Pump();
                EXPECT_FALSE(fs::exists(marker));
                EXPECT_FALSE(fs::exists(other));
                pollfd waiting{listener, POLLIN, 0};
                EXPECT_EQ(poll(&waiting, 1, 0), 0) << "the port was reached";
            }
        }
    }
    close(listener);
}

// A real log-in whose user name and password hold ';', '=' and braces, typed on the Setting
// page: saved, opened again and run against a simulated HMI into MariaDB.
TEST_F(DataSourceRoad, ALogInWithConnectionStringCharactersTypedSavedAndRun)
{
    std::string why;
    dsn = odbc.AddMariaDbDsn(why, "login");
    if (dsn.empty())
        GTEST_SKIP() << "MariaDB tests skipped: " << why;
    const std::string user = "op;x=" + std::to_string(getpid());
    const std::string password = "p;w=d}{ LoadExt=x;";
    testsupport::OdbcTestEnv::Run(dsn, "DROP USER IF EXISTS '" + user + "'@'localhost'");
    Sql("CREATE USER '" + user + "'@'localhost' IDENTIFIED BY '" + password + "'");
    Sql("GRANT ALL ON *.* TO '" + user + "'@'localhost'");
    Sql("CREATE TABLE Periodic (Stamp VARCHAR(40), Counter1 INTEGER)");
    hmisim::HmiSimulator& sim = StartSim();
    ASSERT_NO_FATAL_FAILURE(WriteProject(dsn, sim.Port(), {}, {}, kDbTypeBackTicks));
    ShowFrame();
    ASSERT_TRUE(frame->OpenProjectFile(path)) << LastText();
    frame->GetProjectTree()->SelectLinkage("Line");
    ASSERT_TRUE(testsupport::SchemaAnswered(frame->View().Hub()));
    ASSERT_TRUE(ClickTab(kSettingTab));
    QTest::keyClicks(SettingPage().UserEdit(), QString::fromStdString(user));
    QTest::keyClicks(SettingPage().PasswordEdit(), QString::fromStdString(password));
    ASSERT_TRUE(ClickTab(kOutputTab)) << LastText();
    ASSERT_TRUE(frame->OnFileSave()) << LastText();
    frame->OnFileClose();

    ASSERT_TRUE(frame->OpenProjectFile(path)) << LastText();
    EXPECT_EQ(Line().GetUid(), user);
    EXPECT_EQ(Line().GetPwd(), password);
    testsupport::SetWord(sim, Line(), Line().GetLogMem(0)->Descriptor, 4343);
    platform::FakeClock clock;
    platform::ScopedClock scopedClock(clock);
    ASSERT_TRUE(StartRun());
    std::vector<std::vector<std::string>> rows;
    for (int tick = 0; tick < 40 && rows.empty(); ++tick) {
        ASSERT_TRUE(Tick(clock, kLinkageDatabase, Line(), 100));
        rows = Query("SELECT Counter1 FROM Periodic");
    }
    ASSERT_FALSE(rows.empty()) << LastText();
    EXPECT_EQ(rows[0][0], "4343");
    frame->OnStop();
    frametest::Pump();
    // The rows came through the typed log-in: a wrong password is refused (off the window's
    // thread, as every connect).
    bool refused = false;
    std::thread([&] {
        CADODatabase db;
        try {
            db.OpenDataSource(dsn, user, "p;w=d");
        } catch (const CADOException&) {
            refused = true;
        }
    }).join();
    EXPECT_TRUE(refused);
    testsupport::OdbcTestEnv::Run(dsn, "DROP USER IF EXISTS '" + user + "'@'localhost'");
}

// A log-in longer than a short field (an access token, say) is kept whole: loaded from a project
// or pasted into the Setting page, it goes through the page's Load and Store, is saved, opened
// again and logs in on MariaDB.
TEST_F(DataSourceRoad, ALongLogInLoadedOrPastedIsKeptWholeAndLogsIn)
{
    std::string why;
    dsn = odbc.AddMariaDbDsn(why, "long");
    if (dsn.empty())
        GTEST_SKIP() << "MariaDB tests skipped: " << why;
    Sql("CREATE TABLE Periodic (Stamp VARCHAR(40), Counter1 INTEGER)");
    hmisim::HmiSimulator& sim = StartSim();
    ShowFrame();
    const auto padded = [](std::string text, char with) {
        text.resize(40, with);
        return text;
    };
    int value = 5000;
    for (const bool pasted : {false, true}) {
        SCOPED_TRACE(pasted ? "pasted" : "loaded");
        const std::string tag = std::to_string(getpid()) + (pasted ? "p" : "l");
        const std::string user = padded("long" + tag + "_", 'u'), password = padded("tok" + tag + "-", 'k');
        testsupport::OdbcTestEnv::Run(dsn, "DROP USER IF EXISTS '" + user + "'@'localhost'");
        Sql("CREATE USER '" + user + "'@'localhost' IDENTIFIED BY '" + password + "'");
        Sql("GRANT ALL ON *.* TO '" + user + "'@'localhost'");
        if (pasted)
            ASSERT_NO_FATAL_FAILURE(WriteProject(dsn, sim.Port(), {}, {}, kDbTypeBackTicks));
        else
            ASSERT_NO_FATAL_FAILURE(WriteProject(dsn, sim.Port(), user, password, kDbTypeBackTicks));
        ASSERT_TRUE(frame->OpenProjectFile(path)) << LastText();
        frame->GetProjectTree()->SelectLinkage("Line");
        ASSERT_TRUE(testsupport::SchemaAnswered(frame->View().Hub()));
        ASSERT_TRUE(ClickTab(kSettingTab));
        if (pasted) {
            for (QLineEdit* edit : {SettingPage().UserEdit(), SettingPage().PasswordEdit()}) {
                QApplication::clipboard()->setText(QString::fromStdString(edit == SettingPage().UserEdit() ? user : password));
                edit->setFocus();
                edit->paste();
            }
        }
        EXPECT_EQ(SettingPage().UserEdit()->text().toStdString(), user);
        EXPECT_EQ(SettingPage().PasswordEdit()->text().toStdString(), password);
        ASSERT_TRUE(ClickTab(kOutputTab)) << LastText();
        EXPECT_EQ(Line().GetUid(), user);
        EXPECT_EQ(Line().GetPwd(), password);
        ASSERT_TRUE(frame->OnFileSave()) << LastText();
        frame->OnFileClose();

        ASSERT_TRUE(frame->OpenProjectFile(path)) << LastText();
        EXPECT_EQ(Line().GetUid(), user);
        EXPECT_EQ(Line().GetPwd(), password);
        testsupport::SetWord(sim, Line(), Line().GetLogMem(0)->Descriptor, static_cast<uint16_t>(++value));
        {
            platform::FakeClock clock;
            platform::ScopedClock scopedClock(clock);
            ASSERT_TRUE(StartRun()) << LastText();
            std::vector<std::vector<std::string>> rows;
            const std::string counted = "SELECT Counter1 FROM Periodic WHERE Counter1 = " + std::to_string(value);
            for (int tick = 0; tick < 40 && rows.empty(); ++tick) {
                ASSERT_TRUE(Tick(clock, kLinkageDatabase, Line(), 100));
                rows = Query(counted);
            }
            EXPECT_FALSE(rows.empty()) << LastText();
            frame->OnStop();
            frametest::Pump();
        }
        frame->OnFileClose();
        frametest::Pump();
        testsupport::OdbcTestEnv::Run(dsn, "DROP USER IF EXISTS '" + user + "'@'localhost'");
    }
}

} // namespace
