/*
 * Holds the recipe setting page's rows as copies of the linkage's import and export items, with
 * separate lists for the fixed and the variable mode. Load fills the lists, the setters change the
 * copies, Validate checks the lists of the chosen modes, and Store rebuilds the linkage's items
 * and memory items from them. Validate should pass before Store, which checks nothing itself. A
 * row's ControllerNumber links the steps: -1 means that the address text decides, and
 * kGoneController marks a row whose stored controller the HMI no longer has.
 */
#include "ui/pages/recipe_setting_model.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>
#include <utility>

#include "core/text_table.h"
#include "core/time_name.h"
#include "hmi/hmi.h"
#include "linkages/transfer/recipe_file.h"
#include "linkages/transfer/recipe_rpc.h"
#include "platform/ui_hooks.h"
#include "ui/pages/address_entry_model.h"
#include "ui/pages/recipe_condition_model.h"

namespace {

// A cell without an address may hold the word "None" instead of being empty.
bool NoAddress(const std::string& address)
{
    return address.empty() || address == "None";
}

// A path that cannot be examined counts as no folder, without an exception.
bool FolderExists(const std::string& path)
{
    std::error_code ec;
    return !path.empty() && std::filesystem::is_directory(path, ec);
}

} // namespace

RecipeSettingModel::RecipeSettingModel(TextSource texts) : m_texts(std::move(texts)) {}

std::string RecipeSettingModel::Text(int id) const
{
    return m_texts ? m_texts(id) : std::string(BuiltInText(id));
}

// TypeOf is the inverse and must know the same texts. An unknown type or text falls back to 16
// bits in both.
std::string RecipeSettingModel::TypeText(int type)
{
    return type == kRecipe32 ? "32 bits" : type == kRecipeEnhanced ? "Enhance" : "16 bits";
}

int RecipeSettingModel::TypeOf(const std::string& text)
{
    return text == "32 bits" ? kRecipe32 : text == "Enhance" ? kRecipeEnhanced : kRecipe16;
}

// One text per pair: length 8 with group 3 reads "Length(8), Group(3)".
std::vector<std::string> RecipeSettingModel::LayoutTexts(const CRecipeExportItem& item)
{
    std::vector<std::string> out;
    for (const auto& [length, group] : item.LenGroups())
        out.push_back("Length(" + std::to_string(length) + "), Group(" + std::to_string(group) + ")");
    return out;
}

// Discards unsaved edits in all four lists. Without a linkage they stay empty.
void RecipeSettingModel::Load()
{
    m_fixedImports.clear();
    m_variableImports.clear();
    m_fixedExports.clear();
    m_variableExports.clear();
    if (!m_linkage)
        return;
    // Every HMI has its items, and no item names an HMI that is gone.
    m_linkage->SyncImportItems();
    m_linkage->SyncExportItems();
    // A stored mode other than kVariable is read as fixed.
    m_importMode = m_linkage->GetImportMode() == kVariable ? kVariable : kFixed;
    m_exportMode = m_linkage->GetExportMode() == kVariable ? kVariable : kFixed;
    // A variable row keeps the controller its memory item was stored with.
    auto withController = [this](auto copy, bool variable) {
        const CHmi* hmi = m_linkage->FindHmi(copy->HMIName);
        // Fixed rows, and rows whose HMI is not found, get -1. The lookup goes by the item's name,
        // so it must run before a row is renamed.
        copy->ControllerNumber = variable && hmi ? StoredItemController(*m_linkage, *hmi, copy->Name) : -1;
        return copy;
    };
    // Both import lists start from the same items, so the page can switch modes with rows in
    // either. They are separate copies: an edit in one does not show in the other.
    for (int i = 0; i < m_linkage->GetImportCount(); ++i) {
        const CRecipeImportItem* item = m_linkage->GetImportItem(i);
        m_fixedImports.push_back(std::make_unique<CRecipeImportItem>(*item));
        m_variableImports.push_back(withController(std::make_unique<CRecipeImportItem>(*item), m_importMode == kVariable));
    }
    for (int i = 0; i < m_linkage->GetExportCount(); ++i) {
        const CRecipeExportItem* item = m_linkage->GetExportItem(i);
        // Exports fill only the list of the stored mode, as the two modes have different rows. The
        // variable list holds three rows per HMI, so with two HMIs the items 0 to 5 are taken and
        // later ones dropped.
        if (m_exportMode == kFixed)
            m_fixedExports.push_back(std::make_unique<CRecipeExportItem>(*item));
        else if (i < 3 * m_linkage->GetHmiCount())
            m_variableExports.push_back(withController(std::make_unique<CRecipeExportItem>(*item), true));
    }
}

void RecipeSettingModel::SetImportMode(int mode)
{
    m_importMode = mode == kVariable ? kVariable : kFixed;
}

void RecipeSettingModel::SetExportMode(int mode)
{
    m_exportMode = mode == kVariable ? kVariable : kFixed;
    if (m_exportMode != kVariable || !m_linkage)
        return;
    const int hmis = m_linkage->GetHmiCount();
    // Rows that already match the number of HMIs are kept, so switching to fixed and back does not
    // lose their edits.
    if (static_cast<int>(m_variableExports.size()) == 3 * hmis)
        return;
    m_variableExports.clear();
    for (int k = 0; k < hmis; ++k) {
        // The number in the name counts HMIs from 1: the second one gets "Export16(2)",
        // "Export32(2)" and "ExportEnhance(2)".
        const std::pair<const char*, int> kinds[] = {{"Export16(", kRecipe16}, {"Export32(", kRecipe32},
                                                     {"ExportEnhance(", kRecipeEnhanced}};
        for (const auto& [prefix, type] : kinds) {
            auto item = std::make_unique<CRecipeExportItem>();
            item->Name = prefix + std::to_string(k + 1) + ")";
            item->Type = type;
            item->HMIName = m_linkage->GetHmi(k)->GetName();
            m_variableExports.push_back(std::move(item));
        }
    }
}

// The file is examined before a row is made, so an unreadable one adds nothing. Fixed mode only.
bool RecipeSettingModel::AddExportFile(const std::string& path, char separator)
{
    if (m_exportMode != kFixed)
        return false;
    auto item = std::make_unique<CRecipeExportItem>();
    int type = 0;
    {
        platform::WaitCursor wait;
        // Fills the new item's length groups and the type; only a result of 1 counts as a recipe
        // file.
        if (DetectRecipeFile(path, separator, item.get(), type) != 1) {
            platform::Ui().ShowMessage(FormatText(Text(kParseErrorText), {path}), "Error", platform::kMbIconError);
            return false;
        }
    }
    // The new row starts unused and is named by its place: after two rows it is "Export3". It
    // takes the first HMI, or an empty HMI name when there is none.
    const int n = static_cast<int>(m_fixedExports.size());
    item->Usage = 0;
    item->Name = "Export" + std::to_string(n + 1);
    item->Type = type;
    item->PathName = path;
    if (m_linkage && m_linkage->GetHmiCount() > 0)
        item->HMIName = m_linkage->GetHmi(0)->GetName();
    m_fixedExports.push_back(std::move(item));
    if (m_linkage)
        m_linkage->SetModified(1);
    return true;
}

// Replaces the file of an existing row and keeps its name, usage and HMI. Unlike AddExportFile it
// shows no message; the caller learns of a failure from the result.
bool RecipeSettingModel::SetExportFile(int index, const std::string& path, char separator)
{
    if (m_exportMode != kFixed || index < 0 || index >= static_cast<int>(m_fixedExports.size()))
        return false;
    // Read into a probe first, so a file that fails leaves the row's old layout and path in place.
    CRecipeExportItem probe;
    int type = 0;
    if (DetectRecipeFile(path, separator, &probe, type) != 1)
        return false;
    CRecipeExportItem& item = *m_fixedExports[static_cast<size_t>(index)];
    // Cleared before the new groups are added, so the row describes the new file only.
    item.ClearLenGroups();
    for (const auto& [length, group] : probe.LenGroups())
        item.AddLenGroup(length, group);
    item.Type = type;
    item.PathName = path;
    if (m_linkage)
        m_linkage->SetModified(1);
    return true;
}

// The rows behind the removed one move up by one index but keep their names.
void RecipeSettingModel::RemoveExport(int index)
{
    if (m_exportMode != kFixed || index < 0 || index >= static_cast<int>(m_fixedExports.size()))
        return;
    m_fixedExports.erase(m_fixedExports.begin() + index);
    if (m_linkage)
        m_linkage->SetModified(1);
}

// Changes rows of the variable lists only. An index out of range, or a row whose HMI is not found,
// returns false without a message.
bool RecipeSettingModel::SetRowAddress(bool import, int index, const std::string& address, int controller)
{
    RecipeItemBase* item = nullptr;
    if (import && index >= 0 && index < static_cast<int>(m_variableImports.size()))
        item = m_variableImports[static_cast<size_t>(index)].get();
    if (!import && index >= 0 && index < static_cast<int>(m_variableExports.size()))
        item = m_variableExports[static_cast<size_t>(index)].get();
    const CHmi* hmi = item && m_linkage ? m_linkage->FindHmi(item->HMIName) : nullptr;
    if (!hmi)
        return false;
    // Not an address of this HMI at all: kept as entered, the check refuses it with its row.
    std::string word = address;
    if (CheckItemWordAddress(*hmi, word, controller) == ItemAddressSize::kBit) {
        platform::Ui().ShowMessage(Text(kBitSizeText), "Warning", platform::kMbIconError);
        return false;
    }
    // These three belong together: the address as the check left it, the controller number it is
    // read through, and the name shown for it. The new number also replaces kGoneController, so a
    // fresh pick frees such a row.
    item->Address = word;
    item->ControllerNumber = controller;
    item->Controller = ItemControllerName(*hmi, controller);
    m_linkage->SetModified(1);
    return true;
}

// Returns false in every case, so a check can show its message and leave in one statement. The row
// is reported only when the caller passed a fault.
bool RecipeSettingModel::Refuse(const std::string& text, const char* caption, bool import, int row, Fault* fault) const
{
    platform::Ui().ShowMessage(text, caption, platform::kMbIconError);
    if (fault)
        *fault = {import, row};
    return false;
}

// Runs twice over the rows: first for duplicate addresses, then row by row for the rest. The first
// fault ends the check, so the user sees one message at a time.
template <typename Item>
bool RecipeSettingModel::CheckVariableRows(const std::vector<std::unique_ptr<Item>>& items, bool import,
                                           Fault* fault) const
{
    // Two used rows reading one address of one HMI would name the same file.
    std::set<std::pair<std::string, std::string>> addresses;
    for (size_t i = 0; i < items.size(); ++i) {
        const Item& item = *items[i];
        // The HMI name is part of the key, so the same address on two HMIs passes. Unused rows and
        // rows without an address do not take part.
        if (item.Usage == 1 && !NoAddress(item.Address) && !addresses.insert({item.HMIName, item.Address}).second)
            return Refuse(Text(kDuplicateAddressText), import ? "Import" : "Reflash", import, static_cast<int>(i), fault);
    }
    for (size_t i = 0; i < items.size(); ++i) {
        const Item& item = *items[i];
        const int row = static_cast<int>(i);
        const std::string number = std::to_string(row + 1);
        const bool used = item.Usage == 1;
        if (used && item.Name.empty())
            return Refuse(Text(kEmptyNameText), import ? "Import" : "Error", import, row, fault);
        if (used && NoAddress(item.Address))
            return Refuse(FormatText(Text(kAddressText), {number}), import ? "Backup" : "Error", import, row, fault);
        // The two checks that follow take unused rows too; those for name, missing address and
        // folder take used rows only. A found HMI implies a linkage, so the linkage is used below
        // without another test.
        const CHmi* hmi = m_linkage ? m_linkage->FindHmi(item.HMIName) : nullptr;
        if (hmi && item.ControllerNumber == kGoneController)
            return Refuse(NoControllerText(*hmi, number, StoredItemGonePart(*m_linkage, *hmi, item.Name)),
                          import ? "Import" : "Export", import, row, fault);
        if (hmi && !NoAddress(item.Address)) {
            // Tested on copies, so the check cannot alter the row's own text or controller.
            std::string address = item.Address;
            int controller = RowItemController(*hmi, address, item.ControllerNumber);
            // The run reads the file name: the run's own rule.
            if (!CheckRunAddress(*hmi, nullptr, address, controller, 1))
                return Refuse(FormatText(Text(kAddressText), {number}), import ? "Import" : "Export", import, row, fault);
        }
        if (used && !FolderExists(item.PathName))
            return Refuse(Text(kPathText), import ? "Import" : "Reflash", import, row, fault);
    }
    return true;
}

bool RecipeSettingModel::CheckImports(Fault* fault) const
{
    if (m_importMode == kVariable)
        return CheckVariableRows(m_variableImports, true, fault);
    // In fixed mode an unused row may be left incomplete; only rows with Usage 1 are checked.
    for (size_t i = 0; i < m_fixedImports.size(); ++i) {
        const CRecipeImportItem& item = *m_fixedImports[i];
        const int row = static_cast<int>(i);
        if (item.Usage != 1)
            continue;
        if (item.Name.empty())
            return Refuse(Text(kEmptyNameText), "Import", true, row, fault);
        // The name is expanded into a file of the folder: no separator may lead out of it.
        if (item.FileName.empty() || item.FileName.find_first_of("/\\") != std::string::npos ||
            !IsValidTimePattern(item.FileName))
            return Refuse(Text(kPatternText), "Import", true, row, fault);
        if (!FolderExists(item.PathName))
            return Refuse(Text(kPathText), "Import", true, row, fault);
    }
    return true;
}

// In fixed mode PathName must be an existing file, whereas a variable export needs a folder there.
bool RecipeSettingModel::CheckExports(Fault* fault) const
{
    if (m_exportMode == kVariable)
        return CheckVariableRows(m_variableExports, false, fault);
    for (size_t i = 0; i < m_fixedExports.size(); ++i) {
        const CRecipeExportItem& item = *m_fixedExports[i];
        if (item.Usage != 1)
            continue;
        if (item.Name.empty())
            return Refuse(Text(kEmptyNameText), "Error", false, static_cast<int>(i), fault);
        // A used export without its file would stop the Run: said here, where it can be mended.
        std::error_code ec;
        if (item.PathName.empty() || !std::filesystem::is_regular_file(item.PathName, ec)) {
            // Shown directly and not through Refuse, which always uses the error icon; the fault
            // is filled in the same way.
            platform::Ui().ShowMessage(FormatText(Text(kMissingFileText), {item.PathName}), "Telvium",
                                       platform::kMbIconWarning);
            if (fault)
                *fault = {false, static_cast<int>(i)};
            return false;
        }
    }
    return true;
}

// Import and export names share one set, so an import and an export may not both be called "A".
// Memory items are found again by that name, and a repeated one would be ambiguous. Unused rows
// count as well; empty names are left to the checks that follow.
bool RecipeSettingModel::Validate(Fault* fault) const
{
    std::set<std::string> names;
    const auto& imports = m_importMode == kFixed ? m_fixedImports : m_variableImports;
    const auto& exports = m_exportMode == kFixed ? m_fixedExports : m_variableExports;
    for (size_t i = 0; i < imports.size(); ++i)
        if (!imports[i]->Name.empty() && !names.insert(imports[i]->Name).second)
            return Refuse(Text(kDuplicateNameText), "Backup", true, static_cast<int>(i), fault);
    for (size_t i = 0; i < exports.size(); ++i)
        if (!exports[i]->Name.empty() && !names.insert(exports[i]->Name).second)
            return Refuse(Text(kDuplicateNameText), "Backup", false, static_cast<int>(i), fault);
    // The exports are checked only when the imports passed, so at most one fault is reported.
    return CheckImports(fault) && CheckExports(fault);
}

// Adds a memory item for each used row that has an HMI and an address. The target index is the
// row's place in the list, with skipped rows counted: if only rows 0 and 2 qualify, their items
// carry 0 and 2.
template <typename Item>
void RecipeSettingModel::StoreMemoryItems(const std::vector<std::unique_ptr<Item>>& items)
{
    for (size_t i = 0; i < items.size(); ++i) {
        const Item& item = *items[i];
        const CHmi* hmi = m_linkage->FindHmi(item.HMIName);
        if (item.Usage != 1 || !hmi || NoAddress(item.Address))
            continue;
        // A row whose controller is gone keeps its item as stored until it is picked again.
        if (item.ControllerNumber == kGoneController) {
            // Takes the copy Store set aside and renews only its index, as the row may have moved.
            // A row without such a copy gets no memory item.
            if (const auto kept = m_goneItems.find(item.Name); kept != m_goneItems.end()) {
                auto cell = std::make_unique<MEMCELL>(kept->second);
                cell->TargetIndex = static_cast<int>(i);
                m_linkage->AddLogMem(std::move(cell));
            }
            continue;
        }
        // Each row on the controller it was loaded or picked on.
        std::string address = item.Address;
        // May rewrite the local address as well as give the controller, so it must run before the
        // descriptor is built from both.
        const int controller = CheckedItemAddress(*hmi, address, item.ControllerNumber);
        AddItemMemory(*m_linkage, *hmi, controller, address,
                      std::clamp(item.ReadCount, 1, kMaxNameWords), "CHAR", item.Name, static_cast<int>(i));
    }
}

// Rebuilds the linkage from the rows. The order matters: the memory items of gone controllers are
// copied first, then the old items are removed, and only then are the new ones added.
void RecipeSettingModel::Store()
{
    if (!m_linkage)
        return;
    // The cells are copied by value, because RemoveAllLogMem below removes those StoredItem points
    // to.
    m_goneItems.clear();
    auto keep = [this](const auto& items) {
        for (const auto& item : items)
            if (const CHmi* hmi = m_linkage->FindHmi(item->HMIName); hmi && item->ControllerNumber == kGoneController)
                if (const MEMCELL* cell = StoredItem(*m_linkage, *hmi, item->Name))
                    m_goneItems[item->Name] = *cell;
    };
    keep(m_variableImports);
    keep(m_variableExports);
    // Clears the memory items of imports and exports together, so it runs once, before either side
    // adds its own.
    m_linkage->RemoveAllLogMem();
    m_linkage->RemoveAllImportItems();
    if (m_importMode == kVariable)
        StoreMemoryItems(m_variableImports);
    // The linkage receives copies of its own, so the page can go on editing its rows afterwards.
    for (const auto& item : Imports()) {
        auto copy = std::make_unique<CRecipeImportItem>(*item);
        // The same limits as in StoreMemoryItems, so the item and its memory item agree on the
        // word count: 0 becomes 1 in both.
        copy->ReadCount = std::clamp(copy->ReadCount, 1, kMaxNameWords);
        m_linkage->AddImportItem(std::move(copy));
    }
    m_linkage->RemoveAllExportItems();
    if (m_exportMode == kVariable)
        StoreMemoryItems(m_variableExports);
    for (const auto& item : Exports()) {
        auto copy = std::make_unique<CRecipeExportItem>(*item);
        copy->ReadCount = std::clamp(copy->ReadCount, 1, kMaxNameWords);
        m_linkage->AddExportItem(std::move(copy));
    }
    m_linkage->SetImportMode(m_importMode);
    m_linkage->SetExportMode(m_exportMode);
}

// Other rows are named from their controller number, address and stored controller name.
std::string RecipeSettingModel::ControllerCell(const RecipeItemBase& item) const
{
    // The row keeps its bare address; the gone controller is named by its stored item.
    if (const CHmi* hmi = m_linkage ? m_linkage->FindHmi(item.HMIName) : nullptr; hmi && item.ControllerNumber == kGoneController)
        return GoneControllerCellText(StoredItemGonePart(*m_linkage, *hmi, item.Name));
    return ControllerCellText(m_linkage, item.HMIName, item.ControllerNumber, item.Address, 1, item.Controller);
}
