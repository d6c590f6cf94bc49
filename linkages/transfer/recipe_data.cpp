// Raw recipe data: the block reader, the enhanced-layout walk and comparison, the text writers.
#include "linkages/transfer/recipe_data.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>

#include "core/file_helpers.h"
#include "hmi/rpc_message.h"
#include "linkages/transfer/recipe_items.h"

// Fills `out` with the raw bytes, so line ends stay as they are in the file. An empty file
// succeeds with an empty vector, which callers test for themselves. After a failed read `out` may
// already have its full size, so its content counts just when true is returned.
bool ReadRecipeBytes(const std::filesystem::path& path, std::vector<uint8_t>& out)
{
    out.clear();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return false;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || size > kMaxRecipeBytes)
        return false;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out.resize(static_cast<size_t>(size));
    if (size > 0 && !in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(size)))
        return false;
    return true;
}

namespace {

// Where block `index` of a 32-bit or enhanced file begins and how long it is; -1 beyond the end,
// -2 malformed.
long long LocateBlock(const std::vector<uint8_t>& file, int type, int index, size_t& start)
{
    // Blocks differ in size and the file holds no index, so block `index` is found by stepping
    // over each one before it. A malformed earlier block thus hides the later ones, while blocks
    // after the wanted one are not looked at.
    size_t at = 0;
    for (int k = 0;; ++k) {
        if (at >= file.size())
            return -1;
        size_t size = 0;
        if (type == kRecipe32) {
            if (file.size() - at < kRecipe32HeaderSize)
                return -2;
            const uint8_t* h = file.data() + at;
            // The operands are 64 bits wide: 65535 by 65535 values of 4 bytes come to about 17
            // billion, more than 32 bits hold.
            const uint64_t length = GetU16LE(h), groups = GetU16LE(h + 2);
            if (length == 0 || groups == 0 || h[4] == 0 || h[5] == 0 || h[6] == 0)
                return -2;
            // Length 10 and 3 groups give 7 + 10 * 3 * 4 = 127 bytes.
            size = kRecipe32HeaderSize + length * groups * 4;
        } else {
            if (file.size() - at < kEnhancedHeaderSize)
                return -2;
            const uint8_t* h = file.data() + at;
            const uint64_t columns = GetU16LE(h + 2), rows = GetU16LE(h + 4), record = GetU32LE(h + 6);
            if (GetU16LE(h) != kEnhancedMarker || columns == 0 || rows == 0)
                return -2;
            const uint64_t table = kEnhancedHeaderSize + columns * kEnhancedColumnSize;
            if (file.size() - at < table)
                return -2;
            // The size word of each descriptor, at offset 2, must not be zero. The descriptors are
            // read after the test that the whole table lies inside the file.
            for (uint64_t c = 0; c < columns; ++c) {
                if (GetU16LE(h + kEnhancedHeaderSize + c * kEnhancedColumnSize + 2) == 0)
                    return -2;
            }
            // With 2 columns, 3 rows and a record of 8 bytes the table takes 10 + 2 * 6 = 22 bytes
            // and the block 22 + 3 * 8 = 46.
            size = static_cast<size_t>(table + rows * record);
        }
        // Compared with the bytes left rather than as at + size, which could wrap; `at` is below
        // file.size() here, so the subtraction cannot.
        if (size > file.size() - at)
            return -2;
        if (k == index) {
            start = at;
            return static_cast<long long>(size);
        }
        at += size;
    }
}

void AppendQuoted(std::string& text, std::string_view value, char separator)
{
    // The separator also follows the last value of a row; SplitFields lets a separator at the
    // line's end open no further field, so the row reads back with the right count.
    text += '"';
    text += value;
    text += '"';
    text += separator;
}

std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // The first pass measures the text and uses up its argument list, so it works on a copy and
    // `args` is left for the second pass.
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0)
        std::vsnprintf(out.data(), out.size() + 1, format, args);
    va_end(args);
    return out;
}

float FloatAt(const uint8_t* p)
{
    const uint32_t bits = GetU32LE(p);
    float value;
    // memcpy takes over the bits without a pointer cast, which would break the aliasing rules and
    // could be misaligned inside the byte vector.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// "%<width>.<decimals>f" of a value; width and decimals come from the data, so they are bytes.
std::string FormatFloat(float value, int width, int decimals)
{
    std::string format(1, '%');
    // Width 8 and 2 decimals build "%8.2f", which pads 3.14 with four spaces on the left.
    if (width > 0)
        format.append(std::to_string(width));
    format.append(1, '.').append(std::to_string(decimals)).append(1, 'f');
    // Wide enough for the longest result: with byte-sized decimals the largest float takes a sign,
    // 39 digits, a point and 255 decimals, 296 characters in all, and a byte-sized width pads to
    // 255 at most.
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, format.c_str(), static_cast<double>(value));
    return buffer;
}

// The text of one enhanced field of `bytes` bytes at `p`; every read stays inside the field.
std::string EnhancedField(int code, int decimals, const uint8_t* p, size_t bytes)
{
    const bool wide = bytes == 4; // a size of 2 words holds a 32-bit value, any other a 16-bit one
    // The same two bytes FF FF print as FFFF for codes 0 and 3, as -1 for code 1 and as 65535 for
    // code 2. A field too short for its code gives an empty text.
    switch (code) {
    case 0:
    case 3:
        if (wide)
            return Printf("%X", GetU32LE(p));
        return bytes >= 2 ? Printf("%X", unsigned{GetU16LE(p)}) : std::string();
    case 1:
        if (wide)
            return std::to_string(static_cast<int32_t>(GetU32LE(p)));
        return bytes >= 2 ? std::to_string(static_cast<int16_t>(GetU16LE(p))) : std::string();
    case 2:
        if (wide)
            return std::to_string(GetU32LE(p));
        return bytes >= 2 ? std::to_string(GetU16LE(p)) : std::string();
    case 5:
        return bytes >= 4 ? FormatFloat(FloatAt(p), 0, decimals) : std::string();
    case 8: {
        // The zero padding is left off: the converter pads the text again, and a NUL in a text
        // file could not be read back.
        const auto* chars = reinterpret_cast<const char*>(p);
        // strnlen stops at the field's end, so a text that fills the field without a NUL is taken
        // whole.
        return std::string(chars, strnlen(chars, bytes));
    }
    default:
        return {}; // no text form; the field stays empty and the data step over it
    }
}

bool WriteText(const std::string& path, const std::string& text)
{
    return ReplaceFileContents(path, text) == 1;
}

} // namespace

// A 16-bit file is one table, so `index` plays no part and the whole file is returned. For the
// other types a caller can count `index` up until -1 comes back; -2 means that the walk met a
// malformed block.
long long ReadBinaryRecipeBlock(const std::vector<uint8_t>& file, int type, int index, std::vector<uint8_t>& out)
{
    out.clear();
    if (type == kRecipe16) {
        if (file.empty())
            return -1;
        out = file;
        return static_cast<long long>(file.size());
    }
    if (type != kRecipe32 && type != kRecipeEnhanced)
        return 0;
    if (index < 0)
        return -1;
    size_t start = 0;
    const long long size = LocateBlock(file, type, index, start);
    if (size <= 0)
        return size;
    out.assign(file.begin() + static_cast<std::ptrdiff_t>(start),
               file.begin() + static_cast<std::ptrdiff_t>(start + static_cast<size_t>(size)));
    return size;
}

bool ReadEnhancedRecipeLayout(const std::vector<uint8_t>& file, std::vector<std::pair<int, int>>* layout)
{
    if (file.empty())
        return false;
    // Gathered locally and appended after the last table has passed, which is what keeps `layout`
    // unchanged on failure.
    std::vector<std::pair<int, int>> pairs;
    size_t at = 0;
    while (at < file.size()) {
        if (file.size() - at < kEnhancedHeaderSize)
            return false;
        const uint8_t* h = file.data() + at;
        const uint64_t columns = GetU16LE(h + 2), rows = GetU16LE(h + 4), record = GetU32LE(h + 6);
        if (GetU16LE(h) != kEnhancedMarker || columns == 0 || rows == 0 || record == 0)
            return false;
        pairs.emplace_back(static_cast<int>(columns), static_cast<int>(rows));
        const uint64_t size = kEnhancedHeaderSize + columns * kEnhancedColumnSize + rows * record;
        if (size > file.size() - at)
            return false;
        at += static_cast<size_t>(size);
    }
    if (layout)
        layout->insert(layout->end(), pairs.begin(), pairs.end());
    return true;
}

int ReadEnhancedRecipeLayout(const std::vector<uint8_t>& file, CRecipeExportItem* item)
{
    std::vector<std::pair<int, int>> pairs;
    // The pointer type of the second argument picks the overload; a plain nullptr would fit both
    // and not compile.
    if (!ReadEnhancedRecipeLayout(file, &pairs))
        return 0;
    if (item) {
        for (const auto& [columns, rows] : pairs)
            item->AddLenGroup(columns, rows);
    }
    return 1;
}

int CompareEnhancedLayout(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    if (a.size() < kEnhancedHeaderSize || b.size() < kEnhancedHeaderSize)
        return 0;
    // Columns, rows and record size.
    if (std::memcmp(a.data() + 2, b.data() + 2, 8) != 0)
        return 0;
    // Offsets 2 to 9 were just found equal, so a's column count serves for both and one table size
    // covers the two.
    const size_t columns = GetU16LE(a.data() + 2);
    const size_t table = kEnhancedHeaderSize + columns * kEnhancedColumnSize;
    if (a.size() < table || b.size() < table)
        return 0;
    return std::memcmp(a.data() + kEnhancedHeaderSize, b.data() + kEnhancedHeaderSize, table - kEnhancedHeaderSize) == 0
               ? 1
               : 0;
}

bool FormatRecipe16Csv(const std::vector<uint8_t>& data, char separator, std::string& text)
{
    text.clear();
    if (data.size() < 4)
        return false;
    const size_t length = GetU16LE(data.data()), groups = GetU16LE(data.data() + 2);
    // Length 3 and 2 groups need 3 * 2 * 2 = 12 bytes after the 4 of the header. Bytes beyond that
    // are ignored.
    if (data.size() - 4 < length * groups * 2)
        return false;
    text = "RCP16-1.0" + std::string(4, separator) + "\r\n";
    AppendQuoted(text, std::to_string(length), separator);
    AppendQuoted(text, std::to_string(groups), separator);
    text += "\r\n";
    const uint8_t* p = data.data() + 4;
    // Counting from 1 puts the line break after each full group: with length 3, after values 3 and
    // 6. A zero count leaves the loop unentered, so i % length never divides by 0.
    for (size_t i = 1; i <= length * groups; ++i, p += 2) {
        AppendQuoted(text, std::to_string(GetU16LE(p)), separator);
        if (i % length == 0)
            text += "\r\n";
    }
    return true;
}

bool FormatRecipe32Csv(const std::vector<uint8_t>& data, char separator, std::string& text)
{
    text = "RCP32-1.0\r\n";
    size_t at = 0;
    while (at < data.size()) {
        if (data.size() - at < kRecipe32HeaderSize)
            return false;
        const uint8_t* h = data.data() + at;
        const size_t length = GetU16LE(h), groups = GetU16LE(h + 2);
        const int width = h[4], decimals = h[5], kind = h[6];
        if (length == 0 || groups == 0 || data.size() - at - kRecipe32HeaderSize < length * groups * 4)
            return false;
        const int header[5] = {static_cast<int>(length), static_cast<int>(groups), width, decimals, kind};
        for (int i = 0; i < 5; ++i) {
            if (i > 0)
                text += separator;
            text += '"' + std::to_string(header[i]) + '"';
        }
        text += "\r\n";
        const uint8_t* p = h + kRecipe32HeaderSize;
        for (size_t i = 1; i <= length * groups; ++i, p += 4) {
            std::string value;
            // Kind 3 prints unsigned, 2 signed, and the rest as a float; Convert32 reads the kinds
            // back by the same split. The bits FF FF FF FF are 4294967295 for kind 3 and -1 for
            // kind 2.
            if (kind == 3)
                value = std::to_string(GetU32LE(p));
            else if (kind == 2)
                value = std::to_string(static_cast<int32_t>(GetU32LE(p)));
            else
                value = FormatFloat(FloatAt(p), width, decimals);
            AppendQuoted(text, value, separator);
            if (i % length == 0)
                text += "\r\n";
        }
        text += "\r\n";
        at += kRecipe32HeaderSize + length * groups * 4;
    }
    return true;
}

bool FormatEnhancedRecipeCsv(const std::vector<uint8_t>& data, char separator, std::string& text)
{
    text = "ENRCP-1.0\r\n";
    size_t at = 0;
    while (at < data.size()) {
        if (data.size() - at < kEnhancedHeaderSize)
            return false;
        const uint8_t* h = data.data() + at;
        const size_t columns = GetU16LE(h + 2), rows = GetU16LE(h + 4), record = GetU32LE(h + 6);
        const size_t table = kEnhancedHeaderSize + columns * kEnhancedColumnSize;
        if (columns == 0 || rows == 0 || data.size() - at < table)
            return false;
        // The record must be what the columns take, or the rows could not be walked; a column of
        // no words has no field to print (a panel never makes one).
        size_t sum = 0;
        for (size_t c = 0; c < columns; ++c) {
            const size_t words = GetU16LE(h + kEnhancedHeaderSize + c * kEnhancedColumnSize + 2);
            if (words == 0)
                return false;
            sum += words * 2;
        }
        // Dividing the bytes left by the rows avoids a product: with 3 rows of 8 bytes, 24 left
        // give 8 and pass, 23 give 7 and fail.
        if (sum != record || (data.size() - at - table) / rows < record)
            return false;
        text += '"' + std::to_string(columns) + '"' + separator + '"' + std::to_string(rows) + "\"\r\n";
        for (size_t c = 0; c < columns; ++c) {
            const uint8_t* d = h + kEnhancedHeaderSize + c * kEnhancedColumnSize;
            text += '"' + std::to_string(GetU16LE(d)) + '"' + separator + '"' + std::to_string(GetU16LE(d + 2)) + '"' +
                    separator + '"' + std::to_string(d[4]) + '"' + separator + '"' + std::to_string(d[5]) + "\"\r\n";
        }
        const uint8_t* p = h + table;
        for (size_t r = 0; r < rows; ++r) {
            for (size_t c = 0; c < columns; ++c) {
                const uint8_t* d = h + kEnhancedHeaderSize + c * kEnhancedColumnSize;
                const size_t bytes = size_t{GetU16LE(d + 2)} * 2;
                const std::string value = EnhancedField(GetU16LE(d), d[5], p, bytes);
                text += '"' + value + '"';
                if (c + 1 < columns)
                    text += separator;
                // Steps by the declared size, also when EnhancedField gave an empty text, so the
                // next column starts at its own bytes.
                p += bytes;
            }
            text += "\r\n";
        }
        text += "\r\n";
        at += table + rows * record;
    }
    return true;
}

std::string ReplaceLastThree(std::string_view path, std::string_view extension)
{
    // "a.rcp" with "csv" gives "a.csv". The dot stays because exactly three characters go; a path
    // shorter than three becomes the extension alone.
    std::string out(path.substr(0, path.size() >= 3 ? path.size() - 3 : 0));
    out += extension;
    return out;
}

int WriteRecipeCsv(const std::string& input, const std::string& output, int type, char separator)
{
    if (!IsKnownRecipeType(type))
        return 0;
    std::vector<uint8_t> data;
    const bool read = ReadRecipeBytes(input, data) && !data.empty();
    std::string text;
    bool ok = false;
    std::string target = output;
    if (type == kRecipe16) {
        target = ReplaceLastThree(output, "csv");
        ok = read && FormatRecipe16Csv(data, separator, text);
    } else if (type == kRecipe32) {
        target = ReplaceLastThree(output, "csv");
        ok = read && FormatRecipe32Csv(data, separator, text);
    } else {
        ok = read && FormatEnhancedRecipeCsv(data, separator, text);
    }
    ok = ok && WriteText(target, text);
    std::error_code ec;
    // The removal does not wait on `ok`, and its own error is not reported. It also means that
    // `input` must not be the same path as `target`, or the new text would be deleted.
    if (type != kRecipeEnhanced)
        std::filesystem::remove(input, ec);
    return ok ? 1 : 0;
}
