// Settings text lines: the line reader, the key/value split, section heads, the counted UTF-16
// blocks that "...Len" keys announce, and the [Application] keys.
#include <string>

#include "linkage/application_section.h"
#include "core/settings_text.h"
#include "core/value_format.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::SetUpProcess();
    TextCursor cursor(fuzzsupport::AsText(data, size));
    ProjectOptions options;
    ApplicationSectionState state;
    std::string line, key, value, wide;
    for (;;) {
        const size_t before = cursor.Position();
        const LineRead read = ReadCrLfLine(cursor, line);
        if (read != LineRead::kLine) {
            // Only a line that was read moves the cursor.
            if (cursor.Position() != before)
                __builtin_trap();
            break;
        }
        if (line.size() > 4 * kMaxLineLength)
            __builtin_trap();
        if (line.starts_with('[')) {
            StripBrackets(line);
            continue;
        }
        SplitKeyValue(line, key, value);
        if (key.ends_with("Len")) {
            const size_t at = cursor.Position();
            if (!ReadWideBlock(cursor, value, wide) && cursor.Position() != at)
                __builtin_trap();
            continue;
        }
        ReadApplicationSection(key, value, options, state);
    }
    SetDecimalPointSeparator('.');
    return 0;
}
