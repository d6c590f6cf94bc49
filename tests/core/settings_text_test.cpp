#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <vector>

using namespace std::string_literals;

#include "core/settings_text.h"
#include "platform/text_encoding.h"
#include "tests/support/test_support.h"

using testsupport::FileCapture;

TEST(SettingsText, ReadCrLfLineLimitsAndEnds)
{
    const std::string line779(779, 'x');
    const std::string line780(780, 'x');
    struct Case {
        std::string text;
        LineRead result;
        std::string line;
        size_t position; // of the cursor afterwards
    } cases[] = {
        {"KeepLogin=1\r\nX=2\r\n", LineRead::kLine, "KeepLogin=1", 13},
        {"\r\n", LineRead::kLine, "", 2},
        {"a\rb\nc\r\n", LineRead::kLine, "a\rb\nc", 7},   // only CR LF ends a line
        {line779 + "\r\n", LineRead::kLine, line779, 781},
        {line780 + "\r\n", LineRead::kTooLong, "", 0},   // refused, the cursor stays
        {line780, LineRead::kTooLong, "", 0},
        {std::string(5000, 'y'), LineRead::kTooLong, "", 0},
        {"", LineRead::kEnd, "", 0},
        {std::string("\0A=1\r\n", 6), LineRead::kEnd, "", 0}, // NUL at the cursor
        {std::string("A=\0\r\n", 5), LineRead::kEnd, "", 0},
        {"[END]", LineRead::kEnd, "", 0},                    // a rest without CR LF
        {"A=1\r", LineRead::kEnd, "", 0},
    };
    for (const auto& c : cases) {
        TextCursor cursor(c.text);
        std::string line = "";
        EXPECT_EQ(ReadCrLfLine(cursor, line), c.result) << c.text.substr(0, 20);
        EXPECT_EQ(line, c.line);
        EXPECT_EQ(cursor.Position(), c.position) << c.text.substr(0, 20);
    }
}

TEST(SettingsText, RawBlockWithCrLfInsideIsReadByItsCount)
{
    // The UTF-16LE bytes of "A", U+0A0D, "B" and the zero character hold 0D 0A in the middle.
    const std::string block("\x41\x00\x0D\x0A\x42\x00\x00\x00", 8);
    const std::string text = "[HMIScheme]\r\nwLanguageNameLen0=8\r\n" + block + "\r\nEnableRcp=1\r\n[END]\r\n";
    TextCursor cursor(text);
    std::string line, key, value, section, name;
    std::vector<std::pair<std::string, std::string>> pairs;
    LineRead r;
    while ((r = ReadCrLfLine(cursor, line)) == LineRead::kLine) {
        if (line.starts_with("[")) {
            section = line;
            StripBrackets(section);
            if (section == "END")
                break;
            continue;
        }
        SplitKeyValue(line, key, value);
        pairs.emplace_back(key, value);
        if (key.starts_with("wLanguageNameLen")) {
            ASSERT_TRUE(ReadWideBlock(cursor, value, name));
        }
    }
    EXPECT_EQ(section, "END");
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[1], (std::pair<std::string, std::string>{"EnableRcp", "1"}));
    EXPECT_EQ(platform::Utf8ToUtf16(name), std::u16string(u"A\u0A0DB"));
    EXPECT_TRUE(cursor.AtEnd());
}

TEST(SettingsText, RawBlockCountIsChecked)
{
    const std::string bytes = std::string("H\0i\0\0\0", 6) + "\r\nNext=1\r\n";
    struct Case {
        std::string count;
        bool ok;
        std::string text;
    } cases[] = {
        {"6", true, "Hi"},
        {" 6", true, "Hi"},
        {"4", true, "Hi"},       // a block without its zero character
        {"2", true, "H"},
        {"14", true, "Hi"},      // up to the text's last two bytes; the text stops at the zero
        {"5", false, ""},        // odd
        {"0", false, ""},
        {"-2", false, ""},
        {"", false, ""},
        {"6x", false, ""},
        {"16", false, ""},       // the block fits, its CR LF does not
        {"18", false, ""},       // past the end of the text
        {"99999999999999999999", false, ""},
    };
    for (const auto& c : cases) {
        TextCursor cursor(bytes);
        std::string text = "";
        EXPECT_EQ(ReadWideBlock(cursor, c.count, text), c.ok) << "count " << c.count;
        if (c.ok) {
            EXPECT_EQ(text, c.text) << "count " << c.count;
            EXPECT_EQ(cursor.Position(), static_cast<size_t>(std::stoll(c.count)) + 2);
        } else {
            EXPECT_EQ(cursor.Position(), 0u) << "a refused block leaves the cursor";
        }
    }
}

TEST(SettingsText, SplitKeyValue)
{
    struct Case {
        const char* line;
        const char* key;
        const char* value;
    } cases[] = {
        {"KeepLogin=1\r\n", "KeepLogin", "1"},
        {" Keep Login =  1 \r\n", "KeepLogin", "  1 "},
        {"HasTimeStamp    3=1", "HasTimeStamp3", "1"},
        {"ABC\r\n", "", ""},
        {"", "", ""},
        {"Key=", "Key", ""},
        {"=v", "", "v"},
        {"Path=a=b", "Path", "a=b"},
        {"Name=\r\n x \r\n", "Name", " x "},
    };
    for (const auto& c : cases) {
        std::string key = "old", value = "old";
        SplitKeyValue(c.line, key, value);
        EXPECT_EQ(key, c.key) << c.line;
        EXPECT_EQ(value, c.value) << c.line;
    }
}

// A key line gives back what was written, and what it gives back is written the same again:
// values that end or begin with a line break, hold a CR LF, or are cut after a CR.
TEST(SettingsText, KeyLinesGiveBackWhatTheyWrite)
{
    const struct {
        std::string value;
        size_t limit;
        std::string readBack;
    } cases[] = {
        {"plain", kMaxLineLength, "plain"},
        {"ends in CR\r", kMaxLineLength, "ends in CR"},
        {"\n\rstarts with breaks", kMaxLineLength, "starts with breaks"},
        {"a lone\rCR inside", kMaxLineLength, "a lone\rCR inside"},
        {" blanks stay ", kMaxLineLength, " blanks stay "},
        // "Key=" and nine characters: the cut leaves a CR at the end.
        {"12345678\r9", 13, "12345678"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        if (c.limit == kMaxLineLength) {
            EXPECT_EQ(KeyLineValue(c.value), c.readBack);
        }
        std::string written[2];
        std::string value = c.value;
        for (std::string& bytes : written) {
            FileCapture file;
            ASSERT_EQ(WriteKeyLine(file.get(), "Key", value, c.limit), 1);
            bytes = file.Bytes();
            TextCursor cursor(bytes);
            std::string line, key;
            ASSERT_EQ(ReadCrLfLine(cursor, line), LineRead::kLine);
            SplitKeyValue(line, key, value);
            EXPECT_EQ(key, "Key");
            EXPECT_EQ(value, c.readBack);
            EXPECT_EQ(cursor.Remaining(), 0u);
        }
        EXPECT_EQ(written[1], written[0]);
    }
    // A value with CR LF inside would read back as two lines: it is not written.
    FileCapture file;
    EXPECT_EQ(WriteKeyLine(file.get(), "Key", "first\r\nsecond"), 0);
    EXPECT_EQ(file.Bytes(), "");
}

// A value the file's line cannot hold is never cut to fit it: the line is not written and the
// writer fails, so a save does not keep a part of the value as if it were all. A writer's own
// smaller buffer still cuts (above). A value no line gives back goes into a block instead.
TEST(SettingsText, AValuePastTheLineIsNotCutButKeptInABlock)
{
    const std::string fits(kMaxLineLength - 4, 'v'); // "Key=" and the value: a full line
    const struct {
        const char* codePage;
        std::string value;
        bool holdsWhole;
    } cases[] = {
        {"UTF-8", fits, true},
        {"UTF-8", fits + "v", false},
        {"UTF-8", std::string(32767, 'v'), false},
        {"UTF-8", fits.substr(1) + "\xC3\xA9", false},  // two bytes in this code page
        {"CP1252", fits.substr(1) + "\xC3\xA9", true},  // one byte in this one
        {"CP1252", "\xE4\xB8\xAD", false},              // a character it lacks
        {"UTF-8", "ends in CR\r", false},
        {"UTF-8", "a CR LF\r\ninside", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.codePage) + " " + std::to_string(c.value.size()));
        platform::SetCodePage(c.codePage);
        EXPECT_EQ(KeyLineHoldsWhole("Key", c.value), c.holdsWhole);
        const bool fitsLine = platform::Utf8ToAnsi("Key=" + c.value).size() <= kMaxLineLength;
        if (c.value.find("\r\n") == std::string::npos) {
            FileCapture file;
            EXPECT_EQ(WriteKeyLine(file.get(), "Key", c.value), fitsLine ? 1 : 0);
            if (!fitsLine) {
                EXPECT_EQ(file.Bytes(), "");
            }
        }
        FileCapture file;
        ASSERT_EQ(WriteKeyLineOrBlock(file.get(), "Key", "KeyLen", c.value), 1);
        const std::string bytes = file.Bytes();
        TextCursor cursor(bytes);
        std::string line, key, value, read;
        ASSERT_EQ(ReadCrLfLine(cursor, line), LineRead::kLine);
        SplitKeyValue(line, key, value);
        if (c.holdsWhole) {
            EXPECT_EQ(key, "Key");
            read = value;
        } else {
            ASSERT_EQ(key, "KeyLen");
            ASSERT_TRUE(ReadWideBlock(cursor, value, read));
        }
        EXPECT_EQ(read, c.value);
        EXPECT_EQ(cursor.Remaining(), 0u);
    }
    platform::SetCodePage("");
}

TEST(SettingsText, KeyLinesInTheCodePage)
{
    // 7-bit lines go out as they stand; any other is converted, and cut by its bytes in the code
    // page, never inside a character.
    const struct {
        const char* codePage;
        std::string value;
        size_t limit;
        std::string bytes;
    } cases[] = {
        {"CP1252", "Caf\xC3\xA9", kMaxLineLength, "Name=Caf\xE9\r\n"},
        {"CP1252", "\xC3\xA9\xC3\xA9\xC3\xA9", 7, "Name=\xE9\xE9\r\n"},
        {"UTF-8", "\xC3\xA9\xC3\xA9\xC3\xA9", 8, "Name=\xC3\xA9\r\n"},
        {"CP1252", "plain text", 8, "Name=pla\r\n"},
        {"CP037", "A1", kMaxLineLength, "\xD5\x81\x94\x85\x7E\xC1\xF1\r\n"}, // no 7-bit code page
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.codePage) + " " + c.value);
        platform::SetCodePage(c.codePage);
        FileCapture file;
        ASSERT_EQ(WriteKeyLine(file.get(), "Name", c.value, c.limit), 1);
        EXPECT_EQ(file.Bytes(), c.bytes);
    }
    platform::SetCodePage("");
}

TEST(SettingsText, NumbersInKeysAndValuesAsPrintfHasThem)
{
    for (const long long n : {0LL, 7LL, 12345LL, 99999LL, 123456LL, -1LL, -3LL, -9999LL, -12345LL, LLONG_MAX, LLONG_MIN}) {
        SCOPED_TRACE(n);
        char printed[32];
        std::snprintf(printed, sizeof printed, "%05lld", n);
        EXPECT_EQ(IndexedKey("LogMem", n), "LogMem"s + printed);
        FileCapture file;
        ASSERT_EQ(WriteKeyLine(file.get(), "Value", n), 1);
        std::snprintf(printed, sizeof printed, "%lld", n);
        EXPECT_EQ(file.Bytes(), "Value="s + printed + "\r\n");
    }
}

TEST(SettingsText, StripBrackets)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"[HMIScheme]", "HMIScheme"}, {"[END]", "END"}, {"[A]tail", "A"}, {"[]", ""},
        {"[Open", "Open"}, {"", ""},
    };
    for (const auto& c : cases) {
        std::string s = c.in;
        StripBrackets(s);
        EXPECT_EQ(s, c.out) << c.in;
    }
}

TEST(SettingsText, WriterRefusesWhatCannotBeReadBack)
{
    FileCapture file;
    EXPECT_EQ(WriteFileLine(file.get(), "[DATABASE]"), 1);
    EXPECT_EQ(WriteFileLine(file.get(), "Len=" + std::string(775, '7')), 1); // 779 characters
    EXPECT_EQ(WriteFileLine(file.get(), "Len=" + std::string(776, '8')), 0); // 780
    EXPECT_EQ(WriteFileLine(file.get(), "Name=two\r\nlines"), 0);
    EXPECT_EQ(WriteFileLine(file.get(), std::string("Name=a\0b", 8)), 0);
    EXPECT_EQ(WriteFileLine(file.get(), "NoEnd", false), 1);
    EXPECT_EQ(file.Bytes(), "[DATABASE]\r\nLen=" + std::string(775, '7') + "\r\nNoEnd");
}

TEST(SettingsText, WriterLimitCountsCodePageBytes)
{
    platform::SetCodePage("CP1252");
    FileCapture file;
    std::string umlauts;
    for (int i = 0; i < 779; ++i)
        umlauts += "\xC3\xBC"; // 'ü': two bytes in UTF-8, one in the file
    EXPECT_EQ(WriteFileLine(file.get(), umlauts), 1);
    EXPECT_EQ(file.Bytes(), std::string(779, '\xFC') + "\r\n");
    EXPECT_EQ(WriteFileLine(file.get(), umlauts + "\xC3\xBC"), 0);

    const std::string bytes = file.Bytes();
    TextCursor cursor(bytes);
    std::string line;
    ASSERT_EQ(ReadCrLfLine(cursor, line), LineRead::kLine);
    EXPECT_EQ(line, umlauts);
    platform::SetCodePage("");
}

TEST(SettingsText, ShortWriteFails)
{
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    std::setvbuf(full, nullptr, _IONBF, 0);
    EXPECT_EQ(WriteFileLine(full, "ActiveFlag=1"), 0);
    const char block[4] = {1, 2, 3, 4};
    EXPECT_EQ(WriteRawBlock(full, block, 4), 0);
    EXPECT_EQ(WriteWideBlock(full, "wTextLen", "x"), 0);
    std::fclose(full);
    EXPECT_EQ(WriteFileLine(nullptr, "A=1"), 0);
}

TEST(SettingsText, WideBlocksRoundTrip)
{
    const std::string names[] = {"", "English", "Deutsch \xC3\xBC", "line\r\nbreak",
                                 "\xF0\x9F\x98\x80 \xE4\xB8\xAD\xE6\x96\x87", std::string(2000, 'w')};
    FileCapture file;
    ASSERT_EQ(WriteFileLine(file.get(), "[HMIScheme]"), 1);
    for (size_t i = 0; i < std::size(names); ++i)
        ASSERT_EQ(WriteWideBlock(file.get(), "wLanguageNameLen" + std::to_string(i), names[i]), 1);
    ASSERT_EQ(WriteFileLine(file.get(), "[END]"), 1);

    const std::string bytes = file.Bytes();
    // Lengths count the zero character.
    EXPECT_TRUE(bytes.starts_with("[HMIScheme]\r\nwLanguageNameLen0=2\r\n\0\0\r\nwLanguageNameLen1=16\r\nE\0n\0"s));
    TextCursor cursor(bytes);
    std::string line, key, value, text;
    std::vector<std::string> read;
    while (ReadCrLfLine(cursor, line) == LineRead::kLine && line != "[END]") {
        SplitKeyValue(line, key, value);
        if (key.starts_with("wLanguageNameLen")) {
            ASSERT_TRUE(ReadWideBlock(cursor, value, text));
            read.push_back(text);
        }
    }
    EXPECT_EQ(read, std::vector<std::string>(std::begin(names), std::end(names)));
}
