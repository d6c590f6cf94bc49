// Saving and opening whole projects: the generated fixtures through the test kind, round trips,
// the refusals, damaged files and failed saves that leave everything as it was.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <system_error>
#include <unistd.h>

#include "core/controller_list.h"
#include "linkage/project.h"
#include "linkage/project_container.h"
#include "core/value_format.h"
#include "platform/clock.h"
#include "platform/daily_log.h"
#include "platform/ui_hooks.h"
#include "tests/project/fixture_files.h"
#include "tests/project/project_test_kind.h"

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

constexpr uint32_t kPlcAddress = (192u << 24) | (168u << 16) | (1u << 8) | 20u;

class ProjectFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(database_.registered());
        ASSERT_TRUE(image_.registered());
        const fs::path list = dir_ / "ControllerList.ini";
        testsupport::WriteFile(list, "[Modbus Serial]\r\nModbus ASCII=drv_modbus_ascii.so\r\n[END]\r\n"
                                     "[Mitsubishi Ethernet]\r\nQ Series MC 3E=drv_q_ethernet.so\r\n[END]\r\n"
                                     "[#GhostSection#]\r\n[END]\r\n[#GhostController#]\r\n[END]\r\n");
        ASSERT_EQ(LoadControllerList(list), 1);
    }
    void TearDown() override
    {
        FreeControllerList();
        SetDecimalPointSeparator('.');
    }

    // The settings text the project would save now.
    static std::string TextOf(CProject& project)
    {
        std::string text;
        EXPECT_EQ(project.BuildSettingsText(text), 1);
        return text;
    }

    static std::string SavedText(const fs::path& file)
    {
        std::string text;
        EXPECT_EQ(ReadProjectFile(file, text), 1) << file;
        return text;
    }

    static CProjectTestLinkage& Linkage(CProject& project, int index)
    {
        return static_cast<CProjectTestLinkage&>(*project.GetLinkage(index));
    }

    platform::RecordingUiHooks ui_;
    platform::ScopedUiHooks scoped_{ui_};
    ScopedTestKind database_{"DATABASE", kLinkageDatabase};
    ScopedTestKind image_{"IMAGETRANSFER", kLinkageImageTransfer};
    testsupport::TempDir dir_;
};

} // namespace

TEST_F(ProjectFiles, TheFullFixtureOpensWithEverythingItHolds)
{
    CProject project;
    ASSERT_EQ(project.OpenProject(FixturePath("project_full.tdx")), 1);
    EXPECT_EQ(ui_.MessageCount(), 0u);
    EXPECT_EQ(ui_.WaitCursorDepth(), 0);
    EXPECT_EQ(project.GetProjectPath(), FixturePath("project_full.tdx").string());
    EXPECT_EQ(project.GetProjectName(), "project_full");
    EXPECT_EQ(project.GetVersionText(), "1.00.21");
    EXPECT_EQ(project.Options().LocalHostPortNum, 12350);
    EXPECT_EQ(project.Options().SyncFromHMI, "Panel A");
    EXPECT_EQ(project.Options().CSVSeparator, ';');
    EXPECT_EQ(DecimalPointSeparator(), ',');
    EXPECT_FALSE(project.IsModified());

    ASSERT_EQ(project.GetLinkageCount(), 2);
    CProjectTestLinkage& logger = Linkage(project, 0);
    EXPECT_EQ(logger.GetKind(), kLinkageDatabase);
    EXPECT_EQ(logger.GetLinkageName(), "Line logger");
    EXPECT_EQ(logger.GetRetryMinute(), 2);
    EXPECT_EQ(logger.GetFileVersion(), 0x10021u);
    EXPECT_EQ(logger.place, 0);
    EXPECT_EQ(logger.loaded, 1);
    // The unknown section's line went to the HMI before it and changed nothing there.
    ASSERT_EQ(logger.GetHmiCount(), 2);
    const CHmi& press = *logger.GetHmi(0);
    EXPECT_EQ(press.GetName(), "Press1");
    ASSERT_EQ(press.GetLanguageCount(), 2);
    EXPECT_EQ(*press.GetLanguageName(1), "Eng\xE0\xA8\x8Dlish");
    ASSERT_EQ(press.GetControllerCount(), 2);
    EXPECT_EQ(press.FindController(0)->CommName, "COM1");
    EXPECT_EQ(press.FindController(0)->DefPLCStationNr, 1u);
    EXPECT_EQ(press.FindController(1)->PLCIP, kPlcAddress);
    EXPECT_EQ(press.FindController(1)->PLCPort, 5002u);
    std::string address;
    EXPECT_EQ(press.LookupTag("Count", address), 1);
    EXPECT_EQ(address, "{PLC1}0@D200");
    EXPECT_EQ(logger.GetHmi(1)->GetName(), "Mixer");
    EXPECT_EQ(logger.GetHmi(1)->GetPort(), 12400);

    // The counted [SRAM_DATA] block and the screen's macro block held a false [END].
    CProjectTestLinkage& camera = Linkage(project, 1);
    EXPECT_EQ(camera.GetKind(), kLinkageImageTransfer);
    EXPECT_EQ(camera.GetLinkageName(), "Camera");
    EXPECT_EQ(camera.place, 1);
    EXPECT_EQ(camera.loaded, 1);
    ASSERT_EQ(camera.GetHmiCount(), 1);
    const CHmi& cam = *camera.GetHmi(0);
    ASSERT_EQ(cam.GetControllerCount(), 1);
    EXPECT_EQ(cam.FindController(0)->PLCIP, 0x0A000063u);
    EXPECT_EQ(cam.FindController(0)->PLCPort, 6000u);
    ASSERT_EQ(cam.GetRealImageInfoCount(), 2);
    int position = cam.GetRealImageHeadPosition();
    const CRealImageInfo* first = cam.GetNextRealImageInfo(position);
    const CRealImageInfo* second = cam.GetNextRealImageInfo(position);
    EXPECT_EQ(first->ScreenID, 3);
    EXPECT_EQ(first->ImageID, 7);
    EXPECT_EQ(first->ElementCount, 2);
    EXPECT_EQ(second->ScreenID, 4);
    EXPECT_EQ(second->ElementCount, 5);
}

// Open, save, open again: the second save writes the text of the first. As after a Save As, the
// project path is the target's, so the path lines agree too.
TEST_F(ProjectFiles, RoundTripsGiveTheSameSettingsText)
{
    for (const char* name : {"project_full.tdx", "project_loose_lines.tdx", "project_current.tdx", "project_v16.tdx",
                             "project_compressed_magic.tdx"}) {
        SCOPED_TRACE(name);
        const fs::path target = dir_ / "copy.tdx";
        CProject project;
        ASSERT_EQ(project.OpenProject(FixturePath(name)), 1);
        project.SetProjectPath(target.string());
        project.SetProjectNameFromPath(target.string());
        ASSERT_EQ(project.SaveProject(target), 1);
        const std::string first = SavedText(target);

        CProject again;
        ASSERT_EQ(again.OpenProject(target), 1);
        EXPECT_EQ(again.GetLinkageCount(), project.GetLinkageCount());
        ASSERT_EQ(again.SaveProject(target), 1);
        EXPECT_EQ(SavedText(target), first);
        EXPECT_TRUE(first.starts_with("[Application]\r\nVersion=1.00.21\r\nProjectFilePath=" + target.string() +
                                      "\r\nProjectName=copy\r\n"));
        EXPECT_TRUE(first.ends_with("\r\n[END]\r\n"));
    }
    EXPECT_EQ(ui_.MessageCount(), 0u);
}

TEST_F(ProjectFiles, LinesWithoutAnOwnerAreSkippedAndLogged)
{
    CProject project;
    ASSERT_EQ(project.OpenProject(FixturePath("project_loose_lines.tdx")), 1);
    EXPECT_EQ(ui_.MessageCount(), 0u);
    // The [HMIScheme] before any linkage (its unknown controller included) was stepped over whole:
    // the false [END] inside its blocks did not end the reading.
    ASSERT_EQ(project.GetLinkageCount(), 1);
    CCRpc& loose = *project.GetLinkage(0);
    EXPECT_EQ(loose.GetLinkageName(), "Loose");
    ASSERT_EQ(loose.GetHmiCount(), 2);
    EXPECT_EQ(loose.FindHmi("Lost"), nullptr);

    // Each network field goes to the controller of its own number, wherever the line stands.
    const CHmi& a = *loose.GetHmi(0);
    ASSERT_EQ(a.GetControllerCount(), 2);
    EXPECT_EQ(a.FindController(0)->PLCIP, 0x0A000001u);
    EXPECT_EQ(a.FindController(0)->PLCPort, 5001u);
    EXPECT_EQ(a.FindController(1)->PLCIP, 0x0A000002u);
    EXPECT_EQ(a.FindController(1)->PLCPort, 5002u);
    // B's first entry was dropped: controller index 0 is the one of number 1.
    const CHmi& b = *loose.GetHmi(1);
    ASSERT_EQ(b.GetControllerCount(), 1);
    EXPECT_EQ(b.FindController(0)->CommName, "PLC3");
    EXPECT_EQ(b.FindController(0)->PLCIP, 0x0A000003u);
    EXPECT_EQ(b.FindController(0)->PLCPort, 5003u);

    // Only the record that names its HMI first was made.
    ASSERT_EQ(a.GetRealImageInfoCount(), 1);
    EXPECT_EQ(a.GetHeadRealImageInfo()->ScreenID, 1);
    EXPECT_EQ(a.GetHeadRealImageInfo()->ImageID, 2);
    EXPECT_EQ(a.GetHeadRealImageInfo()->ElementCount, 3);
    EXPECT_EQ(b.GetRealImageInfoCount(), 0);

    const std::string log = testsupport::ReadFile(platform::DailyLogPath("Rpc", platform::LocalTime()));
    for (const char* line : {"an [HMIScheme] section before any linkage is skipped", "PLCIP5 of HMI \"A\"",
                             "PLCPort5 of HMI \"A\"", "[RealImageInfo] ScreenID has no record",
                             "[RealImageInfo] names HMI \"Nobody\"", "[RealImageInfo] ImageID has no record"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
}

// Every generated file, opened over an open project: what opens replaces it whole, what does not
// leaves it, its path and the decimal point as they were.
TEST_F(ProjectFiles, EveryFixtureOpensOrLeavesTheOpenProjectAlone)
{
    struct Case {
        const char* file;
        int result;
        const char* message; // the one box shown, or none
        int linkages;
    };
    const std::string newer = "This TDX file cannot be open here. Please use %s version Telvium to open it.";
    auto refusedBy = [&](const char* version) {
        std::string text = newer;
        return text.replace(text.find("%s"), 2, version);
    };
    const std::string v22 = refusedBy("1.00.22"), hmi3 = refusedBy("3.00.00.03"), hmi3b = refusedBy("3.00.00.02"),
                      hmi4 = refusedBy("4.00.01"), hmi4b = refusedBy("4.00.00.01");
    const Case cases[] = {
        {"project_current.tdx", 1, nullptr, 1},
        {"project_v16.tdx", 1, nullptr, 1},
        {"project_compressed_magic.tdx", 1, nullptr, 1},
        {"project_full.tdx", 1, nullptr, 2},
        {"project_loose_lines.tdx", 1, nullptr, 1},
        // The alarm kind is not registered here: its section and HMIs belong to no linkage.
        {"project_alarm.tdx", 1, nullptr, 0},
        {"project_empty_text.tdx", 0, "Open File Fail!", 0},
        {"project_v22.tdx", 0, v22.c_str(), 0},
        {"refuse_no_application.tdx", 0, "Open File Fail!", 0},
        // The older layout needs the Excel kind, which is not registered here.
        {"refuse_old_layout.tdx", 0, "Open File Fail!", 0},
        {"refuse_plain_compressed_magic.tdx", 0, "Open File Fail!", 0},
        {"refuse_plain_versioned_magic.tdx", 0, "Open File Fail!", 0},
        {"refuse_damaged_gzip.tdx", 0, "Open File Fail!", 0},
        {"refuse_missing_trailer.tdx", 0, "Open File Fail!", 0},
        {"refuse_length_past_end.tdx", 0, "Open File Fail!", 0},
        {"refuse_not_gzip.tdx", 0, "Open File Fail!", 0},
        // Panel projects carry the panel's own version, which is newer than ours...
        {"hmi_bmp_preview.qzm", 0, hmi3.c_str(), 0},
        {"hmi_v3_lowercase.qzm", 0, hmi3b.c_str(), 0},
        {"hmi_v4_ask.qzb", 0, hmi4.c_str(), 0},
        {"hmi_v4_dhcp2.qzs", 0, hmi4.c_str(), 0},
        {"hmi_v4_port2.qzm", 0, hmi4.c_str(), 0},
        {"hmi_after_screen.qzm", 0, hmi3.c_str(), 0},
        // ... but "5.00" reads as 0x500, and a macro block it does not step over starts with a NUL,
        // where the text ends: an empty project.
        {"hmi_v5.qzm", 1, nullptr, 0},
        {"import_v3_02_records.qzm", 0, hmi3b.c_str(), 0},
        {"import_v3_03_block.qzb", 0, hmi3.c_str(), 0},
        {"import_unknown_controller.qzm", 0, hmi3.c_str(), 0},
        {"import_v4_preview.qzs", 0, hmi4b.c_str(), 0},
        // Without the Excel kind.
        {"old_layout.tdx", 0, "Open File Fail!", 0},
    };
    size_t checked = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        CProject project;
        ASSERT_EQ(project.OpenProject(FixturePath("project_full.tdx")), 1);
        project.Options().DecimalPointSeparator = '#';
        SetDecimalPointSeparator('#');
        project.GetLinkage(1)->SetModified(1);
        const std::string before = TextOf(project);
        ui_.Clear();

        EXPECT_EQ(project.OpenProject(FixturePath(c.file)), c.result);
        ASSERT_EQ(ui_.MessageCount(), c.message ? 1u : 0u);
        if (c.message) {
            EXPECT_EQ(ui_.Messages()[0].text, c.message);
            EXPECT_EQ(ui_.Messages()[0].flags & platform::kMbIconError, platform::kMbIconError);
        }
        EXPECT_EQ(ui_.WaitCursorDepth(), 0);
        if (c.result) {
            EXPECT_EQ(project.GetLinkageCount(), c.linkages);
            EXPECT_EQ(project.GetProjectPath(), FixturePath(c.file).string());
            EXPECT_FALSE(project.IsModified());
        } else {
            EXPECT_EQ(TextOf(project), before);
            EXPECT_EQ(project.GetProjectPath(), FixturePath("project_full.tdx").string());
            EXPECT_EQ(project.GetProjectName(), "project_full");
            EXPECT_EQ(DecimalPointSeparator(), '#');
            EXPECT_TRUE(project.IsModified());
        }
        ++checked;
    }
    // No file of the generator goes untried.
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(TELVIUM_FIXTURE_DIR))
        files += entry.path().extension() != ".txt";
    EXPECT_EQ(checked, files);
}

// Texts that are damaged past their [Application] section (which sets another decimal point):
// the open fails whole, says so, and the open project stays as it was.
TEST_F(ProjectFiles, ADamagedFileIsAFailureThatChangesNothing)
{
    const std::string app = "[Application]\r\nVersion=1.00.21\r\nDecimalPointSeparator=59\r\nLocalHostPortNum=1\r\n";
    const std::string app16 = "[Application]\r\nVersion=1.00.16\r\nDecimalPointSeparator=59\r\n";
    const std::string linkage = "[DATABASE]\r\nLinkageName=Damaged\r\n";
    const std::string hmi = linkage + "[HMIScheme]\r\nHMIName=P\r\n";
    const std::string controller = "ControllerSection0=Mitsubishi Ethernet\r\nControllerName0=Q Series MC 3E\r\n";
    struct Case {
        const char* what;
        std::string text;
        bool message; // "Open File Fail!"
    };
    const Case cases[] = {
        {"line over the limit", hmi + "DefaultValue=" + std::string(767, 'x') + "\r\n[END]\r\n", true},
        {"line over the limit, no CR LF", linkage + std::string(800, 'x'), true},
        {"language block past the end", hmi + "wLanguageNameLen0=40\r\nE\0n\0\0\0\r\n"s, true},
        {"tag block past the end", hmi + "TagLinkCount=1\r\nTagLinkSize=500\r\n\x03\0\0\0abc\r\n"s, true},
        {"tag records past the end", app16 + hmi + "TagLinkCount=1\r\nTagLinkSize=2\r\n" + std::string(600, 'r'), true},
        {"kind's own block past the end", linkage + "NoteLen=64\r\nN\0\r\n[END]\r\n"s, true},
        {"[SRAM_DATA] past the end", linkage + "[SRAM_DATA]\r\n\x10\0\0\0[END]\r\n"s, true},
        {"[SRAM_DATA] without its length", linkage + "[SRAM_DATA]\r\n\x10\0"s, true},
        {"macro block past the end", linkage + "[Screen]\r\nOpenMacroLen=3\r\n[END]\r\n", true},
        {"recipe past the end", linkage + "[Recipe]\r\nRcpLen=100\r\nRcpGroup=100\r\n[END]\r\n", true},
        {"negative picture size", linkage + "[Picture]\r\nSize=-3\r\n[END]\r\n", true},
        {"unknown controller", hmi + controller.substr(0, 21) + "Acme\r\nControllerName0=X\r\nCommOptEnable0=0\r\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CProject project;
        ASSERT_EQ(project.OpenProject(FixturePath("project_full.tdx")), 1);
        const std::string before = TextOf(project);
        const fs::path file = dir_ / "damaged.tdx";
        const std::string text = (c.text.starts_with("[Application]") ? "" : app) + c.text;
        ASSERT_EQ(WriteProjectFile(file, text), 1);
        ui_.Clear();

        EXPECT_EQ(project.OpenProject(file), 0);
        EXPECT_EQ(TextOf(project), before);
        EXPECT_EQ(project.GetProjectPath(), FixturePath("project_full.tdx").string());
        EXPECT_EQ(project.Options().LocalHostPortNum, 12350);
        EXPECT_EQ(DecimalPointSeparator(), ',');
        ASSERT_EQ(ui_.MessageCount(), c.message ? 1u : 0u);
        if (c.message) {
            EXPECT_EQ(ui_.Messages()[0].text, "Open File Fail!");
            EXPECT_EQ(ui_.Messages()[0].caption, "Error");
        }

        // The same text whole but for the damage opens.
        if (c.message && c.text.find("NoteLen") != std::string::npos) {
            ASSERT_EQ(WriteProjectFile(file, app + linkage + "NoteLen=4\r\nN\0\0\0\r\n[END]\r\n"s), 1);
            ASSERT_EQ(project.OpenProject(file), 1);
            EXPECT_EQ(Linkage(project, 0).note, "N");
        }
    }
}

TEST_F(ProjectFiles, AFailedSaveKeepsTheOldFileAndTheModifiedFlags)
{
    CProject project;
    ASSERT_EQ(project.OpenProject(FixturePath("project_full.tdx")), 1);
    const fs::path target = dir_ / "line1.tdx";
    ASSERT_EQ(project.SaveProject(target), 1);
    const std::string old = testsupport::ReadFile(target);

    project.GetLinkage(0)->SetLinkageName("Renamed");
    project.GetLinkage(0)->SetModified(1);
    project.SetModifiedFlag(1);
    // Failures that root meets too: a folder that is a file, and a target whose name leaves no
    // room for the temporary name beside it.
    testsupport::WriteFile(dir_ / "plain", "x");
    const fs::path longName = dir_ / (std::string(250, 'n') + ".tdx");
    testsupport::WriteFile(longName, old);
    ui_.Clear();
    EXPECT_EQ(project.SaveProject(dir_ / "plain" / "line1.tdx", true), 0);
    EXPECT_EQ(project.SaveProject(longName, true), 0);
    EXPECT_EQ(testsupport::ReadFile(longName), old);
    EXPECT_EQ(project.GetLinkage(0)->IsModified(), 1);
    EXPECT_EQ(project.GetModifiedFlag(), 1);
    EXPECT_EQ(ui_.MessageCount(), 2u); // the file routines' error box, once each
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator{}), 4);

    // Save As keeps the flags; Save clears them once the file is written.
    ASSERT_EQ(project.SaveProject(target), 1);
    EXPECT_TRUE(project.IsModified());
    ASSERT_EQ(project.SaveProject(target, true), 1);
    EXPECT_FALSE(project.IsModified());
    EXPECT_NE(SavedText(target).find("LinkageName=Renamed\r\n"), std::string::npos);
}

// A save through a symbolic link (absolute, relative, a chain, one naming a file not made yet)
// writes the file the link names, and the link stays a link.
TEST_F(ProjectFiles, ASaveThroughALinkWritesTheFileItNames)
{
    CProject project;
    ASSERT_EQ(project.OpenProject(FixturePath("project_full.tdx")), 1);
    fs::create_directories(dir_ / "real");
    fs::create_directories(dir_ / "links");
    const fs::path real = dir_ / "real" / "line1.tdx";
    testsupport::WriteFile(real, "old bytes");
    fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    struct Case {
        const char* name;
        fs::path link;
        fs::path to;     // what the link holds
        fs::path target; // the file that must get the project
    };
    const std::vector<Case> cases = {
        {"absolute", dir_ / "links" / "abs.tdx", real, real},
        {"relative", dir_ / "links" / "rel.tdx", "../real/line1.tdx", real},
        {"chain", dir_ / "links" / "chain.tdx", "rel.tdx", real},
        {"dangling", dir_ / "links" / "new.tdx", "../real/new.tdx", dir_ / "real" / "new.tdx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_symlink(c.to, c.link);
        project.GetLinkage(0)->SetLinkageName(c.name);
        ASSERT_EQ(project.SaveProject(c.link), 1);
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(c.link)));
        EXPECT_EQ(fs::read_symlink(c.link), c.to);
        EXPECT_NE(SavedText(c.target).find("LinkageName="s + c.name + "\r\n"), std::string::npos);
    }
    // The file kept its permission bits, and nothing else was left in either folder.
    EXPECT_EQ(fs::status(real).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "real"), fs::directory_iterator{}), 2);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "links"), fs::directory_iterator{}), 4);
    const std::string log = testsupport::ReadFile(platform::DailyLogPath("Rpc", platform::LocalTime()));
    EXPECT_NE(log.find("Project save: " + (dir_ / "links" / "chain.tdx").string() +
                       " is a link; saved to the file it names, " + (dir_ / "links" / "../real/line1.tdx").string()),
              std::string::npos);

    // A link cycle is a failure that writes nothing.
    fs::create_symlink("loop2.tdx", dir_ / "links" / "loop1.tdx");
    fs::create_symlink("loop1.tdx", dir_ / "links" / "loop2.tdx");
    ui_.Clear();
    EXPECT_EQ(project.SaveProject(dir_ / "links" / "loop1.tdx"), 0);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir_ / "links" / "loop1.tdx")));
    EXPECT_EQ(ui_.MessageCount(), 1u);
}

// A folder that takes no new file, holding a writable project file: the save writes the file in
// place and says so in the RPC log. Root may create files in any folder, so for root the folder
// is made immutable instead of read-only.
TEST_F(ProjectFiles, AFolderThatTakesNoNewFileGetsTheFileWrittenInPlace)
{
    CProject project;
    ASSERT_EQ(project.OpenProject(FixturePath("project_full.tdx")), 1);
    const fs::path folder = dir_ / "locked";
    fs::create_directories(folder);
    const fs::path target = folder / "line1.tdx";
    // Longer than the new file, so the save must also cut it.
    testsupport::WriteFile(target, std::string(100000, 'o'));
    const fs::path link = dir_ / "link.tdx";
    fs::create_symlink(target, link);

    testsupport::FolderLock lock(folder);
    if (!lock.Locked())
        GTEST_SKIP() << lock.Problem();
    project.GetLinkage(0)->SetLinkageName("InPlace");
    EXPECT_EQ(project.SaveProject(target), 1);
    EXPECT_NE(SavedText(target).find("LinkageName=InPlace\r\n"), std::string::npos);
    // Through a link to it as well.
    project.GetLinkage(0)->SetLinkageName("ThroughLink");
    EXPECT_EQ(project.SaveProject(link), 1);
    EXPECT_NE(SavedText(target).find("LinkageName=ThroughLink\r\n"), std::string::npos);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator{}), 1);
    // A file that is not there cannot be written in place.
    ui_.Clear();
    EXPECT_EQ(project.SaveProject(folder / "other.tdx"), 0);
    ASSERT_EQ(ui_.MessageCount(), 1u);
    // The box names the folder's refusal.
    const int refusal = ::geteuid() == 0 ? EPERM : EACCES;
    EXPECT_EQ(ui_.Messages()[0].text, std::system_category().message(refusal));
    EXPECT_FALSE(fs::exists(folder / "other.tdx"));
    lock.Unlock();

    // The usual way once the folder takes files again.
    EXPECT_EQ(project.SaveProject(target), 1);
    const std::string log = testsupport::ReadFile(platform::DailyLogPath("Rpc", platform::LocalTime()));
    const std::string inPlace =
        "Project save: the folder of " + target.string() + " allows no new file; the file was written in place";
    const size_t first = log.find(inPlace);
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(log.find(inPlace, first + 1), std::string::npos);
    EXPECT_NE(log.find("Project save: " + target.string() + " written through a new file renamed over it"),
              std::string::npos);
}

// A save in place on a full disk fails with the old project whole, and the box and the log say
// why and that the file stays as it was.
TEST_F(ProjectFiles, ASaveInPlaceOnAFullDiskKeepsTheOldProject)
{
    testsupport::FullDisk disk(dir_.path());
    if (!disk.Ready())
        GTEST_SKIP() << disk.Problem();
    const fs::path target = disk.Folder() / "line1.tdx";
    ASSERT_EQ(CProject().SaveProject(target), 1);
    const std::string before = testsupport::ReadFile(target);
    CProject project;
    ASSERT_EQ(project.OpenProject(FixturePath("project_full.tdx")), 1);
    // A note that packs into more than the page the old file takes.
    auto noted = std::make_unique<CProjectTestLinkage>("NOTED", kLinkageDatabase, 1);
    std::mt19937 letters(7);
    for (int i = 0; i < 12000; ++i)
        noted->note.push_back(static_cast<char>('a' + letters() % 26));
    project.AddLinkage(std::move(noted));
    disk.Fill();
    testsupport::FolderLock lock(disk.Folder());
    if (!lock.Locked())
        GTEST_SKIP() << lock.Problem();

    ui_.Clear();
    EXPECT_EQ(project.SaveProject(target), 0);
    EXPECT_TRUE(testsupport::ReadFile(target) == before);
    EXPECT_EQ(testsupport::CaptionedTexts(ui_),
              std::vector<std::string>{"Error: " + std::system_category().message(ENOSPC)});
    const std::string log = testsupport::ReadFile(platform::DailyLogPath("Rpc", platform::LocalTime()));
    EXPECT_NE(log.find("Project save: " + target.string() + " could not be written; the file stays as it was"),
              std::string::npos);
    // With room again it is saved, in place.
    disk.MakeRoom();
    EXPECT_EQ(project.SaveProject(target), 1);
    EXPECT_GT(fs::file_size(target), 4096u + before.size());
}

TEST_F(ProjectFiles, SaveWritesTheSectionsInProjectOrder)
{
    CProject project;
    ASSERT_EQ(project.SaveProject(dir_ / "empty.tdx"), 1);
    std::string text = SavedText(dir_ / "empty.tdx");
    EXPECT_TRUE(text.starts_with("[Application]\r\nVersion=1.00.21\r\nProjectFilePath=\r\nProjectName=\r\n"
                                 "LocalHostPortNum=12348\r\n"));
    EXPECT_TRUE(text.ends_with("CSVSeparator=44\r\nDecimalPointSeparator=46\r\n[END]\r\n"));

    // Linkages in the order they were added, each with the section head its kind writes.
    EXPECT_EQ(project.AddLinkage(std::make_unique<CProjectTestLinkage>("IMAGETRANSFER", kLinkageImageTransfer, 0)), 0);
    EXPECT_EQ(project.AddLinkage(std::make_unique<CProjectTestLinkage>("DATABASE", kLinkageDatabase, 1)), 1);
    project.GetLinkage(1)->AddHmi(std::make_unique<CHmi>());
    ASSERT_EQ(project.SaveProject(dir_ / "two.tdx"), 1);
    text = SavedText(dir_ / "two.tdx");
    const size_t image = text.find("[IMAGETRANSFER]\r\nActiveFlag=0\r\nLinkageName=Logging\r\n");
    const size_t database = text.find("[DATABASE]\r\n");
    const size_t scheme = text.find("[HMIScheme]\r\n");
    ASSERT_NE(image, std::string::npos);
    EXPECT_LT(image, database);
    EXPECT_LT(database, scheme);
    EXPECT_LT(scheme, text.find("[END]"));
}

TEST_F(ProjectFiles, PathChecksAndUnreadableFiles)
{
    CProject project;
    ASSERT_EQ(project.OpenProject(FixturePath("project_current.tdx")), 1);
    ui_.Clear();
    struct Case {
        fs::path path;
        std::vector<std::pair<std::string, std::string>> boxes; // text (empty: any), caption
    };
    const Case cases[] = {
        {"", {{"Please select a file from disk !", "Error"}}},
        {dir_ / std::string(260 - dir_.path().string().size() - 1, 'p'),
         {{"The length of filepath must be less than 260", "Warning"}}},
        {dir_ / "missing.tdx", {{"", "Error"}, {"Open File Fail!", "Error"}}},
        {dir_.path(), {{"", "Error"}, {"Open File Fail!", "Error"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        ui_.Clear();
        EXPECT_EQ(project.OpenProject(c.path), 0);
        const auto shown = ui_.Messages();
        ASSERT_EQ(shown.size(), c.boxes.size());
        for (size_t i = 0; i < shown.size(); ++i) {
            if (!c.boxes[i].first.empty()) {
                EXPECT_EQ(shown[i].text, c.boxes[i].first);
            }
            EXPECT_EQ(shown[i].caption, c.boxes[i].second);
            EXPECT_EQ(shown[i].flags & platform::kMbIconError, platform::kMbIconError);
        }
        EXPECT_EQ(project.GetLinkageCount(), 1);
        EXPECT_EQ(project.GetProjectName(), "project_current");
    }
    // 259 characters are allowed: the file is simply not there.
    ui_.Clear();
    EXPECT_EQ(project.OpenProject(dir_ / std::string(259 - dir_.path().string().size() - 1, 'p')), 0);
    EXPECT_EQ(ui_.Messages().back().text, "Open File Fail!");
}

TEST_F(ProjectFiles, OlderProjectsGoToTheirReaderWhenThereIsOne)
{
    CProject project;
    ASSERT_EQ(project.OpenProject(FixturePath("project_current.tdx")), 1);
    // Without the Excel kind the older layout cannot be built: the open says so.
    ASSERT_EQ(project.OpenProject(FixturePath("refuse_old_layout.tdx")), 0);
    EXPECT_EQ(project.GetLinkageCount(), 1);
    ASSERT_EQ(ui_.MessageCount(), 1u);
    EXPECT_EQ(ui_.Messages()[0].text, "Open File Fail!");
    ui_.Clear();

    std::string seen;
    int answer = 0;
    CProject::SetOldProjectReader([&](CProject& fresh, TextCursor& cursor) {
        seen.assign(cursor.Rest());
        fresh.AddLinkage(std::make_unique<CProjectTestLinkage>("Excel", kLinkageExcel, 0));
        return answer;
    });
    EXPECT_EQ(project.OpenProject(FixturePath("refuse_old_layout.tdx")), 0);
    EXPECT_TRUE(seen.starts_with("[Application]\r\nInitialMacroLen=0\r\n"));
    EXPECT_EQ(project.GetLinkage(0)->GetKind(), kLinkageDatabase);
    answer = 1;
    EXPECT_EQ(project.OpenProject(FixturePath("refuse_old_layout.tdx")), 1);
    CProject::SetOldProjectReader({});
    ASSERT_EQ(project.GetLinkageCount(), 1);
    EXPECT_EQ(project.GetLinkage(0)->GetKind(), kLinkageExcel);
    EXPECT_EQ(project.GetProjectName(), "refuse_old_layout");
    EXPECT_EQ(ui_.MessageCount(), 0u);
}

TEST_F(ProjectFiles, TheRegistryKeepsTheReadersSectionsAndSkipsUnknownOnes)
{
    auto make = [](int place) { return std::make_unique<CProjectTestLinkage>("X", 0, place); };
    for (const char* reserved : {"Application", "HMIScheme", "RealImageInfo", "SRAM_DATA", "END", "Tag", "Screen",
                                 "Multi-Language", ""})
        EXPECT_EQ(RegisterLinkageKind({reserved, make, {}}), 0) << reserved;
    EXPECT_EQ(RegisterLinkageKind({"DATABASE", make, {}}), 0);
    EXPECT_EQ(RegisterLinkageKind({"Other", nullptr, {}}), 0);
    EXPECT_EQ(UnregisterLinkageKind("Other"), 0);
    EXPECT_NE(FindLinkageKind("DATABASE"), nullptr);
    EXPECT_EQ(FindLinkageKind("database"), nullptr);

    // Without its kind, [IMAGETRANSFER] is a section of no meaning: its lines go where those
    // before went, and its HMI joins the linkage before it.
    ASSERT_EQ(UnregisterLinkageKind("IMAGETRANSFER"), 1);
    CProject project;
    EXPECT_EQ(project.OpenProject(FixturePath("project_full.tdx")), 1);
    EXPECT_EQ(RegisterLinkageKind({"IMAGETRANSFER",
                                   [](int place) {
                                       return std::make_unique<CProjectTestLinkage>("IMAGETRANSFER",
                                                                                    kLinkageImageTransfer, place);
                                   },
                                   {}}),
              1);
    ASSERT_EQ(project.GetLinkageCount(), 1);
    EXPECT_EQ(project.GetLinkage(0)->GetLinkageName(), "Line logger");
    ASSERT_EQ(project.GetLinkage(0)->GetHmiCount(), 3);
    EXPECT_EQ(project.GetLinkage(0)->GetHmi(2)->GetRealImageInfoCount(), 2);

    // A factory that cannot make its linkage fails the open.
    ASSERT_EQ(RegisterLinkageKind({"NOTHING", [](int) { return std::unique_ptr<CCRpc>(); }, {}}), 1);
    const fs::path file = dir_ / "nothing.tdx";
    ASSERT_EQ(WriteProjectFile(file, "[Application]\r\nVersion=1.00.21\r\n[NOTHING]\r\n[END]\r\n"), 1);
    EXPECT_EQ(project.OpenProject(file), 0);
    EXPECT_EQ(UnregisterLinkageKind("NOTHING"), 1);
    EXPECT_EQ(project.GetLinkageCount(), 1);
}
