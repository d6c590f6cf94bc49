#include "platform/folders.h"

#include <cstdlib>
#include <mutex>
#include <string>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace platform {

namespace {

std::mutex g_mutex;
fs::path g_programFolder;
fs::path g_tempFolder;

void RemoveTempFolder()
{
    std::error_code ec;
    if (!g_tempFolder.empty())
        fs::remove_all(g_tempFolder, ec);
}

} // namespace

fs::path AppDataFolder()
{
    fs::path base;
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && *xdg == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home)
            return {};
        base = fs::path(home) / ".local" / "share";
    }
    std::error_code ec;
    fs::create_directories(base, ec);
    if (!fs::is_directory(base, ec))
        return {};
    return base;
}

fs::path UserFolder()
{
    fs::path base = AppDataFolder();
    if (base.empty())
        return {};
    return base / kCompanyFolder / kProductFolder / kVersionText;
}

fs::path ProgramFolder()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_programFolder.empty())
        return g_programFolder;
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::current_path(ec) : exe.parent_path();
}

void SetProgramFolder(const fs::path& folder)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_programFolder = folder;
}

fs::path PrivateTempFolder()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_tempFolder.empty())
        return g_tempFolder;
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/telvium-XXXXXX";
    if (!mkdtemp(pattern.data()))
        return {};
    g_tempFolder = pattern;
    std::atexit(RemoveTempFolder);
    return g_tempFolder;
}

} // namespace platform
