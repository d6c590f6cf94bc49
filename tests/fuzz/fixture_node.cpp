/*
 * Builds the fuzz targets' sample node from the first HMI section of a text fixture, and turns a
 * node back into section text. The fixture is parsed once per process, and each caller gets its
 * own copy to change. A fixture that lacks its controllers or tags, or a section that cannot be
 * written, stops the run.
 */
#include "tests/fuzz/fixture_node.h"

#include <fstream>
#include <iterator>
#include <string>

#include "core/memory_file.h"
#include "core/settings_text.h"
#include "linkage/hmi_scheme.h"
#include "tests/fuzz/fuzz_support.h"

namespace fuzzsupport {

namespace {

CHmi ReadFixture()
{
    SetUpProcess();
    std::ifstream in(TELVIUM_FIXTURE_DIR "/hmi_scheme_two_hmis.txt", std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    CHmi node;
    HmiSchemeReader reader(kLastTagRecordVersion + 1);
    TextCursor cursor(text);
    std::string line, key, value;
    int sections = 0;
    while (ReadCrLfLine(cursor, line) == LineRead::kLine) {
        if (line == kHmiSchemeHead) {
            // The second section's head ends the read, before its keys could land in the first
            // HMI's node.
            if (++sections > 1)
                break;
            reader.SetHmi(&node);
            continue;
        }
        SplitKeyValue(line, key, value);
        if (reader.ReadKey(cursor, key, value) != HmiSchemeRead::kOk)
            break;
    }
    // Without its controllers and tags the fuzzing would stop at the first lookup.
    if (node.GetControllerCount() != 2 || !node.GetNewVerTagItem() || node.GetNewVerTagItem()->GetCount() == 0)
        __builtin_trap();
    return node;
}

} // namespace

std::unique_ptr<CHmi> FixtureNode()
{
    static const CHmi fixture = ReadFixture();
    return std::make_unique<CHmi>(fixture);
}

std::string SchemeText(const CHmi& hmi)
{
    MemoryFile memory;
    std::string text;
    // The order counts: the text can be fetched only after the file has opened and the section has
    // been written to it.
    if (std::FILE* file = memory.File(); !file || !WriteHmiScheme(file, hmi) || !memory.Contents(text))
        Fail("the node's section cannot be written");
    return text;
}

} // namespace fuzzsupport
