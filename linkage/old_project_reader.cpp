/*
 * Turns the text of an older project into a record first and into a linkage second, so a text that
 * fails half way never reaches the project. The line walk hands section names and key lines to the
 * reader, which remembers the current section and treats each key by it. Handlers report trouble
 * through Fail, which keeps the result and its wording. The builder then makes the linkage through
 * the registry, lets the installed applier set the Excel part, and moves the HMI and items across.
 * Both the kind and the applier must be installed before a project is opened.
 */
#include "linkage/old_project_reader.h"

#include <mutex>

#include "linkage/linkage_registry.h"
#include "linkage/project.h"
#include "core/file_helpers.h"
#include "core/rpc_log.h"
#include "core/settings_text.h"
#include "core/text_helpers.h"
#include "platform/ui_hooks.h"

namespace {

struct ApplierHolder {
    std::mutex mutex;
    OldExcelApplier applier;
};

ApplierHolder& Applier()
{
    static ApplierHolder holder;
    return holder;
}

// The [Excel] keys that belong to the one HMI, as [HMIScheme] keys (there is no port key).
bool IsHmiKey(std::string_view key)
{
    for (std::string_view name : {"EnableConnect", "HMIName", "LogIPAddress", "RpcPassword", "EnableRcp", "EnableRcp32",
                                  "OptEnable", "OptLimit"})
        if (key == name)
            return true;
    return false;
}

} // namespace

// The error_code form of remove reports failure without throwing, which a destructor needs; a copy
// that cannot be deleted is left behind.
OldExcelProject::~OldExcelProject()
{
    if (!WorkbookPath.empty()) {
        std::error_code ec;
        std::filesystem::remove(WorkbookPath, ec);
    }
}

// The HMI reader is given the record's own HMI as a raw pointer, so the record must outlive this
// reader and keep its HMI until reading is done.
OldProjectTextReader::OldProjectTextReader(OldExcelProject& project) : m_project(project)
{
    m_hmiReader.SetHmi(project.Hmi.get());
    m_hmiReader.SetNameFixUps(true);
}

bool OldProjectTextReader::Fail(OldProjectRead result, std::string problem)
{
    m_result = result;
    m_problem = std::move(problem);
    return false;
}

bool OldProjectTextReader::FromScheme(HmiSchemeRead read, std::string_view key)
{
    switch (read) {
    case HmiSchemeRead::kOk:
        return true;
    case HmiSchemeRead::kUnknownController:
        return Fail(OldProjectRead::kUnknownController, "a controller the controller list does not know");
    case HmiSchemeRead::kDamaged:
        break;
    }
    return Fail(OldProjectRead::kDamaged, "the block of " + std::string(key) + " runs past the end of the text");
}

OldProjectRead OldProjectTextReader::Read(TextCursor& cursor)
{
    const SettingsWalk walk = WalkSettingsLines(
        cursor, [&](std::string_view name) { return OnSection(name, cursor); },
        [&](std::string_view key, std::string_view value) { return OnKey(key, value, cursor); });
    if (walk == SettingsWalk::kTooLong)
        Fail(OldProjectRead::kDamaged, LongLineProblem(cursor));
    return m_result;
}

// The SRAM block is skipped inside the condition: a successful skip makes the test false and falls
// through, so keys after the block still belong to the section before it.
bool OldProjectTextReader::OnSection(std::string_view name, TextCursor& cursor)
{
    if (name == "Application") {
        m_section = Section::kApplication;
    } else if (IsHmiLayoutSection(name)) {
        m_section = Section::kLayout;
        m_layoutSection = name;
    } else if (name == "Tag") {
        m_section = Section::kTag;
    } else if (name == kExcelSection) {
        m_section = Section::kExcel;
    } else if (name == "SRAM_DATA" && !SkipSramBlock(cursor)) {
        return Fail(OldProjectRead::kDamaged, "an [SRAM_DATA] block runs past the end of the text");
    }
    // Any other name keeps the section before it.
    return true;
}

bool OldProjectTextReader::OnKey(std::string_view key, std::string_view value, TextCursor& cursor)
{
    switch (m_section) {
    case Section::kNone:
        return true;
    case Section::kApplication:
        // Controller keys are tested first because they set up the HMI, while the other keys here
        // are only stepped over.
        if (HmiSchemeReader::IsControllerKey(key))
            return FromScheme(m_hmiReader.ReadKey(cursor, key, value), key);
        if (!SkipHmiApplicationBlock(key, value, cursor))
            return Fail(OldProjectRead::kDamaged, "the block of " + std::string(key) + " runs past the end of the text");
        return true;
    case Section::kLayout:
        return OnLayoutKey(key, value, cursor);
    case Section::kTag:
        if (key == "TagLinkCount")
            RebuildTagLinkList(*m_project.Hmi);
        else if (key == "LinkSize")
            return FromScheme(ReadTagLinksAt(*m_project.Hmi, cursor, value, true), key);
        return true;
    case Section::kExcel:
        return OnExcelKey(key, value, cursor);
    }
    return true;
}

bool OldProjectTextReader::OnLayoutKey(std::string_view key, std::string_view value, TextCursor& cursor)
{
    if (!SkipHmiLayoutBlock(m_layoutSection, key, value, cursor, m_layout))
        return Fail(OldProjectRead::kDamaged, "the block of " + std::string(key) + " in [" + m_layoutSection +
                                                  "] runs past the end of the text");
    // A recipe is in use when it has both a length and groups.
    const int enabled = m_layout.recipeLength != 0 && TextToInt(value) != 0 ? 1 : 0;
    // The skip above also keeps m_layout up to date, so it has to run first. A recipe length of 10
    // with RcpGroup=3 gives 1; RcpGroup=0 gives 0, and so does a length of 0 with any group count.
    if (m_layoutSection == "Recipe" && key == "RcpGroup")
        m_project.Hmi->SetEnableRcp(enabled);
    else if (m_layoutSection == "Recipe32" && key == "Rcp32Group")
        m_project.Hmi->SetEnableRcp32(enabled);
    return true;
}

bool OldProjectTextReader::OnExcelKey(std::string_view key, std::string_view value, TextCursor& cursor)
{
    OldExcelProject& p = m_project;
    const int n = TextToInt(value);
    struct NumberKey {
        std::string_view key;
        std::optional<int>* target;
    };
    // Each entry points at the optional to fill, so a key present with 0 still counts as named,
    // while an absent one stays empty and leaves the linkage's value alone. A repeated key
    // overwrites.
    const NumberKey numbers[] = {
        {"ActiveFlag", &p.ActiveFlag},           {"LogLimited", &p.LogLimited},
        {"LogTimes", &p.LogTimes},               {"LogSheetCond", &p.LogSheetCond},
        {"SheetNameFormat", &p.SheetNameFormat}, {"AppendSheetCond", &p.AppendSheetCond},
        {"XLMaxSheets", &p.XLMaxSheets},         {"AutoSave", &p.AutoSave},
        {"SaveCycleDay", &p.SaveCycleDay},       {"SaveCycleHour", &p.SaveCycleHour},
        {"SaveCycleMinute", &p.SaveCycleMinute}, {"DuringSave", &p.DuringSave},
        {"LogMethod", &p.Sheet.LogMethod},       {"LogAreaLeft", &p.Sheet.LogAreaLeft},
        {"LogAreaTop", &p.Sheet.LogAreaTop},     {"LogAreaRight", &p.Sheet.LogAreaRight},
        {"LogAreaBottom", &p.Sheet.LogAreaBottom}, {"HasTimeStamp", &p.Sheet.HasTimeStamp},
    };
    for (const NumberKey& number : numbers)
        if (key == number.key) {
            *number.target = n;
            return true;
        }

    // The longer prefixes must be tested before the shorter: LogMem also begins LogMemCol,
    // LogMemRow and LogMemHMI, so tested earlier it would turn those lines into items. The same
    // holds for LogCond.
    if (key == "LinkageName") {
        p.LinkageName = std::string(value);
    } else if (key == "OutputFilePath") {
        p.OutputFilePath = std::string(value);
    } else if (key == "OutputFileName") {
        p.OutputFileName = std::string(value);
    } else if (key == "TimeStampFormat") {
        p.Sheet.TimeStampFormat = std::string(value);
    } else if (key == "TrgMethod") {
        // not used
    } else if (key.starts_with("LogMemCol")) {
        // What follows the prefix in the key is ignored; line order counts. LogMemCol1=2,
        // LogMemRow1=5 and then LogMem1=D100 give an item D100 at column 2, row 5. Column, row and
        // HMI name stay in force for later items until another line changes them.
        m_memColumn = n;
    } else if (key.starts_with("LogMemRow")) {
        m_memRow = n;
    } else if (key.starts_with("LogMemHMI")) {
        m_memHmi = value;
    } else if (key.starts_with("LogMem")) {
        // An item before its column and row has no cell to go to.
        if (m_memColumn != 0 && m_memRow != 0) {
            auto cell = std::make_unique<MEMCELL>();
            cell->HmiName = m_memHmi;
            cell->Descriptor = value;
            cell->Number1 = m_memColumn;
            cell->Number2 = m_memRow;
            cell->TargetIndex = 1;
            p.LogMem.push_back(std::move(cell));
        }
    } else if (key.starts_with("LogCondCol") || key.starts_with("LogCondRow")) {
        // a condition has no cell
    } else if (key.starts_with("LogCondHMI")) {
        m_condHmi = value;
    } else if (key.starts_with("LogCond")) {
        auto cell = std::make_unique<MEMCELL>();
        cell->HmiName = m_condHmi;
        cell->Descriptor = value;
        p.LogCond.push_back(std::move(cell));
    } else if (key == "XLSize") {
        std::string_view workbook;
        // The text must hold the n workbook bytes plus the two skipped after them: n = 1000 takes
        // 1002. The sign is tested first because -1 as size_t plus 2 wraps round to 1 and could
        // pass.
        if (n < 0 || static_cast<size_t>(n) + 2 > cursor.Remaining())
            return Fail(OldProjectRead::kDamaged, "the template workbook runs past the end of the text");
        cursor.Take(static_cast<size_t>(n), workbook);
        cursor.Skip(2);
        // The new file is written before the old one is removed, so a failed write leaves the
        // record owning the first copy, which its destructor deletes.
        std::filesystem::path path = WriteTempFile("Template", ".xls", workbook);
        if (path.empty())
            return Fail(OldProjectRead::kDamaged, "the template workbook could not be written to the temp folder");
        // A second template replaces the first.
        if (!p.WorkbookPath.empty()) {
            std::error_code ec;
            std::filesystem::remove(p.WorkbookPath, ec);
        }
        p.WorkbookPath = std::move(path);
    } else if (IsHmiKey(key)) {
        return FromScheme(m_hmiReader.ReadKey(cursor, key, value), key);
    }
    return true;
}

void SetOldExcelApplier(OldExcelApplier applier)
{
    std::lock_guard lock(Applier().mutex);
    Applier().applier = std::move(applier);
}

int BuildOldProjectLinkage(OldExcelProject& record, CProject& project, std::string& problem)
{
    const LinkageKindEntry* kind = FindLinkageKind(kExcelSection);
    OldExcelApplier applier;
    {
        // Copied under the lock and called outside it, so an applier that itself installs another
        // does not deadlock.
        std::lock_guard lock(Applier().mutex);
        applier = Applier().applier;
    }
    if (!kind || !applier) {
        problem = "the Excel linkage kind, which projects of the older layout open as, is not available";
        return 0;
    }
    // The count before adding is the 0-based place of the new linkage: 0 in an empty project.
    std::unique_ptr<CCRpc> linkage = kind->create(project.GetLinkageCount());
    if (!linkage) {
        problem = "the Excel linkage could not be made";
        return 0;
    }
    if (record.LinkageName)
        linkage->SetLinkageName(*record.LinkageName);
    if (record.ActiveFlag)
        linkage->SetActiveFlag(*record.ActiveFlag);
    if (record.LogLimited)
        linkage->SetLogLimited(*record.LogLimited);
    if (record.LogTimes)
        linkage->SetLogTimes(*record.LogTimes);
    // The applier sees the record while it still holds the HMI and the items, and a linkage that
    // has not received them yet. On refusal the unfinished linkage goes with its unique_ptr.
    if (!applier(*linkage, record)) {
        problem = "the Excel linkage refused the settings of the older project";
        return 0;
    }
    linkage->AddHmi(std::move(record.Hmi));
    for (auto& cell : record.LogMem)
        linkage->AddLogMem(std::move(cell));
    for (auto& cell : record.LogCond)
        linkage->AddLogCond(std::move(cell));
    record.LogMem.clear();
    record.LogCond.clear();
    // Appended last, once no step is left that can refuse, so a failure above leaves the project
    // as it was.
    project.AddLinkage(std::move(linkage));
    return 1;
}

int OpenOldProject(CProject& project, TextCursor& cursor)
{
    // Declared before the reader that refers to it, so it is destroyed after it. A workbook copy
    // still named in the record is deleted when this function returns, on success as well as on
    // failure.
    OldExcelProject record;
    OldProjectTextReader reader(record);
    const OldProjectRead read = reader.Read(cursor);
    // A copy, because the builder writes its own reason over it when the text was read without
    // trouble.
    std::string problem = reader.Problem();
    int result = 0;
    if (read == OldProjectRead::kOk)
        result = BuildOldProjectLinkage(record, project, problem);
    if (result)
        return 1;
    WriteRpcLog("Project open: a project of the older layout not opened: " + problem);
    // Every failure is said, a controller nobody knows too: an unattended start has only the
    // log and the box to show why nothing runs.
    platform::Ui().ShowMessage(std::string(CProject::kOpenFailMessage), "Error", platform::kMbIconError);
    return 0;
}
