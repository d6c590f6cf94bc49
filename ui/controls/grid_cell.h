// The records of the editable grid: one typed cell, a column's description, and the message
// codes the grid sends to the page that owns it. Plain C++: the model is tested without Qt.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class QPainter;
class QRect;

// Cell types; each type also names its in-place editor.
enum : int {
    GRIDCELL_ROWHEADER = 5,
    GRIDCELL_EDIT = 6,
    GRIDCELL_EDIT2 = 7,
    GRIDCELL_SPIN = 8,
    GRIDCELL_READONLY = 9,
    GRIDCELL_DROPLIST = 10,
    GRIDCELL_COLOR = 11,
    GRIDCELL_IMAGE = 12,
    GRIDCELL_TREE = 13,
    GRIDCELL_CHECK = 14,
    GRIDCELL_TEXT = 15,
    GRIDCELL_MULTILINE = 16,
    GRIDCELL_BUTTON = 17,
    GRIDCELL_OWNERDRAW = 18,
    GRIDCELL_IPADDRESS = 19,
};

// The text format bits the columns carry (the values pages store in their column records).
enum : uint32_t {
    GRID_DT_LEFT = 0x0,
    GRID_DT_CENTER = 0x1,
    GRID_DT_RIGHT = 0x2,
    GRID_DT_VCENTER = 0x4,
    GRID_DT_BOTTOM = 0x8,
    GRID_DT_SINGLELINE = 0x20,
    // Where a type-12 cell puts its image: left, top, right, bottom of the text.
    GRID_IMAGE_LEFT = 0x10000,
    GRID_IMAGE_TOP = 0x20000,
    GRID_IMAGE_RIGHT = 0x40000,
    GRID_IMAGE_BOTTOM = 0x80000,
    GRID_IMAGE_BITS = 0xF0000,
};

// Colours are 0x00BBGGRR values, as the pages and the saved settings give them.
using GridColor = uint32_t;

struct GRIDCELL;
// Draws a type-18 cell; the result is the drawing's own.
using GridDrawFunction = int (*)(QPainter& painter, const QRect& rect, const GRIDCELL& cell);

struct GRIDCELL {
    enum : uint8_t { kReadOnly = 0x01, kKeepListBackground = 0x02 };

    uint8_t flags = (GRIDCELL_EDIT << 2) | kKeepListBackground;
    GridColor background = 0xFFFFFF;
    GridColor textColor = 0;
    int image = 0;                     // type 12: index in the grid's normal image list
    GridDrawFunction draw = nullptr;   // type 18
    std::string text;                  // UTF-8
    std::string option;                // type-specific parameters, UTF-8

    int Type() const { return flags >> 2; }
    void SetType(int type) { flags = static_cast<uint8_t>((flags & 0x03) | ((type & 0x3F) << 2)); }
    bool IsReadOnly() const { return (flags & kReadOnly) != 0; }
    void SetReadOnly(bool on) { flags = static_cast<uint8_t>(on ? flags | kReadOnly : flags & ~kReadOnly); }
    bool KeepsListBackground() const { return (flags & kKeepListBackground) != 0; }
};

using GRIDROW = std::vector<GRIDCELL>;

// A font as a column or the grid asks for it; an empty face means "the grid font".
struct GridFont {
    std::string face;
    int points = 0;        // point size, when set
    int pixelHeight = 0;   // character height in pixels, when set (and no point size)
    int weight = 400;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    bool IsSet() const { return !face.empty(); }
};

struct GRIDCOLUMN {
    uint32_t format = GRID_IMAGE_LEFT | GRID_DT_SINGLELINE | GRID_DT_VCENTER | GRID_DT_CENTER;
    GridColor headerTextColor = 0;
    int type = GRIDCELL_EDIT;
    std::string title;
    std::string option;     // the option text new cells of the column get
    GridFont font;
};

// Only used while sorting.
struct GRIDSORTKEY {
    int row = 0;
    std::string text;
};

// Messages to the page. The values are the ones the pages switch on.
constexpr unsigned kWmApp = 0x8000;
constexpr unsigned kWmUser = 0x0400;
enum : unsigned {
    GRID_WM_CELLCHANGED = kWmApp + 1000,
    GRID_WM_BUTTONCLICKED = kWmApp + 1001,
    GRID_WM_EDITKILLFOCUS = kWmApp + 1002,
    GRID_WM_TEXTCHANGED = kWmApp + 1003,
    GRID_WM_COMBOCHANGED = kWmApp + 1004,
    GRID_WM_CHECKCHANGED = kWmApp + 1005,
    GRID_WM_CELLCLICKED = kWmApp + 1006,
    GRID_WM_ENDKEY = kWmApp + 1007,
    GRID_WM_IPCHANGED = kWmApp + 1009,
    TREE_WM_ITEMPICKED = kWmUser + 200,
    EDIT_WM_ENDKEY = kWmApp + 2001,
    GRID_WM_NOTIFY = 0x004E,    // lParam: the notification code
    GRID_WM_COMMAND = 0x0111,   // wParam: an editor's command code
};

// Codes carried by GRID_WM_NOTIFY and GRID_WM_COMMAND.
enum : int {
    GRID_LVN_ITEMCHANGED = -101,
    GRID_NM_SPIN = 8,           // the spin editor was clicked
    GRID_BN_CLICKED = 0,
    GRID_CBN_SELCHANGE = 1,
    GRID_EN_KILLFOCUS = 0x0200,
    GRID_EN_CHANGE = 0x0300,
};

// Key codes carried by GRID_WM_ENDKEY and EDIT_WM_ENDKEY.
enum : int { GRID_VK_TAB = 0x09, GRID_VK_RETURN = 0x0D, GRID_VK_ESCAPE = 0x1B };

// One message to the page. Integer parameters are in wParam / lParam as the page reads them
// (check values, addresses, key code, row and column of a click); the texts of the text, combo
// and tree messages are in oldText / newText. row and column say which cell was current.
struct GridNotification {
    unsigned message = 0;
    long long wParam = 0;
    long long lParam = 0;
    std::string oldText;
    std::string newText;
    int row = -1;
    int column = -1;
};
