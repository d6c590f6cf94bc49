// What the recipe targets share: the separators an input byte picks from and the text writer of
// each recipe type.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "linkages/transfer/recipe_data.h"
#include "linkages/transfer/recipe_items.h"

namespace fuzzsupport {

inline constexpr char kRecipeSeparators[] = {',', ';', '\t', ' '};

// The text of a binary recipe by type; false when the writer refuses it.
inline bool FormatRecipe(int type, const std::vector<uint8_t>& binary, char separator, std::string& text)
{
    switch (type) {
    case kRecipe16:
        return FormatRecipe16Csv(binary, separator, text);
    case kRecipe32:
        return FormatRecipe32Csv(binary, separator, text);
    default:
        return FormatEnhancedRecipeCsv(binary, separator, text);
    }
}

} // namespace fuzzsupport
