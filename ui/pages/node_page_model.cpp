/*
 * Keeps a table of rows, one per HMI of a linkage, that is edited as text before it goes back into
 * the linkage. Load copies the nodes into rows, Validate checks the rows without changing the
 * linkage, and Store writes them back. AddNode and RemoveNode change rows and linkage together,
 * because Store pairs row i with node i. Items refer to their HMI by name, so Store moves them to
 * the new names before it renames the nodes. Store refuses nothing itself, so Validate has to pass
 * first.
 */
#include "ui/pages/node_page_model.h"

#include <charconv>

#include "core/text_table.h"
#include "linkage/ccrpc.h"
#include "linkages/alarm/ad_rpc.h"
#include "linkages/alarm/alarm_set.h"
#include "linkages/transfer/image_transfer_rpc.h"
#include "linkages/transfer/recipe_rpc.h"
#include "platform/ui_hooks.h"

namespace {

// Said when a name could not stand in an item descriptor or would not be found again.
constexpr const char* kBadNameText =
    "The HMI name (%s) cannot be used. A name has 1 to 32 characters and none of : [ ] | #";
constexpr const char* kBadPortText = "The port of HMI (%s) must be a number from 1 to 65535.";

// A name no node can have, for the middle of a rename: two nodes may swap their names.
std::string ParkedName(size_t k)
{
    return "\x01parked\x01" + std::to_string(k);
}

} // namespace

// Only the name prefix is replaced: with oldName Line1 and newName Line2, Line1:D100 becomes
// Line2:D100. On false the descriptor is unchanged, be it because it cannot be split, names
// another HMI or has no prefix.
bool RenameDescriptorHmi(const CCRpc& linkage, std::string& descriptor, std::string_view oldName,
                         std::string_view newName)
{
    std::string hmiName, rest;
    if (linkage.SplitHmiAddress(descriptor, hmiName, rest) < 0 || hmiName != oldName)
        return false;
    // A descriptor without "<name>:" belongs to the one node of its linkage whatever its name.
    if (rest.size() == descriptor.size())
        return false;
    descriptor = std::string(newName) + ":" + rest;
    return true;
}

NodePageModel::NodePageModel(TextSource texts) : m_texts(std::move(texts)) {}

// Without a text source the built-in wording is used.
std::string NodePageModel::Text(int id) const
{
    return m_texts ? m_texts(id) : std::string(BuiltInText(id));
}

NodeRow NodePageModel::RowOf(const CHmi& hmi)
{
    NodeRow row;
    row.enabled = hmi.GetEnableConnect() == 1;
    row.name = hmi.GetName();
    row.ip = hmi.GetIPAddress();
    row.port = std::to_string(hmi.GetPort());
    for (int c = 0; c < hmi.GetControllerCount(); ++c) {
        uint32_t port = 0;
        std::string name;
        // Ports 1 to 3 map to slots 0 to 2, so a controller on port 2 fills controllers[1]. The
        // range test also guards the array index; of two controllers on one port, the later one is
        // shown.
        if (!hmi.GetControllerInfo(c, CHmi::kInfoPortNr, port) || port < 1 || port > 3)
            continue;
        hmi.GetControllerInfo(c, CHmi::kInfoControllerName, name);
        row.controllers[port - 1] = name;
    }
    for (std::string& name : row.controllers)
        if (name.empty())
            name = kNotApplicable;
    return row;
}

// The rows are built anew, so edits not yet stored are lost. Without a linkage the table stays
// empty.
void NodePageModel::Load()
{
    m_rows.clear();
    if (!m_linkage)
        return;
    for (int i = 0; i < m_linkage->GetHmiCount(); ++i)
        if (const CHmi* hmi = m_linkage->GetHmi(i))
            m_rows.push_back(RowOf(*hmi));
}

// Takes ownership of the node; when it is refused, the node is destroyed with the pointer and
// neither the rows nor the linkage change.
bool NodePageModel::AddNode(std::unique_ptr<CHmi> node)
{
    if (!m_linkage || !node)
        return false;
    if (m_linkage->GetKind() == kLinkageImageTransfer && node->GetRealImageInfoCount() == 0) {
        platform::Ui().ShowMessage(Text(kNoRealImageText), "Error", platform::kMbIconError);
        return false;
    }
    // The row has to be taken before the move below, which leaves node null. It shows as enabled
    // whatever the node's own flag says; the node gets the row's flag at Store.
    NodeRow row = RowOf(*node);
    row.enabled = true;
    m_rows.push_back(row);
    m_linkage->AddHmi(std::move(node));
    // An alarm linkage keeps one alarm set per node under the same index, which is why RemoveNode
    // drops the set at the index of the node it removes.
    if (auto* alarm = dynamic_cast<CADRpc*>(m_linkage); alarm && m_linkage->GetKind() == kLinkageAlarm)
        alarm->AddAlarmset(std::make_unique<CAlarmset>());
    m_linkage->SetModified(1);
    return true;
}

bool NodePageModel::RemoveNode(int row)
{
    if (!m_linkage || row < 0 || row >= static_cast<int>(m_rows.size()))
        return false;
    // A row past the linkage's last node has nothing behind it, so it goes without a question and
    // only the row is erased.
    const bool hasNode = row < m_linkage->GetHmiCount();
    if (hasNode && !m_newLinkage &&
        platform::Ui().ShowMessage(Text(kRemoveQuestionText), "Warning", platform::kMbYesNo | platform::kMbIconQuestion) !=
            platform::kIdYes)
        return false;
    if (hasNode) {
        m_linkage->RemoveHmiAt(row);
        if (auto* alarm = dynamic_cast<CADRpc*>(m_linkage); alarm && m_linkage->GetKind() == kLinkageAlarm)
            alarm->RemoveAlarmsetAt(row);
    }
    m_rows.erase(m_rows.begin() + row);
    m_linkage->SetModified(1);
    return true;
}

// False means nothing was applied. Declining the new name still returns true: address and port are
// taken, and renamed stays false.
bool NodePageModel::ApplySearchResult(int row, const std::string& ip, uint16_t port, const std::string& name,
                                      bool& renamed)
{
    renamed = false;
    if (!m_linkage || row < 0 || row >= static_cast<int>(m_rows.size()) || row >= m_linkage->GetHmiCount())
        return false;
    NodeRow& cells = m_rows[static_cast<size_t>(row)];
    // For a new linkage the question is skipped and the row keeps its name.
    if (!m_newLinkage && name != cells.name &&
        platform::Ui().ShowMessage(Text(kNameQuestionText), "Telvium", platform::kMbYesNo | platform::kMbIconQuestion) ==
            platform::kIdYes) {
        cells.name = name;
        renamed = true;
    }
    cells.ip = ip;
    cells.port = std::to_string(port);
    // The port reaches the node at once, while the name and address wait in the row for Store.
    m_linkage->GetHmi(row)->SetPort(port);
    m_linkage->SetModified(1);
    return true;
}

// A colon ends the HMI name in a descriptor, so a name holding one would make the prefix
// ambiguous.
bool NodePageModel::IsValidHmiName(std::string_view name)
{
    return !name.empty() && CountCharacters(name) <= kMaxHmiNameLength &&
           name.find_first_of(kReservedNameCharacters) == std::string_view::npos;
}

// Returns 0 for whatever is not a port. The whole text must be digits: 80a stops before its end
// and 70000 is above 0xFFFF, so both give 0, while 080 gives 80.
uint16_t NodePageModel::PortOf(std::string_view text)
{
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 1 || value > 0xFFFF)
        return 0;
    return static_cast<uint16_t>(value);
}

bool NodePageModel::Refuse(int id, const std::string& caption, const Fault& where, Fault* fault) const
{
    return Refuse(Text(id), caption, where, fault);
}

// Returns false in every case, so a check can show its message, report the cell and leave in one
// statement. The fault may be null.
bool NodePageModel::Refuse(const std::string& text, const std::string& caption, const Fault& where, Fault* fault) const
{
    platform::Ui().ShowMessage(text, caption, platform::kMbIconError);
    if (fault)
        *fault = where;
    return false;
}

// Stops at the first fault, so one message is shown per call. Disabled rows must be as complete as
// enabled ones.
bool NodePageModel::Validate(Fault* fault) const
{
    if (m_rows.empty())
        return Refuse(kEmptyText, "Error", {}, fault);
    int enabled = 0;
    for (size_t i = 0; i < m_rows.size(); ++i) {
        const NodeRow& row = m_rows[i];
        const int r = static_cast<int>(i);
        if (row.enabled)
            ++enabled;
        if (row.ip.empty())
            return Refuse(kIpText, "Warning", {r, kColIp}, fault);
        // A name the items cannot carry, or a port no HMI listens on, would only fail at Run.
        if (!IsValidHmiName(row.name))
            return Refuse(FormatText(kBadNameText, {row.name}), "Error", {r, kColName}, fault);
        if (PortOf(row.port) == 0)
            return Refuse(FormatText(kBadPortText, {row.name}), "Error", {r, kColPort}, fault);
    }
    if (enabled == 0)
        return Refuse(kAllDisabledText, "Error", {0, kColEnable}, fault);
    // Ports are compared as numbers, so 080 and 80 on the same address clash. The fault points to
    // the later row of the pair.
    for (size_t i = 0; i < m_rows.size(); ++i)
        for (size_t j = i + 1; j < m_rows.size(); ++j)
            if (m_rows[i].ip == m_rows[j].ip && PortOf(m_rows[i].port) == PortOf(m_rows[j].port))
                return Refuse(kDuplicateIpText, "Error", {static_cast<int>(j), kColIp}, fault);
    for (size_t i = 0; i < m_rows.size(); ++i)
        for (size_t j = i + 1; j < m_rows.size(); ++j)
            if (m_rows[i].name == m_rows[j].name)
                return Refuse(kDuplicateNameText, "Error", {static_cast<int>(j), kColName}, fault);
    return true;
}

// Needs a linkage, which Store has checked. It must run before the renames: if a node A is to
// become B, leftover items of a missing B would otherwise pass to it.
void NodePageModel::PurgeOrphanItems()
{
    const int kind = m_linkage->GetKind();
    if (kind != kLinkageExcel && kind != kLinkageDatabase && kind != kLinkageImageTransfer)
        return;
    auto purge = [this](auto head, auto next, auto remove) {
        auto position = (m_linkage->*head)();
        while (position) {
            // The call to next moves position on, so the item's own place is kept for the removal
            // and the walk goes on from the following one.
            auto here = position;
            const MEMCELL* cell = (m_linkage->*next)(position);
            if (cell && !m_linkage->FindHmi(cell->HmiName)) {
                (m_linkage->*remove)(here, true);
                m_linkage->SetModified(1);
            }
        }
    };
    purge(&CCRpc::GetLogMemHeadPosition, &CCRpc::GetNextLogMem, &CCRpc::RemoveLogMemAt);
    purge(&CCRpc::GetLogCondHeadPosition, &CCRpc::GetNextLogCond, &CCRpc::RemoveLogCondAt);
}

void NodePageModel::Store()
{
    if (!m_linkage)
        return;
    PurgeOrphanItems();
    const int kind = m_linkage->GetKind();

    // The renames, decided while every node still bears its old name.
    struct Rename {
        CHmi* hmi;
        std::string from;
        std::string to;
    };
    std::vector<Rename> renames;
    // Only rows that have a node behind them are stored.
    const size_t count = std::min(m_rows.size(), static_cast<size_t>(m_linkage->GetHmiCount()));
    // For a new linkage no renames are gathered; its nodes simply take their names in the last
    // loop.
    for (size_t i = 0; i < count && !m_newLinkage; ++i) {
        CHmi* hmi = m_linkage->GetHmi(static_cast<int>(i));
        // A later node of a name the items already name has none of its own.
        if (hmi && m_rows[i].name != hmi->GetName() && m_linkage->IsFirstHmiOfName(hmi) == 1)
            renames.push_back({hmi, hmi->GetName(), m_rows[i].name});
    }

    // Every item moves once, so names may be exchanged between nodes.
    auto moveItems = [&](auto head, auto next, bool memory) {
        std::vector<MEMCELL*> items;
        auto position = (m_linkage->*head)();
        while (position)
            if (MEMCELL* cell = (m_linkage->*next)(position))
                items.push_back(cell);
        // Marks items already moved. When A and B swap names, an item of A becomes B under the
        // first rename, and without the mark the second would turn it back into A.
        std::vector<bool> done(items.size(), false);
        for (const Rename& rename : renames) {
            for (size_t k = 0; k < items.size(); ++k) {
                MEMCELL& cell = *items[k];
                if (done[k] || cell.HmiName != rename.from)
                    continue;
                // The result is not needed: a descriptor without a prefix stays as it is, and the
                // item still gets its new HmiName.
                RenameDescriptorHmi(*m_linkage, cell.Descriptor, rename.from, rename.to);
                cell.HmiName = rename.to;
                if (memory && kind == kLinkageImageTransfer)
                    cell.TableName = CITRpc::RenameKeyHmi(cell.TableName, rename.to);
                // Conditions of this kind carry the HMI name in TableName too, so both fields must
                // change together.
                if (!memory && kind == kLinkageDatabaseEx)
                    cell.TableName = rename.to;
                done[k] = true;
            }
        }
    };
    moveItems(&CCRpc::GetLogMemHeadPosition, &CCRpc::GetNextLogMem, true);
    moveItems(&CCRpc::GetLogCondHeadPosition, &CCRpc::GetNextLogCond, false);

    // Recipe and image items are renamed by their kinds, through parked names for the same reason.
    auto renameKindItems = [&](const std::string& from, const std::string& to, CHmi* hmi) {
        if (auto* recipe = dynamic_cast<CRARpc*>(m_linkage); recipe && kind == kLinkageRecipe)
            recipe->RenameHmi(hmi, from, to);
        if (auto* images = dynamic_cast<CITRpc*>(m_linkage); images && kind == kLinkageImageTransfer)
            images->RenameHmi(from, to);
    };
    // All old names are parked before any new name is given. For a swap, A goes to parked 0 and B
    // to parked 1, then parked 0 to B and parked 1 to A; in a single pass the items of A and B
    // would merge.
    for (size_t k = 0; k < renames.size(); ++k)
        renameKindItems(renames[k].from, ParkedName(k), renames[k].hmi);
    for (size_t k = 0; k < renames.size(); ++k)
        renameKindItems(ParkedName(k), renames[k].to, renames[k].hmi);

    bool changed = !renames.empty();
    for (size_t i = 0; i < count; ++i) {
        CHmi* hmi = m_linkage->GetHmi(static_cast<int>(i));
        if (!hmi)
            continue;
        const NodeRow& row = m_rows[i];
        const std::string ip = hmi->GetIPAddress();
        const uint16_t port = hmi->GetPort();
        const int enable = hmi->GetEnableConnect();
        const std::string name = hmi->GetName();
        // The nodes are renamed last, since the steps above look items up by the old names.
        hmi->SetName(row.name);
        hmi->SetIPAddress(row.ip);
        hmi->SetPort(PortOf(row.port));
        hmi->SetEnableConnect(row.enabled ? 1 : 0);
        // Compares with what the node holds after the setters, not with the row, so storing
        // unedited rows does not mark the linkage modified.
        changed = changed || name != hmi->GetName() || ip != hmi->GetIPAddress() || port != hmi->GetPort() ||
                  enable != hmi->GetEnableConnect();
    }
    if (changed)
        m_linkage->SetModified(1);
}
