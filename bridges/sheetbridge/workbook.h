// One workbook held in memory: sheets with their cells, comments, protection and colours, read
// from and saved to an Office Open XML package. Parts it does not model (styles it does not
// touch, drawings, charts, defined names, other relationships) go back into the package as they
// came, but for a renamed sheet's name in the formulas of charts and defined names.
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <pugixml.hpp>

#include "bridges/sheetbridge/sheet_bridge.h"
#include "bridges/sheetbridge/zip_archive.h"

namespace sheetbridge {

// The package format's own limits; cells past them make a file unreadable.
inline constexpr int kMaxColumns = 16384;
inline constexpr int kMaxRows = 1048576;
// Cells one workbook may hold, so a file of tiny cells cannot take unbounded memory.
inline constexpr size_t kMaxCells = SHEET_BRIDGE_MAX_CELLS;

enum class CellKind : uint8_t { Empty, Number, Text, Bool, Error, Date };

struct Cell {
    CellKind kind = CellKind::Empty;
    std::string value;    // the text; a number as written in the file
    uint32_t style = 0;   // index into the cell formats
    std::string formula;  // a template's <f> element as it came; dropped when the cell is written
};

struct Comment {
    std::string text;
    std::string author;
};

struct Rect {
    int left = 1, top = 1, right = 1, bottom = 1;
};

// The colours a cell format gives, as 0x00BBGGRR.
struct StyleColours {
    bool hasFill = false, hasFont = false;
    uint32_t fill = 0, font = 0;
};

inline uint64_t CellKey(int column, int row) { return (static_cast<uint64_t>(row) << 16) | static_cast<uint64_t>(column); }
inline int KeyRow(uint64_t key) { return static_cast<int>(key >> 16); }
inline int KeyColumn(uint64_t key) { return static_cast<int>(key & 0xFFFF); }

struct Sheet {
    uint64_t id = 0;          // stable within the process while the sheet exists
    std::string name;
    std::string part;         // package part name; empty until first saved
    std::string relId;        // its relationship in the workbook; empty until first saved
    uint32_t sheetId = 0;     // the workbook's number of it; 0 until first saved
    std::string state;        // "", "hidden" or "veryHidden"
    bool chartsheet = false;  // kept as it came; holds no cells
    bool isProtected = false;
    std::map<uint64_t, Cell> cells;
    std::map<uint64_t, Comment> comments;
    std::map<int, std::vector<std::pair<std::string, std::string>>> rowAttributes;
    Rect selection;
    pugi::xml_document dom;   // the sheet without its cells
    pugi::xml_document rels;  // its relationships other than comments
    std::string commentsPart, vmlPart;  // owned parts of the comments, when it has them
    std::set<uint64_t> formulaCells;    // cells that came with a formula (a template's), or once did
};

// Whether two sheet names are one to the spreadsheet programs: equal without case, for every
// letter (full Unicode case folding).
bool SameSheetName(std::string_view a, std::string_view b);

class Workbook {
public:
    // A new workbook with one empty sheet of that name.
    static std::unique_ptr<Workbook> Create(std::string_view sheetName, std::string& error);
    // Opens an .xlsx package; nullptr with a reason for anything else (a binary workbook, a
    // damaged or hostile archive, missing parts, cells past the limits, a relationship of the
    // workbook or a sheet that targets a part of another type, or two that target one part). A
    // sheet's comments or comment drawing that the package does not hold is dropped.
    // A sheet name the spreadsheet programs would refuse is mended: each of [ ] : * ? /, the
    // backslash and the control characters becomes '_', apostrophes at either end go, the name is
    // cut to 31 characters, an empty name becomes "Sheet<n>", and one another sheet has already
    // is numbered like a copy.
    static std::unique_ptr<Workbook> Load(const std::filesystem::path& path, std::string& error);
    bool Save(const std::filesystem::path& path, std::string& error);

    int SheetCount() const { return static_cast<int>(sheets_.size()); }
    // 1-based; nullptr when out of range.
    Sheet* SheetAt(int index);
    Sheet* SheetById(uint64_t id);
    int IndexOf(const Sheet* sheet) const;
    int ActiveIndex() const { return active_; }
    void SetActiveIndex(int index);

    // The copy goes after the last sheet, named "<name> (2)", "<name> (3)" ...; its index, or 0.
    int CopySheet(int index);
    bool DeleteSheet(int index);
    // False for a name the spreadsheet programs refuse (empty, over 31 characters, one of
    // [ ] : * ? / or the backslash, an apostrophe first or last, another sheet's in any case). A
    // control character becomes '_', as at load. The defined names, the chart series and the cell
    // formulas that named the sheet name it anew.
    bool RenameSheet(int index, std::string_view name);

    // Writes the text as a number when all of it reads as one in the C locale, else as text; an
    // empty text clears the value.
    void SetCellText(Sheet& sheet, int column, int row, std::string_view text);
    std::string CellText(const Sheet& sheet, int column, int row) const;
    void ClearRange(Sheet& sheet, Rect range);
    void SetComment(Sheet& sheet, int column, int row, std::string_view text);
    // Colours are 0x00BBGGRR; false when the range would take more cells than allowed.
    bool SetFillColour(Sheet& sheet, Rect range, uint32_t colour);
    bool SetFontColour(Sheet& sheet, Rect range, uint32_t colour);
    Rect UsedRange(const Sheet& sheet) const;
    // The solid fill and font colour of a cell format given as RGB (theme colours count as none).
    StyleColours ColoursOfStyle(uint32_t style) const;

    // Text as it may go into an XML file: valid UTF-8 without the control characters XML forbids.
    static std::string CleanText(std::string_view text);

private:
    Workbook() = default;
    bool LoadParts(std::string& error);
    bool LoadSheet(Sheet& sheet, const std::string& part, std::string& error);
    bool LoadCells(Sheet& sheet, pugi::xml_node sheetData, std::string& error);
    void LoadComments(Sheet& sheet, const std::string& part);
    pugi::xml_node StylesRoot();
    uint32_t StyleWithColour(uint32_t base, bool fill, uint32_t colour);
    bool ColourRange(Sheet& sheet, Rect range, bool fill, uint32_t colour);
    std::string FreePartName(const std::string& prefix, const std::string& suffix) const;
    std::string SheetXml(Sheet& sheet) const;
    bool ValidSheetName(std::string_view name, const Sheet* except) const;
    // A valid name for a sheet that wants this one: the name itself when valid, else mended
    // (see Load), else numbered, else "Sheet<n>".
    std::string UsableSheetName(std::string_view wanted, const Sheet* except) const;
    // "<base> (2)", "<base> (3)" ... with the base cut to fit: the first one free; empty when none.
    std::string NumberedName(std::string_view base, const Sheet* except) const;
    void RenameReferences(std::string_view oldName, std::string_view newName);
    // The part's content type as the package's index gave it at load; empty when it gave none.
    std::string ContentTypeOf(const std::string& part) const;
    size_t TotalCells() const;

    std::map<std::string, std::string> parts_;  // every part of the package, by name
    std::set<std::string> dropped_;             // parts to leave out of the next save
    std::string workbookPart_;
    pugi::xml_document contentTypes_, workbook_, workbookRels_, styles_;
    std::string stylesPart_;
    bool stylesChanged_ = false;
    std::map<std::tuple<uint32_t, bool, uint32_t>, uint32_t> colourStyles_;
    std::vector<std::string> sharedStrings_;
    std::map<std::string, std::string> overrideTypes_, defaultTypes_;  // the index at load, by lower-case name
    std::vector<std::string> chartParts_;                // whose series a rename rewrites
    std::map<std::string, std::string> chartsAsLoaded_;  // charts a rename rewrote, as they came
    std::vector<std::unique_ptr<Sheet>> sheets_;
    int active_ = 1;
};

} // namespace sheetbridge
