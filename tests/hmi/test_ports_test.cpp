// The loopback ports the tests hand to their servers: outside the kernel's ephemeral range, so
// no outgoing connection takes one before the server binds it, and never the same port to two
// test processes running side by side (ctest -j), nor twice to one.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <set>
#include <vector>

#include "tests/support/test_support.h"

namespace {

constexpr int kChildren = 4;
constexpr int kPortsEach = 24;

// TCP and UDP ports by turns, as the tests ask for them.
std::vector<uint16_t> TakePorts()
{
    std::vector<uint16_t> ports;
    for (int i = 0; i < kPortsEach; ++i)
        ports.push_back(i % 2 ? testsupport::FreeUdpPort() : testsupport::FreeTcpPort());
    return ports;
}

bool Listens(uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool ok = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                    ::listen(fd, 1) == 0;
    if (fd >= 0)
        ::close(fd);
    return ok;
}

} // namespace

// Child processes take their ports at the same time and keep them (they live until told to end);
// then this process takes its own. No port is handed out twice, each lies outside the ephemeral
// range, and a server can bind the ones handed to it.
TEST(TestPorts, OutsideTheEphemeralRangeAndNeverHandedTwiceAcrossProcesses)
{
    int reports[2], release[2];
    ASSERT_EQ(::pipe(reports), 0);
    ASSERT_EQ(::pipe(release), 0);
    std::vector<pid_t> children;
    for (int c = 0; c < kChildren; ++c) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(reports[0]);
            ::close(release[1]);
            const std::vector<uint16_t> ports = TakePorts();
            const auto size = static_cast<ssize_t>(ports.size() * sizeof ports[0]);
            const bool sent = ::write(reports[1], ports.data(), static_cast<size_t>(size)) == size;
            char byte;
            while (::read(release[0], &byte, 1) > 0) {
            }
            ::_exit(sent ? 0 : 1);
        }
        children.push_back(child);
    }
    ::close(reports[1]);
    ::close(release[0]);
    std::vector<uint16_t> taken(kChildren * kPortsEach);
    size_t got = 0;
    const size_t want = taken.size() * sizeof taken[0];
    auto* into = reinterpret_cast<char*>(taken.data());
    for (ssize_t n; got < want && (n = ::read(reports[0], into + got, want - got)) > 0;)
        got += static_cast<size_t>(n);
    ::close(reports[0]);
    const std::vector<uint16_t> own = TakePorts();
    std::vector<bool> ownListen;
    for (size_t i = 0; i < own.size(); i += 2)
        ownListen.push_back(Listens(own[i]));
    ::close(release[1]);
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    ASSERT_EQ(got, want);

    taken.insert(taken.end(), own.begin(), own.end());
    const testsupport::EphemeralPorts ephemeral = testsupport::EphemeralPortRange();
    std::set<uint16_t> distinct;
    for (const uint16_t port : taken) {
        EXPECT_NE(port, 0);
        EXPECT_TRUE(port < ephemeral.first || port > ephemeral.last)
            << port << " is in the ephemeral range " << ephemeral.first << "-" << ephemeral.last;
        EXPECT_TRUE(distinct.insert(port).second) << port << " was handed out twice";
    }
    for (size_t i = 0; i < ownListen.size(); ++i)
        EXPECT_TRUE(ownListen[i]) << "a server cannot listen on " << own[2 * i];
}
