// Shared helpers of the test executables: temp folders, free loopback ports, file reads.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/ui_hooks.h"

namespace testsupport {

// A fresh folder removed when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Sets (or with nullopt unsets) a variable until the scope ends.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (old_)
            setenv(name_.c_str(), old_->c_str(), 1);
        else
            unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// The C library's locale (LC_ALL) set as a user's environment would set it, to a locale made
// once a process from the system's locale sources (localedef, of Debian's "locales"), until the
// scope ends. A locale that cannot be made is a failure of the test, told by error().
class ScopedLocale {
public:
    // From the locale source and the character map: ("tr_TR", "UTF-8") sets "tr_TR.UTF-8".
    ScopedLocale(const std::string& source, const std::string& charmap);
    ~ScopedLocale();
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;
    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }

private:
    std::string old_;
    std::string error_;
    std::optional<ScopedEnv> path_;
};

// The per-process folder that HOME, XDG_DATA_HOME, XDG_CONFIG_HOME and the ODBC variables
// point at (set up before any test runs).
const std::filesystem::path& ProcessHome();

// The build's program folder (bin/ with Controller/ and the driver modules).
std::filesystem::path BinDir();

// A port on 127.0.0.1 for a server to bind: free now, outside the kernel's ephemeral range (so
// no outgoing connection or bind to port 0 takes it meanwhile), and handed to no other test
// process while this one lives, nor twice in this one.
uint16_t FreeTcpPort();
uint16_t FreeUdpPort();

// Claims a chosen port as FreeTcpPort claims the ones it hands out: true when this process
// holds it now (no other test process may be handed it) and nothing is bound to it.
bool ClaimPort(uint16_t port);

// The kernel's ephemeral ports (/proc/sys/net/ipv4/ip_local_port_range), the ports it gives on
// its own; its default when unreadable.
struct EphemeralPorts {
    int first = 32768;
    int last = 60999;
};
EphemeralPorts EphemeralPortRange();

// Opens the machine-wide record of handed-out ports before any test runs (one descriptor kept).
void OpenPortClaims();

// A TCP socket listening on 127.0.0.1 at a port the kernel picks, written to `port`; -1 when
// it cannot be made.
int ListenOnLoopback(int backlog, uint16_t& port);

// Everything written to a temporary file, read back as bytes.
class FileCapture {
public:
    FileCapture() : file_(std::tmpfile()) {}
    ~FileCapture() { std::fclose(file_); }
    std::FILE* get() const { return file_; }
    std::string Bytes() const
    {
        std::fflush(file_);
        std::rewind(file_);
        std::string bytes;
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0)
            bytes.append(buffer, n);
        return bytes;
    }

private:
    std::FILE* file_;
};

// Makes a folder refuse new files while the object lives (or until Unlock): read-only for a
// normal user; for root, whom permissions do not stop, the folder is made immutable. Its files
// stay writable. Locked() is false (and Problem() says why) when neither works here.
class FolderLock {
public:
    explicit FolderLock(std::filesystem::path folder);
    ~FolderLock() { Unlock(); }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    bool Locked() const { return locked_; }
    const std::string& Problem() const { return problem_; }
    void Unlock();

private:
    std::filesystem::path folder_;
    bool locked_ = false;
    bool immutable_ = false;
    std::string problem_;
};

// While it lives, no file of the process may grow past `bytes` (a write beyond fails with EFBIG
// instead of raising SIGXFSZ): a file system that takes no more, which stops root too.
class FileSizeLimit {
public:
    explicit FileSizeLimit(uint64_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    uint64_t oldCurrent_ = 0;
    uint64_t oldMax_ = 0;
    void (*oldSignal_)(int) = nullptr;
};

// The file system of a small disk: memory, or a copy-on-write one (btrfs on an image file).
enum class DiskKind { kTmpfs, kBtrfs };

// A file system of `bytes` mounted on a folder (made when missing) while the object lives: a disk
// that fills up, or with `readOnly` one that takes nothing, for root as well. A btrfs is made on
// the image file "<folder>.img" (at least 16 MiB). Mounted() is false (and Problem() says why)
// where the process may not mount or the file system cannot be made.
class SmallFileSystem {
public:
    SmallFileSystem(std::filesystem::path folder, uint64_t bytes, bool readOnly = false,
                    DiskKind kind = DiskKind::kTmpfs);
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;
    bool Mounted() const { return mounted_; }
    const std::string& Problem() const { return problem_; }

private:
    std::filesystem::path folder_;
    bool mounted_ = false;
    std::string problem_;
};

// A small disk for a full-disk test: a file system under `dir` with a folder "data" for the files
// under test. Fill() takes every byte left, MakeRoom() gives them back. Ready() is false (and
// Problem() says why) where the process may not mount.
class FullDisk {
public:
    explicit FullDisk(const std::filesystem::path& dir, uint64_t bytes = 256 * 1024,
                      DiskKind kind = DiskKind::kTmpfs);
    bool Ready() const { return ready_; }
    const std::string& Problem() const { return disk_.Problem(); }
    const std::filesystem::path& Folder() const { return folder_; }
    void Fill();
    void MakeRoom();
    // Whether a block of data cannot be written any more (the free room a copy-on-write file
    // system reports is not nil then).
    bool Full() const;

private:
    std::filesystem::path mount_;
    SmallFileSystem disk_;
    std::filesystem::path folder_;
    uint64_t bytes_;
    bool ready_ = false;
};

// Runs `work` on a thread of its own whose fallocate calls are answered EOPNOTSUPP, as on a
// file system without fallocate (the C library then reserves room by reading and writing the
// file); with `writeOnly` its opens for reading and writing are refused (EACCES) too, as for a
// file the user may write but not read. The filter goes with the thread. Empty when `work` ran,
// else why the filter cannot be set here (and `work` did not run).
std::string WithoutFallocate(const std::function<void()>& work, bool writeOnly = false);

std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& bytes);

// The boxes shown so far: their texts, their captions, or "caption: text" of each.
std::vector<std::string> MessageTexts(const platform::RecordingUiHooks& ui);
std::vector<std::string> MessageCaptions(const platform::RecordingUiHooks& ui);
std::vector<std::string> CaptionedTexts(const platform::RecordingUiHooks& ui);

// "YYYY-MM-DD hh:mm:ss" of a time, to compare every field of it at once.
std::string TimeText(const platform::SystemTime& time);

// The entries of a folder whose names do not start with a dot; 0 when it cannot be read.
int CountEntries(const char* folder);

} // namespace testsupport
