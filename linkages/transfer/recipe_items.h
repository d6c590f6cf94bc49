// The recipe linkage's jobs: an import item reads an HMI's recipe into a PC file, an export item
// sends a PC file into an HMI's recipe. Plain records with their run state.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/event.h"

// Recipe types, as the items and the recipe commands name them.
inline constexpr int kRecipe16 = 16;
inline constexpr int kRecipe32 = 32;
inline constexpr int kRecipeEnhanced = 0xFFFF;
// Item trigger methods and the reason an item's event was set.
inline constexpr int kRecipePeriodic = 0x10;
inline constexpr int kRecipeTrigger = 0x20;

// 1 for the three recipe types that exist.
inline bool IsKnownRecipeType(int type)
{
    return type == kRecipe16 || type == kRecipe32 || type == kRecipeEnhanced;
}

// What both item kinds share: the settings and the run state of one job.
struct RecipeItemBase {
    RecipeItemBase() = default;
    // Copies the settings; the run state starts afresh with an event of its own.
    RecipeItemBase(const RecipeItemBase& other);
    RecipeItemBase& operator=(const RecipeItemBase&) = delete;
    virtual ~RecipeItemBase() = default;

    uint32_t LastTick = 0;
    std::unique_ptr<platform::Event> Event = std::make_unique<platform::Event>(true, false);
    int TriggerKind = kRecipePeriodic;
    int Ready = 0;
    int FirstPass = 0;
    int Usage = 0;
    int AutoRun = 0;
    std::string Name = "Recipe";
    std::string PathName;
    std::string HMIName;
    std::string Address = "None";
    int ReadCount = 1;
    std::string Controller;
    // The settings page's: the controller Address is read through (0 the HMI's own memory, -1 not
    // known). Controllers of one driver share their names and texts; not stored.
    int ControllerNumber = -1;
    int Type = 0;
    int ScanTime = 5000;
    int TrgMethod = kRecipePeriodic;
};

class CRecipeImportItem : public RecipeItemBase {
public:
    CRecipeImportItem() = default;
    CRecipeImportItem(const CRecipeImportItem& other) = default;

    std::string FileName = "Recipe_%H%M";
    std::string Format = "RCP";
};

class CRecipeExportItem : public RecipeItemBase {
public:
    CRecipeExportItem() = default;
    CRecipeExportItem(const CRecipeExportItem& other) = default;

    void AddLenGroup(int length, int group) { m_lenGroups.emplace_back(length, group); }
    // 1 with the pair at `index`, 0 (outputs untouched) outside the list.
    int GetLenGroup(int index, int& length, int& group) const;
    int GetLenGroupCount() const { return static_cast<int>(m_lenGroups.size()); }
    void ClearLenGroups() { m_lenGroups.clear(); }
    const std::vector<std::pair<int, int>>& LenGroups() const { return m_lenGroups; }

    // Upper-case extension of PathName without the dot ("CSV"); its folder with a trailing
    // separator; its name with the extension.
    std::string GetPathExtension() const;
    std::string GetPathFolder() const;
    std::string GetPathFileName() const;

    std::string RcpFileName;

private:
    std::vector<std::pair<int, int>> m_lenGroups;
};
