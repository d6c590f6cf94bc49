/*
 * Checks how register values become display text and how values and names are tested: floats, BCD,
 * inserted decimal points, comparisons and raw name bytes. Floats enter as raw bytes through
 * FloatBytes, the form the conversion takes. The decimal separator and the code page are settings
 * that outlast a call, so tests that change them also put them back. One test runs under a locale
 * with a decimal comma to show that only the program's own separator counts.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>
#include <vector>

#include "core/value_format.h"
#include "platform/text_encoding.h"
#include "tests/support/test_support.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// Restores the process-wide separator whatever a test did.
struct SeparatorGuard {
    // Sets the point itself and not a remembered value. As a destructor it also runs when a test
    // leaves early through a skip or a failed assertion.
    ~SeparatorGuard() { SetDecimalPointSeparator('.'); }
};

// Copies the float's four bytes in the machine's own order; memcpy avoids reading a float through
// a pointer of another type.
std::vector<uint8_t> FloatBytes(float f)
{
    std::vector<uint8_t> b(4);
    std::memcpy(b.data(), &f, 4);
    return b;
}

// A locale whose decimal point is a comma, made into `dir` when the system has none; nullptr
// when it cannot be had.
locale_t CommaLocale(const testsupport::TempDir& dir)
{
#if defined(__SANITIZE_ADDRESS__)
    __lsan::ScopedDisabler noLeakCheck; // glibc keeps the locale path for the process
#endif
    // Prefers the locale the system already has. Only the numeric category is asked for, since the
    // decimal point is all that matters here.
    if (locale_t loc = newlocale(LC_NUMERIC_MASK, "de_DE.UTF-8", locale_t{}))
        return loc;
    // The single quotes keep the folder one word for the shell, and the tool's output is discarded
    // because its exit status is enough.
    const std::string command = "localedef -i de_DE -f UTF-8 '" + (dir / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
        return nullptr;
    // glibc looks for locales in this folder while the variable is set, so it is needed only
    // around the one call.
    setenv("LOCPATH", dir.path().c_str(), 1);
    locale_t loc = newlocale(LC_NUMERIC_MASK, "de_DE.UTF-8", locale_t{});
    unsetenv("LOCPATH");
    return loc;
}

} // namespace

TEST(ValueFormat, FloatToTextIgnoresTheProcessLocale)
{
    SeparatorGuard guard;
    testsupport::TempDir dir;
    locale_t comma = CommaLocale(dir);
    if (!comma)
        GTEST_SKIP() << "no locale with a decimal comma can be made here";
    // Switches the locale of the calling thread only and returns the previous one for switching
    // back.
    const locale_t before = uselocale(comma);
    std::string dot, own;
    auto bytes = FloatBytes(-1234.5f);
    FloatToText(bytes.data(), 4, dot, 8, 2);
    // A semicolon can come neither from the comma locale nor from the default, so finding it in
    // the result proves that this setting was used.
    SetDecimalPointSeparator(';');
    FloatToText(bytes.data(), 4, own, 8, 2);
    // The old locale must be back before the other is freed, as a locale in use may not be freed.
    // The checks wait until after that.
    uselocale(before);
    freelocale(comma);
    EXPECT_EQ(dot, "-1234.50");
    EXPECT_EQ(own, "-1234;50");
}

TEST(ValueFormat, BcdToTextAcceptsOnlyDecimalNibbles)
{
    // The low byte comes first and each nibble is one decimal digit, so 34 12 reads as 1234.
    // Leading zeros are dropped, but a value of zero keeps one digit.
    struct Case {
        std::vector<uint8_t> bytes;
        int result;
        const char* text;
    } cases[] = {
        {{0x34, 0x12}, 1, "1234"},
        {{0x99, 0x99}, 1, "9999"},
        {{0x00, 0x00}, 1, "0"},
        {{0x54, 0x76, 0x98, 0x00}, 1, "987654"},
        {{0x01, 0x00, 0x00, 0x10}, 1, "10000001"},
        {{0xA4, 0x12}, 0, "untouched"},             // 0x12A4 is no BCD value
        {{0x00, 0x00, 0x00, 0xF0}, 0, "untouched"},
        {{0x12, 0x34, 0x56}, 0, "untouched"},       // only 2 or 4 bytes
        {{0x12}, 0, "untouched"},
    };
    for (const auto& c : cases) {
        // On refusal the output must be left alone, which this starting text reveals.
        std::string out = "untouched";
        EXPECT_EQ(BcdToText(c.bytes.data(), c.bytes.size(), out), c.result) << c.text;
        EXPECT_EQ(out, c.text);
    }
}

TEST(ValueFormat, FloatToTextRoundsAndUsesTheSeparator)
{
    SeparatorGuard guard;
    // 1234.5 is an exact tie, which rounding to even would turn into 1234; the expected 1235 shows
    // that ties go up. The same case shows that a digits setting of 2 doesn't cut a four-digit
    // number.
    struct Case {
        float value;
        int digits, decimals;
        char separator;
        const char* text;
    } cases[] = {
        {2.5f, 5, 1, '.', "2.5"},
        {2.5f, 5, 1, ',', "2,5"},
        {-1.25f, 8, 2, '.', "-1.25"},
        {0.1f, 4, 3, '.', "0.100"},
        {1234.5f, 2, 0, '.', "1235"},
        // The float of 1.005 lies just below it; the nudge rounds it up as the user wrote it.
        {1.005f, 4, 2, '.', "1.01"},
        {2.675f, 4, 2, ',', "2,68"},
        {0.0f, 6, 2, '.', "0.00"},
    };
    for (const auto& c : cases) {
        SetDecimalPointSeparator(c.separator);
        auto bytes = FloatBytes(c.value);
        std::string out;
        EXPECT_EQ(FloatToText(bytes.data(), 4, out, c.digits, c.decimals), 1) << c.text;
        EXPECT_EQ(out, c.text);
    }
    std::string out = "old";
    const uint8_t two[2] = {1, 2};
    // Two bytes are no float. The call returns 0 and, unlike BcdToText, empties the output.
    EXPECT_EQ(FloatToText(two, 2, out, 5, 1), 0);
    EXPECT_EQ(out, "");
}

TEST(ValueFormat, FloatToTextOfOddValuesStaysBounded)
{
    for (float f : {std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
                    std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
        auto bytes = FloatBytes(f);
        std::string out;
        // The absurd width and the negative decimals have to be limited inside the function. The
        // largest float has 39 digits before the point, so 200 leaves ample room for honest
        // output.
        EXPECT_EQ(FloatToText(bytes.data(), 4, out, 1000000, -5), 1);
        EXPECT_FALSE(out.empty());
        EXPECT_LT(out.size(), 200u);
    }
}

TEST(ValueFormat, InsertDecimalPoint)
{
    SeparatorGuard guard;
    // The last decimals characters go behind the separator, with zeros filled in where the number
    // is too short: "5" with 2 gives 0.05, and "-45" keeps its sign in front as -0.45. The digits
    // setting removes nothing but leading blanks: eight characters "     abc" at width 4 become "
    // abc".
    struct Case {
        const char* in;
        int digits, decimals;
        char separator;
        const char* out;
    } cases[] = {
        {"12345", 4, 2, '.', "123.45"},
        {"5", 2, 2, '.', "0.05"},
        {"-45", 4, 2, '.', "-0.45"},
        {"12", 4, 2, '.', "0.12"},
        {"123", 4, 3, ',', "0,123"},
        {"123", 4, 0, '.', "123"},       // no decimals: unchanged
        {"7", 4, 5, ',', "0,00007"},
        {"", 4, 2, '.', "0.00"},
        // More integer digits than the setting: the number is written whole, never cut to
        // another number.
        {"65436", 4, 0, '.', "65436"},
        {"5436", 4, 0, '.', "5436"},
        {"1234567", 3, 2, '.', "12345.67"},
        {"-1234567", 3, 2, '.', "-12345.67"},
        {"-32768", 4, 0, '.', "-32768"},
        {"4294967295", 4, 2, ',', "42949672,95"},
        {"98765", 3, 0, '.', "98765"},
        {"123", 0, 0, '.', "123"},
        {"123", -10, 0, '.', "123"},     // a nonsense width drops nothing either
        // A padded hex text loses only the padding past the width.
        {"     abc", 4, 0, '.', " abc"},
        {"    1234", 4, 0, '.', "1234"},
        {"12345678", 4, 0, '.', "12345678"},
        {"  ff", 4, 0, '.', "  ff"},
    };
    for (const auto& c : cases) {
        SetDecimalPointSeparator(c.separator);
        // A fresh copy for every case, because the call changes its input as well as filling out.
        std::string text = c.in, out;
        // The return value is the length of the finished text.
        EXPECT_EQ(InsertDecimalPoint(text, c.digits, c.decimals, out), static_cast<int>(std::strlen(c.out))) << c.in;
        EXPECT_EQ(out, c.out) << c.in;
        EXPECT_EQ(text, c.out) << "the text is changed in place";
    }
}

TEST(ValueFormat, CompareByOperatorBySignedness)
{
    // Type 1 compares as signed, types 0, 2 and 3 as unsigned, and other types give false. So
    // 0xFFFFFFFF is -1 for type 1 and not above 1, but the largest value for the others. Unknown
    // operators are false even where the operands are equal.
    struct Case {
        const char* op;
        uint32_t item, reference;
        int type;
        bool result;
    } cases[] = {
        {">", 0xFFFFFFFFu, 1, 1, false}, // signed: -1 > 1
        {">", 0xFFFFFFFFu, 1, 0, true},  // unsigned
        {">", 0xFFFFFFFFu, 1, 2, true},
        {">", 0xFFFFFFFFu, 1, 3, true},
        {"<", 0x80000000u, 0, 1, true},
        {">=", 5, 5, 0, true},
        {"<=", 4, 5, 0, true},
        {"<=", 6, 5, 0, false},
        {"!=", 5, 5, 1, false},
        {"!=", 5, 6, 1, true},
        {"=", 7, 7, 3, true},
        {"=", 7, 8, 3, false},
        {"<", 1, 2, 0, true},
        {"==", 7, 7, 0, false},  // not one of the six
        {"=>", 7, 7, 0, false},
        {"", 7, 7, 0, false},
        {"=", 7, 7, 4, false},   // unknown type
        {"=", 7, 7, -1, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CompareByOperator(c.op, c.item, c.reference, c.type), c.result)
            << c.op << " " << c.item << " " << c.reference << " type " << c.type;
}

TEST(ValueFormat, IsValidNameCleansOrRefuses)
{
    // The first byte is judged more strictly than the rest: a control character or 8-bit byte
    // there refuses the name, while later ones are just left out. The characters ":", "/" and "|"
    // refuse it at a later position too.
    struct Case {
        std::string bytes;
        int result;
        const char* out;
    } cases[] = {
        {"Ab\x01" "c", 1, "Abc"},
        {"Line_01", 1, "Line_01"},
        {std::string("AB\0\0", 4), 1, "AB"},      // trailing zero bytes are skipped
        {"A\xC4x", 1, "Ax"},                      // later 8-bit bytes are skipped
        {"A:b", 0, ""},
        {"a/b", 0, ""},
        {"ab|", 0, ""},
        {"\xC4" "bc", 0, ""},                     // first byte 8-bit
        {"\x01" "bc", 0, ""},                     // first byte a control character
        {std::string("\0ab", 3), 0, ""},
    };
    for (const auto& c : cases) {
        std::string out = "x";
        EXPECT_EQ(IsValidName(c.bytes.data(), c.bytes.size(), out), c.result) << c.bytes;
        // After a refusal only the result is checked; the content of out is left open.
        if (c.result) {
            EXPECT_EQ(out, c.out);
        }
    }
}

TEST(ValueFormat, BytesToTextSkipsZerosAndConvertsTheCodePage)
{
    const char bytes[] = {'A', 0, 'B', 'C', 0, 0};
    std::string out = "old";
    // The result counts the bytes taken in, zeros included, and not the three characters written.
    EXPECT_EQ(BytesToText(bytes, sizeof bytes, out), 6);
    EXPECT_EQ(out, "ABC");

    platform::SetCodePage("CP1252");
    const char latin[] = {'\xC4', 'r', 'g', 0};
    // The byte C4 grows to two in UTF-8 while the zero is dropped, so input and output are both
    // four bytes long here; the result still stands for the input.
    EXPECT_EQ(BytesToText(latin, 4, out), 4);
    EXPECT_EQ(out, "\xC3\x84rg");
    platform::SetCodePage("");
}
