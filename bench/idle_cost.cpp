// Idle cost of connected HMIs: the CPU the engine spends on HMIs that have nothing to read
// (their keep-alives, and with them the linkage's keep-alive pass every 100 ms), against
// a plain loop that sends the same keep-alives over as many connections from one thread.
//
// The simulated HMIs run in a child process on loopback, so only the client side is measured.
// Usage: idle_cost [seconds measured per run, default 20] [rounds, default 3]
//        idle_cost --plain [seconds]   the plain loop alone, once (bench/program_bench.py measures
//                                      the whole program beside it); "window begins" is printed
//                                      when its measured stretch begins
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "hmi/hmi.h"
#include "hmi/rpc_client.h"
#include "platform/open_files.h"
#include "linkage/ccrpc.h"
#include "tools/hmisim/hmi_simulator.h"

namespace {

constexpr const char* kPassword = "1234";
constexpr uint32_t kKeepAliveMs = 5000; // the keep-alive thread's interval
constexpr uint32_t kTickMs = 100;       // the linkage ticks' regular period
constexpr uint32_t kRestTickMs = 10000; // run control's longest sleep of a tick at rest
constexpr uint32_t kCallTimeoutMs = 5000;
// Measuring starts after every connection has sent its first keep-alive: the first call of a
// thread pays once for what it keeps (its allocator arena, its stack pages).
constexpr uint32_t kWarmUpMs = kKeepAliveMs + 1500;

double ProcessCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

int ThreadCount()
{
    int count = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.')
                ++count;
        closedir(dir);
    }
    return count;
}

// The simulated HMIs: one simulator in a child process, serving every connection. Its port comes
// back through a pipe; it ends when the parent closes its end.
class SimulatorProcess {
public:
    bool Start()
    {
        int fds[2];
        int stop[2];
        if (pipe(fds) != 0 || pipe(stop) != 0)
            return false;
        pid_ = fork();
        if (pid_ < 0)
            return false;
        if (pid_ == 0) {
            close(fds[0]);
            close(stop[1]);
            platform::RaiseOpenFileLimit();
            hmisim::HmiSimulator sim;
            sim.SetPassword(kPassword);
            uint16_t port = sim.Start() ? sim.Port() : 0;
            if (write(fds[1], &port, sizeof port) != sizeof port)
                _exit(1);
            char byte;
            while (read(stop[0], &byte, 1) > 0) {
            }
            sim.Stop();
            _exit(0);
        }
        close(fds[1]);
        close(stop[0]);
        stopFd_ = stop[1];
        const bool ok = read(fds[0], &port_, sizeof port_) == sizeof port_ && port_ != 0;
        close(fds[0]);
        return ok;
    }
    ~SimulatorProcess()
    {
        if (stopFd_ >= 0)
            close(stopFd_);
        if (pid_ > 0)
            waitpid(pid_, nullptr, 0);
    }
    uint16_t Port() const { return port_; }

private:
    pid_t pid_ = -1;
    int stopFd_ = -1;
    uint16_t port_ = 0;
};

// The measured stretch of a run: it begins after the warm-up and lasts the given seconds; the
// process's CPU time is taken when a sleep first reaches its beginning.
class Window {
public:
    using Clock = std::chrono::steady_clock;
    explicit Window(double seconds)
        : begin(Clock::now() + std::chrono::milliseconds(kWarmUpMs)),
          end(begin + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)))
    {
    }
    static Clock::time_point Now() { return Clock::now(); }
    void SleepUntil(Clock::time_point at) const
    {
        if (cpuStart_ < 0 && at >= begin) {
            std::this_thread::sleep_until(begin);
            cpuStart_ = ProcessCpuSeconds();
            if (announce) {
                std::printf("window begins\n");
                std::fflush(stdout);
            }
        }
        std::this_thread::sleep_until(at);
    }
    double CpuSeconds() const { return ProcessCpuSeconds() - cpuStart_; }

    const Clock::time_point begin;
    const Clock::time_point end;
    static inline bool announce = false;

private:
    mutable double cpuStart_ = -1;
};

struct Measure {
    double cpuSeconds = 0;
    double wallSeconds = 0;
    int threads = 0;
    bool ok = false;
};

// A linkage whose HMIs have nothing to read: no job due, nothing timed (a triggered table's
// linkage between its triggers).
class IdleLinkage : public CCRpc {
public:
    int CanStartRead() override { return 0; }
    int64_t MsUntilDue() override { return kNothingTimed; }
};

// The engine: a linkage with `count` connected HMIs and their keep-alives (one loop); with `ticks`
// also the linkage's ticks with their keep-alive pass, each after the wait the linkage asks for,
// as run control sets its timer.
Measure MeasureEngine(uint16_t port, int count, double seconds, bool ticks)
{
    Measure m;
    IdleLinkage linkage;
    for (int i = 0; i < count; ++i) {
        auto hmi = std::make_unique<CHmi>();
        hmi->SetName("HMI" + std::to_string(i));
        hmi->SetIPAddress("127.0.0.1");
        hmi->SetPort(port);
        hmi->SetPassword(kPassword);
        if (hmi->GetRpcClient().Connect(port, "127.0.0.1") != 1 || hmi->GetRpcClient().Login(kPassword) != 0) {
            std::fprintf(stderr, "HMI %d could not log in\n", i);
            return m;
        }
        linkage.AddHmi(std::move(hmi));
    }
    if (linkage.StartKeepAlives() != 1)
        return m;
    const Window window(seconds);
    for (auto next = window.Now(); ticks && next < window.end;) {
        window.SleepUntil(next);
        linkage.KeepAliveHmis();
        next += std::chrono::milliseconds(linkage.TickDelayMs(kTickMs, kRestTickMs));
    }
    window.SleepUntil(window.end);
    m.cpuSeconds = window.CpuSeconds();
    m.wallSeconds = seconds;
    m.threads = ThreadCount();
    linkage.StopKeepAlives();
    int disconnected = 0;
    for (int i = 0; i < count; ++i)
        disconnected += linkage.GetHmi(i)->IsDisconnected() ? 1 : 0;
    linkage.CloseHmis(-1);
    m.ok = disconnected == 0;
    if (!m.ok)
        std::fprintf(stderr, "%d HMIs lost their connection\n", disconnected);
    return m;
}

// The plain loop: one thread, `count` connections, each sent a keep-alive every interval.
Measure MeasurePlainLoop(uint16_t port, int count, double seconds)
{
    Measure m;
    std::vector<std::unique_ptr<CRpcClient>> clients;
    for (int i = 0; i < count; ++i) {
        auto client = std::make_unique<CRpcClient>();
        if (client->Connect(port, "127.0.0.1") != 1 || client->Login(kPassword) != 0)
            return m;
        clients.push_back(std::move(client));
    }
    const Window window(seconds);
    int failures = 0;
    for (auto due = window.Now() + std::chrono::milliseconds(kKeepAliveMs); due < window.end;
         due += std::chrono::milliseconds(kKeepAliveMs)) {
        window.SleepUntil(due);
        for (auto& client : clients)
            failures += client->KeepAlive(kCallTimeoutMs) < 0 ? 1 : 0;
    }
    window.SleepUntil(window.end);
    m.cpuSeconds = window.CpuSeconds();
    m.wallSeconds = seconds;
    m.threads = ThreadCount();
    for (auto& client : clients)
        client->Close();
    m.ok = failures == 0;
    return m;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    const bool plainOnly = argc > 1 && std::string(argv[1]) == "--plain";
    if (plainOnly) {
        --argc;
        ++argv;
    }
    const double seconds = argc > 1 ? std::max(5.0, std::atof(argv[1])) : 20.0;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    std::signal(SIGPIPE, SIG_IGN);
    platform::RaiseOpenFileLimit();
    // Any log line goes to a folder of this run, not the user's.
    char folder[] = "/tmp/idle_cost.XXXXXX";
    if (mkdtemp(folder))
        setenv("XDG_DATA_HOME", folder, 1);
    SimulatorProcess sim;
    if (!sim.Start()) {
        std::fprintf(stderr, "the simulator did not start\n");
        return 1;
    }
    if (plainOnly) {
        Window::announce = true;
        const Measure p = MeasurePlainLoop(sim.Port(), 100, seconds);
        std::printf("plain loop: %.3f ms CPU in %.0f s%s\n", p.cpuSeconds * 1000, seconds, p.ok ? "" : " (failed)");
        rmdir(folder);
        return p.ok ? 0 : 1;
    }
    std::printf("idle cost: %.0f s measured per run after %.1f s of warm-up, %d rounds, simulated HMIs in a child "
                "process on loopback\n",
                seconds, kWarmUpMs / 1000.0, rounds);

    // The two are run in turns, so a machine whose load changes meanwhile weighs on both.
    std::vector<double> plain;
    std::vector<double> engine;
    std::vector<double> ticking;
    int threads = 0;
    for (int round = 0; round < rounds; ++round) {
        const Measure p = MeasurePlainLoop(sim.Port(), 100, seconds);
        const Measure e = MeasureEngine(sim.Port(), 100, seconds, false);
        const Measure t = MeasureEngine(sim.Port(), 100, seconds, true);
        if (!p.ok || !e.ok || !t.ok) {
            std::fprintf(stderr, "a measurement failed\n");
            return 1;
        }
        std::printf("  round %d: keep-alives %.1f ms, with the ticks' pass %.1f ms, plain loop %.1f ms\n",
                    round + 1, e.cpuSeconds * 1000, t.cpuSeconds * 1000, p.cpuSeconds * 1000);
        std::fflush(stdout);
        plain.push_back(p.cpuSeconds);
        engine.push_back(e.cpuSeconds);
        ticking.push_back(t.cpuSeconds);
        threads = e.threads;
    }
    const double base = Median(plain);
    const double withTicks = base > 0 ? Median(ticking) / base : 0;
    std::printf("100 idle HMIs (medians): keep-alives %.1f ms CPU (%d threads in the process), plain loop %.1f ms: "
                "ratio %.2f; with the ticks' keep-alive pass %.1f ms: ratio %.2f (target <= 1.2, the tick "
                "included: %s)\n",
                Median(engine) * 1000, threads, base * 1000, base > 0 ? Median(engine) / base : 0,
                Median(ticking) * 1000, withTicks, withTicks <= 1.2 ? "met" : "NOT met");

    const Measure many = MeasureEngine(sim.Port(), 1000, seconds, true);
    if (!many.ok) {
        std::fprintf(stderr, "the 1000-HMI measurement failed\n");
        return 1;
    }
    const double share = 100.0 * many.cpuSeconds / many.wallSeconds;
    std::printf("1000 idle HMIs with the ticks' pass: %.1f ms CPU in %.0f s: %.2f%% of one core (target < 3%%), "
                "%d threads\n",
                many.cpuSeconds * 1000, many.wallSeconds, share, many.threads);
    rmdir(folder);
    return 0;
}
