// The workbooks of the bridge's slots, with the lock that every export and DDE transaction takes.
#pragma once
#include <map>
#include <memory>
#include <mutex>
#include <string_view>

#include "bridges/sheetbridge/slot_window.h"
#include "bridges/sheetbridge/workbook.h"

namespace sheetbridge {

struct Slot {
    std::unique_ptr<Workbook> book;
    int nextSheet = 0;  // the copy that the next sheet step moves to, 0 when none
    bool menu = true, commandBars = true, closeButton = true, warnings = true;
    uint64_t lastUse = 0;
    // The program's window over the workbook; it closes when the slot lets the workbook go.
    std::unique_ptr<SlotWindow> window;

    unsigned Features() const;
    // The workbook changed in a way its window shows.
    void Changed() const
    {
        if (window)
            window->Changed();
    }
};

class BridgeSlots {
public:
    static BridgeSlots& Instance();

    std::recursive_mutex& Lock() { return lock_; }
    // The slot holding a workbook, marked as the latest used; nullptr when it holds none.
    Slot* Use(int slot);
    // The same without marking it used (the window's reads).
    Slot* Find(int slot);
    Slot& Make(int slot);
    void Close(int slot);
    void CloseAll();
    bool Empty() const;

    // DDE topics: the sheet of that name in the latest used workbook that has one.
    uint64_t FindSheet(std::string_view name);
    // The workbook and sheet of an id; false when it is gone.
    bool Resolve(uint64_t sheetId, Workbook*& book, Sheet*& sheet);
    // The slot holding that sheet; nullptr when it is gone.
    Slot* SlotOfSheet(uint64_t sheetId);
    // Whether the user is typing into a cell of some workbook's window.
    bool AnyWindowEditing() const;
    // Names of every sheet of every workbook, for the system topic.
    std::string SheetNames(char separator);

private:
    std::recursive_mutex lock_;
    std::map<int, Slot> slots_;
    uint64_t useCounter_ = 0;
};

} // namespace sheetbridge
