// What the selection pop-up asks of the Excel linkage's workbook: the stored range is selected
// when the pop-up shows, and the selection the user makes is read back as A1 names. No Qt.
#pragma once
#include <string>

class CXLAutomation;

struct CellPoint {
    int column = 0;
    int row = 0;
};

class PromptSelectionWatch {
public:
    // Not owned; null watches nothing.
    void SetWorkbook(CXLAutomation* workbook) { m_workbook = workbook; }
    CXLAutomation* Workbook() const { return m_workbook; }
    void SetPositions(int x1, int y1, int x2, int y2);
    // The first and last cell last read from the workbook (or last stored).
    void GetPositions(CellPoint& first, CellPoint& last) const;
    // The same as A1 names.
    void GetNames(std::string& first, std::string& last) const;
    // Selects the stored range while Excel is there; false when there is nothing to select in.
    bool SelectStored();
    // Reads a selection the user made since the last reading into the positions and their A1
    // names; false (names untouched) when it is the one read before, when Excel is gone or when
    // the selection cannot be read. What the user typed stays until the next selection.
    bool Poll(std::string& firstName, std::string& lastName);
    // A range typed as two A1 names becomes the positions, and the selection while Excel is there;
    // false (positions untouched) when either name is no cell.
    bool TakeTyped(const std::string& firstName, const std::string& lastName);

private:
    bool ExcelThere() const;

    CXLAutomation* m_workbook = nullptr;
    CellPoint m_first;
    CellPoint m_last;
    // The workbook's selection as last read or made here; none before the first.
    bool m_seenAny = false;
    CellPoint m_seenFirst;
    CellPoint m_seenLast;
};
