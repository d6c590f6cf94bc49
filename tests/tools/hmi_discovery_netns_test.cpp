// The discovery search as the programs run it: the hmisim program answering over loopback, and
// the real broadcast between two private network namespaces joined by a veth pair.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <poll.h>
#include <sched.h>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "hmi/hmi_discovery.h"
#include "tests/support/loopback_discovery.h"
#include "tests/support/test_support.h"

extern char** environ;

namespace {

// Set in the copy of this test that runs inside the probing namespace; it holds the network
// namespace of the test that started it, which the copy must not be in.
constexpr const char* kProbeSideVariable = "TELVIUM_DISCOVERY_PROBE_SIDE";
constexpr const char* kTestName = "HmiDiscoveryNamespace.BroadcastFindsAnHmiOnAnotherNetwork";
constexpr const char* kProbeAddress = "10.213.0.1";
constexpr const char* kHmiAddress = "10.213.0.2";
// Exit code of a child whose namespace could not be made or entered.
constexpr int kNoNamespace = 121;

enum class NetNs { Same, New, Join };

void WriteErrno(int fd, const char* what, int error)
{
    char text[64];
    size_t n = 0;
    for (const char* p = what; *p && n < 40; ++p)
        text[n++] = *p;
    text[n++] = ' ';
    char digits[8];
    size_t d = 0;
    do {
        digits[d++] = static_cast<char>('0' + error % 10);
        error /= 10;
    } while (error && d < sizeof digits);
    while (d)
        text[n++] = digits[--d];
    text[n++] = '\n';
    [[maybe_unused]] const ssize_t w = ::write(fd, text, n);
}

// A child program with its standard input and output (and errors) on pipes, optionally in a new
// network namespace or in the one open at a descriptor. It is killed if this process dies and
// when the object goes, which also ends any namespace that only it held.
class Child {
public:
    Child() = default;
    ~Child()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        for (int fd : {in_, out_}) {
            if (fd >= 0)
                ::close(fd);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool Start(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {},
               NetNs ns = NetNs::Same, int nsFd = -1)
    {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0)
            return false;
        if (::pipe2(out, O_CLOEXEC) != 0) {
            ::close(in[0]);
            ::close(in[1]);
            return false;
        }
        // Everything the child needs is made before fork: after it only system calls run.
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (char** e = environ; *e; ++e)
            envp.push_back(*e);
        for (const auto& e : extraEnv)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        const pid_t parent = ::getpid();

        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent)
                ::_exit(127);
            if (ns == NetNs::New && ::unshare(CLONE_NEWNET) != 0) {
                WriteErrno(out[1], "unshare(CLONE_NEWNET) failed: errno", errno);
                ::_exit(kNoNamespace);
            }
            if (ns == NetNs::Join && ::setns(nsFd, CLONE_NEWNET) != 0) {
                WriteErrno(out[1], "setns(CLONE_NEWNET) failed: errno", errno);
                ::_exit(kNoNamespace);
            }
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::dup2(out[1], 2);
            ::execve(argv[0], argv.data(), envp.data());
            WriteErrno(1, "exec failed: errno", errno);
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        in_ = in[1];
        out_ = out[0];
        return pid_ > 0;
    }

    pid_t Pid() const { return pid_; }
    const std::string& Output() const { return output_; }
    // The output without its last line end, for messages.
    std::string Message() const { return output_.substr(0, output_.find_last_not_of("\r\n") + 1); }

    // Reads until a whole line holding `text` has come (with no text: until the end), or `ms`
    // pass without output. True when the text (or the end) was seen.
    bool ReadUntil(const std::string& text, int ms = 20000)
    {
        for (;;) {
            const auto at = text.empty() ? std::string::npos : output_.find(text);
            if (at != std::string::npos && output_.find('\n', at) != std::string::npos)
                return true;
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, ms) <= 0)
                return false;
            char buffer[512];
            const ssize_t n = ::read(out_, buffer, sizeof buffer);
            if (n <= 0)
                return text.empty();
            output_.append(buffer, static_cast<size_t>(n));
        }
    }

    bool WriteLine(const std::string& line)
    {
        const std::string text = line + "\n";
        return ::write(in_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }

    // The exit code once the output has ended and the child is gone; -1 when it had to be killed.
    int Wait()
    {
        ReadUntil("");
        ::kill(pid_, SIGKILL);  // no effect on a child that has exited
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::string output_;
};

// A descriptor closed when it goes.
struct Fd {
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

std::string NamespaceId(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return {};
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

std::string OwnNamespaceId()
{
    Fd own{::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC)};
    return own.fd < 0 ? std::string() : NamespaceId(own.fd);
}

std::string FindProgram(const std::string& name)
{
    std::string dirs = std::getenv("PATH") ? std::getenv("PATH") : "";
    dirs += ":/usr/sbin:/sbin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        const size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::string path = dirs.substr(start, end - start) + "/" + name;
        if (end > start && ::access(path.c_str(), X_OK) == 0)
            return path;
        start = end + 1;
    }
    return {};
}

std::string SelfPath()
{
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

// Runs ip inside the network namespace open at `nsFd`; its exit code, with its output kept.
int RunIp(const std::string& ip, int nsFd, std::vector<std::string> args, std::string* output)
{
    args.insert(args.begin(), ip);
    Child child;
    if (!child.Start(args, {}, NetNs::Join, nsFd))
        return -1;
    const int code = child.Wait();
    *output += child.Message();
    return code;
}

// True once the interface holding `address` is up with its carrier on, so that what is sent
// now is not lost while the link comes up.
bool WaitUntilRunning(const char* address)
{
    const auto deadline = std::time(nullptr) + 10;
    while (std::time(nullptr) < deadline) {
        ifaddrs* list = nullptr;
        bool running = false;
        if (::getifaddrs(&list) == 0) {
            for (const ifaddrs* i = list; i; i = i->ifa_next) {
                if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET)
                    continue;
                char text[INET_ADDRSTRLEN] = {};
                ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr, text, sizeof text);
                if (std::strcmp(text, address) == 0 && (i->ifa_flags & IFF_RUNNING))
                    running = true;
            }
            ::freeifaddrs(list);
        }
        if (running)
            return true;
        // The kernel turns the carrier on in its own time; nothing here to wait on but a pause.
        const timespec pause{0, 10 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
    return false;
}

// The half of the namespace test that probes: runs in a namespace of its own, waits for the
// link, searches with the default options (the real broadcast) and prints what it found.
void ProbeFromPrivateNamespace(const std::string& parentNamespace)
{
    // The test that started this one must be where it says it is, and this one elsewhere.
    Fd parent{::open(("/proc/" + std::to_string(::getppid()) + "/ns/net").c_str(), O_RDONLY | O_CLOEXEC)};
    ASSERT_GE(parent.fd, 0);
    ASSERT_EQ(NamespaceId(parent.fd), parentNamespace) << "not started by the namespace test: nothing is sent";
    ASSERT_NE(OwnNamespaceId(), parentNamespace) << "still in the starting network namespace: nothing is sent";
    std::printf("probe side ready\n");
    std::fflush(stdout);
    char line[16];
    ASSERT_NE(std::fgets(line, sizeof line, stdin), nullptr);
    ASSERT_TRUE(WaitUntilRunning(kProbeAddress));
    // The test's veth address is the only one to search from.
    ASSERT_EQ(LocalIPv4Addresses(), std::vector<std::string>{kProbeAddress});

    std::vector<HMIINFO> list;
    DiscoverHmis(1000, list);
    if (list.empty())
        DiscoverHmis(1000, list);  // the far end's link may have come up a moment later
    for (const HMIINFO& r : list)
        std::printf("record %s %s %u %u %u %s | %s\n", r.localAddress, r.hmiAddress, HmiInfoPort(r), r.word1,
                    r.word3, r.name, r.model);
    std::fflush(stdout);
    EXPECT_EQ(list.size(), 1u);
}

TEST(HmisimDiscoveryProgram, AnswersWithTheTextsOfItsCommandLine)
{
    const std::string hmisim = (testsupport::BinDir() / "hmisim").string();
    Child help;
    ASSERT_TRUE(help.Start({hmisim, "--help"}));
    EXPECT_EQ(help.Wait(), 0);
    for (const char* option : {"--discovery", "--discovery-address", "--discovery-port", "--hmi-model", "--hmi-name",
                               "--hmi-text", "--hmi-extra", "--hmi-word1", "--hmi-word3", "--announce-port"})
        EXPECT_NE(help.Output().find(option), std::string::npos) << option;

    const std::string udp = std::to_string(testsupport::FreeUdpPort());
    Child sim;
    ASSERT_TRUE(sim.Start({hmisim, "--port", "0", "--discovery", "--discovery-port", udp, "--hmi-model", "QZ-10",
                           "--hmi-name", "Line 4", "--hmi-text", "t", "--hmi-extra", "e1", "--hmi-extra", "e2",
                           "--hmi-word1", "5", "--hmi-word3", "65535", "--announce-port", "0"}));
    ASSERT_TRUE(sim.ReadUntil("answering discovery probes")) << sim.Output();
    EXPECT_NE(sim.Output().find("127.0.0.1:" + udp), std::string::npos) << sim.Output();

    const HmiDiscoveryOptions options = testsupport::LoopbackDiscovery(static_cast<uint16_t>(std::stoi(udp)));
    std::vector<HMIINFO> list;
    DiscoverHmis(1000, list, options);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_STREQ(list[0].model, "QZ-10");
    EXPECT_STREQ(list[0].name, "Line 4");
    EXPECT_EQ(list[0].word1, 5);
    EXPECT_EQ(list[0].word3, 65535);
    EXPECT_EQ(list[0].port, 0);
}

// The real broadcast to 255.255.255.255 runs only here, in a network namespace that this test
// makes and that holds nothing but a veth pair to the namespace of a simulated HMI.
TEST(HmiDiscoveryNamespace, BroadcastFindsAnHmiOnAnotherNetwork)
{
    if (const char* parent = std::getenv(kProbeSideVariable)) {
        ProbeFromPrivateNamespace(parent);
        return;
    }
    if (::geteuid() != 0)
        GTEST_SKIP() << "making a private network namespace needs root (CAP_SYS_ADMIN); the broadcast is not tried";
    const std::string ip = FindProgram("ip");
    if (ip.empty())
        GTEST_SKIP() << "the ip program (iproute2) is not installed; the broadcast is not tried";
    {
        Child trial;
        ASSERT_TRUE(trial.Start({ip, "-o", "link", "show"}, {}, NetNs::New));
        if (trial.Wait() == kNoNamespace)
            GTEST_SKIP() << "cannot make a network namespace here (" << trial.Message()
                         << "); the broadcast is not tried";
    }
    const std::string self = OwnNamespaceId();
    ASSERT_FALSE(self.empty());

    // The simulated HMI takes probes on every address of its own namespace.
    Child hmi;
    ASSERT_TRUE(hmi.Start({(testsupport::BinDir() / "hmisim").string(), "--address", "0.0.0.0", "--port", "0",
                           "--discovery", "--discovery-address", "0.0.0.0", "--hmi-model", "QZ-NS", "--hmi-name",
                           "Line 9", "--hmi-extra", "x", "--hmi-word1", "7", "--hmi-word3", "9", "--announce-port",
                           "0"},
                          {}, NetNs::New));
    ASSERT_TRUE(hmi.ReadUntil("answering discovery probes")) << hmi.Output();
    Child prober;
    ASSERT_TRUE(prober.Start({SelfPath(), std::string("--gtest_filter=") + kTestName},
                             {std::string(kProbeSideVariable) + "=" + self}, NetNs::New));
    ASSERT_TRUE(prober.ReadUntil("probe side ready")) << prober.Output();

    // Both must be in namespaces of their own before anything is set up in them.
    Fd hmiNs{::open(("/proc/" + std::to_string(hmi.Pid()) + "/ns/net").c_str(), O_RDONLY | O_CLOEXEC)};
    Fd probeNs{::open(("/proc/" + std::to_string(prober.Pid()) + "/ns/net").c_str(), O_RDONLY | O_CLOEXEC)};
    ASSERT_GE(hmiNs.fd, 0);
    ASSERT_GE(probeNs.fd, 0);
    const std::string hmiId = NamespaceId(hmiNs.fd);
    const std::string probeId = NamespaceId(probeNs.fd);
    ASSERT_FALSE(hmiId.empty());
    ASSERT_NE(hmiId, self);
    ASSERT_NE(probeId, self);
    ASSERT_NE(hmiId, probeId);

    std::string log;
    if (RunIp(ip, hmiNs.fd,
              {"link", "add", "tvd0", "type", "veth", "peer", "name", "tvd1", "netns", std::to_string(prober.Pid())},
              &log) != 0)
        GTEST_SKIP() << "cannot make a veth pair here (" << log << "); the broadcast is not tried";
    ASSERT_EQ(RunIp(ip, hmiNs.fd, {"addr", "add", std::string(kHmiAddress) + "/24", "dev", "tvd0"}, &log), 0) << log;
    ASSERT_EQ(RunIp(ip, hmiNs.fd, {"link", "set", "tvd0", "up"}, &log), 0) << log;
    ASSERT_EQ(RunIp(ip, probeNs.fd, {"addr", "add", std::string(kProbeAddress) + "/24", "dev", "tvd1"}, &log), 0) << log;
    ASSERT_EQ(RunIp(ip, probeNs.fd, {"link", "set", "tvd1", "up"}, &log), 0) << log;

    ASSERT_TRUE(prober.WriteLine("go"));
    EXPECT_EQ(prober.Wait(), 0) << prober.Output();
    const std::string& out = prober.Output();
    EXPECT_NE(out.find(std::string("Connect ... ") + kProbeAddress), std::string::npos) << out;
    EXPECT_NE(out.find(std::string("record ") + kProbeAddress + " " + kHmiAddress + " 12348 7 9 Line 9 | QZ-NS"),
              std::string::npos)
        << out;
}

} // namespace
