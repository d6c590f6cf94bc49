// The program's message texts by string id: the built-in English table, and the language
// modules ("Language/<name>") that give the same ids in another language.
#pragma once
#include <initializer_list>
#include <string>
#include <string_view>

namespace platform {
class DynamicLibrary;
}

// The export a language module gives: copies the text of `id` into `buffer` (at most `size` - 1
// bytes and a terminator, UTF-8) and returns its length, or 0 when the module has no such text.
extern "C" {
using PFN_LoadLanguageText = int (*)(unsigned id, char* buffer, int size);
}
inline constexpr const char* kLoadLanguageTextExport = "LoadLanguageText";

// The English text of a string id; empty for an id the table does not hold.
std::string_view BuiltInText(int id);

// The text of `id` from the language module when it has one, else the built-in text.
std::string LoadTextFrom(const platform::DynamicLibrary* module, int id);

// Puts the arguments in place of the format's "%s" and "%d" in order ("%%" is one '%'); any
// other '%' stays as it is, and a placeholder without an argument is left out. Language texts
// are never handed to printf.
std::string FormatText(std::string_view format, std::initializer_list<std::string_view> args);
