// The node page's rules without a window: its rows, adding and removing nodes, the HMI search's
// choice for a row, the checks of the rows, and the store that carries renames into the items.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "linkages/alarm/ad_rpc.h"
#include "linkages/alarm/alarm_set.h"
#include "linkages/transfer/image_transfer_rpc.h"
#include "linkages/transfer/recipe_rpc.h"
#include "platform/ui_hooks.h"
#include "tests/linkage/test_linkage.h"
#include "tests/support/test_support.h"
#include "tests/ui/pages/page_test_support.h"
#include "ui/pages/node_page_model.h"

namespace {

// Drives NodePageModel against linkages built in memory. Load copies the nodes into text rows, a
// test edits those rows, Validate judges them, and Store writes them back and carries renames into
// items, conditions and export records. AddNode, RemoveNode and the address and port of a search
// result reach the linkage at once, while a changed name waits for Store. Message boxes collect in
// the fixture's `ui` for the whole test, so a test that compares the full list clears it first
// where earlier steps have asked something. Cell takes the descriptor before the table, the
// reverse of pagetest::Cell.
std::unique_ptr<MEMCELL> Cell(const std::string& hmi, const std::string& descriptor, const std::string& table = "T")
{
    auto cell = std::make_unique<MEMCELL>();
    cell->HmiName = hmi;
    cell->Descriptor = descriptor;
    cell->TableName = table;
    return cell;
}

// Gives a node not yet owned by a linkage, for handing to AddHmi or to the model's AddNode, which
// take it over. The tests on CTestLinkage mostly use its own Add instead.
std::unique_ptr<CHmi> Node(const std::string& name, const std::string& ip, uint16_t port)
{
    auto hmi = std::make_unique<CHmi>();
    hmi->SetName(name);
    hmi->SetIPAddress(ip);
    hmi->SetPort(port);
    return hmi;
}

// "<HMI name>|<descriptor>|<table>" of every item of a list.
std::vector<std::string> Items(const CCRpc& linkage, bool memory)
{
    std::vector<std::string> out;
    const int count = memory ? linkage.GetLogMemCount() : linkage.GetLogCondCount();
    for (int i = 0; i < count; ++i) {
        const MEMCELL* cell = memory ? linkage.GetLogMem(i) : linkage.GetLogCond(i);
        out.push_back(cell->HmiName + "|" + cell->Descriptor + "|" + cell->TableName);
    }
    return out;
}

// Holds one model for a whole test. Tests with several linkages point the same model at each in
// turn through Page, so rows of the previous linkage must not survive a Load.
class NodeRules : public pagetest::UiTest {
protected:
    // Sets the linkage and the wizard flag before Load, and has to run before a test touches the
    // rows. With isNew set, Store leaves the items alone and RemoveNode does not ask. The model is
    // given the linkage's address, so the linkage must live as long as the model is used on it.
    NodePageModel& Page(CCRpc& linkage, bool isNew = false)
    {
        model.SetLinkage(&linkage);
        model.SetNewLinkage(isNew);
        model.Load();
        return model;
    }
    // Each entry joins caption and text, as in "Error: Duplicated HMI Name. ...", so one
    // comparison covers both and also the number of boxes.
    std::vector<std::string> Texts() const { return testsupport::CaptionedTexts(ui); }

    NodePageModel model;
};

TEST_F(NodeRules, RowsShowEachNodeInListOrder)
{
    CTestLinkage linkage;
    linkage.Add("Press", "192.168.0.5", 12350);
    linkage.Add("Oven", "10.0.0.7", 12348)->SetEnableConnect(0);
    Page(linkage);
    ASSERT_EQ(model.Rows().size(), 2u);
    const NodeRow& press = model.Rows()[0];
    EXPECT_TRUE(press.enabled);
    EXPECT_EQ(press.name, "Press");
    EXPECT_EQ(press.ip, "192.168.0.5");
    EXPECT_EQ(press.port, "12350");
    // A node without controllers still has its controller cells, filled with a placeholder rather
    // than left blank.
    for (const std::string& controller : press.controllers)
        EXPECT_EQ(controller, "n/a");
    EXPECT_FALSE(model.Rows()[1].enabled);
}

// One set of rows and the outcome Validate must give. Row and column are compared only when a
// fault is expected; "no rows" expects -1 for both because there is no cell to point at.
struct CheckCase {
    const char* what;
    std::vector<NodeRow> rows;
    // Null stands for the bad name message, which the loop builds from the name in the first row.
    const char* message; // caption and text of the one box, or "" when the rows pass
    int row;
    int column;
};

// The port stays text, as in the row itself, so that entries like "12a" or "70000" can reach
// Validate.
NodeRow Row(const std::string& name, const std::string& ip, const std::string& port, bool enabled = true)
{
    NodeRow row;
    row.enabled = enabled;
    row.name = name;
    row.ip = ip;
    row.port = port;
    return row;
}

TEST_F(NodeRules, ChecksFindTheFirstFaultInTheirOrder)
{
    using C = NodePageModel::Column;
    const std::string bad = "Error: The HMI name (%s) cannot be used. A name has 1 to 32 characters and none of : [ ] | #";
    // Works on a copy of the pattern, so the %s is still there for the next case.
    auto badName = [&](const std::string& name) {
        std::string text = bad;
        return text.replace(text.find("%s"), 2, name);
    };
    const std::string n32(32, 'n');
    // 32 characters of two bytes each: characters count, not bytes.
    std::string wide32;
    // The result is 32 characters but 64 bytes, so a limit counted in bytes would wrongly refuse
    // it.
    for (int i = 0; i < 32; ++i)
        wide32 += "\xC3\xA9";
    // Several cases fix the order or scope of the checks. The row with an empty address is also
    // disabled, yet the address is reported first. Duplicates are reported on the later row, a
    // disabled row still counts as a duplicate address, and the address clashes only together with
    // its port. Names are compared with case.
    const CheckCase cases[] = {
        {"no rows", {}, "Error: The node is empty. At least, you must be added one node.", -1, -1},
        {"an empty address before the enabled count", {Row("A", "", "1", false)},
         "Warning: Please input correct IP address.", 0, C::kColIp},
        {"all disabled", {Row("A", "1.1.1.1", "1", false), Row("B", "1.1.1.2", "1", false)},
         "Error: The nodes are all disabled. At least, you must be enabled one node.", 0, C::kColEnable},
        {"same address, other port", {Row("A", "1.1.1.1", "100"), Row("B", "1.1.1.1", "101")}, "", -1, -1},
        {"same address and port, one disabled", {Row("A", "1.1.1.1", "100"), Row("B", "1.1.1.1", "100", false)},
         "Error: Duplicated IP Address. The IP address has been registered", 1, C::kColIp},
        {"same name", {Row("A", "1.1.1.1", "100"), Row("A", "1.1.1.2", "100")},
         "Error: Duplicated HMI Name. The HMI Name has been exist.", 1, C::kColName},
        {"names differing in case", {Row("a", "1.1.1.1", "100"), Row("A", "1.1.1.2", "100")}, "", -1, -1},
        {"empty name", {Row("", "1.1.1.1", "100")}, nullptr, 0, C::kColName},
        {"33 characters", {Row(n32 + "n", "1.1.1.1", "100")}, nullptr, 0, C::kColName},
        {"32 characters", {Row(n32, "1.1.1.1", "100")}, "", -1, -1},
        {"32 two-byte characters", {Row(wide32, "1.1.1.1", "100")}, "", -1, -1},
        {"a colon", {Row("Press:1", "1.1.1.1", "100")}, nullptr, 0, C::kColName},
        {"a bracket", {Row("Press[1", "1.1.1.1", "100")}, nullptr, 0, C::kColName},
        {"a closing bracket", {Row("Press]", "1.1.1.1", "100")}, nullptr, 0, C::kColName},
        {"a bar", {Row("A|B", "1.1.1.1", "100")}, nullptr, 0, C::kColName},
        {"a hash", {Row("#1", "1.1.1.1", "100")}, nullptr, 0, C::kColName},
        {"port 0", {Row("A", "1.1.1.1", "0")}, "Error: The port of HMI (A) must be a number from 1 to 65535.", 0,
         C::kColPort},
        {"port 70000", {Row("A", "1.1.1.1", "70000")}, "Error: The port of HMI (A) must be a number from 1 to 65535.", 0,
         C::kColPort},
        {"port text", {Row("A", "1.1.1.1", "12a")}, "Error: The port of HMI (A) must be a number from 1 to 65535.", 0,
         C::kColPort},
        {"highest port", {Row("A", "1.1.1.1", "65535")}, "", -1, -1},
    };
    CTestLinkage linkage;
    Page(linkage);
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.what);
        ui.Clear();
        // The linkage has no nodes here, so the outcome depends on the rows alone and not on what
        // Load found.
        model.Rows() = c.rows;
        NodePageModel::Fault fault;
        const std::string expected = c.message ? c.message : badName(c.rows[0].name);
        EXPECT_EQ(model.Validate(&fault), expected.empty());
        if (expected.empty()) {
            EXPECT_TRUE(ui.Messages().empty());
            continue;
        }
        EXPECT_EQ(Texts(), std::vector<std::string>{expected});
        // The mask keeps the icon bits of the flags. The icon is the error one even for the case
        // whose caption says "Warning".
        EXPECT_EQ(ui.Messages()[0].flags & 0xF0, static_cast<unsigned>(platform::kMbIconError));
        EXPECT_EQ(fault.row, c.row);
        EXPECT_EQ(fault.column, c.column);
    }
}

TEST_F(NodeRules, StoreWritesTheRowsIntoTheNodesAndMarksAChange)
{
    CTestLinkage linkage;
    linkage.Add("Press", "10.0.0.1", 1000);
    Page(linkage);
    // Storing rows nobody edited must leave the modified flag alone, otherwise just visiting the
    // page would count as a change.
    model.Store();
    EXPECT_EQ(linkage.IsModified(), 0) << "nothing changed";
    // 2130706433 is 127 * 16777216 + 1, so Store has to write it into the node as 127.0.0.1.
    model.Rows()[0].ip = "2130706433";  // a number written without dots
    model.Rows()[0].port = "1001";
    model.Rows()[0].enabled = false;
    model.Store();
    const CHmi& hmi = *linkage.GetHmi(0);
    EXPECT_EQ(hmi.GetIPAddress(), "127.0.0.1");
    EXPECT_EQ(hmi.GetPort(), 1001);
    EXPECT_EQ(hmi.GetEnableConnect(), 0);
    EXPECT_EQ(linkage.IsModified(), 1);
}

TEST_F(NodeRules, ARenameMovesEveryItemOfTheNodeOnceSoNodesMaySwapNames)
{
    CTestLinkage linkage(kLinkageDatabase);
    linkage.Add("A", "1.1.1.1", 1);
    linkage.Add("B", "1.1.1.2", 2);
    linkage.Add("C", "1.1.1.3", 3);
    linkage.AddLogMem(Cell("A", "A:W[UNSIGNED%5.0|$100]"));
    // This address has a colon of its own, in "1:2#D100". A rename may replace only the node name
    // before the first colon and must leave this one as it is.
    linkage.AddLogMem(Cell("B", "B:W2[SIGNED%5.0|1:2#D100]"));
    linkage.AddLogMem(Cell("C", "C:W[HEX%4.0|$102]"));
    linkage.AddLogCond(Cell("A", "A:B[RISING EDGE|$M10.0]"));
    linkage.AddLogCond(Cell("B", "B:W[UNSIGNED|$200]>=5"));
    Page(linkage);
    // The first two rows swap names. Renaming in two passes, A to B and then B to A, would leave
    // the items of both nodes on A, so each item has to be mapped from its old name exactly once.
    model.Rows()[0].name = "B";
    model.Rows()[1].name = "A";
    model.Rows()[2].name = "Press C";
    ASSERT_TRUE(model.Validate());
    model.Store();
    EXPECT_EQ(Items(linkage, true), (std::vector<std::string>{"B|B:W[UNSIGNED%5.0|$100]|T",
                                                              "A|A:W2[SIGNED%5.0|1:2#D100]|T",
                                                              "Press C|Press C:W[HEX%4.0|$102]|T"}));
    EXPECT_EQ(Items(linkage, false),
              (std::vector<std::string>{"B|B:B[RISING EDGE|$M10.0]|T", "A|A:W[UNSIGNED|$200]>=5|T"}));
    EXPECT_EQ(linkage.GetHmiNames(), "B|A|Press C");
    // What is stored is what a run reads: every descriptor names a node of the linkage.
    for (int i = 0; i < linkage.GetLogMemCount(); ++i) {
        DescriptorShape shape;
        EXPECT_NE(linkage.SplitItemDescriptor(linkage.GetLogMem(i)->Descriptor, shape), nullptr) << i;
    }
}

TEST_F(NodeRules, DescriptorsThatDoNotNameTheNodeStayAsTheyAre)
{
    // Each case renames only the first node and lists every item as "<HMI
    // name>|<descriptor>|<table>" after the store.
    const struct {
        const char* what = "";
        std::vector<std::string> nodes;
        std::vector<std::pair<std::string, std::string>> items; // node and descriptor of each
        const char* newName = "";                              // of the first node
        std::vector<std::string> stored;
    } cases[] = {
        {"a one-node linkage may leave the name out: the descriptor still belongs to the node",
         {"Press"},
         {{"Press", "W[UNSIGNED%4.0|$100]"}, {"Press", "W[UNSIGNED%4.0|1:2#D100]"}},
         "Line",
         {"Line|W[UNSIGNED%4.0|$100]|T", "Line|W[UNSIGNED%4.0|1:2#D100]|T"}},
        {"a name that is the start of another is no prefix match",
         {"Pre", "Press"},
         {{"Pre", "Pre:W[UNSIGNED%4.0|$1]"}, {"Press", "Press:W[UNSIGNED%4.0|$2]"}},
         "Mill",
         {"Mill|Mill:W[UNSIGNED%4.0|$1]|T", "Press|Press:W[UNSIGNED%4.0|$2]|T"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CTestLinkage linkage;
        for (const std::string& node : c.nodes)
            linkage.Add(node);
        for (const auto& [node, descriptor] : c.items)
            linkage.AddLogMem(Cell(node, descriptor));
        Page(linkage);
        model.Rows()[0].name = c.newName;
        model.Store();
        EXPECT_EQ(Items(linkage, true), c.stored);
    }
}

TEST_F(NodeRules, ItemsBelongToTheFirstNodeOfTheirName)
{
    // Two nodes of one name (read from a file): renaming the second leaves the items alone.
    CTestLinkage linkage;
    linkage.Add("HMI", "1.1.1.1", 1);
    linkage.Add("HMI", "1.1.1.2", 2);
    linkage.AddLogMem(Cell("HMI", "HMI:W[UNSIGNED%4.0|$1]"));
    Page(linkage);
    // Both nodes were called "HMI", so the name on an item cannot tell them apart and counts for
    // the first. Moving the item along with the second node would take it away from the first.
    model.Rows()[1].name = "Second";
    model.Store();
    EXPECT_EQ(Items(linkage, true), std::vector<std::string>{"HMI|HMI:W[UNSIGNED%4.0|$1]|T"});
    EXPECT_EQ(linkage.GetHmiNames(), "HMI|Second");
}

TEST_F(NodeRules, AWizardsStoreRenamesNoItems)
{
    CTestLinkage linkage;
    linkage.Add("A");
    linkage.AddLogMem(Cell("A", "A:W[UNSIGNED%4.0|$1]"));
    // The flag marks the linkage as new. The node itself becomes "B", but the item still says "A"
    // after the store, unlike in the tests above.
    Page(linkage, true);
    model.Rows()[0].name = "B";
    model.Store();
    EXPECT_EQ(Items(linkage, true), std::vector<std::string>{"A|A:W[UNSIGNED%4.0|$1]|T"});
    EXPECT_EQ(linkage.GetHmiNames(), "B");
}

TEST_F(NodeRules, ItemsOfRemovedNodesGoAtTheStoreForTheLoggingAndImageKinds)
{
    for (int kind : {kLinkageExcel, kLinkageDatabase, kLinkageImageTransfer, kLinkageAlarm, kLinkageRecipe,
                     kLinkageDatabaseEx}) {
        SCOPED_TRACE(kind);
        ui.Clear();
        CTestLinkage linkage(kind);
        linkage.Add("A", "1.1.1.1", 1);
        linkage.Add("B", "1.1.1.2", 2);
        linkage.AddLogMem(Cell("A", "A:W[UNSIGNED%4.0|$1]"));
        linkage.AddLogMem(Cell("B", "B:W[UNSIGNED%4.0|$1]"));
        linkage.AddLogCond(Cell("A", "A:B[LEVEL|$M1.0]=1"));
        Page(linkage);
        // No answer is queued, and the recorder's reply then counts as consent, so the removal
        // goes through.
        ASSERT_TRUE(model.RemoveNode(0));
        // Removing acts on the linkage at once; the items wait for the store.
        EXPECT_EQ(linkage.GetHmiNames(), "B");
        EXPECT_EQ(linkage.GetLogMemCount(), 2);
        model.Store();
        // For the other three kinds, alarm, recipe and the extended database, this store leaves
        // the removed node's items and conditions in place.
        const bool purged = kind == kLinkageExcel || kind == kLinkageDatabase || kind == kLinkageImageTransfer;
        // One of the two items and the only condition belonged to "A", so a purge leaves 1 and 0.
        EXPECT_EQ(linkage.GetLogMemCount(), purged ? 1 : 2);
        EXPECT_EQ(linkage.GetLogCondCount(), purged ? 0 : 1);
    }
}

TEST_F(NodeRules, TargetNamesFollowForTheImageAndExchangeKinds)
{
    CITRpc images;
    images.AddHmi(Node("A", "1.1.1.1", 1));
    images.AddHmi(Node("B", "1.1.1.2", 2));
    // For this kind the table text is a comma separated key with the node name in second place.
    // Both the long form and the short "Group1,B" have to follow a rename.
    images.AddLogMem(Cell("A", "A:W5[CHAR%5.0|$300]", "Group1,A,S=1,E=2"));
    images.AddLogMem(Cell("B", "B:W5[CHAR%5.0|$300]", "Group1,B"));
    for (const char* hmi : {"A", "B"}) {
        auto item = std::make_unique<CImageExport>();
        item->HMIName = hmi;
        // The same key as on the read item of node A. If a store changed only one of the two, the
        // export would no longer match its item.
        item->Key = std::string("Group1,") + hmi + ",S=1,E=2";
        images.AddExport(kVariableExports, std::move(item));
    }
    Page(images);
    model.Rows()[0].name = "B";
    model.Rows()[1].name = "A";
    model.Store();
    EXPECT_EQ(Items(images, true), (std::vector<std::string>{"B|B:W5[CHAR%5.0|$300]|Group1,B,S=1,E=2",
                                                             "A|A:W5[CHAR%5.0|$300]|Group1,A"}));
    // The exports follow too, keys included, so a variable export still finds its read item.
    EXPECT_EQ(images.GetExportAt(kVariableExports, 0)->HMIName, "B");
    EXPECT_EQ(images.GetExportAt(kVariableExports, 0)->Key, "Group1,B,S=1,E=2");
    EXPECT_EQ(images.GetExportAt(kVariableExports, 1)->HMIName, "A");
    EXPECT_EQ(images.GetExportAt(kVariableExports, 1)->Key, "Group1,A,S=1,E=2");

    CTestLinkage exchange(kLinkageDatabaseEx);
    exchange.Add("A");
    exchange.Add("B", "1.1.1.2");
    // In the exchange the table text of this condition is the node name itself, so it changes
    // together with the name and the descriptor.
    exchange.AddLogCond(Cell("A", "A:B[RISING EDGE|$M1.0]", "A"));
    Page(exchange);
    model.Rows()[0].name = "Query";
    model.Store();
    EXPECT_EQ(Items(exchange, false), std::vector<std::string>{"Query|Query:B[RISING EDGE|$M1.0]|Query"});
}

TEST_F(NodeRules, RecipeItemsFollowARenameAndASwap)
{
    CRARpc recipe;
    recipe.AddHmi(Node("A", "1.1.1.1", 1));
    recipe.AddHmi(Node("B", "1.1.1.2", 2));
    // Recipe records name their node in a field of their own, apart from items and descriptors, so
    // Store has to rename them separately. The swap again shows that each record is renamed only
    // once.
    recipe.AddImportItemRecord("R1", 16, "A", "Import16_%H%M", "/tmp");
    recipe.AddExportItemRecord("R2", 16, "B", "/tmp/r.csv");
    Page(recipe);
    model.Rows()[0].name = "B";
    model.Rows()[1].name = "A";
    model.Store();
    EXPECT_EQ(recipe.GetImportItem(0)->HMIName, "B");
    EXPECT_EQ(recipe.GetExportItem(0)->HMIName, "A");
}

TEST_F(NodeRules, AddKeepsAlarmSetsBesideTheNodesAndImageKindsNeedRealImages)
{
    CADRpc alarm;
    alarm.AddHmi(Node("A", "1.1.1.1", 1));
    // Gives the one node its alarm set, so that set 0 exists before a statement is added to it.
    alarm.AlignAlarmsets();
    alarm.GetAlarmset(0)->AddStatement("$1", 1, "Unsigned", "=", "0", "Internal Memory", {"s"}, {"a", "", ""}, 1);
    Page(alarm);
    ASSERT_TRUE(model.AddNode(Node("B", "1.1.1.2", 2)));
    ASSERT_TRUE(model.AddNode(Node("C", "1.1.1.3", 3)));
    EXPECT_EQ(alarm.GetHmiNames(), "A|B|C");
    EXPECT_EQ(alarm.GetAlarmsetCount(), 3);
    // The new rows are there without another Load, and the linkage already counts as modified
    // before a Store.
    ASSERT_EQ(model.Rows().size(), 3u);
    EXPECT_EQ(model.Rows()[2].name, "C");
    EXPECT_EQ(model.Rows()[2].port, "3");
    EXPECT_TRUE(model.Rows()[2].enabled);
    EXPECT_EQ(alarm.IsModified(), 1);
    // Removing the first node takes its set: the second node keeps its own.
    alarm.GetAlarmset(1)->AddStatement("$2", 1, "Unsigned", "=", "0", "Internal Memory", {"s"}, {"a", "", ""}, 1);
    ASSERT_TRUE(model.RemoveNode(0));
    EXPECT_EQ(alarm.GetAlarmsetCount(), 2);
    ASSERT_EQ(alarm.GetAlarmset(0)->GetStatementCount(), 1);
    // The former second set has moved to index 0. Finding "$1" here would mean that the wrong set
    // was dropped and that node B had taken over A's statements.
    EXPECT_EQ(*alarm.GetAlarmset(0)->GetAddress(0), "$2");

    CITRpc images;
    // AddHmi accepts a node without images; the refusal below comes from the model's AddNode.
    images.AddHmi(Node("A", "1.1.1.1", 1));
    Page(images);
    // The removal above has left its question in the list, and the next check compares the whole
    // list.
    ui.Clear();
    EXPECT_FALSE(model.AddNode(Node("B", "1.1.1.2", 2)));
    EXPECT_EQ(Texts(), std::vector<std::string>{"Error: The qzm project file doesn't contain any real image."});
    EXPECT_EQ(images.GetHmiCount(), 1);
    EXPECT_EQ(model.Rows().size(), 1u);
    auto withImage = Node("B", "1.1.1.2", 2);
    withImage->AddRealImageInfo(std::make_unique<CRealImageInfo>());
    EXPECT_TRUE(model.AddNode(std::move(withImage)));
    EXPECT_EQ(images.GetHmiCount(), 2);
}

TEST_F(NodeRules, RemoveAsksInTheHubAndNotInAWizard)
{
    CTestLinkage linkage;
    linkage.Add("A");
    linkage.Add("B", "1.1.1.2");
    Page(linkage);
    // The queued No serves the next box only. The second RemoveNode(1) has no answer queued and
    // goes through.
    ui.QueueAnswer(platform::kIdNo);
    EXPECT_FALSE(model.RemoveNode(1));
    EXPECT_EQ(linkage.GetHmiCount(), 2);
    EXPECT_EQ(Texts(), std::vector<std::string>{"Warning: All settings will disappear when the node has been deleted. "
                                                "Are you sure you want to continue (y/n) ?"});
    EXPECT_TRUE(model.RemoveNode(1));
    EXPECT_EQ(linkage.GetHmiNames(), "A");
    // Only index 0 is left, so an index past the end is refused and nothing is removed.
    EXPECT_FALSE(model.RemoveNode(5));

    // The same linkage, now loaded as a wizard's. Even the last node may go without a question; an
    // empty list is left for Validate to refuse.
    Page(linkage, true);
    ui.Clear();
    EXPECT_TRUE(model.RemoveNode(0));
    EXPECT_TRUE(ui.Messages().empty());
    EXPECT_EQ(linkage.GetHmiCount(), 0);
}

TEST_F(NodeRules, TheSearchsChoiceTakesTheNameOnlyWhenTheUserSaysSo)
{
    CTestLinkage linkage;
    linkage.Add("Press", "1.1.1.1", 1);
    Page(linkage);
    // Starts as true so that the first call has to write false itself.
    bool renamed = true;
    // The same name: address and port, no question.
    ASSERT_TRUE(model.ApplySearchResult(0, "10.0.0.2", 4000, "Press", renamed));
    EXPECT_FALSE(renamed);
    EXPECT_TRUE(ui.Messages().empty());
    EXPECT_EQ(model.Rows()[0].ip, "10.0.0.2");
    EXPECT_EQ(model.Rows()[0].port, "4000");
    EXPECT_EQ(linkage.GetHmi(0)->GetPort(), 4000);
    // A typed address comes as "HMI": asked, and No keeps the name.
    ui.QueueAnswer(platform::kIdNo);
    // Returns true although the user said No: the answer concerns only the name, and the address
    // and port are taken either way.
    ASSERT_TRUE(model.ApplySearchResult(0, "10.0.0.3", 4001, "HMI", renamed));
    EXPECT_FALSE(renamed);
    EXPECT_EQ(Texts(), std::vector<std::string>{
                           "Telvium: The HMI name is different with current used ! Are you want to replace it (y/n) ?"});
    EXPECT_EQ(model.Rows()[0].name, "Press");
    EXPECT_EQ(model.Rows()[0].ip, "10.0.0.3");
    // No answer is queued, so the question counts as agreed and the row takes the new name.
    ASSERT_TRUE(model.ApplySearchResult(0, "10.0.0.4", 4002, "Line 4", renamed));
    EXPECT_TRUE(renamed);
    EXPECT_EQ(model.Rows()[0].name, "Line 4");
    // The node keeps its name until the store.
    EXPECT_EQ(linkage.GetHmi(0)->GetName(), "Press");
    // There is no row 3, so the call fails.
    EXPECT_FALSE(model.ApplySearchResult(3, "10.0.0.4", 1, "X", renamed));
}

} // namespace
