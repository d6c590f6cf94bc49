// The settings hub, the node page and the HMI search dialog offscreen, driven through their API:
// tabs are clicked, cells typed and buttons pressed as the user would; the sub-dialogs come from
// the test; the search asks simulated HMIs over loopback.
#include <algorithm>
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/file_helpers.h"
#include "linkages/database/db_rpc.h"
#include "linkages/database/tableset.h"
#include "platform/ui_hooks.h"
#include "tests/linkage/test_linkage.h"
#include "tests/support/loopback_discovery.h"
#include "tests/support/test_support.h"
#include "tests/ui/controls/qt_test_app.h"
#include "tests/ui/pages/pages_test_app.h"
#include "tools/hmisim/discovery_responder.h"
#include "ui/controls/grid_ctrl.h"
#include "ui/controls/grid_header.h"
#include "ui/controls/tab_ctrl_sp.h"
#include "ui/pages/address_tab_page.h"
#include "ui/pages/condition_tab_page.h"
#include "ui/pages/ip_setup_dialog.h"
#include "ui/pages/main_tab_page.h"
#include "ui/pages/node_tab_page.h"
#include "ui/pages/page_host.h"
#include "ui/pages/output_tab_page.h"
#include "ui/pages/placeholder_page.h"
#include "ui/pages/xl_setting_tab_page.h"

namespace {

using testsupport::MessageTexts;

// The program around the pages: what they asked of the tree, and the dialogs of the test.
class TestHost : public PageHost {
public:
    // Each entry pairs the name the node still has in the linkage with the text typed for it, so
    // "Oven>Press" means the node stored as Oven is being shown as Press.
    void SetHmiText(const CCRpc&, const CHmi& hmi, const std::string& text) override
    {
        treeTexts.push_back(hmi.GetName() + ">" + text);
    }
    void UpdateProjectTree() override { ++treeRebuilds; }
    const PageDialogs& Dialogs() override { return dialogs; }

    // Starts empty; a test that opens a sub-dialog through the page fills in the matching function
    // first.
    PageDialogs dialogs;
    std::vector<std::string> treeTexts;
    int treeRebuilds = 0;
};

// The host is declared before the hub, so the hub, which is constructed with it, is destroyed
// first.
class Pages : public pagetest::PageTest {
protected:
    // A hub over a linkage of `kind` with the nodes Press and Oven, shown.
    CMainTabPage& ShowHub(CCRpc& linkage)
    {
        // A second call replaces the hub, so references taken from the earlier hub or its pages
        // and grids must not be used afterwards. The linkage is attached before Create, and the
        // pending show and resize events are run before returning, because the tests go on to use
        // tab rectangles, column widths and visibility.
        hub = std::make_unique<CMainTabPage>(host);
        hub->AttachLinkage(&linkage);
        hub->Create();
        hub->resize(900, 500);
        hub->show();
        QApplication::processEvents();
        return *hub;
    }
    // The order matters to the tests: Press becomes node and row 0 with port 1001, Oven node and
    // row 1 with port 1002.
    static void AddNodes(CTestLinkage& linkage)
    {
        linkage.Add("Press", "127.0.0.1", 1001);
        linkage.Add("Oven", "127.0.0.1", 1002);
    }
    // Goes through the strip's own mouse handling, so the hub can still refuse the change; callers
    // compare CurrentTab afterwards. ShowHub must have run, as the hub pointer is null until then.
    void ClickTab(int tab)
    {
        CTabCtrlSP& strip = *hub->TabStrip();
        QTest::mouseClick(&strip, Qt::LeftButton, Qt::NoModifier, strip.TabRect(tab).center());
    }
    // Types into a cell as its editor does.
    static void Type(CGridCtrl& grid, int row, int column, const std::string& text)
    {
        // EditorTextChanged takes no position, so the cell has to be made current first. The whole
        // text arrives in one call, which is why a typed name leaves a single entry in the host's
        // treeTexts and not one per letter.
        grid.SetCurrentCell(row, column);
        grid.EditorTextChanged(text);
    }

    TestHost host;
    std::unique_ptr<CMainTabPage> hub;
};

TEST_F(Pages, EveryKindShowsTheNodePageFirstAndAPlaceholderForPagesATestLinkageCannotHave)
{
    struct Case {
        int kind;
        std::vector<std::string> captions;
        // Counted from 0 with the node page as tab 0, and read in the last branch of the page
        // check alone; a tab matched by an earlier branch ignores it.
        std::vector<int> built = {}; // tabs whose pages are built for a test linkage
    };
    // Captions stand in tab order, so their number is also the number of tabs expected.
    const Case cases[] = {
        {kLinkageExcel, {"Node", "Setting", "Address", "Condition", "Output"}},
        {kLinkageDatabase, {"Node", "Setting", "Address", "Condition", "Output"}},
        {kLinkageAlarm, {"Node", "Setting", "Address", "Output"}},
        {kLinkageRecipe, {"Node", "Setting", "Condition"}, {1, 2}},
        {kLinkageImageTransfer, {"Node", "Setting", "Condition"}, {1}},
        {kLinkageDatabaseEx, {"Node", "Setting", "Address", "Condition"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        CTestLinkage linkage(c.kind);
        AddNodes(linkage);
        CMainTabPage& page = ShowHub(linkage);
        const TabStripSPModel& strip = page.TabStrip()->Model();
        // Fatal on a mismatch, because the loop below indexes the captions by tab and would run
        // past their end.
        ASSERT_EQ(strip.Count(), static_cast<int>(c.captions.size()));
        for (int t = 0; t < strip.Count(); ++t)
            EXPECT_EQ(strip.At(t).caption, c.captions[static_cast<size_t>(t)]);
        EXPECT_EQ(page.TabStrip()->GetSelectedItem(), 0);
        ASSERT_EQ(page.GetPage(0), page.NodePage());
        EXPECT_TRUE(page.NodePage()->isVisible());
        EXPECT_EQ(page.NodePage()->Grid()->GetRowCount(), 2);
        // Starts at 1, since page 0 was compared with the node page above.
        for (int t = 1; t < page.PageCount(); ++t) {
            const HubPageId id = page.Model().PageAt(t);
            const bool built = std::find(c.built.begin(), c.built.end(), t) != c.built.end();
            // The workbook linkage's own Setting and Output tabs are built.
            if (c.kind == kLinkageExcel && t == 1)
                EXPECT_NE(dynamic_cast<CXLSettingTabPage*>(page.GetPage(t)), nullptr);
            else if (c.kind == kLinkageExcel && t == 4)
                EXPECT_NE(dynamic_cast<COutputTabPage*>(page.GetPage(t)), nullptr);
            else if (id == HubPageId::kAddress)
                EXPECT_NE(dynamic_cast<CAddressTabPage*>(page.GetPage(t)), nullptr) << t;
            else if (id == HubPageId::kCondition)
                EXPECT_NE(dynamic_cast<CConditionTabPage*>(page.GetPage(t)), nullptr) << t;
            else
                EXPECT_EQ(dynamic_cast<CPlaceholderPage*>(page.GetPage(t)) == nullptr, built) << t;
        }

        // Every tab opens; the placeholders check and store nothing.
        for (int t = 1; t < page.PageCount(); ++t) {
            // The first click leaves the node tab and so passes its check; the rows are unedited
            // and must be accepted.
            ClickTab(t);
            EXPECT_EQ(page.CurrentTab(), t);
            EXPECT_TRUE(page.GetPage(t)->isVisible());
        }
        // Opening all the tabs, checking and storing without an edit must leave the linkage
        // unmarked and the user without a message.
        EXPECT_TRUE(page.Validate());
        page.SaveToLinkage();
        EXPECT_EQ(linkage.IsModified(), 0);
        EXPECT_EQ(linkage.GetHmiNames(), "Press|Oven");
        EXPECT_TRUE(ui.Messages().empty()) << MessageTexts(ui).front();
    }
}

// No grid of any kind's tabs cuts a column's title or a cell's text when the page is loaded.
TEST_F(Pages, EveryTabsGridShowsWholeTitlesAndTexts)
{
    // Gives one entry for each title or cell text that does not fit its column, so an empty result
    // means that nothing is cut.
    const auto cut = [](const CGridCtrl& grid) {
        std::vector<std::string> found;
        // Titles and cells are measured with their own fonts and margins: a title 57 pixels wide
        // needs a column of at least 60, a cell text of the same width one of at least 61.
        const QFontMetrics title(grid.Header()->font());
        const QFontMetrics text(grid.GetGridFont());
        for (int c = 0; c < grid.GetColumnCount(); ++c) {
            const int width = grid.GetColumnWidth(c);
            // A column of width 0 shows nothing, so there is nothing to cut.
            if (width == 0)
                continue;
            std::string name;
            grid.GetColumnTitle(c, name);
            if (title.horizontalAdvance(QString::fromStdString(name)) + 3 > width)
                found.push_back("title " + name);
            for (int r = 0; r < grid.GetRowCount(); ++r) {
                // Measures the text as the grid displays it, which is what has to fit, and not the
                // cell's stored field.
                const QString shown = grid.CellDisplayText(*grid.GetCell(r, c));
                if (text.horizontalAdvance(shown) + 4 > width)
                    found.push_back(name + ": " + shown.toStdString());
            }
        }
        return found;
    };
    for (int kind : {kLinkageExcel, kLinkageDatabase, kLinkageAlarm, kLinkageRecipe, kLinkageImageTransfer,
                     kLinkageDatabaseEx}) {
        SCOPED_TRACE(kind);
        CTestLinkage linkage(kind);
        AddNodes(linkage);
        CMainTabPage& page = ShowHub(linkage);
        for (int t = 0; t < page.PageCount(); ++t) {
            ClickTab(t);
            // findChildren also looks inside nested widgets, so a page may yield several grids;
            // those not on screen are passed over.
            for (const CGridCtrl* grid : page.GetPage(t)->findChildren<CGridCtrl*>()) {
                if (grid->isVisible()) {
                    // Comparing with an empty list instead of testing a flag makes a failure print
                    // the titles and texts that were cut.
                    EXPECT_EQ(cut(*grid), std::vector<std::string>()) << "tab " << t;
                }
            }
        }
    }
}

TEST_F(Pages, ADatabaseLinkageWhoseSourceCannotBeOpenedStillGetsItsPages)
{
    CDBRpc database;
    // The port number serves merely as a changing suffix, to keep the name from matching a data
    // source set up on the machine.
    const std::string dsn = "no-such-source-" + std::to_string(testsupport::FreeTcpPort());
    database.SetDsn(dsn);
    // An HMI with default values is enough for the one row expected at the end.
    database.AddHmi(std::make_unique<CHmi>());
    auto table = std::make_unique<CTableset>();
    table->SetTableName("Periodic");
    database.AddTableset(std::move(table));
    CMainTabPage& page = ShowHub(database);
    // The failure message is looked for after the schema request has been answered; asserting here
    // keeps a missing answer from being mistaken for a missing message.
    ASSERT_TRUE(testsupport::SchemaAnswered(&page));
    ASSERT_FALSE(ui.Messages().empty());
    EXPECT_EQ(ui.Messages().back().text, "Open database fail !\n(" + dsn + ": no data source of that name)");
    EXPECT_EQ(ui.Messages().back().caption, "Warning");
    EXPECT_EQ(page.PageCount(), 5);
    EXPECT_EQ(page.NodePage()->Grid()->GetRowCount(), 1);
}

TEST_F(Pages, TheNodeTabIsLeftOnlyWithRowsItsCheckTakes)
{
    CTestLinkage linkage(kLinkageDatabase);
    AddNodes(linkage);
    auto cell = std::make_unique<MEMCELL>();
    cell->HmiName = "Press";
    // The text before the first colon is the node's name, so this cell shows whether a rename
    // reaches the descriptors of the log memory.
    cell->Descriptor = "Press:W[UNSIGNED%5.0|$100]";
    linkage.AddLogMem(std::move(cell));
    CMainTabPage& page = ShowHub(linkage);
    CGridCtrl& grid = *page.NodePage()->Grid();

    // Row 0 is already called Press, so row 1 now repeats it and the node page's check must fail.
    Type(grid, 1, NodePageModel::kColName, "Press");
    ClickTab(2);
    EXPECT_EQ(page.CurrentTab(), 0);
    // The strip and the hub are compared separately: after a refused click both have to stay on
    // tab 0, or the highlighted tab and the page shown would differ.
    EXPECT_EQ(page.TabStrip()->GetSelectedItem(), 0);
    EXPECT_EQ(MessageTexts(ui), std::vector<std::string>{"Duplicated HMI Name. The HMI Name has been exist."});
    // -1 is no valid cell, so outputs left unset would fail the comparisons. GetCurrentCell takes
    // the column first, whereas SetCurrentCell takes the row first.
    int row = -1, column = -1;
    ASSERT_TRUE(grid.GetCurrentCell(column, row));
    EXPECT_EQ(row, 1);
    EXPECT_EQ(column, NodePageModel::kColName);
    // A refused change of tab stores nothing: the linkage keeps both old names.
    EXPECT_EQ(linkage.GetHmiNames(), "Press|Oven");

    // The typed names show in the tree as they are typed; the nodes take them at the store.
    Type(grid, 0, NodePageModel::kColName, "Press1");
    // Typing the stored name back adds nothing to the tree texts: three names are typed in this
    // test, two entries are expected.
    Type(grid, 1, NodePageModel::kColName, "Oven");
    Type(grid, 1, NodePageModel::kColPort, "1012");
    // Read before the second click, so the names on the left are still the stored ones.
    EXPECT_EQ(host.treeTexts, (std::vector<std::string>{"Oven>Press", "Press>Press1"}));
    ClickTab(2);
    EXPECT_EQ(page.CurrentTab(), 2);
    EXPECT_EQ(page.TabStrip()->GetSelectedItem(), 2);
    // Leaving the tab is what stores the rows; from here on the linkage has the new name, the new
    // port and the descriptor with its prefix changed from Press to Press1.
    EXPECT_EQ(linkage.GetHmiNames(), "Press1|Oven");
    EXPECT_EQ(linkage.GetHmi(1)->GetPort(), 1012);
    EXPECT_EQ(linkage.GetLogMem(0)->Descriptor, "Press1:W[UNSIGNED%5.0|$100]");
    EXPECT_EQ(linkage.IsModified(), 1);
}

TEST_F(Pages, EveryEditMarksTheLinkageChanged)
{
    // Unmarked edits would be dropped without a question when the project is closed.
    struct Edit {
        const char* what;
        std::function<void(CGridCtrl&)> apply;
    };
    // The new values differ from those AddNodes gave, so each entry is a real change: port 1001
    // becomes 1005, for example.
    const Edit edits[] = {
        {"port", [](CGridCtrl& grid) { Type(grid, 0, NodePageModel::kColPort, "1005"); }},
        {"address", [](CGridCtrl& grid) { Type(grid, 1, NodePageModel::kColIp, "10.0.0.4"); }},
        {"enable", [](CGridCtrl& grid) { grid.ToggleCheckCell(1, NodePageModel::kColEnable); }},
    };
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.what);
        // A fresh linkage for each edit, as a mark left by the previous one would hide an edit
        // that fails to set its own.
        CTestLinkage linkage(kLinkageRecipe);
        AddNodes(linkage);
        CMainTabPage& page = ShowHub(linkage);
        // Loading the page must not count as an edit.
        EXPECT_EQ(linkage.IsModified(), 0);
        edit.apply(*page.NodePage()->Grid());
        // The mark is there right after the edit, before anything is checked or stored.
        EXPECT_EQ(linkage.IsModified(), 1);
    }
}

TEST_F(Pages, NodesAreAddedAndRemovedAtOnceAndTheSearchFillsARow)
{
    CTestLinkage linkage(kLinkageExcel);
    AddNodes(linkage);
    int adds = 0;
    // Stands in for the dialog that describes a new node; the caller receives ownership of the
    // node returned.
    host.dialogs.addNode = [&adds](QWidget*) {
        ++adds;
        auto hmi = std::make_unique<CHmi>();
        hmi->SetName("Mixer");
        hmi->SetIPAddress("10.0.0.9");
        hmi->SetPort(4000);
        return hmi;
    };
    std::string offeredIp;
    uint16_t offeredPort = 0;
    // The address, port and name are passed by reference and serve both ways: on entry the address
    // and port hold the row's values, which are noted before being overwritten with the choice.
    // Returning true accepts it.
    host.dialogs.pickAddress = [&](QWidget*, std::string& ip, uint16_t& port, std::string& name) {
        offeredIp = ip;
        offeredPort = port;
        ip = "10.0.0.20";
        port = 4100;
        name = "Line 4";
        return true;
    };
    CMainTabPage& page = ShowHub(linkage);
    CNodeTabPage& nodes = *page.NodePage();
    CGridCtrl& grid = *nodes.Grid();

    // The action's handler runs inside trigger(), so the results can be checked on the next line.
    nodes.AddAction()->trigger();
    EXPECT_EQ(adds, 1);
    EXPECT_EQ(linkage.GetHmiNames(), "Press|Oven|Mixer");
    ASSERT_EQ(grid.GetRowCount(), 3);
    // The number column counts from 1, so the node in row 2 shows 3.
    EXPECT_EQ(grid.GetCell(2, NodePageModel::kColNo)->text, "3");
    EXPECT_EQ(grid.GetCell(2, NodePageModel::kColName)->text, "Mixer");
    EXPECT_EQ(grid.GetCell(2, NodePageModel::kColIp)->text, "10.0.0.9");
    EXPECT_EQ(grid.GetCell(2, NodePageModel::kColPort)->text, "4000");
    // A check cell keeps its state in the option field and not in its text; "1" is ticked, so the
    // added node starts enabled.
    EXPECT_EQ(grid.GetCell(2, NodePageModel::kColEnable)->option, "1");
    EXPECT_EQ(grid.GetCell(2, NodePageModel::kColCom1)->text, "n/a");
    EXPECT_EQ(host.treeRebuilds, 1);

    // The address button: the search starts from the row's address; a new name is asked about.
    grid.SetCurrentCell(0, NodePageModel::kColIp);
    // The answer has to be queued beforehand, because the question is asked and answered within
    // EditorButtonClicked.
    ui.QueueAnswer(platform::kIdYes);
    grid.EditorButtonClicked();
    EXPECT_EQ(offeredIp, "127.0.0.1");
    EXPECT_EQ(offeredPort, 1001);
    EXPECT_EQ(MessageTexts(ui),
              std::vector<std::string>{"The HMI name is different with current used ! Are you want to replace it (y/n) ?"});
    EXPECT_EQ(grid.GetCell(0, NodePageModel::kColName)->text, "Line 4");
    EXPECT_EQ(grid.GetCell(0, NodePageModel::kColIp)->text, "10.0.0.20");
    EXPECT_EQ(grid.GetCell(0, NodePageModel::kColPort)->text, "4100");
    // The accepted name reaches the tree like a typed one, while the linkage still calls the node
    // Press.
    EXPECT_EQ(host.treeTexts, std::vector<std::string>{"Press>Line 4"});

    // Remove asks; No keeps the node.
    ui.Clear();
    grid.SetCurrentCell(1, NodePageModel::kColName);
    ui.QueueAnswer(platform::kIdNo);
    nodes.RemoveAction()->trigger();
    EXPECT_EQ(linkage.GetHmiCount(), 3);
    grid.SetCurrentCell(1, NodePageModel::kColName);
    // No answer is queued this time; the default of the recording hooks lets the removal go ahead.
    nodes.RemoveAction()->trigger();
    EXPECT_EQ(linkage.GetHmiNames(), "Press|Mixer");
    ASSERT_EQ(grid.GetRowCount(), 2);
    // Mixer moved up from row 2 to row 1 and is renumbered from 3 to 2.
    EXPECT_EQ(grid.GetCell(1, NodePageModel::kColNo)->text, "2");
    // The edits of the other rows survive the rebuild of the grid.
    EXPECT_EQ(grid.GetCell(0, NodePageModel::kColName)->text, "Line 4");
    // One rebuild for the added node and one for the removed node; the refused removal and the
    // rename caused none.
    EXPECT_EQ(host.treeRebuilds, 2);

    ASSERT_TRUE(page.Validate());
    // Now the edits of row 0 reach the linkage, which takes the new name and address.
    page.SaveToLinkage();
    EXPECT_EQ(linkage.GetHmiNames(), "Line 4|Mixer");
    EXPECT_EQ(linkage.GetHmi(0)->GetIPAddress(), "10.0.0.20");
}

// ---- The search dialog ------------------------------------------------------------------------

class SearchDialog : public Pages {
protected:
    void SetUp() override
    {
        hmisim::DiscoveryIdentity press;
        press.address = "127.0.0.2";
        press.name = "Press";
        press.model = "QZ-10";
        press.port = 4000;
        // Copied from the first, so both share the model; the address, name and port are then set
        // apart. Port 0 is announced on purpose, to see what the list makes of it.
        hmisim::DiscoveryIdentity oven = press;
        oven.address = "127.0.0.3";
        oven.name = "Oven";
        oven.port = 0;
        ASSERT_TRUE(responder.AddHmi(press));
        ASSERT_TRUE(responder.AddHmi(oven));
        // Port 0 lets the system choose a free port. Aim reads the chosen one from the responder,
        // so it has to come after this.
        ASSERT_TRUE(responder.Start(0));
    }
    // Every probe of these tests goes to loopback.
    void Aim(CIPSetupDialog& dialog, uint32_t ms = 1000)
    {
        dialog.SetDiscoveryOptions(testsupport::LoopbackDiscovery(responder.Port()));
        dialog.SetSearchTime(ms);
    }
    // What an accepted dialog hands on: "<ip>:<port> <name>, found" or ", typed".
    static std::string Choice(const CIPSetupDialog& dialog)
    {
        return dialog.GetSelectedIp() + ":" + std::to_string(dialog.GetPort()) + " " + dialog.GetSelectedName() +
               (dialog.GetSearchMode() ? ", found" : ", typed");
    }
    // Finds the row by its name in column 0, as the order in which the answers arrive is not
    // fixed. Selects the first match and returns its row, or returns -1 and leaves the selection
    // alone.
    static int SelectRowNamed(CIPSetupDialog& dialog, const QString& name)
    {
        for (int r = 0; r < dialog.SearchList()->rowCount(); ++r)
            if (dialog.SearchList()->item(r, 0)->text() == name) {
                dialog.SearchList()->selectRow(r);
                return r;
            }
        return -1;
    }

    // Belongs to the fixture and so outlives the dialogs, which are local to the tests.
    hmisim::DiscoveryResponder responder;
};

TEST_F(SearchDialog, ListsTheHmisThatAnsweredAndGivesTheOneChosen)
{
    CIPSetupDialog dialog;
    Aim(dialog);
    // An address and port set beforehand are shown for editing; by themselves they start no
    // search.
    dialog.SetSelectedIp("127.0.0.9");
    dialog.SetPort(1234);
    dialog.show();
    QApplication::processEvents();
    EXPECT_EQ(dialog.windowTitle(), "IP Address Setup");
    EXPECT_EQ(dialog.IpCombo()->currentText(), "127.0.0.9");
    EXPECT_EQ(dialog.PortEdit()->text(), "1234");
    EXPECT_FALSE(dialog.SearchCheck()->isChecked());
    EXPECT_FALSE(dialog.UpdateButton()->isEnabled());
    EXPECT_FALSE(dialog.IsSearching());

    // Created before the click, so the signal cannot be missed.
    QSignalSpy finished(&dialog, &CIPSetupDialog::searchFinished);
    dialog.SearchCheck()->click();
    ASSERT_TRUE(dialog.IsSearching());
    // While it searches nothing starts a second search and the dialog does not close.
    for (QWidget* control : std::initializer_list<QWidget*>{dialog.SearchList(), dialog.UpdateButton(),
                                                            dialog.SearchCheck(), dialog.OkButton(),
                                                            dialog.CancelButton()})
        EXPECT_FALSE(control->isEnabled());
    EXPECT_FALSE(dialog.IpCombo()->isEnabled());
    EXPECT_EQ(dialog.StatusText()->text(), "HMI Finding");
    // Called directly instead of waiting for the timer: one tick adds one dot to the status text.
    dialog.OnTimer();
    EXPECT_EQ(dialog.StatusText()->text(), "HMI Finding.");
    EXPECT_FALSE(dialog.StartSearch());
    // The dialog ignores a cancel while the search is running.
    dialog.reject();
    EXPECT_TRUE(dialog.isVisible());

    // Runs the event loop until the signal comes; 20 seconds is just the limit, the search itself
    // is set to one second.
    ASSERT_TRUE(finished.wait(20000));
    // The signal's argument is the number of HMIs found, one for each identity given to the
    // responder.
    EXPECT_EQ(finished.front().front().toInt(), 2);
    EXPECT_FALSE(dialog.IsSearching());
    EXPECT_TRUE(dialog.OkButton()->isEnabled());
    EXPECT_TRUE(dialog.StatusText()->text().isEmpty());
    ASSERT_EQ(dialog.SearchList()->rowCount(), 2);
    const int oven = SelectRowNamed(dialog, "Oven");
    ASSERT_GE(oven, 0);
    EXPECT_EQ(dialog.SearchList()->item(oven, 1)->text(), "QZ-10");
    EXPECT_EQ(dialog.SearchList()->item(oven, 2)->text(), "127.0.0.3");
    // An HMI announcing port 0 is listed with the default port.
    EXPECT_EQ(dialog.SearchList()->item(oven, 3)->text(), "12348");

    // With a finished search but no selected row, OK must ask for one and keep the dialog open.
    dialog.SearchList()->clearSelection();
    dialog.OnOK();
    EXPECT_EQ(MessageTexts(ui), std::vector<std::string>{"Please select one IP address"});
    EXPECT_TRUE(dialog.isVisible());
    SelectRowNamed(dialog, "Oven");
    dialog.OnOK();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(Choice(dialog), "127.0.0.3:12348 Oven, found");
    std::deque<std::string> history;
    // Accepting the dialog adds the chosen address to the stored history; the OK refused before it
    // left no entry.
    LoadDomainLog(history);
    EXPECT_EQ(history, std::deque<std::string>{"127.0.0.3"});
}

TEST_F(SearchDialog, ATypedAddressSendsNothingAndIsChecked)
{
    CIPSetupDialog dialog;
    // Aimed at the responder although no search is expected, so that a stray probe would arrive
    // there and be counted.
    Aim(dialog);
    dialog.show();
    QApplication::processEvents();
    // 300 is above the 255 an address part can hold. The port is valid, so the message can come
    // from the address alone.
    dialog.IpCombo()->setEditText("192.168.0.300");
    dialog.PortEdit()->setText("12350");
    dialog.OnOK();
    EXPECT_EQ(MessageTexts(ui), std::vector<std::string>{"Please input correct IP address."});
    dialog.IpCombo()->setEditText("192.168.0.30");
    // Now the address is valid and the port exceeds 65535, which singles out the port check.
    dialog.PortEdit()->setText("70000");
    dialog.OnOK();
    EXPECT_EQ(MessageTexts(ui).back(), "Please input a port from 1 to 65535.");
    EXPECT_TRUE(dialog.isVisible());
    dialog.PortEdit()->setText("12350");
    dialog.OnOK();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // A typed address has no name announced for it, so the dialog hands on HMI instead.
    EXPECT_EQ(Choice(dialog), "192.168.0.30:12350 HMI, typed");
    // No probe went out: the user never asked for a search.
    EXPECT_EQ(responder.Probes(), 0u);
}

TEST_F(SearchDialog, OpenedInSearchModeSearchesAtOnceAndClosingWaitsForTheWorker)
{
    {
        // Held by pointer so that the test can destroy the dialog in the middle of its search.
        auto dialog = std::make_unique<CIPSetupDialog>();
        Aim(*dialog, 300);
        // Set before the dialog is shown, as showing it is what starts the search; no event loop
        // has to run in between.
        dialog->SetSearchMode(true);
        dialog->show();
        EXPECT_TRUE(dialog->IsSearching());
        EXPECT_TRUE(dialog->SearchCheck()->isChecked());
        // Gone while the worker still searches: the worker is waited for, its records dropped.
        dialog.reset();
    }
    // Checked after the dialog is gone: a probe that arrived proves that a search was really under
    // way and not just flagged as such.
    EXPECT_TRUE(responder.WaitForProbes(1, 5000));
}

} // namespace
