// Setup packages: built from a Redist folder and unpacked again, and packages made by hand with
// damaged directories, hostile names, cut streams and streams that inflate past their stored size.
#include "run/extractor.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <random>

#include "platform/text_encoding.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

// Parent folders are made first because ofstream creates only the file itself.
void WriteFile(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A missing file reads as an empty string, so comparing the result with non-empty text also proves
// that the file is there.
std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes the low byte first whatever the host's byte order: 0x14 becomes 14 00 00 00.
void PutU32(std::string& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::string Deflate(const std::string& data)
{
    // compressBound gives the largest size the stream can need; compress2 then overwrites size
    // with the real length, and the resize cuts off the rest.
    uLongf size = compressBound(data.size());
    std::string out(size, '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                        reinterpret_cast<const Bytef*>(data.data()), data.size(), 6), Z_OK);
    out.resize(size);
    return out;
}

// One entry of a hand-made package: its stored name, its stream and the sizes to claim.
struct RawEntry {
    std::string name;
    std::string stream;
    uint32_t unpacked;
    // Signed and 64 bits wide, so that -1 stays apart from every 32-bit size an entry may claim.
    int64_t packed = -1; // -1: the stream's length
};

// Lays out the stub, the streams, one directory record per entry, the count, the argument length
// and the 14-byte trailer. The claimed sizes are not checked against the streams, so a test can
// pair a stream with false ones.
std::string MakePackage(const std::vector<RawEntry>& entries, const std::string& stub = "STUB")
{
    std::string out = stub;
    std::string dir;
    for (const RawEntry& e : entries) {
        // Taken before the stream is appended and counted from the start of the package, stub
        // included: with the default stub the first stream begins at 4.
        uint32_t offset = static_cast<uint32_t>(out.size());
        out += e.stream;
        PutU32(dir, offset);
        PutU32(dir, e.unpacked);
        PutU32(dir, e.packed < 0 ? static_cast<uint32_t>(e.stream.size()) : static_cast<uint32_t>(e.packed));
        std::string name = platform::EncodeUtf16LE(platform::Utf8ToUtf16(e.name));
        // The stored name ends with a UTF-16 terminator that its length counts: "a.txt" takes 5 *
        // 2 + 2 = 12 bytes.
        name.append(2, '\0');
        dir += name;
        // The length follows the name because the directory is reached from the package's end:
        // going backwards, the length is needed to find where the name starts.
        PutU32(dir, static_cast<uint32_t>(name.size()));
    }
    out += dir;
    PutU32(out, static_cast<uint32_t>(entries.size()));
    PutU32(out, 0);
    return out + "1.00!KIRV_RMT!";
}

// The fixed seed gives the same bytes on each run, so a failure repeats. Such bytes hardly
// compress, which keeps a stream about as long as its data.
std::string RandomBytes(size_t n)
{
    std::mt19937 gen(7);
    std::string s(n, '\0');
    for (char& c : s)
        c = static_cast<char>(gen());
    return s;
}

size_t CountFiles(const fs::path& folder)
{
    size_t n = 0;
    // With the error code, a folder that was never made ends the loop at once and counts 0 instead
    // of throwing.
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator(); ++it)
        n += it->is_regular_file() ? 1 : 0;
    return n;
}

struct Events {
    int begins = 0, dones = 0, steps = 0, lastPercent = -1;
    static void Record(int event, void* data, void* user)
    {
        // The callback is static, so the object that counts travels through the user pointer.
        auto* self = static_cast<Events*>(user);
        if (event == CExtractor::kBegin)
            ++self->begins;
        else if (event == CExtractor::kEntryDone)
            ++self->dones;
        else {
            ++self->steps;
            self->lastPercent = *static_cast<int*>(data);
        }
    }
};

class Extractor : public ::testing::Test {
protected:
    // Declared first because the paths below are built from it during construction.
    TempDir tmp;
    fs::path redist = tmp / "prog/Redist";
    fs::path package = tmp / "setup.pkg";
    fs::path out = tmp / "out";

    // Boot.bin, Setup.exe, doc/a.txt and a large file spanning many stream buffers.
    void MakeRedist()
    {
        WriteFile(redist / "Boot.bin", "BOOTSTUB");
        WriteFile(redist / "Setup.exe", "#!/bin/sh\necho \"$@\" > \"$1\"\n");
        WriteFile(redist / "doc/a.txt", "hello");
        WriteFile(redist / "doc/big.bin", RandomBytes(50000) + std::string(200000, 'x'));
    }

    std::string PackageBytes() { return ReadFile(package); }
    void SetPackage(const std::string& bytes) { WriteFile(package, bytes); }
};

TEST_F(Extractor, RoundTripKeepsNamesOrderAndContents)
{
    MakeRedist();
    CExtractor builder(package);
    builder.SetStubPath(redist / "Boot.bin");
    ASSERT_EQ(CExtractor::AddFolderToPackage(redist, builder), 1);
    // Setup.exe already came in with the folder; naming it as the setup file adds no second entry,
    // so four are written, not five.
    ASSERT_EQ(builder.SetSetupFile(redist / "Setup.exe", u""), 1);
    // A refused call must leave the accepted choice alone: Setup.exe still comes first and the
    // argument length is still 0 below.
    EXPECT_EQ(builder.SetSetupFile(redist / "Nope.exe", u"x"), 0);
    Events written;
    ASSERT_EQ(builder.WritePackage(&Events::Record, &written), CExtractor::kDone);
    EXPECT_EQ(written.begins, 4);
    EXPECT_EQ(written.dones, 4);
    EXPECT_EQ(written.lastPercent, 100);

    const std::string bytes = PackageBytes();
    EXPECT_EQ(bytes.substr(0, 8), "BOOTSTUB");
    EXPECT_EQ(bytes.substr(bytes.size() - 18), std::string(4, '\0') + "1.00!KIRV_RMT!");

    CExtractor reader(package);
    ASSERT_EQ(reader.ReadDirectory(package), CExtractor::kDone);
    ASSERT_EQ(reader.Entries().size(), 4u);
    // Held in reverse package order: the setup file, written last, comes first.
    EXPECT_EQ(reader.Entries()[0]->path, "Setup.exe");
    std::vector<std::string> names;
    for (const auto& e : reader.Entries())
        names.push_back(e->path);
    // A file in a subfolder is stored with a leading backslash and backslashes between the parts;
    // a file at the top has its bare name.
    EXPECT_NE(std::find(names.begin(), names.end(), "\\doc\\a.txt"), names.end());

    Events read;
    ASSERT_EQ(reader.ExtractAll(package, out, &Events::Record, &read), CExtractor::kDone);
    EXPECT_EQ(read.dones, 4);
    for (const char* name : {"Boot.bin", "Setup.exe", "doc/a.txt", "doc/big.bin"})
        EXPECT_EQ(ReadFile(out / name), ReadFile(redist / name)) << name;

    // Emptied first, so that Setup.exe can only come from ExtractOne; index 0 follows the held
    // order.
    fs::remove_all(out);
    ASSERT_EQ(reader.ExtractOne(0, out), CExtractor::kDone);
    EXPECT_EQ(ReadFile(out / "Setup.exe"), ReadFile(redist / "Setup.exe"));
}

TEST_F(Extractor, ArgumentsAreStoredXoredAndReadBack)
{
    MakeRedist();
    CExtractor builder(package);
    builder.SetStubPath(redist / "Boot.bin");
    builder.AddFile(redist / "Setup.exe");
    builder.SetSetupFile(redist / "Setup.exe", u"abc");
    ASSERT_EQ(builder.WritePackage(), CExtractor::kDone);
    const std::string bytes = PackageBytes();
    // From the end: 14 trailer, 4 argument length, 6 argument bytes. The ten bytes taken are the
    // arguments, three UTF-16 units without a terminator, and their length.
    std::string tail = bytes.substr(bytes.size() - 14 - 4 - 6, 10);
    // The zero high bytes show up as 0x3B and 'a' (0x61) as 0x5A, while the length is stored
    // plain.
    const std::string expect = {char('a' ^ 0x3B), char(0x3B), char('b' ^ 0x3B), char(0x3B),
                                char('c' ^ 0x3B), char(0x3B), 6, 0, 0, 0};
    EXPECT_EQ(tail, expect);
    // Setup.exe: nine characters and the terminator in UTF-16.
    EXPECT_EQ(bytes.substr(bytes.size() - 14 - 4 - 6 - 4 - 4, 4), std::string("\x14\0\0\0", 4));

    CExtractor reader(package);
    ASSERT_EQ(reader.ReadDirectory(package), CExtractor::kDone);
    EXPECT_EQ(reader.ArgumentText(), u"abc");
}

TEST_F(Extractor, EntryLimitAndEmptyPackage)
{
    CExtractor builder(package);
    EXPECT_EQ(builder.WritePackage(), CExtractor::kNoEntries);
    // None of these files exists: adding one does not need it on disk. 256 are accepted and the
    // next is refused.
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(builder.AddFile(tmp / std::to_string(i)), 1);
    EXPECT_EQ(builder.AddFile(tmp / "one more"), 0);

    // An intact trailer with a count of 0 is told apart from damage: kNoEntries here, kNoMarker in
    // the test below.
    SetPackage(MakePackage({}));
    EXPECT_EQ(builder.ReadDirectory(package), CExtractor::kNoEntries);
    EXPECT_EQ(builder.ReadDirectory(tmp / "missing"), CExtractor::kCannotOpen);
}

// Every kind of damage is refused as a bad directory and nothing is written.
TEST_F(Extractor, DamagedDirectoriesAreRefused)
{
    const std::string good = MakePackage({{"a.txt", Deflate("hello"), 5}});
    // Overwrites four bytes in place, so the other fields keep their positions. fromEnd reaches
    // the field's first byte: 14 + 4 = 18 for the argument length, 14 + 4 + 4 + 4 + 12 + 4 = 42
    // for the packed size.
    auto patchFromEnd = [&](size_t fromEnd, uint32_t value) {
        std::string bytes = good;
        std::string v;
        PutU32(v, value);
        bytes.replace(bytes.size() - fromEnd, 4, v);
        return bytes;
    };
    // From the end: 14 trailer, 4 argument length, 4 count, 4 name length, 12 name, then the
    // packed size, unpacked size and offset.
    struct Case {
        const char* what;
        // The very large values also catch bounds sums that wrap in 32 bits. An odd length cannot
        // hold whole UTF-16 units, and deflate yields at most about 1032 bytes per stream byte.
        std::string bytes;
    } cases[] = {
        {"no end marker", good.substr(0, good.size() - 1) + "?"},
        {"wrong version", [&] { std::string b = good; b[b.size() - 14] = '2'; return b; }()},
        {"too short", "1.00!KIRV_RMT!"},
        {"argument length past the start", patchFromEnd(18, 0x7FFFFFF0)},
        {"odd argument length", patchFromEnd(18, 1)},
        {"count past the start", patchFromEnd(22, 200)},
        {"count over the limit", patchFromEnd(22, 100000)},
        {"name length past the start", patchFromEnd(26, 0xFFFFFFF0)},
        {"name length odd", patchFromEnd(26, 11)},
        {"stream past the directory", patchFromEnd(42, 0xFFFF)},
        {"offset past the directory", patchFromEnd(50, 0x7FFFFFFF)},
        {"unpacked size deflate can't give", patchFromEnd(46, 0xFFFFFFFF)},
    };
    for (const Case& c : cases) {
        SetPackage(c.bytes);
        CExtractor reader(package);
        EXPECT_EQ(reader.ExtractAll(package, out, nullptr, nullptr), CExtractor::kNoMarker) << c.what;
        EXPECT_TRUE(reader.Entries().empty()) << c.what;
        EXPECT_EQ(CountFiles(out), 0u) << c.what;
    }
    // The undamaged package extracts, so the refusals above come from the damage and not from the
    // hand-made layout.
    SetPackage(good);
    CExtractor reader(package);
    EXPECT_EQ(reader.ExtractAll(package, out, nullptr, nullptr), CExtractor::kDone);
}

TEST_F(Extractor, NamesThatLeaveTheFolderAreRefused)
{
    const std::string stream = Deflate("evil");
    for (const char* name : {"..\\x.txt", "\\..\\x.txt", "\\sub\\..\\..\\x.txt", "/tmp/x.txt",
                             "sub/../../x.txt", "C:\\x.txt", "\\\\server\\x.txt", "..", ".",
                             "a\\b.txt", "\\sub\\\\x.txt"}) {
        // The good entry beside the bad one shows that a refused name fails the result without
        // stopping the other file.
        SetPackage(MakePackage({{name, stream, 4}, {"ok.txt", Deflate("fine"), 4}}));
        CExtractor reader(package);
        EXPECT_EQ(reader.ExtractAll(package, out, nullptr, nullptr), CExtractor::kFileFailed) << name;
        EXPECT_EQ(ReadFile(out / "ok.txt"), "fine") << name;
        EXPECT_EQ(CountFiles(tmp.path()), 2u) << name; // the package and ok.txt
        // Removed so that each name has to produce ok.txt anew.
        fs::remove_all(out);
    }
}

TEST_F(Extractor, LinksInTheTargetFolderAreNotFollowed)
{
    const fs::path outside = tmp / "outside";
    fs::create_directories(outside);
    fs::create_directories(out);
    fs::create_directory_symlink(outside, out / "sub");
    // The link's target does not exist: a plain open for writing would create it through the link,
    // outside the folder.
    fs::create_symlink(outside / "f.txt", out / "f.txt");
    SetPackage(MakePackage({{"\\sub\\g.txt", Deflate("evil"), 4}, {"f.txt", Deflate("evil"), 4}}));
    CExtractor reader(package);
    EXPECT_EQ(reader.ExtractAll(package, out, nullptr, nullptr), CExtractor::kFileFailed);
    EXPECT_TRUE(fs::is_empty(outside));
}

TEST_F(Extractor, CutAndOverlongStreamsLeaveNoFile)
{
    const std::string data = RandomBytes(20000);
    // Dropping the last 4 bytes of this stream removes only zlib's checksum: the data can inflate
    // completely, yet the end of the stream is never reached.
    const std::string stream = Deflate(data);
    const std::string bomb = Deflate(std::string(4'000'000, '\0'));
    struct Case {
        const char* what;
        RawEntry entry;
    } cases[] = {
        {"stream cut short", {"a.bin", stream.substr(0, stream.size() / 2), 20000}},
        {"stream that never ends", {"a.bin", stream.substr(0, stream.size() - 4), 20000}},
        {"garbage stream", {"a.bin", RandomBytes(3000), 3000}},
        {"unpacked size claims less", {"a.bin", stream, 19999}},
        {"unpacked size claims more", {"a.bin", stream, 20001}},
        {"inflates far past its stored size", {"a.bin", bomb, 1000}},
    };
    for (const Case& c : cases) {
        SetPackage(MakePackage({c.entry}));
        CExtractor reader(package);
        EXPECT_EQ(reader.ExtractAll(package, out, nullptr, nullptr), CExtractor::kFileFailed) << c.what;
        // Output may already have been written when the fault shows, so the partial file has to be
        // gone as well.
        EXPECT_FALSE(fs::exists(out / "a.bin")) << c.what;
    }
    SetPackage(MakePackage({{"a.bin", stream, 20000}}));
    CExtractor reader(package);
    EXPECT_EQ(reader.ExtractAll(package, out, nullptr, nullptr), CExtractor::kDone);
    EXPECT_EQ(ReadFile(out / "a.bin"), data);
}

TEST_F(Extractor, RunsTheSetupProgramOnlyAfterAWholeExtraction)
{
    const fs::path marker = tmp / "ran.txt";
    // The script writes its working folder to the path in its first argument, which proves both
    // that it ran and where.
    const std::string script = "#!/bin/sh\necho \"$(pwd)\" > \"$1\"\n";
    const std::string args = marker.string();
    auto withArgs = [&](std::string pkg) {
        // Replace the empty argument block with the marker path as the setup's argument.
        std::string enc = platform::EncodeUtf16LE(platform::Utf8ToUtf16(args));
        for (char& c : enc)
            c = static_cast<char>(static_cast<unsigned char>(c) ^ 0x3B);
        // First the 4 zero bytes of the old argument length go, 14 + 4 = 18 from the end; then the
        // block and its new length go in right before the trailer.
        pkg.erase(pkg.size() - 18, 4);
        std::string len;
        PutU32(len, static_cast<uint32_t>(enc.size()));
        pkg.insert(pkg.size() - 14, enc + len);
        return pkg;
    };
    SetPackage(withArgs(MakePackage({{"\\sub\\x.txt", Deflate("x"), 1},
                                     {"Setup.exe", Deflate(script), uint32_t(script.size())}})));
    {
        CExtractor runner(package);
        EXPECT_EQ(runner.ExtractAndRun(out), 1);
        // The temporary folder is made canonical because pwd may print it with links resolved. The
        // marker lies outside the target folder, so it outlives that folder's removal.
        EXPECT_EQ(ReadFile(marker), fs::canonical(tmp.path()).string() + "/out\n");
        EXPECT_FALSE(fs::exists(out));
    }
    // Without this the marker of the first run would look like a second one.
    fs::remove(marker);
    SetPackage(withArgs(MakePackage({{"..\\x.txt", Deflate("x"), 1},
                                     {"Setup.exe", Deflate(script), uint32_t(script.size())}})));
    {
        CExtractor runner(package);
        // Setup.exe itself is intact here; the refused name of the other entry alone must keep it
        // from starting.
        EXPECT_EQ(runner.ExtractAndRun(out), 0);
        EXPECT_FALSE(fs::exists(marker));
        EXPECT_FALSE(fs::exists(out));
    }
}

TEST(ExtractorPercentage, ScalesWithoutOverflow)
{
    // Nothing out of nothing counts as finished, which also avoids a division by zero.
    EXPECT_EQ(CExtractor::Percentage(0, 0), 100);
    EXPECT_EQ(CExtractor::Percentage(50, 200), 25);
    // 3,000,000,000 * 100 does not fit in 32 bits, though both sizes do.
    EXPECT_EQ(CExtractor::Percentage(3'000'000'000ull, 4'000'000'000ull), 75);
}

} // namespace
