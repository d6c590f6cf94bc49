// One copy per user: the lock is taken only in folders nobody else may write (the run-time
// folder when it is the user's own, and the lock folder of the per-user data folder, made
// private whatever the umask), and never through anything but a regular file at its name.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/folders.h"
#include "platform/instance_lock.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using namespace platform;
using testsupport::ScopedEnv;

namespace {

// A user id that is not ours, for a folder another user owns.
constexpr uid_t kOtherUser = 4242;

} // namespace

// The lock's folder in the per-user data folder.
fs::path UserLock()
{
    return UserFolder() / "Lock";
}

TEST(InstanceLock, TakenOnlyInAFolderOfTheUsersOwn)
{
    struct Case {
        const char* what;
        std::optional<std::string> runtime; // nullopt: unset
        mode_t mode;
        uid_t owner;
        bool used;
    };
    testsupport::TempDir dir;
    const std::string runtime = (dir / "runtime").string();
    const uid_t me = ::geteuid();
    const Case cases[] = {
        {"the user's own", runtime, 0700, me, true},
        {"readable by all, writable by the user only", runtime, 0755, me, true},
        {"unset", std::nullopt, 0700, me, false},
        {"empty", std::string(), 0700, me, false},
        {"missing", (dir / "gone").string(), 0700, me, false},
        {"relative", "runtime", 0700, me, false},
        {"another user's", runtime, 0700, kOtherUser, false},
        {"shared by all", runtime, 01777, me, false},
        {"writable by all", runtime, 0777, me, false},
        {"writable by the group", runtime, 0770, me, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::create_directories(runtime);
        ASSERT_EQ(::chown(runtime.c_str(), c.owner, static_cast<gid_t>(-1)), 0);
        ASSERT_EQ(::chmod(runtime.c_str(), c.mode), 0);
        ScopedEnv env("XDG_RUNTIME_DIR", c.runtime);
        // The data folder always, so that copies started with and without a run-time folder meet.
        const std::vector<fs::path> folders = LockFolders();
        const std::vector<fs::path> expected =
            c.used ? std::vector<fs::path>{runtime, UserLock()} : std::vector<fs::path>{UserLock()};
        EXPECT_EQ(folders, expected);

        // Where it is taken, a second holder is refused until the first lets go.
        for (const fs::path& folder : folders) {
            InstanceLock first, second;
            EXPECT_EQ(first.Acquire(folder / "telvium.lock"), LockOutcome::kTaken);
            EXPECT_EQ(second.Acquire(folder / "telvium.lock"), LockOutcome::kHeldElsewhere);
            first.Release();
            EXPECT_EQ(second.Acquire(folder / "telvium.lock"), LockOutcome::kTaken);
        }
        ASSERT_EQ(::chown(runtime.c_str(), me, static_cast<gid_t>(-1)), 0);
        fs::remove_all(runtime);
    }
}

TEST(InstanceLock, AnotherUsersLockInASharedFolderBlocksNothing)
{
    testsupport::TempDir shared;
    ASSERT_EQ(::chmod(shared.path().c_str(), 01777), 0);
    ScopedEnv env("XDG_RUNTIME_DIR", shared.path().string());
    // Held by someone else where this user's copies would once have looked.
    InstanceLock theirs;
    ASSERT_EQ(theirs.Acquire(shared / "telvium.lock"), LockOutcome::kTaken);
    ASSERT_EQ(::chown((shared / "telvium.lock").c_str(), kOtherUser, static_cast<gid_t>(-1)), 0);

    EXPECT_EQ(LockFolders(), std::vector<fs::path>{UserLock()});
    InstanceLock mine;
    EXPECT_EQ(mine.Acquire(UserLock() / "telvium.lock"), LockOutcome::kTaken);
}

// Under a umask that leaves new folders writable by the group (002, where each user has a group
// of their own) as under 022, with and without a run-time folder: the lock's folder is made with
// mode 0700, and one set looser before (by hand, or made under that umask) is set back to it.
TEST(InstanceLock, TheLocksFolderIsPrivateWhateverTheUmask)
{
    testsupport::TempDir dir;
    const fs::path runtime = dir / "runtime";
    fs::create_directories(runtime);
    ASSERT_EQ(::chmod(runtime.c_str(), 0700), 0);
    for (const mode_t mask : {mode_t{002}, mode_t{022}})
        for (const bool withRuntime : {false, true})
            for (const bool madeLoose : {false, true}) {
                SCOPED_TRACE("umask " + std::to_string(mask) + (withRuntime ? ", a run-time folder" : ", no run-time folder") +
                             (madeLoose ? ", its folder made loose before" : ""));
                fs::remove_all(UserLock());
                // The data folder as that umask makes it.
                fs::create_directories(UserFolder());
                ASSERT_EQ(::chmod(UserFolder().c_str(), 0777 & ~mask), 0);
                if (madeLoose) {
                    fs::create_directories(UserLock());
                    ASSERT_EQ(::chmod(UserLock().c_str(), 0775), 0);
                }
                const mode_t saved = ::umask(mask);
                ScopedEnv env("XDG_RUNTIME_DIR", withRuntime ? std::optional<std::string>(runtime.string()) : std::nullopt);
                const std::vector<fs::path> folders = LockFolders();
                ::umask(saved);
                const std::vector<fs::path> expected =
                    withRuntime ? std::vector<fs::path>{runtime, UserLock()} : std::vector<fs::path>{UserLock()};
                ASSERT_EQ(folders, expected);
                struct stat st{};
                ASSERT_EQ(::lstat(UserLock().c_str(), &st), 0);
                EXPECT_EQ(st.st_mode & 07777, 0700u);
                EXPECT_EQ(st.st_uid, ::geteuid());
                // Two copies started without a run-time folder meet there.
                InstanceLock first, second;
                EXPECT_EQ(first.Acquire(UserLock() / "telvium.lock"), LockOutcome::kTaken);
                EXPECT_EQ(second.Acquire(UserLock() / "telvium.lock"), LockOutcome::kHeldElsewhere);
            }
    ASSERT_EQ(::chmod(UserFolder().c_str(), 0755), 0);
}

// Anything but a folder of the user's own at the lock folder's name is not used, nor changed.
TEST(InstanceLock, TheLocksFolderIsNeverALinkOrAnotherUsersFolder)
{
    testsupport::TempDir outside;
    ASSERT_EQ(::chmod(outside.path().c_str(), 0775), 0);
    ScopedEnv env("XDG_RUNTIME_DIR", std::nullopt);
    fs::remove_all(UserLock());
    fs::create_directories(UserFolder());
    fs::create_directory_symlink(outside.path(), UserLock());
    EXPECT_EQ(LockFolders(), std::vector<fs::path>{});
    struct stat st{};
    ASSERT_EQ(::stat(outside.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0775u) << "a link is not followed";
    fs::remove(UserLock());

    fs::create_directory(UserLock());
    ASSERT_EQ(::chmod(UserLock().c_str(), 0775), 0);
    ASSERT_EQ(::chown(UserLock().c_str(), kOtherUser, static_cast<gid_t>(-1)), 0);
    EXPECT_EQ(LockFolders(), std::vector<fs::path>{});
    ASSERT_EQ(::lstat(UserLock().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0775u) << "another user's folder keeps its mode";
    ASSERT_EQ(::chown(UserLock().c_str(), ::geteuid(), static_cast<gid_t>(-1)), 0);
    fs::remove_all(UserLock());
}

TEST(InstanceLock, OnlyARegularFileAtItsNameIsLocked)
{
    testsupport::TempDir dir, outside;
    const fs::path lock = dir / "telvium.lock";
    testsupport::WriteFile(outside / "theirs", "not a lock");

    // A link to a file, a link to nowhere, a folder, a pipe: each refused, none followed.
    fs::create_symlink(outside / "theirs", lock);
    InstanceLock holder;
    EXPECT_EQ(holder.Acquire(lock), LockOutcome::kNotAFile);
    EXPECT_FALSE(holder.IsHeld());
    fs::remove(lock);
    fs::create_symlink(outside / "missing", lock);
    EXPECT_EQ(holder.Acquire(lock), LockOutcome::kNotAFile);
    EXPECT_FALSE(fs::exists(outside / "missing"));
    fs::remove(lock);
    fs::create_directory(lock);
    EXPECT_EQ(holder.Acquire(lock), LockOutcome::kNotAFile);
    fs::remove(lock);
    ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0);
    EXPECT_EQ(holder.Acquire(lock), LockOutcome::kNotAFile);
    fs::remove(lock);
    EXPECT_EQ(testsupport::ReadFile(outside / "theirs"), "not a lock");

    // A file there already is simply taken.
    testsupport::WriteFile(lock, "");
    EXPECT_EQ(holder.Acquire(lock), LockOutcome::kTaken);
    EXPECT_TRUE(holder.IsHeld());
}
