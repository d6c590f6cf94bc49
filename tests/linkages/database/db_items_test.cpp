// The read cells the linkage makes of its item descriptors, and the word buffer they fill.
#include <gtest/gtest.h>

#include "linkages/database/db_rpc.h"
#include "tests/support/linkage_items.h"

namespace {

// The linkage owns the HMI, and press only borrows it, so the pointer is good for as long as link
// lives. Each test gets a fresh pair.
struct Linkage : ::testing::Test {
    void SetUp() override
    {
        // The name is set before the move, since node is null afterwards; descriptors find the HMI
        // by this name.
        auto node = std::make_unique<CHmi>();
        node->SetName("Press");
        press = link.AddHmi(std::move(node));
    }
    CDBRpc link;
    CHmi* press = nullptr;
};

TEST_F(Linkage, DescriptorsBecomeCells)
{
    // A row lists only what differs from the defaults, which are also what a bare descriptor
    // yields: one unsigned word, 4 digits, no decimals, no comparison. "%6.2" gives 6 digits and 2
    // decimals, and "%52" without a point is split into 5 and 2. For a row with made false, only
    // the descriptor counts.
    const struct {
        const char* descriptor;
        bool made;
        uint8_t format = 0;
        uint8_t dataType = kCellWord;
        uint32_t count = 1;
        int digits = 4, decimals = 0;
        const char* op = "";
        const char* value = "";
    } cases[] = {
        {"Press:W[UNSIGNED%4.0|$100]", true, kFormatUnsigned},
        {"Press:W2[FLOATING%6.2|$200]", true, kFormatFloating, kCellWord, 2, 6, 2},
        {"Press:B[$M0.0]", true, kFormatUnsigned, kCellBit},
        {"W[signed%5.1|$7]", true, kFormatSigned, kCellWord, 1, 5, 1},
        {"Press:W[BCD%52|$10]", true, kFormatBcd, kCellWord, 1, 5, 2},
        {"Press:W[LEVEL|$10]", true, kConditionLevel},
        {"Press:W[Odd|$10]", true, kFormatUnsigned},
        {"Press:W[SIGNED|$10]>=100", true, kFormatSigned, kCellWord, 1, 4, 0, ">=", "100"},
        {"Press:W[SIGNED|$10]!=5", true, kFormatSigned, kCellWord, 1, 4, 0, "!=", "5"},
        {"Press:B[RISING EDGE|$M10.0]", true, kConditionRising, kCellBit},
        {"Press:W[SIGNED|$10]>=10X", false},          // a hexadecimal value is not taken
        {"Press:W00002[$10]", true, kFormatUnsigned, kCellWord, 2}, // "[" at position 6
        {"Press:W000002[$10]", false},                // "[" at position 7
        {"Press:W9999[$10]", false},                  // more words than a request reads
        {"Press:W[$10]tail", false},                   // text after "]" that is no operator
        {"Mixer:W[$10]", false},                       // no such HMI
        {"Press:W0[$10]", false},                      // no words
        {"Press:W2x[$10]", false},                     // a count that is no number
        {"Press:W[None]", false},                      // an address that is none
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.descriptor);
        // Cleared for each case, so that a match with press must come from this parse and not from
        // an earlier one.
        CHmi* hmi = nullptr;
        std::unique_ptr<tagXCell> cell = link.ParseItemDescriptor(c.descriptor, hmi);
        if (!c.made) {
            EXPECT_EQ(cell, nullptr);
            continue;
        }
        ASSERT_NE(cell, nullptr);
        // This holds for "W[signed%5.1|$7]" too, which names no HMI: with a single HMI in the
        // linkage, the cell goes to that one.
        EXPECT_EQ(hmi, press);
        EXPECT_EQ(cell->digits, c.digits);
        EXPECT_EQ(cell->decimals, c.decimals);
        // A fatal failure inside a helper only leaves the helper, so the macro is needed to end
        // the test here too.
        ASSERT_NO_FATAL_FAILURE(linktest::ExpectParsedItem(*cell, c.format, c.dataType, c.count, c.op, c.value));
        // Cells without a condition have a null pointer here; where there is one, its edge counter
        // must start at zero.
        if (cell->condition) {
            EXPECT_EQ(cell->condition->edgeCounter.load(), 0);
        }
    }
}

TEST_F(Linkage, WordBufferHoldsTheMemoryItemsInListOrder)
{
    link.AddTableset(std::make_unique<CTableset>())->SetTableName("Log");
    // The first item takes word 0 and the second words 1 and 2. The "None" item yields no cell and
    // takes no room, so the last one lands on word 3.
    const struct {
        const char* descriptor;
        int column;
    } items[] = {{"Press:W[$100]", 1}, {"Press:W2[SIGNED%5.0|$101]", 2}, {"Press:W[None]", 3}, {"Press:W[$103]", 4}};
    for (const auto& item : items) {
        linktest::AddMemoryItem(link, "Press", "Log", item.column, item.descriptor);
    }
    linktest::AddConditionItem(link, "Press", "Log", "Press:W2[SIGNED|$200]>5");

    // An item without a usable address does not fail the preparation: four items were added, and
    // three cells result.
    ASSERT_EQ(link.PrepareRun(), 1);
    ASSERT_EQ(press->GetMemoryItemCount(), 3);
    EXPECT_EQ(press->GetMemoryItem(0)->wordIndex, 0u);
    EXPECT_EQ(press->GetMemoryItem(1)->wordIndex, 1u);
    EXPECT_EQ(press->GetMemoryItem(2)->wordIndex, 3u);
    // The index is the table column given with the item, here 4, and not its place in the list,
    // which is 2.
    EXPECT_EQ(press->GetMemoryItem(2)->index, 4u);
    EXPECT_EQ(press->GetMemoryItem(2)->name, "Log");
    ASSERT_EQ(press->GetConditionItemCount(), 1);
    EXPECT_EQ(press->GetConditionItem(0)->wordIndex, 0u);
    // Condition words are counted too, though their values stay with the HMI.
    EXPECT_EQ(link.GetWordBufferSize(), 6u);
    // Three memory cells and a condition link Press to this table, yet the HMI is counted once.
    EXPECT_EQ(link.GetTableset(0)->GetHmiCount(), 1);

    // Prepared again, nothing is counted twice.
    ASSERT_EQ(link.PrepareRun(), 1);
    EXPECT_EQ(press->GetMemoryItemCount(), 3);
    EXPECT_EQ(link.GetWordBufferSize(), 6u);

    // Only the items go; the table and the HMI stay. With nothing left to read or watch,
    // PrepareRun returns 0.
    link.RemoveAllLogMem();
    link.RemoveAllLogCond();
    EXPECT_EQ(link.PrepareRun(), 0);
}

} // namespace
