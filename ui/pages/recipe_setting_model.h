// The recipe settings page without its window: the working copies of a recipe linkage's import
// and export items in both modes ("Fixed": the item names its PC file; "Variance": the HMI names
// the file at run time from a memory address), switching modes, adding and removing fixed
// exports from recipe files, the checks, and the store that writes the items and the memory
// items through which the engine reads the file names.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "linkage/item_descriptor.h"
#include "linkages/transfer/recipe_items.h"

class CRARpc;

class RecipeSettingModel {
public:
    enum Text : int {
        kAddressText = 161,
        kBitSizeText = 186,
        kDuplicateNameText = 184,
        kEmptyNameText = 185,
        kPatternText = 187,
        kPathText = 188,
        kDuplicateAddressText = 190,
        kMissingFileText = 219,
        kParseErrorText = 245,
    };
    static constexpr int kFixed = 1;
    static constexpr int kVariable = 2;
    // A file name read from HMI memory has at most this many words: what a descriptor can read.
    static constexpr int kMaxNameWords = 255;
    static constexpr const char* kInternalMemory = "Internal Memory";

    using TextSource = std::function<std::string(int id)>;
    explicit RecipeSettingModel(TextSource texts = {});

    void SetLinkage(CRARpc* linkage) { m_linkage = linkage; }
    // The row's Controller cell (ControllerCellText): the dialog's name for its controller where
    // another of the HMI has the same model.
    std::string ControllerCell(const RecipeItemBase& item) const;
    CRARpc* Linkage() const { return m_linkage; }

    // Copies of the linkage's items: every import in both import lists; the exports in the list
    // of the linkage's export mode (at most three per HMI in the variable one).
    void Load();
    int ImportMode() const { return m_importMode; }
    int ExportMode() const { return m_exportMode; }
    void SetImportMode(int mode);
    // Entering the variable mode makes three exports per HMI (16-bit, 32-bit, enhanced) unless
    // there are that many already.
    void SetExportMode(int mode);
    std::vector<std::unique_ptr<CRecipeImportItem>>& Imports(int mode) { return mode == kFixed ? m_fixedImports : m_variableImports; }
    std::vector<std::unique_ptr<CRecipeExportItem>>& Exports(int mode) { return mode == kFixed ? m_fixedExports : m_variableExports; }
    std::vector<std::unique_ptr<CRecipeImportItem>>& Imports() { return Imports(m_importMode); }
    std::vector<std::unique_ptr<CRecipeExportItem>>& Exports() { return Exports(m_exportMode); }

    // A fixed export of a recipe file (binary or text in the application's separator); false,
    // with message 245, when the file is none. Nothing happens in the variable mode.
    bool AddExportFile(const std::string& path, char separator);
    // Another file for fixed export `index`; false (nothing changed) when it is no recipe file.
    bool SetExportFile(int index, const std::string& path, char separator);
    void RemoveExport(int index);
    // The file-name address of a variable row, picked on a controller (0 the HMI's own memory),
    // with its controller's name; false, with message 186, for a bit address (the row unchanged).
    bool SetRowAddress(bool import, int index, const std::string& address, int controller);

    // The type's text in the grids and back.
    static std::string TypeText(int type);
    static int TypeOf(const std::string& text);
    // "Length(%d), Group(%d)" of each layout pair.
    static std::vector<std::string> LayoutTexts(const CRecipeExportItem& item);

    struct Fault {
        bool import = true;
        int row = -1;
    };
    // The checks in their order; the first fault is shown and given.
    bool Validate(Fault* fault = nullptr) const;
    // The items of the current modes into the linkage with the memory items of the used
    // variable rows, and both modes.
    void Store();

private:
    std::string Text(int id) const;
    bool Refuse(const std::string& text, const char* caption, bool import, int row, Fault* fault) const;
    bool CheckImports(Fault* fault) const;
    bool CheckExports(Fault* fault) const;
    template <typename Item>
    bool CheckVariableRows(const std::vector<std::unique_ptr<Item>>& items, bool import, Fault* fault) const;
    template <typename Item>
    void StoreMemoryItems(const std::vector<std::unique_ptr<Item>>& items);

    TextSource m_texts;
    CRARpc* m_linkage = nullptr;
    int m_importMode = kFixed;
    int m_exportMode = kFixed;
    std::vector<std::unique_ptr<CRecipeImportItem>> m_fixedImports, m_variableImports;
    // At a store: the items, as stored, of the rows whose controller is gone (by name).
    std::map<std::string, MEMCELL> m_goneItems;
    std::vector<std::unique_ptr<CRecipeExportItem>> m_fixedExports, m_variableExports;
};
