// A workbook linkage's addresses edited in the sheet window ("Run Excel" on the address tab): the
// rows' descriptors shown in their cells, a new one typed into an empty cell, the prompt repeated
// while a cell is still being typed into, the cells read back; saved, opened again and run against
// a simulated HMI: the new cell holds the HMI's value.
#include <QAction>
#include <QLineEdit>
#include <QTest>

#include "app/telvium_view.h"
#include "linkage/read_item_parser.h"
#include "linkages/excel/xl_rpc.h"
#include "platform/clock.h"
#include "tests/app/frame/xl_frame_fixture.h"
#include "tests/linkages/excel/xl_test_support.h"
#include "ui/controls/grid_ctrl.h"
#include "ui/pages/sheet_table_model.h"
#include "ui/pages/sheet_window.h"
#include "ui/pages/sheet_window_host.h"
#include "ui/controls/tab_ctrl_sp.h"
#include "ui/pages/address_tab_page.h"
#include "ui/pages/main_tab_page.h"

namespace frametest {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFlow = "Press:W[UNSIGNED%5.0|$100]";
constexpr const char* kTyped = "Press:W[signed%3.1|$101]";

class RunExcelRoad : public WorkbookFrame {
protected:
    // "Logger": Press's flow into B3 and, once typed, a second value into C3 of sheet "Data",
    // rows down to row 6, every second.
    void MakeProject()
    {
        path = (dir / "book.tdx").string();
        ASSERT_EQ(SaveProjectFile(path, TitledLogger(3, 6, {kFlow})), 1);
    }

    CXLRpc& Logger() { return *dynamic_cast<CXLRpc*>(app.GetLinkage(0)); }
    CSheetWindow* Window() { return CSheetWindowHost::WindowOf(Logger().GetSafeWnd()); }
    QString Shown(CSheetWindow& window, int column, int row)
    {
        return window.Model()->index(row - 1, column - 1).data().toString();
    }

    // The prompt while the sheet window is shown: the first time the user types the new
    // descriptor into C3 and leaves a cell half typed; the second time that typing is cancelled.
    bool Prompt(const std::string& text, int again)
    {
        prompts.push_back(text);
        CSheetWindow* window = Window();
        EXPECT_NE(window, nullptr);
        if (!window)
            return false;
        if (again == 0) {
            EXPECT_TRUE(window->isVisible());
            EXPECT_EQ(Shown(*window, 2, 3).toStdString(), "Press:W[Unsigned%5.0|$100]");
            EXPECT_EQ(Shown(*window, 3, 3).toStdString(), "");
            EXPECT_TRUE(window->Model()->setData(window->Model()->index(2, 2), QString::fromLatin1(kTyped), Qt::EditRole));
            QTest::keyClicks(window->EditLine(), "half");
            EXPECT_TRUE(window->IsEditing());
        } else {
            QTest::keyClick(window->EditLine(), Qt::Key_Escape);
            EXPECT_FALSE(window->IsEditing());
        }
        return true;
    }

    void Edit()
    {
        ASSERT_TRUE(frame->OpenProjectFile(path));
        frame->GetProjectTree()->SelectLinkage("Logger");
        ASSERT_NE(frame->View().Hub(), nullptr);
        PageDialogs dialogs = PageDialogs::Defaults();
        dialogs.promptExchange = [this](QWidget*, const std::string& text, int again) { return Prompt(text, again); };
        frame->View().SetPageDialogs(dialogs);
        ASSERT_TRUE(ClickTab(2));
        auto* page = dynamic_cast<CAddressTabPage*>(Hub().GetPage(2));
        ASSERT_NE(page, nullptr);
        CGridCtrl& grid = *page->Grid();
        ASSERT_EQ(grid.GetRowCount(), 2);
        EXPECT_EQ(grid.GetCell(1, CAddressTabPage::kXlCell)->text, "C3");
        EXPECT_EQ(grid.GetCell(1, CAddressTabPage::kXlAddress)->text, "None");
        ASSERT_TRUE(page->RunExcelAction()->isVisible());
        EXPECT_FALSE(page->AddAction()->isVisible());

        page->RunExcelAction()->trigger();
        EXPECT_EQ(prompts, (std::vector<std::string>{
                               "Please input address in indicated cells and then click close button to next step.",
                               "Please cancel input status then click close button to next step."}));
        EXPECT_EQ(grid.GetCell(1, CAddressTabPage::kXlAddress)->text, "$101");
        EXPECT_EQ(grid.GetCell(1, CAddressTabPage::kXlFormat)->text, "Signed");
        EXPECT_EQ(grid.GetCell(1, CAddressTabPage::kXlInteger)->text, "3");
        EXPECT_EQ(grid.GetCell(1, CAddressTabPage::kXlFraction)->text, "1");
        EXPECT_EQ(grid.GetCell(0, CAddressTabPage::kXlAddress)->text, "$100");
        // The workbook went with its window; the frame is back.
        EXPECT_EQ(Window(), nullptr);
        EXPECT_TRUE(frame->isVisible());

        ASSERT_TRUE(frame->OnFileSave()) << LastText();
        frame->OnFileClose();
        ASSERT_EQ(app.GetLinkageCount(), 0);
    }

    void CheckReopened()
    {
        ASSERT_TRUE(frame->OpenProjectFile(path));
        CXLRpc& xl = Logger();
        const std::vector<std::string> items = CellTexts(xl, [](const MEMCELL& cell) {
            return cell.Descriptor + "@" + std::to_string(cell.TargetIndex) + ":" + std::to_string(cell.Number1) + "," +
                   std::to_string(cell.Number2);
        });
        EXPECT_EQ(items, (std::vector<std::string>{std::string(kFlow) + "@1:2,3", "Press:W[SIGNED%3.1|$101]@1:3,3"}));
    }

    void RunIt()
    {
        xl = &Logger();
        ASSERT_NO_FATAL_FAILURE(SetWord(kFlow, 1200));
        ASSERT_NO_FATAL_FAILURE(SetWord("Press:W[SIGNED%3.1|$101]", static_cast<uint16_t>(-35)));
        ASSERT_TRUE(StartRun());
        std::string flow, typed;
        for (int i = 0; i < 10 && flow != "1200"; ++i) {
            ASSERT_TRUE(Tick(clock, kLinkageExcel, Logger(), 1000));
            Logger().RangeGetItem(2, 3, flow);
        }
        Logger().RangeGetItem(3, 3, typed);
        EXPECT_EQ(flow, "1200");
        EXPECT_EQ(typed, "-3.5");
        frame->OnStop();
        EXPECT_FALSE(frame->Run().IsRunning());
    }

    CSheetWindowHost host;
    std::string path;
    std::vector<std::string> prompts;
};

TEST_F(RunExcelRoad, AnAddressTypedInTheSheetWindowIsReadBackStoredAndLogged)
{
    ASSERT_NO_FATAL_FAILURE(MakeProject());
    ASSERT_NO_FATAL_FAILURE(Edit());
    ASSERT_NO_FATAL_FAILURE(CheckReopened());
    ASSERT_NO_FATAL_FAILURE(RunIt());
}

} // namespace
} // namespace frametest
