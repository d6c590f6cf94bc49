// hmisim: serves a simulated HMI on a TCP port until interrupted.
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>
#include <unistd.h>

#include "tools/hmisim/discovery_responder.h"
#include "tools/hmisim/hmi_simulator.h"
#include "tools/hmisim/image_service.h"
#include "tools/hmisim/memory_commands.h"

namespace {

// The memory cells, then the recipe tables, into the memory file.
bool SaveMemory(hmisim::HmiSimulator& sim, const std::string& path)
{
    if (!sim.Memory().SaveFile(path))
        return false;
    // SaveFile has written the cells; app adds the recipe lines behind them, where a plain open
    // would truncate the file just written.
    std::ofstream out(path, std::ios::binary | std::ios::app);
    sim.Recipes().SaveLines(out);
    return static_cast<bool>(out);
}

// The defaults quoted in this text are typed by hand: when an initialiser in main or a
// kDefaultPort changes, the text has to follow.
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
    "                    a comment; recipe tables are lines\n"
    "                      recipe <16|32|E> <table> = <bytes hex>\n"
    "                    (16-bit table 0, 32-bit and enhanced tables from 1)\n"
    "  --save            write the memory back to the memory file on exit\n"
    "  --model N         firmware model value answered to the firmware query (default 1)\n"
    "  --version N       firmware version answered to the firmware query (default 1)\n"
    "  --project FILE    the panel project file (.qzm, .qzb, .qzs) served to uploads\n"
    "  --project-name T  the project name answered to uploads (default: the file's name)\n"
    "  --no-login        answer every command without a log-in first\n"
    "  --reply-delay MS  send every reply MS milliseconds after its request (a slow link)\n"
    "  --verbose         print every request\n"
    "\n"
    "Discovery (UDP):\n"
    "  --discovery       also answer discovery probes\n"
    "  --discovery-address A\n"
    "                    address to take probes on (default 127.0.0.1; 0.0.0.0 also\n"
    "                    takes broadcasts)\n"
    "  --discovery-port N\n"
    "                    UDP port of the probes (default 12346; 0 picks a free one)\n"
    "  --hmi-model T     model text of the reply (default hmisim)\n"
    "  --hmi-name T      name text of the reply (default HMI)\n"
    "  --hmi-text T      third text of the reply (default empty)\n"
    "  --hmi-extra T     a further text of the reply (may be given again)\n"
    "  --hmi-word1 N     first word of the reply (default 0)\n"
    "  --hmi-word3 N     third word of the reply (default 0)\n"
    "  --announce-port N RPC port the reply announces (default: the TCP port served;\n"
    "                    0 stands for 12348)\n"
    "\n"
    "Screen images (TCP):\n"
    "  --images          also serve the image port: a generated BMP picture per screen id\n"
    "  --image-port N    TCP port of the images (default 12347; 0 picks a free one)\n"
    "  --help            show this text\n"
    "\n"
    "While it runs, each line on standard input changes the memory (a registered\n"
    "edge condition whose bit changes sends its trigger request to the PC):\n"
    "  <address record hex> = <bytes hex>    writes the bytes at the address\n"
    "  bit <address record hex> = 0|1        sets one bit\n";

// Reads a decimal number that must fill the whole argument. "80" gives 80; an empty text, "-1",
// "0x50" and "80a" are refused, and so is "70000" with max 65535. *out keeps its old value on
// false.
bool ParseNumber(const char* text, uint32_t max, uint32_t* out)
{
    const char* end = text + std::strlen(text);
    uint32_t value = 0;
    // from_chars reports overflow past 32 bits through ec, so 4294967296 is refused rather than
    // wrapped, even with max 0xFFFFFFFF.
    const auto r = std::from_chars(text, end, value);
    if (r.ec != std::errc() || r.ptr != end || value > max)
        return false;
    *out = value;
    return true;
}

// One line of standard input applied to the memory; the outcome is printed.
void PrintMemoryCommand(hmisim::HmiSimulator& sim, const std::string& line)
{
    // A blank line, such as a bare Enter, is neither applied nor reported. \r is in the set, so
    // the blank line of a CRLF input counts too.
    if (line.find_first_not_of(" \t\r") == std::string::npos)
        return;
    std::string error;
    if (hmisim::ApplyMemoryCommand(sim, line, &error))
        std::printf("hmisim: memory changed\n");
    else
        std::fprintf(stderr, "hmisim: %s\n", error.c_str());
    std::fflush(stdout);
}

} // namespace

// Runs in phases: parse the options, load files into the simulator, block the signals, start the
// services, wait for a signal, stop and save. Exit code 2 stands for a bad command line, 1 for a
// file or service that failed, 0 for a normal end or --help.
int main(int argc, char** argv)
{
    // Ports are held as uint32_t because ParseNumber writes that type; its limit of 65535 makes
    // the later casts to uint16_t lossless.
    uint32_t port = hmisim::HmiSimulator::kDefaultPort;
    std::string address = "127.0.0.1";
    std::string password;
    std::string memoryFile;
    std::string projectFile, projectName;
    bool save = false;
    bool verbose = false;
    bool requireLogin = true;
    uint32_t model = 1;
    uint32_t version = 1;
    bool discovery = false;
    std::string discoveryAddress = "127.0.0.1";
    uint32_t discoveryPort = 12346;
    hmisim::DiscoveryIdentity identity;
    uint32_t word1 = 0, word3 = 0, announcePort = 0;
    // Tells "--announce-port 0" from no option at all, since 0 is a value that may be announced.
    bool announceGiven = false;
    uint32_t replyDelay = 0;
    bool images = false;
    uint32_t imagePort = hmisim::ImageService::kDefaultPort;

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option that lacks its value as the last argument matches no branch and ends in the
        // final else. A value is taken as it stands: "--password --save" sets the password to
        // "--save" and does not turn saving on.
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
        } else if (arg == "--project" && hasValue) {
            projectFile = argv[++i];
        } else if (arg == "--project-name" && hasValue) {
            projectName = argv[++i];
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
        } else if (arg == "--images") {
            images = true;
        } else if (arg == "--image-port" && hasValue) {
            if (!ParseNumber(argv[++i], 65535, &imagePort)) {
                std::fprintf(stderr, "hmisim: bad image port '%s'\n", argv[i]);
                return 2;
            }
        } else if (arg == "--discovery") {
            discovery = true;
        } else if (arg == "--discovery-address" && hasValue) {
            discoveryAddress = argv[++i];
        } else if (arg == "--discovery-port" && hasValue) {
            if (!ParseNumber(argv[++i], 65535, &discoveryPort)) {
                std::fprintf(stderr, "hmisim: bad discovery port '%s'\n", argv[i]);
                return 2;
            }
        } else if (arg == "--hmi-model" && hasValue) {
            identity.model = argv[++i];
        } else if (arg == "--hmi-name" && hasValue) {
            identity.name = argv[++i];
        } else if (arg == "--hmi-text" && hasValue) {
            identity.thirdText = argv[++i];
        } else if (arg == "--hmi-extra" && hasValue) {
            identity.furtherTexts.emplace_back(argv[++i]);
        } else if ((arg == "--hmi-word1" || arg == "--hmi-word3" || arg == "--announce-port") && hasValue) {
            uint32_t* target = arg == "--hmi-word1" ? &word1 : arg == "--hmi-word3" ? &word3 : &announcePort;
            if (!ParseNumber(argv[++i], 65535, target)) {
                std::fprintf(stderr, "hmisim: bad value for %s: '%s'\n", arg.c_str(), argv[i]);
                return 2;
            }
            // |= keeps the flag set when --hmi-word1 or --hmi-word3 comes after --announce-port.
            announceGiven |= arg == "--announce-port";
        } else if (arg == "--reply-delay" && hasValue) {
            if (!ParseNumber(argv[++i], 600000, &replyDelay)) {
                std::fprintf(stderr, "hmisim: bad reply delay '%s'\n", argv[i]);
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
    // Checked after the loop, because --save may come before --memory.
    if (save && memoryFile.empty()) {
        std::fprintf(stderr, "hmisim: --save needs --memory\n");
        return 2;
    }

    hmisim::HmiSimulator sim;
    sim.SetPassword(password);
    sim.SetFirmware(model, version);
    sim.SetRequireLogin(requireLogin);
    sim.SetReplyDelay(replyDelay);
    if (!memoryFile.empty()) {
        std::string error;
        // Both loaders read the same file, one for the cells and one for the recipe tables. The
        // first failure ends the program before a port is opened, so a file that did not load is
        // neither served nor overwritten by --save.
        if (!sim.Memory().LoadFile(memoryFile, &error) || !sim.Recipes().LoadFile(memoryFile, &error)) {
            std::fprintf(stderr, "hmisim: %s\n", error.c_str());
            return 1;
        }
    }
    if (!projectFile.empty()) {
        std::ifstream in(projectFile, std::ios::binary);
        if (!in.is_open()) {
            std::fprintf(stderr, "hmisim: cannot read %s\n", projectFile.c_str());
            return 1;
        }
        // The extra parentheses around the first iterator keep the line from being parsed as a
        // function declaration.
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A file panel.qzm gives the name "panel"; an empty --project-name counts as not given.
        if (projectName.empty())
            projectName = std::filesystem::path(projectFile).stem().string();
        sim.SetProject(std::move(bytes), projectName);
    }
    if (verbose) {
        sim.SetObserver([](const hmisim::RecordedRequest& r) {
            std::printf("connection %d: command %u (0x%08X) sequence %u status %u p1 %u p2 %u length %u\n",
                        r.connection, r.header.command, r.header.command, r.header.sequence, r.header.status,
                        r.header.param1, r.header.param2, r.header.length);
            // Flushed after each line, since stdout is fully buffered when it goes to a pipe or a
            // file.
            std::fflush(stdout);
        });
    }

    // The signals are taken by sigwait below, not by a handler, so every thread blocks them.
    sigset_t signals;
    // New threads inherit the mask, so it must be set before sim.Start and the other threads
    // below. A thread left with SIGINT unblocked could take the signal, whose default action ends
    // the process without a stop or a save.
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    // Nothing is said to be served before every service is up: a simulator that says it serves
    // stays, and one that cannot serve all it was asked to does not start.
    if (!sim.Start(static_cast<uint16_t>(port), address)) {
        std::fprintf(stderr, "hmisim: cannot listen on %s:%u; not started\n", address.c_str(), port);
        return 1;
    }
    hmisim::DiscoveryResponder responder;
    if (discovery) {
        identity.word1 = static_cast<uint16_t>(word1);
        identity.word3 = static_cast<uint16_t>(word3);
        // Read after sim.Start, because with --port 0 the real port is known only then.
        identity.port = static_cast<uint16_t>(announceGiven ? announcePort : sim.Port());
        // Cleared so that a failure that sets no errno prints "refused" instead of the reason of
        // some earlier call.
        errno = 0;
        if (!responder.AddHmi(identity) ||
            !responder.Start(static_cast<uint16_t>(discoveryPort), discoveryAddress)) {
            // Copied at once, as fprintf may change errno.
            const int error = errno;
            std::fprintf(stderr, "hmisim: cannot take discovery probes on %s:%u (%s); not started\n",
                         discoveryAddress.c_str(), discoveryPort, error ? std::strerror(error) : "refused");
            sim.Stop();
            return 1;
        }
    }
    hmisim::ImageService imageService;
    if (images && !imageService.Start(static_cast<uint16_t>(imagePort), address)) {
        std::fprintf(stderr, "hmisim: cannot serve images on %s:%u; not started\n", address.c_str(), imagePort);
        // What started earlier is stopped in reverse order; the responder's Stop() is also reached
        // when discovery was not asked for.
        responder.Stop();
        sim.Stop();
        return 1;
    }
    // Ports come from Port(), not from the options, so that 0 shows as the port really taken.
    std::printf("hmisim: serving on %s:%u\n", address.c_str(), sim.Port());
    if (discovery)
        std::printf("hmisim: answering discovery probes on %s:%u\n", discoveryAddress.c_str(), responder.Port());
    if (images)
        std::printf("hmisim: serving screen images on %s:%u\n", address.c_str(), imageService.Port());
    std::fflush(stdout);

    // The pipe lets main end the reader thread, which may be waiting for standard input when the
    // signal comes. If pipe2 fails, no thread is started: the services run, but input lines are
    // not taken.
    int wake[2] = {-1, -1};
    std::thread commands;
    if (::pipe2(wake, O_CLOEXEC) == 0)
        commands = std::thread([&sim, &wake] {
            hmisim::ReadCommandLines(STDIN_FILENO, wake[0], [&sim](const std::string& line) { PrintMemoryCommand(sim, line); });
        });

    int signal = 0;
    // Main sleeps here until SIGINT or SIGTERM; either one leads to the same ending, so the number
    // is not looked at.
    sigwait(&signals, &signal);
    if (commands.joinable()) {
        // One byte makes wake[0] readable, and the join counts on ReadCommandLines returning then.
        // The pipe is closed after the join, because the thread holds wake by reference and uses
        // it until it ends.
        const char byte = 1;
        [[maybe_unused]] const ssize_t w = ::write(wake[1], &byte, 1);
        commands.join();
        ::close(wake[0]);
        ::close(wake[1]);
    }
    imageService.Stop();
    responder.Stop();
    sim.Stop();
    // Saved after the input thread has ended and the services have been stopped, so that no late
    // change falls between writing the cells and writing the recipe tables. A failed save gives
    // exit code 1.
    if (save && !SaveMemory(sim, memoryFile)) {
        std::fprintf(stderr, "hmisim: cannot write %s\n", memoryFile.c_str());
        return 1;
    }
    return 0;
}
