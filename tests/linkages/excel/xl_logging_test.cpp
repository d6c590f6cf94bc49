// The Excel-logging linkage end to end: a template workbook, a simulated HMI over loopback, run
// control's Run, ticks on the test clock, Pause, Stop and the automatic saves; the saved
// workbooks read back with openpyxl and the CSV files with Python's csv module, compared with
// what the simulated HMI held at each logged tick.
#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <map>
#include <optional>

#include "core/value_format.h"
#include "linkage/read_item_parser.h"
#include "linkages/excel/xl_rpc.h"
#include "tests/run/run_fixture.h"
#include "tests/linkages/excel/xl_test_support.h"
#include "tests/support/linkage_items.h"
#include "tests/support/linkage_workbook.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kFlow = "Press:W[UNSIGNED%5.0|$100]";
constexpr const char* kTemp = "Press:W[SIGNED%3.1|$101]";
constexpr const char* kStamp = "%H:%M:%S";
constexpr const char* kEdge = "Press:B[RISING EDGE|$200.0]";

std::string Stamp(std::time_t t)
{
    const platform::SystemTime s = platform::FromTimeT(t);
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", s.wHour, s.wMinute, s.wSecond);
    return text;
}

// The value of a logged word as openpyxl shows it ("int|1200", "float|-3.5").
std::string Flow(uint16_t v) { return "int|" + std::to_string(v); }
std::string Temp(int16_t v)
{
    // The workbook keeps a whole number as an integer.
    if (v % 10 == 0)
        return "int|" + std::to_string(v / 10);
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", v / 10.0);
    return "float|" + std::string(text);
}
std::string TempText(int16_t v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", v / 10.0);
    return text;
}

class XlLogging : public runtest::RunFixture {
protected:
    // What a logged tick wrote: the HMI's words and the pass time of the sheet.
    struct Pass {
        uint16_t flow;
        int16_t temp;
        std::time_t time;
    };

    void SetUp() override
    {
        RunFixture::SetUp();
        // The fixture's stand-in of the Excel kind gives way to the real one; each pass's
        // values are noted.
        linktest::RunWorkbooksNotingPasses([this](CXLRpc& xl, std::time_t time) {
            // A pass of two panels' sheet may be written from a held read while the other
            // panel's reader fills the buffer again: the words are noted when no read is under
            // way (seeing a read's end is what makes its words this thread's to read).
            bool reading = false;
            for (int h = 0; h < xl.GetHmiCount(); ++h)
                reading = xl.GetHmi(h)->IsCacheReading() || reading;
            if (xl.GetWordBufferSize() >= 2 && !reading)
                passes.push_back({xl.GetWordBuffer()[0], static_cast<int16_t>(xl.GetWordBuffer()[1]), time});
        });
        SetDecimalPointSeparator('.');
        app.SetProjectNameFromPath((dir.path() / "Plant.tdx").string());
    }

    // A one-sheet template "Data" with a title outside the log area.
    fs::path MakeTemplate()
    {
        const fs::path path = dir.path() / "template.xlsx";
        EXPECT_TRUE(linktest::MakeDataTemplate(path, "Line 4, \"north\""));
        return path;
    }

    // Sheet B3:C6 logged by rows (method 2) every second with the time in column A.
    CXLRpc& AddLogger(int logSheetCond = 0, bool triggered = false)
    {
        sim = &StartSim();
        auto linkage = std::make_unique<CXLRpc>();
        xl = linkage.get();
        linktest::SetUpWorkbook(*xl, "Logger", MakeTemplate(), dir.path() / "out");
        xl->SetLogSheetCond(logSheetCond);
        xl->SetXLEnableCSVOutput(1);
        CSheetRange& sheet = linktest::AddRowSheet(*xl, 2, 3, 3, 6);
        sheet.HasTimeStamp = 1;
        sheet.TimeStampFormat = kStamp;
        if (triggered)
            sheet.SheetTrgMethod = kSheetTriggered;
        AddPanel("Press", *sim);
        AddItem(2, 3, kFlow);
        AddItem(3, 3, kTemp);
        if (triggered) {
            linktest::AddConditionItem(*xl, "Press", "Sheet1", kEdge);
        }
        app.AddLinkage(std::move(linkage));
        return *xl;
    }

    // An HMI of that name on the simulator.
    CHmi* AddPanel(const char* name, const hmisim::HmiSimulator& on)
    {
        return xl->AddHmi(linktest::LoopbackHmi(name, on.Port(), runtest::kPassword));
    }

    // An item of the HMI its descriptor names.
    void AddItem(int column, int row, const char* descriptor, int sheet = 1)
    {
        const std::string_view text(descriptor);
        linktest::AddCellItem(*xl, std::string(text.substr(0, text.find(':'))), sheet, column, row, descriptor);
    }

    // A second, empty sheet of that name in the template, logged like the first without a time.
    CSheetRange& AddSecondSheet(const std::string& name)
    {
        CXLAutomation book;
        book.SetHandle(9);
        EXPECT_EQ(book.Attach(xl->GetWorkbookPath().c_str(), nullptr, 0), 1);
        book.SheetCopy(1);
        EXPECT_EQ(book.SheetGetNext(), 2);
        book.SheetSetName(2, name.c_str());
        book.SheetClear(2, 1, 1, 3, 6);
        EXPECT_EQ(book.Save(xl->GetWorkbookPath()), 1);
        book.Abort();
        auto sheet = std::make_unique<CSheetRange>(*xl->GetSheet(0));
        sheet->HasTimeStamp = 0;
        return *xl->AddSheet(std::move(sheet));
    }

    // The HMI's address record of an item read alone.
    void ItemRecord(const char* descriptor, AddressRecord& record)
    {
        CHmi* hmi = nullptr;
        std::unique_ptr<tagXCell> cell = ParseReadItem(*xl, descriptor, hmi);
        ASSERT_TRUE(cell && cell->packet.size() >= kAddressRecordSize) << descriptor;
        record = MakeAddressRecord(std::span(cell->packet.data(), kAddressRecordSize));
    }

    // The word on the press, or on the simulator `on`.
    void SetWord(const char* descriptor, uint16_t value, hmisim::HmiSimulator* on = nullptr)
    {
        AddressRecord record{};
        ASSERT_NO_FATAL_FAILURE(ItemRecord(descriptor, record));
        const uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
        (on ? on : sim)->Memory().Write(record, bytes);
    }

    // The edge bit rises on the HMI, which tells our server at once.
    void RaiseEdge()
    {
        CHmi* hmi = nullptr;
        std::unique_ptr<tagXCell> cell = ParseReadItem(*xl, kEdge, hmi);
        ASSERT_TRUE(cell && cell->packet.size() >= kAddressRecordSize);
        const AddressRecord record = MakeAddressRecord(std::span(cell->packet.data(), kAddressRecordSize));
        sim->Memory().WriteBits(record, std::vector<uint8_t>{0});
        sim->Memory().WriteBits(record, std::vector<uint8_t>{1});
        ASSERT_TRUE(sim->Edges().WaitForTriggers(++edges, runtest::kWaitMs));
    }

    // The HMI holds the values from now on; ticks a second apart until a pass has logged them.
    void LogPass(uint16_t flow, int16_t temp, bool edge = false)
    {
        SetWord(kFlow, flow);
        SetWord(kTemp, static_cast<uint16_t>(temp));
        if (edge)
            RaiseEdge();
        const size_t before = passes.size();
        for (int i = 0; i < 10 && passes.size() == before; ++i) {
            clock.Advance(1000);
            Tick(kLinkageExcel);
        }
        ASSERT_EQ(passes.size(), before + 1) << "no pass logged " << flow;
        EXPECT_EQ(passes.back().flow, flow);
        EXPECT_EQ(passes.back().temp, temp);
    }

    void Start()
    {
        MakeRun().RunLinkages();
        ASSERT_TRUE(run->IsRunning()) << (ui.MessageCount() ? ui.Messages()[0].text : "");
    }

    // Starts the run and ticks until the first pass has logged (it waits for the HMI's data).
    void RunToTheFirstPass()
    {
        ASSERT_NO_FATAL_FAILURE(Start());
        for (int i = 0; i < 10 && passes.empty(); ++i)
            Tick(kLinkageExcel);
        ASSERT_EQ(passes.size(), 1u);
    }

    // A periodic logger with the HMI holding these values, run until its first pass has logged
    // them (the first pass waits for the HMI's data).
    void StartToTheFirstPass(uint16_t flow, int16_t temp)
    {
        AddLogger(0);
        SetWord(kFlow, flow);
        SetWord(kTemp, static_cast<uint16_t>(temp));
        ASSERT_NO_FATAL_FAILURE(RunToTheFirstPass());
    }

    // What openpyxl must read from the saved workbook: the title and rows 3 to 6 with the
    // passes each row holds last (none for an empty row).
    std::vector<std::string> Expected(const std::string& sheet, const std::vector<const Pass*>& rows)
    {
        std::vector<std::string> lines = {"sheet|" + sheet + "|visible",
                                          "cell|" + sheet + "|A1|str|Line 4, \"north\""};
        for (size_t r = 0; r < rows.size(); ++r) {
            if (!rows[r])
                continue;
            const std::string row = std::to_string(r + 3);
            lines.push_back("cell|" + sheet + "|A" + row + "|str|" + Stamp(rows[r]->time));
            lines.push_back("cell|" + sheet + "|B" + row + "|" + Flow(rows[r]->flow));
            lines.push_back("cell|" + sheet + "|C" + row + "|" + Temp(rows[r]->temp));
        }
        return lines;
    }
    std::vector<std::string> ExpectedCsv(const std::vector<const Pass*>& rows)
    {
        std::vector<std::string> lines = {"[\"Line 4, \\\"north\\\"\", \"\", \"\"]", "[]"};
        for (const Pass* p : rows)
            lines.push_back(p ? "[\"" + Stamp(p->time) + "\", \"" + std::to_string(p->flow) + "\", \"" +
                                    TempText(p->temp) + "\"]"
                              : "[]");
        return lines;
    }

    // A new logger for the next case of a table, saving into a folder of its own.
    CXLRpc& NextLogger(const std::string& folder, int logSheetCond)
    {
        if (run)
            run->OnStop();
        run.reset();
        app.CloseProjectLinkages();
        passes.clear();
        ui.Clear();
        AddLogger(logSheetCond);
        xl->SetOutputFilePath((dir.path() / folder).string());
        fs::create_directories(dir.path() / folder);
        return *xl;
    }

    // A tick a second later with the flow the HMI holds from now on.
    void TickWithFlow(uint16_t flow)
    {
        SetWord(kFlow, flow);
        clock.Advance(1000);
        Tick(kLinkageExcel);
    }

    // A logged row as Python's csv module reads it from a CSV file.
    static std::string CsvRow(const Pass& p)
    {
        return "[\"" + Stamp(p.time) + "\", \"" + std::to_string(p.flow) + "\", \"" + TempText(p.temp) + "\"]";
    }

    // Every file of the folder with its bytes.
    static std::map<fs::path, std::string> FilesIn(const fs::path& folder)
    {
        std::map<fs::path, std::string> files;
        for (const auto& entry : fs::directory_iterator(folder))
            files[entry.path()] = testsupport::ReadFile(entry.path());
        return files;
    }

    testsupport::TempDir dir;
    hmisim::HmiSimulator* sim = nullptr;
    CXLRpc* xl = nullptr;
    std::vector<Pass> passes;
    size_t edges = 0;
};

} // namespace

TEST_F(XlLogging, PeriodicSheetFillsItsAreaRowByRowAndTheSavedWorkbookHoldsTheLoggedValues)
{
    ASSERT_NO_FATAL_FAILURE(StartToTheFirstPass(1200, -35));
    LogPass(1300, 5);
    LogPass(1, 0);
    LogPass(65535, -999);
    EXPECT_EQ(xl->GetSheet(0)->AreaFull, 1);
    ASSERT_EQ(xl->SaveWorkbook(), 1);
    const fs::path first = xl->GetOutputPath();
    EXPECT_EQ(first.extension(), ".xlsx");
    EXPECT_EQ(xltest::ReadWithOpenpyxl(first),
              Expected("Data1", {&passes[0], &passes[1], &passes[2], &passes[3]}));
    EXPECT_EQ(xltest::ReadCsv(xl->GetSheet(0)->CsvPath), ExpectedCsv({&passes[0], &passes[1], &passes[2], &passes[3]}));

    // A full area is cleared (time column too) before the next pass writes row 3 again.
    LogPass(77, 123);
    xl->MakeOutputFileName();
    ASSERT_EQ(xl->SaveWorkbook(), 1);
    EXPECT_EQ(xltest::ReadWithOpenpyxl(xl->GetOutputPath()), Expected("Data1", {&passes[4], nullptr, nullptr, nullptr}));
    EXPECT_EQ(xltest::ReadCsv(xl->GetSheet(0)->CsvPath), ExpectedCsv({&passes[4], nullptr, nullptr, nullptr}));
    run->OnStop();
    EXPECT_EQ(ui.MessageCount(), 0u);
}

// A run started in the last tenth of a second: its first tick comes as the next second begins,
// before any read was asked. The first row is that of the period its reads are asked in, and the
// start's period, which passed without a read, is counted.
TEST_F(XlLogging, ARunStartedLateInASecondKeepsItsFirstRow)
{
    AddLogger(0);
    clock.Advance(900);
    ASSERT_NO_FATAL_FAILURE(Start());
    SetWord(kFlow, 7);
    SetWord(kTemp, 70);
    clock.Advance(100);
    Tick(kLinkageExcel);
    const std::time_t stamp = platform::ToTimeT(clock.Now());
    clock.Advance(100);
    Tick(kLinkageExcel);
    ASSERT_EQ(passes.size(), 1u);
    EXPECT_EQ(passes[0].time, stamp);
    EXPECT_EQ(passes[0].flow, 7);
    run->OnStop();
    const std::string log = RpcLog();
    EXPECT_TRUE(Has(log, " 1 period skipped: no values were read for them in time")) << log;
    EXPECT_FALSE(Has(log, " was away")) << log;
}

// A Pause after the first tick asked the start's reads, before its pass, and a Resume late in a
// second: the tick after it comes as the next second begins. The pass due at the Resume takes that
// period's reads, and the Resume's period, which passed without a read, is counted.
TEST_F(XlLogging, APauseBeforeTheFirstPassLosesNoPeriod)
{
    AddLogger(0);
    ASSERT_NO_FATAL_FAILURE(Start());
    SetWord(kFlow, 7);
    SetWord(kTemp, 70);
    // The panel holds the start's answer until the tick that asked it has ended: an answer quick
    // enough would let that tick write the pass, and there would be no pass left for the Pause.
    sim->InjectFault(hmisim::Fault{hmisim::FaultKind::DelayReply, kRpcReadBlock, 0});
    clock.Advance(100);
    ASSERT_TRUE(timers.Fire(CRunControl::TimerIdOf(kLinkageExcel)));
    ASSERT_TRUE(sim->WaitForHeldReplies(1, runtest::kWaitMs));
    sim->ReleaseHeldReplies();
    ASSERT_TRUE(xl->GetHmi(0)->WaitCacheReady(runtest::kWaitMs));
    run->OnPause();
    ASSERT_TRUE(run->IsPaused());
    clock.Advance(2800);
    run->OnPause();
    ASSERT_TRUE(run->IsRunning());
    clock.Advance(200);
    Tick(kLinkageExcel);
    const std::time_t stamp = platform::ToTimeT(clock.Now());
    Tick(kLinkageExcel);
    ASSERT_EQ(passes.size(), 1u);
    EXPECT_EQ(passes[0].time, stamp);
    EXPECT_EQ(passes[0].flow, 7);
    run->OnStop();
    const std::string log = RpcLog();
    EXPECT_TRUE(Has(log, " 1 period skipped: no values were read for them in time")) << log;
    EXPECT_FALSE(Has(log, " was away")) << log;
}

// A panel that refuses one item's address and answers the rest: the row logged meanwhile leaves
// that cell empty in the workbook and in the CSV file instead of repeating the last value read,
// and the row after it answers again holds the new value.
TEST_F(XlLogging, ARefusedAddressLeavesItsCellEmptyUntilItIsReadAgain)
{
    ASSERT_NO_FATAL_FAILURE(StartToTheFirstPass(1200, -35));
    AddressRecord tempAt{};
    ASSERT_NO_FATAL_FAILURE(ItemRecord(kTemp, tempAt));
    sim->Memory().SetRefused(tempAt, true);
    SetWord(kFlow, 1300);
    SetWord(kTemp, 70);
    for (int i = 0; i < 10 && passes.size() == 1; ++i) {
        clock.Advance(1000);
        Tick(kLinkageExcel);
    }
    ASSERT_EQ(passes.size(), 2u);
    sim->Memory().SetRefused(tempAt, false);
    LogPass(1400, 80);
    ASSERT_EQ(xl->SaveWorkbook(), 1);

    std::vector<std::string> expected = Expected("Data1", {&passes[0], &passes[1], &passes[2]});
    const auto refusedCell = std::find(expected.begin(), expected.end(), "cell|Data1|C4|" + Temp(passes[1].temp));
    ASSERT_NE(refusedCell, expected.end());
    expected.erase(refusedCell);
    EXPECT_EQ(xltest::ReadWithOpenpyxl(xl->GetOutputPath()), expected);
    EXPECT_EQ(xltest::ReadCsv(xl->GetSheet(0)->CsvPath),
              (std::vector<std::string>{"[\"Line 4, \\\"north\\\"\", \"\", \"\"]", "[]", CsvRow(passes[0]),
                                        "[\"" + Stamp(passes[1].time) + "\", \"1300\", \"\"]", CsvRow(passes[2]), "[]"}));
    run->OnStop();
}

// With the project's decimal comma the sheet still holds numbers (what the spreadsheet programs
// make of "-3,5" where the comma is the decimal point); the CSV file keeps the project's text.
TEST_F(XlLogging, WithADecimalCommaTheSheetHoldsNumbersAndTheCsvTheProjectsText)
{
    SetDecimalPointSeparator(',');
    AddLogger(0);
    SetWord(kFlow, 1200);
    SetWord(kTemp, static_cast<uint16_t>(-35));
    ASSERT_NO_FATAL_FAILURE(RunToTheFirstPass());
    LogPass(1300, 5);
    LogPass(7, 120);
    ASSERT_EQ(xl->SaveWorkbook(), 1);
    EXPECT_EQ(xltest::ReadWithOpenpyxl(xl->GetOutputPath()),
              Expected("Data1", {&passes[0], &passes[1], &passes[2], nullptr}));
    std::vector<std::string> csv = ExpectedCsv({&passes[0], &passes[1], &passes[2], nullptr});
    for (size_t row = 2; row < 5; ++row)
        std::replace(csv[row].begin(), csv[row].end(), '.', ',');
    EXPECT_EQ(xltest::ReadCsv(xl->GetSheet(0)->CsvPath), csv);
    EXPECT_NE(csv[2].find("-3,5"), std::string::npos);
    run->OnStop();
    EXPECT_EQ(ui.MessageCount(), 0u);
}

// A period that falls due while the HMI is away logs no pass; once it is back, one line says how
// many periods of the sheet were skipped while it was away, and every period is either a pass or
// counted in that line.
TEST_F(XlLogging, PeriodsSkippedWhileTheHmiWasAwayAreToldOnceItIsBack)
{
    AddLogger(0);
    SetWord(kFlow, 1200);
    ASSERT_NO_FATAL_FAILURE(RunToTheFirstPass());
    CHmi* hmi = xl->GetHmi(0);
    // One period of the sheet; the clock stands while a reconnect runs, so that its own
    // time-outs see no time pass that did not.
    const auto period = [&] {
        for (int step = 0; step < 10; ++step) {
            clock.Advance(100);
            Tick(kLinkageExcel);
            if (hmi->IsDisconnected())
                hmi->IsReconnectDone(runtest::kWaitMs);
        }
    };

    const uint16_t port = sim->Port();
    sim->Stop();
    int periods = 0;
    for (; periods < 10; ++periods)
        period();
    EXPECT_TRUE(hmi->IsDisconnected());
    const std::string sheet = "Sheet [" + xl->GetSheet(0)->SheetName + "]: ";
    EXPECT_FALSE(Has(RpcLog(), sheet)) << "not while the HMI is away";
    ASSERT_TRUE(sim->Start(port));
    for (; periods < 60 && hmi->IsDisconnected(); ++periods)
        period();
    ASSERT_FALSE(hmi->IsDisconnected());
    period();
    ++periods;

    const std::string log = RpcLog();
    const size_t at = log.find(sheet);
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find(sheet, at + 1), std::string::npos) << "told once: " << log;
    const int skipped = std::atoi(log.c_str() + at + sheet.size());
    EXPECT_EQ(log.substr(at + sheet.size(), log.find('\r', at) - at - sheet.size()),
              std::to_string(skipped) + " periods skipped while HMI[Press][127.0.0.1:" + std::to_string(port) +
                  "] was away");
    EXPECT_GE(skipped, 10);
    EXPECT_EQ(static_cast<int>(passes.size()) - 1 + skipped, periods);
    run->OnStop();
}

// The PC clock set back starts the sheet's period again from the new time: the next pass comes
// one period later, and one line of the run log says how far the clock went back. A step forward
// logs a pass at once and goes on from there, as it always did, told the same way.
TEST_F(XlLogging, PeriodicPassesGoOnAtTheirPeriodWhenThePcClockIsSetBackOrForward)
{
    AddLogger(0);
    xl->GetSheet(0)->SheetScanTime = 5000;
    ASSERT_NO_FATAL_FAILURE(RunToTheFirstPass());
    uint16_t flow = 20;
    for (const runtest::ClockStep& step : runtest::kClockSteps) {
        SCOPED_TRACE(step.seconds);
        SetWord(kFlow, ++flow);
        const std::time_t at = runtest::StepClock(clock, step);
        const size_t before = passes.size();
        for (int i = 0; i < 52; ++i) {
            clock.Advance(i < 50 ? 100 : 0);
            Tick(kLinkageExcel);
        }
        std::vector<std::time_t> times;
        for (size_t i = before; i < passes.size(); ++i) {
            EXPECT_EQ(passes[i].flow, flow);
            times.push_back(passes[i].time - at);
        }
        EXPECT_EQ(times, step.rowsAfter);
        runtest::ExpectClockStepTold(RpcLog(), "Logger", step);
    }
    run->OnStop();
}

TEST_F(XlLogging, TriggeredSheetLogsOneRowPerEdge)
{
    AddLogger(0, true);
    Start();
    for (int i = 0; i < 5; ++i) {
        clock.Advance(1000);
        Tick(kLinkageExcel);
    }
    EXPECT_TRUE(passes.empty()) << "no edge, no row";
    LogPass(10, 11, true);
    LogPass(20, 21, true);
    for (int i = 0; i < 5; ++i) {
        clock.Advance(1000);
        Tick(kLinkageExcel);
    }
    EXPECT_EQ(passes.size(), 2u);
    LogPass(30, 31, true);
    ASSERT_EQ(xl->SaveWorkbook(), 1);
    EXPECT_EQ(xltest::ReadWithOpenpyxl(xl->GetOutputPath()),
              Expected("Data1", {&passes[0], &passes[1], &passes[2], nullptr}));
    run->OnStop();
}

// The press reports an edge while a later linkage still starts, its panel slow to answer the
// firmware check: the trigger server already listens, and the first ticks after the start log the
// edge's pass.
TEST_F(XlLogging, AnEdgeWhileALaterLinkageStillStartsGetsItsPass)
{
    AddLogger(0, true);
    hmisim::HmiSimulator& oven = StartSim();
    AddHmi(*AddLinkage("Later", kLinkageDatabase), "Oven", oven);
    SetWord(kFlow, 41);
    SetWord(kTemp, 42);
    CHmi* press = nullptr;
    std::unique_ptr<tagXCell> edge = ParseReadItem(*xl, kEdge, press);
    ASSERT_TRUE(edge && edge->packet.size() >= kAddressRecordSize);
    const AddressRecord record = MakeAddressRecord(std::span(edge->packet.data(), kAddressRecordSize));
    const bool told = runtest::WhileFirmwareCheckHeld(oven, [this] { MakeRun().RunLinkages(); }, [&] {
        sim->Memory().WriteBits(record, std::vector<uint8_t>{1});
        return sim->Edges().WaitForTriggers(1, runtest::kWaitMs);
    });
    ASSERT_TRUE(run->IsRunning()) << (ui.MessageCount() ? ui.Messages()[0].text : "");
    ASSERT_TRUE(told);
    EXPECT_GE(sim->Edges().Triggers()[0].result, 0) << "answered, not refused";
    for (int i = 0; i < 3; ++i) {
        clock.Advance(100);
        Tick(kLinkageExcel);
    }
    ASSERT_EQ(passes.size(), 1u);
    EXPECT_EQ(passes[0].flow, 41);
    EXPECT_EQ(passes[0].temp, 42);
    run->OnStop();
}

// A later linkage's panel is slow to answer the Run's firmware check, and seconds pass before the
// first tick: the sheet started before it loses no period to that wait. Its periods start with the
// ticks, and the first tick's reads give the start's pass.
TEST_F(XlLogging, ALaterLinkagesSlowStartCostsAnEarlierSheetNoPeriod)
{
    AddLogger(0);
    hmisim::HmiSimulator& oven = StartSim();
    AddHmi(*AddLinkage("Later", kLinkageDatabase), "Oven", oven);
    SetWord(kFlow, 7);
    SetWord(kTemp, 70);
    ASSERT_TRUE(runtest::WhileFirmwareCheckHeld(oven, [this] { MakeRun().RunLinkages(); }, [this] {
        clock.Advance(3400);
        return true;
    }));
    ASSERT_TRUE(run->IsRunning()) << (ui.MessageCount() ? ui.Messages()[0].text : "");
    const std::time_t first = platform::ToTimeT(clock.Now());
    clock.Advance(100);
    Tick(kLinkageExcel);
    Tick(kLinkageExcel);
    ASSERT_EQ(passes.size(), 1u);
    EXPECT_EQ(passes[0].time, first);
    EXPECT_EQ(passes[0].flow, 7);
    run->OnStop();
    EXPECT_FALSE(Has(RpcLog(), " skipped")) << RpcLog();
}

TEST_F(XlLogging, ATriggeredSheetLogsTheValuesOfAReadStartedAfterItsEdge)
{
    // Sheet 1 logs every 5 s; sheet 2 "Events" logs the flow in B3 down on each rising edge.
    AddLogger(0);
    xl->GetSheet(0)->SheetScanTime = 5000;
    AddSecondSheet("Events").SheetTrgMethod = kSheetTriggered;
    AddItem(2, 3, kFlow, 2);
    linktest::AddConditionItem(*xl, "Press", "Sheet2", kEdge);
    SetWord(kFlow, 1);
    ASSERT_NO_FATAL_FAILURE(RunToTheFirstPass());

    // A second before sheet 1 is due its HMI is read; that read is done when the flow changes
    // and the edge rises.
    clock.Advance(4000);
    Tick(kLinkageExcel);
    ASSERT_TRUE(xl->GetHmi(0)->IsCacheReady());
    SetWord(kFlow, 2);
    RaiseEdge();
    for (int i = 0; i < 3; ++i) {
        clock.Advance(100);
        Tick(kLinkageExcel);
    }
    ASSERT_EQ(xl->SaveWorkbook(), 1);
    const std::vector<std::string> book = xltest::ReadWithOpenpyxl(xl->GetOutputPath());
    EXPECT_NE(std::find(book.begin(), book.end(), "cell|Events|B3|" + Flow(2)), book.end()) << testing::PrintToString(book);
    EXPECT_EQ(std::find(book.begin(), book.end(), "cell|Events|B4|" + Flow(1)), book.end());
    run->OnStop();
}

// A sheet logged on its period and on an edge: the edge comes while the period's pass waits for
// its read, which the panel answered before the edge. The period's pass logs that read, and the
// edge gets a pass of its own from a read after it.
TEST_F(XlLogging, AnEdgeWhileThePeriodsPassWaitsForItsReadGetsAPassOfItsOwnValues)
{
    AddLogger(0, true);
    xl->GetSheet(0)->SheetTrgMethod = kSheetPeriodic | kSheetTriggered;
    xl->GetSheet(0)->SheetScanTime = 5000;
    SetWord(kFlow, 1);
    ASSERT_NO_FATAL_FAILURE(RunToTheFirstPass());
    const std::time_t start = platform::ToTimeT(clock.Now());

    // The read ahead of the period: the panel takes the flow's word, and holds the answer.
    CHmi* hmi = nullptr;
    const std::unique_ptr<tagXCell> flow = ParseReadItem(*xl, kFlow, hmi);
    ASSERT_TRUE(flow && hmi);
    hmisim::Fault hold{hmisim::FaultKind::DelayReply, kRpcReadBlock, 0};
    hold.address = MakeAddressRecord(std::span(flow->packet.data(), kAddressRecordSize));
    sim->InjectFault(hold);
    const uint32_t timer = CRunControl::TimerIdOf(kLinkageExcel);
    clock.Advance(4000);
    ASSERT_TRUE(timers.Fire(timer));
    ASSERT_TRUE(sim->WaitForHeldReplies(1, runtest::kWaitMs));
    clock.Advance(1000);
    ASSERT_TRUE(timers.Fire(timer)); // due: the pass waits for the read
    SetWord(kFlow, 2);
    RaiseEdge();
    clock.Advance(100);
    ASSERT_TRUE(timers.Fire(timer));
    sim->ReleaseHeldReplies();
    ASSERT_TRUE(hmi->WaitCacheReady(runtest::kWaitMs));
    for (int i = 0; i < 4; ++i) {
        clock.Advance(100);
        Tick(kLinkageExcel);
    }
    ASSERT_EQ(passes.size(), 3u);
    EXPECT_EQ(passes[1].flow, 1);
    EXPECT_EQ(passes[1].time, start + 5);
    EXPECT_EQ(passes[2].flow, 2);
    EXPECT_EQ(passes[2].time, start + 5);
    run->OnStop();
}

// A sheet of two panels' values, logged on its period (and on the press's edges, with `edges`).
// The oven goes away for several periods, its connection dropped or the panel hung (its
// connection open, nothing answered), while the press's flow moves on (and its edges rise). Both
// are one outage: its periods (and edges) get no row, and once the oven is back one line tells
// each count. No row after the outage holds a value read before it, and no edge is written late
// from a later read: neither one whose row still waited for the oven's read when it went, nor
// those of the outage. An edge just after the outage gets its own row.
class XlLoggingOutage : public XlLogging {
protected:
    static constexpr const char* kHeat = "Oven:W[UNSIGNED%5.0|$300]";
    // The word after the heat in the oven's memory.
    static constexpr const char* kSetpoint = "Oven:W[UNSIGNED%5.0|$301]";
    // The sheet of the press's flow (1 now) and the oven's heat (300 now) on a 5 s period (and
    // the press's edges, with `withEdges`; and the oven's setpoint in column E, 2000 now, with
    // `withSetpoint`); the run started. With `pressSheet`, a second sheet logs the press alone, on
    // the same period.
    void StartTwoPanelSheet(bool withEdges, int scanMs = 5000, bool withSetpoint = false, bool pressSheet = false)
    {
        AddLogger(0, withEdges);
        CSheetRange& sheet = *xl->GetSheet(0);
        sheet.SheetTrgMethod = withEdges ? kSheetPeriodic | kSheetTriggered : kSheetPeriodic;
        sheet.SheetScanTime = scanMs;
        sheet.LogAreaRight = withSetpoint ? 5 : 4;
        sheet.LogAreaBottom = 60;
        oven = &StartSim();
        ovenHmi = AddPanel("Oven", *oven);
        press = xl->GetHmi(0);
        AddItem(4, 3, kHeat);
        if (withSetpoint)
            AddItem(5, 3, kSetpoint);
        if (pressSheet) {
            AddSecondSheet("PressOnly");
            AddItem(2, 3, kFlow, 2);
        }
        SetWord(kFlow, 1);
        SetWord(kHeat, 300, oven);
        if (withSetpoint)
            SetWord(kSetpoint, 2000, oven);
        ASSERT_NO_FATAL_FAILURE(Start());
    }
    // Row by row from the saved workbook: the time, the flow, the temperature, the heat and the
    // setpoint.
    std::map<int, std::array<std::string, 5>> SavedRows()
    {
        std::map<int, std::array<std::string, 5>> rows;
        EXPECT_EQ(xl->SaveWorkbook(), 1);
        // The saved file names the sheet without the running mark.
        const std::string& running = xl->GetSheet(0)->SheetName;
        const std::string name = running.starts_with("||") ? running.substr(2) : running;
        const std::string prefix = "cell|" + name + "|";
        for (const std::string& line : xltest::ReadWithOpenpyxl(xl->GetOutputPath())) {
            if (line.rfind(prefix, 0) != 0)
                continue;
            const std::string cell = line.substr(prefix.size());
            const int column = cell[0] - 'A';
            const int row = std::atoi(cell.c_str() + 1);
            if (row >= 3 && column >= 0 && column < 5)
                rows[row][static_cast<size_t>(column)] = cell.substr(cell.find('|') + 1);
        }
        return rows;
    }
    void OvenAwayWhileThePressMovesOn(runtest::Outage outage, bool withEdges);
    void RunWithSlowOven(uint32_t replyMs, bool withSetpoint = false, bool pressSheet = false);
    // Each row holds values the panels held while its reads could be asked: from its read ahead
    // second (the run's first row from its own second) to a second before the next due time. The
    // press's flow, and with `heat` the oven's heat (fed as 1000 + the step) and its setpoint
    // where the sheet has one (2000 + the step); no two rows share a stamp. `first` and `last`:
    // the run's first and last seconds.
    void ExpectRowsReadInTheirWindows(std::map<int, std::array<std::string, 5>>& rows,
                                      const runtest::SteppedFeed& feed, std::time_t first, std::time_t last,
                                      int periodMs, bool heat)
    {
        std::map<std::string, int64_t> stampTick = runtest::TicksOfStamps(clock, first, last, Stamp);
        bool firstRow = true;
        for (auto& [row, cells] : rows) {
            SCOPED_TRACE("row " + std::to_string(row) + " " + cells[0]);
            const std::string time = cells[0].substr(cells[0].find('|') + 1);
            ASSERT_TRUE(stampTick.count(time));
            const int64_t due = stampTick[time];
            const int64_t from = firstRow ? due : due - 1000;
            const int64_t to = firstRow ? due + 1000 : due + periodMs - 1000;
            firstRow = false;
            const int flow = std::atoi(cells[1].c_str() + cells[1].find('|') + 1);
            EXPECT_TRUE(feed.HeldWithin(flow, from - 1, to)) << cells[1] << "\n" << RpcLog();
            if (heat) {
                const int value = std::atoi(cells[3].c_str() + cells[3].find('|') + 1);
                EXPECT_TRUE(feed.HeldWithin(value - 1000, from - 1, to)) << cells[3];
                if (!cells[4].empty()) {
                    const int setpoint = std::atoi(cells[4].c_str() + cells[4].find('|') + 1);
                    EXPECT_TRUE(feed.HeldWithin(setpoint - 2000, from - 1, to)) << cells[4];
                }
            }
            if (rows.count(row - 1)) {
                EXPECT_NE(cells[0], rows[row - 1][0]) << "shares its stamp with the row before";
            }
        }
    }

    hmisim::HmiSimulator* oven = nullptr;
    CHmi* ovenHmi = nullptr;
    CHmi* press = nullptr;
    const int timerId = CRunControl::TimerIdOf(kLinkageExcel);
};

void XlLoggingOutage::OvenAwayWhileThePressMovesOn(runtest::Outage outage, bool withEdges)
{
    ASSERT_NO_FATAL_FAILURE(StartTwoPanelSheet(withEdges));
    CSheetRange& sheet = *xl->GetSheet(0);
    hmisim::HmiSimulator& oven = *this->oven;
    runtest::OutageTicks ticks(clock, timers, timerId, {{press, sim}, {ovenHmi, &oven}});
    const auto period = [&] { ticks.Period(); };
    ASSERT_NO_FATAL_FAILURE(period());
    ASSERT_EQ(passes.size(), 2u);

    // From here on both panels hold new values: no later row may hold the old ones.
    const size_t before = passes.size();
    SetWord(kFlow, 2);
    SetWord(kHeat, 301, &oven);
    if (withEdges) {
        // The edge's row waits for the oven's read, which the oven holds until it goes.
        oven.InjectFault(hmisim::Fault{hmisim::FaultKind::DelayReply, kRpcReadBlock, 0});
        ASSERT_NO_FATAL_FAILURE(RaiseEdge());
        clock.Advance(100);
        ASSERT_TRUE(timers.Fire(timerId));
        ASSERT_TRUE(oven.WaitForHeldReplies(1, runtest::kWaitMs));
    }
    const uint16_t port = oven.Port();
    ASSERT_NO_FATAL_FAILURE(runtest::GoAwayUntilAway(outage, oven, *ovenHmi, period));
    for (int edge = 0; withEdges && edge < 3; ++edge) {
        ASSERT_NO_FATAL_FAILURE(RaiseEdge());
        ASSERT_NO_FATAL_FAILURE(period());
    }
    ASSERT_NO_FATAL_FAILURE(runtest::ComeBackUntilBack(outage, oven, port, *ovenHmi, period));
    if (withEdges) {
        // A second after the period's row, so that the edge's row has a stamp of its own.
        ASSERT_NO_FATAL_FAILURE(ticks.Ticks(10));
        SetWord(kFlow, 3);
        ASSERT_NO_FATAL_FAILURE(RaiseEdge());
        ASSERT_NO_FATAL_FAILURE(ticks.Ticks(3));
    }
    auto rows = SavedRows();
    ASSERT_GE(rows.size(), before + 2);
    const int last = 2 + static_cast<int>(rows.size());
    for (int row = 3 + static_cast<int>(before); rows.count(row); ++row) {
        const bool edgeAfter = withEdges && row == last;
        EXPECT_EQ(rows[row][1], Flow(edgeAfter ? 3 : 2)) << "row " << row << " holds a value read before the outage";
        EXPECT_EQ(rows[row][3], Flow(301)) << "row " << row << " holds a value read before the outage";
        EXPECT_NE(rows[row][0], rows[row - 1][0]) << "rows " << row - 1 << " and " << row << " share a stamp";
    }
    const std::string log = RpcLog();
    const std::string away = " skipped while HMI[Oven][127.0.0.1:" + std::to_string(port) + "] was away";
    EXPECT_EQ(Has(log, "Sheet [" + sheet.SheetName + "]: 4 triggers" + away), withEdges) << log;
    EXPECT_TRUE(Has(log, " periods" + away)) << log;
    run->OnStop();
}

// A Pause while the period's pass waits for the hung oven, which answers while paused: after the
// Resume the pass holds values read after it, not the oven's answer to a read from before the
// Pause.
TEST_F(XlLoggingOutage, APassWaitingForAHungPanelAtThePauseHoldsValuesReadAfterTheResume)
{
    ASSERT_NO_FATAL_FAILURE(StartTwoPanelSheet(false));
    runtest::OutageTicks ticks(clock, timers, timerId, {{press, sim}, {ovenHmi, oven}});
    ASSERT_NO_FATAL_FAILURE(ticks.Ticks(3));
    const size_t before = passes.size();
    oven->SetHung(true);
    ASSERT_NO_FATAL_FAILURE(ticks.Period());
    ASSERT_TRUE(oven->WaitForHeldReplies(1, runtest::kWaitMs));
    ASSERT_FALSE(ovenHmi->IsDisconnected());
    ASSERT_EQ(passes.size(), before) << "the pass waits for the oven";

    run->OnPause();
    ASSERT_TRUE(run->IsPaused());
    SetWord(kFlow, 2);
    SetWord(kHeat, 400, oven);
    oven->SetHung(false);
    ASSERT_TRUE(ovenHmi->WaitCacheReady(runtest::kWaitMs));
    clock.Advance(12000);
    run->OnPause();
    ASSERT_TRUE(run->IsRunning());
    ASSERT_NO_FATAL_FAILURE(ticks.Ticks(5));
    auto rows = SavedRows();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.rbegin()->second[1], Flow(2));
    EXPECT_EQ(rows.rbegin()->second[3], Flow(400));
    run->OnStop();
}

TEST_F(XlLoggingOutage, PeriodicRowsAfterAnotherPanelsOutageHoldNoValueFromBeforeIt)
{
    OvenAwayWhileThePressMovesOn(runtest::Outage::kDropped, false);
}

TEST_F(XlLoggingOutage, EdgesBeforeAndDuringAnotherPanelsOutageAreSkippedAndToldNotWrittenLate)
{
    OvenAwayWhileThePressMovesOn(runtest::Outage::kDropped, true);
}

TEST_F(XlLoggingOutage, APanelThatHangsIsAwayForThePeriodsAsADroppedOneIs)
{
    OvenAwayWhileThePressMovesOn(runtest::Outage::kHung, false);
}

TEST_F(XlLoggingOutage, APanelThatHangsIsAwayForTheEdgesAsADroppedOneIs)
{
    OvenAwayWhileThePressMovesOn(runtest::Outage::kHung, true);
}

// The oven's read for a period goes unanswered past its time-out after the tick that made the
// pass due: the pass waits for no read any more, but the oven is away and its words are an old
// read's. The pass is held back, the next check skips the period, and the rows after the outage
// hold the oven's new value.
TEST_F(XlLoggingOutage, APanelFoundAwayWhileItsRowIsDueHoldsTheRowBack)
{
    ASSERT_NO_FATAL_FAILURE(StartTwoPanelSheet(false));
    runtest::OutageTicks ticks(clock, timers, timerId, {{press, sim}, {ovenHmi, oven}});
    ASSERT_NO_FATAL_FAILURE(ticks.Period());
    ASSERT_EQ(passes.size(), 2u);

    SetWord(kHeat, 301, oven);
    ASSERT_NO_FATAL_FAILURE(runtest::ReadUnansweredAfterTheRowFellDue(*oven, *ovenHmi, clock, [this] {
        ASSERT_TRUE(timers.Fire(timerId));
        press->WaitCacheReady(runtest::kWaitMs);
    }));
    EXPECT_EQ(xl->IsReadyToWrite(), 0);
    xl->WriteLogData(xl->GetWordBuffer(), xl->GetWordBufferSize());
    EXPECT_EQ(SavedRows().size(), 2u) << "a row of the oven's old words";

    const auto period = [&] { ticks.Period(); };
    ASSERT_NO_FATAL_FAILURE(runtest::ComeBackUntilBack(runtest::Outage::kHung, *oven, oven->Port(), *ovenHmi, period));
    auto rows = SavedRows();
    ASSERT_GE(rows.size(), 3u);
    for (int row = 5; rows.count(row); ++row)
        EXPECT_EQ(rows[row][3], Flow(301)) << "row " << row;
    EXPECT_TRUE(Has(RpcLog(), " periods skipped while HMI[Oven][127.0.0.1:" + std::to_string(oven->Port()) +
                                  "] was away"));
    run->OnStop();
}

// The oven goes and is not back by the Stop: the periods the sheet skipped meanwhile are told at
// the Stop, once, before its last line, as the oven's return would have told them.
TEST_F(XlLoggingOutage, APanelStillAwayAtTheStopHasItsSkippedPeriodsTold)
{
    ASSERT_NO_FATAL_FAILURE(StartTwoPanelSheet(false));
    const std::string sheetName = xl->GetSheet(0)->SheetName;
    runtest::OutageTicks ticks(clock, timers, timerId, {{press, sim}, {ovenHmi, oven}});
    const auto period = [&] { ticks.Period(); };
    ASSERT_NO_FATAL_FAILURE(period());
    const uint16_t port = oven->Port();
    ASSERT_NO_FATAL_FAILURE(runtest::GoAwayUntilAway(runtest::Outage::kDropped, *oven, *ovenHmi, period));
    ASSERT_NO_FATAL_FAILURE(period());
    const std::string away = " periods skipped while HMI[Oven][127.0.0.1:" + std::to_string(port) + "] was away";
    ASSERT_FALSE(Has(RpcLog(), away)) << "nothing is told while the oven is away";

    run->OnStop();
    const std::string log = RpcLog();
    const std::string job = "Sheet [" + sheetName + "]: ";
    const size_t told = log.find(job);
    ASSERT_NE(told, std::string::npos) << log;
    EXPECT_EQ(log.find(away, told), log.find(' ', told + job.size())) << log;
    EXPECT_LT(told, log.find("Logging Stop")) << log;
    EXPECT_EQ(log.find(job, told + 1), std::string::npos) << "told once: " << log;
}

// The workbook kind takes the step of the database kind: around a hang of the oven shorter than
// its time-out, one past it, and a Stop while it is away, each row holds values read for its own
// stamp (from its read ahead to the next due time), and the rows plus the run log's count are the
// sheet's periods, its first row with them.
TEST_F(XlLoggingOutage, EveryPeriodAroundHangsAndAStopWhileAwayIsARowOfItsOwnValuesOrCounted)
{
    ASSERT_NO_FATAL_FAILURE(StartTwoPanelSheet(false, 2000));
    const std::string job = "Sheet [" + xl->GetSheet(0)->SheetName + "]";
    runtest::SteppedFeed feed(clock, [&](uint16_t step) {
        SetWord(kFlow, step);
        SetWord(kHeat, static_cast<uint16_t>(1000 + step), oven);
    });
    feed.Next();
    const std::time_t startSecond = platform::ToTimeT(clock.Now());
    runtest::OutageTicks ticks(clock, timers, timerId, {{press, sim}, {ovenHmi, oven}});
    const auto period = [&] {
        feed.Next();
        ASSERT_NO_FATAL_FAILURE(ticks.Ticks(20));
    };
    for (int i = 0; i < 2; ++i)
        ASSERT_NO_FATAL_FAILURE(period());
    // Hung for 3.5 s from the read ahead of a period, past the next due time, and answered
    // before the time-out.
    oven->SetHung(true);
    ASSERT_NO_FATAL_FAILURE(period());
    ASSERT_NO_FATAL_FAILURE(period());
    feed.Next();
    ASSERT_NO_FATAL_FAILURE(ticks.Ticks(5));
    oven->SetHung(false);
    oven->ReleaseHeldReplies();
    ASSERT_NO_FATAL_FAILURE(ticks.Ticks(15));
    ASSERT_FALSE(ovenHmi->IsDisconnected()) << "the short hang outlasted the time-out";
    // Hung past the time-out, back, then dropped and still away at the Stop.
    const uint16_t port = oven->Port();
    oven->SetHung(true);
    for (int i = 0; i < 5 && !ovenHmi->IsDisconnected(); ++i)
        ASSERT_NO_FATAL_FAILURE(period());
    ASSERT_TRUE(ovenHmi->IsDisconnected());
    ASSERT_NO_FATAL_FAILURE(period());
    ASSERT_NO_FATAL_FAILURE(runtest::ComeBackUntilBack(runtest::Outage::kHung, *oven, port, *ovenHmi, period));
    ASSERT_NO_FATAL_FAILURE(runtest::GoAwayUntilAway(runtest::Outage::kDropped, *oven, *ovenHmi, period));
    ASSERT_NO_FATAL_FAILURE(period());
    const std::time_t stopSecond = platform::ToTimeT(clock.Now());
    auto rows = SavedRows();
    run->OnStop();

    std::map<std::string, int64_t> stampTick = runtest::TicksOfStamps(clock, startSecond - 2, stopSecond + 2, Stamp);
    for (auto& [row, cells] : rows) {
        SCOPED_TRACE("row " + std::to_string(row) + " " + cells[0]);
        const std::string time = cells[0].substr(cells[0].find('|') + 1);
        ASSERT_TRUE(stampTick.count(time));
        const int64_t stamp = stampTick[time];
        const int flow = std::atoi(cells[1].c_str() + cells[1].find('|') + 1);
        const int heat = std::atoi(cells[3].c_str() + cells[3].find('|') + 1);
        EXPECT_TRUE(feed.HeldWithin(flow, stamp - 1000, stamp + 2000)) << cells[1];
        EXPECT_TRUE(feed.HeldWithin(heat - 1000, stamp - 1000, stamp + 2000)) << cells[3];
        if (rows.count(row - 1)) {
            EXPECT_NE(cells[0], rows[row - 1][0]) << "shares its stamp with the row before";
        }
    }
    const std::string log = RpcLog();
    const int periods = 1 + static_cast<int>((stopSecond - startSecond) / 2);
    EXPECT_EQ(static_cast<int>(rows.size()) + runtest::SkippedInLog(log, job, "period"), periods) << log;
    EXPECT_TRUE(Has(log, " skipped while HMI[Oven][127.0.0.1:" + std::to_string(port) + "] was away")) << log;
}

// The oven on a slow link, each read answered `replyMs` after it was asked, feeds a 1 s sheet
// with the press for 20 s of 100 ms ticks, each tick a new step's values. Every row holds values
// asked for in its own period (from its read ahead second on), no two share a stamp, and every
// period is a row or counted. A panel that answers is never called away; one slower than the
// period is told as too slow, once, with how long one read takes. With `pressSheet` the press
// is read again each second for a sheet of its own meanwhile: the shared sheet's rows keep the
// press's read asked in their own windows.
void XlLoggingOutage::RunWithSlowOven(uint32_t replyMs, bool withSetpoint, bool pressSheet)
{
    ASSERT_NO_FATAL_FAILURE(StartTwoPanelSheet(false, 1000, withSetpoint, pressSheet));
    const std::string job = "Sheet [" + xl->GetSheet(0)->SheetName + "]";
    runtest::SteppedFeed feed(clock, [&](uint16_t step) {
        SetWord(kFlow, step);
        SetWord(kHeat, static_cast<uint16_t>(1000 + step), oven);
        if (withSetpoint)
            SetWord(kSetpoint, static_cast<uint16_t>(2000 + step), oven);
    });
    ASSERT_FALSE(ovenHmi->IsCacheReading());
    runtest::SlowPanel slow(*oven, *ovenHmi, replyMs);
    const std::time_t first = platform::ToTimeT(clock.Now());
    feed.Next();
    for (int step = 0; step < 200; ++step) {
        feed.Next();
        clock.Advance(100);
        ASSERT_TRUE(timers.Fire(timerId));
        if (press->IsCacheReading())
            press->WaitCacheReady(runtest::kWaitMs);
        ASSERT_NO_FATAL_FAILURE(slow.AfterTick(100));
    }
    const std::time_t last = platform::ToTimeT(clock.Now());
    auto rows = SavedRows();
    run->OnStop();

    ASSERT_NO_FATAL_FAILURE(ExpectRowsReadInTheirWindows(rows, feed, first, last, 1000, true));
    const std::string log = RpcLog();
    const int counted = runtest::SkippedInLog(log, job, "period");
    EXPECT_EQ(static_cast<int>(rows.size()) + counted, static_cast<int>(last - first) + 1) << log;
    EXPECT_GE(rows.size() * 2, static_cast<size_t>(last - first)) << "rows at the rate the reads allow";
    EXPECT_FALSE(Has(log, " was away")) << log;
    const std::string slowText = "HMI[Oven][127.0.0.1:" + std::to_string(oven->Port()) +
                                 "] answers too slowly for the 1 s period: one read takes 1.2 s";
    EXPECT_EQ(Has(log, slowText), replyMs > 1000) << log;
    EXPECT_EQ(counted > 0, replyMs > 1000) << log;
    // One stretch of slow answers, told once; the window shows the panel once.
    EXPECT_EQ(log.find(job + ": ", log.find(job + ": ") + 1), std::string::npos) << log;
    std::vector<std::string> shown;
    for (const auto& message : ui.Messages())
        if (Has(message.text, " answers too slowly"))
            shown.push_back(message.text);
    ASSERT_EQ(shown.size(), replyMs > 1000 ? 1u : 0u);
    if (!shown.empty()) {
        EXPECT_TRUE(Has(shown[0], job + ": " + slowText.substr(0, slowText.size() - 3))) << shown[0];
    }
}

// The shared sheet's row waits for the slow oven with the press's read for it kept; the press is
// read again for its own sheet meanwhile, and that read is refused for a while. A row keeps the
// value its own read gave: only a row whose own read was refused leaves the flow's cell empty.
TEST_F(XlLoggingOutage, AKeptReadKeepsItsValueThoughALaterReadIsRefused)
{
    ASSERT_NO_FATAL_FAILURE(StartTwoPanelSheet(false, 1000, false, true));
    AddressRecord flowAt{};
    ASSERT_NO_FATAL_FAILURE(ItemRecord(kFlow, flowAt));
    runtest::SteppedFeed feed(clock, [&](uint16_t step) {
        SetWord(kFlow, step);
        SetWord(kHeat, static_cast<uint16_t>(1000 + step), oven);
    });
    runtest::SlowPanel slow(*oven, *ovenHmi, 1200);
    const std::time_t first = platform::ToTimeT(clock.Now());
    feed.Next();
    for (int step = 0; step < 100; ++step) {
        feed.Next();
        clock.Advance(100);
        // The press refuses the flow to the reads asked in these seconds: the rows due a second
        // later have no flow of their own.
        const std::time_t now = platform::ToTimeT(clock.Now());
        sim->Memory().SetRefused(flowAt, now == first + 4 || now == first + 6);
        ASSERT_TRUE(timers.Fire(timerId));
        if (press->IsCacheReading())
            press->WaitCacheReady(runtest::kWaitMs);
        ASSERT_NO_FATAL_FAILURE(slow.AfterTick(100));
    }
    auto rows = SavedRows();
    run->OnStop();
    std::string seen;
    for (const auto& [row, cells] : rows)
        seen += cells[0] + " " + cells[1] + " " + cells[3] + "\n";
    EXPECT_GT(rows.size(), 3u) << seen;
    for (const auto& [row, cells] : rows) {
        const bool ownReadRefused = cells[0] == "str|" + Stamp(first + 5) || cells[0] == "str|" + Stamp(first + 7);
        EXPECT_EQ(cells[1].empty() || cells[1].back() == '|', ownReadRefused)
            << cells[0] << " refused in " << Stamp(first + 4) << " and " << Stamp(first + 6) << "\n"
            << seen << RpcLog();
    }
}

// Sheet 1 logs the press every 2 s; sheet "Both" logs the press and the oven at the press's edge.
// While "Both" waits 4.5 s for the oven, which hangs, the press is read again and again for it:
// none of those reads is a sheet 1 row's unless it was asked in that row's window (its read
// ahead second on). Each press value tells when it was read.
TEST_F(XlLoggingOutage, AnotherSheetsWaitForAHungPanelAgesNoPeriodicRow)
{
    AddLogger(0);
    CSheetRange& periodic = *xl->GetSheet(0);
    periodic.SheetScanTime = 2000;
    periodic.LogAreaBottom = 60;
    CSheetRange& both = AddSecondSheet("Both");
    both.SheetTrgMethod = kSheetTriggered;
    oven = &StartSim();
    ovenHmi = AddPanel("Oven", *oven);
    press = xl->GetHmi(0);
    AddItem(2, 3, kFlow, 2);
    AddItem(3, 3, kHeat, 2);
    linktest::AddConditionItem(*xl, "Press", "Sheet2", kEdge);
    ASSERT_NO_FATAL_FAILURE(Start());
    runtest::SteppedFeed feed(clock, [&](uint16_t step) {
        SetWord(kFlow, step);
        SetWord(kHeat, static_cast<uint16_t>(1000 + step), oven);
    });
    runtest::OutageTicks ticks(clock, timers, timerId, {{press, sim}, {ovenHmi, oven}});
    const auto steps = [&](int count) {
        for (int i = 0; i < count; ++i) {
            feed.Next();
            ASSERT_NO_FATAL_FAILURE(ticks.Ticks(1));
        }
    };
    const std::time_t first = platform::ToTimeT(clock.Now());
    feed.Next();
    ASSERT_NO_FATAL_FAILURE(steps(25));
    oven->SetHung(true);
    ASSERT_NO_FATAL_FAILURE(RaiseEdge());
    ASSERT_NO_FATAL_FAILURE(steps(45));
    oven->SetHung(false);
    ASSERT_NO_FATAL_FAILURE(steps(40));
    const std::time_t last = platform::ToTimeT(clock.Now());
    auto rows = SavedRows();
    run->OnStop();

    ASSERT_GE(rows.size(), 4u);
    ExpectRowsReadInTheirWindows(rows, feed, first, last, 2000, false);
}

TEST_F(XlLoggingOutage, APanelSlowWithinThePeriodGetsEveryRow)
{
    RunWithSlowOven(600);
}

// The heat and the setpoint, adjacent words of the slow oven, are one request: one read takes
// 0.6 s, not 1.2 s, and every period gets its row.
TEST_F(XlLoggingOutage, AdjacentWordsOfASlowPanelAreOneReadAndGetEveryRow)
{
    RunWithSlowOven(600, true);
}

TEST_F(XlLoggingOutage, APanelSlowerThanThePeriodGetsTheRowsItsReadsAllowAndTheRestAreToldAsTooSlow)
{
    RunWithSlowOven(1200);
}

TEST_F(XlLoggingOutage, ASheetSharingAHealthyPanelWithItsOwnSheetGetsTheRowsTheSlowReadsAllow)
{
    RunWithSlowOven(1200, false, true);
}

TEST_F(XlLogging, FullAreaGoesOnInANewSheetUntilTheLimitThenSavesAndStops)
{
    AddLogger(1);
    xl->SetXLMaxSheets(2);
    xl->SetAppendSheetCond(0);
    Start();
    for (int i = 0; i < 8; ++i)
        LogPass(static_cast<uint16_t>(100 + i), static_cast<int16_t>(i));
    // The eighth pass filled the second and last sheet: the workbook is saved and the run ends.
    EXPECT_FALSE(run->IsRunning());
    std::vector<std::string> expected = Expected("Data1", {&passes[0], &passes[1], &passes[2], &passes[3]});
    const std::vector<std::string> second = Expected("Data2", {&passes[4], &passes[5], &passes[6], &passes[7]});
    expected.insert(expected.begin() + 1, second[0]);
    expected.insert(expected.end(), second.begin() + 1, second.end());
    EXPECT_EQ(xltest::ReadWithOpenpyxl(xl->GetOutputPath()), expected);
}

TEST_F(XlLogging, FullAreaSavesAndGoesOnInANewOutputFile)
{
    AddLogger(2);
    Start();
    for (int i = 0; i < 4; ++i)
        LogPass(static_cast<uint16_t>(100 + i), static_cast<int16_t>(i));
    const fs::path first = xl->GetOutputPath();
    EXPECT_EQ(xltest::ReadWithOpenpyxl(first), Expected("Data1", {&passes[0], &passes[1], &passes[2], &passes[3]}));
    LogPass(500, 50);
    ASSERT_EQ(xl->SaveWorkbook(), 1);
    const fs::path second = xl->GetOutputPath();
    EXPECT_EQ(second.filename(), first.stem().string() + "(01).xlsx");
    EXPECT_EQ(xltest::ReadWithOpenpyxl(second), Expected("Data1", {&passes[4], nullptr, nullptr, nullptr}));
    EXPECT_EQ(xltest::ReadWithOpenpyxl(first), Expected("Data1", {&passes[0], &passes[1], &passes[2], &passes[3]}))
        << "the first file is left as it was";
    run->OnStop();
}

TEST_F(XlLogging, PauseResumeStopWriteTheStateFileAndTheNextRunGoesOnFromIt)
{
    AddLogger(0);
    xl->SetFollowLastPos(1);
    Start();
    LogPass(1, 10);
    LogPass(2, 20);
    run->OnPause();
    EXPECT_FALSE(timers.IsSet(CRunControl::TimerIdOf(kLinkageExcel)));
    run->OnPause(); // resumes
    LogPass(3, 30);
    run->OnStop();
    const fs::path state = xl->StateFilePath("Plant", ".dat");
    EXPECT_EQ(testsupport::ReadFile(state), "[System]\r\nOutputFileName=" + xl->StateFilePath("Plant", ".xls").string() +
                                                "\r\n[Sheet]\r\nLogIndex=3\r\nLogIndex=3\r\n[END]\r\n");

    // The second run takes the saved workbook and positions: its first pass writes row 6.
    Start();
    LogPass(4, 40);
    ASSERT_EQ(xl->SaveWorkbook(), 1);
    EXPECT_EQ(xltest::ReadWithOpenpyxl(xl->GetOutputPath()),
              Expected("Data1", {&passes[0], &passes[1], &passes[2], &passes[3]}));
    run->OnStop();

    // Positions outside the log area are never used: the state file is ignored.
    std::string text = testsupport::ReadFile(state);
    text.replace(text.find("LogIndex=0"), 10, "LogIndex=9");
    testsupport::WriteFile(state, text);
    Start();
    LogPass(5, 50);
    ASSERT_EQ(xl->SaveWorkbook(), 1);
    EXPECT_EQ(xltest::ReadWithOpenpyxl(xl->GetOutputPath()), Expected("Data1", {&passes[4], nullptr, nullptr, nullptr}));
    EXPECT_TRUE(Has(RpcLog(), "State file ignored"));
    run->OnStop();
}

// A Run refused in the next session, before the workbook linkage took its state (its HMI's check,
// or the trigger server's port held by another program), writes nothing over the last run's state
// file and workbook copy: the Run after it still goes on from there.
TEST_F(XlLogging, ARefusedRunLeavesTheStateFileForTheNextRun)
{
    for (const bool portHeld : {false, true}) {
        SCOPED_TRACE(portHeld ? "the trigger server's port is held" : "the HMI's firmware is refused");
        const std::string folder = portHeld ? "port" : "firmware";
        NextLogger(folder, 0).SetFollowLastPos(1);
        fs::remove(xl->StateFilePath("Plant", ".dat"));
        fs::remove(xl->StateFilePath("Plant", ".xls"));
        Start();
        LogPass(1, 10);
        LogPass(2, 20);
        run->OnStop();
        const fs::path state = xl->StateFilePath("Plant", ".dat");
        const fs::path copy = xl->StateFilePath("Plant", ".xls");
        const std::string stateText = testsupport::ReadFile(state);
        const std::string copyBytes = testsupport::ReadFile(copy);
        ASSERT_TRUE(Has(stateText, "LogIndex=2\r\n")) << stateText;

        // The next session: the project's linkage anew.
        const std::vector<Pass> before = passes;
        NextLogger(folder, 0).SetFollowLastPos(1);
        CRunControl& control = MakeRun();
        int holder = -1;
        if (portHeld)
            ASSERT_NO_FATAL_FAILURE(runtest::HoldPort(app.GetLocalHostPortNum(), holder));
        else
            sim->SetFirmware(0, 0);
        control.RunLinkages();
        if (holder >= 0)
            ::close(holder);
        EXPECT_FALSE(run->IsRunning());
        EXPECT_EQ(testsupport::ReadFile(state), stateText);
        EXPECT_TRUE(testsupport::ReadFile(copy) == copyBytes) << "the workbook copy was written over";

        sim->SetFirmware(1, 1);
        Start();
        LogPass(3, 30);
        ASSERT_EQ(xl->SaveWorkbook(), 1);
        EXPECT_EQ(xltest::ReadWithOpenpyxl(xl->GetOutputPath()), Expected("Data1", {&before[0], &before[1], &passes[0], nullptr}));
        run->OnStop();
    }
}

TEST_F(XlLogging, TheEndOfSessionSaveAfterStopWritesTheWorkbookAndTheCsvFileOfTheWholeRun)
{
    AddLogger(0);
    xl->SetEndsessionSave(1);
    ASSERT_NO_FATAL_FAILURE(RunToTheFirstPass());
    LogPass(2, 20);
    LogPass(3, 30);
    // The session ends: run control stops the run first, then the kind saves.
    run->EndSession();
    EXPECT_FALSE(run->IsRunning());
    EXPECT_EQ(xltest::ReadWithOpenpyxl(xl->GetOutputPath()),
              Expected("Data1", {&passes[0], &passes[1], &passes[2], nullptr}));
    EXPECT_EQ(xltest::ReadCsv(xl->GetSheet(0)->CsvPath), ExpectedCsv({&passes[0], &passes[1], &passes[2], nullptr}));

    // The next Run starts its CSV image afresh from the template.
    Start();
    LogPass(4, 40);
    ASSERT_EQ(xl->SaveWorkbook(), 1);
    EXPECT_EQ(xltest::ReadCsv(xl->GetSheet(0)->CsvPath), ExpectedCsv({&passes[3], nullptr, nullptr, nullptr}));
    run->OnStop();
}

TEST_F(XlLogging, PeriodicAndFixedTimeSaves)
{
    AddLogger(0);
    // An area that does not fill meanwhile: only the timed saves write files.
    xl->GetSheet(0)->LogAreaBottom = 200;
    xl->SetOverWriteSaveFile(0);
    xl->SetAutoSave(1);
    xl->SetSaveCycleMinute(0);
    xl->SetSaveCycleSecond(30);
    xl->SetFixedAutoSave(1);
    xl->SetSaveFixedCycleHour(9);
    xl->SetSaveFixedCycleMinute(17);
    xl->SetSaveFixedCycleSecond(30);
    const auto saves = [this] {
        size_t n = 0;
        for (const auto& entry : fs::directory_iterator(dir.path() / "out"))
            n += entry.path().extension() == ".xlsx" ? 1 : 0;
        return n;
    };
    Start(); // 09:16:45
    for (int second = 1; second <= 29; ++second) {
        clock.Advance(1000);
        Tick(kLinkageExcel);
    }
    EXPECT_EQ(saves(), 0u);
    clock.Advance(1000); // 30 s after Run
    Tick(kLinkageExcel);
    EXPECT_EQ(saves(), 1u);
    EXPECT_TRUE(fs::exists(xl->StateFilePath("Plant", ".dat")));
    clock.Advance(16000); // 09:17:31: the daily save, in a tick of its own
    Tick(kLinkageExcel);
    EXPECT_EQ(saves(), 2u);
    for (int second = 1; second <= 10; ++second) {
        clock.Advance(1000);
        Tick(kLinkageExcel);
    }
    EXPECT_EQ(saves(), 2u) << "once a day";
    const std::string log = RpcLog();
    EXPECT_TRUE(Has(log, "PeriodAutoSave"));
    EXPECT_TRUE(Has(log, "FixedAutoSave"));
    run->OnStop();

    // A period of nothing saves never, not on every tick.
    xl->SetFixedAutoSave(0);
    xl->SetSaveCycleSecond(0);
    Start();
    for (int second = 1; second <= 5; ++second) {
        clock.Advance(1000);
        Tick(kLinkageExcel);
    }
    EXPECT_EQ(saves(), 2u);
    run->OnStop();
}

TEST_F(XlLogging, EachSheetOfASeveralSheetLinkageLogsItsOwnItems)
{
    AddLogger(0);
    // A second sheet "More" in the template, logging the temperature alone in column B.
    AddSecondSheet("More");
    AddItem(2, 3, kTemp, 2);
    Start();
    LogPass(7, 70);
    LogPass(8, -80);
    ASSERT_EQ(xl->SaveWorkbook(), 1);
    std::vector<std::string> expected = Expected("Data", {&passes[0], &passes[1], nullptr, nullptr});
    expected.insert(expected.begin() + 1, "sheet|More|visible");
    expected.push_back("cell|More|B3|" + Temp(70));
    expected.push_back("cell|More|B4|" + Temp(-80));
    EXPECT_EQ(xltest::ReadWithOpenpyxl(xl->GetOutputPath()), expected);
    run->OnStop();
}

TEST_F(XlLogging, RunRefusesAProjectForANewerExcel)
{
    AddLogger(0);
    xl->SetExcelVersion(16);
    MakeRun().RunLinkages();
    EXPECT_FALSE(run->IsRunning());
    ASSERT_GE(ui.MessageCount(), 1u);
    EXPECT_NE(ui.Messages()[0].text.find("(Unknow Version)"), std::string::npos) << ui.Messages()[0].text;
    EXPECT_EQ(ui.Messages()[0].caption, "Error");
}

TEST_F(XlLogging, AtTheSheetLimitTheLoggingWrapsToSheetOneAndStartsANewFile)
{
    AddLogger(1);
    xl->SetXLMaxSheets(2);
    xl->SetAppendSheetCond(2);
    Start();
    const fs::path first = xl->GetOutputPath();
    for (int i = 0; i < 8; ++i)
        LogPass(static_cast<uint16_t>(100 + i), static_cast<int16_t>(i));
    // Both sheets full: the workbook went to its file, the areas were cleared and the next
    // pass writes row 3 of sheet 1 for a new file.
    ASSERT_TRUE(run->IsRunning());
    EXPECT_NE(xl->GetOutputPath(), first.string());
    std::vector<std::string> full = Expected("Data1", {&passes[0], &passes[1], &passes[2], &passes[3]});
    const std::vector<std::string> second = Expected("Data2", {&passes[4], &passes[5], &passes[6], &passes[7]});
    full.insert(full.begin() + 1, second[0]);
    full.insert(full.end(), second.begin() + 1, second.end());
    EXPECT_EQ(xltest::ReadWithOpenpyxl(first), full);
    LogPass(900, 9);
    ASSERT_EQ(xl->SaveWorkbook(), 1);
    std::vector<std::string> wrapped = Expected("Data1", {&passes[8], nullptr, nullptr, nullptr});
    const std::vector<std::string> cleared = Expected("Data2", {nullptr, nullptr, nullptr, nullptr});
    wrapped.insert(wrapped.begin() + 1, cleared[0]);
    wrapped.insert(wrapped.end(), cleared.begin() + 1, cleared.end());
    EXPECT_EQ(xltest::ReadWithOpenpyxl(xl->GetOutputPath()), wrapped);
    run->OnStop();
}

TEST_F(XlLogging, AOneSheetLinkageAsksBeforeTheWorkbooksOtherSheetsGo)
{
    AddLogger(0);
    {
        CXLAutomation book;
        book.SetHandle(9);
        ASSERT_EQ(book.Attach(xl->GetWorkbookPath().c_str(), nullptr, 0), 1);
        book.SheetCopy(1);
        book.SheetCopy(1);
        ASSERT_EQ(book.Save(xl->GetWorkbookPath()), 1);
        book.Abort();
    }
    ui.QueueAnswer(platform::kIdNo);
    MakeRun().RunLinkages();
    EXPECT_FALSE(run->IsRunning());
    ASSERT_EQ(ui.MessageCount(), 1u);
    EXPECT_EQ(ui.Messages()[0].caption, "Question");

    ui.QueueAnswer(platform::kIdYes);
    Start();
    LogPass(5, 6);
    ASSERT_EQ(xl->SaveWorkbook(), 1);
    EXPECT_EQ(xltest::ReadWithOpenpyxl(xl->GetOutputPath()), Expected("Data1", {&passes[0], nullptr, nullptr, nullptr}));
    run->OnStop();
}

TEST_F(XlLogging, EverySavedSheetHasACsvFileOfTheSameCellsAndEachRowIsInOneCsvFile)
{
    struct Case {
        const char* what;
        int logSheetCond;
        int appendSheetCond;
        bool secondSheet;
        int passes;
        int newFileEverySeconds; // periodic saves, each to a new file (which holds every row so far)
        int areaBottom = 6;
    };
    const Case cases[] = {
        {"a full area goes on in a new sheet; at the limit the workbook is saved", 1, 0, false, 8, 0},
        {"at the limit the logging wraps to sheet 1 and a new file", 1, 2, false, 10, 0},
        {"each full area is saved and a new file goes on", 2, 0, false, 6, 0},
        {"two sheets of the linkage, each with its own items", 0, 0, true, 3, 0},
        // The first save comes after the first pass: before it the workbook holds the items'
        // definitions, which are no CSV rows. Three passes leave room in the four-row area for
        // the pass the last save period's tick may log, so the area never starts over (the
        // book would then hold only the rows after it, and they go on in a new CSV file).
        {"each periodic save makes a new file", 0, 0, false, 3, 3},
        // Every pass fills the area, which the next one clears (the logger's default): each pass
        // is a cycle of its own.
        {"a one-row area repeats, cleared for each cycle", 0, 0, false, 4, 0, 3},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = "out" + std::to_string(++number);
        NextLogger(folder, c.logSheetCond);
        xl->SetXLMaxSheets(2);
        xl->SetAppendSheetCond(c.appendSheetCond);
        xl->GetSheet(0)->LogAreaBottom = c.areaBottom;
        if (c.secondSheet) {
            AddSecondSheet("More");
            AddItem(2, 3, kTemp, 2);
        }
        if (c.newFileEverySeconds) {
            xl->SetAutoSave(1);
            xl->SetSaveCycleMinute(0);
            xl->SetSaveCycleSecond(c.newFileEverySeconds);
            xl->SetOverWriteSaveFile(0);
        }
        Start();
        for (int i = 0; i < c.passes; ++i)
            LogPass(static_cast<uint16_t>(100 + i), static_cast<int16_t>(i));
        // A pass takes one tick or two, as its read comes: one more save period makes sure of a
        // second periodic save, whose file is a new one.
        if (c.newFileEverySeconds) {
            clock.Advance(static_cast<uint32_t>(c.newFileEverySeconds) * 1000);
            Tick(kLinkageExcel);
        }
        if (run->IsRunning()) {
            ASSERT_EQ(xl->SaveWorkbook(), 1);
        }
        run->OnStop();

        std::vector<std::string> csvRows;
        std::vector<std::string> bookStems;
        for (const auto& entry : fs::directory_iterator(dir.path() / folder))
            if (entry.path().extension() == ".xlsx")
                bookStems.push_back(entry.path().stem().string() + "_");
        for (const auto& entry : fs::directory_iterator(dir.path() / folder))
            if (entry.path().extension() == ".csv") {
                for (const std::string& row : xltest::ReadCsv(entry.path()))
                    csvRows.push_back(row);
                // Its workbook holds the same rows (below): no row is in a CSV file alone.
                const std::string stem = entry.path().stem().string();
                EXPECT_TRUE(std::any_of(bookStems.begin(), bookStems.end(),
                                        [&stem](const std::string& book) { return stem.starts_with(book); }))
                    << entry.path().filename() << " has no workbook";
            }
        int books = 0;
        for (const auto& entry : fs::directory_iterator(dir.path() / folder)) {
            if (entry.path().extension() != ".xlsx")
                continue;
            ++books;
            const std::vector<std::string> book = xltest::ReadWithOpenpyxl(entry.path());
            for (const std::string& line : book) {
                if (!line.starts_with("sheet|"))
                    continue;
                const std::string sheet = line.substr(6, line.rfind('|') - 6);
                std::string name = sheet.starts_with("||") ? sheet.substr(2) : sheet;
                const fs::path csv = entry.path().parent_path() / (entry.path().stem().string() + "_" + name + ".csv");
                SCOPED_TRACE(csv.filename().string());
                if (!fs::exists(csv)) {
                    // Only a sheet that logged nothing (its template alone) may have no CSV file.
                    EXPECT_EQ(std::count_if(book.begin(), book.end(),
                                            [&](const std::string& cell) {
                                                return cell.starts_with("cell|" + sheet + "|") &&
                                                       !cell.starts_with("cell|" + sheet + "|A1|");
                                            }),
                              0)
                        << "the sheet's rows are in no CSV file";
                    continue;
                }
                EXPECT_EQ(xltest::CompareWithCsv(entry.path(), sheet, csv, 3, c.areaBottom), std::vector<std::string>{});
            }
        }
        EXPECT_GE(books, c.newFileEverySeconds ? 2 : 1);
        if (c.newFileEverySeconds) {
            // Each new file's CSV holds every row so far: rows are in one file or more, never none.
            for (const Pass& p : passes)
                EXPECT_GE(std::count(csvRows.begin(), csvRows.end(), CsvRow(p)), 1) << CsvRow(p);
            continue;
        }
        for (const Pass& p : passes)
            EXPECT_EQ(std::count(csvRows.begin(), csvRows.end(), CsvRow(p)), 1) << CsvRow(p);
    }
}

TEST_F(XlLogging, EachRowIsInItsCsvFileAsSoonAsItIsLogged)
{
    AddLogger(0);
    xl->SetAutoSave(1); // every 30 minutes: not during this test
    Start();
    LogPass(1, 10);
    LogPass(2, 20);
    const fs::path csv = xl->GetSheet(0)->CsvPath;
    // Nothing was saved, and a crash now would still find the rows on the disk.
    EXPECT_FALSE(fs::exists(xl->GetOutputPath()));
    const std::vector<std::string> two = ExpectedCsv({&passes[0], &passes[1]});
    EXPECT_EQ(xltest::ReadCsv(csv), two);
    EXPECT_TRUE(xl->GetSheet(0)->CsvText().starts_with(testsupport::ReadFile(csv)));

    // A save writes the file whole; the rows logged after it are neither lost nor doubled, and
    // once the area is full the appended file is what the whole image writes.
    ASSERT_EQ(xl->SaveWorkbook(), 1);
    EXPECT_EQ(testsupport::ReadFile(csv), xl->GetSheet(0)->CsvText());
    LogPass(3, 30);
    EXPECT_EQ(xltest::ReadCsv(csv), ExpectedCsv({&passes[0], &passes[1], &passes[2]}));
    LogPass(4, 40);
    EXPECT_EQ(testsupport::ReadFile(csv), xl->GetSheet(0)->CsvText());
    EXPECT_EQ(xltest::ReadCsv(csv), ExpectedCsv({&passes[0], &passes[1], &passes[2], &passes[3]}));
    run->OnStop();

    // Without any save and with the area not full, the file is whole once the run stops.
    Start();
    LogPass(5, 50);
    const fs::path second = xl->GetSheet(0)->CsvPath;
    EXPECT_NE(second, csv);
    EXPECT_EQ(xltest::ReadCsv(second), ExpectedCsv({&passes[4]}));
    run->OnStop();
    EXPECT_EQ(testsupport::ReadFile(second), xl->GetSheet(0)->CsvText());
    EXPECT_EQ(xltest::ReadCsv(second), ExpectedCsv({&passes[4], nullptr, nullptr, nullptr}));
    EXPECT_EQ(xltest::ReadCsv(csv), ExpectedCsv({&passes[0], &passes[1], &passes[2], &passes[3]}))
        << "the first run's file is left as it was";
}

using testsupport::FileSizeLimit;

constexpr rlim_t kSizeLimit = 1536;

TEST_F(XlLogging, AFailedSaveStopsTheRunSaysSoAndKeepsItsRowsForTheNextSave)
{
    enum class Refusal {
        kFolder,    // the output folder takes no new file
        kFileSize,  // no file may grow past a few kilobytes, as on a full file system
    };
    struct Case {
        const char* what;
        Refusal refusal;
        int logSheetCond;
        int appendSheetCond;
        int autoSaveSeconds;   // 0: no periodic save
        int passesBeforeLock;  // -1: until the first periodic save is done
        size_t keptPasses;     // the last passes the workbook must still hold
        bool csv = true;       // with CSV files, whose first row that reaches no file stops the run
    };
    const Case cases[] = {
        {"the periodic save over the earlier file", Refusal::kFolder, 0, 0, 5, -1, 1},
        {"the periodic save on a full file system", Refusal::kFileSize, 0, 0, 5, -1, 1},
        {"the save of a full area", Refusal::kFolder, 2, 0, 0, 4, 4, false},
        {"the save at the sheet limit before the areas are cleared", Refusal::kFolder, 1, 2, 0, 7, 8},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = "out" + std::to_string(++number);
        NextLogger(folder, c.logSheetCond);
        xl->SetXLEnableCSVOutput(c.csv ? 1 : 0);
        xl->SetXLMaxSheets(2);
        xl->SetAppendSheetCond(c.appendSheetCond);
        if (c.autoSaveSeconds) {
            xl->SetAutoSave(1);
            xl->SetSaveCycleMinute(0);
            xl->SetSaveCycleSecond(c.autoSaveSeconds);
        }
        Start();
        uint16_t flow = 100;
        if (c.passesBeforeLock < 0) {
            for (int i = 0; i < 20 && !fs::exists(xl->GetOutputPath()); ++i)
                TickWithFlow(flow++);
            ASSERT_TRUE(fs::exists(xl->GetOutputPath()));
        }
        for (int i = 0; i < c.passesBeforeLock; ++i)
            LogPass(flow++, 0);
        const std::map<fs::path, std::string> before = FilesIn(dir.path() / folder);

        std::optional<testsupport::FolderLock> lock;
        std::optional<FileSizeLimit> limit;
        if (c.refusal == Refusal::kFolder) {
            lock.emplace(dir.path() / folder);
            if (!lock->Locked())
                GTEST_SKIP() << lock->Problem();
        } else {
            // The log starts afresh so that its lines still fit; the workbook does not.
            fs::remove(RpcLogPath());
            ASSERT_GT(fs::file_size(xl->GetOutputPath()), kSizeLimit);
            limit.emplace(kSizeLimit);
        }
        ui.Clear();
        for (int i = 0; i < 20 && run->IsRunning(); ++i)
            TickWithFlow(flow++);
        limit.reset();
        EXPECT_FALSE(run->IsRunning());
        ASSERT_EQ(ui.MessageCount(), 1u);
        EXPECT_EQ(ui.Messages()[0].text, "Excel Save Error!! The Telvium would be stopped!");
        EXPECT_EQ(ui.Messages()[0].caption, "Error");
        EXPECT_TRUE(Has(RpcLog(), "XL Save File Fail!(In Catch):[" + xl->GetOutputPath() + "]"));
        // The earlier files are as they were.
        for (const auto& [path, bytes] : before) {
            if (path.extension() == ".xlsx") {
                EXPECT_EQ(testsupport::ReadFile(path), bytes) << path;
            }
        }

        // Once the folder takes files again, the next save has the rows of the failed one.
        lock.reset();
        ASSERT_EQ(xl->SaveWorkbook(), 1);
        const std::vector<std::string> book = xltest::ReadWithOpenpyxl(xl->GetOutputPath());
        ASSERT_GE(passes.size(), c.keptPasses);
        for (size_t i = passes.size() - c.keptPasses; i < passes.size(); ++i)
            EXPECT_NE(std::find_if(book.begin(), book.end(),
                                   [&](const std::string& line) { return line.ends_with(std::string(1, '|').append(Flow(passes[i].flow))); }),
                      book.end())
                << "the row of " << passes[i].flow << " is lost";
    }
}

// A CSV file that stops taking rows mid-run (a full or read-only file system) is a failed save:
// the run stops at the first row that reached no file and says so, and the rows stay in memory
// until a save can write them.
TEST_F(XlLogging, AFailedCsvAppendStopsTheRunAsAFailedSaveAndTheNextSaveWritesItsRows)
{
    ASSERT_NO_FATAL_FAILURE(StartToTheFirstPass(1200, -35));
    LogPass(1300, 5);
    const fs::path csv = xl->GetSheet(0)->CsvPath;
    ASSERT_EQ(xltest::ReadCsv(csv), ExpectedCsv({&passes[0], &passes[1]}));
    ui.Clear();
    {
        // The file may grow by a few bytes: less than a row.
        FileSizeLimit limit(static_cast<rlim_t>(fs::file_size(csv)) + 4);
        for (uint16_t flow = 1400; flow < 1410 && run->IsRunning(); ++flow)
            TickWithFlow(flow);
    }
    EXPECT_FALSE(run->IsRunning());
    ASSERT_EQ(ui.MessageCount(), 1u);
    EXPECT_EQ(ui.Messages()[0].text, "Excel Save Error!! The Telvium would be stopped!");
    EXPECT_EQ(ui.Messages()[0].caption, "Error");
    ASSERT_EQ(passes.size(), 3u) << "the run went on after the row that reached no file";

    ASSERT_EQ(xl->SaveWorkbook(), 1);
    EXPECT_EQ(xltest::ReadCsv(csv), ExpectedCsv({&passes[0], &passes[1], &passes[2], nullptr}));
    EXPECT_EQ(xltest::ReadWithOpenpyxl(xl->GetOutputPath()),
              Expected("Data1", {&passes[0], &passes[1], &passes[2], nullptr}));
}

// A row whose CSV append failed stopped the run and waits in memory: Exit saves it once more, so
// a folder that takes files again by then gets every row; one that still does not makes Exit ask,
// and No leaves the rows for the next try.
TEST_F(XlLogging, RowsAFailedAppendLeftInNoFileAreSavedAtExitOrExitAsks)
{
    for (const bool freed : {true, false}) {
        SCOPED_TRACE(freed ? "the folder takes files again before Exit" : "the folder still takes none at Exit");
        NextLogger(freed ? "freed" : "held", 0);
        ASSERT_NO_FATAL_FAILURE(SetWord(kFlow, 1200));
        ASSERT_NO_FATAL_FAILURE(RunToTheFirstPass());
        LogPass(1300, 5);
        const fs::path csv = xl->GetSheet(0)->CsvPath;
        ASSERT_EQ(xltest::ReadCsv(csv), ExpectedCsv({&passes[0], &passes[1]}));
        // No file may grow any more, as in a folder that turned read-only (which would not stop
        // root, nor the append to a file already there).
        std::optional<FileSizeLimit> limit;
        limit.emplace(static_cast<rlim_t>(fs::file_size(csv)) + 4);
        for (uint16_t flow = 1400; flow < 1410 && run->IsRunning(); ++flow)
            TickWithFlow(flow);
        ASSERT_FALSE(run->IsRunning());
        ASSERT_EQ(passes.size(), 3u);
        EXPECT_EQ(xl->GetRowsInNoFile(), 1);
        ASSERT_EQ(ui.MessageCount(), 1u); // the failed save's
        const std::string outputPath = xl->GetOutputPath();
        ASSERT_FALSE(fs::exists(outputPath)) << "no save had been made";

        if (!freed) {
            ui.QueueAnswer(platform::kIdNo);
            EXPECT_FALSE(run->SaveRowsBeforeExit());
            ASSERT_EQ(ui.MessageCount(), 2u);
            EXPECT_EQ(ui.Messages()[1].text,
                      "1 row of the Excel linkage \"Logger\" is in no file: it was to go to " + outputPath +
                          " and its CSV files.\n\nExit all the same? The rows are lost. Choose No, let the folder "
                          "take files again and choose Exit once more to save them.");
            EXPECT_EQ(ui.Messages()[1].caption, "Question");
            EXPECT_EQ(ui.Messages()[1].flags, platform::kMbYesNo | platform::kMbIconWarning | platform::kMbTopmost);
            EXPECT_EQ(xl->GetRowsInNoFile(), 1);
        }
        limit.reset();
        const size_t boxes = ui.MessageCount();
        EXPECT_TRUE(run->SaveRowsBeforeExit());
        EXPECT_EQ(ui.MessageCount(), boxes) << ui.Messages().back().text;
        EXPECT_EQ(xl->GetRowsInNoFile(), 0);
        EXPECT_EQ(xltest::ReadCsv(csv), ExpectedCsv({&passes[0], &passes[1], &passes[2], nullptr}));
        EXPECT_EQ(xltest::ReadWithOpenpyxl(outputPath), Expected("Data1", {&passes[0], &passes[1], &passes[2], nullptr}));
    }
}

// A folder that takes no new file still takes rows appended to the CSV files there: the run goes
// on, but the workbook cannot be saved at Stop, and Exit says the rows are in the CSV files only.
TEST_F(XlLogging, RowsOnlyTheCsvFilesTookAreToldAtExit)
{
    ASSERT_NO_FATAL_FAILURE(StartToTheFirstPass(1200, -35));
    LogPass(1300, 5);
    std::optional<testsupport::FolderLock> lock;
    lock.emplace(dir.path() / "out");
    if (!lock->Locked())
        GTEST_SKIP() << lock->Problem();
    LogPass(1400, 6);
    run->OnStop();
    ASSERT_EQ(ui.MessageCount(), 1u);
    EXPECT_EQ(ui.Messages()[0].text, "Excel Save Error!! The Telvium would be stopped!");
    EXPECT_EQ(xl->GetRowsInNoFile(), 0);
    const fs::path csv = xl->GetSheet(0)->CsvPath;
    EXPECT_EQ(xltest::ReadCsv(csv), ExpectedCsv({&passes[0], &passes[1], &passes[2], nullptr}));

    ui.QueueAnswer(platform::kIdNo);
    EXPECT_FALSE(run->SaveRowsBeforeExit());
    ASSERT_EQ(ui.MessageCount(), 2u);
    EXPECT_EQ(ui.Messages()[1].text, "The rows the Excel linkage \"Logger\" logged since its last save are in its CSV "
                                     "files only: the workbook " + xl->GetOutputPath() +
                                         " could not be saved.\n\nExit all the same? The rows are lost. Choose No, "
                                         "let the folder take files again and choose Exit once more to save them.");
    lock.reset();
    EXPECT_TRUE(run->SaveRowsBeforeExit());
    EXPECT_EQ(xltest::ReadWithOpenpyxl(xl->GetOutputPath()),
              Expected("Data1", {&passes[0], &passes[1], &passes[2], nullptr}));
}

TEST_F(XlLogging, RunRefusesAnOutputFolderThatCannotTakeItsFiles)
{
    AddLogger(0);
    testsupport::WriteFile(dir / "plain", "a file, not a folder");
    fs::create_directories(dir / "locked");
    const fs::path folders[] = {dir / "nowhere", dir / "plain", dir / "locked"};
    for (const fs::path& folder : folders) {
        SCOPED_TRACE(folder.string());
        std::optional<testsupport::FolderLock> lock;
        if (folder.filename() == "locked") {
            lock.emplace(folder);
            if (!lock->Locked()) {
                std::cout << "the locked folder is not tried: " << lock->Problem() << "\n";
                continue;
            }
        }
        xl->SetOutputFilePath(folder.string());
        ui.Clear();
        MakeRun().RunLinkages();
        EXPECT_FALSE(run->IsRunning());
        ASSERT_EQ(ui.MessageCount(), 1u);
        EXPECT_TRUE(Has(ui.Messages()[0].text, folder.string())) << ui.Messages()[0].text;
        EXPECT_EQ(ui.Messages()[0].caption, "Error");
        run.reset();
    }
}

TEST_F(XlLogging, AWorkbookThatAnotherProgramHoldsIsLeftAsItIsAndTheRowsGoToTheNextNumberedName)
{
    AddLogger(0);
    xl->SetEndsessionSave(1);
    enum class Hold { kOwnerFile, kLockFile, kFileLock, kReadOnly };
    const std::pair<const char*, Hold> holds[] = {
        {"the owner file ~$name beside it", Hold::kOwnerFile},
        {"the lock file .~lock.name# beside it", Hold::kLockFile},
        {"a lock on the file", Hold::kFileLock},
        {"a read-only file", Hold::kReadOnly},
    };
    int number = 0;
    for (const auto& [what, hold] : holds) {
        SCOPED_TRACE(what);
        const fs::path folder = dir / ("out" + std::to_string(++number));
        fs::create_directories(folder);
        xl->SetOutputFilePath(folder.string());
        passes.clear();
        Start();
        LogPass(1, 10);
        ASSERT_EQ(xl->SaveWorkbook(), 1);
        const fs::path held = xl->GetOutputPath();
        const std::string bytes = testsupport::ReadFile(held);
        int fd = -1;
        switch (hold) {
        case Hold::kOwnerFile: testsupport::WriteFile(folder / ("~$" + held.filename().string()), "owner"); break;
        case Hold::kLockFile: testsupport::WriteFile(folder / (".~lock." + held.filename().string() + "#"), "lock"); break;
        case Hold::kFileLock:
            fd = ::open(held.c_str(), O_RDWR | O_CLOEXEC);
            ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
            break;
        case Hold::kReadOnly: fs::permissions(held, fs::perms::owner_read | fs::perms::group_read); break;
        }
        LogPass(2, 20);
        ui.Clear();
        run->EndSession();
        if (fd >= 0)
            ::close(fd);

        EXPECT_EQ(testsupport::ReadFile(held), bytes) << "the held workbook is written over";
        EXPECT_TRUE(Has(RpcLog(), "File can not be written!:[" + held.string() + "]"));
        const fs::path numbered = folder / (held.stem().string() + "(01).xlsx");
        EXPECT_EQ(xl->GetOutputPath(), numbered.string());
        EXPECT_EQ(xltest::ReadWithOpenpyxl(numbered), Expected("Data1", {&passes[0], &passes[1], nullptr, nullptr}));
        EXPECT_EQ(ui.MessageCount(), 0u);
        fs::permissions(held, fs::perms::owner_all);
    }
}
