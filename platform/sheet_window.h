// The window that shows a workbook of the spreadsheet bridge. The bridge is a loaded library
// without Qt and holds the workbooks; the program has the windows. At start-up the program
// installs its SheetWindowHost here (this shared library is the one both of them see, as for
// DDE); the bridge asks it for a window for each workbook it attaches and lends that window a
// SheetWindowSource to read and edit the workbook. Without a host there are no windows and the
// bridge works as it does headless.
//
// Window handles are opaque here; in the program a handle is the window's QWidget. Every call is
// made on the user-interface thread (where the bridge and the logging run work); the bridge also
// takes its own lock on its side of each call.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

enum class SheetCellKind { kEmpty, kNumber, kText, kOther };

struct SheetRange {
    int left = 1, top = 1, right = 1, bottom = 1;
    bool operator==(const SheetRange&) const = default;
};

// One workbook as its window sees it. Sheets, columns and rows count from 1.
class SheetWindowSource {
public:
    virtual int SheetCount() = 0;
    virtual std::string SheetName(int sheet) = 0;
    // The sheet the program works in; the window shows it when it changes.
    virtual int ActiveSheet() = 0;
    // The cell's text as the workbook stores it, and what kind of value it is.
    virtual SheetCellKind Cell(int sheet, int column, int row, std::string& text) = 0;
    // Cell colours as 0x00BBGGRR; false for a cell that has none of its own.
    virtual bool CellColours(int sheet, int column, int row, uint32_t& fill, uint32_t& font, bool& hasFill,
                             bool& hasFont) = 0;
    virtual bool Comment(int sheet, int column, int row, std::string& text) = 0;
    // The last column and row that hold a value or a comment; 0 and 0 for an empty sheet.
    virtual void Extent(int sheet, int& lastColumn, int& lastRow) = 0;
    virtual bool IsProtected(int sheet) = 0;
    virtual SheetRange Selection(int sheet) = 0;

    // The user's edits: false when refused (a protected sheet, a cell outside the sheet).
    virtual bool SetCell(int sheet, int column, int row, std::string_view text) = 0;
    // An empty text removes the comment.
    virtual bool SetComment(int sheet, int column, int row, std::string_view text) = 0;
    virtual void SetSelection(int sheet, const SheetRange& range) = 0;
    // Writes the workbook as it is now into a file; false with the reason.
    virtual bool SaveCopy(const std::string& path, std::string& error) = 0;

    // The user closed the window: the application counts as closed; the workbook stays attached.
    virtual void WindowClosed() = 0;
    // The window goes before the workbook (the host is going): the source forgets its handle.
    virtual void WindowDestroyed() = 0;

protected:
    ~SheetWindowSource() = default;
};

// The parts of a window the bridge switches on and off; all on when a window opens.
enum SheetWindowFeature : unsigned {
    kSheetWindowMenu = 1,
    kSheetWindowCommandBars = 2,
    kSheetWindowCloseButton = 4,
    kSheetWindowWarnings = 8,
    kSheetWindowAllFeatures = 15,
};

class SheetWindowHost {
public:
    virtual ~SheetWindowHost() = default;
    // A new hidden window over the source, which stays valid until CloseWindow; its handle, or
    // nullptr when none can be made.
    virtual void* OpenWindow(SheetWindowSource& source, const std::string& title) = 0;
    // Closes the window for good; it calls its source no more. Unknown handles are ignored, as
    // by every call below.
    virtual void CloseWindow(void* window) = 0;
    // Shows the window (any show command but 0) or hides it (0); 1 when it was visible before.
    virtual int ShowWindow(void* window, int showCommand) = 0;
    virtual bool IsWindowVisible(void* window) = 0;
    virtual void SetFeatures(void* window, unsigned features) = 0;
    // Whether the user is typing into a cell of the window.
    virtual bool IsEditing(void* window) = 0;
    // The workbook changed (cells, sheets, selection, protection); the window catches up later.
    virtual void WorkbookChanged(void* window) = 0;
    // A modal prompt shows while the user may still work in the visible windows: they stay open
    // to input in front of it. `dialog` is the prompt's window handle.
    virtual void LendVisibleWindowsTo(void* dialog) { (void)dialog; }
};

// The program installs its host at start-up and removes it (nullptr) before its windows go.
void SetSheetWindowHost(SheetWindowHost* host);
SheetWindowHost* GetSheetWindowHost();
// The host's ShowWindow; 0 without a host.
int ShowSheetWindow(void* window, int showCommand);

} // namespace platform
