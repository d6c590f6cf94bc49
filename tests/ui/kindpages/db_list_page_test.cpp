// The query browser page offscreen on a real SQLite data source, driven as a user drives it: a
// picked table runs with the Query button and shows its rows with the items' tips; typed text runs
// with Enter only when it is a single read-only SELECT; Move First / Move Last, the keys and a
// dragged column edge.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include "core/text_table.h"
#include "linkages/database/db_rpc.h"
#include "platform/ui_hooks.h"
#include "tests/linkages/database/logging_test_support.h"
#include "tests/support/odbc_test_env.h"
#include "tests/ui/controls/qt_test_app.h"
#include "ui/kindpages/db_list_tab_page.h"

namespace {

// Drives the browser page as a user would, against a SQLite table of 30 numbered rows that is
// built afresh for each test. Text reaches the page through the combo's edit box and is run by
// Enter or by the Query button; the outcome is then read back from the grid's query and layout,
// the history count and the recorded messages. The table is also counted over a separate
// connection, so a refused statement is judged by the data as well as by the page. The tables and
// items must be in the linkage before the page loads from it.
class BrowserPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        dsn = env.AddSqliteDsn("browse");
        Sql("CREATE TABLE \"T\" (\"Stamp\" VARCHAR(20), \"Counter\" INTEGER)");
        // Thirty rows are more than the window can show, so scrolling has somewhere to go; the
        // last row's index is 29.
        for (int i = 1; i <= 30; ++i)
            Sql("INSERT INTO \"T\" VALUES ('stamp " + std::to_string(i) + "', " + std::to_string(i) + ")");
        linkage.SetDsn(dsn);
        linkage.SetDbType(kDbTypeBrackets);
        dbtest::AddTable(linkage, "T", kTrgPeriodic);
        // The item is called Press while the column is Counter, so the tip expected over column 1
        // cannot come from matching those two names.
        dbtest::AddItem(linkage, "Press", "T", 1, "Press:W[UNSIGNED%5.0|$100]");
        page.SetLinkage(&linkage);
        page.LoadFromLinkage();
        // The height allows a header of 22 pixels, ten rows of 22 and 120 for the rest of the
        // page, 362 in all. The click positions in the tests rely on the same 22-pixel rows.
        page.resize(640, 22 + 10 * 22 + 120);
        page.show();
    }
    // Run returns an empty string on success. A failed ASSERT here leaves only this helper, so the
    // calling test goes on after it.
    void Sql(const std::string& sql) { ASSERT_EQ(testsupport::OdbcTestEnv::Run(dsn, sql), "") << sql; }
    size_t TableRows() { return dbtest::QueryRows("DSN=" + dsn, "SELECT * FROM \"T\"").size(); }
    void Type(const QString& text)
    {
        page.QueryCombo()->setEditText(text);
        QTest::keyClick(page.QueryCombo()->lineEdit(), Qt::Key_Return);
    }
    // Gives the middle of a column at y = 10, which lies inside the 22-pixel header.
    QPoint HeaderPoint(int column) const
    {
        const DBListLayout& layout = page.Grid()->Layout();
        return QPoint((layout.ColumnLeft(column) + layout.ColumnRight(column)) / 2, 10);
    }

    // Members are destroyed in reverse order: the page goes before the linkage it was given a
    // pointer to, and scopedUi before the ui it was built from. Keep this order when adding
    // members.
    platform::RecordingUiHooks ui;
    platform::ScopedUiHooks scopedUi{ui};
    testsupport::OdbcTestEnv env;
    std::string dsn;
    CDBRpc linkage;
    CDBListTabPage page;
};

TEST_F(BrowserPage, APickedTableShowsItsRowsWithTheItemsTips)
{
    ASSERT_EQ(page.QueryCombo()->count(), 1);
    EXPECT_EQ(page.QueryCombo()->currentText(), QStringLiteral("T"));
    QTest::mouseClick(page.QueryButton(), Qt::LeftButton);
    CDBListCtrl& grid = *page.Grid();
    ASSERT_TRUE(grid.Query().HasResult()) << (ui.MessageCount() ? ui.Messages()[0].text : "");
    // The limit is one row past the 10,000 that are shown, so an extra row coming back tells that
    // there are more. The brackets follow from the database type chosen in SetUp.
    EXPECT_EQ(grid.Query().Statement(), "SELECT * FROM [T] LIMIT 10001");
    EXPECT_EQ(grid.Query().GetRowCount(), 30);
    EXPECT_EQ(grid.GetColumnCount(), 2);
    EXPECT_EQ(grid.TipAt(HeaderPoint(1)), "Press:W[UNSIGNED%5.0|$100]");
    EXPECT_EQ(grid.TipAt(HeaderPoint(0)), "%y-%m-%d %H:%M:%S") << "the time-stamp field's format";
    EXPECT_EQ(grid.TipAt(HeaderPoint(1) + QPoint(0, 40)), "") << "tips are on the header only";
    EXPECT_FALSE(grid.grab().isNull());

    const int visible = grid.Layout().VisibleRows();
    ASSERT_GT(visible, 0);
    page.MoveLastAction()->trigger();
    // Move Last goes to the last row's own index, 30 - 1 = 29, and not to the start of the last
    // full page.
    EXPECT_EQ(grid.Layout().VerticalPosition(), 29);
    EXPECT_EQ(grid.verticalScrollBar()->value(), 29);
    page.MoveFirstAction()->trigger();
    EXPECT_EQ(grid.Layout().VerticalPosition(), 0);
    QTest::keyClick(&grid, Qt::Key_PageDown);
    EXPECT_EQ(grid.Layout().VerticalPosition(), visible);
    QTest::keyClick(&grid, Qt::Key_Up);
    EXPECT_EQ(grid.Layout().VerticalPosition(), visible - 1);
    grid.verticalScrollBar()->setValue(5);
    EXPECT_EQ(grid.Layout().VerticalPosition(), 5) << "the bar moves the rows";

    // A click marks a body row; a drag on a header's grip moves the column's edge.
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, QPoint(30, 22 + 2 * 22 + 5));
    // The row is counted on the screen, not in the result: y = 22 + 44 + 5 = 71 gives (71 - 22) /
    // 22 = 2, although the grid is scrolled to position 5.
    EXPECT_EQ(grid.HighlightedRow(), 2);
    const int edge = grid.Layout().ColumnRight(0);
    QTest::mousePress(grid.viewport(), Qt::LeftButton, {}, QPoint(edge - 1, 10));
    // The pointer travels from edge - 1 to edge + 39, and the column grows by that distance of 40
    // rather than jumping to the pointer.
    QTest::mouseRelease(grid.viewport(), Qt::LeftButton, {}, QPoint(edge + 39, 10));
    EXPECT_EQ(grid.Layout().ColumnRight(0), edge + 40);
    EXPECT_TRUE(ui.Messages().empty());
}

TEST_F(BrowserPage, TypedTextRunsOnlyWhenItIsASingleReadOnlySelect)
{
    Type(QStringLiteral("select \"Counter\" from \"T\" where \"Counter\" < 3"));
    ASSERT_EQ(page.QueryCombo()->count(), 2) << "the statement joins the history";
    EXPECT_EQ(page.QueryCombo()->currentIndex(), 1);
    ASSERT_TRUE(page.Grid()->Query().HasResult());
    EXPECT_EQ(page.Grid()->Query().GetRowCount(), 2);
    // A typed statement gets an empty tip for its column, even though Counter shows the item's
    // text when the table itself is picked.
    EXPECT_EQ(page.Grid()->ColumnTips(), std::vector<std::string>{""});

    // A plain write, a write after a harmless SELECT, and a write nested inside a SELECT: the last
    // two begin with "select", so looking at the first word would not refuse them.
    const char* refused[] = {
        "delete from \"T\"",
        "select 1; delete from \"T\"",
        "select * from \"T\" where \"Counter\" in (select \"Counter\" from (update \"T\" set \"Counter\" = 0 "
        "returning \"Counter\") x)",
    };
    for (const char* text : refused) {
        // Messages add up across runs, so they are cleared first to make the count of one belong
        // to this text alone.
        ui.Clear();
        Type(QString::fromUtf8(text));
        ASSERT_EQ(ui.MessageCount(), 1u) << text;
        EXPECT_EQ(ui.Messages()[0].text, BuiltInText(151));
        EXPECT_EQ(ui.Messages()[0].flags, static_cast<unsigned>(platform::kMbIconWarning));
        EXPECT_EQ(page.QueryCombo()->count(), 2) << "a refused text is not kept";
        EXPECT_EQ(TableRows(), 30u) << text;
    }
    // The refused text stays in the box, and no other text's rows stand under it.
    EXPECT_EQ(page.QueryCombo()->currentText(), QString::fromUtf8(refused[2]));
    EXPECT_FALSE(page.Grid()->Query().HasResult());
    EXPECT_EQ(page.Grid()->Layout().ColumnCount(), 0);

    // Escape leaves the page as it is.
    QTest::keyClick(page.QueryCombo()->lineEdit(), Qt::Key_Escape);
    EXPECT_TRUE(page.isVisible());
}

// The Query button judges and runs the text the box shows, as Enter does: a new statement
// typed without Enter, a refused one, an entry of the history typed again, and the picked table.
TEST_F(BrowserPage, TheQueryButtonRunsWhatTheBoxShows)
{
    const auto click = [&](const QString& text) {
        ui.Clear();
        page.QueryCombo()->setEditText(text);
        QTest::mouseClick(page.QueryButton(), Qt::LeftButton);
    };
    // Run with Enter, this becomes the second history entry after T, so the cases below start from
    // a count of 2.
    Type(QStringLiteral("select count(*) as n from \"T\""));
    ASSERT_EQ(page.Grid()->Query().CellText(0, 0), "30");

    struct Case {
        const char* text;
        bool runs;
        // Null for refused texts, where it is not read.
        const char* firstCell; // of the result shown afterwards
        int entries;
    };
    // The entry counts build on each other, so the order matters: max makes 3, the refused delete
    // and the repeated count leave 3, min makes 4, and the last two leave 4.
    const Case cases[] = {
        {"select max(\"Counter\") as m from \"T\"", true, "30", 3},
        {"delete from \"T\"", false, nullptr, 3},
        {"select count(*) as n from \"T\"", true, "30", 3},  // an entry again: chosen, not added
        {"select min(\"Counter\") as m from \"T\"", true, "1", 4},
        {"select 1; delete from \"T\"", false, nullptr, 4},
        {"T", true, "stamp 1", 4},
    };
    for (const Case& c : cases) {
        click(QString::fromUtf8(c.text));
        SCOPED_TRACE(c.text);
        EXPECT_EQ(page.QueryCombo()->currentText(), QString::fromUtf8(c.text)) << "the box keeps the text";
        EXPECT_EQ(page.QueryCombo()->count(), c.entries);
        if (c.runs) {
            EXPECT_TRUE(ui.Messages().empty()) << ui.Messages()[0].text;
            ASSERT_TRUE(page.Grid()->Query().HasResult());
            // QueryText is what the box held, "T" for the picked table, whereas Statement is the
            // SELECT made from it.
            EXPECT_EQ(page.Grid()->Query().QueryText(), c.text);
            EXPECT_EQ(page.Grid()->Query().CellText(0, 0), c.firstCell);
        } else {
            ASSERT_EQ(ui.MessageCount(), 1u);
            EXPECT_EQ(ui.Messages()[0].text, BuiltInText(151));
            EXPECT_FALSE(page.Grid()->Query().HasResult()) << "no result under a text that did not produce it";
            EXPECT_EQ(page.Grid()->Layout().ColumnCount(), 0);
        }
    }
    EXPECT_EQ(TableRows(), 30u);
}

TEST_F(BrowserPage, AResultOfMoreThanTenThousandRowsSaysSoUnderTheGrid)
{
    Sql("CREATE TABLE digits (d INTEGER)");
    Sql("INSERT INTO digits VALUES (0), (1), (2), (3), (4), (5), (6), (7), (8), (9)");
    // Four copies of the ten digits joined give 10 x 10 x 10 x 10 = 10,000 rows, numbered 0 to
    // 9999. With the 30 from SetUp the table holds 10,030, just past the cap.
    Sql("INSERT INTO \"T\" SELECT 'many', a.d * 1000 + b.d * 100 + c.d * 10 + e.d FROM digits a, digits b, "
        "digits c, digits e");
    // The box still shows T from SetUp, so the button runs the picked table.
    QTest::mouseClick(page.QueryButton(), Qt::LeftButton);
    EXPECT_EQ(page.Grid()->Query().GetRowCount(), 10000);
    EXPECT_TRUE(page.RowsNote()->isVisible());
    EXPECT_EQ(page.RowsNote()->text(), QStringLiteral("The first 10,000 rows are shown; there are more."));
    page.MoveLastAction()->trigger();
    EXPECT_EQ(page.Grid()->Layout().VerticalPosition(), 9999);

    Type(QStringLiteral("select count(*) from \"T\""));
    // The engine counts the whole table here; the result is a single row, so the note must go away
    // again.
    EXPECT_EQ(page.Grid()->Query().CellText(0, 0), "10030");
    EXPECT_FALSE(page.RowsNote()->isVisible()) << "every row shown";
    EXPECT_TRUE(ui.Messages().empty());
}

TEST_F(BrowserPage, AFailedQueryLeavesAnEmptyGridAndSaysSo)
{
    // The page has already loaded, so this also shows that a run uses the linkage's data source as
    // it is at that moment.
    linkage.SetDsn("no such data source");
    ui.Clear();
    EXPECT_EQ(page.OnQuery(), 0);
    ASSERT_EQ(ui.MessageCount(), 2u);
    EXPECT_EQ(ui.Messages()[1].text, BuiltInText(150));
    EXPECT_FALSE(page.Grid()->Query().HasResult());
    EXPECT_EQ(page.Grid()->Layout().ColumnCount(), 0);
    // With no rows, Move Last must stay at 0 and not go to -1.
    page.MoveLastAction()->trigger();
    EXPECT_EQ(page.Grid()->Layout().VerticalPosition(), 0);

    // Without a linkage, loading empties the combo, T included, and a query returns 0 as a failed
    // one does.
    page.SetLinkage(static_cast<CDBRpc*>(nullptr));
    page.LoadFromLinkage();
    EXPECT_EQ(page.QueryCombo()->count(), 0);
    EXPECT_EQ(page.OnQuery(), 0);
}

} // namespace
