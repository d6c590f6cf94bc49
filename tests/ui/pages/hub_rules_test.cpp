// The settings hub's orders over fake pages that write down every call: which pages each kind
// shows, the loads at build and at rebinding, the whole-hub check and store, and what leaving
// each tab of each kind checks, stores and reloads.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/linkage/test_linkage.h"
#include "ui/pages/hub_model.h"

namespace {

// Short names of the pages in the logs.
const std::map<HubPageId, std::string> kShort = {
    {HubPageId::kNode, "node"},          {HubPageId::kExcelSettings, "xl"},     {HubPageId::kAddress, "addr"},
    {HubPageId::kCondition, "cond"},     {HubPageId::kOutput, "out"},           {HubPageId::kDatabaseSettings, "db"},
    {HubPageId::kSqlBrowser, "sql"},     {HubPageId::kMailServer, "mail"},      {HubPageId::kAlarmStatement, "stmt"},
    {HubPageId::kAlarmOutput, "aout"},   {HubPageId::kRecipeSettings, "rcp"},   {HubPageId::kRecipeCondition, "rcond"},
    {HubPageId::kImageTransfer, "img"},  {HubPageId::kDbExAddress, "xaddr"},    {HubPageId::kDbExCondition, "xcond"},
};

struct Log {
    std::string text;
    void Add(const std::string& entry) { text += (text.empty() ? "" : " ") + entry; }
    std::string Take()
    {
        std::string out;
        out.swap(text);
        return out;
    }
};

// A page that logs its calls, answers its validation as told, and checks that what it checks or
// stores was loaded for the linkage's HMI list as it is now.
class FakePage : public HubPage {
public:
    FakePage(std::string name, Log& log) : name_(std::move(name)), log_(log) {}
    void SetLinkage(CCRpc* linkage) override { linkage_ = linkage; }
    void Load(bool refresh) override
    {
        log_.Add(name_ + ":L" + (refresh ? "1" : "0"));
        loadedFor_ = linkage_ ? StampOf(*linkage_) : HmiListStamp{};
        boundAtLoad_ = linkage_;
    }
    int Validate() override
    {
        log_.Add(name_ + ":V");
        Current();
        return answer;
    }
    void Store() override
    {
        log_.Add(name_ + ":S");
        Current();
    }
    void StoreScan() override
    {
        log_.Add(name_ + ":T");
        Current();
    }
    int answer = 1;
    int staleUses = 0;
    CCRpc* boundAtLoad_ = nullptr;

private:
    void Current()
    {
        // The node page edits the list itself.
        if (name_ == "node")
            return;
        if (!linkage_ || StampOf(*linkage_) != loadedFor_)
            ++staleUses;
    }
    std::string name_;
    Log& log_;
    CCRpc* linkage_ = nullptr;
    HmiListStamp loadedFor_;
};

class Hub : public ::testing::Test {
protected:
    // A linkage of `kind` with two HMIs and a built hub over fake pages.
    void Build(int kind)
    {
        linkage = std::make_unique<CTestLinkage>(kind);
        linkage->Add("Press", "127.0.0.1", 1001);
        linkage->Add("Oven", "127.0.0.1", 1002);
        pages.clear();
        std::vector<HubPage*> raw;
        for (const HubPlan::Tab& tab : HubPlan::Tabs(kind)) {
            pages[tab.page] = std::make_unique<FakePage>(kShort.at(tab.page), log);
            raw.push_back(pages[tab.page].get());
        }
        hub.Build(linkage.get(), raw);
    }
    FakePage& Fake(HubPageId id) { return *pages.at(id); }
    int StaleUses()
    {
        int n = 0;
        for (auto& [id, page] : pages)
            n += page->staleUses;
        return n;
    }

    Log log;
    std::unique_ptr<CTestLinkage> linkage;
    std::map<HubPageId, std::unique_ptr<FakePage>> pages;
    CHubModel hub;
};

struct KindCase {
    int kind;
    const char* captions;
    const char* build;
    const char* rebind;
    const char* validate;
    // The whole store from the node tab: what leaving it reloads follows the node page's store.
    const char* store;
};

const KindCase kKinds[] = {
    {kLinkageExcel, "Node Setting Address Condition Output", "node:L1 xl:L0 addr:L1 cond:L1 out:L0",
     "node:L1 addr:L1 cond:L1 xl:L0 out:L0", "node:V addr:V cond:V xl:V out:V",
     "node:S addr:L1 cond:L1 out:L0 addr:S cond:S xl:S out:S cond:T"},
    {kLinkageDatabase, "Node Setting Address Condition Output", "node:L1 db:L0 addr:L1 cond:L1 sql:L0",
     "node:L1 addr:L1 cond:L1 db:L0 sql:L0", "node:V addr:V cond:V db:V",
     "node:S addr:L1 cond:L1 addr:S cond:S db:S cond:T"},
    {kLinkageAlarm, "Node Setting Address Output", "node:L1 mail:L0 stmt:L0 aout:L0",
     "node:L1 mail:L1 stmt:L1 aout:L0", "node:V mail:V stmt:V",
     "node:S mail:L1 stmt:L1 aout:L0 mail:S stmt:S"},
    {kLinkageRecipe, "Node Setting Condition", "node:L1 rcp:L0 rcond:L0", "node:L1 rcp:L1 rcond:L1",
     "node:V rcp:V rcond:V", "node:S rcp:L1 rcond:L1 rcp:S rcond:S"},
    {kLinkageImageTransfer, "Node Setting Condition", "node:L1 img:L0 cond:L0", "node:L1 img:L1 cond:L1",
     "node:V img:V cond:V", "node:S img:L1 cond:L1 img:S cond:S cond:T"},
    {kLinkageDatabaseEx, "Node Setting Address Condition", "node:L1 db:L0 xaddr:L0 xcond:L1",
     "node:L1 xcond:L1 db:L0 xaddr:L0", "node:V xaddr:V xcond:V db:V",
     "node:S xaddr:L0 xcond:L1 xcond:S db:S xaddr:S xcond:T"},
};

TEST_F(Hub, EachKindShowsItsTabsAndLoadsChecksAndStoresItsPagesInItsOrder)
{
    for (const KindCase& c : kKinds) {
        SCOPED_TRACE("kind " + std::to_string(c.kind));
        Build(c.kind);
        std::string captions;
        for (const HubPlan::Tab& tab : HubPlan::Tabs(c.kind))
            captions += (captions.empty() ? "" : " ") + std::string(HubPlan::Caption(tab.position));
        EXPECT_EQ(captions, c.captions);
        EXPECT_EQ(hub.PageAt(0), HubPageId::kNode);
        EXPECT_EQ(log.Take(), c.build);

        auto other = std::make_unique<CTestLinkage>(c.kind);
        other->Add("Mixer");
        hub.SetLinkage(other.get());
        EXPECT_EQ(log.Take(), c.rebind);
        for (auto& [id, page] : pages)
            EXPECT_EQ(page->boundAtLoad_, other.get()) << kShort.at(id);
        hub.SetLinkage(linkage.get());
        log.Take();

        EXPECT_TRUE(hub.Validate());
        EXPECT_EQ(log.Take(), c.validate);
        hub.SaveToLinkage();
        EXPECT_EQ(log.Take(), c.store);
        EXPECT_EQ(StaleUses(), 0);
    }
}

TEST_F(Hub, TheWholeCheckStopsAtTheFirstPageThatRefuses)
{
    for (const KindCase& c : kKinds) {
        SCOPED_TRACE("kind " + std::to_string(c.kind));
        Build(c.kind);
        const std::vector<HubPageId> order = HubPlan::ValidateOrder(c.kind);
        for (size_t refusing = 0; refusing < order.size(); ++refusing) {
            log.Take();
            for (auto& [id, page] : pages)
                page->answer = id == order[refusing] ? 0 : 1;
            EXPECT_FALSE(hub.Validate());
            std::string expected;
            for (size_t k = 0; k <= refusing; ++k)
                expected += (k ? " " : "") + kShort.at(order[k]) + ":V";
            EXPECT_EQ(log.Take(), expected);
        }
        // Only "exactly 1" is valid, except for the database settings page, where any non-zero is.
        for (auto& [id, page] : pages)
            page->answer = id == HubPageId::kDatabaseSettings ? -1 : 1;
        EXPECT_TRUE(hub.Validate());
        if (pages.count(HubPageId::kAddress)) {
            Fake(HubPageId::kAddress).answer = 2;
            EXPECT_FALSE(hub.Validate());
        }
    }
    // A kind without pages is never valid.
    CTestLinkage unknown(9);
    hub.Build(&unknown, {});
    EXPECT_EQ(hub.PageCount(), 0);
    EXPECT_FALSE(hub.Validate());
}

// Leaving tab `tab` of `kind` (for tab 0, or for the tab itself when leaving tab 0 is the case):
// what is checked, stored and reloaded.
struct CommitCase {
    int kind;
    int tab;
    const char* log;
};

const CommitCase kCommits[] = {
    {kLinkageExcel, 0, "node:V node:S addr:L1 cond:L1 out:L0"},
    {kLinkageExcel, 1, "xl:V xl:S addr:L1 cond:L1"},
    {kLinkageExcel, 2, "addr:V addr:S"},
    {kLinkageExcel, 3, "cond:V cond:S cond:T xl:L0"},
    {kLinkageExcel, 4, "out:V out:S"},
    {kLinkageDatabase, 0, "node:V node:S addr:L1 cond:L1"},
    {kLinkageDatabase, 1, "db:V db:S addr:L1 cond:L1 sql:L0"},
    {kLinkageDatabase, 2, "addr:V addr:S"},
    {kLinkageDatabase, 3, "cond:V cond:S cond:T db:L0"},
    {kLinkageDatabase, 4, ""},
    {kLinkageAlarm, 0, "node:V node:S mail:L1 stmt:L1 aout:L0"},
    {kLinkageAlarm, 1, "mail:V mail:S"},
    {kLinkageAlarm, 2, "stmt:V stmt:S"},
    {kLinkageAlarm, 3, ""},
    {kLinkageRecipe, 0, "node:V node:S rcp:L1 rcond:L1"},
    {kLinkageRecipe, 1, "rcp:V rcp:S rcond:L1"},
    {kLinkageRecipe, 2, "rcond:V rcond:S rcp:L1"},
    {kLinkageImageTransfer, 0, "node:V node:S img:L1 cond:L1"},
    {kLinkageImageTransfer, 1, "img:V img:S cond:L1"},
    {kLinkageImageTransfer, 2, "cond:V cond:S cond:T img:L1"},
    {kLinkageDatabaseEx, 0, "node:V node:S xaddr:L0 xcond:L1"},
    {kLinkageDatabaseEx, 1, "db:V db:S xaddr:L0 xcond:L1"},
    {kLinkageDatabaseEx, 2, "xaddr:V xaddr:S"},
    {kLinkageDatabaseEx, 3, "xcond:V xcond:S xcond:T"},
};

TEST_F(Hub, LeavingATabCommitsItsPageAndReloadsWhatShowsTheChange)
{
    for (const CommitCase& c : kCommits) {
        SCOPED_TRACE("kind " + std::to_string(c.kind) + " tab " + std::to_string(c.tab));
        Build(c.kind);
        // Make the tab current (leaving tab 0 commits the node page: not part of this case).
        ASSERT_TRUE(hub.SelectTab(c.tab));
        log.Take();
        // Leaving it for tab 0; clicking the current tab again commits the same way.
        ASSERT_TRUE(hub.SelectTab(0));
        EXPECT_EQ(log.Take(), c.log);
        ASSERT_TRUE(hub.SelectTab(c.tab));
        log.Take();
        ASSERT_TRUE(hub.SelectTab(c.tab));
        EXPECT_EQ(log.Take(), c.log);

        // A page that refuses keeps its tab, and nothing is stored or reloaded.
        Fake(hub.PageAt(c.tab)).answer = 0;
        const bool checked = HubPlan::CommitOf(c.kind, c.tab).checked;
        const int other = c.tab == 0 ? 1 : 0;
        EXPECT_EQ(hub.SelectTab(other), !checked);
        const std::string refused = log.Take();
        if (checked) {
            EXPECT_EQ(refused, kShort.at(hub.PageAt(c.tab)) + ":V");
            EXPECT_EQ(hub.CurrentTab(), c.tab);
        } else {
            EXPECT_EQ(refused, "");
            EXPECT_EQ(hub.CurrentTab(), other);
        }
        EXPECT_EQ(StaleUses(), 0);
    }
}

// The whole store (Save, Run) from another tab: only the current page holds edits the linkage
// lacks, so what leaving its tab reloads loads again right after its own store, before the pages
// stored later use their copies.
TEST_F(Hub, TheWholeStoreReloadsWhatTheCurrentPagesStoreChanged)
{
    const CommitCase cases[] = {
        {kLinkageExcel, 1, "node:S addr:S cond:S xl:S addr:L1 cond:L1 out:S cond:T"},
        {kLinkageExcel, 2, "node:S addr:S cond:S xl:S out:S cond:T"},
        {kLinkageExcel, 3, "node:S addr:S cond:S xl:S out:S cond:T xl:L0"},
        {kLinkageDatabase, 1, "node:S addr:S cond:S db:S addr:L1 cond:L1 sql:L0 cond:T"},
        {kLinkageDatabase, 4, "node:S addr:S cond:S db:S cond:T"},
        {kLinkageRecipe, 1, "node:S rcp:S rcond:L1 rcond:S"},
        {kLinkageImageTransfer, 2, "node:S img:S cond:S cond:T img:L1"},
        {kLinkageDatabaseEx, 1, "node:S xcond:S db:S xaddr:L0 xcond:L1 xaddr:S xcond:T"},
    };
    for (const CommitCase& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind) + " tab " + std::to_string(c.tab));
        Build(c.kind);
        ASSERT_TRUE(hub.SelectTab(c.tab));
        log.Take();
        hub.SaveToLinkage();
        EXPECT_EQ(log.Take(), c.log);
        EXPECT_EQ(hub.CurrentTab(), c.tab);
        EXPECT_EQ(StaleUses(), 0);
    }
}

TEST_F(Hub, TabsOutsideTheStripAreRefused)
{
    Build(kLinkageRecipe);
    EXPECT_FALSE(hub.SelectTab(-1));
    EXPECT_FALSE(hub.SelectTab(3));
    EXPECT_EQ(log.Take(), "node:L1 rcp:L0 rcond:L0");
    EXPECT_EQ(hub.CurrentTab(), 0);
}

// The node page changes the HMI list at once (add, remove) or at its store (rename). No other
// page may then check or store working copies made for the list as it was: it loads again first.
TEST_F(Hub, NoPageChecksOrStoresCopiesOfAnOlderHmiList)
{
    for (const KindCase& c : kKinds) {
        SCOPED_TRACE("kind " + std::to_string(c.kind));
        Build(c.kind);
        // A node removed on the node page, then the whole hub checked and stored (Save).
        linkage->RemoveHmiAt(0);
        hub.HmiListChanged();
        log.Take();
        EXPECT_TRUE(hub.Validate());
        hub.SaveToLinkage();
        EXPECT_EQ(StaleUses(), 0) << log.Take();

        // A rename stored by the whole hub: the pages stored after the node page load first.
        linkage->GetHmi(0)->SetName("Renamed");
        log.Take();
        hub.SaveToLinkage();
        EXPECT_EQ(StaleUses(), 0) << log.Take();

        // A node added, then another tab shown: its page shows the new list.
        linkage->Add("Added", "127.0.0.1", 1003);
        log.Take();
        ASSERT_TRUE(hub.SelectTab(1));
        const std::string shown = log.Take();
        EXPECT_NE(shown.find(kShort.at(hub.PageAt(1)) + ":L"), std::string::npos) << shown;
        EXPECT_TRUE(hub.Validate());
        EXPECT_EQ(StaleUses(), 0);
    }
}

TEST_F(Hub, AlarmStatementsFollowTheNodeListWhenTheNodeTabIsLeft)
{
    // The statement page holds one working copy per HMI; after a node went, its copies must be
    // made again before anything is stored, or statements land on the next HMI.
    Build(kLinkageAlarm);
    linkage->RemoveHmiAt(0);
    log.Take();
    ASSERT_TRUE(hub.SelectTab(2));
    EXPECT_EQ(log.Take(), "node:V node:S mail:L1 stmt:L1 aout:L0");
    ASSERT_TRUE(hub.SelectTab(0));
    EXPECT_EQ(log.Take(), "stmt:V stmt:S");
    EXPECT_EQ(StaleUses(), 0);
}

} // namespace
