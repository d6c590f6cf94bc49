#include "platform/instance_lock.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/folders.h"

namespace platform {

bool IsPrivateFolder(const std::filesystem::path& folder)
{
    struct stat st{};
    return !folder.empty() && ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

namespace {

// The lock's folder in the per-user data folder, made with mode 0700 set explicitly: a umask
// such as 002 leaves the folders made through it writable by the group, where no lock is taken.
// Empty when it is not this user's own folder or cannot be made private; `error` is then the
// errno of the step that failed (0 when something else than a folder of this user's is there).
std::filesystem::path UserLockFolder(int& error)
{
    error = 0;
    const std::filesystem::path user = UserFolder();
    std::error_code made;
    std::filesystem::create_directories(user, made);
    const std::filesystem::path folder = user / "Lock";
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        // A folder above it that could not be made is the reason, not the ENOENT that follows.
        error = made ? made.value() : errno;
        return {};
    }
    // The mode is set on the folder that was opened, never through a link at its name.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return {};
    struct stat st{};
    const bool owned = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
    const bool ours = owned && ((st.st_mode & 07777) == 0700 || ::fchmod(fd, 0700) == 0);
    if (owned && !ours)
        error = errno;
    ::close(fd);
    return ours && IsPrivateFolder(folder) ? folder : std::filesystem::path{};
}

} // namespace

std::vector<std::filesystem::path> LockFolders()
{
    std::vector<std::filesystem::path> folders;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/' && IsPrivateFolder(runtime))
        folders.emplace_back(runtime);
    if (AppDataFolder().empty())
        return folders;
    int cannotMake = 0;
    const std::filesystem::path user = UserLockFolder(cannotMake);
    std::error_code error;
    if (!user.empty() && (folders.empty() || !std::filesystem::equivalent(folders[0], user, error)))
        folders.push_back(user);
    return folders;
}

std::filesystem::path UnusableLockFolder(int* cannotMake)
{
    int error = 0;
    if (cannotMake)
        *cannotMake = 0;
    if (AppDataFolder().empty() || !UserLockFolder(error).empty())
        return {};
    if (cannotMake)
        *cannotMake = error;
    return UserFolder() / "Lock";
}

InstanceLock::~InstanceLock() { Release(); }

LockOutcome InstanceLock::Acquire(const std::filesystem::path& file)
{
    Release();
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    // Not blocking: a pipe at the name would otherwise wait for a writer.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0)
        return errno == ELOOP || errno == EISDIR || errno == ENXIO ? LockOutcome::kNotAFile : LockOutcome::kFailed;
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return LockOutcome::kNotAFile;
    }
    // A lock of the open file, not of the process: a second open in this process is refused too.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int lockError = errno;
        ::close(fd);
        errno = lockError;
        return lockError == EWOULDBLOCK ? LockOutcome::kHeldElsewhere : LockOutcome::kFailed;
    }
    fd_ = fd;
    return LockOutcome::kTaken;
}

void InstanceLock::Release()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

} // namespace platform
