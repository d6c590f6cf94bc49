// One copy of the program per user: an exclusive lock on a file in the user's run-time folder,
// which the kernel lets go of when the process ends, however it ends.
#pragma once
#include <filesystem>

namespace platform {

// $XDG_RUNTIME_DIR when it names a folder (one per logged-in user), else the per-user data
// folder. Empty when neither is known.
std::filesystem::path RuntimeFolder();

class InstanceLock {
public:
    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Takes the lock on `file` (made when missing). False when another holder has it, or the
    // file cannot be opened: `held_elsewhere` tells the two apart.
    bool Acquire(const std::filesystem::path& file, bool* held_elsewhere = nullptr);
    bool IsHeld() const { return fd_ >= 0; }
    void Release();

private:
    int fd_ = -1;
};

} // namespace platform
