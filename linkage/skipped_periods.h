// SkippedPeriods: the periods of a periodic job that fell due while one of its HMIs was away.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class CHmi;

// A period that falls due while an HMI of its job is disconnected, or whose reads are answered only
// after the next period fell due, gets no row: there are no values read for it. The gap is not left
// unexplained: the skipped periods are counted with the HMIs that were away or late, and told in
// one line once they are all back (or when the run ends).
class SkippedPeriods {
public:
    // `count` periods (or triggers) fell due and were skipped; notes which of the HMIs were away.
    void Count(const std::vector<CHmi*>& hmis, int count = 1);
    // `count` rows were skipped because these HMIs held no read for them in time: one marked away
    // is named as away, one whose answered reads take the period or more (the one still under
    // way counts once it is answered) as answering too slowly, with how long its reads take,
    // and the others are not named.
    void CountLate(const std::vector<CHmi*>& late, int count = 1);
    // Whether an HMI named as too slow still is: its last read took a period (`periodMs`) or
    // more, or the one under way has. A stretch of slow reads is told once, when it ends.
    bool StillSlow(int periodMs) const;
    // Once periods were skipped and none of the HMIs is disconnected any more: the line that says
    // how many periods (or `what`) of the job (`job`, such as "Table [Log]") were skipped while
    // which HMIs were away, and counting starts again. Empty otherwise. `evenIfAway` (the run
    // ends): the line is given while an HMI is still away too.
    // `periodMs`: the job's period, which a slow HMI's reads are measured against (0: a trigger's).
    std::string TakeReport(std::string_view job, const std::vector<CHmi*>& hmis, std::string_view what = "period",
                           bool evenIfAway = false, int periodMs = 0);
    // For the window, once in a run for each HMI: the text that says an HMI counted here answers
    // too slowly for the job's period (`periodMs`), with how long one read takes; empty when
    // none newly is.
    std::string TakeSlowNotice(std::string_view job, int periodMs);
    int GetCount() const { return m_count; }
    // The run's end is told once: true the first time after a Clear (each run starts with one).
    bool TakeRunEnd() { return !std::exchange(m_runEndTaken, true); }
    void Clear();

private:
    void Note(const CHmi& hmi);
    void NoteSlow(const CHmi& hmi);
    // The slow HMIs' reads that were under way when counted and have been answered since: their
    // lengths count from now on.
    void SeeLateAnswers();

    int m_count = 0;
    bool m_runEndTaken = false;
    std::vector<std::string> m_away; // "HMI[name][address:port]", in the order they were seen away
    // HMIs that answer, only too slowly, with the longest read seen of each (ms).
    std::vector<std::pair<const CHmi*, int64_t>> m_slow;
    // The read each of them had under way when counted, until it ends (its number).
    std::vector<std::pair<const CHmi*, uint32_t>> m_lateReads;
    std::vector<const CHmi*> m_slowShown; // told in the window this run
};
