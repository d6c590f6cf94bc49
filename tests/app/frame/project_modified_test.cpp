// Whether the project counts as changed: only the user's edit of a setting makes Exit ask about
// saving; a Run the program refuses, or going through the pages, changes nothing.
#include <QLineEdit>
#include <QTest>

#include "tests/app/frame/database_frame_fixture.h"
#include "ui/pages/odbc_setting_tab_page.h"

namespace frametest {
namespace {

namespace fs = std::filesystem;

// A database linkage "Line" and a workbook linkage "Logger" whose output folder goes before Run.
class ProjectModified : public DatabaseRoad {
protected:
    void SetUp() override
    {
        RegisterLinkageKinds();
        AddDsn("modified");
        Sql("CREATE TABLE \"Events\" (\"Stamp\" VARCHAR(40), \"Counter1\" INTEGER)");
        hmisim::HmiSimulator& sim = StartSim();
        const fs::path templ = dir / "template.xlsx";
        ASSERT_TRUE(testsupport::SaveTemplate(templ));
        path = (dir / "plant.tdx").string();
        ASSERT_EQ(SaveProjectFile(path, std::make_unique<CDBRpc>(dbtest::OneTableLinkage("Line", dsn, "Events")),
                                  testsupport::PressLogger(templ, out, sim.Port(), kPassword, 3, 6)),
                  1);
        ShowFrame();
    }
    // The project opened with the linkage's pages shown (none for an empty name).
    void Open(const std::string& shown)
    {
        fs::create_directories(out);
        ASSERT_TRUE(frame->OpenProjectFile(path));
        if (!shown.empty())
            frame->GetProjectTree()->SelectLinkage(shown);
        Pump();
        if (frame->View().Hub()) {
            ASSERT_TRUE(testsupport::SchemaAnswered(frame->View().Hub()));
        }
        ASSERT_FALSE(app.Project().IsModified());
    }

    const fs::path out = dir / "out";
    std::string path;
};

TEST_F(ProjectModified, ARefusedRunChangesNothing)
{
    for (const std::string shown : {"", "Logger", "Line"}) {
        SCOPED_TRACE("shown: " + shown);
        ASSERT_NO_FATAL_FAILURE(Open(shown));
        // The folder goes after the pages were filled; the output page's offer to make it again
        // is declined.
        fs::remove_all(out);
        ui.Clear();
        ui.QueueAnswer(platform::kIdNo);
        EXPECT_FALSE(StartRun());
        EXPECT_FALSE(ui.Messages().empty());
        EXPECT_FALSE(app.Project().IsModified()) << LastText();
        frame->OnFileClose();
        EXPECT_EQ(app.GetLinkageCount(), 0) << "closed without a question";
    }
}

// Going through the database linkage's pages changes nothing; a user name typed does.
TEST_F(ProjectModified, OnlyAnEditOfASettingMarksTheProject)
{
    ASSERT_NO_FATAL_FAILURE(Open("Line"));
    for (int tab : {1, 2, 3, 1})
        ASSERT_TRUE(ClickTab(tab));
    EXPECT_FALSE(app.Project().IsModified());

    auto* page = dynamic_cast<CODBCSettingTabPage*>(Hub().GetPage(1));
    ASSERT_NE(page, nullptr);
    QTest::keyClicks(page->UserEdit(), "operator");
    ASSERT_TRUE(ClickTab(2));
    EXPECT_TRUE(app.Project().IsModified());
    EXPECT_EQ(app.GetLinkage(0)->GetLinkageName(), "Line");
    EXPECT_EQ(static_cast<CDBRpc*>(app.GetLinkage(0))->GetUid(), "operator");
}

} // namespace
} // namespace frametest
