#include "ui/pages/recipe_sheet_model.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "core/file_helpers.h"
#include "core/text_helpers.h"
#include "core/text_table.h"
#include "linkages/excel/excel_version.h"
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

// The first cell outside the recipe that holds text: the header row holds the header alone, the
// size row its two cells, and `group` rows of `length` values follow it.
bool TextOutside(const RecipeSheetCells& cells, size_t sizeRow, size_t length, size_t group, RecipeSheetCell& cell)
{
    for (size_t r = 0; r < cells.size(); ++r) {
        const size_t width = r < sizeRow ? 1 : r == sizeRow ? 2 : r - sizeRow <= group ? length : 0;
        for (size_t c = width; c < cells[r].size(); ++c)
            if (!cells[r][c].empty()) {
                cell = {static_cast<int>(c) + 1, static_cast<int>(r) + 1};
                return true;
            }
    }
    return false;
}

std::string Cell(const RecipeSheetCells& cells, size_t row, size_t column)
{
    return row < cells.size() && column < cells[row].size() ? cells[row][column] : std::string();
}

// A value cell: a whole number from 0 to 65535, spaces around it allowed. Anything else would
// be sent as another value than the one shown.
bool ParseRecipeValue(std::string_view text, uint32_t& value)
{
    const size_t first = text.find_first_not_of(" \t");
    const size_t last = text.find_last_not_of(" \t");
    if (first == std::string_view::npos)
        return false;
    const std::string_view digits = text.substr(first, last - first + 1);
    uint32_t parsed = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), parsed);
    if (error != std::errc() || end != digits.data() + digits.size() || parsed > 0xFFFF)
        return false;
    value = parsed;
    return true;
}

// A 16-bit recipe text of one block as the converter reads it.
bool ReadConvertedRecipe16(const std::string& text, int& length, int& group, std::vector<uint16_t>& values)
{
    const size_t start = text.find_first_not_of(' ');
    std::vector<uint8_t> binary;
    if (start == std::string::npos || !StartsWith(std::string_view(text).substr(start), RecipeSheetModel::kHeader) ||
        !ConvertRecipeText(text, ',', binary) || binary.size() < 4)
        return false;
    length = binary[0] | binary[1] << 8;
    group = binary[2] | binary[3] << 8;
    if (binary.size() != 4 + 2 * static_cast<size_t>(length) * static_cast<size_t>(group))
        return false;
    values.clear();
    for (size_t at = 4; at + 1 < binary.size(); at += 2)
        values.push_back(static_cast<uint16_t>(binary[at] | binary[at + 1] << 8));
    return true;
}

// Row 1 the length and group, then a row of values per group.
void LayOut(int length, int group, const std::vector<uint16_t>& values, RecipeSheetCells& cells)
{
    cells.push_back({std::to_string(length), std::to_string(group)});
    for (int g = 0; g < group; ++g) {
        std::vector<std::string> row;
        for (int i = 0; i < length; ++i)
            row.push_back(std::to_string(values[static_cast<size_t>(g * length + i)]));
        cells.push_back(std::move(row));
    }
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
    int length = 0, group = 0;
    std::vector<uint16_t> values;
    if (item.GetPathExtension() == "CSV") {
        std::vector<uint8_t> bytes;
        if (!ReadRecipeBytes(item.PathName, bytes))
            return Refuse(FormatText(TextOf(texts, kParseErrorText), {item.PathName}));
        const std::string text(bytes.begin(), bytes.end());
        // A recipe text shows what a transfer sends of it: the converter's values (a short row
        // or an empty field repeating the row's last value), under the text's header.
        if (ReadConvertedRecipe16(text, length, group, values)) {
            cells.push_back({kHeader});
            LayOut(length, group, values, cells);
            return true;
        }
        // One the converter refuses, or of several blocks, opens as its cells, split as the
        // converters split them; its size is checked when it is saved.
        if (!SplitRecipeText(text, ',', cells))
            return Refuse(FormatText(TextOf(texts, kParseErrorText), {item.PathName}));
        return true;
    }
    if (ReadRecipe16File(item.PathName, length, group, values) != 1)
        return Refuse(FormatText(TextOf(texts, kParseErrorText), {item.PathName}));
    LayOut(length, group, values, cells);
    return true;
}

bool RecipeSheetModel::Save(const RecipeSheetCells& cells, CRecipeExportItem& item, const TextSource& texts,
                            RecipeSheetCell* refused)
{
    RecipeSheetCell unused;
    RecipeSheetCell& at = refused ? *refused : unused;
    at = {};
    const size_t sizeRow = Cell(cells, 0, 0) == kHeader ? 1 : 0;
    auto cellName = [](size_t row, size_t column) {
        std::string name;
        XLMakeCellName(static_cast<int>(column) + 1, static_cast<int>(row) + 1, name);
        return name;
    };
    // The length and the group: whole numbers the recipe's head can hold.
    uint32_t size[2] = {};
    for (size_t c = 0; c < 2; ++c) {
        const std::string text = Cell(cells, sizeRow, c);
        if (!ParseRecipeValue(text, size[c]) || size[c] == 0) {
            at = {static_cast<int>(c) + 1, static_cast<int>(sizeRow) + 1};
            return Refuse(FormatText(kSizeValueText, {c == 0 ? "length" : "group", text, cellName(sizeRow, c)}));
        }
    }
    const size_t length = size[0], group = size[1];
    if (TextOutside(cells, sizeRow, length, group, at))
        return Refuse(TextOf(texts, kSizeText));

    std::vector<uint8_t> binary;
    auto u16 = [&binary](uint32_t value) {
        binary.push_back(static_cast<uint8_t>(value & 0xFF));
        binary.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
    };
    u16(size[0]), u16(size[1]);
    // Every value cell of the recipe holds its value: an empty one is refused as any other bad
    // value, so what is sent is what the sheet shows.
    for (size_t row = sizeRow + 1; row <= sizeRow + group; ++row)
        for (size_t column = 0; column < length; ++column) {
            const std::string text = Cell(cells, row, column);
            uint32_t value = 0;
            if (!ParseRecipeValue(text, value)) {
                at = {static_cast<int>(column) + 1, static_cast<int>(row) + 1};
                return Refuse(FormatText(kValueText, {text, cellName(row, column)}));
            }
            u16(value);
        }
    // A recipe text is written as the recipe import writes one, so both read the same.
    std::string bytes;
    if (item.GetPathExtension() != "CSV")
        bytes.assign(binary.begin(), binary.end());
    else if (!FormatRecipe16Csv(binary, ',', bytes))
        return Refuse(FormatText(TextOf(texts, kParseErrorText), {item.PathName}));
    // Written whole beside the file and renamed over it: a failed write leaves the old recipe,
    // unless a write in place failed half-way, which the box then says.
    FileReplacement how;
    if (ReplaceFileContents(item.PathName, bytes, &how) != 1)
        return Refuse(FormatText(TextOf(texts, kParseErrorText), {item.PathName}) +
                      (how.damaged ? "\n" + DamagedFileNote(how.written) : std::string()));
    item.ClearLenGroups();
    item.AddLenGroup(static_cast<int>(length), static_cast<int>(group));
    return true;
}

bool RecipeSheetModel::Unchanged(const RecipeSheetCells& laidOut, const RecipeSheetCells& edited)
{
    const size_t rows = std::max(laidOut.size(), edited.size());
    for (size_t r = 0; r < rows; ++r) {
        const size_t columns = std::max(r < laidOut.size() ? laidOut[r].size() : 0, r < edited.size() ? edited[r].size() : 0);
        for (size_t c = 0; c < columns; ++c)
            if (Cell(laidOut, r, c) != Cell(edited, r, c))
                return false;
    }
    return true;
}
