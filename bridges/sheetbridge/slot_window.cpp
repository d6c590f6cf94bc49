/*
 * Connects one slot's workbook with the window that the program's host shows for it. The bridge
 * opens, refreshes and closes the window through the host, and the host reads and edits the
 * workbook through the sheet methods. Those look the workbook up by slot number under the slots'
 * lock on each call, so a slot that no longer holds one gives an empty or failed answer. Open,
 * Changed and SetFeatures take no lock themselves; the exports hold it when they call them.
 */
#include "bridges/sheetbridge/slot_window.h"

#include <algorithm>
#include <mutex>

#include "bridges/sheetbridge/bridge_slots.h"

namespace sheetbridge {
namespace {

std::unique_lock<std::recursive_mutex> Locked()
{
    return std::unique_lock<std::recursive_mutex>(BridgeSlots::Instance().Lock());
}

bool InSheet(int column, int row)
{
    // Tested before CellKey is built, so a position outside the sheet never becomes a key.
    return column >= 1 && column <= kMaxColumns && row >= 1 && row <= kMaxRows;
}

} // namespace

SlotWindow::~SlotWindow()
{
    // Tests `handle_` and not Handle(), so a window the user closed is still handed back to the
    // host. After WindowDestroyed it is null, and no second close is sent.
    if (handle_)
        if (platform::SheetWindowHost* host = platform::GetSheetWindowHost())
            host->CloseWindow(handle_);
}

void SlotWindow::Open(const std::string& title, unsigned features)
{
    platform::SheetWindowHost* host = platform::GetSheetWindowHost();
    if (!host)
        return;
    // The host gets this object as its source, so the object has to outlive the window; the
    // destructor closes the window for that reason.
    handle_ = host->OpenWindow(*this, title);
    // A new window is taken to start with the full set, so only a different one is sent.
    if (handle_ && features != platform::kSheetWindowAllFeatures)
        host->SetFeatures(handle_, features);
}

bool SlotWindow::IsEditing() const
{
    platform::SheetWindowHost* host = platform::GetSheetWindowHost();
    // Handle() is null once the user has closed the window, so a closed window cannot keep DDE
    // requests busy.
    return host && Handle() && host->IsEditing(handle_);
}

void SlotWindow::Changed() const
{
    if (platform::SheetWindowHost* host = platform::GetSheetWindowHost(); host && Handle())
        host->WorkbookChanged(handle_);
}

void SlotWindow::SetFeatures(unsigned features) const
{
    // Unlike Changed, this still reaches a window the user has closed, as long as the host keeps
    // it.
    if (platform::SheetWindowHost* host = platform::GetSheetWindowHost(); host && handle_)
        host->SetFeatures(handle_, features);
}

Workbook* SlotWindow::Book()
{
    // Find and not Use: a repaint must not make this slot the latest used and so change which
    // workbook a DDE topic finds.
    Slot* slot = BridgeSlots::Instance().Find(slot_);
    return slot ? slot->book.get() : nullptr;
}

Sheet* SlotWindow::SheetOf(int sheet)
{
    Workbook* book = Book();
    return book ? book->SheetAt(sheet) : nullptr;
}

int SlotWindow::SheetCount()
{
    auto lock = Locked();
    Workbook* book = Book();
    return book ? book->SheetCount() : 0;
}

std::string SlotWindow::SheetName(int sheet)
{
    auto lock = Locked();
    Sheet* s = SheetOf(sheet);
    return s ? s->name : std::string();
}

int SlotWindow::ActiveSheet()
{
    auto lock = Locked();
    Workbook* book = Book();
    return book ? book->ActiveIndex() : 0;
}

platform::SheetCellKind SlotWindow::Cell(int sheet, int column, int row, std::string& text)
{
    auto lock = Locked();
    // Cleared first, so the early returns leave no text from an earlier cell.
    text.clear();
    Sheet* s = SheetOf(sheet);
    if (!s || !InSheet(column, row))
        return platform::SheetCellKind::kEmpty;
    auto it = s->cells.find(CellKey(column, row));
    if (it == s->cells.end())
        return platform::SheetCellKind::kEmpty;
    // Book() cannot be null here, because SheetOf found a sheet through it under the same lock.
    text = Book()->CellText(*s, column, row);
    switch (it->second.kind) {
    case CellKind::Empty: return platform::SheetCellKind::kEmpty;
    case CellKind::Number: return platform::SheetCellKind::kNumber;
    case CellKind::Text: return platform::SheetCellKind::kText;
    default: return platform::SheetCellKind::kOther;
    }
}

bool SlotWindow::CellColours(int sheet, int column, int row, uint32_t& fill, uint32_t& font, bool& hasFill,
                             bool& hasFont)
{
    auto lock = Locked();
    Sheet* s = SheetOf(sheet);
    if (!s || !InSheet(column, row))
        return false;
    auto it = s->cells.find(CellKey(column, row));
    // Style 0 counts as having no colours, and the outputs are left as they were.
    if (it == s->cells.end() || it->second.style == 0)
        return false;
    // Cells share styles, so each style's colours are worked out once per window. Attaching a
    // workbook makes a new SlotWindow, which keeps style numbers of the former workbook out of
    // this map.
    auto known = colours_.find(it->second.style);
    if (known == colours_.end())
        known = colours_.emplace(it->second.style, Book()->ColoursOfStyle(it->second.style)).first;
    const StyleColours& c = known->second;
    fill = c.fill;
    font = c.font;
    hasFill = c.hasFill;
    hasFont = c.hasFont;
    return c.hasFill || c.hasFont;
}

bool SlotWindow::Comment(int sheet, int column, int row, std::string& text)
{
    auto lock = Locked();
    text.clear();
    Sheet* s = SheetOf(sheet);
    if (!s || !InSheet(column, row))
        return false;
    auto it = s->comments.find(CellKey(column, row));
    if (it == s->comments.end())
        return false;
    text = it->second.text;
    return true;
}

void SlotWindow::Extent(int sheet, int& lastColumn, int& lastRow)
{
    auto lock = Locked();
    // A missing or empty sheet reports 0 by 0.
    lastColumn = lastRow = 0;
    Sheet* s = SheetOf(sheet);
    if (!s)
        return;
    // Keys order by row first: the last row is the last key's; the last column takes a walk.
    auto take = [&](const auto& keyed) {
        if (keyed.empty())
            return;
        // With cells at column 7, row 2 and column 1, row 9, the last key gives row 9, but only
        // the walk finds column 7.
        lastRow = std::max(lastRow, KeyRow(keyed.rbegin()->first));
        for (const auto& entry : keyed)
            lastColumn = std::max(lastColumn, KeyColumn(entry.first));
    };
    take(s->cells);
    // Comments can lie beyond the cells: one in row 20 under cells that end in row 9 makes the
    // last row 20.
    take(s->comments);
}

bool SlotWindow::IsProtected(int sheet)
{
    auto lock = Locked();
    Sheet* s = SheetOf(sheet);
    return s && s->isProtected;
}

platform::SheetRange SlotWindow::Selection(int sheet)
{
    auto lock = Locked();
    Sheet* s = SheetOf(sheet);
    if (!s)
        return {};
    return {s->selection.left, s->selection.top, s->selection.right, s->selection.bottom};
}

bool SlotWindow::SetCell(int sheet, int column, int row, std::string_view text)
{
    auto lock = Locked();
    Sheet* s = SheetOf(sheet);
    // The window's edits stop at protected sheets and chart sheets, and false tells it that
    // nothing was written.
    if (!s || s->isProtected || s->chartsheet || !InSheet(column, row))
        return false;
    // The window made this edit itself, so Changed is not called.
    Book()->SetCellText(*s, column, row, text);
    return true;
}

bool SlotWindow::SetComment(int sheet, int column, int row, std::string_view text)
{
    auto lock = Locked();
    Sheet* s = SheetOf(sheet);
    if (!s || s->isProtected || s->chartsheet || !InSheet(column, row))
        return false;
    Book()->SetComment(*s, column, row, text);
    return true;
}

void SlotWindow::SetSelection(int sheet, const platform::SheetRange& range)
{
    auto lock = Locked();
    Sheet* s = SheetOf(sheet);
    // Both corners must lie in the sheet, or the old selection stays. Protection is not tested,
    // since selecting changes no cell.
    if (!s || !InSheet(range.left, range.top) || !InSheet(range.right, range.bottom))
        return;
    s->selection = Rect{std::min(range.left, range.right), std::min(range.top, range.bottom),
                        std::max(range.left, range.right), std::max(range.top, range.bottom)};
}

bool SlotWindow::SaveCopy(const std::string& path, std::string& error)
{
    auto lock = Locked();
    Workbook* book = Book();
    if (!book) {
        // Reached when the window asks after its slot has let the workbook go.
        error = "The workbook is no longer open.";
        return false;
    }
    return book->Save(path, error);
}

} // namespace sheetbridge
