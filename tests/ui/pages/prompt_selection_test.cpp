// The selection pop-up against a workbook of the real spreadsheet bridge: the stored range is
// selected when it shows and the user's selection is read back.
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "linkages/excel/xl_automation.h"
#include "tests/ui/controls/qt_test_app.h"
#include "ui/pages/prompt_selection_dialog.h"

namespace {

class PromptSelectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(workbook.Attach(nullptr, "Sheet1", 0), 1);
        ASSERT_EQ(workbook.AppIsVisible(), 1);
    }
    void TearDown() override { workbook.Abort(); }
    std::vector<int> Selection()
    {
        int a = 0, b = 0, c = 0, d = 0;
        EXPECT_EQ(workbook.GetSelection(a, b, c, d), 1);
        return {a, b, c, d};
    }
    CXLAutomation workbook;
};

TEST_F(PromptSelectionTest, SelectsTheStoredRangeAndFollowsTheUsersSelection)
{
    CPromptSelectionDialog dialog;
    dialog.Watch().SetWorkbook(&workbook);
    dialog.SetPositions(2, 3, 4, 10);
    dialog.show();
    EXPECT_EQ(Selection(), (std::vector<int>{2, 3, 4, 10}));
    EXPECT_TRUE(dialog.SelectionTimer().isActive());
    EXPECT_EQ(dialog.FullSize(), QSize(DialogUnitsX(234), DialogUnitsY(63)));
    EXPECT_EQ(dialog.FirstCellEdit()->maxLength(), 8);
    EXPECT_EQ(dialog.LastCellEdit()->maxLength(), 8);

    workbook.SetSelection(1, 1, 28, 100);
    dialog.OnSelectionTimer();
    EXPECT_EQ(dialog.FirstCellEdit()->text(), "A1");
    EXPECT_EQ(dialog.LastCellEdit()->text(), "AB100");
    CellPoint first, last;
    dialog.GetPositions(first, last);
    EXPECT_EQ(std::vector<int>({first.column, first.row, last.column, last.row}), (std::vector<int>{1, 1, 28, 100}));

    // With Excel gone the boxes keep what they show.
    workbook.Abort();
    dialog.OnSelectionTimer();
    EXPECT_EQ(dialog.FirstCellEdit()->text(), "A1");
    EXPECT_EQ(dialog.LastCellEdit()->text(), "AB100");
    QTest::mouseClick(dialog.CloseButton(), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.SelectionTimer().isActive());
    EXPECT_FALSE(dialog.SlideTimer().isActive());
}

TEST_F(PromptSelectionTest, WithoutExcelOrLinkageNothingIsSelectedOrShown)
{
    workbook.SetSelection(5, 5, 6, 6);
    for (bool linked : {false, true}) {
        CPromptSelectionDialog dialog;
        if (linked) {
            workbook.Abort();
            dialog.Watch().SetWorkbook(&workbook);
        }
        dialog.SetPositions(1, 1, 2, 2);
        dialog.show();
        if (!linked) {
            EXPECT_EQ(Selection(), (std::vector<int>{5, 5, 6, 6}));
        }
        dialog.OnSelectionTimer();
        EXPECT_TRUE(dialog.FirstCellEdit()->text().isEmpty()) << linked;
        EXPECT_TRUE(dialog.LastCellEdit()->text().isEmpty()) << linked;
        CellPoint first, last;
        dialog.GetPositions(first, last);
        EXPECT_EQ(last.column, 2) << linked;  // still the stored range
        dialog.reject();
    }
}

} // namespace
