// A project with every linkage kind of the program registered, as the program opens it: each
// kind's settings section, the template workbook the Excel section carries, and texts of the
// older layout (read into one Excel linkage). The input is a file as it lies on disk or its
// unpacked settings text.
//   - An open that fails leaves the project that was open exactly as it was.
//   - A project that opened and can be saved opens again from the saved text, and saving that
//     gives the same bytes: what the reader takes, the writer keeps.
#include <string>

#include "app/register_kinds.h"
#include "core/value_format.h"
#include "linkage/project.h"
#include "platform/folders.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// An open project with a linkage, an HMI and a template of its own, so that a refused open has
// something to keep.
constexpr const char* kBaseText =
    "[Application]\r\nVersion=1.00.21\r\nProjectName=Base\r\nCSVSeparator=44\r\nDecimalPointSeparator=46\r\n"
    "[RECIPEACCESS]\r\nLinkageName=Base\r\nActiveFlag=1\r\n"
    "[HMIScheme]\r\nHMIName=Press\r\nLogIPAddress=10.0.0.5\r\nLogIPPort=12348\r\n"
    "[Excel]\r\nLinkageName=Book\r\nXLSize=4\r\nPK\x03\x04\r\n"
    "[END]\r\n";

std::string Saved(CProject& project)
{
    std::string text;
    if (!project.BuildSettingsText(text))
        fuzzsupport::Fail("the settings text could not be built");
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::SetUpProcess();
    static const bool registered = (RegisterLinkageKinds(), true);
    (void)registered;
    const std::string text = fuzzsupport::UnpackedOrPlain(fuzzsupport::AsText(data, size));
    {
        CProject project;
        if (!project.OpenProjectText(kBaseText, "/base.tdx"))
            fuzzsupport::Fail("the base project does not open");
        const std::string before = Saved(project);
        const char point = DecimalPointSeparator();
        if (project.OpenProjectText(text, "/fuzzed.tdx")) {
            // A linkage that cannot write its section (a workbook linkage without a template, as
            // an older layout opens) refuses the save with its reason rather than being left out.
            std::string saved;
            if (!project.BuildSettingsText(saved))
                return 0;
            CProject again;
            if (!again.OpenProjectText(saved, "/fuzzed.tdx"))
                fuzzsupport::Fail("a project we saved does not open", saved);
            if (const std::string resaved = Saved(again); resaved != saved)
                fuzzsupport::Fail("a saved project changed on the way through the file", saved, resaved);
        } else {
            if (const std::string now = Saved(project); now != before)
                fuzzsupport::Fail("a refused open changed the open project", before, now);
            if (project.GetProjectPath() != "/base.tdx" || DecimalPointSeparator() != point)
                fuzzsupport::Fail("a refused open changed the path or the decimal point");
        }
    }
    // The linkages are gone; so go the template copies they left in the temp folder.
    fuzzsupport::EmptyFolder(platform::PrivateTempFolder());
    SetDecimalPointSeparator('.');
    return 0;
}
