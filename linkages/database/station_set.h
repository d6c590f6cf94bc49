// CStationSet: one HMI's request record of the database-exchange linkage: its periodic and
// trigger modes and the events that say a query or an update of it is due.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "platform/event.h"

class CHmi;

inline constexpr uint32_t kStationPeriodic = 0x10;
inline constexpr uint32_t kStationTrigger = 0x20;
inline constexpr uint32_t kStationDefaultInterval = 5000;

// The two directions of a request.
inline constexpr int kDirectionQuery = 1;
inline constexpr int kDirectionUpdate = 2;

class CStationSet {
public:
    explicit CStationSet(CHmi* hmi = nullptr);
    // HMI, interval and flags; events of its own, not set; last tick 0.
    CStationSet(const CStationSet& other);
    CStationSet& operator=(const CStationSet&) = delete;

    CHmi* GetHmi() const { return m_hmi; }
    void SetHmi(CHmi* hmi) { m_hmi = hmi; }
    std::string GetHmiName() const;
    // The event of a direction (1 query, 2 update); nullptr for another number.
    platform::Event* EventFor(int direction);

    uint32_t interval = kStationDefaultInterval;
    uint32_t flags = kStationTrigger;
    uint32_t lastTick = 0;

private:
    CHmi* m_hmi = nullptr;
    platform::Event m_query{true, false};
    platform::Event m_update{true, false};
};
