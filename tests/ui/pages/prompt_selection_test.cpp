// The selection pop-up against a workbook of the real spreadsheet bridge: the stored range is
// selected when it shows and the user's selection is read back.
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <vector>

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

// A range typed into the two fields counts as a selected one: the timer leaves it alone until the
// user selects in the sheet again, and Enter (the default Close) takes it into the positions and
// the workbook's selection. Text that names no cell keeps the prompt open.
TEST_F(PromptSelectionTest, ATypedRangeIsKeptAndEnterTakesIt)
{
    CPromptSelectionDialog dialog;
    dialog.Watch().SetWorkbook(&workbook);
    dialog.SetPositions(1, 1, 2, 2);
    dialog.show();
    EXPECT_EQ(dialog.FirstCellEdit()->text(), "A1");
    EXPECT_EQ(dialog.LastCellEdit()->text(), "B2");
    for (QLineEdit* edit : {dialog.FirstCellEdit(), dialog.LastCellEdit()}) {
        edit->selectAll();
        QTest::keyClicks(edit, edit == dialog.FirstCellEdit() ? "c3" : "E9");
    }
    dialog.OnSelectionTimer();
    EXPECT_EQ(dialog.FirstCellEdit()->text(), "c3");
    EXPECT_EQ(dialog.LastCellEdit()->text(), "E9");

    // Not a cell: Enter leaves the prompt open on the field to correct.
    dialog.LastCellEdit()->selectAll();
    QTest::keyClicks(dialog.LastCellEdit(), "E");
    QTest::keyClick(dialog.LastCellEdit(), Qt::Key_Return);
    EXPECT_TRUE(dialog.isVisible());
    CellPoint first, last;
    dialog.GetPositions(first, last);
    EXPECT_EQ(std::vector<int>({first.column, first.row, last.column, last.row}), (std::vector<int>{1, 1, 2, 2}));

    dialog.LastCellEdit()->end(false);
    QTest::keyClicks(dialog.LastCellEdit(), "9");
    QTest::keyClick(dialog.LastCellEdit(), Qt::Key_Return);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    dialog.GetPositions(first, last);
    EXPECT_EQ(std::vector<int>({first.column, first.row, last.column, last.row}), (std::vector<int>{3, 3, 5, 9}));
    EXPECT_EQ(Selection(), (std::vector<int>{3, 3, 5, 9}));

    // A selection made after the typing is what counts.
    dialog.show();
    QTest::keyClicks(dialog.FirstCellEdit(), "Q");
    workbook.SetSelection(2, 2, 2, 4);
    dialog.OnSelectionTimer();
    EXPECT_EQ(dialog.FirstCellEdit()->text(), "B2");
    QTest::keyClick(dialog.LastCellEdit(), Qt::Key_Return);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    dialog.GetPositions(first, last);
    EXPECT_EQ(std::vector<int>({first.column, first.row, last.column, last.row}), (std::vector<int>{2, 2, 2, 4}));
}

} // namespace
