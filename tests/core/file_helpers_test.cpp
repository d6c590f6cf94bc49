#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <deque>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "core/file_helpers.h"
#include "platform/clock.h"
#include "platform/daily_log.h"
#include "platform/folders.h"
#include "platform/text_encoding.h"
#include "platform/ui_hooks.h"
#include "tests/support/fuse_passthrough.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

TEST(FileHelpers, CreateDirectoryChain)
{
    testsupport::TempDir dir;
    const fs::path deep = dir.path() / "one" / "two" / "three";
    EXPECT_EQ(CreateDirectoryChain(deep), 1); // three missing levels
    EXPECT_TRUE(fs::is_directory(deep));
    EXPECT_EQ(CreateDirectoryChain(deep), 1) << "an existing folder is there afterwards";
    EXPECT_EQ(CreateDirectoryChain(dir.path() / "single"), 1);
    EXPECT_TRUE(fs::is_directory(dir.path() / "single"));

    testsupport::WriteFile(dir.path() / "file", "x");
    EXPECT_EQ(CreateDirectoryChain(dir.path() / "file"), 0);
    EXPECT_EQ(CreateDirectoryChain(dir.path() / "file" / "below" / "more"), 0);
    EXPECT_FALSE(fs::exists(dir.path() / "file" / "below"));
    EXPECT_EQ(CreateDirectoryChain(""), 0);
}

TEST(FileHelpers, DomainLogMissingFileIsCreatedEmpty)
{
    const fs::path path = DomainLogPath();
    ASSERT_FALSE(path.empty());
    fs::remove(path);
    std::deque<std::string> history{"kept"};
    EXPECT_EQ(LoadDomainLog(history), 1);
    EXPECT_EQ(history, std::deque<std::string>{"kept"});
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(fs::file_size(path), 0u);
}

TEST(FileHelpers, DomainLogRoundTripAndPartialLastLine)
{
    const std::deque<std::string> saved{"192.168.1.10", "10.0.0.7", "hmi-\xC3\xA4"};
    ASSERT_EQ(SaveDomainLog(saved), 1);
    EXPECT_EQ(testsupport::ReadFile(DomainLogPath()), "192.168.1.10\r\n10.0.0.7\r\nhmi-\xC3\xA4\r\n");
    std::deque<std::string> loaded;
    ASSERT_EQ(LoadDomainLog(loaded), 1);
    EXPECT_EQ(loaded, saved);

    // Saving recreates the file; a last line without CR LF is dropped on loading.
    ASSERT_EQ(SaveDomainLog({"a"}), 1);
    EXPECT_EQ(testsupport::ReadFile(DomainLogPath()), "a\r\n");
    testsupport::WriteFile(DomainLogPath(), "first\r\n\r\nsecond\nstill\r\npartial");
    loaded.clear();
    ASSERT_EQ(LoadDomainLog(loaded), 1);
    EXPECT_EQ(loaded, (std::deque<std::string>{"first", "", "second\nstill"}));
}

// A write that fails half-way (here: the file size limit) must not cost the old contents.
TEST(FileHelpers, AFailedRewriteKeepsTheOldFile)
{
    const std::deque<std::string> old = {"192.168.0.10", "192.168.0.11"};
    ASSERT_EQ(SaveDomainLog(old), 1);
    const std::string before = testsupport::ReadFile(DomainLogPath());

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 16;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::deque<std::string> longer(50, "10.0.0.1");
    const int saveResult = SaveDomainLog(longer);
    const int replaceResult = ReplaceFileContents(DomainLogPath(), std::string(100, 'x'));
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);

    EXPECT_EQ(saveResult, 0);
    EXPECT_EQ(replaceResult, 0);
    EXPECT_EQ(testsupport::ReadFile(DomainLogPath()), before);
    // No temporary file is left beside it.
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(DomainLogPath().parent_path()))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1u);
}

namespace {

const std::string kOldFile(100 * 1024, 'o');
const std::string kLongerFile(108 * 1024, 'n');

// `file` holds `old` (kOldFile's size) in a folder that takes no new file, and there is no room
// for `contents`: the write over it fails with `error` before a byte changes.
void ExpectNoRoomKeepsTheFile(const fs::path& file, int error, const std::string& contents = kLongerFile,
                              const std::string& old = kOldFile)
{
    FileReplacement how;
    errno = 0;
    EXPECT_EQ(ReplaceFileContents(file, contents, &how), 0);
    EXPECT_EQ(errno, error);
    EXPECT_TRUE(how.inPlace);
    EXPECT_FALSE(how.damaged);
    EXPECT_EQ(fs::file_size(file), old.size());
    EXPECT_TRUE(testsupport::ReadFile(file) == old);
}

// The file `name` holding kOldFile in a folder locked against new files, so that a write over it
// can only go in place: `write` runs then. Skipped where the folder cannot be locked.
void InALockedFolder(const std::string& name, const std::function<void(const fs::path&)>& write)
{
    testsupport::TempDir dir;
    const fs::path file = dir / name;
    testsupport::WriteFile(file, kOldFile);
    testsupport::FolderLock lock(dir.path());
    if (!lock.Locked())
        GTEST_SKIP() << lock.Problem();
    write(file);
}

// The file `name` made by `make` on a small disk, then the disk filled and its folder locked
// against new files, so that a write over the file can only go in place and finds no room:
// `write` runs then. Skipped where the process may not mount or lock.
void OnAFullDisk(const std::string& name, const std::function<void(const fs::path&)>& make,
                 const std::function<void(const fs::path&, testsupport::FullDisk&)>& write,
                 testsupport::DiskKind kind = testsupport::DiskKind::kTmpfs, uint64_t bytes = 256 * 1024)
{
    testsupport::TempDir dir;
    testsupport::FullDisk disk(dir.path(), bytes, kind);
    if (!disk.Ready())
        GTEST_SKIP() << disk.Problem();
    const fs::path file = disk.Folder() / name;
    make(file);
    // Locked first: a full copy-on-write disk has no room left to mark the folder.
    testsupport::FolderLock lock(disk.Folder());
    if (!lock.Locked())
        GTEST_SKIP() << lock.Problem();
    disk.Fill();
    ASSERT_TRUE(disk.Full());
    write(file, disk);
}

} // namespace

// A folder that takes no new file gets its file written over in place; on a full disk that
// write must fail before it touches the old contents. A shorter file needs no room and is
// written; with room again the longer one is too.
TEST(FileHelpers, AFullDiskFailsAWriteInPlaceBeforeAByteChanges)
{
    OnAFullDisk(
        "line1.tdx", [](const fs::path& file) { testsupport::WriteFile(file, kOldFile); },
        [](const fs::path& file, testsupport::FullDisk& disk) {
            ExpectNoRoomKeepsTheFile(file, ENOSPC);
            const std::string shorter(60 * 1024, 's');
            EXPECT_EQ(ReplaceFileContents(file, shorter), 1);
            EXPECT_TRUE(testsupport::ReadFile(file) == shorter);
            disk.MakeRoom();
            EXPECT_EQ(ReplaceFileContents(file, kLongerFile), 1);
            EXPECT_TRUE(testsupport::ReadFile(file) == kLongerFile);
        });
}

// A sparse file's holes take room when written over, though the new contents are no longer
// than the old: on a full disk that write too fails before a byte changes.
TEST(FileHelpers, AFullDiskFailsAWriteInPlaceOverASparseFileBeforeAByteChanges)
{
    std::string old;
    OnAFullDisk(
        "state.dat",
        [&](const fs::path& file) {
            testsupport::WriteFile(file, "head");
            fs::resize_file(file, kOldFile.size()); // a hole behind the first bytes
            old = testsupport::ReadFile(file);
        },
        [&](const fs::path& file, testsupport::FullDisk&) {
            ExpectNoRoomKeepsTheFile(file, ENOSPC, std::string(kOldFile.size(), 'n'), old);
        });
}

// On a copy-on-write file system every block written over takes new room, which reserving the
// file's length does not give: on a disk with less room than the new contents the write in place
// too fails before a byte changes, and goes through once there is room.
TEST(FileHelpers, ANearlyFullCopyOnWriteDiskFailsAWriteInPlaceBeforeAByteChanges)
{
    const std::string old(4 << 20, 'o');
    const std::string contents(4 << 20, 'n');
    fs::path spare;
    OnAFullDisk(
        "line1.tdx",
        [&](const fs::path& file) {
            testsupport::WriteFile(file, old);
            spare = file.parent_path().parent_path() / "spare";
            testsupport::WriteFile(spare, std::string(1 << 20, 's'));
        },
        [&](const fs::path& file, testsupport::FullDisk& disk) {
            // A mebibyte of room again: a quarter of what the write takes.
            fs::remove(spare);
            const int folder = ::open(spare.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ASSERT_GE(folder, 0);
            ::syncfs(folder);
            ::close(folder);
            ExpectNoRoomKeepsTheFile(file, ENOSPC, contents, old);
            disk.MakeRoom();
            EXPECT_EQ(ReplaceFileContents(file, contents), 1) << std::strerror(errno);
            EXPECT_TRUE(testsupport::ReadFile(file) == contents);
        },
        testsupport::DiskKind::kBtrfs, 32 << 20);
}

// The same with a limit on the size of a file instead of a full disk.
TEST(FileHelpers, AFileSizeLimitFailsAWriteInPlaceBeforeAByteChanges)
{
    InALockedFolder("line1.tdx", [](const fs::path& file) {
        {
            testsupport::FileSizeLimit limit(104 * 1024);
            ExpectNoRoomKeepsTheFile(file, EFBIG);
        }
        EXPECT_EQ(ReplaceFileContents(file, kLongerFile), 1);
        EXPECT_TRUE(testsupport::ReadFile(file) == kLongerFile);
    });
}

// Where the file system has no fallocate the C library reserves the room by reading the file and
// writing zeros into its holes: a write in place gets its room that way, and on a full disk still
// fails before a byte changes.
TEST(FileHelpers, WithoutFallocateAWriteInPlaceIsStillReserved)
{
    InALockedFolder("line1.tdx", [](const fs::path& file) {
        const std::string problem = testsupport::WithoutFallocate([&] {
            FileReplacement how;
            EXPECT_EQ(ReplaceFileContents(file, kLongerFile, &how), 1) << std::strerror(errno);
            EXPECT_TRUE(how.inPlace);
        });
        if (!problem.empty())
            GTEST_SKIP() << problem;
        EXPECT_TRUE(testsupport::ReadFile(file) == kLongerFile);
    });
    OnAFullDisk(
        "state.dat", [](const fs::path& file) { testsupport::WriteFile(file, kOldFile); },
        [](const fs::path& file, testsupport::FullDisk&) {
            const std::string problem = testsupport::WithoutFallocate([&] { ExpectNoRoomKeepsTheFile(file, ENOSPC); });
            if (!problem.empty())
                GTEST_SKIP() << problem;
        });
}

// The same on a FUSE file system without fallocate, whose folder takes no new file: the write in
// place gets its room from the C library, through the file system's own reads and writes.
TEST(FileHelpers, OnAFileSystemWithoutFallocateAWriteInPlaceIsStillReserved)
{
    testsupport::TempDir dir;
    const fs::path below = dir / "below";
    fs::create_directories(below);
    testsupport::WriteFile(below / "line1.tdx", kOldFile);
    testsupport::PassThroughMount mount(below, dir / "above");
    if (!mount.Mounted())
        GTEST_SKIP() << mount.Problem();
    testsupport::FolderLock lock(below);
    if (!lock.Locked())
        GTEST_SKIP() << lock.Problem();
    FileReplacement how;
    EXPECT_EQ(ReplaceFileContents(dir / "above" / "line1.tdx", kLongerFile, &how), 1) << std::strerror(errno);
    EXPECT_TRUE(how.inPlace);
    EXPECT_TRUE(testsupport::ReadFile(below / "line1.tdx") == kLongerFile);
}

// A file that may be written but not read leaves the C library no way to reserve the room: the
// write goes on as it would have without the reservation, and the log says what a failure costs.
TEST(FileHelpers, AWriteInPlaceThatCannotBeReservedGoesOnAndSaysSo)
{
    InALockedFolder("recipe.rcp", [](const fs::path& file) {
        const std::string problem = testsupport::WithoutFallocate(
            [&] {
                FileReplacement how;
                EXPECT_EQ(ReplaceFileContents(file, kLongerFile, &how), 1) << std::strerror(errno);
                EXPECT_TRUE(how.inPlace);
                EXPECT_FALSE(how.damaged);
            },
            true);
        if (!problem.empty())
            GTEST_SKIP() << problem;
        EXPECT_TRUE(testsupport::ReadFile(file) == kLongerFile);
        const std::string log = testsupport::ReadFile(platform::DailyLogPath("Rpc", platform::LocalTime()));
        EXPECT_NE(log.find("File write: no room could be reserved for the new contents of " + file.string() +
                           " (Bad file descriptor): they are written over the old ones, and a full disk part-way "
                           "damages the file."),
                  std::string::npos)
            << log;
    });
}

// A write in place that fails after old bytes were written over (here the second page of the
// new bytes cannot be read) reports the file as damaged, and the RPC log says so.
TEST(FileHelpers, AWriteInPlaceThatFailsHalfWaySaysTheFileIsDamaged)
{
    InALockedFolder("recipe.rcp", [](const fs::path& file) {
        const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
        void* pages = ::mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(pages, MAP_FAILED);
        std::memset(pages, 'n', page);
        ASSERT_EQ(::mprotect(static_cast<char*>(pages) + page, page, PROT_NONE), 0);

        FileReplacement how;
        errno = 0;
        EXPECT_EQ(ReplaceFileContents(file, std::string_view(static_cast<const char*>(pages), 2 * page), &how), 0);
        EXPECT_EQ(errno, EFAULT);
        ::munmap(pages, 2 * page);
        EXPECT_TRUE(how.inPlace);
        EXPECT_TRUE(how.damaged);
        EXPECT_EQ(how.written, file);
        EXPECT_EQ(testsupport::ReadFile(file).substr(0, page), std::string(page, 'n'));
        const std::string log = testsupport::ReadFile(platform::DailyLogPath("Rpc", platform::LocalTime()));
        EXPECT_NE(log.find("File write: " + file.string() + " could not be written in place (Bad address). " +
                           DamagedFileNote(file)),
                  std::string::npos);
    });
}

// A write in place that fails before its first byte (here the new bytes cannot be read at all)
// leaves the file as it was: the room reserved behind its old end is given back too.
TEST(FileHelpers, AWriteInPlaceThatFailsBeforeItsFirstByteLeavesTheFileAsItWas)
{
    InALockedFolder("recipe.rcp", [](const fs::path& file) {
        const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
        const size_t length = (kOldFile.size() / page + 2) * page;
        void* pages = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(pages, MAP_FAILED);
        ASSERT_EQ(::mprotect(pages, page, PROT_NONE), 0);
        FileReplacement how;
        errno = 0;
        EXPECT_EQ(ReplaceFileContents(file, std::string_view(static_cast<const char*>(pages), length), &how), 0);
        EXPECT_EQ(errno, EFAULT);
        ::munmap(pages, length);
        EXPECT_TRUE(how.inPlace);
        EXPECT_FALSE(how.damaged);
        EXPECT_EQ(fs::file_size(file), kOldFile.size());
        EXPECT_TRUE(testsupport::ReadFile(file) == kOldFile);
    });
}

TEST(FileHelpers, DomainLogUsesTheCodePage)
{
    platform::SetCodePage("CP1252");
    ASSERT_EQ(SaveDomainLog({"Pr\xC3\xBC" "f"}), 1);
    EXPECT_EQ(testsupport::ReadFile(DomainLogPath()), "Pr\xFC" "f\r\n");
    std::deque<std::string> loaded;
    ASSERT_EQ(LoadDomainLog(loaded), 1);
    EXPECT_EQ(loaded, std::deque<std::string>{"Pr\xC3\xBC" "f"});
    platform::SetCodePage("");
}

TEST(FileHelpers, ShowLastErrorMessage)
{
    platform::RecordingUiHooks ui;
    platform::ScopedUiHooks scope(ui);
    errno = ENOENT;
    ShowLastErrorMessage();
    ASSERT_EQ(ui.MessageCount(), 1u);
    auto message = ui.Messages()[0];
    EXPECT_EQ(message.caption, "Error");
    EXPECT_EQ(message.flags, static_cast<unsigned>(platform::kMbIconError));
    EXPECT_EQ(message.text, "No such file or directory");
}
