/*
 * Finds the program's folders from the environment and /proc, and creates files under random
 * names. UserFolder builds on AppDataFolder, which reads the environment again on each call. The
 * program folder override and the temp folder are globals under one mutex; the first successful
 * PrivateTempFolder call fixes the temp folder for the rest of the process.
 */
#include "platform/folders.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <random>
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
    // With an error_code, a failed removal does not throw out of the exit handler.
    std::error_code ec;
    if (!g_tempFolder.empty())
        fs::remove_all(g_tempFolder, ec);
}

} // namespace

fs::path AppDataFolder()
{
    fs::path base;
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored and HOME is used instead.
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
    // This check decides, not the result of create_directories.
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
    // The current folder stands in when the link cannot be read.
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
    // mkdtemp writes the chosen name over the X's in place, so the pattern must be a writable
    // buffer.
    if (!mkdtemp(pattern.data()))
        return {};
    g_tempFolder = pattern;
    // Registered once, as later calls return above; a failed mkdtemp registers nothing and the
    // next call tries again.
    std::atexit(RemoveTempFolder);
    return g_tempFolder;
}

int CreateUniqueFile(const fs::path& folder, std::string_view prefix, std::string_view suffix, mode_t mode,
                     fs::path& path)
{
    static thread_local std::mt19937_64 random{std::random_device{}()};
    // sizeof counts the terminating null too: 63 - 1 = 62 characters to draw from.
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name(prefix);
        for (int i = 0; i < 8; ++i)
            name.push_back(kLetters[random() % (sizeof kLetters - 1)]);
        name.append(suffix);
        path = folder / name;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0)
            return fd;
        // Only a name already taken is worth another draw; other errors end the loop with errno
        // kept for the caller.
        if (errno != EEXIST)
            break;
    }
    path.clear();
    return -1;
}

} // namespace platform
