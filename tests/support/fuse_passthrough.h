// A folder shown again at another folder through a FUSE file system served by a thread of the
// test process: every call passed through to the folder below, except fallocate, which it does
// not have (as many FUSE file systems, NFSv3 and exFAT do not).
#pragma once
#include <filesystem>
#include <memory>
#include <string>

namespace testsupport {

class PassThroughMount {
public:
    // Shows `below` at `above` (made when missing) while the object lives.
    PassThroughMount(std::filesystem::path below, std::filesystem::path above);
    ~PassThroughMount();
    PassThroughMount(const PassThroughMount&) = delete;
    PassThroughMount& operator=(const PassThroughMount&) = delete;
    // False (and Problem() says why) where FUSE is missing or the process may not mount.
    bool Mounted() const { return mounted_; }
    const std::string& Problem() const { return problem_; }

private:
    struct Session;
    std::string below_;
    std::unique_ptr<Session> session_;
    bool mounted_ = false;
    std::string problem_;
};

} // namespace testsupport
