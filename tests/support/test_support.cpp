#include "tests/support/test_support.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include <arpa/inet.h>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <algorithm>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <cstddef>
#include <thread>
#include <netinet/in.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace testsupport {

namespace {

fs::path MakeTemp(const char* prefix)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    return pattern;
}

// A port the kernel picks for a socket bound to port 0, closed again: 0 when none.
uint16_t KernelPickedPort(int type)
{
    int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        socklen_t len = sizeof addr;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
            port = ntohs(addr.sin_port);
    }
    ::close(fd);
    return port;
}

// Whether a socket of the type can be bound to the loopback port now.
bool Bindable(uint16_t port, int type)
{
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return bound;
}

// The ports handed out on this machine: byte N of one file per user is record-locked by the test
// process that has port N, for the rest of its life (the scripts' free_port() locks the same
// file), so processes run side by side never get the same port. One descriptor, opened before
// any test runs, so tests that count descriptors see none come and go.
class PortClaims {
public:
    static PortClaims& Instance()
    {
        static PortClaims claims;
        return claims;
    }
    // True when no process had the port and it is now this one's; with `again`, also when this
    // one has it already.
    bool Claim(uint16_t port, bool again = false)
    {
        std::lock_guard<std::mutex> hold(mutex_);
        if (!claimed_.insert(port).second)
            return again;
        if (fd_ < 0)
            return true;
        struct flock byte{};
        byte.l_type = F_WRLCK;
        byte.l_whence = SEEK_SET;
        byte.l_start = port;
        byte.l_len = 1;
        if (::fcntl(fd_, F_SETLK, &byte) == 0)
            return true;
        claimed_.erase(port); // another process's
        return false;
    }

private:
    PortClaims()
    {
        const char* tmp = std::getenv("TMPDIR");
        const std::string file = std::string(tmp && *tmp ? tmp : "/tmp") + "/telvium-test-ports-" +
                                 std::to_string(::geteuid()) + ".lock";
        fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        struct stat st{};
        if (fd_ >= 0 && (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())) {
            ::close(fd_);
            fd_ = -1; // not ours: ports are then kept apart within this process only
        }
    }
    std::mutex mutex_;
    std::set<uint16_t> claimed_;
    int fd_ = -1;
};

// A loopback port outside the kernel's ephemeral range, claimed for this process: the kernel
// never gives it to a socket of its own accord (an outgoing connection, a bind to port 0), so it
// stays free until the server it is meant for binds it. Ports below 20000 are left to the fixed
// ones of the tests and the program. When none is left, a port the kernel picks.
uint16_t FreePort(int type)
{
    const EphemeralPorts ephemeral = EphemeralPortRange();
    constexpr int kFirst = 20000;
    std::vector<std::pair<int, int>> spans; // first and last port of each span outside the range
    if (ephemeral.first > kFirst)
        spans.emplace_back(kFirst, ephemeral.first - 1);
    if (ephemeral.last < 65535)
        spans.emplace_back(std::max(kFirst, ephemeral.last + 1), 65535);
    int count = 0;
    for (const auto& [first, last] : spans)
        count += last - first + 1;
    static std::mt19937 random{std::random_device{}()};
    static std::mutex randomMutex;
    int start = 0;
    if (count > 0) {
        std::lock_guard<std::mutex> hold(randomMutex);
        start = static_cast<int>(random() % static_cast<unsigned>(count));
    }
    // Taken or bound by someone else: the next one.
    for (int i = 0; i < count; ++i) {
        int index = (start + i) % count;
        for (const auto& [first, last] : spans) {
            if (index <= last - first) {
                const auto port = static_cast<uint16_t>(first + index);
                if (PortClaims::Instance().Claim(port) && Bindable(port, type))
                    return port;
                break;
            }
            index -= last - first + 1;
        }
    }
    return KernelPickedPort(type);
}

} // namespace

TempDir::TempDir() : path_(MakeTemp("telvium-test")) {}

TempDir::~TempDir()
{
    std::error_code ec;
    fs::remove_all(path_, ec);
}

ScopedLocale::ScopedLocale(const std::string& source, const std::string& charmap)
    : old_(std::setlocale(LC_ALL, nullptr))
{
    static TempDir locales;
    const std::string name = source + "." + charmap;
    if (!fs::exists(locales / name)) {
        const std::string command = "localedef -i '" + source + "' -f '" + charmap + "' '" + (locales / name).string() +
                                    "' > '" + (locales / (name + ".log")).string() + "' 2>&1";
        const int status = std::system(command.c_str());
        if (status != 0 || !fs::exists(locales / name)) {
            error_ = "The locale " + name + " could not be made (" + command + "): " + ReadFile(locales / (name + ".log"));
            return;
        }
    }
    path_.emplace("LOCPATH", locales.path().string());
    if (!std::setlocale(LC_ALL, name.c_str()))
        error_ = "The locale " + name + " made in " + locales.path().string() + " cannot be set";
}

ScopedLocale::~ScopedLocale()
{
    std::setlocale(LC_ALL, old_.c_str());
}

const fs::path& ProcessHome()
{
    static TempDir home;
    return home.path();
}

fs::path BinDir()
{
    const char* bin = std::getenv("TELVIUM_BIN_DIR");
    return bin ? fs::path(bin) : fs::path();
}

EphemeralPorts EphemeralPortRange()
{
    EphemeralPorts range;
    std::ifstream in("/proc/sys/net/ipv4/ip_local_port_range");
    int first = 0, last = 0;
    if (in >> first >> last && 0 < first && first <= last && last <= 65535) {
        range.first = first;
        range.last = last;
    }
    return range;
}

void OpenPortClaims() { PortClaims::Instance(); }

bool ClaimPort(uint16_t port) { return PortClaims::Instance().Claim(port, true) && Bindable(port, SOCK_STREAM); }

uint16_t FreeTcpPort() { return FreePort(SOCK_STREAM); }
uint16_t FreeUdpPort() { return FreePort(SOCK_DGRAM); }

int ListenOnLoopback(int backlog, uint16_t& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, backlog) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

namespace {

// The folder's inode flags changed by `set` / `clear`; false with errno.
bool ChangeInodeFlags(const fs::path& folder, int set, int clear)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = (flags | set) & ~clear;
    ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    const int error = errno;
    ::close(fd);
    errno = error;
    return ok;
}

// Whether a new file can be made in the folder (the probe is removed again).
bool TakesNewFiles(const fs::path& folder)
{
    const fs::path probe = folder / ".lock-probe";
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

} // namespace

FolderLock::FolderLock(fs::path folder) : folder_(std::move(folder))
{
    if (::geteuid() != 0) {
        std::error_code ec;
        fs::permissions(folder_, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove, ec);
    } else if (ChangeInodeFlags(folder_, FS_IMMUTABLE_FL, 0)) {
        immutable_ = true;
    } else {
        problem_ = std::string("running as root, and the folder cannot be made immutable here: ") +
                   std::strerror(errno);
    }
    locked_ = problem_.empty() && !TakesNewFiles(folder_);
    if (!locked_ && problem_.empty())
        problem_ = "the folder still takes new files after it was locked";
    if (!locked_)
        Unlock();
}

void FolderLock::Unlock()
{
    if (immutable_)
        ChangeInodeFlags(folder_, 0, FS_IMMUTABLE_FL);
    else if (::geteuid() != 0) {
        std::error_code ec;
        fs::permissions(folder_, fs::perms::owner_write, fs::perm_options::add, ec);
    }
    immutable_ = false;
    locked_ = false;
}

FileSizeLimit::FileSizeLimit(uint64_t bytes)
{
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    oldCurrent_ = old.rlim_cur;
    oldMax_ = old.rlim_max;
    oldSignal_ = std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{static_cast<rlim_t>(bytes), old.rlim_max};
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
}

FileSizeLimit::~FileSizeLimit()
{
    const rlimit old{static_cast<rlim_t>(oldCurrent_), static_cast<rlim_t>(oldMax_)};
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldSignal_ ? oldSignal_ : SIG_DFL);
}

namespace {

// The first of the folders that holds the program, or empty.
std::string InstalledProgram(const char* name)
{
    for (const char* folder : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/usr/local/sbin/"})
        if (::access((std::string(folder) + name).c_str(), X_OK) == 0)
            return std::string(folder) + name;
    return {};
}

// Runs a shell command; empty when it succeeded, else what it printed.
std::string RunCommand(const std::string& command)
{
    std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return "popen failed";
    std::string said;
    char buffer[512];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        said.append(buffer, n);
    const int status = ::pclose(pipe);
    return status == 0 ? std::string() : said.empty() ? "exit status " + std::to_string(status) : said;
}

std::string Quoted(const fs::path& path)
{
    std::string quoted = "'";
    for (char c : path.string())
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

} // namespace

SmallFileSystem::SmallFileSystem(fs::path folder, uint64_t bytes, bool readOnly, DiskKind kind)
    : folder_(std::move(folder))
{
    std::error_code ec;
    fs::create_directories(folder_, ec);
    if (kind == DiskKind::kBtrfs) {
        const std::string mkfs = InstalledProgram("mkfs.btrfs");
        if (mkfs.empty()) {
            problem_ = "no btrfs can be made here: mkfs.btrfs (Debian's btrfs-progs) is not installed";
            return;
        }
        const fs::path image = folder_.string() + ".img";
        testsupport::WriteFile(image, "");
        fs::resize_file(image, bytes, ec);
        // Mixed block groups let a disk this small hold data.
        std::string said = ec ? ec.message() : RunCommand(mkfs + " -q -f --mixed " + Quoted(image));
        if (said.empty())
            said = RunCommand("mount -o loop" + std::string(readOnly ? ",ro" : "") + " -t btrfs " + Quoted(image) +
                              " " + Quoted(folder_));
        mounted_ = said.empty();
        if (!mounted_)
            problem_ = "a btrfs image cannot be mounted here: " + said;
        return;
    }
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    mounted_ = ::mount("tmpfs", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0),
                       options.c_str()) == 0;
    if (!mounted_)
        problem_ = "a tmpfs cannot be mounted here: " + std::string(std::strerror(errno));
}

SmallFileSystem::~SmallFileSystem()
{
    if (mounted_)
        ::umount2(folder_.c_str(), MNT_DETACH);
}

FullDisk::FullDisk(const fs::path& dir, uint64_t bytes, DiskKind kind)
    : mount_(dir / "disk"), disk_(mount_, bytes, false, kind), folder_(mount_ / "data"), bytes_(bytes)
{
    std::error_code ec;
    ready_ = disk_.Mounted() && fs::create_directory(folder_, ec);
}

void FullDisk::Fill()
{
    // A copy-on-write file system keeps room back for writes not yet on the disk, and gives what
    // it kept back too much once they are: written again after each sync, until nothing more goes.
    const int fd = ::open((mount_ / "filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const std::string block(4096, 'f');
    for (int round = 0; round < 16; ++round) {
        size_t written = 0;
        while (::write(fd, block.data(), block.size()) > 0)
            written += block.size();
        ::syncfs(fd);
        if (written == 0 && fs::space(mount_).available == 0)
            break;
    }
    // What is left is too little for a block of data.
    for (char c = 'f'; ::write(fd, &c, 1) == 1;)
        ;
    ::syncfs(fd);
    ::close(fd);
}

bool FullDisk::Full() const
{
    const int fd = ::open((mount_ / "filler").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0)
        return false;
    const std::string block(4096, 'f');
    bool full = ::write(fd, block.data(), block.size()) < 0 && errno == ENOSPC;
    // Written to the cache, a block may still find no room on the disk.
    full = full || ::fsync(fd) != 0;
    ::close(fd);
    return full;
}

void FullDisk::MakeRoom()
{
    // Removed, not cut: a full copy-on-write disk has no room to record a shorter file.
    std::error_code ec;
    fs::remove(mount_ / "filler", ec);
    // The room freed comes back once the change is on the disk.
    const int fd = ::open(mount_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
    }
}

std::string WithoutFallocate(const std::function<void()>& work, bool writeOnly)
{
    constexpr uint32_t kOpenFlags = offsetof(seccomp_data, args) + 2 * sizeof(uint64_t) +
                                    (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? 0 : 4);
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fallocate, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EOPNOTSUPP),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 4),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kOpenFlags),
        BPF_STMT(BPF_ALU | BPF_AND | BPF_K, O_ACCMODE),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, writeOnly ? O_RDWR : 0xFFFFu, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EACCES),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    std::string problem;
    std::thread filtered([&] {
        const sock_fprog filter{static_cast<unsigned short>(std::size(program)), program};
        // Without the thread's own filter flag (no TSYNC) the rest of the process stays as it was.
        if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
            ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) != 0) {
            problem = std::string("a system call filter cannot be set here: ") + std::strerror(errno);
            return;
        }
        work();
    });
    filtered.join();
    return problem;
}

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> MessageTexts(const platform::RecordingUiHooks& ui)
{
    std::vector<std::string> out;
    for (const auto& m : ui.Messages())
        out.push_back(m.text);
    return out;
}

std::vector<std::string> MessageCaptions(const platform::RecordingUiHooks& ui)
{
    std::vector<std::string> out;
    for (const auto& m : ui.Messages())
        out.push_back(m.caption);
    return out;
}

std::vector<std::string> CaptionedTexts(const platform::RecordingUiHooks& ui)
{
    std::vector<std::string> out;
    for (const auto& m : ui.Messages())
        out.push_back(m.caption + ": " + m.text);
    return out;
}

std::string TimeText(const platform::SystemTime& time)
{
    char text[64];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", time.wYear, time.wMonth, time.wDay, time.wHour,
                  time.wMinute, time.wSecond);
    return text;
}

int CountEntries(const char* folder)
{
    int count = 0;
    if (DIR* dir = ::opendir(folder)) {
        while (const dirent* entry = ::readdir(dir))
            if (entry->d_name[0] != '.')
                ++count;
        ::closedir(dir);
    }
    return count;
}

} // namespace testsupport
