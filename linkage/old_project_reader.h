// Projects of the older layout (no "Version" near the start): the HMI project of one panel with
// one [Excel] section added. The reader turns such a text into a record of what the project's
// one Excel linkage, its HMI and its sheet receive; the builder makes that linkage through the
// linkage-kind registry once the Excel kind is there.
#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hmi/hmi.h"
#include "linkage/ccrpc.h"
#include "linkage/hmi_layout_blocks.h"
#include "linkage/hmi_scheme.h"
#include "linkage/item_descriptor.h"
#include "core/text_cursor.h"

class CProject;

// The section name under which the Excel kind registers.
inline constexpr std::string_view kExcelSection = "Excel";

// The sheet's settings that the file names; the rest keep the sheet's defaults.
struct OldExcelSheet {
    std::optional<int> LogMethod, LogAreaLeft, LogAreaTop, LogAreaRight, LogAreaBottom, HasTimeStamp;
    std::optional<std::string> TimeStampFormat;
};

// What the older file gives the Excel linkage. Settings the file does not name are left out, so
// that the linkage keeps the values of its constructor (they are not reset to the defaults a
// current project's section starts from).
struct OldExcelProject {
    // Common linkage settings.
    std::optional<std::string> LinkageName;
    std::optional<int> ActiveFlag, LogLimited, LogTimes;
    // The Excel linkage's own settings.
    std::optional<int> LogSheetCond, SheetNameFormat, AppendSheetCond, XLMaxSheets, AutoSave, SaveCycleDay,
        SaveCycleHour, SaveCycleMinute, DuringSave;
    std::optional<std::string> OutputFilePath, OutputFileName;
    // The copy of the template workbook in the private temp folder ("Template*.xls"); empty when
    // the file holds none. The record owns the file until a linkage takes it.
    std::filesystem::path WorkbookPath;
    OldExcelSheet Sheet;
    // The one HMI (port 12348: the older layout has no port key) and the items on it.
    std::unique_ptr<CHmi> Hmi = std::make_unique<CHmi>();
    std::vector<std::unique_ptr<MEMCELL>> LogMem;  // Number1 column, Number2 row, target index 1
    std::vector<std::unique_ptr<MEMCELL>> LogCond; // both numbers 0

    OldExcelProject() = default;
    OldExcelProject(const OldExcelProject&) = delete;
    OldExcelProject& operator=(const OldExcelProject&) = delete;
    // Removes the workbook copy that no linkage took (an applier that keeps it clears the path).
    ~OldExcelProject();
};

enum class OldProjectRead {
    kOk,
    kUnknownController, // a controller that neither the controller list nor its ghost sections know
    kDamaged,           // a line over the line limit, a block or count past the end, a template not written
};

// Reads the text at the cursor to [END] or its end. On anything but kOk `project` is to be
// thrown away (its workbook copy goes with it).
class OldProjectTextReader {
public:
    explicit OldProjectTextReader(OldExcelProject& project);

    OldProjectRead Read(TextCursor& cursor);
    const std::string& Problem() const { return m_problem; }

private:
    enum class Section { kNone, kApplication, kLayout, kTag, kExcel };

    bool OnSection(std::string_view name, TextCursor& cursor);
    bool OnKey(std::string_view key, std::string_view value, TextCursor& cursor);
    bool OnLayoutKey(std::string_view key, std::string_view value, TextCursor& cursor);
    bool OnExcelKey(std::string_view key, std::string_view value, TextCursor& cursor);
    bool FromScheme(HmiSchemeRead read, std::string_view key);
    bool Fail(OldProjectRead result, std::string problem);

    OldExcelProject& m_project;
    HmiSchemeReader m_hmiReader;
    OldProjectRead m_result = OldProjectRead::kOk;
    std::string m_problem;
    Section m_section = Section::kNone;
    std::string m_layoutSection;
    HmiLayoutState m_layout;
    std::string m_memHmi{"HMI"};
    std::string m_condHmi{"HMI"};
    int m_memColumn = 0, m_memRow = 0;
};

// Applies the Excel linkage's own settings, sheet and workbook of the record to a linkage that
// the Excel kind made; the Excel kind installs it. False when the linkage cannot take them.
using OldExcelApplier = std::function<bool(CCRpc& linkage, OldExcelProject& project)>;
void SetOldExcelApplier(OldExcelApplier applier);

// Builds the project's one linkage from the record: the Excel kind's linkage (its workbook handle
// the 0-based place, 0), the common settings, the HMI and the items, then the applier. 1 and the
// linkage appended to `project`; 0, the project untouched, when the Excel kind or its applier is
// not installed (`problem` says which) or the applier refuses.
int BuildOldProjectLinkage(OldExcelProject& record, CProject& project, std::string& problem);

// The reader that CProject uses for texts of the older layout: reads, builds, and shows
// "Open File Fail!" when the text is damaged or the linkage cannot be built (an unknown
// controller fails without a message, as in a current project).
int OpenOldProject(CProject& project, TextCursor& cursor);
