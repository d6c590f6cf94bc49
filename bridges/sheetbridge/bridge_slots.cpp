/*
 * Keeps workbooks and their windows in numbered slots and finds sheets across them by name or id.
 * Make readies an empty slot that Use and Find report as null until it has a book. Use and Make
 * stamp a slot from one shared counter, and FindSheet searches the latest stamp first, while the
 * id lookups go by slot number.
 */
#include "bridges/sheetbridge/bridge_slots.h"

#include <algorithm>
#include <vector>

namespace sheetbridge {

unsigned Slot::Features() const
{
    return (menu ? platform::kSheetWindowMenu : 0u) | (commandBars ? platform::kSheetWindowCommandBars : 0u) |
           (closeButton ? platform::kSheetWindowCloseButton : 0u) | (warnings ? platform::kSheetWindowWarnings : 0u);
}

BridgeSlots& BridgeSlots::Instance()
{
    static BridgeSlots slots;
    return slots;
}

Slot* BridgeSlots::Use(int slot)
{
    // Unlike Find, this renews the slot's stamp, and so changes which book FindSheet searches
    // first.
    auto it = slots_.find(slot);
    if (it == slots_.end() || !it->second.book)
        return nullptr;
    it->second.lastUse = ++useCounter_;
    return &it->second;
}

Slot* BridgeSlots::Find(int slot)
{
    auto it = slots_.find(slot);
    return it == slots_.end() || !it->second.book ? nullptr : &it->second;
}

// A slot's window closes after the slot has left the map, so nothing it does on its way out
// finds a half-changed map.
Slot& BridgeSlots::Make(int slot)
{
    Slot& s = slots_[slot];
    // The old content is held until the return, so it is destroyed only when the slot is already
    // blank and stamped.
    Slot old = std::move(s);
    s = Slot{};
    s.lastUse = ++useCounter_;
    return s;
}

void BridgeSlots::Close(int slot)
{
    auto it = slots_.find(slot);
    if (it == slots_.end())
        return;
    Slot old = std::move(it->second);
    slots_.erase(it);
}

void BridgeSlots::CloseAll()
{
    std::map<int, Slot> old;
    // The map is already empty when the old slots are destroyed at the end of the function.
    old.swap(slots_);
}

bool BridgeSlots::Empty() const { return slots_.empty(); }

uint64_t BridgeSlots::FindSheet(std::string_view name)
{
    std::vector<Slot*> order;
    for (auto& [number, slot] : slots_)
        if (slot.book)
            order.push_back(&slot);
    // With stamps 3, 9 and 5, the books are searched in the order 9, 5, 3, so a name used in
    // several books gives the latest one's sheet. Sheets count from 1, and 0 means not found.
    std::sort(order.begin(), order.end(), [](const Slot* a, const Slot* b) { return a->lastUse > b->lastUse; });
    for (Slot* slot : order)
        for (int i = 1; i <= slot->book->SheetCount(); ++i)
            if (SameSheetName(slot->book->SheetAt(i)->name, name))
                return slot->book->SheetAt(i)->id;
    return 0;
}

bool BridgeSlots::Resolve(uint64_t sheetId, Workbook*& book, Sheet*& sheet)
{
    for (auto& [number, slot] : slots_)
        if (slot.book)
            if (Sheet* s = slot.book->SheetById(sheetId)) {
                // Both outputs are set together, and stay untouched when the result is false.
                book = slot.book.get();
                sheet = s;
                return true;
            }
    return false;
}

Slot* BridgeSlots::SlotOfSheet(uint64_t sheetId)
{
    for (auto& [number, slot] : slots_)
        if (slot.book && slot.book->SheetById(sheetId))
            return &slot;
    return nullptr;
}

bool BridgeSlots::AnyWindowEditing() const
{
    for (const auto& [number, slot] : slots_)
        if (slot.window && slot.window->IsEditing())
            return true;
    return false;
}

std::string BridgeSlots::SheetNames(char separator)
{
    std::string names;
    for (auto& [number, slot] : slots_)
        if (slot.book)
            for (int i = 1; i <= slot.book->SheetCount(); ++i) {
                // The separator goes before each name, the first included: sheets A and B with a
                // comma give ",A,B". Without books the text is empty.
                names += separator;
                names += slot.book->SheetAt(i)->name;
            }
    return names;
}

} // namespace sheetbridge
