// UnwrittenRows: the rows of a database linkage that reached no table, counted per table and
// cause with the stamps of the first and the last, so that the log and the user learn of every
// one of them.
#pragma once
#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

class UnwrittenRows {
public:
    struct Count {
        std::string table;
        std::string why;
        size_t rows = 0;
        std::time_t first = 0;
        std::time_t last = 0;
    };

    void Add(std::string_view table, std::string_view why, std::time_t stamp);
    bool Empty() const { return m_counts.empty(); }
    // The counts so far of that cause (of every cause when `why` is empty), in the order their
    // tables and causes first came; the others are kept.
    std::vector<Count> Take(std::string_view why = {});

    // "table [T]: 3 rows not written (why), first <stamp>, last <stamp>", for the log.
    static std::string LogText(const Count& count);
    // One line per table, its causes added up: "T: 3 rows, <first> to <last>".
    static std::string TableLines(const std::vector<Count>& counts);
    static size_t Total(const std::vector<Count>& counts);
    // "YYYY-MM-DD hh:mm:ss" in local time.
    static std::string StampText(std::time_t stamp);

private:
    std::vector<Count> m_counts;
};
