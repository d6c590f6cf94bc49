// A 16-bit recipe laid out on a sheet for editing, and read back: row 1 holds the length and the
// group count, each following row one group of values. The sheet's size must match what its
// first row says before the recipe file is written again, whole or not at all.
#pragma once
#include <functional>
#include <string>
#include <vector>

class CRecipeExportItem;

// The sheet's cells, row after row from A1; a row may be shorter than the widest.
using RecipeSheetCells = std::vector<std::vector<std::string>>;

class RecipeSheetModel {
public:
    enum Text : int { kSizeText = 180, kParseErrorText = 239, kOnly16Text = 240, kSeparatorText = 247 };
    static constexpr const char* kHeader = "RCP16-1.0";
    using TextSource = std::function<std::string(int id)>;

    // Whether an export's recipe can be edited on a sheet: a 16-bit recipe, with the comma as the
    // application's CSV separator. False after the message.
    static bool CanEdit(const CRecipeExportItem& item, char separator, const TextSource& texts = {});
    // The sheet of the item's recipe: a binary 16-bit file laid out, or a recipe text's cells as
    // the converters read them (quotes removed). False after message 239 when the file cannot be
    // read.
    static bool Layout(const CRecipeExportItem& item, RecipeSheetCells& cells, const TextSource& texts = {});
    // The edited sheet back into the item's file (binary, or text as the recipe import writes it,
    // as its extension says), written to a temporary file and renamed over the old one, and its
    // layout into the item. False, with message 180 when the sheet's size disagrees with its first
    // row, or 239 when the file cannot be written: then the file and the item are as they were.
    static bool Save(const RecipeSheetCells& cells, CRecipeExportItem& item, const TextSource& texts = {});
};
