// Desktop entries that start the program: the Exec line read back by the Desktop Entry rules (and
// by the system's validator where installed) gives the program and its arguments unchanged,
// whatever their characters; the folders follow the XDG variables and user-dirs.dirs; the file
// is written whole or not at all.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "core/shell_shortcut.h"
#include "tests/support/desktop_entry_check.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using desktoptest::ScopedEnv;

// One round-trip case: what labels the failure trace, while program and project become the first
// two elements of the command that goes into the entry.
struct ExecCase {
    const char* what;
    std::string program;
    std::string project;
};

// Builds the entry text, reads its keys back with the helpers in desktoptest and compares the
// split Exec line with the original vector. Comparing whole vectors also checks the number of
// arguments: a project path with blanks that broke into two would give four elements instead of
// three.
TEST(ShellShortcut, ExecLineReadsBackAsTheProgramThePathAndAutorun)
{
    const ExecCase cases[] = {
        {"plain", "/opt/telvium/telvium", "/home/op/plant.tdx"},
        {"blanks", "/opt/my programs/telvium", "/home/op/line 1/plant two.tdx"},
        {"quotes", "/opt/telvium/telvium", "/home/op/it's \"the\" plant.tdx"},
        {"shell characters", "/opt/telvium/telvium", "/data/a;b&c|d*e?f#g(h)i~j<k>l.tdx"},
        {"escapes inside quotes", "/opt/te$t/telvium", "/data/back\\slash/$HOME/`id`.tdx"},
        {"percent signs", "/opt/100%/telvium", "/data/50%_off %f %u.tdx"},
        {"tab", "/opt/telvium/telvium", "/data/tab\there.tdx"},
        {"leading blank", "/opt/telvium/telvium", " lead.tdx"},
        {"non-ASCII", "/opt/telvium/telvium", "/home/op/Linie Nr. 3 \xC3\xBC\xC3\x9F.tdx"},
    };
    testsupport::TempDir dir;
    for (const ExecCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> command{c.program, c.project, "/Autorun"};
        // The third member is the working folder, taken as the program's parent, so "/opt/my
        // programs/telvium" gives "/opt/my programs".
        const std::string text =
            shell_shortcut::DesktopEntryText({"QZM Telvium Runtime", command, fs::path(c.program).parent_path().string()});
        const auto keys = desktoptest::ReadEntryKeys(text);
        // Stops here when the key is missing, because the at() below would throw instead of
        // reporting a failed check.
        ASSERT_TRUE(keys.count("Exec"));
        EXPECT_EQ(desktoptest::SplitExec(keys.at("Exec")), command) << keys.at("Exec");
        // Path and Name are plain string values, so only the string escapes are undone. The Exec
        // line also carries argument quoting and percent codes, which is why it goes through
        // SplitExec.
        EXPECT_EQ(desktoptest::UnescapeValue(keys.at("Path")), fs::path(c.program).parent_path().string());
        EXPECT_EQ(keys.at("Type"), "Application");
        EXPECT_EQ(desktoptest::UnescapeValue(keys.at("Name")), "QZM Telvium Runtime");

        const fs::path file = dir / "entry.desktop";
        testsupport::WriteFile(file, text);
        std::string said;
        bool ran = false;
        EXPECT_TRUE(desktoptest::Validates(file, said, ran)) << said << "\n" << text;
    }
}

TEST(ShellShortcut, NamesAreOneFileAndKeepTheirBlanks)
{
    // The last name is built with an explicit length of 3, since a plain literal would end at the
    // zero byte and test the usable name "a". A slash would make the name a path, and "." and ".."
    // already name folders.
    const std::pair<std::string, bool> names[] = {{"QZM Telvium Runtime", true}, {" lead", true}, {"a\\b", true},
                                                  {"", false},  {".", false}, {"..", false}, {"a/b", false},
                                                  {std::string("a\0b", 3), false}};
    for (const auto& [name, usable] : names)
        EXPECT_EQ(shell_shortcut::IsUsableName(name), usable) << name;
    // A name's leading blank and backslash survive the string escapes.
    const auto keys = desktoptest::ReadEntryKeys(shell_shortcut::DesktopEntryText({" lead\\x", {"/p"}, ""}));
    EXPECT_EQ(desktoptest::UnescapeValue(keys.at("Name")), " lead\\x");
    EXPECT_FALSE(keys.count("Path")) << "no working folder, no Path key";
}

TEST(ShellShortcut, StartupFolderFollowsTheConfigHome)
{
    testsupport::TempDir dir;
    // HOME points into the temporary folder, so the fallback locations can be told apart from the
    // real user's.
    ScopedEnv home("HOME", dir.path().string());
    {
        // The inner block ends this override before the loop below tries its own values.
        ScopedEnv config("XDG_CONFIG_HOME", (dir / "cfg").string());
        EXPECT_EQ(shell_shortcut::StartupFolder(), dir / "cfg" / "autostart");
    }
    // Unset, empty and relative values are treated alike: each falls back to .config below HOME.
    // The empty optional stands for the unset variable.
    for (std::optional<std::string> unusable : {std::optional<std::string>(), std::optional<std::string>(""),
                                                std::optional<std::string>("relative/cfg")}) {
        ScopedEnv config("XDG_CONFIG_HOME", unusable);
        EXPECT_EQ(shell_shortcut::StartupFolder(), dir / ".config" / "autostart") << unusable.value_or("(unset)");
    }
}

TEST(ShellShortcut, DesktopFolderComesFromUserDirsElseHomeDesktop)
{
    testsupport::TempDir dir;
    ScopedEnv home("HOME", dir.path().string());
    ScopedEnv config("XDG_CONFIG_HOME", (dir / "cfg").string());
    // The configuration folder exists but holds no file yet, so the first check covers the missing
    // file alone.
    fs::create_directories(dir / "cfg");
    const fs::path dirs = dir / "cfg" / "user-dirs.dirs";
    EXPECT_EQ(shell_shortcut::DesktopFolder(), dir / "Desktop") << "no user-dirs.dirs";

    // Each pair is a file's full text and the folder expected from it. They show that $HOME is
    // expanded, an absolute path is taken as it stands, escaped quotes lose their backslash, other
    // keys are ignored and the last assignment wins.
    const std::pair<std::string, fs::path> files[] = {
        {"# written by xdg-user-dirs-update\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n",
         dir / "Schreibtisch"},
        {"XDG_DESKTOP_DIR=\"/srv/operator desk\"\n", "/srv/operator desk"},
        {"XDG_DESKTOP_DIR=\"$HOME/my \\\"quoted\\\" desk\"\n", dir / "my \"quoted\" desk"},
        {"XDG_DESKTOP_DIR=\"$HOME/\"\n", dir.path()},
        {"XDG_DESKTOP_DIR=\"$HOME/first\"\nXDG_DESKTOP_DIR=\"$HOME/second\"\n", dir / "second"},
        // Forms the file may not use are passed over.
        {"#XDG_DESKTOP_DIR=\"$HOME/commented\"\n", dir / "Desktop"},
        {"XDG_DESKTOP_DIR=relative/desk\n", dir / "Desktop"},
        {"XDG_DESKTOP_DIR=\"relative/desk\"\n", dir / "Desktop"},
        {"XDG_DESKTOP_DIR=\"$HOME/unclosed\n", dir / "Desktop"},
    };
    for (const auto& [text, expected] : files) {
        // The same file is overwritten in every round, so the folder has to be read afresh on each
        // call. A result remembered from the "second" case would fail the commented-out case after
        // it, which expects Desktop again.
        testsupport::WriteFile(dirs, text);
        EXPECT_EQ(shell_shortcut::DesktopFolder(), expected) << text;
    }
}

TEST(ShellShortcut, CreateWritesAnExecutableEntryAndMakesItsFolder)
{
    testsupport::TempDir dir;
    // Neither cfg nor autostart exists at this point, so the create call below has to make both
    // levels.
    const fs::path path = shell_shortcut::EntryPath(dir / "cfg" / "autostart", "QZM Telvium Runtime");
    EXPECT_EQ(path, dir / "cfg" / "autostart" / "QZM Telvium Runtime.desktop");
    const shell_shortcut::ShortcutEntry entry{"QZM Telvium Runtime", {"/opt/t/telvium", "/a b.tdx", "/Autorun"}, "/opt/t"};
    // A result of 1 means success. The checks that follow open the file, so the test can't go on
    // without it.
    ASSERT_EQ(shell_shortcut::CreateShellShortcut(entry, path), 1);
    EXPECT_EQ(testsupport::ReadFile(path), shell_shortcut::DesktopEntryText(entry));
    struct stat info{};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_NE(info.st_mode & S_IXUSR, 0u) << "file managers launch only executable desktop files";

    // An existing entry is replaced whole; nothing else is left in the folder.
    const shell_shortcut::ShortcutEntry other{"QZM Telvium Runtime", {"/opt/t/telvium", "/c.tdx", "/Autorun"}, "/opt/t"};
    // The new text is shorter than the first one, "/c.tdx" against "/a b.tdx", so writing over the
    // old bytes without cutting the file would leave a tail that the comparison catches.
    ASSERT_EQ(shell_shortcut::CreateShellShortcut(other, path), 1);
    EXPECT_EQ(testsupport::ReadFile(path), shell_shortcut::DesktopEntryText(other));
    // Counts the folder's entries; a temporary file left over from the replacement would make it
    // 2.
    EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), fs::directory_iterator()), 1);
}

TEST(ShellShortcut, OnlyUtf8WithoutControlCharactersGoesIntoAnEntry)
{
    // The refused texts cover control characters and each way UTF-8 can be malformed: C3 without
    // its second byte, C0 AF as a two-byte form of "/", ED A0 80 for the surrogate U+D800 and F4
    // 90 80 80 for U+110000. The text with a zero byte has an explicit length so that the byte
    // belongs to it.
    const std::pair<std::string, bool> texts[] = {
        {"/home/op/plant.tdx", true},
        {"/home/op/Linie \xC3\xBC \xE6\xB8\xAC \xF0\x9F\x8F\xAD.tdx", true},
        {"tab\tnewline\ncarriage return\r", true}, // the escapes stand for these
        {"\xEF\xBF\xBD", true},                      // a replacement character written as such
        {"bell\x07", false},
        {"escape\x1B[31m", false},
        {"\x01", false},
        {"unit separator\x1F", false},
        {"delete\x7F", false},
        {std::string("nul\0", 4), false},
        {"Latin-1 \xFC.tdx", false},
        {"cut short \xC3", false},
        {"overlong \xC0\xAF", false},
        {"surrogate \xED\xA0\x80", false},
        {"past U+10FFFF \xF4\x90\x80\x80", false},
    };
    testsupport::TempDir dir;
    const fs::path path = dir / "x.desktop";
    for (const auto& [text, fit] : texts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(shell_shortcut::IsEntryText(text), fit);
        // Accepted texts need only the check above; the rest of the loop tries to create entries
        // with the refused ones.
        if (fit)
            continue;
        // Refused in every value, and nothing is written.
        const shell_shortcut::ShortcutEntry entries[] = {
            {text, {"/opt/t/telvium", "/a.tdx", "/Autorun"}, "/opt/t"},
            {"x", {"/opt/t/telvium", text, "/Autorun"}, "/opt/t"},
            {"x", {text + "/telvium", "/a.tdx", "/Autorun"}, "/opt/t"},
            {"x", {"/opt/t/telvium", "/a.tdx", "/Autorun"}, text},
        };
        // The four entries carry the refused text in turn as name, project argument, part of the
        // program path and working folder.
        for (const auto& entry : entries) {
            // Cleared before each call so that EILSEQ must come from this one and not from the
            // round before.
            errno = 0;
            EXPECT_EQ(shell_shortcut::CreateShellShortcut(entry, path), 0);
            EXPECT_EQ(errno, EILSEQ);
        }
        EXPECT_FALSE(shell_shortcut::IsUsableName(text));
        // Looks at the whole folder and not just at the entry's path, so a stray temporary file
        // would be noticed too.
        EXPECT_TRUE(fs::is_empty(dir.path()));
    }
}

TEST(ShellShortcut, ALinkAtTheEntrysPathIsReplacedAndWhatItNamesKept)
{
    // The link targets live in a second folder, which keeps the final count of entries in the
    // first one meaningful.
    testsupport::TempDir dir, outside;
    const fs::path path = dir / "QZM Telvium Runtime.desktop";
    const fs::path theirs = outside / "theirs.desktop";
    testsupport::WriteFile(theirs, "not ours");
    // A mode without any execute bit shows whether making the entry executable reached through the
    // link to this file.
    ASSERT_EQ(::chmod(theirs.c_str(), 0640), 0);
    const shell_shortcut::ShortcutEntry entry{"QZM Telvium Runtime", {"/opt/t/telvium", "/a.tdx", "/Autorun"}, "/opt/t"};
    // The second target doesn't exist, so its link dangles; writing through it would create
    // missing.desktop, which is checked at the end.
    for (const fs::path& target : {theirs, outside / "missing.desktop"}) {
        SCOPED_TRACE(target);
        // Clears the entry left by the previous round, as create_symlink fails on an existing
        // path. In the first round there is nothing to remove, which is no error.
        fs::remove(path);
        fs::create_symlink(target, path);
        ASSERT_EQ(shell_shortcut::CreateShellShortcut(entry, path), 1);
        // Must be tested on its own, because stat and reading the file both follow links and would
        // look right through one.
        EXPECT_FALSE(fs::is_symlink(path));
        EXPECT_EQ(testsupport::ReadFile(path), shell_shortcut::DesktopEntryText(entry));
        struct stat info{};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_NE(info.st_mode & S_IXUSR, 0u);
    }
    EXPECT_EQ(testsupport::ReadFile(theirs), "not ours");
    struct stat info{};
    ASSERT_EQ(::stat(theirs.c_str(), &info), 0);
    // The mask keeps the permission bits and drops the file type that st_mode also holds.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_FALSE(fs::exists(outside / "missing.desktop"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(ShellShortcut, CreateFailsWhereNoFileCanBeMade)
{
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "blocker", "a file where the folder should be");
    const shell_shortcut::ShortcutEntry entry{"x", {"/p"}, ""};
    errno = 0;
    // A regular file stands where a parent folder is needed, so the folder autostart can't be made
    // below it.
    EXPECT_EQ(shell_shortcut::CreateShellShortcut(entry, dir / "blocker" / "autostart" / "x.desktop"), 0);
    EXPECT_NE(errno, 0);
    // An empty path is refused with the same result of 0.
    EXPECT_EQ(shell_shortcut::CreateShellShortcut(entry, fs::path()), 0);

    fs::create_directories(dir / "locked");
    testsupport::FolderLock lock(dir / "locked");
    // The rest depends on the folder really refusing new files. Where the lock doesn't take hold
    // the test is skipped with the lock's own reason, as creation could then succeed.
    if (!lock.Locked())
        GTEST_SKIP() << lock.Problem();
    EXPECT_EQ(shell_shortcut::CreateShellShortcut(entry, dir / "locked" / "x.desktop"), 0);
    EXPECT_FALSE(fs::exists(dir / "locked" / "x.desktop"));
}

} // namespace
