// A language module: string 174 and 306 in its own words; every other id it does not have.
#include <cstdio>

extern "C" __attribute__((visibility("default"))) int LoadLanguageText(unsigned id, char* buffer, int size)
{
    const char* text = id == 174 ? "Nur eine aktive Verbindung je Art." : id == 306 ? "Bearbeiten" : nullptr;
    if (!text || !buffer || size <= 0)
        return 0;
    return std::snprintf(buffer, static_cast<size_t>(size), "%s", text);
}
