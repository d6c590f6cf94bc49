// The workbook linkage's "Setting" tab without its window: the working copies of the sheets (one
// per sheet tab), the checks of a sheet's range and stamp, adding and removing sheets, the sheet
// rules and the store. Sheets are numbered by position ("Sheet%d" names the condition group of a
// sheet, an item's TargetIndex its sheet), so the store moves the items and conditions of the
// sheets that moved with a removal, and drops those of a removed sheet.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CSheetRange;
class CXLRpc;

// Layout codes of a sheet (CSheetRange::LogMethod).
enum XLLayout : int { kSingleVertical = 0, kSingleHorizontal = 1, kMultiVertical = 2, kMultiHorizontal = 3, kAnywhere = 4 };

// The text ids the page shows.
enum XLSettingText : int {
    kTextBadStampColumn = 137,
    kTextBadStampRow = 139,
    kTextSheetMissing = 140,
    kTextLayoutPrompt = 104,
    kTextBadStampFormat = 132,
    kTextRemoveSheet = 211,
    kTextSheetCountChanged = 216,
    kTextNoSheetLogs = 217,
    kTextSheetProtected = 234,
    kTextBeginAfterEnd = 238,
    kTextBadCellName = 260,
};

// The linkage-wide fields of the tab.
struct XLSettingValues {
    int logSheetCond = 0;     // 0 "Repeat", 1 "Add a new sheet", 2 "Add a new file"
    int sheetNameFormat = 0;  // 0 "1, 2, 3, ...", 1 "(1), ...", 2 "1), ..."
    int maxSheets = 64;
    int appendSheetCond = 0;  // 0 "Stop", 1 "Loop - Overwrite", 2 "Add a new file"
    int runTimeVisible = 0;
    int clearNextCycle = 0;
    int csvOutput = 0;
    bool operator==(const XLSettingValues&) const = default;
};

// What the range controls of a sheet hold.
struct XLSheetInput {
    std::string start, end;
    bool stamp = false;
    int layout = kMultiVertical;
};

// The outcome of a check: 0 passed, else the text id with its argument (the cell text or the
// sheet number).
struct XLCheck {
    int text = 0;
    std::string argument;
    // The stamp check is cleared (a stamp the layout's start cell leaves no room for).
    bool clearStamp = false;
    explicit operator bool() const { return text == 0; }
};

class XLSettingModel {
public:
    // The longest cell name the installed version has ("XFD1048576") and the longest stamp format.
    static constexpr int kMaxCellNameLength = 10;
    static constexpr int kMaxStampFormatLength = 32;
    static constexpr int kMinSheets = 1;
    static constexpr int kMaxSheets = 128;
    // The most cells a range may have: what the workbook holds.
    static const long long kMaxRangeCells;

    XLSettingModel();
    ~XLSettingModel();

    void SetLinkage(CXLRpc* linkage) { m_linkage = linkage; }
    CXLRpc* Linkage() const { return m_linkage; }

    // Copies the linkage's sheets and fields; never marks the linkage modified.
    void Load();
    // Writes the sheets and fields back; the items and conditions follow their sheets.
    void Store();

    int SheetCount() const { return static_cast<int>(m_sheets.size()); }
    CSheetRange* Sheet(int index) const;
    int Current() const { return m_current; }
    void SetCurrent(int index);
    XLSettingValues& Values() { return m_values; }
    const XLSettingValues& Values() const { return m_values; }

    // The range controls of a sheet, and their check and store into the sheet's copy.
    XLSheetInput InputOf(int index) const;
    XLCheck StoreSheet(int index, const XLSheetInput& input);
    // A layout chosen: stored at once; a layout without a stamp clears it.
    void SetLayout(int index, int layout);
    static bool LayoutTakesStamp(int layout) { return layout == kMultiVertical || layout == kMultiHorizontal; }

    // Every sheet's stamp format and that one sheet logs.
    XLCheck Validate() const;

    // A default sheet after the last; it becomes current. Its index.
    int AddSheet();
    // Removes a sheet; the tab shown next. Nothing for an index outside.
    int RemoveSheet(int index);
    // The label of a sheet tab.
    static std::string TabLabel(int index);

    // "Add a new sheet" is offered only with one sheet; the choice in effect.
    bool CanAddNewSheet() const { return SheetCount() == 1; }
    int EffectiveLogSheetCond() const;
    // "Enable CSV Output." while "Add a new sheet" is chosen is off and cannot be chosen.
    bool CsvAllowed() const { return EffectiveLogSheetCond() != 1; }
    static int ClampMaxSheets(long long value);

    // The sheets again from the workbook the user laid out: per workbook sheet, the marker comment
    // it carries (none: a new sheet; "#n": the sheet that was n-th; other text: no sheet).
    void RebuildFromMarkers(const std::vector<std::optional<std::string>>& markers);

private:
    struct Entry {
        std::unique_ptr<CSheetRange> sheet;
        int origin = 0;  // its number in the linkage at the last load or store; 0 for a new sheet
    };
    // The items and conditions of the linkage follow their sheets to their new numbers.
    void RemapItems();

    CXLRpc* m_linkage = nullptr;
    std::vector<Entry> m_sheets;
    int m_current = 0;
    XLSettingValues m_values;
};
