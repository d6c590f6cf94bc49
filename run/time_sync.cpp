// CRunControl: keeping the clocks of the running HMIs equal to one source clock, the PC's or one
// HMI's (which then sets the PC's clock too).
#include <cstring>
#include <limits>

#include "run/run_control.h"
#include "core/rpc_log.h"
#include "platform/clock.h"

namespace {

constexpr std::string_view kPcSource = "PC";

} // namespace

bool CRunControl::ReadSyncSourceClock(std::string* why)
{
    if (m_app.GetSyncEnable() != 1)
        return false;
    if (m_app.GetSyncFromHMI() == kPcSource) {
        m_clockRecord = EncodeClockRecord(platform::LocalTime());
        m_clockRecordRead = true;
        return true;
    }
    CCRpc* linkage = m_app.FindLinkageByName(m_app.GetSyncFromRpc());
    CHmi* hmi = linkage ? linkage->FindHmi(m_app.GetSyncFromHMI()) : nullptr;
    if (!hmi) {
        if (why)
            *why = "no HMI[" + m_app.GetSyncFromHMI() + "] in the linkage [" + m_app.GetSyncFromRpc() + "]";
        return false;
    }
    uint32_t param1 = 0;
    uint32_t param2 = 0;
    std::vector<uint8_t> reply;
    const int got = hmi->GetRpcClient().Call(kRpcClock, 0, &param1, &param2, &reply, kClockTimeout);
    // Only a whole clock record is a time read; anything else keeps the last one.
    if (got > 0 && reply.size() >= kClockRecordSize) {
        std::memcpy(m_clockRecord.data(), reply.data(), kClockRecordSize);
        m_clockRecordRead = true;
        return true;
    }
    if (why) {
        *why = reply.empty() ? "HMI[" + hmi->GetName() + "] did not answer the clock read"
                             : "HMI[" + hmi->GetName() + "] answered the clock read with " +
                                   std::to_string(reply.size()) + " bytes";
    }
    return false;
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
    // Only a time read in this pass is sent: an older one would set every clock back by the time
    // since it was read.
    std::string why;
    if (!ReadSyncSourceClock(&why)) {
        WriteRpcLog("Clock synchronisation skipped: " + why);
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
