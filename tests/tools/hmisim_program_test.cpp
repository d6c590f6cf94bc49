/*
 * Starts the simulator as a separate program and checks it from outside: by its exit code, by the
 * text it prints, and by what a CRpcClient or UploadHmiProjectFile gets from it over loopback TCP.
 * A test that connects first picks a free port, passes it on the command line and waits for
 * "serving on"; a connection tried earlier could find nobody listening. What the program saves is
 * read only after Terminate and Wait.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "hmi/hmi_project_upload.h"
#include "hmi/rpc_client.h"
#include "tests/support/hmisim_program.h"
#include "tests/support/test_support.h"

namespace {

using Program = testsupport::HmisimProgram;

TEST(HmisimProgram, HelpListsTheOptions)
{
    Program help({"--help"});
    ASSERT_TRUE(help.Started());
    const std::string text = help.ReadUntil("--help");
    for (const char* option : {"--port", "--password", "--memory", "--address", "--model", "--version", "--help"})
        EXPECT_NE(text.find(option), std::string::npos) << option;
    EXPECT_EQ(help.Wait(), 0);

    // An option it does not know ends the program with 2, apart from the 0 after --help and the 1
    // when a port is taken.
    Program wrong({"--colour"});
    EXPECT_EQ(wrong.Wait(), 2);
}

TEST(HmisimProgram, ServesAMemoryFileOnTheGivenPort)
{
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "memory.txt", "0A 00 64 = 11 22 33 44\n");
    const uint16_t port = testsupport::FreeTcpPort();
    Program sim({"--port", std::to_string(port), "--password", "pw", "--memory", (dir / "memory.txt").string(),
                 "--save", "--model", "3", "--version", "9"});
    ASSERT_TRUE(sim.Started());
    EXPECT_NE(sim.ReadUntil("serving on").find("127.0.0.1:" + std::to_string(port)), std::string::npos);

    CRpcClient client;
    ASSERT_EQ(client.Connect(port, "127.0.0.1"), 1);
    ASSERT_EQ(client.Login("pw"), 0);
    BLOCKREQUEST block;
    const uint8_t record[3] = {0x0A, 0x00, 0x64};
    block.address = MakeAddressRecord(record);
    block.count = 2;
    const auto request = EncodeBlockRequest(block);
    uint8_t data[4] = {};
    EXPECT_EQ(client.ReadInto(BuildRpcHeader(kRpcReadBlock, 0, 4, 0, 29), request, data, sizeof data, 5000), 4);
    EXPECT_EQ(data[0], 0x11);
    EXPECT_EQ(data[3], 0x44);
    uint32_t model = 0, version = 0;
    EXPECT_EQ(client.Call(kRpcFirmware, 0, &model, &version, nullptr, 5000), 0);
    EXPECT_EQ(model, 3u);
    EXPECT_EQ(version, 9u);

    // A write carries the block request and then its data: 29 + 2 = 31 bytes. The request still
    // counts 2 words, but the header announces 2 bytes, and only those change: 11 22 33 44 becomes
    // 55 66 33 44.
    std::vector<uint8_t> write(request.begin(), request.end());
    write.insert(write.end(), {0x55, 0x66});
    RPCHEADER reply;
    EXPECT_EQ(client.CallHeader(BuildRpcHeader(kRpcWriteBlock, 0, 2, 0, 31), write, &reply, 5000), 0);
    client.Close();

    sim.Terminate();
    EXPECT_EQ(sim.Wait(), 0);
    // Saved records are written at their full 20 bytes, so the three given ones come back with 17
    // zeros behind them.
    EXPECT_EQ(testsupport::ReadFile(dir / "memory.txt"), "0A 00 64 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 = 55 66 33 44\n");
}

// A discovery port another program holds: the simulator says why it does not start and never
// says it serves.
TEST(HmisimProgram, RefusesToStartWhenItsDiscoveryPortIsTaken)
{
    const int holder = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(holder, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    // Port 0 lets the system pick a free one, which getsockname then tells. The socket stays open
    // until the program has exited, or the port would be free again.
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::getsockname(holder, reinterpret_cast<sockaddr*>(&addr), &length), 0);
    const std::string taken = std::to_string(ntohs(addr.sin_port));

    Program sim({"--port", std::to_string(testsupport::FreeTcpPort()), "--discovery", "--discovery-port", taken});
    ASSERT_TRUE(sim.Started());
    const std::string output = sim.ReadUntil("\n\n"); // all of it, up to its end
    EXPECT_EQ(sim.Wait(), 1) << output;
    EXPECT_NE(output.find("cannot take discovery probes on 127.0.0.1:" + taken), std::string::npos) << output;
    EXPECT_NE(output.find("not started"), std::string::npos) << output;
    EXPECT_EQ(output.find("serving"), std::string::npos) << output;
    ::close(holder);
}

TEST(HmisimProgram, LinesOnStandardInputChangeTheMemoryWhileItRuns)
{
    const uint16_t port = testsupport::FreeTcpPort();
    // With --no-login the client below can read straight after Connect.
    Program sim({"--port", std::to_string(port), "--no-login"});
    ASSERT_TRUE(sim.Started());
    sim.ReadUntil("serving on");

    // A word at D10 of a serial record, then a bit inside the word of a bit device.
    ASSERT_TRUE(sim.Input("00 01 00 0A 00 = 34 12\n"));
    ASSERT_NE(sim.ReadUntil("memory changed").find("memory changed"), std::string::npos);
    ASSERT_TRUE(sim.Input("not a line\nbit 00 01 81 02 00 03 00 = 1\n"));
    const std::string said = sim.ReadUntil("memory changed");
    EXPECT_EQ(said.find("memory changed"), said.rfind("memory changed")); // the bad line changed nothing

    CRpcClient client;
    ASSERT_EQ(client.Connect(port, "127.0.0.1"), 1);
    // Reads a block and returns just the bytes that came, none on a refusal or time-out, so that
    // comparing vectors checks the length too. The header asks for bytes: 1 for a bit, two for
    // each word.
    const auto read = [&](std::vector<uint8_t> record, uint8_t unit, uint8_t count) {
        BLOCKREQUEST block;
        block.address = MakeAddressRecord(record);
        block.unit = unit;
        block.count = count;
        std::vector<uint8_t> data(8, 0xCC);
        const int got = client.ReadInto(BuildRpcHeader(kRpcReadBlock, 0, unit == kUnitBits ? 1u : count * 2u, 0, 29),
                                        EncodeBlockRequest(block), data.data(), data.size(), 5000);
        data.resize(got > 0 ? static_cast<size_t>(got) : 0);
        return data;
    };
    // The block from D9 sees D10; the word of unit 2 holds bit 3.
    EXPECT_EQ(read({0, 1, 0x00, 9, 0}, kUnitWords, 2), (std::vector<uint8_t>{0, 0, 0x34, 0x12}));
    // Bit 3 alone is 1 << 3 = 0x08, in the low byte, which comes first.
    EXPECT_EQ(read({0, 1, 0x81, 2, 0}, kUnitWords, 1), (std::vector<uint8_t>{0x08, 0}));
    EXPECT_EQ(read({0, 1, 0x81, 2, 0, 3, 0}, kUnitBits, 1), (std::vector<uint8_t>{1}));
    client.Close();
    sim.Terminate();
    EXPECT_EQ(sim.Wait(), 0);
}

} // namespace

TEST(HmisimProgram, ServesAProjectFileToUploads)
{
    testsupport::TempDir dir;
    std::string project(2000, '\0');
    // i * 7 alone repeats as a byte every 256 places; i / 256 shifts each round by one. Byte 0 is
    // 0 and byte 256 is 1792 + 1, or 1, so a lost or swapped 256-byte stretch shows.
    for (size_t i = 0; i < project.size(); ++i)
        project[i] = static_cast<char>(i * 7 + i / 256);
    testsupport::WriteFile(dir / "Line 1.qzm", project);
    const uint16_t port = testsupport::FreeTcpPort();
    Program sim({"--port", std::to_string(port), "--password", "pw", "--project", (dir / "Line 1.qzm").string()});
    ASSERT_TRUE(sim.Started());
    sim.ReadUntil("serving on");

    std::string name;
    ASSERT_EQ(UploadHmiProjectFile("127.0.0.1", port, "pw", dir / "got.qzm", name), UploadResult::kOk);
    // The name comes without folder and extension.
    EXPECT_EQ(name, "Line 1");
    EXPECT_EQ(testsupport::ReadFile(dir / "got.qzm"), project);
}
