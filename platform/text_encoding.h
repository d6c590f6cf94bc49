// Conversions at the file and wire boundary: the ANSI code page (iconv) and UTF-16LE.
#pragma once
#include <string>
#include <string_view>

namespace platform {

// The 8-bit code page of files and the wire: TELVIUM_CODEPAGE when set (e.g. CP1252, CP950),
// else the codeset of the locale environment, else UTF-8. The environment is read once, at the
// first conversion (so at start); a later change of it takes effect only through SetCodePage.
std::string CodePage();
// Overrides the code page for this process (tests); an empty name goes back to the default rule
// and reads the environment again.
void SetCodePage(const std::string& name);

// Unmappable or invalid characters become '?'.
std::string AnsiToUtf8(std::string_view ansi);
std::string Utf8ToAnsi(std::string_view utf8);
// True when the text is 7-bit and the code page has those bytes for the same characters, as
// nearly every one does: then the text is the same in UTF-8 and in the code page, and neither
// conversion changes it.
bool PassesUnconverted(std::string_view text);

// UTF-8 <-> UTF-16 code units; invalid UTF-8 becomes U+FFFD, lone surrogates become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

// UTF-16LE bytes. Decode fails (false, `out` untouched) on an odd byte count.
std::string EncodeUtf16LE(std::u16string_view text);
bool DecodeUtf16LE(std::string_view bytes, std::u16string& out);

} // namespace platform
