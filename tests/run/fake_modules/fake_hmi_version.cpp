// A firmware-version module: every model needs firmware 5, shown as "5.00"; it records the
// firmware path it was given so a test can look at it.
#include <cstdint>
#include <cstdio>

static char g_lastPath[512];

extern "C" __attribute__((visibility("default"))) uint32_t GetHMIVersion(const char* path, uint32_t model, char* text,
                                                                         uint32_t textSize)
{
    std::snprintf(g_lastPath, sizeof g_lastPath, "%s", path ? path : "");
    if (text && textSize > 0)
        std::snprintf(text, textSize, "%u.00", model ? 5u : 0u);
    return 5;
}

extern "C" __attribute__((visibility("default"))) const char* LastFirmwarePath()
{
    return g_lastPath;
}
