// CRARpc: construction, the item lists, the default items per HMI and the "[RECIPEACCESS]" section.
#include "linkages/transfer/recipe_rpc.h"

#include <algorithm>
#include <type_traits>

#include "core/settings_text.h"
#include "core/text_helpers.h"
#include "hmi/hmi.h"

// Holds the import and export jobs, keeps them in step with the HMI list, and reads and writes
// them as key lines of a settings section. Reading sees one line per call: fields gather in a
// pending record, and the item's PathName line appends a copy of that record to the list. Memory
// and condition cells are built the same way, completed by their LogMem and LogCond lines. The
// order in which WriteSettings puts its lines is therefore part of the format. Items point to
// their HMI by name only, so a rename and a change of the HMI list both have to be carried over to
// them.
CRARpc::CRARpc()
{
    SetKind(kLinkageRecipe);
    SetLinkageName(kDefaultLinkageName);
    SetLogLimited(0);
    SetModified(0);
}

// The base part is default-constructed here, so its kind, name, HMIs and cells have to be carried
// over by hand. Entries are cloned one by one because both objects own theirs. The pending read
// records are not taken along, so a copy made in the middle of reading would not continue the item
// in progress.
CRARpc::CRARpc(const CRARpc& other)
    : m_importMode(other.m_importMode), m_exportMode(other.m_exportMode),
      m_constCondition(other.m_constCondition), m_separator(other.m_separator)
{
    SetKind(kLinkageRecipe);
    SetLinkageName(other.GetLinkageName());
    SetLogLimited(0);
    SetModified(other.IsModified());
    HmiPosition position = other.GetHmiHeadPosition();
    while (position) {
        if (const CHmi* hmi = other.GetNextHmi(position))
            AddHmi(std::make_unique<CHmi>(*hmi));
    }
    // The copied export items keep their layout pairs and RcpFileName, but not their run state.
    for (const auto& item : other.m_exports)
        m_exports.push_back(std::make_unique<CRecipeExportItem>(*item));
    for (const auto& item : other.m_imports)
        m_imports.push_back(std::make_unique<CRecipeImportItem>(*item));
    CellPosition cell = other.GetLogMemHeadPosition();
    while (cell) {
        if (const MEMCELL* entry = other.GetNextLogMem(cell))
            AddLogMem(std::make_unique<MEMCELL>(*entry));
    }
    cell = other.GetLogCondHeadPosition();
    while (cell) {
        if (const MEMCELL* entry = other.GetNextLogCond(cell)) {
            auto copy = std::make_unique<MEMCELL>(*entry);
            // Only the condition copies have these two numbers zeroed; the memory cells above keep
            // whatever the source held.
            copy->Number1 = copy->Number2 = 0;
            AddLogCond(std::move(copy));
        }
    }
}

CRARpc::~CRARpc() = default;

// The list keeps ownership; an index outside it gives null, so callers must check the result.
CRecipeImportItem* CRARpc::GetImportItem(int index) const
{
    return index >= 0 && index < GetImportCount() ? m_imports[static_cast<size_t>(index)].get() : nullptr;
}

CRecipeExportItem* CRARpc::GetExportItem(int index) const
{
    return index >= 0 && index < GetExportCount() ? m_exports[static_cast<size_t>(index)].get() : nullptr;
}

// Takes ownership and returns a plain pointer to the stored item. The list holds pointers, so
// later additions do not move the item; the pointer ends with the item, for example when SyncItems
// erases it.
CRecipeImportItem* CRARpc::AddImportItem(std::unique_ptr<CRecipeImportItem> item)
{
    m_imports.push_back(std::move(item));
    return m_imports.back().get();
}

CRecipeExportItem* CRARpc::AddExportItem(std::unique_ptr<CRecipeExportItem> item)
{
    m_exports.push_back(std::move(item));
    return m_exports.back().get();
}

// Fields not passed in keep their defaults. Usage stays 0 in particular, so SetItemSchedule passes
// over the new item until something sets Usage to 1.
CRecipeImportItem* CRARpc::AddImportItemRecord(std::string_view name, int type, std::string_view hmiName,
                                               std::string_view filePattern, std::string_view path)
{
    auto item = std::make_unique<CRecipeImportItem>();
    item->Name = name;
    item->Type = type;
    item->HMIName = hmiName;
    item->FileName = filePattern;
    item->PathName = path;
    return AddImportItem(std::move(item));
}

CRecipeExportItem* CRARpc::AddExportItemRecord(std::string_view name, int type, std::string_view hmiName,
                                               std::string_view path)
{
    auto item = std::make_unique<CRecipeExportItem>();
    item->Name = name;
    item->Type = type;
    item->HMIName = hmiName;
    item->PathName = path;
    return AddExportItem(std::move(item));
}

// Only the exact value 1 counts as used; any other Usage is treated as unused, as in
// SetItemSchedule.
int CRARpc::HasUsedExportItem() const
{
    for (const auto& item : m_exports) {
        if (item->Usage == 1)
            return 1;
    }
    return 0;
}

// Names need not be unique: the schedule goes to every used item of that name, in the import and
// the export list alike.
void CRARpc::SetItemSchedule(std::string_view name, int trgMethod, int scanTime)
{
    auto set = [&](RecipeItemBase& item) {
        if (item.Usage == 1 && item.Name == name) {
            item.TrgMethod = trgMethod;
            item.ScanTime = scanTime;
        }
    };
    for (auto& item : m_imports)
        set(*item);
    for (auto& item : m_exports)
        set(*item);
}

// Carries a new HMI name into the items that refer to the old one. Without this the next SyncItems
// would find no HMI for them and erase them. When IsFirstHmiOfName does not answer 1 for this HMI,
// nothing is changed and the items keep the old name.
void CRARpc::RenameHmi(const CHmi* hmi, std::string_view oldName, std::string_view newName)
{
    if (IsFirstHmiOfName(hmi) != 1)
        return;
    for (auto& item : m_imports) {
        if (item->HMIName == oldName)
            item->HMIName = newName;
    }
    for (auto& item : m_exports) {
        if (item->HMIName == oldName)
            item->HMIName = newName;
    }
}

// Adds three default items, one per recipe type, for an HMI that no item names yet, then erases
// the items whose HMI name is no longer found. `items` must be the member list that the matching
// Add...Record call appends to, since the additions go through that call and not through the
// parameter. `names` holds printf patterns in the order of kTypes, each taking one int.
template <typename Item>
void CRARpc::SyncItems(std::vector<std::unique_ptr<Item>>& items, const char* const names[3])
{
    static constexpr int kTypes[3] = {kRecipe16, kRecipe32, kRecipeEnhanced};
    static constexpr const char* kPatterns[3] = {"Import16_%H%M", "Import32_%H%M", "ImportEnhance_%H%M"};
    // Fixed before anything is added, so the search below sees only the items that were there at
    // the start. Two HMIs of the same name without items thus get three items each, told apart by
    // their number.
    const size_t before = items.size();
    int k = 0;
    HmiPosition position = GetHmiHeadPosition();
    while (position) {
        const CHmi* hmi = GetNextHmi(position);
        if (!hmi)
            continue;
        // Counts the HMIs that already have items too, so the number follows the place in the HMI
        // list. If the first HMI has items and the second has none, the second gets "Import16(2)",
        // "Import32(2)" and "ImportEnhance(2)".
        ++k;
        bool has = false;
        // Goes by index because the vector may reallocate when items are added for an earlier HMI,
        // which would invalidate iterators.
        for (size_t i = 0; i < before; ++i)
            has = has || items[i]->HMIName == hmi->GetName();
        if (has)
            continue;
        for (int t = 0; t < 3; ++t) {
            char name[64];
            std::snprintf(name, sizeof name, names[t], k);
            if constexpr (std::is_same_v<Item, CRecipeImportItem>) {
                AddImportItemRecord(name, kTypes[t], hmi->GetName(), kPatterns[t], "");
            } else {
                AddExportItemRecord(name, kTypes[t], hmi->GetName(), "");
            }
        }
    }
    // Destroys the erased items, so pointers obtained earlier from the Get or Add calls may dangle
    // after a sync.
    std::erase_if(items, [&](const std::unique_ptr<Item>& item) { return FindHmi(item->HMIName) == nullptr; });
}

void CRARpc::SyncImportItems()
{
    static constexpr const char* kNames[3] = {"Import16(%d)", "Import32(%d)", "ImportEnhance(%d)"};
    SyncItems(m_imports, kNames);
}

void CRARpc::SyncExportItems()
{
    static constexpr const char* kNames[3] = {"Export16(%d)", "Export32(%d)", "ExportEnhance(%d)"};
    SyncItems(m_exports, kNames);
}

// ---- Settings ---------------------------------------------------------------------------------

namespace {

// The settings lines of this section are held to the 260 bytes of their writer.
constexpr size_t kLineLimit = 259;

// The argument type picks the overload: std::string fields become a string_view, while int fields
// widen to long long and take the numeric one below.
int WriteLine(std::FILE* file, const std::string& key, std::string_view value)
{
    return WriteKeyLine(file, key, value, kLineLimit);
}

int WriteLine(std::FILE* file, const std::string& key, long long value)
{
    return WriteKeyLine(file, key, value, kLineLimit);
}

} // namespace

// Drops the result, so a caller that has to notice damaged text must use ReadSettingChecked.
void CRARpc::ReadSetting(TextCursor& cursor, std::string_view key, std::string_view value)
{
    ReadSettingChecked(cursor, key, value);
}

// Takes one key line. Item and cell keys are matched by their beginning only; whatever follows,
// such as the index given by the writer, is ignored. Which item a field belongs to is decided by
// line order alone. Unknown keys also give kOk; kDamaged comes only from a symbol name block that
// cannot be read.
LinkageRead CRARpc::ReadSettingChecked(TextCursor& cursor, std::string_view key, std::string_view value)
{
    // The base class sees each line first, including those handled below.
    CCRpc::ReadSetting(cursor, key, value);
    if (key == "ExportMode") {
        m_exportMode = TextToInt(value);
        return LinkageRead::kOk;
    }
    if (key == "ImportMode") {
        m_importMode = TextToInt(value);
        return LinkageRead::kOk;
    }
    if (key == "ConstCondition") {
        m_constCondition = TextToInt(value);
        return LinkageRead::kOk;
    }
    // These are members because an item's lines arrive in separate calls. They are not reset after
    // an item is added, so a key absent from the next item leaves the preceding item's value in
    // place.
    CRecipeImportItem& in = m_pendingImport;
    CRecipeExportItem& out = m_pendingExport;
    std::string block;
    if (StartsWith(key, "RecipeImportUsage")) {
        in.Usage = TextToInt(value);
    } else if (StartsWith(key, "RecipeImportType")) {
        in.Type = TextToInt(value);
    } else if (StartsWith(key, "RecipeImportName")) {
        in.Name = value;
    } else if (StartsWith(key, "RecipeImportFileName")) {
        in.FileName = value;
    } else if (StartsWith(key, "RecipeImportHMIName")) {
        in.HMIName = value;
    } else if (StartsWith(key, "RecipeImportAddress")) {
        in.Address = value;
    } else if (StartsWith(key, "RecipeImportReadCount")) {
        in.ReadCount = TextToInt(value);
    } else if (StartsWith(key, "RecipeImportFormat")) {
        in.Format = value;
    } else if (StartsWith(key, "RecipeImportController")) {
        in.Controller = value;
    } else if (StartsWith(key, "RecipeImportScanTime")) {
        in.ScanTime = TextToInt(value);
    } else if (StartsWith(key, "RecipeImportTrgMethod")) {
        in.TrgMethod = TextToInt(value);
    } else if (StartsWith(key, "RecipeImportAutoRun")) {
        in.AutoRun = TextToInt(value);
    } else if (StartsWith(key, "RecipeImportPathName")) {
        in.PathName = value;
        // Adds a copy, so later lines can change the pending record without touching the stored
        // item.
        AddImportItem(std::make_unique<CRecipeImportItem>(in));
    } else if (StartsWith(key, "RecipeExportUsage")) {
        out.Usage = TextToInt(value);
    } else if (StartsWith(key, "RecipeExportType")) {
        out.Type = TextToInt(value);
        // The pending record still holds the pairs of the item before it; without this the next
        // item would inherit them. The LenGroup lines must therefore come after the Type line.
        out.ClearLenGroups();
    } else if (StartsWith(key, "RecipeExportLenGroup")) {
        // "10,5" has its comma at 2 and gives length 10 and group 5. A value without a comma, or
        // one starting with it, adds no pair.
        const size_t comma = value.find(',');
        if (comma != std::string_view::npos && comma > 0)
            out.AddLenGroup(TextToInt(value.substr(0, comma)), TextToInt(value.substr(comma + 1)));
    } else if (StartsWith(key, "RecipeExportName")) {
        out.Name = value;
    } else if (StartsWith(key, "RecipeExportHMIName")) {
        out.HMIName = value;
    } else if (StartsWith(key, "RecipeExportAddress")) {
        out.Address = value;
    } else if (StartsWith(key, "RecipeExportReadCount")) {
        out.ReadCount = TextToInt(value);
    } else if (StartsWith(key, "RecipeExportController")) {
        out.Controller = value;
    } else if (StartsWith(key, "RecipeExportScanTime")) {
        out.ScanTime = TextToInt(value);
    } else if (StartsWith(key, "RecipeExportTrgMethod")) {
        out.TrgMethod = TextToInt(value);
    } else if (StartsWith(key, "RecipeExportAutoRun")) {
        out.AutoRun = TextToInt(value);
    } else if (StartsWith(key, "RecipeExportPathName")) {
        out.PathName = value;
        AddExportItem(std::make_unique<CRecipeExportItem>(out));
    } else if (StartsWith(key, "LogMemTargetIndex")) {
        m_pendingTargetIndex = TextToInt(value);
    } else if (StartsWith(key, "LogMemHMI")) {
        m_pendingMemHmi = value;
    } else if (StartsWith(key, "LogMemSymbolNameLen")) {
        // On failure the pending symbol keeps its former value and no cell is added.
        if (!ReadWideBlock(cursor, value, block))
            return LinkageRead::kDamaged;
        m_pendingMemSymbol = block;
    } else if (StartsWith(key, "LogMem")) {
        // The bare LogMem key must be tested after its longer relatives, since they all begin with
        // it and would otherwise be read as addresses. This line completes the cell, so target
        // index, HMI and symbol have to be read before it.
        auto cell = std::make_unique<MEMCELL>();
        cell->HmiName = m_pendingMemHmi;
        cell->TableName = m_pendingMemSymbol;
        cell->TargetIndex = m_pendingTargetIndex;
        ConvertAddressText(value, cell->Descriptor);
        AddLogMem(std::move(cell));
    } else if (StartsWith(key, "LogCondSymbolNameLen")) {
        if (!ReadWideBlock(cursor, value, block))
            return LinkageRead::kDamaged;
        m_pendingCondSymbol = block;
    } else if (StartsWith(key, "LogCondHMI")) {
        m_pendingCondHmi = value;
    } else if (StartsWith(key, "LogCond")) {
        // The same ordering rule holds for LogCond. A condition cell takes no target index from
        // the settings, so that field keeps the default of a new MEMCELL.
        auto cell = std::make_unique<MEMCELL>();
        cell->HmiName = m_pendingCondHmi;
        cell->TableName = m_pendingCondSymbol;
        ConvertAddressText(value, cell->Descriptor);
        AddLogCond(std::move(cell));
    }
    return LinkageRead::kOk;
}

// Results are joined with &=, so a failed line turns the result to 0 but the remaining lines are
// still attempted.
int CRARpc::WriteSettings(std::FILE* file)
{
    int ok = WriteFileLine(file, SectionLine(kSectionName));
    ok &= CCRpc::WriteSettings(file);
    ok &= WriteLine(file, "ImportMode", m_importMode);
    ok &= WriteLine(file, "ExportMode", m_exportMode);
    ok &= WriteLine(file, "ConstCondition", m_constCondition);
    int k = 0;
    for (const auto& item : m_imports) {
        ok &= WriteLine(file, IndexedKey("RecipeImportUsage", k), item->Usage);
        ok &= WriteLine(file, IndexedKey("RecipeImportType", k), item->Type);
        ok &= WriteLine(file, IndexedKey("RecipeImportName", k), item->Name);
        ok &= WriteLine(file, IndexedKey("RecipeImportFileName", k), item->FileName);
        ok &= WriteLine(file, IndexedKey("RecipeImportHMIName", k), item->HMIName);
        ok &= WriteLine(file, IndexedKey("RecipeImportAddress", k), item->Address);
        ok &= WriteLine(file, IndexedKey("RecipeImportReadCount", k), item->ReadCount);
        ok &= WriteLine(file, IndexedKey("RecipeImportFormat", k), item->Format);
        ok &= WriteLine(file, IndexedKey("RecipeImportController", k), item->Controller);
        ok &= WriteLine(file, IndexedKey("RecipeImportScanTime", k), item->ScanTime);
        ok &= WriteLine(file, IndexedKey("RecipeImportTrgMethod", k), item->TrgMethod);
        ok &= WriteLine(file, IndexedKey("RecipeImportAutoRun", k), item->AutoRun);
        // Must stay the last line of the item: the reader adds the item here, and a field written
        // later would end up in the following one.
        ok &= WriteLine(file, IndexedKey("RecipeImportPathName", k), item->PathName);
        ++k;
    }
    // Export items are numbered from 0 again; their keys differ from the import keys by prefix.
    k = 0;
    for (const auto& item : m_exports) {
        ok &= WriteLine(file, IndexedKey("RecipeExportUsage", k), item->Usage);
        ok &= WriteLine(file, IndexedKey("RecipeExportType", k), item->Type);
        // All pairs of an item share one key. Item 0 with the pairs (10, 5) and (20, 2) writes two
        // lines with the values "10,5" and "20,2", and the reader appends them in that order.
        for (const auto& [length, group] : item->LenGroups())
            ok &= WriteLine(file, IndexedKey("RecipeExportLenGroup", k),
                            std::to_string(length) + "," + std::to_string(group));
        ok &= WriteLine(file, IndexedKey("RecipeExportName", k), item->Name);
        ok &= WriteLine(file, IndexedKey("RecipeExportHMIName", k), item->HMIName);
        ok &= WriteLine(file, IndexedKey("RecipeExportAddress", k), item->Address);
        ok &= WriteLine(file, IndexedKey("RecipeExportReadCount", k), item->ReadCount);
        ok &= WriteLine(file, IndexedKey("RecipeExportController", k), item->Controller);
        ok &= WriteLine(file, IndexedKey("RecipeExportScanTime", k), item->ScanTime);
        ok &= WriteLine(file, IndexedKey("RecipeExportTrgMethod", k), item->TrgMethod);
        ok &= WriteLine(file, IndexedKey("RecipeExportAutoRun", k), item->AutoRun);
        ok &= WriteLine(file, IndexedKey("RecipeExportPathName", k), item->PathName);
        ++k;
    }
    // The two key names must match the ones ReadSettingChecked tests for, or the symbol names
    // would not be read back.
    ok &= WriteLogItems(file, {"LogMemSymbolNameLen", "LogCondSymbolNameLen", true, kLineLimit});
    const int schemes = WriteHmiSchemes(file);
    // The schemes are written in either case, but their result counts only when there is at least
    // one HMI.
    return GetHmiCount() > 0 ? (ok & schemes) : ok;
}
