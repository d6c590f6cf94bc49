// [HMIScheme] sections as the project reader meets them: a "Version=" line picks the tag-link
// layout, each section head makes a node, and every key line goes to the section reader, which
// steps over the language-name and tag-link blocks its keys announce. The nodes read are then
// written back as a project would save them.
#include <memory>
#include <string>
#include <vector>

#include "hmi/hmi.h"
#include "linkage/application_section.h"
#include "linkage/hmi_scheme.h"
#include "core/memory_file.h"
#include "core/settings_text.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::SetUpProcess();
    TextCursor cursor(fuzzsupport::AsText(data, size));
    std::vector<std::unique_ptr<CHmi>> nodes;
    HmiSchemeReader reader(kLastTagRecordVersion + 1);
    ProjectOptions options;
    ApplicationSectionState state;
    std::string line, key, value;
    while (nodes.size() < 16 && ReadCrLfLine(cursor, line) == LineRead::kLine) {
        if (line.starts_with('[')) {
            if (line == kHmiSchemeHead) {
                nodes.push_back(std::make_unique<CHmi>());
                reader.SetHmi(nodes.back().get());
            } else {
                reader.SetHmi(nullptr);
            }
            continue;
        }
        SplitKeyValue(line, key, value);
        if (key == "Version") {
            ReadApplicationSection(key, value, options, state);
            reader.SetFileVersion(state.fileVersion);
            continue;
        }
        const size_t at = cursor.Position();
        const HmiSchemeRead read = reader.ReadKey(cursor, key, value);
        if (read == HmiSchemeRead::kDamaged && cursor.Position() != at)
            __builtin_trap();
        if (read != HmiSchemeRead::kOk)
            break;
    }
    MemoryFile memory;
    if (std::FILE* file = memory.File())
        for (const auto& node : nodes)
            WriteHmiScheme(file, *node);
    return 0;
}
