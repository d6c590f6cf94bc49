#include <gtest/gtest.h>

#include <cstdio>

#include "linkage/application_section.h"
#include "core/memory_file.h"
#include "linkage/project.h"
#include "linkage/project_container.h"
#include "core/settings_text.h"
#include "tests/project/project_test_kind.h"
#include "tests/support/test_support.h"

namespace {

std::string RunCommand(const std::string& command)
{
    std::string out;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, n);
        out += "exit=" + std::to_string(::pclose(pipe));
    }
    return out;
}

// Reads the file with nothing but gzip: checks the magic and the length, undoes the XOR, and
// prints the first line, the keys of the next thirteen, the seventh of them, the section heads
// after them and the last line.
std::string ReadWithPython(const std::filesystem::path& file)
{
    const std::string oneLiner =
        "import gzip,sys;d=gzip.open(sys.argv[1]).read();"
        "assert d[:37]==b'Tovra-HMI Screen Editor QZM V1010\\t   ',d[:37];"
        "n=int.from_bytes(d[37:41],'little');assert n==len(d)-41,(n,len(d));"
        "t=bytes(b^0x5C for b in d[41:]).split(b'\\r\\n');"
        "print(t[0].decode(),' '.join(l.split(b'=')[0].decode() for l in t[1:14]),t[7].decode(),"
        "' '.join(l.decode() for l in t[14:-2] if l[:1]==b'['),t[-2].decode())";
    const std::string python = TELVIUM_PYTHON3;
    if (python.empty() || python.ends_with("NOTFOUND"))
        return "python3 is needed for this test";
    return RunCommand("'" + python + "' -c \"" + oneLiner + "\" '" + file.string() + "' 2>&1");
}

} // namespace

// What we write must be readable by anyone with only gzip: the magic, the length and the XOR.
TEST(PythonReader, GzipAloneReadsWhatWeWrite)
{
    testsupport::TempDir dir;
    const std::filesystem::path file = dir / "line 1.tdx";
    MemoryFile memory;
    ProjectOptions options;
    options.SyncFromHMI = "Panel A";
    ASSERT_EQ(WriteApplicationSection(memory.File(), options, file.string(), "line 1"), 1);
    ASSERT_EQ(WriteFileLine(memory.File(), "[END]"), 1);
    std::string text;
    ASSERT_TRUE(memory.Contents(text));
    ASSERT_EQ(WriteProjectFile(file, text), 1);

    EXPECT_EQ(ReadWithPython(file),
              "[Application] Version ProjectFilePath ProjectName LocalHostPortNum NeedSynchro SyncFromRpc "
              "SyncFromHMI SyncTiming SyncDay SyncHour SyncMinute CSVSeparator DecimalPointSeparator "
              "SyncFromHMI=Panel A  [END]\nexit=0");
}

// The same for a file that the project save wrote, linkage sections and all.
TEST(PythonReader, GzipAloneReadsASavedProject)
{
    testsupport::TempDir dir;
    const std::filesystem::path file = dir / "line 2.tdx";
    CProject project;
    project.Options().SyncFromHMI = "Panel B";
    project.AddLinkage(std::make_unique<CProjectTestLinkage>("DATABASE", kLinkageDatabase, 0));
    project.GetLinkage(0)->AddHmi(std::make_unique<CHmi>());
    project.GetLinkage(0)->AddHmi(std::make_unique<CHmi>());
    project.AddLinkage(std::make_unique<CProjectTestLinkage>("IMAGETRANSFER", kLinkageImageTransfer, 1));
    ASSERT_EQ(project.SaveProject(file), 1);

    EXPECT_EQ(ReadWithPython(file),
              "[Application] Version ProjectFilePath ProjectName LocalHostPortNum NeedSynchro SyncFromRpc "
              "SyncFromHMI SyncTiming SyncDay SyncHour SyncMinute CSVSeparator DecimalPointSeparator "
              "SyncFromHMI=Panel B [DATABASE] [HMIScheme] [HMIScheme] [IMAGETRANSFER] [END]\nexit=0");
}
