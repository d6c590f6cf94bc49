// The project upload against the in-process simulator: the chunking and the per-chunk
// scrambling, the password, the panel's answers that end an upload, and the import that follows.
#include <gtest/gtest.h>

#include <random>

#include "hmi/hmi_project_upload.h"
#include "linkage/hmi_project_import.h"
#include "platform/folders.h"
#include "platform/ui_hooks.h"
#include "tests/hmi/hmi_test_support.h"
#include "tests/support/test_support.h"
#include "tools/hmisim/hmi_simulator.h"

namespace {

using hmisim::Fault;
using hmisim::FaultKind;
using hmisim::HmiSimulator;

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (uint8_t& b : v)
        b = static_cast<uint8_t>(rng());
    return v;
}

std::vector<uint8_t> FixtureBytes(const char* name)
{
    const std::string bytes = testsupport::ReadFile(std::filesystem::path(TELVIUM_FIXTURE_DIR) / name);
    return {bytes.begin(), bytes.end()};
}

// Upload temp files left in the private temp folder.
int LeftoverUploads()
{
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(platform::PrivateTempFolder()))
        count += entry.path().filename().string().starts_with("SaveQZM");
    return count;
}

struct UploadTest : ::testing::Test {
    void SetUp() override
    {
        sim.SetPassword("1234");
        ASSERT_TRUE(sim.Start());
    }
    std::vector<uint32_t> Commands() const
    {
        std::vector<uint32_t> commands;
        for (const auto& r : sim.Requests())
            commands.push_back(r.header.command);
        return commands;
    }
    platform::RecordingUiHooks ui;
    platform::ScopedUiHooks scoped{ui};
    HmiSimulator sim;
    testsupport::TempDir dir;
};

} // namespace

// A reply whose key sits at 172, 258, 344 and 430 of 516 bytes (the positions the first step
// swaps with bytes 0 to 3), over zeros: after the swaps the data is the key repeated, and the key
// sum picks the rotation. 0x13: 5 bits to the right; 0x03: 4 bits to the left.
TEST(UploadChunk, SwapPositionsAndRotationFollowTheKey)
{
    const struct {
        uint8_t key[4];
        uint8_t data[4]; // the data pattern, repeating
    } cases[] = {
        {{0x10, 0x01, 0x01, 0x01}, {0x80, 0x08, 0x08, 0x08}}, // sum 0x13: ror 5
        {{0x01, 0x01, 0x01, 0x00}, {0x10, 0x10, 0x10, 0x00}}, // sum 0x03: rol 4
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> reply(516, 0);
        reply[172] = c.key[0];
        reply[258] = c.key[1];
        reply[344] = c.key[2];
        reply[430] = c.key[3];
        UnscrambleUploadChunk(reply.data(), reply.size());
        EXPECT_TRUE(std::equal(c.key, c.key + 4, reply.begin()));
        for (size_t i = 4; i < reply.size(); ++i)
            ASSERT_EQ(reply[i], c.data[(i - 4) % 4]) << i;
    }
}

// The simulator's scrambling, written from the same description, is undone for every length
// from the shortest on and many keys.
TEST(UploadChunk, ScrambledChunksComeBack)
{
    std::mt19937 rng(77);
    for (size_t t = 5; t < 600; ++t) {
        std::vector<uint8_t> reply = RandomBytes(t, static_cast<uint32_t>(rng()));
        const std::vector<uint8_t> original = reply;
        hmisim::ScrambleUploadChunk(reply.data(), reply.size());
        UnscrambleUploadChunk(reply.data(), reply.size());
        ASSERT_EQ(reply, original) << t;
    }
    uint8_t tiny[4] = {1, 2, 3, 4};
    UnscrambleUploadChunk(tiny, 4); // nothing to do, nothing touched
    EXPECT_EQ(tiny[3], 4);
}

TEST_F(UploadTest, AProjectOf1300BytesComesInThreeChunks)
{
    const std::vector<uint8_t> project = RandomBytes(1300, 5);
    sim.SetProject(project, "Line 1", 7);
    std::string name = "HMI";
    const auto target = dir / "upload.qzm";
    ASSERT_EQ(UploadHmiProjectFile("127.0.0.1", sim.Port(), "1234", target, name), UploadResult::kOk);
    EXPECT_EQ(name, "Line 1");
    const std::string written = testsupport::ReadFile(target);
    EXPECT_EQ(std::vector<uint8_t>(written.begin(), written.end()), project);
    EXPECT_TRUE(ui.Messages().empty());

    EXPECT_EQ(Commands(), (std::vector<uint32_t>{kRpcLogin, kRpcProjectName, kRpcProjectLength, kRpcProjectPiece,
                                                 kRpcProjectPiece, kRpcProjectPiece, kRpcCloseNotice}));
    const auto length = sim.RequestsFor(kRpcProjectLength);
    ASSERT_EQ(length.size(), 1u);
    EXPECT_EQ(length[0].header.param1, 7u); // the name reply's parameters name the project
    const auto chunks = sim.RequestsFor(kRpcProjectPiece);
    const uint32_t expected[3][2] = {{0, 512}, {512, 512}, {1024, 276}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(chunks[i].header.param1, expected[i][0]);
        EXPECT_EQ(chunks[i].header.param2, expected[i][1]);
    }
}

// The whole route: a panel project file served by the simulator ends up in the node, the temp
// file goes, and a long project name is cut to the name's 32 characters.
TEST_F(UploadTest, AnUploadedProjectIsImported)
{
    hmitest::ShippedList list;
    ASSERT_TRUE(list.loaded());
    sim.SetProject(FixtureBytes("import_v3_03_block.qzb"), std::string(40, 'P'));
    CHmi hmi;
    std::string name = "HMI";
    ASSERT_EQ(UploadAndImportHmiProject("127.0.0.1", sim.Port(), "1234", hmi, name), 1);
    EXPECT_EQ(name, std::string(32, 'P'));
    EXPECT_EQ(hmi.GetControllerCount(), 2);
    EXPECT_EQ(hmi.GetRealImageInfoCount(), 4);
    EXPECT_EQ(hmi.GetAlarmItemCount(), 2);
    EXPECT_EQ(LeftoverUploads(), 0);
    EXPECT_TRUE(ui.Messages().empty());
}

// Each way an upload ends early: its message (if any), then the transfer failure; nothing
// imported, no temp file left, and the connection ended as the case says.
TEST_F(UploadTest, FailuresLeaveNothingBehind)
{
    const std::vector<uint8_t> project = RandomBytes(1300, 9);
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::string password;
        std::vector<std::string> messages;
        uint32_t lastCommand; // the last request the panel saw
    };
    const Case cases[] = {
        {"wrong password", [&] { sim.SetProject(project, "P"); }, "9999", {std::string(kTransferFailText)},
         kRpcCloseNotice},
        {"empty project", [&] { sim.SetProject({}, "P"); }, "1234",
         {std::string(kUploadEmptyText), std::string(kTransferFailText)}, kRpcCloseNotice},
        {"connection dropped mid-upload",
         [&] {
             sim.SetProject(project, "P");
             sim.InjectFault({FaultKind::CloseMidReply, kRpcProjectPiece});
         },
         "1234", {std::string(kTransferFailText)}, kRpcProjectPiece},
        // Every chunk reply one byte short: asked again a bounded number of times, then given up
        // without the close notice.
        {"chunks of the wrong length",
         [&] {
             sim.SetProject(project, "P");
             sim.SetHandler(kRpcProjectPiece, [](const hmisim::Request& req, hmisim::Reply& reply) {
                 reply.payload.assign(req.header.param2 + 3, 0);
             });
         },
         "1234", {std::string(kTransferFailText)}, kRpcProjectPiece},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim.ClearRequests();
        ui.Clear();
        c.arrange();
        CHmi hmi;
        std::string name = "HMI";
        EXPECT_EQ(UploadAndImportHmiProject("127.0.0.1", sim.Port(), c.password, hmi, name), 0);
        EXPECT_EQ(name, "HMI");
        EXPECT_EQ(hmi.GetControllerCount(), 0);
        EXPECT_EQ(LeftoverUploads(), 0);
        const std::vector<std::string> shown = testsupport::MessageTexts(ui);
        EXPECT_EQ(shown, c.messages);
        if (shown.size() == 2) {
            EXPECT_EQ(ui.Messages()[0].caption, "Korvex");
        }
        ASSERT_FALSE(sim.Requests().empty());
        EXPECT_EQ(sim.Requests().back().header.command, c.lastCommand);
    }
    EXPECT_EQ(sim.RequestsFor(kRpcProjectPiece).size(), size_t{1 + kUploadChunkRetries});
}

TEST_F(UploadTest, ThePasswordCheckAndAnHmiThatIsNotThere)
{
    EXPECT_EQ(CheckUploadPassword("127.0.0.1", sim.Port(), "1234"), UploadResult::kOk);
    EXPECT_EQ(CheckUploadPassword("127.0.0.1", sim.Port(), "4321"), UploadResult::kLoginRefused);
    // Each check closes its connection with the close notice.
    EXPECT_EQ(sim.RequestsFor(kRpcCloseNotice).size(), 2u);

    const uint16_t closed = testsupport::FreeTcpPort();
    EXPECT_EQ(CheckUploadPassword("127.0.0.1", closed, "1234"), UploadResult::kConnectFailed);
    EXPECT_TRUE(ui.Messages().empty());
    std::string name;
    EXPECT_EQ(UploadHmiProjectFile("127.0.0.1", closed, "1234", dir / "x.qzm", name), UploadResult::kConnectFailed);
    ASSERT_EQ(ui.MessageCount(), 1u);
    EXPECT_EQ(ui.Messages()[0].text, "IP:127.0.0.1 Connect Fail !  Please check wire and re-connect !");
    EXPECT_EQ(ui.Messages()[0].caption, "Telvium");
    EXPECT_EQ(ui.Messages()[0].flags, platform::kMbIconError | platform::kMbTopmost);
    EXPECT_FALSE(std::filesystem::exists(dir / "x.qzm"));
}
