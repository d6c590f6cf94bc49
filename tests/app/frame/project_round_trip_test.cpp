// Every kind the program registers, over the generated projects: a project that opens writes a
// text that opens again to the same project, byte for byte after the first save, also when its
// values hold line breaks that a key line cannot carry (put in at every place of every short
// value, and at the end of every raw block).
#include <gtest/gtest.h>

#include <filesystem>

#include "app/register_kinds.h"
#include "core/controller_list.h"
#include "linkage/project.h"
#include "linkage/project_container.h"
#include "platform/folders.h"
#include "platform/ui_hooks.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

// The variants of a text: one for each place of a CR in a key line's value (values of up to 40
// characters), and one for each raw block with a CR added at its end.
std::vector<std::string> LineBreakVariants(const std::string& text)
{
    std::vector<std::string> variants;
    size_t start = 0;
    for (size_t end = text.find("\r\n"); end != std::string::npos; end = text.find("\r\n", start)) {
        const std::string line = text.substr(start, end - start);
        const size_t next = end + 2;
        const size_t eq = line.find('=');
        if (!line.empty() && line[0] != '[' && eq != std::string::npos && line.find('\0') == std::string::npos) {
            if (line.size() - eq <= 40)
                for (size_t at = start + eq + 1; at <= end; ++at)
                    variants.push_back(std::string(text).insert(at, 1, '\r'));
            const std::string key = line.substr(0, eq);
            const long n = std::atol(line.c_str() + eq + 1);
            if (key.find("Len") != std::string::npos && n >= 2 && next + static_cast<size_t>(n) + 2 <= text.size()) {
                // The CR goes before the block's zero unit, and the length line says two bytes more.
                std::string variant = text;
                variant.insert(next + static_cast<size_t>(n) - 2, std::string("\r\0", 2));
                variant.replace(start, line.size(), key + "=" + std::to_string(n + 2));
                variants.push_back(variant);
                start = next + static_cast<size_t>(n) + 2;
                continue;
            }
        }
        start = next;
    }
    return variants;
}

} // namespace

TEST(ProjectRoundTrip, LineBreaksInAnyValueOpenToTheSameProjectAfterTheFirstSave)
{
    platform::RecordingUiHooks ui;
    platform::ScopedUiHooks scoped(ui);
    RegisterLinkageKinds();
    ASSERT_EQ(LoadControllerList(platform::ProgramFolder() / "Controller" / "ControllerList.ini"), 1);
    size_t tried = 0;
    for (const char* name : {"project_full.tdx", "project_alarm.tdx", "project_loose_lines.tdx"}) {
        SCOPED_TRACE(name);
        std::string text;
        ASSERT_EQ(ReadProjectFile(fs::path(TELVIUM_PROJECT_FIXTURE_DIR) / name, text), 1);
        for (const std::string& variant : LineBreakVariants(text)) {
            CProject first;
            if (first.OpenProjectText(variant, "/plant/a.tdx") != 1)
                continue;
            ++tried;
            std::string saved, again;
            ASSERT_EQ(first.BuildSettingsText(saved), 1);
            CProject second;
            ASSERT_EQ(second.OpenProjectText(saved, "/plant/a.tdx"), 1);
            ASSERT_EQ(second.BuildSettingsText(again), 1);
            if (again != saved) {
                size_t at = 0;
                while (at < saved.size() && at < again.size() && saved[at] == again[at])
                    ++at;
                ADD_FAILURE() << "the second save differs at byte " << at << ": "
                              << testing::PrintToString(saved.substr(at > 60 ? at - 60 : 0, 100));
            }
        }
    }
    FreeControllerList();
    EXPECT_GT(tried, 300u);
}
