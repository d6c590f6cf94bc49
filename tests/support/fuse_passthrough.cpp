/*
 * Mirrors one folder at another through libfuse: the constructor makes the FUSE handle, mounts it
 * and starts a thread that runs the event loop, and the loop calls the handlers, which repeat each
 * request as a system call on the folder below. Open and Create leave a real descriptor in fi->fh
 * for the later calls on that file. The handlers reach the object only through the address of
 * below_, so the destructor ends and joins the loop before the members go. Built without FUSE, the
 * class only reports a problem.
 */
#include "tests/support/fuse_passthrough.h"

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

#if TELVIUM_HAS_FUSE3
#define FUSE_USE_VERSION 31
#include <dirent.h>
#include <fcntl.h>
#include <fuse.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace testsupport {

#if TELVIUM_HAS_FUSE3

namespace {

// The path below of a path the file system is asked for.
std::string Below(const char* path)
{
    // FUSE paths start with a slash, so plain joining is enough: "/tmp/a" and "/x.txt" give
    // "/tmp/a/x.txt". The context is valid only inside a handler.
    return *static_cast<const std::string*>(fuse_get_context()->private_data) + path;
}

// 0, or the negated errno of a failed call, as FUSE wants its answers.
int Answer(int result) { return result < 0 ? -errno : 0; }

int GetAttr(const char* path, struct stat* st, fuse_file_info* fi)
{
    // With an open handle the descriptor is asked, which still works once the file is renamed or
    // unlinked. Without one, lstat reports a symbolic link as itself.
    return Answer(fi ? ::fstat(static_cast<int>(fi->fh), st) : ::lstat(Below(path).c_str(), st));
}

int ReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags)
{
    DIR* dir = ::opendir(Below(path).c_str());
    if (!dir)
        return -errno;
    // Offset 0 in every fill call means the whole listing is given in one go, which is why the
    // handler can ignore the offset it is asked for.
    while (const dirent* entry = ::readdir(dir))
        fill(buffer, entry->d_name, nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    ::closedir(dir);
    return 0;
}

int Open(const char* path, fuse_file_info* fi)
{
    const int fd = ::open(Below(path).c_str(), fi->flags);
    // After a failed open this holds -1 converted, but the negative answer means that no read,
    // write or release follows with it.
    fi->fh = static_cast<uint64_t>(fd);
    return Answer(fd);
}

int Create(const char* path, mode_t mode, fuse_file_info* fi)
{
    const int fd = ::open(Below(path).c_str(), fi->flags, mode);
    fi->fh = static_cast<uint64_t>(fd);
    return Answer(fd);
}

int Read(const char*, char* buffer, size_t size, off_t offset, fuse_file_info* fi)
{
    // Each request brings its own offset, so the descriptor's position plays no part. A short
    // count is passed on, and 0 is the end of the file.
    const ssize_t n = ::pread(static_cast<int>(fi->fh), buffer, size, offset);
    return n < 0 ? -errno : static_cast<int>(n);
}

int Write(const char*, const char* buffer, size_t size, off_t offset, fuse_file_info* fi)
{
    const ssize_t n = ::pwrite(static_cast<int>(fi->fh), buffer, size, offset);
    return n < 0 ? -errno : static_cast<int>(n);
}

int Truncate(const char* path, off_t size, fuse_file_info* fi)
{
    return Answer(fi ? ::ftruncate(static_cast<int>(fi->fh), size) : ::truncate(Below(path).c_str(), size));
}

int Release(const char*, fuse_file_info* fi) { return Answer(::close(static_cast<int>(fi->fh))); }
// The ignored argument asks for data only; a full fsync covers that too.
int Fsync(const char*, int, fuse_file_info* fi) { return Answer(::fsync(static_cast<int>(fi->fh))); }
int Unlink(const char* path) { return Answer(::unlink(Below(path).c_str())); }
int Rename(const char* from, const char* to, unsigned int flags)
{
    // Flags such as RENAME_NOREPLACE ask for what plain rename cannot promise, so they are refused
    // rather than dropped.
    return flags != 0 ? -EINVAL : Answer(::rename(Below(from).c_str(), Below(to).c_str()));
}
int Chmod(const char* path, mode_t mode, fuse_file_info*) { return Answer(::chmod(Below(path).c_str(), mode)); }
int Utimens(const char* path, const timespec times[2], fuse_file_info*)
{
    return Answer(::utimensat(AT_FDCWD, Below(path).c_str(), times, AT_SYMLINK_NOFOLLOW));
}
int StatFs(const char* path, struct statvfs* st) { return Answer(::statvfs(Below(path).c_str(), st)); }

fuse_operations Operations()
{
    // Value-initialised, so operations not set below stay null and libfuse answers for them;
    // mkdir, for example, fails with ENOSYS.
    fuse_operations ops{};
    ops.getattr = GetAttr;
    ops.readdir = ReadDir;
    ops.open = Open;
    ops.create = Create;
    ops.read = Read;
    ops.write = Write;
    ops.truncate = Truncate;
    ops.release = Release;
    ops.fsync = Fsync;
    ops.unlink = Unlink;
    ops.rename = Rename;
    ops.chmod = Chmod;
    ops.utimens = Utimens;
    ops.statfs = StatFs;
    return ops; // no fallocate: the kernel answers it EOPNOTSUPP
}

} // namespace

struct PassThroughMount::Session {
    fuse* handle = nullptr;
    std::thread loop;
};

PassThroughMount::PassThroughMount(fs::path below, fs::path above) : below_(below.string())
{
    // The error code keeps this from throwing; a folder that could not be made shows up as a
    // failed mount.
    std::error_code ec;
    fs::create_directories(above, ec);
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
        problem_ = std::string("no FUSE file system can be served here: /dev/fuse: ") + std::strerror(errno);
        return;
    }
    char name[] = "passthrough";
    char* argv[] = {name, nullptr};
    fuse_args args = FUSE_ARGS_INIT(1, argv);
    const fuse_operations ops = Operations();
    session_ = std::make_unique<Session>();
    // The handlers get this pointer as private_data. The object cannot be copied, so the address
    // holds as long as it lives.
    session_->handle = fuse_new(&args, &ops, sizeof ops, &below_);
    fuse_opt_free_args(&args); // what fuse_new added to them
    if (!session_->handle) {
        problem_ = "no FUSE file system can be made here";
        return;
    }
    // Mounted once this returns; the calls wait for the loop.
    if (fuse_mount(session_->handle, above.c_str()) != 0) {
        problem_ = "a FUSE file system cannot be mounted here (as root, or with fusermount3 of Debian's fuse3)";
        // Never mounted, so only the handle is freed; mounted_ stays false and the destructor then
        // leaves the session alone.
        fuse_destroy(session_->handle);
        session_->handle = nullptr;
        return;
    }
    // fuse_loop serves one request at a time, so the handlers never run side by side.
    session_->loop = std::thread([handle = session_->handle] { fuse_loop(handle); });
    mounted_ = true;
}

PassThroughMount::~PassThroughMount()
{
    if (!mounted_)
        return;
    // The unmount ends the connection, and the loop with it.
    fuse_exit(session_->handle);
    // fuse_exit only sets a flag, which a loop blocked waiting for a request would not see; the
    // unmount wakes it. The join comes before fuse_destroy because the loop still uses the handle.
    fuse_unmount(session_->handle);
    session_->loop.join();
    fuse_destroy(session_->handle);
}

#else

struct PassThroughMount::Session {};

PassThroughMount::PassThroughMount(fs::path below, fs::path) : below_(below.string())
{
    problem_ = "the tests were built without libfuse3 (Debian's libfuse3-dev)";
}

// Defaulted here, where Session is complete, as unique_ptr needs to delete it.
PassThroughMount::~PassThroughMount() = default;

#endif

} // namespace testsupport
