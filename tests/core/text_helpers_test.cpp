/*
 * Pins down the small text functions by tables of inputs and expected results: searching, copying,
 * line and quote handling, number conversions and character classes. Most cases sit at the edges,
 * such as empty texts, positions past the end and values too large for the type. Two tests change
 * surrounding state, the code page and the locale, to show which results depend on it and which
 * must not.
 */
#include <gtest/gtest.h>

#include "core/text_helpers.h"
#include "platform/text_encoding.h"
#include "tests/support/test_support.h"

TEST(TextHelpers, SearchingAndCopying)
{
    EXPECT_EQ(FindSubstring("Application", "App", 0), 0); // 0 from 0: the text begins with it
    // Starting at 2 skips the match at 1, and the result is still counted from the beginning of
    // the text.
    EXPECT_EQ(FindSubstring("abcabc", "bc", 2), 4);
    EXPECT_EQ(FindSubstring("abc", "x", 0), -1);
    // A start past the end or below zero counts as not found.
    EXPECT_EQ(FindSubstring("abc", "c", 7), -1);
    EXPECT_EQ(FindSubstring("abc", "c", -1), -1);

    EXPECT_EQ(FindCharFrom("a:b:c", ':', 0), 1);
    EXPECT_EQ(FindCharFrom("a:b:c", ':', 2), 3);
    EXPECT_EQ(FindCharFrom("a:b:c", ':', 4), -1);
    EXPECT_EQ(FindCharFrom("a:b:c", ':', 5), -1); // start past the end
    EXPECT_EQ(FindCharFrom("", ':', 0), -1);

    // The old content makes it visible that each call replaces the output; an empty or
    // out-of-range copy has to clear it.
    std::string out = "old";
    CopySubstring("HMI:D100", 4, 4, out);
    EXPECT_EQ(out, "D100");
    CopySubstring("HMI:D100", 4, 99, out); // bounded by the text
    EXPECT_EQ(out, "D100");
    CopySubstring("HMI:D100", 2, 0, out);
    EXPECT_EQ(out, "");
    CopySubstring("HMI:D100", 20, 3, out);
    EXPECT_EQ(out, "");

    std::string text = "1,000,000";
    RemoveChar(text, ',');
    EXPECT_EQ(text, "1000000");
}

TEST(TextHelpers, LinesSpacesAndQuotes)
{
    // One line break is consumed per call. CR LF and LF CR count as a single break, but two equal
    // characters are two: "a\r\r\nb" leaves "\r\nb". Without a break the result is empty.
    struct Case {
        const char* text;
        const char* next;
    } lines[] = {
        {"a\r\nb", "b"}, {"a\n\rb", "b"}, {"a\rb", "b"}, {"a\nb", "b"},
        {"a\n\nb", "\nb"}, {"a\r\r\nb", "\r\nb"}, {"a\r\n", ""}, {"abc", ""}, {"", ""},
    };
    for (const auto& c : lines)
        EXPECT_EQ(NextTextLine(c.text), c.next) << c.text;

    EXPECT_EQ(SkipSpaces("   x y"), "x y");
    EXPECT_EQ(SkipSpaces("x"), "x");
    EXPECT_TRUE(SkipSpaces("    ").empty());

    // The leading quote decides: a closing quote is dropped only when there was an opening one, so
    // 12" stays as it is. Inner quotes are kept, and a lone quote becomes empty.
    struct Quote {
        const char* in;
        const char* out;
    } quotes[] = {
        {"\"12\"", "12"}, {"\"12", "12"}, {"12\"", "12\""}, {"\"", ""}, {"\"\"", ""},
        {"\"a\"b\"", "a\"b"}, {"", ""},
    };
    for (const auto& q : quotes) {
        std::string s = q.in;
        StripQuotes(s);
        EXPECT_EQ(s, q.out) << q.in;
    }
}

TEST(TextHelpers, HexVersionAndIntegerConversions)
{
    const uint8_t bytes[] = {0x84, 0x0A, 0x00, 0xFF};
    std::string hex = "old";
    BytesToHex(bytes, sizeof bytes, hex);
    EXPECT_EQ(hex, "840a00ff");
    BytesToHex(bytes, 0, hex);
    EXPECT_EQ(hex, "");

    // The points are dropped and the digits read as one number in the given base: "1.00.21"
    // becomes 10021, which in base 16 is 65536 + 33 = 65569. Reading stops at the first character
    // that is no digit of the base.
    EXPECT_EQ(ParseVersionNumber("1.00.21", 16), 65569u);
    EXPECT_EQ(ParseVersionNumber("3.00.00.03", 16), 0x3000003u);
    EXPECT_EQ(ParseVersionNumber("1.00.21", 10), 10021u);
    EXPECT_EQ(ParseVersionNumber("1.2x", 16), 0x12u);
    EXPECT_EQ(ParseVersionNumber("FFFF.FFFF.FF", 16), 0xFFFFFFFFu); // saturates at 32 bits
    EXPECT_EQ(ParseVersionNumber("", 16), 0u);

    // Conversion skips leading blanks, stops at the first non-digit and gives 0 when there is none
    // to read. Numbers too large for int end at its limits; the lowest one is written as a
    // subtraction because 2147483648 doesn't fit an int literal.
    struct Int {
        const char* text;
        int value;
    } ints[] = {
        {"42", 42}, {"  -17", -17}, {"+8", 8}, {"12abc", 12}, {"abc", 0}, {"", 0},
        {"99999999999", 2147483647}, {"-99999999999", -2147483647 - 1},
    };
    for (const auto& i : ints)
        EXPECT_EQ(TextToInt(i.text), i.value) << i.text;

    EXPECT_EQ(WideToAnsi(u"Gr\u00fc\u00dfe"), "Gr\u00fc\u00dfe"); // UTF-8 code page: unchanged
    // The code page stays in force for later calls, so it is set back at the end of the test.
    platform::SetCodePage("CP1252");
    // The literal is split before "e" because that letter is a hex digit and would otherwise be
    // read as part of the escape.
    EXPECT_EQ(WideToAnsi(u"Gr\u00fc\u00dfe"), "Gr\xfc\xdf" "e");
    platform::SetCodePage("");
}

TEST(TextHelpers, DigitTests)
{
    // start and count choose the range that is tested, and the three flags are the results
    // expected from the hex, decimal and number checks in that order.
    struct Case {
        const char* text;
        int start, count;
        bool hex, decimal, number;
    } cases[] = {
        {"1A2f", 0, 4, true, false, false},
        {"1234", 0, 4, true, true, true},
        {"12.5", 0, 4, false, false, true},
        {"12.", 0, 3, false, false, false},  // the point must stand before a digit
        {".5", 0, 2, false, false, true},
        {"12.5", 0, 2, true, true, true},    // only the range counts
        {"x123", 1, 3, true, true, true},
        {"abc", 0, 0, true, true, true},     // a count of 0 on a non-empty text
        {"", 0, 0, false, false, false},     // an empty text
        {"123", 2, 5, false, false, false},  // a range past the end
        {"123", -1, 2, false, false, false},
        {"1g", 0, 2, false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsHexDigits(c.text, c.start, c.count), c.hex) << c.text << " " << c.start;
        EXPECT_EQ(IsDecimalDigits(c.text, c.start, c.count), c.decimal) << c.text << " " << c.start;
        EXPECT_EQ(IsDecimalNumber(c.text, c.start, c.count), c.number) << c.text << " " << c.start;
    }
}

// Case and character classes of ASCII only, whatever the locale the program takes from its
// environment: in a Turkish one <cctype> pairs no 'i' with 'I', in a single-byte one the bytes of
// UTF-8 characters are letters and blanks.
TEST(TextHelpers, AsciiCaseAndClassesInEveryLocale)
{
    const std::pair<const char*, const char*> locales[] = {{"tr_TR", "UTF-8"}, {"de_DE", "ISO-8859-1"}};
    for (const auto& [source, charmap] : locales) {
        // Lasts for one round, so each locale is left before the next is entered.
        testsupport::ScopedLocale locale(source, charmap);
        ASSERT_TRUE(locale.ok()) << locale.error();
        EXPECT_EQ(AsciiUpper("select i into outfile"), "SELECT I INTO OUTFILE") << source;
        // Only the ASCII letters are folded; the bytes of the two UTF-8 characters come through
        // unchanged.
        EXPECT_EQ(AsciiLower("REV_DOMI \xC3\x84\xC4\xB0"), "rev_domi \xC3\x84\xC4\xB0") << source;
        EXPECT_TRUE(EqualsAsciiNoCase("Signed", "SIGNED")) << source;
        EXPECT_FALSE(EqualsAsciiNoCase("\xC3\xA4", "\xC3\x84")) << source;
        // In ISO-8859-1 these bytes are two letters, a no-break space and a superscript two. The
        // calls are joined by "or", so a single one that follows the locale fails the check.
        EXPECT_FALSE(IsAsciiLetter('\xC4') || IsAsciiLetterOrDigit('\xE4') || IsAsciiSpace('\xA0') || IsAsciiDigit('\xB2'))
            << source;
        EXPECT_TRUE(IsAsciiLetter('i') && IsAsciiLetter('I') && IsAsciiSpace('\v') && IsAsciiDigit('9')) << source;
    }
}
