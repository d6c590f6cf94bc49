#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <deque>
#include <sys/resource.h>
#include <filesystem>

#include "core/file_helpers.h"
#include "platform/folders.h"
#include "platform/text_encoding.h"
#include "platform/ui_hooks.h"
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
