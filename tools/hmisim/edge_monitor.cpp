/*
 * Watches bits and words of the simulated memory for the PCs that registered them and reports each
 * matching edge over a connection back to the PC. Register stores the records with their present
 * level; a memory change runs OnMemoryChanged, which compares levels and queues triggers; the
 * sender thread delivers them one at a time and keeps the results. Registrations, queue, results
 * and switches share one mutex, which is released while the network is in use. A single condition
 * variable serves both the sender and those waiting for results.
 */
#include "tools/hmisim/edge_monitor.h"

#include <arpa/inet.h>
#include <chrono>

#include "hmi/rpc_client.h"
#include "tools/hmisim/hmi_simulator.h"

namespace hmisim {

namespace {

constexpr uint8_t kRising = 11;
constexpr uint8_t kFalling = 12;
// Record fields after the address text: port, PC address, PC port, packet, token, zero.
constexpr uint32_t kRecordTail = 49;
// A trigger record's length field counts its first eight bytes and the packet.
constexpr uint16_t kTriggerRecordLength = static_cast<uint16_t>(8 + kBlockRequestSize);
constexpr uint32_t kTriggerTimeout = 2000;

} // namespace

EdgeMonitor::EdgeMonitor(SimMemory& memory) : memory_(memory)
{
    // The sender starts before the observer is set, so a change reported at once already has a
    // thread to deliver it.
    sender_ = std::thread([this] { SendLoop(); });
    memory_.SetChangeObserver([this] { OnMemoryChanged(); });
}

EdgeMonitor::~EdgeMonitor()
{
    // The observer goes first, as it captures this object. Triggers still queued are dropped, and
    // a call in progress ends before the join returns.
    memory_.SetChangeObserver(nullptr);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    sender_.join();
}

// The packet starts with the address record and holds the unit in byte 20. A word counts as high
// when either of its bytes is not zero, so a change from 1 to 2 is no edge.
bool EdgeMonitor::LevelOf(const EdgeRegistration& r) const
{
    AddressRecord address;
    std::copy_n(r.packet.begin(), address.size(), address.begin());
    if (r.packet[20] == kUnitBits)
        return memory_.ReadBits(address, 1)[0] != 0;
    const auto word = memory_.Read(address, 2);
    return word[0] != 0 || word[1] != 0;
}

// Takes count records from the payload one after another. Records read before a damaged one stay
// registered although the result is false.
bool EdgeMonitor::Register(int connection, uint32_t command, uint32_t count, const std::vector<uint8_t>& payload,
                           const std::string& ownAddress)
{
    const uint8_t kind = command == kRpcRisingByName ? kRising : kFalling;
    size_t at = 0;
    std::lock_guard<std::mutex> lock(mutex_);
    for (uint32_t i = 0; i < count; ++i) {
        if (payload.size() - at < 8)
            return false;
        // rest counts what follows its own four bytes. An address text of 9 characters needs rest
        // = 9 + 49 = 58, and the record takes 62 bytes in all. Bounding length by the payload size
        // first keeps the sum from wrapping for huge values.
        const uint32_t rest = GetU32LE(&payload[at]);
        const uint32_t length = GetU32LE(&payload[at + 4]);
        // Every length is checked against what is there before a byte of the record is read.
        if (length > payload.size() || rest != length + kRecordTail || payload.size() - at - 4 < rest)
            return false;
        const uint8_t* p = &payload[at + 8];
        EdgeRegistration r;
        r.connection = connection;
        r.ownAddress = ownAddress;
        r.kind = kind;
        r.ipText.assign(reinterpret_cast<const char*>(p), length);
        p += length;
        r.hmiPort = GetU16LE(p);
        r.pcAddress = GetU32LE(p + 2);
        r.pcPort = GetU16LE(p + 6);
        std::copy_n(p + 8, kBlockRequestSize, r.packet.begin());
        r.token = GetU32LE(p + 8 + kBlockRequestSize);
        // The level now is the starting point: a bit already on does not fire a rising edge until
        // it has gone off and on again.
        r.level = LevelOf(r);
        at += 4 + rest;
        // A PC that registers again after a reconnect replaces what it registered before.
        std::erase_if(registrations_, [&](const EdgeRegistration& old) {
            return old.pcAddress == r.pcAddress && old.pcPort == r.pcPort && old.token == r.token && old.kind == r.kind;
        });
        registrations_.push_back(std::move(r));
    }
    // Bytes left over after the last record count as an error too.
    return at == payload.size();
}

// Triggers already queued for the connection are still sent, since the queue is not touched.
void EdgeMonitor::Release(int connection)
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::erase_if(registrations_, [connection](const EdgeRegistration& r) { return r.connection == connection; });
}

std::vector<EdgeRegistration> EdgeMonitor::Registrations() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return registrations_;
}

// Read when a trigger is built, so triggers already queued keep their form.
void EdgeMonitor::SetTriggerByHostName(bool byName)
{
    std::lock_guard<std::mutex> lock(mutex_);
    byHostName_ = byName;
}

// Read when a trigger leaves the queue, so it also applies to those still waiting there.
void EdgeMonitor::SetKeepTriggersLocal(bool local)
{
    std::lock_guard<std::mutex> lock(mutex_);
    keepLocal_ = local;
}

std::vector<TriggerResult> EdgeMonitor::Triggers() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return sent_;
}

// Failed and withheld triggers count as well, because each one leaves a result.
bool EdgeMonitor::WaitForTriggers(size_t count, uint32_t timeoutMs) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return sent_.size() >= count; });
}

// Called with the mutex held, as it reads byHostName_. The target and the bytes are settled here,
// so a later Release or Register does not change a queued trigger.
EdgeMonitor::Pending EdgeMonitor::MakeTrigger(const EdgeRegistration& r) const
{
    Pending out;
    in_addr pc{};
    pc.s_addr = r.pcAddress;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &pc, text, sizeof text);
    out.address = text;
    out.port = r.pcPort;
    out.from = r.ownAddress;

    uint8_t word[4];
    in_addr hmi{};
    // A registered text that is no dotted IPv4 address falls back to the form by name, which
    // carries the text itself.
    const bool byAddress = !byHostName_ && ::inet_pton(AF_INET, r.ipText.c_str(), &hmi) == 1;
    uint32_t command;
    if (byAddress) {
        command = r.kind == kRising ? kRpcTriggerRising : kRpcTriggerFalling;
        const auto* bytes = reinterpret_cast<const uint8_t*>(&hmi.s_addr);
        out.payload.insert(out.payload.end(), bytes, bytes + 4);
    } else {
        command = r.kind == kRising ? kRpcRisingByName : kRpcFallingByName;
        PutU32LE(word, static_cast<uint32_t>(r.ipText.size()));
        out.payload.insert(out.payload.end(), word, word + 4);
        out.payload.insert(out.payload.end(), r.ipText.begin(), r.ipText.end());
    }
    PutU16LE(word, r.hmiPort);
    out.payload.insert(out.payload.end(), word, word + 2);
    out.payload.insert(out.payload.end(), 4, 0);
    // The eight bytes counted in are the port (2), the zeros (4) and this field (2). The token
    // after the packet is not counted.
    PutU16LE(word, kTriggerRecordLength);
    out.payload.insert(out.payload.end(), word, word + 2);
    out.payload.insert(out.payload.end(), r.packet.begin(), r.packet.end());
    PutU32LE(word, r.token);
    out.payload.insert(out.payload.end(), word, word + 4);
    out.header = BuildRpcHeader(command, 0, 0, 0, static_cast<uint32_t>(out.payload.size()));
    return out;
}

void EdgeMonitor::OnMemoryChanged()
{
    bool queued = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (EdgeRegistration& r : registrations_) {
            const bool level = LevelOf(r);
            if (level == r.level)
                continue;
            // Stored for both directions, even when nothing is sent, or the next edge of the
            // wanted kind would be missed.
            r.level = level;
            // Going high matches a rising registration (true == true), going low a falling one
            // (false == false); the other two cases send nothing.
            if (level == (r.kind == kRising)) {
                queue_.push_back(MakeTrigger(r));
                queued = true;
            }
        }
    }
    if (queued)
        changed_.notify_all();
}

void EdgeMonitor::SendLoop()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_)
            return;
        Pending next = std::move(queue_.front());
        queue_.pop_front();
        const bool local = keepLocal_;
        // Unlocked for the whole connection, so a slow PC holds up neither memory changes nor new
        // registrations.
        lock.unlock();
        CRpcClient client;
        // A panel connects from its own address, the one the PC knows it by.
        client.SetLocalAddress(next.from);
        // Stays -1 when triggers are kept local or the connection fails.
        int result = -1;
        if (!local && client.Connect(next.port, next.address.c_str()) == 1) {
            RPCHEADER reply;
            result = client.CallRaw(next.header, next.payload, &reply, nullptr, kTriggerTimeout);
        }
        // An HMI hangs up after its request without a close notice.
        client.CTcpClientSocket::Close();
        lock.lock();
        sent_.push_back({next.header.command, result});
        // Must wake all: the sender waits on the same condition variable as WaitForTriggers, and a
        // single wake-up could go to the wrong one.
        changed_.notify_all();
    }
}

// The handlers hold a plain pointer to the monitor, so the caller must keep the result alive while
// the simulator can still run them. The monitor in turn refers to the simulator's memory and must
// be destroyed before it.
std::unique_ptr<EdgeMonitor> RegisterEdgeHandlers(HmiSimulator& sim)
{
    auto monitor = std::make_unique<EdgeMonitor>(sim.Memory());
    EdgeMonitor* edges = monitor.get();
    // A start clears what this connection registered, just as a release does.
    sim.SetHandler(kRpcEdgeStart, [edges](const Request& req, Reply&) { edges->Release(req.session.id); });
    sim.SetHandler(kRpcEdgeRelease, [edges](const Request& req, Reply&) { edges->Release(req.session.id); });
    for (uint32_t command : {kRpcRisingByName, kRpcFallingByName})
        sim.SetHandler(command, [edges](const Request& req, Reply& reply) {
            if (!edges->Register(req.session.id, req.header.command, req.header.param1, req.payload,
                                 req.session.localAddress))
                reply.header.status = 1;
        });
    return monitor;
}

} // namespace hmisim
