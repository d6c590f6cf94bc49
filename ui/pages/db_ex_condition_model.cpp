/*
 * Holds the trigger and period rows of all HMIs in one flat list, each row tagged with its HMI's
 * name, and edits the part that belongs to the current tab. Load builds the list from the
 * linkage's condition items and periodic request records. The editing methods take a position on
 * the tab, which ShownRows translates into an index of the list, and mark the linkage as modified.
 * Validate judges the rows as the run would read them and should pass before StoreTriggers and
 * StoreScanTimes, which replace the linkage's items and records from the same list.
 */
#include "ui/pages/db_ex_condition_model.h"

#include <algorithm>
#include <map>
#include <memory>

#include "core/duration_text.h"
#include "core/text_helpers.h"
#include "core/text_table.h"
#include "hmi/controller_entry.h"
#include "hmi/hmi.h"
#include "linkage/item_descriptor.h"
#include "linkages/database/db_ex_rpc.h"
#include "platform/ui_hooks.h"
#include "ui/pages/address_entry_model.h"
#include "ui/pages/condition_page_model.h"
#include "ui/pages/recipe_condition_model.h"

namespace {

bool SameNoCase(std::string_view a, std::string_view b)
{
    return EqualsAsciiNoCase(a, b);
}

// A stored edge kind in the page's spelling ("RISING EDGE" shows as "Rising edge").
std::string PageFormat(const std::string& format)
{
    // A format that matches none of these is returned unchanged, so storing the row writes it back
    // as it was read.
    for (const char* known : {"Rising edge", "Falling edge", "Level"})
        if (SameNoCase(format, known))
            return known;
    return format;
}

} // namespace

DbExConditionModel::DbExConditionModel(TextSource texts) : m_texts(std::move(texts)) {}

// Without a text source the built-in string table answers, so the model also works without a page.
std::string DbExConditionModel::Text(int id) const
{
    return m_texts ? m_texts(id) : std::string(BuiltInText(id));
}

// The result is false in every case, so a check can show its message and fail in one return
// statement.
bool DbExConditionModel::Refuse(const std::string& text, const char* caption) const
{
    platform::Ui().ShowMessage(text, caption, platform::kMbIconError);
    return false;
}

void DbExConditionModel::Modified()
{
    if (m_linkage)
        m_linkage->SetModified(1);
}

// Validate and StoreScanTimes both read periods through here, so the period judged is the period
// stored.
int DbExConditionModel::PeriodOf(const std::string& detail)
{
    return ConditionPageModel::PositivePeriodMs(detail);
}

// The lists are cleared before the linkage is tested, so a model without a linkage shows an empty
// page and not the previous rows. Trigger rows come first in the list, Const rows after them.
void DbExConditionModel::Load()
{
    m_tabs.clear();
    m_rows.clear();
    m_current = 0;
    if (!m_linkage)
        return;
    // One tab per HMI; the request records follow at the store.
    for (int i = 0; i < m_linkage->GetHmiCount(); ++i)
        if (const CHmi* hmi = m_linkage->GetHmi(i))
            m_tabs.push_back(hmi->GetName());
    for (int i = 0; i < m_linkage->GetLogCondCount(); ++i) {
        const MEMCELL* item = m_linkage->GetLogCond(i);
        const CHmi* hmi = m_linkage->FindHmi(item->HmiName);
        // An item whose HMI is not in the linkage gets no row. StoreTriggers rebuilds the whole
        // list from the rows, so such an item is gone after the next store.
        if (!hmi)
            continue;
        CHmi::ItemParts parts;
        const int controller = hmi->ParseDataType(item->Descriptor, parts, true);
        DbExConditionRow row;
        // For these items TableName holds the name of the HMI, as StoreTriggers writes it, and
        // that name decides the tab.
        row.station = item->TableName;
        row.action = item->Number1 == kDirectionQuery ? kQuery : kUpdate;
        row.detail = parts.address.empty() ? kNone : parts.address;
        row.dataType = parts.unit == "Bit" ? "Bit" : "Word";
        row.format = PageFormat(parts.format);
        row.value1 = parts.op;
        // The parsed value has lost its suffix, which is put back so the comparison is stored as
        // it was: "10" with decimalFlag 0 becomes "10X". An empty value stays empty, so a trigger
        // without a comparison gains no stray "X".
        row.value2 = parts.value + (parts.decimalFlag == 0 && !parts.value.empty() ? "X" : "");
        row.controller = parts.controllerName;
        // The HMI's own memory is number 0 here, whatever number the parser returned.
        row.controllerNumber = parts.controllerName == kInternalMemory ? 0 : controller;
        m_rows.push_back(row);
    }
    // A periodic request record shows as the Const row it was stored from.
    for (int i = 0; i < m_linkage->GetStationSetCount(); ++i) {
        const CStationSet* record = m_linkage->GetStationSet(i);
        if (!record->GetHmi() || !(record->flags & kStationPeriodic))
            continue;
        DbExConditionRow row;
        row.station = record->GetHmiName();
        row.kind = kConst;
        // An interval below the minimum shows as the minimum: a stored 200 appears as the text for
        // 500 ms, which Validate accepts.
        row.detail = FormatDuration(std::max<uint32_t>(record->interval, kMinPeriodMs));
        row.action = row.format = row.controller = "n/a";
        m_rows.push_back(row);
    }
}

// A tab out of range is ignored, which keeps m_current usable as an index whenever there are tabs.
void DbExConditionModel::SelectTab(int tab)
{
    if (tab >= 0 && tab < static_cast<int>(m_tabs.size()))
        m_current = tab;
}

// Worked out afresh on each call, so the indexes hold only until a row is added or removed. With
// rows of HMIs A, B, A and tab A shown, the result is 0 and 2.
std::vector<int> DbExConditionModel::ShownRows() const
{
    std::vector<int> shown;
    if (m_current < 0 || m_current >= static_cast<int>(m_tabs.size()))
        return shown;
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].station == m_tabs[static_cast<size_t>(m_current)])
            shown.push_back(static_cast<int>(i));
    return shown;
}

// A position that is not on the tab throws std::out_of_range. The reference is valid until the row
// list grows or shrinks.
DbExConditionRow& DbExConditionModel::Row(int shown)
{
    return m_rows.at(static_cast<size_t>(ShownRows().at(static_cast<size_t>(shown))));
}

// The new row is a Query trigger with the address "None". Validate skips its address check and
// StoreTriggers writes no item for it, but it counts towards the limit of one query trigger per
// HMI.
void DbExConditionModel::AddCondition()
{
    if (m_tabs.empty())
        return;
    DbExConditionRow row;
    row.station = m_tabs[static_cast<size_t>(m_current)];
    m_rows.push_back(row);
    Modified();
}

bool DbExConditionModel::DeleteCondition(int shown)
{
    const std::vector<int> rows = ShownRows();
    if (shown < 0 || shown >= static_cast<int>(rows.size()))
        return false;
    if (platform::Ui().ShowMessage(Text(kDeleteText), "Delete", platform::kMbYesNo | platform::kMbIconQuestion) !=
        platform::kIdYes)
        return false;
    // The tab position is translated before erasing: with shown rows 0 and 2, position 1 erases
    // row 2 of the list.
    m_rows.erase(m_rows.begin() + rows[static_cast<size_t>(shown)]);
    Modified();
    return true;
}

// Choosing the kind the row already has changes nothing, so its address or period survives. A real
// change resets the row to its defaults apart from the HMI, since an address means nothing to a
// Const row, nor a period to a trigger.
void DbExConditionModel::SetKind(int shown, const std::string& kind)
{
    DbExConditionRow& row = Row(shown);
    if (kind == row.kind)
        return;
    // Copied first because the next assignment overwrites the whole row through the reference.
    const std::string station = row.station;
    row = DbExConditionRow{};
    row.station = station;
    if (kind == kConst) {
        row.kind = kConst;
        row.detail = kDefaultPeriod;
        row.action = row.format = row.controller = "n/a";
    }
    Modified();
}

void DbExConditionModel::SetAction(int shown, const std::string& action)
{
    Row(shown).action = action == kUpdate ? kUpdate : kQuery;
    Modified();
}

void DbExConditionModel::SetFormat(int shown, const std::string& format)
{
    Row(shown).format = format;
    Modified();
}

// Returns false and leaves the row unchanged for a Const row or a word address; only the word
// address brings a message.
bool DbExConditionModel::SetTriggerAddress(int shown, const std::string& address, int controller, bool word)
{
    DbExConditionRow& row = Row(shown);
    if (row.kind != kTrigger)
        return false;
    if (word) {
        platform::Ui().ShowMessage(FormatText(Text(kWordTriggerText), {address}), "Telvium", platform::kMbIconError);
        return false;
    }
    // The edge and comparison of a former word row do not fit a bit, so they start over. A row
    // that already was a bit keeps both.
    if (row.dataType != "Bit") {
        row.format = "Rising edge";
        row.value1.clear();
        row.value2.clear();
    }
    row.detail = address;
    row.dataType = "Bit";
    row.controllerNumber = controller;
    // Controller numbers start at 1 and the HMI's list at 0, so controller 2 is looked up at index
    // 1. Number 0 keeps the internal memory name.
    row.controller = kInternalMemory;
    if (controller > 0 && m_linkage)
        if (const CHmi* hmi = m_linkage->FindHmi(row.station))
            hmi->GetControllerInfo(controller - 1, CHmi::kInfoControllerName, row.controller);
    Modified();
    return true;
}

bool DbExConditionModel::TakeDialogAddress(int shown, const std::string& address, int controller)
{
    const CHmi* hmi = m_linkage ? m_linkage->FindHmi(Row(shown).station) : nullptr;
    if (!hmi)
        return false;
    // Bit or word as the run reads it, which Next judges by: a register the node's check would
    // also pass as a bit is a word here, refused at once rather than one step later.
    std::string bit = address, word = address;
    // Each trial gets its own copies, so the address handed on is the one entered, whatever a
    // check does to its arguments. The bit trial comes first and settles the matter when it
    // passes. An address that fails both trials is kept as a bit and left for Validate to refuse.
    int bitController = controller, wordController = controller;
    if (CheckRunAddress(*hmi, nullptr, bit, bitController, 0))
        return SetTriggerAddress(shown, address, controller, false);
    const bool isWord = CheckRunAddress(*hmi, nullptr, word, wordController, 1);
    return SetTriggerAddress(shown, address, controller, isWord);
}

bool DbExConditionModel::SetPeriod(int shown, int milliseconds)
{
    DbExConditionRow& row = Row(shown);
    if (row.kind != kConst)
        return false;
    // Tested while still signed, so a negative period is refused before the cast could turn it
    // into a huge one. 499 is refused, 500 accepted.
    if (milliseconds < kMinPeriodMs)
        return Refuse(Text(kScanRangeText), "Error");
    row.detail = FormatDuration(static_cast<uint32_t>(milliseconds));
    Modified();
    return true;
}

// Stops at the first problem, after one message. Rows are checked in list order, then the number
// of triggers per HMI. Without a linkage there is nothing to judge and the result is true.
bool DbExConditionModel::Validate()
{
    if (!m_linkage)
        return true;
    std::map<std::string, int> numbers; // a row's number on its HMI's tab
    for (const DbExConditionRow& row : m_rows) {
        // Counted before any row is skipped, so Const rows and rows without an address take a
        // number too and it matches the position on the tab. Rows of A, B, A get 1, 1, 2.
        const int number = ++numbers[row.station];
        const CHmi* hmi = m_linkage->FindHmi(row.station);
        if (!hmi)
            continue;
        if (row.kind == kConst) {
            if (PeriodOf(row.detail) < kMinPeriodMs)
                return Refuse(Text(kScanRangeText), "Error");
            continue;
        }
        if (SameNoCase(row.detail, kNone))
            continue;
        std::string text = row.detail;
        // The type codes are 0 for a bit, 1 for a word and 2 for a double word; an unknown type is
        // judged as a word.
        const int type = row.dataType == "Bit" ? 0 : row.dataType == "DWord" ? 2 : 1;
        // A text whose PLC is gone from the HMI is picked again, not judged as an address.
        if (const std::string missing = MissingControllerText(*hmi, std::to_string(number), row.detail, type);
            !missing.empty())
            return Refuse(missing, "Error");
        // Judged as the store writes it and the run reads it.
        int controller = RowController(row);
        // The check works on copies, so validating does not alter the row.
        if (text.empty() || !CheckRunAddress(*hmi, nullptr, text, controller, type))
            return Refuse(FormatText(kBadAddressText, {row.station, row.detail}), "Error");
    }
    for (const std::string& name : m_tabs) {
        int queries = 0, updates = 0;
        // At most one query and one update trigger may stand on a tab. Rows whose address is still
        // "None" are counted as well.
        for (const DbExConditionRow& row : m_rows)
            if (row.station == name && row.kind == kTrigger)
                ++(row.action == kQuery ? queries : updates);
        if (queries > 1 || updates > 1)
            return Refuse(FormatText(Text(kTooManyText), {name}), "Telvium");
    }
    return true;
}

// The name decides before the number: a row named internal memory gives 0 even if a number is left
// in it. Otherwise the low byte is the controller, so 258 gives 2.
int DbExConditionModel::RowController(const DbExConditionRow& row)
{
    return SameNoCase(row.controller, kInternalMemory) ? 0 : (row.controllerNumber & 0xFF);
}

// Operator and value are joined without a separator, the reverse of the split in Load. A data type
// other than "Bit" is written as 'W'.
std::string DbExConditionModel::TriggerDescriptor(const CHmi& hmi, const DbExConditionRow& row)
{
    const std::string part = ItemAddressPart(hmi, RowController(row), row.detail);
    return ConditionItemDescriptor(hmi.GetName(), row.dataType == "Bit" ? 'B' : 'W', row.format, part,
                                   row.value1 + row.value2);
}

void DbExConditionModel::StoreTriggers()
{
    if (!m_linkage)
        return;
    // The old items can go first because the rows hold their own copies of what is written below.
    // Const rows and triggers without an address get no item.
    m_linkage->RemoveAllLogCond();
    for (const DbExConditionRow& row : m_rows) {
        const CHmi* hmi = m_linkage->FindHmi(row.station);
        if (!hmi || row.kind != kTrigger || SameNoCase(row.detail, kNone))
            continue;
        auto item = std::make_unique<MEMCELL>();
        item->HmiName = hmi->GetName();
        item->TableName = row.station;
        item->Number1 = row.action == kQuery ? kDirectionQuery : kDirectionUpdate;
        item->Descriptor = TriggerDescriptor(*hmi, row);
        m_linkage->AddLogCond(std::move(item));
    }
}

void DbExConditionModel::StoreScanTimes()
{
    if (!m_linkage)
        return;
    // One record per HMI in the HMIs' order; a record keeps its interval when nothing sets it.
    std::vector<std::unique_ptr<CStationSet>> records;
    for (int i = 0; i < m_linkage->GetHmiCount(); ++i) {
        CHmi* hmi = m_linkage->GetHmi(i);
        if (!hmi)
            continue;
        auto record = std::make_unique<CStationSet>(hmi);
        // The old records are still in the linkage here and supply the interval. If an HMI has
        // several, the last one counts.
        for (int k = 0; k < m_linkage->GetStationSetCount(); ++k)
            if (m_linkage->GetStationSet(k)->GetHmi() == hmi)
                record->interval = m_linkage->GetStationSet(k)->interval;
        // The modes are built from the rows alone, so deleting the Const row ends the periodic
        // mode while the interval stays.
        record->flags = 0;
        for (const DbExConditionRow& row : m_rows) {
            if (row.station != hmi->GetName())
                continue;
            // A Const row sets the trigger mode too, as does a trigger still without an address.
            record->flags |= kStationTrigger;
            // The first Const row of an HMI sets the period and later ones are passed over. A row
            // of "5s" gives 5000, and a shorter period than the minimum is raised to 500.
            if (row.kind == kConst && !(record->flags & kStationPeriodic)) {
                record->interval = static_cast<uint32_t>(std::max(PeriodOf(row.detail), kMinPeriodMs));
                record->flags |= kStationPeriodic;
            }
        }
        records.push_back(std::move(record));
    }
    // The old records are removed only now that the new list is complete, because the loop above
    // reads their intervals. Ownership of the new ones passes to the linkage.
    m_linkage->RemoveAllStationSets();
    for (auto& record : records)
        m_linkage->AddStationSet(std::move(record));
}

std::string DbExConditionModel::ControllerCell(const DbExConditionRow& row) const
{
    return ControllerCellText(m_linkage, row.station, row.controllerNumber, row.detail, row.dataType == "Bit" ? 0 : 1,
                              row.controller);
}
