// Recipe files: the text-to-binary converters, the layout readers and the recognition of a file.
#include "core/text_helpers.h"
#include "linkages/transfer/recipe_file.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

#include "core/file_helpers.h"
#include "hmi/rpc_message.h"
#include "linkages/transfer/recipe_data.h"
#include "linkages/transfer/recipe_items.h"
#include "platform/ui_hooks.h"

namespace {

using Layout = std::vector<std::pair<int, int>>;

// One line of a recipe text split into its fields. A field that begins with a double quote runs
// to the quote that ends it (followed by the separator or the line's end), so a separator inside
// a quoted text stays in its field; the enclosing quotes are removed, as is a trailing quote of
// an unquoted field.
struct TextLine {
    std::vector<std::string> fields;
    // Looked at by LineWalk::NextBlock alone, so a data row without a digit, such as the hex row
    // "AB","FF", is still read as a row.
    bool blank = true; // no digit, '.' or '-': the empty line that ends a block
};

// With a comma as the separator, `"a,b",c` gives a,b and c, and `1,2,` gives 1 and 2.
std::vector<std::string> SplitFields(std::string_view line, char separator)
{
    std::vector<std::string> fields;
    size_t at = 0;
    while (true) {
        std::string field;
        if (at < line.size() && line[at] == '"') {
            size_t end = at + 1;
            size_t close = std::string_view::npos;
            // Looks for a quote that stands before a separator or the line's end. A quote inside
            // the text is passed over, so `"5" pipe"` yields `5" pipe`.
            for (size_t q = line.find('"', end); q != std::string_view::npos; q = line.find('"', q + 1)) {
                if (q + 1 == line.size() || line[q + 1] == separator) {
                    close = q;
                    break;
                }
            }
            if (close == std::string_view::npos) {
                // No closing quote: the field runs to the separator with its leading quote removed.
                const size_t sep = line.find(separator, end);
                // With a comma as the separator, `"12,34` splits into 12 and 34.
                field.assign(line.substr(end, sep == std::string_view::npos ? std::string_view::npos : sep - end));
                at = sep == std::string_view::npos ? line.size() : sep;
            } else {
                field.assign(line.substr(end, close - end));
                at = close + 1;
            }
        } else {
            const size_t sep = line.find(separator, at);
            field.assign(line.substr(at, sep == std::string_view::npos ? std::string_view::npos : sep - at));
            if (!field.empty() && field.back() == '"')
                field.pop_back();
            at = sep == std::string_view::npos ? line.size() : sep;
        }
        fields.push_back(std::move(field));
        if (at >= line.size())
            break;
        ++at; // the separator
        if (at == line.size())
            break; // a separator that ends the line closes the last field, it opens none
    }
    return fields;
}

// The lines of a text (CR LF, or LF alone). False when the text holds a NUL byte: no recipe text
// does, and the file is refused rather than read short.
bool SplitLines(std::string_view text, char separator, std::vector<TextLine>& lines)
{
    if (text.find('\0') != std::string_view::npos)
        return false;
    size_t at = 0;
    while (at < text.size()) {
        // A text that ends in a line feed gets no extra empty line, since `at` then equals its
        // size.
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        TextLine out;
        // Quotes and commas do not count, so a row of bare commas is blank as well as an empty
        // line.
        out.blank = line.find_first_of("0123456789.-") == std::string_view::npos;
        out.fields = SplitFields(line, separator);
        lines.push_back(std::move(out));
        at = end + 1;
    }
    return true;
}

// Reads the lines after the header line; `next` walks them.
class LineWalk {
public:
    explicit LineWalk(const std::vector<TextLine>& lines) : lines_(lines) {}
    // Skips blank lines; false at the end of the text.
    bool NextBlock()
    {
        // Stops on the block's first line without taking it; Next() hands it out. Within a block
        // Next() returns blank lines as well, so a blank line among the rows is not skipped but
        // counted as a row.
        while (at_ < lines_.size() && lines_[at_].blank)
            ++at_;
        return at_ < lines_.size();
    }
    // The next line, or null at the end.
    const TextLine* Next() { return at_ < lines_.size() ? &lines_[at_++] : nullptr; }

private:
    const std::vector<TextLine>& lines_;
    size_t at_ = 1; // line 0 is the header
};

// A decimal integer with an optional sign up to the first other character; 0 without digits.
long long ParseInteger(std::string_view field)
{
    // "-7" gives -7, "12abc" gives 12 and "abc" gives 0.
    size_t at = 0;
    while (at < field.size() && (field[at] == ' ' || field[at] == '\t'))
        ++at;
    bool negative = false;
    if (at < field.size() && (field[at] == '-' || field[at] == '+'))
        negative = field[at++] == '-';
    long long value = 0;
    for (; at < field.size() && field[at] >= '0' && field[at] <= '9'; ++at) {
        // Digits past this bound are read but dropped, so value * 10 cannot overflow. A long run
        // of nines stops at 99999999999999, still far above 0xFFFF, and the range checks on a
        // header refuse it.
        if (value < 10'000'000'000'000LL)
            value = value * 10 + (field[at] - '0');
    }
    return negative ? -value : value;
}

double ParseReal(std::string_view field)
{
    // std::from_chars takes neither leading blanks nor a plus sign, so they are removed first; the
    // blanks can come from the width padding of FormatFloat.
    while (!field.empty() && (field.front() == ' ' || field.front() == '\t' || field.front() == '+'))
        field.remove_prefix(1);
    double value = 0;
    const auto result = std::from_chars(field.data(), field.data() + field.size(), value);
    // A number out of range, an infinity or no number at all becomes 0. Characters after the
    // number are ignored, so "1.5x" gives 1.5, and the decimal sign is the point whatever the
    // locale.
    return result.ec == std::errc() && std::isfinite(value) ? value : 0.0;
}

uint32_t ParseHex(std::string_view field)
{
    // Spaces are skipped and another character ends the number: "1A F" gives 0x1AF, while "0x10"
    // stops at the x and gives 0. Beyond eight digits the upper ones are shifted out and the last
    // eight remain.
    uint32_t value = 0;
    for (char c : field) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else if (c == ' ')
            continue;
        else
            break;
        value = value << 4 | static_cast<uint32_t>(digit);
    }
    return value;
}

void PutU16(std::vector<uint8_t>& out, uint32_t value)
{
    // Low byte first, as GetU16LE reads it, with the bits above 16 cut off: 0x1234 becomes 34 12.
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void PutU32(std::vector<uint8_t>& out, uint32_t value)
{
    PutU16(out, value & 0xFFFF);
    PutU16(out, value >> 16);
}

void PutFloat(std::vector<uint8_t>& out, double value)
{
    // A real beyond the single range becomes the largest single of its sign, its nearest value;
    // the plain conversion would store an infinity, which prints as a text no reader takes.
    const double largest = std::numeric_limits<float>::max();
    const float f = static_cast<float>(std::clamp(value, -largest, largest));
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    PutU32(out, bits);
}

// The first `count` fields of a header line as numbers; a field too long fails.
bool ReadHeaderFields(const TextLine* line, size_t count, long long* out)
{
    // Takes the null that LineWalk::Next gives at the end of the text as a failure. Fields beyond
    // `count` are ignored, and `out` must have room for `count` numbers.
    if (!line || line->fields.size() < count)
        return false;
    for (size_t i = 0; i < count; ++i) {
        if (line->fields[i].size() > kMaxRecipeField)
            return false;
        out[i] = ParseInteger(line->fields[i]);
    }
    return true;
}

bool InRange(long long value, long long low, long long high)
{
    return value >= low && value <= high;
}

// A block's head line: its two counts, each 1 to 0xFFFF, noted in `layout` when given.
bool ReadBlockHead(LineWalk& walk, long long (&head)[2], Layout* layout)
{
    if (!ReadHeaderFields(walk.Next(), 2, head) || !InRange(head[0], 1, 0xFFFF) || !InRange(head[1], 1, 0xFFFF))
        return false;
    // The pair is noted before the rows of the block are read, so a layout counts just when the
    // whole conversion returns true.
    if (layout)
        layout->emplace_back(static_cast<int>(head[0]), static_cast<int>(head[1]));
    return true;
}

bool Convert16(const std::vector<TextLine>& lines, std::vector<uint8_t>& out, Layout* layout)
{
    // Builds one binary block after another: length, group count, then a row of 16-bit values for
    // each group. With length 5 a row holding 1 and 2 is stored as 1, 2, 2, 2, 2.
    LineWalk walk(lines);
    while (walk.NextBlock()) {
        long long head[2];
        if (!ReadBlockHead(walk, head, layout))
            return false;
        PutU16(out, static_cast<uint32_t>(head[0]));
        PutU16(out, static_cast<uint32_t>(head[1]));
        for (long long g = 0; g < head[1]; ++g) {
            const TextLine* line = walk.Next();
            if (!line || line->fields.empty())
                return false;
            // Starts again at 0 for each row, so an empty first field gives 0 rather than a value
            // of the row before.
            uint32_t last = 0;
            for (long long i = 0; i < head[0]; ++i) {
                // A row with fewer values repeats its last one.
                if (static_cast<size_t>(i) < line->fields.size() && !(i > 0 && line->fields[i].empty())) {
                    if (line->fields[i].size() > kMaxRecipeField)
                        return false;
                    // The cast and the mask below keep the low 16 bits, so -1 is stored as 0xFFFF
                    // and 65536 as 0.
                    last = static_cast<uint32_t>(ParseInteger(line->fields[i]));
                }
                PutU16(out, last & 0xFFFF);
            }
        }
        if (out.size() > kMaxRecipeBytes)
            return false;
    }
    // `out` must come in empty: its being empty here is the sign that no block was found.
    return !out.empty();
}

bool Convert32(const std::vector<TextLine>& lines, std::vector<uint8_t>& out, Layout* layout, bool values)
{
    // With `values` false the rows are counted and their number of fields is checked, but no value
    // is parsed or stored. `out` then holds bare headers, which the layout readers discard.
    LineWalk walk(lines);
    bool any = false;
    while (walk.NextBlock()) {
        long long head[5];
        if (!ReadHeaderFields(walk.Next(), 5, head) || !InRange(head[0], 1, 0xFFFF) ||
            !InRange(head[1], 1, 0xFFFF) || !InRange(head[2], 1, 0xFF) || !InRange(head[3], 1, 0xFF) ||
            !InRange(head[4], 1, 0xFF))
            return false;
        if (layout)
            layout->emplace_back(static_cast<int>(head[0]), static_cast<int>(head[1]));
        PutU16(out, static_cast<uint32_t>(head[0]));
        PutU16(out, static_cast<uint32_t>(head[1]));
        out.push_back(static_cast<uint8_t>(head[2]));
        out.push_back(static_cast<uint8_t>(head[3]));
        out.push_back(static_cast<uint8_t>(head[4]));
        const int kind = static_cast<int>(head[4]);
        for (long long g = 0; g < head[1]; ++g) {
            const TextLine* line = walk.Next();
            // A row must hold the values its block declares.
            if (!line || line->fields.size() < static_cast<size_t>(head[0]))
                return false;
            if (!values)
                continue;
            for (long long i = 0; i < head[0]; ++i) {
                const std::string& field = line->fields[static_cast<size_t>(i)];
                if (field.size() > kMaxRecipeField)
                    return false;
                platform::Ui().PumpMessages();
                // These are the kinds FormatRecipe32Csv prints as integers. Signed and unsigned
                // share one path because the cast keeps the low 32 bits: -1 and 4294967295 both
                // store FF FF FF FF.
                if (kind == 2 || kind == 3)
                    PutU32(out, static_cast<uint32_t>(ParseInteger(field)));
                else
                    PutFloat(out, ParseReal(field));
            }
            if (out.size() > kMaxRecipeBytes)
                return false;
        }
        any = true;
    }
    return any;
}

bool ValidColumn(long long code, long long size)
{
    // Sizes count 16-bit words. Codes 0 to 3 take 16 or 32 bits, 5 a 32-bit float and 8 a text of
    // up to 65535 words, in step with what EnhancedField reads for each code.
    switch (code) {
    case 0: case 1: case 2: case 3: return size == 1 || size == 2;
    case 5: return size == 2;
    case 8: return InRange(size, 1, 0xFFFF);
    default: return false;
    }
}

bool ConvertEnhanced(const std::vector<TextLine>& lines, std::vector<uint8_t>& out, Layout* layout, bool values)
{
    // A block is its head line, one line for each column and one line for each row. It is written
    // as the header, the descriptors and then the rows, with no gap between fields.
    LineWalk walk(lines);
    bool any = false;
    while (walk.NextBlock()) {
        long long head[2];
        if (!ReadBlockHead(walk, head, layout))
            return false;
        struct Column {
            long long code, size, attribute, decimals;
        };
        std::vector<Column> columns;
        uint64_t record = 0;
        for (long long c = 0; c < head[0]; ++c) {
            long long d[4];
            if (!ReadHeaderFields(walk.Next(), 4, d))
                return false;
            // Descriptors are checked for a real conversion; the layout readers need just the two
            // counts and do not depend on the column data.
            if (values && (!ValidColumn(d[0], d[1]) || !InRange(d[2], 0, 0xFF) || !InRange(d[3], 0, 0xFF)))
                return false;
            columns.push_back({d[0], d[1], d[2], d[3]});
            // Turns words into bytes; a negative size, possible when the check above was skipped,
            // adds nothing. Columns of 1, 2 and 8 words make a record of 22 bytes.
            record += static_cast<uint64_t>(d[1] > 0 ? d[1] : 0) * 2;
        }
        // The size of the row data is known before a row is read, so an oversized block fails
        // before it is built. Both factors are 64 bits wide, and for valid columns the product
        // fits: the record is under 2^33 and the row count under 2^16.
        if (values && (record == 0 || record * static_cast<uint64_t>(head[1]) > kMaxRecipeBytes))
            return false;
        PutU16(out, kEnhancedMarker);
        PutU16(out, static_cast<uint32_t>(head[0]));
        PutU16(out, static_cast<uint32_t>(head[1]));
        PutU32(out, static_cast<uint32_t>(record));
        for (const Column& column : columns) {
            PutU16(out, static_cast<uint32_t>(column.code));
            PutU16(out, static_cast<uint32_t>(column.size));
            out.push_back(static_cast<uint8_t>(column.attribute));
            out.push_back(static_cast<uint8_t>(column.decimals));
        }
        for (long long r = 0; r < head[1]; ++r) {
            const TextLine* line = walk.Next();
            if (!line || line->fields.size() < columns.size())
                return false;
            if (!values)
                continue;
            for (size_t c = 0; c < columns.size(); ++c) {
                platform::Ui().PumpMessages();
                const std::string& field = line->fields[c];
                if (field.size() > kMaxEnhancedField)
                    return false;
                const size_t bytes = static_cast<size_t>(columns[c].size) * 2;
                uint32_t value = 0;
                switch (columns[c].code) {
                case 1:
                case 2:
                    value = static_cast<uint32_t>(ParseInteger(field));
                    break;
                case 5:
                    PutFloat(out, ParseReal(field));
                    // Goes on to the next column, past the integer write below, because the bytes
                    // of the float are already stored. The text case does the same.
                    continue;
                case 8: {
                    // A longer text is cut at the field's size and a shorter one filled with
                    // zeros: "ABC" in a field of 4 words is stored as 3 characters and 5 zeros.
                    // EnhancedField drops these zeros again.
                    const size_t n = std::min(field.size(), bytes);
                    out.insert(out.end(), field.begin(), field.begin() + static_cast<std::ptrdiff_t>(n));
                    out.insert(out.end(), bytes - n, 0);
                    continue;
                }
                default:
                    // Reached by codes 0 and 3, which EnhancedField prints in hex; ValidColumn has
                    // refused the codes that it does not list.
                    value = ParseHex(field);
                    break;
                }
                // ValidColumn leaves 2 or 4 bytes for the integer codes, so each field fills
                // exactly its share of the record.
                if (bytes == 2)
                    PutU16(out, value & 0xFFFF);
                else
                    PutU32(out, value);
            }
        }
        any = true;
    }
    return any;
}

std::string_view SkipLeadingSpaces(std::string_view text)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    return text;
}

bool ReadText(const std::string& path, std::string& text)
{
    std::vector<uint8_t> bytes;
    if (!ReadRecipeBytes(path, bytes))
        return false;
    text.assign(bytes.begin(), bytes.end());
    return true;
}

bool WriteBinary(const std::string& target, const std::vector<uint8_t>& binary)
{
    return ReplaceFileContents(target, std::string_view(reinterpret_cast<const char*>(binary.data()), binary.size())) == 1;
}

void AddPairs(CRecipeExportItem* item, const Layout& layout)
{
    // Each caller adds its pairs right before it reports success, so a refused file leaves the
    // item unchanged.
    if (!item)
        return;
    for (const auto& [length, group] : layout)
        item->AddLenGroup(length, group);
}

} // namespace

bool ConvertRecipeText(const std::string& text, char separator, std::vector<uint8_t>& binary)
{
    binary.clear();
    std::vector<TextLine> lines;
    if (!SplitLines(text, separator, lines))
        return false;
    if (StartsWith(text, "ENRCP-1.0"))
        return ConvertEnhanced(lines, binary, nullptr, true);
    const std::string_view body = SkipLeadingSpaces(text);
    if (StartsWith(body, "RCP16-1.0"))
        return Convert16(lines, binary, nullptr);
    if (StartsWith(body, "RCP32-1.0"))
        return Convert32(lines, binary, nullptr, true);
    return false;
}

int ConvertRecipe16ToBinary(const char* text, size_t length, const std::string& target, char separator)
{
    if (!text)
        return 0;
    std::vector<TextLine> lines;
    std::vector<uint8_t> binary;
    const std::string_view view(text, length);
    if (!StartsWith(SkipLeadingSpaces(view), "RCP16-1.0") || !SplitLines(view, separator, lines) ||
        !Convert16(lines, binary, nullptr))
        return 0;
    return WriteBinary(target, binary) ? 1 : 0;
}

int ConvertEnhancedRecipeToBinary(const std::string& source, const std::string& target, char separator)
{
    std::string text;
    std::vector<TextLine> lines;
    std::vector<uint8_t> binary;
    // Leading spaces are accepted when this is called directly, whereas ConvertRecipeTextToBinary
    // sends a text here just when it begins with the header.
    if (!ReadText(source, text) || !StartsWith(SkipLeadingSpaces(text), "ENRCP-1.0") ||
        !SplitLines(text, separator, lines) || !ConvertEnhanced(lines, binary, nullptr, true))
        return 0;
    return WriteBinary(target, binary) ? 1 : 0;
}

bool SplitRecipeText(std::string_view text, char separator, std::vector<std::vector<std::string>>& rows)
{
    rows.clear();
    std::vector<TextLine> lines;
    if (!SplitLines(text, separator, lines))
        return false;
    // The header and the blank lines come out too, so row numbers match line numbers.
    for (TextLine& line : lines)
        rows.push_back(std::move(line.fields));
    return true;
}

int ConvertRecipeTextToBinary(const std::string& source, const std::string& target, char separator)
{
    std::string text;
    if (!ReadText(source, text))
        return 0;
    // The enhanced header is compared as the file begins; the others after leading spaces.
    if (StartsWith(text, "ENRCP-1.0"))
        return ConvertEnhancedRecipeToBinary(source, target, separator);
    const std::string_view body = SkipLeadingSpaces(text);
    if (StartsWith(body, "RCP16-1.0"))
        return ConvertRecipe16ToBinary(text.data(), text.size(), target, separator);
    std::vector<uint8_t> binary;
    std::vector<TextLine> lines;
    if (!StartsWith(body, "RCP32-1.0") || !SplitLines(text, separator, lines) ||
        !Convert32(lines, binary, nullptr, true))
        return 0;
    return WriteBinary(target, binary) ? 1 : 0;
}

long long ReadRecipe32Layout(const std::string& path, CRecipeExportItem* item)
{
    std::vector<uint8_t> file;
    if (!ReadRecipeBytes(path, file) || file.empty())
        return 0;
    Layout layout;
    size_t at = 0;
    while (at < file.size()) {
        if (file.size() - at < kRecipe32HeaderSize)
            return 0;
        const uint8_t* h = file.data() + at;
        const uint64_t length = GetU16LE(h), groups = GetU16LE(h + 2);
        if (length == 0 || groups == 0 || h[4] == 0 || h[6] == 0)
            return 0;
        layout.emplace_back(static_cast<int>(length), static_cast<int>(groups));
        const uint64_t size = kRecipe32HeaderSize + length * groups * 4;
        if (size > file.size() - at)
            return 0;
        at += static_cast<size_t>(size);
    }
    AddPairs(item, layout);
    // The file's size cannot be 0 here, because an empty file was refused above; a caller can
    // therefore test the result for > 0.
    return static_cast<long long>(file.size());
}

int ReadRecipe32TextLayout(const std::string& path, CRecipeExportItem* item, char separator)
{
    std::string text;
    std::vector<TextLine> lines;
    std::vector<uint8_t> binary;
    Layout layout;
    // `binary` is a throwaway: with `values` false Convert32 fills it with headers and notes the
    // pairs in `layout`.
    if (!ReadText(path, text) || !StartsWith(SkipLeadingSpaces(text), "RCP32-1.0") ||
        !SplitLines(text, separator, lines) || !Convert32(lines, binary, &layout, false))
        return 0;
    AddPairs(item, layout);
    return 1;
}

int ReadEnhancedRecipeTextLayout(const std::string& path, CRecipeExportItem* item, char separator)
{
    std::string text;
    std::vector<TextLine> lines;
    std::vector<uint8_t> binary;
    Layout layout;
    if (!ReadText(path, text) || !StartsWith(text, "ENRCP-1.0") || !SplitLines(text, separator, lines) ||
        !ConvertEnhanced(lines, binary, &layout, false))
        return 0;
    AddPairs(item, layout);
    return 1;
}

int ReadRecipe16File(const std::string& path, int& length, int& group, std::vector<uint16_t>& values)
{
    std::vector<uint8_t> file;
    if (!ReadRecipeBytes(path, file) || file.size() < 4)
        return 0;
    const size_t l = GetU16LE(file.data()), g = GetU16LE(file.data() + 2);
    // The size must match exactly, so trailing bytes or a second table are refused: length 10 and
    // 5 groups need 4 + 2 * 10 * 5 = 104 bytes. The outputs are not written before this test
    // passes.
    if (l == 0 || g == 0 || file.size() != 4 + 2 * l * g)
        return 0;
    length = static_cast<int>(l);
    group = static_cast<int>(g);
    values.resize(l * g);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = GetU16LE(file.data() + 4 + 2 * i);
    return 1;
}

int DetectRecipeFile(const std::string& path, char separator, CRecipeExportItem* item, int& type)
{
    platform::WaitCursor wait;
    std::string extension;
    const size_t dot = path.rfind('.');
    const size_t slash = path.find_last_of("/\\");
    // A dot before the last slash belongs to a folder: "a.b/file" has no extension.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        extension = AsciiUpper(std::string_view(path).substr(dot));
    }
    std::vector<uint8_t> file;
    // `type` is set on the successful paths alone, so the caller's value survives a return of 0.
    if (!ReadRecipeBytes(path, file))
        return 0;
    if (extension == ".RCP") {
        Layout layout;
        // The enhanced layout is tried first because its marker opens each table. The other two
        // have no marker and are recognised by their sizes: an exact fit for 16 bits, then a walk
        // of tables that must end at the file's end for 32.
        if (ReadEnhancedRecipeLayout(file, &layout)) {
            type = kRecipeEnhanced;
            AddPairs(item, layout);
            return 1;
        }
        if (file.size() >= 4) {
            const size_t l = GetU16LE(file.data()), g = GetU16LE(file.data() + 2);
            if (l > 0 && g > 0 && 4 + 2 * l * g == file.size()) {
                type = kRecipe16;
                AddPairs(item, {{static_cast<int>(l), static_cast<int>(g)}});
                return 1;
            }
        }
        if (ReadRecipe32Layout(path, item) > 0) {
            type = kRecipe32;
            return 1;
        }
        return 0;
    }
    const std::string_view text(reinterpret_cast<const char*>(file.data()), file.size());
    // This shorter prefix picks the branch, but the reader asks for the full "ENRCP-1.0", so
    // another ending gives 0.
    if (StartsWith(text, "ENRCP")) {
        if (!ReadEnhancedRecipeTextLayout(path, item, separator))
            return 0;
        type = kRecipeEnhanced;
        return 1;
    }
    if (StartsWith(text, "RCP32-1.0")) {
        if (!ReadRecipe32TextLayout(path, item, separator))
            return 0;
        type = kRecipe32;
        return 1;
    }
    if (!StartsWith(text, "RCP"))
        return 0;
    std::vector<TextLine> lines;
    if (!SplitLines(text, separator, lines) || lines.empty())
        return 0;
    const size_t at = StartsWith(text, "RCP16-1.0") ? 1 : 0;
    if (lines.size() <= at || lines[at].fields.size() < 2)
        return 0; // no separator on the length and group line
    type = kRecipe16;
    // One pair is reported, and the rows below it are not examined. The line "RCP16-1.0" followed
    // by the line "10","5" gives the pair (10, 5).
    AddPairs(item, {{static_cast<int>(ParseInteger(lines[at].fields[0])),
                     static_cast<int>(ParseInteger(lines[at].fields[1]))}});
    return 1;
}
