// CRunControl: keeping the clocks of the running HMIs equal to one source clock, the PC's or one
// HMI's (which then sets the PC's clock too).
#include <cstring>
#include <limits>

#include "app/run/run_control.h"
#include "core/rpc_log.h"
#include "platform/clock.h"

namespace {

constexpr std::string_view kPcSource = "PC";

} // namespace

void CRunControl::ReadSyncSourceClock()
{
    if (m_app.GetSyncEnable() != 1)
        return;
    if (m_app.GetSyncFromHMI() == kPcSource) {
        m_clockRecord = EncodeClockRecord(platform::LocalTime());
        m_clockRecordRead = true;
        return;
    }
    CCRpc* linkage = m_app.FindLinkageByName(m_app.GetSyncFromRpc());
    CHmi* hmi = linkage ? linkage->FindHmi(m_app.GetSyncFromHMI()) : nullptr;
    if (!hmi)
        return;
    uint32_t param1 = 0;
    uint32_t param2 = 0;
    std::vector<uint8_t> reply;
    const int got = hmi->GetRpcClient().Call(kRpcClock, 0, &param1, &param2, &reply, kClockTimeout);
    // A reply too short to be a clock record keeps the last time read.
    if (got > 0 && reply.size() >= kClockRecordSize) {
        std::memcpy(m_clockRecord.data(), reply.data(), kClockRecordSize);
        m_clockRecordRead = true;
    } else if (got > 0) {
        WriteRpcLog("Clock of HMI[" + hmi->GetName() + "] ignored: " + std::to_string(reply.size()) + " bytes");
    }
}

void CRunControl::SendClock(CHmi& hmi)
{
    const RPCHEADER request = BuildRpcHeader(kRpcClock, 0, 1, 0, static_cast<uint32_t>(kClockRecordSize));
    RPCHEADER reply;
    hmi.GetRpcClient().CallHeader(request, m_clockRecord, &reply, kClockTimeout);
}

void CRunControl::SynchronizeClocks()
{
    if (m_app.GetSyncEnable() != 1)
        return;
    ReadSyncSourceClock();
    // A record that was never read holds no time: nothing is sent and the PC clock stays.
    if (!m_clockRecordRead) {
        WriteRpcLog("Clock synchronisation skipped: the source clock has not been read");
        return;
    }
    const bool fromPc = m_app.GetSyncFromHMI() == kPcSource;
    auto position = m_app.GetLinkageHeadPosition();
    while (position) {
        CCRpc* linkage = m_app.GetNextLinkage(position);
        if (!linkage || linkage->GetActiveFlag() != 1)
            continue;
        const bool sourceLinkage = linkage->GetLinkageName() == m_app.GetSyncFromRpc();
        auto hmiPosition = linkage->GetHmiHeadPosition();
        while (hmiPosition) {
            CHmi* hmi = linkage->GetNextHmi(hmiPosition);
            if (!hmi || (!fromPc && sourceLinkage && hmi->GetName() == m_app.GetSyncFromHMI()))
                continue;
            SendClock(*hmi);
        }
    }
    if (fromPc)
        return;
    platform::SystemTime time;
    if (!DecodeClockRecord(m_clockRecord, &time))
        return;
    if (const int error = platform::ClockSetter().SetLocalTime(time))
        WriteRpcLog(std::string("Setting the PC clock failed: ") + std::strerror(error));
}

void CRunControl::StartSynchronisation()
{
    if (m_app.GetSyncEnable() != 1)
        return;
    if (m_app.GetSyncFlags() & 1)
        SynchronizeClocks();
    if (m_app.GetSyncFlags() & 2) {
        const int64_t period = m_app.GetSyncPeriod();
        // A period of 0 would fire without pause, and one past 32 bits cannot be a timer's.
        if (period > 0 && period <= std::numeric_limits<int32_t>::max())
            SetTimer(kSyncTimerId, static_cast<uint32_t>(period));
        else
            WriteRpcLog("Clock synchronisation period of " + std::to_string(period) + " ms starts no timer");
    }
}
