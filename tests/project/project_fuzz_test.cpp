/*
 * Feeds randomly damaged containers, project texts and panel files to the readers and checks that
 * a refused input leaves its outputs, the open project or the target node as they were. Mutate
 * supplies the damage: applied to packed bytes it mostly meets the container checks, applied to
 * plain text it reaches the parsers behind them. Two of the tests keep one project or node across
 * all their attempts and rebuild it after a success, so a refusal is compared with a known base.
 * The generators have fixed seeds, and lower bounds on the counts show that the inputs got past
 * the first checks.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <zlib.h>

#include "linkage/application_section.h"
#include "core/controller_list.h"
#include "linkage/hmi_project_header.h"
#include "linkage/hmi_project_import.h"
#include "linkage/old_project_reader.h"
#include "platform/folders.h"
#include "tests/hmi/hmi_test_support.h"
#include "tests/project/hmi_node_text.h"
#include "linkage/project.h"
#include "linkage/project_container.h"
#include "core/settings_text.h"
#include "core/value_format.h"
#include "platform/ui_hooks.h"
#include "tests/project/fixture_files.h"
#include "tests/project/project_test_kind.h"

namespace {

// Restores the decimal point when the test ends, also when an ASSERT returns early. The separator
// is set through a free function, so a value taken from a mutated text could otherwise reach later
// tests.
struct SeparatorGuard {
    ~SeparatorGuard() { SetDecimalPointSeparator('.'); }
};

// Applies one to three random edits, each to the result of the one before. The result can equal
// the input, for instance when the drawn edit needs an '=' or four bytes that are not there. Empty
// input is allowed: the edits that need a byte skip it and the inserting ones start at 0.
std::string Mutate(std::string bytes, std::mt19937& rng)
{
    // Gives an index in [0, n), and 0 for n == 0 so that the modulo never divides by zero. Callers
    // pass size() to hit an existing byte and size() + 1 where the end is a valid position too.
    auto pick = [&](size_t n) { return n == 0 ? size_t{0} : static_cast<size_t>(rng() % n); };
    const int steps = 1 + static_cast<int>(rng() % 3);
    for (int s = 0; s < steps; ++s) {
        switch (rng() % 7) {
        case 0: // flip one bit
            if (!bytes.empty())
                bytes[pick(bytes.size())] ^= static_cast<char>(1u << (rng() % 8));
            break;
        case 1: // a random byte
            if (!bytes.empty())
                bytes[pick(bytes.size())] = static_cast<char>(rng());
            break;
        case 2: // cut the end off
            // The new length runs from 0 to the full size, so this can empty the bytes or leave
            // them whole.
            bytes.resize(pick(bytes.size() + 1));
            break;
        case 3: { // insert random bytes
            std::string junk(1 + pick(16), '\0');
            for (char& c : junk)
                c = static_cast<char>(rng());
            bytes.insert(pick(bytes.size() + 1), junk);
            break;
        }
        case 4: { // repeat a piece
            // A start equal to size() is valid for substr and gives an empty piece; a piece that
            // would run past the end is cut short by substr.
            const size_t at = pick(bytes.size() + 1);
            const std::string piece = bytes.substr(at, 1 + pick(64));
            bytes.insert(pick(bytes.size() + 1), piece);
            break;
        }
        case 5: // a random 32-bit value (lengths, sizes)
            if (bytes.size() >= 4) {
                // size() - 3 is the number of places where four bytes fit: with 4 bytes the only
                // start is 0, and the writes end at index 3.
                const size_t at = pick(bytes.size() - 3);
                const uint32_t v = static_cast<uint32_t>(rng());
                // Lowest byte first, the order of the container's length field: 0x01020304 is
                // written as 04 03 02 01.
                for (int i = 0; i < 4; ++i)
                    bytes[at + i] = static_cast<char>(v >> (8 * i));
            }
            break;
        default: { // a hostile number after an '='
            // The number goes in front of the old value and does not replace it: "-1" turns
            // "Port=502" into "Port=-1502". The 6 in the draw below is the length of this table
            // and must change with it.
            static const char* const kNumbers[] = {"-1", "2147483647", "-2147483648", "99999999999", "0", "65536"};
            const size_t eq = bytes.find('=', pick(bytes.size()));
            if (eq != std::string::npos)
                bytes.insert(eq + 1, kNumbers[rng() % 6]);
            break;
        }
        }
    }
    return bytes;
}

// The texts of the fixtures as ReadProjectFile gives them; one that cannot be read fails the test.
std::vector<std::string> FixtureTexts(std::initializer_list<const char*> names)
{
    // A text is added even when its read failed, so positions still match the names. The check is
    // an EXPECT because ASSERT cannot be used in a function that returns a value; callers test
    // HasFailure() before they go on.
    std::vector<std::string> texts;
    for (const char* name : names) {
        std::string text;
        EXPECT_EQ(ReadProjectFile(FixturePath(name), text), 1) << name;
        texts.push_back(text);
    }
    return texts;
}

// One of the texts scrambled and packed as its file lies on disk, then mutated.
std::string MutatedFile(std::string text, std::mt19937& rng)
{
    std::string bytes;
    ScrambleText(text);
    EXPECT_GT(CompressProjectPayload(text, bytes), 0u);
    return Mutate(bytes, rng);
}

// Every reader we have over one text; a refused read must leave its outputs alone.
void ReadEverything(const std::string& text)
{
    ProjectOptions options;
    ApplicationSectionState state;
    TextCursor cursor(text);
    std::string line, key, value;
    // Section heads are skipped, so the keys of every section go to the application reader, up to
    // the first line that it refuses or that cannot be read.
    while (ReadCrLfLine(cursor, line) == LineRead::kLine) {
        if (line.starts_with('['))
            continue;
        SplitKeyValue(line, key, value);
        if (!ReadApplicationSection(key, value, options, state))
            break;
    }
    // Marker values: a reader that stored the address or port before it refused the text would
    // show up here.
    std::string ip = "unchanged";
    uint16_t port = 1;
    if (!ReadHmiProjectText(text, ip, port)) {
        EXPECT_EQ(ip, "unchanged");
        EXPECT_EQ(port, 1);
    }
}

} // namespace

TEST(ProjectFuzz, MutatedContainersAndTextsNeitherCrashNorHalfSucceed)
{
    platform::RecordingUiHooks ui;
    platform::ScopedUiHooks scoped(ui);
    SeparatorGuard guard;
    std::vector<std::string> files, texts;
    // The iteration order of a directory is unspecified, so the pairing of fixtures with random
    // draws can differ between machines in spite of the fixed seed.
    for (const auto& entry : std::filesystem::directory_iterator(TELVIUM_FIXTURE_DIR)) {
        files.push_back(testsupport::ReadFile(entry.path()));
        std::string text;
        // Fixtures that do not unpack still serve as raw files. ScrambleText is its own inverse,
        // so the same call that packs a text in MutatedFile makes it readable here.
        if (UnpackProjectFile(files.back(), text)) {
            ScrambleText(text);
            texts.push_back(text);
        }
    }
    // Also keeps the i % size() draws below from dividing by zero.
    ASSERT_GE(files.size(), 19u);
    ASSERT_GE(texts.size(), 12u);

    std::mt19937 rng(0x7d5eu);
    const auto start = std::chrono::steady_clock::now();
    int unpacked = 0;
    // The file as it lies on disk: most mutations must be caught by gzip's own checks.
    for (int i = 0; i < 2000; ++i) {
        const std::string bytes = Mutate(files[i % files.size()], rng);
        std::string content = "untouched";
        if (UnpackProjectFile(bytes, content)) {
            ++unpacked;
            ScrambleText(content);
            ReadEverything(content);
        } else {
            ASSERT_EQ(content, "untouched");
        }
    }
    // A well-formed gzip stream around a damaged payload: magic, length and text.
    for (int i = 0; i < 1500; ++i) {
        std::string payload = std::string(kVersionedMagic) + std::string(4, '\0') + texts[i % texts.size()];
        // 41 is the 37 bytes of magic plus the 4 length bytes. A text of 300 bytes gets the length
        // 2C 01 00 00.
        const uint32_t length = static_cast<uint32_t>(payload.size() - 41);
        for (int b = 0; b < 4; ++b)
            payload[37 + b] = static_cast<char>(length >> (8 * b));
        // The damage is done before the compression, so gzip's checksum matches it and only the
        // container's own checks can refuse. The text was packed unscrambled, which is why the
        // content goes to the readers without ScrambleText.
        std::string content = "untouched";
        if (UnpackProjectFile(testsupport::Gzip(Mutate(payload, rng)), content)) {
            ++unpacked;
            ReadEverything(content);
        } else {
            ASSERT_EQ(content, "untouched");
        }
    }
    // The plain texts straight into the readers.
    for (int i = 0; i < 2000; ++i)
        ReadEverything(Mutate(texts[i % texts.size()], rng));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    RecordProperty("seconds", std::to_string(seconds));
    // 5500 is the sum of the three loops, 2000 + 1500 + 2000, and must follow them. The unpacked
    // count comes from the first two.
    std::printf("5500 mutated inputs, %d unpacked, %.2f s\n", unpacked, seconds);
    EXPECT_GT(unpacked, 100);
}

// Whole opens of mutated project texts (and some mutated files) over an open project: whatever
// the input, no crash, and an open that fails leaves the project, its path and the decimal point
// exactly as they were.
TEST(ProjectFuzz, MutatedProjectsOpenWholeOrNotAtAll)
{
    platform::RecordingUiHooks ui;
    platform::ScopedUiHooks scoped(ui);
    SeparatorGuard guard;
    // Both kinds are declared before the project, so they are unregistered only after the project
    // and its linkages are destroyed.
    ScopedTestKind database("DATABASE", kLinkageDatabase);
    ScopedTestKind image("IMAGETRANSFER", kLinkageImageTransfer);
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "ControllerList.ini",
                           "[Modbus Serial]\r\nModbus ASCII=drv_modbus_ascii.so\r\n[END]\r\n"
                           "[Mitsubishi Ethernet]\r\nQ Series MC 3E=drv_q_ethernet.so\r\n[END]\r\n");
    ASSERT_EQ(LoadControllerList(dir / "ControllerList.ini"), 1);

    const std::vector<std::string> texts =
        FixtureTexts({"project_full.tdx", "project_loose_lines.tdx", "project_current.tdx", "project_v16.tdx"});
    ASSERT_FALSE(HasFailure());
    const std::string basePath = FixturePath("project_full.tdx").string();
    CProject project;
    auto openBase = [&] { ASSERT_EQ(project.OpenProjectText(texts[0], basePath), 1); };
    openBase();
    std::string base;
    // The base is the project's own output and not texts[0], so later comparisons set one output
    // of the writer against another.
    ASSERT_EQ(project.BuildSettingsText(base), 1);
    const char point = DecimalPointSeparator();

    std::mt19937 rng(0x5a7e1u);
    const auto start = std::chrono::steady_clock::now();
    int opened = 0, refused = 0;
    // After a success the project must still be writable, and the base is opened again for the
    // next round. After a refusal nothing is reopened, so leftovers of several refusals in a row
    // would add up and be noticed.
    auto check = [&](int result) {
        if (result) {
            ++opened;
            std::string now;
            ASSERT_EQ(project.BuildSettingsText(now), 1);
            openBase();
            return;
        }
        ++refused;
        std::string now;
        ASSERT_EQ(project.BuildSettingsText(now), 1);
        ASSERT_EQ(now, base);
        ASSERT_EQ(project.GetProjectPath(), basePath);
        ASSERT_EQ(DecimalPointSeparator(), point);
    };
    for (int i = 0; i < 2000; ++i) {
        // An ASSERT inside the lambda leaves only the lambda; this wrapper makes its failure end
        // the test.
        ASSERT_NO_FATAL_FAILURE(check(project.OpenProjectText(Mutate(texts[i % texts.size()], rng), "mutated.tdx")));
        if (i % 500 == 0)
            ui.Clear();
    }
    const std::filesystem::path file = dir / "mutated.tdx";
    for (int i = 0; i < 150; ++i) {
        testsupport::WriteFile(file, MutatedFile(texts[i % texts.size()], rng));
        ASSERT_NO_FATAL_FAILURE(check(project.OpenProject(file)));
    }
    FreeControllerList();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    RecordProperty("seconds", std::to_string(seconds));
    std::printf("2150 mutated projects: %d opened, %d refused, %.2f s\n", opened, refused, seconds);
    // Both bounds matter: with too few opens or too few refusals, one branch of the check would
    // hardly run.
    EXPECT_GT(opened, 300);
    EXPECT_GT(refused, 300);
}

// Imports of mutated panel projects into a node that holds something already: whatever the
// input, no crash, and an import that fails leaves the node exactly as it was. The older-layout
// reader gets mutated texts too, and leaves no template copy behind when it fails.
TEST(ProjectFuzz, MutatedHmiProjectsImportWholeOrNotAtAll)
{
    platform::RecordingUiHooks ui;
    platform::ScopedUiHooks scoped(ui);
    // Modules that are not there: loading a driver thousands of times is not what is tested.
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "ControllerList.ini",
                           "[Modbus Serial]\r\nModbus ASCII=none.so\r\n[END]\r\n"
                           "[Keyence Serial]\r\nKV Series=none.so\r\n[END]\r\n"
                           "[Mitsubishi Ethernet]\r\nQ Series MC 3E=none.so\r\n[END]\r\n");
    ASSERT_EQ(LoadControllerList(dir / "ControllerList.ini"), 1);
    const std::vector<std::string> texts =
        FixtureTexts({"import_v3_02_records.qzm", "import_v3_03_block.qzb", "import_v4_preview.qzs"});
    ASSERT_FALSE(HasFailure());
    // Builds the same content on each call, so the text of a fresh node equals the base taken once
    // below.
    auto makeNode = [] {
        auto node = std::make_unique<CHmi>();
        node->AddLanguageName("Deutsch");
        node->AddController(hmitest::Entry(hmitest::kKvSection, hmitest::kKvModel, "KV1", 1, 0));
        return node;
    };
    std::unique_ptr<CHmi> node = makeNode();
    const std::string base = NodeText(*node);

    std::mt19937 rng(0x1e9017u);
    const auto start = std::chrono::steady_clock::now();
    int imported = 0, refused = 0;
    // A successful import has changed the node, so a new one takes its place; a refused one keeps
    // the node in use for the next attempt.
    auto check = [&](int ok) {
        if (ok) {
            ++imported;
            node = makeNode();
            return;
        }
        ++refused;
        ASSERT_EQ(NodeText(*node), base);
    };
    for (int i = 0; i < 1500; ++i)
        ASSERT_NO_FATAL_FAILURE(
            check(ImportHmiProjectText(Mutate(texts[i % texts.size()], rng), *node) == HmiImportRead::kOk));
    const std::filesystem::path file = dir / "mutated.qzm";
    for (int i = 0; i < 100; ++i) {
        testsupport::WriteFile(file, MutatedFile(texts[i % texts.size()], rng));
        ASSERT_NO_FATAL_FAILURE(check(ImportHmiProject(file, *node)));
        if (i % 50 == 0)
            ui.Clear();
    }

    std::string old;
    ASSERT_EQ(ReadProjectFile(FixturePath("old_layout.tdx"), old), 1);
    int oldRead = 0;
    for (int i = 0; i < 800; ++i) {
        const std::string text = Mutate(old, rng);
        OldExcelProject record;
        TextCursor cursor(text);
        OldProjectTextReader reader(record);
        oldRead += reader.Read(cursor) == OldProjectRead::kOk;
    }
    // Runs after the records and readers of the loop are destroyed, so a copy left by a successful
    // read would fail the test as well.
    for (const auto& entry : std::filesystem::directory_iterator(platform::PrivateTempFolder()))
        EXPECT_FALSE(entry.path().filename().string().starts_with("Template")) << entry.path();
    FreeControllerList();

    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    RecordProperty("seconds", std::to_string(seconds));
    std::printf("1600 mutated panel projects: %d imported, %d refused; 800 older texts, %d read; %.2f s\n",
                imported, refused, oldRead, seconds);
    EXPECT_GT(imported, 300);
    EXPECT_GT(refused, 300);
}
