// A project of a workbook linkage beside a database linkage, the workbook's sheet mode, CSV files
// and output folder chosen in its Setting and Output tabs; saved, opened again and run against simulated
// HMIs on the test clock. The data source's table goes: the database linkage ends, its box counts
// the row it did not write, and the window says the run goes on without it. Then the output folder
// takes no more: the run stops with rows in no file, the window's close and the tray's Exit ask and
// wait, and once the folder takes files again Exit saves every row.
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>

#include "app/main_frame.h"
#include "app/telvium_view.h"
#include "linkages/database/db_messages.h"
#include "linkages/database/db_rpc.h"
#include "linkages/excel/xl_rpc.h"
#include "platform/clock.h"
#include "tests/app/frame/database_frame_fixture.h"
#include "tests/linkages/excel/xl_test_support.h"
#include "tests/support/frame_linkage_parts.h"
#include "ui/pages/main_tab_page.h"
#include "ui/pages/output_tab_page.h"
#include "ui/pages/xl_setting_tab_page.h"

namespace frametest {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFlow = "Press:W[UNSIGNED%5.0|$100]";
constexpr const char* kDegrees = "Oven:W[UNSIGNED%5.0|$200]";
constexpr const char* kCsvCheck = "Enable CSV Output.";

class RowsRoad : public DatabaseRoad {
protected:
    void SetUp() override
    {
        RegisterLinkageKinds();
        AddDsn("rows");
        Sql("CREATE TABLE \"OvenLog\" (\"Stamp\" VARCHAR(40), \"Degrees\" INTEGER)");
        press = &StartSim();
        oven = &StartSim();
        const fs::path templ = dir / "template.xlsx";
        ASSERT_TRUE(testsupport::SaveTemplate(templ));
        auto logger = testsupport::PressLogger(templ, dir / "out", press->Port(), kPassword, 3, 12);
        testsupport::AddCell(*logger, "Press", kFlow, 2, 3);
        auto line = DbLinkage("Line");
        line->AddHmi(testsupport::LoopbackHmi("Oven", oven->Port(), kPassword));
        dbtest::AddTable(*line, "OvenLog", kTrgPeriodic)->SetScanTime(1000);
        dbtest::AddItem(*line, "Oven", "OvenLog", 1, kDegrees);
        path = (dir / "rows.tdx").string();
        ASSERT_EQ(SaveProjectFile(path, std::move(logger), std::move(line)), 1);
        fs::create_directories(rows);
        ShowFrame();
    }

    CXLRpc& Logger() { return *dynamic_cast<CXLRpc*>(app.GetLinkage(0)); }
    CDBRpc& Line() { return *dynamic_cast<CDBRpc*>(app.GetLinkage(1)); }

    // CSV files on, and the output folder chosen with the folder button.
    void Edit()
    {
        ASSERT_TRUE(frame->OpenProjectFile(path));
        frame->GetProjectTree()->SelectLinkage("Logger");
        ASSERT_NE(frame->View().Hub(), nullptr);
        PageDialogs dialogs = PageDialogs::Defaults();
        dialogs.chooseFolder = [this](QWidget*, const std::string&) { return rows.string(); };
        frame->View().SetPageDialogs(dialogs);
        ASSERT_TRUE(ClickTab(1));
        auto* settings = dynamic_cast<CXLSettingTabPage*>(Hub().GetPage(1));
        ASSERT_NE(settings, nullptr);
        // CSV files need the sheet to start over when full rather than a new sheet.
        settings->SheetModeRadio(0)->click();
        QCheckBox& csv = *settings->RunCheck(2);
        ASSERT_TRUE(csv.isEnabled());
        EXPECT_EQ(csv.text().toStdString(), kCsvCheck);
        ASSERT_FALSE(csv.isChecked());
        csv.click();
        ASSERT_TRUE(ClickTab(4));
        auto* output = dynamic_cast<COutputTabPage*>(Hub().GetPage(4));
        ASSERT_NE(output, nullptr);
        output->BrowseButton()->click();
        EXPECT_EQ(output->LocationEdit()->text().toStdString(), rows.string());
        ASSERT_TRUE(frame->OnFileSave()) << LastText();
        frame->OnFileClose();
        ASSERT_EQ(app.GetLinkageCount(), 0);

        ASSERT_TRUE(frame->OpenProjectFile(path));
        EXPECT_EQ(Logger().GetXLEnableCSVOutput(), 1);
        EXPECT_EQ(Logger().GetLogSheetCond(), 0);
        EXPECT_EQ(Logger().GetOutputFilePath(), rows.string());
        EXPECT_EQ(Line().GetTablesetCount(), 1);
    }

    // 100 ms of the test clock: the linkages' ticks, their reads, the database's rows and what
    // the ticks posted to the window.
    bool Step()
    {
        const bool ticked = TickKinds(clock, {&Logger(), &Line()});
        if (Line().PendingRows() > 0) {
            EXPECT_TRUE(Line().WaitRowsWritten(kWaitMs));
        }
        Pump();
        return ticked;
    }
    std::string Cell(int column, int row)
    {
        std::string text;
        Logger().RangeGetItem(column, row, text);
        return text;
    }

    platform::FakeClock clock;
    platform::ScopedClock scopedClock{clock};
    hmisim::HmiSimulator* press = nullptr;
    hmisim::HmiSimulator* oven = nullptr;
    fs::path rows = dir / "rows";
    std::string path;
};

TEST_F(RowsRoad, AnEndedLinkageIsShownAndExitKeepsTheRowsNoFileTook)
{
    ASSERT_NO_FATAL_FAILURE(Edit());
    testsupport::SetWord(*press, Logger(), kFlow, 1200);
    testsupport::SetWord(*oven, Line(), kDegrees, 350);
    ASSERT_TRUE(StartRun());
    EXPECT_EQ(StatusText(), "Ready");
    for (int i = 0; i < 40 && (Cell(2, 4).empty() || Query("SELECT * FROM \"OvenLog\"").empty()); ++i)
        ASSERT_TRUE(Step());
    ASSERT_EQ(Cell(2, 3), "1200");
    ASSERT_EQ(Cell(2, 4), "1200");
    ASSERT_FALSE(Query("SELECT * FROM \"OvenLog\"").empty());

    // The table goes: the database linkage ends alone, and the window says so.
    Sql("DROP TABLE \"OvenLog\"");
    for (int i = 0; i < 30 && frame->Timers().IsSet(CRunControl::TimerIdOf(kLinkageDatabase)); ++i)
        ASSERT_TRUE(Step());
    ASSERT_TRUE(frame->Run().IsRunning());
    EXPECT_EQ(StatusText(), "Linkage [Line] has ended; the run goes on");
    EXPECT_NE(frame->windowTitle().toStdString().find(" - Linkage [Line] has ended; the run goes on"), std::string::npos)
        << frame->windowTitle().toStdString();
    ASSERT_GE(ui.MessageCount(), 2u);
    const std::string told = ui.Messages().back().text;
    EXPECT_TRUE(told.starts_with(std::string(kTextSqlCommandFail) + "\n\n")) << told;
    EXPECT_NE(told.find(" not written:\nOvenLog: "), std::string::npos) << told;
    EXPECT_TRUE(told.ends_with("\n\nLinkage [Line] has ended; the other linkages go on.")) << told;

    // The output folder takes no more: the next row reaches no file and the run stops.
    const fs::path csv = Logger().GetSheet(0)->CsvPath;
    const std::string book = Logger().GetOutputPath();
    ASSERT_TRUE(fs::exists(csv));
    ui.Clear();
    std::optional<testsupport::FileSizeLimit> full;
    full.emplace(fs::file_size(csv) + 4);
    testsupport::SetWord(*press, Logger(), kFlow, 1300);
    for (int i = 0; i < 30 && frame->Run().IsRunning(); ++i)
        Step();
    ASSERT_FALSE(frame->Run().IsRunning());
    ASSERT_EQ(ui.MessageCount(), 1u);
    EXPECT_EQ(ui.Messages()[0].text, "Excel Save Error!! The Telvium would be stopped!");
    EXPECT_EQ(StatusText(), "Ready");
    EXPECT_EQ(frame->windowTitle().toStdString().find("has ended"), std::string::npos);
    // The rows the sheet shows, the last one reached no file.
    std::vector<std::string> shown;
    for (int row = 3; !Cell(2, row).empty(); ++row)
        shown.push_back(Cell(2, row));
    ASSERT_GE(shown.size(), 3u);
    EXPECT_EQ(Logger().GetRowsInNoFile(), 1);

    // The window's close asks, and so does the tray's Exit; No keeps the program and its rows.
    const std::string question = "1 row of the Excel linkage \"Logger\" is in no file: it was to go to " + book +
                                 " and its CSV files.\n\nExit all the same? The rows are lost. Choose No, let the "
                                 "folder take files again and choose Exit once more to save them.";
    ui.QueueAnswer(platform::kIdNo);
    frame->close();
    Pump();
    ui.QueueAnswer(platform::kIdNo);
    frame->OnTrayExit();
    Pump();
    EXPECT_EQ(testsupport::MessageTexts(ui), (std::vector<std::string>{
                                                 "Excel Save Error!! The Telvium would be stopped!", question, question}));
    EXPECT_TRUE(frame->isVisible());
    ASSERT_EQ(app.GetLinkageCount(), 2);

    // Once the folder takes files again, the tray's Exit saves every row before the workbook goes.
    full.reset();
    frame->OnTrayExit();
    Pump();
    EXPECT_EQ(ui.MessageCount(), 3u) << LastText();
    EXPECT_FALSE(frame->isVisible());
    const std::vector<std::string> saved = xltest::ReadWithOpenpyxl(book);
    const std::vector<std::string> csvRows = xltest::ReadCsv(csv);
    for (size_t i = 0; i < shown.size(); ++i) {
        const std::string row = std::to_string(i + 3);
        EXPECT_TRUE(AnyLineEndsWith(saved, "|B" + row + "|int|" + shown[i])) << "the workbook's row " << row;
        ASSERT_GT(csvRows.size(), i + 2);
        EXPECT_NE(csvRows[i + 2].find("\"" + shown[i] + "\""), std::string::npos)
            << "the CSV file's row " << row << ": " << csvRows[i + 2];
    }
}

} // namespace
} // namespace frametest
