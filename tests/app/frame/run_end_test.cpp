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
#include "tests/app/frame/frame_fixture.h"
#include "tests/linkages/excel/xl_test_support.h"

namespace frametest {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFlow = "Press:W[UNSIGNED%5.0|$100]";
constexpr const char* kTemp = "Press:W[SIGNED%3.1|$101]";
constexpr uint32_t kWaitMs = 10000;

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

class RunEnd : public FrameFixture, public ::testing::WithParamInterface<EndPath> {
protected:
    void SetUp() override
    {
        FrameFixture::SetUp();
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
        FrameFixture::TearDown();
        UnregisterLinkageRun(kLinkageExcel);
        if (savedEntry)
            RegisterLinkageRun(kLinkageExcel, std::move(*savedEntry));
    }

    // A one-sheet template "Data" with a title outside the log area.
    fs::path MakeTemplate()
    {
        CXLAutomation book;
        book.SetHandle(9);
        EXPECT_EQ(book.Attach(nullptr, "Data", 0), 1);
        book.RangeSetItem(1, 1, "Line 4");
        const fs::path path = dir / "template.xlsx";
        EXPECT_EQ(book.Save(path.string()), 1);
        book.Abort();
        return path;
    }

    // The project: "Logger" logs the flow and temperature of "Press" every second by rows into
    // B3:C6, with CSV output, shown in the frame as a wizard leaves it.
    void OpenLoggerProject()
    {
        sim = &StartSim();
        auto linkage = std::make_unique<CXLRpc>();
        xl = linkage.get();
        xl->SetLinkageName("Logger");
        xl->SetActiveFlag(1);
        xl->SetExcelVersion(15);
        xl->SetWorkbookPath(MakeTemplate().string());
        fs::create_directories(dir / "out");
        xl->SetOutputFilePath((dir / "out").string());
        xl->SetOutputFileName("Log_%H%M");
        xl->SetLogSheetCond(0);
        xl->SetXLEnableCSVOutput(1);
        auto sheet = std::make_unique<CSheetRange>();
        sheet->LogMethod = 2;
        sheet->LogAreaLeft = 2;
        sheet->LogAreaTop = 3;
        sheet->LogAreaRight = 3;
        sheet->LogAreaBottom = 6;
        sheet->SheetScanTime = 1000;
        sheet->SheetTrgMethod = kSheetPeriodic;
        xl->AddSheet(std::move(sheet));
        auto hmi = std::make_unique<CHmi>();
        hmi->SetName("Press");
        hmi->SetIPAddress("127.0.0.1");
        hmi->SetPort(sim->Port());
        hmi->SetPassword(kPassword);
        xl->AddHmi(std::move(hmi));
        int column = 2;
        for (const char* descriptor : {kFlow, kTemp}) {
            auto cell = std::make_unique<MEMCELL>();
            cell->HmiName = "Press";
            cell->Descriptor = descriptor;
            cell->Number1 = column++;
            cell->Number2 = 3;
            cell->TargetIndex = 1;
            xl->AddLogMem(std::move(cell));
        }
        app.AddLinkage(std::move(linkage));
        app.SetProjectNameFromPath((dir / "Plant.tdx").string());
        ShowProject();
        app.Project().SetModifiedFlag(0);
    }

    void SetWord(const char* descriptor, uint16_t value)
    {
        CHmi* hmi = nullptr;
        std::unique_ptr<tagXCell> cell = ParseReadItem(*xl, descriptor, hmi);
        ASSERT_TRUE(cell && cell->packet.size() >= kAddressRecordSize) << descriptor;
        const uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
        sim->Memory().Write(MakeAddressRecord(std::span(cell->packet.data(), kAddressRecordSize)), bytes);
    }

    // The HMI holds the values from now on; ticks a second apart until a pass has logged them.
    void LogRow(Row row)
    {
        SetWord(kFlow, row.flow);
        SetWord(kTemp, static_cast<uint16_t>(row.temp));
        const size_t before = logged.size();
        const int timer = CRunControl::TimerIdOf(kLinkageExcel);
        for (int i = 0; i < 10 && logged.size() == before; ++i) {
            clock.Advance(1000);
            ASSERT_TRUE(frame->Timers().Fire(timer));
            xl->GetHmi(0)->WaitCacheReady(kWaitMs);
        }
        ASSERT_EQ(logged.size(), before + 1) << "no row logged for " << row.flow;
        EXPECT_EQ(logged.back().flow, row.flow);
        EXPECT_EQ(logged.back().temp, row.temp);
    }

    void Run()
    {
        app.SetLocalHostPortNum(testsupport::FreeTcpPort());
        frame->Run().SetServerAddress("127.0.0.1");
        // Stored passwords answer the password question.
        app.SetAutorun(1);
        frame->Action(CMainFrame::kFileRun)->trigger();
        ASSERT_TRUE(frame->Run().IsRunning()) << LastText();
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

    platform::FakeClock clock;
    platform::ScopedClock scopedClock{clock};
    hmisim::HmiSimulator* sim = nullptr;
    CXLRpc* xl = nullptr;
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
    ASSERT_NO_FATAL_FAILURE(Run());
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
    ASSERT_NO_FATAL_FAILURE(Run());
    // The workbook holds only the item definitions: no output file for them.
    Trigger(CMainFrame::kTrayStop);
    EXPECT_TRUE(OutputFiles().empty());

    // A run after a Stop starts a new workbook under a new name; the first run's file keeps its
    // rows.
    ASSERT_NO_FATAL_FAILURE(Run());
    ASSERT_NO_FATAL_FAILURE(LogRow({1, 10}));
    Trigger(CMainFrame::kTrayStop);
    const fs::path first = xl->GetOutputPath();
    ASSERT_NO_FATAL_FAILURE(Run());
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
