// A project as it lies on disk (container, bitmap preview, gzip) or as its unpacked settings
// text: unpacked when it is a container, then opened whole over a project that is already open.
// An open that fails must leave that project exactly as it was.
#include <memory>
#include <string>

#include "linkage/linkage_registry.h"
#include "linkage/project.h"
#include "core/value_format.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/project/project_test_kind.h"

namespace {

// Two kinds registered, so linkage sections, their HMIs and image records are read too.
struct Kinds {
    ScopedTestKind database{"DATABASE", kLinkageDatabase};
    ScopedTestKind image{"IMAGETRANSFER", kLinkageImageTransfer};
};

constexpr const char* kBaseText =
    "[Application]\r\nVersion=1.00.21\r\nProjectName=Base\r\nCSVSeparator=44\r\nDecimalPointSeparator=46\r\n"
    "[DATABASE]\r\nLinkageName=Base\r\n[END]\r\n";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::SetUpProcess();
    static Kinds kinds;
    const std::string text = fuzzsupport::UnpackedOrPlain(fuzzsupport::AsText(data, size));

    CProject project;
    if (!project.OpenProjectText(kBaseText, "/base.tdx"))
        __builtin_trap();
    std::string before;
    project.BuildSettingsText(before);
    const char point = DecimalPointSeparator();
    if (project.OpenProjectText(text, "/fuzzed.tdx")) {
        // Whatever was read can be written again.
        std::string after;
        if (!project.BuildSettingsText(after))
            __builtin_trap();
    } else {
        std::string now;
        project.BuildSettingsText(now);
        if (now != before || project.GetProjectPath() != "/base.tdx" || DecimalPointSeparator() != point)
            __builtin_trap();
    }
    SetDecimalPointSeparator('.');
    return 0;
}
