// The application object's services: the run rule, the linkage lookups, path, name and options,
// the address book and the message texts with their language modules.
#include <gtest/gtest.h>

#include <filesystem>

#include "run/telvium_app.h"
#include "core/text_table.h"
#include "linkage/linkage_registry.h"
#include "platform/folders.h"
#include "platform/ui_hooks.h"
#include "tests/linkage/test_linkage.h"
#include "tests/run/run_test_support.h"
#include "tests/support/test_support.h"

namespace {

// The active flag is an int and not a bool because some lookups treat 1 differently from other
// non-zero values.
CCRpc* Add(CTelviumApp& app, int kind, int active, const std::string& name = "L")
{
    return runtest::AddAppLinkage(app, name, kind, active);
}

TEST(AppServices, RunRule)
{
    const std::string rule(BuiltInText(174));
    // The rows count non-zero flags per known kind: a run needs at least one, and no kind may have
    // two. Flags 2 and 1 on kind 2 make two and are refused; two linkages of kind 9 are skipped
    // beside one of kind 4, which leaves one and passes. A project without linkages is refused
    // silently.
    const struct {
        const char* name;
        std::vector<std::pair<int, int>> linkages; // kind, active flag
        int result;
        bool message;
    } cases[] = {
        {"no linkage", {}, 0, false},
        {"one active", {{1, 1}}, 1, false},
        {"only inactive", {{1, 0}, {2, 0}}, 0, true},
        {"two active of one kind", {{1, 1}, {1, 1}}, 0, true},
        {"two of one kind, one inactive", {{1, 1}, {1, 0}}, 1, false},
        {"one of every kind", {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}}, 1, false},
        {"any non-zero flag counts", {{2, 2}, {2, 1}}, 0, true},
        {"an unknown kind is not counted", {{9, 1}}, 0, true},
        {"an unknown kind beside a known one", {{9, 1}, {9, 1}, {4, 1}}, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // New hooks for each row, so the message count belongs to that row alone.
        platform::RecordingUiHooks ui;
        platform::ScopedUiHooks scoped(ui);
        CTelviumApp app;
        for (auto [kind, active] : c.linkages)
            Add(app, kind, active);
        EXPECT_EQ(app.CheckRunRule(), c.result);
        ASSERT_EQ(ui.MessageCount(), c.message ? 1u : 0u);
        if (c.message) {
            EXPECT_EQ(ui.Messages()[0].text, rule);
            EXPECT_EQ(ui.Messages()[0].caption, "Warning");
            EXPECT_EQ(ui.Messages()[0].flags, platform::kMbIconWarning);
        }
    }
    // rfind with position 0 can match only at the start, so this is a prefix test. It pins the
    // wording, which the rows above compare only with the table itself.
    EXPECT_EQ(rule.rfind("The Telvium could be supported only one type active linkage. \nThe same", 0), 0u);
}

TEST(AppServices, LinkageLookupsPathNameAndOptions)
{
    CTelviumApp app;
    CCRpc* inactiveExcel = Add(app, kLinkageExcel, 0, "Book");
    // Stands before the linkage with flag 1, so the two lookups below must disagree: the first
    // takes any non-zero flag, the one by kind passes over the 2.
    CCRpc* odd = Add(app, kLinkageDatabase, 2, "Odd");
    CCRpc* db = Add(app, kLinkageDatabase, 1, "Db");
    CCRpc* excel = Add(app, kLinkageExcel, 1, "Book");
    EXPECT_EQ(app.GetLinkageCount(), 4);
    EXPECT_EQ(app.GetLinkage(3), excel);
    EXPECT_EQ(app.GetLinkage(4), nullptr);
    EXPECT_EQ(app.GetLinkage(-1), nullptr);
    // Two linkages are called "Book"; the earlier one wins although it is inactive, and the case
    // of the letters counts.
    EXPECT_EQ(app.FindLinkageByName("Book"), inactiveExcel);
    EXPECT_EQ(app.FindLinkageByName("book"), nullptr);
    EXPECT_EQ(app.GetFirstActiveLinkage(), odd);
    EXPECT_EQ(app.GetActiveLinkageOfKind(kLinkageDatabase), db); // only a flag of 1 counts here
    EXPECT_EQ(app.GetFirstActiveExcelLinkage(), excel);
    app.RemoveLinkage(odd);
    app.RemoveLinkage(odd); // no longer there: nothing
    EXPECT_EQ(app.GetLinkageCount(), 3);
    // Set to 1 first so that the 0 below proves that closing the linkages resets it.
    app.SetImageTransferRunning(1);
    app.CloseProjectLinkages();
    EXPECT_EQ(app.GetLinkageCount(), 0);
    EXPECT_EQ(app.GetImageTransferRunning(), 0);
    EXPECT_EQ(app.GetFirstActiveExcelLinkage(), nullptr);

    app.SetProjectPath("/data/plant/line1.tdx");
    app.SetProjectNameFromPath("/data/plant/line1.tdx");
    EXPECT_EQ(app.GetProjectName(), "line1");
    EXPECT_EQ(app.GetProjectFolder(), "/data/plant");
    // A path without a separator comes back whole as the folder, not as an empty string.
    app.SetProjectPath("line1.tdx");
    EXPECT_EQ(app.GetProjectFolder(), "line1.tdx");

    // One day, two hours and three minutes in milliseconds: 86400000 + 7200000 + 180000 =
    // 93780000.
    app.SetSyncTime(1, 2, 3);
    EXPECT_EQ(app.GetSyncPeriod(), 93780000);
    app.SetSyncTime(30, 0, 0);
    EXPECT_EQ(app.GetSyncPeriod(), 2592000000LL); // past 32 signed bits, not wrapped
    // The port, the source and the 30-day period differ from the defaults here, so the checks
    // below show a real reset.
    app.SetLocalHostPortNum(4000);
    app.SetSyncFromHMI("Src");
    app.SetDefaultOptions();
    EXPECT_EQ(app.GetLocalHostPortNum(), 12348);
    EXPECT_EQ(app.GetSyncEnable(), 0);
    EXPECT_EQ(app.GetSyncFlags(), 1);
    EXPECT_EQ(app.GetSyncPeriod(), 12 * 3600000);
    EXPECT_EQ(app.GetSyncFromRpc(), "Telvium");
    EXPECT_EQ(app.GetSyncFromHMI(), "PC");
    EXPECT_EQ(app.GetDecimalPointSeparator(), '.');
    EXPECT_EQ(app.GetCSVSeparator(), ',');

    app.AddAddressBookItem("Ann", "ann@example.com");
    app.AddAddressBookItem("Bo", "bo@example.com");
    ASSERT_NE(app.GetAddressBookAddress(1), nullptr);
    EXPECT_EQ(*app.GetAddressBookAddress(1), "bo@example.com");
    EXPECT_EQ(*app.GetAddressBookName(0), "Ann");
    EXPECT_EQ(app.GetAddressBookName(2), nullptr);
    // The book outlives the application object, and the next test expects it to be empty at its
    // start.
    app.ClearAddressBook();
    EXPECT_EQ(app.GetAddressBookName(0), nullptr);
}

TEST(AppServices, AddressBookOutlivesTheApplication)
{
    platform::RecordingUiHooks ui;
    platform::ScopedUiHooks scoped(ui);
    {
        CTelviumApp app;
        EXPECT_EQ(app.GetAddressBookCount(), 0);
        app.AddAddressBookItem("Ann", "ann@plant.local");
        // The semicolon and the line break would end or split an entry in a plain line format;
        // both must come back unchanged.
        app.AddAddressBookItem("J\xC3\xBCrgen", "j@plant.local;\r\nx");
    }
    {
        CTelviumApp app;
        ASSERT_EQ(app.GetAddressBookCount(), 2);
        EXPECT_EQ(*app.GetAddressBookName(1), "J\xC3\xBCrgen");
        EXPECT_EQ(*app.GetAddressBookAddress(1), "j@plant.local;\r\nx");
        app.ClearAddressBook();
    }
    // The clearing is lasting too: a new application finds no entries.
    EXPECT_EQ(CTelviumApp().GetAddressBookCount(), 0);
    EXPECT_EQ(ui.MessageCount(), 0u);

    // A damaged file leaves the new application with an empty book.
    testsupport::WriteFile(AddressBookPath(), "[AddressBook]\r\nNameLen00000=999\r\n");
    // The file announces a name length of 999 and then ends, so loading it fails.
    CTelviumApp app;
    EXPECT_EQ(app.GetAddressBookCount(), 0);
    EXPECT_EQ(app.LoadAddressBook(), 0);
    // A book that cannot be written is shown; the book held keeps the entry.
    std::filesystem::remove(AddressBookPath());
    // A directory in the file's place blocks the write whatever rights the user running the test
    // has.
    std::filesystem::create_directory(AddressBookPath());
    app.AddAddressBookItem("Cy", "cy@plant.local");
    EXPECT_EQ(app.GetAddressBookCount(), 1);
    ASSERT_EQ(ui.MessageCount(), 1u);
    EXPECT_EQ(ui.Messages()[0].caption, "Error");
}

TEST(AppServices, TextsComeFromTheLanguageModuleElseFromTheBuiltInTable)
{
    CTelviumApp app;
    // Two texts in one expression stay two texts.
    EXPECT_EQ(app.LoadText(171) + "/" + app.LoadText(102), "Pause/Resume");
    EXPECT_EQ(app.LoadText(99999), "");

    // The program folder is shared by the whole process, so it is kept here and put back at the
    // end.
    const auto programFolder = platform::ProgramFolder();
    platform::SetProgramFolder(std::filesystem::path(TELVIUM_RUN_FAKE_DIR) / "program");
    app.SetLanguage("Testish");
    EXPECT_TRUE(app.HasLanguageModule());
    EXPECT_EQ(app.GetLanguageName(), "Testish");
    EXPECT_EQ(app.LoadText(306), "Bearbeiten");
    EXPECT_EQ(app.LoadText(174), "Nur eine aktive Verbindung je Art.");
    EXPECT_EQ(app.LoadText(171), "Pause"); // the module lacks it
    // A module that is not there: built-in texts, the name is kept for the settings file.
    app.SetLanguage("Klingon");
    EXPECT_FALSE(app.HasLanguageModule());
    EXPECT_EQ(app.GetLanguageName(), "Klingon");
    EXPECT_EQ(app.LoadText(306), "Edit");
    // Loaded again on purpose: after the missing module none was held, and the switch to English
    // would have had nothing to drop.
    app.SetLanguage("Testish");
    app.SetLanguage("English");
    EXPECT_FALSE(app.HasLanguageModule());
    EXPECT_EQ(app.LoadText(306), "Edit");
    platform::SetProgramFolder(programFolder);
}

TEST(AppServices, FormatTextPutsTheArgumentsInOrderAndNothingElse)
{
    EXPECT_EQ(FormatText(BuiltInText(119), {"Press", "10.0.0.9", "12348"}), "HMI [Press][10.0.0.9:12348] password input fail");
    EXPECT_EQ(FormatText("%s is %d%% done", {"Run", "50"}), "Run is 50% done");
    // The second %s has no argument and becomes empty, which leaves two spaces. %n and %x are
    // copied as they stand, unlike in printf.
    EXPECT_EQ(FormatText("%s %s %n %x", {"one"}), "one  %n %x");
    EXPECT_EQ(FormatText("trailing %", {}), "trailing %");
}

} // namespace

namespace {

TEST(AppServices, ExcelOperationsReachEveryExcelLinkageThroughItsRunEntry)
{
    CTelviumApp app;
    // Without the kind's entry there is nothing to ask.
    Add(app, kLinkageExcel, 0, "Book");
    EXPECT_EQ(app.IsAnyExcelVisible(), 0);
    app.AbortExcelWorkbooks();

    std::vector<std::pair<std::string, int>> aborted;
    LinkageRunEntry excel;
    excel.abortWorkbook = [&aborted](CCRpc& linkage, int place) { aborted.emplace_back(linkage.GetLinkageName(), place); };
    // Visibility hangs on the name alone, so the answer turns to 1 only when "Shown" is added,
    // although that linkage is inactive.
    excel.isApplicationVisible = [](CCRpc& linkage) { return linkage.GetLinkageName() == "Shown" ? 1 : 0; };
    ASSERT_EQ(RegisterLinkageRun(kLinkageExcel, excel), 1);
    EXPECT_EQ(RegisterLinkageRun(kLinkageExcel, excel), 0); // once per kind
    Add(app, kLinkageDatabase, 1, "Db");
    Add(app, kLinkageExcel, 1, "Hidden");
    EXPECT_EQ(app.IsAnyExcelVisible(), 0);
    Add(app, kLinkageExcel, 0, "Shown");
    EXPECT_EQ(app.IsAnyExcelVisible(), 1);
    // The handle is the linkage's place among all linkages, active or not.
    app.AbortExcelWorkbooks();
    // The database linkage is not asked but still takes place 1, hence 0, 2 and 3.
    EXPECT_EQ(aborted, (std::vector<std::pair<std::string, int>>{{"Book", 0}, {"Hidden", 2}, {"Shown", 3}}));
    // The registered entry refers to the local list above, so it must be gone before the test
    // returns.
    EXPECT_EQ(UnregisterLinkageRun(kLinkageExcel), 1);
    EXPECT_EQ(FindLinkageRun(kLinkageExcel), nullptr);
    EXPECT_EQ(RegisterLinkageRun(0, excel), 0);
}

} // namespace
