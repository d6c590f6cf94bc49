// The read cells the alarm linkage makes of its log conditions at Run, and its word buffer.
#include <gtest/gtest.h>

#include "linkages/alarm/ad_rpc.h"
#include "tests/support/linkage_items.h"

namespace {

struct AlarmItems : ::testing::Test {
    void SetUp() override
    {
        for (const char* name : {"HMI1", "HMI2"}) {
            auto node = std::make_unique<CHmi>();
            node->SetName(name);
            alarm.AddHmi(std::move(node));
        }
        hmi1 = alarm.GetHmi(0);
    }
    void AddCondition(const std::string& hmi, const std::string& descriptor, int target)
    {
        linktest::AddConditionItem(alarm, hmi, "", descriptor)->TargetIndex = target;
    }
    CADRpc alarm;
    CHmi* hmi1 = nullptr;
};

} // namespace

TEST_F(AlarmItems, DescriptorsBecomeCells)
{
    const struct {
        const char* descriptor;
        bool made;
        uint8_t format = kFormatUnsigned;
        uint8_t dataType = kCellWord;
        uint32_t count = 1;
        const char* op = "";
        const char* value = "";
    } cases[] = {
        {"HMI1:B[$M10.0|Level]=1", true, kConditionLevel, kCellBit, 1, "=", "1"},
        {"HMI1:W[$100|Unsigned]=0", true, kFormatUnsigned, kCellWord, 1, "=", "0"},
        {"HMI1:W[$100|Hex]>=5", true, kFormatHex, kCellWord, 1, ">=", "5"},
        {"HMI1:W[$100|signed]<=-3", true, kFormatSigned, kCellWord, 1, "<=", "-3"},
        {"HMI1:W2[$100|BCD]!=7", true, kFormatBcd, kCellWord, 2, "!=", "7"},
        {"HMI1:[$100]<2", true, kFormatUnsigned, kCellWord, 1, "<", "2"},
        {"HMI1:B[$M10.0|Rising edge]", true, kConditionRising, kCellBit},
        {"HMI1:B[$M10.0|Falling edge]", true, kConditionFalling, kCellBit},
        {"HMI1:W[$100|Odd]", true},
        {"HMI1:W[$100|Hex]>=5X", false},  // a value in hexadecimal is not taken
        {"HMI1:W[$100|Hex]tail", false},  // text after "]" that is no comparison
        {"HMI1:W000002[$100]", false},    // "[" past position 6
        {"HMI1:W9999[$100]", false},      // more words than a request reads
        {"HMI1:W2x[$100]", false},        // a count that is no number
        {"HMI3:W[$100|Hex]=1", false},    // no such HMI
        {"HMI1:W$100|Hex=1", false},      // no brackets
        {"HMI1:W[None|Hex]=1", false},    // no address
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.descriptor);
        CHmi* hmi = nullptr;
        std::unique_ptr<tagXCell> cell = alarm.ParseAlarmAddress(c.descriptor, hmi);
        if (!c.made) {
            EXPECT_EQ(cell, nullptr);
            continue;
        }
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(hmi, hmi1);
        EXPECT_EQ(cell->activeFlag, 1);
        // HMI memory is read by a request of the cell's own.
        EXPECT_NE(cell->header, nullptr);
        ASSERT_NO_FATAL_FAILURE(linktest::ExpectParsedItem(*cell, c.format, c.dataType, c.count, c.op, c.value));
    }
}

TEST_F(AlarmItems, PrepareRunPutsCellsOnTheirHmisAndSizesTheBuffer)
{
    AddCondition("HMI1", "HMI1:W[$100|Unsigned]=0", 3);
    AddCondition("HMI1", "HMI1:W[$100|Hex]>=5X", 4); // skipped without a word
    AddCondition("Gone", "Gone:W[$1|Hex]=1", 5);      // names no HMI of the linkage
    AddCondition("HMI2", "HMI2:W[$200|Signed]!=0", 0);
    alarm.SetModified(1);
    alarm.AddAlarmRecord(std::make_unique<ALARMRECORD>());
    ASSERT_EQ(alarm.PrepareRun(), 1);
    EXPECT_EQ(alarm.GetWordBufferSize(), 2u);
    EXPECT_EQ(alarm.IsModified(), 0);
    EXPECT_EQ(alarm.GetAlarmRecordCount(), 0);
    ASSERT_EQ(hmi1->GetConditionItemCount(), 1);
    EXPECT_EQ(hmi1->GetConditionItem(0)->wordIndex, 0u);
    EXPECT_EQ(hmi1->GetConditionItem(0)->index, 3u);
    CHmi* hmi2 = alarm.GetHmi(1);
    ASSERT_EQ(hmi2->GetConditionItemCount(), 1);
    EXPECT_EQ(hmi2->GetConditionItem(0)->wordIndex, 1u);

    // A second preparation starts from nothing; release frees the cells and the buffer.
    ASSERT_EQ(alarm.PrepareRun(), 1);
    EXPECT_EQ(hmi1->GetConditionItemCount(), 1);
    alarm.ReleaseMemory();
    EXPECT_EQ(hmi1->GetConditionItemCount(), 0);
    EXPECT_EQ(alarm.GetWordBuffer(), nullptr);
}

TEST_F(AlarmItems, NothingToReadGivesNoBuffer)
{
    EXPECT_EQ(alarm.PrepareRun(), 0);
    AddCondition("HMI1", "HMI1:W[$100|Hex]>=5X", 0);
    alarm.SetModified(1);
    EXPECT_EQ(alarm.PrepareRun(), 0);
    EXPECT_EQ(alarm.GetWordBuffer(), nullptr);
    EXPECT_EQ(alarm.IsModified(), 1);
}
