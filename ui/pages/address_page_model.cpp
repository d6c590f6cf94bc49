/*
 * Keeps an editable list of rows for a linkage's logged items and writes it back as items on
 * request. Loading builds one row per cell or area of each enabled sheet for a workbook, or one
 * per stored item for a database. Edits change the rows, not the item list, and the unit, read
 * count and format of a row decide what its digit fields may hold. Validation shows a message for
 * the first fault, while storing replaces the whole item list without reporting anything, so
 * validation has to come first. A second path exchanges rows as descriptor text, matched to rows
 * by position.
 */
#include "ui/pages/address_page_model.h"

#include <algorithm>
#include <cstdlib>
#include <map>

#include "core/hmi_address.h"
#include "core/text_helpers.h"
#include "hmi/node_text.h"
#include "hmi/controller_entry.h"
#include "hmi/hmi.h"
#include "linkage/ccrpc.h"
#include "linkages/database/db_rpc.h"
#include "linkages/database/tableset.h"
#include "linkages/excel/excel_version.h"
#include "linkages/excel/sheet_range.h"
#include "linkages/excel/xl_rpc.h"
#include "platform/ui_hooks.h"

namespace {

const std::map<int, const char*> kTexts = {
    {AddressPageModel::kNoAddressText, "The address is empty. At least, you must be registered one address."},
    {AddressPageModel::kEmptyFieldText, "Please check Field Name in time stamp !!"},
    {AddressPageModel::kDuplicateFieldText, "The Field name is duplicated !!"},
    {AddressPageModel::kWordCountText,
     "The format of item(%s) is invalidated  !!(all formats only support  2 words other than Char)."},
    {AddressPageModel::kBadAddressText, "The address of item(%s) is invalidated  !!"},
    {AddressPageModel::kFloatingText,
     "The floating format of item(%s) is invalidated, the floating format need to have 2 words."},
    {AddressPageModel::kDigitsText, "The Integer or fraction number of item(%s) is invalidated."},
    {AddressPageModel::kDeleteQuestionText, "Are you want to delete address(es) (y/n) ?"},
};
constexpr const char* kReadCountText = "The read count of item(%s) must be 1 to 255.";
constexpr const char* kOrphanText = "These items name an HMI the linkage no longer has and are not kept: %s";

// Plain text replacement rather than printf, so a percent sign inside the value is copied as it
// is. A pattern without the marker comes back unchanged.
std::string Fill(const char* pattern, const std::string& value)
{
    std::string text = pattern;
    const size_t at = text.find("%s");
    if (at != std::string::npos)
        text.replace(at, 2, value);
    return text;
}

// Returns false in every case, so a check can show its text and fail in one return statement. The
// at() call throws for an id without an entry in kTexts, so a new id needs its text there.
bool Refuse(int id, const std::string& key)
{
    platform::Ui().ShowMessage(Fill(kTexts.at(id), key), "Error", platform::kMbOk | platform::kMbIconError);
    return false;
}

// atoi gives 0 for empty or non-numeric text, and the checks build on that: cleared digit fields
// add up to 0, and an empty read count falls below 1 and is refused. The copy is needed because a
// string_view need not end in a null character.
int Number(std::string_view text)
{
    return std::atoi(std::string(text).c_str());
}

bool IsNone(std::string_view address)
{
    return EqualsNoCase(address, "None");
}

std::string Upper(std::string text)
{
    return AsciiUpper(text);
}

// AddRow, SetTable and Store split this bar-separated form again, and Store counts its parts to
// find a column's index, so the order of the items matters.
std::string Join(const std::vector<std::string>& items)
{
    std::string out;
    for (const std::string& item : items)
        out += (out.empty() ? "" : "|") + item;
    return out;
}

} // namespace

std::string ControllerAddress(const CHmi& hmi, int controller, const std::string& address)
{
    return ItemAddressPart(hmi, controller, address);
}

// Tests the stored kind and the real type together, because LoadWorkbook and Store cast to CXLRpc.
// A null linkage gives false before it is dereferenced.
bool AddressPageModel::IsWorkbook() const
{
    return m_linkage && m_linkage->GetKind() == kLinkageExcel && dynamic_cast<const CXLRpc*>(m_linkage);
}

bool AddressPageModel::IsDatabase() const
{
    return m_linkage && m_linkage->GetKind() == kLinkageDatabase && dynamic_cast<const CDBRpc*>(m_linkage);
}

std::string AddressPageModel::HmiChoices() const
{
    return m_linkage ? m_linkage->GetHmiNames() : std::string();
}

std::string AddressPageModel::TableChoices() const
{
    std::vector<std::string> names;
    if (const auto* db = dynamic_cast<const CDBRpc*>(m_linkage))
        for (int i = 0; i < db->GetTablesetCount(); ++i)
            if (const std::string* name = db->GetTableName(i))
                names.push_back(*name);
    return Join(names);
}

// An unknown table falls back to the first tableset, as LoadDatabase does. Empty text means that
// no columns can be listed; Validate then skips its field checks and Store keeps the row's stored
// index.
std::string AddressPageModel::FieldChoices(std::string_view table) const
{
    const auto* db = dynamic_cast<const CDBRpc*>(m_linkage);
    if (!db || db->GetTablesetCount() == 0)
        return {};
    int index = db->FindTableIndex(table);
    if (index < 0)
        index = 0;
    const CTableset* set = db->GetTableset(index);
    std::vector<std::string> names;
    for (int i = 0; set && i < set->GetColumnCount(); ++i)
        if (const std::string* name = set->GetColumnNameAt(i))
            names.push_back(*name);
    return Join(names);
}

// Derives the digit settings from unit, format and read count, so it has to run after one of these
// changes. Digits and decimals above the new maximum are cut to it, each on its own; their sum is
// tested in Validate.
void AddressPageModel::UpdateDigitLists(AddressRow& row)
{
    if (row.unit != "Word") {
        row.digitsEditable = false;
        row.digits.clear();
        row.decimals.clear();
        row.digitMax = 0;
        return;
    }
    const int n = Number(row.readCount);
    int max = 0;
    bool shown = true;
    // The limits follow a 16-bit word: FFFF has four digits and 65535 five. Two words reach
    // FFFFFFFF with eight digits and 4294967295 with ten.
    if (row.format == "BCD" || row.format == "Hex")
        max = n < 2 ? 4 : 8;
    else if (row.format == "Signed" || row.format == "Unsigned")
        max = n < 2 ? 5 : 10;
    else if (row.format == "Floating")
        shown = n != 1, max = 7;
    else if (row.format == "Char")
        shown = false;
    // Char and one-word Floating have no digit fields. Their text is emptied, not just locked, so
    // that an old value does not count against the limit in Validate.
    if (!shown) {
        row.digitsEditable = false;
        row.digits.clear();
        row.decimals.clear();
        row.digitMax = 0;
        return;
    }
    row.digitsEditable = true;
    row.digitMax = max;
    if (row.digits.empty())
        row.digits = "0";
    if (row.decimals.empty())
        row.decimals = "0";
    if (Number(row.digits) > max)
        row.digits = std::to_string(max);
    if (Number(row.decimals) > max)
        row.decimals = std::to_string(max);
}

// A word of a class other than 4 keeps its read count and format and restarts at 4 digits and 0
// decimals, which UpdateDigitLists then fits to the format. A class 4 word or a bit is fixed to a
// read count of 1 without digits, and a bit is also forced to Unsigned.
void AddressPageModel::ApplyAddressKind(AddressRow& row, bool word, int addressClass)
{
    if (word && addressClass != 4) {
        row.unit = "Word";
        row.readCountEditable = row.formatEditable = true;
        row.digits.assign(1, '4');
        row.decimals.assign(1, '0');
        UpdateDigitLists(row);
        return;
    }
    row.unit = word ? "Word" : "Bit";
    row.readCount = "1";
    row.readCountEditable = false;
    row.formatEditable = word;
    if (!word)
        row.format = "Unsigned";
    row.digitsEditable = false;
    row.digits.clear();
    row.decimals.clear();
    row.digitMax = 0;
}

// Fills in defaults first, so a cell without a stored item shows "None" on the first HMI with an
// empty unit. The linkage must not be null here; both loaders make sure of that through their
// cast.
void AddressPageModel::ShowItem(AddressRow& row, const MEMCELL* item) const
{
    const CHmi* first = m_linkage->GetHmi(0);
    row.hmi = first ? first->GetName() : std::string();
    row.address = "None";
    row.format = "Unsigned";
    row.readCount = "1";
    row.unit.clear();
    row.controller.clear();
    row.controllerNo = 0;
    row.readCountEditable = row.formatEditable = true;
    if (!item) {
        UpdateDigitLists(row);
        return;
    }
    const CHmi* hmi = m_linkage->FindHmi(item->HmiName);
    if (!hmi) {
        // Kept as it was stored, so the warning at the check can name it.
        row.hmi = item->HmiName;
        row.address = item->Descriptor;
        row.digitsEditable = row.readCountEditable = row.formatEditable = false;
        return;
    }
    CHmi::ItemParts parts;
    row.controllerNo = hmi->ParseDataType(item->Descriptor, parts, false);
    row.hmi = hmi->GetName();
    row.address = parts.address;
    row.format = parts.format;
    row.unit = parts.unit;
    row.readCount = parts.wordCount;
    row.digits = parts.digits;
    row.decimals = parts.decimals;
    row.controller = parts.controllerName;
    // Within a row, controller 0 stands for internal memory, so the name overrides whatever number
    // the parser returned. ApplyEdit and Descriptor keep to the same convention.
    if (parts.controllerName == CHmi::kInternalMemory)
        row.controllerNo = 0;
    std::string tagAddress;
    const bool tag = hmi->LookupTag(parts.address, tagAddress) != 0;
    if (row.unit == "Bit") {
        row.format = "Unsigned";
        row.formatEditable = false;
    }
    // A tag is read as a single item, so its count is locked to 1 like that of a bit, but its
    // format stays editable.
    if (row.unit == "Bit" || tag) {
        row.readCount = "1";
        row.readCountEditable = false;
    }
    // Comes last because the read count may just have been lowered. A Signed tag stored with two
    // words and 10 digits ends up with one word and 5 digits.
    UpdateDigitLists(row);
}

// Sheet number, column and row together identify a workbook item. Store writes the same three
// fields, so both places must change together or saved items would no longer find their rows.
bool AddressPageModel::SameCell(const MEMCELL& item, int sheet, int column, int row)
{
    return item.TargetIndex == sheet && item.Number1 == column && item.Number2 == row;
}

// Rows come from the sheet layout, not from the stored items. A cell without an item still gets a
// row, while an item on a disabled sheet or outside the present area gets none and is therefore
// not written back by Store.
void AddressPageModel::LoadWorkbook()
{
    const auto* book = dynamic_cast<const CXLRpc*>(m_linkage);
    if (!book)
        return;
    for (int s = 0; s < book->GetSheetRangeCount(); ++s) {
        const CSheetRange* sheet = book->GetSheet(s);
        if (!sheet || sheet->LogEnable != 1)
            continue;
        // Items number sheets from 1 while GetSheet counts from 0, so the first sheet matches
        // items with TargetIndex 1.
        const int number = s + 1;
        struct Place {
            int column, row;
            std::string name;
        };
        std::vector<Place> places;
        auto name = [](int c, int r) {
            std::string out;
            XLMakeCellName(c, r, out);
            return out;
        };
        const int left = sheet->LogAreaLeft, top = sheet->LogAreaTop;
        // An end before the start is raised to the start, so the loops below run at least once.
        // With left 3 and right 0, column 3 alone remains.
        const int right = std::max(left, sheet->LogAreaRight), bottom = std::max(top, sheet->LogAreaBottom);
        // Method 2 runs along the top row, 3 down the left column and 4 through each cell, row by
        // row; other values give one row for the whole area. An area three columns wide and two
        // rows high yields 3, 2, 6 or 1 rows.
        switch (sheet->LogMethod) {
        case 2:
            for (int c = left; c <= right; ++c)
                places.push_back({c, top, name(c, top)});
            break;
        case 3:
            for (int r = top; r <= bottom; ++r)
                places.push_back({left, r, name(left, r)});
            break;
        case 4:
            for (int r = top; r <= bottom; ++r)
                for (int c = left; c <= right; ++c)
                    places.push_back({c, r, name(c, r)});
            break;
        default:
            // The row is named after both corners but keyed by the top left cell. Store and
            // ExchangeCells cut the name at this exact separator to get that cell back.
            places.push_back({left, top, name(left, top) + " - " + name(right, bottom)});
            break;
        }
        for (const Place& place : places) {
            AddressRow row;
            row.sheet = number;
            row.cell = place.name;
            // The item stored for this sheet and cell, wherever it stands in the list.
            const MEMCELL* item = nullptr;
            // The search ends at the first match, so of two items for the same cell the earlier
            // one is shown.
            for (int i = 0; i < m_linkage->GetLogMemCount() && !item; ++i)
                if (const MEMCELL* candidate = m_linkage->GetLogMem(i);
                    candidate && SameCell(*candidate, number, place.column, place.row))
                    item = candidate;
            ShowItem(row, item);
            m_rows.push_back(std::move(row));
        }
    }
}

void AddressPageModel::LoadDatabase()
{
    const auto* db = dynamic_cast<const CDBRpc*>(m_linkage);
    if (!db)
        return;
    for (int i = 0; i < m_linkage->GetLogMemCount(); ++i) {
        const MEMCELL* item = m_linkage->GetLogMem(i);
        if (!item)
            continue;
        AddressRow row;
        const int table = db->FindTableIndex(item->TableName);
        const CTableset* set = db->GetTableset(table >= 0 ? table : 0);
        row.table = set ? set->GetTableName() : std::string();
        // Column 0 is used when the table is unknown or the index is not positive. A null name
        // leaves the field empty, which Validate refuses if the table's columns can be listed.
        const std::string* field = set ? set->GetColumnNameAt(table >= 0 && item->TargetIndex > 0 ? item->TargetIndex : 0)
                                       : nullptr;
        row.field = field ? *field : std::string();
        // The raw index is kept beside the field name, because Store writes it back when the
        // table's columns cannot be listed.
        row.targetIndex = item->TargetIndex;
        ShowItem(row, item);
        m_rows.push_back(std::move(row));
    }
}

// Edits not yet stored are lost, since the rows are rebuilt from the linkage. A linkage of another
// kind leaves the list empty.
void AddressPageModel::Load()
{
    m_rows.clear();
    if (IsWorkbook())
        LoadWorkbook();
    else if (IsDatabase())
        LoadDatabase();
}

// Workbook rows are fixed by the sheet areas, so adding applies to databases alone. The new row
// starts on the first table and its first field; with no bar in the list, substr takes the whole
// text.
void AddressPageModel::AddRow()
{
    if (!IsDatabase())
        return;
    AddressRow row;
    const std::string tables = TableChoices();
    row.table = tables.substr(0, tables.find('|'));
    const std::string fields = FieldChoices(row.table);
    row.field = fields.substr(0, fields.find('|'));
    const CHmi* first = m_linkage->GetHmi(0);
    row.hmi = first ? first->GetName() : std::string();
    row.digitsEditable = false;
    m_rows.push_back(std::move(row));
    m_linkage->SetModified(1);
}

// Duplicates and indexes out of range are dropped before the question, so an empty selection asks
// nothing. True means that rows were really removed.
bool AddressPageModel::DeleteRows(std::vector<int> rows)
{
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    rows.erase(std::remove_if(rows.begin(), rows.end(),
                              [this](int r) { return r < 0 || r >= static_cast<int>(m_rows.size()); }),
               rows.end());
    if (rows.empty())
        return false;
    if (platform::Ui().ShowMessage(kTexts.at(kDeleteQuestionText), "Telvium",
                                   platform::kMbYesNo | platform::kMbIconQuestion) != platform::kIdYes)
        return false;
    // Goes from the highest index down, because each erase shifts the rows behind it. Erasing 1
    // before 3 would move row 3 to position 2 and remove the wrong one.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        m_rows.erase(m_rows.begin() + *it);
    if (m_linkage)
        m_linkage->SetModified(1);
    return true;
}

// Clears the address in place and leaves the row's cell, table and field alone. Store writes no
// item for a row whose address is "None".
void AddressPageModel::EmptyRows(const std::vector<int>& rows)
{
    const CHmi* first = m_linkage ? m_linkage->GetHmi(0) : nullptr;
    for (int r : rows) {
        if (r < 0 || r >= static_cast<int>(m_rows.size()))
            continue;
        AddressRow& row = m_rows[static_cast<size_t>(r)];
        row.hmi = first ? first->GetName() : std::string();
        row.address = "None";
        row.format = "Unsigned";
        row.unit.clear();
        row.digits = "4";
        row.decimals = "0";
        row.controller.clear();
        row.controllerNo = 0;
    }
    if (m_linkage)
        m_linkage->SetModified(1);
}

void AddressPageModel::SetTable(int row, std::string_view table)
{
    if (row < 0 || row >= static_cast<int>(m_rows.size()))
        return;
    AddressRow& r = m_rows[static_cast<size_t>(row)];
    r.table.assign(table);
    // The old field belongs to the former table, so the first field of the new one is chosen, or
    // empty text if no columns can be listed.
    const std::string fields = FieldChoices(table);
    r.field = fields.substr(0, fields.find('|'));
}

void AddressPageModel::SetFormat(int row, std::string_view format)
{
    if (row < 0 || row >= static_cast<int>(m_rows.size()))
        return;
    m_rows[static_cast<size_t>(row)].format.assign(format);
    // The new format may allow fewer digits: changing a one-word row from Unsigned to Hex lowers
    // the maximum from 5 to 4, and "5" becomes "4".
    UpdateDigitLists(m_rows[static_cast<size_t>(row)]);
}

void AddressPageModel::SetReadCount(int row, std::string_view count)
{
    if (row < 0 || row >= static_cast<int>(m_rows.size()))
        return;
    m_rows[static_cast<size_t>(row)].readCount.assign(count);
    UpdateDigitLists(m_rows[static_cast<size_t>(row)]);
}

// Fills the request that ApplyEdit later takes back for the same row. It fails without a linkage,
// for a row out of range, or when the row names an HMI the linkage does not have.
bool AddressPageModel::PrepareEdit(int row, AddressEntryRequest& request) const
{
    if (!m_linkage || row < 0 || row >= static_cast<int>(m_rows.size()))
        return false;
    const AddressRow& r = m_rows[static_cast<size_t>(row)];
    const CHmi* hmi = m_linkage->FindHmi(r.hmi);
    if (!hmi)
        return false;
    // The address behind a tag serves to classify the entry; the request itself still carries the
    // text of the row.
    std::string address = r.address, tagAddress;
    if (hmi->LookupTag(address, tagAddress))
        address = tagAddress;
    int kind = kHmiAddrPlc;
    ClassifyHmiAddress(address, kind);
    request.hmi = hmi;
    request.address = r.address;
    request.controller = r.controllerNo;
    // An empty unit means that word or bit is not settled yet, as after EmptyRows, so the mode
    // depends on the kind of address. A row with a unit stays with that unit's mode.
    if (r.unit.empty()) {
        request.mode = kind == kHmiAddrPlc ? 0xFB000023 : 0xFC00002C;
        request.wordFirst = 1;
    } else if (r.unit == "Word") {
        request.mode = kWordRowMode;
        request.wordFirst = 1;
    } else {
        request.mode = kBitRowMode;
        request.wordFirst = 0;
    }
    return true;
}

void AddressPageModel::ApplyEdit(int row, const AddressEntryRequest& request)
{
    if (!m_linkage || row < 0 || row >= static_cast<int>(m_rows.size()))
        return;
    AddressRow& r = m_rows[static_cast<size_t>(row)];
    r.address = request.result;
    // Choosing "None" drops the controller but leaves unit, format and digits as they were.
    if (IsNone(r.address)) {
        r.controllerNo = 0;
        r.controller.clear();
        m_linkage->SetModified(1);
        return;
    }
    ApplyAddressKind(r, request.word, request.addressClass);
    r.controllerNo = request.resultController & 0xFF;
    // Internal memory is the name for controller 0. Rows number controllers from 1 and
    // GetControllerInfo from 0, hence the subtraction below.
    r.controller = CHmi::kInternalMemory;
    if (r.controllerNo > 0 && request.hmi)
        request.hmi->GetControllerInfo(r.controllerNo - 1, CHmi::kInfoControllerName, r.controller);
    m_linkage->SetModified(1);
}

// False means that the typed text was refused. A row that cannot be edited returns true with
// nothing changed, so true does not prove that the address was taken.
bool AddressPageModel::ApplyTypedAddress(int row, const std::string& text)
{
    AddressEntryRequest request;
    if (!PrepareEdit(row, request))
        return true;
    if (!request.TakeTypedReadable(text))
        return false;
    ApplyEdit(row, request);
    return true;
}

std::string AddressPageModel::KeyOf(const AddressRow& row, int index) const
{
    return IsWorkbook() ? row.cell : std::to_string(index + 1);
}

// Stops at the first fault and puts its row in faultRow, or -1 when the page as a whole is at
// fault. The pointer may be null, and it is not written when the check passes.
bool AddressPageModel::Validate(int* faultRow) const
{
    auto fail = [faultRow](int row, int id, const std::string& key) {
        if (faultRow)
            *faultRow = row;
        return Refuse(id, key);
    };
    // A linkage without sheets or tables has no rows here to check.
    if (!IsWorkbook() && !IsDatabase())
        return m_linkage != nullptr;
    // all_of is also true for an empty list, so a page without rows is refused with the same text.
    if (std::all_of(m_rows.begin(), m_rows.end(), [](const AddressRow& r) { return IsNone(r.address); }))
        return fail(-1, kNoAddressText, {});
    if (IsDatabase())
        for (size_t i = 0; i < m_rows.size(); ++i) {
            const AddressRow& row = m_rows[i];
            // Without the table's columns nothing can be said about its fields: the data source
            // was not reached, which its connect tells when the project runs.
            if (FieldChoices(row.table).empty())
                continue;
            if (row.field.empty())
                return fail(static_cast<int>(i), kEmptyFieldText, {});
            // Each row is compared with all others, so the earlier of two equal rows is the one
            // reported. Rows with the address "None" take part too.
            for (size_t j = 0; j < m_rows.size(); ++j)
                if (j != i && m_rows[j].table == row.table && m_rows[j].field == row.field)
                    return fail(static_cast<int>(i), kDuplicateFieldText, {});
        }
    std::string orphans;
    for (size_t i = 0; i < m_rows.size(); ++i) {
        const AddressRow& row = m_rows[i];
        const int r = static_cast<int>(i);
        const std::string key = KeyOf(row, r);
        if (IsNone(row.address))
            continue;
        const CHmi* hmi = m_linkage->FindHmi(row.hmi);
        if (!hmi) {
            orphans += (orphans.empty() ? "" : ", ") + key + " (" + row.hmi + ")";
            continue;
        }
        const int n = Number(row.readCount);
        // A unit that is still empty counts as a word.
        const bool word = row.unit != "Bit";
        if (n < 1 || n > kMaxReadCount) {
            if (faultRow)
                *faultRow = r;
            platform::Ui().ShowMessage(Fill(kReadCountText, key), "Error", platform::kMbOk | platform::kMbIconError);
            return false;
        }
        // Together with the next test this leaves exactly two words for Floating, one or two for
        // the other numeric formats, and the full range for Char.
        if (row.format != "Char" && n > 2)
            return fail(r, kWordCountText, key);
        if (row.format == "Floating" && n < 2)
            return fail(r, kFloatingText, key);
        const std::string missing = MissingControllerText(*hmi, key, row.address, word ? 1 : 0);
        if (!missing.empty()) {
            if (faultRow)
                *faultRow = r;
            platform::Ui().ShowMessage(missing, "Error", platform::kMbOk | platform::kMbIconError);
            return false;
        }
        std::string address = row.address;
        int controller = row.controller == CHmi::kInternalMemory ? 0 : row.controllerNo;
        // The row keeps its controller in a field of its own, and Descriptor hands both to
        // ControllerAddress. An address that already carries a controller part is therefore
        // refused.
        if (address.empty() || HoldsControllerPart(*hmi, address) ||
            !CheckRunAddress(*hmi, nullptr, address, controller, word ? 1 : 0, n))
            return fail(r, kBadAddressText, key);
        // The limit covers digits and decimals together, which UpdateDigitLists caps one by one.
        // For one Signed word it is 5, so 3 and 2 pass while 4 and 2 are refused. A bit has limit
        // 0.
        int limit = 0;
        if (word) {
            if (row.format == "BCD" || row.format == "Hex")
                limit = n > 1 ? 8 : 4;
            else if (row.format == "Signed" || row.format == "Unsigned")
                limit = n > 1 ? 10 : 5;
            else
                limit = n == 2 ? 7 : 0;
        }
        if (Number(row.digits) + Number(row.decimals) > limit)
            return fail(r, kDigitsText, key);
    }
    // Rows with an unknown HMI bring a warning, not a failure; the check still passes and Store
    // then leaves them out.
    if (!orphans.empty())
        platform::Ui().ShowMessage(Fill(kOrphanText, orphans), "Warning", platform::kMbOk | platform::kMbIconWarning);
    return true;
}

std::string AddressPageModel::Descriptor(const AddressRow& row, const CHmi& hmi) const
{
    const int controller = row.controller == CHmi::kInternalMemory ? 0 : (row.controllerNo & 0xFF);
    const bool bit = row.unit == "Bit";
    return MemoryItemDescriptor(hmi.GetName(), ItemSizeText(bit, Number(row.readCount)), Upper(row.format),
                                Number(row.digits), Number(row.decimals),
                                ControllerAddress(hmi, controller, row.address));
}

// The early return must stay ahead of RemoveAllLogMem, or a linkage of another kind would lose its
// items with no rows to rebuild them from.
void AddressPageModel::Store()
{
    if (!m_linkage || (!IsWorkbook() && !IsDatabase()))
        return;
    const auto* book = dynamic_cast<const CXLRpc*>(m_linkage);
    const int version = book ? book->GetExcelVersion() : 0;
    m_linkage->RemoveAllLogMem();
    for (const AddressRow& row : m_rows) {
        const CHmi* hmi = m_linkage->FindHmi(row.hmi);
        if (IsNone(row.address) || !hmi)
            continue;
        auto item = std::make_unique<MEMCELL>();
        item->HmiName = hmi->GetName();
        item->Descriptor = Descriptor(row, *hmi);
        if (book) {
            std::string cell = row.cell;
            const size_t dash = cell.find(" - ");
            if (dash != std::string::npos)
                cell.resize(dash);
            int column = 0, line = 0;
            XLParseCellNameByVersion(cell, column, line, version);
            item->Number1 = column;
            item->Number2 = line;
            item->TargetIndex = row.sheet;
        } else {
            item->TableName = row.table;
            const std::string fields = FieldChoices(row.table);
            // Walks the list and counts the bars: for "ID|NAME|VALUE" and the field "VALUE" the
            // index becomes 2. A field that is not found gives 0, and an empty list keeps the
            // stored index.
            int index = fields.empty() ? row.targetIndex : 0, at = 0;
            size_t start = 0;
            while (!fields.empty()) {
                const size_t bar = fields.find('|', start);
                if (fields.substr(start, bar - start) == row.field) {
                    index = at;
                    break;
                }
                if (bar == std::string::npos)
                    break;
                start = bar + 1;
                ++at;
            }
            item->TargetIndex = index;
        }
        m_linkage->AddLogMem(std::move(item));
    }
}

// ---- The workbook exchange --------------------------------------------------------------------

std::string AddressPageModel::BuildDescriptor(int row) const
{
    if (!m_linkage || row < 0 || row >= static_cast<int>(m_rows.size()))
        return {};
    const AddressRow& r = m_rows[static_cast<size_t>(row)];
    if (IsNone(r.address))
        return {};
    const CHmi* hmi = m_linkage->FindHmi(r.hmi);
    if (!hmi)
        hmi = m_linkage->GetHmi(0);
    std::string address = r.address;
    if (hmi && r.controllerNo != 0 && r.controller != CHmi::kInternalMemory)
        address = ControllerAddress(*hmi, r.controllerNo, r.address);
    // A count of one is left out, so one word gives "W" and two give "W2". ParseDescriptors reads
    // the bare letter as 1 again.
    const std::string unit = r.unit == "Bit" ? "B" : (r.readCount == "1" || r.readCount.empty() ? "W" : "W" + r.readCount);
    // For HMI "H1", two Signed words and 10 digits the text is "H1:W2[Signed%10.0|" followed by
    // the address and a closing bracket.
    return r.hmi + ":" + unit + "[" + r.format + "%" + r.digits + "." + r.decimals + "|" + address + "]";
}

void AddressPageModel::ParseDescriptors(const std::vector<std::string>& texts)
{
    if (!m_linkage)
        return;
    // Texts belong to rows by position, and the shorter list ends the loop. A row keeps its
    // content when its text is "None", cannot be split, or names an unknown HMI.
    for (size_t k = 0; k < texts.size() && k < m_rows.size(); ++k) {
        const std::string& text = texts[k];
        if (text == "None")
            continue;
        std::string name, rest;
        if (m_linkage->SplitHmiAddress(text, name, rest) < 0)
            continue;
        const CHmi* hmi = m_linkage->FindHmi(name);
        if (!hmi)
            continue;
        AddressRow& row = m_rows[k];
        std::string count = "1";
        bool bit = false;
        if (!rest.empty() && rest[0] == 'B') {
            bit = true;
            rest.erase(0, 1);
        } else if (!rest.empty() && rest[0] == 'W') {
            // In "W2[Signed%10.0|D100]" the bracket is at 2, so the count is "2" and the rest
            // starts at the bracket. Without a bracket everything after the letter is the count
            // and the address stays empty.
            const size_t open = rest.find('[');
            count = rest.substr(1, open == std::string::npos ? std::string::npos : open - 1);
            if (count.empty() || count == "0")
                count = "1";
            rest.erase(0, open == std::string::npos ? rest.size() : open);
        }
        std::string format = "Unsigned", digits = bit ? "0" : "4", decimals = "0", address;
        if (rest.size() >= 2 && rest.front() == '[' && rest.back() == ']') {
            const std::string inside = rest.substr(1, rest.size() - 2);
            const size_t bar = inside.find('|');
            // The rest of the class compares formats by exact spelling, so "SIGNED" must become
            // "Signed". BCD is handled apart because the general rule would make it "Bcd".
            auto capital = [](std::string t) {
                if (EqualsNoCase(t, "BCD"))
                    return std::string("BCD");
                t = AsciiLower(t);
                if (!t.empty())
                    t[0] = AsciiUpper(t[0]);
                return t;
            };
            if (bar == std::string::npos) {
                address = inside;
            } else {
                const std::string head = inside.substr(0, bar);
                address = inside.substr(bar + 1);
                // For "Signed%10.2" the percent sign is at 6 and the dot at 9, giving digits "10"
                // and decimals "2". Without a percent sign the whole head is the format and the
                // defaults stay.
                const size_t percent = head.find('%');
                format = capital(head.substr(0, percent));
                if (percent != std::string::npos) {
                    const size_t dot = head.find('.', percent);
                    digits = head.substr(percent + 1, dot == std::string::npos ? std::string::npos : dot - percent - 1);
                    decimals = dot == std::string::npos ? "0" : head.substr(dot + 1);
                }
            }
        }
        int kind = kHmiAddrPlc;
        ClassifyHmiAddress(address, kind);
        // The lookup needs the address with its controller part still in place, so it must come
        // before the brace and hash parts are cut off.
        const int controller = hmi->FindAddressController(address, bit ? 0 : 1);
        const size_t brace = address.find('{');
        if (brace != std::string::npos && controller >= 1) {
            const size_t close = address.find('}', brace);
            address.erase(brace, close == std::string::npos ? std::string::npos : close - brace + 1);
        }
        row.hmi = name;
        row.readCount = count;
        row.format = format;
        row.digits = digits;
        row.decimals = decimals;
        row.unit = bit ? "Bit" : "Word";
        row.controllerNo = controller;
        row.controller = CHmi::kInternalMemory;
        // Internal and register addresses belong to no controller and get number 0. Others take
        // the controller's name and lose the text up to the hash, so "PLC#D100" becomes "D100".
        if (kind != kHmiAddrInternal && kind != kHmiAddrRegister) {
            if (controller >= 1)
                hmi->GetControllerInfo(controller - 1, CHmi::kInfoControllerName, row.controller);
            const size_t hash = address.find('#');
            if (hash != std::string::npos && controller >= 1)
                address.erase(0, hash + 1);
        } else {
            row.controllerNo = 0;
        }
        row.address = address;
        row.readCountEditable = !bit;
        row.formatEditable = !bit;
        // Needs the unit, format and count set above. It also clears the digits of a bit and cuts
        // values from the text that exceed the format's maximum.
        UpdateDigitLists(row);
    }
}

// Gives one cell per row in row order, so the result lines up with the texts that ParseDescriptors
// matches by position. An area is represented by its first cell.
std::vector<AddressPageModel::ExchangeCell> AddressPageModel::ExchangeCells() const
{
    std::vector<ExchangeCell> cells;
    for (const AddressRow& row : m_rows) {
        std::string name = row.cell;
        const size_t dash = name.find(" - ");
        if (dash != std::string::npos)
            name.resize(dash);
        ExchangeCell cell;
        cell.sheet = row.sheet;
        XLParseCellName(name, cell.column, cell.row);
        cells.push_back(cell);
    }
    return cells;
}

std::string AddressPageModel::ControllerCell(const AddressRow& row) const
{
    return ControllerCellText(m_linkage, row.hmi, row.controllerNo, row.address, row.unit == "Bit" ? 0 : 1, row.controller);
}
