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
// A cell of the sheet, 1-based; 0 and 0 for none.
struct RecipeSheetCell {
    int column = 0, row = 0;
    bool operator==(const RecipeSheetCell&) const = default;
};
// Takes the edited cells (writes them): false after the message that refuses them, with the cell
// it names.
using RecipeSheetTake = std::function<bool(const RecipeSheetCells& cells, RecipeSheetCell& refused)>;

class RecipeSheetModel {
public:
    enum Text : int { kSizeText = 180, kParseErrorText = 239, kOnly16Text = 240, kSeparatorText = 247 };
    static constexpr const char* kHeader = "RCP16-1.0";
    // A value cell that is no whole number from 0 to 65535: its text and the cell's name.
    static constexpr const char* kValueText = "The recipe value (%s) in cell %s is incorrect, please input a number from 0 to 65535 !!";
    // The length or the group cell that is no whole number from 1 to 65535: which one, its text
    // and the cell's name.
    static constexpr const char* kSizeValueText = "The recipe %s (%s) in cell %s is incorrect, please input a number from 1 to 65535 !!";
    using TextSource = std::function<std::string(int id)>;

    // Whether an export's recipe can be edited on a sheet: a 16-bit recipe, with the comma as the
    // application's CSV separator. False after the message.
    static bool CanEdit(const CRecipeExportItem& item, char separator, const TextSource& texts = {});
    // The sheet of the item's recipe: a binary 16-bit file laid out, or a recipe text laid out
    // with the values the converter reads from it (under its header); a text the converter does
    // not read as one block shows its cells, quotes removed. False after message 239 when the
    // file cannot be read.
    static bool Layout(const CRecipeExportItem& item, RecipeSheetCells& cells, const TextSource& texts = {});
    // The edited sheet back into the item's file (binary, or text as the recipe import writes it,
    // as its extension says), written to a temporary file and renamed over the old one, and its
    // layout into the item. Every cell of the recipe holds its value: False, with kSizeValueText
    // naming the length or group cell that is no whole number from 1 to 65535, message 180 when
    // a cell outside the size the first row gives holds text, kValueText naming the first value
    // cell that is empty or no number from 0 to 65535, or 239 when the file cannot be written:
    // then the file and the item are as they were, and `refused` is the cell the message names
    // (or the first cell outside the size; none for a file that cannot be written).
    static bool Save(const RecipeSheetCells& cells, CRecipeExportItem& item, const TextSource& texts = {},
                     RecipeSheetCell* refused = nullptr);
    // Whether the sheet shows what it was laid out with (empty cells past a row's end, and empty
    // rows at the end, are no change).
    static bool Unchanged(const RecipeSheetCells& laidOut, const RecipeSheetCells& edited);
};
