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
    // Selects the stored range while Excel is there; false when there is nothing to select in.
    bool SelectStored();
    // Reads the current selection into the positions and their A1 names; false (names untouched)
    // when Excel is gone or the selection cannot be read.
    bool Poll(std::string& firstName, std::string& lastName);

private:
    bool ExcelThere() const;

    CXLAutomation* m_workbook = nullptr;
    CellPoint m_first;
    CellPoint m_last;
};
