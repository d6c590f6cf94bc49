#include "linkage/skipped_periods.h"

#include <algorithm>

#include "hmi/hmi.h"

namespace {

std::string NodeText(const CHmi& hmi)
{
    return "HMI[" + hmi.GetName() + "][" + hmi.GetIPAddress() + ":" + std::to_string(hmi.GetPort()) + "]";
}

} // namespace

void SkippedPeriods::Count(const std::vector<CHmi*>& hmis, int count)
{
    m_count += count;
    for (const CHmi* hmi : hmis)
        if (hmi && hmi->IsDisconnected())
            Note(*hmi);
}

void SkippedPeriods::CountLate(const std::vector<CHmi*>& late, int count)
{
    m_count += count;
    for (const CHmi* hmi : late)
        if (hmi)
            Note(*hmi);
}

void SkippedPeriods::Note(const CHmi& hmi)
{
    std::string text = NodeText(hmi);
    if (std::find(m_away.begin(), m_away.end(), text) == m_away.end())
        m_away.push_back(std::move(text));
}

std::string SkippedPeriods::TakeReport(std::string_view job, const std::vector<CHmi*>& hmis, std::string_view what,
                                       bool evenIfAway)
{
    if (m_count == 0)
        return {};
    for (const CHmi* hmi : hmis)
        if (!evenIfAway && hmi && hmi->IsDisconnected())
            return {};
    std::string line(job);
    line += ": " + std::to_string(m_count) + " " + std::string(what) + (m_count == 1 ? "" : "s") + " skipped";
    if (m_away.empty()) {
        // Every HMI answered, but not in time for these rows (they came faster than the reads).
        line += ": no values were read for them in time";
    } else {
        line += " while ";
        for (size_t i = 0; i < m_away.size(); ++i)
            line += (i == 0 ? "" : ", ") + m_away[i];
        line += m_away.size() == 1 ? " was away" : " were away";
    }
    // Counting starts again; the run's end, once told, stays told.
    m_count = 0;
    m_away.clear();
    return line;
}

void SkippedPeriods::Clear()
{
    m_count = 0;
    m_runEndTaken = false;
    m_away.clear();
}
