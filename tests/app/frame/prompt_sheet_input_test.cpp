// The sheet windows a user works in while a prompt waits take the user's clicks and keys: the
// template laid out through "Edit Template ...", the range chosen through "Get Selection ...",
// the addresses typed through "Run Excel" and a recipe edited through "Modify Recipe". The
// prompts are the program's own, each waiting in its own loop; the clicks and keys come through
// the window system as the user's do, where a window that a modal prompt blocks never sees them.
#include <QApplication>
#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <string>

#include "app/telvium_view.h"
#include "linkages/excel/xl_automation.h"
#include "linkages/excel/xl_rpc.h"
#include "linkages/transfer/recipe_rpc.h"
#include "tests/app/frame/prompt_waits.h"
#include "tests/app/frame/recipe_prompt_support.h"
#include "tests/app/frame/xl_frame_fixture.h"
#include "ui/controls/grid_ctrl.h"
#include "ui/controls/prompt_dialog.h"
#include "ui/pages/address_tab_page.h"
#include "ui/pages/main_tab_page.h"
#include "ui/pages/prompt_selection_dialog.h"
#include "ui/pages/recipe_setting_tab_page.h"
#include "ui/pages/sheet_table_model.h"
#include "ui/pages/sheet_window.h"
#include "ui/pages/sheet_window_host.h"
#include "ui/pages/xl_setting_tab_page.h"

namespace frametest {
namespace {

namespace fs = std::filesystem;

// A click on a cell of the window, through the window system.
void ClickCell(CSheetWindow& window, int column, int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTableView& grid = *window.Grid();
    const QModelIndex at = window.Model()->index(row - 1, column - 1);
    grid.scrollTo(at);
    ASSERT_NE(window.windowHandle(), nullptr);
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, modifiers,
                      grid.viewport()->mapTo(&window, grid.visualRect(at).center()));
}

// Keys typed into the window, through the window system, and Return.
void Type(CSheetWindow& window, const std::string& text)
{
    ASSERT_NE(window.windowHandle(), nullptr);
    for (char c : text)
        QTest::keyClick(window.windowHandle(), c);
    QTest::keyClick(window.windowHandle(), Qt::Key_Return);
}

QString Shown(const CSheetWindow& window, int column, int row)
{
    return window.Model()->index(row - 1, column - 1).data().toString();
}

std::string CurrentCell(const CSheetWindow& window)
{
    int column = 0, row = 0;
    window.CurrentCell(column, row);
    return std::to_string(column) + "," + std::to_string(row);
}

class PromptSheetInput : public WorkbookFrame {
protected:
    // "Logger" over the one-sheet template "Data", logging into B3:C6, shown on the tab given.
    CSheetWindow* LoggerWindow() { return CSheetWindowHost::WindowOf(xl->GetSafeWnd()); }
    template <class Page>
    Page* ShowLoggerTab(int tab)
    {
        ShowLogger(TitledLogger(3, 6, {"Press:W[UNSIGNED%5.0|$100]"}));
        Tree().SelectLinkage("Logger");
        EXPECT_TRUE(ClickTab(tab));
        return dynamic_cast<Page*>(Hub().GetPage(tab));
    }

    CSheetWindowHost host;
    testsupport::ScopedLinkageKind recipeKind{RegisterRecipeLinkageKind, CRARpc::kSectionName, kLinkageRecipe};
};

TEST_F(PromptSheetInput, TheTemplateTakesAClickAndKeysWhileTheLayoutPromptWaits)
{
    auto* settings = ShowLoggerTab<CXLSettingTabPage>(1);
    ASSERT_NE(settings, nullptr);
    WhilePromptWaits user([&](CPromptPopup& prompt) {
        EXPECT_NE(qobject_cast<CPromptDialog*>(&prompt), nullptr);
        CSheetWindow* window = LoggerWindow();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(window->isVisible());
        ClickCell(*window, 2, 1);
        EXPECT_EQ(CurrentCell(*window), "2,1");
        Type(*window, "42");
        EXPECT_EQ(Shown(*window, 2, 1), "42");
    });
    settings->EditTemplateButton()->click();
    EXPECT_EQ(user.Prompts(), 1);
    // The laid-out template holds what was typed.
    CXLAutomation reader;
    reader.SetHandle(8);
    ASSERT_EQ(reader.Attach(xl->GetWorkbookPath().c_str(), nullptr, 0), 1) << xl->GetWorkbookPath();
    std::string text;
    reader.RangeGetItem(2, 1, text);
    reader.Abort();
    EXPECT_EQ(text, "42");
}

TEST_F(PromptSheetInput, TheSheetTakesClicksAndAKeyWhileTheSelectionPromptWaits)
{
    auto* settings = ShowLoggerTab<CXLSettingTabPage>(1);
    ASSERT_NE(settings, nullptr);
    WhilePromptWaits user([&](CPromptPopup& popup) {
        auto* prompt = qobject_cast<CPromptSelectionDialog*>(&popup);
        ASSERT_NE(prompt, nullptr);
        CSheetWindow* window = LoggerWindow();
        ASSERT_NE(window, nullptr);
        ClickCell(*window, 2, 2);
        ClickCell(*window, 4, 8, Qt::ShiftModifier);
        QTest::keyClick(window->windowHandle(), Qt::Key_Down, Qt::ShiftModifier);
        EXPECT_EQ(CurrentCell(*window), "4,9");
        prompt->OnSelectionTimer();
        EXPECT_EQ(prompt->FirstCellEdit()->text(), "B2");
        EXPECT_EQ(prompt->LastCellEdit()->text(), "D9");
    });
    settings->GetSelectionButton()->click();
    EXPECT_EQ(user.Prompts(), 1);
    EXPECT_EQ(settings->StartEdit()->text(), "B2");
    EXPECT_EQ(settings->EndEdit()->text(), "D9");
}

TEST_F(PromptSheetInput, AnAddressIsTypedIntoTheSheetWhileTheRunExcelPromptWaits)
{
    auto* page = ShowLoggerTab<CAddressTabPage>(2);
    ASSERT_NE(page, nullptr);
    WhilePromptWaits user([&](CPromptPopup&) {
        CSheetWindow* window = LoggerWindow();
        ASSERT_NE(window, nullptr);
        ClickCell(*window, 3, 3);
        Type(*window, "Press:W[SIGNED%3.1|$101]");
        EXPECT_EQ(Shown(*window, 3, 3), "Press:W[SIGNED%3.1|$101]");
    });
    page->RunExcelAction()->trigger();
    EXPECT_EQ(user.Prompts(), 1);
    CGridCtrl& grid = *page->Grid();
    ASSERT_EQ(grid.GetRowCount(), 2);
    EXPECT_EQ(grid.GetCell(1, CAddressTabPage::kXlCell)->text, "C3");
    EXPECT_EQ(grid.GetCell(1, CAddressTabPage::kXlAddress)->text, "$101");
}

TEST_F(PromptSheetInput, TheRecipeSheetTakesAClickAndKeysWhileItsPromptWaits)
{
    hmisim::HmiSimulator& sim = StartSim();
    const fs::path file = dir / "r.rcp";
    app.AddLinkage(RecipeOf7And9(file, sim.Port()));
    ShowProject();
    Tree().SelectLinkage("Recipe");
    ASSERT_TRUE(ClickTab(1));
    auto* page = dynamic_cast<CRecipeSettingTabPage*>(Hub().GetPage(1));
    ASSERT_NE(page, nullptr);

    WhilePromptWaits user([&](CPromptPopup& prompt) {
        EXPECT_NE(qobject_cast<CPromptDialog*>(&prompt), nullptr);
        CSheetWindow* window = nullptr;
        for (QWidget* shown : QApplication::topLevelWidgets())
            if (auto* sheet = qobject_cast<CSheetWindow*>(shown); sheet && sheet->isVisible())
                window = sheet;
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(Shown(*window, 2, 2), "9");
        ClickCell(*window, 2, 2);
        EXPECT_EQ(CurrentCell(*window), "2,2");
        Type(*window, "5");
        EXPECT_EQ(Shown(*window, 2, 2), "5");
    });
    PressModify(*page);
    EXPECT_EQ(user.Prompts(), 1);
    EXPECT_EQ(testsupport::ReadFile(file), std::string("\x02\x00\x01\x00\x07\x00\x05\x00", 8));
}

} // namespace
} // namespace frametest
