// Recipe data as a panel sends them: the raw tables an import writes to its binary file and then
// to a recipe text. The first input byte picks the recipe type and the separator; the rest is
// the panel's data.
//   - The block reader and the layout walk stay inside the data, and a walk that fails adds
//     nothing.
//   - The text of the data, once read back, writes the same bytes again: the first text may
//     lose what the format cannot carry (a text column holding a line break, a NaN), but the text
//     a converted file gives must survive the next round unchanged.
//   - The file writer writes what the writer in memory gives, replaces an old file whole or not
//     at all, and deletes the input of the 16-bit and 32-bit types.
#include <algorithm>
#include <string>
#include <vector>

#include "linkages/transfer/recipe_data.h"
#include "linkages/transfer/recipe_file.h"
#include "linkages/transfer/recipe_items.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/recipe_text_support.h"

namespace {

constexpr int kTypes[] = {kRecipe16, kRecipe32, kRecipeEnhanced, kRecipeEnhanced};
constexpr std::string_view kOldOutput = "the text file as it was";

// Text -> binary -> text; false when the text does not convert.
bool Round(int type, const std::string& text, char separator, std::string& out)
{
    std::vector<uint8_t> binary;
    if (!ConvertRecipeText(text, separator, binary))
        return false;
    if (!fuzzsupport::FormatRecipe(type, binary, separator, out))
        fuzzsupport::Fail("the text writer refuses what the converter made", text);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::SetUpProcess();
    if (size < 1)
        return 0;
    const int type = kTypes[data[0] & 3];
    const char separator = fuzzsupport::kRecipeSeparators[(data[0] >> 2) & 3];
    const std::vector<uint8_t> panel(data + 1, data + size);

    std::vector<uint8_t> block;
    size_t total = 0;
    for (int index = 0; index < 1024; ++index) {
        const long long got = ReadBinaryRecipeBlock(panel, type, index, block);
        if (got <= 0)
            break;
        if (block.size() != static_cast<size_t>(got) ||
            !std::equal(block.begin(), block.end(), panel.begin() + static_cast<std::ptrdiff_t>(total)))
            fuzzsupport::Fail("a recipe block is not the data at its place");
        total += block.size();
        if (type == kRecipeEnhanced && CompareEnhancedLayout(block, block) != 1)
            fuzzsupport::Fail("an enhanced table differs from itself");
        if (type == kRecipe16)
            break;
    }
    std::vector<std::pair<int, int>> layout{{7, 9}};
    if (!ReadEnhancedRecipeLayout(panel, &layout) && layout.size() != 1)
        fuzzsupport::Fail("a failed layout walk added pairs");

    std::string text;
    const bool formatted = fuzzsupport::FormatRecipe(type, panel, separator, text);
    std::string once, twice;
    if (formatted && Round(type, text, separator, once) && Round(type, once, separator, twice) && twice != once)
        fuzzsupport::Fail("a recipe text changed on the way through its binary file", once, twice);

    // The file writer, as an import whose format is "CSV" calls it.
    const std::filesystem::path& folder = fuzzsupport::ScratchFolder();
    const std::filesystem::path input = folder / "panel.rcp";
    // The 16-bit and 32-bit writers put their text where the path they are given ends in "csv";
    // the enhanced one writes to that path as it stands.
    const bool enhanced = type == kRecipeEnhanced;
    const std::filesystem::path output = folder / (enhanced ? "panel.txt" : "panel.csv");
    if (!fuzzsupport::WriteFileBytes(input, fuzzsupport::AsText(data + 1, size - 1)) ||
        !fuzzsupport::WriteFileBytes(output, kOldOutput))
        fuzzsupport::Fail("the scratch files cannot be written");
    const int written =
        WriteRecipeCsv(input.string(), (enhanced ? output : folder / "panel.out").string(), type, separator);
    const std::string bytes = fuzzsupport::ReadFileBytes(output);
    const bool expected = formatted && !panel.empty();
    if (written != (expected ? 1 : 0))
        fuzzsupport::Fail("the file writer and the writer in memory disagree");
    if (expected && bytes != text)
        fuzzsupport::Fail("the file writer wrote other bytes", text, bytes);
    if (!expected && bytes != kOldOutput)
        fuzzsupport::Fail("a failed write changed the old text file", kOldOutput, bytes);
    if (std::filesystem::exists(input) == !enhanced)
        fuzzsupport::Fail("the input was deleted or left against its type");
    fuzzsupport::EmptyFolder(folder);
    return 0;
}
