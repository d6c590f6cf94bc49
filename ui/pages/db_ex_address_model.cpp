/*
 * Edits a copy of the linkage's address rows and turns it back into address data and log-memory
 * items. Load copies the rows, ShowTable lays out those of the current table in m_results and
 * m_fields, and StoreTable puts them back before another table is shown or the rows are checked or
 * stored. The two common rows belong to no table and reach m_rows in Validate, so Validate has to
 * run before Store for their edits to be kept. m_split marks rows whose stored address and
 * controller disagree; Validate refuses them until SetAddress gives a new address.
 */
#include "ui/pages/db_ex_address_model.h"

#include <algorithm>
#include <memory>

#include "core/hmi_address.h"
#include "core/text_helpers.h"
#include "core/text_table.h"
#include "hmi/controller_entry.h"
#include "hmi/hmi.h"
#include "linkage/item_descriptor.h"
#include "linkage/read_item_parser.h"
#include "linkages/database/station_set.h"
#include "platform/ui_hooks.h"
#include "ui/pages/db_settings_model.h"
#include "ui/pages/recipe_condition_model.h"

namespace {

// A read count the descriptor and the write item can carry: 1 to 255.
int ReadCountOf(const std::string& text)
{
    // Three digits at most keep the conversion far from overflow. An empty text, "-5", "0" and
    // "300" all give 0, which callers take as invalid.
    if (text.empty() || text.size() > 3 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    const int count = TextToInt(text);
    return count >= 1 && count <= kMaxDescriptorWords ? count : 0;
}

bool SameNoCase(std::string_view a, std::string_view b)
{
    return EqualsAsciiNoCase(a, b);
}

bool IsNone(const std::string& address)
{
    return SameNoCase(address, DbExAddressModel::kNone);
}

// The linkage's record of a row shown on the page.
ADDRDATA RecordOf(const DbExAddressRow& shown, int type, const std::string& table = {})
{
    ADDRDATA row;
    row.TableName = table;
    row.ItemName = shown.item;
    row.Address = shown.address;
    row.ReadCount = shown.readCount;
    row.Controller = shown.controller;
    row.Type = type;
    // Keeps the low 16 bits, so the 0x10000 that SetAddress adds does not reach the linkage.
    row.Link = shown.link & 0xFFFF;
    return row;
}

// The run's own items for a row as stored on an HMI with the address part `part`: the one that
// reads it and the one that writes it, both through the controller the part names. A row the run
// makes either of nothing of would be dropped without a word.
bool RunConverts(CDBExRpc& linkage, CHmi& hmi, const ADDRDATA& row, const std::string& part)
{
    CHmi* named = nullptr;
    // The read item is tried first; if it cannot be parsed, no write item is built.
    if (!ParseReadItem(linkage, DbExAddressModel::ItemDescriptorAt(hmi, row, part), named))
        return false;
    CStationSet record(&hmi);
    // As the row stands on the page, not as its item was stored before.
    return linkage.BuildWriteItemAt(record, row, part) != nullptr;
}

} // namespace

DbExAddressModel::DbExAddressModel(TextSource texts) : m_texts(std::move(texts)) {}

std::string DbExAddressModel::Text(int id) const
{
    return m_texts ? m_texts(id) : std::string(BuiltInText(id));
}

bool DbExAddressModel::Refuse(const std::string& text) const
{
    // The result is false in every case, so a check can show its message and fail in one return
    // statement.
    platform::Ui().ShowMessage(text, "Error", platform::kMbIconError);
    return false;
}

std::vector<DbExAddressRow>& DbExAddressModel::Rows(Grid grid)
{
    // The lists are refilled when a table is shown, so a reference to one of their rows must not
    // be kept across a tab change.
    switch (grid) {
    case Grid::kCommon: return m_common;
    case Grid::kResult: return m_results;
    default: return m_fields;
    }
}

void DbExAddressModel::Load()
{
    m_rows.clear();
    m_tabs.clear();
    // Made before the linkage is tested, so both rows exist even without one. Their positions are
    // fixed: 0 is the query target, 1 the table name.
    m_common.assign(2, DbExAddressRow{});
    m_common[0].item = kQueryTarget;
    m_common[1].item = kTableName;
    m_current = m_remembered = -1;
    if (!m_linkage)
        return;
    // These are copies; the linkage's own rows stay as they are until Store replaces them.
    for (int i = 0; i < m_linkage->GetAddrDataCount(); ++i)
        m_rows.push_back(*m_linkage->GetAddrData(i));
    m_split.clear();
    if (const CHmi* hmi = m_linkage->GetHmiCount() > 0 ? m_linkage->GetHmi(0) : nullptr)
        for (ADDRDATA& row : m_rows) {
            // Every HMI's item must name the PLC the first HMI's names, whatever each list's order.
            if (!IsNone(row.Address) && m_linkage->RowItem(*hmi, row)) {
                // One HMI with a different address is enough to mark the row. An HMI that has no
                // item for the row does not count as a difference.
                const std::string first = m_linkage->RowItemAddress(*hmi, row);
                for (int h = 1; h < m_linkage->GetHmiCount(); ++h)
                    if (const CHmi* other = m_linkage->GetHmi(h); other && m_linkage->RowItem(*other, row) &&
                                                                   !SameNoCase(m_linkage->RowItemAddress(*other, row), first))
                        m_split.insert({row.TableName, row.ItemName});
            }
            FollowStoredItem(*hmi, row);
        }
    for (const ADDRDATA& row : m_rows) {
        if (row.Type != kAddrKey)
            continue;
        // Of several rows with the same name the last one wins. A key row of another name is not
        // shown, and Validate leaves it out when it rebuilds the key rows from m_common.
        const int index = row.ItemName == kQueryTarget ? 0 : row.ItemName == kTableName ? 1 : -1;
        if (index < 0)
            continue;
        m_common[index] = DbExAddressRow{row.ItemName, row.Address, row.ReadCount, row.Controller, row.Link};
    }
    for (int i = 0; i < m_linkage->GetTablesetCount(); ++i)
        m_tabs.push_back(m_linkage->GetTableset(i)->GetTableName());
    // Set even when there are no tables, so code that uses m_current as an index checks it against
    // m_tabs first.
    m_current = 0;
    ShowTable();
}

void DbExAddressModel::FollowStoredItem(const CHmi& hmi, ADDRDATA& row)
{
    // Rows without an address, a controller or a stored item have nothing to reconcile.
    if (IsNone(row.Address) || CDBExRpc::RowController(row) == 0 || !m_linkage->RowItem(hmi, row))
        return;
    const std::string part = m_linkage->RowItemAddress(hmi, row);
    const size_t hash = part.find('#');
    std::string tag;
    // What stands before the '#' is taken as the controller part. A tag whose name contains '#'
    // has none, so it is ruled out here.
    if (hash == std::string::npos || hmi.LookupTag(part, tag))
        return;
    const int controller = hmi.FindAddressController(part, 1);
    if (controller == 0) {
        row.Address = part; // its controller part names the PLC the check asks for
        // The low byte of Link holds the controller number. Clearing it leaves the row without one
        // of its own, so the number is looked up from the address later.
        row.Link &= ~0xFF;
        return;
    }
    const CONTROLLERENTRY* entry = hmi.FindController(controller - 1);
    // Controller numbers start at 1, list indexes at 0. Name and address are compared without
    // regard to case: for the part "P#D10" a row address "d10" agrees, while "D20" marks the row
    // as split.
    if (!entry || !SameNoCase(entry->ControllerName, row.Controller) || !SameNoCase(part.substr(hash + 1), row.Address)) {
        m_split.insert({row.TableName, row.ItemName});
        return;
    }
    // Replaces the number and keeps the higher bits: 0x0201 with controller 3 becomes 0x0203.
    row.Link = (row.Link & ~0xFF) | controller;
}

const CTableset* DbExAddressModel::ShownTable() const
{
    if (!m_linkage || m_current < 0 || m_current >= static_cast<int>(m_tabs.size()))
        return nullptr;
    // Looked up by name on each call, so no table pointer is held while the linkage's tables may
    // change.
    return m_linkage->FindTableset(m_tabs[static_cast<size_t>(m_current)]);
}

std::string DbExAddressModel::FieldOptions() const
{
    std::string out;
    // Column names joined for a drop-down list: ID and QTY give "ID|QTY". Without a table the list
    // is empty.
    if (const CTableset* table = ShownTable())
        for (const auto& column : table->Columns)
            out += (out.empty() ? "" : "|") + column.Name;
    return out;
}

void DbExAddressModel::ShowTable()
{
    m_results.assign(2, DbExAddressRow{});
    m_results[0].item = kQueryResult;
    m_results[1].item = kUpdateResult;
    m_fields.clear();
    // Records which table the two lists now belong to. StoreTable writes them back under this
    // table, not under m_current.
    m_remembered = m_current;
    if (m_current < 0 || m_current >= static_cast<int>(m_tabs.size()))
        return;
    const std::string& name = m_tabs[static_cast<size_t>(m_current)];
    for (const ADDRDATA& row : m_rows) {
        if (row.TableName != name || row.Type == kAddrKey)
            continue;
        DbExAddressRow shown{row.ItemName, row.Address, row.ReadCount, row.Controller, row.Link};
        if (row.Type == kAddrResult) {
            if (row.ItemName == kQueryResult)
                m_results[0] = shown;
            else if (row.ItemName == kUpdateResult)
                m_results[1] = shown;
        } else {
            m_fields.push_back(shown);
        }
    }
}

int DbExAddressModel::StoreTable(bool force)
{
    // Without force there is nothing to do while the listed table is still the current one.
    // Validate and Store pass force, because they need the edits of the table on show.
    if ((!force && m_current == m_remembered) || m_remembered < 0 || m_remembered >= static_cast<int>(m_tabs.size()))
        return 0;
    const std::string name = m_tabs[static_cast<size_t>(m_remembered)];
    // The table's rows are dropped and rebuilt from the lists, so deleted fields vanish and the
    // rest move to the end of m_rows. Key rows stay.
    std::erase_if(m_rows, [&](const ADDRDATA& row) { return row.Type != kAddrKey && row.TableName == name; });
    // A table the linkage no longer has loses its rows at this point, and the 0 makes Validate
    // refuse.
    if (!m_linkage || !m_linkage->FindTableset(name))
        return 0;
    for (const DbExAddressRow& shown : m_results)
        m_rows.push_back(RecordOf(shown, kAddrResult, name));
    for (const DbExAddressRow& shown : m_fields)
        m_rows.push_back(RecordOf(shown, kAddrColumn, name));
    m_remembered = m_current;
    return 1;
}

void DbExAddressModel::SelectTab(int tab)
{
    if (tab < 0 || tab >= static_cast<int>(m_tabs.size()))
        return;
    const int left = m_current;
    m_current = tab;
    if (left == tab)
        return;
    // m_current must already be the new tab here. Going from tab 0 to tab 2, m_remembered is still
    // 0, so the lists are saved under table 0 before ShowTable fills them for table 2.
    StoreTable(false);
    ShowTable();
}

void DbExAddressModel::AddField()
{
    const CTableset* table = ShownTable();
    DbExAddressRow row;
    // Starts on the table's first column. If that column is already listed, Validate reports a
    // duplicate until another one is chosen.
    row.item = table && !table->Columns.empty() ? table->Columns[0].Name : std::string();
    m_fields.push_back(row);
}

bool DbExAddressModel::DeleteField(int row)
{
    if (row < 0 || row >= static_cast<int>(m_fields.size()))
        return false;
    // Removes the row from the list alone; m_rows follows at the next StoreTable.
    m_fields.erase(m_fields.begin() + row);
    if (m_linkage)
        m_linkage->SetModified(1);
    return true;
}

void DbExAddressModel::ExpandByTableField()
{
    const CTableset* table = ShownTable();
    if (!table)
        return;
    for (const auto& column : table->Columns) {
        // Columns already listed keep their row, address and place; the missing ones are added at
        // the end in table order.
        const bool shown = std::any_of(m_fields.begin(), m_fields.end(), [&](const auto& r) { return r.item == column.Name; });
        if (shown)
            continue;
        DbExAddressRow row;
        row.item = column.Name;
        m_fields.push_back(row);
    }
}

void DbExAddressModel::AutoFillAddresses()
{
    // The first field is the starting point, so without its address there is nothing to step from.
    if (m_fields.empty() || IsNone(m_fields[0].address))
        return;
    std::string seed = m_fields[0].address;
    for (size_t i = 1; i < m_fields.size(); ++i) {
        std::string next;
        // Each address is stepped from the one before it, and addresses the later rows already had
        // are overwritten. They also take the first row's controller, since the stepped addresses
        // belong to the same PLC.
        StepHmiAddress(seed, 1, 1, 1, 1, next);
        // Past the memory's end (or an address that cannot step) the rest keep theirs.
        if (next.empty())
            break;
        m_fields[i].address = next;
        m_fields[i].controller = m_fields[0].controller;
        m_fields[i].link = m_fields[0].link;
        seed = next;
    }
}

std::string DbExAddressModel::ControllerText(int controller) const
{
    // Controller 0 stands for internal memory. The others count from 1 while GetControllerInfo
    // takes an index from 0, so controller 2 asks for index 1.
    if (controller <= 0 || !m_linkage || m_linkage->GetHmiCount() == 0)
        return kInternalMemory;
    std::string name;
    m_linkage->GetHmi(0)->GetControllerInfo(controller - 1, CHmi::kInfoControllerName, name);
    return name;
}

bool DbExAddressModel::SetAddress(Grid grid, int row, const std::string& address, int controller, bool word)
{
    std::vector<DbExAddressRow>& rows = Rows(grid);
    if (row < 0 || row >= static_cast<int>(rows.size()))
        return false;
    // Bit addresses are refused before anything in the row changes.
    if (!word) {
        platform::Ui().ShowMessage(Text(kBitSizeText), "Warning", platform::kMbIconError);
        return false;
    }
    DbExAddressRow& target = rows[static_cast<size_t>(row)];
    const bool common = grid == Grid::kCommon;
    // Common rows are filed under an empty table name, as in m_rows. Address and controller are
    // now set together, so the split mark no longer applies.
    if (common || (m_current >= 0 && m_current < static_cast<int>(m_tabs.size())))
        m_split.erase({common ? std::string() : m_tabs[static_cast<size_t>(m_current)], target.item});
    target.address = address;
    // Controller 2 is kept as 0x10002; ShownController gets the 2 back from the low byte.
    target.link = controller | 0x10000;
    target.controller = ControllerText(controller);
    if (m_linkage)
        m_linkage->SetModified(1);
    return true;
}

bool DbExAddressModel::Validate()
{
    if (!m_linkage || m_tabs.empty())
        return Refuse(kNoTableText);
    if (!StoreTable(true))
        return Refuse(kNoTableText);
    // Of the two common rows only the query target must have an address. The table name may stay
    // without one, and Store then clears the linkage's flag for it.
    if (IsNone(m_common[0].address))
        return Refuse(Text(kAddressEmptyText));
    // The common rows as they stand.
    std::erase_if(m_rows, [](const ADDRDATA& row) { return row.Type == kAddrKey; });
    std::vector<ADDRDATA> common;
    for (const DbExAddressRow& shown : m_common)
        common.push_back(RecordOf(shown, kAddrKey));
    // Placed in front of the table rows, so Store also writes them first.
    m_rows.insert(m_rows.begin(), common.begin(), common.end());

    for (const ADDRDATA& row : m_rows) {
        // Column rows need an address, whereas result rows may go without and are then skipped by
        // the checks below.
        if (row.Type == kAddrColumn && IsNone(row.Address))
            return Refuse(Text(kAddressEmptyText));
        if (IsNone(row.Address))
            continue;
        // Every addressed row must become an item: a count the descriptor holds, a column the
        // table has.
        if (!ReadCountOf(row.ReadCount))
            return Refuse(FormatText(kReadCountText, {row.ItemName}));
        if (m_split.count({row.TableName, row.ItemName}))
            return Refuse("Item " + row.ItemName +
                          ": its address and its controller were stored for different PLCs. Pick its address again.");
        // With no HMI there is nothing to test the address against, so only the count, split and
        // column checks apply.
        if (CHmi* hmi = m_linkage->GetHmiCount() > 0 ? m_linkage->GetHmi(0) : nullptr) {
            // A controller the HMI no longer has is not replaced by another: the row is picked again.
            const int own = CDBExRpc::RowController(row);
            // A number beyond the end of the HMI's list is reported as such; otherwise the address
            // itself is examined. An empty text means that nothing is missing.
            const std::string missing =
                own > hmi->GetControllerCount()
                    ? NoControllerText(*hmi, row.ItemName, std::to_string(own))
                    : MissingControllerText(*hmi, row.ItemName, row.Address, 1);
            if (!missing.empty())
                return Refuse(missing);
            // Without a controller of its own the run finds the one whose driver reads it.
            int controller = CDBExRpc::RowController(row) ? CDBExRpc::RowController(row) : ControllerOf(*hmi, row.Address);
            std::string text = row.Address;
            const std::string part = ItemAddressPart(*hmi, own, row.Address);
            if (!CheckRunAddress(*hmi, nullptr, text, controller, 1, ReadCountOf(row.ReadCount)) ||
                !RunConverts(*m_linkage, *hmi, row, part))
                return Refuse(FormatText(Text(kBadAddressText), {row.ItemName}));
            // The answer must land where the request is read: another controller's memory is
            // another PLC.
            if (controller > 0 && CDBExRpc::WriteController(*hmi, row) != controller)
                return Refuse(FormatText(Text(kBadAddressText), {row.ItemName}));
            // Every HMI of the exchange reads and answers the row through the controller on the
            // port the first names, wherever its list holds it, and that controller must read it.
            for (int h = 1; h < m_linkage->GetHmiCount(); ++h) {
                CHmi* other = m_linkage->GetHmi(h);
                if (!other)
                    continue;
                std::string otherText = row.Address;
                // The same port can be controller 1 on the first HMI and 3 on this one, so the
                // number is looked up again. A row without its own controller may get 0 here,
                // which is valid for tags and internal memory.
                int otherController = own ? other->FindAddressController(part, 1) : ControllerOf(*other, row.Address);
                if ((own && otherController == 0) ||
                    !CheckRunAddress(*other, nullptr, otherText, otherController, 1, ReadCountOf(row.ReadCount)) ||
                    !RunConverts(*m_linkage, *other, row, part))
                    return Refuse("Item " + row.ItemName + ": HMI " + other->GetName() + " cannot read " + part + ".");
            }
        }
        if (row.Type == kAddrColumn) {
            // A row whose table cannot be found passes this check; Store leaves such rows out.
            const CTableset* table = m_linkage->FindTableset(row.TableName);
            if (table && table->FindColumnIndex(row.ItemName) < 0)
                return Refuse(FormatText(kNoColumnText, {row.ItemName, row.TableName}));
        }
    }
    // Compares column rows of the same table only, so two tables may both use a column called ID.
    // Names must match exactly, case included.
    for (size_t i = 0; i < m_rows.size(); ++i)
        for (size_t j = i + 1; j < m_rows.size(); ++j)
            if (m_rows[i].Type == kAddrColumn && m_rows[j].Type == kAddrColumn &&
                m_rows[i].TableName == m_rows[j].TableName && m_rows[i].ItemName == m_rows[j].ItemName)
                return Refuse(Text(kFieldDuplicateText));
    return true;
}

int DbExAddressModel::ShownController(const DbExAddressRow& row)
{
    // The controller name outranks the number: a row named as internal memory gives 0 whatever its
    // link holds.
    return SameNoCase(row.controller, kInternalMemory) ? 0 : (row.link & 0xFF);
}

int DbExAddressModel::ControllerOf(const CHmi& hmi, const std::string& address)
{
    int kind = kHmiAddrPlc;
    ClassifyHmiAddress(address, kind);
    std::string tag;
    // Tags and addresses outside a PLC need no controller, so they give 0, the same value as when
    // no controller is found.
    if (kind != kHmiAddrPlc || hmi.LookupTag(address, tag))
        return 0;
    return hmi.FindAddressController(address, 1);
}

bool DbExAddressModel::TakesType(const CHmi& hmi, const std::string& address, int controller, int type)
{
    // The check works on a copy, so the caller's address stays as it was.
    std::string text = address;
    return hmi.CheckAddress(nullptr, text, controller, type, 2) == 1;
}

std::string DbExAddressModel::ItemDescriptor(const CHmi& hmi, const ADDRDATA& row)
{
    return ItemDescriptorAt(hmi, row, ItemAddressPart(hmi, CDBExRpc::RowController(row), row.Address));
}

std::string DbExAddressModel::ItemDescriptorAt(const CHmi& hmi, const ADDRDATA& row, const std::string& part)
{
    // For an HMI named H1 and the part D10 this gives "H1:", the size text, then "[CHAR|D10]".
    // Validate and Store test the read count first, since an invalid one would go in as 0.
    return hmi.GetName() + ":" + ItemSizeText(false, ReadCountOf(row.ReadCount)) + "[CHAR|" + part + "]";
}

void DbExAddressModel::Store()
{
    if (!m_linkage)
        return;
    // Created before the first change; Mark is reached only after everything has been written, not
    // on the early return below.
    StoreMark mark(*m_linkage);
    StoreTable(true);
    // Everything is built first, so a row that cannot be placed leaves the linkage as it was.
    std::vector<ADDRDATA> rows;
    // Common rows have no table name and are kept; rows of a table that is gone are left out.
    for (const ADDRDATA& row : m_rows)
        if (row.TableName.empty() || m_linkage->FindTableset(row.TableName))
            rows.push_back(row);
    std::vector<std::unique_ptr<MEMCELL>> items;
    const CHmi* first = m_linkage->GetHmiCount() > 0 ? m_linkage->GetHmi(0) : nullptr;
    // One item is made per HMI and addressed row, so two HMIs and five addressed rows give ten
    // items.
    for (int h = 0; h < m_linkage->GetHmiCount(); ++h) {
        const CHmi* hmi = m_linkage->GetHmi(h);
        if (!hmi)
            continue;
        for (const ADDRDATA& row : rows) {
            if (IsNone(row.Address))
                continue;
            // Fixed rows use slot 0 or 1, column rows their position in the table. The column
            // lookup comes last, so a column that happens to share a fixed row's name still gets
            // its own position.
            int index = -1;
            if (row.ItemName == kQueryTarget || row.ItemName == kQueryResult)
                index = 0;
            else if (row.ItemName == kTableName || row.ItemName == kUpdateResult)
                index = 1;
            if (row.Type == kAddrColumn)
                if (const CTableset* table = m_linkage->FindTableset(row.TableName))
                    index = table->FindColumnIndex(row.ItemName);
            if (index < 0 || !ReadCountOf(row.ReadCount)) {
                Refuse(FormatText(kNoColumnText, {row.ItemName, row.TableName}));
                return;
            }
            auto item = std::make_unique<MEMCELL>();
            item->HmiName = hmi->GetName();
            // The port the row was picked on, on the first HMI; each HMI reads it there.
            item->Descriptor =
                ItemDescriptorAt(*hmi, row, ItemAddressPart(first ? *first : *hmi, CDBExRpc::RowController(row), row.Address));
            item->Number1 = row.Type;
            item->TableName = row.TableName;
            item->TargetIndex = index;
            items.push_back(std::move(item));
        }
    }
    for (int i = 0; i < m_linkage->GetTablesetCount(); ++i) {
        // The table's flags follow the addresses: a result row without one switches its flag off.
        CTableset* table = m_linkage->GetTableset(i);
        for (const ADDRDATA& row : rows)
            if (row.TableName == table->GetTableName() && row.Type == kAddrResult) {
                if (row.ItemName == kQueryResult)
                    table->SetHasQueryResult(IsNone(row.Address) ? 0 : 1);
                else if (row.ItemName == kUpdateResult)
                    table->SetHasUpdateResult(IsNone(row.Address) ? 0 : 1);
            }
    }
    for (const ADDRDATA& row : rows)
        if (row.Type == kAddrKey && row.ItemName == kTableName)
            m_linkage->SetHasTableName(IsNone(row.Address) ? 0 : 1);
    m_rows = rows;
    // Both lists are emptied and refilled as a whole, so rows and items deleted on the page do not
    // linger in the linkage.
    m_linkage->RemoveAllAddrData();
    for (const ADDRDATA& row : rows)
        m_linkage->AddAddrData(row);
    m_linkage->RemoveAllLogMem();
    // Ownership passes to the linkage, which leaves the pointers in items empty.
    for (auto& item : items)
        m_linkage->AddLogMem(std::move(item));
    mark.Mark();
}

std::string DbExAddressModel::ControllerCell(const DbExAddressRow& row) const
{
    // The cell text depends on the first HMI's controllers; without an HMI the name stored in the
    // row is shown.
    const CHmi* hmi = m_linkage && m_linkage->GetHmiCount() > 0 ? m_linkage->GetHmi(0) : nullptr;
    return hmi ? ControllerCellText(*hmi, ShownController(row), row.address, 1, row.controller) : row.controller;
}
