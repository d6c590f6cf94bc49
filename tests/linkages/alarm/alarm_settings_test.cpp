// The "[ALARMDETECTION]" section: the generated fixture opened and saved again byte for byte,
// the reader's rules for odd and damaged sections, copies, and the sets kept one per HMI.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/settings_text.h"
#include "linkage/project.h"
#include "linkage/project_container.h"
#include "linkages/alarm/ad_rpc.h"
#include "platform/ui_hooks.h"
#include "tests/support/linkage_items.h"
#include "tests/support/linkage_section.h"
#include "tests/support/test_support.h"

using namespace std::string_literals;
namespace fs = std::filesystem;

namespace {

// Drives the alarm linkage's settings reader and writer from both ends: on a bare CADRpc through
// ReadSection and Written, and through CProject for whole project texts. The round-trip cases
// compare saved text byte for byte and also look into the sets, since equal texts alone would not
// show that a statement survived. Sets belong to HMIs by position, set 0 to HMI 0, and several
// cases give the two lists different lengths on purpose. The AlarmSettings fixture registers the
// linkage kind before each test, which opening a project depends on.
fs::path Fixture(const std::string& name)
{
    return fs::path(TELVIUM_FIXTURE_DIR) / name;
}

using linktest::BlockLine;
using linktest::Written;

// Fixes the section name for the shared helper. The text passed in still has to begin with the
// "[ALARMDETECTION]" line itself.
LinkageRead ReadSection(CADRpc& linkage, const std::string& text)
{
    return linktest::ReadSection(linkage, text, "[ALARMDETECTION]");
}

// The section a project text holds for its alarm linkage: from its head up to the [END] line.
std::string AlarmPart(const std::string& text)
{
    // The line end is part of the search, so the head must be a complete line end and not a longer
    // line that starts alike.
    const size_t start = text.find("[ALARMDETECTION]\r\n");
    // The search runs from the back because a message may itself hold an "[END]" line, as the
    // first message of the fixture does. A forward search would cut the section in the middle of
    // that message.
    const size_t end = text.rfind("[END]\r\n");
    // An empty result makes the caller's comparison fail plainly, where substr with npos as its
    // start would throw.
    if (start == std::string::npos || end == std::string::npos || end < start)
        return {};
    return text.substr(start, end - start);
}

// Names the languages "L0", "L1" and so on; with a count of 0 the HMI has no language names. The
// linkage takes ownership, so the returned pointer is good only while the linkage keeps the HMI.
CHmi* AddHmi(CADRpc& linkage, const std::string& name, int languages)
{
    auto hmi = std::make_unique<CHmi>();
    hmi->SetName(name);
    for (int i = 0; i < languages; ++i)
        hmi->AddLanguageName("L" + std::to_string(i));
    return linkage.AddHmi(std::move(hmi));
}

// Gives each test a registered alarm kind, recorded user messages and a temporary directory of its
// own.
class AlarmSettings : public ::testing::Test {
protected:
    void SetUp() override
    {
        // This runs before each test of the fixture, so registration has to bear being repeated
        // within one process. The two lookups after it stop the test early if either the settings
        // side or the run side is absent.
        RegisterAlarmLinkageKind();
        ASSERT_NE(FindLinkageKind("ALARMDETECTION"), nullptr);
        ASSERT_NE(FindLinkageRun(kLinkageAlarm), nullptr);
    }
    // Must stay declared before scoped_, which is built from it. Members are destroyed in reverse
    // order, so the scope ends while the recorder still exists.
    platform::RecordingUiHooks ui_;
    platform::ScopedUiHooks scoped_{ui_};
    testsupport::TempDir dir_;
};

} // namespace

TEST_F(AlarmSettings, FixtureOpensWithEverythingAndSavesByteForByte)
{
    CProject project;
    ASSERT_EQ(project.OpenProject(Fixture("project_alarm.tdx")), 1);
    ASSERT_EQ(project.GetLinkageCount(), 1);
    // A cast to a reference throws when the linkage is of another kind, so the test fails here and
    // does not go on with a null pointer.
    auto& alarm = dynamic_cast<CADRpc&>(*project.GetLinkage(0));
    EXPECT_EQ(alarm.GetKind(), kLinkageAlarm);
    EXPECT_EQ(alarm.GetLinkageName(), "Plant alarms");
    EXPECT_EQ(alarm.GetMailServerName(), "smtp.plant.local");
    EXPECT_EQ(alarm.GetMailServerPort(), 587);
    // The password itself holds "=" and ";", so its value runs from the first "=" of the line to
    // the line's end.
    EXPECT_EQ(alarm.GetMailUserPassword(), "p=w;d");
    ASSERT_EQ(alarm.GetHmiCount(), 3);
    ASSERT_EQ(alarm.GetAlarmsetCount(), 3);

    const CAlarmset& press = *alarm.GetAlarmset(0);
    ASSERT_EQ(press.GetStatementCount(), 2);
    EXPECT_EQ(*press.GetAddress(0), "$M10.0");
    EXPECT_EQ(press.GetMemSize(0), 0);
    EXPECT_EQ(*press.GetFormat(0), "Level");
    EXPECT_EQ(*press.GetController(0), "Internal Memory");
    ASSERT_EQ(press.GetSubjectCount(0), 2);
    // The literal is split after \x9C because "b" and "e" are hexadecimal digits and would
    // otherwise be drawn into the escape.
    EXPECT_EQ(*press.GetSubject(0, 1), "\xC3\x9C" "berhitzung \xE2\x98\x83");
    EXPECT_EQ(*press.GetNotify(0, 2), "audit");
    // The message contains line ends and an "[END]" line. It comes back whole only if the reader
    // steps over the block by its length and does not look for section heads inside it.
    EXPECT_EQ(*press.GetMessage(0), "Line 1 hot\r\n[END]\r\nstop the press");
    EXPECT_EQ(press.GetEnable(1), 0);
    EXPECT_EQ(*press.GetOperator(1), ">=");
    EXPECT_EQ(*press.GetValue(1), "10");
    // Statement numbers start again in every set.
    const CAlarmset& mixer = *alarm.GetAlarmset(1);
    ASSERT_EQ(mixer.GetStatementCount(), 1);
    EXPECT_EQ(mixer.GetMemSize(0), 2);
    EXPECT_EQ(*mixer.GetSubject(0, 0), "Mixer \xE4\xB8\xAD\xF0\x9F\x98\x80");
    EXPECT_EQ(*mixer.GetNotify(0, 1), "boss");
    EXPECT_EQ(alarm.GetAlarmset(2)->GetStatementCount(), 0);
    ASSERT_EQ(alarm.GetLogCondCount(), 2);
    EXPECT_EQ(alarm.GetLogCond(1)->HmiName, "Mixer");
    EXPECT_EQ(alarm.GetLogCond(1)->Descriptor, "Mixer:W[$200|Signed]!=0");
    // Opening must not count as a change, though the reader fills the linkage through the same
    // kind of data an edit would alter.
    EXPECT_FALSE(project.IsModified());

    const fs::path saved = dir_ / "saved.tdx";
    ASSERT_EQ(project.SaveProject(saved), 1);
    std::string text;
    ASSERT_EQ(ReadProjectFile(saved, text), 1);
    // Compares everything from the section head up to the last "[END]" line, so a changed key
    // order, line end or block length fails here too.
    EXPECT_EQ(AlarmPart(text), testsupport::ReadFile(Fixture("alarm_section.txt")));
    EXPECT_EQ(ui_.MessageCount(), 0u);
}

// The language count a file gives its sets need not be that of their HMIs (an HMI may have lost
// or gained languages, or have none): the statements open with the subjects the file gave them,
// and the saved project opens again to the same, byte for byte.
TEST_F(AlarmSettings, SetsWhoseLanguagesDifferFromTheirHmisOpenAndSaveTheSame)
{
    // One set per HMI, every one with the same languages in the file and on its HMI as the case says.
    auto projectText = [](int sets, int fileLanguages, int hmiLanguages) {
        // The sets come before the HMI schemes in the text. The reader therefore meets the
        // statements before it knows any HMI language and has to take the number of subjects from
        // AlarmsetLangCount.
        std::string text = "[Application]\r\nVersion=1.00.21\r\n[ALARMDETECTION]\r\nLinkageName=Alarms\r\n";
        for (int i = 0; i < sets; ++i) {
            text += "AlarmsetLangCount=" + std::to_string(fileLanguages) + "\r\nAlarmItemCount=2\r\n";
            for (int j = 0; j < 2; ++j) {
                // With an empty key IndexedKey yields just the number part, which is needed both
                // at the end of a key and in the middle of the two-index keys.
                const std::string n = IndexedKey("", j);
                // Makes the address unique across the project: set 5, statement 1 gives "$51".
                text += "AlarmAddress" + n + "=$" + std::to_string(10 * i + j) + "\r\n";
                // The text names its statement and language, so a subject stored in the wrong
                // place is noticed: statement 1, language 11 gives "s111".
                for (int k = 0; k < fileLanguages; ++k)
                    text += BlockLine(IndexedKey("AlarmSubjectLen" + n + "-", k),
                                      std::string(1, 's').append(std::to_string(j)).append(std::to_string(k)));
                // Each statement has three receiver blocks whatever the language count is; they
                // must not be counted along with the subjects.
                for (int k = 0; k < 3; ++k)
                    text += BlockLine(IndexedKey("AlarmNotifyLen" + n + "-", k), "");
                text += BlockLine("AlarmMessageLen" + n + "-00000", "m");
            }
        }
        for (int i = 0; i < sets; ++i) {
            text += "[HMIScheme]\r\nHMIName=P" + std::to_string(i) + "\r\n";
            for (int k = 0; k < hmiLanguages; ++k)
                text += BlockLine("wLanguageNameLen" + std::to_string(k), "L" + std::to_string(k));
        }
        return text + "[END]\r\n";
    };
    // The cases cover an HMI with fewer, more, no and equally many languages. The fourth makes 6
    // sets of 2 statements with 12 subjects, 144 subject blocks in all.
    const struct {
        const char* what;
        int sets, fileLanguages, hmiLanguages;
    } cases[] = {
        {"the HMI has fewer languages", 1, 2, 1},
        {"the HMI has more languages", 1, 1, 3},
        {"the HMI has no language names", 1, 2, 0},
        {"many sets of many subjects on HMIs without languages", 6, 12, 0},
        {"languages agree", 2, 2, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CProject first;
        ASSERT_EQ(first.OpenProjectText(projectText(c.sets, c.fileLanguages, c.hmiLanguages), "/x/a.tdx"), 1);
        std::string saved;
        ASSERT_EQ(first.BuildSettingsText(saved), 1);
        CProject second;
        ASSERT_EQ(second.OpenProjectText(saved, "/x/a.tdx"), 1);
        std::string again;
        ASSERT_EQ(second.BuildSettingsText(again), 1);
        // The second save is compared with the first and not with the handmade text, which leaves
        // out keys the writer adds, such as AlarmEnable.
        EXPECT_EQ(again, saved);
        // Both projects are inspected, because the two saved texts would also agree if the first
        // open had already lost subjects.
        for (const CProject* project : {&first, &second}) {
            const auto& alarm = dynamic_cast<const CADRpc&>(*project->GetLinkage(0));
            ASSERT_EQ(alarm.GetAlarmsetCount(), c.sets);
            // Looks at the last set, its last statement and its last subject, where an error in
            // counting shows up. In the case of 6 sets and 12 languages these are "$51" and
            // "s111".
            const CAlarmset& set = *alarm.GetAlarmset(c.sets - 1);
            ASSERT_EQ(set.GetStatementCount(), 2);
            EXPECT_EQ(*set.GetAddress(1), "$" + std::to_string(10 * (c.sets - 1) + 1));
            ASSERT_EQ(set.GetSubjectCount(1), c.fileLanguages);
            EXPECT_EQ(*set.GetSubject(1, c.fileLanguages - 1), "s1" + std::to_string(c.fileLanguages - 1));
            EXPECT_EQ(*set.GetMessage(1), "m");
        }
    }
    EXPECT_EQ(ui_.MessageCount(), 0u);
}

TEST_F(AlarmSettings, NewLinkageWritesItsDefaults)
{
    CADRpc alarm;
    EXPECT_EQ(alarm.GetKind(), kLinkageAlarm);
    const std::string text = Written(alarm);
    // The whole text is pinned, so a new key, another default or another order fails here. With no
    // HMI and no set the section ends after the mail settings.
    EXPECT_EQ(text, "[ALARMDETECTION]\r\nActiveFlag=0\r\nLinkageName=Alarm\r\nKeepLogin=1\r\nRetryHour=0\r\n"
                    "RetryMinute=0\r\nRetrySecond=15\r\nMailServerName=\r\nMailServerPort=25\r\nMailUserName=\r\n"
                    "MailUserPassword=\r\n");
}

TEST_F(AlarmSettings, OneSetOfTwoLanguagesInOrder)
{
    CADRpc alarm;
    AddHmi(alarm, "Press", 2);
    CAlarmset& set = *alarm.AddAlarmset(std::make_unique<CAlarmset>());
    // The second subject is empty but still counts as an entry: it is written as a block of its
    // own, which keeps the language positions.
    ASSERT_EQ(set.AddStatement("$1", 1, "Unsigned", "=", "0", "Internal Memory", {"a", ""}, {"", "", ""}, 1), 1);
    // A set with no HMI of its place is not written.
    alarm.AddAlarmset(std::make_unique<CAlarmset>())->AddStatement("$9", 1, "Hex", "<", "1", "", {"x"}, {"y"}, 1);
    const std::string text = Written(alarm);
    // In the operator line the first "=" ends the key and the second is the value. The closing
    // "[HMIScheme]" line fixes that the sets are written before the HMIs, with nothing between
    // them.
    const std::string expected = "AlarmsetLangCount=2\r\nAlarmItemCount=1\r\nAlarmEnable00000=1\r\n"
                                 "AlarmAddress00000=$1\r\nAlarmMemSize00000=1\r\nAlarmFormat00000=Unsigned\r\n"
                                 "AlarmOperator00000==\r\nAlarmValue00000=0\r\nAlarmController00000=Internal Memory\r\n" +
                                 BlockLine("AlarmSubjectLen00000-00000", "a") +
                                 BlockLine("AlarmSubjectLen00000-00001", "") +
                                 BlockLine("AlarmNotifyLen00000-00000", "") +
                                 BlockLine("AlarmNotifyLen00000-00001", "") +
                                 BlockLine("AlarmNotifyLen00000-00002", "") +
                                 BlockLine("AlarmMessageLen00000-00000", "") + "[HMIScheme]\r\n";
    EXPECT_NE(text.find(expected), std::string::npos) << text;
    // Searching from one character past the match skips the AlarmsetLangCount that opens the
    // expected text, so a hit could come only from a second set.
    EXPECT_EQ(text.find("AlarmsetLangCount", text.find(expected) + 1), std::string::npos);
    EXPECT_EQ(text.find("$9"), std::string::npos);
}

TEST_F(AlarmSettings, ReaderRulesForOddSections)
{
    CADRpc alarm;
    // Mixes lines the reader must ignore with lines it must still take. Ignored blocks matter
    // most: if one were not stepped over by its length, its text would be read as settings lines.
    const std::string text =
        "[ALARMDETECTION]\r\n"
        // Before any set: ignored, though the block is stepped over.
        "AlarmItemCount=3\r\nAlarmAddress00000=D1\r\n" + BlockLine("AlarmSubjectLen00000-00000", "lost") +
        "AlarmsetLangCount=1\r\nAlarmsetHMIName=Elsewhere\r\nAlarmItemCount=1\r\n" +
        "AlarmAddress00000=D100\r\nAlarmMemSize00000=258\r\n"
        // Entries that do not exist: their texts are dropped and the lines after them still read.
        + BlockLine("AlarmSubjectLen00000-00001", "no second language") +
        BlockLine("AlarmNotifyLen00003-00000", "no statement 3") + BlockLine("AlarmNotifyLen00000-00001", "cc") +
        BlockLine("AlarmMessageLen00000-00007", "body") +
        // A language count of 0: no statement can be made.
        "AlarmsetLangCount=0\r\nAlarmItemCount=2\r\n" + "LogCondIndex00000=4\r\nLogCondHMI00000=Press\r\n" +
        "LogCond00000=Press:W[D100|Unsigned]=0\r\n";
    ASSERT_EQ(ReadSection(alarm, text), LinkageRead::kOk);
    // The set with a language count of 0 still exists and keeps its place; it merely has no
    // statements.
    ASSERT_EQ(alarm.GetAlarmsetCount(), 2);
    const CAlarmset& set = *alarm.GetAlarmset(0);
    ASSERT_EQ(set.GetStatementCount(), 1);
    EXPECT_EQ(*set.GetAddress(0), "D100");
    // 258 is 256 + 2, so the low byte that remains is 2.
    EXPECT_EQ(set.GetMemSize(0), 2); // an 8-bit field
    // The section gives neither a format nor an enable line, so this value and the next are what a
    // new statement starts with.
    EXPECT_EQ(*set.GetFormat(0), "Unsigned");
    EXPECT_EQ(set.GetEnable(0), 1);
    ASSERT_EQ(set.GetSubjectCount(0), 1);
    // The one subject block was for index 1, which does not exist with one language. Its text must
    // not slip into entry 0.
    EXPECT_EQ(*set.GetSubject(0, 0), "");
    EXPECT_EQ(*set.GetNotify(0, 1), "cc");
    // The message takes no list index.
    EXPECT_EQ(*set.GetMessage(0), "body");
    EXPECT_EQ(alarm.GetAlarmset(1)->GetStatementCount(), 0);
    ASSERT_EQ(alarm.GetLogCondCount(), 1);
    EXPECT_EQ(alarm.GetLogCond(0)->HmiName, "Press");
    EXPECT_EQ(alarm.GetLogCond(0)->TargetIndex, 4);
    EXPECT_EQ(alarm.GetLogCond(0)->Descriptor, "Press:W[D100|Unsigned]=0");
}

TEST_F(AlarmSettings, DamagedSectionsAreRefused)
{
    const std::string set = "AlarmsetLangCount=1\r\n";
    // The 60000 filler bytes leave well over 1000 for each of the 51 statements. The text is thus
    // long enough, and it is the limit on the number of statements that refuses it.
    const std::string fiftyOne = set + "AlarmItemCount=51\r\n" + std::string(60000, ';') + "\r\n";
    // Each entry breaks one rule about lengths or counts. The filler lines in the count cases
    // leave some text after the count, so the refusal comes from comparing the count with the room
    // left and not from a section that simply ends.
    const struct {
        const char* what;
        std::string section;
    } cases[] = {
        {"block past the end", set + "AlarmItemCount=0\r\nAlarmSubjectLen00000-00000=400\r\n" + "ab\r\n"},
        {"odd block", set + "AlarmItemCount=0\r\nAlarmNotifyLen00000-00000=3\r\nabc\r\n"},
        {"block without set", "AlarmMessageLen00000-00000=90\r\nab\r\n"},
        {"more statements than the page makes", fiftyOne},
        {"negative count", set + "AlarmItemCount=-1\r\n"},
        {"count the text cannot hold", set + "AlarmItemCount=2\r\n" + BlockLine("AlarmSubjectLen00000-00000", "a") +
                                           std::string(200, ';') + "\r\n"},
        {"languages the text cannot hold", "AlarmsetLangCount=2000000000\r\n" + std::string(400, ';') + "\r\n"},
        {"languages of many sets", set + set + set + set + set},
        {"negative languages", "AlarmsetLangCount=-5\r\nAlarmItemCount=1\r\n" + std::string(400, ';') + "\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CADRpc alarm;
        EXPECT_EQ(ReadSection(alarm, "[ALARMDETECTION]\r\n" + c.section), LinkageRead::kDamaged);
        // A whole project with such a section is not opened.
        CProject project;
        // Wraps the same section in an otherwise valid project, so the damage is the reason for
        // the refusal.
        const std::string text = "[Application]\r\nVersion=1.00.21\r\n[ALARMDETECTION]\r\n" + c.section + "[END]\r\n";
        EXPECT_EQ(project.OpenProjectText(text, "/x/damaged.tdx"), 0);
        // The refused project is left without a linkage; nothing of the partly read one stays
        // behind.
        EXPECT_EQ(project.GetLinkageCount(), 0);
    }
}

TEST_F(AlarmSettings, TheWriterHoldsWhatTheCountCheckAsks)
{
    // The fewest bytes a statement count needs are exactly what the writer makes of empty texts.
    CADRpc alarm;
    // Three languages match the three empty subjects each statement gets below.
    AddHmi(alarm, "Press", 3);
    CAlarmset& set = *alarm.AddAlarmset(std::make_unique<CAlarmset>());
    // Uses the largest allowed count, so a minimum set too high by a few bytes per statement adds
    // up as many times and would make the reader refuse the writer's own text.
    for (int i = 0; i < CADRpc::kMaxStatements; ++i)
        set.AddStatement("", 1, "", "", "", "", {"", "", ""}, {"", "", ""}, 1);
    const std::string text = Written(alarm);
    CADRpc back;
    ASSERT_EQ(ReadSection(back, text), LinkageRead::kOk);
    ASSERT_EQ(back.GetAlarmsetCount(), 1);
    EXPECT_EQ(back.GetAlarmset(0)->GetStatementCount(), CADRpc::kMaxStatements);
}

TEST_F(AlarmSettings, CopiesAreIndependentAndEveryHmiHasItsOwnSet)
{
    // Held by pointer so that the source can be destroyed before the copy is looked at for the
    // last time.
    auto source = std::make_unique<CADRpc>();
    source->SetLinkageName("Plant");
    source->SetActiveFlag(1);
    source->SetMailServerName("smtp.plant.local");
    source->SetMailServerPort(465);
    AddHmi(*source, "Press", 1);
    AddHmi(*source, "Mixer", 1);
    source->AddAlarmset(std::make_unique<CAlarmset>())->AddStatement("$1", 1, "Hex", "=", "1", "", {"s"}, {"", "", ""}, 1);
    // Number1 gets a value that the copy must not take over; the log condition's other data is
    // expected to follow.
    linktest::AddConditionItem(*source, "Press", "", "Press:W[$1|Hex]=1")->Number1 = 7;
    source->AddAlarmRecord(std::make_unique<ALARMRECORD>());

    CADRpc copy(*source);
    EXPECT_EQ(copy.GetLinkageName(), "Plant");
    EXPECT_EQ(copy.GetActiveFlag(), 1);
    EXPECT_EQ(copy.GetMailServerPort(), 465);
    // The record added to the source stays behind: a copy carries the settings but starts with no
    // alarm records and no word buffer.
    EXPECT_EQ(copy.GetAlarmRecordCount(), 0);
    EXPECT_EQ(copy.GetWordBuffer(), nullptr);
    ASSERT_EQ(copy.GetHmiCount(), 2);
    // Different pointers show that the HMIs were duplicated; shared ones would dangle once the
    // source is gone.
    EXPECT_NE(copy.GetHmi(0), source->GetHmi(0));
    // The source had no set for its second HMI: the copy gives it an empty one of its own.
    ASSERT_EQ(copy.GetAlarmsetCount(), 2);
    EXPECT_EQ(copy.GetAlarmset(1)->GetStatementCount(), 0);
    EXPECT_NE(copy.GetAlarmset(0), source->GetAlarmset(0));
    ASSERT_EQ(copy.GetLogCondCount(), 1);
    // The copied condition starts at 0 although the source held 7.
    EXPECT_EQ(copy.GetLogCond(0)->Number1, 0);
    copy.GetAlarmset(0)->SetSubject(0, 0, "changed");
    EXPECT_EQ(*source->GetAlarmset(0)->GetSubject(0, 0), "s");
    // The copy outlives its source.
    source.reset();
    EXPECT_EQ(*copy.GetAlarmset(0)->GetSubject(0, 0), "changed");
    EXPECT_EQ(copy.GetHmi(1)->GetName(), "Mixer");
}

TEST_F(AlarmSettings, SetsFollowTheHmisOfTheFile)
{
    // Two HMIs but one set, and then four sets for two HMIs: after the open each HMI has exactly
    // one set, so an HMI added later never takes over a set of another.
    const std::string hmis = "[HMIScheme]\r\nHMIName=A\r\n[HMIScheme]\r\nHMIName=B\r\n";
    // The ";" line pads the short statement, because the reader refuses a statement count that the
    // text after it has no room for.
    const std::string oneSet = "AlarmsetLangCount=1\r\nAlarmItemCount=1\r\nAlarmAddress00000=$5\r\n" +
                               BlockLine("AlarmSubjectLen00000-00000", "a") + std::string(200, ';') + "\r\n";
    // One set is fewer and four are more than the two HMIs, so the open has to add a set in one
    // case and drop two in the other.
    for (int sets : {1, 4}) {
        SCOPED_TRACE(sets);
        std::string section;
        for (int i = 0; i < sets; ++i)
            section += oneSet;
        CProject project;
        ASSERT_EQ(project.OpenProjectText("[Application]\r\nVersion=1.00.21\r\n[ALARMDETECTION]\r\n" + section + hmis +
                                              "[END]\r\n",
                                          "/x/p.tdx"),
                  1);
        auto& alarm = dynamic_cast<CADRpc&>(*project.GetLinkage(0));
        ASSERT_EQ(alarm.GetHmiCount(), 2);
        ASSERT_EQ(alarm.GetAlarmsetCount(), 2);
        EXPECT_EQ(*alarm.GetAlarmset(0)->GetAddress(0), "$5");
        // With one set in the file, HMI B gets a new empty one. With four, it keeps the second set
        // and that set's single statement.
        EXPECT_EQ(alarm.GetAlarmset(1)->GetStatementCount(), sets == 1 ? 0 : 1);
    }
}
