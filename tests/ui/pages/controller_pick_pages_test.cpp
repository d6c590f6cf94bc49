// The pages that take an address through the address dialog, on an HMI with one serial model on
// COM1 and COM2: the dialog opens on the row's controller, the page stores the controller the
// dialog gives (the texts of both read alike), and opens on it again afterwards.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hmi/hmi.h"
#include "hmi/image_transfer.h"
#include "linkages/database/db_ex_rpc.h"
#include "linkages/database/db_rpc.h"
#include "linkages/database/tableset.h"
#include "linkages/transfer/image_transfer_rpc.h"
#include "linkages/transfer/recipe_rpc.h"
#include "tests/support/test_support.h"
#include "tests/ui/pages/page_test_support.h"
#include "tests/ui/pages/pages_test_app.h"
#include "ui/controls/grid_ctrl.h"
#include "ui/pages/address_tab_page.h"
#include "ui/pages/condition_tab_page.h"
#include "ui/pages/db_ex_address_tab_page.h"
#include "ui/pages/db_ex_condition_tab_page.h"
#include "ui/pages/img_transfer_setting_tab_page.h"
#include "ui/pages/input_edit_dialog.h"
#include "ui/pages/page_host.h"
#include "ui/pages/recipe_condition_tab_page.h"
#include "ui/pages/recipe_setting_tab_page.h"

namespace {

// The tests drive the tab pages directly, and in most of them callbacks in the host's PageDialogs
// answer for the address dialog. The fixture's callback notes in `opened` the controller number
// each opening was given, then returns `picked` on controller 2. A typical test loads a page,
// edits a row, validates, stores, compares the descriptors in the linkage, then loads and edits
// again. An `opened` of {0, 2} then means that the row began without a controller and came back
// from the linkage with the second one. `picked` and `opened` are shared by all pages of one test,
// so they are set or cleared between pages.
class Host : public PageHost {
public:
    // Returns the member itself and not a copy, so callbacks assigned to `dialogs` later are seen
    // through the same reference.
    const PageDialogs& Dialogs() override { return dialogs; }
    PageDialogs dialogs;
};

// Row and column keep their defaults here. Callers make the target cell current first, and the
// logging pages' tests also fill in both fields.
GridNotification Clicked()
{
    GridNotification clicked;
    clicked.message = GRID_WM_COMMAND;
    clicked.wParam = GRID_BN_CLICKED;
    return clicked;
}

class ControllerPickPages : public pagetest::PageTest {
protected:
    void SetUp() override
    {
        // A skip or a fatal failure in SetUp keeps the test body from running, so the tests can
        // count on the driver and the loaded list.
        if (!hmitest::HasModule("drv_modbus_ascii.so"))
            GTEST_SKIP() << "drv_modbus_ascii.so is not built";
        ASSERT_TRUE(list.loaded());
        // The dialog: what it was opened on is kept, the address is picked on COM2.
        host.dialogs.enterAddress = [this](QWidget*, const CHmi&, std::string& address, int& controller, uint32_t) {
            // `controller` is passed in and out by reference, so it must be noted before it is
            // overwritten below. In the other order every opening would be recorded as 2.
            opened.push_back(controller);
            // Read at the time of the call, so a test can change `picked` between two edits
            // without installing a new callback.
            address = picked;
            // The address text holds no port, so this number alone says COM2: "1@D100" with 2 is
            // stored as "2#1@D100".
            controller = 2;
            return true;
        };
    }
    // Row `row`'s Controller cell names COM2 as the dialog does, and its column shows it whole,
    // also when the row was picked after the grid was filled.
    static void ExpectShownWhole(const CGridCtrl& grid, int row, int column)
    {
        // A fatal failure here leaves only this helper, and the calling test goes on. GetCell
        // takes the row first, whereas SetCellText takes the column first.
        ASSERT_EQ(grid.GetCell(row, column)->text, std::string("COM2 - ") + hmitest::kModbusModel);
        EXPECT_GE(grid.GetColumnWidth(column), grid.FittedColumnWidth(column));
    }
    // The trigger's detail picked in the dialog, checked and stored: "1@O5" on COM2. Loaded
    // again, the dialog opens on COM2. With `grid`, its Controller column shows the pick whole.
    template <class ConditionPage>
    void PickTrigger(ConditionPage& condition, const CCRpc& linkage, const CGridCtrl* grid = nullptr,
                     int controllerColumn = -1)
    {
        // Needs `opened` empty, `picked` set to "1@O5" and a trigger without a controller in row
        // 0, because the last check wants exactly {0, 2}.
        condition.EditDetail(0);
        // Checked before Validate, Store and Load, so the width must come from the pick itself and
        // not from filling the grid again.
        if (grid)
            ExpectShownWhole(*grid, 0, controllerColumn);
        // Validate gives 1 when the page may be stored. The streamed text is evaluated only on
        // failure, so back() is not called on an empty list after a pass.
        ASSERT_EQ(condition.Validate(), 1) << testsupport::MessageTexts(ui).back();
        condition.Store();
        // Comparing the whole list also proves that exactly one condition was stored. The 2 before
        // "#" is the controller, and the rest is the picked address.
        EXPECT_EQ(pagetest::Conditions(linkage), std::vector<std::string>{"HMI|HMI:B[Rising edge|2#1@O5]|0"});
        // Filling the page from the linkage again makes the second opening depend on what was
        // stored, not on what the pick left in the grid.
        condition.Load(true);
        condition.EditDetail(0);
        EXPECT_EQ(opened, (std::vector<int>{0, 2}));
    }

    hmitest::ShippedList list;
    testsupport::TempDir dir;
    Host host;
    // A word address by default. Tests switch to the bit address "1@O5" before they pick a
    // trigger.
    std::string picked = "1@D100";
    // Controller numbers in the order of the openings. Nothing clears it within a test, though
    // each test starts with a new fixture and so an empty list.
    std::vector<int> opened;
};

TEST_F(ControllerPickPages, ExchangeAddressAndTrigger)
{
    CDBExRpc linkage;
    CHmi& hmi = *pagetest::AddTwinNode(linkage, "HMI");
    auto table = std::make_unique<CTableset>();
    table->SetTableName("Orders");
    linkage.AddTableset(std::move(table));

    CDBExAddressTabPage address(host);
    address.SetLinkage(&linkage);
    address.Load(true);
    address.EditAddressCell(DbExAddressModel::Grid::kCommon, 0);
    ASSERT_EQ(address.Validate(), 1) << testsupport::MessageTexts(ui).back();
    address.Store();
    EXPECT_EQ(pagetest::MemoryDescriptors(linkage), std::vector<std::string>{"HMI:W[CHAR|2#1@D100]"});
    ASSERT_GE(linkage.GetAddrDataCount(), 1);
    // Makes sure that item 0 is the row edited above before its controller is read.
    ASSERT_EQ(linkage.GetAddrData(0)->ItemName, "Query Target");
    // The descriptor and the item data are stored separately, so both are checked to lead to
    // controller 2 of this HMI.
    EXPECT_EQ(CDBExRpc::WriteController(hmi, *linkage.GetAddrData(0)), 2);
    address.Load(true);
    address.EditAddressCell(DbExAddressModel::Grid::kCommon, 0);
    EXPECT_EQ(opened, (std::vector<int>{0, 2}));

    // The address page left {0, 2} here, and PickTrigger compares the full list, so it has to
    // start empty.
    opened.clear();
    picked = "1@O5";
    CDBExConditionTabPage condition(host);
    condition.SetLinkage(&linkage);
    condition.Load(true);
    // Adds the row that PickTrigger then edits as row 0.
    condition.OnAddCondition();
    // A fatal check inside PickTrigger returns only from that helper. This wrapper ends the test
    // as well.
    ASSERT_NO_FATAL_FAILURE(PickTrigger(condition, linkage));
}

// A controller's tag picked in the real address dialog on the exchange address page: the row is
// shown and stored under the tag's controller, never under HMI memory.
TEST_F(ControllerPickPages, AControllersTagOnTheExchangeAddressPageIsShownUnderItsController)
{
    REQUIRE_MODULE("drv_q_ethernet.so");
    CDBExRpc linkage;
    CHmi& hmi = *pagetest::AddNode(linkage, "HMI");
    pagetest::AddControllersAndTags(hmi); // network "PLC1" first, serial "COM1" second
    auto table = std::make_unique<CTableset>();
    table->SetTableName("Orders");
    linkage.AddTableset(std::move(table));
    // Replaces every callback, the fixture's enterAddress included, so `picked` and `opened` play
    // no part in this test.
    host.dialogs = PageDialogs::Defaults();

    CDBExAddressTabPage address(host);
    address.SetLinkage(&linkage);
    address.Load(true);
    bool shown = false;
    // EditAddressCell blocks while the modal dialog runs its own event loop. The timer must be
    // queued before that call, and its code then runs inside the loop.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<CInputEditDialog*>(QApplication::activeModalWidget());
        // Without the expected dialog `shown` stays false, and the check after EditAddressCell
        // fails.
        if (!dialog)
            return;
        shown = true;
        dialog->LinkCombo()->setCurrentIndex(dialog->LinkCombo()->findText(QStringLiteral("COM1 - ") + hmitest::kModbusModel));
        // The serial controller's link offers its tags.
        const int tag = dialog->TagCombo()->findText(QStringLiteral("Valve"));
        // Not a fatal check: returning from the lambda at this point would leave the dialog open
        // and EditAddressCell waiting.
        EXPECT_GE(tag, 0);
        dialog->TagCombo()->setCurrentIndex(tag);
        dialog->OnEnter();
        // If OnEnter did not accept the entry, the dialog is still up. Closing it lets
        // EditAddressCell return, so the test fails on its checks instead of hanging.
        if (dialog->isVisible())
            dialog->reject();
    });
    address.EditAddressCell(DbExAddressModel::Grid::kCommon, 0);
    ASSERT_TRUE(shown);
    CGridCtrl& grid = *address.GridOf(DbExAddressModel::Grid::kCommon);
    EXPECT_EQ(grid.GetCell(0, CDBExAddressTabPage::kColAddress)->text, "Valve");
    // The plain model name, without "COM1 - ", because the HMI's other controller is of another
    // model.
    EXPECT_EQ(grid.GetCell(0, CDBExAddressTabPage::kColController)->text, hmitest::kModbusModel);
    ASSERT_EQ(address.Validate(), 1) << testsupport::MessageTexts(ui).back();
    address.Store();
    ASSERT_GE(linkage.GetAddrDataCount(), 1);
    EXPECT_EQ(linkage.GetAddrData(0)->Controller, hmitest::kModbusModel);
    // The serial controller was added second, after the network one, so its number is 2 although
    // its port is COM1.
    EXPECT_EQ(CDBExRpc::WriteController(hmi, *linkage.GetAddrData(0)), 2);
}

TEST_F(ControllerPickPages, RecipeTriggerAndFileNames)
{
    CRARpc recipe;
    pagetest::AddTwinNode(recipe, "HMI");
    CRecipeImportItem* in = recipe.AddImportItemRecord("In", kRecipe16, "HMI", "r", dir.path().string());
    in->Usage = 1;

    picked = "1@O5";
    CRecipeConditionTabPage condition(host);
    condition.SetLinkage(&recipe);
    condition.Load(true);
    // SetCellText takes the column before the row, while SetCurrentCell and GetCell take the row
    // first.
    condition.Grid()->SetCellText(RecipeConditionModel::kColType, 0, "Trigger");
    condition.Grid()->SetCurrentCell(0, RecipeConditionModel::kColType);
    // Setting the text alone sends the page no selection change, so the notification of the combo
    // box is delivered by hand, after its cell was made current.
    GridNotification chosen;
    chosen.message = GRID_WM_COMMAND;
    chosen.wParam = GRID_CBN_SELCHANGE;
    condition.OnGridNotify(chosen);
    ASSERT_NO_FATAL_FAILURE(PickTrigger(condition, recipe, condition.Grid(), RecipeConditionModel::kColController));

    // The import's and the export's file names.
    opened.clear();
    picked = "1@D100";
    CRecipeSettingTabPage settings(host);
    settings.SetLinkage(&recipe);
    settings.Load(true);
    settings.ImportMode()->setCurrentIndex(1);
    settings.ExportMode()->setCurrentIndex(1);
    // The column is asked for by field, with true for the import grid and false for the export
    // grid.
    const int importColumn = settings.ColumnOf(true, CRecipeSettingTabPage::Field::kAddress);
    settings.ImportGrid()->SetCurrentCell(0, importColumn);
    settings.OnGridNotify(true, Clicked());
    // A different address for the export, so the two stored descriptors show which grid each came
    // from.
    picked = "1@D200";
    const int exportColumn = settings.ColumnOf(false, CRecipeSettingTabPage::Field::kAddress);
    ASSERT_GE(settings.ExportGrid()->GetRowCount(), 1);
    // Only an import record was added to the recipe, so the export row gets its usage and path
    // through the grid before it is validated.
    settings.ExportGrid()->GetCell(0, settings.ColumnOf(false, CRecipeSettingTabPage::Field::kUsage))->option = "1";
    settings.ExportGrid()->SetCellText(settings.ColumnOf(false, CRecipeSettingTabPage::Field::kPath), 0,
                                       dir.path().string());
    settings.ExportGrid()->SetCurrentCell(0, exportColumn);
    settings.OnGridNotify(false, Clicked());
    EXPECT_EQ(settings.ExportGrid()->GetCell(0, exportColumn)->text, "1@D200");
    ASSERT_EQ(settings.Validate(), 1) << testsupport::MessageTexts(ui).back();
    settings.Store();
    std::vector<std::string> stored = pagetest::MemoryDescriptors(recipe);
    // Fatal, because the next two checks index into the list.
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0], "HMI:W[CHAR|2#1@D100]");
    EXPECT_EQ(stored[1], "HMI:W[CHAR|2#1@D200]");
    settings.Load(true);
    // This round only records what the dialog opens on. `picked` is still "1@D200" for both grids,
    // but nothing is stored afterwards.
    settings.ImportGrid()->SetCurrentCell(0, importColumn);
    settings.OnGridNotify(true, Clicked());
    settings.ExportGrid()->SetCurrentCell(0, exportColumn);
    settings.OnGridNotify(false, Clicked());
    // Import and export each open on 0 before the store and on 2 after the reload, in the order
    // import, export, import, export.
    EXPECT_EQ(opened, (std::vector<int>{0, 0, 2, 2}));
}

TEST_F(ControllerPickPages, ImageFolderName)
{
    CITRpc image;
    image.AddExport(kVariableExports, pagetest::ImageOfScreen3(*pagetest::AddTwinNode(image, "Panel"), dir.path().string()));
    // Selects the variable mode, matching the list the export was added to.
    image.SetExportMode(ImageTransferModel::kVariable);

    CImgTransferSettingTabPage page(host);
    page.SetLinkage(&image);
    page.Load(true);
    page.Grid()->SetCurrentCell(0, CImgTransferSettingTabPage::kColAddress);
    page.OnGridNotify(Clicked());
    // Looked at straight after the pick, before a reload could fit the column anew.
    ExpectShownWhole(*page.Grid(), 0, CImgTransferSettingTabPage::kColController);
    ASSERT_EQ(page.Validate(), 1) << testsupport::MessageTexts(ui).back();
    page.Store();
    EXPECT_EQ(pagetest::MemoryDescriptors(image), std::vector<std::string>{"Panel:W[CHAR|2#1@D100]"});
    page.Load(true);
    page.Grid()->SetCurrentCell(0, CImgTransferSettingTabPage::kColAddress);
    page.OnGridNotify(Clicked());
    EXPECT_EQ(opened, (std::vector<int>{0, 2}));
}

// The Controller column of the logging pages, fitted to "Internal Memory" or to nothing when they
// were filled, widens to the whole name of the controller a row is then picked on.
TEST_F(ControllerPickPages, TheLoggingPagesShowTheWholeNameOfAControllerPickedLater)
{
    // Captured by reference, so one callback serves both pages: a word address for the logged row,
    // then a bit address once this is set to false.
    bool word = true;
    // The logging pages ask through editAddress and a request object, not through enterAddress, so
    // nothing is added to `opened`.
    host.dialogs.editAddress = [&word](QWidget*, AddressEntryRequest& ask) {
        ask.word = word;
        ask.result = word ? "1@D100" : "1@O5";
        ask.resultController = 2;
        ask.addressClass = 1;
        return true;
    };
    CDBRpc line;
    pagetest::AddTwinNode(line, "HMI");
    auto table = std::make_unique<CTableset>();
    table->SetTableName("Events");
    table->AddColumn("Counter", 4);
    table->SetTrgMethod(0x10);
    line.AddTableset(std::move(table));
    // An address without a controller part, so the trigger does not name COM2 until it is picked
    // there.
    line.AddLogCond(pagetest::Cell("HMI", "Events", "HMI:B[Rising edge|$M10.0]"));
    // Makes the cell current and also names it in the notification. The handler is passed in
    // because the two pages are of different types.
    auto pick = [](CGridCtrl& grid, int row, int column, const std::function<void(const GridNotification&)>& notify) {
        GridNotification clicked = Clicked();
        clicked.row = row;
        clicked.column = column;
        grid.SetCurrentCell(row, column);
        notify(clicked);
    };

    CAddressTabPage address(host);
    address.SetLinkage(&line);
    address.Load(true);
    address.OnAddAddress();
    CGridCtrl& rows = *address.Grid();
    pick(rows, 0, address.ColumnOf(CAddressTabPage::kDbAddress),
         [&](const GridNotification& message) { address.OnGridNotify(message); });
    ExpectShownWhole(rows, 0, address.ColumnOf(CAddressTabPage::kDbController));

    word = false;
    CConditionTabPage condition(host);
    condition.SetLinkage(&line);
    condition.Load(true);
    CGridCtrl& triggers = *condition.Grid();
    int row = 0;
    // The row is found by its detail text, as its position is not assumed. The bound is tested
    // first, so GetCell is not asked for a row past the end.
    while (row < triggers.GetRowCount() && triggers.GetCell(row, CConditionTabPage::kColDetail)->text != "$M10.0")
        ++row;
    // When no row matches, `row` equals the row count and the test stops before the pick.
    ASSERT_LT(row, triggers.GetRowCount());
    pick(triggers, row, CConditionTabPage::kColDetail,
         [&](const GridNotification& message) { condition.OnGridNotify(message); });
    ExpectShownWhole(triggers, row, CConditionTabPage::kColController);
}

// The Controller cell of a row picked on the second of two controllers of one model names it as
// the dialog does ("COM2 - Modbus ASCII"), and its column is widened to show it whole.
TEST_F(ControllerPickPages, AControllerPickedInTheDialogIsShownWhole)
{
    CDBRpc database;
    pagetest::AddTwinNode(database, "HMI");
    auto table = std::make_unique<CTableset>();
    table->SetTableName("T");
    table->AddColumn("A", 4);
    database.AddTableset(std::move(table));
    // Takes the place of a dialog for the logging page. The recipe and image pages further down
    // use the fixture's enterAddress with `picked`.
    host.dialogs.editAddress = [](QWidget*, AddressEntryRequest& request) {
        request.result = "1@D100";
        request.resultController = 2;
        request.word = 1;
        return true;
    };
    CAddressTabPage address(host);
    address.SetLinkage(&database);
    address.Load(true);
    address.OnAddAddress();
    GridNotification click = Clicked();
    click.row = 0;
    click.column = address.ColumnOf(CAddressTabPage::kDbAddress);
    address.OnGridNotify(click);
    ExpectShownWhole(*address.Grid(), 0, address.ColumnOf(CAddressTabPage::kDbController));

    CRARpc recipe;
    pagetest::AddTwinNode(recipe, "HMI");
    recipe.AddImportItemRecord("In", kRecipe16, "HMI", "r", dir.path().string())->Usage = 1;
    picked = "1@O5";
    CRecipeConditionTabPage condition(host);
    condition.SetLinkage(&recipe);
    condition.Load(true);
    condition.Grid()->SetCellText(RecipeConditionModel::kColType, 0, "Trigger");
    condition.Grid()->SetCurrentCell(0, RecipeConditionModel::kColType);
    GridNotification chosen;
    chosen.message = GRID_WM_COMMAND;
    chosen.wParam = GRID_CBN_SELCHANGE;
    condition.OnGridNotify(chosen);
    // The row must already be of type "Trigger", which the notification above has just set, before
    // its detail is picked.
    condition.EditDetail(0);
    ExpectShownWhole(*condition.Grid(), 0, RecipeConditionModel::kColController);

    CITRpc image;
    image.AddExport(kVariableExports, pagetest::ImageOfScreen3(*pagetest::AddTwinNode(image, "Panel"), dir.path().string()));
    image.SetExportMode(ImageTransferModel::kVariable);
    picked = "1@D100";
    CImgTransferSettingTabPage page(host);
    page.SetLinkage(&image);
    page.Load(true);
    page.Grid()->SetCurrentCell(0, CImgTransferSettingTabPage::kColAddress);
    page.OnGridNotify(Clicked());
    ExpectShownWhole(*page.Grid(), 0, CImgTransferSettingTabPage::kColController);
}

// A file or folder name's tag on both ports ("Name": COM1's D100 and COM2's D200) typed into the
// address cell of a row on COM2 stays COM2's, as it does on the other pages.
TEST_F(ControllerPickPages, ATagOnTwoPortsTypedOverANameRowStaysOnItsController)
{
    // Both entries have the same name and differ only in the port prefix, so the name alone cannot
    // tell which controller is meant.
    auto addTags = [](CHmi& hmi) {
        auto tags = std::make_unique<CTagItem>();
        tags->Add({"Name", "{COM1}1@D100", "", 1});
        tags->Add({"Name", "{COM2}1@D200", "", 1});
        hmi.AddTagItem(CHmi::kNewVerTagKey, std::move(tags));
    };

    CITRpc image;
    CHmi& panel = *pagetest::AddTwinNode(image, "Panel");
    addTags(panel);
    // The row is stored on controller 2 before the page loads, so the page has a controller to
    // keep when the text changes.
    pagetest::AddImageFolderName(image, panel, dir.path().string(), "2#");
    CImgTransferSettingTabPage page(host);
    page.SetLinkage(&image);
    page.Load(true);
    // Only the text changes and no dialog opens, so no new controller number is supplied.
    page.Grid()->SetCellText(CImgTransferSettingTabPage::kColAddress, 0, "Name");
    ASSERT_EQ(page.Validate(), 1) << testsupport::MessageTexts(ui).back();
    page.Store();
    // The tag is stored by name with the row's controller before it. Taking the first tag called
    // "Name" would give "1#Name", which is COM1's D100.
    EXPECT_EQ(pagetest::MemoryDescriptors(image), std::vector<std::string>{"Panel:W2[CHAR|2#Name]"});

    CRARpc recipe;
    addTags(*pagetest::AddTwinNode(recipe, "HMI"));
    pagetest::AddRecipeFileName(recipe, "HMI", dir.path().string(), "2#");
    CRecipeSettingTabPage settings(host);
    settings.SetLinkage(&recipe);
    settings.Load(true);
    // The same typing on the import's file name, where the row again starts on "2#" and must be
    // stored as "2#Name".
    settings.ImportGrid()->SetCellText(settings.ColumnOf(true, CRecipeSettingTabPage::Field::kAddress), 0, "Name");
    ASSERT_EQ(settings.Validate(), 1) << testsupport::MessageTexts(ui).back();
    settings.Store();
    EXPECT_EQ(pagetest::MemoryDescriptors(recipe), std::vector<std::string>{"HMI:W4[CHAR|2#Name]"});
}

} // namespace
