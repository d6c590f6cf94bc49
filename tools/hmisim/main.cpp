// hmisim: serves a simulated HMI on a TCP port until interrupted.
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/hmisim/hmi_simulator.h"

namespace {

const char kUsage[] =
    "Usage: hmisim [options]\n"
    "Serves a simulated HMI on a TCP port until interrupted (Ctrl+C).\n"
    "\n"
    "Options:\n"
    "  --port N          TCP port to listen on (default 12348; 0 picks a free one)\n"
    "  --address A       IPv4 address to listen on (default 127.0.0.1)\n"
    "  --password P      log-in password (default: empty)\n"
    "  --memory FILE     memory file to serve; one cell a line:\n"
    "                      <address record hex> = <bytes hex>\n"
    "                    the address record is the driver's record (up to 20 bytes,\n"
    "                    padded with zeros); spaces may separate hex bytes; '#' starts\n"
    "                    a comment\n"
    "  --save            write the memory back to the memory file on exit\n"
    "  --model N         firmware model value answered to the firmware query (default 1)\n"
    "  --version N       firmware version answered to the firmware query (default 1)\n"
    "  --no-login        answer every command without a log-in first\n"
    "  --verbose         print every request\n"
    "  --help            show this text\n";

bool ParseNumber(const char* text, uint32_t max, uint32_t* out)
{
    const char* end = text + std::strlen(text);
    uint32_t value = 0;
    const auto r = std::from_chars(text, end, value);
    if (r.ec != std::errc() || r.ptr != end || value > max)
        return false;
    *out = value;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    uint32_t port = hmisim::HmiSimulator::kDefaultPort;
    std::string address = "127.0.0.1";
    std::string password;
    std::string memoryFile;
    bool save = false;
    bool verbose = false;
    bool requireLogin = true;
    uint32_t model = 1;
    uint32_t version = 1;

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--port" && hasValue) {
            if (!ParseNumber(argv[++i], 65535, &port)) {
                std::fprintf(stderr, "hmisim: bad port '%s'\n", argv[i]);
                return 2;
            }
        } else if (arg == "--address" && hasValue) {
            address = argv[++i];
        } else if (arg == "--password" && hasValue) {
            password = argv[++i];
        } else if (arg == "--memory" && hasValue) {
            memoryFile = argv[++i];
        } else if (arg == "--model" && hasValue) {
            if (!ParseNumber(argv[++i], 0xFFFFFFFFu, &model)) {
                std::fprintf(stderr, "hmisim: bad model '%s'\n", argv[i]);
                return 2;
            }
        } else if (arg == "--version" && hasValue) {
            if (!ParseNumber(argv[++i], 0xFFFFFFFFu, &version)) {
                std::fprintf(stderr, "hmisim: bad version '%s'\n", argv[i]);
                return 2;
            }
        } else if (arg == "--save") {
            save = true;
        } else if (arg == "--no-login") {
            requireLogin = false;
        } else if (arg == "--verbose") {
            verbose = true;
        } else {
            std::fprintf(stderr, "hmisim: unknown or incomplete option '%s'\n\n%s", arg.c_str(), kUsage);
            return 2;
        }
    }
    if (save && memoryFile.empty()) {
        std::fprintf(stderr, "hmisim: --save needs --memory\n");
        return 2;
    }

    hmisim::HmiSimulator sim;
    sim.SetPassword(password);
    sim.SetFirmware(model, version);
    sim.SetRequireLogin(requireLogin);
    if (!memoryFile.empty()) {
        std::string error;
        if (!sim.Memory().LoadFile(memoryFile, &error)) {
            std::fprintf(stderr, "hmisim: %s\n", error.c_str());
            return 1;
        }
    }
    if (verbose) {
        sim.SetObserver([](const hmisim::RecordedRequest& r) {
            std::printf("connection %d: command %u (0x%08X) sequence %u status %u p1 %u p2 %u length %u\n",
                        r.connection, r.header.command, r.header.command, r.header.sequence, r.header.status,
                        r.header.param1, r.header.param2, r.header.length);
            std::fflush(stdout);
        });
    }

    // The signals are taken by sigwait below, not by a handler, so every thread blocks them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    if (!sim.Start(static_cast<uint16_t>(port), address)) {
        std::fprintf(stderr, "hmisim: cannot listen on %s:%u\n", address.c_str(), port);
        return 1;
    }
    std::printf("hmisim: serving on %s:%u\n", address.c_str(), sim.Port());
    std::fflush(stdout);

    int signal = 0;
    sigwait(&signals, &signal);
    sim.Stop();
    if (save && !sim.Memory().SaveFile(memoryFile)) {
        std::fprintf(stderr, "hmisim: cannot write %s\n", memoryFile.c_str());
        return 1;
    }
    return 0;
}
