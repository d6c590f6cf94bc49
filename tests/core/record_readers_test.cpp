/*
 * Checks reading rows of integers from separated text and moving a cursor forward by a count given
 * as text. Both work on a TextCursor, so the cases compare its position as well as the result: the
 * next read starts there, even after a failure.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/record_readers.h"

// The cursor ends behind the CR LF even when a row is refused, so "5,2" fails but is consumed. It
// stays put only when no CR LF is found.
TEST(RecordReaders, ReadCsvIntRow)
{
    const std::string long32(32, '1'), long33(33, '1');
    struct Case {
        std::string text;
        char separator;
        // Its size sets how many fields are wanted, and entries the row does not reach keep these
        // values.
        std::vector<int> preset;
        int result;
        std::vector<int> numbers;
        size_t position;
    } cases[] = {
        {"1,\"2\",3\r\nnext", ',', {0, 0, 0}, 1, {1, 2, 3}, 9},
        {"7;8;9\r\n", ';', {0, 0, 0}, 1, {7, 8, 9}, 7},
        {"4,5,6,7\r\n", ',', {0, 0, 0}, 1, {4, 5, 6}, 9},          // the last field runs to the end
        {"1,2\r\n", ',', {0, 0, 9, 9}, 1, {1, 2, 9, 9}, 5},        // first number 1: the short row is fine
        {"5,2\r\n", ',', {0, 0, 9}, 0, {5, 0, 9}, 5},              // else a missing separator fails
        {"3\r\n", ',', {1, 0, 0}, 1, {3, 0, 0}, 3},                // a preset 1 counts too
        {"3\r\n", ',', {0, 0, 0}, 0, {0, 0, 0}, 3},
        {"1," + long32 + ",3\r\n", ',', {0, 0, 0}, 1, {1, 2147483647, 3}, 38},
        {"1," + long33 + ",3\r\n", ',', {0, 0, 0}, 0, {1, 0, 0}, 39},
        {"1,2," + long33 + "\r\n", ',', {0, 0, 0}, 1, {1, 2, 2147483647}, 39}, // a long last field
        {"\" 12\",-4,x\r\n", ',', {0, 0, 0}, 1, {12, -4, 0}, 12},
        {"1,2,3", ',', {0, 0, 0}, 0, {0, 0, 0}, 0},                // no CR LF: nothing moves
        {"", ',', {0}, 0, {0}, 0},
    };
    for (const auto& c : cases) {
        TextCursor cursor(c.text);
        std::vector<int> numbers = c.preset;
        EXPECT_EQ(ReadCsvIntRow(cursor, c.separator, numbers), c.result) << c.text;
        EXPECT_EQ(numbers, c.numbers) << c.text;
        EXPECT_EQ(cursor.Position(), c.position) << c.text;
    }
}

TEST(RecordReaders, CsvRowsOneAfterAnother)
{
    const std::string text = "1,2\r\n3,4\r\n";
    TextCursor cursor(text);
    std::vector<int> row(2);
    ASSERT_EQ(ReadCsvIntRow(cursor, ',', row), 1);
    EXPECT_EQ(row, (std::vector<int>{1, 2}));
    ASSERT_EQ(ReadCsvIntRow(cursor, ',', row), 1);
    EXPECT_EQ(row, (std::vector<int>{3, 4}));
    // At the end of the text the result is 0, the same as for a bad row, so only the cursor
    // position tells the two apart.
    EXPECT_EQ(ReadCsvIntRow(cursor, ',', row), 0);
}

// The text at the cursor decides the unit. With the \x02REV mark, 24 bytes reach exactly the end
// and are allowed. Without it, two commands take 2 * 306 = 612 of the 700 bytes, while three would
// need 918. The largest int must be refused too, although its product with 306 does not fit 32
// bits.
TEST(RecordReaders, AdvanceByCount)
{
    const std::string marked = std::string("\x02REV", 4) + std::string(20, 'm');
    const std::string plain(700, 'p');
    struct Case {
        const std::string* text;
        const char* count;
        int result;
        size_t position;
    } cases[] = {
        {&marked, "0", 1, 0},
        {&marked, "10", 1, 10},     // a revision-marked block is counted in bytes
        {&marked, "24", 1, 24},
        {&marked, "25", 0, 0},      // past the end: refused, the cursor stays
        {&plain, "2", 1, 612},      // 306 bytes a command
        {&plain, "3", 0, 0},
        {&plain, "-1", 0, 0},
        {&plain, "x", 1, 0},        // no number reads as 0
        {&plain, "2147483647", 0, 0},
    };
    for (const auto& c : cases) {
        TextCursor cursor(*c.text);
        EXPECT_EQ(AdvanceByCount(cursor, c.count), c.result) << c.count;
        EXPECT_EQ(cursor.Position(), c.position) << c.count;
    }
}
