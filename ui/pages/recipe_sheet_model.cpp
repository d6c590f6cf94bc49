#include "ui/pages/recipe_sheet_model.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "core/file_helpers.h"
#include "core/text_table.h"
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
        // A recipe text opens as its cells, its header included.
        std::ifstream in(item.PathName, std::ios::binary);
        if (!in)
            return Refuse(FormatText(TextOf(texts, kParseErrorText), {item.PathName}));
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            std::vector<std::string> row;
            size_t start = 0;
            for (size_t comma; (comma = line.find(',', start)) != std::string::npos; start = comma + 1)
                row.push_back(line.substr(start, comma - start));
            if (start < line.size())
                row.push_back(line.substr(start));
            cells.push_back(std::move(row));
        }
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

    std::string bytes;
    auto u16 = [&bytes](long value) {
        bytes.push_back(static_cast<char>(value & 0xFF));
        bytes.push_back(static_cast<char>((value >> 8) & 0xFF));
    };
    const bool text = item.GetPathExtension() == "CSV";
    if (text)
        bytes = std::string(kHeader) + "\r\n" + std::to_string(length) + "," + std::to_string(group) + ",\r\n";
    else
        u16(length), u16(group);
    for (int g = 0; g < group; ++g) {
        for (int i = 0; i < length; ++i) {
            const long value = std::strtol(Cell(cells, offset + 1 + static_cast<size_t>(g), static_cast<size_t>(i)).c_str(),
                                           nullptr, 10);
            if (text)
                bytes += std::to_string(static_cast<uint16_t>(value)) + ",";
            else
                u16(value);
        }
        if (text)
            bytes += "\r\n";
    }
    // Written whole beside the file and renamed over it: a failed write leaves the old recipe.
    if (ReplaceFileContents(item.PathName, bytes) != 1)
        return Refuse(FormatText(TextOf(texts, kParseErrorText), {item.PathName}));
    item.ClearLenGroups();
    item.AddLenGroup(length, group);
    return true;
}
