// A workbook linkage as the run tests build it: its template and output folder, a sheet
// logged row by row over an area, and the kind's run watched for the passes it logs.
#pragma once
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "linkage/linkage_registry.h"
#include "linkages/excel/xl_automation.h"
#include "linkages/excel/xl_rpc.h"

namespace linktest {

// A one-sheet template "Data" saved at `path`, with `title` in A1 when it is not empty; false
// when it could not be made.
inline bool MakeDataTemplate(const std::filesystem::path& path, const std::string& title = "")
{
    CXLAutomation book;
    book.SetHandle(9);
    if (book.Attach(nullptr, "Data", 0) != 1)
        return false;
    if (!title.empty())
        book.RangeSetItem(1, 1, title);
    const bool saved = book.Save(path.string()) == 1;
    book.Abort();
    return saved;
}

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

// The workbook kind's `job` wrapped to call `onPass` after each tick that wrote a pass of the
// first sheet, with the pass's time stamp. A pass takes a sheet due with its reads in and ends its
// row (the sheet is no longer due, or due for the next period that fell due meanwhile, its reads
// still to come); a tick that wrote nothing leaves the sheet's reads in.
inline std::function<TickOutcome(CCRpc&, LinkageRunContext&)> NotingPasses(
    std::function<TickOutcome(CCRpc&, LinkageRunContext&)> job, std::function<void(CXLRpc&, std::time_t passTime)> onPass)
{
    return [onPass = std::move(onPass), job = std::move(job)](CCRpc& linkage, LinkageRunContext& context) {
        auto& xl = static_cast<CXLRpc&>(linkage);
        const CSheetRange& sheet = *xl.GetSheet(0);
        const bool ready = sheet.IsDue() && sheet.ReadyFlag == 1;
        const bool triggered = sheet.TriggerState == kSheetTriggered;
        const std::time_t periodStamp = sheet.PassTime;
        const TickOutcome outcome = job(linkage, context);
        if (ready && sheet.ReadyFlag == 0)
            onPass(xl, triggered ? sheet.PassTime : periodStamp);
        return outcome;
    };
}

// The workbook kind's own run in place of whatever was registered, its job NotingPasses.
inline void RunWorkbooksNotingPasses(std::function<void(CXLRpc&, std::time_t passTime)> onPass)
{
    UnregisterLinkageRun(kLinkageExcel);
    LinkageRunEntry entry = ExcelLinkageRunEntry();
    entry.job = NotingPasses(std::move(entry.job), std::move(onPass));
    RegisterLinkageRun(kLinkageExcel, entry);
}

} // namespace linktest
