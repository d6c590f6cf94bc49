// The runtime shortcut without its dialog: the entry starts the program with the open project
// (a path with blanks) and /Autorun, in the autostart folder or the desktop folder of the XDG
// settings; success is told only for a written entry; removal takes the entry of the typed name;
// stored passwords mark their linkage modified so they are saved.
#include <gtest/gtest.h>

#include <filesystem>

#include "run/make_shortcut.h"
#include "run/telvium_app.h"
#include "core/text_table.h"
#include "hmi/hmi.h"
#include "linkage/linkage_registry.h"
#include "platform/folders.h"
#include "platform/ui_hooks.h"
#include "tests/linkage/test_linkage.h"
#include "tests/run/run_test_support.h"
#include "tests/support/desktop_entry_check.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using desktoptest::ScopedEnv;
using Place = MakeShortcutModel::Place;

class MakeShortcut : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(dir / "cfg");
        // The desktop folder is given through $HOME and has a blank in its name, so the lookup
        // must expand the variable and keep the blank.
        testsupport::WriteFile(dir / "cfg" / "user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/My Desk\"\n");
        fs::create_directories(dir / "my plant");
        // The file has to exist: Install refuses a project path with nothing behind it.
        testsupport::WriteFile(project, "a project");
        app.SetProjectPath(project.string());
        app.SetProjectNameFromPath(project.string());

        line = Add("Line", kLinkageDatabase, 1);
        press = line->Add("Press");
        press->SetPassword("1111");
        // Oven cannot be connected, Mixer is listed as unused and Packer's linkage is inactive:
        // one HMI for each reason to be left out of the rows.
        line->Add("Oven")->SetEnableConnect(0);
        line->Add("Mixer");
        line->unused.insert("Mixer");
        Add("Spare", kLinkageRecipe, 0)->Add("Packer");
        book = Add("Book", kLinkageExcel, 1);
        book->Add("Press")->SetPassword("2222");
        // Comes last, so that a modified mark seen in a test stems from the test and not from this
        // setup.
        app.Project().ClearModified();
    }
    CTestLinkage* Add(const std::string& name, int kind, int active)
    {
        return runtest::AddAppLinkage(app, name, kind, active);
    }
    // An existing project file of that path, open in the application.
    void UseProject(const fs::path& path)
    {
        testsupport::WriteFile(path, "a project");
        app.SetProjectPath(path.string());
    }
    fs::path StartupFolder() const { return dir / "cfg" / "autostart"; }
    fs::path DesktopFolder() const { return dir / "My Desk"; }
    // Three separate arguments: the project path must arrive as one, with its blanks, quotes and
    // dollar sign intact.
    std::vector<std::string> ExpectedCommand() const
    {
        return {(platform::ProgramFolder() / "telvium").string(), project.string(), "/Autorun"};
    }
    std::vector<std::string> Texts() const { return testsupport::MessageTexts(ui); }
    // Searches the whole tree, so an entry written to the wrong folder is counted too.
    static size_t EntriesUnder(const fs::path& folder)
    {
        size_t count = 0;
        for (const auto& file : fs::recursive_directory_iterator(folder))
            count += file.path().extension() == ".desktop" ? 1 : 0;
        return count;
    }
    // Counts whatever lies in the folder, not just .desktop files, so a leftover helper file would
    // show. A folder that does not exist counts 0.
    static size_t FileCount(const fs::path& folder)
    {
        std::error_code ec;
        if (!fs::exists(folder, ec))
            return 0;
        return static_cast<size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
    }

    // The order of these members matters: home, config and project are built from dir, and the
    // environment and the message hooks are in place before app is constructed.
    testsupport::TempDir dir;
    ScopedEnv home{"HOME", dir.path().string()};
    ScopedEnv config{"XDG_CONFIG_HOME", (dir / "cfg").string()};
    // Blanks, quotes and a dollar sign all need quoting or escaping in the Exec line of a desktop
    // entry.
    fs::path project = dir / "my plant" / "line 1 \"A\" $x.tdx";
    platform::RecordingUiHooks ui;
    platform::ScopedUiHooks scopedUi{ui};
    CTelviumApp app;
    CTestLinkage* line = nullptr;
    CTestLinkage* book = nullptr;
    CHmi* press = nullptr;
};

TEST_F(MakeShortcut, RowsAreTheUsedConnectableHmisOfActiveLinkagesWithTheirPasswords)
{
    MakeShortcutModel model(app);
    // Five HMIs are set up and two remain. Both are called Press, so only the linkage name tells
    // the rows apart.
    ASSERT_EQ(model.rows.size(), 2u);
    EXPECT_EQ(model.rows[0].linkage, "Line");
    EXPECT_EQ(model.rows[0].hmi, "Press");
    EXPECT_EQ(model.rows[0].password, "1111");
    EXPECT_EQ(model.rows[1].linkage, "Book");
    EXPECT_EQ(model.rows[1].password, "2222");
    EXPECT_EQ(model.name, "QZM Telvium Runtime");
    EXPECT_EQ(model.place, Place::kStartup) << "one place is chosen at the start";
}

TEST_F(MakeShortcut, InstallThenUninstallInEachPlace)
{
    for (Place place : {Place::kStartup, Place::kDesktop}) {
        SCOPED_TRACE(place == Place::kStartup ? "startup" : "desktop");
        const fs::path folder = place == Place::kStartup ? StartupFolder() : DesktopFolder();
        ui.Clear();
        app.Project().ClearModified();
        // The first pass stored 2468. The password is put back before the model is built, because
        // the rows take theirs at that moment.
        press->SetPassword("1111");
        MakeShortcutModel model(app);
        model.place = place;
        // Only the first row is typed over; the second keeps 2222, which is why Book must stay
        // unmodified below.
        model.rows[0].password = "2468";

        ASSERT_EQ(model.Install(), 1) << (Texts().empty() ? "" : Texts().back());
        const fs::path entry = folder / "QZM Telvium Runtime.desktop";
        ASSERT_TRUE(fs::exists(entry));
        EXPECT_EQ(model.EntryPath(), entry);
        const auto keys = desktoptest::ReadEntryKeys(testsupport::ReadFile(entry));
        // The line is split back into arguments instead of being compared as text, so any correct
        // quoting passes.
        EXPECT_EQ(desktoptest::SplitExec(keys.at("Exec")), ExpectedCommand());
        EXPECT_EQ(desktoptest::UnescapeValue(keys.at("Path")), platform::ProgramFolder().string());
        std::string said;
        bool ran = false;
        EXPECT_TRUE(desktoptest::Validates(entry, said, ran)) << said;
        // The list is compared whole: the success text is the only message, with no question when
        // no entry was there before.
        EXPECT_EQ(Texts(), std::vector<std::string>{std::string(BuiltInText(203))});
        EXPECT_EQ(ui.Messages()[0].flags, static_cast<unsigned>(platform::kMbIconInformation));

        // The typed password is stored and marks its linkage, so a save keeps it.
        EXPECT_EQ(press->GetPassword(), "2468");
        EXPECT_EQ(line->IsModified(), 1);
        EXPECT_EQ(book->IsModified(), 0) << "its password did not change";
        EXPECT_TRUE(app.Project().IsModified());

        ui.Clear();
        // Queued beforehand because Uninstall asks its question (text 205) during the call and
        // tells of the removal (204) only after Yes.
        ui.QueueAnswer(platform::kIdYes);
        EXPECT_EQ(model.Uninstall(), 1);
        EXPECT_EQ(Texts(), (std::vector<std::string>{std::string(BuiltInText(205)), std::string(BuiltInText(204))}));
        EXPECT_EQ(FileCount(folder), 0u) << "removal leaves nothing behind";
    }
}

TEST_F(MakeShortcut, AnExistingEntryIsReplacedOnlyAfterYes)
{
    const fs::path entry = StartupFolder() / "QZM Telvium Runtime.desktop";
    fs::create_directories(StartupFolder());
    // Content no real entry has, so the file shows whether it was replaced.
    testsupport::WriteFile(entry, "old");
    MakeShortcutModel model(app);
    model.rows[0].password = "9999";

    ui.QueueAnswer(platform::kIdNo);
    EXPECT_EQ(model.Install(), 0);
    EXPECT_EQ(Texts(), std::vector<std::string>{std::string(BuiltInText(202))});
    EXPECT_EQ(testsupport::ReadFile(entry), "old");
    EXPECT_EQ(press->GetPassword(), "1111") << "declined: no password stored";
    EXPECT_FALSE(app.Project().IsModified());

    ui.Clear();
    // The same model is used again: the password typed before the No is still in its row and is
    // stored now.
    ui.QueueAnswer(platform::kIdYes);
    EXPECT_EQ(model.Install(), 1);
    EXPECT_EQ(Texts(), (std::vector<std::string>{std::string(BuiltInText(202)), std::string(BuiltInText(203))}));
    EXPECT_NE(testsupport::ReadFile(entry), "old");
    EXPECT_EQ(press->GetPassword(), "9999");
}

TEST_F(MakeShortcut, FailuresAreToldAndNeverReportedAsSuccess)
{
    struct Case {
        const char* what;
        // Runs after the model is built and just before Install, so a case can change the model,
        // the application or the disk.
        std::function<void(MakeShortcutModel&)> arrange;
        // Compared only as the start of the message, since details may follow. Cases that name the
        // unusable part include that second line as well.
        std::string firstLine;
    };
    const Case cases[] = {
        {"no project path", [this](MakeShortcutModel&) { app.SetProjectPath(""); },
         std::string(MakeShortcutModel::kNoProjectText)},
        {"project file gone", [this](MakeShortcutModel&) { app.SetProjectPath((dir / "gone.tdx").string()); },
         std::string(MakeShortcutModel::kNoProjectText)},
        {"a name with a folder in it", [](MakeShortcutModel& m) { m.name = "../escape"; },
         std::string(MakeShortcutModel::kInstallFailText)},
        {"an empty name", [](MakeShortcutModel& m) { m.name.clear(); }, std::string(MakeShortcutModel::kInstallFailText)},
        {"the folder cannot be made",
         [this](MakeShortcutModel&) {
             testsupport::WriteFile(dir / "cfg" / "autostart", "a file in the folder's place");
         },
         std::string(MakeShortcutModel::kInstallFailText)},
        // An entry holds UTF-8 without control characters only; anything else would make one
        // that starts nothing, or another command.
        {"a project path that is not UTF-8",
         [this](MakeShortcutModel&) { UseProject(dir / "my plant" / "Linie \xFC.tdx"); },
         std::string(MakeShortcutModel::kInstallFailText) + "\n" +
             FormatText(MakeShortcutModel::kNotEntryText, {"the project's path"})},
        {"a project path with a control character",
         [this](MakeShortcutModel&) { UseProject(dir / "my plant" / "line\x1B[8m.tdx"); },
         std::string(MakeShortcutModel::kInstallFailText) + "\n" +
             FormatText(MakeShortcutModel::kNotEntryText, {"the project's path"})},
        {"a program folder with a control character",
         [this](MakeShortcutModel&) { platform::SetProgramFolder(dir / "opt\x7F"); },
         std::string(MakeShortcutModel::kInstallFailText) + "\n" +
             FormatText(MakeShortcutModel::kNotEntryText, {"the program folder"})},
        {"a name with a control character", [](MakeShortcutModel& m) { m.name = "Runtime\x07"; },
         std::string(MakeShortcutModel::kInstallFailText)},
        {"a name that is not UTF-8", [](MakeShortcutModel& m) { m.name = "Laufzeit \xFC"; },
         std::string(MakeShortcutModel::kInstallFailText)},
    };
    // The program folder is set for the whole process and one case changes it, so it is put back
    // before each case and after the last.
    const fs::path programFolder = platform::ProgramFolder();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ui.Clear();
        platform::SetProgramFolder(programFolder);
        app.SetProjectPath(project.string());
        // Removes either a folder or the plain file that one case puts in its place.
        fs::remove_all(dir / "cfg" / "autostart");
        MakeShortcutModel model(app);
        // A typed password that must not reach the HMI: storing it before the entry is written
        // would show as 5555 below.
        model.rows[0].password = "5555";
        c.arrange(model);
        EXPECT_EQ(model.Install(), 0);
        // Exactly one message: no success text may accompany the error.
        ASSERT_EQ(ui.MessageCount(), 1u);
        EXPECT_EQ(Texts()[0].substr(0, c.firstLine.size()), c.firstLine) << Texts()[0];
        EXPECT_EQ(ui.Messages()[0].flags & platform::kMbIconError, static_cast<unsigned>(platform::kMbIconError));
        EXPECT_EQ(press->GetPassword(), "1111");
        // Counted from the top of the temporary folder because "../escape" would land beside the
        // autostart folder, not in it.
        EXPECT_EQ(EntriesUnder(dir.path()), 0u);
    }
    platform::SetProgramFolder(programFolder);
}

TEST_F(MakeShortcut, UninstallRemovesTheEntryOfTheTypedNameAndAlwaysClearsTheExcelState)
{
    // Two entries in the same folder, so that removing one can be seen to spare the other.
    for (const char* name : {"Press Line", "Other"}) {
        MakeShortcutModel model(app);
        model.name = name;
        ASSERT_EQ(model.Install(), 1);
    }
    std::vector<std::pair<std::string, std::string>> cleared;
    // Builds a new model for each call, so the typed name is all that links it to an entry
    // installed earlier.
    auto uninstall = [&](const std::string& name, int answer) {
        ui.Clear();
        ui.QueueAnswer(answer);
        MakeShortcutModel model(app);
        model.name = name;
        // Records the calls in place of the real deletion, to show which linkage and project name
        // are handed over.
        model.deleteExcelState = [&](CCRpc& excel, const std::string& projectName) {
            cleared.emplace_back(excel.GetLinkageName(), projectName);
        };
        return model.Uninstall();
    };

    // No returns 0 and keeps the entry, yet the Excel state is cleared in this call too, as the
    // count at the end shows.
    EXPECT_EQ(uninstall("Press Line", platform::kIdNo), 0);
    EXPECT_TRUE(fs::exists(StartupFolder() / "Press Line.desktop")) << "No keeps it";
    EXPECT_EQ(uninstall("Press Line", platform::kIdYes), 1);
    EXPECT_FALSE(fs::exists(StartupFolder() / "Press Line.desktop"));
    EXPECT_TRUE(fs::exists(StartupFolder() / "Other.desktop")) << "another name stays";

    // No entry of that name: nothing is asked or told, and the Excel state still goes.
    EXPECT_EQ(uninstall("QZM Telvium Runtime", platform::kIdYes), 0);
    EXPECT_TRUE(ui.Messages().empty());
    // Three calls, one clearing each: after No, after Yes and with no entry found. Book is the one
    // Excel linkage, so Line and Spare must not appear.
    EXPECT_EQ(cleared.size(), 3u);
    for (const auto& [linkage, projectName] : cleared) {
        EXPECT_EQ(linkage, "Book");
        EXPECT_EQ(projectName, app.GetProjectName());
    }
}

} // namespace
