// CXLRpc: its registration: the "[Excel]" section with the project reader, the runner, tick,
// Pause, Resume and Stop with run control, and the applier of projects of the older layout.
#include "linkage/old_project_reader.h"
#include "linkages/excel/xl_rpc.h"

namespace {

// Returns false before touching the linkage or the record when the linkage is of another kind.
// Otherwise the settings go over one by one, the record's single sheet is added, and the workbook
// path is moved last.
bool ApplyOldProject(CCRpc& linkage, OldExcelProject& record)
{
    auto* xl = dynamic_cast<CXLRpc*>(&linkage);
    if (!xl)
        return false;
    // Only what the file names: the rest keeps the linkage's own defaults.
    if (record.LogSheetCond) xl->SetLogSheetCond(*record.LogSheetCond);
    if (record.SheetNameFormat) xl->SetSheetNameFormat(*record.SheetNameFormat);
    if (record.AppendSheetCond) xl->SetAppendSheetCond(*record.AppendSheetCond);
    if (record.XLMaxSheets) xl->SetXLMaxSheets(*record.XLMaxSheets);
    if (record.AutoSave) xl->SetAutoSave(*record.AutoSave);
    if (record.SaveCycleDay) xl->SetSaveCycleDay(*record.SaveCycleDay);
    if (record.SaveCycleHour) xl->SetSaveCycleHour(*record.SaveCycleHour);
    if (record.SaveCycleMinute) xl->SetSaveCycleMinute(*record.SaveCycleMinute);
    if (record.DuringSave) xl->SetDuringSave(*record.DuringSave);
    if (record.OutputFilePath) xl->SetOutputFilePath(*record.OutputFilePath);
    if (record.OutputFileName) xl->SetOutputFileName(*record.OutputFileName);
    auto sheet = std::make_unique<CSheetRange>();
    const OldExcelSheet& s = record.Sheet;
    // The method decides which cells PrepareSheets scans for items: 2 the top row, 3 the left
    // column, 4 the whole area, others only the top left cell. With method 2, left 2, top 3 and
    // right 5, it reads columns 2 to 5 of row 3.
    if (s.LogMethod) sheet->LogMethod = *s.LogMethod;
    if (s.LogAreaLeft) sheet->LogAreaLeft = *s.LogAreaLeft;
    if (s.LogAreaTop) sheet->LogAreaTop = *s.LogAreaTop;
    if (s.LogAreaRight) sheet->LogAreaRight = *s.LogAreaRight;
    if (s.LogAreaBottom) sheet->LogAreaBottom = *s.LogAreaBottom;
    // Stamps need room beside the area: with method 2 a left edge above 1, with method 3 a top
    // edge above 1. Without it WriteTimeStamp writes none.
    if (s.HasTimeStamp) sheet->HasTimeStamp = *s.HasTimeStamp;
    if (s.TimeStampFormat) sheet->TimeStampFormat = *s.TimeStampFormat;
    xl->AddSheet(std::move(sheet));
    // The linkage takes the workbook copy over from the record.
    xl->SetWorkbookPath(record.WorkbookPath.string());
    // Cleared only after string() has made a text of its own; the other way round, the linkage
    // would be handed an empty path, which OpenWorkbook refuses.
    record.WorkbookPath.clear();
    return true;
}

// The cast is unchecked, so the linkage must be a CXLRpc; another kind would be undefined
// behaviour. ApplyOldProject tests the type itself instead.
CXLRpc& Xl(CCRpc& linkage)
{
    return static_cast<CXLRpc&>(linkage);
}

} // namespace

// The handlers capture nothing and work on the linkage passed in, so one entry serves every Excel
// linkage.
LinkageRunEntry ExcelLinkageRunEntry()
{
    LinkageRunEntry entry;
    // A run whose saves cannot make their files would lose every row it logs: refused before
    // any linkage starts.
    entry.beforeRun = [](CCRpc& linkage, LinkageRunContext&) { return Xl(linkage).CheckOutputFolder(); };
    entry.run = [](CCRpc& linkage, LinkageRunContext& context) { return Xl(linkage).StartRun(context); };
    entry.beforeSchedule = [](CCRpc& linkage, LinkageRunContext& context) { Xl(linkage).AutoSaveTick(context); };
    entry.job = [](CCRpc& linkage, LinkageRunContext& context) { return Xl(linkage).RunJob(context); };
    entry.pause = [](CCRpc& linkage, LinkageRunContext& context) { Xl(linkage).PauseRun(context); };
    entry.resume = [](CCRpc& linkage, LinkageRunContext&) { Xl(linkage).ResumeSheets(); };
    // Must follow the assignment of resume, which it copies. Sheet timers restart as ticks begin,
    // so time spent starting up does not count towards a period.
    entry.ticksBegin = entry.resume;
    entry.stop = [](CCRpc& linkage, LinkageRunContext& context) { Xl(linkage).StopRun(context); };
    // Works after a stop too: StopRun keeps the CSV images for this save.
    entry.endSession = [](CCRpc& linkage, LinkageRunContext& context) {
        Xl(linkage).OnEndSession(context.GetProjectName());
    };
    entry.saveBeforeExit = [](CCRpc& linkage) { return Xl(linkage).SaveBeforeExit(); };
    entry.dropUnsavedRows = [](CCRpc& linkage) { Xl(linkage).DropUnsavedRows(); };
    entry.abortWorkbook = [](CCRpc& linkage, int place) {
        CXLRpc& xl = Xl(linkage);
        // Set before Abort, so that it runs with the caller's place as the handle.
        xl.SetHandle(place);
        xl.Abort();
    };
    entry.isApplicationVisible = [](CCRpc& linkage) { return Xl(linkage).AppIsVisible(); };
    entry.isShownAtRun = [](CCRpc& linkage) { return Xl(linkage).GetXLRunTimeVisible(); };
    entry.setShownAtRun = [](CCRpc& linkage, int shown) { Xl(linkage).SetShownAtRun(shown); };
    entry.loadApplication = [](CCRpc& linkage, LinkageRunContext& context) { return Xl(linkage).LoadWorkbook(context); };
    return entry;
}

int RegisterExcelLinkageRun()
{
    return RegisterLinkageRun(kLinkageExcel, ExcelLinkageRunEntry());
}

int RegisterExcelLinkageKind()
{
    const int registered = RegisterLinkageKind(
        {std::string(CXLRpc::kSectionName),
         [](int place) {
             auto linkage = std::make_unique<CXLRpc>();
             linkage->SetHandle(place);
             // Defaults must be in place before any project is read, as ApplyOldProject sets only
             // the values its record holds.
             linkage->ResetSettings();
             return std::unique_ptr<CCRpc>(std::move(linkage));
         },
         [](CCRpc& linkage, TextCursor& cursor, std::string_view key, std::string_view value) {
             return Xl(linkage).ReadSettingChecked(cursor, key, value);
         }});
    // A refused kind gets neither run handlers nor the applier for old projects.
    if (!registered)
        return 0;
    RegisterExcelLinkageRun();
    SetOldExcelApplier(ApplyOldProject);
    return 1;
}
