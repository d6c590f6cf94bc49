#include <gtest/gtest.h>

#include <vector>

#include <sys/stat.h>
#include <zlib.h>

#include "linkage/project_container.h"
#include "platform/ui_hooks.h"
#include "tests/project/fixture_files.h"
#include "tests/support/gzip_test_support.h"

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

// Plain zlib inflate of one gzip stream, to look at the payload without our unpacker.
std::string Gunzip(const std::string& gzip)
{
    z_stream zs{};
    EXPECT_EQ(inflateInit2(&zs, 16 + MAX_WBITS), Z_OK);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gzip.data()));
    zs.avail_in = static_cast<uInt>(gzip.size());
    std::string out;
    int ret = Z_OK;
    while (ret == Z_OK) {
        char buffer[4096];
        zs.next_out = reinterpret_cast<Bytef*>(buffer);
        zs.avail_out = sizeof buffer;
        ret = inflate(&zs, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - zs.avail_out);
    }
    EXPECT_EQ(ret, Z_STREAM_END);
    inflateEnd(&zs);
    return out;
}

std::string U32(uint32_t v)
{
    return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
            static_cast<char>((v >> 16) & 0xFF), static_cast<char>(v >> 24)};
}

std::string Pack(const std::string& content, std::string_view magic = kVersionedMagic)
{
    std::string gzip;
    EXPECT_GT(CompressProjectPayload(content, gzip, magic), 0u);
    return gzip;
}

// Settings text of the generated projects (the generator writes the same Application lines).
const std::string kCurrentHead = "[Application]\r\nVersion=1.00.21\r\nProjectFilePath=C:\\Projects\\line1.tdx\r\n";

} // namespace

TEST(ProjectContainer, ScrambleIsBytewiseXorAndItsOwnInverse)
{
    for (const std::string& text : {""s, "A"s, "1234567"s, "[Application]\r\n\x5c\xff\0"s}) {
        std::string bytes = text;
        ScrambleText(bytes);
        ASSERT_EQ(bytes.size(), text.size());
        for (size_t i = 0; i < text.size(); ++i)
            EXPECT_EQ(static_cast<unsigned char>(bytes[i]), static_cast<unsigned char>(text[i]) ^ 0x5C);
        ScrambleText(bytes);
        EXPECT_EQ(bytes, text);
    }
}

TEST(ProjectContainer, WriterLaysOutGzipHeaderMagicLengthAndContent)
{
    struct Case {
        std::string content;
        std::string_view magic;
        std::string extra;
    };
    std::string big;
    for (int i = 0; i < 300000; ++i)
        big.push_back(static_cast<char>((i * 2654435761u) >> 24)); // hardly compressible
    const Case cases[] = {
        {"", kVersionedMagic, ""},
        {"[Application]\r\n[END]\r\n", kVersionedMagic, ""},
        {"[Application]\r\n", kCompressedMagic, ""},
        {"abc", kVersionedMagic, "EXTRA"},
        {big, kVersionedMagic, ""},
    };
    for (const Case& c : cases) {
        std::string gzip;
        const size_t size = CompressProjectPayload(c.content, gzip, c.magic, c.extra);
        ASSERT_EQ(size, gzip.size());
        // The gz writer's header: deflate, no flags (no stored name), no time.
        ASSERT_GE(gzip.size(), 10u);
        EXPECT_EQ(gzip.substr(0, 8), "\x1f\x8b\x08\x00\x00\x00\x00\x00"s);
        EXPECT_EQ(Gunzip(gzip), std::string(c.magic) + c.extra + U32(static_cast<uint32_t>(c.content.size())) + c.content);
    }
}

TEST(ProjectContainer, LargePayloadsDeflatedInPiecesAreOneStream)
{
    // Sizes around and well over the size that is deflated in pieces, of text whose matches
    // reach back across the pieces' borders (a piece primed with the wrong bytes would unpack to
    // other text) and of bytes that hardly compress.
    std::string lines;
    for (int i = 0; lines.size() < 1500000; ++i)
        lines += "LogMem" + std::to_string(i % 977) + "=Line" + std::to_string(i % 10) + ":W[SIGNED%6.0|$" +
                 std::to_string(100 + i) + "]\r\n";
    std::string noise;
    for (int i = 0; i < 700000; ++i)
        noise.push_back(static_cast<char>((i * 2654435761u) >> 24));
    testsupport::TempDir dir;
    for (const std::string& content : {lines.substr(0, 512 * 1024 - 1), lines.substr(0, 512 * 1024 + 7), lines, noise}) {
        SCOPED_TRACE(content.size());
        const std::string gzip = Pack(content);
        EXPECT_EQ(gzip.substr(0, 10), "\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03"s);
        // zlib's own inflate checks the CRC and the size in the trailer.
        EXPECT_EQ(Gunzip(gzip), std::string(kVersionedMagic) + U32(static_cast<uint32_t>(content.size())) + content);
        // No worse than one stream by more than the pieces' seams.
        uLongf plainSize = compressBound(static_cast<uLong>(content.size()));
        std::vector<Bytef> plain(plainSize);
        ASSERT_EQ(compress2(plain.data(), &plainSize, reinterpret_cast<const Bytef*>(content.data()),
                            static_cast<uLong>(content.size()), 6), Z_OK);
        EXPECT_LT(gzip.size(), plainSize + plainSize / 100 + 64);
        // The file writer scrambles the pieces on the way.
        const fs::path file = dir / "large.tdx";
        ASSERT_EQ(WriteProjectFile(file, content), 1);
        std::string text;
        ASSERT_EQ(ReadProjectFile(file, text), 1);
        EXPECT_TRUE(text == content);
    }
}

TEST(ProjectContainer, ReaderTakesBothMagicsAndRoundTrips)
{
    const std::string text = "[Application]\r\nVersion=1.00.21\r\n[END]\r\n";
    for (std::string_view magic : {kVersionedMagic, kCompressedMagic}) {
        std::string content = "stale";
        ASSERT_EQ(DecompressProjectPayload(Pack(text, magic), content), 1);
        EXPECT_EQ(content, text);
        content.clear();
        ASSERT_EQ(UnpackProjectFile(Pack(text, magic), content), 1);
        EXPECT_EQ(content, text);
    }
    std::string content = "stale";
    ASSERT_EQ(UnpackProjectFile(Pack(""), content), 1);
    EXPECT_EQ(content, "");
}

TEST(ProjectContainer, ReaderRefusesDamagedPayloads)
{
    const std::string text = "[Application]\r\nVersion=1.00.21\r\n[END]\r\n";
    const std::string good = Pack(text);
    std::string damaged = good;
    damaged[good.size() / 2] ^= 0x55;
    std::string badCrc = good;
    badCrc[good.size() - 6] ^= 0x01; // inside the CRC of the trailer
    std::string badSize = good;
    badSize[good.size() - 2] ^= 0x01; // inside the size of the trailer
    // A payload whose length field is cut off.
    const std::string gzipOfShort = testsupport::Gzip(std::string(kVersionedMagic) + "\x01\x00");
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"gzip magic only", "\x1f\x8b\x08\x00"s},
        {"damaged deflate data", damaged},
        {"no trailer", good.substr(0, good.size() - 8)},
        {"half a trailer", good.substr(0, good.size() - 3)},
        {"wrong CRC", badCrc},
        {"wrong size", badSize},
        {"other magic", Pack(text, "Some other editor's magic text here..")},
        {"length field cut off", gzipOfShort},
        {"a name flag whose name runs into the data", "\x1f\x8b\x08\x08"s + good.substr(4)},
        {"a reserved flag bit", "\x1f\x8b\x08\x20"s + good.substr(4)},
        {"plain versioned payload", std::string(kVersionedMagic) + U32(3) + "abc"},
        {"plain compressed-magic payload", std::string(kCompressedMagic) + U32(3) + "abc"},
    };
    for (const auto& c : cases) {
        std::string content = "untouched";
        EXPECT_EQ(UnpackProjectFile(c.bytes, content), 0) << c.what;
        EXPECT_EQ(content, "untouched") << c.what;
    }
}

// Any gzip tool stores the file's name, and may add a comment, an extra field or a header CRC:
// such a project is read like our own.
TEST(ProjectContainer, GzipHeadersWithOptionalFieldsAreRead)
{
    const std::string text = "[Application]\r\nVersion=1.00.21\r\n[END]\r\n";
    const std::string payload = std::string(kVersionedMagic) + U32(static_cast<uint32_t>(text.size())) + text;
    const struct {
        const char* what;
        testsupport::GzipHeaderFields fields;
    } cases[] = {
        {"file name", {"line1.tdx", "", "", false, 1700000000}},
        {"comment", {"", "saved by hand", "", false, 0}},
        {"extra field", {"", "", std::string("AB\x04\x00" "data", 8), false, 0}},
        {"header CRC", {"", "", "", true, 0}},
        {"every field", {"line1.tdx", "a comment", std::string("XY\x02\x00" "zz", 6), true, 1700000000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string gzip = testsupport::GzipWithHeader(payload, c.fields);
        ASSERT_NE(static_cast<unsigned char>(gzip[3]), 0u) << "the header holds optional fields";
        std::string content;
        ASSERT_EQ(UnpackProjectFile(gzip, content), 1);
        EXPECT_EQ(content, text);
        // Behind a bitmap preview as well.
        const std::string preview = "BM"s + std::string(12, '\0') + U32(40) + std::string(16, '\0') + U32(0) +
                                    std::string(16, '\0');
        content.clear();
        ASSERT_EQ(UnpackProjectFile(preview + gzip, content), 1);
        EXPECT_EQ(content, text);
    }
    // The header CRC is checked: a name changed after the CRC was taken spoils the stream.
    std::string damaged = testsupport::GzipWithHeader(payload, {"line1.tdx", "", "", true, 0});
    damaged[damaged.find("line1")] = 'L';
    std::string content = "untouched";
    EXPECT_EQ(UnpackProjectFile(damaged, content), 0);
    EXPECT_EQ(content, "untouched");
    // A name that never ends runs past the stream.
    const std::string endless = "\x1f\x8b\x08\x08"s + std::string(6, '\0') + "line1.tdx";
    EXPECT_EQ(UnpackProjectFile(endless, content), 0);
}

TEST(ProjectContainer, MembersBackToBackAreOneStreamAndTrailingBytesAreIgnored)
{
    const std::string payload = std::string(kVersionedMagic) + U32(6) + "abcdef";
    auto member = testsupport::Gzip;
    std::string content;
    ASSERT_EQ(UnpackProjectFile(member(payload.substr(0, 20)) + member(payload.substr(20)), content), 1);
    EXPECT_EQ(content, "abcdef");
    ASSERT_EQ(UnpackProjectFile(member(payload) + "\0\0 trailing junk"s, content), 1);
    EXPECT_EQ(content, "abcdef");
    // A second member that is itself broken spoils the whole stream.
    EXPECT_EQ(UnpackProjectFile(member(payload) + "\x1f\x8b\x08\x00junk"s, content), 0);
}

TEST(ProjectContainer, BytesAfterTheLengthAreNotContent)
{
    // The length says 3 and six bytes follow.
    const std::string gzip = testsupport::Gzip(std::string(kVersionedMagic) + U32(3) + "abcdef");
    std::string content;
    ASSERT_EQ(UnpackProjectFile(gzip, content), 1);
    EXPECT_EQ(content, "abc");
}

TEST(ProjectContainer, FixturesUnpackLayerByLayer)
{
    std::string current;
    ASSERT_EQ(ReadProjectFile(FixturePath("project_current.tdx"), current), 1);
    ASSERT_TRUE(current.starts_with(kCurrentHead)) << current.substr(0, 80);
    EXPECT_TRUE(current.ends_with("[END]\r\n"));
    // The raw language block holds the bytes 0D 0A and comes through unchanged.
    EXPECT_NE(current.find("wLanguageNameLen0=18\r\nE\0n\0g\0\x0d\x0al\0i\0s\0h\0\0\0\r\n"s), std::string::npos);
    EXPECT_NE(current.find("\r\nHasTimeStamp    0=1\r\n"), std::string::npos);

    const struct {
        const char* file;
        std::string head;
    } cases[] = {
        {"project_compressed_magic.tdx", kCurrentHead},
        {"project_v16.tdx", "[Application]\r\nVersion=1.00.16\r\n"},
        {"project_v22.tdx", "[Application]\r\nVersion=1.00.22\r\n"},
        {"project_empty_text.tdx", ""},
        {"refuse_no_application.tdx", "; xxxx"},
        {"hmi_bmp_preview.qzm", "[Application]\r\nVersion=3.00.00.03\r\n"},
        {"hmi_v4_ask.qzb", "[Application]\r\nVersion=4.00.01\r\n"},
        {"hmi_v4_dhcp2.qzs", "[Application]\r\nVersion=4.00.01\r\n"},
    };
    for (const auto& c : cases) {
        std::string text;
        ASSERT_EQ(ReadProjectFile(FixturePath(c.file), text), 1) << c.file;
        EXPECT_TRUE(text.starts_with(c.head)) << c.file;
    }
    std::string text;
    ASSERT_EQ(ReadProjectFile(FixturePath("project_compressed_magic.tdx"), text), 1);
    EXPECT_EQ(text, current);
    ASSERT_EQ(ReadProjectFile(FixturePath("project_empty_text.tdx"), text), 1);
    EXPECT_EQ(text, "");

    // The preview fixture: 14 + 40 + 1000 bytes of bitmap, then the gzip stream.
    const std::string preview = FixtureBytes("hmi_bmp_preview.qzm");
    ASSERT_GT(preview.size(), 1058u);
    EXPECT_EQ(preview.substr(0, 2), "BM");
    EXPECT_EQ(preview.substr(1054, 4), "\x1f\x8b\x08\x00"s);
    std::string scrambled;
    ASSERT_EQ(UnpackProjectFile(preview, scrambled), 1);
    EXPECT_EQ(scrambled[0], static_cast<char>('[' ^ 0x5C));
    // A preview that claims more bytes than the file has.
    std::string overlong = preview;
    overlong[34] = '\x7f';
    EXPECT_EQ(UnpackProjectFile(overlong, scrambled), 0);
    EXPECT_EQ(UnpackProjectFile("BM\x10\x00"s, scrambled), 0);
}

TEST(ProjectContainer, RefusedFixtures)
{
    for (const char* file :
         {"refuse_plain_compressed_magic.tdx", "refuse_plain_versioned_magic.tdx", "refuse_damaged_gzip.tdx",
          "refuse_missing_trailer.tdx", "refuse_length_past_end.tdx", "refuse_not_gzip.tdx"}) {
        ASSERT_FALSE(FixtureBytes(file).empty()) << file;
        std::string text = "untouched";
        EXPECT_EQ(ReadProjectFile(FixturePath(file), text), 0) << file;
        EXPECT_EQ(text, "untouched") << file;
    }
    // Read whole, it is a good container; "Application" is simply not in its first 128 bytes.
    std::string text;
    ASSERT_EQ(ReadProjectFile(FixturePath("refuse_no_application.tdx"), text), 1);
    EXPECT_EQ(FindInBuffer(text, "Application", 0, 128), -1);
    EXPECT_GT(FindInBuffer(text, "Application", 0, static_cast<int>(text.size())), 128);
}

TEST(ProjectContainer, FindInBuffer)
{
    const std::string text = "[Application]\r\nVersion=1.00.21\r\n";
    const struct {
        std::string_view part;
        int start, length, result;
    } cases[] = {
        {"Application", 0, 128, 1},   {"Version", 0, 128, 15},  {"Version", 16, 128, -1},
        {"Version", 0, 15, -1},       {"Version", 0, 16, 15},   {"Application", 0, 0, -1},
        {"Application", 0, -5, -1},   {"", 0, 128, -1},         {"21\r\n", 0, 1000, 28},
        {"Application", 100, 128, -1}, {"missing", 0, 128, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindInBuffer(text, c.part, c.start, c.length), c.result) << c.part << " " << c.start << " " << c.length;
}

TEST(ProjectContainer, FileWrapperWritesThroughASiblingAndKeepsTheOldFileOnFailure)
{
    testsupport::TempDir dir;
    const fs::path target = dir / "line1.tdx";
    const std::string first = "[Application]\r\nVersion=1.00.21\r\n[END]\r\n";
    ASSERT_EQ(WriteProjectFile(target, first), 1);
    std::string text;
    ASSERT_EQ(ReadProjectFile(target, text), 1);
    EXPECT_EQ(text, first);

    // An existing file keeps its permission bits; nothing else is left in the folder.
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    const std::string second = first + "[DATABASE]\r\n";
    ASSERT_EQ(WriteProjectFile(target, second), 1);
    ASSERT_EQ(ReadProjectFile(target, text), 1);
    EXPECT_EQ(text, second);
    struct stat info{};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 1);

    // A target that cannot be replaced (a folder) or a missing folder: 0, error box, no leftovers.
    platform::RecordingUiHooks ui;
    platform::ScopedUiHooks scoped(ui);
    fs::create_directory(dir / "folder.tdx");
    EXPECT_EQ(WriteProjectFile(dir / "folder.tdx", first), 0);
    EXPECT_TRUE(fs::is_directory(dir / "folder.tdx"));
    EXPECT_EQ(WriteProjectFile(dir / "missing" / "x.tdx", first), 0);
    EXPECT_EQ(WriteProjectFile(dir / "missing" / "x.tdx", first, kVersionedMagic, false), 0);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 2);
    ASSERT_EQ(ui.MessageCount(), 2u);
    EXPECT_EQ(ui.Messages()[0].caption, "Error");
    EXPECT_EQ(ui.Messages()[0].flags & platform::kMbIconError, platform::kMbIconError);

    // Reading: a missing file or a folder shows the error box unless told not to.
    ui.Clear();
    text = "untouched";
    EXPECT_EQ(ReadProjectFile(dir / "none.tdx", text), 0);
    EXPECT_EQ(ReadProjectFile(dir / "folder.tdx", text), 0);
    EXPECT_EQ(ReadProjectFile(dir / "none.tdx", text, false), 0);
    EXPECT_EQ(text, "untouched");
    EXPECT_EQ(ui.MessageCount(), 2u);
    ASSERT_EQ(ReadProjectFile(target, text), 1);
    EXPECT_EQ(text, second);
}
