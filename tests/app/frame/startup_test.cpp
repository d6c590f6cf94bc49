// Start-up and exit: the controller list, the settings file and the language, the address book,
// one copy only, /Autorun with a project against a simulated HMI, and SIGTERM during the run.
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <system_error>

#include <QDialog>
#include <QMessageBox>
#include <QTimer>

#include "app/progress_dialog.h"
#include "app/qt_ui_hooks.h"
#include "app/telvium_shell.h"
#include "app/telvium_view.h"
#include "linkages/transfer/recipe_rpc.h"
#include "ui/controls/grid_ctrl.h"
#include "ui/controls/prompt_dialog.h"
#include "ui/pages/main_tab_page.h"
#include "ui/pages/recipe_setting_tab_page.h"
#include "platform/clock.h"
#include "linkage/project_container.h"
#include "platform/daily_log.h"
#include "platform/event.h"
#include "platform/folders.h"
#include "tests/support/frame_linkage_parts.h"
#include "tests/support/desktop_entry_check.h"
#include "tests/support/gzip_test_support.h"
#include "tests/app/frame/frame_fixture.h"
#include "tests/app/frame/recipe_prompt_support.h"

extern char** environ;

namespace frametest {
namespace {

namespace fs = std::filesystem;

fs::path SettingsFile()
{
    return platform::UserFolder() / CTelviumShell::kSettingsFile;
}

// Puts the program folder back when a test changed it.
struct ProgramFolderGuard {
    fs::path saved = platform::ProgramFolder();
    ~ProgramFolderGuard() { platform::SetProgramFolder(saved); }
};

class Startup : public ::testing::Test {
protected:
    platform::RecordingUiHooks ui;
    platform::ScopedUiHooks scopedUi{ui};
};

TEST_F(Startup, WithoutTheControllerListTheProgramEndsWithTheMessage)
{
    ProgramFolderGuard guard;
    testsupport::TempDir empty;
    platform::SetProgramFolder(empty.path());
    CTelviumShell shell;
    shell.SetSingleInstanceCheck(false);
    EXPECT_FALSE(shell.InitInstance({}));
    ASSERT_EQ(ui.MessageCount(), 1u);
    EXPECT_EQ(ui.Messages()[0].text, "Controller List file is not found");
    EXPECT_EQ(ui.Messages()[0].caption, "Telvium");
    EXPECT_EQ(shell.Frame(), nullptr);
}

TEST_F(Startup, ShowsTheFrameReadsTheLanguageAndWritesTheSettingsAtExit)
{
    fs::create_directories(platform::UserFolder());
    testsupport::WriteFile(SettingsFile(), "[Environment]\r\nLanguage=Simplified Chinese\r\n[End]");
    {
        CTelviumShell shell;
        shell.SetSingleInstanceCheck(false);
        ASSERT_TRUE(shell.InitInstance({"plant.tdx"}));
        ASSERT_NE(shell.Frame(), nullptr);
        EXPECT_TRUE(shell.Frame()->isVisible());
        // A lone project path opens nothing.
        EXPECT_FALSE(shell.Frame()->IsDocumentOpen());
        EXPECT_EQ(shell.App().GetLanguageName(), "Simplified Chinese");
        EXPECT_TRUE(ui.Messages().empty());
        EXPECT_EQ(shell.ExitInstance(3), 3);
    }
    // The name is kept though no such language module exists.
    EXPECT_EQ(testsupport::ReadFile(SettingsFile()), "[Environment]\r\nLanguage=Simplified Chinese\r\n[End]");
}

TEST_F(Startup, TheAddressBookIsKeptAcrossExits)
{
    {
        CTelviumShell shell;
        shell.SetSingleInstanceCheck(false);
        ASSERT_TRUE(shell.InitInstance({}));
        shell.App().AddAddressBookItem("Ann", "ann@plant.local");
        shell.App().AddAddressBookItem("Bo", "bo@plant.local");
        shell.ExitInstance(0);
    }
    // The next start finds the book, and its own exit keeps it too.
    for (int start = 0; start < 2; ++start) {
        CTelviumShell shell;
        shell.SetSingleInstanceCheck(false);
        ASSERT_TRUE(shell.InitInstance({}));
        ASSERT_EQ(shell.App().GetAddressBookCount(), 2) << "start " << start;
        EXPECT_EQ(*shell.App().GetAddressBookName(0), "Ann");
        EXPECT_EQ(*shell.App().GetAddressBookAddress(1), "bo@plant.local");
        shell.ExitInstance(0);
    }
    EXPECT_TRUE(ui.Messages().empty());
}

TEST_F(Startup, OldDailyLogsGoAndFinishedDaysAreCompressedAtStart)
{
    fs::create_directories(platform::UserFolder());
    const std::time_t now = std::time(nullptr);
    const fs::path old = platform::DailyLogPath("Rpc", platform::FromTimeT(now - 40 * 86400));
    const fs::path yesterday = platform::DailyLogPath("Rpc", platform::FromTimeT(now - 86400));
    testsupport::WriteFile(old, "old");
    fs::last_write_time(old, fs::file_time_type::clock::now() - std::chrono::hours(40 * 24));
    testsupport::WriteFile(yesterday, "yesterday");
    // Compressed logs of the kept days: the old day is not among the newest days that have logs,
    // which are kept whatever their age.
    for (int d = 0; d < platform::kDailyLogKeepDays; ++d)
        testsupport::WriteFile(platform::DailyLogPath("Kept", platform::FromTimeT(now - d * 86400)).string() + ".gz", "kept");
    CTelviumShell shell;
    shell.SetSingleInstanceCheck(false);
    ASSERT_TRUE(shell.InitInstance({}));
    ASSERT_TRUE(shell.LogKeeper().WaitForPasses(1, 10000));
    EXPECT_FALSE(fs::exists(old));
    EXPECT_FALSE(fs::exists(old.string() + ".gz"));
    EXPECT_FALSE(fs::exists(yesterday));
    EXPECT_TRUE(fs::is_regular_file(yesterday.string() + ".gz"));
    shell.ExitInstance(0);
}

TEST_F(Startup, SettingsTextsAndCommandLines)
{
    struct Case {
        const char* text;
        const char* language;
    } cases[] = {{"[Environment]\r\nLanguage=English\r\n[End]", "English"},
                 {"Language=Traditional Chinese\r\n", "Traditional Chinese"},
                 {"[Environment]\r\nLanguage=English", ""},
                 {"nothing here", ""}};
    for (const Case& c : cases)
        EXPECT_EQ(CTelviumShell::LanguageFromSettings(c.text), c.language) << c.text;

    EXPECT_TRUE(CTelviumShell::IsAutorunCommandLine({"a.tdx", "/Autorun"}));
    EXPECT_TRUE(CTelviumShell::IsAutorunCommandLine({"a.tdx", "/AUTORUN"}));
    EXPECT_FALSE(CTelviumShell::IsAutorunCommandLine({"a.tdx"}));
    EXPECT_FALSE(CTelviumShell::IsAutorunCommandLine({"a.tdx", "/Run"}));
    EXPECT_FALSE(CTelviumShell::IsAutorunCommandLine({"a.tdx", "/Autorun", "x"}));
}

// The installed desktop entry as a file manager uses it: when it takes a file, the command it
// makes for a project must be one the program opens that project with; an entry that takes no
// file claims no file type (a lone project path would open nothing).
TEST_F(Startup, TheDesktopEntryHandsTheProgramOnlyWhatItOpens)
{
    const fs::path file = TELVIUM_DESKTOP_ENTRY;
    const auto keys = desktoptest::ReadEntryKeys(testsupport::ReadFile(file));
    ASSERT_TRUE(keys.count("Exec")) << file;
    const std::string project = "/home/op/plant.tdx";
    std::string exec = keys.at("Exec");
    bool takesFile = false;
    for (const std::string code : {"%f", "%F", "%u", "%U"})
        for (size_t at; (at = exec.find(code)) != std::string::npos; takesFile = true)
            exec.replace(at, code.size(), project);
    const std::vector<std::string> command = desktoptest::SplitExec(exec);
    ASSERT_FALSE(command.empty()) << exec;
    EXPECT_EQ(command[0], "telvium");
    const std::vector<std::string> arguments(command.begin() + 1, command.end());
    if (takesFile)
        EXPECT_TRUE(CTelviumShell::IsAutorunCommandLine(arguments)) << "the project handed over is not opened: " << exec;
    else
        EXPECT_FALSE(keys.count("MimeType")) << "a file type is claimed but no file is taken: " << exec;
    std::string said;
    bool ran = false;
    EXPECT_TRUE(desktoptest::Validates(file, said, ran)) << said;
}

TEST_F(Startup, TheUsersOwnSettingsFileIsNotOverwrittenByTheProgramsCopy)
{
    ProgramFolderGuard guard;
    testsupport::TempDir program;
    fs::create_directories(program / "Controller");
    fs::copy_file(guard.saved / "Controller" / "ControllerList.ini", program / "Controller" / "ControllerList.ini");
    testsupport::WriteFile(program / "Telvium.ini", "[Environment]\r\nLanguage=Program Copy\r\n[End]");
    platform::SetProgramFolder(program.path());
    std::filesystem::remove(SettingsFile());

    CTelviumShell first;
    first.SetSingleInstanceCheck(false);
    ASSERT_TRUE(first.InitInstance({}));
    EXPECT_EQ(first.App().GetLanguageName(), "Program Copy");
    first.App().SetLanguage("English");
    first.ExitInstance(0);

    CTelviumShell second;
    second.SetSingleInstanceCheck(false);
    ASSERT_TRUE(second.InitInstance({}));
    EXPECT_EQ(second.App().GetLanguageName(), "English");
    second.ExitInstance(0);
}

// One copy per user: the lock in the user's run-time folder refuses a second copy, with the
// reason on standard error and no box nobody could answer offscreen; a copy that dies lets go of
// it; a process of the same name that holds no lock (another user's copy) refuses nothing.
TEST_F(Startup, OneCopyPerUserThroughTheLockInTheRuntimeFolder)
{
    testsupport::TempDir runtime;
    setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    ASSERT_EQ(CTelviumShell::InstanceLockFiles(),
              (std::vector<fs::path>{runtime / "telvium.lock", platform::UserFolder() / "Lock" / "telvium.lock"}));

    {
        CTelviumShell first;
        ASSERT_TRUE(first.InitInstance({}));
        CTelviumShell second;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(second.InitInstance({}));
        EXPECT_NE(testing::internal::GetCapturedStderr().find("The Telvium Application is runnung !"), std::string::npos);
        EXPECT_EQ(ui.MessageCount(), 0u) << "a box offscreen would wait for ever";
        EXPECT_EQ(second.Frame(), nullptr);
        first.ExitInstance(0);
    }

    // Held by another process: refused while it lives, free the moment it is killed.
    const std::string command = "flock '" + (runtime / "telvium.lock").string() + "' sh -c 'echo $$; exec sleep 60'";
    FILE* holder = popen(command.c_str(), "r");
    ASSERT_NE(holder, nullptr);
    char line[32] = {};
    ASSERT_NE(fgets(line, sizeof line, holder), nullptr) << "flock did not take the lock";
    {
        CTelviumShell refused;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(refused.InitInstance({}));
        testing::internal::GetCapturedStderr();
    }
    kill(std::atoi(line), SIGKILL);
    pclose(holder);

    // A program called telvium that is not this user's copy is no reason to refuse.
    testsupport::TempDir dir;
    const fs::path copy = dir / "telvium";
    fs::copy_file("/bin/sleep", copy);
    pid_t child = 0;
    const std::string path = copy.string();
    char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>("60"), nullptr};
    ASSERT_EQ(posix_spawn(&child, path.c_str(), nullptr, nullptr, argv, environ), 0);
    {
        CTelviumShell shell;
        EXPECT_TRUE(shell.InitInstance({}));
        shell.ExitInstance(0);
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_EQ(ui.MessageCount(), 0u);
}

// The lock is also in the per-user data folder's lock folder, so copies started with and without
// a run-time folder meet there, also under a umask that makes the data folder writable by the
// group; a link at the lock's name refuses the start instead of letting every copy run.
TEST_F(Startup, OneCopyPerUserWithOrWithoutARuntimeFolderAndNoneThroughALink)
{
    testsupport::TempDir runtime;
    testsupport::ScopedEnv noRuntime("XDG_RUNTIME_DIR", std::nullopt);
    const fs::path lock = platform::UserFolder() / "Lock" / "telvium.lock";
    ASSERT_EQ(CTelviumShell::InstanceLockFiles(), std::vector<fs::path>{lock});
    {
        auto first = std::make_unique<CTelviumShell>();
        {
            testsupport::ScopedEnv withRuntime("XDG_RUNTIME_DIR", runtime.path().string());
            ASSERT_TRUE(first->InitInstance({}));
        }
        CTelviumShell second;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(second.InitInstance({}));
        EXPECT_NE(testing::internal::GetCapturedStderr().find("The Telvium Application is runnung !"), std::string::npos);
        first->ExitInstance(0);
    }
    for (const mode_t mask : {mode_t{022}, mode_t{002}}) {
        SCOPED_TRACE("umask " + std::to_string(mask));
        ASSERT_EQ(::chmod(platform::UserFolder().c_str(), 0777 & ~mask), 0);
        const mode_t saved = ::umask(mask);
        CTelviumShell alone;
        EXPECT_TRUE(alone.InitInstance({}));
        CTelviumShell second;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(second.InitInstance({}));
        testing::internal::GetCapturedStderr();
        alone.ExitInstance(0);
        ::umask(saved);
    }
    ASSERT_EQ(::chmod(platform::UserFolder().c_str(), 0755), 0);

    testsupport::TempDir outside;
    testsupport::WriteFile(outside / "theirs", "not a lock");
    fs::remove(lock);
    fs::create_symlink(outside / "theirs", lock);
    {
        CTelviumShell refused;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(refused.InitInstance({}));
        EXPECT_NE(testing::internal::GetCapturedStderr().find("The lock file " + lock.string() + " is not a regular file"),
                  std::string::npos);
        EXPECT_EQ(refused.Frame(), nullptr);
    }
    EXPECT_EQ(testsupport::ReadFile(outside / "theirs"), "not a lock");
    fs::remove(lock);
    EXPECT_EQ(ui.MessageCount(), 0u);
}

// A lock folder that is a link or another user's is not used, and with it no copy could take
// the lock when started without a run-time folder: the start is refused naming the folder, with
// or without a run-time folder, and what the link names is left alone.
TEST_F(Startup, ALockFolderThatIsALinkOrAnotherUsersRefusesTheStart)
{
    testsupport::TempDir runtime, outside;
    ASSERT_EQ(::chmod(runtime.path().c_str(), 0700), 0);
    const fs::path folder = platform::UserFolder() / "Lock";
    const auto refused = [&](const std::string& what) {
        for (const bool withRuntime : {false, true}) {
            SCOPED_TRACE(what + (withRuntime ? ", a run-time folder" : ", no run-time folder"));
            testsupport::ScopedEnv env("XDG_RUNTIME_DIR",
                                       withRuntime ? std::optional<std::string>(runtime.path().string()) : std::nullopt);
            CTelviumShell shell;
            testing::internal::CaptureStderr();
            EXPECT_FALSE(shell.InitInstance({}));
            EXPECT_NE(testing::internal::GetCapturedStderr().find("The lock folder " + folder.string()), std::string::npos);
            EXPECT_EQ(shell.Frame(), nullptr);
        }
    };
    fs::create_directories(platform::UserFolder());
    fs::remove_all(folder);
    fs::create_directory_symlink(outside.path(), folder);
    refused("a link");
    EXPECT_TRUE(fs::is_empty(outside.path()));
    fs::remove(folder);

    fs::create_directory(folder);
    ASSERT_EQ(::chown(folder.c_str(), 4242, static_cast<gid_t>(-1)), 0);
    refused("another user's folder");
    ASSERT_EQ(::chown(folder.c_str(), ::geteuid(), static_cast<gid_t>(-1)), 0);
    fs::remove_all(folder);

    // The folder made anew is used.
    CTelviumShell shell;
    EXPECT_TRUE(shell.InitInstance({}));
    shell.ExitInstance(0);
    EXPECT_EQ(ui.MessageCount(), 0u);
}

// A lock folder that cannot be made (the per-user data folder cannot be written) refuses the
// start also with a usable run-time folder, and says why it could not be made instead of asking
// to remove what is not there.
TEST_F(Startup, ALockFolderThatCannotBeMadeSaysWhy)
{
    testsupport::TempDir runtime, blocked;
    ASSERT_EQ(::chmod(runtime.path().c_str(), 0700), 0);
    testsupport::ScopedEnv env("XDG_RUNTIME_DIR", runtime.path().string());
    const auto refused = [&](const std::string& what, int error) {
        SCOPED_TRACE(what);
        const fs::path folder = platform::UserFolder() / "Lock";
        CTelviumShell shell;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(shell.InitInstance({}));
        EXPECT_NE(testing::internal::GetCapturedStderr().find(
                      "The lock folder " + folder.string() + " cannot be made (" +
                      std::system_category().message(error) +
                      "); let this user write its folder and start Telvium again.\n"),
                  std::string::npos);
        EXPECT_EQ(shell.Frame(), nullptr);
    };
    // Permissions do not stop root: a file where a folder of the path should be does, and so
    // does a read-only file system.
    {
        testsupport::ScopedEnv data("XDG_DATA_HOME", blocked.path().string());
        testsupport::WriteFile(platform::UserFolder().parent_path().parent_path(), "not a folder");
        refused("a file in its path", ENOTDIR);
    }
    {
        testsupport::SmallFileSystem readOnly(platform::UserFolder(), 64 * 1024, true);
        if (readOnly.Mounted())
            refused("a read-only file system", EROFS);
    }
    {
        // The folders above it cannot be made either: theirs is the reason.
        testsupport::TempDir home;
        testsupport::ScopedEnv data("XDG_DATA_HOME", home.path().string());
        testsupport::SmallFileSystem readOnly(home.path(), 64 * 1024, true);
        if (readOnly.Mounted())
            refused("a read-only data folder", EROFS);
    }
    CTelviumShell shell;
    EXPECT_TRUE(shell.InitInstance({}));
    shell.ExitInstance(0);
    EXPECT_EQ(ui.MessageCount(), 0u);
}

TEST_F(Startup, RestartCommandNamesTheRelauncherThisProcessAndTheProject)
{
    CTelviumShell shell;
    std::vector<std::string> command = shell.RestartCommand();
    ASSERT_EQ(command.size(), 3u);
    EXPECT_EQ(command[0], (platform::ProgramFolder() / "Relauncher").string());
    EXPECT_EQ(command[1], std::to_string(getpid()));
    shell.App().SetRestartProject("/data/plant one.tdx");
    command = shell.RestartCommand();
    ASSERT_EQ(command.size(), 4u);
    EXPECT_EQ(command[3], "/data/plant one.tdx");
}

class Autorun : public Startup {
protected:
    // A project of one linkage on the simulated HMI, both with the password; its path.
    std::string SaveProject(const std::string& password)
    {
        sim.SetPassword(password);
        EXPECT_TRUE(sim.Start());
        const std::string path = (dir / "plant.tdx").string();
        CProject project;
        auto line = std::make_unique<CFrameLinkage>();
        line->SetLinkageName("Line");
        line->SetActiveFlag(1);
        line->Add("Press", "127.0.0.1", sim.Port())->SetPassword(password);
        project.AddLinkage(std::move(line));
        project.Options().LocalHostPortNum = testsupport::FreeTcpPort();
        EXPECT_EQ(project.SaveProject(path, true), 1);
        return path;
    }

    // The program started on the project with the autorun switch as `option` spells it, the
    // autorun's time `delay` ms away, its server on the loopback address.
    void LaunchAutorun(CTelviumShell& shell, const std::string& path, int delay = 0, const char* option = "/Autorun")
    {
        shell.SetSingleInstanceCheck(false);
        shell.SetAutorunDelay(delay);
        ASSERT_TRUE(shell.InitInstance({path, option}));
        shell.Frame()->Run().SetServerAddress("127.0.0.1");
    }

    void PumpUntilRunning(CMainFrame& frame)
    {
        for (int i = 0; i < 20 && !frame.Run().IsRunning(); ++i)
            Pump(1);
    }

    std::string LastMessage() const { return ui.Messages().empty() ? "" : ui.Messages().back().text; }

    // The program started on the project with /Autorun, pumped until its Run is in progress.
    void StartAutorun(CTelviumShell& shell, const std::string& path)
    {
        ASSERT_NO_FATAL_FAILURE(LaunchAutorun(shell, path, 0, "/autorun"));
        PumpUntilRunning(*shell.Frame());
        ASSERT_TRUE(shell.Frame()->Run().IsRunning()) << LastMessage();
    }

    // Pumped until the autorun's project runs: it is the one open.
    void ExpectItRuns(CTelviumShell& shell, const std::string& path)
    {
        PumpUntilRunning(*shell.Frame());
        EXPECT_TRUE(shell.Frame()->Run().IsRunning()) << LastMessage();
        EXPECT_EQ(shell.App().GetProjectPath(), path);
    }

    void StopAndExit(CTelviumShell& shell)
    {
        shell.Frame()->Run().OnStop();
        shell.ExitInstance(0);
    }

    ScopedFrameKind kind;
    testsupport::TempDir dir;
    hmisim::HmiSimulator sim;
};

TEST_F(Autorun, OpensAndRunsWithTheStoredPasswordsAndSigtermEndsTheSession)
{
    const std::string path = SaveProject(kPassword);
    CTelviumShell shell;
    ASSERT_NO_FATAL_FAILURE(StartAutorun(shell, path));
    CMainFrame& frame = *shell.Frame();
    EXPECT_EQ(shell.App().GetAutorun(), 1);
    EXPECT_EQ(shell.App().GetProjectPath(), path);
    // The password question was answered from the project without a dialog.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(ui.Messages().empty());
    auto* line = static_cast<CFrameLinkage*>(shell.App().GetLinkage(0));
    EXPECT_TRUE(Connected(line->GetHmi(0)));

    // The supervisor ends the program: Stop, the kinds' end-of-session step, the window closes.
    ASSERT_EQ(raise(SIGTERM), 0);
    for (int i = 0; i < 20 && frame.isVisible(); ++i)
        Pump(1);
    EXPECT_FALSE(frame.Run().IsRunning());
    EXPECT_FALSE(frame.Run().IsServerListening());
    EXPECT_EQ(line->stops, 1);
    EXPECT_EQ(line->endSessions, 1);
    EXPECT_FALSE(frame.isVisible());
    EXPECT_TRUE(ui.Messages().empty()) << "nobody answers a question at the end of a session";
    shell.ExitInstance(0);
}

TEST_F(Autorun, AnEmptyPasswordOnTheHmiAndInTheProjectLogsIn)
{
    const std::string path = SaveProject("");
    CTelviumShell shell;
    ASSERT_NO_FATAL_FAILURE(StartAutorun(shell, path));
    EXPECT_TRUE(ui.Messages().empty());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    const auto logins = sim.RequestsFor(kRpcLogin);
    ASSERT_FALSE(logins.empty());
    EXPECT_EQ(logins.front().header.length, 4u) << "the key alone";
    StopAndExit(shell);
}

// The autorun's time comes while the user has a dialog open: the project opening under it would
// close the page that asked. The open waits for the answer, then runs at once; a second dialog
// opened right after the first is waited for too.
TEST_F(Autorun, WaitsUntilTheOpenDialogIsAnsweredThenRuns)
{
    const std::string path = SaveProject(kPassword);
    CTelviumShell shell;
    ASSERT_NO_FATAL_FAILURE(LaunchAutorun(shell, path));
    CMainFrame& frame = *shell.Frame();

    // The code that asked asks a second question as soon as the first is answered, before the
    // event loop comes back.
    int asked = 0;
    for (int round = 0; round < 2; ++round) {
        QMessageBox prompt(QMessageBox::Question, "Telvium", "Save the changes?", QMessageBox::Yes | QMessageBox::No,
                           &frame);
        QTimer::singleShot(0, &prompt, [&] {
            // The autorun's zero timer, and the first answer's wake-up, come while it waits.
            Pump(5);
            EXPECT_TRUE(shell.App().GetProjectPath().empty());
            EXPECT_FALSE(frame.Run().IsRunning());
            EXPECT_EQ(QApplication::activeModalWidget(), &prompt);
            prompt.done(QMessageBox::No);
        });
        ++asked;
        prompt.exec();
    }
    ASSERT_EQ(asked, 2);
    ExpectItRuns(shell, path);
    EXPECT_EQ(shell.App().GetAutorun(), 1);
    const std::string written = testsupport::ReadFile(platform::DailyLogPath("Rpc", platform::LocalTime()));
    const std::string waits = "Autorun: " + path + " waits until the open dialog is answered";
    ASSERT_NE(written.find(waits), std::string::npos) << written;
    EXPECT_EQ(written.find(waits, written.find(waits) + 1), std::string::npos) << "told once";
    StopAndExit(shell);
}

// The session ends (SIGTERM) while the autorun waits behind a question or a wait of the window:
// the question or the wait ends as its Cancel would, the window closes, and the project is not
// opened afterwards. A box of the program's own holds the close until it has returned, and so does
// a wait; a page's own dialog does not.
TEST_F(Autorun, TheSessionEndWhileItWaitsEndsTheProgramWithoutOpeningIt)
{
    const std::string path = SaveProject(kPassword);
    enum class Behind { kProgramBox, kPageDialog, kWindowWait };
    for (const Behind behind : {Behind::kProgramBox, Behind::kPageDialog, Behind::kWindowWait}) {
        SCOPED_TRACE(behind == Behind::kProgramBox   ? "a box of the program's"
                     : behind == Behind::kPageDialog ? "a page's dialog"
                                                     : "a wait of the window");
        QtUiHooks boxes;
        platform::ScopedUiHooks scopedBoxes(boxes);
        CTelviumShell shell;
        ASSERT_NO_FATAL_FAILURE(LaunchAutorun(shell, path));
        CMainFrame& frame = *shell.Frame();
        bool asked = false;
        QTimer::singleShot(0, &frame, [&] {
            asked = true;
            // The autorun's time comes, then the session ends.
            Pump(5);
            EXPECT_EQ(QApplication::activeModalWidget() != nullptr, behind != Behind::kWindowWait);
            EXPECT_TRUE(shell.App().GetProjectPath().empty());
            ASSERT_EQ(raise(SIGTERM), 0);
            for (int i = 0; i < 20 && QApplication::activeModalWidget(); ++i)
                Pump(1);
        });
        switch (behind) {
        case Behind::kProgramBox:
            platform::Ui().ShowMessage("Save the changes?", "Telvium", platform::kMbYesNoCancel);
            break;
        case Behind::kPageDialog: {
            QDialog prompt(&frame);
            prompt.exec();
            break;
        }
        case Behind::kWindowWait: {
            // The data source answers only when the wait is cancelled.
            platform::Event cancelled;
            EXPECT_FALSE(frame.Run().WaitForWorker(
                "Reading the tables of the data source Plant ...", [&] { cancelled.Wait(); },
                [&] { cancelled.Set(); }));
            break;
        }
        }
        ASSERT_TRUE(asked);
        for (int i = 0; i < 20 && frame.isVisible(); ++i)
            Pump(1);
        Pump();
        EXPECT_FALSE(frame.isVisible());
        EXPECT_TRUE(shell.App().GetProjectPath().empty());
        EXPECT_FALSE(frame.IsDocumentOpen());
        EXPECT_FALSE(frame.Run().IsRunning());
        EXPECT_FALSE(frame.Run().IsServerListening());
        shell.ExitInstance(0);
    }
}

// The autorun's time comes while the program's own Modify Recipe prompt waits over the recipe's
// sheet, on the recipe page of the project the user has open: the page and its sheet stay until
// the prompt is answered and the edit is taken; then the autorun's project opens and runs.
TEST_F(Autorun, ItsTimeComingAtTheModifyRecipePromptWaitsForTheEditToEnd)
{
    const std::string path = SaveProject(kPassword);
    CTelviumShell shell;
    // The time comes when the test says.
    ASSERT_NO_FATAL_FAILURE(LaunchAutorun(shell, path, 24 * 3600 * 1000));
    CMainFrame& frame = *shell.Frame();
    // The user's project, unsaved: the autorun's open saves it here.
    frame.SetFileChooser([this](bool) { return (dir / "recipes.tdx").string(); });
    const fs::path file = dir / "r.rcp";
    shell.App().AddLinkage(RecipeOf7And9(file, sim.Port()));
    frame.OpenDocument();
    frame.GetProjectTree()->SelectLinkage("Recipe");
    CMainTabPage& hub = *frame.View().Hub();
    ClickTab(hub, 1);
    Pump();
    auto* page = dynamic_cast<CRecipeSettingTabPage*>(hub.GetPage(1));
    ASSERT_NE(page, nullptr);

    int prompts = 0;
    QTimer look;
    look.setInterval(0);
    QObject::connect(&look, &QTimer::timeout, [&] {
        auto* prompt = qobject_cast<CPromptDialog*>(QApplication::activeModalWidget());
        if (!prompt || !prompt->isVisible() || prompts++ > 0)
            return;
        shell.RunAutorun();
        Pump(5);
        EXPECT_EQ(QApplication::activeModalWidget(), static_cast<QWidget*>(prompt));
        EXPECT_TRUE(shell.App().GetProjectPath().empty());
        EXPECT_EQ(shell.App().GetLinkageCount(), 1);
        prompt->accept();
    });
    look.start();
    PressModify(*page);
    look.stop();
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(testsupport::ReadFile(file), kRecipeOf7And9);
    ExpectItRuns(shell, path);
    StopAndExit(shell);
}

// The busy window of a wait under a dialog holds the clicks, so it is the modal window when the
// autorun's time comes; it hides without an answer. The autorun then waits for the dialog below
// it, and runs once that is answered.
TEST_F(Autorun, ABusyWindowThatHidesUnansweredHandsTheWaitOnToTheDialogBelow)
{
    const std::string path = SaveProject(kPassword);
    CTelviumShell shell;
    ASSERT_NO_FATAL_FAILURE(LaunchAutorun(shell, path));
    CMainFrame& frame = *shell.Frame();
    {
        // The busy window is up when the autorun's time comes.
        QDialog wizard(&frame);
        wizard.setModal(true);
        wizard.show();
        frame.ShowProgress("Reading the tables of the data source Plant ...", true);
        EXPECT_EQ(QApplication::activeModalWidget(), static_cast<QWidget*>(frame.BusyWindow()));
        Pump(5);
        frame.ShowProgress("Reading the tables of the data source Plant ...", false);
        Pump(5);
        EXPECT_EQ(QApplication::activeModalWidget(), static_cast<QWidget*>(&wizard));
        EXPECT_TRUE(shell.App().GetProjectPath().empty());
        wizard.done(QDialog::Accepted);
    }
    ExpectItRuns(shell, path);
    StopAndExit(shell);
}

// The dialog the autorun waits for asks again after its answer (a prompt that finds the work not
// done), or goes without an answer (deleted while shown): the autorun waits through the second
// question and runs once it is answered, or once the dialog has gone.
TEST_F(Autorun, ADialogThatAsksAgainOrGoesUnansweredStillLetsItRun)
{
    const std::string path = SaveProject(kPassword);
    for (const bool deleted : {false, true}) {
        SCOPED_TRACE(deleted ? "deleted unanswered" : "asked again");
        CTelviumShell shell;
        ASSERT_NO_FATAL_FAILURE(LaunchAutorun(shell, path));
        CMainFrame& frame = *shell.Frame();
        const auto waits = [&](QDialog& prompt) {
            Pump(5);
            EXPECT_EQ(QApplication::activeModalWidget(), static_cast<QWidget*>(&prompt));
            EXPECT_TRUE(shell.App().GetProjectPath().empty());
        };
        if (deleted) {
            auto* prompt = new QDialog(&frame);
            prompt->setModal(true);
            prompt->show();
            waits(*prompt);
            delete prompt;
        } else {
            QDialog prompt(&frame);
            for (int round = 0; round < 2; ++round) {
                QTimer::singleShot(0, &prompt, [&] {
                    waits(prompt);
                    prompt.done(QDialog::Accepted);
                });
                prompt.exec();
            }
        }
        ExpectItRuns(shell, path);
        StopAndExit(shell);
    }
}

// The autorun's time comes while the window waits for a worker with no dialog up (a page's read
// of its data source): the project cannot be replaced under the page meanwhile. The autorun
// opens and runs it once the wait has returned, instead of giving up; when the user closed the
// window during the wait, the program ends without opening it.
TEST_F(Autorun, TheTimeComingDuringAWaitOfTheWindowRunsOnceTheWaitHasReturned)
{
    const std::string path = SaveProject(kPassword);
    RoadUiHooks pumping;
    pumping.pumpEvents = true;
    platform::ScopedUiHooks scopedPumping(pumping);
    for (const bool exitChosen : {false, true}) {
        SCOPED_TRACE(exitChosen ? "the window closed during the wait" : "nothing chosen");
        CTelviumShell shell;
        ASSERT_NO_FATAL_FAILURE(LaunchAutorun(shell, path));
        CMainFrame& frame = *shell.Frame();
        const size_t logins = sim.RequestsFor(kRpcLogin).size();
        platform::Event answered;
        pumping.AtNextPump([&] {
            Pump(5);
            EXPECT_TRUE(shell.App().GetProjectPath().empty());
            // Exit is not offered meanwhile; the window's close button is.
            if (exitChosen)
                frame.close();
            answered.Set();
        });
        EXPECT_TRUE(frame.Run().WaitForWorker("Reading the tables of the data source Plant ...",
                                              [&] { answered.Wait(); }, {}));
        EXPECT_TRUE(shell.App().GetProjectPath().empty()) << "not under the caller of the wait";
        for (int i = 0; i < 20 && !frame.Run().IsRunning() && frame.isVisible(); ++i)
            Pump(1);
        Pump();
        if (exitChosen) {
            EXPECT_FALSE(frame.isVisible());
            EXPECT_TRUE(shell.App().GetProjectPath().empty());
            EXPECT_EQ(sim.RequestsFor(kRpcLogin).size(), logins) << "no run started";
            const std::string written = testsupport::ReadFile(platform::DailyLogPath("Rpc", platform::LocalTime()));
            EXPECT_NE(written.find("Autorun: " + path + " is not opened, the program ends"), std::string::npos);
        } else {
            EXPECT_TRUE(frame.Run().IsRunning());
            EXPECT_EQ(shell.App().GetProjectPath(), path);
            frame.Run().OnStop();
        }
        shell.ExitInstance(0);
    }
}

// What gzip tools make of a project: the same container with the file's name, a time and a
// header CRC in its gzip header. It opens and runs; a file that is no project at all is said to
// be so, in the log and to the user, and nothing runs.
TEST_F(Autorun, AProjectGzippedByAToolRunsAndOneThatCannotBeOpenedIsReported)
{
    const std::string path = SaveProject(kPassword);
    std::string text;
    ASSERT_EQ(ReadProjectFile(path, text), 1);
    std::string scrambled = text;
    ScrambleText(scrambled);
    const uint32_t size = static_cast<uint32_t>(scrambled.size());
    std::string payload(kVersionedMagic);
    for (int i = 0; i < 4; ++i)
        payload.push_back(static_cast<char>(size >> (8 * i)));
    testsupport::WriteFile(path, testsupport::GzipWithHeader(payload + scrambled, {"plant.tdx", "", "", true, 1700000000}));
    {
        CTelviumShell shell;
        ASSERT_NO_FATAL_FAILURE(StartAutorun(shell, path));
        EXPECT_TRUE(ui.Messages().empty());
        StopAndExit(shell);
    }

    const fs::path log = platform::DailyLogPath("Rpc", platform::LocalTime());
    std::error_code ignored;
    fs::remove(log, ignored);
    const std::string broken = (dir / "broken.tdx").string();
    testsupport::WriteFile(broken, "not a project");
    CTelviumShell shell;
    shell.SetSingleInstanceCheck(false);
    shell.SetAutorunDelay(0);
    ASSERT_TRUE(shell.InitInstance({broken, "/Autorun"}));
    for (int i = 0; i < 20 && ui.Messages().empty(); ++i)
        Pump(1);
    ASSERT_EQ(ui.MessageCount(), 1u);
    EXPECT_EQ(ui.Messages()[0].text, "Open File Fail!");
    EXPECT_FALSE(shell.Frame()->Run().IsRunning());
    EXPECT_EQ(shell.App().GetAutorun(), 0);
    const std::string written = testsupport::ReadFile(log);
    EXPECT_NE(written.find("Project open: " + broken + " not opened: not a project container"), std::string::npos)
        << written;
    EXPECT_NE(written.find("Autorun: " + broken + " was not opened"), std::string::npos) << written;
    shell.ExitInstance(0);
}

} // namespace
} // namespace frametest

namespace frametest {
namespace {

pid_t Spawn(const std::vector<std::string>& command)
{
    std::vector<char*> argv;
    for (const std::string& part : command)
        argv.push_back(const_cast<char*>(part.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    return posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

TEST(Relauncher, StartsTheProgramOnlyAfterTheOldProcessEnded)
{
    testsupport::TempDir dir;
    const fs::path marker = dir / "started";
    const pid_t old = Spawn({"/bin/sleep", "60"});
    ASSERT_GT(old, 0);
    // The new program notes the argument it got and whether the old process was still there.
    const std::string script = "if kill -0 " + std::to_string(old) + " 2>/dev/null; then s=alive; else s=gone; fi; " +
                               "echo \"$0 $s\" > '" + marker.string() + "'";
    const pid_t relauncher = Spawn({(platform::ProgramFolder() / "Relauncher").string(), std::to_string(old), "/bin/sh",
                                    "-c", script, "plant one.tdx"});
    ASSERT_GT(relauncher, 0);
    int status = 0;
    kill(old, SIGKILL);
    waitpid(old, nullptr, 0);
    ASSERT_EQ(waitpid(relauncher, &status, 0), relauncher);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(testsupport::ReadFile(marker), "plant one.tdx gone\n");
}

} // namespace
} // namespace frametest
