// Raw recipe data as the HMIs send them and the binary recipe file holds them: the block reader
// an export sends from, the enhanced-layout walk and comparison, and the text writers of an import
// whose format is "CSV".
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class CRecipeExportItem;

// A recipe file or table larger than this is not a recipe: nothing is read or allocated for it.
inline constexpr size_t kMaxRecipeBytes = 64u * 1024u * 1024u;
// Header sizes of a 32-bit table and an enhanced table (before its column descriptors).
inline constexpr size_t kRecipe32HeaderSize = 7;
inline constexpr size_t kEnhancedHeaderSize = 10;
inline constexpr size_t kEnhancedColumnSize = 6;
inline constexpr uint16_t kEnhancedMarker = 16;

// The whole file into `out`; false when it cannot be opened, read whole or is larger than
// kMaxRecipeBytes.
bool ReadRecipeBytes(const std::filesystem::path& path, std::vector<uint8_t>& out);

// Block `index` (from 0) of a binary recipe file's bytes by type: its size (header included) with
// the block in `out`; 0 for an unknown type; -1 when the block lies beyond the end of the data;
// -2 for a malformed block (a zero header field, a block that runs past the end).
long long ReadBinaryRecipeBlock(const std::vector<uint8_t>& file, int type, int index, std::vector<uint8_t>& out);

// True when the bytes are a well-formed sequence of enhanced tables; their (columns, rows) pairs
// are appended to `layout` then, and `layout` is left as it was otherwise.
bool ReadEnhancedRecipeLayout(const std::vector<uint8_t>& file, std::vector<std::pair<int, int>>* layout);
// As above, adding the pairs to the item (null: only the test).
int ReadEnhancedRecipeLayout(const std::vector<uint8_t>& file, CRecipeExportItem* item);

// 1 when two enhanced tables have the same columns, rows, record size and column descriptors
// (the marker is not compared); 0 otherwise, also when either is too short to hold them.
int CompareEnhancedLayout(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

// The recipe text of raw recipe data, by type; false for an unknown type or data shorter than
// their headers announce.
bool FormatRecipe16Csv(const std::vector<uint8_t>& data, char separator, std::string& text);
bool FormatRecipe32Csv(const std::vector<uint8_t>& data, char separator, std::string& text);
bool FormatEnhancedRecipeCsv(const std::vector<uint8_t>& data, char separator, std::string& text);

// The text file of the raw recipe data in `input`: 16 and 32 write to `output` with its last three
// characters replaced by "csv" and delete the input; 0xFFFF writes to `output` as it stands and
// leaves the input to the caller. The text replaces the file whole or not at all. 1 / 0; any
// other type is 0 and writes nothing.
int WriteRecipeCsv(const std::string& input, const std::string& output, int type, char separator);

// The path with its last three characters replaced by `extension` (three characters).
std::string ReplaceLastThree(std::string_view path, std::string_view extension);
