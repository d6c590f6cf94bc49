// Cutting a text to the size of the fixed buffer that held it on the wire or in a file, without
// splitting a UTF-8 character.
#pragma once
#include <cstddef>
#include <string>

// Keeps at most `maxBytes` bytes, backing off to the start of a character that would be cut.
inline void TruncateText(std::string& text, size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return;
    size_t cut = maxBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    text.resize(cut);
}
