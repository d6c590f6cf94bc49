// A workbook-logging project set up in the program's Setting and Output tabs and run: a second
// sheet added with a typed range the stamp has no room for, a header laid out in the sheet window
// through "Edit Template ...", the range taken from a selection there with "Get Selection ...",
// the second sheet's cells given addresses on the Address tab and a trigger on the Condition tab,
// the first sheet removed (its items and conditions with it, the second sheet's following it to
// its new number), the output folder chosen; saved, opened again and run against the simulated
// HMI on the test clock, the output workbook read back by openpyxl.
#include <QCheckBox>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QRadioButton>
#include <QLineEdit>
#include <QTabBar>
#include <QTableView>
#include <QTest>
#include <algorithm>

#include "app/telvium_view.h"
#include "linkage/read_item_parser.h"
#include "linkages/excel/excel_version.h"
#include "linkages/excel/xl_rpc.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "tests/app/frame/xl_frame_fixture.h"
#include "tests/linkages/excel/xl_test_support.h"
#include "ui/controls/grid_ctrl.h"
#include "ui/controls/prompt_dialog.h"
#include "ui/pages/prompt_selection_dialog.h"
#include "ui/pages/sheet_table_model.h"
#include "ui/pages/sheet_window.h"
#include "ui/pages/sheet_window_host.h"
#include "ui/controls/tab_ctrl_sp.h"
#include "ui/controls/tab_ctrl_xp.h"
#include "ui/pages/address_entry_model.h"
#include "ui/pages/address_tab_page.h"
#include "ui/pages/condition_tab_page.h"
#include "ui/pages/main_tab_page.h"
#include "ui/pages/output_tab_page.h"
#include "ui/pages/xl_setting_tab_page.h"

namespace frametest {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFlow1 = "Press:W[UNSIGNED%5.0|$100]";
constexpr const char* kTemp1 = "Press:W[SIGNED%3.1|$101]";
constexpr const char* kFlow2 = "Press:W[UNSIGNED%5.0|$110]";
constexpr const char* kTemp2 = "Press:W[SIGNED%3.1|$111]";
constexpr const char* kCond1 = "Press:B[Rising edge|$M11.0]";
constexpr const char* kCond2 = "Press:B[Rising edge|$M10.0]";

// An item or condition with the sheet it belongs to: "<descriptor>@<sheet>".
std::string SheetOfItem(const MEMCELL& cell)
{
    return cell.Descriptor + "@" + std::to_string(cell.TargetIndex);
}
std::string SheetOfCondition(const MEMCELL& cell)
{
    return cell.Descriptor + "@" + cell.TableName;
}

class XLPagesRoad : public WorkbookFrame {
protected:
    static std::unique_ptr<MEMCELL> Condition(const char* descriptor, const std::string& sheet)
    {
        auto cell = std::make_unique<MEMCELL>();
        cell->HmiName = "Press";
        cell->Descriptor = descriptor;
        cell->TableName = sheet;
        return cell;
    }

    // "Logger" logs Press into B3:C6 of the first of the template's two sheets "Data" and "Line B",
    // saved as a project file.
    void SaveFixture()
    {
        sim = &StartSim();
        const fs::path templ = dir / "template.xlsx";
        ASSERT_TRUE(testsupport::SaveTemplate(templ, [](CXLAutomation& book) {
            book.SheetCopy(1);
            book.SheetSetName(2, "Line B");
        }));

        auto linkage = std::make_unique<CXLRpc>();
        linkage->SetLinkageName("Logger");
        linkage->SetActiveFlag(1);
        linkage->SetExcelVersion(15);
        linkage->SetWorkbookPath(templ.string());
        linkage->SetOutputFileName("Log_%H%M");
        linkage->SetLogSheetCond(0);
        auto sheet = std::make_unique<CSheetRange>();
        sheet->LogAreaLeft = 2;
        sheet->LogAreaTop = 3;
        sheet->LogAreaRight = 3;
        sheet->LogAreaBottom = 6;
        linkage->AddSheet(std::move(sheet));
        linkage->AddHmi(testsupport::LoopbackHmi("Press", sim->Port(), kPassword));
        testsupport::AddCell(*linkage, "Press", kFlow1, 2, 3);
        testsupport::AddCell(*linkage, "Press", kTemp1, 3, 3);
        linkage->AddLogCond(Condition(kCond1, "Sheet1"));
        ASSERT_EQ(SaveProjectFile(path.string(), std::move(linkage)), 1);
    }

    CXLRpc& Logger() { return *dynamic_cast<CXLRpc*>(app.GetLinkage(0)); }
    CSheetWindow* Window() { return CSheetWindowHost::WindowOf(Logger().GetSafeWnd()); }
    void ClickCell(CSheetWindow& window, int column, int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTableView& grid = *window.Grid();
        const QModelIndex at = window.Model()->index(row - 1, column - 1);
        grid.scrollTo(at);
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, modifiers, grid.visualRect(at).center());
    }
    struct Typed {
        int kind;
        std::string device;
        std::string address;
    };
    // What the user enters in the address-entry dialog, one entry each time it opens.
    std::vector<Typed> typed;
    CSheetWindowHost host;
    fs::path path = dir / "Plant.tdx";
};

TEST_F(XLPagesRoad, SheetsLaidOutRemovedAndOutputChosenThenSavedReopenedAndRun)
{
    ASSERT_NO_FATAL_FAILURE(SaveFixture());
    ASSERT_TRUE(frame->OpenProjectFile(path.string()));
    frame->GetProjectTree()->SelectLinkage("Logger");
    ASSERT_NE(frame->View().Hub(), nullptr);
    ASSERT_EQ(Hub().PageCount(), 5);
    auto* settings = dynamic_cast<CXLSettingTabPage*>(Hub().GetPage(1));
    auto* output = dynamic_cast<COutputTabPage*>(Hub().GetPage(4));
    ASSERT_NE(settings, nullptr);
    ASSERT_NE(output, nullptr);

    const fs::path out = dir / "out";
    fs::create_directories(out);
    int layoutPrompts = 0, selectionPrompts = 0;
    PageDialogs dialogs;
    dialogs.chooseFolder = [&out](QWidget*, const std::string&) { return out.string(); };
    // The user types a header into the first sheet in the sheet window and closes the prompt.
    dialogs.layoutPrompt = [&](QWidget*, CPromptDialog& prompt) {
        ++layoutPrompts;
        EXPECT_EQ(prompt.Again(), 0) << "the first showing";
        CSheetWindow* window = Window();
        EXPECT_NE(window, nullptr);
        if (!window)
            return false;
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(window->ShownSheet(), 1);
        ClickCell(*window, 2, 1);
        QTest::keyClicks(window->EditLine(), "Flow");
        QTest::keyClick(window->EditLine(), Qt::Key_Return);
        return true;
    };
    // The user selects B2:C11 of the shown sheet with the mouse and closes the prompt.
    dialogs.selectionPrompt = [&](QWidget*, CPromptSelectionDialog& prompt) {
        ++selectionPrompts;
        CSheetWindow* window = Window();
        EXPECT_NE(window, nullptr);
        if (!window)
            return false;
        EXPECT_EQ(window->ShownSheet(), 2) << "the sheet of the current tab";
        ClickCell(*window, 2, 2);
        ClickCell(*window, 3, 11, Qt::ShiftModifier);
        prompt.OnSelectionTimer();
        EXPECT_EQ(prompt.FirstCellEdit()->text(), "B2");
        EXPECT_EQ(prompt.LastCellEdit()->text(), "C11");
        return true;
    };
    // The address-entry dialog as the user fills it: the kind, the device and the address typed.
    dialogs.editAddress = [this](QWidget*, AddressEntryRequest& request) {
        if (typed.empty())
            return false;
        const Typed next = typed.front();
        typed.erase(typed.begin());
        AddressEntryModel entry;
        request.Prepare(entry);
        EXPECT_TRUE(entry.ChooseKind(next.kind));
        const auto device = std::find(entry.Devices().begin(), entry.Devices().end(), next.device);
        EXPECT_NE(device, entry.Devices().end()) << next.device;
        entry.SelectDevice(static_cast<int>(device - entry.Devices().begin()));
        entry.SetAddress(next.address);
        if (!entry.Enter())
            return false;
        request.Take(entry);
        return true;
    };
    frame->View().SetPageDialogs(dialogs);
    ASSERT_TRUE(ClickTab(1));

    // A second sheet from the strip's add tab; the tabs name the template's sheets.
    CTabCtrlXP& tabs = *settings->Tabs();
    ASSERT_EQ(tabs.count(), 2);
    EXPECT_EQ(tabs.tabText(0), "Data");
    QTest::mouseClick(&tabs, Qt::LeftButton, Qt::NoModifier, tabs.IconRect(1).center());
    ASSERT_EQ(settings->Model().SheetCount(), 2);
    EXPECT_EQ(tabs.count(), 3);
    EXPECT_EQ(tabs.currentIndex(), 1);
    EXPECT_EQ(tabs.tabText(1), "Line B");
    EXPECT_TRUE(settings->LayoutRadio(kMultiVertical)->isChecked());
    // A1:C1 with a stamp: a multi-vertical stamp needs the column left of the range.
    settings->StartEdit()->setText("A1");
    settings->EndEdit()->setText("C1");
    settings->StampCheck()->click();
    ASSERT_FALSE(ui.Messages().empty());
    EXPECT_EQ(ui.Messages().back().text, "Unsupport start cell in column of A");
    EXPECT_FALSE(settings->StampCheck()->isChecked());

    // The header laid out in the template through the sheet window.
    const std::string before = Logger().GetWorkbookPath();
    settings->EditTemplateButton()->click();
    EXPECT_EQ(layoutPrompts, 1);
    const std::string working = Logger().GetWorkbookPath();
    EXPECT_NE(working, before);
    EXPECT_EQ(fs::path(working).extension(), ".xlsx");
    EXPECT_EQ(fs::path(working).parent_path(), platform::PrivateTempFolder());
    EXPECT_EQ(Logger().AppIsVisible(), 0) << "the flow closes the workbook";
    ASSERT_EQ(settings->Model().SheetCount(), 2) << "each workbook sheet kept its record through its marker";
    EXPECT_EQ(Logger().IsModified(), 1);

    // The range from a selection in the sheet window, with the stamp the range now has room for.
    tabs.setCurrentIndex(1);
    settings->StampCheck()->setChecked(true);
    settings->StartEdit()->setText("B1");
    settings->EndEdit()->setText("C1");
    settings->GetSelectionButton()->click();
    EXPECT_EQ(selectionPrompts, 1);
    EXPECT_EQ(settings->StartEdit()->text(), "B2");
    EXPECT_EQ(settings->EndEdit()->text(), "C11");

    // Leaving the tab stores the sheets. The address tab gives the new sheet's B2 and C2 their
    // addresses through the address-entry dialog, the condition tab its trigger.
    ASSERT_TRUE(ClickTab(2));
    ASSERT_EQ(Logger().GetSheetRangeCount(), 2);
    auto* address = dynamic_cast<CAddressTabPage*>(Hub().GetPage(2));
    ASSERT_NE(address, nullptr);
    CGridCtrl& cells = *address->Grid();
    ASSERT_EQ(cells.GetRowCount(), 4) << "B3 and C3 of Sheet1, B2 and C2 of Sheet2";
    for (int row : {2, 3}) {
        EXPECT_EQ(cells.GetCell(row, CAddressTabPage::kXlSheet)->text, "2");
        EXPECT_EQ(cells.GetCell(row, CAddressTabPage::kXlAddress)->text, "None");
    }
    EXPECT_EQ(cells.GetCell(2, CAddressTabPage::kXlCell)->text, "B2");
    EXPECT_EQ(cells.GetCell(3, CAddressTabPage::kXlCell)->text, "C2");
    typed = {{AddressEntryModel::kInternalWord, "$", "110"}, {AddressEntryModel::kInternalWord, "$", "111"}};
    for (int row : {2, 3}) {
        PressCellButton(cells, row, CAddressTabPage::kXlAddress);
    }
    EXPECT_TRUE(typed.empty());
    Choose(cells, 2, CAddressTabPage::kXlInteger, "5");
    Choose(cells, 3, CAddressTabPage::kXlFormat, "Signed");
    Choose(cells, 3, CAddressTabPage::kXlInteger, "3");
    Choose(cells, 3, CAddressTabPage::kXlFraction, "1");

    ASSERT_TRUE(ClickTab(3));
    auto* condition = dynamic_cast<CConditionTabPage*>(Hub().GetPage(3));
    ASSERT_NE(condition, nullptr);
    ASSERT_EQ(condition->Tabs()->count(), 2);
    condition->SelectTab(1);
    ASSERT_EQ(condition->Tabs()->tabText(1), "Sheet2");
    CGridCtrl& triggers = *condition->Grid();
    const int periodic = triggers.GetRowCount();
    condition->AddAction()->trigger();
    ASSERT_EQ(triggers.GetRowCount(), periodic + 1);
    EXPECT_EQ(triggers.GetCell(periodic, CConditionTabPage::kColType)->text, "Trigger");
    typed = {{AddressEntryModel::kInternalBit, "$M", "10.0"}};
    PressCellButton(triggers, periodic, CConditionTabPage::kColDetail);
    EXPECT_TRUE(typed.empty());
    // Typed into the cell, an address is checked as the dialog's is: a word is no trigger.
    ui.Clear();
    TypeIntoCell(triggers, periodic, CConditionTabPage::kColDetail, QStringLiteral("$100"));
    EXPECT_EQ(LastText(), "The $100 is word trigger address, the Telvium now is unsupport !");
    EXPECT_EQ(triggers.GetCell(periodic, CConditionTabPage::kColDetail)->text, "$M10.0");
    ASSERT_TRUE(ClickTab(1));
    const std::vector<std::string> stored = CellTexts(Logger(), SheetOfItem, SheetOfCondition);
    EXPECT_EQ(stored, (std::vector<std::string>{std::string(kFlow1) + "@1", std::string(kTemp1) + "@1",
                                                std::string(kFlow2) + "@2", std::string(kTemp2) + "@2",
                                                std::string(kCond1) + "@Sheet1", std::string(kCond2) + "@Sheet2"}));

    // Sheet1 removed with its close box: the items and condition of Sheet2 now name Sheet1.
    ui.QueueAnswer(platform::kIdYes);
    tabs.setCurrentIndex(0);
    ASSERT_EQ(settings->Model().Current(), 0);
    QTest::mouseClick(&tabs, Qt::LeftButton, Qt::NoModifier, tabs.CloseBoxRect(0).center());
    ASSERT_EQ(settings->Model().SheetCount(), 1) << LastText();
    EXPECT_EQ(tabs.count(), 2);
    // The tab names the template sheet the remaining settings log into.
    EXPECT_EQ(tabs.tabText(0).trimmed(), "Data");
    EXPECT_EQ(settings->StartEdit()->text(), "B2");

    // The output folder from the folder button.
    ASSERT_TRUE(ClickTab(4));
    output->BrowseButton()->click();
    EXPECT_EQ(output->LocationEdit()->text().toStdString(), out.string());

    ui.Clear();
    ASSERT_TRUE(frame->OnFileSave()) << LastText();
    EXPECT_TRUE(ui.Messages().empty()) << LastText();
    frame->OnFileClose();
    ASSERT_EQ(app.GetLinkageCount(), 0);

    // Opened again: one sheet, the second sheet's items and condition on it.
    ASSERT_TRUE(frame->OpenProjectFile(path.string()));
    CXLRpc& xl = Logger();
    ASSERT_EQ(xl.GetSheetRangeCount(), 1);
    const CSheetRange& sheet = *xl.GetSheet(0);
    EXPECT_EQ(std::vector<int>({sheet.LogMethod, sheet.LogAreaLeft, sheet.LogAreaTop, sheet.LogAreaRight,
                                sheet.LogAreaBottom, sheet.HasTimeStamp}),
              (std::vector<int>{kMultiVertical, 2, 2, 3, 11, 1}));
    const std::vector<std::string> targets = CellTexts(xl, SheetOfItem, SheetOfCondition);
    EXPECT_EQ(targets, (std::vector<std::string>{std::string(kFlow2) + "@1", std::string(kTemp2) + "@1",
                                                 std::string(kCond2) + "@Sheet1"}));
    EXPECT_EQ(xl.GetOutputFilePath(), out.string());

    // Ten seconds of logging on the test clock.
    this->xl = &xl;
    SetWord(kFlow2, 1200);
    SetWord(kTemp2, static_cast<uint16_t>(-35));
    ASSERT_TRUE(StartRun());
    for (int second = 0; second < 10; ++second)
        ASSERT_TRUE(Tick(clock, kLinkageExcel, xl, 1000));
    frame->Action(CMainFrame::kTrayStop)->trigger();
    ASSERT_FALSE(frame->Run().IsRunning());

    const std::vector<fs::path> books = FilesWith(out, ".xlsx");
    ASSERT_EQ(books.size(), 1u) << LastText();
    const std::vector<std::string> lines = xltest::ReadWithOpenpyxl(books[0]);
    auto has = [&lines](const std::string& tail) { return AnyLineEndsWith(lines, tail); };
    EXPECT_TRUE(has("|B1|str|Flow")) << "the header laid out in the template";
    // A row each scan of the sheet (every 5 s), from the range's first row down, each stamped.
    int rows = 0;
    for (int row = 2; row <= 11 && has("|B" + std::to_string(row) + "|int|1200"); ++row) {
        ++rows;
        EXPECT_TRUE(has("|C" + std::to_string(row) + "|float|-3.5")) << row;
        const std::string stamp = "|A" + std::to_string(row) + "|str|";
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                [&stamp](const std::string& line) { return line.find(stamp) != std::string::npos; }))
            << "the stamp left of row " << row;
    }
    EXPECT_GE(rows, 2);
    // Nothing of the removed sheet's items, nothing outside the range and its stamp column but
    // the header: "cell|<sheet>|<cell>|...".
    for (const std::string& line : lines) {
        if (line.rfind("cell|", 0) != 0)
            continue;
        size_t at = 0;
        for (int field = 0; field < 2 && at != std::string::npos; ++field)
            at = line.find('|', at + 1);
        ASSERT_NE(at, std::string::npos) << line;
        const std::string cell = line.substr(at + 1, line.find('|', at + 1) - at - 1);
        int column = 0, row = 0;
        ASSERT_EQ(XLParseCellName(cell, column, row), 1) << line;
        EXPECT_TRUE(cell == "B1" || (column <= 3 && row >= 2 && row <= 11)) << line;
    }
}

} // namespace
} // namespace frametest
