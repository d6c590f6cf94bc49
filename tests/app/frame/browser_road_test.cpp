// The Output tab of a database-logging linkage in the program: the query browser over the
// linkage's own SQLite tables; its combo follows another linkage of the kind, Query shows the
// table's rows, and leaving it changes nothing.
#include <QComboBox>
#include <QCoreApplication>
#include <QPushButton>
#include <QTimer>
#include <string>
#include <vector>

#include "app/progress_dialog.h"
#include "app/project_tree.h"
#include "tests/app/frame/database_frame_fixture.h"
#include "ui/kindpages/db_list_tab_page.h"

namespace {

class BrowserRoad : public dbframe::TwoDatabaseLinkages {};

TEST_F(BrowserRoad, TheOutputTabBrowsesTheLinkagesTables)
{
    OpenProject();
    frame->GetProjectTree()->SelectLinkage("Line");
    ASSERT_NE(frame->View().Hub(), nullptr);
    ASSERT_TRUE(SchemaAnswered());
    ASSERT_EQ(Hub().PageCount(), 5);

    constexpr int kOutputTab = 4;
    ASSERT_TRUE(ClickTab(kOutputTab));
    auto* browser = dynamic_cast<CDBListTabPage*>(Hub().GetPage(kOutputTab));
    ASSERT_NE(browser, nullptr);
    EXPECT_TRUE(browser->isVisible());
    EXPECT_EQ(ComboTexts(*browser->QueryCombo()), (std::vector<std::string>{"Events"}));
    QTest::mouseClick(browser->QueryButton(), Qt::LeftButton);
    ASSERT_EQ(browser->Grid()->Query().GetRowCount(), 3) << LastText();
    EXPECT_EQ(browser->Grid()->Query().CellText(1, 0), "second");
    EXPECT_EQ(browser->Grid()->Query().CellText(2, 1), "33");

    // Another linkage of the kind: the same page lists that linkage's table.
    frame->GetProjectTree()->SelectLinkage("Shift");
    ASSERT_TRUE(SchemaAnswered());
    frametest::Pump();
    ASSERT_EQ(Hub().GetPage(kOutputTab), browser);
    EXPECT_EQ(ComboTexts(*browser->QueryCombo()), (std::vector<std::string>{"Shifts"}));
    ClickTab(kOutputTab);
    QTest::mouseClick(browser->QueryButton(), Qt::LeftButton);
    ASSERT_EQ(browser->Grid()->Query().GetRowCount(), 1) << LastText();
    EXPECT_EQ(browser->Grid()->Query().CellText(0, 0), "early");

    // Leaving it: the browser only reads, so it passes its check and stores nothing.
    EXPECT_TRUE(ClickTab(0));
    const int modified = Hub().Linkage()->IsModified();
    EXPECT_EQ(browser->Validate(), 1);
    browser->Store();
    EXPECT_EQ(Hub().Linkage()->IsModified(), modified);
    EXPECT_TRUE(ui.Messages().empty()) << LastText();
}

// A query that would compute for hours waits behind the busy window, with the window answering
// and the program at work (the tree offers nothing to replace the project); its Cancel ends the
// statement, says nothing, and the browser queries again.
TEST_F(BrowserRoad, ALongQueryWaitsBehindTheBusyWindowAndCancelEndsIt)
{
    OpenProject();
    frame->GetProjectTree()->SelectLinkage("Line");
    ASSERT_TRUE(SchemaAnswered());
    constexpr int kOutputTab = 4;
    ASSERT_TRUE(ClickTab(kOutputTab));
    auto* browser = dynamic_cast<CDBListTabPage*>(Hub().GetPage(kOutputTab));
    ASSERT_NE(browser, nullptr);
    browser->QueryCombo()->setEditText(QStringLiteral(
        "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c"));
    // The program's hooks let the window handle its events while it waits.
    struct PumpingHooks : platform::RecordingUiHooks {
        void PumpMessages() override
        {
            RecordingUiHooks::PumpMessages();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
    } pumping;
    platform::ScopedUiHooks scopedPumping(pumping);
    bool busyShown = false, atWork = false;
    QTimer::singleShot(0, frame.get(), [&] {
        busyShown = frame->BusyWindow()->isVisible();
        atWork = frame->IsRunBusy() && browser->IsQuerying();
        QTest::mouseClick(frame->BusyWindow()->CancelButton(), Qt::LeftButton);
    });
    EXPECT_TRUE(browser->OnEnter());
    EXPECT_TRUE(busyShown);
    EXPECT_TRUE(atWork);
    EXPECT_TRUE(browser->Grid()->Query().WasCancelled());
    EXPECT_FALSE(browser->Grid()->Query().HasResult());
    EXPECT_FALSE(frame->BusyWindow()->isVisible());
    EXPECT_EQ(pumping.MessageCount(), 0u) << pumping.Messages()[0].text;
    frametest::Pump();
    EXPECT_FALSE(frame->IsRunBusy());

    browser->QueryCombo()->setCurrentIndex(0); // the table picked again
    EXPECT_EQ(browser->OnQuery(), 1) << (pumping.MessageCount() ? pumping.Messages()[0].text : "");
    EXPECT_EQ(browser->Grid()->Query().GetRowCount(), 3);
}

} // namespace
