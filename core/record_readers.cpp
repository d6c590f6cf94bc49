/*
 * Both readers check the text ahead before moving the cursor: the row reader needs a CR LF, the
 * block skipper enough remaining bytes.
 */
#include "core/record_readers.h"

#include <cstdint>
#include <string>

#include "core/text_helpers.h"

namespace {

constexpr size_t kMaxCsvField = 32;
constexpr uint64_t kMacroCommandSize = 306;

} // namespace

int ReadCsvIntRow(TextCursor& cursor, char separator, std::span<int> numbers)
{
    std::string_view rest = cursor.Rest();
    size_t lineEnd = rest.find("\r\n");
    if (lineEnd == std::string_view::npos)
        return 0;
    std::string_view line = rest.substr(0, lineEnd);
    // The line is consumed before its fields are checked, so a bad field gives 0 with the cursor
    // already on the next line and earlier numbers stored.
    cursor.Skip(lineEnd + 2);

    size_t pos = 0;
    for (size_t i = 0; i < numbers.size(); ++i) {
        if (pos > line.size())
            break; // past the line end: the rest keep their values
        size_t end = line.find(separator, pos);
        const bool last = i + 1 == numbers.size();
        if (last || end == std::string_view::npos) {
            if (!last && numbers[0] != 1)
                return 0;
            end = line.size();
        } else if (end - pos > kMaxCsvField) {
            return 0;
        }
        std::string field(line.substr(pos, end - pos));
        StripQuotes(field);
        numbers[i] = TextToInt(field);
        // One past the size marks the line as used up; a trailing separator leaves pos at the
        // size, so an empty field is still read.
        pos = end == line.size() ? line.size() + 1 : end + 1;
    }
    return 1;
}

int AdvanceByCount(TextCursor& cursor, std::string_view countText)
{
    const int count = TextToInt(countText);
    if (count == 0)
        return 1;
    if (count < 0)
        return 0;
    const bool revisionMark = cursor.Rest().starts_with(std::string_view("\x02REV", 4));
    // Widened before multiplying, since count x 306 can overflow an int.
    const uint64_t bytes = revisionMark ? static_cast<uint64_t>(count) : static_cast<uint64_t>(count) * kMacroCommandSize;
    if (bytes > cursor.Remaining())
        return 0;
    cursor.Skip(static_cast<size_t>(bytes));
    return 1;
}
