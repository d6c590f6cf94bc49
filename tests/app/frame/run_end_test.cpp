// Every way a run of a workbook-logging project ends through the window (Stop then Exit from the
// menu or the tray, the window closed while running or paused, SIGTERM, the end of the session)
// leaves the rows logged so far on disk: the workbook read back by openpyxl, the CSV file by
// Python's csv module.
#include <signal.h>

#include <QAction>
#include <algorithm>
#include <optional>

#include "app/end_session_signals.h"
#include "hmi/rpc_message.h"
#include "linkage/read_item_parser.h"
#include "linkages/excel/xl_rpc.h"
#include "platform/clock.h"
#include "tests/app/frame/xl_frame_fixture.h"
#include "tests/linkages/excel/xl_test_support.h"

namespace frametest {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFlow = "Press:W[UNSIGNED%5.0|$100]";
constexpr const char* kTemp = "Press:W[SIGNED%3.1|$101]";

struct Row {
    uint16_t flow;
    int16_t temp;
};

// The temperature (one decimal) as the CSV file holds it, and as openpyxl reads its cell: the
// workbook keeps a whole number as an integer.
std::string TempText(int16_t v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", v / 10.0);
    return text;
}
std::string TempCell(int16_t v)
{
    return v % 10 == 0 ? "int|" + std::to_string(v / 10) : "float|" + TempText(v);
}

class RunEnd;

// One way of ending the run; `pauseFirst` pauses it before.
struct EndPath {
    const char* name;
    bool pauseFirst;
    void (*end)(RunEnd&);
};

void PrintTo(const EndPath& path, std::ostream* out)
{
    *out << path.name;
}

class RunEnd : public WorkbookFrame, public ::testing::WithParamInterface<EndPath> {
protected:
    void SetUp() override
    {
        WorkbookFrame::SetUp();
        // The workbook kind, its job wrapped to count the passes that logged a row; the entry
        // the process had (a shell registers the program's kinds) comes back afterwards.
        if (const LinkageRunEntry* before = FindLinkageRun(kLinkageExcel))
            savedEntry = *before;
        UnregisterLinkageRun(kLinkageExcel);
        LinkageRunEntry entry = ExcelLinkageRunEntry();
        auto job = entry.job;
        entry.job = [this, job](CCRpc& linkage, LinkageRunContext& context) {
            auto& book = static_cast<CXLRpc&>(linkage);
            const bool due = book.GetSheet(0)->IsDue();
            const TickOutcome outcome = job(linkage, context);
            if (due && !book.GetSheet(0)->IsDue())
                logged.push_back({book.GetWordBuffer()[0], static_cast<int16_t>(book.GetWordBuffer()[1])});
            return outcome;
        };
        RegisterLinkageRun(kLinkageExcel, std::move(entry));
    }
    void TearDown() override
    {
        WorkbookFrame::TearDown();
        UnregisterLinkageRun(kLinkageExcel);
        if (savedEntry)
            RegisterLinkageRun(kLinkageExcel, std::move(*savedEntry));
    }

    // The project: "Logger" logs the flow and temperature of "Press" every second by rows into
    // B3:C6, with CSV output, shown in the frame as a wizard leaves it.
    void OpenLoggerProject()
    {
        std::unique_ptr<CXLRpc> linkage = TitledLogger(3, 6, {kFlow, kTemp});
        linkage->SetLogSheetCond(0);
        linkage->SetXLEnableCSVOutput(1);
        ShowLogger(std::move(linkage));
    }

    // The HMI holds the values from now on; ticks a second apart until a pass has logged them.
    void LogRow(Row row)
    {
        SetWord(kFlow, row.flow);
        SetWord(kTemp, static_cast<uint16_t>(row.temp));
        const size_t before = logged.size();
        for (int i = 0; i < 10 && logged.size() == before; ++i)
            ASSERT_TRUE(Tick(clock, kLinkageExcel, *xl, 1000));
        ASSERT_EQ(logged.size(), before + 1) << "no row logged for " << row.flow;
        EXPECT_EQ(logged.back().flow, row.flow);
        EXPECT_EQ(logged.back().temp, row.temp);
    }

public:
    // For the end paths.
    void Trigger(int command) { frame->Action(command)->trigger(); }
    CMainFrame& Frame() { return *frame; }

protected:

    // What openpyxl and the csv module must read: the title and a row per logged pass.
    static std::vector<std::string> ExpectedBook(const std::vector<Row>& rows)
    {
        std::vector<std::string> lines = {"sheet|Data1|visible", "cell|Data1|A1|str|Line 4"};
        for (size_t r = 0; r < rows.size(); ++r) {
            const std::string at = std::to_string(r + 3);
            lines.push_back("cell|Data1|B" + at + "|int|" + std::to_string(rows[r].flow));
            lines.push_back("cell|Data1|C" + at + "|" + TempCell(rows[r].temp));
        }
        return lines;
    }
    static std::vector<std::string> ExpectedCsv(const std::vector<Row>& rows)
    {
        std::vector<std::string> lines = {"[\"Line 4\", \"\", \"\"]", "[]"};
        for (size_t r = 0; r < 4; ++r)
            lines.push_back(r < rows.size() ? "[\"\", \"" + std::to_string(rows[r].flow) + "\", \"" +
                                                  TempText(rows[r].temp) + "\"]"
                                            : "[]");
        return lines;
    }
    std::vector<fs::path> OutputFiles() const
    {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(dir / "out"))
            files.push_back(entry.path().filename());
        std::sort(files.begin(), files.end());
        return files;
    }

    std::vector<Row> logged;
    std::optional<LinkageRunEntry> savedEntry;
};

const EndPath kEndPaths[] = {
    {"StopThenExitFromTheMenu", false,
     [](RunEnd& t) {
         t.Trigger(CMainFrame::kTrayStop);
         t.Trigger(CMainFrame::kAppExit);
     }},
    {"StopThenExitFromTheTray", false,
     [](RunEnd& t) {
         t.Trigger(CMainFrame::kTrayStop);
         t.Trigger(CMainFrame::kTrayExit);
     }},
    {"PausedStoppedThenExit", true,
     [](RunEnd& t) {
         t.Trigger(CMainFrame::kTrayStop);
         t.Trigger(CMainFrame::kAppExit);
     }},
    {"WindowClosedWhileRunning", false, [](RunEnd& t) { t.Frame().close(); }},
    {"WindowClosedWhilePaused", true, [](RunEnd& t) { t.Frame().close(); }},
    {"SigtermWhileRunning", false,
     [](RunEnd& t) {
         // As the program's shell wires it.
         EndSessionSignals endSignals;
         CMainFrame* frame = &t.Frame();
         QObject::connect(&endSignals, &EndSessionSignals::endSessionRequested, frame, [frame] { frame->OnQueryEndSession(); });
         ASSERT_EQ(raise(SIGTERM), 0);
         for (int i = 0; i < 20 && frame->isVisible(); ++i)
             Pump(1);
     }},
    {"SessionEndsWhilePaused", true, [](RunEnd& t) { t.Frame().OnQueryEndSession(); }},
};

TEST_P(RunEnd, LeavesTheRowsLoggedSoFarOnDisk)
{
    OpenLoggerProject();
    const std::vector<Row> rows = {{1200, -35}, {7, 125}};
    SetWord(kFlow, rows[0].flow);
    SetWord(kTemp, static_cast<uint16_t>(rows[0].temp));
    ASSERT_TRUE(StartRun());
    for (const Row& row : rows)
        ASSERT_NO_FATAL_FAILURE(LogRow(row));
    // The names were made at Run; the window's close takes the linkage with it.
    const fs::path book = xl->GetOutputPath();
    const fs::path csv = xl->GetSheet(0)->CsvPath;
    ASSERT_FALSE(book.empty());
    ASSERT_FALSE(csv.empty());
    if (GetParam().pauseFirst) {
        Trigger(CMainFrame::kTrayPause);
        ASSERT_TRUE(frame->Run().IsPaused());
    }

    ASSERT_NO_FATAL_FAILURE(GetParam().end(*this));
    EXPECT_FALSE(frame->Run().IsRunning());
    EXPECT_FALSE(frame->Run().IsPaused());
    EXPECT_FALSE(frame->isVisible()) << "the program is on its way out";
    EXPECT_TRUE(ui.Messages().empty()) << LastText();
    ASSERT_TRUE(fs::exists(book)) << "the run's rows were thrown away";
    EXPECT_EQ(xltest::ReadWithOpenpyxl(book), ExpectedBook(rows));
    ASSERT_TRUE(fs::exists(csv));
    EXPECT_EQ(xltest::ReadCsv(csv), ExpectedCsv(rows));
    EXPECT_EQ(OutputFiles(), (std::vector<fs::path>{book.filename(), csv.filename()}));
}

INSTANTIATE_TEST_SUITE_P(Paths, RunEnd, ::testing::ValuesIn(kEndPaths),
                         [](const ::testing::TestParamInfo<EndPath>& info) { return std::string(info.param.name); });

using RunEndWithoutRows = RunEnd;

TEST_F(RunEndWithoutRows, AStopBeforeTheFirstRowWritesNoFileAndTheNextRunStartsFresh)
{
    OpenLoggerProject();
    SetWord(kFlow, 1);
    SetWord(kTemp, 10);
    ASSERT_TRUE(StartRun());
    // The workbook holds only the item definitions: no output file for them.
    Trigger(CMainFrame::kTrayStop);
    EXPECT_TRUE(OutputFiles().empty());

    // A run after a Stop starts a new workbook under a new name; the first run's file keeps its
    // rows.
    ASSERT_TRUE(StartRun());
    ASSERT_NO_FATAL_FAILURE(LogRow({1, 10}));
    Trigger(CMainFrame::kTrayStop);
    const fs::path first = xl->GetOutputPath();
    ASSERT_TRUE(StartRun());
    ASSERT_NO_FATAL_FAILURE(LogRow({2, 20}));
    Trigger(CMainFrame::kTrayStop);
    const fs::path second = xl->GetOutputPath();
    EXPECT_NE(first, second);
    EXPECT_EQ(xltest::ReadWithOpenpyxl(first), ExpectedBook({{1, 10}}));
    EXPECT_EQ(xltest::ReadWithOpenpyxl(second), ExpectedBook({{2, 20}}));
    EXPECT_TRUE(ui.Messages().empty()) << LastText();
}

} // namespace
} // namespace frametest
