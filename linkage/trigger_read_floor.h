// TriggerReadFloor: the HMIs' cache reads a triggered row must not take, because they were
// started before its trigger was seen.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

class CHmi;

// A read another table started (a periodic table reads a second before it falls due) may have
// finished before the trigger came and would otherwise count as the triggered row's read; the
// row would then hold the values from before its edge. Noted when the trigger makes the table
// due, the floor lets only reads started later count, and has older finished reads reaped so
// that the HMIs are read again.
class TriggerReadFloor {
public:
    // At the trigger: every read started so far is too old.
    void Note(const std::vector<CHmi*>& hmis);
    void Clear() { m_floor.clear(); }
    bool IsSet() const { return !m_floor.empty(); }
    // Reaps the finished reads that started before the trigger, so the next start reads again.
    void ReapOlderReads() const;
    // The HMI's current read started before the trigger.
    bool IsOlderRead(const CHmi& hmi) const;

private:
    std::vector<std::pair<CHmi*, uint32_t>> m_floor;
};
