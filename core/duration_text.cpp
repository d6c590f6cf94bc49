/*
 * Converts between a millisecond count and its text by units, leaving out zero parts when writing
 * and accepting the pieces in any order when reading.
 */
#include "core/duration_text.h"

#include "core/text_helpers.h"

// 5405250 gives the parts 1, 30, 5 and 250, hence "1h:30m:5s:250ms"; hours are not folded into
// days.
std::string FormatDuration(uint32_t milliseconds)
{
    const uint32_t parts[] = {milliseconds / 3600000, (milliseconds % 3600000) / 60000,
                              (milliseconds % 60000) / 1000, milliseconds % 1000};
    const char* units[] = {"h:", "m:", "s:", "ms:"};
    std::string text;
    for (size_t i = 0; i < 4; ++i)
        if (parts[i] != 0)
            text += std::to_string(parts[i]) + units[i];
    if (!text.empty())
        text.pop_back();
    return text;
}

// Zero parts are missing from the text, so callers must preset the outs. Empty text or a trailing
// ':' yields an empty piece, which names no unit and sets nothing.
void ParseDuration(std::string_view text, int& hours, int& minutes, int& seconds, int& milliseconds)
{
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(':', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view piece = text.substr(start, end - start);
        // "ms" before "s" and "m": the longer unit holds the shorter letters.
        if (piece.find("ms") != std::string_view::npos)
            milliseconds = TextToInt(piece);
        else if (piece.find('s') != std::string_view::npos)
            seconds = TextToInt(piece);
        else if (piece.find('m') != std::string_view::npos)
            minutes = TextToInt(piece);
        else if (piece.find('h') != std::string_view::npos)
            hours = TextToInt(piece);
        start = end + 1;
    }
}
