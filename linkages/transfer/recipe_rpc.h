// CRARpc: the recipe linkage. Its import items read HMI recipes into PC files and its export items
// send PC files into HMI recipes, on a period, a trigger or at start, with fixed file names or
// names read from HMI memory. This header holds the item lists, the "[RECIPEACCESS]" section and
// the run that run control drives through the kind's registered runner and tick.
#pragma once
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "linkage/ccrpc.h"
#include "linkage/linkage_registry.h"
#include "linkages/transfer/recipe_items.h"
#include "platform/thread.h"

class CRARpc : public CCRpc {
public:
    static constexpr std::string_view kSectionName = "RECIPEACCESS";
    static constexpr std::string_view kDefaultLinkageName = "Recipe";
    // Recipe data move in pieces of at most this many bytes.
    static constexpr uint32_t kPieceSize = 2048;
    static constexpr uint32_t kSizeTimeoutMs = 1000;
    static constexpr uint32_t kPieceTimeoutMs = 5000;
    // A size reply naming more tables than this is not believed.
    static constexpr uint32_t kMaxTables = 1024;

    CRARpc();
    // The settings, HMIs, items and log entries copied; no run state.
    CRARpc(const CRARpc& other);
    CRARpc& operator=(const CRARpc&) = delete;
    ~CRARpc() override;

    // ---- Modes --------------------------------------------------------------------------------
    int GetImportMode() const { return m_importMode; }
    void SetImportMode(int mode) { m_importMode = mode; }
    int GetExportMode() const { return m_exportMode; }
    void SetExportMode(int mode) { m_exportMode = mode; }
    int GetConstCondition() const { return m_constCondition; }
    void SetConstCondition(int value) { m_constCondition = value; }
    std::time_t GetRunStartTime() const { return m_runStartTime; }
    void SetRunStartTime(std::time_t time) { m_runStartTime = time; }
    // The separator of the recipe texts (the application's CSV separator).
    char GetCsvSeparator() const { return m_separator; }
    void SetCsvSeparator(char separator) { m_separator = separator; }

    // ---- Item lists (0-based) -------------------------------------------------------------------
    int GetImportCount() const { return static_cast<int>(m_imports.size()); }
    int GetExportCount() const { return static_cast<int>(m_exports.size()); }
    CRecipeImportItem* GetImportItem(int index) const;
    CRecipeExportItem* GetExportItem(int index) const;
    CRecipeImportItem* AddImportItem(std::unique_ptr<CRecipeImportItem> item);
    CRecipeExportItem* AddExportItem(std::unique_ptr<CRecipeExportItem> item);
    void RemoveAllImportItems() { m_imports.clear(); }
    void RemoveAllExportItems() { m_exports.clear(); }
    CRecipeImportItem* AddImportItemRecord(std::string_view name, int type, std::string_view hmiName,
                                           std::string_view filePattern, std::string_view path);
    CRecipeExportItem* AddExportItemRecord(std::string_view name, int type, std::string_view hmiName,
                                           std::string_view path);
    int HasUsedExportItem() const;
    void SetItemSchedule(std::string_view name, int trgMethod, int scanTime);
    // Gives the new name to the items of the old one when the HMI is the first of its name.
    void RenameHmi(const CHmi* hmi, std::string_view oldName, std::string_view newName);
    // Three default items per HMI without items (16-bit, 32-bit, enhanced); items of HMIs that
    // are gone are removed.
    void SyncImportItems();
    void SyncExportItems();

    // ---- Settings -----------------------------------------------------------------------------
    void ReadSetting(TextCursor& cursor, std::string_view key, std::string_view value) override;
    LinkageRead ReadSettingChecked(TextCursor& cursor, std::string_view key, std::string_view value);
    int WriteSettings(std::FILE* file) override;

    // ---- Run ----------------------------------------------------------------------------------
    int IsHmiUsed(std::string_view hmiName) override;
    void ResetTrigger(std::string_view itemName) override;
    void CheckSchedule() override;
    int IsScheduleNear() override;
    int CanStartRead() override;
    int IsReadyToWrite() override;
    void UpdateReadiness() override;

    // The read cell of a memory or condition descriptor, or nullptr; `hmi` gets the HMI it names.
    std::unique_ptr<tagXCell> ParseItemDescriptor(std::string_view descriptor, CHmi*& hmi);
    // 1 ready; 0 when the word buffer cannot be had.
    int PrepareRun();
    void RestartScanTimers();
    void StartAutoRunItems();
    // Run with fixed exports: every used export item's text converted into a temporary binary
    // file. 1, or 0 after the message (the Run stops).
    int ConvertExportCsvFiles();
    void DeleteTempRcpFiles();
    void RunTransfers(const uint16_t* words, size_t wordCount);
    // 1 done or nothing to do, 0 failed (nothing is left at the path then).
    int ImportRecipe(CRecipeImportItem& item, const std::string& path);
    int ImportEnhancedRecipe(CRecipeImportItem& item, const std::string& path);
    // 1 done, 0 failed.
    int ExportRecipe(CRecipeExportItem& item, const std::string& path);
    // The RPC of one piece: bytes read (the piece length on success), 0 on a refusal, -1 when the
    // call failed. Write: 1 written, 0 refused, -1 failed.
    int ReadRecipeTable(CHmi& hmi, int type, uint32_t table, uint32_t offset, uint32_t length, uint8_t* buffer,
                        uint32_t timeoutMs);
    int WriteRecipeTable(CHmi& hmi, int type, uint32_t table, uint32_t offset, uint32_t length, const uint8_t* data,
                         uint32_t timeoutMs);

    platform::CriticalSection& GetItemLock() { return m_itemLock; }

private:
    template <typename Item>
    void SyncItems(std::vector<std::unique_ptr<Item>>& items, const char* const names[3]);
    // The import of one item whose sizes came from command 54 or 512.
    int ImportTables(CRecipeImportItem& item, CHmi& hmi, const std::string& path, bool enhanced);
    // One schedule step of one item in its list's mode; `near` is set when the period nears.
    void CheckItemSchedule(RecipeItemBase& item, int mode, bool& near);
    void UpdateItemReadiness(RecipeItemBase& item, int mode);
    bool ItemReadyByMode(const RecipeItemBase& item, int mode) const;
    // The file names that HMI memory holds for the item: each valid CHAR cell of its name.
    std::vector<std::pair<CHmi*, std::string>> VariableNames(const RecipeItemBase& item, const uint16_t* words,
                                                             size_t wordCount);
    // The variable-mode skip rule; false when the item waits for its HMI's data.
    static bool VariableItemGoesOn(RecipeItemBase& item);

    int m_importMode = 1;
    int m_exportMode = 1;
    int m_constCondition = 1;
    char m_separator = ',';
    std::vector<std::unique_ptr<CRecipeImportItem>> m_imports;
    std::vector<std::unique_ptr<CRecipeExportItem>> m_exports;
    platform::CriticalSection m_itemLock;
    std::time_t m_runStartTime = 0;
    // What the settings reader collects for the item or entry that a closing key completes. It
    // belongs to this linkage only: a key an item's lines leave out takes the value of the item
    // read before it in the same section.
    CRecipeImportItem m_pendingImport;
    CRecipeExportItem m_pendingExport;
    int m_pendingTargetIndex = 1;
    std::string m_pendingMemHmi, m_pendingMemSymbol, m_pendingCondHmi, m_pendingCondSymbol;
};

// Registers "[RECIPEACCESS]" with the project reader and the kind's runner, tick and stop with
// run control. 1 when both were registered now.
int RegisterRecipeLinkageKind();

// "[%s:%s]..." lines and texts of the run.
inline constexpr const char* kTextCantOpenCsv = "Can't open the CSV file: [%s].";
