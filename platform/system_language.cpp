/*
 * Reduces the locale from the environment to a lower-case language code and looks that up in a
 * fixed table of language numbers.
 */
#include "platform/system_language.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace platform {

int SystemPrimaryLanguage()
{
    const char* value = std::getenv("LC_ALL");
    if (!value || !*value)
        value = std::getenv("LANG");
    if (!value)
        return 0;
    // "de_CH.UTF-8", "pt_BR", "fr": the letters before '_', '.' or '@'.
    std::string code;
    // "pt_BR.UTF-8" stops at '_' and gives "pt", so 0x16. Lower-casing by hand keeps the result
    // independent of the C locale.
    for (const char* p = value; *p && *p != '_' && *p != '.' && *p != '@'; ++p)
        code.push_back(static_cast<char>(*p >= 'A' && *p <= 'Z' ? *p - 'A' + 'a' : *p));
    static const struct {
        const char* code;
        int language;
    } kLanguages[] = {
        {"ar", 0x01}, {"bg", 0x02}, {"ca", 0x03}, {"zh", 0x04}, {"cs", 0x05}, {"da", 0x06},
        {"de", 0x07}, {"el", 0x08}, {"en", 0x09}, {"es", 0x0A}, {"fi", 0x0B}, {"fr", 0x0C},
        {"he", 0x0D}, {"hu", 0x0E}, {"is", 0x0F}, {"it", 0x10}, {"ja", 0x11}, {"ko", 0x12},
        {"nl", 0x13}, {"no", 0x14}, {"nb", 0x14}, {"nn", 0x14}, {"pl", 0x15}, {"pt", 0x16},
        {"ro", 0x18}, {"ru", 0x19}, {"hr", 0x1A}, {"sk", 0x1B}, {"sv", 0x1D}, {"th", 0x1E},
        {"tr", 0x1F}, {"id", 0x21}, {"uk", 0x22}, {"vi", 0x2A},
    };
    // The whole code must match: "c" from "C", or the empty code of an empty LANG, finds no entry
    // and gives 0.
    for (const auto& entry : kLanguages)
        if (code == entry.code)
            return entry.language;
    return 0;
}

} // namespace platform
