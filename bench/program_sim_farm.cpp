// Serves many simulated HMIs from one process for the whole-program benchmarks: a simulator per
// HMI, each on its own free loopback port. Prints "ports P1 P2 ..." once all listen, then takes
// lines on standard input:
//   <index> <memory change>   as hmisim takes them, for the HMI at that index (0 is the first);
//                             answered "changed <index> <CLOCK_MONOTONIC ns after the change>"
//   triggers <index>          answered "triggers <index> <sent> <unanswered>": the trigger
//                             requests that HMI's edge conditions sent to the PC
//   wait-trigger <index> <n>  waits up to 5 s until that HMI has sent n trigger requests and had
//                             the last one answered (or given up); answered
//                             "trigger <index> <n> <CLOCK_MONOTONIC ns then>", or 0 for the time
//                             when it did not come
// It ends when its standard input ends or on SIGTERM / SIGINT.
// Usage: program_sim_farm --count N [--password P]
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/open_files.h"
#include "tools/hmisim/hmi_simulator.h"
#include "tools/hmisim/memory_commands.h"

namespace {

bool ParseIndex(const std::string& text, size_t count, size_t* out)
{
    size_t value = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size() || value >= count)
        return false;
    *out = value;
    return true;
}

// "<index> <count>"
bool ParseTwo(const std::string& text, size_t count, size_t* index, size_t* wanted)
{
    const char* end = text.data() + text.size();
    const auto a = std::from_chars(text.data(), end, *index);
    if (a.ec != std::errc() || a.ptr == end || *a.ptr != ' ' || *index >= count)
        return false;
    const auto b = std::from_chars(a.ptr + 1, end, *wanted);
    return b.ec == std::errc() && b.ptr == end;
}

int64_t MonotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void Answer(std::vector<std::unique_ptr<hmisim::HmiSimulator>>& sims, const std::string& line)
{
    const auto space = line.find(' ');
    if (line.find_first_not_of(" \t\r") == std::string::npos)
        return;
    const std::string first = line.substr(0, space);
    const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
    size_t index = 0;
    size_t wanted = 0;
    if (first == "triggers" && ParseIndex(rest, sims.size(), &index)) {
        size_t unanswered = 0;
        const auto sent = sims[index]->Edges().Triggers();
        for (const hmisim::TriggerResult& t : sent)
            unanswered += t.result < 0 ? 1 : 0;
        std::printf("triggers %zu %zu %zu\n", index, sent.size(), unanswered);
    } else if (first == "wait-trigger" && ParseTwo(rest, sims.size(), &index, &wanted)) {
        const bool came = sims[index]->Edges().WaitForTriggers(wanted, 5000);
        std::printf("trigger %zu %zu %lld\n", index, wanted, came ? static_cast<long long>(MonotonicNs()) : 0ll);
    } else if (ParseIndex(first, sims.size(), &index)) {
        std::string error;
        if (hmisim::ApplyMemoryCommand(*sims[index], rest, &error))
            std::printf("changed %zu %lld\n", index, static_cast<long long>(MonotonicNs()));
        else
            std::printf("error %s\n", error.c_str());
    } else {
        std::printf("error expected <index> <memory change> or triggers <index>\n");
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    size_t count = 0;
    std::string password;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--count") == 0)
            count = std::strtoul(argv[i + 1], nullptr, 10);
        else if (std::strcmp(argv[i], "--password") == 0)
            password = argv[i + 1];
    }
    if (count == 0 || count > 20000 || argc % 2 == 0) {
        std::fprintf(stderr, "usage: program_sim_farm --count N [--password P]\n");
        return 2;
    }
    // A simulator holds its listening socket, the connections made to it and its wake pipe.
    platform::RaiseOpenFileLimit();
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    std::vector<std::unique_ptr<hmisim::HmiSimulator>> sims;
    std::string ports = "ports";
    for (size_t i = 0; i < count; ++i) {
        auto sim = std::make_unique<hmisim::HmiSimulator>();
        sim->SetPassword(password);
        if (!sim->Start(0, "127.0.0.1")) {
            std::fprintf(stderr, "program_sim_farm: simulator %zu cannot listen: %s\n", i, std::strerror(errno));
            return 1;
        }
        ports += ' ';
        ports += std::to_string(sim->Port());
        sims.push_back(std::move(sim));
    }
    std::printf("%s\n", ports.c_str());
    std::fflush(stdout);

    int wake[2] = {-1, -1};
    if (::pipe(wake) != 0)
        return 1;
    std::thread commands([&sims, &wake] {
        hmisim::ReadCommandLines(STDIN_FILENO, wake[0], [&sims](const std::string& line) { Answer(sims, line); });
        // The end of the input ends the farm as a signal would.
        kill(getpid(), SIGTERM);
    });
    int signal = 0;
    sigwait(&signals, &signal);
    const char byte = 1;
    [[maybe_unused]] const ssize_t w = ::write(wake[1], &byte, 1);
    commands.join();
    for (auto& sim : sims)
        sim->Stop();
    return 0;
}
