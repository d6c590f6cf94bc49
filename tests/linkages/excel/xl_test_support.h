// The independent readers of the Excel tests: openpyxl for workbooks, Python's csv module for
// CSV files, both run through the system's Python; one line of output per fact or row.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace xltest {

inline std::vector<std::string> RunReader(const char* script, const std::filesystem::path& path,
                                          const std::string& more = {})
{
    std::string command = std::string(TELVIUM_PYTHON3) + " " + script + " '" + path.string() + "'" + more + " 2>&1";
    std::vector<std::string> lines;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return lines;
    std::string all;
    std::array<char, 4096> buffer;
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        all.append(buffer.data(), n);
    EXPECT_EQ(pclose(pipe), 0) << all;
    size_t start = 0;
    for (size_t end; (end = all.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(all.substr(start, end - start));
    return lines;
}

// sheet|<name>|<state>, cell|<sheet>|<ref>|<python type>|<value>, comment|..., protected|...
inline std::vector<std::string> ReadWithOpenpyxl(const std::filesystem::path& path)
{
    return RunReader(TELVIUM_READ_WORKBOOK, path);
}

// Each row as a JSON list of its cells.
inline std::vector<std::string> ReadCsv(const std::filesystem::path& path)
{
    return RunReader(TELVIUM_READ_CSV, path);
}

// The differences between a sheet of the workbook and the CSV file over columns 1 to `right`
// and rows 1 to `bottom`, one line each; none when they hold the same cells.
inline std::vector<std::string> CompareWithCsv(const std::filesystem::path& book, const std::string& sheet,
                                               const std::filesystem::path& csv, int right, int bottom)
{
    return RunReader(TELVIUM_COMPARE_BOOK_CSV, book,
                     " '" + sheet + "' '" + csv.string() + "' " + std::to_string(right) + " " + std::to_string(bottom));
}

} // namespace xltest
