// Every way a run of a workbook-logging project ends through the window (Stop then Exit from the
// menu or the tray, the window closed while running or paused, SIGTERM, the end of the session)
// leaves the rows logged so far on disk: the workbook read back by openpyxl, the CSV file by
// Python's csv module.
#include <signal.h>

#include <QAction>
#include <QCheckBox>
#include <QListWidget>
#include <QTreeWidget>
#include <algorithm>
#include <optional>

#include "app/end_session_signals.h"
#include "app/new_project_dialog.h"
#include "hmi/rpc_message.h"
#include "linkage/read_item_parser.h"
#include "linkages/excel/xl_rpc.h"
#include "platform/clock.h"
#include "platform/daily_log.h"
#include "tests/app/frame/xl_frame_fixture.h"
#include "tests/linkages/excel/xl_test_support.h"
#include "tests/support/linkage_workbook.h"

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

class LoggerRun;

// One way of ending the run; `pauseFirst` pauses it before.
struct EndPath {
    const char* name;
    bool pauseFirst;
    void (*end)(LoggerRun&);
};

void PrintTo(const EndPath& path, std::ostream* out)
{
    *out << path.name;
}

// A workbook-logging project whose passes that logged a row are counted.
class LoggerRun : public WorkbookFrame {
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
        entry.job = linktest::NotingPasses(std::move(entry.job), [this](CXLRpc& book, std::time_t) {
            logged.push_back({book.GetWordBuffer()[0], static_cast<int16_t>(book.GetWordBuffer()[1])});
        });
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

    // The logger's project shown and run, a row logged for each of `rows`.
    void RunAndLog(const std::vector<Row>& rows)
    {
        OpenLoggerProject();
        logged.clear();
        SetWord(kFlow, rows[0].flow);
        SetWord(kTemp, static_cast<uint16_t>(rows[0].temp));
        ASSERT_TRUE(StartRun());
        for (const Row& row : rows)
            ASSERT_NO_FATAL_FAILURE(LogRow(row));
    }

public:
    // For the end paths.
    void Trigger(int command) { frame->Action(command)->trigger(); }
    // A command of a menu, its states brought up to date as the menu does when it opens.
    void Choose(int command)
    {
        frame->UpdateCommandStates();
        Trigger(command);
    }
    CMainFrame& Frame() { return *frame; }

protected:
    // Two rows logged, then no file may grow any more: the third row's append fails and the run
    // stops with it, the row in no file.
    void FailASave()
    {
        ASSERT_NO_FATAL_FAILURE(RunAndLog({{1200, -35}, {7, 125}}));
        book = xl->GetOutputPath();
        csv = xl->GetSheet(0)->CsvPath;
        {
            testsupport::FileSizeLimit full(fs::file_size(csv) + 4);
            SetWord(kFlow, 31);
            SetWord(kTemp, 40);
            for (int i = 0; i < 10 && frame->Run().IsRunning(); ++i)
                ASSERT_TRUE(Tick(clock, kLinkageExcel, *xl, 1000));
        }
        ASSERT_FALSE(frame->Run().IsRunning());
        ASSERT_EQ(logged.size(), 3u);
        ASSERT_EQ(xl->GetRowsInNoFile(), 1);
        EXPECT_EQ(testsupport::MessageTexts(ui),
                  std::vector<std::string>{"Excel Save Error!! The Telvium would be stopped!"});
        ui.Clear();
    }
    // The output folder takes no new file: the CSV file, written over, takes the rows, the
    // workbook cannot be saved. False when the folder cannot be locked here.
    bool LockTheFolder()
    {
        lock.emplace(dir / "out");
        return lock->Locked();
    }
    // What the command asks while the folder is locked.
    std::string RowsQuestion(const std::string& command) const
    {
        return "The rows the Excel linkage \"Logger\" logged since its last save are in its CSV files only: the "
               "workbook " + book.string() + " could not be saved.\n\n" + command +
               " all the same? The rows are lost. Choose No, let the folder take files again and choose " + command +
               " once more to save them.";
    }
    void ExpectEveryRowOnDisk()
    {
        ASSERT_TRUE(fs::exists(book));
        EXPECT_EQ(xltest::ReadWithOpenpyxl(book), ExpectedBook(logged));
        EXPECT_EQ(xltest::ReadCsv(csv), ExpectedCsv(logged));
    }
    std::string Kept() const { return (dir / "kept.tdx").string(); }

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
    // The files of the run FailASave stopped.
    fs::path book, csv;
    std::optional<testsupport::FolderLock> lock;
};

class RunEnd : public LoggerRun, public ::testing::WithParamInterface<EndPath> {};

const EndPath kEndPaths[] = {
    {"StopThenExitFromTheMenu", false,
     [](LoggerRun& t) {
         t.Trigger(CMainFrame::kTrayStop);
         t.Trigger(CMainFrame::kAppExit);
     }},
    {"StopThenExitFromTheTray", false,
     [](LoggerRun& t) {
         t.Trigger(CMainFrame::kTrayStop);
         t.Trigger(CMainFrame::kTrayExit);
     }},
    {"PausedStoppedThenExit", true,
     [](LoggerRun& t) {
         t.Trigger(CMainFrame::kTrayStop);
         t.Trigger(CMainFrame::kAppExit);
     }},
    {"WindowClosedWhileRunning", false, [](LoggerRun& t) { t.Frame().close(); }},
    {"WindowClosedWhilePaused", true, [](LoggerRun& t) { t.Frame().close(); }},
    {"SigtermWhileRunning", false,
     [](LoggerRun& t) {
         // As the program's shell wires it.
         EndSessionSignals endSignals;
         CMainFrame* frame = &t.Frame();
         QObject::connect(&endSignals, &EndSessionSignals::endSessionRequested, frame, [frame] { frame->OnQueryEndSession(); });
         ASSERT_EQ(raise(SIGTERM), 0);
         for (int i = 0; i < 20 && frame->isVisible(); ++i)
             Pump(1);
     }},
    {"SessionEndsWhilePaused", true, [](LoggerRun& t) { t.Frame().OnQueryEndSession(); }},
};

TEST_P(RunEnd, LeavesTheRowsLoggedSoFarOnDisk)
{
    const std::vector<Row> rows = {{1200, -35}, {7, 125}};
    ASSERT_NO_FATAL_FAILURE(RunAndLog(rows));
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
    // A period already due may get its row while the end path pumps (its reads came in): every
    // row logged is on disk, those of `rows` first.
    ASSERT_GE(logged.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(logged[i].flow, rows[i].flow) << i;
    EXPECT_EQ(xltest::ReadWithOpenpyxl(book), ExpectedBook(logged));
    ASSERT_TRUE(fs::exists(csv));
    EXPECT_EQ(xltest::ReadCsv(csv), ExpectedCsv(logged));
    EXPECT_EQ(OutputFiles(), (std::vector<fs::path>{book.filename(), csv.filename()}));
}

INSTANTIATE_TEST_SUITE_P(Paths, RunEnd, ::testing::ValuesIn(kEndPaths),
                         [](const ::testing::TestParamInfo<EndPath>& info) { return std::string(info.param.name); });

using RunEndWithoutRows = LoggerRun;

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

// A row whose CSV append failed stopped the run and is in no file. Each command that lets the
// workbook go or starts it afresh saves it once more first; while the folder still takes nothing
// it asks: No keeps the project and its rows, which all reach disk once the folder is freed and
// the command chosen again; Yes goes on and the log counts what is lost.
class RowsLeft;

struct LeavePath {
    const char* name;
    // As the question names it.
    const char* command;
    // The command chosen, `answer` given to the question about the rows.
    void (*go)(RowsLeft&, int answer);
    // Whether the command went through (the project closed or replaced, the run started).
    bool (*went)(RowsLeft&);
};

void PrintTo(const LeavePath& path, std::ostream* out)
{
    *out << path.name;
}

class RowsLeft : public LoggerRun, public ::testing::WithParamInterface<LeavePath> {
public:
    void SetUp() override
    {
        LoggerRun::SetUp();
        // Opened once, so the recent-file list offers it first.
        other = SavedProject("other.tdx");
        ASSERT_TRUE(frame->OpenProjectFile(other));
        frame->OnFileClose();
        ASSERT_EQ(app.GetLinkageCount(), 0);
        ASSERT_EQ(frame->RecentFiles().at(0), other);
    }

    void Answer(int answer) { ui.QueueAnswer(answer); }
    void ChooseFile(const std::string& path) { paths.push_back(path); }
    // File > New, a new project of a recipe linkage (no wizard pages) in a folder of its own.
    void NewProject(int answer)
    {
        const std::string name = "Fresh" + std::to_string(++news);
        fresh = (dir / name / (name + ".tdx")).string();
        frame->SetWizardRunner([this, name](QDialog& shown) {
            auto* dialog = dynamic_cast<CNewProjectDialog*>(&shown);
            if (!dialog)
                return false;
            dialog->AddBox()->click();
            dialog->KindList()->setCurrentRow(2);
            dialog->NameEdit()->setText(QString::fromStdString(name));
            dialog->LocationEdit()->setText(QString::fromStdString((dir / name).string()));
            return dialog->TryOk();
        });
        Answer(answer);
        Choose(CMainFrame::kFileNew);
    }
    CTelviumApp& App() { return app; }
    using LoggerRun::Kept;

    std::string other;
    // The file of the last new project.
    std::string fresh;
    int news = 0;
};

const LeavePath kLeavePaths[] = {
    {"FileClose", "Close",
     [](RowsLeft& t, int answer) {
         t.Answer(answer);
         t.Choose(CMainFrame::kFileClose);
     },
     [](RowsLeft& t) { return t.App().GetLinkageCount() == 0; }},
    {"FileOpen", "Open",
     [](RowsLeft& t, int answer) {
         t.ChooseFile(t.other);
         t.Answer(answer);
         t.Choose(CMainFrame::kFileOpen);
     },
     [](RowsLeft& t) { return t.App().GetProjectPath() == t.other; }},
    {"RecentFile", "Open",
     [](RowsLeft& t, int answer) {
         t.Answer(answer);
         t.Choose(CMainFrame::kFileMru1);
     },
     [](RowsLeft& t) { return t.App().GetProjectPath() == t.other; }},
    {"TrayLoadInTheTray", "Load",
     [](RowsLeft& t, int answer) {
         t.Frame().hide();
         t.Answer(platform::kIdYes); // the project is to be read again
         t.ChooseFile(t.other);
         t.Answer(answer);
         t.Choose(CMainFrame::kTrayLoad);
     },
     [](RowsLeft& t) { return t.App().GetProjectPath() == t.other; }},
    // The rows are asked about before the changes.
    {"FileCloseSavingChanges", "Close",
     [](RowsLeft& t, int answer) {
         t.App().Project().SetModifiedFlag(1);
         t.ChooseFile(t.Kept());
         t.Answer(answer);
         t.Answer(platform::kIdYes); // the changes are saved
         t.Choose(CMainFrame::kFileClose);
     },
     [](RowsLeft& t) { return t.App().GetLinkageCount() == 0 && fs::exists(t.Kept()); }},
    {"NewProject", "New", [](RowsLeft& t, int answer) { t.NewProject(answer); },
     [](RowsLeft& t) { return t.App().GetProjectPath() == t.fresh; }},
    {"Run", "Run",
     [](RowsLeft& t, int answer) {
         t.Answer(answer);
         t.Choose(CMainFrame::kFileRun);
     },
     [](RowsLeft& t) { return t.Frame().Run().IsRunning(); }},
};

TEST_P(RowsLeft, AreSavedOnceMoreOrTheCommandAsks)
{
    const LeavePath& path = GetParam();
    const std::string command = path.command;
    for (const int answer : {platform::kIdNo, platform::kIdYes}) {
        SCOPED_TRACE(answer == platform::kIdNo ? "No" : "Yes");
        ASSERT_NO_FATAL_FAILURE(FailASave());
        if (!LockTheFolder())
            GTEST_SKIP() << lock->Problem();
        path.go(*this, answer);
        Pump();
        const std::string question = RowsQuestion(command);
        // Asked once; after it only what the command itself says (a Run refusing the locked folder).
        const std::vector<platform::RecordingUiHooks::Message> told = ui.Messages();
        const auto asked = std::find_if(told.begin(), told.end(), [&](const auto& box) { return box.text == question; });
        ASSERT_NE(asked, told.end()) << LastText();
        EXPECT_EQ(asked->flags, platform::kMbYesNo | platform::kMbIconWarning | platform::kMbTopmost);
        EXPECT_EQ(std::count_if(told.begin(), told.end(), [&](const auto& box) { return box.text == question; }), 1);
        const std::string log = testsupport::ReadFile(platform::DailyLogPath("Rpc", platform::LocalTime()));
        lock.reset();

        if (answer == platform::kIdYes) {
            EXPECT_NE(log.find(command + " all the same, rows not saved are lost: The rows the Excel linkage "
                                         "\"Logger\" logged since its last save are in its CSV files only"),
                      std::string::npos);
            // A run the locked folder refused starts once it is freed, asking nothing again.
            if (!path.went(*this)) {
                ui.Clear();
                path.go(*this, platform::kIdNo);
                Pump();
                for (const std::string& text : testsupport::MessageTexts(ui))
                    EXPECT_EQ(text.find("all the same?"), std::string::npos) << text;
            }
            EXPECT_TRUE(path.went(*this));
        } else {
            EXPECT_FALSE(path.went(*this));
            ASSERT_EQ(app.GetLinkageCount(), 1);
            EXPECT_EQ(app.GetLinkage(0), xl);
            EXPECT_NE(log.find(command + " cancelled: The rows the Excel linkage \"Logger\" logged since its last "
                                         "save are in its CSV files only"),
                      std::string::npos);

            // The folder is freed and the command chosen again: every row is saved, nothing asked.
            ui.Clear();
            paths.clear();
            path.go(*this, platform::kIdYes);
            Pump();
            EXPECT_TRUE(path.went(*this));
            for (const std::string& text : testsupport::MessageTexts(ui))
                EXPECT_EQ(text.find("all the same?"), std::string::npos) << text;
            ExpectEveryRowOnDisk();
        }
        // The next round starts from an empty project.
        if (frame->Run().IsRunning())
            Trigger(CMainFrame::kTrayStop);
        frame->SetWizardRunner({});
        frame->show();
        frame->OnFileClose();
        ASSERT_EQ(app.GetLinkageCount(), 0);
        ui.Clear();
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, RowsLeft, ::testing::ValuesIn(kLeavePaths),
                         [](const ::testing::TestParamInfo<LeavePath>& info) { return std::string(info.param.name); });

// After a save failed and stopped the run, no step of the window lets the row that is in no file
// go unasked, and the window offers its commands as soon as the run has stopped.
using AfterAFailedSave = LoggerRun;

TEST_F(AfterAFailedSave, TheToolBarOffersTheCommandsOnceTheRunHasStopped)
{
    ASSERT_NO_FATAL_FAILURE(FailASave());
    // No menu was opened since the run started: the states are the ones the stop left.
    for (const int command : {CMainFrame::kFileNew, CMainFrame::kFileOpen, CMainFrame::kFileRun,
                              CMainFrame::kFileSave, CMainFrame::kAppExit})
        EXPECT_TRUE(frame->Action(command)->isEnabled()) << command;
}

TEST_F(AfterAFailedSave, TheProjectSavedMeanwhileKeepsTheRowsForTheNextSave)
{
    ASSERT_NO_FATAL_FAILURE(FailASave());
    // Save As and Save store the pages, the sheets of the workbook linkage with them. (The pages'
    // check refuses an output folder that takes no file: the user has freed it first.)
    paths.push_back(Kept());
    Choose(CMainFrame::kFileSaveAs);
    Choose(CMainFrame::kFileSave);
    ASSERT_TRUE(fs::exists(Kept())) << LastText();
    EXPECT_TRUE(ui.Messages().empty()) << LastText();
    EXPECT_EQ(xl->GetRowsInNoFile(), 1);

    // Exit saves every row, asking nothing.
    Choose(CMainFrame::kAppExit);
    EXPECT_FALSE(frame->isVisible());
    EXPECT_TRUE(ui.Messages().empty()) << LastText();
    ExpectEveryRowOnDisk();
}

TEST_F(AfterAFailedSave, TheWindowsCloseAsksAboutTheRowsBeforeTheChanges)
{
    ASSERT_NO_FATAL_FAILURE(FailASave());
    app.Project().SetModifiedFlag(1);
    if (!LockTheFolder())
        GTEST_SKIP() << lock->Problem();
    // No keeps the program, and the changes are not asked about yet.
    ui.QueueAnswer(platform::kIdNo);
    frame->close();
    Pump();
    EXPECT_EQ(testsupport::MessageTexts(ui), std::vector<std::string>{RowsQuestion("Exit")});
    EXPECT_TRUE(frame->isVisible());
    ASSERT_EQ(app.GetLinkageCount(), 1);

    // The folder freed: the rows are saved, then the changes are asked about and saved.
    lock.reset();
    ui.Clear();
    paths.push_back(Kept());
    ui.QueueAnswer(platform::kIdYes);
    frame->close();
    Pump();
    ASSERT_EQ(ui.MessageCount(), 1u) << LastText();
    EXPECT_EQ(ui.Messages()[0].flags, platform::kMbYesNoCancel | platform::kMbIconQuestion);
    EXPECT_TRUE(fs::exists(Kept()));
    EXPECT_FALSE(frame->isVisible());
    ExpectEveryRowOnDisk();
}

TEST_F(AfterAFailedSave, TheSessionsEndAsksNothing)
{
    ASSERT_NO_FATAL_FAILURE(FailASave());
    app.Project().SetModifiedFlag(1);
    frame->OnQueryEndSession();
    EXPECT_FALSE(frame->isVisible());
    EXPECT_TRUE(ui.Messages().empty()) << LastText();
}

TEST_F(AfterAFailedSave, ALinkageMadeInactiveKeepsItsRowsForExit)
{
    ASSERT_NO_FATAL_FAILURE(FailASave());
    Tree().Tree()->setCurrentItem(Tree().Root()->child(0));
    Tree().OnActive();
    ASSERT_EQ(xl->GetActiveFlag(), 0);
    if (!LockTheFolder())
        GTEST_SKIP() << lock->Problem();
    ui.QueueAnswer(platform::kIdNo);
    Choose(CMainFrame::kAppExit);
    EXPECT_EQ(testsupport::MessageTexts(ui), std::vector<std::string>{RowsQuestion("Exit")});
    EXPECT_TRUE(frame->isVisible());

    // The folder freed: only the change of the active flag is asked about (not saved).
    lock.reset();
    ui.Clear();
    ui.QueueAnswer(platform::kIdNo);
    Choose(CMainFrame::kAppExit);
    ASSERT_EQ(ui.MessageCount(), 1u) << LastText();
    EXPECT_EQ(ui.Messages()[0].flags, platform::kMbYesNoCancel | platform::kMbIconQuestion);
    EXPECT_FALSE(frame->isVisible());
    ExpectEveryRowOnDisk();
}

TEST_F(AfterAFailedSave, DeletingTheLinkageAsksAboutTheRows)
{
    ASSERT_NO_FATAL_FAILURE(FailASave());
    if (!LockTheFolder())
        GTEST_SKIP() << lock->Problem();
    Tree().Tree()->setCurrentItem(Tree().Root()->child(0));
    // Remove it, and with it the project; then No to the rows: everything stays.
    for (const int answer : {platform::kIdYes, platform::kIdYes, platform::kIdNo})
        ui.QueueAnswer(answer);
    Tree().OnRemove();
    ASSERT_EQ(ui.MessageCount(), 3u) << LastText();
    EXPECT_EQ(ui.Messages()[2].text, RowsQuestion("Delete"));
    ASSERT_EQ(app.GetLinkageCount(), 1);
    EXPECT_EQ(app.GetLinkage(0), xl);

    // The folder freed, the rows are saved before the linkage goes.
    lock.reset();
    ui.Clear();
    for (const int answer : {platform::kIdYes, platform::kIdYes, platform::kIdNo /* the project's changes */})
        ui.QueueAnswer(answer);
    Tree().OnRemove();
    EXPECT_EQ(ui.MessageCount(), 3u) << LastText();
    EXPECT_EQ(app.GetLinkageCount(), 0);
    ExpectEveryRowOnDisk();
}

} // namespace
} // namespace frametest
