#include "linkage/trigger_read_floor.h"

#include "hmi/hmi.h"

void TriggerReadFloor::Note(const std::vector<CHmi*>& hmis)
{
    m_floor.clear();
    m_window.reset();
    for (CHmi* hmi : hmis)
        m_floor.emplace_back(hmi, hmi->GetCacheReadNumber());
}

void TriggerReadFloor::SetWindow(const std::vector<CHmi*>& hmis, int64_t fromMs, int64_t untilMs)
{
    // The floor stays: a read another row took is not taken again.
    if (m_floor.empty())
        for (CHmi* hmi : hmis)
            m_floor.emplace_back(hmi, 0);
    m_window = {fromMs, untilMs};
}

void TriggerReadFloor::ReapOlderReads() const
{
    for (const auto& [hmi, number] : m_floor)
        if (IsOlderRead(*hmi) && (hmi->IsCacheReady() || hmi->IsCacheStale()))
            hmi->StopCacheThread();
}

bool TriggerReadFloor::IsOlderRead(const CHmi& hmi) const
{
    for (const auto& [noted, number] : m_floor)
        if (noted == &hmi)
            return hmi.GetCacheReadNumber() <= number ||
                   (m_window && hmi.GetCacheReadStartMs() < m_window->first);
    return false;
}

bool TriggerReadFloor::IsForRow(const CHmi& hmi) const
{
    return !IsOlderRead(hmi) && !(m_window && hmi.GetCacheReadStartMs() >= m_window->second);
}
