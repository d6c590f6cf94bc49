// A setup package as it may arrive (damaged, cut, or made to escape): the input is the package
// file, extracted the way the program extracts it before it would start the setup (the setup is
// never started here).
//   - Nothing is written outside the folder it extracts into: the folder around it, which
//     holds the package and a file beside it, is the same afterwards.
//   - Every entry reported as extracted is a file of its stored size below the folder.
//   - A package whose directory does not read extracts nothing.
#include <map>
#include <string>
#include <vector>

#include "run/extractor.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

struct Reported {
    std::vector<const PACKAGEENTRY*> done;
};

void OnProgress(int event, void* data, void* user)
{
    if (event == CExtractor::kEntryDone)
        static_cast<Reported*>(user)->done.push_back(static_cast<const PACKAGEENTRY*>(data));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::SetUpProcess();
    namespace fs = std::filesystem;
    const fs::path& around = fuzzsupport::ScratchFolder();
    const fs::path package = around / "Setup.pkg";
    const fs::path folder = around / "setup";
    if (!fuzzsupport::WriteFileBytes(package, fuzzsupport::AsText(data, size)) ||
        !fuzzsupport::WriteFileBytes(around / "beside.txt", "beside the package"))
        fuzzsupport::Fail("the scratch files cannot be written");
    const std::string before = fuzzsupport::DescribeTree(around);

    CExtractor extractor(package);
    Reported reported;
    const int code = extractor.ExtractAll(package, folder, OnProgress, &reported);
    // What was reported as extracted: the last entry of a name holds its file.
    std::map<fs::path, uint32_t> files;
    for (const PACKAGEENTRY* entry : reported.done) {
        const fs::path target = CExtractor::TargetFor(entry->path, folder);
        const fs::path relative = target.lexically_relative(folder);
        if (target.empty() || relative.empty() || *relative.begin() == "..")
            fuzzsupport::Fail("an entry was extracted to a name outside the folder");
        files[target] = entry->unpackedSize;
    }
    if (code == CExtractor::kDone) {
        for (const auto& [target, size] : files) {
            std::error_code ec;
            if (!fs::is_regular_file(fs::symlink_status(target, ec)) || fs::file_size(target, ec) != size)
                fuzzsupport::Fail("an extracted entry is not a file of its stored size");
        }
    }
    std::error_code ec;
    fs::remove_all(folder, ec);
    if (const std::string after = fuzzsupport::DescribeTree(around); after != before)
        fuzzsupport::Fail("the extractor wrote outside its folder", before, after);
    if (code == CExtractor::kNoMarker || code == CExtractor::kNoEntries || code == CExtractor::kCannotOpen) {
        if (!reported.done.empty())
            fuzzsupport::Fail("a package whose directory does not read extracted something");
    }
    fuzzsupport::EmptyFolder(around);
    return 0;
}
