// The workbook linkage's Setting and Output tabs offscreen through their API: the sheet rules
// on the controls, a refused range keeping its tab, removing a sheet after the question, the
// checks' messages, the template flow writing the user's own workbook only when the user laid it
// out, a sheet missing from the template, the output folder's checks when chosen and when the
// tab is left, the position record, and a sheet removed and saved from the Setting tab in the hub
// taking its items, conditions and schedule with it while the others follow their sheets.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "hmi/hmi.h"
#include "linkages/excel/sheet_range.h"
#include "linkages/excel/xl_rpc.h"
#include "platform/folders.h"
#include "platform/ui_hooks.h"
#include "tests/support/test_support.h"
#include "tests/ui/pages/pages_test_app.h"
#include "ui/controls/grid_ctrl.h"
#include "ui/controls/group_xp.h"
#include "ui/controls/prompt_dialog.h"
#include "ui/controls/tab_ctrl_sp.h"
#include "ui/controls/tab_ctrl_xp.h"
#include "ui/pages/auto_save_dialogs.h"
#include "ui/pages/main_tab_page.h"
#include "ui/pages/output_tab_page.h"
#include "ui/pages/page_host.h"
#include "ui/pages/xl_setting_tab_page.h"

namespace {

namespace fs = std::filesystem;

class XLHost : public PageHost {
public:
    const PageDialogs& Dialogs() override { return dialogs; }
    std::string ProjectName() override { return "Plant"; }
    PageDialogs dialogs;
};

std::string ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class XLPages : public pagetest::PageTest {
protected:
    // A linkage of `sheets` sheets over a one-sheet template of the user's, with two HMIs.
    void MakeLinkage(int sheets)
    {
        CXLAutomation maker;
        maker.SetHandle(7);
        ASSERT_EQ(maker.Attach(nullptr, "Data", 0), 1);
        ASSERT_EQ(maker.Save(userTemplate.string()), 1);
        maker.Abort();
        xl = std::make_unique<CXLRpc>();
        xl->SetLinkageName("Logger");
        xl->SetExcelVersion(15);
        xl->SetWorkbookPath(userTemplate.string());
        for (int n = 0; n < sheets; ++n)
            xl->AddSheet(std::make_unique<CSheetRange>());
        for (const char* name : {"Press", "Oven"}) {
            auto hmi = std::make_unique<CHmi>();
            hmi->SetName(name);
            xl->AddHmi(std::move(hmi));
        }
        xl->SetModified(0);
    }
    CXLSettingTabPage& Settings()
    {
        settings = std::make_unique<CXLSettingTabPage>(host);
        settings->SetLinkage(xl.get());
        settings->Load(false);
        settings->resize(800, 700);
        settings->show();
        return *settings;
    }
    COutputTabPage& Output()
    {
        output = std::make_unique<COutputTabPage>(host);
        output->SetLinkage(xl.get());
        output->Load(false);
        output->show();
        return *output;
    }
    std::string LastText() const { return ui.Messages().empty() ? std::string() : ui.Messages().back().text; }
    std::string LastCaption() const { return ui.Messages().empty() ? std::string() : ui.Messages().back().caption; }

    testsupport::TempDir dir;
    fs::path userTemplate = dir / "mine.xlsx";
    XLHost host;
    std::unique_ptr<CXLRpc> xl;
    std::unique_ptr<CXLSettingTabPage> settings;
    std::unique_ptr<COutputTabPage> output;
};

TEST_F(XLPages, SheetRulesOnTheControlsAndFillingMarksNothing)
{
    ASSERT_NO_FATAL_FAILURE(MakeLinkage(1));
    xl->SetLogSheetCond(1);
    xl->SetXLEnableCSVOutput(1);
    xl->SetXLMaxSheets(500);
    xl->SetModified(0);
    CXLSettingTabPage& page = Settings();
    EXPECT_EQ(xl->IsModified(), 0);
    EXPECT_TRUE(page.SheetModeRadio(1)->isChecked());
    EXPECT_TRUE(page.NewSheetGroup()->isVisible());
    EXPECT_FALSE(page.RunCheck(2)->isEnabled()) << "no CSV copy while new sheets are added";
    EXPECT_FALSE(page.RunCheck(2)->isChecked());
    EXPECT_EQ(page.MaxSheetsSpin()->value(), 128);

    // "Add a new file" hides the sub-group and offers the CSV copy again.
    page.SheetModeRadio(2)->click();
    EXPECT_FALSE(page.NewSheetGroup()->isVisible());
    EXPECT_TRUE(page.RunCheck(2)->isEnabled());
    EXPECT_EQ(xl->IsModified(), 1);
    page.SheetModeRadio(1)->click();

    // A second sheet: "Add a new sheet" cannot be chosen and gives way to "Repeat".
    page.OnSheetAdded(1);
    ASSERT_EQ(page.Model().SheetCount(), 2);
    EXPECT_FALSE(page.SheetModeRadio(1)->isEnabled());
    EXPECT_TRUE(page.SheetModeRadio(0)->isChecked());
    EXPECT_FALSE(page.NewSheetGroup()->isVisible());
    ASSERT_EQ(page.Validate(), 1) << LastText();
    page.Store();
    EXPECT_EQ(xl->GetLogSheetCond(), 0);
    EXPECT_EQ(xl->GetXLMaxSheets(), 128);

    // Single and "Anywhere" layouts clear the stamp and grey it; a multi layout offers it again.
    page.StartEdit()->setText("B2");
    page.StampCheck()->click();
    ASSERT_TRUE(page.StampCheck()->isChecked()) << LastText();
    page.LayoutRadio(kAnywhere)->click();
    EXPECT_FALSE(page.StampCheck()->isChecked());
    EXPECT_FALSE(page.StampCheck()->isEnabled());
    page.LayoutRadio(kMultiHorizontal)->click();
    EXPECT_TRUE(page.StampCheck()->isEnabled());
    EXPECT_FALSE(page.StampCheck()->isChecked());
}

TEST_F(XLPages, ARefusedRangeKeepsItsTabAndRemovingAsksFirst)
{
    ASSERT_NO_FATAL_FAILURE(MakeLinkage(3));
    CXLSettingTabPage& page = Settings();
    CTabCtrlXP& tabs = *page.Tabs();
    ASSERT_EQ(tabs.count(), 4);
    struct Case {
        const char* start;
        const char* end;
        const char* message;
    };
    for (const Case& c : {Case{"5B", "C3", "The sheet range value (5B) is incorrect !"},
                          Case{"A5", "B3", "The begin cell is less than the end cell!"},
                          Case{"B2", "XFD100001", "The sheet range value (XFD100001) is incorrect !"}}) {
        SCOPED_TRACE(c.start);
        page.StartEdit()->setText(c.start);
        page.EndEdit()->setText(c.end);
        tabs.setCurrentIndex(1);
        EXPECT_EQ(tabs.currentIndex(), 0);
        EXPECT_EQ(page.Model().Current(), 0);
        EXPECT_EQ(LastText(), c.message);
        EXPECT_EQ(page.StartEdit()->text(), c.start) << "the typed text stays for the user to mend";
    }
    page.StartEdit()->setText("XFA99000");
    page.EndEdit()->setText("XFD100000");
    tabs.setCurrentIndex(2);
    ASSERT_EQ(page.Model().Current(), 2) << LastText();
    EXPECT_EQ(page.Model().Sheet(0)->LogAreaRight, 16384);

    // No keeps the sheet; Yes removes the last of three and shows the second.
    ui.QueueAnswer(platform::kIdNo);
    page.OnRemoveSheet(2);
    EXPECT_EQ(page.Model().SheetCount(), 3);
    EXPECT_EQ(LastText(), "Are you want to remove the sheet (y/n) ?");
    ui.QueueAnswer(platform::kIdYes);
    page.OnRemoveSheet(2);
    ASSERT_EQ(page.Model().SheetCount(), 2);
    EXPECT_EQ(tabs.count(), 3);
    EXPECT_EQ(tabs.currentIndex(), 1);
    // The template's one sheet by its name; a sheet it lacks by its number.
    EXPECT_EQ(tabs.tabText(0), "Data");
    EXPECT_EQ(tabs.tabText(1), "Sheet2        ");

    // The whole check: a stamped sheet's format, then one sheet that logs.
    page.StartEdit()->setText("B2");
    page.EndEdit()->setText("C5");
    page.StampCheck()->click();
    ASSERT_TRUE(page.StampEdit()->isEnabled()) << LastText();
    page.StampEdit()->clear();
    QTest::keyClicks(page.StampEdit(), "%Q");
    EXPECT_EQ(page.Validate(), 0);
    EXPECT_EQ(LastCaption(), "Warning - (Sheet2)");
    page.StampEdit()->clear();
    QTest::keyClicks(page.StampEdit(), "%H:%M");
    EXPECT_EQ(page.Validate(), 1) << LastText();
    page.LogCheck()->click();
    tabs.setCurrentIndex(0);
    page.LogCheck()->click();
    EXPECT_EQ(page.Validate(), 0);
    EXPECT_EQ(LastText(), "The Telvium will at least need to one sheet to log data !");
}

TEST_F(XLPages, TheTemplateFlowWritesTheUsersWorkbookOnlyWhenTheUserLaidItOut)
{
    ASSERT_NO_FATAL_FAILURE(MakeLinkage(1));
    const std::string original = ReadBytes(userTemplate);
    CXLSettingTabPage& page = Settings();
    int prompts = 0;
    bool close = false;
    host.dialogs.layoutPrompt = [&](QWidget*, CPromptDialog&) {
        ++prompts;
        xl->RangeSetItem(1, 1, "Header " + std::to_string(prompts));
        return close;
    };

    // Dismissed otherwise than with Close: nothing changes.
    page.EditTemplateButton()->click();
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(ReadBytes(userTemplate), original);
    EXPECT_EQ(xl->GetWorkbookPath(), userTemplate.string());
    EXPECT_EQ(xl->IsModified(), 0);
    EXPECT_EQ(xl->AppIsVisible(), 0) << "the workbook is closed after the flow";

    // Closed: the layout goes to a working copy of ours and to the user's workbook it came from.
    close = true;
    page.EditTemplateButton()->click();
    const fs::path working = xl->GetWorkbookPath();
    EXPECT_EQ(working.parent_path(), platform::PrivateTempFolder());
    EXPECT_EQ(working.extension(), ".xlsx");
    EXPECT_EQ(page.TemplateEdit()->text().toStdString(), userTemplate.string()) << "the user's file, not our copy";
    EXPECT_EQ(xl->IsModified(), 1);
    for (const fs::path& book : {working, userTemplate}) {
        CXLAutomation reader;
        reader.SetHandle(8);
        ASSERT_EQ(reader.Attach(book.string().c_str(), nullptr, 0), 1) << book;
        std::string text, comment;
        reader.RangeGetItem(1, 1, text);
        EXPECT_EQ(text, "Header 2") << book;
        EXPECT_EQ(reader.RangeGetComment(1, 256, 1, comment), 0) << "the sheet markers are the flow's own";
        reader.Abort();
    }

    // Laid out again: a new working copy replaces ours; the user's workbook is left alone.
    const std::string mine = ReadBytes(userTemplate);
    page.EditTemplateButton()->click();
    EXPECT_NE(xl->GetWorkbookPath(), working.string());
    EXPECT_FALSE(fs::exists(working));
    EXPECT_EQ(ReadBytes(userTemplate), mine);
}

TEST_F(XLPages, ASheetMissingFromTheTemplateIsSaidBeforeAnySelection)
{
    ASSERT_NO_FATAL_FAILURE(MakeLinkage(2));
    CXLSettingTabPage& page = Settings();
    int prompts = 0;
    host.dialogs.selectionPrompt = [&](QWidget*, CPromptSelectionDialog&) { return ++prompts > 0; };
    page.Tabs()->setCurrentIndex(1);
    page.GetSelectionButton()->click();
    EXPECT_EQ(prompts, 0);
    EXPECT_EQ(LastText(), "The sheet2 is disappear, please click Edit Template button to insert a new sheet.");
    EXPECT_EQ(xl->AppIsVisible(), 0);
}

TEST_F(XLPages, OutputFolderIsCheckedWhenChosenAndWhenTheTabIsLeft)
{
    ASSERT_NO_FATAL_FAILURE(MakeLinkage(1));
    COutputTabPage& page = Output();
    page.ReportNameEdit()->setText("Log_%H%M");
    struct Case {
        const char* name;
        fs::path location;
        int answer;  // 0: no question
        int valid;
        const char* caption;
    };
    const Case cases[] = {
        {"empty", "", 0, 0, "Warning"},
        {"missing, no", dir / "a" / "b", platform::kIdNo, 0, "Warning"},
        {"missing, yes", dir / "c" / "d", platform::kIdYes, 1, ""},
        {"a file", userTemplate, 0, 0, "Warning"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui.Clear();
        if (c.answer)
            ui.QueueAnswer(c.answer);
        page.LocationEdit()->setText(QString::fromStdString(c.location.string()));
        EXPECT_EQ(page.Validate(), c.valid);
        const size_t questions = c.answer ? 1 : 0;
        ASSERT_EQ(ui.Messages().size(), questions + (c.valid ? 0 : 1));
        if (!c.valid) {
            EXPECT_EQ(LastText(), "Please check output path. The path is not exist !!");
            EXPECT_EQ(LastCaption(), c.caption);
        }
    }
    EXPECT_TRUE(fs::is_directory(dir / "c" / "d"));

    // Seconds alone are no period.
    page.LocationEdit()->setText(QString::fromStdString(dir.path().string()));
    page.PeriodDialog()->EnableAutoSave(true);
    page.PeriodDialog()->SetDay(0);
    page.PeriodDialog()->SetHour(0);
    page.PeriodDialog()->SetMinute(0);
    page.PeriodDialog()->SetSecond(30);
    EXPECT_EQ(page.Validate(), 0);
    EXPECT_EQ(LastCaption(), "Error");

    // The folder button: a folder that takes no new file is refused when chosen.
    fs::create_directories(dir / "locked");
    host.dialogs.chooseFolder = [this](QWidget*, const std::string&) { return (dir / "locked").string(); };
    testsupport::FolderLock lock(dir / "locked");
    if (!lock.Locked())
        GTEST_SKIP() << lock.Problem();
    ui.Clear();
    const QString before = page.LocationEdit()->text();
    page.BrowseButton()->click();
    EXPECT_EQ(page.LocationEdit()->text(), before);
    ASSERT_EQ(ui.Messages().size(), 1u);
    EXPECT_NE(LastText().find((dir / "locked").string()), std::string::npos) << LastText();
    lock.Unlock();
    page.BrowseButton()->click();
    EXPECT_EQ(page.LocationEdit()->text().toStdString(), (dir / "locked").string());
}

TEST_F(XLPages, DefaultValuesAndThePositionRecord)
{
    ASSERT_NO_FATAL_FAILURE(MakeLinkage(1));
    COutputTabPage& page = Output();
    CGridCtrl& grid = *page.Grid();
    ASSERT_EQ(grid.GetRowCount(), 2);
    EXPECT_EQ(grid.GetCell(1, 1)->text, "Oven");
    grid.SetCurrentCell(1, 2);
    grid.EditorTextChanged("offline");
    page.Store();
    EXPECT_EQ(xl->FindHmi("Oven")->GetDefaultValue(), "offline");
    EXPECT_EQ(xl->FindHmi("Press")->GetDefaultValue(), "");

    // Enter in the page takes it when it passes its checks.
    page.LocationEdit()->setText(QString::fromStdString(dir.path().string()));
    page.ReportNameEdit()->setText("a/b");
    QTest::keyClick(page.LocationEdit(), Qt::Key_Return);
    EXPECT_EQ(xl->GetOutputFilePath(), "");
    EXPECT_EQ(LastText().rfind("Please check file format.", 0), 0u) << LastText();
    page.ReportNameEdit()->setText("Shift_%H");
    QTest::keyClick(page.LocationEdit(), Qt::Key_Return);
    EXPECT_EQ(xl->GetOutputFilePath(), dir.path().string());
    EXPECT_EQ(xl->GetOutputFileName(), "Shift_%H");

    page.ClearHistoryButton()->click();
    EXPECT_EQ(LastText(), "The position record is not found !");
    const fs::path state = xl->StateFilePath("Plant", ".dat");
    fs::create_directories(state.parent_path());
    std::ofstream(state) << "[System]";
    ui.QueueAnswer(platform::kIdNo);
    page.ClearHistoryButton()->click();
    EXPECT_TRUE(fs::exists(state));
    ui.QueueAnswer(platform::kIdYes);
    page.ClearHistoryButton()->click();
    EXPECT_FALSE(fs::exists(state));
}

// Removing a sheet renumbers the ones after it; the address and condition pages keep their rows
// by sheet number. Saved (once and again) while the Setting tab is still shown, every item,
// trigger and schedule must stay with its sheet.
TEST_F(XLPages, ASheetRemovedAndSavedOnTheSettingTabTakesOnlyItsOwnItemsConditionsAndSchedule)
{
    ASSERT_NO_FATAL_FAILURE(MakeLinkage(3));
    xl->SetOutputFilePath(dir.path().string());
    xl->SetOutputFileName("Log_%H");
    for (int i = 0; i < xl->GetHmiCount(); ++i) {
        xl->GetHmi(i)->SetIPAddress("127.0.0.1");
        xl->GetHmi(i)->SetPort(1001 + i);
    }
    // Sheet n logs Press $n00 into B2 and C2 ($n01) on the bit $Mn.0; its schedule is its own.
    struct Schedule {
        int method;
        int scan;
    };
    const Schedule schedules[] = {{kSheetPeriodic, 1000}, {kSheetPeriodic | kSheetTriggered, 2000}, {kSheetTriggered, 3000}};
    for (int n = 1; n <= 3; ++n) {
        CSheetRange& sheet = *xl->GetSheet(n - 1);
        sheet.LogMethod = kMultiVertical;
        sheet.LogAreaLeft = 2;
        sheet.LogAreaTop = 2;
        sheet.LogAreaRight = 3;
        sheet.LogAreaBottom = 5;
        sheet.SetTrgMethod(schedules[n - 1].method);
        sheet.SetScanTime(schedules[n - 1].scan);
        for (int column : {2, 3}) {
            auto item = std::make_unique<MEMCELL>();
            item->HmiName = "Press";
            item->Descriptor = "Press:W[UNSIGNED%4.0|$" + std::to_string(n * 100 + column - 2) + "]";
            item->Number1 = column;
            item->Number2 = 2;
            item->TargetIndex = n;
            xl->AddLogMem(std::move(item));
        }
        if (schedules[n - 1].method & kSheetTriggered) {
            auto cond = std::make_unique<MEMCELL>();
            cond->HmiName = "Press";
            cond->Descriptor = "Press:B[Rising edge|$M" + std::to_string(n) + ".0]";
            cond->TableName = "Sheet" + std::to_string(n);
            xl->AddLogCond(std::move(cond));
        }
    }
    xl->SetModified(0);

    CMainTabPage hub(host);
    hub.AttachLinkage(xl.get());
    hub.Create();
    hub.resize(900, 700);
    hub.show();
    QApplication::processEvents();
    CTabCtrlSP& strip = *hub.TabStrip();
    QTest::mouseClick(&strip, Qt::LeftButton, Qt::NoModifier, strip.TabRect(1).center());
    ASSERT_EQ(hub.CurrentTab(), 1) << LastText();
    auto* page = dynamic_cast<CXLSettingTabPage*>(hub.GetPage(1));
    ASSERT_NE(page, nullptr);
    ui.QueueAnswer(platform::kIdYes);
    page->OnRemoveSheet(0);
    ASSERT_EQ(page->Model().SheetCount(), 2);

    // What the linkage holds, one line per item, trigger and sheet schedule.
    auto held = [this] {
        std::vector<std::string> lines;
        for (int i = 0; i < xl->GetLogMemCount(); ++i)
            lines.push_back(xl->GetLogMem(i)->Descriptor + " @" + std::to_string(xl->GetLogMem(i)->TargetIndex) + " " +
                            std::to_string(xl->GetLogMem(i)->Number1) + "," + std::to_string(xl->GetLogMem(i)->Number2));
        for (int i = 0; i < xl->GetLogCondCount(); ++i)
            lines.push_back(xl->GetLogCond(i)->Descriptor + " @" + xl->GetLogCond(i)->TableName);
        for (int i = 0; i < xl->GetSheetRangeCount(); ++i)
            lines.push_back("Sheet" + std::to_string(i + 1) + " method " + std::to_string(xl->GetSheet(i)->GetTrgMethod()) +
                            " scan " + std::to_string(xl->GetSheet(i)->GetScanTime()));
        return lines;
    };
    const std::vector<std::string> expected = {
        "Press:W[UNSIGNED%4.0|$200] @1 2,2",
        "Press:W[UNSIGNED%4.0|$201] @1 3,2",
        "Press:W[UNSIGNED%4.0|$300] @2 2,2",
        "Press:W[UNSIGNED%4.0|$301] @2 3,2",
        "Press:B[Rising edge|$M2.0] @Sheet1",
        "Press:B[Rising edge|$M3.0] @Sheet2",
        "Sheet1 method " + std::to_string(kSheetPeriodic | kSheetTriggered) + " scan 2000",
        "Sheet2 method " + std::to_string(kSheetTriggered) + " scan 3000",
    };
    // Save as the view does it, twice: the second store must not bring back what the first
    // renumbered or dropped.
    for (int save = 1; save <= 2; ++save) {
        SCOPED_TRACE("save " + std::to_string(save));
        ASSERT_TRUE(hub.Validate()) << LastText();
        hub.SaveToLinkage();
        EXPECT_EQ(held(), expected);
        EXPECT_EQ(hub.CurrentTab(), 1);
    }
    // The address tab shows the renumbered rows.
    QTest::mouseClick(&strip, Qt::LeftButton, Qt::NoModifier, strip.TabRect(2).center());
    ASSERT_EQ(hub.CurrentTab(), 2) << LastText();
    EXPECT_EQ(held(), expected);
}

} // namespace
