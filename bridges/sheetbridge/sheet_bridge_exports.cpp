// The C exports of the spreadsheet bridge over the workbooks of its slots. Calls for a slot that
// holds no workbook do nothing and answer as for a missing export.
#include "bridges/sheetbridge/sheet_bridge.h"

#include <cstring>
#include <filesystem>
#include <mutex>

#include "bridges/sheetbridge/bridge_slots.h"
#include "bridges/sheetbridge/excel_dde_service.h"

using sheetbridge::BridgeSlots;
using sheetbridge::Rect;
using sheetbridge::Sheet;
using sheetbridge::Slot;
using sheetbridge::Workbook;

namespace {

// Registers the DDE service while the library is loaded.
struct ServiceRegistration {
    // Registered by address, so it lives inside the object that also unregisters it.
    sheetbridge::ExcelDdeService service;
    ServiceRegistration() { platform::DdeRegisterService("EXCEL", &service); }
    ~ServiceRegistration() { platform::DdeUnregisterService(&service); }
};
ServiceRegistration g_registration;

// The caller's local variable keeps the lock until the export returns. The mutex is recursive, so
// a window that reads its workbook on the same thread while an export is running can lock it
// again.
std::unique_lock<std::recursive_mutex> Locked() { return std::unique_lock<std::recursive_mutex>(BridgeSlots::Instance().Lock()); }

// The text, cut at a character boundary to fit `size` bytes with its zero.
void CopyOut(const std::string& text, char* out, size_t size)
{
    // A size of 0 must stop here, or `size - 1` would wrap round to a huge count.
    if (!out || size == 0)
        return;
    size_t n = std::min(text.size(), size - 1);
    // `text[n]` is the first byte left out; if it is a UTF-8 continuation byte, the cut would
    // split a character. "aé" is 61 C3 A9: with a size of 3, n starts at 2, finds A9, steps back
    // to 1, finds C3 and stops, so the caller gets "a". Text that fits whole skips the loop.
    while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// Callers dereference the result unchecked, so the workbook's active index has to name an existing
// sheet.
Sheet* ActiveSheet(Slot& slot) { return slot.book->SheetAt(slot.book->ActiveIndex()); }

} // namespace

extern "C" {

int _XLAttach(int slot, const char* path, const char* sheetName, int /*flag*/)
{
    auto lock = Locked();
    std::string error;
    std::unique_ptr<Workbook> book = path && *path ? Workbook::Load(path, error)
                                                   : Workbook::Create(sheetName ? sheetName : "Sheet1", error);
    // The slot has not been touched yet, so a failed load or creation leaves what it held before.
    if (!book)
        return 0;
    Slot& s = BridgeSlots::Instance().Make(slot);
    // The workbook goes in before the window opens, because SlotWindow finds it through the slot
    // number and not through a pointer of its own.
    s.book = std::move(book);
    // With the program's window host installed the workbook gets its (hidden) window, as a
    // spreadsheet application opens a workbook in its window.
    s.window = std::make_unique<sheetbridge::SlotWindow>(slot);
    // The title is the file name without its folders: "/data/report.xlsx" shows as "report.xlsx".
    s.window->Open(path && *path ? std::filesystem::path(path).filename().string() : std::string("New workbook"),
                   s.Features());
    // Without a window host Open does nothing and the attach still succeeds.
    return 1;
}

void _XLAbort(int slot)
{
    auto lock = Locked();
    BridgeSlots::Instance().Close(slot);
}

void _XLAbortAll(void)
{
    auto lock = Locked();
    BridgeSlots::Instance().CloseAll();
}

void* _XLGetSafeWnd(int slot)
{
    auto lock = Locked();
    // Use also marks the slot as the latest used, so even a query like this one affects which
    // workbook a DDE topic finds when two of them have a sheet of that name.
    Slot* s = BridgeSlots::Instance().Use(slot);
    return s && s->window ? s->window->Handle() : nullptr;
}

int _XLSave(int slot, const char* path)
{
    auto lock = Locked();
    Slot* s = BridgeSlots::Instance().Use(slot);
    std::string error;
    // The whole && chain is the condition of the ?:, so Save runs only with a workbook and a path
    // that is not empty. The error text stays here; the caller sees just 0.
    return s && path && *path && s->book->Save(path, error) ? 1 : 0;
}

void _XLEnableMenu(int slot, int flag)
{
    auto lock = Locked();
    if (Slot* s = BridgeSlots::Instance().Use(slot)) {
        // Stored before Features is called, because the window is sent the complete set computed
        // from the slot and not the single change.
        s->menu = flag != 0;
        if (s->window)
            s->window->SetFeatures(s->Features());
    }
}

void _XLShowCommandBars(int slot, int flag)
{
    auto lock = Locked();
    if (Slot* s = BridgeSlots::Instance().Use(slot)) {
        s->commandBars = flag != 0;
        if (s->window)
            s->window->SetFeatures(s->Features());
    }
}

void _XLEnableCloseButton(int slot, int flag)
{
    auto lock = Locked();
    if (Slot* s = BridgeSlots::Instance().Use(slot)) {
        s->closeButton = flag != 0;
        if (s->window)
            s->window->SetFeatures(s->Features());
    }
}

int _XLAppIsVisible(int slot)
{
    // The slot's "application" is its workbook: it runs while one is attached and the user has
    // not closed its window.
    auto lock = Locked();
    Slot* s = BridgeSlots::Instance().Use(slot);
    // A workbook that never got a window, as without a host, counts as visible; only a close by
    // the user turns the answer to 0.
    return s && !(s->window && s->window->ClosedByUser()) ? 1 : 0;
}

void _XLEnableWarning(int slot, int flag)
{
    auto lock = Locked();
    if (Slot* s = BridgeSlots::Instance().Use(slot)) {
        s->warnings = flag != 0;
        if (s->window)
            s->window->SetFeatures(s->Features());
    }
}

void _XLSheetCopy(int slot, int sheet)
{
    auto lock = Locked();
    if (Slot* s = BridgeSlots::Instance().Use(slot))
        if (int copy = s->book->CopySheet(sheet)) {
            // Kept for the next _XLSheetGetNext, which moves to the copy and not to the neighbour
            // of the active sheet.
            s->nextSheet = copy;
            s->Changed();
        }
}

void _XLSheetDelete(int slot, int sheet)
{
    auto lock = Locked();
    if (Slot* s = BridgeSlots::Instance().Use(slot))
        if (s->book->DeleteSheet(sheet)) {
            // Sheets after the deleted one move down by one, and the remembered copy has to
            // follow. With nextSheet 4, deleting sheet 2 makes it 3, deleting sheet 4 forgets it,
            // and deleting sheet 5 leaves it alone.
            if (s->nextSheet >= sheet)
                s->nextSheet = s->nextSheet == sheet ? 0 : s->nextSheet - 1;
            s->Changed();
        }
}

int _XLSheetGetCount(int slot)
{
    auto lock = Locked();
    Slot* s = BridgeSlots::Instance().Use(slot);
    // -1 marks a slot without a workbook.
    return s ? s->book->SheetCount() : -1;
}

void _XLSheetGetName(int slot, int sheet, char* name, size_t size)
{
    auto lock = Locked();
    Slot* s = BridgeSlots::Instance().Use(slot);
    Sheet* sh = s ? s->book->SheetAt(sheet) : nullptr;
    // A missing sheet still writes an empty string, so the caller's buffer does not keep old text.
    CopyOut(sh ? sh->name : std::string(), name, size);
}

int _XLSheetGetNext(int slot)
{
    auto lock = Locked();
    Slot* s = BridgeSlots::Instance().Use(slot);
    if (!s)
        return 0;
    // Right after a copy the next sheet is the copy; else the one after the active sheet.
    int next = s->nextSheet ? s->nextSheet : s->book->ActiveIndex() + 1;
    // The remembered copy serves one step only. It is forgotten before the range test, so a step
    // that fails uses it up too.
    s->nextSheet = 0;
    // On the last sheet, say 3 of 3, next is 4: the answer is 0 and the active sheet stays.
    if (next > s->book->SheetCount())
        return 0;
    s->book->SetActiveIndex(next);
    s->Changed();
    return next;
}

int _XLSheetIsProtect(int slot, int sheet)
{
    auto lock = Locked();
    Slot* s = BridgeSlots::Instance().Use(slot);
    Sheet* sh = s ? s->book->SheetAt(sheet) : nullptr;
    // 1 is protected, 0 is not, and -1 means there is no such sheet.
    return sh ? (sh->isProtected ? 1 : 0) : -1;
}

void _XLSheetProtect(int slot, int sheet)
{
    auto lock = Locked();
    Slot* s = BridgeSlots::Instance().Use(slot);
    if (Sheet* sh = s ? s->book->SheetAt(sheet) : nullptr) {
        // SlotWindow::SetCell and SetComment look at this flag before they accept an edit from the
        // window.
        sh->isProtected = true;
        s->Changed();
    }
}

int _XLSheetSelect(int slot, int sheet)
{
    auto lock = Locked();
    Slot* s = BridgeSlots::Instance().Use(slot);
    // The index is tested before it becomes active, since ActiveSheet relies on it naming a sheet.
    if (!s || !s->book->SheetAt(sheet))
        return 0;
    s->book->SetActiveIndex(sheet);
    s->Changed();
    return 1;
}

void _XLSheetSetName(int slot, int sheet, const char* name)
{
    auto lock = Locked();
    if (Slot* s = BridgeSlots::Instance().Use(slot)) {
        // A null name is passed on as an empty one.
        s->book->RenameSheet(sheet, name ? name : "");
        s->Changed();
    }
}

void _XLSheetUnprotect(int slot, int sheet)
{
    auto lock = Locked();
    Slot* s = BridgeSlots::Instance().Use(slot);
    if (Sheet* sh = s ? s->book->SheetAt(sheet) : nullptr) {
        sh->isProtected = false;
        s->Changed();
    }
}

int _XLSheetGetActiveIndex(int slot)
{
    auto lock = Locked();
    Slot* s = BridgeSlots::Instance().Use(slot);
    return s ? s->book->ActiveIndex() : 0;
}

int _XLSheetGetVisible(int slot, int sheet)
{
    auto lock = Locked();
    Slot* s = BridgeSlots::Instance().Use(slot);
    Sheet* sh = s ? s->book->SheetAt(sheet) : nullptr;
    // An empty state counts as visible, as a workbook file may leave the attribute out. Other
    // values, such as "hidden", give 0, and a missing sheet gives -1.
    return sh ? (sh->state.empty() || sh->state == "visible" ? 1 : 0) : -1;
}

void _XLSheetClear(int slot, int sheet, int left, int top, int right, int bottom)
{
    auto lock = Locked();
    Slot* s = BridgeSlots::Instance().Use(slot);
    if (Sheet* sh = s ? s->book->SheetAt(sheet) : nullptr) {
        // The corners go on as the caller gave them; unlike _XLSetSelection, nothing here orders
        // or bounds them.
        s->book->ClearRange(*sh, Rect{left, top, right, bottom});
        s->Changed();
    }
}

void _XLRangeSetItem(int slot, int column, int row, const char* text)
{
    auto lock = Locked();
    if (Slot* s = BridgeSlots::Instance().Use(slot)) {
        // Writes to whichever sheet is active now, so callers choose it first with _XLSheetSelect
        // or _XLSheetGetNext.
        s->book->SetCellText(*ActiveSheet(*s), column, row, text ? text : "");
        s->Changed();
    }
}

void _XLRangeGetItem(int slot, int column, int row, char* text, size_t size)
{
    auto lock = Locked();
    Slot* s = BridgeSlots::Instance().Use(slot);
    // An empty slot reads as empty text.
    CopyOut(s ? s->book->CellText(*ActiveSheet(*s), column, row) : std::string(), text, size);
}

void _XLRangeClear(int slot, int left, int top, int right, int bottom)
{
    auto lock = Locked();
    if (Slot* s = BridgeSlots::Instance().Use(slot)) {
        s->book->ClearRange(*ActiveSheet(*s), Rect{left, top, right, bottom});
        s->Changed();
    }
}

void _XLRangeAddComment(int slot, int sheet, int column, int row, const char* text)
{
    auto lock = Locked();
    Slot* s = BridgeSlots::Instance().Use(slot);
    if (Sheet* sh = s ? s->book->SheetAt(sheet) : nullptr) {
        s->book->SetComment(*sh, column, row, text ? text : "");
        s->Changed();
    }
}

void _XLRangeClearComment(int slot, int sheet, int column, int row)
{
    auto lock = Locked();
    Slot* s = BridgeSlots::Instance().Use(slot);
    if (Sheet* sh = s ? s->book->SheetAt(sheet) : nullptr) {
        // The same call that _XLRangeAddComment makes for a null or empty text.
        s->book->SetComment(*sh, column, row, "");
        s->Changed();
    }
}

int _XLRangeGetComment(int slot, int sheet, int column, int row, char* text, size_t size)
{
    auto lock = Locked();
    Slot* s = BridgeSlots::Instance().Use(slot);
    Sheet* sh = s ? s->book->SheetAt(sheet) : nullptr;
    // Without a sheet there is no map to search, and the blank iterator only gives `it` a type.
    // The next test looks at `sh` first, so that iterator is never compared.
    auto it = sh ? sh->comments.find(sheetbridge::CellKey(column, row)) : decltype(sh->comments.end()){};
    if (!sh || it == sh->comments.end()) {
        // The buffer is emptied as well, and the 0 tells a missing comment from one whose text is
        // empty.
        CopyOut(std::string(), text, size);
        return 0;
    }
    CopyOut(it->second.text, text, size);
    return 1;
}

int _XLGetSelection(int slot, int* firstColumn, int* firstRow, int* lastColumn, int* lastRow)
{
    auto lock = Locked();
    Slot* s = BridgeSlots::Instance().Use(slot);
    // The pointers are tested together before the first write, so the caller gets either four
    // values or none.
    if (!s || !firstColumn || !firstRow || !lastColumn || !lastRow)
        return 0;
    const Rect& r = ActiveSheet(*s)->selection;
    *firstColumn = r.left;
    *firstRow = r.top;
    *lastColumn = r.right;
    *lastRow = r.bottom;
    return 1;
}

void _XLSetSelection(int slot, int left, int top, int right, int bottom)
{
    auto lock = Locked();
    Slot* s = BridgeSlots::Instance().Use(slot);
    // One corner outside the sheet drops the whole request; nothing is clipped, and the old
    // selection stays.
    if (!s || left < 1 || top < 1 || right < 1 || bottom < 1 || left > sheetbridge::kMaxColumns
        || right > sheetbridge::kMaxColumns || top > sheetbridge::kMaxRows || bottom > sheetbridge::kMaxRows)
        return;
    // Corners may come in either order: left 5 and right 2 are stored as 2 to 5, so readers can
    // count on left <= right and top <= bottom.
    ActiveSheet(*s)->selection = Rect{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
    s->Changed();
}

int _XLGetUsedRange(int slot, int* left, int* top, int* right, int* bottom)
{
    auto lock = Locked();
    Slot* s = BridgeSlots::Instance().Use(slot);
    // As in _XLGetSelection, a single null pointer means nothing is written.
    if (!s || !left || !top || !right || !bottom)
        return 0;
    Rect r = s->book->UsedRange(*ActiveSheet(*s));
    *left = r.left;
    *top = r.top;
    *right = r.right;
    *bottom = r.bottom;
    return 1;
}

void _XLInteriorSetColor(int slot, int left, int top, int right, int bottom, uint32_t colour)
{
    auto lock = Locked();
    if (Slot* s = BridgeSlots::Instance().Use(slot)) {
        // The colour passes through unchanged with red in its low byte, so 0x000000FF is pure red.
        s->book->SetFillColour(*ActiveSheet(*s), Rect{left, top, right, bottom}, colour);
        s->Changed();
    }
}

void _XLFontSetColor(int slot, int left, int top, int right, int bottom, uint32_t colour)
{
    auto lock = Locked();
    if (Slot* s = BridgeSlots::Instance().Use(slot)) {
        s->book->SetFontColour(*ActiveSheet(*s), Rect{left, top, right, bottom}, colour);
        s->Changed();
    }
}

// Needs no lock, as it touches no slot.
void _XLRelease(void)
{
    // Workbooks belong to their slots and are closed by _XLAbort; nothing else is kept.
}

} // extern "C"
