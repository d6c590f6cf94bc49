/*
 * Answers DDE clients from the workbooks held in the bridge's slots. Connect turns a topic name
 * into a context number, and Request and Poke resolve that number again on each call, so a sheet
 * that went away in between is refused, not reached through a stale pointer. Both turn the item
 * into a row and column with ParseCellItem. The slots' lock is held from the first look at the
 * slots until the answer is ready.
 */
#include "bridges/sheetbridge/excel_dde_service.h"

#include "bridges/sheetbridge/bridge_slots.h"
#include "platform/dde_cell_notation.h"
#include "platform/system_language.h"

namespace sheetbridge {
namespace {

// Free to use as a context because Connect refuses a topic for which FindSheet gives 0.
constexpr uint64_t kSystemTopic = 0;

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Digits at `pos` as a number in 1..limit; `pos` moves past them.
bool ReadNumber(std::string_view text, size_t& pos, int limit, int& value)
{
    long n = 0;
    size_t start = pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        n = n * 10 + (text[pos++] - '0');
        // Stopping here keeps `n` from overflowing on a long run of digits: with a limit of 100,
        // "1234" fails at 123.
        if (n > limit)
            return false;
    }
    value = static_cast<int>(n);
    // Having no digits leaves `pos` at `start`, and "0" gives 0; both fail, although `value` has
    // been written by then.
    return pos > start && n >= 1;
}

} // namespace

bool ExcelDdeService::ParseCellItem(std::string_view item, int& row, int& column)
{
    // With the markers R and C, "r5c3" gives row 5 and column 3.
    DdeCellNotation notation = DdeCellNotationFor(platform::SystemPrimaryLanguage());
    size_t pos = 0;
    if (item.empty() || Upper(item[pos++]) != notation.rowMarker || !ReadNumber(item, pos, kMaxRows, row))
        return false;
    if (pos >= item.size() || Upper(item[pos++]) != notation.columnMarker || !ReadNumber(item, pos, kMaxColumns, column))
        return false;
    // Text after the column refuses the item: "R5C3:R6C4" stops at the colon, position 4 of 9.
    return pos == item.size();
}

bool ExcelDdeService::Connect(std::string_view topic, uint64_t& context)
{
    BridgeSlots& slots = BridgeSlots::Instance();
    std::lock_guard<std::recursive_mutex> guard(slots.Lock());
    // No workbook attached is no spreadsheet program running.
    if (slots.Empty())
        return false;
    std::string upper;
    for (char c : topic)
        upper += Upper(c);
    if (upper == "SYSTEM") {
        context = kSystemTopic;
        return true;
    }
    // The topic goes on as the client spelled it; the upper-case copy serves only the system test.
    context = slots.FindSheet(topic);
    return context != 0;
}

uint32_t ExcelDdeService::Request(uint64_t context, std::string_view item, uint32_t format, std::string& reply)
{
    if (format != platform::kCfText)
        return platform::kDmlErrNotProcessed;
    BridgeSlots& slots = BridgeSlots::Instance();
    std::lock_guard<std::recursive_mutex> guard(slots.Lock());
    // A spreadsheet application answers nothing while its user is typing into a cell.
    if (slots.AnyWindowEditing())
        return platform::kDmlErrBusy;
    if (context == kSystemTopic) {
        if (item == "Topics")
            reply = "System" + slots.SheetNames('\t');
        else if (item == "SysItems")
            reply = "SysItems\tTopics\tStatus\tFormats";
        else if (item == "Status")
            reply = "Ready";
        else if (item == "Formats")
            reply = "TEXT";
        else
            return platform::kDmlErrNotProcessed;
        return platform::kDmlErrNoError;
    }
    Workbook* book = nullptr;
    Sheet* sheet = nullptr;
    int row = 0, column = 0;
    // Resolve comes first because the sheet may have been deleted since Connect.
    if (!slots.Resolve(context, book, sheet) || !ParseCellItem(item, row, column))
        return platform::kDmlErrNotProcessed;
    // CellText takes the column first, the reverse of ParseCellItem.
    reply = book->CellText(*sheet, column, row);
    return platform::kDmlErrNoError;
}

uint32_t ExcelDdeService::Poke(uint64_t context, std::string_view item, uint32_t format, std::string_view data)
{
    if (format != platform::kCfText || context == kSystemTopic)
        return platform::kDmlErrNotProcessed;
    BridgeSlots& slots = BridgeSlots::Instance();
    std::lock_guard<std::recursive_mutex> guard(slots.Lock());
    if (slots.AnyWindowEditing())
        return platform::kDmlErrBusy;
    Workbook* book = nullptr;
    Sheet* sheet = nullptr;
    int row = 0, column = 0;
    if (!slots.Resolve(context, book, sheet) || sheet->chartsheet || !ParseCellItem(item, row, column))
        return platform::kDmlErrNotProcessed;
    // The text ends at its terminating zero.
    data = data.substr(0, data.find('\0'));
    // Data without a zero arrives whole, since `find` then gives npos.
    book->SetCellText(*sheet, column, row, data);
    // The window repaints on its own time; the logging pass only marks it.
    if (Slot* slot = slots.SlotOfSheet(context))
        slot->Changed();
    return platform::kDmlErrNoError;
}

} // namespace sheetbridge
