// The lines of the settings text that projects and HMI project files are made of: the line
// writer and reader, the key/value split, section heads and the raw UTF-16 blocks.
//
// Texts are UTF-8 inside the program; the writer puts lines into the file in the 8-bit code page
// and the reader gives them back as UTF-8. Raw blocks are bytes and are never converted.
#pragma once
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

#include "core/text_cursor.h"

// The most characters (bytes of the file's code page) that one line holds before its CR LF.
inline constexpr size_t kMaxLineLength = 779;

// Writes one text line and, with `addLineEnd`, CR LF after it. 0 when the line is longer than
// kMaxLineLength in the code page or holds CR LF or a NUL (it could not be read back as one
// line), or when a write is short; else 1.
int WriteFileLine(std::FILE* file, std::string_view line, bool addLineEnd = true);

// The line cut, at a character boundary, to at most `limit` bytes in the code page: what the
// fixed line buffers of the settings writers hold.
std::string FitLineToCodePage(std::string line, size_t limit);

// The key of item `index` of a numbered list: the name and the index in five digits ("LogMem00003").
std::string IndexedKey(std::string_view name, long long index);
// The index of such a key: the decimal number in the five characters after the name.
int KeyIndex(std::string_view key, std::string_view name);

// The value as a key line gives it back: without CR or LF at either end. A text that comes from
// elsewhere (a raw block, a cut) and goes into a key line becomes this, so that a saved project
// opens to what it was. (A value with CR LF inside makes no line at all: WriteFileLine.)
std::string KeyLineValue(std::string_view value);

// Writes "key=value" with the value as a key line gives it back (KeyLineValue), cut by
// FitLineToCodePage to a `limit` below kMaxLineLength (the line buffer of the writer it stands
// for); a cut leaves no CR or LF at the value's end either. A line past kMaxLineLength is never
// cut: 0 and nothing written (noted in the RPC log), so the save fails rather than keep a part of
// the value. 1 / 0; 0 and nothing written for a value that holds CR LF.
int WriteKeyLine(std::FILE* file, std::string_view key, std::string_view value, size_t limit = kMaxLineLength);
int WriteKeyLine(std::FILE* file, std::string_view key, long long value, size_t limit = kMaxLineLength);

// Whether "key=value" reads back as this very value: within kMaxLineLength bytes in the code
// page, every character in the code page, no CR or LF at either end, no CR LF or NUL inside.
bool KeyLineHoldsWhole(std::string_view key, std::string_view value);

// "key=value" when that line holds the value whole, else the value as a wide block announced by
// `blockKey` (WriteWideBlock), as long names are written: nothing of the value is lost. 1 / 0.
int WriteKeyLineOrBlock(std::FILE* file, std::string_view key, std::string_view blockKey, std::string_view value);

// Writes bytes as they stand (a UTF-16 block, tag-link records), no length limit, and CR LF
// after them with `addLineEnd`. 0 when a write is short, else 1.
int WriteRawBlock(std::FILE* file, const void* bytes, size_t count, bool addLineEnd = true);

// Writes a wide text to keep every character: the line "<lengthKey>=<n>", then the n bytes of
// UTF-16LE with a terminating zero character (n = 2 x characters + 2), then CR LF. 1 / 0.
int WriteWideBlock(std::FILE* file, std::string_view lengthKey, std::string_view text);

enum class LineRead {
    kEnd,     // nothing more: the end of the text, a NUL, or a rest without CR LF
    kLine,    // a line was read and the cursor moved past its CR LF
    kTooLong, // more than kMaxLineLength characters before the CR LF: a damaged text
};

// Reads the line at the cursor (without its CR LF) as UTF-8. The cursor moves only for kLine.
LineRead ReadCrLfLine(TextCursor& cursor, std::string& line);

// Reads the raw block that a length line announced, the cursor standing just after that line:
// `count` bytes of UTF-16LE (up to their first zero character) and the CR LF after them.
// False, without moving, for a count that is not a number, odd, below 2 or larger than what
// remains of the text (the block and its CR LF): a damaged text.
bool ReadWideBlock(TextCursor& cursor, std::string_view count, std::string& text);
bool ReadWideBlock(TextCursor& cursor, long long count, std::string& text);

// Splits at the first '=': the key loses every blank, CR and LF; the value loses CR and LF at
// both ends but keeps its blanks. A line without '=' gives an empty key and value.
void SplitKeyValue(std::string_view line, std::string& key, std::string& value);

// "[name]", the line that opens a section.
inline std::string SectionLine(std::string_view name)
{
    std::string line;
    line.reserve(name.size() + 2);
    line += '[';
    line.append(name);
    line += ']';
    return line;
}

// A section line: '[' first and ']' last.
inline bool IsSectionLine(std::string_view line)
{
    return !line.empty() && line.front() == '[' && line.back() == ']';
}

// "[HMIScheme]" -> "HMIScheme": drops the first character and everything from the first ']'.
void StripBrackets(std::string& text);

enum class SettingsWalk {
    kDone,    // [END], the end of the text, or a handler stopped the walk
    kTooLong, // a line over kMaxLineLength: a damaged text
};

// The log's words for a kTooLong walk that stopped at the cursor.
inline std::string LongLineProblem(const TextCursor& cursor)
{
    return "a line of more than " + std::to_string(kMaxLineLength) + " characters at byte " +
           std::to_string(cursor.Position());
}

// Reads the lines at the cursor up to "[END]" or the end of the text: a section line's name
// (brackets stripped) goes to onSection(name), any other line, split by SplitKeyValue, to
// onKey(key, value), the cursor standing just after the line. A handler returning false ends
// the walk.
template <typename OnSection, typename OnKey>
SettingsWalk WalkSettingsLines(TextCursor& cursor, OnSection onSection, OnKey onKey)
{
    std::string line, key, value;
    for (;;) {
        const LineRead read = ReadCrLfLine(cursor, line);
        if (read == LineRead::kTooLong)
            return SettingsWalk::kTooLong;
        if (read == LineRead::kEnd)
            return SettingsWalk::kDone;
        if (IsSectionLine(line)) {
            StripBrackets(line);
            if (line == "END" || !onSection(std::string_view(line)))
                return SettingsWalk::kDone;
            continue;
        }
        SplitKeyValue(line, key, value);
        if (!onKey(std::string_view(key), std::string_view(value)))
            return SettingsWalk::kDone;
    }
}
