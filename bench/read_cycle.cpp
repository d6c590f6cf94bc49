// Read cycle: the requests and the time of one cache read of an HMI's items, for 50, 500 and 2000
// single-word items at contiguous and scattered addresses, on a serial controller (items merged
// into block reads) and on a network controller (one request per item). Each cycle is compared
// with a raw loop that sends the same request bytes over a plain socket to the same simulator;
// the serial requests are compared with the fewest blocks the merge rules allow, found here by
// a search of its own over every way of cutting the addresses into blocks.
//
// The simulated HMI runs in this process on loopback and counts the requests it is sent.
// Usage: read_cycle [seconds measured per case, default 3]
#include <algorithm>
#include <atomic>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <memory>
#include <netinet/in.h>
#include <random>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/controller_list.h"
#include "core/login_password.h"
#include "hmi/hmi.h"
#include "platform/folders.h"
#include "tests/hmi/cache_item_support.h"
#include "tests/hmi/hmi_test_support.h"
#include "tools/hmisim/hmi_simulator.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kPassword = "1234";
constexpr uint8_t kModbusD = 0x00;     // the serial driver's word device "D"
constexpr int kSerialAddresses = 10000; // D0 to D9999
constexpr uint32_t kWaitMs = 30000;
// A request's count is one byte: no block reads more units.
constexpr uint32_t kRequestUnits = 255;
// Rounds of timed blocks per case; the figures are their medians.
constexpr int kRounds = 5;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// What the serial driver module itself says about its word device "D" and its windows, read
// from the module directly rather than through the node.
struct SerialRules {
    uint32_t window = 0;       // in words
    uint32_t unitFactor = 1;   // address units per word (b)
    uint32_t elementFactor = 1; // words per unit (w)
    bool ok = false;
};

SerialRules ReadSerialRules(const std::string& module)
{
    SerialRules rules;
    void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return rules;
    using Optimize = int (*)(int);
    using Table = const PLCDEVICEENTRY* (*)();
    using Length = int (*)();
    const auto optimize = reinterpret_cast<Optimize>(dlsym(handle, "GetOptimizeTable"));
    const auto table = reinterpret_cast<Table>(dlsym(handle, "GetWordDeviceTable"));
    const auto length = reinterpret_cast<Length>(dlsym(handle, "GetWordDeviceTableLength"));
    if (optimize && table && length) {
        // The word window: twice the base over the divisor, capped.
        const int base = optimize(2);
        const int cap = optimize(0);
        const int divisor = optimize(4);
        rules.window = static_cast<uint32_t>(divisor ? std::min(base * 2 / divisor, cap) : cap);
        const PLCDEVICEENTRY* entries = table();
        for (int i = 0; entries && i < length(); ++i) {
            if ((entries[i].code & 0xFF) == kModbusD) {
                rules.unitFactor = std::max<uint32_t>(1, entries[i].unitFactor & 0xFF);
                rules.elementFactor = std::max<uint32_t>(1, entries[i].elementFactor & 0xFF);
                rules.ok = true;
            }
        }
    }
    dlclose(handle);
    return rules;
}

// The fewest blocks that cover the sorted, distinct keys, when a block [s, e] starts at a key,
// reads at most `maxKeys` keys, and either ends inside the window from s or runs on past it only
// over keys that follow one another from the window's last key (s + window - 1) to e.
// Searched over every cut of the keys into runs, not by walking them the way the node does.
size_t FewestBlocks(const std::vector<uint32_t>& keys, uint32_t window, uint32_t maxKeys)
{
    // runStart[j]: the first index from which the keys up to keys[j] follow one another.
    std::vector<size_t> runStart(keys.size());
    for (size_t j = 0; j < keys.size(); ++j)
        runStart[j] = j > 0 && keys[j] == keys[j - 1] + 1 ? runStart[j - 1] : j;
    const size_t none = keys.size() + 1;
    std::vector<size_t> best(keys.size() + 1, none);
    best[0] = 0;
    for (size_t j = 0; j < keys.size(); ++j) {
        for (size_t i = j + 1; i-- > 0;) {
            const uint32_t s = keys[i];
            const uint32_t e = keys[j];
            if (e - s + 1 > maxKeys)
                break;
            bool allowed = e < s + window;
            if (!allowed) {
                // Past the window only over a gap-free run that holds the window's last key.
                const uint32_t edge = s + window - 1;
                allowed = keys[runStart[j]] <= edge;
            }
            if (allowed && best[i] != none)
                best[j + 1] = std::min(best[j + 1], best[i] + 1);
        }
    }
    return best[keys.size()];
}

// The search on layouts whose fewest blocks are known by hand; a wrong minimum would make every
// ratio below meaningless.
bool FewestBlocksHolds()
{
    std::vector<uint32_t> run;
    for (uint32_t k = 100; k <= 130; ++k)
        run.push_back(k);
    std::vector<uint32_t> longRun;
    for (uint32_t k = 0; k < 600; ++k)
        longRun.push_back(k);
    const struct {
        std::vector<uint32_t> keys;
        uint32_t window;
        size_t fewest;
    } cases[] = {
        {{100, 101, 105, 112}, 11, 2}, // gaps inside the window are read along
        {run, 11, 1},                  // a gap-free run goes on past the window
        {longRun, 5, 3},              // ... but no block reads more than 255 words
        {{0, 4, 5, 9}, 5, 2},          // past the window only from its last word: 0-5 is one block
        {{0, 3, 5, 6}, 5, 2},          // 4 is missing, so 0-6 is not
        {{0, 10, 20, 30}, 5, 4},
    };
    for (const auto& c : cases)
        if (FewestBlocks(c.keys, c.window, kRequestUnits) != c.fewest)
            return false;
    return true;
}

// A plain client: one socket, the same request bytes, the replies read whole.
class RawClient {
public:
    ~RawClient()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    bool Connect(uint16_t port)
    {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ < 0 || connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0)
            return false;
        std::vector<uint8_t> login(kLoginKeySize + std::strlen(kPassword), 0);
        std::memcpy(login.data() + kLoginKeySize, kPassword, std::strlen(kPassword));
        ScramblePassword(login.data(), login.size());
        RPCHEADER header;
        header.magic = kRpcMagic;
        header.command = kRpcLogin;
        header.length = static_cast<uint32_t>(login.size());
        RPCHEADER reply;
        return Call(EncodeRpcMessage(header, login), &reply) && reply.status == 0;
    }
    // One request out, its reply in; false when the stream failed.
    bool Call(const std::vector<uint8_t>& message, RPCHEADER* reply = nullptr)
    {
        if (send(fd_, message.data(), message.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(message.size()))
            return false;
        uint8_t head[kRpcHeaderSize];
        if (!ReadAll(head, sizeof head))
            return false;
        const RPCHEADER h = DecodeRpcHeader(head);
        if (!HasRpcMagic(h) || h.length > kRpcMaxPayload)
            return false;
        payload_.resize(h.length);
        if (h.length > 0 && !ReadAll(payload_.data(), h.length))
            return false;
        if (reply)
            *reply = h;
        return true;
    }

private:
    bool ReadAll(uint8_t* out, size_t n)
    {
        size_t done = 0;
        while (done < n) {
            const ssize_t got = recv(fd_, out + done, n - done, 0);
            if (got <= 0)
                return false;
            done += static_cast<size_t>(got);
        }
        return true;
    }
    int fd_ = -1;
    std::vector<uint8_t> payload_;
};

uint16_t ValueAt(uint32_t number) { return static_cast<uint16_t>(number * 7 + 3); }

std::vector<uint8_t> WordBytes(uint16_t value)
{
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
}

struct Case {
    bool serial;
    bool scattered;
    int items;
};

struct Result {
    size_t requests = 0;
    size_t fewest = 0;
    double cycleMs = 0;
    double passMs = 0;
    double rawMs = 0;
    bool ok = false;
};

std::vector<uint32_t> Numbers(const Case& c)
{
    std::vector<uint32_t> numbers;
    if (!c.scattered) {
        for (int i = 0; i < c.items; ++i)
            numbers.push_back(static_cast<uint32_t>(100 + i));
        return numbers;
    }
    // The same addresses on every run: a fixed seed over the serial device's whole range.
    std::mt19937 random(20u + static_cast<uint32_t>(c.items));
    std::vector<uint32_t> all(kSerialAddresses);
    for (int i = 0; i < kSerialAddresses; ++i)
        all[static_cast<size_t>(i)] = static_cast<uint32_t>(i);
    std::shuffle(all.begin(), all.end(), random);
    numbers.assign(all.begin(), all.begin() + c.items);
    return numbers;
}

Result Measure(hmisim::HmiSimulator& sim, const SerialRules& rules, const Case& c, double seconds)
{
    Result r;
    const std::vector<uint32_t> numbers = Numbers(c);
    CHmi node;
    node.SetIPAddress("127.0.0.1");
    node.SetPort(sim.Port());
    node.SetPassword(kPassword);
    node.SetUseCache(1);
    if (c.serial)
        node.AddController(hmitest::Entry(hmitest::kModbusSection, hmitest::kModbusModel, "COM1", 1, 0, 1));
    else
        node.AddController(hmitest::Entry(hmitest::kQSection, hmitest::kQModel, "PLC1", 1025, 128, 0));
    for (size_t i = 0; i < numbers.size(); ++i) {
        std::string address = c.serial ? "D" : "PLC1#D-";
        address += std::to_string(numbers[i]);
        node.AddMemoryItem(hmitest::Item(address, 1, kCellWord, static_cast<uint32_t>(i)));
    }
    if (node.BuildCache() != 1)
        return r;
    // The network items' memory is written through their own request records.
    if (!c.serial) {
        for (int i = 0; i < node.GetMemoryItemCount(); ++i) {
            const tagXCell* item = node.GetMemoryItem(i);
            if (!item->header)
                return r;
            sim.Memory().Write(MakeAddressRecord(std::span<const uint8_t>(item->packet.data(), kAddressRecordSize)),
                               WordBytes(ValueAt(numbers[static_cast<size_t>(i)])));
        }
    }
    if (node.GetRpcClient().Connect(sim.Port(), "127.0.0.1") != 1 || node.GetRpcClient().Login(kPassword) != 0)
        return r;

    // The raw loop's messages: the node's block requests, then its items' own requests.
    std::vector<std::vector<uint8_t>> messages;
    uint32_t sequence = 1;
    const auto add = [&](RPCHEADER header, const uint8_t* packet, size_t length) {
        header.sequence = sequence++;
        messages.push_back(EncodeRpcMessage(header, std::span<const uint8_t>(packet, length)));
    };
    for (int i = 0; i < node.GetWordReadRequestCount(); ++i) {
        const RPCHEADER* header = nullptr;
        const uint8_t* packet = nullptr;
        uint32_t offset = 0;
        if (node.GetWordReadRequest(i, header, packet, offset))
            add(*header, packet, kBlockRequestSize);
    }
    for (int i = 0; i < node.GetMemoryItemCount(); ++i)
        if (const tagXCell* item = node.GetMemoryItem(i); item->header)
            add(*item->header, item->packet.data(), item->packet.size());
    RawClient raw;
    if (!raw.Connect(sim.Port()))
        return r;

    std::vector<uint16_t> buffer(numbers.size(), 0);
    const auto cycle = [&] {
        node.SetValueBuffer(buffer.data(), buffer.size());
        const bool ok = node.StartCacheThread() && node.WaitCacheReady(kWaitMs);
        node.StopCacheThread();
        return ok;
    };
    const auto pass = [&] {
        node.SetValueBuffer(buffer.data(), buffer.size());
        node.CacheThread();
        node.SetValueBuffer(nullptr, 0);
        return true;
    };
    const auto rawCycle = [&] {
        for (const auto& message : messages)
            if (!raw.Call(message))
                return false;
        return true;
    };

    // One cycle counted at the simulator, and every item's value checked.
    sim.ClearRequests();
    if (!cycle())
        return r;
    r.requests = sim.RequestsFor(kRpcReadBlock).size();
    for (size_t i = 0; i < numbers.size(); ++i) {
        if (buffer[i] != ValueAt(numbers[i])) {
            std::fprintf(stderr, "item %zu read %u, the simulator holds %u\n", i, buffer[i], ValueAt(numbers[i]));
            return r;
        }
    }
    sim.ClearRequests();
    if (!rawCycle())
        return r;
    if (sim.RequestsFor(kRpcReadBlock).size() != r.requests) {
        std::fprintf(stderr, "the raw loop sent %zu requests, the node %zu\n", sim.RequestsFor(kRpcReadBlock).size(),
                     r.requests);
        return r;
    }
    if (c.serial) {
        std::vector<uint32_t> keys;
        for (uint32_t n : numbers)
            keys.push_back(n / rules.unitFactor);
        std::sort(keys.begin(), keys.end());
        r.fewest = FewestBlocks(keys, std::max<uint32_t>(1, rules.window / rules.elementFactor),
                                kRequestUnits / rules.elementFactor);
    } else {
        r.fewest = numbers.size();
    }

    // Blocks of cycles of each loop, the three in turns and the one to go first changing each
    // round, so a machine whose load changes weighs on all three. Blocks, not single cycles
    // taken in turns: a loopback round trip timed right after another loop's cycle was seen to
    // cost about half what it costs in a steady run of its own (on a shared virtual machine),
    // which favours whichever loop is timed in the other's wake. A block's size comes from one
    // raw cycle.
    const auto start = Clock::now();
    rawCycle();
    const double once = std::max(1e-6, Seconds(Clock::now() - start));
    const int perBlock = std::clamp(static_cast<int>(seconds / (3 * kRounds) / once), 5, 5000);
    std::vector<double> cycles, passes, raws;
    const auto timeBlock = [&](int which) {
        const auto begin = Clock::now();
        for (int i = 0; i < perBlock; ++i)
            if (!(which == 0 ? rawCycle() : which == 1 ? cycle() : pass()))
                return false;
        (which == 0 ? raws : which == 1 ? cycles : passes)
            .push_back(Seconds(Clock::now() - begin) * 1000.0 / perBlock);
        sim.ClearRequests(); // the simulator keeps every request; let it not grow
        return true;
    };
    for (int round = 0; round < kRounds; ++round)
        for (int k = 0; k < 3; ++k)
            if (!timeBlock((round + k) % 3))
                return r;
    r.cycleMs = Median(cycles);
    r.passMs = Median(passes);
    r.rawMs = Median(raws);
    node.FreeCache();
    node.GetRpcClient().Close();
    r.ok = true;
    return r;
}

// What every cycle pays whatever it reads, in microseconds (medians): the hand-over to the node's
// reader and back (two events between two threads, as a read and its ready are), and for
// comparison what a thread started and joined per read cost.
void PrintFixedCosts()
{
    constexpr int kTimes = 200;
    std::vector<double> thread, handOver;
    platform::Event ask(false, false), answer(false, false);
    std::atomic<bool> end{false};
    std::thread peer([&] {
        for (;;) {
            ask.Wait();
            if (end.load())
                return;
            answer.Set();
        }
    });
    for (int i = 0; i < kTimes; ++i) {
        auto start = Clock::now();
        std::thread([] {}).join();
        thread.push_back(Seconds(Clock::now() - start) * 1e6);
        start = Clock::now();
        ask.Set();
        answer.Wait();
        handOver.push_back(Seconds(Clock::now() - start) * 1e6);
    }
    end.store(true);
    ask.Set();
    peer.join();
    std::printf("fixed cost of a cycle: the hand-over to the reader and back %.0f us (a thread started and joined "
                "per read, as before: %.0f us)\n",
                Median(handOver), Median(thread));
}

} // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::max(0.3, std::atof(argv[1])) : 3.0;
    // Any log line goes to a folder of this run, not the user's.
    char folder[] = "/tmp/read_cycle.XXXXXX";
    if (mkdtemp(folder))
        setenv("XDG_DATA_HOME", folder, 1);
    // The drivers and the controller list are in the program folder beside bench/.
    const std::filesystem::path bin = platform::ProgramFolder().parent_path() / "bin";
    platform::SetProgramFolder(bin);
    if (LoadControllerList(bin / "Controller" / std::string(kControllerListFile)) != 1) {
        std::fprintf(stderr, "no controller list in %s\n", bin.c_str());
        return 1;
    }
    const SerialRules rules = ReadSerialRules((bin / "Controller" / "drv_modbus_ascii.so").string());
    if (!rules.ok) {
        std::fprintf(stderr, "the serial driver's tables could not be read\n");
        return 1;
    }
    if (!FewestBlocksHolds()) {
        std::fprintf(stderr, "the search for the fewest blocks is wrong\n");
        return 1;
    }
    hmisim::HmiSimulator sim;
    sim.SetPassword(kPassword);
    if (!sim.Start()) {
        std::fprintf(stderr, "the simulator did not start\n");
        return 1;
    }
    for (int a = 0; a < kSerialAddresses; ++a) {
        const uint8_t record[7] = {0, 1, kModbusD, static_cast<uint8_t>(a), static_cast<uint8_t>(a >> 8), 0, 0};
        sim.Memory().Write(MakeAddressRecord(record), WordBytes(ValueAt(static_cast<uint32_t>(a))));
    }

    std::printf("read cycle: single-word items, simulated HMI in this process on loopback, medians of %d rounds of "
                "timed blocks, about %.1f s a case; serial window %u words, at most %u words a request\n",
                kRounds, seconds, rules.window, kRequestUnits);
    std::printf("%-9s %-11s %5s | %8s %6s %5s | %9s %9s %9s %6s %s\n", "controller", "addresses", "items", "requests",
                "fewest", "ratio", "cycle ms", "pass ms", "raw ms", "ratio", "target");
    bool allOk = true;
    for (const bool serial : {true, false}) {
        for (const bool scattered : {false, true}) {
            for (const int items : {50, 500, 2000}) {
                const Case c{serial, scattered, items};
                const Result r = Measure(sim, rules, c, seconds);
                if (!r.ok) {
                    std::fprintf(stderr, "the %s %s case with %d items failed\n", serial ? "serial" : "network",
                                 scattered ? "scattered" : "contiguous", items);
                    allOk = false;
                    continue;
                }
                const double ratio = r.rawMs > 0 ? r.cycleMs / r.rawMs : 0;
                const double target = r.requests >= 50 ? 1.2 : r.requests <= 8 ? 2.0 : 0;
                std::printf("%-10s %-11s %5d | %8zu %6zu %5.2f | %9.3f %9.3f %9.3f %6.2f %s\n",
                            serial ? "serial" : "network", scattered ? "scattered" : "contiguous", items, r.requests,
                            r.fewest, r.fewest ? static_cast<double>(r.requests) / static_cast<double>(r.fewest) : 0,
                            r.cycleMs, r.passMs, r.rawMs, ratio,
                            target == 0 ? "" : ratio <= target ? "met" : "NOT met");
                std::fflush(stdout);
            }
        }
    }
    std::printf("requests: per cycle as the simulator counted them; fewest: the serial blocks the merge rules allow "
                "(target ratio 1.00), one per item on the network by design\n"
                "cycle: the node's reader asked to read, waited for and reaped as a linkage does; pass: the same "
                "read on the calling thread; raw: the same request bytes from a plain socket (targets: cycle within "
                "1.2 x raw from 50 requests on, within 2 x for 1 to 8 requests)\n");
    PrintFixedCosts();
    sim.Stop();
    FreeControllerList();
    std::filesystem::remove_all(folder);
    return allOk ? 0 : 1;
}
