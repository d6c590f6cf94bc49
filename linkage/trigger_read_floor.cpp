#include "linkage/trigger_read_floor.h"

#include "hmi/hmi.h"

void TriggerReadFloor::Note(const std::vector<CHmi*>& hmis)
{
    m_floor.clear();
    for (CHmi* hmi : hmis)
        m_floor.emplace_back(hmi, hmi->GetCacheReadNumber());
}

void TriggerReadFloor::ReapOlderReads() const
{
    for (const auto& [hmi, number] : m_floor)
        if (hmi->GetCacheReadNumber() <= number && (hmi->IsCacheReady() || hmi->IsCacheStale()))
            hmi->StopCacheThread();
}

bool TriggerReadFloor::IsOlderRead(const CHmi& hmi) const
{
    for (const auto& [noted, number] : m_floor)
        if (noted == &hmi)
            return hmi.GetCacheReadNumber() <= number;
    return false;
}
