// A workbook linkage as the run tests build it: its template and output folder, and a sheet
// logged row by row over an area.
#pragma once
#include <filesystem>
#include <memory>
#include <string>

#include "linkages/excel/xl_rpc.h"

namespace linktest {

// The linkage `name`, active, on the template, its books saved into `out` (made here) under
// the name "Log_<hour><minute>".
inline void SetUpWorkbook(CXLRpc& xl, const std::string& name, const std::filesystem::path& templ,
                          const std::filesystem::path& out)
{
    xl.SetLinkageName(name);
    xl.SetActiveFlag(1);
    xl.SetExcelVersion(15);
    xl.SetWorkbookPath(templ.string());
    std::filesystem::create_directories(out);
    xl.SetOutputFilePath(out.string());
    xl.SetOutputFileName("Log_%H%M");
}

// A sheet logged by rows (method 2) over columns left..right and rows top..bottom, a pass
// every `scanMs` ms on its period.
inline CSheetRange& AddRowSheet(CXLRpc& xl, int left, int top, int right, int bottom, int scanMs = 1000)
{
    auto sheet = std::make_unique<CSheetRange>();
    sheet->LogMethod = 2;
    sheet->LogAreaLeft = left;
    sheet->LogAreaTop = top;
    sheet->LogAreaRight = right;
    sheet->LogAreaBottom = bottom;
    sheet->SheetScanTime = scanMs;
    sheet->SheetTrgMethod = kSheetPeriodic;
    return *xl.AddSheet(std::move(sheet));
}

} // namespace linktest
