#include "core/settings_text.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "core/rpc_log.h"
#include "core/text_helpers.h"
#include "platform/text_encoding.h"

namespace {

bool WriteAll(std::FILE* file, const void* bytes, size_t count)
{
    return count == 0 || std::fwrite(bytes, 1, count, file) == count;
}

bool IsLineBreak(char c) { return c == '\r' || c == '\n'; }

// Writes a line already in the code page. A longer line, one with its own CR LF or one with a
// NUL (where the reader stops) would not come back as the same line: 0 and nothing written.
int WriteConvertedLine(std::FILE* file, std::string_view ansi, bool addLineEnd)
{
    if (ansi.size() > kMaxLineLength || ansi.find("\r\n") != std::string_view::npos ||
        ansi.find('\0') != std::string_view::npos || !file)
        return 0;
    if (!addLineEnd)
        return WriteAll(file, ansi.data(), ansi.size()) ? 1 : 0;
    // The line and its CR LF in one write.
    char buffer[kMaxLineLength + 2];
    std::memcpy(buffer, ansi.data(), ansi.size());
    buffer[ansi.size()] = '\r';
    buffer[ansi.size() + 1] = '\n';
    return WriteAll(file, buffer, ansi.size() + 2) ? 1 : 0;
}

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

// A line's bytes in the code page.
size_t LineBytes(std::string_view line)
{
    return platform::PassesUnconverted(line) ? line.size() : platform::Utf8ToAnsi(line).size();
}

} // namespace

std::string IndexedKey(std::string_view name, long long index)
{
    // "%05lld": at least five digits, zeros in front (a negative index keeps its sign first).
    char digits[24];
    const bool negative = index < 0;
    const unsigned long long magnitude =
        negative ? 0ULL - static_cast<unsigned long long>(index) : static_cast<unsigned long long>(index);
    const auto end = std::to_chars(digits, digits + sizeof digits, magnitude).ptr;
    const size_t count = static_cast<size_t>(end - digits);
    const size_t width = negative ? 4 : 5;
    const size_t zeros = count < width ? width - count : 0;
    std::string key;
    key.reserve(name.size() + (negative ? 1 : 0) + zeros + count);
    key.append(name);
    if (negative)
        key += '-';
    key.append(zeros, '0');
    key.append(digits, count);
    return key;
}

int KeyIndex(std::string_view key, std::string_view name)
{
    return TextToInt(key.substr(name.size(), 5));
}

std::string FitLineToCodePage(std::string line, size_t limit)
{
    // A 7-bit line has as many bytes in the code page as here.
    if (platform::PassesUnconverted(line) ? line.size() <= limit : platform::Utf8ToAnsi(line).size() <= limit)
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
    while (!value.empty() && IsLineBreak(value.front()))
        value.remove_prefix(1);
    while (!value.empty() && IsLineBreak(value.back()))
        value.remove_suffix(1);
    // This thread's line, kept between calls: a project writes tens of thousands of them.
    thread_local std::string line;
    line.assign(key);
    line += '=';
    line.append(value);
    // Past the file's own line length no writer's buffer cuts the value: the reader could not
    // take the line back, and a cut value saved as if whole is lost data. The save fails instead.
    if (limit >= kMaxLineLength && LineBytes(line) > kMaxLineLength) {
        WriteRpcLog("Settings: the value of [" + std::string(key) + "] is longer than the " +
                    std::to_string(kMaxLineLength) + " bytes a settings line holds; it is not written");
        return 0;
    }
    if (platform::PassesUnconverted(line)) {
        // Nothing to convert or to cut at a character: the line is its bytes in the file.
        if (line.size() > limit) {
            line.resize(limit);
            while (line.size() > key.size() + 1 && IsLineBreak(line.back()))
                line.pop_back();
        }
        return WriteConvertedLine(file, line, true);
    }
    std::string fitted = FitLineToCodePage(line, limit);
    while (fitted.size() > key.size() + 1 && IsLineBreak(fitted.back()))
        fitted.pop_back();
    return WriteFileLine(file, fitted);
}

bool KeyLineHoldsWhole(std::string_view key, std::string_view value)
{
    if (KeyLineValue(value) != value || value.find("\r\n") != std::string_view::npos ||
        value.find('\0') != std::string_view::npos)
        return false;
    std::string line(key);
    line += '=';
    line.append(value);
    if (platform::PassesUnconverted(line))
        return line.size() <= kMaxLineLength;
    // A character the code page lacks would come back as '?'.
    const std::string ansi = platform::Utf8ToAnsi(line);
    return ansi.size() <= kMaxLineLength && platform::AnsiToUtf8(ansi) == line;
}

int WriteKeyLineOrBlock(std::FILE* file, std::string_view key, std::string_view blockKey, std::string_view value)
{
    if (KeyLineHoldsWhole(key, value))
        return WriteKeyLine(file, key, value);
    return WriteWideBlock(file, blockKey, value);
}

int WriteKeyLine(std::FILE* file, std::string_view key, long long value, size_t limit)
{
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    return WriteKeyLine(file, key, std::string_view(digits, static_cast<size_t>(end - digits)), limit);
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
    if (platform::PassesUnconverted(line))
        return WriteConvertedLine(file, line, addLineEnd);
    const std::string ansi = platform::Utf8ToAnsi(line);
    return WriteConvertedLine(file, ansi, addLineEnd);
}

int WriteWideBlock(std::FILE* file, std::string_view lengthKey, std::string_view text)
{
    std::string bytes;
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        // A 7-bit character is one UTF-16 unit: its byte and a zero.
        bytes.reserve(text.size() * 2 + 2);
        for (const char c : text) {
            bytes += c;
            bytes += '\0';
        }
        bytes.append(2, '\0');
    } else {
        std::u16string wide = platform::Utf8ToUtf16(text);
        wide.push_back(u'\0');
        bytes = platform::EncodeUtf16LE(wide);
    }
    char count[24];
    const auto end = std::to_chars(count, count + sizeof count, bytes.size()).ptr;
    std::string head(lengthKey);
    head += '=';
    head.append(count, end);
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
            const std::string_view bytes = rest.substr(0, i);
            // A 7-bit line goes into the caller's string as it stands, keeping its room.
            if (platform::PassesUnconverted(bytes))
                line.assign(bytes);
            else
                line = platform::AnsiToUtf8(bytes);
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
    // Mostly 7-bit characters (names of tables and columns): their low bytes are the text.
    size_t units = 0;
    bool plain = true;
    for (; units < bytes.size() / 2; ++units) {
        const unsigned char low = static_cast<unsigned char>(bytes[2 * units]);
        const unsigned char high = static_cast<unsigned char>(bytes[2 * units + 1]);
        if (high != 0 || low >= 0x80) {
            plain = false;
            break;
        }
        if (low == 0)
            break;
    }
    if (plain) {
        text.resize(units);
        for (size_t i = 0; i < units; ++i)
            text[i] = bytes[2 * i];
        return true;
    }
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
