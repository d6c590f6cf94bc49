// The sheet window offscreen over a workbook of the real spreadsheet bridge: the bridge makes the
// window through the host, the user types, comments, selects and closes through the widget, and
// the program reads it all back through CXLAutomation, as the settings pages and the run do.
#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QToolBar>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTableView>
#include <filesystem>

#include "linkages/excel/xl_automation.h"
#include "platform/ui_hooks.h"
#include "tests/support/test_support.h"
#include "tests/ui/controls/qt_test_app.h"
#include "ui/pages/prompt_selection.h"
#include "ui/pages/sheet_table_model.h"
#include "ui/pages/sheet_window.h"
#include "ui/pages/sheet_window_host.h"
#include "ui/controls/tab_ctrl_xp.h"

namespace {

namespace fs = std::filesystem;

constexpr int kShow = 5;
constexpr int kHide = 0;

class SheetWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        xl.SetHandle(21);
        ASSERT_EQ(xl.Attach(nullptr, "Data", 0), 1);
        window = CSheetWindowHost::WindowOf(xl.GetSafeWnd());
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override
    {
        xl.DdeDisconnectExcel();
        xl.Abort();
    }

    QTableView& Grid() { return *window->Grid(); }
    CSheetTableModel& Model() { return *window->Model(); }
    QModelIndex At(int column, int row) { return Model().index(row - 1, column - 1); }
    void Show()
    {
        xl.ShowExcelWindow(kShow);
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    }
    // The editor the grid opened for its current cell.
    QWidget* Editor() { return Grid().indexWidget(Grid().currentIndex()); }
    // The user types into the current cell: the first key opens its editor, which then has the
    // keys (the grid commits the editor on Return once the event loop runs).
    void TypeIntoCell(const QString& text)
    {
        QTest::keyClicks(Grid().viewport(), text.left(1));
        if (Editor())
            QTest::keyClicks(Editor(), text.mid(1));
    }
    void PressReturnInCell()
    {
        ASSERT_NE(Editor(), nullptr);
        QTest::keyClick(Editor(), Qt::Key_Return);
        QCoreApplication::processEvents();
    }
    // The user clicks a cell, or shift-clicks to stretch the selection to it.
    void Click(int column, int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        Grid().scrollTo(At(column, row));
        QTest::mouseClick(Grid().viewport(), Qt::LeftButton, modifiers, Grid().visualRect(At(column, row)).center());
    }
    // What the refresh timer does when it fires.
    void LetTheRefreshTimerFire()
    {
        window->RefreshTimer().setInterval(0);
        for (int i = 0; i < 5 && window->RefreshTimer().isActive(); ++i)
            QCoreApplication::processEvents();
        window->RefreshTimer().setInterval(CSheetWindow::kRefreshMs);
    }
    std::string Cell(int column, int row)
    {
        std::string text;
        xl.RangeGetItem(column, row, text);
        return text;
    }

    platform::RecordingUiHooks ui;
    platform::ScopedUiHooks scopedUi{ui};
    testsupport::TempDir dir;
    CSheetWindowHost host;
    CXLAutomation xl;
    CSheetWindow* window = nullptr;
};

TEST_F(SheetWindowTest, TypedValuesAndCommentsReachTheWorkbookAndTypingHoldsTheApplication)
{
    Show();
    EXPECT_EQ(window->windowTitle(), "New workbook");
    ASSERT_EQ(xl.DdeConnectExcel("Data"), 1);
    ASSERT_EQ(window->Tabs()->count(), 1);
    EXPECT_EQ(window->Tabs()->tabText(0), "Data");
    EXPECT_EQ(Model().headerData(27, Qt::Horizontal, Qt::DisplayRole).toString(), "AB");
    EXPECT_EQ(Model().headerData(4, Qt::Vertical, Qt::DisplayRole).toString(), "5");

    // Typing into B3 in the grid: while the editor is open the application answers no request.
    Click(2, 3);
    EXPECT_EQ(window->NameBox()->text(), "B3");
    TypeIntoCell("42.50");
    ASSERT_TRUE(window->IsEditing());
    EXPECT_EQ(window->statusBar()->findChild<QLabel*>()->text(), "Enter");
    EXPECT_EQ(xl.DdeRequestFailed(), 1);
    PressReturnInCell();
    EXPECT_FALSE(window->IsEditing());
    EXPECT_EQ(xl.DdeRequestFailed(), 0);
    EXPECT_EQ(Cell(2, 3), "42.5");

    // Typing into the edit line for A1.
    Click(1, 1);
    QTest::keyClicks(window->EditLine(), "Flow rate");
    EXPECT_TRUE(window->IsEditing());
    QTest::keyClick(window->EditLine(), Qt::Key_Return);
    EXPECT_FALSE(window->IsEditing());
    EXPECT_EQ(Cell(1, 1), "Flow rate");
    // Escape leaves the cell as it was.
    QTest::keyClicks(window->EditLine(), "x");
    QTest::keyClick(window->EditLine(), Qt::Key_Escape);
    EXPECT_EQ(Cell(1, 1), "Flow rate");
    EXPECT_EQ(window->EditLine()->text(), "Flow rate");

    // Values as the bridge stores them: numbers right, texts left.
    EXPECT_EQ(At(2, 3).data().toString(), "42.5");
    EXPECT_TRUE(At(2, 3).data(Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignRight);
    EXPECT_TRUE(At(1, 1).data(Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignLeft);

    // A comment on B3, marked in the cell and shown on hover; then removed.
    Click(2, 3);
    EXPECT_FALSE(window->ActionOf(CSheetWindow::kDeleteComment)->isEnabled());
    QString askedFor;
    window->SetCommentAsker([&askedFor](const QString& cell, const QString&) -> std::optional<QString> {
        askedFor = cell;
        return QStringLiteral("Checked by the night shift");
    });
    window->ActionOf(CSheetWindow::kNewComment)->trigger();
    EXPECT_EQ(askedFor, "B3");
    std::string comment;
    ASSERT_EQ(xl.RangeGetComment(1, 2, 3, comment), 1);
    EXPECT_EQ(comment, "Checked by the night shift");
    EXPECT_TRUE(At(2, 3).data(CSheetTableModel::kCommentRole).toBool());
    EXPECT_EQ(At(2, 3).data(Qt::ToolTipRole).toString(), "Checked by the night shift");
    EXPECT_FALSE(At(1, 1).data(CSheetTableModel::kCommentRole).toBool());
    ASSERT_TRUE(window->ActionOf(CSheetWindow::kDeleteComment)->isEnabled());
    window->ActionOf(CSheetWindow::kDeleteComment)->trigger();
    EXPECT_EQ(xl.RangeGetComment(1, 2, 3, comment), 0);
    // Cancel leaves it without one.
    window->SetCommentAsker([](const QString&, const QString&) { return std::optional<QString>(); });
    window->ActionOf(CSheetWindow::kNewComment)->trigger();
    EXPECT_EQ(xl.RangeGetComment(1, 2, 3, comment), 0);
}

// The edit line follows a cell typed into in the grid; Delete and BackSpace empty the selected
// cells and leave the others.
TEST_F(SheetWindowTest, DeleteEmptiesTheSelectionAndTheEditLineShowsWhatTheCellHolds)
{
    Show();
    for (int column = 1; column <= 3; ++column)
        for (int row = 1; row <= 3; ++row)
            ASSERT_TRUE(Model().setData(At(column, row), QString::number(column * 10 + row), Qt::EditRole));
    Click(2, 3);
    EXPECT_EQ(window->EditLine()->text(), "23");
    TypeIntoCell("42");
    PressReturnInCell();
    EXPECT_EQ(Cell(2, 3), "42");
    EXPECT_EQ(window->NameBox()->text(), "B3");
    EXPECT_EQ(window->EditLine()->text(), "42");

    Click(1, 1);
    Click(2, 2, Qt::ShiftModifier);
    QTest::keyClick(&Grid(), Qt::Key_Delete);
    EXPECT_FALSE(window->IsEditing());
    for (int column = 1; column <= 3; ++column)
        for (int row = 1; row <= 3; ++row) {
            const bool selected = column <= 2 && row <= 2;
            EXPECT_EQ(Cell(column, row), selected ? "" : column == 2 && row == 3 ? "42" : std::to_string(column * 10 + row))
                << column << "," << row;
        }
    EXPECT_EQ(window->EditLine()->text(), "");
    Click(2, 3);
    QTest::keyClick(&Grid(), Qt::Key_Backspace);
    EXPECT_FALSE(window->IsEditing());
    EXPECT_EQ(Cell(2, 3), "");
    EXPECT_EQ(Cell(3, 3), "33");
    EXPECT_EQ(window->EditLine()->text(), "");
}

TEST_F(SheetWindowTest, TheSelectionIsTheWorkbooksBothWays)
{
    Show();
    xl.SetSelection(2, 3, 4, 10);
    LetTheRefreshTimerFire();
    EXPECT_EQ(Grid().currentIndex(), At(2, 3));
    EXPECT_TRUE(Grid().selectionModel()->isSelected(At(4, 10)));
    EXPECT_FALSE(Grid().selectionModel()->isSelected(At(5, 10)));
    int a = 0, b = 0, c = 0, d = 0;
    ASSERT_EQ(xl.GetSelection(a, b, c, d), 1);
    EXPECT_EQ(std::vector<int>({a, b, c, d}), (std::vector<int>{2, 3, 4, 10}));

    // A selection made with the mouse, read as the selection pop-up reads it.
    PromptSelectionWatch watch;
    watch.SetWorkbook(&xl);
    Click(3, 5);
    Click(1, 2, Qt::ShiftModifier);
    std::string first, last;
    ASSERT_TRUE(watch.Poll(first, last));
    EXPECT_EQ(first, "A2");
    EXPECT_EQ(last, "C5");

    // The stored range selected for the pop-up shows in the window.
    watch.SetPositions(5, 20, 6, 25);
    ASSERT_TRUE(watch.SelectStored());
    LetTheRefreshTimerFire();
    EXPECT_EQ(Grid().currentIndex(), At(5, 20));
    EXPECT_TRUE(Grid().selectionModel()->isSelected(At(6, 25)));
}

TEST_F(SheetWindowTest, AProtectedSheetRefusesTypingAndSaysSoWhenWarningsAreOn)
{
    Show();
    xl.RangeSetItem(2, 2, "7");
    for (const bool warnings : {true, false}) {
        SCOPED_TRACE(warnings);
        ui.Clear();
        xl.EnableWarning(warnings ? 1 : 0);
        xl.SheetProtect(1);
        LetTheRefreshTimerFire();
        Click(2, 2);
        QTest::keyClicks(Grid().viewport(), "9");
        EXPECT_FALSE(window->IsEditing());
        QTest::keyClick(Grid().viewport(), Qt::Key_F2);
        EXPECT_FALSE(window->IsEditing());
        EXPECT_TRUE(window->EditLine()->isReadOnly());
        EXPECT_FALSE(window->ActionOf(CSheetWindow::kNewComment)->isEnabled());
        EXPECT_FALSE(Model().setData(At(2, 2), "9", Qt::EditRole));
        EXPECT_EQ(Cell(2, 2), "7");
        EXPECT_EQ(ui.MessageCount(), warnings ? 2u : 0u);
        if (warnings) {
            EXPECT_NE(ui.Messages().front().text.find("\"Data\" is protected"), std::string::npos);
        }

        // Unprotected again, the same keys type.
        xl.SheetUnprotect(1);
        LetTheRefreshTimerFire();
        EXPECT_FALSE(window->EditLine()->isReadOnly());
        TypeIntoCell("9");
        PressReturnInCell();
        EXPECT_EQ(Cell(2, 2), "9");
        xl.RangeSetItem(2, 2, "7");
    }
}

TEST_F(SheetWindowTest, TheBridgeSwitchesTheMenuAndCommandBarsAndHidingEndsAnInput)
{
    Show();
    xl.EnableMenu(0);
    xl.ShowCommandBars(0);
    EXPECT_FALSE(window->menuBar()->isEnabled());
    EXPECT_FALSE(window->CommandBar()->isVisible());
    xl.EnableMenu(1);
    xl.ShowCommandBars(1);
    EXPECT_TRUE(window->menuBar()->isEnabled());
    EXPECT_TRUE(window->CommandBar()->isVisible());

    // Hidden by the program in the middle of an input, the window lets the workbook go on.
    Click(2, 2);
    TypeIntoCell("5");
    ASSERT_TRUE(window->IsEditing());
    EXPECT_EQ(xl.ShowExcelWindow(kHide), 1);
    EXPECT_FALSE(window->IsEditing());
    EXPECT_EQ(Cell(2, 2), "5");
    QTest::keyClicks(window->EditLine(), "6");
    ASSERT_TRUE(window->IsEditing());
    xl.ShowExcelWindow(kShow);
    xl.ShowExcelWindow(kHide);
    EXPECT_FALSE(window->IsEditing());
}

TEST_F(SheetWindowTest, ClosingTheWindowClosesTheApplicationButNotTheWorkbook)
{
    Show();
    xl.RangeSetItem(1, 1, "logged");
    // The run switches the close button off: the window stays.
    xl.EnableCloseButton(0);
    EXPECT_FALSE(window->ActionOf(CSheetWindow::kClose)->isEnabled());
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(xl.AppIsVisible(), 1);

    xl.EnableCloseButton(1);
    EXPECT_TRUE(window->isVisible()) << "the switch keeps the window shown";
    // The last window shown closes, but the program (in the tray) goes on: the application's
    // event loop sees no last window close.
    QSignalSpy lastClosed(qApp, &QGuiApplication::lastWindowClosed);
    QTimer::singleShot(0, window, [this] {
        window->ActionOf(CSheetWindow::kClose)->trigger();
        QCoreApplication::exit(0);
    });
    QCoreApplication::exec();
    EXPECT_EQ(lastClosed.count(), 0);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(xl.AppIsVisible(), 0);
    EXPECT_EQ(xl.GetSafeWnd(), nullptr);
    EXPECT_EQ(xl.ShowExcelWindow(kShow), 0);
    EXPECT_EQ(Cell(1, 1), "logged");

    // The workbook's end closes the window for good.
    QPointer<CSheetWindow> gone(window);
    xl.Abort();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gone.isNull());
    EXPECT_TRUE(host.Windows().empty());
}

TEST_F(SheetWindowTest, TheWindowFollowsTheWorkbookAtMostAtItsRefreshTimerAndNeverWhileHidden)
{
    // Hidden: changes only mark the window.
    xl.RangeSetItem(1, 150, "early");
    EXPECT_FALSE(window->RefreshTimer().isActive());
    EXPECT_EQ(Model().rowCount(), CSheetTableModel::kMinRows);
    Show();
    EXPECT_GE(Model().rowCount(), 150 + CSheetTableModel::kSpareRows);
    EXPECT_EQ(At(1, 150).data().toString(), "early");

    // Shown: many changes, one refresh.
    for (int row = 1; row <= 300; ++row)
        xl.RangeSetItem(3, row, std::to_string(row));
    EXPECT_TRUE(window->RefreshTimer().isActive());
    const int rowsBefore = Model().rowCount();
    LetTheRefreshTimerFire();
    EXPECT_FALSE(window->RefreshTimer().isActive());
    EXPECT_GT(Model().rowCount(), rowsBefore);
    EXPECT_EQ(At(3, 300).data().toString(), "300");

    // Colours the settings pages paint show in their cells.
    xl.InteriorSetColor(1, 1, 1, 1, 0x000080);
    xl.FontSetColor(1, 1, 1, 1, 0xFFFFFF);
    LetTheRefreshTimerFire();
    EXPECT_EQ(At(1, 1).data(Qt::BackgroundRole).value<QBrush>().color(), QColor(0x80, 0, 0));
    EXPECT_EQ(At(1, 1).data(Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::white));
    EXPECT_FALSE(At(2, 1).data(Qt::BackgroundRole).isValid());

    // Sheets the program adds get tabs; the sheet it selects is shown. The user's tab shows a
    // sheet without making it the one the program works in.
    xl.SheetCopy(1);
    xl.SheetSetName(2, "Spare");
    xl.SheetSelect(2);
    LetTheRefreshTimerFire();
    ASSERT_EQ(window->Tabs()->count(), 2);
    EXPECT_EQ(window->Tabs()->tabText(1), "Spare");
    EXPECT_EQ(window->ShownSheet(), 2);
    EXPECT_EQ(window->Tabs()->currentIndex(), 1);
    window->Tabs()->setCurrentIndex(0);
    EXPECT_EQ(window->ShownSheet(), 1);
    EXPECT_EQ(xl.SheetGetActiveIndex(), 2);
    xl.RangeSetItem(4, 4, "into the program's sheet");
    LetTheRefreshTimerFire();
    EXPECT_EQ(window->ShownSheet(), 1);
    EXPECT_EQ(At(4, 4).data().toString(), "");

    // Hidden again, nothing is scheduled.
    xl.ShowExcelWindow(kHide);
    xl.RangeSetItem(5, 5, "x");
    EXPECT_FALSE(window->RefreshTimer().isActive());
}

TEST_F(SheetWindowTest, AHundredThousandRowsAreReadOnlyWhereTheyShow)
{
    constexpr int kRows = 100000;
    for (int row = 1; row <= kRows; ++row)
        xl.RangeSetItem(1, row, std::to_string(row));
    Show();
    EXPECT_GE(Model().rowCount(), kRows);
    const quint64 before = Model().CellReads();
    Grid().scrollToBottom();
    Grid().viewport()->repaint();
    Grid().scrollTo(At(1, kRows / 2));
    Grid().viewport()->repaint();
    // Two screens of cells, not the sheet.
    EXPECT_LT(Model().CellReads() - before, 5000u);
    EXPECT_EQ(At(1, kRows).data().toString().toStdString(), Cell(1, kRows));
    EXPECT_EQ(At(1, kRows - 1).data().toString(), QString::number(kRows - 1));
    // Scrolled to its end, the grid goes on past the last row.
    const int rows = Model().rowCount();
    Grid().verticalScrollBar()->setValue(Grid().verticalScrollBar()->maximum());
    QCoreApplication::processEvents();
    EXPECT_GT(Model().rowCount(), rows);
}

TEST_F(SheetWindowTest, ACopyIsSavedWhereTheUserSaysAndAFailureIsShown)
{
    Show();
    xl.RangeSetItem(2, 2, "kept");
    const fs::path copy = dir / "copy";
    window->SetFileChooser([&copy] { return QString::fromStdString(copy.string()); });
    window->ActionOf(CSheetWindow::kSaveCopy)->trigger();
    EXPECT_EQ(ui.MessageCount(), 0u);
    CXLAutomation reader;
    reader.SetHandle(22);
    ASSERT_EQ(reader.Attach((dir / "copy.xlsx").string().c_str(), nullptr, 0), 1);
    std::string text;
    reader.RangeGetItem(2, 2, text);
    EXPECT_EQ(text, "kept");
    reader.Abort();

    window->SetFileChooser([this] { return QString::fromStdString((dir / "no such folder" / "c.xlsx").string()); });
    window->SaveCopy();
    ASSERT_EQ(ui.MessageCount(), 1u);
    EXPECT_EQ(ui.Messages()[0].caption, "Error");
    EXPECT_NE(ui.Messages()[0].text.find("no such folder"), std::string::npos);
    // Cancel saves nothing and says nothing.
    window->SetFileChooser([] { return QString(); });
    window->SaveCopy();
    EXPECT_EQ(ui.MessageCount(), 1u);
}

TEST(SheetWindowHostGoesFirst, TheWorkbookStaysAttachedWithoutAWindow)
{
    CXLAutomation xl;
    xl.SetHandle(23);
    {
        CSheetWindowHost host;
        ASSERT_EQ(xl.Attach(nullptr, "Sheet1", 0), 1);
        ASSERT_NE(CSheetWindowHost::WindowOf(xl.GetSafeWnd()), nullptr);
    }
    EXPECT_EQ(xl.GetSafeWnd(), nullptr);
    EXPECT_EQ(xl.AppIsVisible(), 1);
    xl.RangeSetItem(1, 1, "still here");
    std::string text;
    xl.RangeGetItem(1, 1, text);
    EXPECT_EQ(text, "still here");
    xl.Abort();
}

} // namespace
