/*
 * Keeps a stored cell range in step with the selection in an Excel workbook. It holds two pairs of
 * cells: the range itself and the selection last seen, which lets Poll report only a change.
 * SelectStored pushes the range into the sheet and records what the sheet then shows.
 */
#include "ui/pages/prompt_selection.h"

#include "linkages/excel/excel_version.h"
#include "linkages/excel/xl_automation.h"

void PromptSelectionWatch::SetPositions(int x1, int y1, int x2, int y2)
{
    m_first = {x1, y1};
    m_last = {x2, y2};
}

void PromptSelectionWatch::GetPositions(CellPoint& first, CellPoint& last) const
{
    first = m_first;
    last = m_last;
}

void PromptSelectionWatch::GetNames(std::string& first, std::string& last) const
{
    XLMakeCellName(m_first.column, m_first.row, first);
    XLMakeCellName(m_last.column, m_last.row, last);
}

bool PromptSelectionWatch::ExcelThere() const
{
    return m_workbook && m_workbook->AppIsVisible() != 0;
}

bool PromptSelectionWatch::SelectStored()
{
    if (!ExcelThere())
        return false;
    m_workbook->SetSelection(m_first.column, m_first.row, m_last.column, m_last.row);
    // The selection is read back, not assumed, so Poll compares with what Excel itself reports. If
    // the reading fails, the next readable selection counts as new.
    m_seenAny = false;
    CellPoint first, last;
    if (m_workbook->GetSelection(first.column, first.row, last.column, last.row) != 0) {
        m_seenAny = true;
        m_seenFirst = first;
        m_seenLast = last;
    }
    return true;
}

bool PromptSelectionWatch::Poll(std::string& firstName, std::string& lastName)
{
    if (!ExcelThere())
        return false;
    CellPoint first, last;
    if (m_workbook->GetSelection(first.column, first.row, last.column, last.row) == 0)
        return false;
    const auto same = [](const CellPoint& a, const CellPoint& b) { return a.column == b.column && a.row == b.row; };
    // Both corners must match: after A1 to B2, a selection of A1 to B3 is news.
    if (m_seenAny && same(first, m_seenFirst) && same(last, m_seenLast))
        return false;
    m_seenAny = true;
    m_seenFirst = first;
    m_seenLast = last;
    m_first = first;
    m_last = last;
    XLMakeCellName(first.column, first.row, firstName);
    XLMakeCellName(last.column, last.row, lastName);
    return true;
}

bool PromptSelectionWatch::TakeTyped(const std::string& firstName, const std::string& lastName)
{
    CellPoint first, last;
    // Both names are parsed into locals first, so one bad name cannot leave half a range stored.
    if (XLParseCellName(firstName, first.column, first.row) != 1 || XLParseCellName(lastName, last.column, last.row) != 1)
        return false;
    m_first = first;
    m_last = last;
    // The sheet shows what was typed, and the next reading does not take it back.
    SelectStored();
    return true;
}
