#include "linkage/trigger_read_floor.h"

#include <algorithm>

#include "hmi/hmi.h"
#include "platform/clock.h"

void TriggerReadFloor::Note(const std::vector<CHmi*>& hmis)
{
    m_floor.clear();
    m_window.reset();
    m_held.clear();
    m_dropBeforeMs.reset();
    for (CHmi* hmi : hmis)
        m_floor.emplace_back(hmi, hmi->GetCacheReadNumber());
}

void TriggerReadFloor::NoteTaken(const std::vector<CHmi*>& hmis)
{
    std::vector<Held> held = std::move(m_held);
    Note(hmis);
    for (const Held& taken : held)
        for (auto& [hmi, number] : m_floor)
            if (hmi == taken.hmi)
                number = taken.readNumber;
}

void TriggerReadFloor::SetWindow(const std::vector<CHmi*>& hmis, int64_t fromMs, int64_t untilMs, int64_t answerByMs)
{
    // The floor stays: a read another row took is not taken again.
    if (m_floor.empty())
        for (CHmi* hmi : hmis)
            m_floor.emplace_back(hmi, 0);
    m_window = Window{fromMs, untilMs, answerByMs};
    // What was held was read for the window before.
    m_held.clear();
    m_dropBeforeMs.reset();
}

void TriggerReadFloor::ReapOlderReads(const std::function<bool(const CHmi&)>& keep) const
{
    for (const auto& [hmi, number] : m_floor)
        // A held read's words are kept for the row: its panel is read again at once, so that a
        // read for the next period is asked in time, as the slower panels' are. That read is the
        // next period's and stays: reaping it too would read the panel over and over while the
        // row waits, and leave it with whichever read was asked last when the window moves.
        if ((IsOlderRead(*hmi) || AnsweredTooLate(*hmi) || HoldsCurrentRead(*hmi) || IsDroppedRead(*hmi) ||
             AskedAheadOfClock(*hmi)) &&
            (hmi->IsCacheReady() || hmi->IsCacheStale()) && !(keep && keep(*hmi)))
            hmi->StopCacheThread();
}

bool TriggerReadFloor::IsOlderRead(const CHmi& hmi) const
{
    for (const auto& [noted, number] : m_floor)
        if (noted == &hmi)
            return hmi.GetCacheReadNumber() <= number ||
                   (m_window && hmi.GetCacheReadStartMs() < m_window->fromMs);
    return false;
}

bool TriggerReadFloor::IsForRow(const CHmi& hmi) const
{
    if (IsOlderRead(hmi))
        return false;
    if (!m_window)
        return true;
    return hmi.GetCacheReadStartMs() < m_window->untilMs && !AnsweredTooLate(hmi);
}

bool TriggerReadFloor::AnsweredTooLate(const CHmi& hmi) const
{
    if (!m_window)
        return false;
    const int64_t end = hmi.GetCacheReadEndMs();
    const int64_t at = end >= 0 ? end : platform::LocalTimeMs();
    if (at < m_window->answerByMs)
        return false;
    // Answered a period or more after the row's time. A panel that hung on the read may answer
    // with what it holds when it goes on, which is not of the row's time: such an answer is the
    // row's only from a panel whose reads all take that long (the one before took as long). The
    // run's first answer has no pace to compare with: a slow panel keeps its first row when it
    // answers within a period (and kFirstAnswerSlackMs) after, and one that hung from the start
    // does not.
    const int64_t prior = hmi.GetPriorReadLengthMs();
    if (prior < 0)
        return at >= m_window->answerByMs + std::max(m_window->untilMs - m_window->fromMs, kFirstAnswerSlackMs);
    return hmi.GetCurrentReadLengthMs() > prior + kSteadyReadSlackMs;
}

void TriggerReadFloor::Hold(const CHmi& hmi, const uint16_t* words, size_t count)
{
    if (!words || Holds(hmi))
        return;
    std::vector<std::pair<size_t, uint16_t>> kept;
    for (int i = 0; i < hmi.GetMemoryItemCount(); ++i) {
        const tagXCell* item = hmi.GetMemoryItem(i);
        if (!item || item->condition)
            continue;
        // The row tells a refused item by the item's flag, which the next read sets anew: such a
        // read is not kept, and the row takes the HMI's words as they stand, as without a copy.
        if (item->refused.load())
            return;
        const size_t length = CellWordCount(*item);
        for (size_t w = 0; w < length && item->wordIndex + w < count; ++w)
            kept.emplace_back(item->wordIndex + w, words[item->wordIndex + w]);
    }
    m_held.push_back({&hmi, hmi.GetCacheReadNumber(), hmi.GetCacheReadEndMs(), std::move(kept)});
}

bool TriggerReadFloor::Holds(const CHmi& hmi) const
{
    return std::any_of(m_held.begin(), m_held.end(), [&hmi](const Held& held) { return held.hmi == &hmi; });
}

bool TriggerReadFloor::HoldsCurrentRead(const CHmi& hmi) const
{
    return std::any_of(m_held.begin(), m_held.end(), [&hmi](const Held& held) {
        return held.hmi == &hmi && held.readNumber == hmi.GetCacheReadNumber();
    });
}

bool TriggerReadFloor::IsDroppedRead(const CHmi& hmi) const
{
    // A read the row may still take (its own, not held) stays; one asked after the held one does not.
    return m_dropBeforeMs && hmi.GetCacheReadStartMs() < *m_dropBeforeMs && !HoldsCurrentRead(hmi) &&
           (Holds(hmi) || !IsForRow(hmi));
}

bool TriggerReadFloor::AskedAheadOfClock(const CHmi& hmi)
{
    // Asked before the clock went back: no window takes it until the clock catches up with it.
    return hmi.GetCacheReadStartMs() > platform::LocalTimeMs();
}

int64_t TriggerReadFloor::HeldEndMs(const CHmi& hmi) const
{
    for (const Held& held : m_held)
        if (held.hmi == &hmi)
            return held.endMs;
    return -1;
}

bool TriggerReadFloor::HoldsItem(const tagXCell& item) const
{
    return std::any_of(m_held.begin(), m_held.end(), [&item](const Held& held) {
        return std::any_of(held.words.begin(), held.words.end(),
                           [&item](const auto& word) { return word.first == item.wordIndex; });
    });
}

void TriggerReadFloor::PutHeldWords(std::vector<uint16_t>& words) const
{
    for (const Held& held : m_held)
        for (const auto& [index, value] : held.words)
            if (index < words.size())
                words[index] = value;
}
