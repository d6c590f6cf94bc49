/*
 * Holds the trigger and period conditions of a database, image transfer or workbook linkage as
 * editable rows, apart from any window. Load turns the linkage's groups into tabs and its
 * schedules and stored conditions into one flat row list; a row belongs to a tab by name alone.
 * Edits change the rows and mark the linkage modified, but the conditions and schedules themselves
 * are written only by SaveTriggers and SaveScanTimes. Validate makes the checks that should pass
 * before those two run, because they skip or adjust unusable rows without a message.
 */
#include "ui/pages/condition_page_model.h"

#include <algorithm>
#include <map>

#include "core/duration_text.h"
#include "core/hmi_address.h"
#include "hmi/node_text.h"
#include "hmi/hmi.h"
#include "linkage/ccrpc.h"
#include "linkages/database/db_rpc.h"
#include "linkages/database/tableset.h"
#include "linkages/excel/sheet_range.h"
#include "linkages/excel/xl_rpc.h"
#include "linkages/transfer/image_transfer_records.h"
#include "linkages/transfer/image_transfer_rpc.h"
#include "platform/ui_hooks.h"
#include "ui/pages/address_page_model.h"

namespace {

// Bits of a group's trigger method. Both may be set at once (0x30), and SaveScanTimes leaves the
// other bits as they were.
constexpr int kPeriodicFlag = 0x10;
constexpr int kTriggerFlag = 0x20;

const std::map<int, const char*> kTexts = {
    {ConditionPageModel::kDeleteQuestionText, "Are you sure you want to delete this item (y/n) ?"},
    {ConditionPageModel::kOneConstText, "The %s only support one const condition type !"},
    {ConditionPageModel::kWordTriggerText, "The %s is word trigger address, the Telvium now is unsupport !"},
    {ConditionPageModel::kTooManyText,
     "There are  exceed 18 trigger conditions in HMI:[%s], the one HMI only support 18 triggers different conditions  !"},
};
constexpr const char* kBadAddressText = "[%s] The address of \"%s\" is incorrect";
constexpr const char* kShortPeriodText = "[%s] The scan time must be at least 500ms.";
constexpr const char* kOrphanText = "These conditions name an HMI the linkage no longer has and are not kept: %s";

// The second search starts behind the inserted text, so a "%s" inside the first value is not taken
// for the second placeholder. Text without a placeholder comes back unchanged.
std::string Fill(std::string text, const std::string& first, const std::string& second = {})
{
    size_t at = text.find("%s");
    if (at != std::string::npos) {
        text.replace(at, 2, first);
        at = text.find("%s", at + first.size());
        if (at != std::string::npos)
            text.replace(at, 2, second);
    }
    return text;
}

// Bit gives 0 and DWord 2; everything else, an empty type included, counts as a word and gives 1.
int TypeCode(std::string_view dataType)
{
    if (dataType == "Bit")
        return 0;
    return dataType == "DWord" ? 2 : 1;
}

bool IsNone(std::string_view text)
{
    return EqualsNoCase(text, "None");
}

} // namespace

// Gives one uniform view of the three linkage kinds. Name, flags and scan time are copies, while
// record points at the linkage's own object, so a Group must not outlive that object. A null
// linkage or another kind gives an empty list.
std::vector<ConditionPageModel::Group> ConditionPageModel::Groups() const
{
    std::vector<Group> groups;
    if (auto* db = dynamic_cast<CDBRpc*>(m_linkage)) {
        for (int i = 0; i < db->GetTablesetCount(); ++i)
            if (CTableset* set = db->GetTableset(i))
                groups.push_back({set->GetTableName(), set->GetTrgMethod(), set->GetScanTime(), set});
    } else if (auto* image = dynamic_cast<CITRpc*>(m_linkage)) {
        for (int i = 0; i < image->GetGroupCount(); ++i)
            if (CGroupset* group = image->GetGroupAt(i))
                groups.push_back({group->Name, group->TrgMethod, group->ScanTime, group});
    } else if (auto* book = dynamic_cast<CXLRpc*>(m_linkage)) {
        // A disabled sheet has no tab and keeps its schedule as it is.
        for (int i = 0; i < book->GetSheetRangeCount(); ++i)
            if (CSheetRange* sheet = book->GetSheet(i); sheet && sheet->LogEnable == 1)
                groups.push_back({"Sheet" + std::to_string(i + 1), sheet->GetTrgMethod(), sheet->GetScanTime(), sheet});
    }
    return groups;
}

// The record carries no type of its own: the linkage kind decides the cast, tested in the same
// order as in Groups. Pass only groups that Groups gave for the current linkage.
void ConditionPageModel::SetGroup(const Group& group, int flags, int scan) const
{
    if (dynamic_cast<CDBRpc*>(m_linkage)) {
        auto* set = static_cast<CTableset*>(group.record);
        set->SetTrgMethod(flags);
        set->SetScanTime(scan);
    } else if (dynamic_cast<CITRpc*>(m_linkage)) {
        auto* set = static_cast<CGroupset*>(group.record);
        set->TrgMethod = flags;
        set->ScanTime = scan;
    } else {
        auto* sheet = static_cast<CSheetRange*>(group.record);
        sheet->SetTrgMethod(flags);
        sheet->SetScanTime(scan);
    }
}

bool ConditionPageModel::Known(const ConditionRow& row) const
{
    return m_linkage && m_linkage->FindHmi(row.hmi) != nullptr;
}

// Rebuilds tabs and rows from the linkage, dropping edits not yet saved. Const rows come first,
// one for each group with the periodic flag, then the stored conditions in their order.
void ConditionPageModel::Load()
{
    m_tabs.clear();
    m_rows.clear();
    m_current = -1;
    if (!m_linkage)
        return;
    for (const Group& group : Groups()) {
        m_tabs.push_back(group.name);
        if (group.flags & kPeriodicFlag) {
            ConditionRow row;
            row.name = group.name;
            row.mode = kConst;
            row.hmi = row.dataType = row.format = row.compareOp = row.value = row.controller = kNotApplicable;
            // A negative scan time is raised to 0 first; cast directly to unsigned, -1 would show
            // as 4294967295 ms.
            row.detail = FormatDuration(static_cast<uint32_t>(std::max(0, group.scan)));
            row.itemData = 0;
            m_rows.push_back(std::move(row));
        }
    }
    if (!m_tabs.empty())
        m_current = 0;
    // Conditions are loaded even when their table name matches no tab, as with a disabled sheet.
    // No tab shows them, but they stay in the row list and SaveTriggers can write them back.
    for (int i = 0; i < m_linkage->GetLogCondCount(); ++i) {
        const MEMCELL* item = m_linkage->GetLogCond(i);
        if (!item)
            continue;
        ConditionRow row;
        row.name = item->TableName;
        row.mode = kTrigger;
        row.hmi = item->HmiName;
        const CHmi* hmi = m_linkage->FindHmi(item->HmiName);
        if (!hmi) {
            // Shown as stored so the check can name it; never written back.
            row.complete = false;
            row.detail = item->Descriptor;
            row.format = "Unsigned";
            m_rows.push_back(std::move(row));
            continue;
        }
        CHmi::ItemParts parts;
        const int controller = hmi->ParseDataType(item->Descriptor, parts, true);
        row.detail = parts.address;
        row.dataType = parts.unit;
        row.format = parts.format;
        row.compareOp = parts.op;
        row.value = parts.value;
        // A non-empty value without the decimal flag is marked by a trailing X: 1F becomes 1FX.
        // Descriptor later joins the value to the operator with that mark still on it.
        if (!parts.decimalFlag && !row.value.empty())
            row.value += 'X';
        row.controller = parts.controllerName;
        row.controllerNo = parts.controllerName == CHmi::kInternalMemory ? 0 : controller;
        // The type code sits above bit 16 and the controller number below it: a DWord on
        // controller 3 gives 0x20003. PrepareEdit, Validate and Descriptor unpack it again, so it
        // must stay in step with dataType and controllerNo.
        row.itemData = (static_cast<uint32_t>(TypeCode(row.dataType)) << 16) | static_cast<uint32_t>(row.controllerNo);
        m_rows.push_back(std::move(row));
    }
}

// A negative tab means the current one, or the first when none is current. An index past the end
// gives an empty name.
std::string ConditionPageModel::TabName(int tab) const
{
    if (tab < 0)
        tab = m_current < 0 ? 0 : m_current;
    return tab < static_cast<int>(m_tabs.size()) ? m_tabs[static_cast<size_t>(tab)] : std::string();
}

void ConditionPageModel::SelectTab(int tab)
{
    if (tab >= 0 && tab < static_cast<int>(m_tabs.size()))
        m_current = tab;
}

// Translates a grid row of the current tab into a row of the flat list. The pointer goes stale as
// soon as m_rows grows, shrinks or is reloaded.
ConditionRow* ConditionPageModel::RowOfTab(int index)
{
    if (m_current < 0 || index < 0)
        return nullptr;
    const std::string name = TabName();
    // The index is counted down only on rows whose name matches. With rows A, B, A and tab A,
    // index 1 skips B and finds the third row.
    for (ConditionRow& row : m_rows)
        if (row.name == name && index-- == 0)
            return &row;
    return nullptr;
}

int ConditionPageModel::RowCountOfTab() const
{
    if (m_current < 0)
        return 0;
    const std::string name = TabName();
    return static_cast<int>(std::count_if(m_rows.begin(), m_rows.end(), [&](const ConditionRow& r) { return r.name == name; }));
}

// Level is only a display name for an unsigned bit; the row keeps "Unsigned", and SetFormat
// translates the choice back.
std::string ConditionPageModel::FormatCell(const ConditionRow& row)
{
    if (row.mode == kConst)
        return kNotApplicable;
    if (!row.complete)
        return "Unsigned";
    if (row.dataType == "Bit" && row.format == "Unsigned")
        return "Level";
    return row.format;
}

void ConditionPageModel::AddRow()
{
    if (m_current < 0 || !m_linkage)
        return;
    ConditionRow row;
    row.name = TabName();
    const CHmi* first = m_linkage->GetHmi(0);
    row.hmi = first ? first->GetName() : std::string();
    m_rows.push_back(std::move(row));
    m_linkage->SetModified(1);
}

bool ConditionPageModel::DeleteRow(int index)
{
    ConditionRow* row = RowOfTab(index);
    if (!row)
        return false;
    if (platform::Ui().ShowMessage(kTexts.at(kDeleteQuestionText), "Delete",
                                   platform::kMbYesNo | platform::kMbIconQuestion) != platform::kIdYes)
        return false;
    // The pointer difference gives the position in the flat list, which differs from index as soon
    // as other tabs have rows before this one.
    m_rows.erase(m_rows.begin() + (row - m_rows.data()));
    if (m_linkage)
        m_linkage->SetModified(1);
    return true;
}

// Changing the type starts from a fresh row, so the old address, operator and value are lost.
// Choosing the type the row already has changes nothing and does not mark the linkage modified.
void ConditionPageModel::SetType(int index, std::string_view type)
{
    ConditionRow* row = RowOfTab(index);
    if (!row || !m_linkage)
        return;
    if (type == kTrigger && row->mode == kConst) {
        const CHmi* first = m_linkage->GetHmi(0);
        *row = ConditionRow{};
        // The reset also cleared the name, and without it the row would belong to no tab.
        row->name = TabName();
        row->hmi = first ? first->GetName() : std::string();
        row->itemData = 0;
    } else if (type == kConst && row->mode == kTrigger) {
        // Copied before the reset below clears it.
        const std::string name = row->name;
        *row = ConditionRow{};
        row->name = name;
        row->mode = kConst;
        row->hmi = row->format = row->controller = kNotApplicable;
        row->dataType.clear();
        row->detail = kDefaultPeriod;
        row->itemData = 0;
    } else {
        return;
    }
    m_linkage->SetModified(1);
}

// Only the HMI name and the complete flag change; address and controller stay as entered and are
// checked against the new HMI in Validate.
void ConditionPageModel::SetHmi(int index, std::string_view hmi)
{
    ConditionRow* row = RowOfTab(index);
    if (!row || row->mode != kTrigger || row->hmi == hmi)
        return;
    row->hmi.assign(hmi);
    row->complete = Known(*row);
    if (m_linkage)
        m_linkage->SetModified(1);
}

void ConditionPageModel::SetFormat(int index, std::string_view format)
{
    ConditionRow* row = RowOfTab(index);
    if (!row || row->mode != kTrigger)
        return;
    row->format = format == "Level" ? std::string("Unsigned") : std::string(format);
    if (m_linkage)
        m_linkage->SetModified(1);
}

// The long long factors keep the sum from overflowing int: 600 hours are 2,160,000,000 ms, more
// than an int holds. 1 h 2 min 3 s 4 ms gives 3,723,004.
long long ConditionPageModel::PeriodMs(std::string_view detail)
{
    int h = 0, m = 0, s = 0, ms = 0;
    ParseDuration(detail, h, m, s, ms);
    return h * 3600000LL + m * 60000LL + s * 1000LL + ms;
}

// 0 means there is no usable period: the text gives nothing positive or more than an int holds.
// 597 hours, 2,149,200,000 ms, already give 0.
int ConditionPageModel::PositivePeriodMs(std::string_view detail)
{
    const long long total = PeriodMs(detail);
    return total > 0 && total <= 0x7FFFFFFF ? static_cast<int>(total) : 0;
}

void ConditionPageModel::SetPeriod(int index, long long ms)
{
    ConditionRow* row = RowOfTab(index);
    if (!row || row->mode != kConst)
        return;
    // Limits the value to what the unsigned 32-bit argument can hold, so a negative or huge period
    // does not wrap.
    row->detail = FormatDuration(static_cast<uint32_t>(std::clamp<long long>(ms, 0, 0xFFFFFFFFLL)));
    if (m_linkage)
        m_linkage->SetModified(1);
}

// Fills the request for the address dialog from a trigger row. It gives false for a const row and
// for a row whose HMI the linkage does not have, as there is nothing to resolve the address
// against.
bool ConditionPageModel::PrepareEdit(int index, AddressEntryRequest& request) const
{
    const auto* row = const_cast<ConditionPageModel*>(this)->RowOfTab(index);
    if (!row || row->mode != kTrigger || !m_linkage)
        return false;
    const CHmi* hmi = m_linkage->FindHmi(row->hmi);
    if (!hmi)
        return false;
    // A tag name is resolved only to classify the address; the request below still gets the detail
    // as the row shows it.
    std::string address = row->detail, tagAddress;
    if (hmi->LookupTag(address, tagAddress))
        address = tagAddress;
    int kind = kHmiAddrPlc;
    ClassifyHmiAddress(address, kind);
    const bool none = IsNone(row->detail);
    const int code = static_cast<int>((row->itemData >> 16) & 0xFFFF);
    // An address of None says nothing about a type, so in that case the mode follows the kind of
    // address instead.
    if (!none)
        request.mode = code == 1 ? AddressEntryModel::kWordReadMode : AddressEntryModel::kBitReadMode;
    else
        request.mode = kind == kHmiAddrPlc ? 0xFB000023 : 0xFC00002C;
    request.hmi = hmi;
    request.address = row->detail;
    request.wordFirst = 0;
    request.controller = static_cast<int>(row->itemData & 0xFF);
    return true;
}

// Takes over the dialog's answer. A word address is refused with a message and leaves the row
// untouched, unless the result is None; whatever is accepted turns the row into a bit row.
bool ConditionPageModel::ApplyEdit(int index, const AddressEntryRequest& request)
{
    ConditionRow* row = RowOfTab(index);
    if (!row || !m_linkage)
        return false;
    if (request.word && !IsNone(request.result)) {
        platform::Ui().ShowMessage(Fill(kTexts.at(kWordTriggerText), request.result), "Telvium",
                                   platform::kMbOk | platform::kMbIconError);
        return false;
    }
    const int controller = request.resultController & 0xFF;
    // The old type code has to be read before itemData is overwritten. The new value holds the
    // controller alone, which leaves type code 0, a bit: 0x10002 with resulting controller 2
    // becomes 2.
    const int oldCode = static_cast<int>((row->itemData >> 16) & 0xFFFF);
    row->itemData = static_cast<uint32_t>(controller);
    // A row that was a word or double word may hold a format meant for numbers, so it gets an edge
    // format; a row that was a bit keeps its own.
    if (oldCode != 0) {
        row->format = "Rising edge";
    }
    row->dataType = "Bit";
    row->detail = request.result;
    row->controllerNo = controller;
    row->controller = CHmi::kInternalMemory;
    // Controller numbers in a row start at 1, with 0 for internal memory, while the lookup counts
    // from 0: controller 2 asks for entry 1.
    if (controller > 0 && request.hmi)
        request.hmi->GetControllerInfo(controller - 1, CHmi::kInfoControllerName, row->controller);
    m_linkage->SetModified(1);
    return true;
}

// Handles text typed straight into the cell. False means the row is unchanged, either because the
// text was refused or because it is the same as before.
bool ConditionPageModel::ApplyTypedDetail(int index, const std::string& text)
{
    ConditionRow* row = RowOfTab(index);
    if (!row || !m_linkage || text == row->detail)
        return false;
    if (row->mode == kConst) {
        const long long ms = PeriodMs(text);
        // Only a period of 0 or less is turned away here; one that is positive but too short is
        // accepted and reported by Validate.
        if (ms <= 0)
            return false;
        SetPeriod(index, ms);
        return true;
    }
    AddressEntryRequest request;
    if (!PrepareEdit(index, request))
        return false;
    // A trigger is a bit a run reads: the text is read as the dialog of a bit row reads it and
    // checked as that dialog checks, and a refusal says why.
    request.mode = AddressEntryModel::kBitReadMode;
    request.wordFirst = 0;
    if (!request.TakeTypedReadable(text))
        return false;
    return ApplyEdit(index, request);
}

// Stops at the first error, shows it and returns false; with no linkage it returns false without a
// message. Rows whose detail is None are left out of the period, address and const checks.
bool ConditionPageModel::Validate() const
{
    if (!m_linkage)
        return false;
    auto error = [](const std::string& text, const char* caption) {
        platform::Ui().ShowMessage(text, caption, platform::kMbOk | platform::kMbIconError);
        return false;
    };
    std::string orphans;
    for (const ConditionRow& row : m_rows) {
        if (row.mode == kConst && !IsNone(row.detail) && PeriodMs(row.detail) < kMinimumScanMs)
            return error(Fill(kShortPeriodText, row.name), "Error");
        if (row.mode != kTrigger || IsNone(row.detail))
            continue;
        const CHmi* hmi = m_linkage->FindHmi(row.hmi);
        if (!hmi) {
            // A missing HMI does not fail the check. The names are collected for one warning at
            // the end, which appears only if nothing else was refused.
            orphans += (orphans.empty() ? "" : ", ") + row.name + " (" + row.hmi + ")";
            continue;
        }
        int controller = row.controller == CHmi::kInternalMemory ? 0 : static_cast<int>(row.itemData & 0xFF);
        const int type = static_cast<int>((row.itemData >> 16) & 0xFF);
        const std::string missing = MissingControllerText(*hmi, row.name, row.detail, type);
        if (!missing.empty())
            return error(missing, "Error");
        // The check works on local copies of address and controller, so validating leaves the row
        // as it is.
        std::string address = row.detail;
        if (address.empty() || HoldsControllerPart(*hmi, address) ||
            !CheckRunAddress(*hmi, nullptr, address, controller, type))
            return error(Fill(kBadAddressText, row.name, row.detail), "Error");
    }
    // A group has a single scan time, so only one const row per tab can be stored.
    for (const std::string& tab : m_tabs) {
        const auto consts = std::count_if(m_rows.begin(), m_rows.end(), [&](const ConditionRow& r) {
            return r.name == tab && r.mode == kConst && !IsNone(r.detail);
        });
        if (consts > 1)
            return error(Fill(kTexts.at(kOneConstText), tab), "Telvium");
    }
    for (int i = 0; i < m_linkage->GetHmiCount(); ++i) {
        const CHmi* hmi = m_linkage->GetHmi(i);
        if (!hmi)
            continue;
        // Counts the rows of all tabs together, including those whose address is None. Const rows
        // carry the not-applicable text as their HMI and so do not match an ordinary HMI name.
        const auto count = std::count_if(m_rows.begin(), m_rows.end(),
                                         [&](const ConditionRow& r) { return r.hmi == hmi->GetName(); });
        // The callback's answer decides whether later HMIs, and later calls, warn again. It does
        // not stop the check; only a count above kMaxRowsPerHmi does, and a count equal to it
        // passes.
        if (count > kWarnRowsPerHmi && m_warnAgain && m_warn)
            m_warnAgain = m_warn(hmi->GetName());
        if (count > kMaxRowsPerHmi)
            return error(Fill(kTexts.at(kTooManyText), hmi->GetName()), "Telvium");
    }
    if (!orphans.empty())
        platform::Ui().ShowMessage(Fill(kOrphanText, orphans), "Warning", platform::kMbOk | platform::kMbIconWarning);
    return true;
}

// Builds the stored form of a condition that Load parses back. Words and double words both get the
// letter W, bits get B.
std::string ConditionPageModel::Descriptor(const ConditionRow& row, const CHmi& hmi)
{
    const int controller = row.controller == CHmi::kInternalMemory ? 0 : static_cast<int>(row.itemData & 0xFF);
    const int type = static_cast<int>((row.itemData >> 16) & 0xFF);
    return ConditionItemDescriptor(hmi.GetName(), type != 0 ? 'W' : 'B', row.format,
                                   ControllerAddress(hmi, controller, row.detail), row.compareOp + row.value);
}

void ConditionPageModel::SaveTriggers()
{
    if (!m_linkage)
        return;
    // The stored list is replaced as a whole, so any row skipped below is gone from the linkage:
    // const rows, rows set to None and rows naming an HMI the linkage lacks.
    m_linkage->RemoveAllLogCond();
    for (const ConditionRow& row : m_rows) {
        const CHmi* hmi = m_linkage->FindHmi(row.hmi);
        if (!hmi || row.mode != kTrigger || IsNone(row.detail))
            continue;
        auto item = std::make_unique<MEMCELL>();
        item->HmiName = hmi->GetName();
        item->Descriptor = Descriptor(row, *hmi);
        item->TableName = row.name;
        m_linkage->AddLogCond(std::move(item));
    }
}

// Writes each group's flags and scan time back from the rows carrying its name. Groups is read
// afresh, so a sheet that is disabled is not touched.
void ConditionPageModel::SaveScanTimes()
{
    for (const Group& group : Groups()) {
        int flags = group.flags;
        int scan = group.scan;
        const auto periodic = std::find_if(m_rows.begin(), m_rows.end(), [&](const ConditionRow& r) {
            return r.name == group.name && r.mode == kConst && !IsNone(r.detail);
        });
        // Without a const row only the periodic flag is cleared, and the group keeps its previous
        // scan time. A period below kMinimumScanMs is raised to it.
        if (periodic != m_rows.end()) {
            scan = static_cast<int>(std::clamp<long long>(PeriodMs(periodic->detail), kMinimumScanMs, 0x7FFFFFFF));
            flags |= kPeriodicFlag;
        } else {
            flags &= ~kPeriodicFlag;
        }
        const bool trigger = std::any_of(m_rows.begin(), m_rows.end(),
                                         [&](const ConditionRow& r) { return r.name == group.name && r.mode == kTrigger; });
        // Only the two known bits change: flags 0x31 with trigger rows but no const row become
        // 0x21.
        flags = trigger ? flags | kTriggerFlag : flags & ~kTriggerFlag;
        SetGroup(group, flags, scan);
    }
}

std::string ConditionPageModel::ControllerCell(const ConditionRow& row) const
{
    // The type is reduced to bit or not bit here, so a DWord passes 1 and not the 2 of TypeCode.
    return ControllerCellText(m_linkage, row.hmi, row.controllerNo, row.detail, row.dataType == "Bit" ? 0 : 1, row.controller);
}
