// UnwrittenRows: counts of rows that reached no table and their texts.
#include "linkages/database/unwritten_rows.h"

#include <algorithm>

#include "core/time_name.h"

namespace {

std::string Rows(size_t n)
{
    return std::to_string(n) + (n == 1 ? " row" : " rows");
}

// Each end moves on its own, so stamps may come in any order: with first 100 and last 200, a stamp
// of 50 moves only first.
void Widen(UnwrittenRows::Count& into, std::time_t first, std::time_t last)
{
    into.first = std::min(into.first, first);
    into.last = std::max(into.last, last);
}

} // namespace

// Looks for a count with the same table and cause and raises it. A new pair goes to the end, which
// keeps the order of first arrival that Take and TableLines rely on.
void UnwrittenRows::Add(std::string_view table, std::string_view why, std::time_t stamp)
{
    for (Count& count : m_counts)
        if (count.table == table && count.why == why) {
            ++count.rows;
            Widen(count, stamp, stamp);
            return;
        }
    m_counts.push_back({std::string(table), std::string(why), 1, stamp, stamp});
}

std::vector<UnwrittenRows::Count> UnwrittenRows::Take(std::string_view why)
{
    std::vector<Count> taken, kept;
    // The conditional picks the target vector itself, so each count is moved whole into exactly
    // one of the two and both keep their order.
    for (Count& count : m_counts)
        (why.empty() || count.why == why ? taken : kept).push_back(std::move(count));
    m_counts.swap(kept);
    return taken;
}

std::string UnwrittenRows::StampText(std::time_t stamp)
{
    std::string text;
    ExpandTimeNameAt("%y-%m-%d %H:%M:%S", text, platform::FromTimeT(stamp));
    return text;
}

std::string UnwrittenRows::LogText(const Count& count)
{
    return "table [" + count.table + "]: " + Rows(count.rows) + " not written (" + count.why + "), first " +
           StampText(count.first) + ", last " + StampText(count.last);
}

std::string UnwrittenRows::TableLines(const std::vector<Count>& counts)
{
    std::vector<Count> tables;
    for (const Count& count : counts) {
        // Only the table is compared, so counts of different causes fall together: 2 rows of one
        // cause and 3 of another for T give "T: 5 rows".
        auto same = std::find_if(tables.begin(), tables.end(), [&](const Count& t) { return t.table == count.table; });
        if (same == tables.end()) {
            // The table's first count is copied as its running sum. The copy still carries that
            // count's cause, which the lines never print.
            tables.push_back(count);
        } else {
            same->rows += count.rows;
            Widen(*same, count.first, count.last);
        }
    }
    std::string lines;
    for (const Count& table : tables) {
        if (!lines.empty())
            lines += '\n';
        lines += table.table + ": " + Rows(table.rows) + ", " + StampText(table.first) + " to " +
                 StampText(table.last);
    }
    return lines;
}

size_t UnwrittenRows::Total(const std::vector<Count>& counts)
{
    size_t total = 0;
    for (const Count& count : counts)
        total += count.rows;
    return total;
}
