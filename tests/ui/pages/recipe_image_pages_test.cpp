// The recipe and image-transfer pages offscreen through their API: what the grids show and write
// back, the mode switches, and the files and folders picked through the host's dialogs.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "hmi/hmi.h"
#include "hmi/image_transfer.h"
#include "linkage/read_item_parser.h"
#include "linkages/transfer/image_transfer_rpc.h"
#include "linkages/transfer/recipe_rpc.h"
#include "platform/ui_hooks.h"
#include "tests/support/test_support.h"
#include "tests/ui/pages/page_test_support.h"
#include "tests/ui/pages/pages_test_app.h"
#include "ui/controls/grid_ctrl.h"
#include "ui/pages/address_entry_model.h"
#include "ui/pages/sheet_table_model.h"
#include "ui/pages/sheet_window.h"
#include "ui/pages/recipe_sheet_dialog.h"
#include "ui/pages/img_transfer_setting_tab_page.h"
#include "ui/pages/page_host.h"
#include "ui/pages/recipe_condition_tab_page.h"
#include "ui/pages/recipe_setting_tab_page.h"

namespace {

namespace fs = std::filesystem;
using Field = CRecipeSettingTabPage::Field;
using pagetest::AddNode;

// Stands in for the program's side of the page interface. A test fills only the dialog hooks its
// page will open, and both fields are handed out at the time of the call, so OfferAddress can swap
// the address hook after the page is built and loaded.
class Host : public PageHost {
public:
    char CsvSeparator() override { return separator; }
    const PageDialogs& Dialogs() override { return dialogs; }
    PageDialogs dialogs;
    char separator = ',';
};

// Each test gets its own empty folder and its own host with no hooks set. Both are members, so
// they outlive the pages, which are locals of the test body and hold on to the host they are
// given.
class RecipeImagePages : public pagetest::PageTest {
protected:
    testsupport::TempDir dir;
    Host host;
};

// Goes through adding, switching mode and storing on one page. The row added in the fixed mode has
// to survive the visit to the variable mode, since it is row 3 that is checked at the end in the
// linkage.
TEST_F(RecipeImagePages, RecipeExportsAreAddedInTheFixedModeOnlyWithTheApplicationsSeparator)
{
    CRARpc recipe;
    AddNode(recipe, "HMI");
    // The line after the version holds length and group count, so "3;2;" means two groups of three
    // values, the two lines below it. The Info cell expected further down, "Length(3), Group(2)",
    // comes from this line and needs the semicolon taken as separator.
    std::ofstream(dir / "semi.csv", std::ios::binary) << "RCP16-1.0\r\n3;2;\r\n1;2;3;\r\n4;5;6;\r\n";
    // Counts how often the file dialog opens. It must still be 1 after the second OnAddExportItem,
    // which shows that the variable mode returns before asking for a file, and not merely that no
    // row was added.
    int picks = 0;
    host.dialogs.pickFile = [&](QWidget*, const std::string& filter) {
        ++picks;
        EXPECT_EQ(filter, "Recipe File(*.rcp)|*.rcp|Excel CSV File(*.csv)|*.csv|");
        return (dir / "semi.csv").string();
    };
    // Has to be set before the file is added: with the default comma the line "3;2;" would not
    // split into a length and a group count.
    host.separator = ';';
    CRecipeSettingTabPage page(host);
    page.SetLinkage(&recipe);
    page.Load(true);
    CGridCtrl& grid = *page.ExportGrid();
    // The linkage has no export items yet, but the fixed mode shows three rows all the same. The
    // added one is therefore the fourth, at index 3, and is named "Export4".
    ASSERT_EQ(grid.GetRowCount(), 3);
    EXPECT_TRUE(page.AddButton()->isEnabled());
    page.OnAddExportItem();
    ASSERT_EQ(grid.GetRowCount(), 4);
    EXPECT_EQ(grid.GetCell(3, page.ColumnOf(false, Field::kName))->text, "Export4");
    EXPECT_EQ(grid.GetCell(3, page.ColumnOf(false, Field::kInfo))->text, "Length(3), Group(2)");
    EXPECT_EQ(grid.GetCell(3, page.ColumnOf(false, Field::kModify))->text, "semi.csv");

    // The variable mode has its own rows per HMI; its buttons do nothing.
    page.ExportMode()->setCurrentIndex(1);
    EXPECT_FALSE(page.AddButton()->isEnabled());
    EXPECT_EQ(grid.GetRowCount(), 3);
    EXPECT_EQ(grid.GetCell(0, page.ColumnOf(false, Field::kName))->text, "Export16(1)");
    page.OnAddExportItem();
    EXPECT_EQ(picks, 1);
    page.ExportMode()->setCurrentIndex(0);
    // Each mode keeps its own rows: three in the variable mode, and on return the fixed mode still
    // has its three and the added one.
    EXPECT_EQ(grid.GetRowCount(), 4);

    // Stored as the grid shows it.
    grid.GetCell(3, page.ColumnOf(false, Field::kUsage))->option = "1";
    // A check cell keeps its state as text in `option`, not in `text`; "1" is stored as Usage 1.
    // Validate runs before Store, and its last message is printed if it refuses.
    ASSERT_EQ(page.Validate(), 1) << (ui.Messages().empty() ? "" : ui.Messages().back().text);
    page.Store();
    // The three rows left unused are stored too, so the added export is item 3 in the linkage as
    // it is in the grid.
    ASSERT_EQ(recipe.GetExportCount(), 4);
    EXPECT_EQ(recipe.GetExportItem(3)->Usage, 1);
    EXPECT_EQ(recipe.GetExportItem(3)->PathName, (dir / "semi.csv").string());
}

// A row that runs on a period has a time in its Detail cell and a read-only HMI cell. Switching
// the type must replace both: the time "5s" means nothing to a trigger, which needs an HMI, an
// edge and a bit address instead.
TEST_F(RecipeImagePages, ARecipeConditionRowSwitchedToTriggerStartsAfresh)
{
    CRARpc recipe;
    AddNode(recipe, "HMI");
    // The condition page gets its single row from this import item, which is marked as used.
    recipe.AddImportItemRecord("R", 16, "HMI", "r", dir.path().string())->Usage = 1;
    CRecipeConditionTabPage page(host);
    page.SetLinkage(&recipe);
    page.Load(true);
    CGridCtrl& grid = *page.Grid();
    ASSERT_EQ(grid.GetRowCount(), 1);
    EXPECT_EQ(grid.GetCell(0, RecipeConditionModel::kColDetail)->text, "5s");
    EXPECT_TRUE(grid.GetCell(0, RecipeConditionModel::kColHmi)->IsReadOnly());
    // The notification sent below has only its message and wParam filled in, so the current cell
    // is what tells the page which row and column changed.
    grid.SetCurrentCell(0, RecipeConditionModel::kColType);
    // The argument orders differ: SetCellText takes the column first and then the row, while
    // GetCell and SetCurrentCell take the row first. Both are plain numbers, so a swapped pair
    // would compile.
    grid.SetCellText(RecipeConditionModel::kColType, 0, "Trigger");
    GridNotification chosen;
    chosen.message = GRID_WM_COMMAND;
    chosen.wParam = GRID_CBN_SELCHANGE;
    page.OnGridNotify(chosen);
    EXPECT_EQ(grid.GetCell(0, RecipeConditionModel::kColHmi)->text, "HMI");
    EXPECT_FALSE(grid.GetCell(0, RecipeConditionModel::kColHmi)->IsReadOnly());
    EXPECT_EQ(grid.GetCell(0, RecipeConditionModel::kColDetail)->text, "None");
    EXPECT_EQ(grid.GetCell(0, RecipeConditionModel::kColFormat)->text, "Rising edge");
    // "None" is the placeholder for a missing address, so a fresh trigger does not validate until
    // a bit such as $8.1 is entered.
    EXPECT_EQ(page.Validate(), 0);
    grid.SetCellText(RecipeConditionModel::kColDetail, 0, "$8.1");
    ASSERT_EQ(page.Validate(), 1);
    page.Store();
    ASSERT_EQ(recipe.GetLogCondCount(), 1);
    // The stored text is put together from the row's cells: the HMI's name, then the Format and
    // Detail texts between the brackets, parted by a bar.
    EXPECT_EQ(recipe.GetLogCond(0)->Descriptor, "HMI:B[Rising edge|$8.1]");
}

// A trigger typed into the Detail cell shows the controller it reads through, as one picked in the
// dialog does: the HMI's own memory, or the first controller whose driver reads the bit.
TEST_F(RecipeImagePages, ATriggerTypedIntoTheDetailCellShowsItsController)
{
    REQUIRE_MODULE("drv_q_ethernet.so");
    REQUIRE_MODULE("drv_modbus_ascii.so");
    hmitest::ShippedList list;
    ASSERT_TRUE(list.loaded());
    CRARpc recipe;
    // The order of the controllers matters: the search takes the first one whose driver reads the
    // typed bit, and the second case expects the Modbus controller although another one stands
    // before it in the list.
    pagetest::AddControllersAndTags(*AddNode(recipe, "HMI")); // network "PLC1" first, serial "COM1" second
    recipe.AddImportItemRecord("R", 16, "HMI", "r", dir.path().string())->Usage = 1;
    CRecipeConditionTabPage page(host);
    page.SetLinkage(&recipe);
    page.Load(true);
    CGridCtrl& grid = *page.Grid();
    grid.SetCurrentCell(0, RecipeConditionModel::kColType);
    grid.SetCellText(RecipeConditionModel::kColType, 0, "Trigger");
    GridNotification chosen;
    chosen.message = GRID_WM_COMMAND;
    chosen.wParam = GRID_CBN_SELCHANGE;
    page.OnGridNotify(chosen);
    struct Case {
        const char* typed;
        const char* controller;
        const char* stored;
    } cases[] = {{"$8.1", RecipeConditionModel::kInternalMemory, "HMI:B[Rising edge|$8.1]"},
                 {"1@O5", hmitest::kModbusModel, "HMI:B[Rising edge|1#1@O5]"}};
    // The cases run on one page and one row, each replacing the address before it. The count of
    // stored conditions stays at 1, so Store replaces what an earlier Store left and does not
    // append to it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        grid.SetCurrentCell(0, RecipeConditionModel::kColDetail);
        grid.SetCellText(RecipeConditionModel::kColDetail, 0, c.typed);
        GridNotification typed;
        // The text is set directly in the cell, so the change is reported to the page by hand. The
        // Controller cell is read straight after this, before Validate, so it has to be filled in
        // while the page handles the notification.
        typed.message = GRID_WM_TEXTCHANGED;
        page.OnGridNotify(typed);
        EXPECT_EQ(grid.GetCell(0, RecipeConditionModel::kColController)->text, c.controller);
        ASSERT_EQ(page.Validate(), 1) << testsupport::MessageTexts(ui).back();
        page.Store();
        ASSERT_EQ(recipe.GetLogCondCount(), 1);
        // An internal address is stored bare, while one read through a controller gets a prefix
        // before the address: "1@O5" becomes "1#1@O5".
        EXPECT_EQ(recipe.GetLogCond(0)->Descriptor, c.stored);
    }
}

// The page works on its own rows and touches the linkage only in Store. That is why the export
// counts are checked once after loading, where the old export must still be there, and again after
// storing, where it must be gone.
TEST_F(RecipeImagePages, TheImagePageSwitchesModeWithoutAUsedRowAndLeavesTheLinkageUntilItStores)
{
    CITRpc image;
    CHmi* hmi = AddNode(image, "Panel");
    auto info = std::make_unique<CRealImageInfo>();
    info->ScreenID = 4;
    info->ImageID = 9;
    hmi->AddRealImageInfo(std::move(info));
    // An export for an HMI that the linkage does not have. Loading the page must leave it in
    // place.
    auto stale = std::make_unique<CImageExport>();
    stale->HMIName = "Gone";
    image.AddExport(kFixedExports, std::move(stale));
    host.dialogs.pickFolder = [&](QWidget*, const std::string&) { return dir.path().string(); };

    CImgTransferSettingTabPage page(host);
    page.SetLinkage(&image);
    page.Load(true);
    CGridCtrl& grid = *page.Grid();
    EXPECT_EQ(grid.GetRowCount(), 1);
    EXPECT_EQ(image.GetExportCount(kFixedExports), 1); // nothing removed by showing the page

    // A page without used rows switches, and its rows wait in the other mode.
    page.ModeCombo()->setCurrentIndex(1);
    // The number of columns tells which mode the grid is showing: ten for the variable mode, eight
    // for the fixed one.
    EXPECT_EQ(grid.GetColumnCount(), 10);
    EXPECT_TRUE(ui.Messages().empty());
    page.OnAddRow();
    ASSERT_EQ(grid.GetRowCount(), 1);
    // The new row is filled from the one image the HMI offers: screen 4 shows as the cell's text,
    // while image 9 is held in the cell's option.
    EXPECT_EQ(grid.GetCell(0, CImgTransferSettingTabPage::kColScreen)->text, "4");
    EXPECT_EQ(grid.GetCell(0, CImgTransferSettingTabPage::kColImage)->option, "9");
    grid.GetCell(0, CImgTransferSettingTabPage::kColUsage)->option = "1";
    grid.SetCellText(CImgTransferSettingTabPage::kColAddress, 0, "$30");
    // Going to the fixed mode and back with a used row checks that the row's usage and address are
    // kept while the other mode is shown. The Validate and Store below work on that kept row.
    page.ModeCombo()->setCurrentIndex(0);
    EXPECT_EQ(grid.GetColumnCount(), 8);
    EXPECT_EQ(grid.GetRowCount(), 1);
    page.ModeCombo()->setCurrentIndex(1);
    ASSERT_EQ(page.Validate(), 1) << (ui.Messages().empty() ? "" : ui.Messages().back().text);
    page.Store();
    // Store writes the rows of the mode being shown and clears the exports of the other, so one
    // variable export is left and no fixed one. The address also becomes a memory item, through
    // which the folder name is read at run time.
    EXPECT_EQ(image.GetExportCount(kFixedExports), 0);
    ASSERT_EQ(image.GetExportCount(kVariableExports), 1);
    EXPECT_EQ(image.GetExportAt(kVariableExports, 0)->Address, "$30");
    ASSERT_EQ(image.GetLogMemCount(), 1);
    EXPECT_EQ(image.GetLogMem(0)->Descriptor, "Panel:W[CHAR|$30]");
}

} // namespace

namespace {

// The same click is sent twice, first with the sheet cancelled and then with it accepted. The hook
// changes the cells both times, so the first pass shows that changed cells alone do not reach the
// file.
TEST_F(RecipeImagePages, ModifyRecipeEditsTheFileOnASheetAndACancelLeavesIt)
{
    CRARpc recipe;
    AddNode(recipe, "HMI");
    // A binary recipe is a row of 16-bit numbers, low byte first: length 2, group count 1, then
    // the values 7 and 9. The size 8 must be given, because the text would otherwise end at the
    // first zero byte.
    const std::string bytes("\x02\x00\x01\x00\x07\x00\x09\x00", 8);
    std::ofstream(dir / "r.rcp", std::ios::binary) << bytes;
    recipe.AddExportItemRecord("R", 16, "HMI", (dir / "r.rcp").string())->AddLenGroup(2, 1);
    bool accept = false;
    std::vector<std::vector<std::string>> shown;
    host.dialogs.editRecipeSheet = [&](QWidget*, RecipeSheetCells& cells, const RecipeSheetTake& take) {
        shown = cells;
        cells = {{"3", "1"}, {"1", "2", "3"}};
        RecipeSheetCell refused;
        // While `accept` is false the && stops before `take`, so nothing is saved. When it is
        // true, `take` does the saving and its result becomes the answer of the dialog.
        return accept && take(cells, refused);
    };
    CRecipeSettingTabPage page(host);
    page.SetLinkage(&recipe);
    page.Load(true);
    CGridCtrl& grid = *page.ExportGrid();
    const int modify = page.ColumnOf(false, Field::kModify);
    ASSERT_EQ(grid.GetCell(0, modify)->text, "r.rcp");
    grid.SetCurrentCell(0, modify);
    GridNotification clicked;
    clicked.message = GRID_WM_COMMAND;
    clicked.wParam = GRID_BN_CLICKED;
    // The first argument picks the grid the notification comes from, as it does in ColumnOf: false
    // for the exports, true for the imports.
    page.OnGridNotify(false, clicked);
    EXPECT_EQ(shown, (std::vector<std::vector<std::string>>{{"2", "1"}, {"7", "9"}}));
    std::ifstream again(dir / "r.rcp", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(again), {}), bytes);

    accept = true;
    page.OnGridNotify(false, clicked);
    std::ifstream edited(dir / "r.rcp", std::ios::binary);
    // The edited sheet has length 3, one group and the values 1, 2, 3, so five numbers of two
    // bytes make ten bytes. The length is written from the sheet and not from the old file.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(edited), {}),
              std::string("\x03\x00\x01\x00\x01\x00\x02\x00\x03\x00", 10));
    // The row's Info cell follows the saved file. It must show the new length at once, without the
    // page being loaded again.
    EXPECT_EQ(grid.GetCell(0, page.ColumnOf(false, Field::kInfo))->text, "Length(3), Group(1)");
    EXPECT_TRUE(ui.Messages().empty());
}

// A recipe text shows on the sheet what a transfer sends of it; a value the recipe cannot hold is
// refused naming its cell, and the file stays as it was.
TEST_F(RecipeImagePages, ModifyRecipeShowsWhatIsSentAndRefusesAValueOutsideSixteenBits)
{
    CRARpc recipe;
    AddNode(recipe, "HMI");
    // The second value of the group is left empty. The sheet shows it as 7, the value before it,
    // since that is what a transfer sends in its place.
    const std::string text = "RCP16-1.0\r\n3,1\r\n7,,9\r\n";
    std::ofstream(dir / "r.csv", std::ios::binary) << text;
    recipe.AddExportItemRecord("R", 16, "HMI", (dir / "r.csv").string())->AddLenGroup(3, 1);
    std::vector<std::vector<std::string>> shown;
    std::vector<RecipeSheetCell> refusals;
    host.dialogs.editRecipeSheet = [&](QWidget*, RecipeSheetCells& cells, const RecipeSheetTake& take) {
        shown = cells;
        // The header takes the first sheet row and the length and group count the second, so the
        // zero-based cells[2][1] is B3 on the sheet. The refused cell is reported as {2, 3}:
        // column first, both counted from 1.
        cells[2][1] = "70000";
        RecipeSheetCell refused;
        const bool taken = take(cells, refused);
        // The cell is recorded whether or not the sheet was taken, since `take` fills it in when
        // it refuses.
        refusals.push_back(refused);
        return taken;
    };
    CRecipeSettingTabPage page(host);
    page.SetLinkage(&recipe);
    page.Load(true);
    CGridCtrl& grid = *page.ExportGrid();
    grid.SetCurrentCell(0, page.ColumnOf(false, Field::kModify));
    GridNotification clicked;
    clicked.message = GRID_WM_COMMAND;
    clicked.wParam = GRID_BN_CLICKED;
    page.OnGridNotify(false, clicked);
    EXPECT_EQ(shown, (std::vector<std::vector<std::string>>{{"RCP16-1.0"}, {"3", "1"}, {"7", "7", "9"}}));
    ASSERT_EQ(ui.MessageCount(), 1u);
    EXPECT_EQ(ui.Messages()[0].text,
              "The recipe value (70000) in cell B3 is incorrect, please input a number from 0 to 65535 !!");
    EXPECT_EQ(refusals, (std::vector<RecipeSheetCell>{{2, 3}}));
    std::ifstream again(dir / "r.csv", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(again), {}), text);
}

// Closed without an edit, the recipe file is not written: a text the converter refuses stays
// as it was, and the linkage is not marked. The same sheet edited is written.
TEST_F(RecipeImagePages, ModifyRecipeClosedWithoutAnEditWritesNothing)
{
    CRARpc recipe;
    AddNode(recipe, "HMI");
    const std::string text = "3,1\r\n7,8,9\r\n"; // no header: the converter refuses it
    std::ofstream(dir / "r.csv", std::ios::binary) << text;
    recipe.AddExportItemRecord("R", 16, "HMI", (dir / "r.csv").string())->AddLenGroup(3, 1);
    std::vector<std::vector<std::string>> shown;
    // The hook holds this by reference, so each step below changes what the user does on the sheet
    // by assigning a new function, without setting the hook again.
    std::function<void(std::vector<std::vector<std::string>>&)> edit;
    host.dialogs.editRecipeSheet = [&](QWidget*, RecipeSheetCells& cells, const RecipeSheetTake& take) {
        shown = cells;
        edit(cells);
        RecipeSheetCell refused;
        return take(cells, refused);
    };
    CRecipeSettingTabPage page(host);
    page.SetLinkage(&recipe);
    page.Load(true);
    // Adding the import of the test data and loading the page may mark the linkage, so the mark is
    // cleared here. What IsModified tells afterwards comes from the sheet alone.
    recipe.SetModified(0);
    CGridCtrl& grid = *page.ExportGrid();
    grid.SetCurrentCell(0, page.ColumnOf(false, Field::kModify));
    GridNotification clicked;
    clicked.message = GRID_WM_COMMAND;
    clicked.wParam = GRID_BN_CLICKED;
    auto fileText = [this] {
        std::ifstream in(dir / "r.csv", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };

    // Untouched, or a cell typed into and put back (the sheet grew an empty cell and row).
    for (const auto& untouched : std::vector<std::function<void(std::vector<std::vector<std::string>>&)>>{
             [](std::vector<std::vector<std::string>>&) {},
             [](std::vector<std::vector<std::string>>& cells) {
                 // This adds an empty third row and widens the value row from three cells to five.
                 // Empty cells at the end do not count as an edit; if they did, the text would go
                 // to the converter and be refused.
                 cells.resize(3);
                 cells[1].resize(5);
             }}) {
        edit = untouched;
        page.OnGridNotify(false, clicked);
        EXPECT_EQ(shown, (std::vector<std::vector<std::string>>{{"3", "1"}, {"7", "8", "9"}}));
        EXPECT_EQ(fileText(), text);
        EXPECT_EQ(recipe.IsModified(), 0);
    }
    EXPECT_TRUE(ui.Messages().empty());

    // One changed value is enough to have the whole text written anew: it gains the header it
    // lacked, and its values are put in quotes.
    edit = [](std::vector<std::vector<std::string>>& cells) { cells[1][2] = "10"; };
    page.OnGridNotify(false, clicked);
    EXPECT_EQ(fileText(), "RCP16-1.0,,,,\r\n\"3\",\"1\",\r\n\"7\",\"8\",\"10\",\r\n");
    EXPECT_EQ(recipe.IsModified(), 1);
    EXPECT_TRUE(ui.Messages().empty());
}

} // namespace

namespace {

// The prompt is replaced by a function that acts on the sheet window and returns the button
// pressed. EditRecipeOnSheet calls it again, with `again` set, for as long as a cell is still
// being typed in when OK comes.
TEST_F(RecipeImagePages, TheRecipeSheetTakesItsCellsOnlyWhenTheUserHasFinished)
{
    const RecipeSheetCells original = {{"2", "1"}, {"7", "9"}};
    std::vector<std::string> asked;
    std::function<int(CSheetWindow&, int)> step;
    RecipeSheetPrompt prompt;
    int call = 0;
    prompt.ask = [&](CSheetWindow& window, const std::string& text, bool again) {
        asked.push_back((again ? "again: " : "") + text);
        return step(window, call++);
    };

    // Typed into a cell, still being typed in the edit line, then finished.
    RecipeSheetCells cells = original;
    // On the first call 40 is entered in the cell and a 3 is left unfinished in the edit line, so
    // OK cannot be accepted yet. On the second call Escape drops the 3. The result must hold 40
    // and no trace of the 3.
    step = [](CSheetWindow& window, int n) {
        if (n == 0) {
            EXPECT_EQ(window.ShownSheet(), 1);
            CSheetTableModel& model = *window.Model();
            EXPECT_TRUE(model.setData(model.index(1, 0), QStringLiteral("40"), Qt::EditRole));
            window.EditLine()->setFocus();
            QTest::keyClicks(window.EditLine(), "3");
            EXPECT_TRUE(window.IsEditing());
        } else {
            QTest::keyClick(window.EditLine(), Qt::Key_Escape);
        }
        return platform::kIdOk;
    };
    ASSERT_TRUE(EditRecipeOnSheet(nullptr, cells, prompt));
    EXPECT_EQ(cells, (RecipeSheetCells{{"2", "1"}, {"40", "9"}}));
    EXPECT_EQ(asked, (std::vector<std::string>{
                         "Please enter correctly value and then click Close button to save.",
                         "again: Please cancel input status then click close button to next step."}));

    // Cancelled, or the window gone: the cells stay as they were.
    for (bool hide : {false, true}) {
        cells = original;
        // The call number restarts for each round, as `step` gets it from the shared counter.
        call = 0;
        step = [hide](CSheetWindow& window, int) {
            window.Model()->setData(window.Model()->index(0, 0), QStringLiteral("5"), Qt::EditRole);
            if (hide)
                window.hide();
            // OK is returned for the hidden window as well, and the edit must still fail: a window
            // that is gone outweighs the button.
            return hide ? platform::kIdOk : platform::kIdCancel;
        };
        EXPECT_FALSE(EditRecipeOnSheet(nullptr, cells, prompt));
        EXPECT_EQ(cells, original);
    }
    // Two rounds failed but there is one message. It belongs to the hidden window; a plain Cancel
    // ends without a word.
    ASSERT_EQ(ui.MessageCount(), 1u);
    EXPECT_EQ(ui.Messages()[0].text, "Please don't close the excel application while wizard starting !");
}


// A cell the recipe refuses keeps the sheet open with every edit the user made, the refused cell
// selected; corrected, the sheet is taken.
TEST_F(RecipeImagePages, ARefusedRecipeCellKeepsTheSheetOpenWithTheOtherEdits)
{
    std::ofstream(dir / "r.rcp", std::ios::binary) << std::string("\x03\x00\x01\x00\x07\x00\x08\x00\x09\x00", 10);
    CRecipeExportItem item;
    item.PathName = (dir / "r.rcp").string();
    item.Type = kRecipe16;
    RecipeSheetCells cells;
    ASSERT_TRUE(RecipeSheetModel::Layout(item, cells));
    int takes = 0;
    // Saves to the real file and counts the tries. When Save returns false, `refused` names the
    // cell that the sheet is to select before it asks again.
    const RecipeSheetTake take = [&](const RecipeSheetCells& edited, RecipeSheetCell& refused) {
        ++takes;
        return RecipeSheetModel::Save(edited, item, {}, &refused);
    };
    RecipeSheetPrompt prompt;
    int call = 0;
    prompt.ask = [&](CSheetWindow& window, const std::string&, bool again) {
        // Being asked after a refusal is not the repeated prompt for unfinished typing, so `again`
        // is false on both calls.
        EXPECT_FALSE(again);
        CSheetTableModel& model = *window.Model();
        if (call++ == 0) {
            EXPECT_TRUE(model.setData(model.index(1, 1), QStringLiteral("42"), Qt::EditRole));
            EXPECT_TRUE(model.setData(model.index(1, 2), QString(), Qt::EditRole));
            // The selection is put on another cell than the emptied C2, so that finding C2
            // selected on the second call shows that the refusal moved it.
            window.SelectCell(1, 1);
            return platform::kIdOk;
        }
        EXPECT_TRUE(window.isVisible());
        EXPECT_EQ(model.index(1, 1).data().toString(), "42");
        int column = 0, row = 0;
        window.CurrentCell(column, row);
        // CurrentCell counts from 1 and gives the column first, while the model counts from 0 with
        // the row first: column 3, row 2 is index(1, 2), or C2 by name.
        EXPECT_EQ(column, 3);
        EXPECT_EQ(row, 2);
        EXPECT_EQ(window.Grid()->selectionModel()->selectedIndexes(), QModelIndexList{model.index(1, 2)});
        EXPECT_EQ(window.NameBox()->text(), "C2");
        EXPECT_TRUE(model.setData(model.index(1, 2), QStringLiteral("5"), Qt::EditRole));
        return platform::kIdOk;
    };
    ASSERT_TRUE(EditRecipeOnSheet(nullptr, cells, prompt, take));
    EXPECT_EQ(call, 2);
    EXPECT_EQ(takes, 2);
    EXPECT_EQ(cells, (RecipeSheetCells{{"3", "1"}, {"7", "42", "5"}}));
    ASSERT_EQ(ui.MessageCount(), 1u);
    EXPECT_EQ(ui.Messages()[0].text,
              "The recipe value () in cell C2 is incorrect, please input a number from 0 to 65535 !!");
    // Both edits are in the file: 42, made before the refusal, is the byte 2A, and the corrected 5
    // follows it. Length, group count and the first value are unchanged.
    std::ifstream written(dir / "r.rcp", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}),
              std::string("\x03\x00\x01\x00\x07\x00\x2A\x00\x05\x00", 10));
}

} // namespace

namespace {

GridNotification Clicked()
{
    GridNotification clicked;
    clicked.message = GRID_WM_COMMAND;
    clicked.wParam = GRID_BN_CLICKED;
    return clicked;
}

// The row's type chosen as "Trigger" in its drop list.
void MakeTrigger(CRecipeConditionTabPage& page, int row)
{
    page.Grid()->SetCellText(RecipeConditionModel::kColType, row, "Trigger");
    // The row has to be current before the notification goes out, as in a real grid where the drop
    // list belongs to the cell being edited. Without it the page would handle another row.
    page.Grid()->SetCurrentCell(row, RecipeConditionModel::kColType);
    GridNotification chosen;
    chosen.message = GRID_WM_COMMAND;
    chosen.wParam = GRID_CBN_SELCHANGE;
    page.OnGridNotify(chosen);
}

TEST_F(RecipeImagePages, AddressAndPeriodCellsTakeWhatTheirDialogsGive)
{
    CRARpc recipe;
    AddNode(recipe, "HMI");
    recipe.AddImportItemRecord("R", 16, "HMI", "r", dir.path().string())->Usage = 1;
    // The address dialog's answers, used up from the front, one for each opening. There must be at
    // least as many as clicks that open it, since taking the front of an empty list is undefined.
    std::vector<std::string> entered = {"$5", "$6.1", "$7"};
    uint32_t period = 100; // under the floor
    host.dialogs.enterAddress = [&](QWidget*, const CHmi&, std::string& address, int& controller, uint32_t) {
        controller = 0;
        address = entered.front();
        entered.erase(entered.begin());
        return true;
    };
    host.dialogs.scanTime = [&](QWidget*, long long& ms) {
        // The dialog is offered the row's present period, the 5s of a new row, in milliseconds.
        // The 100 it gives back is raised to the floor, and the cell shows 500ms.
        EXPECT_EQ(ms, 5000u);
        ms = period;
        return true;
    };

    CRecipeConditionTabPage condition(host);
    condition.SetLinkage(&recipe);
    condition.Load(true);
    CGridCtrl& rows = *condition.Grid();
    rows.SetCurrentCell(0, RecipeConditionModel::kColDetail);
    // The same cell and click open different dialogs depending on the row's type: the period
    // dialog here, and the address dialog once MakeTrigger has changed the row.
    condition.OnGridNotify(Clicked());
    EXPECT_EQ(rows.GetCell(0, RecipeConditionModel::kColDetail)->text, "500ms");
    // Made a trigger: a word address is refused, a bit taken.
    MakeTrigger(condition, 0);
    rows.SetCurrentCell(0, RecipeConditionModel::kColDetail);
    condition.OnGridNotify(Clicked());
    EXPECT_EQ(rows.GetCell(0, RecipeConditionModel::kColDetail)->text, "None");
    condition.OnGridNotify(Clicked());
    EXPECT_EQ(rows.GetCell(0, RecipeConditionModel::kColDetail)->text, "$6.1");
    EXPECT_EQ(rows.GetCell(0, RecipeConditionModel::kColController)->text, "Internal Memory");

    // The settings page's file-name address: a bit address is refused, a word taken.
    CRecipeSettingTabPage settings(host);
    settings.SetLinkage(&recipe);
    settings.Load(true);
    settings.ImportMode()->setCurrentIndex(1);
    CGridCtrl& imports = *settings.ImportGrid();
    const int column = settings.ColumnOf(true, Field::kAddress);
    // New answers for the opposite rule: a file name is read from words, so here the bit $9.2 is
    // refused and the word $9 is taken.
    entered = {"$9.2", "$9"};
    imports.SetCurrentCell(0, column);
    settings.OnGridNotify(true, Clicked());
    EXPECT_EQ(imports.GetCell(0, column)->text, "None");
    settings.OnGridNotify(true, Clicked());
    EXPECT_EQ(imports.GetCell(0, column)->text, "$9");
    EXPECT_EQ(imports.GetCell(0, settings.ColumnOf(true, Field::kController))->text, "Internal Memory");
    // One message for each refused address, in the order of the clicks. The accepted addresses and
    // the raised period add none.
    EXPECT_EQ(testsupport::CaptionedTexts(ui), (std::vector<std::string>{"Telvium: The $5 is word trigger address, the Telvium now is unsupport !",
                                               "Warning: The address could not be accepted Bit size!"}));
}

// One rule for the address of a recipe trigger, a recipe file name and an image folder name: the
// address-entry dialog the page opens, the page's check of the address a project file brings, and
// the run's reading of the stored item agree.
class AddressRule : public RecipeImagePages {
protected:
    struct Case {
        const char* address;
        bool readable;
    };
    // The address-entry dialog opened by the page on `address` and confirmed unedited.
    void OfferAddress(const std::string& address)
    {
        // The address is captured by value, because the hook is called from the page long after
        // OfferAddress has returned. The rule applied is the dialog's own: the request fills an
        // AddressEntryModel and Enter decides, with no window shown.
        host.dialogs.enterAddress = [this, address](QWidget*, const CHmi& hmi, std::string& result, int& controller,
                                                    uint32_t mode) {
            AddressEntryRequest request;
            request.hmi = &hmi;
            request.mode = mode;
            request.address = address;
            request.controller = controller;
            AddressEntryModel dialog;
            request.Prepare(dialog);
            dialogTook = dialog.Enter();
            if (dialogTook) {
                request.Take(dialog);
                result = request.result;
                // The controller the dialog found counts only for a tag or an address of class 1;
                // otherwise 0 is handed back, whatever the request started with.
                controller = request.tag || request.addressClass == 1 ? request.resultController : 0;
            }
            return dialogTook;
        };
    }
    // True when the stored descriptor can be parsed as the run would parse it. The HMI found along
    // the way is not needed here.
    static bool RunReads(const CCRpc& linkage, const std::string& descriptor)
    {
        CHmi* hmi = nullptr;
        return ParseReadItem(linkage, descriptor, hmi) != nullptr;
    }
    bool dialogTook = false;
};

TEST_F(AddressRule, RecipeTriggers)
{
    // A trigger needs a bit, so CTRL100 fails for having none. The pair *$1.255 and *$1.256 marks
    // the upper limit: 255 is the last index taken.
    const Case cases[] = {
        {"$8.1", true}, {"*$1.255", true}, {"CTRL100.1", false}, {"*$1.256", false}, {"CTRL100", false},
        {"100", false}, {"VarX", false}}; // a number or "Var" text the check once passed
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        CRARpc recipe;
        AddNode(recipe, "HMI");
        recipe.AddImportItemRecord("R", 16, "HMI", "r", dir.path().string())->Usage = 1;
        CRecipeConditionTabPage page(host);
        page.SetLinkage(&recipe);
        page.Load(true);
        CGridCtrl& grid = *page.Grid();
        // Must come before the click below, because on a row that still runs on a period the
        // Detail cell opens the period dialog and the address hook would not be called.
        MakeTrigger(page, 0);

        OfferAddress(c.address);
        grid.SetCurrentCell(0, RecipeConditionModel::kColDetail);
        page.OnGridNotify(Clicked());
        EXPECT_EQ(dialogTook, c.readable);

        // Puts the address straight into the cell, past the dialog and over whatever it left
        // there, as loading a project file could. This is how Validate gets to see an address the
        // dialog has refused.
        grid.SetCellText(RecipeConditionModel::kColDetail, 0, c.address);
        ui.Clear();
        EXPECT_EQ(page.Validate(), c.readable ? 1 : 0);
        // Store runs even when Validate has refused the row. The bad address then reaches the
        // linkage, and the run's own reading of it can be compared with the other two answers.
        page.Store();
        ASSERT_EQ(recipe.GetLogCondCount(), 1);
        EXPECT_EQ(RunReads(recipe, recipe.GetLogCond(0)->Descriptor), c.readable);
    }
}

TEST_F(AddressRule, RecipeFileNames)
{
    // File names are read from words, so $300 and RCP100 pass, while the bit CTRL100.1 does not.
    // RCP12345678 has a known prefix but a number that is too large.
    const Case cases[] = {
        {"$300", true}, {"RCP100", true}, {"CTRL100", false}, {"RCP12345678", false}, {"CTRL100.1", false},
        {"100", false}, {"Var1", false}};
    for (bool import : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(import ? "import " : "export ") + c.address);
            CRARpc recipe;
            AddNode(recipe, "HMI");
            CRecipeSettingTabPage page(host);
            page.SetLinkage(&recipe);
            page.Load(true);
            (import ? page.ImportMode() : page.ExportMode())->setCurrentIndex(1);
            CGridCtrl& grid = import ? *page.ImportGrid() : *page.ExportGrid();
            const int column = page.ColumnOf(import, Field::kAddress);

            OfferAddress(c.address);
            grid.SetCurrentCell(0, column);
            page.OnGridNotify(import, Clicked());
            EXPECT_EQ(dialogTook, c.readable);

            grid.GetCell(0, page.ColumnOf(import, Field::kUsage))->option = "1";
            // The row is marked as used and given an existing folder, so the address is the only
            // thing left that Validate can refuse.
            grid.SetCellText(page.ColumnOf(import, Field::kPath), 0, dir.path().string());
            grid.SetCellText(column, 0, c.address);
            ui.Clear();
            EXPECT_EQ(page.Validate(), c.readable ? 1 : 0)
                << (ui.Messages().empty() ? "" : ui.Messages().back().text);
            page.Store();
            ASSERT_EQ(recipe.GetLogMemCount(), 1);
            EXPECT_EQ(RunReads(recipe, recipe.GetLogMem(0)->Descriptor), c.readable);
        }
    }
}

TEST_F(AddressRule, ImageFolderNames)
{
    const Case cases[] = {{"$300", true},         {"RCP100", true}, {"CTRL100", false},
                          {"RCP12345678", false}, {"100", false},   {"Var1", false}};
    host.dialogs.pickFolder = [&](QWidget*, const std::string&) { return dir.path().string(); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        CITRpc image;
        CHmi* hmi = AddNode(image, "Panel");
        auto info = std::make_unique<CRealImageInfo>();
        info->ScreenID = 4;
        info->ImageID = 9;
        hmi->AddRealImageInfo(std::move(info));
        CImgTransferSettingTabPage page(host);
        page.SetLinkage(&image);
        page.Load(true);
        page.ModeCombo()->setCurrentIndex(1);
        // A variable row has to be added by hand here, whereas the recipe page's variable mode
        // already has rows for each HMI.
        page.OnAddRow();
        CGridCtrl& grid = *page.Grid();
        ASSERT_EQ(grid.GetRowCount(), 1);

        OfferAddress(c.address);
        grid.SetCurrentCell(0, CImgTransferSettingTabPage::kColAddress);
        page.OnGridNotify(Clicked());
        EXPECT_EQ(dialogTook, c.readable);

        grid.GetCell(0, CImgTransferSettingTabPage::kColUsage)->option = "1";
        grid.SetCellText(CImgTransferSettingTabPage::kColAddress, 0, c.address);
        ui.Clear();
        EXPECT_EQ(page.Validate(), c.readable ? 1 : 0);
        if (!c.readable) {
            // The message counts rows from 1, so row 0 is item(1). The list was cleared after the
            // dialog part, so this has to be the only message from Validate.
            EXPECT_EQ(testsupport::CaptionedTexts(ui),
                      std::vector<std::string>{"Error: The address of item(1) is invalidated  !!"});
        }
        page.Store();
        ASSERT_EQ(image.GetLogMemCount(), 1);
        // Closes the comparison for this address: the stored item must be readable exactly when
        // the dialog and the page's check accepted it.
        EXPECT_EQ(RunReads(image, image.GetLogMem(0)->Descriptor), c.readable);
    }
}

} // namespace
