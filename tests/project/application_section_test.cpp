/*
 * Checks how the [Application] section of a project is written and read back: its fixed text, the
 * narrowing of numbers, the refusal of newer versions, the cutting of long lines and the reporting
 * of failed writes. Written produces the section text through a memory file, and ReadBack feeds
 * such a text line by line to ReadApplicationSection, which fills the options and the section
 * state. Reading a decimal separator also changes a process-wide setting, and one test switches
 * the code page, so guards put both back when a test ends.
 */
#include <gtest/gtest.h>

#include "linkage/application_section.h"
#include "core/memory_file.h"
#include "linkage/project_container.h"
#include "core/settings_text.h"
#include "core/value_format.h"
#include "platform/text_encoding.h"
#include "platform/ui_hooks.h"
#include "tests/project/fixture_files.h"

namespace {

// Restores the full stop from a destructor, so it also happens when a failed ASSERT leaves the
// test early. Without it a comma read from a project would still be in force for later tests.
struct SeparatorGuard {
    ~SeparatorGuard() { SetDecimalPointSeparator('.'); }
};

// Clears the code page override in the same way, however the test ends.
struct CodePageGuard {
    ~CodePageGuard() { platform::SetCodePage(""); }
};

// Returns the section as text for options that must be writable without loss. It uses EXPECT
// rather than ASSERT because the fatal checks can only be used in functions returning void.
std::string Written(const ProjectOptions& options, std::string_view path, std::string_view name)
{
    MemoryFile memory;
    EXPECT_EQ(WriteApplicationSection(memory.File(), options, path, name), 1);
    std::string text;
    EXPECT_TRUE(memory.Contents(text));
    return text;
}

// Reads a settings text as the project reader does for its first section: 0 when a key line is
// refused, else 1.
int ReadBack(std::string_view text, ProjectOptions& options, ApplicationSectionState& state)
{
    TextCursor cursor(text);
    std::string line, key, value;
    bool inApplication = false;
    while (ReadCrLfLine(cursor, line) == LineRead::kLine) {
        if (line.starts_with('[')) {
            // The brackets are removed in place, so the section names are compared without them,
            // and [END] is matched as plain END.
            StripBrackets(line);
            inApplication = line == "Application";
            if (line == "END")
                break;
            continue;
        }
        SplitKeyValue(line, key, value);
        // Keys of other sections are split but ignored. The first refused key ends the reading, so
        // options on later lines keep their values.
        if (inApplication && !ReadApplicationSection(key, value, options, state))
            return 0;
    }
    return 1;
}

} // namespace

TEST(ApplicationSection, DefaultsAreWrittenAsTheirFixedLines)
{
    // The digits of the version text are read as hexadecimal digits: 1, 00 and 21 give 0x10021,
    // not the decimal number 10021.
    EXPECT_EQ(GetVersionNumber(), 0x10021u);
    // Separators are stored as character codes, 44 for the comma and 46 for the full stop, so the
    // file holds no bare separator character.
    EXPECT_EQ(Written(ProjectOptions{}, "/home/op/line1.tdx", "line1"),
              "[Application]\r\n"
              "Version=1.00.21\r\n"
              "ProjectFilePath=/home/op/line1.tdx\r\n"
              "ProjectName=line1\r\n"
              "LocalHostPortNum=12348\r\n"
              "NeedSynchro=0\r\n"
              "SyncFromRpc=Telvium\r\n"
              "SyncFromHMI=PC\r\n"
              "SyncTiming=1\r\n"
              "SyncDay=0\r\n"
              "SyncHour=12\r\n"
              "SyncMinute=0\r\n"
              "CSVSeparator=44\r\n"
              "DecimalPointSeparator=46\r\n");
}

TEST(ApplicationSection, EveryOptionComesBackAndOnlyNamedKeysChangeAnything)
{
    SeparatorGuard guard;
    // Each option gets a value other than its default, so a key that was not read back would show
    // as the default. 65535 is also the largest port that fits in 16 bits.
    ProjectOptions written;
    written.LocalHostPortNum = 65535;
    written.NeedSynchro = 1;
    written.SyncFromRpc = "Line logger";
    written.SyncFromHMI = "Panel A";
    written.SyncTiming = 3;
    written.SyncDay = 1;
    written.SyncHour = 2;
    written.SyncMinute = 3;
    written.CSVSeparator = ';';
    written.DecimalPointSeparator = ',';
    const std::string text = Written(written, "p", "n");
    EXPECT_NE(text.find("\r\nLocalHostPortNum=65535\r\n"), std::string::npos);
    // The semicolon has code 59 and the comma 44.
    EXPECT_NE(text.find("\r\nCSVSeparator=59\r\nDecimalPointSeparator=44\r\n"), std::string::npos);

    ProjectOptions read;
    ApplicationSectionState state;
    ASSERT_EQ(ReadBack(text, read, state), 1);
    EXPECT_EQ(state.versionText, "1.00.21");
    EXPECT_EQ(state.fileVersion, 0x10021u);
    EXPECT_EQ(read.LocalHostPortNum, 65535);
    EXPECT_EQ(read.NeedSynchro, 1);
    EXPECT_EQ(read.SyncFromRpc, "Line logger");
    EXPECT_EQ(read.SyncFromHMI, "Panel A");
    EXPECT_EQ(read.SyncTiming, 3);
    EXPECT_EQ(read.SyncDay, 1);
    EXPECT_EQ(read.SyncHour, 2);
    EXPECT_EQ(read.SyncMinute, 3);
    EXPECT_EQ(read.CSVSeparator, ';');
    EXPECT_EQ(read.DecimalPointSeparator, ',');
    // Besides filling the option, reading this key switches the separator of the whole process,
    // which is why the guard is needed.
    EXPECT_EQ(DecimalPointSeparator(), ',');

    // Keys the file leaves out keep what the options held before; path, name and unknown keys
    // change nothing.
    ProjectOptions kept = read;
    ASSERT_EQ(ReadBack("[Application]\r\nVersion=1.00.21\r\nProjectFilePath=/x\r\nProjectName=y\r\n"
                       "Unknown=5\r\nSyncHour=7\r\n[END]\r\n",
                       kept, state),
              1);
    EXPECT_EQ(kept.SyncHour, 7);
    // With the one changed hour put back, the whole section is written again and compared with the
    // first text, which checks all the other stored options in one step.
    kept.SyncHour = read.SyncHour;
    EXPECT_EQ(Written(kept, "p", "n"), text);
}

TEST(ApplicationSection, NumbersAreNarrowedAsStored)
{
    // Values are cut to the width of their field, not refused. For the 16-bit port, 70000 - 65536
    // = 4464 and -1 becomes 65535; for an 8-bit separator, 300 - 256 = 44. Leading blanks are
    // skipped and parsing stops at the first character that is not a digit, so " 12x" gives 12 and
    // "abc" gives 0.
    const struct {
        const char* key;
        const char* value;
        int expected;
    } cases[] = {
        {"LocalHostPortNum", "70000", 4464}, {"LocalHostPortNum", "-1", 65535}, {"LocalHostPortNum", " 12x", 12},
        {"NeedSynchro", "abc", 0},           {"SyncDay", "-3", -3},             {"CSVSeparator", "300", 44},
        {"CSVSeparator", "-23", -23},        {"DecimalPointSeparator", "46", 46},
    };
    SeparatorGuard guard;
    for (const auto& c : cases) {
        // New options for each case, so a value left by an earlier one cannot satisfy the check.
        ProjectOptions options;
        ApplicationSectionState state;
        ASSERT_EQ(ReadApplicationSection(c.key, c.value, options, state), 1);
        const std::string k = c.key;
        // Whether plain char is signed depends on the platform, so both separators are cast to
        // signed char before they are compared with negative numbers.
        const int got = k == "LocalHostPortNum" ? options.LocalHostPortNum
                        : k == "NeedSynchro"    ? options.NeedSynchro
                        : k == "SyncDay"        ? options.SyncDay
                        : k == "CSVSeparator"   ? static_cast<signed char>(options.CSVSeparator)
                                                : static_cast<signed char>(options.DecimalPointSeparator);
        EXPECT_EQ(got, c.expected) << c.key << "=" << c.value;
    }
    // An 8-bit separator is written as its signed code.
    ProjectOptions options;
    // 0xE9 is 233, and as a signed 8-bit number 233 - 256 = -23. The table above shows -23 being
    // read back as the same byte.
    options.CSVSeparator = static_cast<char>(0xE9);
    EXPECT_NE(Written(options, "", "").find("\r\nCSVSeparator=-23\r\n"), std::string::npos);
}

TEST(ApplicationSection, NewerVersionsAreRefusedWithTheirMessage)
{
    const struct {
        const char* version;
        uint32_t number;
        bool accepted;
    } cases[] = {
        {"1.00.21", 0x10021, true}, {"1.00.04", 0x10004, true},   {"1.00.17", 0x10017, true},
        {"1.0.0.21", 0x10021, true}, {"10021", 0x10021, true},    {"1.00.22", 0x10022, false},
        {"2.00.00", 0x20000, false}, {"", 0, true},
    };
    for (const auto& c : cases) {
        // A new recorder for each case keeps the message count at 0 or 1, whatever the cases
        // before it showed.
        platform::RecordingUiHooks ui;
        platform::ScopedUiHooks scoped(ui);
        ProjectOptions options;
        ApplicationSectionState state;
        EXPECT_EQ(ReadApplicationSection("Version", c.version, options, state), c.accepted ? 1 : 0) << c.version;
        // The number and the text are stored even when the version is refused, so a caller can
        // still tell what the file claimed to be.
        EXPECT_EQ(state.fileVersion, c.number) << c.version;
        EXPECT_EQ(state.versionText, c.version);
        if (c.accepted) {
            EXPECT_EQ(ui.MessageCount(), 0u) << c.version;
        } else {
            ASSERT_EQ(ui.MessageCount(), 1u) << c.version;
            // The message quotes the version as it stands in the file, not a form rebuilt from the
            // number.
            EXPECT_EQ(ui.Messages()[0].text, "This TDX file cannot be open here. Please use " + std::string(c.version) +
                                                 " version Telvium to open it.");
            EXPECT_EQ(ui.Messages()[0].caption, "Telvium");
            EXPECT_EQ(ui.Messages()[0].flags, platform::kMbIconError);
        }
    }
}

TEST(ApplicationSection, GeneratedProjectsReadWithTheirVersions)
{
    SeparatorGuard guard;
    // The first two files carry the current version, the third an older one that is still
    // accepted, and the last is one above the current version and must be refused.
    const struct {
        const char* file;
        int result;
        uint32_t version;
    } cases[] = {
        {"project_current.tdx", 1, 0x10021},
        {"project_compressed_magic.tdx", 1, 0x10021},
        {"project_v16.tdx", 1, 0x10016},
        {"project_v22.tdx", 0, 0x10022},
    };
    for (const auto& c : cases) {
        // Takes the message that the refused file causes, so no real box is opened.
        platform::RecordingUiHooks ui;
        platform::ScopedUiHooks scoped(ui);
        std::string text;
        ASSERT_EQ(ReadProjectFile(FixturePath(c.file), text), 1) << c.file;
        ProjectOptions options;
        ApplicationSectionState state;
        EXPECT_EQ(ReadBack(text, options, state), c.result) << c.file;
        EXPECT_EQ(state.fileVersion, c.version) << c.file;
        if (c.result) {
            EXPECT_EQ(options.LocalHostPortNum, 12350);
            EXPECT_EQ(options.SyncFromRpc, "Line logger");
            EXPECT_EQ(options.SyncFromHMI, "Panel A");
            EXPECT_EQ(options.CSVSeparator, ';');
            EXPECT_EQ(options.DecimalPointSeparator, ',');
        } else {
            // Refused at the Version line: nothing after it was applied.
            EXPECT_EQ(options.LocalHostPortNum, 12348);
        }
    }
}

TEST(ApplicationSection, OverlongLinesAreCutAtACharacterBoundary)
{
    CodePageGuard guard;
    // The path is 6 + 300 + 4 = 310 bytes and the key with its equals sign adds 16, so the line
    // would be 326 bytes and has to be cut.
    const std::string longPath = "/data/" + std::string(300, 'p') + ".tdx";
    std::string text = Written(ProjectOptions{}, longPath, "line1");
    TextCursor cursor(text);
    std::string line;
    ASSERT_EQ(ReadCrLfLine(cursor, line), LineRead::kLine);
    ASSERT_EQ(ReadCrLfLine(cursor, line), LineRead::kLine);
    // The section header and the version come first, which makes the path the third line.
    ASSERT_EQ(ReadCrLfLine(cursor, line), LineRead::kLine);
    EXPECT_EQ(line.size(), kApplicationLineLimit);
    EXPECT_EQ(line, ("ProjectFilePath=" + longPath).substr(0, kApplicationLineLimit));
    // The cut removes only the end of the value; the CR LF is still written, so the next line
    // begins where it should.
    ASSERT_EQ(ReadCrLfLine(cursor, line), LineRead::kLine);
    EXPECT_EQ(line, "ProjectName=line1");

    // Two bytes a character in UTF-8, one in CP1252: the cut counts the file's bytes.
    const std::string accents = [] {
        std::string s;
        for (int i = 0; i < 300; ++i)
            s += "\xc3\xa9"; // é
        return s;
    }();
    for (const char* page : {"UTF-8", "CP1252"}) {
        platform::SetCodePage(page);
        text = Written(ProjectOptions{}, "", accents);
        // The text was replaced, so reading starts over with a new cursor.
        cursor = TextCursor(text);
        for (int i = 0; i < 4; ++i)
            ASSERT_EQ(ReadCrLfLine(cursor, line), LineRead::kLine);
        // "ProjectName=" takes 12 of the 255 bytes and leaves 243. In UTF-8 that holds 121 whole
        // characters, and the odd byte stays unused rather than holding half a character; the line
        // is 254 bytes. In CP1252 all 243 characters fit and the line is exactly 255 bytes.
        const size_t characters = page == std::string("UTF-8") ? (255 - 12) / 2 : 255 - 12;
        std::string expected = "ProjectName=";
        for (size_t i = 0; i < characters; ++i)
            expected += "\xc3\xa9";
        EXPECT_EQ(line, expected) << page;
        // The line read back is UTF-8, where 243 accented characters take 486 bytes, so the limit
        // has to be checked on the text converted to the file's code page.
        EXPECT_LE(platform::Utf8ToAnsi(line).size(), kApplicationLineLimit) << page;
    }
}

TEST(ApplicationSection, ALineThatCannotBeWrittenCostsNoOtherLine)
{
    // A Linux file name may hold CR LF; its line cannot be read back and is left out.
    ProjectOptions options;
    options.SyncFromHMI = "Panel\r\nA";
    // This is the last line of the section. A value other than the default shows that writing went
    // on with the given options after the lines that were left out.
    options.DecimalPointSeparator = ',';
    MemoryFile memory;
    // The result is 0 although most of the section was written: it means that at least one line is
    // missing, not that the output is empty. Path, name and SyncFromHMI are the three left out.
    EXPECT_EQ(WriteApplicationSection(memory.File(), options, "/home/op/a\r\nb.tdx", "a\r\nb"), 0);
    std::string text;
    ASSERT_TRUE(memory.Contents(text));
    EXPECT_EQ(text, "[Application]\r\n"
                    "Version=1.00.21\r\n"
                    "LocalHostPortNum=12348\r\n"
                    "NeedSynchro=0\r\n"
                    "SyncFromRpc=Telvium\r\n"
                    "SyncTiming=1\r\n"
                    "SyncDay=0\r\n"
                    "SyncHour=12\r\n"
                    "SyncMinute=0\r\n"
                    "CSVSeparator=44\r\n"
                    "DecimalPointSeparator=44\r\n");
}

TEST(ApplicationSection, AFailedWriteIsReported)
{
    // A stream opened for reading is valid but refuses every write, which makes the write fail
    // without needing a full disk.
    std::FILE* readOnly = std::fopen("/dev/null", "r");
    ASSERT_NE(readOnly, nullptr);
    EXPECT_EQ(WriteApplicationSection(readOnly, ProjectOptions{}, "", ""), 0);
    std::fclose(readOnly);
    // A null stream gives the same result as a failed write.
    EXPECT_EQ(WriteApplicationSection(nullptr, ProjectOptions{}, "", ""), 0);
}
