// The settings hub without its window: which pages a linkage kind shows and in which tabs, and
// the orders in which the hub loads, rebinds, validates and stores them and what it reloads when
// a tab is left. The orders are data (HubPlan); CHubModel walks them over the pages it is given.
#pragma once
#include <array>
#include <string>
#include <utility>
#include <vector>

class CCRpc;
class CHmi;

// Every page a hub can show.
enum class HubPageId {
    kNode,
    kExcelSettings,
    kAddress,
    kCondition,
    kOutput,
    kDatabaseSettings,
    kSqlBrowser,
    kMailServer,
    kAlarmStatement,
    kAlarmOutput,
    kRecipeSettings,
    kRecipeCondition,
    kImageTransfer,
    kDbExAddress,
    kDbExCondition,
};

// Where a tab stands decides its caption and picture.
enum class HubTabPosition { kNode = 0, kSetting = 1, kAddress = 2, kCondition = 3, kOutput = 4 };

// What a hosted page offers the hub. A page shows its own message when it refuses.
class HubPage {
public:
    virtual ~HubPage() = default;
    // The linkage the page edits (not owned); set before the first load.
    virtual void SetLinkage(CCRpc* linkage) = 0;
    // Fills the page's working copies from the linkage.
    virtual void Load(bool refresh) = 0;
    // 1 when valid; anything else refuses (the database settings page counts any non-zero).
    virtual int Validate() = 0;
    // Writes the working copies into the linkage (for the condition pages: their items).
    virtual void Store() = 0;
    // The condition pages' second store step: each group's scan period and trigger method.
    virtual void StoreScan() {}
};

// The HMI list a page's working copies were made for: each node and its name, in list order.
using HmiListStamp = std::vector<std::pair<const CHmi*, std::string>>;
HmiListStamp StampOf(const CCRpc& linkage);

struct HubPlan {
    static constexpr int kMaxTabs = 6;

    struct Tab {
        HubPageId page;
        HubTabPosition position;
    };
    struct LoadStep {
        HubPageId page;
        bool refresh = false;
    };
    enum class StoreKind { kStore, kScan };
    struct StoreStep {
        HubPageId page;
        StoreKind kind = StoreKind::kStore;
    };
    // Leaving a tab: whether its page is checked at all, what is stored, what is reloaded after.
    struct Commit {
        bool checked = false;
        std::vector<StoreStep> store;
        std::vector<LoadStep> reload;
    };

    // The tabs of a kind in order (node page first); empty for an unknown kind.
    static std::vector<Tab> Tabs(int kind);
    // The first load after the pages were built.
    static std::vector<LoadStep> BuildLoads(int kind);
    // Rebinding to another linkage of the kind: the node page first, then these.
    static std::vector<LoadStep> RebindLoads(int kind);
    static std::vector<HubPageId> ValidateOrder(int kind);
    static std::vector<StoreStep> StoreOrder(int kind);
    static Commit CommitOf(int kind, int tab);
    // The reload of a page whose working copies belong to an older HMI list.
    static LoadStep ReloadOf(int kind, HubPageId page);
    // Whether a page's validation result counts as valid.
    static bool IsValid(HubPageId page, int result);

    // The caption of a tab position ("Node", "Setting", "Address", "Condition", "Output").
    static const char* Caption(HubTabPosition position);
    static const char* PageName(HubPageId page);
};

// The hub over the pages of one linkage: which tab is current, and the orders of HubPlan. Pages
// are not owned; slot n is tab n.
class CHubModel {
public:
    // The kind's pages are built: slot n holds the page of tab n (null for a page not given).
    void Build(CCRpc* linkage, const std::vector<HubPage*>& pages);
    // Unbinds everything (the pages are going).
    void Clear();
    // Binds every page to another linkage of the same kind and loads them again.
    void SetLinkage(CCRpc* linkage);
    // The linkage gained what its pages offer from outside (its tables' columns): every page but
    // the node page, which shows none of it and is where the user types first, binds and loads
    // again.
    void ReloadLinkagePages();
    // What the user typed on the current page goes into the linkage unchecked (the check comes
    // when the tab is left or the project saved or run), so that a reload keeps it and the
    // question before the project goes sees it. A store that changed the linkage marks it
    // modified; one that changed nothing leaves the mark as it was.
    void KeepCurrentEdits();

    CCRpc* Linkage() const { return m_linkage; }
    int Kind() const { return m_kind; }
    int PageCount() const { return static_cast<int>(m_tabs.size()); }
    int CurrentTab() const { return m_current; }
    HubPage* Page(int tab) const;
    HubPage* Find(HubPageId page) const;
    HubPageId PageAt(int tab) const { return m_tabs.at(static_cast<size_t>(tab)).page; }

    // Validates every page in the kind's order; false at the first that refuses.
    bool Validate();
    // Stores every page in the kind's order; the pages the current tab's commit reloads load
    // again right after the current page's store.
    void SaveToLinkage();
    // Leaving the current tab for `tab`: commits the current page and makes `tab` current on
    // success; false (the current tab kept) when the page refused. A tab outside is refused.
    bool SelectTab(int tab);
    // The current page's commit alone: validate, store, reload the pages it changed.
    bool CommitCurrent();
    // The HMI list changed (a node was added or removed): every page whose working copies were
    // made for another list loads again.
    void HmiListChanged();

private:
    struct Slot {
        HubPageId page;
        HubPage* hub = nullptr;
        HmiListStamp stamp;
    };
    Slot* SlotOf(HubPageId page);
    void Load(const HubPlan::LoadStep& step);
    // A page about to be checked or stored whose copies are of an older HMI list loads again.
    void EnsureCurrentList(Slot& slot);
    bool ValidatePage(HubPageId page);
    void StoreStep(const HubPlan::StoreStep& step);

    CCRpc* m_linkage = nullptr;
    int m_kind = 0;
    std::vector<HubPlan::Tab> m_tabs;
    std::vector<Slot> m_slots;
    int m_current = 0;
};
