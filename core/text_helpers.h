// Small shared functions on 8-bit texts: searching, copying, digit tests and number conversions.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Index of the first `part` at or after `start`; -1 when none or when `start` is past the end.
int FindSubstring(std::string_view text, std::string_view part, int start = 0);
// Index of `character` at or after `start`; -1 when none or when `start` is past the end.
int FindCharFrom(std::string_view text, char character, int start = 0);
// `count` characters from `start` (fewer where the text ends first); empty for a count of 0 or
// less or a start outside the text.
void CopySubstring(std::string_view text, int start, int count, std::string& out);
// Removes every occurrence of `character`.
void RemoveChar(std::string& text, char character);

// The text after the next line end (CR LF, LF CR, a lone CR or a lone LF); empty when there is
// no line end or nothing follows it.
std::string_view NextTextLine(std::string_view text);
// The text after its leading blanks; empty when nothing follows.
std::string_view SkipSpaces(std::string_view text);
// Removes a leading double quote and then a closing one when it is the last character.
void StripQuotes(std::string& text);
// Each byte as two lower-case hexadecimal digits.
void BytesToHex(const void* bytes, size_t count, std::string& out);
// UTF-16 text in the 8-bit code page of files (unmappable characters become '?').
std::string WideToAnsi(std::u16string_view wide);
// Every '.' removed and the rest read as an unsigned number in `base` ("1.00.21" in base 16 is
// 65569). Saturates at 0xFFFFFFFF like the 32-bit conversion it stands for.
uint32_t ParseVersionNumber(std::string_view text, int base);
// The decimal text-to-int conversion of the settings readers: leading blanks, an optional sign,
// then digits up to the first other character; no digits give 0; clamps at the int range.
int TextToInt(std::string_view text);
// Whether the text begins with the prefix.
inline bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// ASCII letters, digits and blanks, and case folding of ASCII letters only, whatever the locale
// the program took from its environment: <cctype> follows it, so under a Turkish locale 'i' does
// not fold to 'I', and under a single-byte one bytes of UTF-8 characters change. Texts from
// outside (SQL, names, settings, file names) are compared through these.
constexpr char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool IsAsciiLetter(char c) { return AsciiLower(c) >= 'a' && AsciiLower(c) <= 'z'; }
constexpr bool IsAsciiLetterOrDigit(char c) { return IsAsciiLetter(c) || IsAsciiDigit(c); }
// Space, TAB, LF, VT, FF and CR.
constexpr bool IsAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
std::string AsciiUpper(std::string_view text);
std::string AsciiLower(std::string_view text);
// Equal when the texts differ at most in the case of ASCII letters.
bool EqualsAsciiNoCase(std::string_view a, std::string_view b);

// The first `max` characters (not bytes) of a UTF-8 text.
std::string CutCharacters(std::string_view text, size_t max);

// TRUE when the `count` characters from `start` are all hexadecimal digits / decimal digits /
// decimal digits where a '.' may stand before a digit. FALSE for an empty text or a range past
// its end; TRUE for a count of 0 on a non-empty text.
bool IsHexDigits(std::string_view text, int start, int count);
bool IsDecimalDigits(std::string_view text, int start, int count);
bool IsDecimalNumber(std::string_view text, int start, int count);
