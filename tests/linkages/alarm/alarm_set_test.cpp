// Alarm sets: adding, removing and the accessors' answers for missing statements and entries.
#include <gtest/gtest.h>

#include "linkages/alarm/alarm_set.h"

namespace {

// Exercises CAlarmset directly, with no linkage, HMI or project text involved. The later cases
// start from SetOfThree, whose statements differ in their address alone, so the address found at
// an index tells which statement stands there. The receiver list here goes into each statement
// that is accepted; its three entries fix the notify count of 3 and the last valid notify index,
// 2.
const std::vector<std::string> kNotify{"to", "cc", "bcc"};

// The checks inside are EXPECT and not ASSERT because a fatal assertion returns without a value
// and does not compile in a function that returns the set.
CAlarmset SetOfThree()
{
    CAlarmset set;
    for (const char* address : {"$0", "$1", "$2"})
        EXPECT_EQ(set.AddStatement(address, 1, "Unsigned", "=", "0", "Internal Memory", {"s"}, kNotify, 1), 1);
    return set;
}

} // namespace

TEST(AlarmSet, AddNeedsSubjectsAndReceivers)
{
    CAlarmset set;
    EXPECT_EQ(set.AddStatement("$M10", 0, "Level", "=", "1", "", {"hot"}, kNotify, 1), 1);
    EXPECT_EQ(set.GetStatementCount(), 1);
    // Without subjects, and below without receivers, the call answers 0. The count of 1 afterwards
    // shows that no partly filled statement was kept.
    EXPECT_EQ(set.AddStatement("$M11", 0, "Level", "=", "1", "", {}, kNotify, 1), 0);
    EXPECT_EQ(set.AddStatement("$M12", 0, "Level", "=", "1", "", {"hot"}, {}, 1), 0);
    EXPECT_EQ(set.GetStatementCount(), 1);
    EXPECT_EQ(*set.GetAddress(0), "$M10");
    EXPECT_EQ(set.GetMemSize(0), 0);
    EXPECT_EQ(*set.GetMessage(0), "");
    EXPECT_EQ(set.GetSubjectCount(0), 1);
    EXPECT_EQ(set.GetNotifyCount(0), 3);
}

TEST(AlarmSet, MissingStatementsAndEntries)
{
    CAlarmset set = SetOfThree();
    // The valid indexes are 0 to 2, so these are the nearest ones outside on both sides.
    for (int i : {-1, 3}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(set.GetStatement(i), nullptr);
        // A missing statement answers 1 here, not 0, and 0 is itself a valid stored size. The size
        // therefore cannot tell whether a statement exists.
        EXPECT_EQ(set.GetMemSize(i), 1);
        EXPECT_EQ(set.GetEnable(i), 0);
        EXPECT_EQ(set.GetAddress(i), nullptr);
        EXPECT_EQ(set.GetFormat(i), nullptr);
        EXPECT_EQ(set.GetOperator(i), nullptr);
        EXPECT_EQ(set.GetValue(i), nullptr);
        EXPECT_EQ(set.GetController(i), nullptr);
        EXPECT_EQ(set.GetMessage(i), nullptr);
        EXPECT_EQ(set.GetSubject(i, 0), nullptr);
        EXPECT_EQ(set.GetSubjectCount(i), 0);
        // Setters on a missing index must neither fail nor create a statement; the count of 3 at
        // the end of the test confirms it.
        set.SetAddress(i, "D1");
        set.SetEnable(i, 0);
        EXPECT_EQ(set.SetNotify(i, 0, "x"), 0);
    }
    // A list keeps its length: entries past its end are neither read nor made.
    EXPECT_EQ(set.SetSubject(0, 1, "second language"), 0);
    EXPECT_EQ(set.GetSubjectCount(0), 1);
    EXPECT_EQ(set.GetSubject(0, 1), nullptr);
    EXPECT_EQ(set.GetNotify(0, 3), nullptr);
    EXPECT_EQ(set.SetNotify(0, 2, "boss"), 1);
    EXPECT_EQ(*set.GetNotify(0, 2), "boss");
    EXPECT_EQ(set.GetStatementCount(), 3);
}

TEST(AlarmSet, RemoveClosesTheGap)
{
    CAlarmset set = SetOfThree();
    EXPECT_EQ(set.RemoveStatement(3), 0);
    EXPECT_EQ(set.RemoveStatement(0), 1);
    ASSERT_EQ(set.GetStatementCount(), 2);
    EXPECT_EQ(*set.GetAddress(0), "$1");
    EXPECT_EQ(*set.GetAddress(1), "$2");
    set.RemoveAllStatements();
    EXPECT_EQ(set.GetStatementCount(), 0);
}

TEST(AlarmSet, CopiesAreIndependent)
{
    CAlarmset source = SetOfThree();
    source.SetMessage(1, "stop");
    CAlarmset copy(source);
    ASSERT_EQ(copy.GetStatementCount(), 3);
    EXPECT_EQ(*copy.GetMessage(1), "stop");
    copy.SetSubject(1, 0, "changed");
    copy.SetNotify(1, 0, "other");
    copy.SetAddress(1, "D9");
    EXPECT_EQ(*source.GetSubject(1, 0), "s");
    EXPECT_EQ(*source.GetNotify(1, 0), "to");
    EXPECT_EQ(*source.GetAddress(1), "$1");
}

TEST(AlarmRecord, TextsByLanguage)
{
    ALARMRECORD record;
    record.Texts = {"hot", "heiss"};
    EXPECT_EQ(*record.GetText(1), "heiss");
    EXPECT_EQ(record.GetText(2), nullptr);
    EXPECT_EQ(record.GetText(-1), nullptr);
}
