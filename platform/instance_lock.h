// One copy of the program per user: an exclusive lock on a file in a folder only the user can
// write, which the kernel lets go of when the process ends, however it ends.
#pragma once
#include <filesystem>
#include <vector>

namespace platform {

// Whether `folder` is a folder of this user's own that nobody else may write in: owned by the
// effective user, no write permission for its group or for others.
bool IsPrivateFolder(const std::filesystem::path& folder);

// The folders of the one-copy lock, each one only this user may write: $XDG_RUNTIME_DIR (one
// per logged-in user) when it is such a folder, and "Lock" in the per-user data folder, made
// with mode 0700 whatever the umask and used when it is the user's own. Copies started with and
// without a run-time folder meet in the latter. A shared or foreign folder is never used:
// another user could hold the lock there or put a file of theirs at its name. Empty when
// neither folder will do.
std::vector<std::filesystem::path> LockFolders();

// The per-user lock folder ("Lock" in the per-user data folder) when something is at its name
// that LockFolders will not use (a link, another user's folder, a file) or it cannot be made:
// copies started without a run-time folder would then take no lock. Empty when it is in use or
// there is no per-user data folder. `cannotMake`, when given, gets the errno of why the folder
// could not be made or made private, or 0 when something that is not used is at its name.
std::filesystem::path UnusableLockFolder(int* cannotMake = nullptr);

enum class LockOutcome {
    kTaken,
    kHeldElsewhere, // another holder has it
    kNotAFile,      // a link, folder or other non-regular file is at its name
    kFailed,        // it could not be made or opened (errno says why)
};

class InstanceLock {
public:
    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Takes the lock on `file`, made when missing; never through a link, never on anything but
    // a regular file.
    LockOutcome Acquire(const std::filesystem::path& file);
    bool IsHeld() const { return fd_ >= 0; }
    void Release();

private:
    int fd_ = -1;
};

} // namespace platform
