// TriggerReadFloor: the HMIs' cache reads a row must not take: those started before its trigger
// was seen or its row before was written, and for a period's row those asked for outside its
// period.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class CHmi;
struct tagXCell;

// A read another table started (a periodic table reads a second before it falls due) may have
// finished before the trigger came and would otherwise count as the triggered row's read; the
// row would then hold the values from before its edge. Noted when the trigger makes the table
// due, the floor lets only reads started later count, and has older finished reads reaped so
// that the HMIs are read again. A period's row also takes only reads asked for in its window:
// from a second before its due time to a second before the next one's (SetWindow).
class TriggerReadFloor {
public:
    // How much longer than the read before a read answered after the row's period may take and
    // still be taken as the panel's usual pace, not a hang.
    static constexpr int64_t kSteadyReadSlackMs = 500;
    // How long after its answer-by time a panel's first answer of the run (no pace known yet) is
    // still the row's, at the least: a period more, or this much when that is longer.
    static constexpr int64_t kFirstAnswerSlackMs = 2000;

    // At the trigger, or after a row: every read started so far is too old. The window goes.
    void Note(const std::vector<CHmi*>& hmis);
    // After a row: the reads it took are too old for the next one, and so is every read before
    // them; a read of an HMI whose words the row held, asked after the held one (in the next
    // period's window, while the row waited for a slower HMI), is not. The window goes.
    void NoteTaken(const std::vector<CHmi*>& hmis);
    // The row serves a period: only reads asked for in [fromMs, untilMs) and answered before
    // answerByMs (local time) are its.
    void SetWindow(const std::vector<CHmi*>& hmis, int64_t fromMs, int64_t untilMs, int64_t answerByMs);
    // While the row still waits: the period after it can have no row, and the reads asked for it
    // before `beforeMs` (local time; asked after the row's window) are for none. ReapOlderReads
    // reaps them, so that the next period's reads are asked in its own window. A new window, a
    // Note or a Clear ends it.
    void DropReadsAskedBefore(int64_t beforeMs) { m_dropBeforeMs = beforeMs; }
    void Clear()
    {
        m_floor.clear();
        m_window.reset();
        m_held.clear();
        m_dropBeforeMs.reset();
    }
    bool IsSet() const { return !m_floor.empty(); }
    bool HasWindow() const { return m_window.has_value(); }
    // Reaps the finished reads too old for the row or answered too late for it, those whose words
    // it holds (not the read asked after one), those DropReadsAskedBefore drops, and those asked
    // before the clock went back, so the next start reads again; not those `keep` names (another
    // job's row still needs them).
    void ReapOlderReads(const std::function<bool(const CHmi&)>& keep = {}) const;
    // The HMI's current read started before the trigger, the row before, or the row's window.
    bool IsOlderRead(const CHmi& hmi) const;
    // The HMI's current read is the row's: neither older nor asked for after its window, and
    // answered (or still to be answered) in time.
    bool IsForRow(const CHmi& hmi) const;
    // The HMI's read for the row (a period's or an edge's) has answered: its items' words of the linkage's buffer
    // (`words`, `count` long) are kept for the row. While the row waits for a slower HMI, this
    // one may be read again for another job: the row is still written from the read asked for it.
    // A new window, a Note or a Clear lets them go. A read with a refused item is not kept.
    void Hold(const CHmi& hmi, const uint16_t* words, size_t count);
    bool Holds(const CHmi& hmi) const;
    // When the held read of the HMI was answered (local ms); -1 when none is held.
    int64_t HeldEndMs(const CHmi& hmi) const;
    bool HoldsAny() const { return !m_held.empty(); }
    // Whether the item's words are a held read's: that read refused none of its HMI's items,
    // whatever the item's flag says of a later read.
    bool HoldsItem(const tagXCell& item) const;
    // Puts the held HMIs' items' words into a copy of the linkage's buffer, as their reads for
    // the row left them.
    void PutHeldWords(std::vector<uint16_t>& words) const;

private:
    // The HMI's current read, asked for in the window, was (or is still to be) answered a period
    // or more after the row's time, slower than the panel's usual pace: it is not the row's, and
    // once in it is reaped so that the panel is read again.
    bool AnsweredTooLate(const CHmi& hmi) const;
    // The HMI's current read is the one whose words are held (not one asked after it).
    bool HoldsCurrentRead(const CHmi& hmi) const;
    // The HMI's current read was asked before DropReadsAskedBefore's time and is no read the row
    // may still take: asked after its window, or after the read it holds.
    bool IsDroppedRead(const CHmi& hmi) const;
    // The HMI's current read was asked later than the clock now says (before it was set back).
    static bool AskedAheadOfClock(const CHmi& hmi);
    // Each HMI with the number of the last read too old for the row (0: none is).
    std::vector<std::pair<CHmi*, uint32_t>> m_floor;
    struct Window {
        int64_t fromMs;     // the first ask time that is the row's
        int64_t untilMs;    // the first that is not
        int64_t answerByMs; // an answer from then on holds values newer than the row may hold
    };
    std::optional<Window> m_window;
    struct Held {
        const CHmi* hmi;
        uint32_t readNumber;                          // the read whose words they are
        int64_t endMs;                                // when it was answered
        std::vector<std::pair<size_t, uint16_t>> words; // (index into the buffer, value)
    };
    std::vector<Held> m_held;
    std::optional<int64_t> m_dropBeforeMs;
};
