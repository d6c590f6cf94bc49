#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>

#include "core/controller_list.h"
#include "tests/support/test_support.h"

namespace {

// A list in the installed layout: family sections closed by "[END]", then the two ghost sections.
const char* const kList =
    "[PLC A]\r\n"
    "Ctrl1=drv_a.dll,2,9600\r\n"
    "Ctrl2=drv_b.dll\r\n"
    "[END]\r\n"
    "Late=drv_late.dll\r\n"
    "[PLC B]\r\n"
    "Model B=drv_b.dll,x\r\n"
    "[PLC C]\r\n"
    "Model C=drv_c.dll\r\n"
    "[END]\r\n"
    "[#GhostSection#]\r\n"
    "Old PLC A=PLC A\r\n"
    "Old PLC Z=PLC Z\r\n"
    "[END]\r\n"
    "[#GhostController#]\r\n"
    "Ctrl1 Old=Ctrl1\r\n"
    "Gone Old=Gone\r\n"
    "[END]\r\n"
    "Tail=drv_tail.dll";

std::string Field(const char* text, const char* section, const char* key, int index)
{
    std::string out = "untouched";
    return GetIniField(text, section, key, index, out) ? out : "<none>";
}

} // namespace

TEST(ControllerList, GetIniFieldFindsFieldsWithinTheSection)
{
    struct Case {
        const char* section;
        const char* key;
        int field;
        std::string expected;
    } cases[] = {
        {"[PLC A]", "Ctrl1", 0, "drv_a.dll"},
        {"[PLC A]", "Ctrl1", 2, "9600"},
        {"[PLC A]", "Ctrl1", 7, "9600"},      // past the last field: the last one
        {"[PLC A]", "Ctrl2", 1, "drv_b.dll"}, // a single field is also the last
        {"PLC A", "Ctrl1", 0, "drv_a.dll"},   // the driver binding passes the bare name
        {"[PLC A]", "ctrl1", 0, "<none>"},    // keys compare exactly
        {"[PLC A]", "Late", 0, "<none>"},     // only after the section's "[END]"
        {"[PLC B]", "Model C", 0, "drv_c.dll"}, // another head does not end the search
        {"[PLC B]", "Model B", 1, "x"},
        {"[PLC Q]", "Model B", 0, "<none>"},
        {"[#GhostController#]", "Tail", 0, "<none>"}, // a last line without CR LF is not examined
    };
    for (const auto& c : cases)
        EXPECT_EQ(Field(kList, c.section, c.key, c.field), c.expected) << c.section << " " << c.key << " " << c.field;
}

TEST(ControllerList, EndLinesAndEmptyTexts)
{
    // "[ENDING]" also ends a section; a ']' followed by a '[' does not.
    const char* text = "[S]\r\n[ENDING]\r\nA=1\r\n[T]\r\n[END] [x\r\nB=2\r\n";
    EXPECT_EQ(Field(text, "[S]", "A", 0), "<none>");
    EXPECT_EQ(Field(text, "[T]", "B", 0), "2");
    EXPECT_EQ(Field(text, "[S]", "", 0), "<none>");
    EXPECT_EQ(Field("[S]\r\nNoValue\r\n", "[S]", "NoValue", 0), "<none>");
    EXPECT_EQ(Field("[S]\r\nK=\r\n", "[S]", "K", 3), "");
    EXPECT_EQ(Field(nullptr, "[S]", "K", 0), "<none>");
    EXPECT_EQ(Field("[S]", "[S]", "K", 0), "<none>"); // the head line has no line end
}

TEST(ControllerList, ResolvesThroughTheGhostSections)
{
    struct Case {
        const char* section;
        const char* name;
        int result;
        const char* newSection;
        const char* newName;
    } cases[] = {
        {"PLC A", "Ctrl1", 1, "PLC A", "Ctrl1"},
        {"Old PLC A", "Ctrl2", 1, "PLC A", "Ctrl2"},     // section mapped
        {"PLC A", "Ctrl1 Old", 1, "PLC A", "Ctrl1"},     // controller mapped
        {"Old PLC A", "Ctrl1 Old", 1, "PLC A", "Ctrl1"}, // both
        {"PLC A", "Unknown", 0, "PLC A", "Unknown"},     // in no section, no ghost entry
        {"PLC A", "Gone Old", 0, "PLC A", "Gone Old"},   // mapped to a name the section lacks
        {"Old PLC Z", "Ctrl1", 0, "Old PLC Z", "Ctrl1"}, // mapped to a section that does not exist
    };
    for (const auto& c : cases) {
        std::string section = c.section, name = c.name;
        EXPECT_EQ(ResolveListController(kList, section, name), c.result) << c.section << "/" << c.name;
        EXPECT_EQ(section, c.newSection);
        EXPECT_EQ(name, c.newName);
    }
    std::string section = "PLC A", name = "Ctrl1";
    EXPECT_EQ(ResolveListController(nullptr, section, name), 0);
}

TEST(ControllerList, LoadHoldsTheTextUntilFreed)
{
    testsupport::TempDir dir;
    FreeControllerList();
    std::string field;
    EXPECT_EQ(GetControllerList(), nullptr);
    EXPECT_EQ(GetIniField(GetControllerList(), "[PLC A]", "Ctrl1", 0, field), 0); // nothing loaded yet

    testsupport::WriteFile(dir / "ControllerList.ini", kList);
    ASSERT_EQ(LoadControllerList(dir / "ControllerList.ini"), 1);
    ASSERT_NE(GetControllerList(), nullptr);
    EXPECT_EQ(GetIniField(GetControllerList(), "[PLC A]", "Ctrl1", 0, field), 1);
    EXPECT_EQ(field, "drv_a.dll");

    // A file that cannot be opened keeps the text held before.
    EXPECT_EQ(LoadControllerList(dir / "missing.ini"), 0);
    EXPECT_NE(GetControllerList(), nullptr);
    // A folder opens but cannot be read: nothing is held afterwards.
    EXPECT_EQ(LoadControllerList(dir.path()), 0);
    EXPECT_EQ(GetControllerList(), nullptr);

    ASSERT_EQ(LoadControllerList(dir / "ControllerList.ini"), 1);
    FreeControllerList();
    EXPECT_EQ(GetControllerList(), nullptr);
}

// The driver binding searches a bare section name anywhere in the text, so in the list we ship no
// section name may stand inside another line, and every model must name a module of ours.
TEST(ControllerList, ShippedListIsUnambiguous)
{
    const auto path = testsupport::BinDir() / "Controller" / "ControllerList.ini";
    const std::string text = testsupport::ReadFile(path);
    ASSERT_FALSE(text.empty()) << path;
    ASSERT_EQ(text.substr(text.size() - 2), "\r\n");

    std::vector<std::string> lines;
    for (size_t pos = 0, end; (end = text.find("\r\n", pos)) != std::string::npos; pos = end + 2)
        lines.push_back(text.substr(pos, end - pos));
    std::vector<std::string> sections;
    for (const auto& line : lines)
        if (line.size() > 2 && line.front() == '[' && line.back() == ']' && line != "[END]")
            sections.push_back(line.substr(1, line.size() - 2));
    ASSERT_GE(sections.size(), 7u);

    for (const auto& section : sections) {
        int holders = 0;
        for (const auto& line : lines)
            holders += line.find(section) != std::string::npos;
        EXPECT_EQ(holders, 1) << section;
    }

    const std::set<std::string> modules = {"drv_q_ethernet.so", "drv_micrologix.so", "drv_modbus_ascii.so",
                                           "drv_kv.so", "drv_servo_j3.so"};
    std::set<std::string> named;
    for (const auto& section : sections) {
        if (section.front() == '#')
            continue;
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i] != "[" + section + "]")
                continue;
            for (size_t j = i + 1; j < lines.size() && lines[j] != "[END]"; ++j) {
                const std::string key = lines[j].substr(0, lines[j].find('='));
                std::string module;
                ASSERT_EQ(GetIniField(text.c_str(), section, key, 0, module), 1) << key;
                named.insert(module);
            }
        }
    }
    EXPECT_EQ(named, modules);
}
