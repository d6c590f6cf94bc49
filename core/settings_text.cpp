#include "core/settings_text.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "core/text_helpers.h"
#include "platform/text_encoding.h"

namespace {

bool WriteAll(std::FILE* file, const void* bytes, size_t count)
{
    return count == 0 || std::fwrite(bytes, 1, count, file) == count;
}

bool IsLineBreak(char c) { return c == '\r' || c == '\n'; }

size_t Utf8SequenceLength(unsigned char lead)
{
    if (lead >= 0xF0)
        return 4;
    if (lead >= 0xE0)
        return 3;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

} // namespace

std::string IndexedKey(std::string_view name, long long index)
{
    char number[24];
    std::snprintf(number, sizeof number, "%05lld", index);
    return std::string(name) + number;
}

int KeyIndex(std::string_view key, std::string_view name)
{
    return TextToInt(key.substr(name.size(), 5));
}

std::string FitLineToCodePage(std::string line, size_t limit)
{
    if (platform::Utf8ToAnsi(line).size() <= limit)
        return line;
    size_t bytes = 0;
    size_t i = 0;
    while (i < line.size()) {
        const size_t n = std::min(Utf8SequenceLength(static_cast<unsigned char>(line[i])), line.size() - i);
        const size_t width = platform::Utf8ToAnsi(std::string_view(line).substr(i, n)).size();
        if (bytes + width > limit)
            break;
        bytes += width;
        i += n;
    }
    line.resize(i);
    return line;
}

std::string KeyLineValue(std::string_view value)
{
    while (!value.empty() && IsLineBreak(value.front()))
        value.remove_prefix(1);
    while (!value.empty() && IsLineBreak(value.back()))
        value.remove_suffix(1);
    return std::string(value);
}

int WriteKeyLine(std::FILE* file, std::string_view key, std::string_view value, size_t limit)
{
    std::string line(key);
    line += '=';
    line += KeyLineValue(value);
    line = FitLineToCodePage(std::move(line), limit);
    while (line.size() > key.size() + 1 && IsLineBreak(line.back()))
        line.pop_back();
    return WriteFileLine(file, line);
}

int WriteKeyLine(std::FILE* file, std::string_view key, long long value, size_t limit)
{
    return WriteKeyLine(file, key, std::to_string(value), limit);
}

int WriteRawBlock(std::FILE* file, const void* bytes, size_t count, bool addLineEnd)
{
    if (!file || !WriteAll(file, bytes, count))
        return 0;
    if (addLineEnd && !WriteAll(file, "\r\n", 2))
        return 0;
    return 1;
}

int WriteFileLine(std::FILE* file, std::string_view line, bool addLineEnd)
{
    std::string ansi = platform::Utf8ToAnsi(line);
    // A longer line, one with its own CR LF or one with a NUL (where the reader stops) would not
    // come back as the same line.
    if (ansi.size() > kMaxLineLength || ansi.find("\r\n") != std::string::npos ||
        ansi.find('\0') != std::string::npos)
        return 0;
    return WriteRawBlock(file, ansi.data(), ansi.size(), addLineEnd);
}

int WriteWideBlock(std::FILE* file, std::string_view lengthKey, std::string_view text)
{
    std::u16string wide = platform::Utf8ToUtf16(text);
    wide.push_back(u'\0');
    std::string bytes = platform::EncodeUtf16LE(wide);
    std::string head(lengthKey);
    head += '=';
    head += std::to_string(bytes.size());
    if (!WriteFileLine(file, head))
        return 0;
    return WriteRawBlock(file, bytes.data(), bytes.size(), true);
}

LineRead ReadCrLfLine(TextCursor& cursor, std::string& line)
{
    std::string_view rest = cursor.Rest();
    // The CR may stand at index kMaxLineLength at most; the scan stops at a NUL and at the end.
    size_t i = 0;
    for (; i < rest.size() && i <= kMaxLineLength; ++i) {
        if (rest[i] == '\0')
            return LineRead::kEnd;
        if (rest[i] == '\r' && i + 1 < rest.size() && rest[i + 1] == '\n') {
            line = platform::AnsiToUtf8(rest.substr(0, i));
            cursor.Skip(i + 2);
            return LineRead::kLine;
        }
    }
    return i > kMaxLineLength ? LineRead::kTooLong : LineRead::kEnd;
}

bool ReadWideBlock(TextCursor& cursor, long long count, std::string& text)
{
    if (count < 2 || count % 2 != 0)
        return false;
    // The block is followed by its CR LF; both must lie inside the text.
    if (static_cast<unsigned long long>(count) + 2 > cursor.Remaining())
        return false;
    std::string_view bytes;
    cursor.Take(static_cast<size_t>(count), bytes);
    cursor.Skip(2);
    std::u16string wide;
    platform::DecodeUtf16LE(bytes, wide);
    size_t zero = wide.find(u'\0');
    if (zero != std::u16string::npos)
        wide.resize(zero);
    text = platform::Utf16ToUtf8(wide);
    return true;
}

bool ReadWideBlock(TextCursor& cursor, std::string_view count, std::string& text)
{
    while (!count.empty() && count.front() == ' ')
        count.remove_prefix(1);
    while (!count.empty() && count.back() == ' ')
        count.remove_suffix(1);
    long long n = 0;
    const char* end = count.data() + count.size();
    auto [ptr, ec] = std::from_chars(count.data(), end, n);
    if (ec != std::errc() || ptr != end)
        return false;
    return ReadWideBlock(cursor, n, text);
}

void SplitKeyValue(std::string_view line, std::string& key, std::string& value)
{
    key.clear();
    value.clear();
    size_t eq = line.find('=');
    if (eq == std::string_view::npos)
        return;
    for (char c : line.substr(0, eq))
        if (c != ' ' && !IsLineBreak(c))
            key.push_back(c);
    std::string_view v = line.substr(eq + 1);
    while (!v.empty() && IsLineBreak(v.front()))
        v.remove_prefix(1);
    while (!v.empty() && IsLineBreak(v.back()))
        v.remove_suffix(1);
    value.assign(v);
}

void StripBrackets(std::string& text)
{
    if (text.empty())
        return;
    text.erase(0, 1);
    size_t close = text.find(']');
    if (close != std::string::npos)
        text.erase(close);
}
