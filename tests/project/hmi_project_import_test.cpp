#include <gtest/gtest.h>

#include <vector>

#include "core/controller_list.h"
#include "linkage/hmi_project_import.h"
#include "linkage/project.h"
#include "linkage/project_container.h"
#include "platform/ui_hooks.h"
#include "tests/hmi/hmi_test_support.h"
#include "tests/project/fixture_files.h"
#include "tests/project/hmi_node_text.h"

namespace {

const std::string kLanguageWithCrLf = "Eng\u0a0dlish";

struct Image {
    int screen, image, elements;
    bool operator==(const Image&) const = default;
};

std::vector<Image> Images(const CHmi& hmi)
{
    std::vector<Image> out;
    int position = hmi.GetRealImageHeadPosition();
    while (const CRealImageInfo* image = hmi.GetNextRealImageInfo(position))
        out.push_back({image->ScreenID, image->ImageID, image->ElementCount});
    return out;
}

std::vector<std::string> TagNames(CHmi& hmi)
{
    std::vector<std::string> names;
    if (const CTagItem* list = hmi.GetTagItem(0))
        for (int i = 0; i < list->GetCount(); ++i)
            names.push_back(list->GetAt(i)->name + "=" + list->GetAt(i)->address);
    return names;
}

// A controller list of our own, for the name mappings.
struct ListFile {
    explicit ListFile(const std::string& text)
    {
        testsupport::WriteFile(dir / "ControllerList.ini", text);
        loaded = LoadControllerList(dir / "ControllerList.ini") == 1;
    }
    ~ListFile() { FreeControllerList(); }
    testsupport::TempDir dir;
    bool loaded = false;
};

std::string Text(std::initializer_list<std::string> lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}

} // namespace

// Each extension and tag layout: controllers bound to the program folder's driver modules, the
// recipe flags, option limit, languages, image records, alarm rows and tags, with every block
// in between stepped over.
TEST(HmiProjectImport, GeneratedFilesFillTheNode)
{
    platform::RecordingUiHooks ui;
    platform::ScopedUiHooks scoped(ui);
    hmitest::ShippedList list;
    ASSERT_TRUE(list.loaded());
    for (const char* file : {"import_v3_02_records.qzm", "import_v3_03_block.qzb", "import_v4_preview.qzs"}) {
        SCOPED_TRACE(file);
        CHmi hmi;
        ASSERT_EQ(ImportHmiProject(FixturePath(file), hmi), 1);
        EXPECT_TRUE(ui.Messages().empty());
        EXPECT_EQ(ui.WaitCursorDepth(), 0);

        ASSERT_EQ(hmi.GetControllerCount(), 2);
        const CONTROLLERENTRY* q = hmi.FindController(0);
        const CONTROLLERENTRY* modbus = hmi.FindController(1);
        EXPECT_EQ(q->ControllerName, hmitest::kQModel);
        EXPECT_EQ(q->CommName, "PLC1");
        EXPECT_EQ(q->PortNr, 4u);
        EXPECT_EQ(q->Interface, 128);
        EXPECT_EQ(q->PLCIP, 0xC0A80114u);
        EXPECT_EQ(q->PLCPort, 5002u);
        EXPECT_EQ(modbus->ControllerSection, hmitest::kModbusSection);
        EXPECT_EQ(modbus->CommName, "COM2");
        EXPECT_EQ(modbus->DefPLCStationNr, 3u);
        EXPECT_EQ(q->HasDriver(), hmitest::HasModule("drv_q_ethernet.so"));
        EXPECT_EQ(modbus->HasDriver(), hmitest::HasModule("drv_modbus_ascii.so"));

        EXPECT_EQ(hmi.GetOptLimit(), 1);
        EXPECT_EQ(hmi.GetEnableRcp(), 1);
        EXPECT_EQ(hmi.GetEnableRcp32(), 0);
        ASSERT_EQ(hmi.GetLanguageCount(), 2);
        EXPECT_EQ(*hmi.GetLanguageName(0), "English");
        EXPECT_EQ(*hmi.GetLanguageName(1), kLanguageWithCrLf);

        // Screen 5 has images at the first, third and fifth of its five elements; screen 9 one.
        EXPECT_EQ(Images(hmi), (std::vector<Image>{{5, 1, 1}, {5, 2, 3}, {5, 3, 5}, {9, 1, 1}}));

        // An empty message adds no row, one for a language the panel lacks is skipped.
        ASSERT_EQ(hmi.GetAlarmItemCount(), 2);
        EXPECT_EQ(hmi.GetAlarmItem(0)->texts, (std::vector<std::string>{"Overheat", " "}));
        EXPECT_EQ(hmi.GetAlarmItem(1)->texts, (std::vector<std::string>{" ", "Surchauffe"}));
        EXPECT_EQ(hmi.GetAlarmItem(1)->index, -1);
        EXPECT_EQ(hmi.GetAlarmItem(1)->enabled, 1u);
        EXPECT_EQ(hmi.GetAlarmItem(1)->inUse, 1u);

        EXPECT_EQ(TagNames(hmi), (std::vector<std::string>{"Speed={PLC1}0@D100", "Alarm_Bit=$M10"}));
        // The name, address and connection settings are not the file's to set.
        EXPECT_EQ(hmi.GetName(), "HMI");
        EXPECT_EQ(hmi.GetIPAddress(), "");
    }
}

// What the node held stays; the import appends, and replaces the tags. A copy of the node keeps
// the alarm rows.
TEST(HmiProjectImport, AppendsToWhatTheNodeHolds)
{
    hmitest::ShippedList list;
    CHmi hmi;
    hmi.SetName("Press");
    hmi.AddLanguageName("Deutsch");
    hmi.AddController(hmitest::Entry(hmitest::kKvSection, hmitest::kKvModel, "KV1", 1, 0));
    auto old = std::make_unique<CTagItem>();
    old->Add({"Old", "$1", "", 1});
    hmi.AddTagItem(CHmi::kNewVerTagKey, std::move(old));

    std::string text;
    ASSERT_EQ(ReadProjectFile(FixturePath("import_v3_03_block.qzb"), text), 1);
    ASSERT_EQ(ImportHmiProjectText(text, hmi), HmiImportRead::kOk);
    EXPECT_EQ(hmi.GetName(), "Press");
    ASSERT_EQ(hmi.GetControllerCount(), 3);
    EXPECT_EQ(hmi.FindController(0)->CommName, "KV1");
    EXPECT_EQ(hmi.FindController(2)->CommName, "COM2");
    ASSERT_EQ(hmi.GetLanguageCount(), 3);
    EXPECT_EQ(*hmi.GetLanguageName(2), kLanguageWithCrLf);
    // Rows have one text per language the node has by then.
    EXPECT_EQ(hmi.GetAlarmItem(0)->texts, (std::vector<std::string>{"Overheat", " ", " "}));
    EXPECT_EQ(TagNames(hmi), (std::vector<std::string>{"Speed={PLC1}0@D100", "Alarm_Bit=$M10"}));

    CHmi copy(hmi);
    EXPECT_EQ(copy.GetAlarmItemCount(), 2);
    hmi.GetAlarmItem(0)->inUse = 0;
    EXPECT_EQ(CHmi(hmi).GetAlarmItemCount(), 1);
}

TEST(HmiProjectImport, RefusalsLeaveTheNodeAsItWas)
{
    platform::RecordingUiHooks ui;
    platform::ScopedUiHooks scoped(ui);
    hmitest::ShippedList list;
    CHmi hmi;
    hmi.AddLanguageName("Deutsch");
    const std::string before = NodeText(hmi);

    const struct {
        std::string path;
        std::string message; // empty: none
        std::string caption;
    } cases[] = {
        {"", "Please select a file from disk !", "Error"},
        {"/" + std::string(259, 'a'), "The length of filepath must be less than 260", "Warning"},
        {FixturePath("refuse_not_gzip.tdx").string(), "Open File Fail!", "Error"},
        // Known neither to the list nor its ghost sections: no message, and nothing half-added.
        {FixturePath("import_unknown_controller.qzm").string(), "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        ui.Clear();
        EXPECT_EQ(ImportHmiProject(c.path, hmi), 0);
        EXPECT_EQ(NodeText(hmi), before);
        if (c.message.empty()) {
            EXPECT_TRUE(ui.Messages().empty());
        } else {
            ASSERT_FALSE(ui.Messages().empty());
            EXPECT_EQ(ui.Messages().back().text, c.message);
            EXPECT_EQ(ui.Messages().back().caption, c.caption);
        }
        EXPECT_EQ(ui.WaitCursorDepth(), 0);
    }

    // A damaged text (a block running past the end) says so and adds nothing, not even the
    // controllers read before it.
    std::string text;
    ASSERT_EQ(ReadProjectFile(FixturePath("import_v3_03_block.qzb"), text), 1);
    const size_t picture = text.find("[Picture]\r\nSize=10");
    ASSERT_NE(picture, std::string::npos);
    text = text.substr(0, picture) + "[Picture]\r\nSize=100000\r\n";
    testsupport::TempDir dir;
    ASSERT_EQ(WriteProjectFile(dir / "damaged.qzm", text), 1);
    ui.Clear();
    EXPECT_EQ(ImportHmiProject(dir / "damaged.qzm", hmi), 0);
    EXPECT_EQ(NodeText(hmi), before);
    ASSERT_EQ(ui.Messages().size(), 1u);
    EXPECT_EQ(ui.Messages()[0].text, "Open File Fail!");
}

// Names the editor once stored are mapped: through the ghost sections of the list, then the two
// fixed spellings.
TEST(HmiProjectImport, ControllerNamesAreMapped)
{
    ListFile list("[Computer]\r\nComputer Link=none.so\r\nFX Series Computer Link=none.so\r\n[END]\r\n"
                  "[Allen Bradly]\r\nSLC=none.so\r\n[END]\r\n"
                  "[Modbus Serial]\r\nModbus ASCII=none.so\r\n[END]\r\n"
                  "[#GhostSection#]\r\nModbus Old=Modbus Serial\r\n[END]\r\n"
                  "[#GhostController#]\r\nASCII Old=Modbus ASCII\r\n[END]\r\n");
    ASSERT_TRUE(list.loaded);
    auto controller = [](int i, const std::string& section, const std::string& name) {
        const std::string n = std::to_string(i);
        return Text({"ControllerSection" + n + "=" + section, "ControllerName" + n + "=" + name, "CommName" + n + "=C" + n,
                     "CommOptEnable" + n + "=0"});
    };
    const std::string text = Text({"[Application]", "Version=3.00.00.03"}) + controller(0, "Computer", "Computer Link") +
                             controller(1, "Allen Bradly", "SLC") + controller(2, "Modbus Old", "ASCII Old") +
                             Text({"[Tag]", "TagLinkCount=1", "[END]"});
    CHmi hmi;
    ASSERT_EQ(ImportHmiProjectText(text, hmi), HmiImportRead::kOk);
    ASSERT_EQ(hmi.GetControllerCount(), 3);
    EXPECT_EQ(hmi.FindController(0)->ControllerName, "FX Series Computer Link");
    EXPECT_EQ(hmi.FindController(1)->ControllerSection, "Allen Bradley");
    EXPECT_EQ(hmi.FindController(2)->ControllerSection, "Modbus Serial");
    EXPECT_EQ(hmi.FindController(2)->ControllerName, "Modbus ASCII");
}
