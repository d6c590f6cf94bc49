#include "linkage/skipped_periods.h"

#include <algorithm>

#include "hmi/hmi.h"

namespace {

std::string NodeText(const CHmi& hmi)
{
    return "HMI[" + hmi.GetName() + "][" + hmi.GetIPAddress() + ":" + std::to_string(hmi.GetPort()) + "]";
}

// How long the HMI's reads take: the last answered, or the one under way when it has taken
// longer so far.
int64_t ReadLengthMs(const CHmi& hmi)
{
    const int64_t underWay = hmi.IsCacheReading() && hmi.GetCacheReadEndMs() < 0 ? hmi.GetCurrentReadLengthMs() : 0;
    return std::max<int64_t>({hmi.GetLastReadLengthMs(), underWay, 0});
}

// Seconds with one decimal: "1.2 s", "1 s".
std::string SecondsText(int64_t ms)
{
    const int64_t tenths = (ms + 50) / 100;
    std::string text = std::to_string(tenths / 10);
    if (tenths % 10)
        text += "." + std::to_string(tenths % 10);
    return text + " s";
}

// " answers too slowly for the 1 s period: one read takes 1.2 s" (no period for a trigger's).
std::string SlowText(int periodMs, int64_t lengthMs)
{
    std::string text = " answers too slowly";
    if (periodMs > 0)
        text += " for the " + SecondsText(periodMs) + " period";
    return text + ": one read takes " + SecondsText(lengthMs);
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
    for (const CHmi* hmi : late) {
        if (!hmi)
            continue;
        // A read that is over is noted too: the report names it only when it took a period.
        if (hmi->IsDisconnected())
            Note(*hmi);
        else
            NoteSlow(*hmi);
    }
}

void SkippedPeriods::NoteSlow(const CHmi& hmi)
{
    // A read still without answer sets no pace: it may be a hang, which is away once its
    // time-out passes, not slow. Its length counts once it is answered.
    const int64_t length = hmi.GetLastReadLengthMs();
    if (hmi.IsCacheReading() && hmi.GetCacheReadEndMs() < 0) {
        const auto late = std::find_if(m_lateReads.begin(), m_lateReads.end(),
                                       [&hmi](const auto& read) { return read.first == &hmi; });
        if (late == m_lateReads.end())
            m_lateReads.emplace_back(&hmi, hmi.GetCacheReadNumber());
        else
            late->second = hmi.GetCacheReadNumber();
    }
    for (auto& [noted, longest] : m_slow)
        if (noted == &hmi) {
            longest = std::max(longest, length);
            return;
        }
    m_slow.emplace_back(&hmi, length);
}

void SkippedPeriods::SeeLateAnswers()
{
    // Each check sees a read's end before the next read starts: a late read that ended is still
    // its HMI's current one, and an answered one left its length as the last.
    std::erase_if(m_lateReads, [this](const auto& read) {
        const CHmi& hmi = *read.first;
        if (hmi.GetCacheReadNumber() != read.second)
            return true;
        if (hmi.GetCacheReadEndMs() < 0)
            return false;
        for (auto& [noted, longest] : m_slow)
            if (noted == &hmi)
                longest = std::max(longest, hmi.GetLastReadLengthMs());
        return true;
    });
}

bool SkippedPeriods::StillSlow(int periodMs) const
{
    return std::any_of(m_slow.begin(), m_slow.end(), [periodMs](const auto& slow) {
        // The read under way counts too: a stretch is not over while the answer still takes a
        // period or more, whatever the read before it took.
        return !slow.first->IsDisconnected() && ReadLengthMs(*slow.first) >= periodMs;
    });
}

std::string SkippedPeriods::TakeSlowNotice(std::string_view job, int periodMs)
{
    SeeLateAnswers();
    std::string text;
    for (const auto& [hmi, longest] : m_slow) {
        const int64_t length = std::max(longest, hmi->GetLastReadLengthMs());
        if (length < periodMs || hmi->IsDisconnected() ||
            std::find(m_slowShown.begin(), m_slowShown.end(), hmi) != m_slowShown.end())
            continue;
        m_slowShown.push_back(hmi);
        text += (text.empty() ? "" : "\n") + std::string(job) + ": " + NodeText(*hmi) + SlowText(periodMs, length) +
                ". The periods it cannot serve get no row; the run log counts them.";
    }
    return text;
}

void SkippedPeriods::Note(const CHmi& hmi)
{
    std::string text = NodeText(hmi);
    if (std::find(m_away.begin(), m_away.end(), text) == m_away.end())
        m_away.push_back(std::move(text));
}

std::string SkippedPeriods::TakeReport(std::string_view job, const std::vector<CHmi*>& hmis, std::string_view what,
                                       bool evenIfAway, int periodMs)
{
    SeeLateAnswers();
    if (m_count == 0)
        return {};
    for (const CHmi* hmi : hmis)
        if (!evenIfAway && hmi && hmi->IsDisconnected())
            return {};
    std::string line(job);
    line += ": " + std::to_string(m_count) + " " + std::string(what) + (m_count == 1 ? "" : "s") + " skipped";
    // A panel that went away is named as away, not also as slow; one whose read was late but
    // did not take a period (a hang it has not answered from) as away too.
    std::vector<std::string> slow;
    for (const auto& [hmi, longest] : m_slow) {
        std::string text = NodeText(*hmi);
        if (std::find(m_away.begin(), m_away.end(), text) != m_away.end())
            continue;
        const int64_t length = std::max(longest, hmi->GetLastReadLengthMs());
        if (length < periodMs) {
            // Not slower than the period: a read still unanswered, longer than any read the panel
            // answered in the run, is a hang; a panel that answered in its usual time was only
            // not asked in time. One whose replies vary is not away while a reply takes no longer
            // than its slower ones did.
            const bool underWay = hmi->GetCacheReadEndMs() < 0;
            if (underWay && hmi->GetCurrentReadLengthMs() > hmi->GetLongestReadLengthMs())
                m_away.push_back(std::move(text));
            continue;
        }
        slow.push_back(text + SlowText(periodMs, length));
    }
    if (m_away.empty() && slow.empty()) {
        // Every HMI answered, but not in time for these rows (they came faster than the reads).
        line += ": no values were read for them in time";
    } else if (!m_away.empty()) {
        line += " while ";
        for (size_t i = 0; i < m_away.size(); ++i)
            line += (i == 0 ? "" : ", ") + m_away[i];
        line += m_away.size() == 1 ? " was away" : " were away";
    }
    for (size_t i = 0; i < slow.size(); ++i)
        line += (i == 0 && m_away.empty() ? ": " : "; ") + slow[i];
    // Counting starts again; the run's end, once told, stays told.
    m_count = 0;
    m_away.clear();
    m_slow.clear();
    m_lateReads.clear();
    return line;
}

void SkippedPeriods::Clear()
{
    m_count = 0;
    m_runEndTaken = false;
    m_away.clear();
    m_slow.clear();
    m_lateReads.clear();
    m_slowShown.clear();
}
