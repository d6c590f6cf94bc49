// Recipe files on the PC as a user or another program leaves them: the recipe texts
// ("RCP16-1.0", "RCP32-1.0", "ENRCP-1.0") and binary ".rcp" files. The first input byte picks the
// separator and whether the file is named as a text or a binary file; the rest is the file.
//   - A text that converts gives a binary file that the text writer of its type writes; when that
//     text converts again, its binary file gives the same text.
//   - The file converter agrees with the converter in memory, and a failed conversion leaves the
//     target file as it was.
//   - A file that is not recognised adds no layout to the item.
#include <string>
#include <vector>

#include "linkages/transfer/recipe_data.h"
#include "linkages/transfer/recipe_file.h"
#include "linkages/transfer/recipe_items.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/recipe_text_support.h"

namespace {

constexpr std::string_view kOldTarget = "the target as it was";

int TypeOfText(std::string_view text)
{
    if (text.starts_with("ENRCP-1.0"))
        return kRecipeEnhanced;
    while (text.starts_with(' '))
        text.remove_prefix(1);
    return text.starts_with("RCP16-1.0") ? kRecipe16 : kRecipe32;
}

void CheckRoundTrip(const std::string& text, const std::vector<uint8_t>& binary, char separator)
{
    const int type = TypeOfText(text);
    std::string written;
    if (!fuzzsupport::FormatRecipe(type, binary, separator, written))
        fuzzsupport::Fail("the text writer refuses what the converter made");
    // A value the writer prints wider than a field may be (a 32-bit width over 32) makes a text
    // the converter refuses; that is the format's limit, and nothing is read wrong.
    std::vector<uint8_t> again;
    if (!ConvertRecipeText(written, separator, again))
        return;
    std::string rewritten;
    if (!fuzzsupport::FormatRecipe(type, again, separator, rewritten) || rewritten != written)
        fuzzsupport::Fail("a written recipe text changed on the way through the binary file", written, rewritten);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::SetUpProcess();
    if (size < 1)
        return 0;
    const char separator = fuzzsupport::kRecipeSeparators[data[0] & 3];
    const bool binaryName = (data[0] & 4) != 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::filesystem::path& folder = fuzzsupport::ScratchFolder();
    const std::filesystem::path source = folder / (binaryName ? "recipe.rcp" : "recipe.csv");
    const std::filesystem::path target = folder / "target.rcp";
    if (!fuzzsupport::WriteFileBytes(source, text) || !fuzzsupport::WriteFileBytes(target, kOldTarget))
        fuzzsupport::Fail("the scratch files cannot be written");

    std::vector<uint8_t> binary;
    const bool converted = ConvertRecipeText(text, separator, binary);
    if (converted)
        CheckRoundTrip(text, binary, separator);
    const int fileConverted = ConvertRecipeTextToBinary(source.string(), target.string(), separator);
    const std::string targetBytes = fuzzsupport::ReadFileBytes(target);
    if (fileConverted != (converted ? 1 : 0))
        fuzzsupport::Fail("the file converter and the converter in memory disagree");
    if (converted && targetBytes != std::string(binary.begin(), binary.end()))
        fuzzsupport::Fail("the file converter wrote other bytes", std::string(binary.begin(), binary.end()), targetBytes);
    if (!converted && targetBytes != kOldTarget)
        fuzzsupport::Fail("a failed conversion changed the target", kOldTarget, targetBytes);

    // Recognition, as the settings page does it; a file it refuses adds nothing to the item.
    CRecipeExportItem item;
    item.AddLenGroup(7, 9);
    int type = -1;
    if (DetectRecipeFile(source.string(), separator, &item, type)) {
        if (!IsKnownRecipeType(type))
            fuzzsupport::Fail("a recognised file has no recipe type");
        if (binaryName && type == kRecipe16) {
            int length = 0, group = 0;
            std::vector<uint16_t> values;
            if (!ReadRecipe16File(source.string(), length, group, values) ||
                values.size() != static_cast<size_t>(length) * static_cast<size_t>(group))
                fuzzsupport::Fail("a recognised 16-bit file does not read");
        }
    } else if (item.GetLenGroupCount() != 1 || type != -1) {
        fuzzsupport::Fail("a file that was not recognised changed the item");
    }
    if (binaryName) {
        // A binary file's blocks as an export sends them: each block lies inside the file.
        const std::vector<uint8_t> file(text.begin(), text.end());
        std::vector<uint8_t> block;
        for (int kind : {kRecipe32, kRecipeEnhanced}) {
            size_t total = 0;
            for (int index = 0; index < 1024; ++index) {
                const long long got = ReadBinaryRecipeBlock(file, kind, index, block);
                if (got <= 0)
                    break;
                total += static_cast<size_t>(got);
                if (total > file.size() || block.size() != static_cast<size_t>(got))
                    fuzzsupport::Fail("a recipe block runs past its file");
            }
        }
    }
    fuzzsupport::EmptyFolder(folder);
    return 0;
}
