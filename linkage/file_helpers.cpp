/*
 * Keeps a list of text entries in domain.log below the user folder: UTF-8 in memory, ANSI code
 * page on disk, CR LF after each entry. Saving and loading take the path from the same function
 * and make its folder first. Functions that return int give 1 for success and 0 for failure, and
 * an open file is closed on every way out by the pointer that owns it.
 */
#include "linkage/file_helpers.h"

#include <cstdio>
#include <memory>
#include <system_error>

#include "platform/folders.h"
#include "platform/text_encoding.h"
#include "platform/ui_hooks.h"

namespace fs = std::filesystem;

namespace {

// unique_ptr calls its deleter only for a non-null pointer, so a failed fopen never reaches
// fclose.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

} // namespace

int CreateDirectoryChain(const fs::path& path)
{
    if (path.empty())
        return 0;
    std::error_code ec;
    if (fs::create_directory(path, ec))
        return 1;
    // A name that exists counts only when it is a directory; a plain file there gives 0.
    if (!ec || ec == std::errc::file_exists)
        return fs::is_directory(path, ec) ? 1 : 0;
    if (ec != std::errc::no_such_file_or_directory)
        return 0;
    // Some level above is missing: make each one from the first component on.
    fs::path level;
    for (const fs::path& part : path) {
        level /= part;
        if (fs::is_directory(level, ec))
            continue;
        // The second look accepts a level that another process made since the check above.
        if (!fs::create_directory(level, ec) && !fs::is_directory(level, ec))
            return 0;
    }
    return fs::is_directory(path, ec) ? 1 : 0;
}

fs::path DomainLogPath()
{
    fs::path folder = platform::UserFolder();
    return folder.empty() ? fs::path{} : folder / "domain.log";
}

int SaveDomainLog(const std::deque<std::string>& history)
{
    const fs::path path = DomainLogPath();
    if (path.empty() || !CreateDirectoryChain(path.parent_path()))
        return 0;
    FilePtr file(std::fopen(path.c_str(), "wb"));
    if (!file)
        return 0;
    for (const std::string& entry : history) {
        std::string line = platform::Utf8ToAnsi(entry) + "\r\n";
        if (std::fwrite(line.data(), 1, line.size(), file.get()) != line.size())
            return 0;
    }
    // Flushing here brings out a late write error, such as a full disk; the closer drops the
    // result of fclose.
    return std::fflush(file.get()) == 0 ? 1 : 0;
}

int LoadDomainLog(std::deque<std::string>& history)
{
    const fs::path path = DomainLogPath();
    if (path.empty() || !CreateDirectoryChain(path.parent_path()))
        return 0;
    FilePtr file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        // Append mode creates a missing file but never cuts an existing one; the history stays as
        // it was.
        FilePtr created(std::fopen(path.c_str(), "ab"));
        return created ? 1 : 0;
    }
    std::string bytes;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0)
        bytes.append(buffer, n);
    if (std::ferror(file.get()))
        return 0;
    // Split the file's bytes first: CR LF never stands inside a character of the code page.
    size_t start = 0;
    // Entries are added behind those already in the list.
    for (size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2)
        history.push_back(platform::AnsiToUtf8(std::string_view(bytes).substr(start, end - start)));
    return 1;
}

void ShowLastErrorMessage(int error)
{
    platform::Ui().ShowMessage(std::system_category().message(error), "Error", platform::kMbIconError);
}
