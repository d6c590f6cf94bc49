// Small text functions of the HMI node: cutting a text to the fixed buffer it came in, and the
// case-blind comparison of names (tag names, communication names, controller names).
#pragma once
#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "core/text_helpers.h"

// Keeps at most `maxBytes` bytes, backing off to the start of a UTF-8 character that would be cut.
// A cut that leaves a CR or LF at the end drops it too: a settings line cannot give such a value
// back, so the text would change when its project is saved and opened again.
inline void TruncateText(std::string& text, size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return;
    size_t cut = maxBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    while (cut > 0 && (text[cut - 1] == '\r' || text[cut - 1] == '\n'))
        --cut;
    text.resize(cut);
}

// Equal when the texts differ at most in the case of ASCII letters.
inline bool EqualsNoCase(std::string_view a, std::string_view b)
{
    return EqualsAsciiNoCase(a, b);
}

// A non-empty text of decimal digits only.
inline bool AllDigits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}
