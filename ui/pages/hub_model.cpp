/*
 * Drives the pages of a settings hub from fixed tables chosen by linkage kind. The tables give the
 * tabs and the orders of loads, checks and stores; the model walks them over the pages handed to
 * Build and skips a page that was not given. Leaving a tab checks and stores its page, then
 * reloads the pages that depend on it. Each slot remembers the HMI list its page was last loaded
 * for, so outdated copies outside the node page are reloaded before a check or store.
 */
#include "ui/pages/hub_model.h"

#include "linkage/ccrpc.h"
#include "ui/pages/store_mark.h"

namespace {

using P = HubPageId;
using T = HubTabPosition;
using StoreKind = HubPlan::StoreKind;

} // namespace

// Null entries are skipped. Because the pointer is paired with the name, adding, removing,
// reordering or renaming a node makes the stamp differ; one node renamed from "A" to "B" is
// enough. The pointers may outlive their nodes, so compare them but don't follow them.
HmiListStamp StampOf(const CCRpc& linkage)
{
    HmiListStamp stamp;
    for (int i = 0; i < linkage.GetHmiCount(); ++i)
        if (const CHmi* hmi = linkage.GetHmi(i))
            stamp.emplace_back(hmi, hmi->GetName());
    return stamp;
}

// ---- The tables -----------------------------------------------------------------------------

std::vector<HubPlan::Tab> HubPlan::Tabs(int kind)
{
    switch (kind) {
    case kLinkageExcel:
        return {{P::kNode, T::kNode}, {P::kExcelSettings, T::kSetting}, {P::kAddress, T::kAddress},
                {P::kCondition, T::kCondition}, {P::kOutput, T::kOutput}};
    case kLinkageDatabase:
        return {{P::kNode, T::kNode}, {P::kDatabaseSettings, T::kSetting}, {P::kAddress, T::kAddress},
                {P::kCondition, T::kCondition}, {P::kSqlBrowser, T::kOutput}};
    case kLinkageAlarm:
        return {{P::kNode, T::kNode}, {P::kMailServer, T::kSetting}, {P::kAlarmStatement, T::kAddress},
                {P::kAlarmOutput, T::kOutput}};
    case kLinkageRecipe:
        return {{P::kNode, T::kNode}, {P::kRecipeSettings, T::kSetting}, {P::kRecipeCondition, T::kCondition}};
    case kLinkageImageTransfer:
        return {{P::kNode, T::kNode}, {P::kImageTransfer, T::kSetting}, {P::kCondition, T::kCondition}};
    case kLinkageDatabaseEx:
        return {{P::kNode, T::kNode}, {P::kDatabaseSettings, T::kSetting}, {P::kDbExAddress, T::kAddress},
                {P::kDbExCondition, T::kCondition}};
    default:
        return {};
    }
}

std::vector<HubPlan::LoadStep> HubPlan::BuildLoads(int kind)
{
    switch (kind) {
    case kLinkageExcel:
        return {{P::kNode, true}, {P::kExcelSettings}, {P::kAddress, true}, {P::kCondition, true}, {P::kOutput}};
    case kLinkageDatabase:
        return {{P::kNode, true}, {P::kDatabaseSettings}, {P::kAddress, true}, {P::kCondition, true}, {P::kSqlBrowser}};
    case kLinkageAlarm:
        // The statement page fills its working copies here too: they must stand for this
        // linkage's HMIs before anything is checked or stored.
        return {{P::kNode, true}, {P::kMailServer}, {P::kAlarmStatement}, {P::kAlarmOutput}};
    case kLinkageRecipe:
        return {{P::kNode, true}, {P::kRecipeSettings}, {P::kRecipeCondition}};
    case kLinkageImageTransfer:
        return {{P::kNode, true}, {P::kImageTransfer}, {P::kCondition}};
    case kLinkageDatabaseEx:
        return {{P::kNode, true}, {P::kDatabaseSettings}, {P::kDbExAddress}, {P::kDbExCondition, true}};
    default:
        return {};
    }
}

// The node page is left out because SetLinkage loads it separately, before this list. ReloadOf
// takes its refresh flags from here too, and HmiListChanged passes over a page that is missing
// here.
std::vector<HubPlan::LoadStep> HubPlan::RebindLoads(int kind)
{
    switch (kind) {
    case kLinkageExcel:
        return {{P::kAddress, true}, {P::kCondition, true}, {P::kExcelSettings}, {P::kOutput}};
    case kLinkageDatabase:
        return {{P::kAddress, true}, {P::kCondition, true}, {P::kDatabaseSettings}, {P::kSqlBrowser}};
    case kLinkageAlarm:
        return {{P::kMailServer, true}, {P::kAlarmStatement, true}, {P::kAlarmOutput}};
    case kLinkageRecipe:
        return {{P::kRecipeSettings, true}, {P::kRecipeCondition, true}};
    case kLinkageImageTransfer:
        return {{P::kImageTransfer, true}, {P::kCondition, true}};
    case kLinkageDatabaseEx:
        return {{P::kDbExCondition, true}, {P::kDatabaseSettings}, {P::kDbExAddress}};
    default:
        return {};
    }
}

// The order settles which refusal the user meets first: with both the Excel address and settings
// pages at fault, the address page answers. The SQL browser and alarm output pages are not
// checked.
std::vector<HubPageId> HubPlan::ValidateOrder(int kind)
{
    switch (kind) {
    case kLinkageExcel: return {P::kNode, P::kAddress, P::kCondition, P::kExcelSettings, P::kOutput};
    case kLinkageDatabase: return {P::kNode, P::kAddress, P::kCondition, P::kDatabaseSettings};
    case kLinkageAlarm: return {P::kNode, P::kMailServer, P::kAlarmStatement};
    case kLinkageRecipe: return {P::kNode, P::kRecipeSettings, P::kRecipeCondition};
    case kLinkageImageTransfer: return {P::kNode, P::kImageTransfer, P::kCondition};
    case kLinkageDatabaseEx: return {P::kNode, P::kDbExAddress, P::kDbExCondition, P::kDatabaseSettings};
    default: return {};
    }
}

// Where a condition page has a scan step, it comes last, after the settings are stored. The
// database exchange stores its condition before the settings and its address after them, so
// another kind's order can't simply be carried over.
std::vector<HubPlan::StoreStep> HubPlan::StoreOrder(int kind)
{
    switch (kind) {
    case kLinkageExcel:
        return {{P::kNode}, {P::kAddress}, {P::kCondition}, {P::kExcelSettings}, {P::kOutput},
                {P::kCondition, StoreKind::kScan}};
    case kLinkageDatabase:
        return {{P::kNode}, {P::kAddress}, {P::kCondition}, {P::kDatabaseSettings}, {P::kCondition, StoreKind::kScan}};
    case kLinkageAlarm:
        return {{P::kNode}, {P::kMailServer}, {P::kAlarmStatement}};
    case kLinkageRecipe:
        return {{P::kNode}, {P::kRecipeSettings}, {P::kRecipeCondition}};
    case kLinkageImageTransfer:
        return {{P::kNode}, {P::kImageTransfer}, {P::kCondition}, {P::kCondition, StoreKind::kScan}};
    case kLinkageDatabaseEx:
        return {{P::kNode}, {P::kDbExCondition}, {P::kDatabaseSettings}, {P::kDbExAddress},
                {P::kDbExCondition, StoreKind::kScan}};
    default:
        return {};
    }
}

// The case label is the kind times ten plus the tab: 23 is kind 2 on tab 3, the database condition
// page. Labels stay distinct while a kind has at most ten tabs. Both helpers put the page's own
// store first, and CommitCurrent takes the page to validate from there.
HubPlan::Commit HubPlan::CommitOf(int kind, int tab)
{
    // A page checked and stored alone, with what it changed reloaded after.
    auto page = [](HubPageId id, std::vector<LoadStep> reload = {}) {
        return Commit{true, {{id}}, std::move(reload)};
    };
    // A condition page: its items, then its scan settings.
    auto condition = [](HubPageId id, std::vector<LoadStep> reload = {}) {
        return Commit{true, {{id}, {id, StoreKind::kScan}}, std::move(reload)};
    };
    switch (kind * 10 + tab) {
    case 10: return page(P::kNode, {{P::kAddress, true}, {P::kCondition, true}, {P::kOutput}});
    case 11: return page(P::kExcelSettings, {{P::kAddress, true}, {P::kCondition, true}});
    case 12: return page(P::kAddress);
    case 13: return condition(P::kCondition, {{P::kExcelSettings}});
    case 14: return page(P::kOutput);
    case 20: return page(P::kNode, {{P::kAddress, true}, {P::kCondition, true}});
    case 21: return page(P::kDatabaseSettings, {{P::kAddress, true}, {P::kCondition, true}, {P::kSqlBrowser}});
    case 22: return page(P::kAddress);
    case 23: return condition(P::kCondition, {{P::kDatabaseSettings}});
    // The alarm output page lists the HMIs too, so it follows a node change with the others.
    case 30: return page(P::kNode, {{P::kMailServer, true}, {P::kAlarmStatement, true}, {P::kAlarmOutput}});
    case 31: return page(P::kMailServer);
    case 32: return page(P::kAlarmStatement);
    case 40: return page(P::kNode, {{P::kRecipeSettings, true}, {P::kRecipeCondition, true}});
    case 41: return page(P::kRecipeSettings, {{P::kRecipeCondition, true}});
    case 42: return page(P::kRecipeCondition, {{P::kRecipeSettings, true}});
    case 50: return page(P::kNode, {{P::kImageTransfer, true}, {P::kCondition, true}});
    case 51: return page(P::kImageTransfer, {{P::kCondition, true}});
    case 52: return condition(P::kCondition, {{P::kImageTransfer, true}});
    case 60: return page(P::kNode, {{P::kDbExAddress}, {P::kDbExCondition, true}});
    case 61: return page(P::kDatabaseSettings, {{P::kDbExAddress}, {P::kDbExCondition, true}});
    case 62: return page(P::kDbExAddress);
    case 63: return condition(P::kDbExCondition);
    // Tabs without a case, such as 24 for the SQL browser and 33 for the alarm output, get an
    // unchecked commit with empty lists, so leaving them neither stores nor reloads.
    default: return {};
    }
}

// Reuses the page's flag from the rebind list: the database-exchange address page gets false, its
// condition page true. A page not listed gets a refreshing load.
HubPlan::LoadStep HubPlan::ReloadOf(int kind, HubPageId page)
{
    for (const LoadStep& step : RebindLoads(kind))
        if (step.page == page)
            return step;
    return {page, true};
}

// A result of 2 or -1 passes for the database settings page and refuses for the others, so results
// must not be compared by truth value.
bool HubPlan::IsValid(HubPageId page, int result)
{
    return page == P::kDatabaseSettings ? result != 0 : result == 1;
}

const char* HubPlan::Caption(HubTabPosition position)
{
    switch (position) {
    case T::kNode: return "Node";
    case T::kSetting: return "Setting";
    case T::kAddress: return "Address";
    case T::kCondition: return "Condition";
    case T::kOutput: return "Output";
    }
    return "";
}

const char* HubPlan::PageName(HubPageId page)
{
    switch (page) {
    case P::kNode: return "node";
    case P::kExcelSettings: return "Excel settings";
    case P::kAddress: return "address";
    case P::kCondition: return "condition";
    case P::kOutput: return "output";
    case P::kDatabaseSettings: return "database settings";
    case P::kSqlBrowser: return "SQL query browser";
    case P::kMailServer: return "mail server and address book";
    case P::kAlarmStatement: return "alarm statement";
    case P::kAlarmOutput: return "alarm output";
    case P::kRecipeSettings: return "recipe settings";
    case P::kRecipeCondition: return "recipe condition";
    case P::kImageTransfer: return "image transfer";
    case P::kDbExAddress: return "database-exchange address";
    case P::kDbExCondition: return "database-exchange condition";
    }
    return "";
}

// ---- The model ------------------------------------------------------------------------------

void CHubModel::Build(CCRpc* linkage, const std::vector<HubPage*>& pages)
{
    m_linkage = linkage;
    m_kind = linkage ? linkage->GetKind() : 0;
    m_tabs = HubPlan::Tabs(m_kind);
    m_slots.clear();
    for (size_t i = 0; i < m_tabs.size(); ++i)
        m_slots.push_back({m_tabs[i].page, i < pages.size() ? pages[i] : nullptr, {}});
    m_current = 0;
    // Binding is finished for all slots before the first load, so no page loads while another
    // still holds a former linkage.
    for (Slot& slot : m_slots)
        if (slot.hub)
            slot.hub->SetLinkage(m_linkage);
    for (const HubPlan::LoadStep& step : HubPlan::BuildLoads(m_kind))
        Load(step);
}

// Drops the page pointers without calling the pages. With no tabs left, SelectTab and Validate
// return false.
void CHubModel::Clear()
{
    m_linkage = nullptr;
    m_kind = 0;
    m_tabs.clear();
    m_slots.clear();
    m_current = 0;
}

// Kind, slots and current tab are kept, so a linkage of another kind needs Build instead. After
// the node page, a page is bound just before its own load; during an early load the later pages
// still hold the former linkage.
void CHubModel::SetLinkage(CCRpc* linkage)
{
    m_linkage = linkage;
    if (Slot* node = SlotOf(HubPageId::kNode); node && node->hub) {
        node->hub->SetLinkage(m_linkage);
        Load({HubPageId::kNode, true});
    }
    for (const HubPlan::LoadStep& step : HubPlan::RebindLoads(m_kind)) {
        if (Slot* slot = SlotOf(step.page); slot && slot->hub)
            slot->hub->SetLinkage(m_linkage);
        Load(step);
    }
}

// The reload replaces working copies, so edits on the current page survive it only if
// KeepCurrentEdits has put them into the linkage first.
void CHubModel::ReloadLinkagePages()
{
    for (const HubPlan::LoadStep& step : HubPlan::RebindLoads(m_kind)) {
        // Bound again, so that the copies a page works on are taken anew.
        if (Slot* slot = SlotOf(step.page); slot && slot->hub)
            slot->hub->SetLinkage(m_linkage);
        Load(step);
    }
}

// The bounds test must precede PageAt, which throws for a tab that does not exist, as after Clear.
// A tab without store steps runs the loop over nothing.
void CHubModel::KeepCurrentEdits()
{
    // The node page is not reloaded.
    if (!m_linkage || m_current >= PageCount() || PageAt(m_current) == HubPageId::kNode)
        return;
    // A page's store may set the mark for values it only wrote again: what the store changed
    // decides, and a mark an earlier edit set stays.
    const int modified = m_linkage->IsModified();
    StoreMark mark(*m_linkage);
    // Only the current page holds edits the linkage lacks; a page never checked stores nothing.
    for (const HubPlan::StoreStep& step : HubPlan::CommitOf(m_kind, m_current).store)
        StoreStep(step);
    if (!mark.Mark())
        m_linkage->SetModified(modified);
}

HubPage* CHubModel::Page(int tab) const
{
    return tab >= 0 && tab < PageCount() ? m_slots[static_cast<size_t>(tab)].hub : nullptr;
}

HubPage* CHubModel::Find(HubPageId page) const
{
    for (const Slot& slot : m_slots)
        if (slot.page == page)
            return slot.hub;
    return nullptr;
}

// The pointer leads into m_slots and is valid until Build or Clear changes that vector, so it is
// used at once and not kept.
CHubModel::Slot* CHubModel::SlotOf(HubPageId page)
{
    for (Slot& slot : m_slots)
        if (slot.page == page)
            return &slot;
    return nullptr;
}

// All loads of the model go through here, which keeps the stamps truthful. Calling a page's own
// Load directly would leave it with the stamp of an earlier list.
void CHubModel::Load(const HubPlan::LoadStep& step)
{
    Slot* slot = SlotOf(step.page);
    if (!slot || !slot->hub || !m_linkage)
        return;
    slot->hub->Load(step.refresh);
    slot->stamp = StampOf(*m_linkage);
}

// A reload discards what was typed into outdated copies, so that rows made for a removed node are
// not written to the linkage. It also renews the stamp, so asking again before the next step costs
// a comparison and no second load.
void CHubModel::EnsureCurrentList(Slot& slot)
{
    // The node page edits the list itself; every other page keeps copies made for one list.
    if (slot.page == HubPageId::kNode || !slot.hub || !m_linkage)
        return;
    if (slot.stamp != StampOf(*m_linkage))
        Load(HubPlan::ReloadOf(m_kind, slot.page));
}

// A page that is absent or was not given counts as valid. Otherwise its copies are brought up to
// date first, so that the result speaks for what a store would write.
bool CHubModel::ValidatePage(HubPageId page)
{
    Slot* slot = SlotOf(page);
    if (!slot || !slot->hub)
        return true;
    EnsureCurrentList(*slot);
    return HubPlan::IsValid(page, slot->hub->Validate());
}

void CHubModel::StoreStep(const HubPlan::StoreStep& step)
{
    Slot* slot = SlotOf(step.page);
    if (!slot || !slot->hub)
        return;
    EnsureCurrentList(*slot);
    if (step.kind == HubPlan::StoreKind::kScan)
        slot->hub->StoreScan();
    else
        slot->hub->Store();
}

// An unknown kind or a missing linkage fails here, while CommitCurrent treats having nothing to
// commit as success.
bool CHubModel::Validate()
{
    const std::vector<HubPageId> order = HubPlan::ValidateOrder(m_kind);
    if (order.empty() || !m_linkage)
        return false;
    for (HubPageId page : order)
        if (!ValidatePage(page))
            return false;
    return true;
}

// Nothing is validated here; a caller that needs the check runs Validate first.
void CHubModel::SaveToLinkage()
{
    if (!m_linkage)
        return;
    // Only the current page holds edits the linkage lacks; the others' copies mirror it. What the
    // current page's store changes is reloaded right after its last step, as leaving its tab
    // would: a sheet removed on the Setting tab renumbers the sheets the address and condition
    // pages keep rows for, and their steps still to come must use the new numbers.
    const std::vector<HubPlan::StoreStep> order = HubPlan::StoreOrder(m_kind);
    const HubPlan::Commit commit = HubPlan::CommitOf(m_kind, m_current);
    StoreMark mark(*m_linkage);
    // One past the end stands for no reload, as the loop never reaches it. For Excel with the
    // Setting tab current the value becomes 3, so address and condition reload before the output
    // and scan steps; with the Condition tab current it becomes 5, the scan step itself, not the
    // item step at 2.
    size_t last = order.size();
    if (commit.checked && m_current < PageCount())
        for (size_t i = 0; i < order.size(); ++i)
            if (order[i].page == PageAt(m_current))
                last = i;
    for (size_t i = 0; i < order.size(); ++i) {
        StoreStep(order[i]);
        if (i == last)
            for (const HubPlan::LoadStep& step : commit.reload)
                Load(step);
    }
    mark.Mark();
}

// The check comes before the first store step, so a refused page is not stored. True also covers a
// missing linkage and a tab that needs no check.
bool CHubModel::CommitCurrent()
{
    if (!m_linkage)
        return true;
    const HubPlan::Commit commit = HubPlan::CommitOf(m_kind, m_current);
    if (!commit.checked)
        return true;
    if (!ValidatePage(commit.store.front().page))
        return false;
    StoreMark mark(*m_linkage);
    for (const HubPlan::StoreStep& step : commit.store)
        StoreStep(step);
    mark.Mark();
    for (const HubPlan::LoadStep& step : commit.reload)
        Load(step);
    return true;
}

bool CHubModel::SelectTab(int tab)
{
    if (tab < 0 || tab >= PageCount())
        return false;
    if (!CommitCurrent())
        return false;
    // Changed only after the commit succeeded: CommitCurrent finds its page through this value,
    // and after a refusal the user stays on the page at fault.
    m_current = tab;
    // The page shown next never offers copies made for an older HMI list.
    if (tab < static_cast<int>(m_slots.size()))
        EnsureCurrentList(m_slots[static_cast<size_t>(tab)]);
    return true;
}

// The stamps decide: a page already loaded for the present list is left alone and keeps its
// unsaved edits. The node page is not in the walk.
void CHubModel::HmiListChanged()
{
    for (const HubPlan::LoadStep& step : HubPlan::RebindLoads(m_kind))
        if (Slot* slot = SlotOf(step.page))
            EnsureCurrentList(*slot);
}
