// CHmi: registering the edge conditions with the HMI, which then reports their edges by itself.
#include "hmi/hmi.h"

#include <atomic>

#include "platform/text_encoding.h"

namespace {

std::atomic<uint16_t> g_localHostPortNum{CHmi::kDefaultPort};

// The fields of a record before its address text, after it, and the packet bytes it carries.
constexpr size_t kRecordFixedBytes = 53;
constexpr uint32_t kRecordTailBytes = 49;

void Append16(std::vector<uint8_t>& out, uint16_t value)
{
    uint8_t bytes[2];
    PutU16LE(bytes, value);
    out.insert(out.end(), bytes, bytes + 2);
}

void Append32(std::vector<uint8_t>& out, uint32_t value)
{
    uint8_t bytes[4];
    PutU32LE(bytes, value);
    out.insert(out.end(), bytes, bytes + 4);
}

} // namespace

void CHmi::SetLocalHostPortNum(uint16_t port) { g_localHostPortNum.store(port); }

uint16_t CHmi::GetLocalHostPortNum() { return g_localHostPortNum.load(); }

int CHmi::SendEdgeConditions()
{
    bool rising = false;
    bool falling = false;
    for (const auto& item : m_conditionItems) {
        rising |= item->conditionKind == kConditionRising;
        falling |= item->conditionKind == kConditionFalling;
    }
    if (!rising && !falling)
        return 1;
    uint32_t p1 = 0;
    uint32_t p2 = 0;
    if (m_rpc.Call(kRpcEdgeStart, 0, &p1, &p2, nullptr, kRpcTimeout) < 0)
        return 0;
    if (rising)
        SendEdgeConditionRecords(kConditionRising);
    if (falling)
        SendEdgeConditionRecords(kConditionFalling);
    return 1;
}

void CHmi::SendEdgeConditionRecords(uint8_t kind)
{
    const uint32_t command = kind == kConditionRising ? kRpcRisingByName : kRpcFallingByName;
    if (IsDisconnected() || m_conditionItems.empty())
        return;
    const std::string ip = platform::Utf8ToAnsi(m_ipAddress);
    const uint32_t localAddress = m_rpc.GetLocalAddress();
    const uint16_t serverPort = GetLocalHostPortNum();
    std::vector<uint8_t> records;
    records.reserve((kRecordFixedBytes + ip.size()) * m_conditionItems.size());
    int count = 0;
    for (const auto& item : m_conditionItems) {
        // A record carries the item's own request packet; an item without one (its address could
        // not be converted) cannot be named to the HMI.
        if (item->conditionKind != kind || item->packet.size() < kBlockRequestSize)
            continue;
        Append32(records, static_cast<uint32_t>(ip.size()) + kRecordTailBytes);
        Append32(records, static_cast<uint32_t>(ip.size()));
        records.insert(records.end(), ip.begin(), ip.end());
        Append16(records, m_port);
        Append32(records, localAddress);
        Append16(records, serverPort);
        records.insert(records.end(), item->packet.begin(), item->packet.begin() + kBlockRequestSize);
        Append32(records, item->token);
        Append32(records, 0);
        ++count;
    }
    LogF("%15s, SendEdgeConditionNAT,EdgeCount : %d", IpText(), count);
    const RPCHEADER header =
        BuildRpcHeader(command, 0, static_cast<uint32_t>(count), 1, static_cast<uint32_t>(records.size()));
    RPCHEADER reply;
    m_rpc.CallHeader(header, records, &reply, kRpcTimeout);
}
