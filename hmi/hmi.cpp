#include "hmi/hmi.h"

#include <cstdio>
#include <cstdlib>

#include "hmi/node_text.h"
#include "hmi/wait_deadline.h"
#include "platform/clock.h"

namespace {

// The tick count as a stamp: 0 stands for "no stamp", so a tick that happens to be 0 is moved on.
uint32_t Stamp()
{
    const uint32_t now = platform::TickCount();
    return now ? now : 1;
}

} // namespace

CHmi::CHmi() = default;

CHmi::CHmi(const CHmi& other)
    : m_promptWindow(other.m_promptWindow),
      m_languageNames(other.m_languageNames),
      m_ipAddress(other.m_ipAddress),
      m_enableConnect(other.m_enableConnect),
      m_port(other.m_port),
      m_enableRcp(other.m_enableRcp),
      m_enableRcp32(other.m_enableRcp32),
      m_name(other.m_name),
      m_defaultValue(other.m_defaultValue),
      m_optEnable(other.m_optEnable),
      m_optLimit(other.m_optLimit),
      m_password(other.m_password)
{
    for (const auto& entry : other.m_controllers)
        AddController(*entry);
    other.CopyTagsTo(*this);
    for (const auto& item : other.m_alarmItems)
        if (item->inUse)
            m_alarmItems.push_back(std::make_unique<CAlarmItem>(*item));
    m_disconnectTick.store(other.m_disconnectTick.load());
    m_retryTick.store(other.m_retryTick.load());
    m_disconnected.store(other.m_disconnected.load());
}

CHmi::~CHmi()
{
    // Every worker ends before what it uses goes: the keep-alive and reconnect threads use the
    // client, the cache and reconnect threads the items.
    StopKeepAliveThread();
    FreeCache();
    FreeControllers();
    ReleaseImageTransfer();
    DeleteTagItems();
}

CAlarmItem* CHmi::AddAlarmItem(std::unique_ptr<CAlarmItem> item)
{
    if (!item)
        return nullptr;
    m_alarmItems.push_back(std::move(item));
    return m_alarmItems.back().get();
}

CAlarmItem* CHmi::GetAlarmItem(int index) const
{
    return index >= 0 && index < GetAlarmItemCount() ? m_alarmItems[static_cast<size_t>(index)].get() : nullptr;
}

int CHmi::Compare(const CHmi& other) const
{
    if (m_name != other.m_name)
        return -1;
    if (m_controllers.size() != other.m_controllers.size())
        return -3;
    for (size_t i = 0; i < m_controllers.size(); ++i) {
        if (m_controllers[i]->ControllerSection != other.m_controllers[i]->ControllerSection ||
            m_controllers[i]->ControllerName != other.m_controllers[i]->ControllerName)
            return -3;
    }
    if (m_ipAddress != other.m_ipAddress)
        return -2;
    if (m_enableConnect != other.m_enableConnect)
        return -4;
    return 1;
}

void CHmi::SetIPAddress(std::string_view text)
{
    if (text.find('.') == std::string_view::npos && AllDigits(text) && text.size() <= 10) {
        const unsigned long long value = std::strtoull(std::string(text).c_str(), nullptr, 10);
        if (value <= 0xFFFFFFFFull) {
            char dotted[16];
            std::snprintf(dotted, sizeof dotted, "%d.%d.%d.%d", static_cast<int>((value >> 24) & 0xFF),
                          static_cast<int>((value >> 16) & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                          static_cast<int>(value & 0xFF));
            m_ipAddress = dotted;
            return;
        }
    }
    m_ipAddress = text;
}

void CHmi::SetPassword(std::string_view password)
{
    m_password = password;
    TruncateText(m_password, kPasswordMax);
}

const std::string* CHmi::GetLanguageName(int index) const
{
    if (index < 0 || index >= GetLanguageCount())
        return nullptr;
    return &m_languageNames[static_cast<size_t>(index)];
}

void CHmi::SetDisconnected(uint32_t flag)
{
    if (flag) {
        const uint32_t now = Stamp();
        m_disconnectTick.store(now);
        m_retryTick.store(now);
        if (m_disconnected.exchange(flag) == 0) {
            std::lock_guard<std::mutex> lock(m_noticeLock);
            if (m_disconnectNotice)
                m_disconnectNotice();
        }
    } else {
        m_disconnected.store(0);
        m_disconnectTick.store(0);
        m_retryTick.store(0);
    }
}

bool CHmi::IsDisconnectedFor(uint32_t seconds) const
{
    const uint32_t tick = m_disconnectTick.load();
    return tick != 0 && (platform::TickCount() - tick) / 1000 >= seconds;
}

bool CHmi::IsRetryDue(uint32_t seconds)
{
    const uint32_t tick = m_retryTick.load();
    if (tick == 0 || (platform::TickCount() - tick) / 1000 < seconds)
        return false;
    m_retryTick.store(Stamp());
    return true;
}

void CHmi::CloseNodes(std::span<CHmi* const> nodes, uint32_t timeoutMs)
{
    CloseNodes(nodes, WaitDeadline(timeoutMs));
}

void CHmi::CloseNodes(std::span<CHmi* const> nodes, const WaitDeadline& deadline)
{
    // Every reader hears the end before the first is waited for, so they wind down side by
    // side; each ends within its own call in flight.
    for (CHmi* hmi : nodes)
        hmi->RequestReaderEnd();
    std::vector<CHmi*> connected;
    for (CHmi* hmi : nodes) {
        hmi->EndReader();
        // Before the close, connected or not: a running attempt could otherwise connect and log
        // in after it, or still be registering edge conditions on the connection it made.
        hmi->StopReconnectThread();
        if (!hmi->IsDisconnected())
            connected.push_back(hmi);
    }
    // Every request goes out before any answer is awaited, and all answers share one deadline:
    // HMIs that never answer cost the stop one time-out in all, not one each.
    std::vector<CRpcClient::PendingCall> releases;
    releases.reserve(connected.size());
    for (CHmi* hmi : connected)
        releases.push_back(hmi->m_rpc.BeginCall(BuildRpcHeader(kRpcEdgeRelease, 0, 0, 0, 0), {}, deadline.RemainingMs()));
    for (size_t i = 0; i < connected.size(); ++i)
        connected[i]->m_rpc.FinishCall(releases[i], deadline);
    std::vector<CRpcClient*> clients;
    clients.reserve(nodes.size());
    for (CHmi* hmi : nodes)
        clients.push_back(&hmi->m_rpc);
    CRpcClient::CloseAll(clients, deadline);
}
