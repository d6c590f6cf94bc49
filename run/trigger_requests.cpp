// CRunControl: the trigger requests that HMIs send to the program's RPC server when an edge they
// were told about occurs. Runs on the server's thread.
#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <mutex>

#include "run/run_control.h"
#include "run/trigger_log.h"
#include "platform/text_encoding.h"

namespace {

// Reads the payload front to back; every read is checked against what is left.
class PayloadReader {
public:
    PayloadReader(const uint8_t* data, uint32_t length) : m_data(data), m_left(data ? length : 0) {}
    bool Take(size_t count, const uint8_t** out)
    {
        if (count > m_left)
            return false;
        *out = m_data;
        m_data += count;
        m_left -= count;
        return true;
    }
    bool U16(uint16_t* value)
    {
        const uint8_t* p = nullptr;
        if (!Take(2, &p))
            return false;
        *value = GetU16LE(p);
        return true;
    }
    bool U32(uint32_t* value)
    {
        const uint8_t* p = nullptr;
        if (!Take(4, &p))
            return false;
        *value = GetU32LE(p);
        return true;
    }
    size_t Left() const { return m_left; }

private:
    const uint8_t* m_data;
    size_t m_left;
};

// The record's length counts its port, the unused word and itself.
constexpr uint16_t kRecordHead = 8;

std::string AddressText(uint32_t address)
{
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

// The address an HMI sends from: its configured address when that is a dotted one, else the
// address its host name led the link to at the last connect (0 while it never connected).
uint32_t HmiAddress(const CHmi& hmi)
{
    in_addr address{};
    if (::inet_pton(AF_INET, hmi.GetIPAddress().c_str(), &address) == 1)
        return address.s_addr;
    return hmi.GetRpcClient().GetPeerAddress();
}

void LogRefused(const std::string& sender, uint32_t peer)
{
    WriteTriggerLog("Trigger request for HMI[" + platform::AnsiToUtf8(sender) + "] refused: it came from " +
                    AddressText(peer) + "\n");
}

void LogDropped(uint32_t command, uint32_t length)
{
    char text[128];
    std::snprintf(text, sizeof text, "Trigger request 0x%08X dropped: its %u bytes do not hold its record\n", command,
                  length);
    WriteTriggerLog(text);
}

} // namespace

void CRunControl::TriggerRequestHandler(uint32_t peer, RPCHEADER& header, const uint8_t* payload, uint32_t length,
                                        std::vector<uint8_t>& /*reply*/)
{
    const uint32_t command = header.command;
    const bool byAddress = command == kRpcTriggerRising || command == kRpcTriggerFalling;
    const bool byName = command == kRpcRisingByName || command == kRpcFallingByName;
    if (!byAddress && !byName)
        return;
    const uint8_t kind = command == kRpcTriggerRising || command == kRpcRisingByName ? kConditionRising
                                                                                      : kConditionFalling;
    PayloadReader reader(payload, length);
    std::string sender; // in the code page of the wire, as the HMI sent it
    if (byAddress) {
        const uint8_t* address = nullptr;
        if (!reader.Take(4, &address))
            return LogDropped(command, length);
        uint32_t named = 0;
        std::memcpy(&named, address, sizeof named);
        sender = AddressText(named);
        // Only the HMI itself may speak for its address.
        if (named != peer || peer == 0)
            return LogRefused(sender, peer);
        if (header.status == 1) {
            WriteTriggerLog("Read HMI[" + sender + "] Controller Fail\n");
            return;
        }
    } else {
        uint32_t nameLength = 0;
        if (!reader.U32(&nameLength))
            return LogDropped(command, length);
        if (nameLength == 0) {
            WriteTriggerLog("Read HMI HostLen Controller Fail\n");
            return;
        }
        const uint8_t* name = nullptr;
        if (!reader.Take(nameLength, &name))
            return LogDropped(command, length);
        // The name is a C text: it ends at a zero byte inside it.
        sender.assign(reinterpret_cast<const char*>(name), strnlen(reinterpret_cast<const char*>(name), nameLength));
    }

    uint16_t port = 0;
    uint16_t recordLength = 0;
    const uint8_t* unused = nullptr;
    const uint8_t* data = nullptr;
    uint32_t token = 0;
    if (!reader.U16(&port) || !reader.Take(4, &unused) || !reader.U16(&recordLength) ||
        recordLength < kRecordHead + kBlockRequestSize || !reader.Take(recordLength - kRecordHead, &data) ||
        !reader.U32(&token))
        return LogDropped(command, length);
    uint8_t packet[kBlockRequestSize];
    std::memcpy(packet, data, sizeof packet);

    const std::string senderText = platform::AnsiToUtf8(sender);
    WriteTriggerLog("Receive Trigger (CommandHanlder) from " + senderText + "\n");
    OnReceiveTrigger(sender, port, token, kind, packet, peer);
}

int CRunControl::OnReceiveTrigger(std::string_view sender, uint16_t port, uint32_t token, uint8_t kind,
                                  const uint8_t (&data)[kBlockRequestSize], uint32_t peer)
{
    int marked = 0;
    bool refused = false;
    int ignored = 0;
    // The kinds whose items were marked: their ticks are asked for at once, after the walk.
    std::vector<int> kinds;
    {
        // Held for the whole walk, so a Pause or Resume comes before or after the trigger, not in it.
        std::lock_guard<platform::CriticalSection> lock(TriggerLock());
        auto position = m_app.GetLinkageHeadPosition();
        while (position) {
            const CCRpc* linkage = m_app.GetNextLinkage(position);
            if (!linkage || linkage->GetActiveFlag() != 1)
                continue;
            auto hmiPosition = linkage->GetHmiHeadPosition();
            while (hmiPosition) {
                const CHmi* hmi = linkage->GetNextHmi(hmiPosition);
                if (!hmi || platform::Utf8ToAnsi(hmi->GetIPAddress()) != sender || hmi->GetPort() != port)
                    continue;
                // A request names its HMI by itself; it counts only when it came from that HMI.
                if (const uint32_t from = HmiAddress(*hmi); from == 0 || from != peer) {
                    refused = true;
                    continue;
                }
                int at = hmi->GetFirstItem();
                while (at >= 0) {
                    tagXCell* item = hmi->GetNextItem(at);
                    if (!item || item->token != token || item->conditionKind != kind ||
                        item->packet.size() < kBlockRequestSize ||
                        std::memcmp(item->packet.data(), data, kBlockRequestSize) != 0)
                        continue;
                    if (m_ignoreTriggers) {
                        WriteTriggerLog("[" + hmi->GetName() + "][" + item->name + "] Trigger ignored: the run is paused\n");
                        ++ignored;
                        continue;
                    }
                    WriteTriggerLog("[" + hmi->GetName() + "][" + item->name + "] Receive Trigger (ReceiveEdgeCondition)\n");
                    MarkTrigger(*item);
                    ++marked;
                    if (std::find(kinds.begin(), kinds.end(), linkage->GetKind()) == kinds.end())
                        kinds.push_back(linkage->GetKind());
                }
            }
        }
        // One edge of the panel, however many items it would have marked.
        if (ignored > 0)
            ++m_ignoredTriggers;
    }
    if (refused && marked == 0)
        LogRefused(std::string(sender), peer);
    // The triggered job's reads start now, not at the next tick.
    for (int kind : kinds)
        RequestPromptTick(kind);
    return marked;
}
