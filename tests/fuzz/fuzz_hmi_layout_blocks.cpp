// The sections of the HMI project layout that the readers step over: section heads pick the
// section, and each key line that announces a raw block (screens, recipes, macros, pictures)
// moves the cursor past it, or refuses without moving.
#include <string>

#include "linkage/hmi_layout_blocks.h"
#include "core/settings_text.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::SetUpProcess();
    TextCursor cursor(fuzzsupport::AsText(data, size));
    HmiLayoutState state;
    std::string section, line, key, value;
    while (ReadCrLfLine(cursor, line) == LineRead::kLine) {
        if (line.starts_with('[')) {
            section = line;
            StripBrackets(section);
            if (!IsHmiLayoutSection(section))
                section.clear();
            continue;
        }
        if (section.empty())
            continue;
        SplitKeyValue(line, key, value);
        const size_t at = cursor.Position();
        if (!SkipHmiLayoutBlock(section, key, value, cursor, state)) {
            if (cursor.Position() != at)
                __builtin_trap();
            break;
        }
    }
    return 0;
}
