#include "core/file_helpers.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <linux/magic.h>
#include <memory>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <system_error>

#include "core/rpc_log.h"
#include "platform/folders.h"
#include "platform/text_encoding.h"
#include "platform/ui_hooks.h"

namespace fs = std::filesystem;

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// `written`, when given, counts the bytes that reached the file.
bool WriteAll(int fd, std::string_view bytes, size_t* written = nullptr)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<size_t>(n));
        if (written)
            *written += static_cast<size_t>(n);
    }
    return true;
}


// The file a path finally names: symbolic links followed (relative ones from their own folder),
// a missing last target kept as the name to create. False with errno ELOOP for a link cycle.
bool ResolveLinks(const fs::path& path, fs::path& target, bool& throughLink)
{
    target = path;
    throughLink = false;
    std::error_code ec;
    for (int depth = 0; fs::is_symlink(target, ec); ++depth) {
        if (depth == 40) {
            errno = ELOOP;
            return false;
        }
        const fs::path next = fs::read_symlink(target, ec);
        if (ec) {
            errno = ec.value();
            return false;
        }
        target = next.is_absolute() ? next : target.parent_path() / next;
        throughLink = true;
    }
    return true;
}

// Gives the file room for `length` bytes without changing a byte of it, so that writing them
// over it cannot run out of space half-way: the file is lengthened with zeros behind its old
// end, reserved where the file system can, else written by the C library (which reads the file
// and writes only where a byte is zero). The whole length is reserved, not only what lies behind
// the old end: a sparse file's holes take room too when written. On a failure the file is cut
// back to its old length. True, or false with errno set.
bool ReserveLength(int fd, off_t length)
{
    struct stat old{};
    if (::fstat(fd, &old) != 0)
        return false;
    if (length == 0)
        return true;
    const int error = ::posix_fallocate(fd, 0, length);
    if (error == 0)
        return true;
    struct stat now{};
    if (::fstat(fd, &now) == 0 && now.st_size != old.st_size)
        ::ftruncate(fd, old.st_size);
    errno = error;
    return false;
}

// Whether the file system writes every block anew (copy on write): then each block written over
// takes new room, which reserving the file's length does not give.
bool CopiesOnWrite(int fd)
{
    constexpr unsigned long kZfsMagic = 0x2FC12FC1;
    constexpr unsigned long kBcachefsMagic = 0xCA451A4E;
    struct statfs info{};
    if (::fstatfs(fd, &info) != 0)
        return false;
    const auto type = static_cast<unsigned long>(info.f_type);
    return type == BTRFS_SUPER_MAGIC || type == kZfsMagic || type == kBcachefsMagic;
}

// Asks the file system for room for `length` new bytes (behind the file's end, its size kept) and
// gives it back at once: the free room it reports is no guide on such a disk, only its allocator
// is. A check, not a reservation: another writer may take the room before the write does.
// True, or false with errno set.
bool RoomForNewBlocks(int fd, off_t length)
{
    struct stat old{};
    if (::fstat(fd, &old) != 0)
        return false;
    return length == 0 ||
           (::fallocate(fd, FALLOC_FL_KEEP_SIZE, old.st_size, length) == 0 && ::ftruncate(fd, old.st_size) == 0);
}

// The reservation could not be made at all, which says nothing about the room: the file system
// has no fallocate and the C library's stand-in could not read the file (one the user may write
// but not read).
bool NoReservationPossible(int error) { return error == EOPNOTSUPP || error == ENOSYS || error == EBADF; }

// Overwrites an existing file with the bytes and cuts it to their length, synced. `touched`
// tells whether the old bytes may have been written over when it fails.
bool WriteInPlace(const fs::path& path, std::string_view bytes, bool& touched)
{
    touched = false;
    // Read access lets the C library reserve the room where the file system cannot.
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 && errno == EACCES)
        fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const auto length = static_cast<off_t>(bytes.size());
    struct stat old{};
    const bool sized = ::fstat(fd, &old) == 0;
    bool ok = sized && (!CopiesOnWrite(fd) || RoomForNewBlocks(fd, length)) && ReserveLength(fd, length);
    if (!ok && NoReservationPossible(errno)) {
        // Saving as before is better than not at all; the log tells what a failure would cost.
        WriteRpcLog("File write: no room could be reserved for the new contents of " + path.string() + " (" +
                    std::system_category().message(errno) +
                    "): they are written over the old ones, and a full disk part-way damages the file.");
        ok = true;
    }
    size_t written = 0;
    ok = ok && WriteAll(fd, bytes, &written) && ::ftruncate(fd, length) == 0 && ::fsync(fd) == 0;
    touched = written > 0;
    int error = errno;
    // Nothing written over: the room reserved behind the old end goes too, so the file is as it was.
    if (!ok && !touched && sized)
        ::ftruncate(fd, old.st_size);
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    errno = error;
    return ok;
}

bool FolderRefused(int error) { return error == EACCES || error == EPERM; }

} // namespace

int CreateSiblingTemp(const fs::path& target, fs::path& temp)
{
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::string prefix(1, '.');
    prefix.append(target.filename().string()).push_back('.');
    return platform::CreateUniqueFile(folder, prefix, "", 0666, temp);
}

int CreateDirectoryChain(const fs::path& path)
{
    if (path.empty())
        return 0;
    std::error_code ec;
    if (fs::create_directory(path, ec))
        return 1;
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
        if (!fs::create_directory(level, ec) && !fs::is_directory(level, ec))
            return 0;
    }
    return fs::is_directory(path, ec) ? 1 : 0;
}

int ReplaceFileContents(const fs::path& link, std::string_view bytes, FileReplacement* how)
{
    FileReplacement done;
    // Renaming over a link would put a plain file in its place and leave the file it names
    // stale: replace that file instead.
    if (!ResolveLinks(link, done.written, done.throughLink)) {
        if (how)
            *how = std::move(done);
        return 0;
    }
    const fs::path& path = done.written;
    fs::path temp;
    const int fd = CreateSiblingTemp(path, temp);
    bool ok = fd >= 0;
    bool refused = !ok && FolderRefused(errno);
    if (ok) {
        struct stat old{};
        if (::stat(path.c_str(), &old) == 0)
            ok = ::fchmod(fd, old.st_mode & 07777) == 0;
        ok = ok && WriteAll(fd, bytes) && ::fsync(fd) == 0;
        const int closed = ::close(fd);
        ok = ok && closed == 0;
        if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
            ok = false;
            refused = FolderRefused(errno);
        }
    }
    if (!ok && !temp.empty()) {
        const int error = errno;
        ::unlink(temp.c_str());
        errno = error;
    }
    // A folder that takes no new file (or no rename) may still hold a writable file: the only
    // way left to save is over its old bytes.
    if (!ok && refused) {
        const int folderError = errno;
        std::error_code ec;
        if (!fs::is_regular_file(path, ec)) {
            errno = folderError; // no file to write over: the folder's refusal is the reason
        } else {
            done.inPlace = true;
            ok = WriteInPlace(path, bytes, done.damaged);
            done.damaged = done.damaged && !ok;
        }
    }
    if (done.damaged) {
        const int error = errno;
        WriteRpcLog("File write: " + path.string() + " could not be written in place (" +
                    std::system_category().message(error) + "). " + DamagedFileNote(path));
        errno = error;
    }
    if (how)
        *how = std::move(done);
    return ok ? 1 : 0;
}

std::string DamagedFileNote(const fs::path& path)
{
    return "The old contents of \"" + path.string() +
           "\" were partly written over before the write failed: the file is damaged.";
}

int AppendFileContents(const fs::path& path, std::string_view bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0)
        return 0;
    bool ok = WriteAll(fd, bytes) && ::fdatasync(fd) == 0;
    int error = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    errno = error;
    return ok ? 1 : 0;
}

int FolderTakesNewFiles(const fs::path& folder)
{
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        errno = fs::exists(folder, ec) ? ENOTDIR : ENOENT;
        return 0;
    }
    fs::path probe;
    const int fd = CreateSiblingTemp(folder / "probe", probe);
    if (fd < 0)
        return 0;
    ::close(fd);
    ::unlink(probe.c_str());
    return 1;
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
    std::string text;
    for (const std::string& entry : history)
        text += platform::Utf8ToAnsi(entry) + "\r\n";
    // Rewritten beside the old file, so a failed write keeps the old history.
    return ReplaceFileContents(path, text);
}

int LoadDomainLog(std::deque<std::string>& history)
{
    const fs::path path = DomainLogPath();
    if (path.empty() || !CreateDirectoryChain(path.parent_path()))
        return 0;
    FilePtr file(std::fopen(path.c_str(), "rb"));
    if (!file) {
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
    for (size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2)
        history.push_back(platform::AnsiToUtf8(std::string_view(bytes).substr(start, end - start)));
    return 1;
}

int KeepInDomainLog(std::deque<std::string>& history, const std::string& ip)
{
    const auto known = std::find(history.begin(), history.end(), ip);
    if (known != history.end())
        history.erase(known);
    else
        while (history.size() >= kDomainLogMax)
            history.pop_front();
    history.push_back(ip);
    return SaveDomainLog(history);
}

void ShowLastErrorMessage(int error, const std::string& more)
{
    std::string text = std::system_category().message(error);
    if (!more.empty())
        text += "\n" + more;
    platform::Ui().ShowMessage(text, "Error", platform::kMbIconError);
}

namespace {

// The unique file's open descriptor and its path; -1 when it cannot be made.
int CreateTempFile(std::string_view prefix, std::string_view suffix, fs::path& path)
{
    const fs::path folder = platform::PrivateTempFolder();
    if (folder.empty())
        return -1;
    std::string name = (folder / (std::string(prefix) + "XXXXXX" + std::string(suffix))).string();
    const int fd = ::mkstemps(name.data(), static_cast<int>(suffix.size()));
    if (fd >= 0)
        path = name;
    return fd;
}

} // namespace

fs::path MakeTempFile(std::string_view prefix, std::string_view suffix)
{
    fs::path path;
    const int fd = CreateTempFile(prefix, suffix, path);
    if (fd < 0)
        return {};
    ::close(fd);
    return path;
}

fs::path WriteTempFile(std::string_view prefix, std::string_view suffix, std::string_view bytes)
{
    fs::path path;
    const int fd = CreateTempFile(prefix, suffix, path);
    if (fd < 0)
        return {};
    const bool ok = WriteAll(fd, bytes);
    if (::close(fd) != 0 || !ok) {
        std::error_code ec;
        fs::remove(path, ec);
        return {};
    }
    return path;
}
