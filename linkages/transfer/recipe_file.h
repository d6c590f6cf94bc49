// Recipe files on the PC: the converters from the three recipe texts ("RCP16-1.0", "RCP32-1.0",
// "ENRCP-1.0") to the binary recipe file, the readers that recognise a recipe file and take its
// layout, and the 16-bit file reader. Results only; the callers show the messages. No state is
// kept between calls.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class CRecipeExportItem;

// A value field of a header line or of a 16-bit or 32-bit value holds at most this many
// characters; an enhanced value field at most kMaxEnhancedField.
inline constexpr size_t kMaxRecipeField = 32;
inline constexpr size_t kMaxEnhancedField = 260;

// Any of the three texts into a binary recipe file at `target`, which is replaced whole or left
// as it was. 1 / 0.
int ConvertRecipeTextToBinary(const std::string& source, const std::string& target, char separator);
// The 16-bit converter over the text in memory.
int ConvertRecipe16ToBinary(const char* text, size_t length, const std::string& target, char separator);
int ConvertEnhancedRecipeToBinary(const std::string& source, const std::string& target, char separator);

// The binary form of a recipe text (the converters' work without the file); false when the text
// is none of the three or its lengths disagree with its layout.
bool ConvertRecipeText(const std::string& text, char separator, std::vector<uint8_t>& binary);

// The fields of every line of a recipe text, as the converters read them (quotes removed). False
// for a text the converters refuse whole (one holding a NUL byte).
bool SplitRecipeText(std::string_view text, char separator, std::vector<std::vector<std::string>>& rows);

// Recognises a binary (".rcp") or text recipe file: 1 with its type and its (length, group)
// pairs added to the item (when given), else 0 and nothing added.
int DetectRecipeFile(const std::string& path, char separator, CRecipeExportItem* item, int& type);

// A 16-bit binary recipe file: 1 with length, group and the values, else 0.
int ReadRecipe16File(const std::string& path, int& length, int& group, std::vector<uint16_t>& values);

// Layout readers: each adds one pair per block and succeeds only when the blocks reach the end.
// A failure adds nothing.
int ReadRecipe32TextLayout(const std::string& path, CRecipeExportItem* item, char separator);
int ReadEnhancedRecipeTextLayout(const std::string& path, CRecipeExportItem* item, char separator);
// The file size on success, 0 on failure.
long long ReadRecipe32Layout(const std::string& path, CRecipeExportItem* item);
