// Tool > Options from the program's window to a running project: a new local port and ";" as the
// CSV separator mark the project modified, are saved, come back when the project is opened
// again, and Run has the simulated HMI send its trigger to the new port, which writes a row into
// a real SQLite table.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QRadioButton>
#include <QTimer>

#include "app/main_frame.h"
#include "app/option_dialog.h"
#include "run/telvium_app.h"
#include "hmi/hmi.h"
#include "linkage/linkage_registry.h"
#include "linkages/database/db_rpc.h"
#include "platform/ui_hooks.h"
#include "tests/app/frame/database_frame_fixture.h"
#include "tests/linkages/database/logging_test_support.h"
#include "tests/support/odbc_test_env.h"
#include "tests/support/test_support.h"
#include "tools/hmisim/hmi_simulator.h"

namespace frametest {
namespace {

namespace fs = std::filesystem;

class OptionsRoad : public DatabaseRoad {
protected:
    void SetUp() override
    {
        // The database kind as the program registers it; taken away again if this test added it.
        ownSection = RegisterDatabaseLinkageKind() == 1;
        if (const LinkageRunEntry* before = FindLinkageRun(kLinkageDatabase))
            savedRun = *before;
        UnregisterLinkageRun(kLinkageDatabase);
        ASSERT_EQ(RegisterDatabaseLinkageRun(), 1);
        sim = &StartSim();
        AddDsn("road");
        Sql("CREATE TABLE \"Events\" (\"Stamp\" VARCHAR(40), \"Counter\" INTEGER)");
        ShowFrame();
    }
    void TearDown() override
    {
        DatabaseRoad::TearDown();
        CHmi::SetLocalHostPortNum(CHmi::kDefaultPort);
        UnregisterLinkageRun(kLinkageDatabase);
        if (savedRun)
            RegisterLinkageRun(kLinkageDatabase, std::move(*savedRun));
        if (ownSection)
            UnregisterLinkageKind(CDBRpc::kSectionName);
    }
    // "Line": a row of the counter $100 into "Events" per rising edge of $M10.0 on "Press".
    std::string SaveProject()
    {
        std::unique_ptr<CDBRpc> linkage = DbLinkage("Line");
        linkage->AddHmi(testsupport::LoopbackHmi("Press", sim->Port(), kPassword));
        dbtest::AddTable(*linkage, "Events", kTrgTrigger);
        dbtest::AddItem(*linkage, "Press", "Events", 1, "Press:W[UNSIGNED%5.0|$100]");
        dbtest::AddCondition(*linkage, "Press", "Events", "Press:B[RISING EDGE|$M10.0]");
        app.AddLinkage(std::move(linkage));
        fs::create_directories(dir / "my plant");
        const std::string path = (dir / "my plant" / "line 1.tdx").string();
        EXPECT_EQ(app.Project().SaveProject(path, true), 1);
        app.CloseProjectLinkages();
        app.SetProjectPath("");
        return path;
    }
    CHmi* Press() { return app.GetLinkage(0)->FindHmi("Press"); }

    hmisim::HmiSimulator* sim = nullptr;
    bool ownSection = false;
    std::optional<LinkageRunEntry> savedRun;
};

TEST_F(OptionsRoad, PortAndSeparatorAreSavedAndTheRunTakesItsTriggersOnThatPort)
{
    const std::string path = SaveProject();
    ASSERT_TRUE(frame->OpenProjectFile(path));
    ASSERT_FALSE(app.Project().IsModified());
    // A port free on this machine now, typed as a user types it.
    const uint16_t port = testsupport::FreeTcpPort();
    ASSERT_NE(port, app.GetLocalHostPortNum());

    ASSERT_TRUE(frame->Action(CMainFrame::kToolOptions)->isEnabled());
    ASSERT_TRUE(ConfirmOptions([port](COptionDialog& dialog) {
        dialog.PortEdit()->setText(QString::number(port));
        dialog.CsvRadio(1)->setChecked(true);
    }));
    EXPECT_EQ(app.GetLocalHostPortNum(), port);
    EXPECT_EQ(app.GetCSVSeparator(), ';');
    EXPECT_TRUE(app.Project().IsModified()) << "the options live in the project file";

    ASSERT_TRUE(frame->OnFileSave());
    EXPECT_FALSE(app.Project().IsModified());
    ASSERT_TRUE(frame->CloseProject());
    EXPECT_EQ(app.GetLocalHostPortNum(), 12348) << "a closed project's options are the defaults";
    ASSERT_TRUE(frame->OpenProjectFile(path));
    EXPECT_EQ(app.GetLocalHostPortNum(), port);
    EXPECT_EQ(app.GetCSVSeparator(), ';');

    frame->Run().SetServerAddress("127.0.0.1");
    app.SetAutorun(1); // the stored password answers the password question
    frame->OnFileRun();
    ASSERT_TRUE(frame->Run().IsRunning()) << LastText();
    const auto registered = sim->Edges().Registrations();
    ASSERT_EQ(registered.size(), 1u);
    EXPECT_EQ(registered[0].pcPort, port);

    CHmi* press = Press();
    dbtest::SetSimWord(*sim, *press, "$100", 4242);
    dbtest::SetSimMemory(*sim, *press, "$M10.0", {1});
    ASSERT_TRUE(sim->Edges().WaitForTriggers(1, kWaitMs));
    EXPECT_GE(sim->Edges().Triggers()[0].result, 0) << "our server answered on the port chosen";
    std::vector<std::vector<std::string>> rows;
    for (int tick = 0; tick < 20 && rows.empty(); ++tick) {
        frame->Run().LinkageTimerProc(CRunControl::TimerIdOf(kLinkageDatabase));
        if (press->IsCacheReading())
            press->WaitCacheReady(kWaitMs);
        rows = Query("SELECT \"Counter\" FROM \"Events\"");
    }
    frame->OnStop();
    EXPECT_EQ(rows, (std::vector<std::vector<std::string>>{{"4242"}}));
    EXPECT_FALSE(frame->Run().IsRunning());
}

} // namespace
} // namespace frametest
