// CStationSet: the request record of one HMI of the database-exchange linkage.
#include "linkages/database/station_set.h"

#include "hmi/hmi.h"

CStationSet::CStationSet(CHmi* hmi) : m_hmi(hmi) {}

// The events are left out of the list, so they are created afresh and setting one record's event
// does not signal the other's.
CStationSet::CStationSet(const CStationSet& other)
    : interval(other.interval), flags(other.flags), m_hmi(other.m_hmi)
{
}

std::string CStationSet::GetHmiName() const
{
    return m_hmi ? m_hmi->GetName() : std::string();
}

platform::Event* CStationSet::EventFor(int direction)
{
    // Whole values, not flag bits: 3 gives nullptr.
    if (direction == kDirectionQuery)
        return &m_query;
    if (direction == kDirectionUpdate)
        return &m_update;
    return nullptr;
}
