// The import of a panel's own project file (.qzm, .qzb, .qzs) into an HMI node that a project
// already holds: the input is the file as it lies on disk, or its unpacked text.
//   - An import that fails leaves the node exactly as it was.
//   - The file route (read, unpack, import) and the text route agree.
//   - A node that took an import is saved as a project saves it, and its saved section reads
//     back into a node that saves the same bytes.
#include <string>

#include "core/settings_text.h"
#include "linkage/hmi_project_import.h"
#include "linkage/hmi_scheme.h"
#include "tests/fuzz/fixture_node.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// The section's key lines into a new node, as the project reader gives them.
std::string Reread(const std::string& section)
{
    CHmi node;
    HmiSchemeReader reader(kLastTagRecordVersion + 1);
    reader.SetHmi(&node);
    TextCursor cursor(section);
    std::string line, key, value;
    while (ReadCrLfLine(cursor, line) == LineRead::kLine) {
        if (line.starts_with('['))
            continue;
        SplitKeyValue(line, key, value);
        if (reader.ReadKey(cursor, key, value) != HmiSchemeRead::kOk)
            fuzzsupport::Fail("a saved [HMIScheme] section does not read", section);
    }
    return fuzzsupport::SchemeText(node);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::SetUpProcess();
    const std::string_view input = fuzzsupport::AsText(data, size);
    const std::string text = fuzzsupport::UnpackedOrPlain(input);

    const std::unique_ptr<CHmi> node = fuzzsupport::FixtureNode();
    const std::string before = fuzzsupport::SchemeText(*node);
    const HmiImportRead read = ImportHmiProjectText(text, *node);
    const std::string after = fuzzsupport::SchemeText(*node);
    if (read != HmiImportRead::kOk && after != before)
        fuzzsupport::Fail("a failed import changed the node", before, after);

    // The same file through the import command's own route.
    if (text.size() != input.size() || text != input) {
        const std::filesystem::path path = fuzzsupport::ScratchFolder() / "panel.qzm";
        if (!fuzzsupport::WriteFileBytes(path, input))
            fuzzsupport::Fail("the scratch file cannot be written");
        const std::unique_ptr<CHmi> other = fuzzsupport::FixtureNode();
        const int imported = ImportHmiProject(path, *other);
        if (imported != (read == HmiImportRead::kOk ? 1 : 0))
            fuzzsupport::Fail("the file route and the text route of an import disagree");
        if (const std::string saved = fuzzsupport::SchemeText(*other); saved != after)
            fuzzsupport::Fail("the file route imported something else", after, saved);
    }

    if (read == HmiImportRead::kOk) {
        if (const std::string again = Reread(after); again != after)
            fuzzsupport::Fail("an imported node changed on the way through its saved section", after, again);
    }
    return 0;
}
