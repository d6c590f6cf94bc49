#include "ui/pages/recipe_sheet_model.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "core/file_helpers.h"
#include "core/text_table.h"
#include "linkages/transfer/recipe_data.h"
#include "linkages/transfer/recipe_file.h"
#include "linkages/transfer/recipe_items.h"
#include "platform/ui_hooks.h"

namespace {

std::string TextOf(const RecipeSheetModel::TextSource& texts, int id)
{
    return texts ? texts(id) : std::string(BuiltInText(id));
}

bool Refuse(const std::string& text)
{
    platform::Ui().ShowMessage(text, "Error", platform::kMbIconError);
    return false;
}

// The used range from A1: the last row with any text, and the widest value row's last cell
// with text (from row `firstValueRow`); the length and group row is two cells wide whatever the
// length, so a recipe of one value per group still fits.
void UsedRange(const RecipeSheetCells& cells, size_t firstValueRow, int& right, int& bottom)
{
    right = bottom = 0;
    for (size_t r = 0; r < cells.size(); ++r)
        for (size_t c = 0; c < cells[r].size(); ++c)
            if (!cells[r][c].empty()) {
                if (r >= firstValueRow || c >= 2)
                    right = std::max(right, static_cast<int>(c) + 1);
                bottom = static_cast<int>(r) + 1;
            }
}

std::string Cell(const RecipeSheetCells& cells, size_t row, size_t column)
{
    return row < cells.size() && column < cells[row].size() ? cells[row][column] : std::string();
}

} // namespace

bool RecipeSheetModel::CanEdit(const CRecipeExportItem& item, char separator, const TextSource& texts)
{
    if (item.Type == kRecipe32 || item.Type == kRecipeEnhanced)
        return Refuse(TextOf(texts, kOnly16Text));
    if (separator != ',')
        return Refuse(TextOf(texts, kSeparatorText));
    return true;
}

bool RecipeSheetModel::Layout(const CRecipeExportItem& item, RecipeSheetCells& cells, const TextSource& texts)
{
    cells.clear();
    if (item.GetPathExtension() == "CSV") {
        // A recipe text opens as its cells, its header included, split as the converters split it.
        std::vector<uint8_t> bytes;
        if (!ReadRecipeBytes(item.PathName, bytes) ||
            !SplitRecipeText(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), ',', cells))
            return Refuse(FormatText(TextOf(texts, kParseErrorText), {item.PathName}));
        return true;
    }
    int length = 0, group = 0;
    std::vector<uint16_t> values;
    if (ReadRecipe16File(item.PathName, length, group, values) != 1)
        return Refuse(FormatText(TextOf(texts, kParseErrorText), {item.PathName}));
    cells.push_back({std::to_string(length), std::to_string(group)});
    for (int g = 0; g < group; ++g) {
        std::vector<std::string> row;
        for (int i = 0; i < length; ++i)
            row.push_back(std::to_string(values[static_cast<size_t>(g * length + i)]));
        cells.push_back(std::move(row));
    }
    return true;
}

bool RecipeSheetModel::Save(const RecipeSheetCells& cells, CRecipeExportItem& item, const TextSource& texts)
{
    const size_t offset = Cell(cells, 0, 0) == kHeader ? 1 : 0;
    int right = 0, bottom = 0;
    UsedRange(cells, offset + 1, right, bottom);
    const int length = std::atoi(Cell(cells, offset, 0).c_str());
    const int group = std::atoi(Cell(cells, offset, 1).c_str());
    if (length <= 0 || group <= 0 || length > 0xFFFF || group > 0xFFFF || length != right ||
        group != bottom - 1 - static_cast<int>(offset))
        return Refuse(TextOf(texts, kSizeText));

    std::vector<uint8_t> binary;
    auto u16 = [&binary](long value) {
        binary.push_back(static_cast<uint8_t>(value & 0xFF));
        binary.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
    };
    u16(length), u16(group);
    for (int g = 0; g < group; ++g)
        for (int i = 0; i < length; ++i)
            u16(std::strtol(Cell(cells, offset + 1 + static_cast<size_t>(g), static_cast<size_t>(i)).c_str(), nullptr, 10));
    // A recipe text is written as the recipe import writes one, so both read the same.
    std::string bytes;
    if (item.GetPathExtension() != "CSV")
        bytes.assign(binary.begin(), binary.end());
    else if (!FormatRecipe16Csv(binary, ',', bytes))
        return Refuse(FormatText(TextOf(texts, kParseErrorText), {item.PathName}));
    // Written whole beside the file and renamed over it: a failed write leaves the old recipe.
    if (ReplaceFileContents(item.PathName, bytes) != 1)
        return Refuse(FormatText(TextOf(texts, kParseErrorText), {item.PathName}));
    item.ClearLenGroups();
    item.AddLenGroup(length, group);
    return true;
}
