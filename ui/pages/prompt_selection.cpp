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

bool PromptSelectionWatch::ExcelThere() const
{
    return m_workbook && m_workbook->AppIsVisible() != 0;
}

bool PromptSelectionWatch::SelectStored()
{
    if (!ExcelThere())
        return false;
    m_workbook->SetSelection(m_first.column, m_first.row, m_last.column, m_last.row);
    return true;
}

bool PromptSelectionWatch::Poll(std::string& firstName, std::string& lastName)
{
    if (!ExcelThere())
        return false;
    CellPoint first, last;
    if (m_workbook->GetSelection(first.column, first.row, last.column, last.row) == 0)
        return false;
    m_first = first;
    m_last = last;
    XLMakeCellName(first.column, first.row, firstName);
    XLMakeCellName(last.column, last.row, lastName);
    return true;
}
